#!/bin/bash
# The General page and the agent's service under Wine's service manager: the light and the
# Go/Stop buttons for a missing, stopped, running and paused service, Go and Stop working the
# service, start failures with the system's text, the quiet poll of a missing service (no
# event-log record), and the Queue button.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"; . "$(dirname "$0")/general_lib.sh"

base_settings
reg_dword NumSession 16
remove_agent

# --- not installed ------------------------------------------------------------------------------
# The unmended context would record every failed query: the agent's own console, which traces
# the same way at its default threshold, shows that such records reach the event log.
WINEDEBUG=-all,+eventlog "$WINE" "$AGENT_EXE" /view >/dev/null 2>"$SCRATCH/view.err"
expect_contains "a failed query is an event record at the default threshold" "$(cat "$SCRATCH/view.err")" "ReportEvent"

WINEDEBUG=-all,+eventlog open_sheet control
wait_until 5 bash -c "'$WINE' '$BIN/appletdrv.exe' general-buttons 2>/dev/null | grep -q 'go=1'"
expect_drv "missing service: Go enabled, Stop disabled, legend shown" "go=1 stop=0 legend=shown" general-buttons
expect_drv "missing service: dark light" "light=dark" light
expect_drv "missing service: every cell without data" "cells=" wait-cells "D*64" 5
# The page polls once a second: a few seconds of polls leave no record.
sleep 3
expect_not_contains "missing service: the poll writes no event-log record" "$(cat "$SCRATCH/control.out")" "ReportEvent"

code_text="$(drv system-text 1060 | sed -n 's/^text=//p')"
[ -n "$code_text" ] || fail "the system has a text for error 1060"
expect_drv "Go on a missing service: the failure" "box=Can't start service|$code_text" click 208 wait-box 10
drv answer 1 >/dev/null
screenshot general-missing
close_sheet

# --- stopped, started with Go, stopped with Stop ---------------------------------------------------
install_agent
open_sheet control
expect_drv "stopped: red light" "light=red" wait-light red 3
# The buttons follow the first refresh, a second after the page opened.
wait_until 5 bash -c "'$WINE' '$BIN/appletdrv.exe' general-buttons 2>/dev/null | grep -q 'go=1'"
expect_drv "stopped: Go enabled, Stop disabled" "go=1 stop=0" general-buttons
expect_drv "stopped: every cell without data" "cells=" wait-cells "D*64" 3

drv click 208 >/dev/null
expect_contains "Go starts the service" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
expect_drv "running: green light" "light=green" wait-light green 2
expect_within "green within 2 s of the manager showing it running" "$(after_ms "$DRV_OUT")" 2000
expect_drv "running: Go disabled, Stop enabled" "go=0 stop=1" general-buttons
expect_drv "running: 16 idle sessions, 48 disabled" "cells=" wait-cells "I*16 D*48" 5
screenshot general-running

# --- paused: amber, the monitor withdrawn ---------------------------------------------------------
svcctl control "$SERVICE" 2 >/dev/null
expect_contains "paused" "$(svcctl wait "$SERVICE" 7 30)" "state=7"
expect_drv "paused: amber light" "light=amber" wait-light amber 3
expect_drv "paused: Go disabled, Stop enabled" "go=0 stop=1" general-buttons
expect_drv "paused: cells without data" "cells=" wait-cells "D*64" 5
svcctl control "$SERVICE" 3 >/dev/null
expect_contains "continued" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
expect_drv "continued: green light" "light=green" wait-light green 3
expect_drv "continued: the grid is back" "cells=" wait-cells "I*16 D*48" 5

drv click 207 >/dev/null
expect_contains "Stop stops the service" "$(svcctl wait "$SERVICE" 1 30)" "state=1"
expect_drv "stopped again: red light" "light=red" wait-light red 3
expect_drv "stopped again: Go enabled, Stop disabled" "go=1 stop=0" general-buttons

# --- a start the manager refuses: the service's program is missing ----------------------------------
remove_agent
svcctl create "$SERVICE" "\"$(winpath "$SCRATCH/missing.exe")\" /run" >/dev/null || fail "create a broken service"
GENERAL_AGENT_INSTALLED=1
code_text="$(drv system-text 2 | sed -n 's/^text=//p')"
[ -n "$code_text" ] || fail "the system has a text for error 2"
expect_drv "Go on a service without its program: the system's text" "box=Can't start service|$code_text" \
  click 208 wait-box 10
drv answer 1 >/dev/null
expect_contains "the broken service stays stopped" "$(svcctl query "$SERVICE")" "state=1"

# --- the Queue button -------------------------------------------------------------------------------
reg_sz Path ""
expect_drv "Queue with an empty Path" "box=Postrider configuration|The 'Message Queue Path' was not specified" \
  click 209 wait-box 10
drv answer 1 >/dev/null
"$WINE" reg delete "$KEY" /v Path /f >/dev/null 2>&1
expect_drv "Queue without a Path" "box=Postrider configuration|The 'Message Queue Path' was not specified" \
  click 209 wait-box 10
drv answer 1 >/dev/null
printf 'not a folder\r\n' >"$SCRATCH/queue-file.txt"
reg_sz Path "$(winpath "$SCRATCH/queue-file.txt")"
expect_drv "Queue with a Path naming a file" "box=Postrider configuration|Can't open the Message Queue directory" \
  click 209 wait-box 10
drv answer 1 >/dev/null
reg_sz Path "$(winpath "$QUEUE")"
expect_drv "Queue opens the folder" "window=" click 209 wait-window '*' queue 30
drv close-window '*' queue >/dev/null
drv_ok "no box after opening the folder" no-box
close_sheet
finish
