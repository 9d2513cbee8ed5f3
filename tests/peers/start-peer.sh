#!/bin/bash
# Starts smtp-peer.js in the background on a free loopback address and waits until it listens.
# Usage: start-peer.sh WORKDIR NAME [smtp-peer.js options...]
# Leaves WORKDIR/NAME.pid, WORKDIR/NAME.port, WORKDIR/NAME.addr ("127.0.0.x:port"), the
# message folder WORKDIR/NAME/ and the log WORKDIR/NAME.log. Stop it with stop-peers.sh.
set -u
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK=$1 NAME=$2
shift 2
mkdir -p "$WORK"
rm -rf "${WORK:?}/$NAME" "$WORK/$NAME".{pid,port,addr,log,out}
# A random 127.0.0.x (x from 2 to 250) and a port the kernel picks: free by construction.
HOST="127.0.0.$(( (RANDOM % 249) + 2 ))"
node "$HERE/smtp-peer.js" --host "$HOST" --dir "$WORK/$NAME" --port-file "$WORK/$NAME.port" \
  --pid-file "$WORK/$NAME.pid" --log "$WORK/$NAME.log" "$@" >"$WORK/$NAME.out" 2>&1 </dev/null &
PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/$NAME.port" ] && [ -s "$WORK/$NAME.pid" ] && break
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$WORK/$NAME.port" ]; then
  echo "smtp peer $NAME did not start:"; cat "$WORK/$NAME.out"
  kill "$PID" 2>/dev/null
  exit 1
fi
printf '%s:%s' "$HOST" "$(cat "$WORK/$NAME.port")" >"$WORK/$NAME.addr"
echo "smtp peer $NAME on $(cat "$WORK/$NAME.addr")"
