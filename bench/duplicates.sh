#!/usr/bin/env bash
# duplicate-finder on ~20 000 files / 1 GiB with duplicate groups against `jdupes -r`
# (same groups; target ratio ≤ 1.0).
source "$(dirname "$0")/lib.sh"
need jdupes bc
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" <<'PY'
import os, random, sys
random.seed(11)
root = sys.argv[1]
blob = os.urandom(1 << 20)          # sliced at random offsets: distinct contents, cheap to make
def content(size):
    parts, left = [], size
    while left:
        n = min(left, len(blob) - 1)
        off = random.randrange(len(blob) - n)
        parts.append(blob[off:off + n]); left -= n
    return b"".join(parts)
n = 0
def write(data):
    global n
    d = os.path.join(root, "d%02d" % (n % 40), "s%d" % (n % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.bin" % n), "wb") as f:
        f.write(data)
    n += 1
for _ in range(19000):                 # unique files, sizes spread up to 90 kB
    write(content(random.randrange(1, 90_000)))
for _ in range(300):                   # same size, different bytes: read in full, never grouped
    write(content(65536))
for _ in range(150):                   # duplicate groups of 2 to 5 files, some large
    data = content(random.choice([4096, 50_000, 300_000, 2_000_000]) + random.randrange(100))
    for _ in range(random.randint(2, 5)):
        write(data)
PY
echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sh "$work/tree" | cut -f1)"
# Same groups: file names are unique in the tree, so a group is its sorted list of names.
groups() {
  python3 -c '
import os, sys
blocks = sys.stdin.read().split("\n\n")
names = lambda b: sorted(os.path.basename(l.removeprefix("  • ")) for l in b.splitlines() if l.strip())
print("\n".join(sorted(" ".join(names(b)) for b in blocks if b.strip() and sys.argv[1] in b)))' "$1"
}
"$TOBRIX" run duplicate-finder "$work/tree" | groups "  • " > "$work/ours"
jdupes -r -q "$work/tree" | groups "/" > "$work/peer"
if cmp -s "$work/ours" "$work/peer"; then echo "groups: identical ($(wc -l < "$work/ours"))"
else echo "groups: DIFFERENT (ours $(wc -l < "$work/ours"), jdupes $(wc -l < "$work/peer"))"; fi
ours=$(median_seconds 3 "$TOBRIX" run duplicate-finder "$work/tree")
peer=$(median_seconds 3 jdupes -r -q "$work/tree")
echo "tobrix duplicate-finder: ${ours}s   jdupes -r: ${peer}s"
echo "ratio: $(ratio "$ours" "$peer")"
