#!/usr/bin/env bash
# json-formatter on a 10 MB JSON document against `jq .` (target ratio ≤ 1).
source "$(dirname "$0")/lib.sh"
need jq bc
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT
python3 - "$work/doc.json" <<'PY'
import json, random, sys
random.seed(7)
rows = [{"id": i, "name": "item-%d" % i, "tags": ["a", "b/c", "é"], "price": random.random() * 100,
         "nested": {"z": i % 7, "y": None, "x": True}} for i in range(75000)]
open(sys.argv[1], "w").write(json.dumps(rows))
PY
echo "document: $(du -h "$work/doc.json" | cut -f1)"
ours=$(median_seconds 5 sh -c "\"$TOBRIX\" run json-formatter --text - < \"$work/doc.json\"")
peer=$(median_seconds 5 sh -c "jq . < \"$work/doc.json\"")
echo "tobrix json-formatter: ${ours}s   jq .: ${peer}s"
echo "ratio: $(ratio "$ours" "$peer")"
