#!/usr/bin/env bash
# website-screenshot on hostile pages served on the loopback: a script that allocates without end
# and a document that never ends. Peak memory of the whole capture (tobrix and every Chromium
# process below it, proportional set size sampled every 100 ms) and the time to the answer, side
# by side with the same capture of a plain page. Target: each hostile peak ≤ 2 GB (the bound),
# where the capture used to reach 4.2 and 4.7 GB; the answer is "Page trop lourde pour être
# capturée." or the load time-out.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX)
server=""
cleanup() { [[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

cat > "$work/serve.py" <<'PY'
import http.server, socketserver, sys
PAGES = {
    "/plain": b"<html><body><h1>Bonjour</h1><p>Une page ordinaire.</p></body></html>",
    "/script": b"<html><body><script>const kept = [];"
               b"for (;;) kept.push(new Array(1 << 20).fill(1.5));</script></body></html>",
}
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        if self.path in PAGES:
            self.send_header("Content-Length", str(len(PAGES[self.path])))
            self.end_headers()
            self.wfile.write(PAGES[self.path])
            return
        # The endless document: paragraphs as fast as the reader takes them.
        self.end_headers()
        block = b"<div>" + b"texte " * 200 + b"</div>\n"
        try:
            while True:
                self.wfile.write(block * 64)
        except (BrokenPipeError, ConnectionResetError):
            pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
with Server(("127.0.0.1", 0), Handler) as s:
    print(s.server_address[1], flush=True)
    s.serve_forever()
PY
python3 "$work/serve.py" > "$work/port" &
server=$!
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")

# tree_kb PID : proportional memory of PID and every process below it, in KB.
tree_kb() {
  local pids=("$1") i=0 total=0
  while ((i < ${#pids[@]})); do
    local kids
    kids=$(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null || true)
    for k in $kids; do pids+=("$k"); done
    i=$((i + 1))
  done
  for p in "${pids[@]}"; do
    local pss
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    total=$((total + ${pss:-0}))
  done
  echo "$total"
}

# capture PATH : prints "seconds peak_kb answer".
capture() {
  local t0 t1 peak=0 pid kb
  t0=$(date +%s.%N)
  HOME="$work/home" "$TOBRIX" run website-screenshot --text "http://127.0.0.1:$port$1" > "$work/out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(tree_kb "$pid")
    ((kb > peak)) && peak=$kb
    sleep 0.1
  done
  wait "$pid" || true
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc -l) $peak $(grep -o 'Page trop lourde[^"]*\|pas chargée à temps\|enregistrée' "$work/out" | head -n 1)"
}

mkdir -p "$work/home/Desktop"
echo "load before: $(uptime | sed 's/.*load average: //')"
read -r plain_t plain_kb _ < <(capture /plain)
echo "plain page: ${plain_t}s peak ${plain_kb} KB"
for page in /script /endless; do
  read -r t kb answer < <(capture "$page")
  echo "$page: ${t}s peak ${kb} KB (ratio to the plain page $(ratio "$kb" "$plain_kb"); bound 2097152 KB) — ${answer:-?}"
done
echo "load after: $(uptime | sed 's/.*load average: //')"
