#!/bin/bash
# delivery_bench.sh BUILD [N] [BASE_BUILD]: how fast the agent empties its queue, against what
# Wine allows. Queues N messages (default 2000) whose HOST line names a local Postfix
# smtp-sink, and for NumSession 1, 16 and 64 prints one row per contender:
#   agent         BUILD's Postrider.exe run as a service;
#   base          BASE_BUILD's Postrider.exe, the same way (when given; side by side in one run);
#   floor-thread  bench/delivery_floor.exe: the least per-message work (rename to busy, open and
#                 read, one connection with the file's SMTP dialogue, delete), a thread per
#                 message and a select before each send and receive, as the agent does;
#   floor-loop    the same work in plain loops on as many threads, blocking calls;
#   ceiling       smtp-source straight into the sink at the same concurrency.
# BENCH_SESSIONS (default "1 16 64") chooses the NumSession values, BENCH_BODY_BYTES (default
# 2000; 0 for a two-line body) the size of every message body; smtp-source sends as much.
# Columns: messages per second (first claim to last delivery), drop-to-delivery latency (median
# and p95, agents only), the agent's peak PSS alone and with the prefix's Wine processes (MB),
# the agent's peak thread count, Wine-server requests per message (its read calls, /proc/<pid>/io), and msg/s as a share of
# the ceiling and of floor-thread.
# A benchmark, not a test: it asserts nothing. The machine is shared: run it in a network
# namespace of its own, and more than once to judge the noise:
#   unshare -n sh -c 'ip link set lo up; bench/delivery_bench.sh build 2000 ../base/build'
# A namespace has no way out: fetch smtp-sink/smtp-source once before, outside it
# (scripts/peers/postfix-tools.sh build/peers).
set -u
BUILD="$(cd "$1" && pwd)"; N="${2:-2000}"
BASE_BUILD="${3:-}"
[ -n "$BASE_BUILD" ] && BASE_BUILD="$(cd "$BASE_BUILD" && pwd)"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
if [ -z "${POSTRIDER_BENCH_INNER:-}" ]; then
  exec "$REPO/scripts/with-wine.sh" "$BUILD/wineprefix" env POSTRIDER_BENCH_INNER=1 bash "$0" "$@"
fi
. "$REPO/tests/lib/e2e.sh"; . "$REPO/tests/e2e/lib.sh"

SBIN="$("$REPO/scripts/peers/postfix-tools.sh" "$BUILD/peers")" || exit 1
export LD_LIBRARY_PATH="$SBIN/../lib/postfix"
start_smtp_sink "$SBIN"
SERVER_PID="$(pgrep -f "^/usr/lib/wine/wineserver" | while read -r p; do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "$p"; done | head -1)"

seconds_now() { date +%s.%N; }
server_reads() { sed -n 's/^syscr: //p' "/proc/$SERVER_PID/io" 2>/dev/null || echo 0; }

# row SESSIONS NAME JSON: one line of the table (ratios filled in by `ratios`).
ROWS="$SCRATCH/rows"
: >"$ROWS"
row() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$ROWS"; }

run_agent() {   # run_agent SESSIONS NAME EXE
  rm -rf "$QUEUE" "$SCRATCH/staging"; mkdir -p "$QUEUE/Log"
  base_settings
  reg_dword UseDNS 0
  reg_dword NumSession "$1"
  AGENT_EXE="$3"
  start_agent >/dev/null
  row "$1" "$2" "$(node "$HERE/queue_bench.js" "$QUEUE" "$N" "127.0.0.1:$SINK_PORT" 900 "$WINEPREFIX")"
  stop_agent
}

run_floor() {   # run_floor SESSIONS SHAPE
  local dir="$SCRATCH/floor"
  rm -rf "$dir"; mkdir -p "$dir"
  node "$HERE/queue_bench.js" --prepare "$dir" "$N" "127.0.0.1:$SINK_PORT"
  local before after out
  before=$(server_reads)
  out="$("$WINE" "$BIN/delivery_floor.exe" "$(winpath "$dir")" "$N" "$1" "$2" 2>/dev/null | tr -d '\r')"
  after=$(server_reads)
  node -e '
    const [out, before, after, n] = process.argv.slice(1);
    const v = (k) => { const m = new RegExp(k + "=([0-9.]+)").exec(out); return m ? Number(m[1]) : null; };
    console.log(JSON.stringify({ delivered: v("delivered"), perSecond: v("perSecond"),
      requestsPerMessage: (Number(after) - Number(before)) / Number(n) }));
  ' "$out" "$before" "$after" "$N" >"$SCRATCH/floor.json"
  row "$1" "floor-$2" "$(cat "$SCRATCH/floor.json")"
}

run_ceiling() {   # run_ceiling SESSIONS
  local start end
  start=$(seconds_now)
  local length=$((${BENCH_BODY_BYTES:-2000} > 200 ? ${BENCH_BODY_BYTES:-2000} : 200))
  "$SBIN/smtp-source" -s "$1" -m "$N" -l "$length" -f bench@example.test -t sink@example.test \
    "127.0.0.1:$SINK_PORT" >/dev/null 2>&1
  end=$(seconds_now)
  row "$1" ceiling "{\"delivered\":$N,\"perSecond\":$(node -e "console.log($N / ($end - $start))")}"
}

for SESSIONS in ${BENCH_SESSIONS:-1 16 64}; do
  run_agent "$SESSIONS" agent "$BIN/Postrider.exe"
  [ -n "$BASE_BUILD" ] && run_agent "$SESSIONS" base "$BASE_BUILD/bin/Postrider.exe"
  run_floor "$SESSIONS" thread
  run_floor "$SESSIONS" loop
  run_ceiling "$SESSIONS"
done

node -e '
  const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n")
    .map((l) => { const [s, name, json] = l.split("\t"); return { s, name, r: JSON.parse(json || "{}") }; });
  const f = (v, d) => (v === null || v === undefined || Number.isNaN(v)) ? "-" : v.toFixed(d);
  const head = ["NumSession", "run", "delivered", "msg/s", "median ms", "p95 ms", "PSS MB",
    "+Wine MB", "threads", "req/msg", "/ceiling", "/floor"];
  const widths = [10, 12, 9, 8, 9, 8, 7, 8, 7, 7, 8, 6];
  const line = (cells) => cells.map((c, i) => i < 2 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i])).join(" ");
  console.log(line(head));
  for (const { s, name, r } of rows) {
    const of = (n) => rows.find((x) => x.s === s && x.name === n);
    const ceiling = of("ceiling"), floor = of("floor-thread");
    const ratio = (x) => x && x.r.perSecond && r.perSecond ? f(r.perSecond / x.r.perSecond, 2) : "-";
    console.log(line([s, name, r.delivered ?? "-", f(r.perSecond, 1), f(r.medianMs, 0), f(r.p95Ms, 0),
      f(r.pssOwnMb, 1), f(r.pssWineMb, 1), r.peakThreads ?? "-", f(r.requestsPerMessage, 1),
      name === "ceiling" ? "-" : ratio(ceiling), name.startsWith("floor") || name === "ceiling" ? "-" : ratio(floor)]));
  }
  for (const s of [...new Set(rows.map((x) => x.s))]) {
    const a = rows.find((x) => x.s === s && x.name === "agent"), b = rows.find((x) => x.s === s && x.name === "base");
    if (a && b && a.r.perSecond && b.r.perSecond)
      console.log(`NumSession ${s}: agent/base ${(a.r.perSecond / b.r.perSecond).toFixed(2)}`);
  }
' "$ROWS"
E2E_FAILURES=0
