#!/bin/bash
# The service library's host side under Wine's service control manager: a service found by a
# name in another letter case, a main callback that reports stopped itself, and one that never
# returns. The traces go to a file sink at threshold 7.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"
make_scratch
SERVICE="Svkt Host E2E $$"
EXE="$(winpath "$BIN/svkt_host_service.exe")"

run_mode() {  # run_mode MODE -> leaves the trace text in TRACE
  local mode="$1" trace="$SCRATCH/$1.log"
  svcctl delete "$SERVICE" >/dev/null
  svcctl create "$SERVICE" "\"$EXE\" \"svkt host e2e $$\" $mode \"$(winpath "$trace")*host\"" >/dev/null \
    || fail "$mode: create"
  svcctl start "$SERVICE" >/dev/null || fail "$mode: start"
  expect_contains "$mode: running" "$(svcctl wait "$SERVICE" 4 20)" "state=4"
  svcctl control "$SERVICE" 1 >/dev/null
  STOPPED="$(svcctl wait "$SERVICE" 1 20)"
  expect_contains "$mode: stopped" "$STOPPED" "state=1"
  # the process ends after its teardown; give the hanging mode its 64 polls
  for _ in $(seq 1 100); do grep -q "host result=" "$trace" 2>/dev/null && break; sleep 0.1; done
  svcctl delete "$SERVICE" >/dev/null
  TRACE="$(tr -d '\r' < "$trace" 2>/dev/null)"
}

run_mode normal
expect_contains "normal: found by name in another case" "$TRACE" "svktServiceMain(svkt host e2e $$) Finished"
expect_contains "normal: start pending reported" "$TRACE" ") Invoked"
expect_contains "normal: library reported stopped" "$TRACE" "svktSetStatus(svkt host e2e $$, 1)"
expect_contains "normal: result 0" "$TRACE" "host result=0"
expect_contains "normal: finished ok" "$TRACE" "T6 host svktRunService() Finished Ok"

run_mode selfstop
expect_contains "selfstop: own exit codes kept" "$STOPPED" "win32exit=1066 specific=42"
expect_eq "selfstop: one stopped report" "$(grep -c "svktSetStatus(svkt host e2e $$, 1)" <<<"$TRACE")" "1"

run_mode hang
expect_contains "hang: unsafe destroy traced" "$TRACE" "W2 host Unsafe Destroy..."
expect_eq "hang: 63 pauses" "$(grep -c "Gotcha! svkt host e2e $$" <<<"$TRACE")" "63"
expect_contains "hang: result still 0" "$TRACE" "host result=0"

finish
