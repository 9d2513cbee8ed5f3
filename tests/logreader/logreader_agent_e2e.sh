#!/bin/bash
# The README's two example scripts, as shown there, on a log written by the running agent:
# a delivery, a message the server refuses for good and one whose server cannot be reached.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/../e2e/lib.sh"
DLL="$(winpath "$BIN/Tallybook.dll")"
trap '"$WINE" regsvr32 /s /u "$DLL" >/dev/null 2>&1; e2e_cleanup' EXIT

# example NAME: the code block after the README's "<!-- example: NAME -->" marker.
example() {
  awk -v mark="<!-- example: $1 -->" '$0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next } inside { print }' "$REPO/README.md"
}
example tally.vbs >"$SCRATCH/tally.vbs"
example tally.js >"$SCRATCH/tally.js"
expect_contains "the README has the VBScript example" "$(cat "$SCRATCH/tally.vbs")" 'CreateObject("Korvane.Tallyscribe")'
expect_contains "the README has the JScript example" "$(cat "$SCRATCH/tally.js")" 'new ActiveXObject("Korvane.Tallyscribe")'

hold_port CLOSED || exit 1
start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:good:accept 127.0.0.1:0:refusing:permfail
GOOD=$(peer_port "$SCRATCH/peers" good); REFUSING=$(peer_port "$SCRATCH/peers" refusing)
base_settings
reg_dword UseDNS 0
reg_dword RepeatDelay 60   # minutes: the unreachable message is not tried again during the test
message() {   # message NAME HOST:PORT RECIPIENT
  queue_file "$1.pqf-new" "HOST $2" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    "RCPT TO:<$3>" DATA "${MESSAGE_LINES[@]}" QUIT
}
message sent "127.0.0.1:$GOOD" bob@example.test
message refused "127.0.0.1:$REFUSING" carol@example.test
message later "127.0.0.1:$CLOSED" dave@example.test
start_agent
for name in sent refused later; do
  wait_until 30 log_has "File:$name " || fail "the agent logs $name"
done
"$WINE" regsvr32 /s "$DLL" >/dev/null 2>&1; expect_eq "regsvr32 /s" "$?" "0"

# The agent may still add lines of its own: a count is right when it is the log's length taken
# just before or just after the script ran.
lines() { wc -l <"$LOG"; }
expect_count() {   # expect_count WHAT OUTPUT FORMAT BEFORE AFTER
  local before after; before="$(printf "$3" "$4")"; after="$(printf "$3" "$5")"
  case "$2" in *"$before"*|*"$after"*) pass "$1" ;; *) fail "$1"; echo "  expected: $before"; echo "  in: $2" ;; esac
}
# The status word, file and recipient of the agent's own line, with its time (minutes:seconds).
agent_line() { tr -d '\r' <"$LOG" | grep -F "File:$1 " | head -1; }
stamp_of() { agent_line "$1" | cut -c15-19; }

cd "$SCRATCH" || exit 1
BEFORE=$(lines)
OUT="$("$WINE" cscript //nologo tally.vbs 2>/dev/null | tr -d '\r')"
AFTER=$(lines)
printf -- '--- the log\n%s\n--- wine cscript //nologo tally.vbs\n%s\n' "$(tr -d '\r' <"$LOG")" "$OUT"
expect_contains "vbs: the delivered message" "$OUT" "SUCCESS "
expect_contains "vbs: sent" "$(grep '^SUCCESS ' <<<"$OUT")" "$(stamp_of sent)"
expect_contains "vbs: sent's file and recipient" "$(grep '^SUCCESS ' <<<"$OUT")" " sent <bob@example.test>"
expect_contains "vbs: refused for good" "$(grep '^ERROR ' <<<"$OUT")" " refused <carol@example.test>"
expect_contains "vbs: refused's time" "$(grep '^ERROR ' <<<"$OUT")" "$(stamp_of refused)"
expect_contains "vbs: not reached" "$(grep '^FAILURE ' <<<"$OUT")" " later <dave@example.test>"
expect_count "vbs: the count" "$OUT" "%s records" "$BEFORE" "$AFTER"

BEFORE=$(lines)
OUT="$("$WINE" cscript //nologo tally.js "Z:$LOG" 2>/dev/null | tr -d '\r')"
AFTER=$(lines)
printf -- '--- wine cscript //nologo tally.js Z:%s\n%s\n' "$LOG" "$OUT"
expect_not_contains "js: no deliveries among the failures" "$OUT" "SUCCESS "
ERRLINE="$(grep '^ERROR ' <<<"$OUT")"
expect_contains "js: refused for good" "$ERRLINE" " refused <carol@example.test> File:refused"
expect_contains "js: refused's time" "$ERRLINE" "$(stamp_of refused)"
expect_contains "js: the agent's text" "$ERRLINE" "$(agent_line refused | cut -c25-)"
expect_contains "js: not reached" "$(grep '^FAILURE ' <<<"$OUT")" " later <dave@example.test>"
expect_count "js: the count" "$OUT" "2 of %s records failed" "$BEFORE" "$AFTER"
OUT="$("$WINE" cscript //nologo tally.js "Z:$SCRATCH/none.log" 2>/dev/null | tr -d '\r')"
expect_contains "js: an error with its text" "$OUT" "error 800a0001: Can't open log file: \"Z:$SCRATCH/none.log\""
finish
