#!/bin/sh
# stderr_apart_check.sh WRAPPER: a command that leaves a process behind holding its standard
# error (as a Wine program leaves explorer.exe) ends for the reader of its output when the
# command ends, and the error text still arrives.
. "$(dirname "$0")/../../lib/first_line.sh"
wrapper="$1"
out=$(mktemp) || exit 1
pidfile=$(mktemp) || exit 1
start=$(date +%s)
# The reader (the command substitution) waits for EOF on the pipe, as ctest does.
timeout 20 sh -c '"$1" sh -c "sleep 15 >/dev/null </dev/null & echo \$! >$2; echo out; echo err >&2; exit 3" 2>&1; echo "rc=$?"' \
    check "$wrapper" "$pidfile" | cat >"$out"
took=$(( $(date +%s) - start ))
kill "$(cat "$pidfile")" 2>/dev/null
result=0
grep -qx out "$out" || { echo "standard output lost"; result=1; }
grep -qx err "$out" || { echo "standard error lost"; result=1; }
grep -qx rc=3 "$out" || { echo "exit code not passed on"; result=1; }
[ "$took" -lt 8 ] || { echo "the reader waited ${took} s for the process left behind"; result=1; }
cat "$out"
rm -f "$out" "$pidfile"
exit $result
