#!/bin/bash
# Stops every peer that start-peer.sh started in WORKDIR (by the process ids it recorded).
# Usage: stop-peers.sh WORKDIR
set -u
WORK=$1
# Running, and not merely a zombie left for a reaper.
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]; }
# Still the peer that recorded itself there: a peer ends by itself after its lifetime, and its
# number soon goes to another process (on a busy machine, another test's program).
ours() { alive "$1" && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "--pid-file $2"; }
for pidfile in "$WORK"/*.pid; do
  [ -f "$pidfile" ] || continue
  pid=$(cat "$pidfile")
  ours "$pid" "$pidfile" || { rm -f "$pidfile"; continue; }
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 30); do alive "$pid" || break; sleep 0.1; done
  ours "$pid" "$pidfile" && kill -9 "$pid" 2>/dev/null
  rm -f "$pidfile"
done
exit 0
