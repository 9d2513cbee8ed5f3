#!/bin/bash
# The General page's session grid with the real agent delivering to real SMTP peers: idle and
# disabled slots, a session held by a slow peer shown active (icon and growing bar), its
# outcome for about four seconds, bar view chosen by ViewType, and Apply on the Log page
# reaching the running agent at once (no pause or continue).
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"; . "$(dirname "$0")/general_lib.sh"

PEER_DELAY_MS=12000 start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:slow:slow 127.0.0.1:0:fast:accept
SLOW=$(peer_port "$SCRATCH/peers" slow)
FAST=$(peer_port "$SCRATCH/peers" fast)

base_settings
reg_dword UseDNS 0
reg_dword NumSession 16
reg_dword LogLevel 0
remove_agent
install_agent
svcctl start "$SERVICE" >/dev/null
expect_contains "agent running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"

message() {   # message NAME PORT: a queue file for the peer on PORT
  printf '%s\r\n' "HOST 127.0.0.1:$2" 'EHLO client.example' 'MAIL FROM:<alice@example.test>' \
    'RCPT TO:<bob@example.test>' DATA "${MESSAGE_LINES[@]}" QUIT >"$SCRATCH/$1.tmp"
  mv "$SCRATCH/$1.tmp" "$QUEUE/$1.pqf-new"
}

open_sheet control
expect_drv "icon view: 16 idle slots, 48 disabled" "cells=" wait-cells "I*16 D*48" 10

# --- a session held by the slow peer ----------------------------------------------------------------
message slow "$SLOW"
expect_drv "the held session is active" "cell0=A" wait-cell 0 A 20
expect_drv "only the first slot is busy" "cells=" wait-cells "A I*15 D*48" 2
screenshot general-icon-view

expect_drv "bar view: no legend" "legend=hidden" click 232 general-buttons
expect_drv "bar view: a blue bar and black squares" "cells=" wait-cells "b* k*63" 3
expect_drv "the active bar grows" "grew=" wait-bar-grows 0 5
screenshot general-bar-view
expect_drv "icon view again: legend shown" "legend=shown" click 232 general-buttons

# The outcome and the return to Idle in one run of the driver, so the time between is the page's.
expect_drv "the delivered session shows Complete, then Idle" "cell0=I" wait-cell 0 C 30 wait-cell 0 I 10
shown="$(after_ms "$DRV_OUT")"
if [ -n "$shown" ] && [ "$shown" -ge 2500 ] && [ "$shown" -le 6000 ]; then pass "the outcome stays about 4 s ($shown ms)"
else fail "the outcome stays about 4 s (${shown:-?} ms)"; fi
wait_until 10 log_has "File:slow" || true
expect_log_re "logging everything: the delivery's SUCCESS line" "File:slow .*SUCCESS.*"

# --- Apply on the Log page reaches the running agent ------------------------------------------------
drv select 4 >/dev/null
drv click 235 >/dev/null
expect_drv "Apply enabled by the change" "1" enabled 12321
drv_ok "Apply" click 12321
expect_eq "LogLevel written" "$(reg_value "$KEY" LogLevel)" "REG_DWORD 0x1"
message fast "$FAST"
wait_until 30 bash -c "ls '$QUEUE/Sent' 2>/dev/null | grep -q fast" || fail "the second message is delivered"
expect_contains "the peer took the second message" "$(peer_log "$SCRATCH/peers/fast.log")" '"event":"message"'
expect_not_contains "errors only: no SUCCESS line for it" "$(log_messages | grep 'File:fast')" "SUCCESS"
expect_contains "no pause or continue was needed" "$(svcctl query "$SERVICE")" "state=4"
close_sheet

# --- ViewType 0 opens the page in bar view -----------------------------------------------------------
reg_dword ViewType 0
open_sheet control
expect_drv "ViewType 0: bar view without legend" "legend=hidden" general-buttons
expect_drv "ViewType 0: black squares" "cells=" wait-cells "k*64" 5
close_sheet
"$WINE" reg delete "$KEY" /v ViewType /f >/dev/null 2>&1
finish
