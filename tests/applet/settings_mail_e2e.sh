#!/bin/bash
# The SMTP and POP3 pages with the real agent and real peers: credentials set on the pages
# make the agent authenticate at an npm SMTP server and log on at dovecot; afterwards an edit
# of the port alone, or a plain OK, leaves the stored passwords byte for byte as they were.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/settings_lib.sh"
. "$(dirname "$0")/../lib/dovecot.sh"

have_dovecot || { echo "dovecot-pop3d is not installed"; exit 1; }
PEER_USER="$RELAY_USER" PEER_PASS="$RELAY_PASS" start_smtp_peers "$SCRATCH/peers" 127.0.0.1:0:relay:auth
RELAY=$(peer_port "$SCRATCH/peers" relay)
start_dovecot "$SCRATCH/dovecot" "$MAILBOX_PASS" "$MAILBOX" || exit 1
trap 'stop_dovecot; [ -n "$AGENT_INSTALLED" ] && "$WINE" "$AGENT_EXE" /remove >/dev/null 2>&1; AGENT_INSTALLED=""; applet_cleanup; restore_defaults' EXIT
base_settings

# ---- Credentials on the pages.
open_sheet control
drv_ok "SMTP: relay with authentication" select 2 click $RELAY_RADIO set $HOST 127.0.0.1 set $PORT "$RELAY" \
  click $AUTH set $USER "$RELAY_USER" set $PASS "$RELAY_PASS"
screenshot settings-smtp
drv_ok "POP3: the mailbox" select 3 click $USE_POP3 set $POP3_HOST 127.0.0.1 set $POP3_PORT "$DOVECOT_PORT" \
  set $POP3_USER "$MAILBOX" set $POP3_PASS "$MAILBOX_PASS" set $POP3_POLL 1
screenshot settings-pop3
drv_ok "OK saves and closes" click 1 no-box wait-no-sheet 20
wait_gone "$SHEET_PID" 20
for name in SmtpPass Pop3Pass; do
  stored="$(reg_value "$KEY" $name)"
  expect_contains "$name stored in the protected form" "$stored" "REG_SZ PRDP1:"
  expect_not_contains "$name holds no clear text" "$stored" "Secret"
done
expect_eq "UsePOP3 on" "$(reg_value "$KEY" UsePOP3)" "REG_DWORD 0x1"

# ---- The real agent uses them.
printf 'From: someone@example.test\nSubject: for the agent\n\nHello.\n' >"$SCRATCH/pop3-message"
deliver_pop3_message "$MAILBOX" 1700000001.M1P1.applet "$SCRATCH/pop3-message"
"$WINE" "$AGENT_EXE" /install >"$SCRATCH/install.out" 2>&1 || { fail "agent /install"; cat "$SCRATCH/install.out"; }
AGENT_INSTALLED=1
"$WINE" "$AGENT_EXE" /start >"$SCRATCH/start.out" 2>&1
expect_contains "agent running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
queue_file relay.pqf-new 'EHLO client.example' 'MAIL FROM:<alice@example.test>' 'RCPT TO:<bob@example.test>' \
  'DATA' "${MESSAGE_LINES[@]}" QUIT
wait_until 60 file_in "$QUEUE/Sent/relay.pqf-new" || fail "the relay took the message"
expect_contains "the agent authenticated at the relay with the page's credentials" \
  "$(peer_log "$SCRATCH/peers/relay.log")" "\"event\":\"auth\",\"method\":\"CRAM-MD5\",\"user\":\"$RELAY_USER\",\"ok\":true"
incoming() { [ -n "$(ls "$QUEUE/Incoming" 2>/dev/null)" ]; }
wait_until 60 incoming || fail "the agent fetched the mailbox"
expect_contains "the agent logged on at dovecot" "$(cat "$SCRATCH/dovecot/dovecot.log" 2>/dev/null)" \
  "Login: user=<$MAILBOX>"
expect_eq "no password in the activity log" "$(grep -c -e "$RELAY_PASS" -e "$MAILBOX_PASS" "$LOG")" "0"

# ---- Editing only the port, or a plain OK, leaves the stored passwords as they were.
BYTES="$(drv settings-value SmtpPass settings-value Pop3Pass)"
open_sheet control
expect_eq "the password fields show the passwords (masked)" "$(drv select 2 get $PASS select 3 get $POP3_PASS)" \
  "$(lines page=2 "$RELAY_PASS" page=3 "$MAILBOX_PASS")"
drv_ok "only the ports edited" select 2 set $PORT "$RELAY" select 3 set $POP3_PORT "$DOVECOT_PORT" click 1 no-box wait-no-sheet 20
wait_gone "$SHEET_PID" 20
expect_eq "a port edit leaves SmtpPass and Pop3Pass byte for byte" "$(drv settings-value SmtpPass settings-value Pop3Pass)" "$BYTES"
open_sheet control
drv_ok "a plain OK after visiting both pages" select 2 select 3 click 1 no-box wait-no-sheet 20
wait_gone "$SHEET_PID" 20
expect_eq "a plain OK leaves SmtpPass and Pop3Pass byte for byte" "$(drv settings-value SmtpPass settings-value Pop3Pass)" "$BYTES"

# Pause and continue: the agent reads the settings again and still authenticates.
reread_settings
queue_file again.pqf-new 'EHLO client.example' 'MAIL FROM:<alice@example.test>' 'RCPT TO:<bob@example.test>' \
  'DATA' "${MESSAGE_LINES[@]}" QUIT
wait_until 60 file_in "$QUEUE/Sent/again.pqf-new" || fail "the relay took the next message"
expect_eq "two good logons at the relay" "$(grep -c '"event":"auth".*"ok":true' "$SCRATCH/peers/relay.log")" "2"
"$WINE" "$AGENT_EXE" /remove >"$SCRATCH/remove.out" 2>&1 || { fail "agent /remove"; cat "$SCRATCH/remove.out"; }
AGENT_INSTALLED=""

finish
