#!/bin/bash
# Postrider.exe under the Win95 emulation of the service library, across processes under Wine:
# /95 /install writes both Run values; /95run shows the emulator window and its tray icon,
# starts the service by itself and delivers a queued message to a real SMTP server; pause and
# continue are seen through the monitor object; a second /95run is refused; closing the window
# (taskkill without /f) and the end of the session while a session is busy end the agent with
# the message requeued; /95 /start launches the stored command line; /95 /remove removes the
# values and the host ends once its service has stopped.
# Under Wine another process cannot read the emulator's menu: the console commands that read it
# fail with 1063 here, and the test drives the host by posting the menu's commands itself.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"; . "$(dirname "$0")/../../e2e/lib.sh"
RUNSERVICES='HKLM\Software\Microsoft\Windows\CurrentVersion\RunServices'
RUN='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
WEXE="$(winpath "$AGENT_EXE")"
ARTIFACTS="$BUILD/test-artifacts"
AGENTS=()

agent() { "$WINE" "$AGENT_EXE" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
probe() { "$WINE" "$BIN/emulator_probe.exe" "$1" "$SERVICE" "${@:2}" 2>/dev/null | tr -d '\r'; }
client() { "$WINE" "$BIN/monitor_client.exe" "$@" 2>/dev/null | tr -d '\r'; }
value_of() { "$WINE" reg query "$1" /v "$SERVICE" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$SERVICE *REG_SZ *//p"; }
remove_values() {
  "$WINE" reg delete "$RUNSERVICES" /v "$SERVICE" /f >/dev/null 2>&1
  "$WINE" reg delete "$RUN" /v "$SERVICE" /f >/dev/null 2>&1
}
expect_error() {  # expect_error WHAT OUTPUT PREFIX CODE
  expect_contains "$1" "$2" "$3 ["
  expect_contains "$1: code" "$2" "($4)]"
}
# start_host NAME: /95run in the background, its output in $SCRATCH/NAME.out; HOST = its pid.
start_host() {
  "$WINE" "$AGENT_EXE" /95run >"$SCRATCH/$1.out" 2>&1 &
  HOST=$!
  AGENTS+=("$HOST")
  wait_until 30 window_up || fail "$1: emulator window up"
}
window_up() { [ "$(probe window)" == "found" ]; }
window_gone() { [ "$(probe window)" == "none" ]; }
monitor_present() { client stats | grep -q "stats 0x00000000"; }
monitor_absent() { client absent | grep -q "lookup 0x800401E3"; }
exited() { ! own_running "$1"; }
# host_exit PID: waits (60 s at most) for the host to end; EXIT = its exit code.
host_exit() {
  EXIT=timeout
  wait_until 60 exited "$1" && { wait "$1"; EXIT=$?; }
}
busy_claimed() { [ -e "$QUEUE/$1.pqf-busy" ] && [ -s "$SCRATCH/silent.log" ]; }
requeued_or_sent() { [ ! -e "$QUEUE/$1.pqf-busy" ] && { [ -e "$QUEUE/$1.pqf-next" ] || [ -e "$QUEUE/Sent/$1.pqf-new" ]; }; }
# show_queue WHAT: the queue folder and the activity log, after a failed check.
show_queue() { echo "  $1: queue: $(ls "$QUEUE" | tr '\n' ' ')"; log_messages | tail -5 | sed 's/^/    /'; }
no_crash() { expect_not_contains "$1: no crash" "$(cat "$SCRATCH/$1.out")" "Unhandled"; }

# Every host this test started ends, and no value it wrote stays behind (a RunServices value is
# started at the next Wine session).
emulation_cleanup() {
  remove_values
  for pid in "${AGENTS[@]}"; do
    exited "$pid" && continue
    probe post 71 >/dev/null; probe post 513 >/dev/null
    wait_until 20 exited "$pid" || end_own "$pid"
  done
}
trap 'emulation_cleanup; e2e_cleanup' EXIT

# A peer that takes connections and never answers: a delivery to it stays busy until stopped.
# It listens on a port of its own choosing and writes it to silent.port.
node -e "const fs=require('fs'),[log,port]=process.argv.slice(1);
  const server=require('net').createServer(s=>{fs.appendFileSync(log,'c\n');s.on('error',()=>{})});
  server.listen(0,'127.0.0.1',()=>{fs.writeFileSync(port+'.tmp',String(server.address().port));fs.renameSync(port+'.tmp',port)});
  setTimeout(()=>process.exit(0),170000)" "$SCRATCH/silent.log" "$SCRATCH/silent.port" &
STARTED_PIDS+=($!)
start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:hostgood:accept
GOOD=$(peer_port "$SCRATCH/peers" hostgood)
wait_until 10 file_in "$SCRATCH/silent.port" || fail "silent peer listens"
SILENT=$(cat "$SCRATCH/silent.port" 2>/dev/null)

remove_values
base_settings
reg_dword UseDNS 0
ENVELOPE=('EHLO client.example' 'MAIL FROM:<alice@example.test>' 'RCPT TO:<bob@example.test>' 'DATA')

# --- install ---------------------------------------------------------------------------------
out="$(agent /95 /install)"; rc=$?
expect_eq "/95 /install: lines" "$out" "Force win95 mode...
Service $SERVICE has been installed."
expect_eq "/95 /install: exit 0" "$rc" "0"
expect_eq "RunServices value" "$(value_of "$RUNSERVICES")" "\"$WEXE\" /95run"
expect_eq "Run value" "$(value_of "$RUN")" "\"$WEXE\" /95run"
out="$(agent /95 /view)"
expect_contains "/95 /view: installed" "$out" "Service $SERVICE is installed."
expect_contains "/95 /view: command line" "$out" "Executable:  "$'\t'"'\"$WEXE\" /95run'"
expect_contains "/95 /view: automatic" "$out" "dwStartType =  "$'\t'"AUTO [2 0x2]"

# --- run: window, tray icon, automatic start, a delivery -------------------------------------
queue_file first.pqf-new "HOST 127.0.0.1:$GOOD" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
start_host run1
RUN1=$HOST
tray_up() { [ "$(probe tray)" == "present" ]; }
wait_until 20 tray_up && pass "tray icon present" || fail "tray icon present"
mkdir -p "$ARTIFACTS" && import -window root "$ARTIFACTS/emulation-run.png" 2>/dev/null
wait_until 30 file_in "$QUEUE/Sent/first.pqf-new" || fail "first message delivered"
expect_log_re "delivered to the SMTP peer" \
  "File:first From:<alice@example.test> To:<bob@example.test> SUCCESS: Sending to 127\.0\.0\.1:$GOOD \[hostgood\]: 250 Message queued as hostgood-[0-9]+\.eml"
expect_contains "running line" "$(cat "$SCRATCH/run1.out" | tr -d '\r')" "Service $SERVICE Running..."
wait_until 20 monitor_present || fail "monitor object published while running"

# --- pause and continue --------------------------------------------------------------------------
expect_error "/95 /pause under Wine: the menu cannot be read" "$(agent /95 /pause)" "PAUSE Failed:" 1063
expect_contains "/95 /view under Wine: no status" "$(agent /95 /view)" "svktQueryStatus($SERVICE) FAILED 1063"
probe post 514 >/dev/null
wait_until 30 monitor_absent && pass "paused: monitor object gone" || fail "paused: monitor object gone"
probe post 515 >/dev/null
wait_until 30 monitor_present && pass "continued: monitor object back" || fail "continued: monitor object back"

# --- a second start ---------------------------------------------------------------------------
out="$(agent /95run)"; rc=$?
expect_error "second /95run: refused" "$out" "Can't run service $SERVICE" 1056
expect_eq "second /95run: exit 2" "$rc" "2"
expect_eq "second /95run: the first host keeps its icon" "$(probe tray)" "present"
exited "$RUN1" && fail "first host still runs" || pass "first host still runs"

# --- closing the window while a session is busy --------------------------------------------------
queue_file busy1.pqf-new "HOST 127.0.0.1:$SILENT" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
wait_until 60 busy_claimed busy1 || { fail "busy1: session busy"; show_queue busy1; }
"$WINE" taskkill /pid "$(probe pid)" >/dev/null 2>&1
host_exit "$RUN1"
expect_eq "taskkill: the agent ends with 0" "$EXIT" "0"
requeued_or_sent busy1 && pass "taskkill: busy message requeued" || { fail "taskkill: busy message requeued"; show_queue busy1; }
expect_eq "taskkill: window gone" "$(probe window)" "none"
no_crash run1

# --- a cancelled shutdown, then the end of the session while a session is busy -----------------
: >"$SCRATCH/silent.log"
start_host run2
RUN2=$HOST
wait_until 20 monitor_present || fail "run2: running"
probe endsession 0 0 >/dev/null
probe window | grep -q found && pass "cancelled shutdown: still running" || fail "cancelled shutdown: still running"
monitor_present && pass "cancelled shutdown: monitor still there" || fail "cancelled shutdown: monitor still there"
queue_file busy2.pqf-new "HOST 127.0.0.1:$SILENT" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
wait_until 60 busy_claimed busy2 || { fail "busy2: session busy"; show_queue busy2; }
expect_eq "end of session: handled" "$(probe endsession 1 0)" "ended"
requeued_or_sent busy2 && pass "end of session: the service had stopped" || { fail "end of session: the service had stopped"; show_queue busy2; }
host_exit "$RUN2"
expect_eq "end of session: the agent ends with 0" "$EXIT" "0"
no_crash run2

# --- start by launching the stored command line ------------------------------------------------
out="$(agent /95 /start)"
expect_contains "/95 /start: line" "$out" "Starting service '$SERVICE'..."
case "$out" in
  *"...Ok"*) pass "/95 /start: launched" ;;
  *"(1063)]"*) pass "/95 /start: launched (under Wine the menu of the launched host cannot be read: 1063)" ;;
  *) fail "/95 /start: launched"; echo "  $out" ;;
