#!/bin/bash
# The agent's service commands with Postrider.exe under Wine's service manager: /install,
# /start, /view, /pause, /continue, /stop and /remove print their lines; the manager's
# configuration matches the service identity; while the service runs its monitor object is
# found with the session words, it is gone while paused and back after continue; Reconfigure
# makes the agent re-read its settings.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"
make_scratch
SERVICE="Korvane Software Postrider"
SVCKEY="HKLM\\System\\CurrentControlSet\\Services\\$SERVICE"
APPID='HKCR\AppID\{F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}'
TYPELIB='HKCR\TypeLib\{ED4138AF-AFD6-4FDE-84E9-EDE7D4DF17FC}'
EXE="$BIN/Postrider.exe"
EXEKEY="HKCR\\AppID\\$(basename "$EXE")"   # named after the built program's file name
WEXE="$(winpath "$EXE")"

# The agent's console: its standard output; what it printed on stderr stays in $SCRATCH/agent.err,
# with every error line of Wine's (a crash, a failed load, a lost start), not only its memory's.
agent() {
  WINEDEBUG=fixme-all,err+all "$WINE" "$EXE" "$@" 2>"$SCRATCH/agent.err" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
# show_agent_run RC: the last console run's exit status and stderr, when a check of it failed.
show_agent_run() { echo "  exit status $1; stderr: $(tr -d '\r' <"$SCRATCH/agent.err")"; }
client() { "$WINE" "$BIN/monitor_client.exe" "$@" 2>/dev/null | tr -d '\r'; }
regq() { "$WINE" reg query "$@" 2>/dev/null | tr -d '\r'; }
setting() { "$WINE" reg add "$KEY" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1; }
# expect_error WHAT OUTPUT PREFIX CODE: PREFIX, a blank, the system's text (its wording is the
# platform's) and the code, as the console error line has them.
expect_error() {
  expect_contains "$1" "$2" "$3 ["
  expect_contains "$1: code" "$2" "($4)]"
}
words() {  # words N: N idle slots, the rest of the 64 disabled
  local text="" k
  for k in $(seq 1 64); do if [ "$k" -le "$1" ]; then text+=" 1"; else text+=" 0"; fi; done
  printf 'words%s' "$text"
}

# A clean start, and settings with a queue folder of this test.
agent /remove >/dev/null
svcctl delete "$SERVICE" >/dev/null
QUEUE_A="$SCRATCH/queue-a"; QUEUE_B="$SCRATCH/queue-b"
mkdir -p "$QUEUE_A"
setting Path REG_SZ "$(winpath "$QUEUE_A")"
setting PollDelay REG_DWORD 1
setting NumSession REG_DWORD 16

# --- install -----------------------------------------------------------------------------------
out="$(agent /install)"; rc=$?
expect_eq "/install: line" "$out" "Service $SERVICE has been installed."
expect_eq "/install: exit 0" "$rc" "0"
SVC="$(regq "$SVCKEY")"
expect_contains "manager: command line" "$(grep ImagePath <<<"$SVC")" "    \"$WEXE\" /run"
expect_contains "manager: display name" "$SVC" "DisplayName    REG_SZ    $SERVICE"
expect_contains "manager: own process" "$SVC" "Type    REG_DWORD    0x10"
expect_contains "manager: automatic start" "$SVC" "Start    REG_DWORD    0x2"
expect_contains "manager: normal error control" "$SVC" "ErrorControl    REG_DWORD    0x1"
expect_contains "manager: depends on rpcss" "$SVC" "DependOnService    REG_MULTI_SZ    rpcss"
expect_contains "manager: local system account" "$SVC" "LocalSystem"
expect_contains "AppID: name" "$(regq "$APPID")" "(Default)    REG_SZ    Postrider64"
expect_contains "AppID: value" "$(regq "$APPID")" "AppID    REG_SZ    {F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}"
expect_contains "AppID: local service" "$(regq "$APPID")" "LocalService    REG_SZ    $SERVICE"
expect_contains "AppID: executable name" "$(regq "$EXEKEY")" "AppID    REG_SZ    {F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}"
expect_reg_absent "AppID: no key of another file name" 'HKCR\AppID\Postrider64.EXE'
expect_contains "type library registered" "$(regq "$TYPELIB\\1.0\\0\\win64")" "$WEXE"

out="$(agent /install)"; rc=$?
expect_eq "/install twice: line" "$out" "Service $SERVICE has been installed."
expect_eq "/install twice: exit 0" "$rc" "0"

# --- view of the stopped service ---------------------------------------------------------------
out="$(agent /view)"; rc=$?
expect_eq "/view: exit 0" "$rc" "0"
TAB=$'\t'
expect_eq "/view: installed and configuration" "$(head -4 <<<"$out")" "Service $SERVICE is installed.
ServiceName: ${TAB}'$SERVICE'
DisplayName: ${TAB}'$SERVICE'
Executable:  ${TAB}'\"$WEXE\" /run'"
expect_contains "/view: account" "$(sed -n 5p <<<"$out")" "Account:     ${TAB}'"
expect_eq "/view: types" "$(sed -n 6,10p <<<"$out")" "dwServiceType =${TAB}OWN_PROCESS [16 0x10]
dwStartType =  ${TAB}AUTO [2 0x2]
dwErrorControl=${TAB}NORMAL [1 0x1]
LoadOrderGroup=${TAB}''
dwTagId       =${TAB}0 0x0"
# Wine's manager reports no dependencies; they are checked in the registry above.
case "$(sed -n 11p <<<"$out")" in
  "Dependencies:${TAB}-'rpcss'"|"Dependencies:${TAB}-''") pass "/view: dependencies" ;;
  *) fail "/view: dependencies"; sed -n 11p <<<"$out" ;;
