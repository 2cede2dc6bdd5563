#!/usr/bin/env bash
# The window's start: time from exec to the mapped window and to its first drawn frame (the first
# moment the window shows more than one colour, read from the X server), then the resident memory
# and thread count after a few idle seconds. Targets: first frame < 600 ms, idle memory ≤ 150 MB.
# Runs under the test environment (Xvfb, software OpenGL, a private session bus, an empty HOME).
# The first launch meets empty caches (shaders compiled, QML types loaded from disk for the first
# time); the medians are over the launches after it, as a user starts the window every day.
# RUNS sets the number of measured launches (default 7), IDLE_SECONDS the wait before the memory
# is read (default 4), BUILD_DIR the build (default: build), WINDOW another window program (to
# compare two builds).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
window="${WINDOW:-$build/src/tobrix-window}"
runs="${RUNS:-7}"
idle="${IDLE_SECONDS:-4}"

if [[ -z ${TOBRIX_FIRST_FRAME_INNER:-} ]]; then
  source "$here/bench/lib.sh"
  need libx11-dev gcc
  if [[ ! -x $window ]]; then
    echo "missing $window: build it first (cmake --build $build --target tobrix-window)" >&2
    exit 1
  fi
  probe_dir=$(mktemp -d /tmp/tobrix-probe.XXXXXX); trap 'rm -rf "$probe_dir"' EXIT
  cc -O2 -o "$probe_dir/probe" "$here/bench/first-frame-probe.c" -lX11
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  TOBRIX_FIRST_FRAME_INNER="$probe_dir/probe" bash "$here/scripts/test-env.sh" bash "$0"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit
fi

# Inside the test environment: one HOME for every launch, so the caches a launch writes serve
# the next one.
probe="$TOBRIX_FIRST_FRAME_INNER"
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
read -r m f r t < <("$probe" "$idle" "$window")
echo "first launch (empty caches): mapped ${m} ms, first frame ${f} ms, idle $(mb "$r") MB, ${t} threads"
results=()
for i in $(seq "$runs"); do
  line=$("$probe" "$idle" "$window")
  results+=("$line")
  read -r m f r t <<<"$line"
  echo "launch $i: mapped ${m} ms, first frame ${f} ms, idle $(mb "$r") MB, ${t} threads"
done
column() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{print $c}' | median; }
echo "median of $runs: mapped $(column 1) ms, first frame $(column 2) ms (target < 600 ms)," \
  "idle $(mb "$(column 3)") MB (target ≤ 150 MB), $(column 4) threads"
