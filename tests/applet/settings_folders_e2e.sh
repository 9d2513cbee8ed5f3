#!/bin/bash
# The Configuration page's queue folder against the real file system: a missing folder asked
# for and made with its four subfolders, a file where a folder belongs, a subfolder that cannot
# be made, Browse through the shell's folder browser, and a settings key that cannot be written.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"; . "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/settings_lib.sh"

base_settings
reg_dword PollDelay 10
QUEUE_WIN="$(winpath "$QUEUE")"
open_sheet control
drv_ok "Configuration page" select 1

# ---- A missing two-level path: No keeps the page, Yes makes it and its four subfolders.
NEW="$SCRATCH/new/queue"
expect_eq "a missing folder is asked for; No: focus on the path" \
  "$(drv set $PATH_ID "$(winpath "$NEW")" post-click $APPLY wait-box 20 answer 7 focus)" \
  "$(lines "box=Postrider configuration|The path $(winpath "$NEW") not found." " Do you want to create a new path?" "focus=$PATH_ID")"
[ -e "$SCRATCH/new" ] && fail "No makes nothing" || pass "No makes nothing"
drv_ok "asked again; Yes: accepted" post-click $APPLY wait-box 20 answer 6 no-box
for sub in "" /Sent /Failed /Log /Incoming; do
  [ -d "$NEW$sub" ] && pass "made $NEW$sub" || fail "made $NEW$sub"
done
expect_settings "Path=REG_SZ $(winpath "$NEW")"

# Leaving the page with a missing folder asks at once; No keeps the page in front.
expect_contains "leaving the page asks; No keeps it" \
  "$(drv set $PATH_ID "$(winpath "$SCRATCH/elsewhere")" post-select 2 wait-box 20 answer 7 current)" "page=1"

# A file where the folder or a subfolder belongs; a subfolder that cannot be made.
mkdir -p "$SCRATCH/withfile" && : >"$SCRATCH/withfile/Log"
mkdir -p "$SCRATCH/dangling/Sent" && ln -s "$SCRATCH/nowhere" "$SCRATCH/dangling/Failed"
for case in "withfile|The path $(winpath "$SCRATCH/withfile/Log") is not a directory" \
            "withfile/Log|The path $(winpath "$SCRATCH/withfile/Log") is not a directory" \
            "dangling|Can't create $(winpath "$SCRATCH/dangling/Failed") directory"; do
  expect_eq "refused with the focus on the path: ${case#*|}" \
    "$(drv set $PATH_ID "$(winpath "$SCRATCH/${case%%|*}")" post-click $APPLY wait-box 20 answer 1 focus)" \
    "$(lines "box=Postrider configuration|${case#*|}" "focus=$PATH_ID")"
done
[ -e "$SCRATCH/dangling/Log" ] || [ -e "$SCRATCH/dangling/Incoming" ] && fail "nothing made after the failed subfolder" \
  || pass "nothing made after the failed subfolder"

# ---- Browse fills the field; a folder the agent would cut is refused. (The folder browser of
# this Wine selects, by path, folders at the top of the prefix's drive C: only.)
BROWSED_NAME="postrider-browse-$$"
LONG_NAME="postrider-browse-$$-$(printf 'l%.0s' $(seq 1 220))"
DRIVE_C="$BUILD/wineprefix/drive_c"
mkdir -p "$DRIVE_C/$BROWSED_NAME" "$DRIVE_C/$LONG_NAME"
trap 'rm -rf "$DRIVE_C/$BROWSED_NAME" "$DRIVE_C/$LONG_NAME"; applet_cleanup; restore_defaults' EXIT
expect_eq "the folder browser opens with its title; Browse fills the field" \
  "$(drv set $PATH_ID "" post-click $BROWSE wait-browser 20 browse-choose "C:\\$BROWSED_NAME" 1 get $PATH_ID)" \
  "$(lines "browser=Select Folder" "C:\\$BROWSED_NAME")"
drv_ok "the folder browser opens again" post-click $BROWSE wait-browser 20
drv browse-choose "C:\\$LONG_NAME" 1 >/dev/null &
BROWSE_PID=$!
expect_eq "a folder the agent would cut is refused" "$(drv wait-box 20)" \
  "box=Postrider configuration|The path C:\\$LONG_NAME is too long (at most 231 characters)"
wait "$BROWSE_PID"
expect_eq "the field keeps its text" "$(drv answer 1 get $PATH_ID)" "C:\\$BROWSED_NAME"
drv_ok "Apply with the browsed folder" click $APPLY no-box
expect_settings "Path=REG_SZ C:\\$BROWSED_NAME"

# ---- A key that cannot be written: one warning, the sheet stays open.
drv_ok "settings key read-only" click $KEEP_SENT set $POLL 20 key-readonly on
screenshot settings-configuration
OUT="$(drv post-click 1 wait-box 20 answer 1 no-box count-sheets key-readonly off)"
expect_contains "OK warns" "$OUT" "box=Postrider configuration|Can't save the settings"
expect_contains "once, and the sheet stays open" "$OUT" "$(lines 'no box' sheets=1)"
expect_settings "DeleteOnSuccess=REG_DWORD 0x0" "PollDelay=REG_DWORD 0xa"
drv_ok "OK now saves and closes" click 1 wait-no-sheet 20
expect_settings "PollDelay=REG_DWORD 0x14" "DeleteOnSuccess=REG_DWORD 0x1"
SHEET_PID=""
finish
