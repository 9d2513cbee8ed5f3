#!/bin/bash
# The agent polls a POP3 server that answers RETR with a reply holding a bare CR followed by a
# text that looks like a header: the log line quotes the reply up to the CR, and the log holds
# no CR but at the ends of its lines.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

mkdir -p "$SCRATCH/pop3"
node "$E2E_HERE/peers/scripted_pop3.js" "$SCRATCH/pop3" >"$SCRATCH/pop3.out" 2>&1 &
STARTED_PIDS+=($!)
wait_until 10 file_in "$SCRATCH/pop3/port" || { echo "scripted POP3 server did not start:"; cat "$SCRATCH/pop3.out"; exit 1; }

base_settings
reg_dword UsePop3 1
reg_dword Pop3PollDelay 1
reg_sz Pop3Host 127.0.0.1
reg_sz Pop3Port "$(cat "$SCRATCH/pop3/port")"
reg_sz Pop3User poller
"$WINE" "$BIN/set_stored_password.exe" Pop3Pass "poll-secret" >/dev/null 2>&1 || fail "stored password"

start_agent
# The first poll comes at the first scan, or once the poll period (a minute) has passed.
wait_until 100 log_has "SYSTEM: POP3 retreive msg 1" || fail "the agent polled the mailbox in time"
expect_log "the refused RETR is quoted up to the CR" "SYSTEM: POP3 retreive msg 1 (-ERR in use)"
expect_eq "no CR in the log but before a line feed" "$(perl -0777 -ne 'print scalar(() = /\r(?!\n)/g)' "$LOG")" "0"
expect_log_layout
finish
