#!/usr/bin/env bash
# OCR of one A4 page scanned at 300 dpi: `tobrix run ocr-image` against the tesseract command with
# its default settings, interleaved, medians (target ≤ 0.5), and whether each reads the words that
# were printed, in order.
source "$(dirname "$0")/lib.sh"
need bc tesseract-ocr tesseract-ocr-eng imagemagick
runs=${RUNS:-5}
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"; mkdir -p "$HOME"

# A page of plain prose: 60 lines of 11-point text on white, as a flatbed scanner gives it.
for i in $(seq 60); do
  echo "Line $i: the quick brown fox jumps over the lazy dog while reading page $((i * 7))."
done >text.txt
convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 40 -fill black \
  -annotate +180+220 "$(cat text.txt)" -colorspace Gray -depth 8 page.png

ours() { rm -f page*.txt; "$TOBRIX" run ocr-image page.png; }
peer() { tesseract page.png peer >/dev/null 2>&1; }
read -r a b r < <(interleaved "$runs" ours peer)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs, interleaved, medians"
printf '%-28s %8.2f s\n' "tobrix run ocr-image" "$a" "tesseract (defaults)" "$b"
printf 'ratio: %.3f   (target ≤ 0.5)\n' "$r"
ours >/dev/null 2>&1; peer
words() { tr -s '[:space:]' '\n' <"$1" | grep -v '^$'; }
for f in "$(ls page*.txt | head -1)" peer.txt; do
  n=$(diff <(words "$f") <(words text.txt) | grep -c '^[<>]' || true)
  echo "$f: $([ "$n" = 0 ] && echo "the printed words, in order" || echo "$n words differ from the printed text")"
done
