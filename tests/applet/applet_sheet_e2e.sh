#!/bin/bash
# The sheet as the Control Panel and rundll32 open it: one sheet titled "Postrider" with six
# tabs in order, Apply disabled, no Help button; a second start brings the open sheet forward;
# a folder window or a box titled "Postrider" does not count as the open sheet.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

TABS="tabs=General|Configuration|SMTP|POP3|Log|About"

check_fresh_sheet() {   # HOW
  local state; state="$(drv count-sheets tabs current enabled 12321 visible 9)"
  expect_contains "one sheet ($1)" "$state" "sheets=1"
  expect_contains "six tabs in order ($1)" "$state" "$TABS"
  expect_contains "first page shown ($1)" "$state" "page=0"
  expect_eq "Apply disabled ($1)" "$(sed -n 4p <<<"$state")" "0"
  # Line 5: no Help button, or a hidden one.
  case "$(sed -n 5p <<<"$state")" in 1) fail "no Help button ($1)" ;; *) pass "no Help button ($1)" ;; esac
}

open_sheet control
check_fresh_sheet control
# A second start while it is open: no second sheet, the first in front, the starter ends.
start_wine second control PostriderCfg.cpl
wait_gone "$LAST_PID" 30 || fail "the second start ends"
expect_eq "still one sheet, in front" "$(drv count-sheets foreground | paste -sd' ')" "sheets=1 foreground=1"

# A program calling CPlApplet directly: the table's answers; 5, 9 and 10 only bring the open
# sheet forward (0).
CALLS="$(drv cpl-messages "$CPL_WIN")"
expect_contains "answers without a sheet" "$CALLS" "answers=1:1 2:1 4:1 6:1 7:0 11:1 0:1 1000:1"
expect_contains "CPL_INQUIRE" "$CALLS" "inquire=0 icon=21 name=101 info=102 data=0"
expect_contains "CPL_NEWINQUIRE" "$CALLS" 'newinquire=0 size=252 flags=0 help=0 data=0 icon=yes helpfile=""'
expect_contains "NEWINQUIRE name" "$CALLS" "name=Postrider"
expect_contains "NEWINQUIRE description" "$CALLS" "info=Configure Korvane Software Postrider"
for message in 5 9 10; do
  expect_eq "message $message with the sheet open" "$(drv cpl-call "$CPL_WIN" $message)" "answer=0"
done
expect_eq "still one sheet after the calls" "$(drv count-sheets)" "sheets=1"
close_sheet

# Each of 5, 9 and 10 opens the sheet when none is open, and answers 1 once it is closed.
for message in 5 9 10; do
  start_wine "call$message" "$BIN/appletdrv.exe" cpl-call "$CPL_WIN" $message
  SHEET_PID=$LAST_PID
  drv_ok "message $message opens the sheet" wait-sheet 60
  close_sheet
  expect_eq "message $message answers 1 after the sheet" "$(drv_result 0 <"$SCRATCH/call$message.out")" "answer=1"
done

open_sheet rundll
check_fresh_sheet rundll
close_sheet

# A shell window of a folder named Postrider is not the sheet.
mkdir -p "$SCRATCH/Postrider"
drv shell-open "$(winpath "$SCRATCH/Postrider")" >/dev/null
drv_ok "a folder window titled Postrider" wait-window '*' Postrider 30
open_sheet control
expect_eq "one sheet beside the folder window" "$(drv count-sheets)" "sheets=1"
close_sheet
drv close-window '*' Postrider >/dev/null

# Nor is the box of a locked queue file (caption "Postrider").
start_wine locked rundll32 PostriderCfg.cpl,OpenMessage 'C:\some\file.pqf-busy'
LOCKED_PID=$LAST_PID
expect_eq "the locked-file box" "$(drv wait-box 30)" "box=Postrider|This file is locked by Postrider for sending"
open_sheet control
expect_eq "one sheet beside the box" "$(drv count-sheets)" "sheets=1"
close_sheet
drv answer 1 >/dev/null
wait_gone "$LOCKED_PID" 20 || fail "rundll32 ends once the box is answered"

finish
