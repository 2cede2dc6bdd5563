#!/usr/bin/env bash
# Image tools against vips and ImageMagick: resizing one large JPEG, converting and compressing
# a batch of photos. Prints each time (median of several runs) and the ratio to each peer.
#
#   bench/images.sh [path/to/tobrix]     (default: build/src/tobrix, then build-*/src/tobrix)
#
# Targets: resize ≤ 1.5 × vipsthumbnail and ≤ 0.3 × ImageMagick; batch convert and compress
# ≤ 1.5 × vips.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tobrix=${1:-}
if [[ -z $tobrix ]]; then
    for candidate in "$here"/build/src/tobrix "$here"/build-*/src/tobrix; do
        [[ -x $candidate ]] && { tobrix=$candidate; break; }
    done
fi
[[ -x ${tobrix:-} ]] || { echo "tobrix introuvable : construisez-le ou passez son chemin" >&2; exit 2; }

# Peers are installed for the bench only, and only when missing.
need=()
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
command -v convert-im6.q16 >/dev/null || command -v magick >/dev/null || need+=(imagemagick)
if ((${#need[@]})); then
    sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
magick=$(command -v convert-im6.q16 || command -v magick)
jobs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/tobrix_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Photo-like inputs: a detailed test pattern with film grain, saved at high JPEG quality.
ffmpeg -loglevel error -f lavfi -i testsrc2=s=4000x3000 -vf noise=alls=12:allf=t -frames:v 1 -q:v 2 big.jpg
mkdir batch
ffmpeg -loglevel error -f lavfi -i testsrc2=s=2000x1500:r=25 -vf noise=alls=12:allf=t+u -frames:v 50 -q:v 2 \
    batch/photo_%02d.jpg

# Median wall time in seconds of `runs` runs of a command; `clean` runs before each one.
median() {
    local runs=$1 clean=$2; shift 2
    local times=()
    for ((i = 0; i < runs; i++)); do
        eval "$clean"
        local start end
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "échec : $*" >&2; exit 1; }
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1e6}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

report() { # label ours peerName peerTime target
    printf '%-28s tobrix %7.3f s   %-14s %7.3f s   ratio %5s   (cible ≤ %s)\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")" "$5"
}

clean_out='rm -f out.png big\ 1000px*.png'
t_ours=$(median 7 "$clean_out" "$tobrix" run image-resize big.jpg --width 1000)
t_vips=$(median 7 "$clean_out" vipsthumbnail big.jpg -s 1000 -o "$work/out.png")
t_im=$(median 3 "$clean_out" "$magick" big.jpg -resize 1000 out.png)
echo "Redimensionner un JPEG 4000 × 3000 à 1000 px (PNG)"
report "  contre vipsthumbnail" "$t_ours" vipsthumbnail "$t_vips" 1.5
report "  contre ImageMagick" "$t_ours" convert "$t_im" 0.3

photos=(batch/photo_*.jpg)
each() { # run a peer command on every photo, as many at once as there are cores
    printf '%s\n' "${photos[@]}" | xargs -P "$jobs" -I{} sh -c "$1" _ {}
}
clean_batch='rm -f batch/*.png batch/*compress* batch/*.out.jpg'

t_ours=$(median 3 "$clean_batch" "$tobrix" run image-convert --format png "${photos[@]}")
t_vips=$(median 3 "$clean_batch" each 'vips copy "$1" "${1%.jpg}.png"')
t_im=$(median 3 "$clean_batch" each "$magick"' "$1" "${1%.jpg}.png"')
echo "Convertir 50 photos 2000 × 1500 en PNG"
report "  contre vips copy" "$t_ours" "vips copy" "$t_vips" 1.5
report "  contre ImageMagick" "$t_ours" convert "$t_im" -

t_ours=$(median 3 "$clean_batch" "$tobrix" run image-compress "${photos[@]}")
t_vips=$(median 3 "$clean_batch" each 'vips copy "$1" "${1%.jpg}.out.jpg[Q=65]"')
t_im=$(median 3 "$clean_batch" each "$magick"' "$1" -quality 65 "${1%.jpg}.out.jpg"')
echo "Compresser 50 photos 2000 × 1500 (JPEG qualité 65)"
report "  contre vips copy" "$t_ours" "vips copy" "$t_vips" 1.5
report "  contre ImageMagick" "$t_ours" convert "$t_im" -
