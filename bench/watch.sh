#!/usr/bin/env bash
# A watched folder receiving 1 000 small images: every image processed once, the watcher's own
# processor time while idle (inotify: nothing is looked at while nothing changes; target ≈ 0)
# before and after the burst, and the peak memory of the background process (target ≤ 50 MB).
# The peer is inotifywait (inotify-tools) watching the same folder: the floor of an idle watcher.
source "$(dirname "$0")/lib.sh"
need python3 inotify-tools
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX)
watcher=""; peer=""
trap '[[ -n $watcher ]] && kill "$watcher" 2>/dev/null; [[ -n $peer ]] && kill "$peer" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$work/in" "$work/drop"
chmod 700 "$XDG_RUNTIME_DIR"
python3 - "$work/in" <<'PY'
import os, sys, struct, zlib
def png(path, w, h, seed):
    raw = b"".join(b"\0" + bytes(((x * 7 + y * 3 + seed) % 256) for x in range(w * 3)) for y in range(h))
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
for i in range(1000):
    png(os.path.join(sys.argv[1], "img%04d.png" % i), 96, 64, i)
PY

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

"$TOBRIX" presets save image-resize bench --width 32 >/dev/null
"$TOBRIX" watch add "$work/drop" image-resize:bench >/dev/null
"$TOBRIX" watch --serve --json >"$work/events" 2>/dev/null & watcher=$!
inotifywait -m -q -e create,moved_to "$work/drop" >/dev/null & peer=$!
sleep 2
t0=$(cpu_ticks "$watcher"); p0=$(cpu_ticks "$peer"); sleep 10
idle_before=$(( $(cpu_ticks "$watcher") - t0 )); peer_idle=$(( $(cpu_ticks "$peer") - p0 ))

start=$(date +%s.%N)
cp "$work"/in/*.png "$work/drop/"
while (( $(wc -l <"$work/events") < 1000 )); do
  sleep 0.5
  (( $(echo "$(date +%s.%N) - $start > 600" | bc) )) && { echo "délai dépassé"; break; }
done
took=$(echo "$(date +%s.%N) - $start" | bc -l)
sleep 5 # anything taken twice, or an output taken, would show now
t1=$(cpu_ticks "$watcher"); sleep 10
idle_after=$(( $(cpu_ticks "$watcher") - t1 ))
peak_kb=$(awk '/VmHWM/ {print $2}' "/proc/$watcher/status")

events=$(wc -l <"$work/events")
unique=$(python3 -c 'import json,sys; print(len({json.loads(l)["file"] for l in open(sys.argv[1])}))' "$work/events")
failed=$(grep -c '"error":"[^"]' "$work/events" || true)
printf 'events %d, distinct files %d (1000 expected, each once), failures %d\n' "$events" "$unique" "$failed"
printf 'burst processed in %.1f s\n' "$took"
printf 'idle processor time over 10 s: before %.2f s, after %.2f s (inotifywait: %.2f s)\n' \
  "$(echo "$idle_before / $hz" | bc -l)" "$(echo "$idle_after / $hz" | bc -l)" "$(echo "$peer_idle / $hz" | bc -l)"
printf 'peak memory of the watcher: %.1f MB (target ≤ 50 MB)\n' "$(echo "$peak_kb / 1024" | bc -l)"
