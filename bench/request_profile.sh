#!/bin/bash
# request_profile.sh BUILD [N] [NUMSESSION] [AGENT_EXE]: which Wine-server requests one
# delivered message costs. Runs the agent (BUILD's, or AGENT_EXE) as a service under a Wine
# server that traces every request, lets it deliver N messages (default 100) and then 2N to the
# smtp-sink, and prints per request name the count of the second run minus the first, divided
# by N: start-up and stop cancel out, what is left is the cost of one message. Slow (every
# request is traced); a benchmark aid, not a test. Run it in a network namespace of its own:
#   unshare -n sh -c 'ip link set lo up; bench/request_profile.sh build 100 1'
. "$(dirname "$0")/../scripts/fixed-addresses.sh"
set -u
BUILD="$(cd "$1" && pwd)"; N="${2:-100}"; SESSIONS="${3:-1}"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
if [ -z "${POSTRIDER_BENCH_INNER:-}" ]; then
  export WINEPREFIX="$BUILD/wineprefix"
  TRACE="$(mktemp /tmp/postrider-trace.XXXXXX)"
  # The tracing server must be the one the session starts with.
  /usr/lib/wine/wineserver -k >/dev/null 2>&1; /usr/lib/wine/wineserver -w >/dev/null 2>&1
  /usr/lib/wine/wineserver -p -d1 -f 2>"$TRACE" &
  TRACE_SERVER=$!
  sleep 0.5
  POSTRIDER_TRACE="$TRACE" "$REPO/scripts/with-wine.sh" "$WINEPREFIX" \
    env POSTRIDER_BENCH_INNER=1 bash "$0" "$@"
  rc=$?
  kill "$TRACE_SERVER" 2>/dev/null; wait "$TRACE_SERVER" 2>/dev/null
  rm -f "$TRACE"
  exit $rc
fi
. "$REPO/tests/lib/e2e.sh"; . "$REPO/tests/e2e/lib.sh"
[ -n "${4:-}" ] && AGENT_EXE="$4"

SBIN="$("$REPO/scripts/peers/postfix-tools.sh" "$BUILD/peers")" || exit 1
export LD_LIBRARY_PATH="$SBIN/../lib/postfix"
start_smtp_sink "$SBIN"

# Request names traced from line FROM of the trace on, counted.
counts_since() {
  tail -n +"$1" "$POSTRIDER_TRACE" | sed -n 's/^[0-9a-f]\{4,8\}: \([a-z_0-9]*\)( .*/\1/p' | sort | uniq -c
}

one_run() {   # one_run COUNT OUT
  rm -rf "$QUEUE" "$SCRATCH/staging"; mkdir -p "$QUEUE/Log"
  base_settings
  reg_dword UseDNS 0
  reg_dword NumSession "$SESSIONS"
  local from=$(($(wc -l <"$POSTRIDER_TRACE") + 1))
  start_agent >/dev/null
  node "$HERE/queue_bench.js" "$QUEUE" "$1" "127.0.0.1:$SINK_PORT" 600 >"$SCRATCH/run.json"
  stop_agent
  counts_since "$from" >"$2"
  echo "delivered $(sed -n 's/.*"delivered":\([0-9]*\).*/\1/p' "$SCRATCH/run.json") of $1" >&2
}

one_run "$N" "$SCRATCH/one"
one_run "$((2 * N))" "$SCRATCH/two"
node -e '
  const fs = require("fs");
  const read = (f) => new Map(fs.readFileSync(f, "utf8").trim().split("\n").filter(Boolean)
    .map((l) => l.trim().split(/\s+/)).map(([c, n]) => [n, Number(c)]));
  const [one, two] = [read(process.argv[1]), read(process.argv[2])];
  const n = Number(process.argv[3]);
  const rows = [...new Set([...one.keys(), ...two.keys()])]
    .map((k) => [k, ((two.get(k) || 0) - (one.get(k) || 0)) / n])
    .filter(([, v]) => Math.abs(v) >= 0.05).sort((a, b) => b[1] - a[1]);
  for (const [k, v] of rows) console.log(v.toFixed(2).padStart(8), k);
  console.log(rows.reduce((s, [, v]) => s + v, 0).toFixed(1).padStart(8), "in all, per message");
' "$SCRATCH/one" "$SCRATCH/two" "$N"
E2E_FAILURES=0
