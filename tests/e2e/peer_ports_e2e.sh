#!/bin/bash
# Test peers cannot lose their ports. A port chosen free, closed and listened on later is free
# for anyone meanwhile: here a stranger binds it (as a connection of another test would) and
# the peer cannot start. A peer that listens on port 0 and reports its port, a port held closed
# (tests/lib/ports.sh) and a daemon that binds its own port, starting again on another when it
# is in use, keep theirs.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/../lib/dovecot.sh"

# --- A port chosen before, taken in the gap: the peer cannot listen on it. (The stranger's own
# bind comes after a gap too, and may find the port taken by someone else: a few tries.)
for _ in 1 2 3 4 5; do
  PICKED=$(node -e "const s=require('net').createServer();s.listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
  hold_port STRANGER "$PICKED" >/dev/null && break
done
expect_eq "a stranger holds the port chosen before" "${STRANGER:-}" "$PICKED"
mkdir -p "$SCRATCH/old"
OLD="$(timeout 10 node "$E2E_HERE/peers/smtp_peer.js" "$PEERS_DIR" "$SCRATCH/old" "127.0.0.1:$PICKED:old:accept" 2>&1)"
expect_contains "the peer on the port chosen before does not start" "$OLD" "old 127.0.0.1:$PICKED: listen EADDRINUSE"

# --- The peer takes its port from the system and reports it: the stranger changes nothing.
start_smtp_peers "$SCRATCH/new" 127.0.0.1:0:new:accept
NEW=$(peer_port "$SCRATCH/new" new)
[[ "$NEW" =~ ^[1-9][0-9]*$ ]] && pass "the peer reports its port" || fail "the peer reports its port: '$NEW'"
greets "$NEW" "220 new ESMTP" && pass "the reported port reaches the peer" || fail "the reported port reaches the peer"

# --- A port held closed refuses connections, and no server can listen on it.
hold_port CLOSED || exit 1
(exec 3<>"/dev/tcp/127.0.0.1/$CLOSED") 2>/dev/null && fail "a held port refuses connections" || pass "a held port refuses connections"
expect_eq "no server can listen on a held port" \
  "$(node -e "require('net').createServer().on('error',e=>console.log(e.code)).listen($CLOSED,'127.0.0.1',()=>{console.log('listening');process.exit(0)})")" \
  EADDRINUSE
# The holder ends with the shell that started it.
( hold_port GONE && echo "$GONE" >"$SCRATCH/gone" )
can_bind() { node -e "require('net').createServer().on('error',()=>process.exit(1)).listen($1,'127.0.0.1',()=>process.exit(0))"; }
wait_until 5 can_bind "$(cat "$SCRATCH/gone")" && pass "a held port is free again once its shell ended" \
  || fail "a held port is free again once its shell ended"

# --- A daemon binds its own port; one in use makes it start again on another. The first port
# handed out is the SMTP peer's above: a listener there greets, but not as the daemon does.
have_dovecot || { echo "dovecot-pop3d is not installed"; exit 1; }
echo "$NEW" >"$SCRATCH/first"
eval "any_$(declare -f daemon_port)"
daemon_port() { if [ -s "$SCRATCH/first" ]; then cat "$SCRATCH/first"; : >"$SCRATCH/first"; else any_daemon_port; fi; }
trap 'stop_dovecot; e2e_cleanup' EXIT
start_dovecot "$SCRATCH/dovecot" secret box 2>"$SCRATCH/retries"; expect_eq "dovecot starts" "$?" 0
expect_contains "the start on the taken port was seen and made again" "$(cat "$SCRATCH/retries")" "address in use, starting again"
greets "$DOVECOT_PORT" "+OK dovecot-$$-" && pass "dovecot greets on the port it reports" || fail "dovecot greets on the port it reports"

finish
