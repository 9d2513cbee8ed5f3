#!/bin/bash
# The General page and a stand-in for the agent's monitor that publishes in the running object
# table only (the way the page finds the agent on Windows): the grid shows the stand-in's words
# in both views, and Reconfigure goes out once per OK/Apply round with changes, after every
# page has written (the stand-in reads the settings key when the call arrives).
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"; . "$(dirname "$0")/general_lib.sh"

base_settings
reg_dword LogLevel 0
remove_agent
TAG="general$$"
HOSTLOG="$SCRATCH/host.log"
"$WINE" "$BIN/monitor_host.exe" "$TAG" rot-only show-settings >"$HOSTLOG" 2>&1 &
HOST=$!
APPLET_PIDS+=($HOST)
wait_until 30 grep -q "published" "$HOSTLOG" || { fail "the stand-in host publishes"; cat "$HOSTLOG"; finish; }
expect_contains "published in the running object table" "$(cat "$HOSTLOG")" "published 0x00000000"
reconfigures() { grep -c "^reconfigure [0-9]*:" "$HOSTLOG" | tr -d '\r'; }

# Active slots with their tenths of a second first, outcomes next, disabled from 16 on.
ICONS="A A A A C E D I A F C E D I A F D*48"
BARS="b13:164 b9:201 b5:238 b15:147 g r k k b4:127 y g r k k b4:127 y k*48"

open_sheet control
expect_drv "icon view: the stand-in's words" "cells=" wait-cells "$ICONS" 10
screenshot general-monitor-icons
drv click 232 >/dev/null
expect_drv "bar view: the stand-in's words" "cells=" wait-cells "$BARS" 5
screenshot general-monitor-bars
drv click 232 >/dev/null
expect_drv "icon view again" "cells=" wait-cells "$ICONS" 5

# A change on the Log page, then Apply: one Reconfigure, after the Log page wrote.
drv select 4 >/dev/null
drv click 235 >/dev/null
drv_ok "Apply" click 12321
wait_until 10 grep -q "^reconfigure 1:" "$HOSTLOG"
expect_eq "Apply sends one Reconfigure" "$(reconfigures)" "1"
expect_contains "the stand-in reads the new log level" "$(grep '^reconfigure 1:' "$HOSTLOG")" "LogLevel=1"
# OK without changes sends none.
drv_ok "OK" click 1
drv_ok "the sheet closes" wait-no-sheet 20
expect_eq "OK without changes sends no Reconfigure" "$(reconfigures)" "1"

# A change, then OK: one more, again after the write.
open_sheet control
drv select 4 >/dev/null
drv click 236 >/dev/null
drv_ok "OK" click 1
drv_ok "the sheet closes" wait-no-sheet 20
wait_until 10 grep -q "^reconfigure 2:" "$HOSTLOG"
expect_eq "OK with a change sends one Reconfigure" "$(reconfigures)" "2"
expect_contains "the stand-in reads the log level set back" "$(grep '^reconfigure 2:' "$HOSTLOG")" "LogLevel=0"

"$WINE" "$BIN/monitor_client.exe" signal "$TAG-end" >/dev/null 2>&1
wait $HOST
LOG="$(tr -d '\r' <"$HOSTLOG")"
expect_contains "every call arrived" "$LOG" "reconfigure calls 2"
expect_contains "COM left cleanly" "$LOG" "left 0x00000000"
finish
