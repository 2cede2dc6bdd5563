#!/usr/bin/env bash
# How long a run takes to stop after Ctrl+C (target: about a second or less), on the long runs:
# folder-size-analyzer and duplicate-finder on 100 000 files, hash-generator and
# archive-creator on a 1 GiB file, an image batch. Each run gets SIGINT once it has worked for
# a moment; the script prints the time from the signal to the exit and the exit status (130).
source "$(dirname "$0")/lib.sh"
need bc coreutils python3
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(100_000):
    d = os.path.join(root, "top%02d" % (i % 30), "sub%02d" % (i % 50))
    if i < 1500:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%06d.txt" % i), "wb") as f:
        f.write(b"x" * (i % 4096))
PY
head -c $((1 << 30)) /dev/urandom >"$work/big.bin"
mkdir -p "$work/images"
python3 - "$work/images" <<'PY'
import os, sys, struct, zlib
# 24 noise PNGs of 1200x1200, written without any imaging library.
def png(path, w, h):
    raw = b"".join(b"\0" + os.urandom(w * 3) for _ in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
for i in range(24):
    png(os.path.join(sys.argv[1], "img%02d.png" % i), 1200, 1200)
PY

# stop_time DELAY CMD… : starts CMD, sends SIGINT after DELAY seconds, prints the seconds
# from the signal to the exit and the exit status.
stop_time() {
  local delay=$1; shift
  "$@" >/dev/null 2>"$work/err" &
  local pid=$!
  sleep "$delay"
  local t0 t1 status
  t0=$(date +%s.%N)
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" && status=0 || status=$?
  t1=$(date +%s.%N)
  printf '%-28s stop %.3fs  status %s  %s\n' "$3" "$(echo "$t1 - $t0" | bc -l)" "$status" "$(head -1 "$work/err")"
}

stop_time 0.3 "$TOBRIX" run folder-size-analyzer "$work/tree"
stop_time 0.3 "$TOBRIX" run duplicate-finder "$work/tree"
stop_time 0.5 "$TOBRIX" run hash-generator "$work/big.bin"
stop_time 0.5 "$TOBRIX" run checksum-verify --secondary 0 "$work/big.bin"
stop_time 0.5 "$TOBRIX" run archive-creator "$work/big.bin"
stop_time 1.0 "$TOBRIX" run image-upscale --scale 400 "$work"/images/*.png
echo "left behind: $(find "$work" -newer "$work/big.bin" \( -name '*.zip' -o -name '*x4*' \) | wc -l) output(s)"
