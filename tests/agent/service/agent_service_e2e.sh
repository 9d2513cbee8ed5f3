#!/bin/bash
# Postrider.exe under Wine's service control manager: start, pause, continue, stop, with the
# states and the exit code the manager reports; and the console behaviour of the command line.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"
make_scratch
SERVICE="Korvane Software Postrider"
EXE="$BIN/Postrider.exe"

agent() { "$WINE" "$EXE" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

USAGE="Service $SERVICE
Usage: 
/95   - modifier, forces Win95 mode;
/install /remove /view
/run  - start [in Win95 mode] or connect [on NT] to SCM;
/start /stop /pause /continue [service_name]"

# --- console ---------------------------------------------------------------------------------
out="$(agent)"; rc=$?
expect_eq "no argument: usage" "$out" "$USAGE"
expect_eq "no argument: exit 1" "$rc" "1"

out="$(agent /help)"; rc=$?
expect_eq "/help: usage" "$out" "$USAGE"
expect_eq "/help: exit 0" "$rc" "0"

out="$(agent /helpx)"; rc=$?
expect_eq "/helpx: usage, unknown x, usage" "$out" "$USAGE""Unknown option 'x'
$USAGE"
expect_eq "/helpx: exit 1" "$rc" "1"

out="$(agent /st)"; rc=$?
expect_eq "/st is not a keyword" "$out" "Unknown option 'st'
$USAGE"
expect_eq "/st: exit 1" "$rc" "1"

out="$(agent -// --)"; rc=$?
expect_eq "only separators: nothing" "$out" ""
expect_eq "only separators: exit 0" "$rc" "0"

# Outside the service manager the dispatcher cannot connect: exit 2 with the system's text.
out="$(agent /run)"; rc=$?
expect_contains "/run from a console: running line" "$out" "Service $SERVICE Running..."
expect_contains "/run from a console: failure line" "$out" "Can't run service $SERVICE ["
expect_contains "/run from a console: code" "$out" "(1063)]"
expect_eq "/run from a console: exit 2" "$rc" "2"

# An unknown option stops before the deferred run.
out="$(agent /run /bogus)"; rc=$?
expect_not_contains "unknown option after /run: no run" "$out" "Running..."
expect_eq "unknown option after /run: exit 1" "$rc" "1"

# --- service states --------------------------------------------------------------------------
QUEUE="$SCRATCH/queue"; mkdir -p "$QUEUE"
"$WINE" reg add "$KEY" /v Path /t REG_SZ /d "$(winpath "$QUEUE")" /f >/dev/null 2>&1
"$WINE" reg add "$KEY" /v PollDelay /t REG_DWORD /d 1 /f >/dev/null 2>&1

svcctl delete "$SERVICE" >/dev/null
svcctl create "$SERVICE" "\"$(winpath "$EXE")\" /run" >/dev/null || fail "create service"
svcctl start "$SERVICE" >/dev/null || fail "start service"
expect_contains "running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
expect_contains "running accepts stop, pause and continue, shutdown" "$(svcctl query "$SERVICE")" "accepted=7"

svcctl control "$SERVICE" 2 >/dev/null || fail "pause control"
expect_contains "paused" "$(svcctl wait "$SERVICE" 7 30)" "state=7"

svcctl control "$SERVICE" 3 >/dev/null || fail "continue control"
expect_contains "running again" "$(svcctl wait "$SERVICE" 4 30)" "state=4"

svcctl control "$SERVICE" 1 >/dev/null || fail "stop control"
expect_contains "stopped with exit code 0" "$(svcctl wait "$SERVICE" 1 30)" "win32exit=0 specific=0"
svcctl delete "$SERVICE" >/dev/null
"$WINE" reg delete "$KEY" /f >/dev/null 2>&1

finish
