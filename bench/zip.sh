#!/usr/bin/env bash
# archive-creator against `zip -r` (deflate, default level 6 on both sides), on a tree of many
# small files and on a tree of fewer, larger files. Target ratio ≤ 0.9 on both.
source "$(dirname "$0")/lib.sh"
need zip bc
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, random, sys
random.seed(11)
words = [("mot%d" % i) for i in range(3000)]
def text(n):
    out = []
    size = 0
    while size < n:
        w = random.choice(words); out.append(w); size += len(w) + 1
    return " ".join(out)[:n]
root = sys.argv[1]
for tree, count, low, high in (("petits", 11000, 200, 3000), ("grands", 600, 100_000, 400_000)):
    for i in range(count):
        d = os.path.join(root, tree, "d%03d" % (i // 100))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%05d.txt" % i), "w") as f:
            f.write(text(random.randint(low, high)))
PY
for tree in petits grands; do
  echo "$tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sh "$work/$tree" | cut -f1)"
  ours=$(median_seconds 5 sh -c "rm -f \"$work/$tree.zip\"; \"$TOBRIX\" run archive-creator \"$work/$tree\"")
  peer=$(median_seconds 5 sh -c "cd \"$work\" && rm -f peer.zip && zip -r -q -6 peer.zip \"$tree\"")
  echo "  tobrix archive-creator: ${ours}s   zip -r: ${peer}s   ratio: $(ratio "$ours" "$peer")"
done
