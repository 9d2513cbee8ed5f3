#!/bin/bash
# The Log page on the log of the running agent: the radios and the check write LogLevel and
# LogPop3Retrievals as numbers, Open log hands the log to the .log handler, Clear log asks and
# empties it so that the agent's next line starts at offset 0. A settings key that cannot be
# written keeps the sheet open with one warning; trailing backslashes of Path name the same log
# as the agent's; no Path means no log file.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

LOG_PAGE=4
hold_port CLOSED || exit 1
QUEUE_WIN="$(winpath "$QUEUE")"
LOG_WIN="$QUEUE_WIN\\Log\\Postrider.log"

failing_message() {   # NAME: a message the agent cannot deliver, so that it logs a line
  printf '%s\r\n' "HOST 127.0.0.1:$CLOSED" 'EHLO client.example' 'MAIL FROM:<a@example.test>' \
    'RCPT TO:<b@example.test>' DATA 'Subject: x' '' 'body' '.' QUIT >"$SCRATCH/$1.tmp"
  mv "$SCRATCH/$1.tmp" "$QUEUE/$1.pqf-new"
}
log_size() { stat -c %s "$LOG" 2>/dev/null || echo missing; }
log_lines() { [ -f "$LOG" ] && grep -c . "$LOG" || echo 0; }

base_settings
reg_dword UseDNS 0
reg_dword RepeatDelay 1
start_agent
failing_message first
wait_until 30 log_has "File:first" || fail "the agent logs the first message"

set_default 'HKCR\.log' postrider.testlog
use_recorder postrider.testlog "$SCRATCH/opened.txt"

# Several driver commands run in one process (each Wine start costs a second under load).
lines() { paste -sd' '; }

open_sheet control
expect_eq "Log page: all messages selected, POP3 retrievals off and disabled" \
  "$(drv select $LOG_PAGE checked 236 checked 235 checked 238 enabled 238 | lines)" "page=$LOG_PAGE 1 0 0 0"
screenshot log_page

drv_ok "Open log" click 233
wait_until 20 file_in "$SCRATCH/opened.txt" || fail "the .log handler runs"
expect_eq "the handler gets the agent's log" "$(tr -d '\r' <"$SCRATCH/opened.txt")" "$LOG_WIN"

KEPT="$(log_size)"
expect_eq "Clear log asks first; No" "$(drv click 234 wait-box 20 answer 7)" \
  "box=Postrider configuration|Are you sure you want to delete all entries from the log?"
# Kept: still there, and nothing of it gone (the agent may only have added lines).
size="$(log_size)"
if [[ "$KEPT" =~ ^[1-9][0-9]*$ && "$size" =~ ^[0-9]+$ ]] && [ "$size" -ge "$KEPT" ]; then pass "No keeps the log"
else fail "No keeps the log (bytes before: $KEPT, after: $size)"; fi
expect_eq "Yes clears and says so" "$(drv click 234 wait-box 20 answer 6 wait-box 20 answer 1 | tail -1)" \
  "box=Postrider configuration|Log cleared successfully."
expect_eq "the log is empty" "$(log_size)" "0"
failing_message second
wait_until 30 log_has "File:second" || fail "the agent logs after the clearing"
expect_eq "the agent's next line starts at offset 0" "$(head -c 5 "$LOG" | tr -dc '0-9/')" "$(date +%Y)/"
expect_eq "nothing but the new lines" "$(tr -d '\000' <"$LOG" | wc -c)" "$(log_size)"
stop_agent >/dev/null 2>&1   # the rest needs no agent

# The radios and the check write numbers; a click enables Apply, applying disables it.
expect_eq "errors only enables Apply and POP3 retrievals; Apply disables Apply" \
  "$(drv click 235 enabled 12321 enabled 238 click 238 click 12321 enabled 12321 | lines)" "1 1 0"
expect_eq "LogLevel written" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x1"
expect_eq "LogPop3Retrievals written" "$(reg_value "$KEY" LogPop3Retrievals)" "REG_DWORD 0x1"

# A key that cannot be written: one warning, the sheet stays open; OK once writable closes it.
SAVE="$(drv click 236 key-readonly on click 1 wait-box 20 answer 1 no-box count-sheets key-readonly off)"
expect_contains "the save failure is reported" "$SAVE" "box=Postrider configuration|Can't save the settings: "
expect_contains "no second warning" "$SAVE" "no box"
expect_contains "the sheet stays open" "$SAVE" "sheets=1"
drv_ok "OK once writable closes the sheet" click 1 wait-no-sheet 20
wait_gone "$SHEET_PID" 20 || fail "control ends"
expect_eq "LogLevel 0 written by OK" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x0"
expect_eq "LogPop3Retrievals kept" "$(reg_value "$KEY" LogPop3Retrievals)" "REG_DWORD 0x1"

# A stored level 3 shows as errors only and is written back as 3.
reg_dword LogLevel 3
open_sheet rundll
expect_eq "level 3 selects errors only" "$(drv select $LOG_PAGE checked 235 checked 236 | lines)" "page=$LOG_PAGE 1 0"
drv_ok "POP3 retrievals off, OK" click 238 click 1 wait-no-sheet 20
wait_gone "$SHEET_PID" 20 || fail "rundll32 ends"
expect_eq "LogLevel 3 kept" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x3"
expect_eq "LogPop3Retrievals 0" "$(reg_value "$KEY" LogPop3Retrievals)" "REG_DWORD 0x0"

# Path deleted while the page is shown: the name built before stays.
open_sheet control
drv select $LOG_PAGE >/dev/null
"$WINE" reg delete "$KEY" /v Path /f >/dev/null 2>&1
drv_ok "Open log after Path was deleted" click 233
wait_until 20 eval '[ "$(grep -c . "$SCRATCH/opened.txt")" = 2 ]' || fail "the handler runs again"
expect_eq "the name built at initialisation" "$(tail -1 "$SCRATCH/opened.txt" | tr -d '\r')" "$LOG_WIN"
close_sheet

# A Path stored with trailing backslashes names the log as the agent names it (the file system
# would take either form: the name shows in the message about a log that is not there).
NOLOG_WIN="$(winpath "$SCRATCH")\\nolog"
reg_sz Path "$NOLOG_WIN\\\\"
expect_eq "Path ends in two backslashes" "$(reg_value "$KEY" Path)" "REG_SZ $NOLOG_WIN\\\\"
open_sheet control
expect_eq "Clear log names the log as the agent does" \
  "$(drv select $LOG_PAGE click 234 wait-box 20 answer 6 wait-box 20 answer 1 | tail -1)" \
  "box=Postrider configuration|Can't clear log file: $NOLOG_WIN\\Log\\Postrider.log"
close_sheet
"$WINE" reg delete "$KEY" /v Path /f >/dev/null 2>&1

# No Path: no log file name; Clear log does not ask.
open_sheet control
expect_eq "no name to open, none to clear" \
  "$(drv select $LOG_PAGE click 233 wait-box 20 answer 1 click 234 wait-box 20 answer 1 | lines)" \
  "page=$LOG_PAGE box=Postrider configuration|Can't open log file:  box=Postrider configuration|Can't clear log file: "
close_sheet

finish
