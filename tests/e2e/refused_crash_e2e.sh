#!/bin/bash
# A crash while the recipients a server refused are put into files of their own loses none of
# them: PostriderFaults.exe (the agent with fault points) ends itself right after creating the
# first such file, and, started again, right after both files were named but before the file
# delivered so far was finished. Started again without faults, every recipient the server takes
# gets the message (some twice, which a crash allows), the one refused for good is in Failed,
# and nothing is left in the queue.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
AGENT_EXE="$BIN/PostriderFaults.exe"
WIN_AGENT="$(winpath "$AGENT_EXE")"

start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:picky:rcptrules
PORT=$(peer_port "$SCRATCH/peers" picky)
base_settings
mkdir -p "$QUEUE/Sent" "$QUEUE/Failed"

refused_file() {   # NAME: one recipient taken, one refused for now, one refused for good
  queue_file "$1.pqf-new" "HOST 127.0.0.1:$PORT" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<ok-$1@picky.test>" "RCPT TO:<temp-$1@picky.test>" "RCPT TO:<perm-$1@picky.test>" \
    DATA "${MESSAGE_LINES[@]}" QUIT
}
agent_alive() { pgrep -f "$(printf '%s' "$WIN_AGENT" | sed 's/[][\\.^$*+?(){}|]/\\&/g')" >/dev/null; }
agent_gone() { ! agent_alive; }
# A file held back for a retry is due now (the retry delay is a minute at the least).
due_now() { [ -e "$1" ] && touch "$1"; }
# The recipients a peer took, one a line, each as often as it received the message.
taken() { grep -o '"to":\[[^]]*\]' "$SCRATCH/peers/picky.log" 2>/dev/null | grep -o '"[^"]*@[^"]*"' | tr -d '"' | sort; }

# --- a crash right after the first file of the refused recipients was created ------------------
refused_file crashc
touch "$QUEUE/fault-split-created"
start_agent
wait_until 60 agent_gone || fail "the agent ended at the fault point"
[ -e "$QUEUE/fault-split-created" ] && fail "the fault point fired"
expect_eq "created: the new file exists only under its writing name" "$(ls "$QUEUE" | grep '^crashc-')" "crashc-1.pqf-part"
expect_eq "created: the original stays busy" "$(ls "$QUEUE" | grep '^crashc\.')" "crashc.pqf-busy"
expect_eq "created: nothing in Failed yet" "$(ls "$QUEUE/Failed")" ""
svcctl delete "$SERVICE" >/dev/null; AGENT_INSTALLED=""

# --- a crash after both files were named, before the original was finished ---------------------
refused_file crashd
touch "$QUEUE/fault-refused-filed"
start_agent
wait_until 60 file_in "$QUEUE/crashd.pqf-busy" || fail "crashd claimed"
wait_until 60 agent_gone || fail "the agent ended at the second fault point"
expect_eq "restart: the first crash's leftover was removed" "$(ls "$QUEUE" | grep '^crashc-')" ""
expect_eq "filed: the recipients refused for now wait in their file" "$(ls "$QUEUE" | grep '^crashd-')" "crashd-1.pqf-new"
expect_eq "filed: the one refused for good is in Failed" "$(ls "$QUEUE/Failed")" "crashd-2.pqf-new"
expect_eq "filed: the original stays busy" "$(ls "$QUEUE" | grep '^crashd\.')" "crashd.pqf-busy"
svcctl delete "$SERVICE" >/dev/null; AGENT_INSTALLED=""

# --- started again without faults --------------------------------------------------------------
start_agent
settled() {
  due_now "$QUEUE/crashc.pqf-next"; due_now "$QUEUE/crashd.pqf-next"
  [ -z "$(ls "$QUEUE" | grep -v '^Log$\|^Sent$\|^Failed$')" ]
}
wait_until 120 settled || { fail "every file settled in time"; echo "  queue: $(ls "$QUEUE" | tr '\n' ' ')"; log_messages | sed 's/^/    /'; }
got="$(taken)"
for m in crashc crashd; do
  for r in ok temp; do
    expect_contains "$m: $r-$m received it" "$got" "$r-$m@picky.test"
  done
  expect_not_contains "$m: perm-$m never received it" "$got" "perm-$m@picky.test"
  expect_contains "$m: perm-$m is in a file in Failed" "$(cat "$QUEUE"/Failed/* | tr -d '\r')" "RCPT TO:<perm-$m@picky.test>"
done
expect_eq "only files with recipients refused for good are in Failed" \
  "$(cat "$QUEUE"/Failed/* | tr -d '\r' | grep '^RCPT' | grep -vc 'perm-')" "0"
for f in "$SCRATCH"/peers/picky-*.eml; do
  expect_message_equal "the whole message arrived ($(basename "$f"))" "$QUEUE/Sent/crashc.pqf-new" "$f"
done
expect_log_layout
stop_agent
finish
