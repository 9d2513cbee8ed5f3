#!/bin/bash
# The whole agent as a service delivering to real SMTP servers (npm smtp-server) on loopback:
# the hosts a queue file names (the first fails, the next delivers), the relay with AUTH, and a
# file with a syntax error; each with its log line and its file in its final place.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

RELAY_USER="relay-user"
RELAY_PASS="Rel@y pass-7"
hold_port CLOSED || exit 1
PEER_USER="$RELAY_USER" PEER_PASS="$RELAY_PASS" start_smtp_peers "$SCRATCH/peers" \
  127.0.0.1:0:hostgood:accept 127.0.0.1:0:hostbusy:tempfail 127.0.0.1:0:relay:auth 127.0.0.1:0:hostdata:datafail
GOOD=$(peer_port "$SCRATCH/peers" hostgood)
REFUSING=$(peer_port "$SCRATCH/peers" hostbusy)
DATAFAIL=$(peer_port "$SCRATCH/peers" hostdata)
RELAY=$(peer_port "$SCRATCH/peers" relay)

base_settings
reg_dword UseDNS 0
reg_sz RelayHost "127.0.0.1:$RELAY"
reg_dword UseSmtpAuth 1
reg_sz SmtpUser "$RELAY_USER"
"$WINE" "$BIN/set_stored_password.exe" SmtpPass "$RELAY_PASS" >/dev/null 2>&1 || fail "stored password"

ENVELOPE=('EHLO client.example' 'MAIL FROM:<alice@example.test>' 'RCPT TO:<bob@example.test>' 'DATA')
# First host: nothing listens. Second: delivers. The relay is not used when a file names hosts.
queue_file host-a.pqf-new "HOST 127.0.0.1:$CLOSED;127.0.0.1:$GOOD" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
# The PORT line is the default port of the items without one: the first refuses for now.
queue_file host-b.pqf-new "PORT $REFUSING" "HOST 127.0.0.1, 127.0.0.1:$GOOD" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
# The first host takes the message and then refuses it: the next one gets the whole message.
queue_file host-c.pqf-new "HOST 127.0.0.1:$DATAFAIL 127.0.0.1:$GOOD" "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
# No HOST line: the relay, with the relay's credentials.
queue_file relay.pqf-new "${ENVELOPE[@]}" "${MESSAGE_LINES[@]}" QUIT
# Commands out of order.
queue_file syntax.pqf-new 'MAIL FROM:<alice@example.test>' 'EHLO client.example' QUIT

start_agent
FIELDS="From:<alice@example.test> To:<bob@example.test>"
wait_until 30 file_in "$QUEUE/Sent/host-a.pqf-new" || fail "host-a delivered in time"
expect_log "first host refuses the connection" \
  "File:host-a $FIELDS FAILURE: SMTP connect to 127.0.0.1:$CLOSED:smtp (0x274d)"
DELIVERED_A="File:host-a $FIELDS SUCCESS: Sending to 127\.0\.0\.1:$GOOD \[hostgood\]: 250 Message queued as hostgood-[0-9]+\.eml"
expect_log_re "second host delivers" "$DELIVERED_A"
expect_message_equal "host-a: the message arrives unchanged" "$QUEUE/Sent/host-a.pqf-new" \
  "$SCRATCH/peers/$(received_file "$DELIVERED_A")"

wait_until 30 file_in "$QUEUE/Sent/host-b.pqf-new" || fail "host-b delivered in time"
expect_log "an item without port takes the PORT line's port and is refused for now" \
  "File:host-b $FIELDS FAILURE: Sending to 127.0.0.1 [hostbusy]: 451 Try again later"
expect_log_re "the next item's own port delivers" \
  "File:host-b $FIELDS SUCCESS: Sending to 127\.0\.0\.1:$GOOD \[hostgood\]: 250 Message queued as hostgood-[0-9]+\.eml"

wait_until 30 file_in "$QUEUE/Sent/host-c.pqf-new" || fail "host-c delivered in time"
expect_log "the first host refuses the message after its data" \
  "File:host-c $FIELDS FAILURE: Sending to 127.0.0.1:$DATAFAIL [hostdata]: 451 Message not stored, try again"
DELIVERED_C="File:host-c $FIELDS SUCCESS: Sending to 127\.0\.0\.1:$GOOD \[hostgood\]: 250 Message queued as hostgood-[0-9]+\.eml"
expect_log_re "the next host delivers" "$DELIVERED_C"
expect_message_equal "host-c: the next host gets the whole message again" "$QUEUE/Sent/host-c.pqf-new" \
  "$SCRATCH/peers/$(received_file "$DELIVERED_C")"

wait_until 30 file_in "$QUEUE/Sent/relay.pqf-new" || fail "relay delivered in time"
expect_log "the relay delivers after AUTH" \
  "File:relay $FIELDS SUCCESS: Sending to 127.0.0.1:$RELAY [relay]: 250 Message queued as relay-1.eml"
expect_contains "the relay saw the relay user authenticate" "$(peer_log "$SCRATCH/peers/relay.log")" \
  "\"event\":\"auth\",\"method\":\"CRAM-MD5\",\"user\":\"$RELAY_USER\",\"ok\":true"
expect_contains "the relay took the message from the authenticated user" "$(peer_log "$SCRATCH/peers/relay.log")" \
  "\"from\":\"alice@example.test\",\"to\":[\"bob@example.test\"],\"user\":\"$RELAY_USER\""
expect_message_equal "relay: the message arrives unchanged" "$QUEUE/Sent/relay.pqf-new" "$SCRATCH/peers/relay-1.eml"
HOST_LOGS="$(cat "$SCRATCH"/peers/host*.log 2>/dev/null)"
expect_contains "the hosts' servers logged their sessions" "$HOST_LOGS" '"event":"message"'
expect_not_contains "the hosts' servers saw no credentials" "$HOST_LOGS" '"event":"auth"'

wait_until 30 file_in "$QUEUE/Failed/syntax.pqf-new" || fail "syntax error failed in time"
expect_log "syntax error" \
  "File:syntax Syntax Error: 503 Bad sequence of commands [MAIL FROM:<alice@example] (MAIL FROM:<alice@example.test>)"

expect_eq "nothing left in the queue" "$(cd "$QUEUE" && ls -p | grep -v /)" ""
expect_eq "no password in the log" "$(grep -c "$RELAY_PASS" "$LOG")" "0"
expect_log_layout
stop_agent
finish
