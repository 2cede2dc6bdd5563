#!/usr/bin/env bash
# What the undo journal costs: smart-folder-organizer over 10 000 files (a few KB each), with the
# journal on (every move recorded, with its file's SHA-256, before it is made) and off (the
# setting tobrix.undo.journal=false). Target: the journal costs at most 10 % (ratio <= 1.10).
# Each side runs in a home of its own; the folder is put back between two runs.
source "$(dirname "$0")/lib.sh"
need bc coreutils python3
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work/seed" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
kinds = ["txt", "jpg", "mp3", "pdf", "zip", "py", "bin"]
for i in range(10_000):
    with open(os.path.join(root, "file%05d.%s" % (i, kinds[i % len(kinds)])), "wb") as f:
        f.write(os.urandom(512 + (i * 37) % 8192))
PY
for side in on off; do
  mkdir -p "$work/$side/config/Tobrix" "$work/$side/data"
done
printf '[General]\ntobrix.undo.journal=false\n' >"$work/off/config/Tobrix/Tobrix.conf"
reset() { rm -rf "$work/tree"; cp -a "$work/seed" "$work/tree"; }
organise() {
  HOME="$work/$1" XDG_CONFIG_HOME="$work/$1/config" XDG_DATA_HOME="$work/$1/data" \
    "$TOBRIX" run smart-folder-organizer "$work/tree" --apply
}
ours() { organise on; }
peer() { organise off; }
reset
ours | head -1
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r a b r < <(interleaved "${PAIRS:-7}" ours peer reset)
echo "journal on: ${a}s   journal off: ${b}s"
echo "ratio: $(printf '%.3f' "$r")   load: $(cut -d' ' -f1-3 /proc/loadavg)"
