# Helpers of the settings pages' end-to-end tests. Source after tests/applet/lib.sh.

APPLY=12321
# Configuration page.
PATH_ID=203 BROWSE=204 POLL=205 KEEP_SENT=206 REPEAT=207 SESSIONS=208 CANCEL=209
# SMTP and POP3 pages.
RELAY_RADIO=217 DNS_RADIO=218 HOST=207 PORT=208 AUTH=219 USER=209 PASS=211
USE_POP3=220 POP3_HOST=221 POP3_PORT=222 POP3_USER=223 POP3_PASS=224 POP3_POLL=225 NO_APOP=239
# Credentials the mail tests give the pages and the peers.
RELAY_USER="relay-user"
RELAY_PASS="Rel@y pass-7;,"
MAILBOX="page-box"
MAILBOX_PASS="Mail-Secret-42"

lines() { printf '%s\n' "$@"; }
# The settings key as reg query shows it; an empty answer is asked once more (a Wine process
# under load rarely dies at its start).
settings_dump() {
  local out
  for _ in 1 2; do out="$("$WINE" reg query "$KEY" 2>/dev/null | tr -d '\r')"; [ -n "$out" ] && break; done
  printf '%s\n' "$out"
}
# expect_settings LINE...: each NAME=TYPE DATA is in the settings key (one reg query for all).
expect_settings() {
  local dump line
  dump="$(settings_dump | sed -n 's/^    \([^ ]*\)    \(REG_[A-Z_]*\)    \(.*\)$/\1=\2 \3/p')"
  for line in "$@"; do
    if grep -qxF -- "$line" <<<"$dump"; then pass "written: $line"; else
      fail "written: $line"; echo "  found: $(grep -i "^${line%%=*}=" <<<"$dump")"; fi
  done
}
# no_key: reg finds no settings key (a query that failed otherwise is not "no key").
no_key() { [ "$(reg_lookup "$KEY")" == absent ]; }
