#!/usr/bin/env bash
# Subject cut-out on 12-megapixel photos: seconds per photo, peak resident memory, and the share
# that Tobrix's own decoding, mask scaling and PNG writing add to ONNX Runtime's inference time
# (the inference is timed around the runtime's Run call, in the same process).
#
#   bench/remove-background.sh [path/to/tobrix]     (default: build/src/tobrix)
#
# Targets on 2 cores: ≤ 4 s per photo, ≤ 1.2 GB peak, ≤ 15 % over the inference time.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tobrix=${1:-$TOBRIX}
[[ -x $tobrix ]] || { echo "tobrix introuvable : construisez-le ou passez son chemin" >&2; exit 2; }
need time ffmpeg

work=$(mktemp -d "${TMPDIR:-/tmp}/tobrix_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Real photos (a person, a cat, a rocket on its pad) from the sample data of a Debian package,
# unpacked here without installing it, enlarged to about 12 megapixels with a little grain.
apt-get download -qq python3-skimage >/dev/null
dpkg-deb -x python3-skimage_*.deb pkg
data=pkg/usr/lib/python3/dist-packages/skimage/data
photos=()
for photo in astronaut.png:3464:3464 chelsea.png:4243:2828 rocket.jpg:2828:4243; do
    IFS=: read -r name w h <<<"$photo"
    out="${name%.*}.jpg"
    ffmpeg -loglevel error -i "$data/$name" -vf "scale=$w:$h:flags=lanczos,noise=alls=4" -q:v 2 "$out"
    photos+=("$out")
done
n=${#photos[@]}

log=$work/run.log
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s%N)
QT_LOGGING_RULES='tobrix.image.debug=true;tobrix.image.info=true' \
    /usr/bin/time -f 'peak %M cpu %U %S' "$tobrix" run remove-background "${photos[@]}" >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
end=$(date +%s%N)

wall_ms=$(((end - start) / 1000000))
load_ms=$(sed -n 's/.*loaded .* in \([0-9]*\) ms.*/\1/p' "$log" | head -1)
infer_ms=$(sed -n 's/.*subject mask inferred in \([0-9]*\) ms.*/\1/p' "$log" | awk '{s += $1} END {print s}')
peak_kb=$(sed -n 's/^peak \([0-9]*\) cpu.*/\1/p' "$log")
cpu_s=$(sed -n 's/^peak [0-9]* cpu \([0-9.]*\) \([0-9.]*\)$/\1 \2/p' "$log" | awk '{print $1 + $2}')

awk -v n="$n" -v wall="$wall_ms" -v load="${load_ms:-0}" -v infer="$infer_ms" -v peak="$peak_kb" -v cpu="$cpu_s" -v cores="$(nproc)" 'BEGIN {
    per = (wall - load) / n / 1000; run = infer / n / 1000
    printf "%d photos de 12 Mpx, %d cœurs\n", n, cores
    printf "chargement du modèle (une fois)   %6.2f s\n", load / 1000
    printf "par photo (hors chargement)       %6.2f s   (cible ≤ 4 s)\n", per
    printf "inférence ONNX Runtime par photo  %6.2f s\n", run
    printf "surcoût de Tobrix                 %6.1f %%   (cible ≤ 15 %%)\n", (per / run - 1) * 100
    printf "temps processeur par photo        %6.2f s   (chargement compris)\n", cpu / n
    printf "mémoire résidente maximale        %6.2f Go  (cible ≤ 1.2 Go)\n", peak / 1024 / 1024
}'
# Other work on the machine slows the inference down: the load it had before and after.
echo "charge de la machine : $load_before avant, $(cut -d' ' -f1-3 /proc/loadavg) après"
