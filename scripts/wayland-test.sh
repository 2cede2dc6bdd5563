#!/usr/bin/env bash
# Runs a window test on a headless Weston (no display, no input seat) of its own: the test's
# window connects to it natively through Qt's Wayland platform. Used by ctest for
# tests/ui/wayland; run inside scripts/test-env.sh like every other test.
set -uo pipefail

socket="tobrix-wayland-$$"
runtime="${XDG_RUNTIME_DIR:?run inside scripts/test-env.sh}"
log="$(mktemp /tmp/tobrix-weston.XXXXXX)"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --width=1280 --height=860 \
  >"$log" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do [[ -S "$runtime/$socket" ]] && break; sleep 0.05; done
if [[ ! -S "$runtime/$socket" ]]; then
  echo "Weston n'a pas démarré :" >&2
  cat "$log" >&2
  exit 1
fi
WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland "$@"
