#!/usr/bin/env bash
# The PDF tools against their usual command-line peers, on generated documents:
#   merge, split and reorder of a 500-page PDF vs the qpdf CLI (target ratio ≤ 1.2);
#   text extraction vs pdftotext (≤ 1.2, same text); OCR of a 10-page scan vs tesseract page by
#   page with fra+eng (target ≤ 0.5), the searchable PDF's words vs the peer's; images to PDF of
#   50 JPEGs vs img2pdf (≤ 1.2, same embedding); compression at "medium" of a 50-page scanned PDF
#   and of the text-only book vs Ghostscript's /ebook setting (time ≤ 1.0, size at most
#   Ghostscript's on the pictures, never above the input) and vs qpdf's lossless repacking;
#   signing a 500-page PDF with a PKCS#12 certificate vs pdfsig -add-signature (target ≤ 1 s and
#   ≤ 100 MB peak).
source "$(dirname "$0")/lib.sh"
need bc qpdf poppler-utils libnss3-tools openssl time tesseract-ocr tesseract-ocr-fra tesseract-ocr-eng img2pdf ghostscript python3
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

# A text PDF of N pages written by hand: Helvetica, a dozen lines a page.
python3 - "$work/book.pdf" 500 <<'PY'
import sys
path, pages = sys.argv[1], int(sys.argv[2])
objs = [None, b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(pages):
    lines = [f"Page {p + 1} - Le rapport annuel presente les resultats du trimestre {p % 4 + 1}."] + \
            [f"Ligne {l}: chiffre d'affaires, marges et perspectives pour l'annee prochaine." for l in range(12)]
    text = "".join(f"BT /F1 12 Tf 72 {760 - 20 * i} Td ({s}) Tj ET\n" for i, s in enumerate(lines)).encode()
    objs.append(b"<< /Length %d >>\nstream\n" % len(text) + text + b"endstream")
    content = len(objs) - 1
    objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
    kids.append(len(objs) - 1)
objs[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(b"%d 0 R" % k for k in kids))
out, offsets = bytearray(b"%PDF-1.4\n"), []
for n, body in enumerate(objs[1:], start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % len(objs) + b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs), xref)
open(path, "wb").write(out)
PY

