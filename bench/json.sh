#!/usr/bin/env bash
# json-formatter against `jq .` on generated documents of 10 MB and 100 MB: wall time and peak
# resident memory, runs interleaved (ours, jq, ours, jq…), medians. Targets: time ≤ 0.9 and peak
# ≤ 1.0 of jq on both sizes. RUNS=n sets the number of pairs (5).
source "$(dirname "$0")/lib.sh"
need jq bc time
runs=${RUNS:-5}
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT

# The same rows at both sizes: numbers, short strings with a slash and an accent, nested objects.
python3 - "$work" <<'PY'
import json, random, sys
for name, count in (("10", 75000), ("100", 750000)):
    random.seed(7)
    rows = [{"id": i, "name": "item-%d" % i, "tags": ["a", "b/c", "é"], "price": random.random() * 100,
             "nested": {"z": i % 7, "y": None, "x": True}} for i in range(count)]
    with open("%s/%s.json" % (sys.argv[1], name), "w") as f:
        json.dump(rows, f)
PY

# measure FILE CMD… : runs CMD with FILE on standard input; prints "seconds kilobytes".
measure() {
  local file=$1; shift
  local t0 t1 peak
  t0=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" < "$file" > /dev/null 2>&1 || true
  t1=$(date +%s.%N)
  peak=$(tail -n 1 "$work/rss")
  echo "$(echo "$t1 - $t0" | bc -l) $peak"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "load before: $(uptime | sed 's/.*load average: //')"
for size in 10 100; do
  doc="$work/$size.json"
  measure "$doc" "$TOBRIX" run json-formatter --text - > /dev/null # warm-up
  measure "$doc" jq . > /dev/null
  : > "$work/ours"; : > "$work/peer"
  for _ in $(seq "$runs"); do
    measure "$doc" "$TOBRIX" run json-formatter --text - >> "$work/ours"
    measure "$doc" jq . >> "$work/peer"
  done
  ours_t=$(cut -d' ' -f1 "$work/ours" | median); peer_t=$(cut -d' ' -f1 "$work/peer" | median)
  ours_m=$(cut -d' ' -f2 "$work/ours" | median); peer_m=$(cut -d' ' -f2 "$work/peer" | median)
  echo "$size MB ($(du -h "$doc" | cut -f1)): tobrix ${ours_t}s ${ours_m} KB   jq ${peer_t}s ${peer_m} KB"
  echo "$size MB ratios: time $(ratio "$ours_t" "$peer_t") (target ≤ 0.9)   peak $(ratio "$ours_m" "$peer_m") (target ≤ 1.0)"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
