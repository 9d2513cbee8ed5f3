#!/bin/bash
# The Log page on the log of the running agent: the radios and the check write LogLevel and
# LogPop3Retrievals as numbers, Open log hands the log to the .log handler, Clear log asks and
# empties it so that the agent's next line starts at offset 0. A settings key that cannot be
# written keeps the sheet open with one warning; no Path means no log file.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

LOG_PAGE=4
CLOSED=$(free_port)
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

open_sheet control
drv_ok "the Log page" select $LOG_PAGE
screenshot log_page
expect_eq "LogLevel 0 selects all messages" "$(drv checked 236) $(drv checked 235)" "1 0"
expect_eq "POP3 retrievals off and disabled" "$(drv checked 238) $(drv enabled 238)" "0 0"

drv_ok "Open log" click 233
wait_until 20 file_in "$SCRATCH/opened.txt" || fail "the .log handler runs"
expect_eq "the handler gets the agent's log" "$(tr -d '\r' <"$SCRATCH/opened.txt")" "$LOG_WIN"

drv_ok "Clear log" click 234
expect_eq "Clear log asks first" "$(drv wait-box 20)" \
  "box=Postrider configuration|Are you sure you want to delete all entries from the log?"
drv_ok "No" answer 7
[ "$(log_size)" != 0 ] && pass "No keeps the log" || fail "No keeps the log"
drv_ok "Clear log again" click 234
drv wait-box 20 >/dev/null
drv_ok "Yes" answer 6
expect_eq "success reported" "$(drv wait-box 20)" "box=Postrider configuration|Log cleared successfully."
drv_ok "OK" answer 1
expect_eq "the log is empty" "$(log_size)" "0"
failing_message second
wait_until 30 log_has "File:second" || fail "the agent logs after the clearing"
expect_eq "the agent's next line starts at offset 0" "$(head -c 5 "$LOG" | tr -dc '0-9/')" "$(date +%Y)/"
expect_eq "nothing but the new lines" "$(tr -d '\000' <"$LOG" | wc -c)" "$(log_size)"

# The radios and the check write numbers.
drv_ok "errors only" click 235
expect_eq "Apply enabled by a click" "$(drv enabled 12321)" "1"
expect_eq "POP3 retrievals enabled with errors only" "$(drv enabled 238)" "1"
drv_ok "POP3 retrievals" click 238
drv_ok "Apply" click 12321
expect_eq "LogLevel written" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x1"
expect_eq "LogPop3Retrievals written" "$(reg_value "$KEY" LogPop3Retrievals)" "REG_DWORD 0x1"
expect_eq "Apply disabled after applying" "$(drv enabled 12321)" "0"

# A key that cannot be written: one warning, the sheet stays open.
drv_ok "all messages" click 236
drv key-readonly on >/dev/null
drv_ok "OK" click 1
expect_contains "the save failure is reported" "$(drv wait-box 20)" "box=Postrider configuration|Can't save the settings: "
drv_ok "answered" answer 1
drv_ok "no second warning" no-box
expect_eq "the sheet stays open" "$(drv count-sheets)" "sheets=1"
drv key-readonly off >/dev/null
drv_ok "OK once writable" click 1
drv_ok "the sheet closes" wait-no-sheet 20
wait_gone "$SHEET_PID" 20 || fail "control ends"
expect_eq "LogLevel 0 written by OK" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x0"
expect_eq "LogPop3Retrievals kept" "$(reg_value "$KEY" LogPop3Retrievals)" "REG_DWORD 0x1"

# A stored level 3 shows as errors only and is written back as 3.
reg_dword LogLevel 3
open_sheet rundll
drv select $LOG_PAGE >/dev/null
expect_eq "level 3 selects errors only" "$(drv checked 235) $(drv checked 236)" "1 0"
drv_ok "POP3 retrievals off" click 238
drv_ok "OK" click 1
drv_ok "the sheet closes" wait-no-sheet 20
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

# No Path: no log file name.
open_sheet control
drv select $LOG_PAGE >/dev/null
drv_ok "Open log without a path" click 233
expect_eq "no name to open" "$(drv wait-box 20)" "box=Postrider configuration|Can't open log file: "
drv answer 1 >/dev/null
drv_ok "Clear log without a path" click 234
expect_eq "no name to clear, no question" "$(drv wait-box 20)" "box=Postrider configuration|Can't clear log file: "
drv answer 1 >/dev/null
close_sheet

finish
