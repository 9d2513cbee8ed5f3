# Helpers of the applet's end-to-end tests. Source after tests/lib/e2e.sh (needs BUILD):
#   BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
# It brings the agent helpers of tests/e2e/lib.sh (scratch and queue folder, settings key,
# start_agent), installs PostriderCfg.cpl into the prefix's system32, and on exit closes every
# sheet and box it can find and ends the programs it started.
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

APPLET_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SYSTEM32="$BUILD/wineprefix/drive_c/windows/system32"
CPL="$SYSTEM32/PostriderCfg.cpl"
CPL_WIN='C:\windows\system32\PostriderCfg.cpl'
ARTEFACTS="$BUILD/test-artefacts/applet"
mkdir -p "$ARTEFACTS"
APPLET_PIDS=()

cp "$BIN/PostriderCfg.cpl" "$CPL" || { echo "cannot install the applet"; exit 1; }

# drv COMMAND...: runs the sheet driver (tests/tools/appletdrv) and prints what its commands
# printed, without CRs. True only when the driver exited 0 after its last line; a driver that
# failed, crashed or was lost prints a FAIL line and is false. A driver Wine lost before its first
# line did nothing yet: that alone runs once more, and says so.
drv() {
  local out rc
  out="$("$WINE" "$BIN/appletdrv.exe" "$@" 2>/dev/null)"; rc=$?
  if [ "$rc" -ne 0 ] && [ -z "$out" ]; then
    echo "RETRY appletdrv $1: Wine lost the program before it printed its first line; running it once more" >&2
    out="$("$WINE" "$BIN/appletdrv.exe" "$@" 2>/dev/null)"; rc=$?
  fi
  drv_result "$rc" <<<"$out"
}
# drv_result STATUS < OUTPUT: a driver's OUTPUT without its own first and last lines; true when
# STATUS is 0 and OUTPUT ends with the last line.
drv_result() {
  awk -v rc="$1" '
    { gsub(/\r/, "") }
    NR == 1 && $0 == "appletdrv: begin" { next }
    { if (ended) print held; ended = ($0 == "appletdrv: every command succeeded"); held = $0; if (!ended) print }
    END {
      if (rc == 0 && ended) exit 0
      print "FAIL: appletdrv " (rc != 0 ? "exited with " rc : "ended without its last line")
      exit 1
    }'
}
# drv_ok WHAT COMMAND...: the driver ran to its end and its commands all succeeded.
drv_ok() {
  local what="$1"; shift
  local out
  if out="$(drv "$@")"; then pass "$what"; return 0; fi
  fail "$what"; echo "$out" | sed 's/^/    /'; return 1
}

# start_wine NAME PROGRAM ARGS...: a Windows program in the background, output in $SCRATCH/NAME.out.
start_wine() {
  local name="$1"; shift
  "$WINE" "$@" >"$SCRATCH/$name.out" 2>&1 &
  APPLET_PIDS+=($!)
  LAST_PID=$!
}

# open_sheet HOW: opens the applet the way a user does (control | rundll) and waits for the sheet.
open_sheet() {
  case "$1" in
    control) start_wine control control PostriderCfg.cpl ;;
    rundll) start_wine rundll rundll32 shell32.dll,Control_RunDLL PostriderCfg.cpl ;;
    *) echo "open_sheet: control or rundll"; exit 2 ;;
  esac
  SHEET_PID=$LAST_PID
  drv_ok "the sheet opens ($1)" wait-sheet 60
}

# wait_gone PID SECONDS: the process ended in time.
wait_gone() {
  local limit=$(( $2 * 10 ))
  for _ in $(seq 1 "$limit"); do own_running "$1" || return 0; sleep 0.1; done
  return 1
}

# close_sheet: Cancel, then the program that showed it ends.
close_sheet() {
  drv click 2 >/dev/null
  drv_ok "the sheet closes" wait-no-sheet 20
  [ -n "${SHEET_PID:-}" ] && { wait_gone "$SHEET_PID" 20 || fail "the applet's host ends"; }
  SHEET_PID=""
}

# screenshot NAME: the whole screen as a test artefact.
screenshot() { import -window root "$ARTEFACTS/$1.png" 2>/dev/null && echo "screenshot: $ARTEFACTS/$1.png"; }

# reg_value KEY NAME: "TYPE DATA" as reg query shows it ("(Default)" names the default value), or "".
# An empty answer is asked once more: under load a Wine process rarely dies at its start.
reg_value() {
  local which=(/v "$2") out; [ "$2" == "(Default)" ] && which=(/ve)
  for _ in 1 2; do
    out="$("$WINE" reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' |
      awk -v n="$2" 'tolower($1)==tolower(n) {t=$2; $1=""; $2=""; sub(/^  /,""); print t " " $0}')"
    [ -n "$out" ] && break
  done
  printf '%s\n' "$out"
}

applet_cleanup() {
  # Boxes first (a box holds its sheet), then the sheet; the key writable again for e2e_cleanup.
  for _ in 1 2 3; do
    drv no-box >/dev/null && break
    drv answer 2 >/dev/null || drv answer 7 >/dev/null || drv answer 1 >/dev/null
  done
  drv click 2 >/dev/null
  drv key-readonly off >/dev/null
  for pid in "${APPLET_PIDS[@]}"; do wait_gone "$pid" 5 || end_own "$pid"; done
  e2e_cleanup
}

# set_default KEY VALUE: sets the default value of KEY (REG_SZ); the old one comes back on exit.
RESTORE_DEFAULTS=()
set_default() {
  local old; old="$(reg_value "$1" '(Default)')"
  RESTORE_DEFAULTS+=("$1|${old#REG_SZ }")
  wine_reg add "$1" /ve /d "$2" /f >/dev/null || fail "reg add $1"
}
restore_defaults() {
  for entry in "${RESTORE_DEFAULTS[@]}"; do
    local key="${entry%%|*}" old="${entry#*|}"
    if [ -n "$old" ]; then "$WINE" reg add "$key" /ve /d "$old" /f >/dev/null 2>&1
    else "$WINE" reg delete "$key" /f >/dev/null 2>&1; fi
  done
}
# use_recorder CLASS FILE: the shell's open command of CLASS (http, a ProgID) becomes the
# driver's recorder, which appends the opened name or address to FILE.
use_recorder() {
  set_default "HKCR\\$1\\shell\\open\\command" "\"$(winpath "$BIN/appletdrv.exe")\" record \"$(winpath "$2")\" \"%1\""
}
trap 'applet_cleanup; restore_defaults' EXIT
