#!/bin/bash
# dns_peers.sh start|stop STATE_DIR: the name servers the lookup tests ask, each on UDP port 53
# of a loopback address picked at random (so parallel runs do not meet): dnsmasq with the
# records of dnsmasq.conf, and fake_dns.js for replies no real server gives. Each binds its
# address itself and starts again on another one when it is in use. The addresses go to
# STATE_DIR/dnsmasq.address and STATE_DIR/fake.address.
TEST_NAME="agent_dns_peers_${1:-}" . "$(dirname "$0")/../../lib/first_line.sh"
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../lib/ports.sh"
cmd="${1:-}"
state="${2:-}"
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }

# Whether a process runs (an ended one that nobody reaped does not count).
running() {
  [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Ends the process recorded in a pid file, only when it is still the one this script started.
stop_recorded() {
  local file="$1" marker="$2" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file" 2>/dev/null)"
  if [ -n "$pid" ] && running "$pid" && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$marker"; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do running "$pid" || break; sleep 0.1; done
  fi
  rm -f "$file"
}

stop_all() {
  stop_recorded "$state/dnsmasq.pid" "$state/dnsmasq.pid"
  stop_recorded "$state/fake.pid" "$state"
  rm -f "$state/dnsmasq.address" "$state/fake.address"
}

start_dnsmasq() {
  retry_in_use dnsmasq_on_new_address && return 0
  echo "dns_peers: dnsmasq did not start (see $state/dnsmasq.out)" >&2
  return 1
}
# One start on a new address; dnsmasq returns once it serves, or failed.
dnsmasq_on_new_address() {
  local address="127.53.$((RANDOM % 254 + 1)).$((RANDOM % 254 + 1))"
  if /usr/sbin/dnsmasq --conf-file="$here/dnsmasq.conf" --listen-address="$address" --port=53 \
       --bind-interfaces --no-resolv --no-hosts --pid-file="$state/dnsmasq.pid" \
       --log-facility="$state/dnsmasq.log" --log-queries </dev/null >"$state/dnsmasq.out" 2>&1; then
    echo "$address" >"$state/dnsmasq.address"
    return 0
  fi
  grep -q "Address already in use" "$state/dnsmasq.out" && return "$PORT_IN_USE"
  return 1
}

start_fake() {
  node "$here/fake_dns.js" "$state" </dev/null >>"$state/fake.out" 2>&1 &
  echo $! >"$state/fake.pid"
  for _ in $(seq 100); do
    [ -s "$state/fake.address" ] && return 0
    running "$(cat "$state/fake.pid")" || break
    sleep 0.1
  done
  echo "dns_peers: fake_dns.js did not start (see $state/fake.out)" >&2
  return 1
}

case "$cmd" in
  start)
    mkdir -p "$state"
    stop_all
    start_dnsmasq && start_fake || { stop_all; exit 1; }
    echo "dnsmasq on $(cat "$state/dnsmasq.address"), fake on $(cat "$state/fake.address")"
    ;;
  stop)
    stop_all
    ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
