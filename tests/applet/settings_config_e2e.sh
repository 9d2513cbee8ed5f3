#!/bin/bash
# The Configuration page (and the defaults of all three settings pages) against the real
# registry and file system: defaults without a settings key, nothing written by a plain OK,
# every value written with its type, numbers and paths refused with the focus back on the
# field, the queue folder and its subfolders made, Browse, and a key that cannot be written.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"

APPLY=12321
PATH_ID=203 BROWSE=204 POLL=205 KEEP_SENT=206 REPEAT=207 SESSIONS=208 CANCEL=209
lines() { printf '%s\n' "$@"; }
settings_dump() { "$WINE" reg query "$KEY" 2>/dev/null | tr -d '\r'; }
no_key() { ! "$WINE" reg query "$KEY" >/dev/null 2>&1; }

"$WINE" reg delete "$KEY" /f >/dev/null 2>&1

# ---- Defaults without a settings key; visiting every page leaves Apply off; OK writes nothing.
open_sheet control
expect_eq "Configuration defaults" \
  "$(drv select 1 get $PATH_ID get $POLL get $SESSIONS get $REPEAT get $CANCEL checked $KEEP_SENT)" \
  "$(lines page=1 '' 10 16 10 4 0)"
expect_eq "SMTP defaults: DNS chosen, host and port off, port 25, no authentication" \
  "$(drv select 2 checked 218 checked 217 enabled 207 enabled 208 get 208 checked 219 enabled 209 enabled 211 get 207 get 209 get 211)" \
  "$(lines page=2 1 0 0 0 25 0 0 0 '' '' '')"
expect_eq "POP3 defaults: off, its six controls disabled, port 110, every 10 minutes" \
  "$(drv select 3 checked 220 enabled 221 enabled 222 enabled 223 enabled 224 enabled 225 enabled 239 get 222 get 225)" \
  "$(lines page=3 0 0 0 0 0 0 0 110 10)"
expect_eq "visiting the pages leaves Apply disabled" "$(drv enabled $APPLY)" "0"
drv click 1 >/dev/null
drv_ok "OK closes the sheet" wait-no-sheet 20
wait_gone "$SHEET_PID" 20
if no_key; then pass "OK without changes writes nothing"; else fail "OK without changes writes nothing"; settings_dump; fi

# ---- Apply writes each named value with its type. Numbers of another type show the default.
"$WINE" reg add "$KEY" /v RepeatDelay /t REG_SZ /d 25 /f >/dev/null
"$WINE" reg add "$KEY" /v PollDelay /t REG_BINARY /d 14000000 /f >/dev/null
open_sheet control
expect_eq "numbers stored with another type show the defaults" "$(drv select 1 get $POLL get $REPEAT)" \
  "$(lines page=1 10 10)"
QUEUE_WIN="$(winpath "$QUEUE")"
drv_ok "queue folder typed with two trailing backslashes" set $PATH_ID "$QUEUE_WIN\\\\"
expect_eq "an edit enables Apply" "$(drv enabled $APPLY)" "1"
drv_ok "SMTP: a relay host typed, then Relay through DNS" select 2 click 217 set 207 relay.example click 218
drv_ok "POP3: switched on and off again" select 3 click 220 click 220
drv_ok "Apply" click $APPLY
drv_ok "no message" no-box
expect_eq "Apply is off again" "$(drv enabled $APPLY)" "0"
expect_eq "Path without its trailing backslashes" "$(reg_value "$KEY" Path)" "REG_SZ $QUEUE_WIN"
for pair in PollDelay:0xa RepeatDelay:0xa CancelDelay:0x4 NumSession:0x10 DeleteOnSuccess:0x0 \
            UseDNS:0x1 UseSmtpAuth:0x0 UsePOP3:0x0 DisableAPOP:0x0 Pop3PollDelay:0xa; do
  expect_eq "${pair%%:*} written" "$(reg_value "$KEY" "${pair%%:*}")" "REG_DWORD ${pair#*:}"
done
for pair in RelayHost:relay.example SmtpPort:25 SmtpUser: Pop3Host: Pop3User: Pop3Port:110; do
  expect_eq "${pair%%:*} written" "$(reg_value "$KEY" "${pair%%:*}")" "REG_SZ ${pair#*:}"
