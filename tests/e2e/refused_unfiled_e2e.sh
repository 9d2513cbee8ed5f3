#!/bin/bash
# Recipients a server refuses whose own file cannot be written or named: the recipients the
# server took get the message once, however long that lasts. The queue folder is a small tmpfs
# (root or CAP_SYS_ADMIN; else SKIP). Phase 1, the disk full: two files, each to two recipients
# the server takes and one it refuses (452 for one file, 550 for the other), wait through
# several retry periods. Phase 2, the disk freed and Failed removed: the one refused for now is
# filed and delivered once; the one refused for good waits, beside a third file whose refused
# recipient finds no Failed folder either. Phase 3, Failed back: both are filed there.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
SKIP=77
export PEER_LIFETIME_MS=280000

DISK="$SCRATCH/disk"
mkdir -p "$DISK" "$SCRATCH/log"
if ! mount -t tmpfs -o size=2m tmpfs "$DISK" 2>"$SCRATCH/mount.err"; then
  echo "SKIP refused_unfiled_e2e: no small file system can be mounted here ($(tr -s "\n" " " <"$SCRATCH/mount.err")): not run, not passed"
  exit $SKIP
fi
cleanup_disk() {
  [ -n "$AGENT_INSTALLED" ] && stop_agent >/dev/null 2>&1
  umount "$DISK" 2>/dev/null || umount -l "$DISK"
  e2e_cleanup
}
trap cleanup_disk EXIT
# The queue on the small disk; the activity log beside it, so that its lines are written all along.
QUEUE="$DISK/queue"
LOG="$QUEUE/Log/Postrider.log"
mkdir -p "$QUEUE/Sent" "$QUEUE/Failed"
ln -s "$SCRATCH/log" "$QUEUE/Log"

start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:gate:gate
PORT=$(peer_port "$SCRATCH/peers" gate)
base_settings
FROM="From:<alice@example.test>"

# A message of about 200 KB: the disk takes the files, not a copy of one of them.
BODY=()
for i in $(seq 1 2500); do BODY+=("line $i of a long message, long enough to fill the small disk soon"); done
# drop NAME RECIPIENT...: a queue file to the recipients, written under a name no scan takes and
# then named (on the small disk itself, so the rename is whole).
drop() {
  local name="$1"; shift
  local rcpts=()
  for r in "$@"; do rcpts+=("RCPT TO:<$r@gate.test>"); done
  printf '%s\r\n' "HOST 127.0.0.1:$PORT" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "${rcpts[@]}" DATA 'From: <alice@example.test>' "Subject: $name" '' "${BODY[@]}" . QUIT \
    >"$QUEUE/$name.writing"
  mv "$QUEUE/$name.writing" "$QUEUE/$name.pqf-new"
}
# How often each recipient got the message: "COUNT ADDRESS" lines, sorted.
received() {
  grep -o '"to":\[[^]]*\]' "$SCRATCH/peers/gate.log" 2>/dev/null | grep -o '"[^"]*@[^"]*"' |
    tr -d '"' | sort | uniq -c | awk '{ print $1 " " $2 }'
}
received_by() { received | awk -v who="$1@gate.test" '$2 == who { print $1 }'; }
# tries NAME: how many times the agent tried to write NAME's file of refused recipients.
tries() { log_messages | grep -c "SYSTEM: Requeue #1 .*\\\\$1-1\\.pqf-part"; }
at_least_tries() { [ "$(tries "$1")" -ge "$2" ]; }
queue_left() { ls "$QUEUE" | grep -v '^Log$\|^Sent$\|^Failed$\|^filler$'; }

# --- phase 1: the disk full --------------------------------------------------------------------
drop full452 ok1-a ok2-a temp-a
drop full550 ok1-b ok2-b perm-b
free=$(df -B1 --output=avail "$DISK" | tail -1)
head -c $(( free - 65536 )) /dev/zero >"$QUEUE/filler"
start_agent
# The filing fails at every try; three tries span at least two retry periods.
wait_until 90 at_least_tries full452 3 || fail "full disk: three tries at filing full452's refused recipient"
wait_until 30 at_least_tries full550 3 || fail "full disk: three tries at filing full550's refused recipient"
for r in ok1-a ok2-a ok1-b ok2-b; do
  expect_eq "full disk: $r got the message once" "$(received_by $r)" "1"
