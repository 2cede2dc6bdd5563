#!/usr/bin/env bash
# Start-up of the command line: `tobrix run uuid-generator` and `tobrix list` against a Qt Core-only
# hello program that prints a UUID, built here, run interleaved (target ≤ 0.040 s on an idle machine,
# ratio ≤ 3). Also the libraries each one loads and the dynamic loader's own time (cycles), and, for
# comparison, a command that opens the tools module (link-cleaner, no output file).
source "$(dirname "$0")/lib.sh"
need g++ pkg-config qt6-base-dev
runs=${RUNS:-31}
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
cat >"$work/hello.cpp" <<'CPP'
#include <QCoreApplication>
#include <QTextStream>
#include <QUuid>
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QUuid::createUuid().toString(QUuid::WithoutBraces) << '\n';
    return 0;
}
CPP
# A fresh home: every run is recorded in the history, the user's own stays as it is.
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
# shellcheck disable=SC2046
g++ -O2 -fPIC -std=c++17 "$work/hello.cpp" -o "$work/hello" $(pkg-config --cflags --libs Qt6Core)

# elapsed_ms CMD… : wall time of one run in milliseconds (bash's own clock, no helper process).
elapsed_ms() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  local t1=$EPOCHREALTIME
  echo "($t1 - $t0) * 1000" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {printf "%.1f\n", (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
# Libraries the dynamic loader initialises for one run, and its start-up time in millions of cycles.
libraries() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -c 'calling init:' || true; }
loader_mcycles() {
  LD_DEBUG=statistics "$@" 2>&1 >/dev/null |
    awk '/total startup time in dynamic loader/ {for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+$/) {print $i / 1000000; exit}}'
}

hello=("$work/hello")
uuid=("$TOBRIX" run uuid-generator)
list=("$TOBRIX" list)
module=("$TOBRIX" run link-cleaner --text 'https://example.org/a?utm_source=x&id=1')
# Warm the page cache.
"${hello[@]}" >/dev/null 2>&1; "${uuid[@]}" >/dev/null 2>&1; "${list[@]}" >/dev/null 2>&1
"${module[@]}" >/dev/null 2>&1
t_hello=() t_uuid=() t_list=() t_module=()
for _ in $(seq "$runs"); do
  t_hello+=("$(elapsed_ms "${hello[@]}")")
  t_uuid+=("$(elapsed_ms "${uuid[@]}")")
  t_list+=("$(elapsed_ms "${list[@]}")")
  t_module+=("$(elapsed_ms "${module[@]}")")
done
m_hello=$(printf '%s\n' "${t_hello[@]}" | median)
m_uuid=$(printf '%s\n' "${t_uuid[@]}" | median)
m_list=$(printf '%s\n' "${t_list[@]}" | median)
m_module=$(printf '%s\n' "${t_module[@]}" | median)

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs, interleaved, medians"
printf '%-32s %8s %10s %12s\n' "" "ms" "libraries" "ld.so Mcycles"
printf '%-32s %8s %10s %12s\n' "Qt Core hello" "$m_hello" "$(libraries "${hello[@]}")" "$(loader_mcycles "${hello[@]}")"
printf '%-32s %8s %10s %12s\n' "tobrix run uuid-generator" "$m_uuid" "$(libraries "${uuid[@]}")" "$(loader_mcycles "${uuid[@]}")"
printf '%-32s %8s %10s %12s\n' "tobrix list" "$m_list" "$(libraries "${list[@]}")" "$(loader_mcycles "${list[@]}")"
printf '%-32s %8s %10s %12s\n' "tobrix run link-cleaner" "$m_module" "$(libraries "${module[@]}")" \
  "$(loader_mcycles "${module[@]}")"
echo "ratio run uuid-generator / hello: $(ratio "$m_uuid" "$m_hello")   (target ≤ 3, ≤ 40 ms idle)"
echo "ratio list / hello: $(ratio "$m_list" "$m_hello")"
