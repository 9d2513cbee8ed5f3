# Shared helpers for the bash end-to-end tests. Source it with the build directory in BUILD.
#   BUILD=/path/to/build; . tests/lib/e2e.sh
. "$(dirname "${BASH_SOURCE[0]}")/first_line.sh"
set -u
. "$(dirname "${BASH_SOURCE[0]}")/own_jobs.sh"

WINE="$BUILD/wine-run.sh"
BIN="$BUILD/bin"
# The agent's settings key as reg names it, read from the header that spells it for the agent,
# the applet and the log reader.
KEY="$(awk -F'"' '/^#define EMQ_SETTINGS_PARENT_KEY / {p = $2} /^#define EMQ_SETTINGS_KEY_NAME / {n = $2}
  END {gsub(/\\\\/, "\\", p); if (p != "" && n != "") print "HKLM\\" p "\\" n}' \
  "$(dirname "${BASH_SOURCE[0]}")/../../agent/queue/settings_location.h")"
[ -n "$KEY" ] || { echo "cannot read the settings key from agent/queue/settings_location.h"; exit 1; }
E2E_FAILURES=0

# Windows path of a Unix path (Wine maps / to Z:).
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# wine_reg ARGS...: Wine's reg with its output. Only a reg that Wine lost at its start (its
# output is Wine's line for a shared user data it could not map) is run once more, saying so
# with that output.
WINE_LOST_LINE="err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data"
wine_reg() {
  local out rc
  out="$("$WINE" reg "$@" 2>&1)"; rc=$?
  if [ "$rc" -ne 0 ] && [[ "$out" == *"$WINE_LOST_LINE"* ]]; then
    echo "RETRY reg $1: Wine lost the program at its start ($out); running it once more" >&2
    out="$("$WINE" reg "$@" 2>&1)"; rc=$?
  fi
  [ -n "$out" ] && printf '%s\n' "$out"
  return "$rc"
}

# reg_lookup KEY [/v NAME | /ve]: "present" or "absent" as reg query finds it; absent is reg's
# exit status 1 with its "Unable to find" line. Anything else is a probe that failed: it prints
# "unknown:" with reg's status and output and returns 2, so that no "gone" check passes on a
# look that never happened.
reg_lookup() {
  local out rc
  out="$(wine_reg query "$@" 2>&1)"; rc=$?
  out="${out//$'\r'/}"
  if [ "$rc" -eq 0 ]; then echo present; return 0; fi
  if [ "$rc" -eq 1 ] && grep -qi "unable to find" <<<"$out"; then echo absent; return 0; fi
  echo "unknown: reg exited $rc: $out"; return 2
}
# expect_reg_absent WHAT KEY [/v NAME | /ve], expect_reg_present WHAT KEY [...]
expect_reg_absent() { expect_eq "$1" "$(reg_lookup "${@:2}")" absent; }
expect_reg_present() { expect_eq "$1" "$(reg_lookup "${@:2}")" present; }

svcctl() { "$WINE" "$BIN/svcctl.exe" "$@" 2>/dev/null | tr -d '\r'; }

fail() { echo "FAIL: $*"; E2E_FAILURES=$((E2E_FAILURES + 1)); }
pass() { echo "ok: $*"; }

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1"; echo "  expected: $(printf '%q' "$3")"; echo "  actual:   $(printf '%q' "$2")"; fi
}
# expect_contains WHAT HAYSTACK NEEDLE
expect_contains() {
  case "$2" in *"$3"*) pass "$1" ;; *) fail "$1"; echo "  missing: $3"; echo "  in: $2" ;; esac
}
# expect_not_contains WHAT HAYSTACK NEEDLE
expect_not_contains() {
  case "$2" in *"$3"*) fail "$1"; echo "  unexpected: $3" ;; *) pass "$1" ;; esac
}

# expect_eventually WHAT SECONDS NEEDLE COMMAND...: runs COMMAND every 0.2 s until its output
# holds NEEDLE or SECONDS have passed; passes or fails on the last output. For effects that
# appear some time after the action that causes them.
expect_eventually() {
  local what="$1" seconds="$2" needle="$3" out deadline
  shift 3
  deadline=$(( $(date +%s) + seconds ))
  while :; do
    out="$("$@")"
    case "$out" in *"$needle"*) break ;; esac
    [ "$(date +%s)" -ge "$deadline" ] && break
    sleep 0.2
  done
  expect_contains "$what" "$out" "$needle"
}

now_ms() { date +%s%3N; }

# watch_gone FILE SECONDS: follows FILE until it is gone, for at most SECONDS. Sets GONE_BY_MS to
# a time by which FILE had certainly gone (read after the look that missed it; empty when it
# stayed). A check that GONE_BY_MS is not before some time holds on a slow machine too: a late
# look can only make it later. False when FILE stayed.
watch_gone() {
  local file="$1" deadline=$(( $(now_ms) + $2 * 1000 ))
  GONE_BY_MS=""
  while :; do
    if [ ! -e "$file" ]; then GONE_BY_MS=$(now_ms); return 0; fi
    [ "$(now_ms)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# expect_not_before WHAT MS LIMIT_MS: the time MS (ms since the epoch) is not before LIMIT_MS.
expect_not_before() {
  if [ -n "$2" ] && [ "$2" -ge "$3" ]; then pass "$1"; else
    fail "$1"; echo "  at: ${2:-never} ms, before $3 ms"; fi
}

# A scratch folder that is removed when the test ends.
make_scratch() {
  SCRATCH="$(mktemp -d /tmp/postrider-e2e.XXXXXX)"
  trap 'rm -rf "$SCRATCH"' EXIT
}

finish() {
  if [ "$E2E_FAILURES" -ne 0 ]; then echo "$E2E_FAILURES check(s) failed"; exit 1; fi
  echo "all checks passed"
}