done
expect_eq "full disk: the refused ones got nothing" "$(received_by temp-a)$(received_by perm-b)" ""
expect_eq "full disk: both files stay busy, nothing else is left" "$(queue_left | sort)" \
  "full452.pqf-busy
full550.pqf-busy"
expect_log "full disk: the one refused for good is named with the server's reply" \
  "File:full550 $FROM To:<perm-b@gate.test> ERROR: Sending to 127.0.0.1:$PORT [gate]: 550 5.1.1 no such user here"
expect_log "full disk: the one refused for good waits" \
  "File:full550 $FROM To:<perm-b@gate.test> SYSTEM: Refused recipients wait in $(winpath "$QUEUE")\\full550.pqf-busy"
expect_log "full disk: the one refused for now waits" \
  "File:full452 $FROM To:<temp-a@gate.test> SYSTEM: Refused recipients wait in $(winpath "$QUEUE")\\full452.pqf-busy"

# --- phase 2: room again, the gate open, Failed removed, a third file ---------------------------
mv "$QUEUE/Failed" "$SCRATCH/failed-aside"
rm -f "$QUEUE/filler"
touch "$SCRATCH/peers/gate.open"
drop nofailed ok-c perm-c
temp_served() { [ "$(received_by temp-a)" = 1 ] && [ -e "$QUEUE/Sent/full452-1.pqf-new" ]; }
wait_until 60 temp_served || fail "room again: the one refused for now delivered"
wait_until 60 at_least_tries nofailed 3 || fail "no Failed folder: three tries at filing nofailed's refused recipient"
wait_until 30 at_least_tries full550 5 || fail "no Failed folder: full550's refused recipient tried again"
expect_eq "room again: full452 went to Sent" "$(ls "$QUEUE/Sent" | grep -c '^full452\.pqf-new$')" "1"
for r in ok1-a ok2-a temp-a ok1-b ok2-b ok-c; do
  expect_eq "no Failed folder: $r got the message once" "$(received_by $r)" "1"
done
expect_eq "no Failed folder: the ones refused for good wait in their busy files" "$(queue_left | sort)" \
  "full550.pqf-busy
nofailed.pqf-busy"

# --- phase 3: Failed back ----------------------------------------------------------------------
mv "$SCRATCH/failed-aside" "$QUEUE/Failed"
settled() { [ -z "$(queue_left)" ] && [ -e "$QUEUE/Failed/full550-1.pqf-new" ] && [ -e "$QUEUE/Failed/nofailed-1.pqf-new" ]; }
wait_until 60 settled || { fail "Failed back: every file settled"; echo "  queue: $(queue_left | tr '\n' ' ')"; }
expect_eq "Failed back: each refused for good in a Failed file of its own, once" \
  "$(ls "$QUEUE/Failed" | sort)" "full550-1.pqf-new
nofailed-1.pqf-new"
expect_eq "Failed back: full550's Failed file holds just its refused recipient" \
  "$(tr -d '\r' <"$QUEUE/Failed/full550-1.pqf-new" | grep '^RCPT')" "RCPT TO:<perm-b@gate.test>"
expect_eq "Failed back: the originals went to Sent" "$(ls "$QUEUE/Sent" | sort)" "full452-1.pqf-new
full452.pqf-new
full550.pqf-new
nofailed.pqf-new"
expect_log "Failed back: the Failed file is named in the log" \
  "File:full550 $FROM To:<perm-b@gate.test> ERROR Failed as $(winpath "$QUEUE")\\Failed\\full550-1.pqf-new"
expect_eq "every recipient the server took got the message exactly once" "$(received)" "1 ok-c@gate.test
1 ok1-a@gate.test
1 ok1-b@gate.test
1 ok2-a@gate.test
1 ok2-b@gate.test
1 temp-a@gate.test"
expect_eq "no part file is left" "$(find "$DISK" -name '*.pqf-part')" ""
echo "tries at filing while it failed: full452 $(tries full452), full550 $(tries full550), nofailed $(tries nofailed)"
expect_log_layout
stop_agent
finish
