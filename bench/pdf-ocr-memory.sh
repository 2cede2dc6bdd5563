#!/usr/bin/env bash
# Peak memory of `tobrix run pdf-ocr` on a tiny PDF of two 7 900 × 7 900 pt pages (the largest a
# page may be drawn is bounded; a page at full size at 300 dpi would be a gigapixel), against
# pdftoppm at 300 dpi scaled to the same bound, then tesseract, page by page. Prints the peak
# resident memory of each, their ratio, and how each ends under a 2 GB address-space limit (a
# clean error or a result, never a crash). TOBRIX_BEFORE=/path/to/an/older/tobrix adds its peak.
source "$(dirname "$0")/lib.sh"
need bc python3 poppler-utils tesseract-ocr tesseract-ocr-fra tesseract-ocr-eng util-linux time
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"; mkdir -p "$HOME"

python3 - huge.pdf <<'PY'
import sys
objs = [None, b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(2):
    text = "".join(f"BT /F1 60 Tf 400 {7400 - 90 * i} Td (Page {p + 1}, ligne {i} : le renard brun saute.) Tj ET\n"
                   for i in range(40)).encode()
    objs.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"endstream")
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 7900 7900] /Resources << /Font << /F1 3 0 R >> >> "
                b"/Contents %d 0 R >>" % (len(objs) - 1))
    kids.append(len(objs) - 1)
objs[2] = b"<< /Type /Pages /Count 2 /Kids [%s] >>" % b" ".join(b"%d 0 R" % k for k in kids)
out, offsets = bytearray(b"%PDF-1.4\n"), []
for n, body in enumerate(objs[1:], start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % len(objs) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs), xref)
open(sys.argv[1], "wb").write(out)
PY

# peak CMD… : runs CMD, prints "SECONDS PEAK_MB EXIT" (EXIT is "signal N" when it was killed).
peak() {
  local t0 t1 kib status
  rm -f huge\ ocr*.txt
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M %x' -o rss "$@" >/dev/null 2>err || true
  t1=$(date +%s.%N)
  read -r kib status < <(tail -n 1 rss)
  grep -q 'terminated by signal' rss && status="signal $(grep -o 'signal [0-9]*' rss | cut -d' ' -f2)"
  echo "$(echo "$t1 - $t0" | bc -l) $((kib / 1024)) $status"
}
# The peer's peak is that of its largest step, each step run on its own.
peer_peak() {
  local worst=0 total=0 t m s
  for p in 1 2; do
    read -r t m s < <(peak pdftoppm -f $p -l $p -r 300 -scale-to 7071 -gray huge.pdf page)
    total=$(echo "$total + $t" | bc -l); ((m > worst)) && worst=$m
    read -r t m s < <(peak tesseract page-$p.pgm peer-$p -l fra+eng)
    total=$(echo "$total + $t" | bc -l); ((m > worst)) && worst=$m
    rm -f page-$p.pgm
  done
  echo "$total $worst"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   two 7 900 × 7 900 pt pages, one run each"
if [[ -n "${TOBRIX_BEFORE:-}" ]]; then
  read -r t m s < <(peak "$TOBRIX_BEFORE" run pdf-ocr huge.pdf)
  printf '%-32s %8.1f s   peak %6d MB   exit %s\n' "tobrix run pdf-ocr (before)" "$t" "$m" "$s"
fi
read -r t m s < <(peak "$TOBRIX" run pdf-ocr huge.pdf)
printf '%-32s %8.1f s   peak %6d MB   exit %s\n' "tobrix run pdf-ocr" "$t" "$m" "$s"
read -r pt pm < <(peer_peak)
printf '%-32s %8.1f s   peak %6d MB\n' "pdftoppm + tesseract" "$pt" "$pm"
printf 'peak ratio: %s\n' "$(ratio "$m" "$pm")"

# Under a 2 GB address-space limit: a result or a French error naming the page, never a signal.
read -r t m s < <(peak prlimit --as=$((2 << 30)) "$TOBRIX" run pdf-ocr huge.pdf)
printf '%-32s %8.1f s   peak %6d MB   exit %s   %s\n' "under a 2 GB limit" "$t" "$m" "$s" "$(tail -n 1 err)"
