#!/bin/bash
# A script that follows the log with Item(last + 1) while the running agent delivers many
# messages and another script clears the log once: every record it gets is a whole line of the
# agent's, and it reads on to the log's last line.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/../e2e/lib.sh"
SCRIPTS="$(cd "$(dirname "$0")" && pwd)/scripts"
MESSAGES="${FOLLOW_MESSAGES:-1200}"
DLL="$(winpath "$BIN/Tallybook.dll")"
trap '"$WINE" regsvr32 /s /u "$DLL" >/dev/null 2>&1; e2e_cleanup' EXIT
"$WINE" regsvr32 /s "$DLL" >/dev/null 2>&1; expect_eq "regsvr32 /s" "$?" "0"

start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:good:accept
GOOD=$(peer_port "$SCRATCH/peers" good)
base_settings
reg_dword UseDNS 0
# Names of growing length give lines of growing length: a place kept from before the clear
# falls inside a line of the new file.
mkdir -p "$SCRATCH/first" "$SCRATCH/rest"
FIRST=$(( MESSAGES / 3 ))
for i in $(seq 1 "$MESSAGES"); do
  batch=rest; [ "$i" -le "$FIRST" ] && batch=first
  printf '%s\r\n' "HOST 127.0.0.1:$GOOD" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<bob$i@example.test>" DATA "${MESSAGE_LINES[@]}" QUIT >"$SCRATCH/$batch/m$i.pqf-new"
done
: >"$LOG"
STOP="$SCRATCH/stop"
"$WINE" cscript //nologo "$(winpath "$SCRIPTS/walk_forward.js")" "$(winpath "$LOG")" "$(winpath "$STOP")" 600 \
  >"$SCRATCH/walk.out" 2>/dev/null &
WALKER=$!
STARTED_PIDS+=($WALKER)
start_agent
mv "$SCRATCH"/first/*.pqf-new "$QUEUE/"

log_lines() { [ -f "$LOG" ] && wc -l <"$LOG" || echo 0; }
at_least() { [ "$(log_lines)" -ge "$1" ]; }
walked() { grep -c . "$SCRATCH/walk.out" 2>/dev/null || echo 0; }
walked_at_least() { [ "$(walked)" -ge "$1" ]; }
sent_count() { find "$QUEUE/Sent" -type f 2>/dev/null | wc -l; }
all_sent() { [ "$(sent_count)" -ge "$MESSAGES" ]; }

# Clear while the agent delivers the first batch, once the walker has read part of it; the
# second batch, twice as large, then takes the new log past the walker's place.
CLEAR_AT=$(( FIRST / 2 ))
wait_until 300 walked_at_least "$CLEAR_AT" || fail "the walker reads $CLEAR_AT records (log $(log_lines), read $(walked))"
BEFORE_CLEAR=$(log_lines)
OUT="$("$WINE" cscript //nologo "$(winpath "$SCRIPTS/clear.vbs")" "$(winpath "$LOG")" 2>/dev/null | tr -d '\r')"
expect_eq "another script clears the log" "$OUT" "cleared"
AFTER_CLEAR=$(log_lines)
mv "$SCRATCH"/rest/*.pqf-new "$QUEUE/"
wait_until 600 all_sent || fail "all $MESSAGES messages delivered (sent $(sent_count))"
touch "$STOP"
for _ in $(seq 1 600); do own_running "$WALKER" || break; sleep 0.2; done
own_running "$WALKER" && fail "the walker ends"
wait "$WALKER" 2>/dev/null
echo "log lines before the clear: $BEFORE_CLEAR, just after: $AFTER_CLEAR, at the end: $(log_lines); records walked: $(($(walked) - 1))"

WALK="$(tr -d '\r' <"$SCRATCH/walk.out")"
RECORDS="$(grep -v '^END ' <<<"$WALK")"
expect_contains "the walker ends at the end of the log" "$(tail -1 <<<"$WALK")" "END "
expect_eq "the walker read past the clear, to the log's last line" "$(tail -1 <<<"$RECORDS")" "$(tr -d '\r' <"$LOG" | tail -1)"
LAYOUT='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (File:[^ ]+ )?(From:<[^>]*> )?(To:<[^>]*> )?[^ ].*$'
BAD="$(grep -vE "$LAYOUT" <<<"$RECORDS")"
expect_eq "every record walked is a whole line of the agent's" "$BAD" ""
expect_eq "the log was cleared under the walker" "$([ "$(log_lines)" -lt "$MESSAGES" ] && echo yes)" "yes"
finish
