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
