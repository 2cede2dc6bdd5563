#!/usr/bin/env bash
# Video recipes through Tobrix against the same bare ffmpeg command line, on a 30-second 1080p
# clip. What Tobrix adds (launch, duration probe, progress reading) is its overhead; prints the
# wall time and the CPU time (user + system, children included) of each side, medians of several
# runs, and the ratios Tobrix / ffmpeg. On a machine busy with other work the CPU ratio is the
# steadier figure; the wall ratio is what a user feels.
#
#   bench/video.sh [path/to/tobrix]     (default: build/src/tobrix, then build-*/src/tobrix)
#   RUNS=5 bench/video.sh               (runs per side; default 3)
#   ONLY="create-gif audio-extract" bench/video.sh   (only these recipes)
#   SECONDS_LONG=10 SIZE=1280x720 bench/video.sh      (a shorter, smaller clip: the fixed costs show)
#
# Target: ratio ≤ 1.02 on recipes where ffmpeg works for seconds. On recipes that last a fraction
# of a second (stream copy, one frame) the fixed cost of starting Tobrix and ffprobe dominates
# and the ratio says so.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tobrix=${1:-}
if [[ -z $tobrix ]]; then
    for candidate in "$here"/build/src/tobrix "$here"/build-*/src/tobrix; do
        [[ -x $candidate ]] && { tobrix=$candidate; break; }
    done
fi
[[ -x ${tobrix:-} ]] || { echo "tobrix introuvable : construisez-le ou passez son chemin" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg introuvable : sudo apt install ffmpeg" >&2; exit 2; }
runs=${RUNS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tobrix_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Tobrix writes its history under a throw-away home, never the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

length=${SECONDS_LONG:-30}
size=${SIZE:-1920x1080}
ffmpeg -loglevel error -f lavfi -i testsrc2=s=$size:r=25:d=$length -f lavfi -i sine=frequency=440:d=$length \
    -c:v libx264 -preset ultrafast -crf 18 -c:a aac -shortest clip.mp4

# One run of a command: prints "wall cpu" in seconds, cpu being user + system time of the
# command and its children (ffmpeg, ffprobe). The outputs of the previous run are removed first.
measure() {
    rm -rf out.* "clip "* 2>/dev/null || true
    local start end
    start=$(date +%s%N)
    local cpu
    cpu=$( ("$@" >/dev/null 2>&1 || { echo "échec : $*" >&2; exit 1; }; times) | tail -1 |
        awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%.3f", s }')
    end=$(date +%s%N)
    awk -v w=$(((end - start) / 1000)) -v c="$cpu" 'BEGIN {printf "%.3f %s", w / 1e6, c}'
}

median() { sort -g | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# bench LABEL "TOOL [OPTIONS]" FFMPEG-ARGS… (the bare command line Tobrix builds, OUT for the output)
# The two sides run in turn, so both see the same load from whatever else the machine does.
bench() {
    local label=$1 tool=$2; shift 2
    [[ -z ${ONLY:-} || " $ONLY " == *" $label "* ]] || return 0
    local args=() a
    for a in "$@"; do args+=("${a//OUT/out.${OUTEXT}}"); done
    local ow=() oc=() tw=() tc=() m
    ours() {
        # shellcheck disable=SC2086 # the tool and its options are split on purpose
        read -r -a m <<<"$(measure "$tobrix" run $tool "$work/clip.mp4")"; ow+=("${m[0]}"); oc+=("${m[1]}")
    }
    theirs() { read -r -a m <<<"$(measure ffmpeg -y -i clip.mp4 "${args[@]}")"; tw+=("${m[0]}"); tc+=("${m[1]}"); }
    for ((i = 0; i < runs; i++)); do
        # Each side goes first every other time: whatever the first run of a pair pays is shared.
        if ((i % 2)); then theirs; ours; else ours; theirs; fi
    done
    local w1 w2 c1 c2
    w1=$(printf '%s\n' "${ow[@]}" | median); w2=$(printf '%s\n' "${tw[@]}" | median)
    c1=$(printf '%s\n' "${oc[@]}" | median); c2=$(printf '%s\n' "${tc[@]}" | median)
    printf '%-24s mur : tobrix %8.3f s  ffmpeg %8.3f s  ratio %s   CPU : tobrix %8.3f s  ffmpeg %8.3f s  ratio %s\n' \
        "$label" "$w1" "$w2" "$(ratio "$w1" "$w2")" "$c1" "$c2" "$(ratio "$c1" "$c2")"
}

echo "$length s $size, médiane de $runs exécutions"
OUTEXT=mp4 bench video-compress video-compress \
    -c:v libx264 -crf 25 -preset medium -c:a aac -b:a 128k -movflags +faststart OUT
OUTEXT=mp4 bench social-export "social-export --preset youtube" \
    -vf "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:black" \
    -c:v libx264 -crf 20 -preset medium -c:a aac -b:a 160k OUT
OUTEXT=gif bench create-gif create-gif \
    -vf "fps=12,scale=640:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" OUT
OUTEXT=mov bench prores-export prores-export \
    -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -vendor apl0 -c:a pcm_s24le OUT
OUTEXT=m4a bench audio-extract audio-extract -vn -c:a aac -b:a 192k OUT
OUTEXT=mp4 bench video-metadata-cleaner video-metadata-cleaner -map_metadata -1 -c copy -movflags +faststart OUT
