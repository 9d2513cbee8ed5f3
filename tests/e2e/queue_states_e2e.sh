#!/bin/bash
# The life of queue files in the whole agent run as a service, with real deliveries (npm
# smtp-server) and refused connections: a busy file left by a crash, a new file stamped in the
# future, a retry and its next attempt time, and a message whose delivery time ran out.
# Under Wine a file's creation time reads back as its modification time, so the delivery-time
# clock is driven through old modification times.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

hold_port CLOSED || exit 1
start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:states:accept
GOOD=$(peer_port "$SCRATCH/peers" states)

base_settings
reg_dword UseDNS 0
reg_dword RepeatDelay 1    # minutes
reg_dword CancelDelay 1    # hours

body() {   # HOST-ITEM
  printf '%s\r\n' "HOST $1" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    'RCPT TO:<bob@example.test>' DATA "${MESSAGE_LINES[@]}" QUIT
}
now() { date +%s; }
mtime() { stat -c %Y "$1"; }

# Left busy by an agent that crashed: recovered as one to be tried again.
body "127.0.0.1:$GOOD" >"$QUEUE/crashed.pqf-busy"
touch -d "@$(( $(now) - 120 ))" "$QUEUE/crashed.pqf-busy"
# Refused: tried again after RepeatDelay.
body "127.0.0.1:$CLOSED" >"$SCRATCH/retry"; mv "$SCRATCH/retry" "$QUEUE/retry.pqf-new"
# A retry first claimed two hours ago (CancelDelay is one hour), refused once more.
body "127.0.0.1:$CLOSED" >"$QUEUE/expired.pqf-next"
touch -d "@$(( $(now) - 7200 ))" "$QUEUE/expired.pqf-next"

# Clock checks are bounded by times read before and after the event, so that a loaded machine
# widens nothing but the window it really has.
BEFORE_START=$(now)
start_agent
FIELDS="From:<alice@example.test> To:<bob@example.test>"

wait_until 10 file_in "$QUEUE/crashed.pqf-next" || fail "the busy file is recovered"
RECOVERED_SEEN=$(now)
expect_eq "the busy file is gone" "$(ls "$QUEUE" | grep -c 'crashed.pqf-busy')" "0"
due=$(mtime "$QUEUE/crashed.pqf-next")
if [ "$due" -ge $(( BEFORE_START + 60 - 1 )) ] && [ "$due" -le $(( RECOVERED_SEEN + 60 + 1 )) ]; then
  pass "the recovered file is due after RepeatDelay"; else
  fail "the recovered file is due after RepeatDelay ($(( due - BEFORE_START ))s after the start)"; fi
expect_not_contains "the recovery logs nothing" "$(log_messages)" "File:crashed"

wait_until 10 file_in "$QUEUE/retry.pqf-next" || fail "the refused file becomes a retry"
SEEN=$(now)
expect_log "the refused connection" \
  "File:retry $FIELDS FAILURE: SMTP connect to 127.0.0.1:$CLOSED:smtp (0x274d)"
due=$(mtime "$QUEUE/retry.pqf-next")
if [ "$due" -ge $(( BEFORE_START + 60 - 1 )) ] && [ "$due" -le $(( SEEN + 60 + 1 )) ]; then
  pass "the retry's modification time is now + RepeatDelay"; else
  fail "the retry's modification time is now + RepeatDelay ($(( due - SEEN ))s ahead)"; fi

wait_until 10 file_in "$QUEUE/Failed/expired.pqf-new" || fail "the expired retry fails"
expect_eq "the expired retry: refused, then given up" \
  "$(log_messages | grep '^File:expired ')" \
  "File:expired $FIELDS FAILURE: SMTP connect to 127.0.0.1:$CLOSED:smtp (0x274d)
File:expired $FIELDS FAILURE: Delivery time exceeded."

# Stamped 12 seconds ahead: claimed only by a scan that starts less than 3 s before that time
# (the scan's rule), soon after it, load permitting. It is watched from before it could be
# claimed until it leaves the queue folder; its delivery line is written after the claim.
DUE=$(( $(now) + 12 ))
body "127.0.0.1:$GOOD" >"$SCRATCH/future"
touch -d "@$DUE" "$SCRATCH/future"
mv "$SCRATCH/future" "$QUEUE/future.pqf-new"
watch_gone "$QUEUE/future.pqf-new" 40 || fail "the future file is claimed once due"
expect_not_before "the future file waits until it is due" "$GONE_BY_MS" $(( (DUE - 3) * 1000 ))
if [ -n "$GONE_BY_MS" ] && [ "$GONE_BY_MS" -le $(( (DUE + 8) * 1000 )) ]; then
  pass "the future file is claimed when due"; else
  fail "the future file is claimed when due (gone by ${GONE_BY_MS:-never} ms, due at ${DUE}000 ms)"; fi
wait_until 20 file_in "$QUEUE/Sent/future.pqf-new" || fail "the future file is delivered once due"
DELIVERY="File:future $FIELDS SUCCESS: Sending to 127.0.0.1:$GOOD [states]: 250 Message queued as states-1.eml"
expect_log "the future file's delivery" "$DELIVERY"
expect_not_before "the future file's delivery line is not before it is due" \
  "$(log_line_ms "$DELIVERY")" $(( (DUE - 3) * 1000 ))

expect_eq "nothing else left" "$(cd "$QUEUE" && ls -p | grep -v / | tr '\n' ' ')" "crashed.pqf-next retry.pqf-next "
expect_log_layout
stop_agent
finish
