#!/usr/bin/env bash
# Start-up of a headless run: `tobrix run uuid-generator` (target ≤ 0.060 s), against `uuidgen`.
source "$(dirname "$0")/lib.sh"
need bc uuid-runtime
ours=$(median_seconds 21 "$TOBRIX" run uuid-generator)
peer=$(median_seconds 21 uuidgen)
echo "tobrix run uuid-generator: ${ours}s (target 0.060 s)   uuidgen: ${peer}s"
echo "ratio: $(ratio "$ours" "$peer")"
