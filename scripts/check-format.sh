#!/usr/bin/env bash
# Fails when a C++ file of the repository is not formatted as .clang-format says, and names it.
# `scripts/check-format.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
report=$(mktemp); trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$report"; then
  awk -F: '/: (error|warning):/ {print "Not formatted: " $1}' "$report" | sort -u >&2
  echo "Run scripts/check-format.sh --fix, then commit." >&2
  exit 1
fi
