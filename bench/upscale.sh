#!/usr/bin/env bash
# Image upscale by the network against Lanczos and bicubic, and its speed on the processor.
#
# Quality: real photos that Debian packages ship (MATE's nature backgrounds and scikit-image's
# sample photos, unpacked here without installing them), each cut to 640 × 480, shrunk ×4 with
# area averaging, then brought back ×4 by Tobrix's network ("--method ia"), by Tobrix's Lanczos and
# by ffmpeg's bicubic; PSNR (dB) and SSIM against the original, per photo and on average.
#
# Speed: the ×4 of one 640 × 480 photo: wall seconds, megapixels of result per second, peak
# resident memory, and what Tobrix adds (decoding, tiling, blending, PNG writing) to ONNX
# Runtime's own inference time on the same tiles (timed around the runtime's Run call, in the same
# process, summed over the tiles and shared by the cores that run them side by side).
#
#   bench/upscale.sh [path/to/tobrix]     (default: build/src/tobrix)
#
# Targets on 2 cores: the network above Lanczos on average in PSNR and SSIM; ≤ 15 % over the
# inference time.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
tobrix=${1:-$TOBRIX}
[[ -x $tobrix ]] || { echo "tobrix introuvable : construisez-le ou passez son chemin" >&2; exit 2; }
need time ffmpeg bc

work=$(mktemp -d "${TMPDIR:-/tmp}/tobrix_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

apt-get download -qq mate-backgrounds python3-skimage >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" pkg; done
mate=pkg/usr/share/backgrounds/mate/nature
skimage=pkg/usr/lib/python3/dist-packages/skimage/data
sources=("$mate"/*.jpg "$skimage"/astronaut.png "$skimage"/chelsea.png "$skimage"/coffee.png "$skimage"/rocket.jpg)

# metric FILTER A B : psnr (average dB) or ssim (All) of A against B, in RGB.
metric() {
    ffmpeg -hide_banner -i "$2" -i "$3" -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]$1" -f null - 2>&1 |
        grep -o "$([[ $1 == psnr ]] && echo 'average:[0-9.]*' || echo 'All:[0-9.]*')" | cut -d: -f2
}

printf '%-18s %16s %16s %16s\n' photo "IA PSNR/SSIM" "Lanczos" "bicubique"
sums=(0 0 0 0 0 0)
n=0
for src in "${sources[@]}"; do
    name=$(basename "${src%.*}")
    # The centre 640 × 480 (or less: the sample photos are smaller) at the photo's own scale, its
    # sides a multiple of 4.
    ffmpeg -loglevel error -i "$src" -vf "crop=trunc(min(iw\,640)/4)*4:trunc(min(ih\,480)/4)*4" -frames:v 1 \
        -pix_fmt rgb24 "$name.png"
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$name.png")
    ffmpeg -loglevel error -i "$name.png" -vf "scale=iw/4:ih/4:flags=area" "$name-small.png"
    "$tobrix" run image-upscale "$name-small.png" --scale 400 --method ia >/dev/null
    mv "$name-small x4.png" "$name-ia.png"
    "$tobrix" run image-upscale "$name-small.png" --scale 400 --method lanczos >/dev/null
    mv "$name-small x4.png" "$name-lanczos.png"
    ffmpeg -loglevel error -i "$name-small.png" -vf "scale=${size/x/:}:flags=bicubic" "$name-bicubic.png"
    row=()
    for method in ia lanczos bicubic; do
        row+=("$(metric psnr "$name-$method.png" "$name.png")" "$(metric ssim "$name-$method.png" "$name.png")")
    done
    printf '%-18s %7.2f / %.4f %7.2f / %.4f %7.2f / %.4f\n' "$name" "${row[@]}"
    for i in 0 1 2 3 4 5; do sums[i]=$(echo "${sums[i]} + ${row[i]}" | bc -l); done
    n=$((n + 1))
done
avg=()
for i in 0 1 2 3 4 5; do avg+=("$(echo "${sums[i]} / $n" | bc -l)"); done
printf '%-18s %7.2f / %.4f %7.2f / %.4f %7.2f / %.4f\n' "moyenne ($n)" "${avg[@]}"
better=$(echo "${avg[0]} > ${avg[2]} && ${avg[1]} > ${avg[3]}" | bc -l)
echo "IA au-dessus de Lanczos (PSNR et SSIM) : $([[ $better == 1 ]] && echo oui || echo NON)"

# Speed: one 640 × 480 photo to 2560 × 1920.
photo="$(basename "${sources[0]%.*}").png"
QT_LOGGING_RULES="tobrix.image.debug=true" /usr/bin/time -f '%e %M' -o time.txt \
    "$tobrix" run image-upscale "$photo" --scale 400 --method ia >/dev/null 2>log.txt
read -r wall rss <time.txt
line=$(grep -o 'tiles: [0-9]* ms, inference [0-9]* ms' log.txt)
tiled=$(echo "$line" | awk '{print $2}')
inference=$(echo "$line" | awk '{print $5}')
threads=$(nproc); ((threads > 4)) && threads=4
own=$(echo "$inference / $threads / 1000" | bc -l)
printf '×4 de 640 × 480 : %.1f s (tuiles %.1f s), %.2f Mpx/s de résultat, pic %d Mo\n' \
    "$wall" "$(echo "$tiled / 1000" | bc -l)" "$(echo "2560 * 1920 / 1000000 / $wall" | bc -l)" $((rss / 1024))
printf "inférence d'ONNX Runtime : %.1f s sur %d cœurs ; Tobrix ajoute %.0f %% (tuiles et fusion %.0f %%)\n" \
    "$own" "$threads" "$(echo "($wall / $own - 1) * 100" | bc -l)" "$(echo "($tiled / 1000 / $own - 1) * 100" | bc -l)"
