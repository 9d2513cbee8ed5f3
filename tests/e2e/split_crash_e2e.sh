#!/bin/bash
# A crash while a message is split by recipient domain loses nothing and leaves nothing behind
# that a scan could claim: PostriderFaults.exe (the agent with fault points) ends itself right
# after creating the first group file, and, started again, after writing part of it. Each time
# the group files exist only under their writing name; the next start removes them, splits the
# original again, nothing reaches Failed and every recipient gets the whole message.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
AGENT_EXE="$BIN/PostriderFaults.exe"
WIN_AGENT="$(winpath "$AGENT_EXE")"

DNS=127.0.0.235
start_dnsmasq "$DNS" --mx-host=split-a.test,127.0.0.25,10 --mx-host=split-b.test,127.0.0.26,10 \
  --mx-host=split-c.test,127.0.0.27,10
start_smtp_peers "$SCRATCH/peers" 127.0.0.25:25:mxa:accept 127.0.0.26:25:mxb:accept 127.0.0.27:25:mxc:accept

base_settings
reg_dword UseDNS 1
set_name_server "$DNS"

# A message larger than the agent's write buffer, so that a cut write leaves part of it.
BODY=()
for k in $(seq 1 60); do BODY+=("Line $k of a message long enough to be written in several blocks."); done
split_file() {   # NAME: one recipient in each of three domains
  queue_file "$1.pqf-new" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<a-$1@split-a.test>" "RCPT TO:<b-$1@split-b.test>" "RCPT TO:<c-$1@split-c.test>" \
    DATA 'From: <alice@example.test>' 'Subject: split' '' "${BODY[@]}" . QUIT
}
# The agent process of this test (Wine shows the Windows command line).
agent_alive() { pgrep -f "$(printf '%s' "$WIN_AGENT" | sed 's/[][\\.^$*+?(){}|]/\\&/g')" >/dev/null; }
agent_gone() { ! agent_alive; }
# Group files under their queue name, in the queue folder.
queued_groups() { ls "$QUEUE" | grep -E '^crash[ab]-[0-9]+\.pqf-(new|next|busy)$'; }
# A file held back for a retry is due now (the retry delay is a minute at the least).
due_now() { [ -e "$1" ] && touch "$1"; }

# --- a crash right after the first group file was created -------------------------------------
split_file crasha
touch "$QUEUE/fault-split-created"
start_agent
wait_until 60 file_in "$QUEUE/crasha.pqf-busy" || fail "crasha claimed"
wait_until 60 agent_gone || fail "the agent ended at the fault point"
[ -e "$QUEUE/fault-split-created" ] && fail "the fault point fired"
expect_eq "created: the group file exists only under its writing name" "$(ls "$QUEUE" | grep '^crasha-')" "crasha-1.pqf-part"
expect_eq "created: no group file for a scan to claim" "$(queued_groups)" ""
expect_eq "created: the original stays busy" "$(ls "$QUEUE" | grep '^crasha\.')" "crasha.pqf-busy"
svcctl delete "$SERVICE" >/dev/null; AGENT_INSTALLED=""

# --- a crash after part of the first group file was written -------------------------------------
split_file crashb
touch "$QUEUE/fault-split-written"
start_agent
wait_until 60 file_in "$QUEUE/crashb.pqf-busy" || fail "crashb claimed"
wait_until 60 agent_gone || fail "the agent ended at the second fault point"
expect_eq "restart: the first crash's leftover was removed" "$(ls "$QUEUE" | grep '^crasha-')" ""
expect_eq "restart: the first crash's original waits for its retry" "$(ls "$QUEUE" | grep '^crasha\.')" "crasha.pqf-next"
expect_eq "written: the group file exists only under its writing name" "$(ls "$QUEUE" | grep '^crashb-')" "crashb-1.pqf-part"
size=$(stat -c %s "$QUEUE/crashb-1.pqf-part" 2>/dev/null || echo 0)
if [ "$size" -gt 0 ] && ! tail -c 6 "$QUEUE/crashb-1.pqf-part" | grep -q QUIT; then
  pass "written: the writing name holds part of the message ($size bytes)"
else fail "written: part of the message written ($size bytes)"; fi
expect_eq "written: no group file for a scan to claim" "$(queued_groups)" ""
svcctl delete "$SERVICE" >/dev/null; AGENT_INSTALLED=""

# --- started again without faults: everything is delivered once the retries are due -------------
start_agent
wait_until 30 file_in "$QUEUE/crashb.pqf-next" || fail "crashb put back for a retry"
expect_log_re "the leftover of the cut write was removed" \
  "SYSTEM: Removed unfinished split file .*crashb-1\.pqf-part"
due_now "$QUEUE/crasha.pqf-next"; due_now "$QUEUE/crashb.pqf-next"
all_sent() {
  local f
  for f in crasha crasha-1 crasha-2 crasha-3 crashb crashb-1 crashb-2 crashb-3; do
    [ -e "$QUEUE/Sent/$f.pqf-new" ] || return 1
  done
}
if ! wait_until 150 all_sent; then
  fail "every file delivered in time"
  echo "  queue: $(ls "$QUEUE" | tr '\n' ' ')"; echo "  Sent: $(ls "$QUEUE/Sent" | tr '\n' ' ')"
  echo "  log:"; log_messages | sed 's/^/    /'
fi
expect_eq "nothing reached Failed" "$(ls "$QUEUE/Failed")" ""
expect_eq "nothing left in the queue folder" "$(ls "$QUEUE" | grep -v '^Log$\|^Sent$\|^Failed$\|^Incoming$')" ""
for m in crasha crashb; do
  for d in a b c; do
    expect_contains "$m: $d-$m@split-$d.test received it" "$(peer_log "$SCRATCH/peers/mx$d.log")" "\"to\":[\"$d-$m@split-$d.test\"]"
  done
done
for d in a b c; do
  for f in "$SCRATCH"/peers/mx$d-*.eml; do
    expect_message_equal "mx$d: the whole message arrived ($(basename "$f"))" "$QUEUE/Sent/crasha.pqf-new" "$f"
  done
done
expect_log_layout
stop_agent
finish
