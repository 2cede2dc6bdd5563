#!/usr/bin/env bash
# folder-size-analyzer on 100 000 files against `du -sb`, interleaved (target ratio ≤ 1.0).
# PAIRS (default 7) sets the number of timed pairs.
source "$(dirname "$0")/lib.sh"
need bc coreutils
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
echo "tree: $(find "$work/tree" -type f | wc -l) files"
"$TOBRIX" run folder-size-analyzer "$work/tree" | head -1
ours() { "$TOBRIX" run folder-size-analyzer "$work/tree"; }
peer() { du -sb "$work/tree"; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r a b r < <(interleaved "${PAIRS:-7}" ours peer)
echo "tobrix folder-size-analyzer: ${a}s   du -sb: ${b}s"
echo "ratio: $(printf '%.3f' "$r")   load: $(cut -d' ' -f1-3 /proc/loadavg)"