done
expect_eq "the POP3 switch is written as UsePOP3" "$(drv settings-value-name usepop3)" "UsePOP3"
expect_eq "passwords that were not edited are not written" \
  "$(drv settings-value SmtpPass settings-value Pop3Pass)" "$(lines absent absent)"
for sub in Sent Failed Log Incoming; do
  [ -d "$QUEUE/$sub" ] && pass "subfolder $sub made" || fail "subfolder $sub made"
done

# ---- Malformed and out-of-range numbers, and a path the agent would cut: refused, the
# focus back on the field with its text selected, nothing written.
BEFORE="$(settings_dump)"
drv select 1 >/dev/null
refuse() {   # ID TEXT PROMPT
  local id="$1" text="$2" prompt="$3" original
  original="$(drv get "$id")"
  drv set "$id" "$text" >/dev/null
  drv post-click $APPLY >/dev/null
  expect_eq "'$text' in $id refused" "$(drv wait-box 20)" "box=Postrider configuration|$prompt"
  drv answer 1 >/dev/null
  expect_eq "'$text' in $id: focus back on the field" "$(drv focus selection "$id")" \
    "$(lines "focus=$id" "selection=0,${#text}")"
  drv set "$id" "$original" >/dev/null
}
POLL_RANGE="Please enter a number between 10 and 60."
refuse $POLL 9 "$POLL_RANGE"
refuse $POLL 61 "$POLL_RANGE"
refuse $POLL " -1" "$POLL_RANGE"
refuse $SESSIONS 0 "Please enter a number between 1 and 64."
refuse $SESSIONS 65 "Please enter a number between 1 and 64."
DELAY_RANGE="Please enter a number between 1 and 4294967295."
refuse $REPEAT 0 "$DELAY_RANGE"
refuse $REPEAT -1 "$DELAY_RANGE"
refuse $REPEAT 1x "$DELAY_RANGE"
refuse $CANCEL "" "$DELAY_RANGE"
refuse $CANCEL 4294967296 "$DELAY_RANGE"
LONG_PATH="$QUEUE_WIN\\$(printf 'x%.0s' $(seq 1 $((232 - ${#QUEUE_WIN} - 1))))"
refuse $PATH_ID "$LONG_PATH" "Please enter no more than 231 characters."
expect_eq "nothing was written" "$(settings_dump)" "$BEFORE"
drv set $POLL " 60	" set $SESSIONS 64 set $REPEAT 4294967295 set $CANCEL 1 >/dev/null
drv_ok "blanks around a number and the limits are accepted" click $APPLY no-box
for pair in PollDelay:0x3c NumSession:0x40 RepeatDelay:0xffffffff CancelDelay:0x1; do
  expect_eq "${pair%%:*} at its limit" "$(reg_value "$KEY" "${pair%%:*}")" "REG_DWORD ${pair#*:}"
done

# ---- A missing two-level path: No keeps the page, Yes makes it and its four subfolders.
NEW="$SCRATCH/new/queue"
drv set $PATH_ID "$(winpath "$NEW")" >/dev/null
drv post-click $APPLY >/dev/null
expect_eq "a missing folder is asked for" "$(drv wait-box 20 | head -1)" \
  "box=Postrider configuration|The path $(winpath "$NEW") not found."
drv answer 7 >/dev/null
expect_eq "No: focus on the path" "$(drv focus)" "focus=$PATH_ID"
[ -e "$SCRATCH/new" ] && fail "No makes nothing" || pass "No makes nothing"
drv post-click $APPLY >/dev/null
drv_ok "asked again" wait-box 20
drv answer 6 >/dev/null
drv_ok "Yes: accepted" no-box
for sub in "" /Sent /Failed /Log /Incoming; do
  [ -d "$NEW$sub" ] && pass "made $NEW$sub" || fail "made $NEW$sub"
done
expect_eq "the new path is written" "$(reg_value "$KEY" Path)" "REG_SZ $(winpath "$NEW")"

# Leaving the page with a missing folder asks at once; No keeps the page in front.
drv set $PATH_ID "$(winpath "$SCRATCH/elsewhere")" post-select 2 >/dev/null
drv_ok "leaving the page asks" wait-box 20
drv answer 7 >/dev/null
expect_eq "the page stays" "$(drv current)" "page=1"

# A file where the folder or a subfolder belongs; a subfolder that cannot be made.
mkdir -p "$SCRATCH/withfile" && : >"$SCRATCH/withfile/Log"
mkdir -p "$SCRATCH/dangling/Sent" && ln -s "$SCRATCH/nowhere" "$SCRATCH/dangling/Failed"
for case in "withfile|The path $(winpath "$SCRATCH/withfile/Log") is not a directory" \
            "withfile/Log|The path $(winpath "$SCRATCH/withfile/Log") is not a directory" \
            "dangling|Can't create $(winpath "$SCRATCH/dangling/Failed") directory"; do
  drv set $PATH_ID "$(winpath "$SCRATCH/${case%%|*}")" post-click $APPLY >/dev/null
  expect_eq "refused: ${case#*|}" "$(drv wait-box 20)" "box=Postrider configuration|${case#*|}"
  drv answer 1 >/dev/null
  expect_eq "focus on the path (${case%%|*})" "$(drv focus)" "focus=$PATH_ID"
done
[ -e "$SCRATCH/dangling/Log" ] || [ -e "$SCRATCH/dangling/Incoming" ] && fail "nothing made after the failed subfolder" \
  || pass "nothing made after the failed subfolder"

# ---- Browse fills the field; a folder the agent would cut is refused.
drv set $PATH_ID "" >/dev/null
mkdir -p "$SCRATCH/browsed"
drv post-click $BROWSE >/dev/null
expect_contains "the folder browser opens with its title" "$(drv wait-browser 20)" "Select Folder"
drv_ok "a folder chosen" browse-choose "$(winpath "$SCRATCH/browsed")" 1
expect_eq "Browse fills the field" "$(drv get $PATH_ID)" "$(winpath "$SCRATCH/browsed")"
DEEP="$SCRATCH/$(printf 'd%.0s' $(seq 1 110))/$(printf 'e%.0s' $(seq 1 110))"
mkdir -p "$DEEP"
drv post-click $BROWSE >/dev/null
drv_ok "the folder browser opens again" wait-browser 20
drv browse-choose "$(winpath "$DEEP")" 1 >/dev/null &
BROWSE_PID=$!
expect_eq "a folder the agent would cut is refused" "$(drv wait-box 20)" \
  "box=Postrider configuration|The path $(winpath "$DEEP") is too long (at most 231 characters)"
drv answer 1 >/dev/null
wait "$BROWSE_PID"
expect_eq "the field keeps its text" "$(drv get $PATH_ID)" "$(winpath "$SCRATCH/browsed")"
drv_ok "Apply with the browsed folder" click $APPLY no-box
expect_eq "the browsed folder is written" "$(reg_value "$KEY" Path)" "REG_SZ $(winpath "$SCRATCH/browsed")"
drv click $KEEP_SENT >/dev/null
screenshot settings-configuration

# ---- A key that cannot be written: one warning, the sheet stays open.
drv_ok "settings key read-only" key-readonly on
drv set $POLL 20 post-click 1 >/dev/null
expect_contains "OK warns once" "$(drv wait-box 20)" "box=Postrider configuration|Can't save the settings"
drv answer 1 >/dev/null
drv_ok "one warning only" no-box
expect_eq "the sheet stays open" "$(drv count-sheets)" "sheets=1"
drv_ok "settings key writable again" key-readonly off
expect_eq "DeleteOnSuccess unchanged" "$(reg_value "$KEY" DeleteOnSuccess)" "REG_DWORD 0x0"
drv_ok "OK now saves and closes" click 1 wait-no-sheet 20
expect_eq "PollDelay saved" "$(reg_value "$KEY" PollDelay)" "REG_DWORD 0x14"
expect_eq "DeleteOnSuccess saved from the check box" "$(reg_value "$KEY" DeleteOnSuccess)" "REG_DWORD 0x1"
SHEET_PID=""
finish
