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

# Xvfb picks a free display itself and tells its number once it listens: two test runs started
# at the same moment cannot take the same one.
exec 3>"$root/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$root/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$root/display")"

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
