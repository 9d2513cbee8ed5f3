# A throw-away dovecot POP3 server on loopback for the shell end-to-end tests, with the
# configuration of tests/agent/pop3/dovecot.conf.in (USER/PASS and APOP, no TLS).
#   . tests/lib/dovecot.sh
#   start_dovecot WORK_DIR PASSWORD USER...   sets DOVECOT_PORT and DOVECOT_PID; mailboxes in
#                                             WORK_DIR/mail/USER (maildir), log WORK_DIR/dovecot.log;
#                                             ready on return (its port: see tests/lib/ports.sh)
#   deliver_pop3_message USER NAME FILE       puts FILE into USER's maildir as a delivery would
#   stop_dovecot
DOVECOT_CONF_IN="$(cd "$(dirname "${BASH_SOURCE[0]}")/../agent/pop3" && pwd)/dovecot.conf.in"
. "$(dirname "${BASH_SOURCE[0]}")/ports.sh"
DOVECOT_PID=""
DOVECOT_PORT=""
DOVECOT_WORK=""
DOVECOT_MAIL_UID=65534   # mail processes may not run as root: the maildirs belong to nobody

have_dovecot() { [ -x /usr/sbin/dovecot ] && [ -x /usr/lib/dovecot/pop3 ]; }

start_dovecot() {
  DOVECOT_WORK="$1"; local password="$2"; shift 2
  mkdir -p "$DOVECOT_WORK/run" "$DOVECOT_WORK/state"
  chmod 755 "$DOVECOT_WORK"
  : >"$DOVECOT_WORK/passwd"
  local user
  for user in "$@"; do
    mkdir -p "$DOVECOT_WORK/mail/$user/new" "$DOVECOT_WORK/mail/$user/cur" "$DOVECOT_WORK/mail/$user/tmp"
    echo "$user:{PLAIN}$password:$DOVECOT_MAIL_UID:$DOVECOT_MAIL_UID::$DOVECOT_WORK/mail/$user" >>"$DOVECOT_WORK/passwd"
  done
  chown -R "$DOVECOT_MAIL_UID:$DOVECOT_MAIL_UID" "$DOVECOT_WORK/mail"
  retry_in_use dovecot_on_daemon_port && return 0
  echo "dovecot did not start"
  cat "$DOVECOT_WORK/dovecot.out" "$DOVECOT_WORK/dovecot.log" 2>/dev/null
  DOVECOT_PID=""
  return 1
}
# One start on a new port; ready when it greets as this server alone does.
dovecot_on_daemon_port() {
  local greeting="dovecot-$$-$RANDOM ready."
  DOVECOT_PORT=$(daemon_port)
  sed -e "s|@WORK@|$DOVECOT_WORK|g" -e "s|@PORT@|$DOVECOT_PORT|g" -e "s|@ADDRESS@|127.0.0.1|g" \
      -e "s|@GREETING@|$greeting|g" "$DOVECOT_CONF_IN" >"$DOVECOT_WORK/dovecot.conf"
  rm -f "$DOVECOT_WORK/dovecot.log"
  /usr/sbin/dovecot -F -c "$DOVECOT_WORK/dovecot.conf" >"$DOVECOT_WORK/dovecot.out" 2>&1 &
  DOVECOT_PID=$!
  await_daemon "$DOVECOT_PID" "$DOVECOT_PORT" "$greeting" "$DOVECOT_WORK/dovecot.out" "$DOVECOT_WORK/dovecot.log"
}

deliver_pop3_message() {
  local box="$DOVECOT_WORK/mail/$1"
  cp "$3" "$box/tmp/$2" && chown "$DOVECOT_MAIL_UID:$DOVECOT_MAIL_UID" "$box/tmp/$2" && mv "$box/tmp/$2" "$box/new/$2"
}

stop_dovecot() {
  [ -z "$DOVECOT_PID" ] && return
  end_own "$DOVECOT_PID"
  for _ in $(seq 1 50); do own_running "$DOVECOT_PID" || break; sleep 0.1; done
  end_own -KILL "$DOVECOT_PID"
  wait "$DOVECOT_PID" 2>/dev/null
  DOVECOT_PID=""
}