esac
expect_eq "/view: status" "$(sed -n 12,15p <<<"$out")" "ServiceName: ${TAB}'$SERVICE'
ServiceState:${TAB}'STOPPED'
dwServiceType =${TAB}OWN_PROCESS [16 0x10]
ControlsAccepted: "
expect_contains "/view: codes" "$(sed -n 16,17p <<<"$out")" "Specefic =         0        0  ${TAB}CheckPint="
expect_eq "/view: seventeen lines" "$(wc -l <<<"$out")" "17"

# --- start, running -----------------------------------------------------------------------------
out="$(agent /start)"; rc=$?
expect_eq "/start: line" "$out" "Starting service '$SERVICE'...Ok"
expect_eq "/start: exit 0" "$rc" "0"
expect_contains "running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"

out="$(agent /start)"; rc=$?
expect_error "/start of a running service" "$out" "Starting service '$SERVICE'...START Failed:" 1056
expect_eq "/start of a running service: exit 0" "$rc" "0"

out="$(agent /view)"
expect_eq "/view running: status" "$(sed -n 12,15p <<<"$out")" "ServiceName: ${TAB}'$SERVICE'
ServiceState:${TAB}'RUNNING'
dwServiceType =${TAB}OWN_PROCESS [16 0x10]
ControlsAccepted:  STOP PAUSE&CONTINUE SHUTDOWN"
expect_contains "/view running: codes" "$(sed -n 16p <<<"$out")" "ErrorCode=         0        0  ${TAB}WaitHint =     10000"

# --- the monitor object -------------------------------------------------------------------------
out="$(client stats)"
expect_contains "monitor found while running" "$out" "stats 0x00000000"
expect_contains "monitor array" "$out" "vt 0x2003 dims 1 lbound 1 ubound 64 elemsize 4"
expect_contains "monitor words match the session table" "$out" "$(words 16)"
expect_contains "Reconfigure accepted" "$out" "reconfigure 0x00000000"

# Reconfigure: the agent re-reads its settings (new queue folder, fewer sessions).
setting Path REG_SZ "$(winpath "$QUEUE_B")"
setting NumSession REG_DWORD 8
client stats >/dev/null
# The agent applies new settings on its next pass, a moment after the request: wait for them.
queue_b_ready() { [ -d "$QUEUE_B/Sent" ] && echo ready; }
expect_eventually "Reconfigure: settings re-read" 30 ready queue_b_ready
expect_eventually "Reconfigure: new number of sessions" 30 "$(words 8)" client stats

# --- pause and continue ---------------------------------------------------------------------------
out="$(agent /pause)"; rc=$?
expect_eq "/pause: nothing printed" "$out" ""
expect_eq "/pause: exit 0" "$rc" "0"
expect_contains "paused" "$(svcctl wait "$SERVICE" 7 30)" "state=7"
# The class can no longer be created: not registered (0x80040154) or, while Wine's class table
# still holds the revoked entry (it lets go later, under load not always before the next step),
# its server unavailable (0x800706BA).
class_refused() { client absent | grep -qE "create 0x(80040154|800706BA)" && echo refused; }
expect_eventually "monitor gone while paused (class)" 30 refused class_refused
expect_contains "monitor gone while paused (table)" "$(client absent)" "lookup 0x800401E3"
expect_contains "/view paused" "$(agent /view)" "ServiceState:${TAB}'PAUSED'"

