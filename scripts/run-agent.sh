#!/bin/bash
# run-agent.sh BUILD [stop]: installs Postrider.exe as a service in BUILD's Wine prefix, with a
# queue folder inside the checkout, and starts it (or stops it and its wineserver).
. "$(dirname "$0")/fixed-addresses.sh"
set -u
BUILD="$1"; ACTION="${2:-start}"
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="$BUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
QUEUE="$ROOT/run/queue"
KEY='HKLM\SOFTWARE\Korvane Software\Quillmark\Postrider'
SERVICE="Korvane Software Postrider"
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

RECEIVED="$ROOT/run/received"
PEER_PID="$ROOT/run/demo-smtp.pid"

if [ "$ACTION" = stop ]; then
  "$WINE" "$BUILD/bin/Postrider.exe" /stop >/dev/null 2>&1
  [ -s "$PEER_PID" ] && kill "$(cat "$PEER_PID")" 2>/dev/null
  rm -f "$PEER_PID"
  sleep 2
  /usr/lib/wine/wineserver -k 2>/dev/null
  echo "Postrider stopped."
  exit 0
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
# Keep one wineserver alive for as long as the service runs (until `make stop`).
/usr/lib/wine/wineserver -p >/dev/null 2>&1 &
"$WINE" cmd /c exit >/dev/null 2>&1 </dev/null

mkdir -p "$QUEUE/Log" "$RECEIVED"
# A local SMTP server for the demo message (demo/hello.pqf-new names 127.0.0.1:2525).
if ! { [ -s "$PEER_PID" ] && kill -0 "$(cat "$PEER_PID")" 2>/dev/null; }; then
  node "$ROOT/tests/peers/smtp-peer.js" --host 127.0.0.1 --port 2525 --dir "$RECEIVED" \
    --pid-file "$PEER_PID" --name demo.smtp --lifetime 86400 >"$ROOT/run/demo-smtp.log" 2>&1 </dev/null &
fi
"$WINE" reg add "$KEY" /v Path /t REG_SZ /d "$(winpath "$QUEUE")" /f >/dev/null 2>&1
"$WINE" reg add "$KEY" /v PollDelay /t REG_DWORD /d 5 /f >/dev/null 2>&1

"$WINE" "$BUILD/bin/Postrider.exe" /install >"$BUILD/run-install.log" 2>&1
"$WINE" "$BUILD/bin/Postrider.exe" /start >>"$BUILD/run-install.log" 2>&1
tr -d '\r' < "$BUILD/run-install.log"
cp "$ROOT/demo/hello.pqf-new" "$QUEUE/hello-$(date +%s).pqf-new"
cat <<INFO

Postrider runs as the service "$SERVICE" in the Wine prefix $WINEPREFIX.
  Queue folder:  $QUEUE    (drop NAME.pqf-new files here; see demo/hello.pqf-new)
  Demo message:  one copy of demo/hello.pqf-new was dropped; the demo SMTP server on
                 127.0.0.1:2525 saves what it receives in $RECEIVED
  Sent, Failed:  $QUEUE/Sent, $QUEUE/Failed
  Activity log:  $QUEUE/Log/Postrider.log
  Settings:      $KEY   (WINEPREFIX=$WINEPREFIX wine regedit)
  Stop it with:  make stop
INFO
