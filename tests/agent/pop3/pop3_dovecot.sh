#!/bin/bash
# Starts a throw-away dovecot POP3 server on loopback and runs the poll session against it
# under Wine (pop3_dovecot_test), then stops the server and runs the server-down case against a
# port held closed.
# With small-store it runs only the failed-store case, whose Incoming folder lies on a small
# tmpfs: where none can be mounted, that run is a skip (exit 77), not a pass.
# Usage: pop3_dovecot.sh WINE_RUN TEST_EXE SOURCE_DIR [small-store]
TEST_NAME="pop3_dovecot${4:+ $4}" . "$(dirname "$0")/../../lib/first_line.sh"
set -u
WINE_RUN=$1 EXE=$2 HERE=$3 MODE=${4:-}
SKIP=77
PASSWORD="Mail-Secret-42"
SMALL_STORE_CASE="Pop3Dovecot.AFailedStore*"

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

if [ "$MODE" == small-store ]; then
  SMALL="$WORK/small-incoming"
  mkdir -p "$SMALL"
  if ! mount -t tmpfs -o size=64k tmpfs "$SMALL" 2>"$WORK/mount.err"; then
    echo "no tmpfs can be mounted here: the failed-store case is skipped ($(cat "$WORK/mount.err"))"
    exit $SKIP
  fi
  MOUNTED=$SMALL
  export POP3_E2E_SMALL_INCOMING=$SMALL
fi

start_dovecot "$WORK" "$PASSWORD" apop-box plain-box full-box || exit 1
PORT=$DOVECOT_PORT
export POP3_E2E_PORT=$PORT POP3_E2E_WORK=$WORK

rc=0
run_phase() {
  "$WINE_RUN" "$EXE" --gtest_filter="$1" >"$WORK/phase.log" 2>&1 </dev/null || rc=1
  cat "$WORK/phase.log"
  # Every case of a phase runs here: a filter that matches nothing, or a case that skipped
  # itself, would pass unseen.
  grep -q '^\[==========\] Running [1-9]' "$WORK/phase.log" || { echo "no case matched $1"; rc=1; }
  if grep -q '^\[  SKIPPED \]' "$WORK/phase.log"; then echo "a case skipped itself"; rc=1; fi
}

if [ "$MODE" == small-store ]; then
  run_phase "$SMALL_STORE_CASE"
else
  run_phase "Pop3Dovecot.*-Pop3Dovecot.ServerDown*:$SMALL_STORE_CASE"
  stop_dovecot
  hold_port POP3_E2E_PORT || exit 1
  run_phase "Pop3Dovecot.ServerDown*"
fi

if [ $rc -ne 0 ]; then
  echo "--- dovecot log"
  cat "$WORK/dovecot.out" "$WORK/dovecot.log" 2>/dev/null
fi
exit $rc
