# Helpers of the General page's end-to-end tests. Source after tests/applet/lib.sh.
# The agent is installed as an administrator does (Postrider.exe /install: the service and the
# monitor's type library for the cross-process proxy) and removed again at the end.

agent_cmd() { "$WINE" "$AGENT_EXE" "$@" >/dev/null 2>&1; }

install_agent() {
  agent_cmd /install || fail "Postrider.exe /install"
  GENERAL_AGENT_INSTALLED=1
}

remove_agent() {
  svcctl control "$SERVICE" 1 >/dev/null
  svcctl wait "$SERVICE" 1 60 >/dev/null
  agent_cmd /remove
  svcctl delete "$SERVICE" >/dev/null
  GENERAL_AGENT_INSTALLED=""
}

general_cleanup() {
  [ -n "${GENERAL_AGENT_INSTALLED:-}" ] && remove_agent
  applet_cleanup
}
trap general_cleanup EXIT

# expect_drv WHAT NEEDLE COMMAND...: the driver's commands succeed and print NEEDLE.
expect_drv() {
  local what="$1" needle="$2"; shift 2
  local out ok=1; out="$(drv "$@")" || ok=0
  case "$ok$out" in
    0*) fail "$what"; echo "$out" | sed 's/^/    /' ;;
    *"$needle"*) pass "$what" ;;
    *) fail "$what"; echo "  missing: $needle"; echo "$out" | sed 's/^/    /' ;;
  esac
  DRV_OUT="$out"
}

# after_ms OUTPUT: the "after=N" of a wait command's line.
after_ms() { sed -n 's/.* after=\([0-9]*\).*/\1/p' <<<"$1" | tail -1; }

# expect_within WHAT MS LIMIT: MS is at most LIMIT.
expect_within() {
  if [ -n "$2" ] && [ "$2" -le "$3" ]; then pass "$1 (${2} ms)"; else fail "$1 (${2:-?} ms, limit $3)"; fi
}
