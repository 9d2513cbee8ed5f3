#!/bin/bash
# Queue files of every name the file system holds, in the whole agent run as a service with
# real deliveries (npm smtp-server): a name with CJK characters and names whose busy path passes
# 260 characters (the queue folder at its 231-character limit) are each delivered once and
# filed in Sent under their own names; a name the scan cannot take costs one log line, not one
# per pass; a read-only file is delivered once and never queued again.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

PEERS="$SCRATCH/peers"
start_smtp_peers "$PEERS" 127.0.0.1:0:names:accept
GOOD=$(peer_port "$PEERS" names)

# A queue folder whose Windows name is exactly 231 characters long, the longest the agent takes.
DEEP="$QUEUE"
while [ "$(winpath "$DEEP" | wc -c)" -lt 200 ]; do DEEP="$DEEP/q23456789012345678901234"; done
pad=$(( 231 - $(winpath "$DEEP/" | wc -c) ))
DEEP="$DEEP/$(head -c "$pad" /dev/zero | tr '\0' 'z')"
mkdir -p "$DEEP/Log"
expect_eq "the queue folder's name has 231 characters" "$(winpath "$DEEP" | wc -c)" "231"
QUEUE="$DEEP"
LOG="$QUEUE/Log/Postrider.log"

base_settings
reg_dword UseDNS 0

body() {   # RECIPIENT-LOCAL-PART
  printf '%s\r\n' "HOST 127.0.0.1:$GOOD" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<$1@example.test>" DATA "${MESSAGE_LINES[@]}" QUIT
}
# put NAME RECIPIENT: a queue file, written beside the queue and moved in whole.
put() { body "$2" >"$SCRATCH/put.tmp"; mv "$SCRATCH/put.tmp" "$QUEUE/$1"; }
# How many messages for RECIPIENT the server took.
received() { grep -c "\"$1@example.test\"" "$PEERS/names.log" 2>/dev/null; }
delivered_once() { [ "$(received "$1")" = 1 ]; }
# Windows characters of a name's full path.
win_length() { winpath "$1" | wc -c; }

CJK="mail-日本語"
name_of() { head -c "$1" /dev/zero | tr '\0' "$2"; }
B20="$(name_of 20 b)"
B47="$(name_of 47 c)"
B48="$(name_of 48 d)"
put "$CJK.pqf-new" cjk
put "$B20.pqf-new" twenty
put "$B47.pqf-new" fortyseven
put "$B48.pqf-new" bad
expect_eq "the 20-character name's busy path passes 260 characters" \
  "$(( $(win_length "$QUEUE/$B20.pqf-busy") > 260 ))" "1"
expect_eq "the 47-character name's busy path passes 260 characters" \
  "$(( $(win_length "$QUEUE/$B47.pqf-busy") > 260 ))" "1"

start_agent
FROM="From:<alice@example.test>"

wait_until 30 file_in "$QUEUE/Sent/$CJK.pqf-new" || fail "the CJK name is filed in Sent under its own name"
wait_until 30 file_in "$QUEUE/Sent/$B20.pqf-new" || fail "the 20-character name is filed in Sent"
wait_until 30 file_in "$QUEUE/Sent/$B47.pqf-new" || fail "the 47-character name is filed in Sent"
wait_until 10 delivered_once cjk || fail "the CJK name's message is delivered"
wait_until 10 delivered_once twenty || fail "the 20-character name's message is delivered"
wait_until 10 delivered_once fortyseven || fail "the 47-character name's message is delivered"
# The log is written in the system's ANSI code page (a single-byte one in the test prefix): the
# three CJK characters as their best fit, one byte each. Counted in bytes, not characters.
expect_eq "the CJK name's delivery is logged under its name as the code page has it" \
  "$(log_messages | LC_ALL=C grep -cxE "File:mail-[^ ]{3} $FROM To:<cjk@example.test> SUCCESS: Sending to 127\.0\.0\.1:$GOOD \[names\]: 250 Message queued as names-[0-9]+\.eml")" "1"
expect_log_re "the 47-character name's delivery is logged" \
  "File:$B47 $FROM To:<fortyseven@example.test> SUCCESS: Sending to .*"
expect_not_contains "no file is stuck in the long folder" "$(log_messages)" "modtime"

# Further passes with the bad name in place: each file below is put only once the one before it
# was delivered, so each delivery proves a scan that saw the bad name again.
for n in 1 2 3; do
  put "later$n.pqf-new" "later$n"
  wait_until 30 file_in "$QUEUE/Sent/later$n.pqf-new" || fail "later file $n is delivered"
done
expect_eq "the name the scan cannot take is logged once" \
  "$(log_messages | grep -c "emq_check_spool(): Unacceptable filename: $B48.pqf-new")" "1"
expect_eq "the bad name stays where it is" "$(ls "$QUEUE" | grep -c "^$B48.pqf-new$")" "1"

# A read-only file with DeleteOnSuccess 1: delivered, deleted, never delivered again.
reg_dword DeleteOnSuccess 1
reread_settings
body readonly >"$SCRATCH/readonly.tmp"
chmod a-w "$SCRATCH/readonly.tmp"   # Wine shows a file without write bits as read-only
mv "$SCRATCH/readonly.tmp" "$QUEUE/readonly.pqf-new"
wait_until 30 delivered_once readonly || fail "the read-only file's message is delivered"
wait_until 10 eval '! ls "$QUEUE" | grep -q "^readonly\."' || fail "the read-only file leaves the queue"
for n in 4 5 6; do
  put "later$n.pqf-new" "later$n"
  wait_until 30 delivered_once "later$n" || fail "later file $n is delivered"
  wait_until 10 eval "! file_in \"$QUEUE/later$n.pqf-busy\"" || fail "later file $n is done"
done
expect_eq "the read-only file's message reached its recipient once" "$(received readonly)" "1"
expect_not_contains "the read-only file's delete did not fail" "$(log_messages)" "remove FAILED"
expect_eq "the queue holds only the bad name" "$(cd "$QUEUE" && ls -p | grep -v / | tr '\n' ' ')" "$B48.pqf-new "

expect_eq "each message was delivered once" "$(grep -c '"event":"message"' "$PEERS/names.log")" "10"
expect_log_layout
stop_agent
finish
