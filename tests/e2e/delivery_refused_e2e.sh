#!/bin/bash
# Recipients a server refuses while it answers every recipient, with the whole agent as a
# service and real SMTP servers (npm smtp-server): a server that takes 100 recipients a
# transaction gets a message to 1,000 in ten, each recipient once; the file split by domain for
# an exchanger that refuses some recipients for now and some for good delivers the first once
# they are taken and files the others in Failed, with their log lines.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

DNS=127.0.0.245
start_dnsmasq "$DNS" --mx-host=plain.test,127.0.0.46,10 --mx-host=picky.test,127.0.0.47,10
start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:limited:limit100 \
  127.0.0.46:25:plain:accept 127.0.0.47:25:picky:rcptrules

base_settings
reg_dword UseDNS 1
set_name_server "$DNS"
FROM="From:<alice@example.test>"

# How many messages each recipient received, from a peer's log: "COUNT ADDRESS" lines.
received_counts() {
  node -e '
    const counts = {};
    for (const file of process.argv.slice(1)) {
      let text = "";
      try { text = require("fs").readFileSync(file, "utf8"); } catch (e) { continue; }
      for (const line of text.split("\n")) {
        if (!line) continue;
        const entry = JSON.parse(line);
        if (entry.event !== "message") continue;
        for (const to of entry.to) counts[to] = (counts[to] || 0) + 1;
      }
    }
    for (const [to, n] of Object.entries(counts).sort()) console.log(n + " " + to);
  ' "$@"
}
queue_empty() { [ -z "$(ls "$QUEUE" | grep -v '^Log$\|^Sent$\|^Failed$')" ]; }

# --- 1,000 recipients, 100 a transaction ------------------------------------------------------
PORT=$(peer_port "$SCRATCH/peers" limited)
RCPTS=()
for i in $(seq -w 1 1000); do RCPTS+=("RCPT TO:<user$i@many.test>"); done
queue_file many.pqf-new "HOST 127.0.0.1:$PORT" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
  "${RCPTS[@]}" DATA "${MESSAGE_LINES[@]}" QUIT
mkdir -p "$QUEUE/Sent" "$QUEUE/Failed"
start_agent
started=$(now_ms)
all_thousand() { [ "$(received_counts "$SCRATCH/peers/limited.log" | wc -l)" -eq 1000 ] && queue_empty; }
if wait_until 120 all_thousand; then
  pass "1,000 recipients delivered in $(( $(now_ms) - started )) ms"
else
  fail "1,000 recipients delivered in time"
  echo "  queue: $(ls "$QUEUE" | tr '\n' ' ')"
fi
counts="$(received_counts "$SCRATCH/peers/limited.log")"
expect_eq "each of the 1,000 received the message once" "$(echo "$counts" | grep -vc '^1 ')" "0"
expect_eq "every one of them received it" "$(echo "$counts" | grep -c '^1 user[0-9]*@many.test$')" "1000"
expect_eq "in ten transactions" "$(grep -c '"event":"message"' "$SCRATCH/peers/limited.log")" "10"
expect_eq "nothing failed" "$(ls "$QUEUE/Failed" | grep -c .)" "0"
expect_eq "every file of the chain was delivered" "$(ls "$QUEUE/Sent" | grep -c '^many')" "10"
expect_eq "each file held back the recipients over the limit" \
  "$(log_messages | grep -c "^File:many[-0-9]* $FROM To:<\*\*@many.test> FAILURE: Sending to 127.0.0.1:$PORT \[limited\]: 452 ")" "9"
expect_log "the first file delivered to the first hundred" \
  "File:many $FROM To:<**@many.test> SUCCESS: Sending to 127.0.0.1:$PORT [limited]: 250 Message queued as limited-1.eml"
expect_log "the rest went on in a file of their own" \
  "File:many $FROM To:<**@many.test> SUCCESS Requeued as $(winpath "$QUEUE")\\many-1.pqf-new"
expect_eq "a requeued file keeps the file's HOST line" \
  "$(tr -d '\r' <"$QUEUE/Sent/many-1.pqf-new" | head -1)" "HOST 127.0.0.1:$PORT"
expect_eq "a requeued file holds the recipients not yet delivered, in the file's order" \
  "$(tr -d '\r' <"$QUEUE/Sent/many-1.pqf-new" | grep '^RCPT' | sed -n '1p;$p')" \
  "RCPT TO:<user0001@many.test>
RCPT TO:<user0900@many.test>"
expect_message_equal "the message arrives unchanged" "$QUEUE/Sent/many.pqf-new" "$SCRATCH/peers/limited-10.eml"

# --- a split file whose domain refuses some recipients ----------------------------------------
queue_file split.pqf-new 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
  'RCPT TO:<a@plain.test>' 'RCPT TO:<ok@picky.test>' 'RCPT TO:<temp-1@picky.test>' \
  'RCPT TO:<perm-1@picky.test>' 'RCPT TO:<temp-2@picky.test>' DATA "${MESSAGE_LINES[@]}" QUIT
split_done() {
  queue_empty && [ -e "$QUEUE/Failed/split-1-2.pqf-new" ] && [ -e "$QUEUE/Sent/split-1-1.pqf-new" ]
}
wait_until 60 split_done || { fail "the split file's recipients delivered in time"; echo "  queue: $(ls "$QUEUE" | tr '\n' ' ')"; }
counts="$(received_counts "$SCRATCH/peers/plain.log" "$SCRATCH/peers/picky.log")"
expect_eq "each recipient taken received the message once, the one refused for good never" "$counts" \
  "1 a@plain.test
1 ok@picky.test
1 temp-1@picky.test
1 temp-2@picky.test"
expect_log "the picky domain's file: its accepted recipient" \
  "File:split-1 $FROM To:<ok@picky.test> SUCCESS: Sending to 127.0.0.47 [picky]: 250 Message queued as picky-1.eml"
expect_log "the recipient refused for good, with the server's reply" \
  "File:split-1 $FROM To:<perm-1@picky.test> ERROR: Sending to 127.0.0.47 [picky]: 550 5.1.1 no such user here"
expect_log "the recipients refused for now" \
  "File:split-1 $FROM To:<**@picky.test> FAILURE: Sending to 127.0.0.47 [picky]: 451 4.3.0 try again later"
expect_log "the recipient refused for good is filed in Failed" \
  "File:split-1 $FROM To:<perm-1@picky.test> ERROR Failed as $(winpath "$QUEUE")\\Failed\\split-1-2.pqf-new"
expect_log "the recipients refused for now go on" \
  "File:split-1 $FROM To:<**@picky.test> SUCCESS Requeued as $(winpath "$QUEUE")\\split-1-1.pqf-new"
expect_log "and are delivered at the next attempt" \
  "File:split-1-1 $FROM To:<**@picky.test> SUCCESS: Sending to 127.0.0.47 [picky]: 250 Message queued as picky-2.eml"
expect_eq "the failed file holds just the recipient refused for good" \
  "$(tr -d '\r' <"$QUEUE/Failed/split-1-2.pqf-new" | grep '^RCPT')" "RCPT TO:<perm-1@picky.test>"
expect_eq "the failed file keeps the message" \
  "$(node "$E2E_HERE/peers/queue_message.js" "$QUEUE/Failed/split-1-2.pqf-new" | od -c)" \
  "$(node "$E2E_HERE/peers/queue_message.js" "$QUEUE/Sent/split.pqf-new" | od -c)"

expect_log_layout
stop_agent
finish
