#!/bin/bash
# The Configuration page (and the defaults of all three settings pages) against the real
# registry: defaults without a settings key, nothing written by a plain OK, every value written
# with its type, numbers and a too long path refused with the focus back on the field.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/settings_lib.sh"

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
expect_eq "visiting the pages leaves Apply disabled; OK closes the sheet" \
  "$(drv enabled $APPLY click 1 wait-no-sheet 20)" "$(lines 0 'no sheet')"
wait_gone "$SHEET_PID" 20
if no_key; then pass "OK without changes writes nothing"; else fail "OK without changes writes nothing"; settings_dump; fi

# ---- Apply writes each named value with its type. Numbers of another type show the default.
wine_reg add "$KEY" /v RepeatDelay /t REG_SZ /d 25 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v PollDelay /t REG_BINARY /d 14000000 /f >/dev/null || fail "reg add"
open_sheet control
expect_eq "numbers stored with another type show the defaults" "$(drv select 1 get $POLL get $REPEAT)" \
  "$(lines page=1 10 10)"
QUEUE_WIN="$(winpath "$QUEUE")"
# The queue folder typed with two trailing backslashes; on SMTP a relay host typed, then Relay
# through DNS chosen; POP3 switched on and off again.
expect_eq "an edit enables Apply; Apply writes without a message and is off again" \
  "$(drv set $PATH_ID "$QUEUE_WIN\\\\" enabled $APPLY select 2 click 217 set 207 relay.example click 218 \
       select 3 click 220 click 220 click $APPLY no-box enabled $APPLY)" "$(lines 1 page=2 page=3 'no box' 0)"
expect_settings "Path=REG_SZ $QUEUE_WIN" PollDelay=REG_DWORD\ 0xa RepeatDelay=REG_DWORD\ 0xa CancelDelay=REG_DWORD\ 0x4 \
  NumSession=REG_DWORD\ 0x10 DeleteOnSuccess=REG_DWORD\ 0x0 UseDNS=REG_DWORD\ 0x1 UseSmtpAuth=REG_DWORD\ 0x0 \
  UsePOP3=REG_DWORD\ 0x0 DisableAPOP=REG_DWORD\ 0x0 Pop3PollDelay=REG_DWORD\ 0xa RelayHost=REG_SZ\ relay.example \
  SmtpPort=REG_SZ\ 25 Pop3Port=REG_SZ\ 110 SmtpUser=REG_SZ\  Pop3Host=REG_SZ\  Pop3User=REG_SZ\ 
expect_eq "the POP3 switch is written as UsePOP3; passwords that were not edited are not written" \
  "$(drv settings-value-name usepop3 settings-value SmtpPass settings-value Pop3Pass)" "$(lines UsePOP3 absent absent)"
for sub in Sent Failed Log Incoming; do
  [ -d "$QUEUE/$sub" ] && pass "subfolder $sub made" || fail "subfolder $sub made"
done

# ---- Malformed and out-of-range numbers, and a path the agent would cut: refused, the
# focus back on the field with its text selected, nothing written.
BEFORE="$(settings_dump)"
drv select 1 >/dev/null
refuse() {   # ID TEXT PROMPT ORIGINAL
  local id="$1" text="$2" prompt="$3" original="$4"
  expect_eq "'$text' in $id refused, the focus back on the field with its text selected" \
    "$(drv set "$id" "$text" post-click $APPLY wait-box 20 answer 1 focus selection "$id" set "$id" "$original")" \
    "$(lines "box=Postrider configuration|$prompt" "focus=$id" "selection=0,${#text}")"
}
POLL_RANGE="Please enter a number between 10 and 60."
refuse $POLL 9 "$POLL_RANGE" 10
refuse $POLL 61 "$POLL_RANGE" 10
refuse $POLL " -1" "$POLL_RANGE" 10
refuse $SESSIONS 0 "Please enter a number between 1 and 64." 16
refuse $SESSIONS 65 "Please enter a number between 1 and 64." 16
DELAY_RANGE="Please enter a number between 1 and 4294967295."
refuse $REPEAT 0 "$DELAY_RANGE" 10
refuse $REPEAT -1 "$DELAY_RANGE" 10
refuse $REPEAT 1x "$DELAY_RANGE" 10
refuse $CANCEL "" "$DELAY_RANGE" 4
refuse $CANCEL 4294967296 "$DELAY_RANGE" 4
LONG_PATH="$QUEUE_WIN\\$(printf 'x%.0s' $(seq 1 $((232 - ${#QUEUE_WIN} - 1))))"
refuse $PATH_ID "$LONG_PATH" "Please enter no more than 231 characters." "$QUEUE_WIN"
expect_eq "nothing was written" "$(settings_dump)" "$BEFORE"
drv_ok "blanks around a number and the limits are accepted" \
  set $POLL " 60	" set $SESSIONS 64 set $REPEAT 4294967295 set $CANCEL 1 click $APPLY no-box
expect_settings PollDelay=REG_DWORD\ 0x3c NumSession=REG_DWORD\ 0x40 RepeatDelay=REG_DWORD\ 0xffffffff \
  CancelDelay=REG_DWORD\ 0x1

close_sheet
finish
