#!/usr/bin/env bash
# Runs a command inside the test environment: a private HOME and XDG folders, an Xvfb display,
# a private D-Bus session with an unlocked keyring. Everything is stopped and removed at the end.
set -uo pipefail

root="$(mktemp -d /tmp/tobrix-test.XXXXXX)"
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
export QTWEBENGINE_DISABLE_SANDBOX=1 OMP_THREAD_LIMIT=1
export CCACHE_DIR="${CCACHE_DIR:-/root/.cache/ccache}"

# A free display number for Xvfb.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done

cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

dbus-run-session -- bash -c '
  echo -n tobrix | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  "$@"
' bash "$@"
