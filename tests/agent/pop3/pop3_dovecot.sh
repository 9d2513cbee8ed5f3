#!/bin/bash
# Starts a throw-away dovecot POP3 server on loopback and runs the poll session against it
# under Wine (pop3_dovecot_test), then stops the server and runs the server-down case.
# Usage: pop3_dovecot.sh WINE_RUN TEST_EXE SOURCE_DIR
set -u
WINE_RUN=$1 EXE=$2 HERE=$3
SKIP=77
ADDRESS=127.0.0.1
PASSWORD="Mail-Secret-42"
MAIL_UID=65534   # mail processes may not run as root: the maildirs belong to nobody

if [ ! -x /usr/sbin/dovecot ] || [ ! -x /usr/lib/dovecot/pop3 ]; then
  echo "dovecot-pop3d is not installed: POP3 against a real server skipped"
  exit $SKIP
fi

WORK=$(mktemp -d /tmp/postrider-pop3-e2e.XXXXXX)
chmod 755 "$WORK"
DOVECOT_PID=""
MOUNTED=""

stop_dovecot() {
  [ -z "$DOVECOT_PID" ] && return
  kill "$DOVECOT_PID" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$DOVECOT_PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$DOVECOT_PID" 2>/dev/null
  wait "$DOVECOT_PID" 2>/dev/null
  DOVECOT_PID=""
}

cleanup() {
  stop_dovecot
  [ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# A port in the dynamic range on which nothing answers now.
free_port() {
  local port
  for _ in $(seq 1 100); do
    port=$((30000 + RANDOM % 30000))
    if ! (exec 3<>/dev/tcp/$ADDRESS/$port) 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}

# Bounded wait until the server accepts connections.
wait_listening() {
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/$ADDRESS/"$1") 2>/dev/null && return 0
    kill -0 "$DOVECOT_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

PORT=$(free_port)
mkdir -p "$WORK/run" "$WORK/state"
: >"$WORK/passwd"
for user in apop-box plain-box full-box; do
  mkdir -p "$WORK/mail/$user/new" "$WORK/mail/$user/cur" "$WORK/mail/$user/tmp"
  echo "$user:{PLAIN}$PASSWORD:$MAIL_UID:$MAIL_UID::$WORK/mail/$user" >>"$WORK/passwd"
done
chown -R "$MAIL_UID:$MAIL_UID" "$WORK/mail"
sed -e "s|@WORK@|$WORK|g" -e "s|@PORT@|$PORT|g" -e "s|@ADDRESS@|$ADDRESS|g" \
    "$HERE/dovecot.conf.in" >"$WORK/dovecot.conf"

/usr/sbin/dovecot -F -c "$WORK/dovecot.conf" >"$WORK/dovecot.out" 2>&1 &
DOVECOT_PID=$!
if ! wait_listening "$PORT"; then
  echo "dovecot did not start"
  cat "$WORK/dovecot.out" "$WORK/dovecot.log" 2>/dev/null
  exit 1
fi

export POP3_E2E_PORT=$PORT POP3_E2E_WORK=$WORK
# A small file system for the Incoming folder of the failed-store case, where mounting works.
SMALL="$WORK/small-incoming"
mkdir -p "$SMALL"
if mount -t tmpfs -o size=64k tmpfs "$SMALL" 2>/dev/null; then
  MOUNTED=$SMALL
  export POP3_E2E_SMALL_INCOMING=$SMALL
else
  echo "no tmpfs mount here: the failed-store case is skipped"
fi

rc=0
run_phase() {
  "$WINE_RUN" "$EXE" --gtest_filter="$1" >"$WORK/phase.log" 2>&1 </dev/null || rc=1
  cat "$WORK/phase.log"
}

run_phase "Pop3Dovecot.*-Pop3Dovecot.ServerDown*"
stop_dovecot
run_phase "Pop3Dovecot.ServerDown*"

if [ $rc -ne 0 ]; then
  echo "--- dovecot log"
  cat "$WORK/dovecot.out" "$WORK/dovecot.log" 2>/dev/null
fi
exit $rc
