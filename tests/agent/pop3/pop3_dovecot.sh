#!/bin/bash
# Starts a throw-away dovecot POP3 server on loopback and runs the poll session against it
# under Wine (pop3_dovecot_test), then stops the server and runs the server-down case.
# Usage: pop3_dovecot.sh WINE_RUN TEST_EXE SOURCE_DIR
. "$(dirname "$0")/../../lib/first_line.sh"
set -u
WINE_RUN=$1 EXE=$2 HERE=$3
SKIP=77
PASSWORD="Mail-Secret-42"

if [ ! -x /usr/sbin/dovecot ] || [ ! -x /usr/lib/dovecot/pop3 ]; then
  echo "dovecot-pop3d is not installed: POP3 against a real server skipped"
  exit $SKIP
fi

. "$HERE/../../lib/dovecot.sh"
WORK=$(mktemp -d /tmp/postrider-pop3-e2e.XXXXXX)
MOUNTED=""

cleanup() {
  stop_dovecot
  [ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

start_dovecot "$WORK" "$PASSWORD" apop-box plain-box full-box || exit 1
PORT=$DOVECOT_PORT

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
