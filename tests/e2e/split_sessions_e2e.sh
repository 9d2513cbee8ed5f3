#!/bin/bash
# Many sessions at once on the MX route: messages each for two domains are split by domain, and
# the group files are delivered by sessions that each look up their domain's exchangers while
# others send. No session may lose its connection or its queue file to another's lookup
# (0x276d is WSANOTINITIALISED), and every delivered copy must be the message of its own
# envelope: each message names its number in a header, and each recipient's address carries it.
# SPLIT_SESSIONS_MESSAGES and SPLIT_SESSIONS_SESSIONS change the size of a run by hand.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

MESSAGES=${SPLIT_SESSIONS_MESSAGES:-400}
DOMAINS=24
SESSIONS=${SPLIT_SESSIONS_SESSIONS:-16}
DNS=127.0.0.235
EXCHANGERS=(127.0.0.51 127.0.0.52 127.0.0.53 127.0.0.54)

domain() { printf 'd%02d.many.test' "$1"; }
mx_records=()
for d in $(seq 0 $((DOMAINS - 1))); do
  mx_records+=("--mx-host=$(domain "$d"),${EXCHANGERS[$((d % ${#EXCHANGERS[@]}))]},10")
done
start_dnsmasq "$DNS" "${mx_records[@]}"
peer_specs=()
for i in "${!EXCHANGERS[@]}"; do peer_specs+=("${EXCHANGERS[$i]}:25:mx$i:accept"); done
start_smtp_peers "$SCRATCH/peers" "${peer_specs[@]}"

base_settings
reg_dword UseDNS 1
reg_dword NumSession "$SESSIONS"
set_name_server "$DNS"

# Message k goes to m<k>-a in one domain and m<k>-b in the next one.
for k in $(seq 1 "$MESSAGES"); do
  a="$(domain $((k % DOMAINS)))"; b="$(domain $(((k + 1) % DOMAINS)))"
  queue_file "msg$k.pqf-new" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<m$k-a@$a>" "RCPT TO:<m$k-b@$b>" DATA 'From: <alice@example.test>' \
    "To: <m$k-a@$a>, <m$k-b@$b>" "X-Test-Message: $k" 'Subject: many sessions' '' \
    "This is message $k, for m$k-a@$a and m$k-b@$b." . QUIT
done

start_agent
started=$(date +%s)
delivered() { cat "$SCRATCH"/peers/mx*.log 2>/dev/null | grep -c '"event":"message"'; }
settled() {
  [ "$(delivered)" -ge $((2 * MESSAGES)) ] && [ -z "$(ls "$QUEUE" | grep '\.pqf-')" ]
}
wait_until 100 settled || fail "every copy delivered in time ($(delivered) of $((2 * MESSAGES)))"
echo "  $MESSAGES messages, $(delivered) of $((2 * MESSAGES)) copies by MX in $(( $(date +%s) - started )) s, $SESSIONS sessions"

expect_eq "no session found Winsock shut down under it" "$(log_messages | grep -c '0x276d')" "0"
expect_eq "no queue file read back as a syntax error" "$(log_messages | grep -c 'Syntax Error')" "0"
expect_eq "no delivery failed" "$(log_messages | grep -E 'FAILURE|ERROR|SYSTEM' | head -5)" ""
expect_eq "nothing reached Failed" "$(ls "$QUEUE/Failed")" ""
expect_eq "every message was split in two" "$(log_messages | grep -c 'SUCCESS Requeued as')" "$((2 * MESSAGES))"

# Every delivered copy, by its envelope: the recipient's message number, the number the copy
# names, and whether the exchanger is the one of the recipient's domain.
node - "$SCRATCH/peers" "$DOMAINS" "${EXCHANGERS[@]}" >"$SCRATCH/copies.txt" <<'EOF'
const fs = require('fs');
const path = require('path');
const [dir, domains, ...exchangers] = process.argv.slice(2);
for (const log of fs.readdirSync(dir).filter((f) => /^mx\d+\.log$/.test(f))) {
  const peer = Number(log.match(/\d+/)[0]);
  for (const line of fs.readFileSync(path.join(dir, log), 'utf8').split('\n')) {
    if (!line) continue;
    const entry = JSON.parse(line);
    if (entry.event !== 'message') continue;
    const text = fs.readFileSync(path.join(dir, entry.file), 'latin1');
    const named = (text.match(/^X-Test-Message: (\d+)\r?$/m) || [])[1] || 'none';
    for (const to of entry.to) {
      const own = (to.match(/^m(\d+)-[ab]@/) || [])[1] || 'none';
      const d = Number((to.match(/@d(\d+)\./) || [])[1]);
      const right = d % exchangers.length === peer ? 'right' : 'wrong';
      console.log(`${to} ${own} ${named} ${right}`);
    }
  }
}
EOF
expect_eq "every recipient got exactly one copy" "$(awk '{print $1}' "$SCRATCH/copies.txt" | sort | uniq -d | head -3)" ""
expect_eq "copies delivered" "$(wc -l <"$SCRATCH/copies.txt")" "$((2 * MESSAGES))"
crossed="$(awk '$2 != $3' "$SCRATCH/copies.txt")"
expect_eq "every copy is its own recipient's message" "$(head -5 <<<"$crossed")" ""
expect_eq "every copy went to its domain's exchanger" "$(awk '$4 != "right"' "$SCRATCH/copies.txt" | head -5)" ""
expect_log_layout
stop_agent
finish
