#!/bin/sh
# stderr_apart.sh COMMAND...: runs COMMAND with its standard error in a file of its own and
# passes that file on once COMMAND has ended; standard output stays live.
#
# A Wine process that needs the desktop starts explorer.exe when none is up, and every process
# Wine starts inherits its parent's Unix standard error. Explorer lives on while any other Wine
# program uses the desktop, so ctest, which waits until its output pipe closes, would wait for
# explorer long after the test has ended. Explorer inherits the file here instead of the pipe.
err=$(mktemp "${TMPDIR:-/tmp}/stderr_apart.XXXXXX") || exit 125
"$@" 2>"$err"
rc=$?
cat "$err" >&2
rm -f "$err"
exit $rc
