#!/bin/bash
# The monitor object across processes under Wine: a stand-in host does the agent's COM steps
# (register, enter COM, publish, revoke, publish again, leave), and a separate client program
# finds the monitor as the configuration applet does, reads SessionStats and calls Reconfigure.
BUILD="$1"; . "$(dirname "$0")/../../lib/e2e.sh"
make_scratch
TAG="e2e$$"
HOSTLOG="$SCRATCH/host.log"
client() { "$WINE" "$BIN/monitor_client.exe" "$@" 2>/dev/null | tr -d '\r'; }
signal() { "$WINE" "$BIN/monitor_client.exe" signal "$TAG-$1" >/dev/null 2>&1; }
wait_host() {  # wait_host TEXT: until the host printed TEXT (at most 30 s)
  for _ in $(seq 1 150); do grep -q "$1" "$HOSTLOG" 2>/dev/null && return 0; sleep 0.2; done
  fail "host did not print '$1'"; cat "$HOSTLOG"; return 1
}

# The words the host's stand-in session table reports.
WORDS="9474 18946 28418 37890 4 5 0 1 2 3 4 5 0 1 2 3$(printf ' 0%.0s' $(seq 1 48))"

"$WINE" "$BIN/monitor_host.exe" "$TAG" >"$HOSTLOG" 2>&1 &
HOST=$!
wait_host "published" || { kill $HOST; finish; }
expect_contains "registered" "$(cat "$HOSTLOG")" "registered 0x00000000"
expect_contains "COM started" "$(cat "$HOSTLOG")" "started 0x00000000"
expect_contains "published" "$(cat "$HOSTLOG")" "published 0x00000000"

OUT="$(client stats)"
expect_contains "found" "$OUT" "stats 0x00000000"
expect_contains "array shape" "$OUT" "vt 0x2003 dims 1 lbound 1 ubound 64 elemsize 4"
expect_contains "words match the session table" "$OUT" "words $WORDS"
expect_contains "reconfigure succeeds" "$OUT" "reconfigure 0x00000000"

OUT="$(client stats)"
expect_contains "found again" "$OUT" "words $WORDS"

# The applet's way (class first): an existing proxy is cut off by the revoke.
OUT="$(client hold "$TAG")"
expect_not_contains "held proxy fails after the revoke" "$OUT" "after 0x00000000"
expect_contains "held proxy called" "$OUT" "after 0x8"
wait_host "objects alive"
expect_contains "revoked" "$(cat "$HOSTLOG")" "revoked 0x00000000"
expect_contains "every instance gone" "$(cat "$HOSTLOG")" "disconnector empty, objects alive 0"

# The class can no longer be created: not registered (0x80040154) or, while Wine's class table
# still holds the revoked entry (it lets go later, under load not always before the next step),
# its server unavailable (0x800706BA).
class_refused() { client absent | grep -qE "create 0x(80040154|800706BA)" && echo refused; }
expect_eventually "gone from the class table" 30 refused class_refused
expect_contains "gone from the running object table" "$(client absent)" "lookup 0x800401E3"

signal republish
wait_host "republished"
OUT="$(client stats)"
expect_contains "back after republish" "$OUT" "words $WORDS"

# A proxy of the running object table's instance is cut off too.
OUT="$(client holdrot "$TAG")"
expect_contains "found in the running object table" "$OUT" "lookup 0x00000000"
expect_not_contains "table proxy fails after the revoke" "$OUT" "after 0x00000000"
expect_contains "table proxy called" "$OUT" "after 0x8"
for _ in $(seq 1 50); do [ "$(grep -c "objects alive" "$HOSTLOG")" -ge 2 ] && break; sleep 0.2; done
expect_eq "every instance gone again" "$(grep "objects alive" "$HOSTLOG" | tail -1 | tr -d '\r')" \
  "disconnector empty, objects alive 0"
signal republish
for _ in $(seq 1 50); do [ "$(grep -c "republished" "$HOSTLOG")" -ge 2 ] && break; sleep 0.2; done

signal end
wait $HOST
LOG="$(tr -d '\r' <"$HOSTLOG")"
expect_contains "second revoke" "$LOG" "revoked 0x00000000"
expect_contains "COM left cleanly" "$LOG" "left 0x00000000"
expect_contains "every Reconfigure arrived" "$LOG" "reconfigure calls 3"

# The way a client finds the agent on Windows: a host that publishes in the running object
# table only (no class object); Reconfigure shows the settings the host reads at that moment.
TAG="rot$$"
HOSTLOG="$SCRATCH/host-rot.log"
# Through wine_reg: a reg that Wine lost at its start would leave the value unset unseen.
wine_reg add "$KEY" /v StandInProbe /t REG_DWORD /d 23 /f >/dev/null || fail "set StandInProbe"
"$WINE" "$BIN/monitor_host.exe" "$TAG" rot-only show-settings >"$HOSTLOG" 2>&1 &
HOST=$!
wait_host "published" || { kill $HOST; finish; }
OUT="$(client stats)"
# No class object: not registered, or (while Wine's class table still holds the first host's
# revoked entry) its server unavailable, as above.
if grep -qE "create 0x(80040154|800706BA)" <<<"$OUT"; then pass "table only: no class to create"; else
  fail "table only: no class to create"; echo "  in: $OUT"; fi
expect_contains "table only: found in the table" "$OUT" "lookup 0x00000000"
expect_contains "table only: words" "$OUT" "words $WORDS"
signal end
wait $HOST
LOG="$(tr -d '\r' <"$HOSTLOG")"
expect_contains "table only: published" "$LOG" "published 0x00000000"
expect_contains "table only: settings read at Reconfigure" "$LOG" "reconfigure 1:"
expect_contains "table only: the value set before" "$LOG" "StandInProbe=23"
expect_contains "table only: COM left cleanly" "$LOG" "left 0x00000000"
wine_reg delete "$KEY" /v StandInProbe /f >/dev/null || fail "remove StandInProbe"
finish
