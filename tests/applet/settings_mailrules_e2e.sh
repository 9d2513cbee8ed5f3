#!/bin/bash
# The SMTP and POP3 pages' own rules: an old-form stored password shows right and stays as it
# was; flags are written back as read; texts the agent cannot read and POP3 intervals out of
# range are refused; an interval out of range does not hold the user while POP3 is off, and one
# typed before POP3 was switched off is kept when it is valid.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/settings_lib.sh"

base_settings
reg_sz RelayHost 127.0.0.1
reg_dword UseSmtpAuth 1
reg_sz SmtpUser "$RELAY_USER"
reg_dword UsePOP3 1
reg_sz Pop3Port 110

# ---- An old-form password (the agent's OldPasswordByte) shows right and stays unless edited.
wine_reg add "$KEY" /v OldPasswordByte /t REG_DWORD /d 32 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v SmtpPass /t REG_SZ /d "OLDfORM" /f >/dev/null || fail "reg add"   # "oldForm" XOR 0x20
OLD_BYTES="$(drv settings-value SmtpPass)"
open_sheet control
expect_eq "the old-form password is shown decoded" "$(drv select 2 get $PASS)" "$(lines page=2 oldForm)"
drv_ok "OK after a user edit" set $USER "$RELAY_USER" click 1 no-box wait-no-sheet 20
wait_gone "$SHEET_PID" 20
expect_eq "the old-form value stays as it was" "$(drv settings-value SmtpPass)" "$OLD_BYTES"

# ---- Flags are written back as read; DNS keeps and writes the host; lengths and ranges.
wine_reg add "$KEY" /v UseDNS /t REG_DWORD /d 2 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v UseSmtpAuth /t REG_DWORD /d 3 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v DisableAPOP /t REG_DWORD /d 5 /f >/dev/null || fail "reg add"
open_sheet control
expect_eq "UseDNS 2 shows Relay through DNS" "$(drv select 2 checked $DNS_RADIO checked $RELAY_RADIO enabled $HOST)" \
  "$(lines page=2 1 0 0)"
drv_ok "a port edit while DNS is chosen" set $PORT 2525 click $APPLY no-box
expect_eq "UseDNS 2 written back as 2" "$(reg_value "$KEY" UseDNS)" "REG_DWORD 0x2"
expect_eq "UseSmtpAuth 3 written back as 3" "$(reg_value "$KEY" UseSmtpAuth)" "REG_DWORD 0x3"
LONG_HOST="$(printf 'h%.0s' $(seq 1 255))"
expect_eq "with the relay chosen a host of 255 characters is refused, the focus on it" \
  "$(drv click $RELAY_RADIO set $HOST "$LONG_HOST" post-click $APPLY wait-box 20 answer 1 focus)" \
  "$(lines "box=Postrider configuration|Please enter no more than 254 characters." "focus=$HOST")"
drv_ok "254 characters are taken" set $HOST "${LONG_HOST:1}" click $APPLY no-box
expect_eq "the host is written whole" "$(reg_value "$KEY" RelayHost)" "REG_SZ ${LONG_HOST:1}"
drv select 3 >/dev/null
refuse_poll() {   # TEXT
  expect_eq "POP3 interval '$1' refused, the focus back on it" \
    "$(drv set $POP3_POLL "$1" post-click $APPLY wait-box 20 answer 1 focus)" \
    "$(lines "box=Postrider configuration|Please enter a number between 1 and 32727." "focus=$POP3_POLL")"
}
refuse_poll 32728
refuse_poll 0
refuse_poll -5
expect_eq "a POP3 port of 23 characters is refused" \
  "$(drv set $POP3_PORT "$(printf '9%.0s' $(seq 1 23))" post-click $APPLY wait-box 20 answer 1 focus)" \
  "$(lines "box=Postrider configuration|Please enter no more than 22 characters." "focus=$POP3_PORT")"
drv_ok "32727 is taken" set $POP3_PORT 110 set $POP3_POLL 32727 click $APPLY no-box
expect_eq "Pop3PollDelay 32727" "$(reg_value "$KEY" Pop3PollDelay)" "REG_DWORD 0x7fd7"
expect_eq "DisableAPOP 5 written back as 5" "$(reg_value "$KEY" DisableAPOP)" "REG_DWORD 0x5"
close_sheet

# An interval typed while POP3 was on is written when POP3 is switched off before Apply; an
# invalid one typed the same way leaves the stored interval as it was, without a prompt.
wine_reg add "$KEY" /v UsePOP3 /t REG_DWORD /d 0 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v Pop3PollDelay /t REG_DWORD /d 10 /f >/dev/null || fail "reg add"
open_sheet control
drv_ok "POP3 on, 20 typed, POP3 off, Apply" \
  select 3 click $USE_POP3 set $POP3_POLL 20 click $USE_POP3 click $APPLY no-box
expect_eq "Pop3PollDelay 20 with POP3 off" "$(reg_value "$KEY" Pop3PollDelay) $(reg_value "$KEY" UsePOP3)" \
  "REG_DWORD 0x14 REG_DWORD 0x0"
expect_eq "the page shows 20 after Apply" "$(drv get $POP3_POLL)" "20"
drv_ok "POP3 on, 0 typed, POP3 off, Apply: no prompt" \
  click $USE_POP3 set $POP3_POLL 0 click $USE_POP3 click $APPLY no-box
expect_eq "the stored 20 is written back" "$(reg_value "$KEY" Pop3PollDelay)" "REG_DWORD 0x14"
close_sheet

# While POP3 is off a stored interval out of range does not keep the user on the page.
wine_reg add "$KEY" /v UsePOP3 /t REG_DWORD /d 0 /f >/dev/null || fail "reg add"
wine_reg add "$KEY" /v Pop3PollDelay /t REG_DWORD /d 0 /f >/dev/null || fail "reg add"
open_sheet control
expect_eq "a stored interval of 0 is shown" "$(drv select 3 get $POP3_POLL)" "$(lines page=3 0)"
drv_ok "POP3 off: the page can be left" select 4 no-box
expect_eq "switched on, the interval 0 is refused and the POP3 page stays" \
  "$(drv select 3 click $USE_POP3 post-select 4 wait-box 20 answer 1 current)" \
  "$(lines page=3 "box=Postrider configuration|Please enter a number between 1 and 32727." page=3)"
close_sheet
finish
