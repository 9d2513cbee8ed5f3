#!/bin/bash
# The queue under Wine's service manager: the agent's real main, loop, settings read, scans,
# session table and activity log, with session bodies that report the result each queue file
# asks for ("RESULT <n>" on its first line).
# Under Wine the creation time reads back as the last-write time, so the delivery-time clock
# is driven here through modification times (touch), which Wine shows as creation times too.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"
make_scratch
SERVICE="Korvane Software Postrider"
EXE="$BIN/PostriderQueueE2E.exe"
QUEUE="$SCRATCH/queue"
LOG="$QUEUE/Log/Postrider.log"
STAMP='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'
LONG_BASE="$(printf 'x%.0s' $(seq 1 48))"

reg() { "$WINE" reg "$@" >/dev/null 2>&1; }
# wait_for SECONDS COMMAND...: true once COMMAND succeeds within SECONDS.
wait_for() {
  local n="$1"; shift
  for _ in $(seq 1 "$((n * 4))"); do "$@" && return 0; sleep 0.25; done
  return 1
}
# Seconds from now to the file's modification time.
mtime_ahead() { echo $(( $(stat -c %Y "$1") - $(date +%s) )); }
log_text() { tr -d '\r' < "$LOG" 2>/dev/null; }
log_has() { log_text | grep -Eq "$1"; }

cleanup() {
  svcctl control "$SERVICE" 1 >/dev/null
  svcctl wait "$SERVICE" 1 30 >/dev/null
  svcctl delete "$SERVICE" >/dev/null
  reg delete "$KEY" /f
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

mkdir -p "$QUEUE/Log"
reg delete "$KEY" /f
reg add "$KEY" /v Path /t REG_SZ /d "$(winpath "$QUEUE")\\" /f
reg add "$KEY" /v PollDelay /t REG_DWORD /d 1 /f
reg add "$KEY" /v RepeatDelay /t REG_DWORD /d 1 /f
reg add "$KEY" /v CancelDelay /t REG_DWORD /d 1 /f
reg add "$KEY" /v DeleteOnSuccess /t REG_DWORD /d 0 /f
reg add "$KEY" /v RelayHost /t REG_SZ /d relay.invalid /f

# Left busy by an agent that crashed half an hour after the first claim.
printf 'RESULT 1\r\n' > "$QUEUE/crash.pqf-busy"; touch -d '30 minutes ago' "$QUEUE/crash.pqf-busy"
# Tried again for two hours already; fails again now.
printf 'RESULT 1\r\n' > "$QUEUE/expired.pqf-next"; touch -d '2 hours ago' "$QUEUE/expired.pqf-next"
# Fails for now on its first try.
printf 'RESULT 1\r\n' > "$QUEUE/retry.pqf-new"
printf 'RESULT 0\r\n' > "$QUEUE/$LONG_BASE.pqf-new"

svcctl delete "$SERVICE" >/dev/null
svcctl create "$SERVICE" "\"$(winpath "$EXE")\" /run" >/dev/null || fail "create service"
svcctl start "$SERVICE" >/dev/null || fail "start service"
expect_contains "running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"

# Busy file from the crash: Next at the first idle pass, due in RepeatDelay (1 minute).
if wait_for 20 test -e "$QUEUE/crash.pqf-next"; then
  pass "busy file recovered as Next"
  ahead=$(mtime_ahead "$QUEUE/crash.pqf-next")
  [ "$ahead" -ge 50 ] && [ "$ahead" -le 61 ] && pass "recovered file due in a minute" \
    || fail "recovered file due in ${ahead}s, not about 60"
else
  fail "busy file recovered as Next"
fi

# Retry: a Next file stamped now + RepeatDelay.
if wait_for 20 test -e "$QUEUE/retry.pqf-next"; then
  pass "temporary failure renamed to Next"
  ahead=$(mtime_ahead "$QUEUE/retry.pqf-next")
  [ "$ahead" -ge 50 ] && [ "$ahead" -le 61 ] && pass "retry due in a minute" \
    || fail "retry due in ${ahead}s, not about 60"
else
  fail "temporary failure renamed to Next"
fi

# CancelDelay (1 hour) exceeded: Failed, with its line.
wait_for 20 test -e "$QUEUE/Failed/expired.pqf-new" && pass "expired message in Failed" \
  || fail "expired message in Failed"
wait_for 5 log_has "^$STAMP File:expired FAILURE: Delivery time exceeded\.\$" \
  && pass "delivery time exceeded line" || fail "delivery time exceeded line"

# Deferred by its producer: stamped 12 s ahead, it is claimed only by a scan that starts less
# than 3 s before that time. It is watched from before it could be claimed until it leaves.
future_due=$(( $(date +%s) + 12 ))
printf 'RESULT 0\r\n' > "$SCRATCH/future"; touch -d "@$future_due" "$SCRATCH/future"
mv "$SCRATCH/future" "$QUEUE/future.pqf-new"
watch_gone "$QUEUE/future.pqf-new" 40 || fail "deferred file claimed once due"
expect_not_before "deferred file not claimed before its time" "$GONE_BY_MS" $(( (future_due - 3) * 1000 ))
wait_for 30 test -e "$QUEUE/Sent/future.pqf-new" && pass "deferred file delivered once due" \
  || fail "deferred file delivered once due"

# Unacceptable names are reported and left alone.
log_has "^$STAMP emq_check_spool\(\): Unacceptable filename: $LONG_BASE\.pqf-new\$" \
  && pass "unacceptable name line" || fail "unacceptable name line"
test -e "$QUEUE/$LONG_BASE.pqf-new" && pass "unacceptable file left" || fail "unacceptable file left"

# Layout: every line is time stamp, blank, text, CR LF. The agent goes on appending while this
# reads, so all three counts come from one copy, and only its whole lines count.
SNAPSHOT="$SCRATCH/log-snapshot"
cp "$LOG" "$SNAPSHOT"
lines=$(wc -l < "$SNAPSHOT")
expect_eq "every line ends in CR LF" "$(head -n "$lines" "$SNAPSHOT" | grep -c $'\r$')" "$lines"
expect_eq "every line starts with the time stamp" \
  "$(head -n "$lines" "$SNAPSHOT" | tr -d '\r' | grep -Ec "^$STAMP [^ ]")" "$lines"

svcctl control "$SERVICE" 1 >/dev/null || fail "stop control"
expect_contains "stopped with exit code 0" "$(svcctl wait "$SERVICE" 1 30)" "win32exit=0 specific=0"
finish
