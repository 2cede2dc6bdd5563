#!/usr/bin/env bash
# archive-extractor against `tar xzf` on a tar.gz of ~34 000 entries / ~260 MB (text that
# compresses, random blocks that do not, folders, symlinks, hard links, assorted modes and
# dates). Checks first that both give the same tree, then times them interleaved. Target ≤ 1.0.
# PAIRS (default 5) sets the number of timed pairs.
source "$(dirname "$0")/lib.sh"
need bc tar gzip
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work/src/paquet" <<'PY'
import os, random, sys
random.seed(7)
root = sys.argv[1]
words = [("mot%d" % i).encode() for i in range(4000)]
text = b" ".join(random.choice(words) for _ in range(400_000))   # ~2.8 MB, sliced per file
noise = os.urandom(4 << 20)
def slice_of(pool, n):
    off = random.randrange(len(pool) - n)
    return pool[off:off + n]
modes = [0o644, 0o644, 0o644, 0o600, 0o755, 0o444, 0o640]
n = 0
for top in range(40):
    for sub in range(21):
        d = os.path.join(root, "t%02d" % top, "s%02d" % sub)
        os.makedirs(d, exist_ok=True)
        for _ in range(40):
            p = os.path.join(d, "f%05d.txt" % n)
            with open(p, "wb") as f:
                f.write(slice_of(text, random.randrange(0, 16_000)))
            os.chmod(p, random.choice(modes))
            os.utime(p, ns=(1_500_000_000_000_000_000 + n * 1_000_003, 1_600_000_000_000_000_000 + n * 7_777_777))
            n += 1
        if sub % 5 == 0:
            p = os.path.join(d, "bloc%05d.bin" % n)
            with open(p, "wb") as f:
                f.write(slice_of(noise, random.randrange(500_000, 1_600_000)))
            os.symlink("bloc%05d.bin" % n, os.path.join(d, "lien%05d" % n))
            os.link(os.path.join(d, "f%05d.txt" % (n - 1)), os.path.join(d, "dur%05d" % n))
            n += 1
        os.chmod(d, random.choice([0o755, 0o750, 0o700]))
        os.utime(d, (1_400_000_000 + n, 1_400_000_000 + n))
PY
(cd "$work/src" && tar --format=posix -czf "$work/paquet.tar.gz" paquet)
rm -rf "$work/src"
echo "archive: $(tar tzf "$work/paquet.tar.gz" | wc -l) entries, $(du -h "$work/paquet.tar.gz" | cut -f1)"

# Same tree: type, permissions, size, content, link target and modification time of every name.
tree_of() {
  python3 - "$1" <<'PY'
import hashlib, os, stat, sys
root = sys.argv[1]
for d, dirs, files in os.walk(root):
    for name in sorted(dirs + files):
        p = os.path.join(d, name); st = os.lstat(p)
        what = os.readlink(p) if stat.S_ISLNK(st.st_mode) else \
               hashlib.sha1(open(p, "rb").read()).hexdigest() if stat.S_ISREG(st.st_mode) else ""
        print(os.path.relpath(p, root), oct(st.st_mode), st.st_size if not stat.S_ISDIR(st.st_mode) else "-",
              st.st_nlink if stat.S_ISREG(st.st_mode) else "-", st.st_mtime_ns, what)
PY
}
ours() { "$TOBRIX" run archive-extractor "$work/paquet.tar.gz"; }
peer() { mkdir -p "$work/peer" && tar xzf "$work/paquet.tar.gz" -C "$work/peer"; }
reset() { chmod -R u+rwx "$work/paquet.tar" "$work/peer" 2>/dev/null || true; rm -rf "$work/paquet.tar" "$work/peer"; sync; }
reset; ours >/dev/null; peer
tree_of "$work/paquet.tar" | sort > "$work/ours.txt"; tree_of "$work/peer" | sort > "$work/peer.txt"
if cmp -s "$work/ours.txt" "$work/peer.txt"; then echo "tree: identical to tar's ($(wc -l < "$work/ours.txt") names)"
else echo "tree: DIFFERENT from tar's"; diff "$work/ours.txt" "$work/peer.txt" | head -5; fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r a b r < <(interleaved "${PAIRS:-5}" ours peer reset)
echo "tobrix archive-extractor: ${a}s   tar xzf: ${b}s   ratio: $(printf '%.3f' "$r")"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
