#!/bin/bash
# death_hunt.sh BUILD RUNS [N] [OUT]: runs the backlog benchmark's load RUNS times (N queue
# files with a HOST line to a local smtp-sink, default 2000; NumSession 1, 16 and 64 in turn;
# N may be three counts "N1,N16,N64", one for each)
# with Wine's crash reporting on (WINEDEBUG=+seh, winedbg --auto as the debugger), in a Wine
# prefix of its own under OUT (default /tmp/postrider-hunt) with a copy of BUILD/bin. After
# each run it checks that the agent process still lives and that every file was delivered; a
# run where the process vanished keeps its queue listing, activity log and Wine's output in
# OUT/deaths/. HUNT_BODY_BYTES (default 0) adds about that many bytes of lines to every body.
# Prints one line a run and a total. Run it inside `unshare -n` with lo up.
. "$(dirname "$0")/../scripts/fixed-addresses.sh"
set -u
SRC="$(cd "$1" && pwd)"; RUNS="$2"; COUNTS="${3:-2000}"; OUT="${4:-/tmp/postrider-hunt}"
IFS=, read -r -a COUNT <<<"$COUNTS"
[ ${#COUNT[@]} -eq 3 ] || COUNT=("${COUNT[0]}" "${COUNT[0]}" "${COUNT[0]}")
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/.." && pwd)"
mkdir -p "$OUT/build" "$OUT/deaths"
rm -rf "$OUT/build/bin"; cp -r "$SRC/bin" "$OUT/build/bin"
cat >"$OUT/build/wine-run.sh" <<WRAP
#!/bin/sh
export WINEPREFIX="$OUT/prefix" WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="\${WINEDEBUG:--all}"
exec /usr/lib/wine/wine64 "\$@"
WRAP
chmod +x "$OUT/build/wine-run.sh"
export WINEPREFIX="$OUT/prefix" WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
# A server of this prefix left from another network namespace would start the agent there.
/usr/lib/wine/wineserver -k >/dev/null 2>&1; /usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
# The first Wine process starts the service manager, whose output the agent inherits: keep it.
WINEDEBUG=+seh /usr/lib/wine/wine64 cmd /c exit </dev/null >>"$OUT/wine.log" 2>&1
AEDEBUG='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
WINEDEBUG=-all /usr/lib/wine/wine64 reg add "$AEDEBUG" /v Debugger /t REG_SZ /d 'winedbg --auto %ld %ld' /f >/dev/null 2>&1
WINEDEBUG=-all /usr/lib/wine/wine64 reg add "$AEDEBUG" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
export WINEDEBUG=+seh

BUILD="$OUT/build"
. "$REPO/tests/lib/e2e.sh"; . "$REPO/tests/e2e/lib.sh"
trap 'e2e_cleanup; /usr/lib/wine/wineserver -k >/dev/null 2>&1' EXIT
SBIN="$("$REPO/scripts/peers/postfix-tools.sh" "$OUT/peers")" || exit 1
export LD_LIBRARY_PATH="$SBIN/../lib/postfix"
start_smtp_sink "$SBIN"

WIN_AGENT="$(winpath "$AGENT_EXE")"
agent_alive() { pgrep -f "$(printf '%s' "$WIN_AGENT" | sed 's/[][\\.^$*+?(){}|]/\\&/g')" >/dev/null; }
drop_files() {   # drops N queue files at once (written aside, then renamed in)
  node -e '
    const fs = require("fs"), path = require("path");
    const [queue, n, sink] = [process.argv[1], Number(process.argv[2]), process.argv[3]];
    const staging = path.join(queue, "..", "staging"); fs.mkdirSync(staging, { recursive: true });
    const extra = Number(process.argv[4]) > 0 ? ("x".repeat(76) + "\r\n").repeat(Math.ceil(Number(process.argv[4]) / 78)) : "";
    const body = "From: <bench@example.test>\r\nSubject: hunt\r\n\r\nA short message.\r\n..dot\r\n" + extra + ".\r\n";
    for (let i = 0; i < n; i++) fs.writeFileSync(path.join(staging, "m" + i),
      "HOST " + sink + "\r\nEHLO hunt.example\r\nMAIL FROM:<bench@example.test>\r\nRCPT TO:<s" + i +
      "@example.test>\r\nDATA\r\n" + body + "QUIT\r\n");
    for (let i = 0; i < n; i++) fs.renameSync(path.join(staging, "m" + i), path.join(queue, "m" + i + ".pqf-new"));
  ' "$QUEUE" "$N" "127.0.0.1:$SINK_PORT" "${HUNT_BODY_BYTES:-0}"
}

deaths=0 messages=0 sizes=(1 16 64)
for run in $(seq 1 "$RUNS"); do
  SESSIONS=${sizes[$(( (run - 1) % 3 ))]}; N=${COUNT[$(( (run - 1) % 3 ))]}
  rm -rf "$QUEUE"; mkdir -p "$QUEUE/Log"
  base_settings; reg_dword UseDNS 0; reg_dword NumSession "$SESSIONS"
  start_agent >/dev/null
  start=$(date +%s)
  drop_files
  died=""
  deadline=$(( start + 600 ))
  while :; do
    sent=$(ls "$QUEUE/Sent" 2>/dev/null | wc -l)
    [ "$sent" -ge "$N" ] && break
    if ! agent_alive; then died=1; break; fi
    [ "$(date +%s)" -ge "$deadline" ] && break
    sleep 0.5
  done
  sent=$(ls "$QUEUE/Sent" 2>/dev/null | wc -l); failed=$(ls "$QUEUE/Failed" 2>/dev/null | wc -l)
  busy=$(ls "$QUEUE" | grep -c '\.pqf-busy$')
  messages=$(( messages + sent ))
  line="run $run NumSession $SESSIONS: $sent/$N delivered, $failed failed, $busy busy, $(( $(date +%s) - start )) s"
  if [ -n "$died" ] || [ "$sent" -lt "$N" ]; then
    deaths=$(( deaths + 1 ))
    line="$line: AGENT $([ -n "$died" ] && echo DIED || echo STALLED)"
    keep="$OUT/deaths/run-$run"; mkdir -p "$keep"
    ls -la "$QUEUE" >"$keep/queue.txt"; cp "$LOG" "$keep/" 2>/dev/null
    tail -c 2000000 "$OUT/wine.log" >"$keep/wine-tail.log"
  fi
  echo "$line"
  stop_agent >/dev/null 2>&1
  svcctl delete "$SERVICE" >/dev/null
  # Wine's own output of a run without trouble is not kept.
  [ -z "$died" ] && : >"$OUT/wine.log"
done
echo "hunt: $RUNS runs, $messages messages delivered, $deaths runs where the agent died or stalled"
E2E_FAILURES=0
/usr/lib/wine/wineserver -k >/dev/null 2>&1
