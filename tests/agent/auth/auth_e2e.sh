#!/bin/bash
# Starts a real SMTP server on loopback (npm smtp-server, or Exim with its NTLM authenticator)
# with one account and runs the client mechanisms against it under Wine.
# Usage: auth_e2e.sh smtp-server|exim WINE_RUN TEST_EXE SOURCE_DIR PEERS_DIR
TEST_NAME="auth_e2e_$1" . "$(dirname "$0")/../../lib/first_line.sh"
set -u
MODE=$1 WINE_RUN=$2 EXE=$3 HERE=$4 PEERS=$5
SKIP=77
. "$HERE/../../lib/ports.sh"
WORK=$(mktemp -d /tmp/postrider-auth-e2e.XXXXXX)
chmod 755 "$WORK"   # Exim drops to its own user for logging
PEER_PID=""
ACCOUNT_USER="relay-user"
ACCOUNT_PASS="Rel@y-Secret-7"

cleanup() {
  [ -n "$PEER_PID" ] && end_own "$PEER_PID" && wait "$PEER_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# One start of Exim on a new port; ready when it greets as this server alone does.
exim_on_daemon_port() {
  local greeting="exim-$$-$RANDOM ready"
  PORT=$(daemon_port)
  sed -e "s|@DIR@|$WORK|g" -e "s|@PORT@|$PORT|g" -e "s|@USER@|$ACCOUNT_USER|g" -e "s|@GREETING@|$greeting|g" \
      -e "s|@PASSWORD@|$ACCOUNT_PASS|g" "$HERE/exim_ntlm.conf.in" >"$WORK/exim.conf"
  rm -f "$WORK"/log/*
  /usr/sbin/exim4 -C "$WORK/exim.conf" -bdf -oX "$PORT" >"$WORK/peer.log" 2>&1 &
  PEER_PID=$!
  await_daemon "$PEER_PID" "$PORT" "$greeting" "$WORK/peer.log" "$WORK/log/mainlog" "$WORK/log/paniclog"
}

case "$MODE" in
  smtp-server)
    if [ ! -d "$PEERS/node_modules/smtp-server" ]; then
      echo "npm smtp-server is not installed in $PEERS"; exit 1
    fi
    node "$HERE/auth_smtp_peer.js" "$PEERS" "$WORK/port" "$ACCOUNT_USER" "$ACCOUNT_PASS" >"$WORK/peer.log" 2>&1 &
    PEER_PID=$!
    # The port file appears once the server listens on the port it names.
    for _ in $(seq 1 100); do [ -s "$WORK/port" ] && break; own_running "$PEER_PID" || break; sleep 0.1; done
    PORT=$(cat "$WORK/port" 2>/dev/null)
    [ -n "$PORT" ] || { echo "smtp-server did not start"; cat "$WORK/peer.log"; exit 1; }
    export AUTH_SMTP_PORT=$PORT
    FILTER="SmtpServerPeer.*"
    ;;
  exim)
    if [ ! -x /usr/sbin/exim4 ]; then
      echo "exim4 (Debian exim4-daemon-heavy) is not installed: NTLM against a real server skipped"
      exit $SKIP
    fi
    mkdir -p "$WORK/spool" "$WORK/log"
    chown -R Debian-exim "$WORK/spool" "$WORK/log" 2>/dev/null
    retry_in_use exim_on_daemon_port || { echo "exim did not start"; cat "$WORK/peer.log" "$WORK"/log/* 2>/dev/null; exit 1; }
    export AUTH_EXIM_PORT=$PORT
    FILTER="EximPeer.*"
    ;;
  *) echo "unknown mode $MODE"; exit 2 ;;
esac

export AUTH_USER=$ACCOUNT_USER AUTH_PASS=$ACCOUNT_PASS
"$WINE_RUN" "$EXE" --gtest_filter="$FILTER" >"$WORK/client.log" 2>&1 </dev/null
rc=$?
cat "$WORK/client.log"
# A filter that matches no case would pass without a session.
grep -q '^\[==========\] Running [1-9]' "$WORK/client.log" || { echo "no case matched $FILTER"; rc=1; }
echo "--- server side"
cat "$WORK/peer.log" "$WORK"/log/mainlog 2>/dev/null
exit $rc
