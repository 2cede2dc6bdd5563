#!/usr/bin/env bash
# hash-generator (MD5, SHA-1 and SHA-256 of one file) on a 1 GiB file against md5sum, sha1sum and
# sha256sum run one after another (target ratio ≤ 0.5). Also prints our peak memory, which stays
# flat whatever the file size.
source "$(dirname "$0")/lib.sh"
need bc coreutils time
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
head -c 1G /dev/urandom > "$work/big.bin"

peers() { md5sum "$1" && sha1sum "$1" && sha256sum "$1"; }
export -f peers

# The three digests must agree with the peers before any timing counts.
expected=$(peers "$work/big.bin" | cut -d' ' -f1 | tr '\n' ' ')
got=$("$TOBRIX" run hash-generator "$work/big.bin" | sed -n '2,4p' | awk '{print $2}' | tr '\n' ' ')
[[ "$got" == "$expected" ]] || { echo "digests differ: $got / $expected"; exit 1; }

ours=$(median_seconds 3 "$TOBRIX" run hash-generator "$work/big.bin")
peer=$(median_seconds 3 bash -c 'peers "$0"' "$work/big.bin")
rss=$(/usr/bin/time -f '%M' "$TOBRIX" run hash-generator "$work/big.bin" 2>&1 >/dev/null | tail -1)
echo "tobrix hash-generator: ${ours}s (peak ${rss} KiB)   md5sum+sha1sum+sha256sum: ${peer}s"
echo "ratio: $(ratio "$ours" "$peer")"
