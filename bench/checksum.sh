#!/usr/bin/env bash
# checksum-verify on a 1 GiB file against sha256sum (target ratio ≤ 0.5).
source "$(dirname "$0")/lib.sh"
need bc coreutils
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
head -c 1G /dev/urandom > "$work/big.bin"
digest=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
"$TOBRIX" run checksum-verify "$work/big.bin" --secondary "$digest" | head -1
ours=$(median_seconds 3 "$TOBRIX" run checksum-verify "$work/big.bin" --secondary "$digest")
peer=$(median_seconds 3 sha256sum "$work/big.bin")
echo "tobrix checksum-verify: ${ours}s   sha256sum: ${peer}s"
echo "ratio: $(ratio "$ours" "$peer")"
