#!/usr/bin/env bash
# Runs a command inside the test environment: a private HOME and XDG folders, an Xvfb display,
# a private D-Bus session with an unlocked keyring, and a PulseAudio server whose default microphone
# is a pipe the tests write speech into (TOBRIX_TEST_MIC_FIFO: 16 kHz mono s16le). Everything is
# stopped and removed at the end.
#
# The session bus has a configuration of its own: its only service directory is an empty folder, so
# no service installed on the machine (a desktop portal, a notification daemon, a keyring) is ever
# started by D-Bus activation. The tests put their own stand-ins on the bus, and the keyring below
# is started by hand; the results are then the same on a bare machine and on a full desktop.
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

# Sound: a null sink to play into and a pipe source as the microphone. Qt hides monitor sources,
# so without the pipe there would be no input device at all.
export TOBRIX_TEST_MIC_FIFO="$root/mic.fifo"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  -L module-native-protocol-unix -L "module-null-sink sink_name=speakers" \
  -L "module-pipe-source source_name=pipemic file=$TOBRIX_TEST_MIC_FIFO format=s16le rate=16000 channels=1" \
  >"$root/pulseaudio.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source pipemic >/dev/null 2>&1 || echo "PulseAudio indisponible : voir $root/pulseaudio.log" >&2

cleanup() {
  kill "$pulse_pid" "$xvfb_pid" 2>/dev/null
  wait "$pulse_pid" "$xvfb_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/dbus-services"
cat >"$root/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

dbus-run-session --config-file="$root/session-bus.conf" -- bash -c '
  echo -n tobrix | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  "$@"
' bash "$@"
