#!/bin/bash
# stop-peers.sh ends the peers start-peer.sh recorded and nothing else: a peer that ended by
# itself leaves a pid file whose number may belong to another program by now.
. "$(dirname "$0")/../lib/first_line.sh"
. "$(dirname "$0")/../lib/own_jobs.sh"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d /tmp/postrider-stop-peers.XXXXXX)"
sleep 60 </dev/null >/dev/null 2>&1 &
STRANGER=$!
trap 'end_own "$STRANGER"; rm -rf "$WORK"' EXIT
result=0
check() { if "${@:2}"; then echo "ok: $1"; else echo "FAIL: $1"; result=1; fi; }

"$HERE/start-peer.sh" "$WORK" live --lifetime 60 >/dev/null || { echo "FAIL: the peer did not start"; exit 1; }
PEER=$(cat "$WORK/live.pid")
echo "$STRANGER" >"$WORK/ended.pid"   # a peer that ended, its number taken by a stranger
"$HERE/stop-peers.sh" "$WORK"
# Ended: no such process, or one that ended and waits for its parent to collect it.
gone() { ! [ -r "/proc/$1/stat" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }
check "the recorded peer is stopped" gone "$PEER"
check "a stranger named by a stale pid file runs on" own_running "$STRANGER"
check "both pid files are removed" test ! -e "$WORK/live.pid" -a ! -e "$WORK/ended.pid"
exit $result
