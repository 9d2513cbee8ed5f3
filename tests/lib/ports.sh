# Ports of the test peers, taken so that nothing else can have one between choosing it and
# listening on it. A port number chosen first and bound later is free for anyone meanwhile: in
# the kernel's range for outgoing connections (ip_local_port_range) any connection of a test
# running beside can get it as its own port. So:
#   - a peer of ours (Node, C++) listens on port 0 itself and reports the port it holds;
#   - hold_port VAR [PORT]: a port that must refuse connections is held bound, never listening,
#     by a helper that lives as long as the calling shell. Linux refuses connections to it, no
#     other socket can bind it, and no connection gets it as its own port;
#   - daemons that take their port from a configuration bind it themselves, which is the claim:
#     daemon_port picks one outside the range for outgoing connections, and retry_in_use starts
#     again on another when the daemon found its port in use (await_daemon tells that apart).
#   . tests/lib/ports.sh
. "$(dirname "${BASH_SOURCE[0]}")/own_jobs.sh"
PORT_IN_USE=98   # a start's status when its daemon found its address in use (EADDRINUSE)

# No SO_REUSEADDR: while the socket holds the port, every other bind of it fails.
PORT_HOLDER='
import os, socket, sys, time
held = socket.socket()
held.bind(("127.0.0.1", int(sys.argv[1])))
print(held.getsockname()[1], flush=True)
parent, end = os.getppid(), time.monotonic() + 3600
while os.getppid() == parent and time.monotonic() < end:
    time.sleep(0.2)
'

# hold_port VAR [PORT]: sets VAR to a port of 127.0.0.1 (PORT, or one the kernel picks) that is
# held bound and not listening until this shell ends (call it as it is, not in "$(...)": the
# holder ends with the shell that started it). False when the port cannot be had.
hold_port() {
  local out pid port=""
  out="$(mktemp /tmp/postrider-port.XXXXXX)"
  python3 -c "$PORT_HOLDER" "${2:-0}" </dev/null >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    read -r port <"$out" && break
    own_running "$pid" || break
    sleep 0.05
  done
  if ! [[ "$port" =~ ^[0-9]+$ ]]; then
    echo "cannot hold port ${2:-0}: $(tail -n 1 "$out")"; rm -f "$out"; end_own "$pid"; return 1
  fi
  rm -f "$out"
  printf -v "$1" '%s' "$port"
}

# daemon_port: a random port outside the range the kernel gives to outgoing connections.
daemon_port() {
  local low high below pick
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  below=$(( low - 1024 ))
  pick=$(( ((RANDOM << 15) | RANDOM) % (below + 65535 - high) ))
  if [ "$pick" -lt "$below" ]; then echo $(( 1024 + pick )); else echo $(( high + 1 + pick - below )); fi
}

# retry_in_use START [ARG...]: runs START ARG... (which picks its own port or address) until it
# succeeds or fails for another reason than PORT_IN_USE; at most 10 starts.
retry_in_use() {
  local rc
  for _ in $(seq 1 10); do
    "$@"; rc=$?
    [ "$rc" -eq "$PORT_IN_USE" ] || return "$rc"
    echo "$1: address in use, starting again" >&2
  done
  return "$rc"
}

# greets PORT TEXT: the server on 127.0.0.1:PORT greets with a line holding TEXT.
greets() {
  ( exec 3<>"/dev/tcp/127.0.0.1/$1" && read -t 5 -r line <&3 && [[ "$line" == *"$2"* ]] ) 2>/dev/null
}

# await_daemon PID PORT GREETING LOG...: waits until the daemon PID (a job of this shell)
# greets with GREETING on 127.0.0.1:PORT; a greeting no one else gives shows that the port is
# its own. 0 then; PORT_IN_USE when it ended with "Address already in use" in one of LOGs; 1
# otherwise (a daemon that does not greet in time is ended).
await_daemon() {
  local pid="$1" port="$2" greeting="$3"; shift 3
  for _ in $(seq 1 100); do
    greets "$port" "$greeting" && return 0
    own_running "$pid" || break
    sleep 0.1
  done
  end_own "$pid"; wait "$pid" 2>/dev/null
  grep -qs "Address already in use" "$@" && return "$PORT_IN_USE"
  return 1
}