out="$(agent /continue)"; rc=$?
expect_eq "/continue: nothing printed" "$out" ""
expect_eq "/continue: exit 0" "$rc" "0"
expect_contains "running again" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
expect_contains "monitor back after continue" "$(client stats)" "$(words 8)"

out="$(agent /continue)"
expect_eq "/continue while running: nothing printed" "$out" ""

# --- stop ----------------------------------------------------------------------------------------
out="$(agent /stop)"; rc=$?
expect_eq "/stop: nothing printed" "$out" ""
expect_eq "/stop: exit 0" "$rc" "0"
expect_contains "stopped" "$(svcctl wait "$SERVICE" 1 30)" "state=1"
# The stopped state is reported before the process has let go of its monitor object.
expect_eventually "monitor gone after stop" 30 "lookup 0x800401E3" client absent
out="$(agent /stop)"; rc=$?
expect_error "/stop of a stopped service" "$out" "STOP Failed:" 1062
expect_eq "/stop of a stopped service: exit 0" "$rc" "0"
expect_error "/pause of a stopped service" "$(agent /pause)" "PAUSE Failed:" 1062
expect_error "/continue of a stopped service" "$(agent /continue)" "CONTINUE Failed:" 1062

# --- other services by name ----------------------------------------------------------------------
OTHER="Postrider Commands E2E $$"
out="$(agent /view "$OTHER")"; rc=$?
expect_eq "/view of another missing service" "$(head -1 <<<"$out")" "Service $OTHER is not installed."
expect_error "/view of another missing service: error" "$out" "" 1060
expect_eq "/view of another missing service: exit 0" "$rc" "0"
out="$(agent /stop "$OTHER" /start)"; rc=$?
failures_before=$E2E_FAILURES
expect_error "/stop OTHER: its own name" "$out" "STOP Failed:" 1060
expect_contains "/start after it: the agent's service" "$out" "Starting service '$SERVICE'...Ok"
expect_eq "/stop OTHER /start: exit 0" "$rc" "0"
[ "$E2E_FAILURES" -eq "$failures_before" ] || show_agent_run "$rc"
expect_contains "running after /start" "$(svcctl wait "$SERVICE" 4 30)" "state=4"

# --- remove a running service -------------------------------------------------------------------
out="$(agent /remove)"; rc=$?
expect_eq "/remove: line" "$out" "Service $SERVICE uninstalled."
expect_eq "/remove: exit 0" "$rc" "0"
expect_reg_absent "/remove: service gone" "$SVCKEY"
expect_reg_absent "/remove: AppID key gone" "$APPID"
expect_reg_absent "/remove: executable key gone" "$EXEKEY"
expect_reg_present "/remove: AppID folder kept" 'HKCR\AppID'
expect_reg_absent "/remove: type library gone" "$TYPELIB\\1.0"

out="$(agent /remove)"; rc=$?
expect_error "/remove when not installed" "$out" "Service $SERVICE:" 1060
expect_eq "/remove when not installed: exit 1" "$rc" "1"

out="$(agent /view)"; rc=$?
expect_eq "/view when not installed" "$(head -1 <<<"$out")" "Service $SERVICE is not installed."
expect_eq "/view when not installed: exit 0" "$rc" "0"

# --- the emulation's service database: both Run values, removed again ----------------------------
RUNSERVICES='HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices'
RUN='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
drop_values() {
  "$WINE" reg delete "$RUNSERVICES" /v "$SERVICE" /f >/dev/null 2>&1
  "$WINE" reg delete "$RUN" /v "$SERVICE" /f >/dev/null 2>&1
}
trap 'drop_values; rm -rf "$SCRATCH"' EXIT
out="$(agent /95 /install)"; rc=$?
expect_eq "/95 /install: lines" "$out" "Force win95 mode...
Service $SERVICE has been installed."
expect_eq "/95 /install: exit 0" "$rc" "0"
expect_contains "/95 /install: RunServices value" "$(regq "$RUNSERVICES" /v "$SERVICE")" "REG_SZ    \"$WEXE\" /95run"
expect_contains "/95 /install: Run value" "$(regq "$RUN" /v "$SERVICE")" "REG_SZ    \"$WEXE\" /95run"
out="$(agent /95 /remove)"; rc=$?
expect_eq "/95 /remove: lines" "$out" "Force win95 mode...
Service $SERVICE uninstalled."
expect_eq "/95 /remove: exit 0" "$rc" "0"
expect_reg_absent "/95 /remove: RunServices value gone" "$RUNSERVICES" /v "$SERVICE"
expect_reg_absent "/95 /remove: Run value gone" "$RUN" /v "$SERVICE"
expect_reg_absent "/95 /remove: no AppID left" "$APPID"

"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
finish
