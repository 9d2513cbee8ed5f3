#!/bin/bash
# Checks what the debugger and event-log sinks hand to the system, as Wine's trace channels show it.
# Usage: sink_output_test.sh WINE_RUN HELPER_EXE
. "$(dirname "$0")/../lib/first_line.sh"
set -u
WINE_RUN="$1"
HELPER="$2"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
failures=0

expect() { # expect DESCRIPTION FILE FIXED-TEXT
  if grep -qF -- "$3" "$2"; then echo "ok: $1"; else echo "FAILED: $1: no '$3' in:"; cat "$2"; failures=$((failures + 1)); fi
}
expect_match() { # expect_match DESCRIPTION FILE REGEX
  if grep -qE -- "$3" "$2"; then echo "ok: $1"; else echo "FAILED: $1: no /$3/ in:"; cat "$2"; failures=$((failures + 1)); fi
}
expect_none() { # expect_none DESCRIPTION FILE FIXED-TEXT
  if grep -qF -- "$3" "$2"; then echo "FAILED: $1: unexpected '$3'"; failures=$((failures + 1)); else echo "ok: $1"; fi
}

WINEDEBUG=-all,+debugstr "$WINE_RUN" "$HELPER" debugger >"$OUT/debugger.out" 2>"$OUT/debugger.err" </dev/null
[ $? -eq 0 ] || { echo "FAILED: debugger helper exit code"; failures=$((failures + 1)); }
expect_match "debugger record with time stamp and line end" "$OUT/debugger.err" \
  'OutputDebugStringA "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} I4 helper hello debugger 7\\r\\n"'
expect_match "debugger record is one line with its explanation" "$OUT/debugger.err" \
  ' W2 helper two lines  [^"]*\(2=0x2\)\\r\\n"'
expect_none "debugger context filters level 7" "$OUT/debugger.err" "filtered out"

SOURCE="zembra-sink-output-$$"
WINEDEBUG=-all,+eventlog "$WINE_RUN" "$HELPER" eventlog "$SOURCE" >"$OUT/eventlog.out" 2>"$OUT/eventlog.err" </dev/null
[ $? -eq 0 ] || { echo "FAILED: event-log helper exit code"; failures=$((failures + 1)); }
expect "event text without time stamp, digit after percent replaced" "$OUT/eventlog.err" \
  'ReportEventW L"W2 app load at 100%? done"'
expect_match "event keeps the line end before the explanation and drops the last one" "$OUT/eventlog.err" \
  'ReportEventW L"I4 ignored failed\\r\\n[^"]*\(5=0x5\)"'
expect_match "user column on the event log: the event's user identity, else the account name" "$OUT/eventlog.err" \
  'ReportEventW L"I4 (\[[^]"]*\] )?app who"'

[ $failures -eq 0 ] || exit 1
echo "all sink output checks passed"