esac
wait_until 30 window_up || fail "launched host: window up"
wait_until 30 monitor_present || fail "launched host: service started by itself (Auto)"
expect_error "/95 /stop under Wine: the menu cannot be read" "$(agent /95 /stop)" "STOP Failed:" 1063

# --- remove: the values go; the host ends once its service stops ------------------------------
out="$(agent /95 /remove)"; rc=$?
expect_eq "/95 /remove: lines" "$out" "Force win95 mode...
Service $SERVICE uninstalled."
expect_eq "/95 /remove: exit 0" "$rc" "0"
expect_reg_absent "/95 /remove: RunServices value gone" "$RUNSERVICES" /v "$SERVICE"
expect_reg_absent "/95 /remove: Run value gone" "$RUN" /v "$SERVICE"
window_up && pass "removed: the host runs until its service stops" || fail "removed: the host runs until its service stops"
probe post 513 >/dev/null  # the Stop command of the emulator's menu
wait_until 60 window_gone && pass "stop: the launched host ended" || fail "stop: the launched host ended"
wait_until 20 monitor_absent || fail "stop: monitor object gone"
expect_eq "tray icon gone" "$(probe tray)" "none"

out="$(agent /95 /remove)"; rc=$?
expect_error "/95 /remove again" "$out" "Service $SERVICE:" 1060
expect_eq "/95 /remove again: exit 1" "$rc" "1"
finish