line() { printf '%-34s tobrix %8.3fs   %-22s %8.3fs   ratio %s\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")"; }

cd "$work"
cp book.pdf volume2.pdf # two files: qpdf shares the objects of a file named twice
ours=$(median_seconds "$runs" "$TOBRIX" run pdf-merge book.pdf volume2.pdf)
peer=$(median_seconds "$runs" qpdf --empty --pages book.pdf volume2.pdf -- peer-merge.pdf)
line "merge (2 × 500 pages)" "$ours" "qpdf --pages" "$peer"
ours=$(median_seconds "$runs" "$TOBRIX" run pdf-split book.pdf)
peer=$(median_seconds "$runs" qpdf --split-pages book.pdf peer-split-%d.pdf)
line "split (500 pages)" "$ours" "qpdf --split-pages" "$peer"
order=$(seq 500 -1 1 | paste -sd,)
ours=$(median_seconds "$runs" "$TOBRIX" run pdf-reorder book.pdf --text "$order")
peer=$(median_seconds "$runs" qpdf book.pdf --pages book.pdf "$(seq 500 -1 1 | paste -sd,)" -- peer-reorder.pdf)
line "reorder (500 pages, reversed)" "$ours" "qpdf --pages" "$peer"
ours=$(median_seconds "$runs" "$TOBRIX" run pdf-extract-text book.pdf)
peer=$(median_seconds "$runs" pdftotext book.pdf peer.txt)
line "extract text (500 pages)" "$ours" "pdftotext" "$peer"
pdftotext -nopgbrk book.pdf peer.txt
"$TOBRIX" run pdf-extract-text book.pdf --json >/dev/null
same=$(diff <(tr -s ' \n' '\n\n' <peer.txt | grep -v '^$') <(tr -s ' \n' '\n\n' <"book texte.txt" | grep -v '^$') >/dev/null && echo yes || echo no)
echo "  same words as pdftotext: $same"

# Ten scanned pages at 300 dpi, and fifty JPEG photos of pages.
qpdf --empty --pages book.pdf 1-10 -- ten.pdf
pdftoppm -r 300 -png ten.pdf scan
"$TOBRIX" run images-to-pdf scan-*.png --json >/dev/null && mv scan-01.pdf scanned.pdf
ocr_peer() { for f in scan-*.png; do tesseract "$f" - -l fra+eng >/dev/null 2>&1; done; }
ours=$(median_seconds 3 "$TOBRIX" run pdf-ocr scanned.pdf)
peer=$(median_seconds 3 ocr_peer)
line "OCR (10 pages, 300 dpi)" "$ours" "tesseract ×10" "$peer"
# The searchable PDF: the words pdftotext finds in it against the peer's words, page count, and
# the scanned pictures stored unchanged.
searchable=$(ls -t scanned\ ocr*.pdf | head -1)
# The stored bytes of each page's pictures, as digests.
stored_images() {
  pdfimages -list "$1" | awk 'NR>2 {print $11}' | while read -r id; do
    qpdf --show-object="$id" --raw-stream-data "$1" | md5sum
  done
}
words() { tr -cs '[:alnum:]' '\n' | grep -v '^$' | sort; }
for f in scan-*.png; do tesseract "$f" - -l fra+eng 2>/dev/null; done | words >peer-words.txt
pdftotext "$searchable" - | words >our-words.txt
pdftotext ten.pdf - | words >true-words.txt
echo "  searchable PDF: $(pdfinfo "$searchable" | awk '/^Pages/ {print $2}') pages," \
  "words found $(comm -12 true-words.txt our-words.txt | wc -l) of $(wc -l <true-words.txt)" \
  "(tesseract: $(comm -12 true-words.txt peer-words.txt | wc -l));" \
  "pictures unchanged: $(cmp -s <(stored_images scanned.pdf) <(stored_images "$searchable") && echo yes || echo no)"

qpdf --empty --pages book.pdf 1-50 -- fifty.pdf
pdftoppm -r 100 -jpeg fifty.pdf photo
ours=$(median_seconds "$runs" "$TOBRIX" run images-to-pdf photo-*.jpg)
peer=$(median_seconds "$runs" img2pdf photo-*.jpg -o peer-photos.pdf)
line "images to PDF (50 JPEGs)" "$ours" "img2pdf" "$peer"
"$TOBRIX" run images-to-pdf photo-*.jpg >/dev/null
python3 - photo-01.jpg photo-50.jpg <<'PY'
import glob, sys
ours = open(sorted(glob.glob("photo-01*.pdf"))[-1], "rb").read()
peer = open("peer-photos.pdf", "rb").read()
for jpg in sys.argv[1:]:
    data = open(jpg, "rb").read()
    print(f"  {jpg} embedded unchanged: tobrix {data in ours}, img2pdf {data in peer}")
PY

# Compression: fifty pages scanned at 300 dpi as JPEG (the pictures carry the weight), and the
# 500-page text book (nothing to gain but packing). Sizes of the three results and the input.
pdftoppm -r 300 -jpeg -jpegopt quality=85 fifty.pdf page
"$TOBRIX" run images-to-pdf page-*.jpg --json >/dev/null && mv page-01.pdf scans.pdf
compress_row() { # NAME INPUT
  local name=$1 in=$2 ours peer qp out
  rm -f "${in%.pdf} compressé"*.pdf
  ours=$(median_seconds 3 "$TOBRIX" run pdf-compress "$in" --level medium)
  peer=$(median_seconds 3 gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
    -sOutputFile=peer-ebook.pdf "$in")
  qp=$(median_seconds 3 qpdf --recompress-flate --compression-level=9 --object-streams=generate "$in" peer-qpdf.pdf)
  rm -f "${in%.pdf} compressé"*.pdf
  "$TOBRIX" run pdf-compress "$in" --level medium >/dev/null
  out="${in%.pdf} compressé.pdf"
  line "compress $name" "$ours" "gs /ebook" "$peer"
  printf '%-34s tobrix %8.3fs   %-22s %8.3fs   ratio %s\n' "" "$ours" "qpdf --recompress-flate" "$qp" "$(ratio "$ours" "$qp")"
  local size_in size_ours size_gs size_qpdf
  size_in=$(stat -c %s "$in"); size_gs=$(stat -c %s peer-ebook.pdf); size_qpdf=$(stat -c %s peer-qpdf.pdf)
  size_ours=$([[ -f $out ]] && stat -c %s "$out" || echo "$size_in")
  echo "  sizes: input $size_in, tobrix $size_ours$([[ -f $out ]] || echo ' (no gain: nothing written)')," \
    "gs $size_gs, qpdf $size_qpdf; tobrix/gs $(ratio "$size_ours" "$size_gs")"
  if [[ -f $out ]]; then
    echo "  same text as the input: $(cmp -s <(pdftotext "$in" -) <(pdftotext "$out" -) && echo yes || echo no)" \
      "(gs: $(cmp -s <(pdftotext "$in" -) <(pdftotext peer-ebook.pdf -) && echo yes || echo no))"
  fi
}
compress_row "(50 scanned pages)" scans.pdf
compress_row "(500 text pages)" book.pdf

# Signing: a self-signed certificate in a PKCS#12 file; pdfsig signs from an NSS database the
# certificate is imported into beforehand (our run imports it itself, and removes it after).
openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.pem -days 30 -subj "/CN=Banc Essai" 2>/dev/null
openssl pkcs12 -export -inkey sign.key -in sign.pem -out sign.p12 -passout pass:banc -name banc
mkdir -p nssdb && certutil -N -d sql:nssdb --empty-password && pk12util -i sign.p12 -d sql:nssdb -W banc >/dev/null
sign_ours() { echo banc | "$TOBRIX" run pdf-sign book.pdf --certificate sign.p12 --password - --reason Banc; }
sign_peer() { pdfsig -add-signature -nssdir sql:nssdb -nick banc -kpw "" -reason Banc book.pdf peer-signed.pdf; }
clean_signed() { rm -f "book signé"*.pdf peer-signed.pdf; }
read -r ours peer _ < <(interleaved "$runs" sign_ours sign_peer clean_signed)
line "sign (500 pages, certificate)" "$ours" "pdfsig -add-signature" "$peer"
clean_signed
/usr/bin/time -f '%M' -o rss.txt bash -c 'echo banc | "$0" run pdf-sign book.pdf --certificate sign.p12 --password - >/dev/null' "$TOBRIX"
echo "  tobrix peak memory: $(( $(tail -1 rss.txt) / 1024 )) MB (target ≤ 100 MB); signature: $(pdfsig "book signé.pdf" | grep -c 'Signature is Valid') valid"
clean_signed
ours=$(median_seconds "$runs" "$TOBRIX" run pdf-sign book.pdf --name "Banc Essai")
printf '%-34s tobrix %8.3fs   (no peer on Debian draws a signature into a page)\n' "visible signature (500 pages)" "$ours"
