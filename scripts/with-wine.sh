#!/bin/bash
# with-wine.sh PREFIX COMMAND...: runs COMMAND with a ready Wine prefix, an X display and one
# persistent wineserver, and ends what it started.
# Wine's messages are off except the error lines of its memory set-up: the one a program that Wine
# lost before its main leaves is the evidence scripts/run-tests.sh retries on.
. "$(dirname "$0")/fixed-addresses.sh"
set -u
PREFIX="$1"; shift
export WINEPREFIX="$PREFIX" WINEARCH=win64 WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES="mscoree,mshtml="
STARTED_X=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    STARTED_X=$!
    export DISPLAY=:$n
    sleep 1
    break
  done
fi
if [ ! -f "$PREFIX/system.reg" ]; then
  mkdir -p "$PREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
# The wine side needs a moment to accept the first client.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null
# Wine's desktop process inherits the standard handles of whichever program starts it: start it
# here, from a keeper whose output goes nowhere, so that no test's output pipe is held open.
KEEPER="$(dirname "$PREFIX")/bin/desktop_keeper.exe"
[ -f "$KEEPER" ] && /usr/lib/wine/wine64 "$KEEPER" >/dev/null 2>&1 </dev/null &
"$@"
rc=$?
/usr/lib/wine/wineserver -k >/dev/null 2>&1
/usr/lib/wine/wineserver -w >/dev/null 2>&1
[ -n "$STARTED_X" ] && kill "$STARTED_X" 2>/dev/null
exit $rc
