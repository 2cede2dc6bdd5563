#!/usr/bin/env bash
# Shared helpers for the benchmarks: median wall time of a command over several runs.
set -euo pipefail

TOBRIX="${TOBRIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/src/tobrix}"

# Installs Debian packages that a peer needs, only when missing.
need() {
  local missing=()
  for pkg in "$@"; do dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null | grep -q '^ii' || missing+=("$pkg"); done
  if ((${#missing[@]})); then
    local sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# median_seconds RUNS CMD… : runs CMD once to warm up, then RUNS times; prints the median wall seconds.
median_seconds() {
  local runs=$1; shift
  "$@" >/dev/null 2>&1 || true
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}

# ratio A B : prints A/B with three decimals.
ratio() { echo "scale=3; $1 / $2" | bc -l; }

# interleaved RUNS OURS PEER [RESET] : calls the shell functions OURS and PEER alternately RUNS
# times (after one warm-up of each), RESET before every call when given, so that both sides see
# the same load; prints "OURS_MEDIAN PEER_MEDIAN MEDIAN_OF_PAIR_RATIOS" in seconds.
interleaved() {
  local runs=$1 ours=$2 peer=$3 reset=${4:-true}
  local a=() b=() r=() t0 t1 ta tb
  $reset; $ours >/dev/null 2>&1 || true
  $reset; $peer >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    $reset; t0=$(date +%s.%N); $ours >/dev/null 2>&1 || true; t1=$(date +%s.%N)
    ta=$(echo "$t1 - $t0" | bc -l)
    $reset; t0=$(date +%s.%N); $peer >/dev/null 2>&1 || true; t1=$(date +%s.%N)
    tb=$(echo "$t1 - $t0" | bc -l)
    a+=("$ta"); b+=("$tb"); r+=("$(echo "$ta / $tb" | bc -l)")
  done
  local med='{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
  printf '%s %s %s\n' "$(printf '%s\n' "${a[@]}" | sort -g | awk "$med")" \
    "$(printf '%s\n' "${b[@]}" | sort -g | awk "$med")" "$(printf '%s\n' "${r[@]}" | sort -g | awk "$med")"
}
