#!/bin/bash
# delivery_bench.sh BUILD [N]: how fast the agent empties its queue. Queues N messages (default
# 2000) whose HOST line names a local Postfix smtp-sink, runs the agent as a service with
# NumSession 1, 16 and 64, and prints messages per second from the first claim to the last
# delivery and the drop-to-delivery latency (median, p95); then feeds the same sink directly
# with smtp-source at the same concurrency as the ceiling, and prints the ratio agent/ceiling.
# A benchmark, not a test: it asserts nothing.
set -u
BUILD="$(cd "$1" && pwd)"; N="${2:-2000}"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
if [ -z "${POSTRIDER_BENCH_INNER:-}" ]; then
  exec "$REPO/scripts/with-wine.sh" "$BUILD/wineprefix" env POSTRIDER_BENCH_INNER=1 bash "$0" "$@"
fi
. "$REPO/tests/lib/e2e.sh"; . "$REPO/tests/e2e/lib.sh"

SBIN="$("$REPO/scripts/peers/postfix-tools.sh" "$BUILD/peers")" || exit 1
export LD_LIBRARY_PATH="$SBIN/../lib/postfix"
PORT=$(free_port)
"$SBIN/smtp-sink" -u nobody "127.0.0.1:$PORT" 1024 >"$SCRATCH/sink.out" 2>&1 &
STARTED_PIDS+=($!)
sleep 0.5

seconds_now() { date +%s.%N; }

printf '%-11s %9s %9s %10s %10s %12s %7s\n' NumSession delivered "msg/s" "median ms" "p95 ms" "ceiling/s" ratio
for SESSIONS in 1 16 64; do
  rm -rf "$QUEUE"; mkdir -p "$QUEUE/Log"
  base_settings
  reg_dword UseDNS 0
  reg_dword NumSession "$SESSIONS"
  start_agent >/dev/null
  RESULT="$(node "$HERE/queue_bench.js" "$QUEUE" "$N" "127.0.0.1:$PORT" 900)"
  stop_agent

  START=$(seconds_now)
  "$SBIN/smtp-source" -s "$SESSIONS" -m "$N" -l 200 -f bench@example.test -t sink@example.test \
    "127.0.0.1:$PORT" >/dev/null 2>&1
  END=$(seconds_now)
  node -e '
    const r = JSON.parse(process.argv[1]);
    const ceiling = Number(process.argv[3]) / (Number(process.argv[5]) - Number(process.argv[4]));
    const f = (v, d) => v === null ? "-" : v.toFixed(d);
    console.log([process.argv[2].padEnd(11), String(r.delivered).padStart(9), f(r.perSecond, 1).padStart(9),
      f(r.medianMs, 0).padStart(10), f(r.p95Ms, 0).padStart(10), ceiling.toFixed(1).padStart(12),
      (r.perSecond ? (r.perSecond / ceiling).toFixed(3) : "-").padStart(7)].join(" "));
  ' "$RESULT" "$SESSIONS" "$N" "$START" "$END"
done
E2E_FAILURES=0
