#!/bin/bash
# The whole agent as a service delivering by its own MX lookup: dnsmasq serves the MX records,
# real SMTP servers (npm smtp-server) listen on port 25 of their own loopback addresses (the
# exchanger names are those addresses). Preference order with fallback, no credentials on the
# MX route, the split of a two-domain message, no MX record, a null MX, and a name server that
# never answers; each with its log line and its file in its final place.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

DNS=127.0.0.235          # dnsmasq
SILENT_DNS=127.0.0.236   # takes queries and never answers

start_blackhole_dns "$SILENT_DNS"
start_dnsmasq "$DNS" \
  --mx-host=pref.test,127.0.0.23,20 --mx-host=pref.test,127.0.0.21,5 \
  --mx-host=pref.test,127.0.0.24,30 --mx-host=pref.test,127.0.0.22,10 \
  --mx-host=split-a.test,127.0.0.25,10 --mx-host=split-b.test,127.0.0.26,10 \
  --host-record=nomx.test,127.0.0.99 --local=/nomx.test/ \
  --mx-host=nullmx.test,.,0 \
  --server=/slow.test/$SILENT_DNS
# Nothing listens on 127.0.0.21; .22 refuses for now; .23 and .24 take mail (.24 must not get
# any, .23 comes first); .25 and .26 serve the two split domains.
PEER_USER="file-user" PEER_PASS="file-pass" start_smtp_peers "$SCRATCH/peers" \
  127.0.0.22:25:mx22:tempfail 127.0.0.23:25:mx23:accept 127.0.0.24:25:mx24:accept \
  127.0.0.25:25:mxa:accept 127.0.0.26:25:mxb:accept

base_settings
reg_dword UseDNS 1
set_name_server "$DNS"

mx_file() {   # NAME RECIPIENT... (the file also names a user and a password)
  local name="$1"; shift
  local rcpts=()
  for r in "$@"; do rcpts+=("RCPT TO:<$r>"); done
  queue_file "$name.pqf-new" "USER file-user" "PASS file-pass" 'EHLO client.example' \
    'MAIL FROM:<alice@example.test>' "${rcpts[@]}" DATA "${MESSAGE_LINES[@]}" QUIT
}
mx_file slow bob@slow.test
mx_file pref bob@pref.test
mx_file split a1@split-a.test b1@split-b.test a2@split-a.test
mx_file nomx bob@nomx.test
mx_file nullmx bob@nullmx.test

start_agent
FROM="From:<alice@example.test>"

wait_until 30 file_in "$QUEUE/Sent/pref.pqf-new" || fail "pref delivered in time"
expect_eq "mail exchangers in order of preference, up to the one that delivers" \
  "$(log_messages | grep '^File:pref ' | sed 's/.*To:<bob@pref.test> //')" \
  "FAILURE: SMTP connect to 127.0.0.21:smtp (0x274d)
FAILURE: Sending to 127.0.0.22 [mx22]: 451 Try again later
SUCCESS: Sending to 127.0.0.23 [mx23]: 250 Message queued as mx23-1.eml"
expect_message_equal "pref: the message arrives unchanged" "$QUEUE/Sent/pref.pqf-new" "$SCRATCH/peers/mx23-1.eml"
expect_not_contains "no credentials on the MX route" "$(cat "$SCRATCH"/peers/mx*.log)" '"event":"auth"'
expect_contains "the exchanger took it without a user" "$(peer_log "$SCRATCH/peers/mx23.log")" \
  '"from":"alice@example.test","to":["bob@pref.test"],"user":null'
expect_eq "the exchanger after the one that delivered got nothing" "$(ls "$SCRATCH/peers" | grep -c '^mx24')" "0"

wait_until 30 file_in "$QUEUE/Sent/split-2.pqf-new" || fail "split-2 delivered in time"
wait_until 10 file_in "$QUEUE/Sent/split-1.pqf-new" || fail "split-1 delivered in time"
expect_log "split: the first domain's file" \
  "File:split $FROM To:<**@split-a.test> SUCCESS Requeued as $(winpath "$QUEUE")\\split-1.pqf-new"
expect_log "split: the second domain's file" \
  "File:split $FROM To:<b1@split-b.test> SUCCESS Requeued as $(winpath "$QUEUE")\\split-2.pqf-new"
expect_log "split-1 delivered to its domain's exchanger" \
  "File:split-1 $FROM To:<**@split-a.test> SUCCESS: Sending to 127.0.0.25 [mxa]: 250 Message queued as mxa-1.eml"
expect_log "split-2 delivered to its domain's exchanger" \
  "File:split-2 $FROM To:<b1@split-b.test> SUCCESS: Sending to 127.0.0.26 [mxb]: 250 Message queued as mxb-1.eml"
expect_eq "split-1 holds its domain's recipients in the split file's order" \
  "$(tr -d '\r' <"$QUEUE/Sent/split-1.pqf-new" | grep '^RCPT')" "RCPT TO:<a1@split-a.test>
RCPT TO:<a2@split-a.test>"
expect_eq "split-2 holds the other domain's recipient" \
  "$(tr -d '\r' <"$QUEUE/Sent/split-2.pqf-new" | grep '^RCPT')" "RCPT TO:<b1@split-b.test>"
# The client sends a file's recipients newest first.
expect_contains "split-a's exchanger got both its recipients" \
  "$(peer_log "$SCRATCH/peers/mxa.log")" '"to":["a2@split-a.test","a1@split-a.test"]'
expect_contains "split-b's exchanger got its recipient" "$(peer_log "$SCRATCH/peers/mxb.log")" '"to":["b1@split-b.test"]'
expect_eq "the split file counts as delivered" "$(ls "$QUEUE/Sent" | grep -c '^split.pqf-new$')" "1"
expect_message_equal "split-1: the message arrives unchanged" "$QUEUE/Sent/split.pqf-new" "$SCRATCH/peers/mxa-1.eml"
expect_message_equal "split-2: the message arrives unchanged" "$QUEUE/Sent/split.pqf-new" "$SCRATCH/peers/mxb-1.eml"

wait_until 10 file_in "$QUEUE/Failed/nomx.pqf-new" || fail "nomx failed in time"
expect_log "a domain without MX record fails for good" \
  "File:nomx $FROM To:<bob@nomx.test> ERROR: No MX record for domain <nomx.test> found at $DNS"

# A null MX (the root as the only exchanger): the domain takes no mail, and this machine is
# never tried in its place.
wait_until 10 file_in "$QUEUE/Failed/nullmx.pqf-new" || fail "nullmx failed in time"
expect_eq "a domain whose exchanger is the root fails for good without a connection" \
  "$(log_messages | grep '^File:nullmx ')" \
  "File:nullmx $FROM To:<bob@nullmx.test> ERROR: No MX record for domain <nullmx.test> found at $DNS"

# The lookup of slow.test gives up after 63 seconds without an answer.
wait_until 90 file_in "$QUEUE/slow.pqf-next" || fail "slow tried again later"
expect_log "a DNS time-out is a temporary failure" \
  "File:slow $FROM To:<bob@slow.test> FAILURE: DNS Lookup server <$DNS> for MX domain <slow.test>"
expect_eq "the silent name server was asked again every 3 seconds" \
  "$(grep -c 'query\[MX\] slow.test' "$SCRATCH/dnsmasq.log")" "21"

expect_log_layout
stop_agent
finish
