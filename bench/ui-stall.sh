#!/usr/bin/env bash
# Longest stall of the UI thread while a long run goes on (target < 50 ms): the main window is open
# on the tool's detail sheet, the run is started from the model, and a 5 ms timer on the UI thread
# records the largest gap between its ticks. Two runs over 100 000 generated files: the folder-size
# analyzer (no progress) and the archive extractor (one progress value per file); then three runs
# at once (two extractions and the walk) watched in the runs panel.
# Builds nothing: it runs the tst_uistall executable of an existing build, under the test
# environment (Xvfb). BUILD_DIR selects the build (default: build), STALL_FILES the file count.
# "Stall" is the wall-clock gap between ticks; "busy stretch" is the processor time the UI thread
# spent between two ticks, its own work, without waits for the render thread or for a core on a
# busy machine. Under Xvfb every frame is copied to the X server by the render thread, and the UI
# thread waits for that copy before it can hand over the next frame.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
exe="$build/tests/tst_uistall"
if [[ ! -x $exe ]]; then
  echo "missing $exe: build it first (cmake --build $build --target tst_uistall)" >&2
  exit 1
fi
export TOBRIX_STALL_FILES="${STALL_FILES:-100000}"
export TOBRIX_STALL_LIMIT_MS="${STALL_LIMIT_MS:-50}"
log=$(mktemp /tmp/tobrix-stall.XXXXXX); trap 'rm -f "$log"' EXIT
status=0
bash "$here/scripts/test-env.sh" "$exe" >"$log" 2>&1 || status=$?
grep -E 'inputs:|longest UI-thread stall|FAIL|Totals' "$log" |
  sed -E -e 's/^QINFO *: *TestUiStall::[a-zA-Z]+\(([^)]+)\) /\1: /' -e 's/^QINFO *: *TestUiStall::[a-zA-Z]+\(\) //'
# longest PATTERN FIELD: the largest "FIELD <ms>" figure on the lines matching PATTERN.
longest() { grep -E "$1" "$log" | grep -oE "$2 [0-9.]+" | awk '{ if ($NF > m) m = $NF } END { print m + 0 }'; }
for rows in 'window shown' 'window hidden'; do
  one="(folder size|archive extraction), $rows"
  three="three runs, runs panel, $rows"
  echo "one run, $rows: longest UI-thread stall $(longest "$one" 'UI-thread stall') ms," \
    "longest busy stretch $(longest "$one" 'busy stretch') ms (target < ${TOBRIX_STALL_LIMIT_MS} ms)"
  echo "three runs, $rows: longest UI-thread stall $(longest "$three" 'UI-thread stall') ms," \
    "longest busy stretch $(longest "$three" 'busy stretch') ms (target < ${TOBRIX_STALL_LIMIT_MS} ms)"
done
exit "$status"
