#!/bin/bash
# Starts (or stops) the real SMTP servers the client's end-to-end tests deliver to: npm
# smtp-server instances on random loopback addresses, each saving what it receives.
# Usage: e2e_peers.sh start|stop WORKDIR PEERS_DIR
TEST_NAME="smtp.peers.$1" . "$(dirname "$0")/../../lib/first_line.sh"
set -u
ACTION=$1 WORK=$2 PEERS=$3
case "$ACTION" in
  start)
    if [ ! -d "$PEERS/node_modules/smtp-server" ]; then
      echo "npm smtp-server is not installed in $PEERS (scripts/bootstrap.sh installs it)"; exit 1
    fi
    "$PEERS/stop-peers.sh" "$WORK"
    # Every extension, SIZE, AUTH optional; one recipient always refused.
    "$PEERS/start-peer.sh" "$WORK" full --name full.example --size 1000000 --user relay-user:Rel@y-Secret-7 \
      --auth-methods PLAIN,LOGIN,CRAM-MD5 --reject-rcpt refused@d.example=550 || exit 1
    # No extension at all.
    "$PEERS/start-peer.sh" "$WORK" plain --name plain.example \
      --hide PIPELINING,8BITMIME,SMTPUTF8,ENHANCEDSTATUSCODES,DSN || exit 1
    # Authentication required, with the mechanisms the client knows.
    "$PEERS/start-peer.sh" "$WORK" authreq --name authreq.example --auth-required --user relay-user:Rel@y-Secret-7 \
      --auth-methods LOGIN,CRAM-MD5 || exit 1
    # Authentication required, with a mechanism the client does not know only.
    "$PEERS/start-peer.sh" "$WORK" plainonly --name plainonly.example --auth-required \
      --user relay-user:Rel@y-Secret-7 --auth-methods PLAIN || exit 1
    ;;
  stop)
    "$PEERS/stop-peers.sh" "$WORK"
    ;;
  *) echo "usage: $0 start|stop WORKDIR PEERS_DIR"; exit 2 ;;
esac
