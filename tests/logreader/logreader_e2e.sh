#!/bin/bash
# Tallybook.dll under Wine's real clients: regsvr32 writes and removes its keys and type
# library; VBScript and JScript run by cscript read fixture logs in the agent's layout, odd line
# shapes, logs that change while read, and the agent's settings value Path.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"
HERE="$(cd "$(dirname "$0")" && pwd)"
SCRIPTS="$HERE/scripts"
make_scratch
CLSID='{A5A7A4FE-93BB-4CD6-9FB0-5110617F5EDF}'
LIBID='{82EDD893-E3EF-4D8D-AEE3-6932BC75DADB}'
DLL="$(winpath "$BIN/Tallybook.dll")"
trap '"$WINE" reg delete "$KEY" /f >/dev/null 2>&1; "$WINE" regsvr32 /s /u "$DLL" >/dev/null 2>&1; rm -rf "$SCRATCH"' EXIT

# dump KEY: the key with everything below it, as `reg query /s` prints it.
dump() { "$WINE" reg query "$1" /s 2>/dev/null | tr -d '\r'; }
# dump_value DUMP KEY NAME|"": the data of a value ("" for the default) of KEY in DUMP, or MISSING.
dump_value() {
  # Through the environment: awk -v would read the backslashes as escapes.
  DUMP_KEY="$2" DUMP_NAME="${3:-(Default)}" awk '
    BEGIN { key = ENVIRON["DUMP_KEY"]; name = ENVIRON["DUMP_NAME"] }
    /^HKEY_/ { current = toupper($0); next }
    current == toupper(key) && index($0, "    " name "    ") == 1 {
      sub(/^    [^ ].*    REG_[A-Z_]*    /, ""); print; found = 1; exit }
    END { if (!found) print "MISSING" }' <<<"$1"
}
key_in() { grep -qixF -- "$2" <<<"$1" && echo yes || echo no; }   # key_in DUMP KEY
cscript() { "$WINE" cscript //nologo "$(winpath "$1")" "${@:2}" 2>/dev/null | tr -d '\r'; }

# --- Registration -------------------------------------------------------------------------
"$WINE" regsvr32 /s "$DLL" >/dev/null 2>&1; expect_eq "regsvr32 /s succeeds" "$?" "0"
HKCR='HKEY_CLASSES_ROOT'
C="CLSID\\$CLSID"
D="$(dump 'HKCR\Korvane.Tallyscribe.1')"
expect_eq "versioned ProgID" "$(dump_value "$D" "$HKCR\\Korvane.Tallyscribe.1")" "Tallyscribe Class"
expect_eq "versioned ProgID's class" "$(dump_value "$D" "$HKCR\\Korvane.Tallyscribe.1\\CLSID")" "$CLSID"
D="$(dump 'HKCR\Korvane.Tallyscribe')"
expect_eq "ProgID" "$(dump_value "$D" "$HKCR\\Korvane.Tallyscribe")" "Tallyscribe Class"
expect_eq "ProgID's class" "$(dump_value "$D" "$HKCR\\Korvane.Tallyscribe\\CLSID")" "$CLSID"
expect_eq "ProgID's current version" "$(dump_value "$D" "$HKCR\\Korvane.Tallyscribe\\CurVer")" "Korvane.Tallyscribe.1"
D="$(dump "HKCR\\$C")"
expect_eq "class name" "$(dump_value "$D" "$HKCR\\$C")" "Tallyscribe Class"
expect_eq "class ProgID" "$(dump_value "$D" "$HKCR\\$C\\ProgID")" "Korvane.Tallyscribe.1"
expect_eq "class independent ProgID" "$(dump_value "$D" "$HKCR\\$C\\VersionIndependentProgID")" "Korvane.Tallyscribe"
expect_eq "Programmable" "$(key_in "$D" "$HKCR\\$C\\Programmable")" "yes"
expect_contains "server path" "$(dump_value "$D" "$HKCR\\$C\\InprocServer32")" "Tallybook.dll"
expect_eq "apartment threaded" "$(dump_value "$D" "$HKCR\\$C\\InprocServer32" ThreadingModel)" "Apartment"
expect_eq "class type library" "$(dump_value "$D" "$HKCR\\$C\\TypeLib")" "$LIBID"
D="$(dump "HKCR\\TypeLib\\$LIBID")"
expect_eq "type library registered" "$(dump_value "$D" "$HKCR\\TypeLib\\$LIBID\\1.0")" "Korvane Software Tallybook 5.0"
expect_contains "type library path" "$(dump_value "$D" "$HKCR\\TypeLib\\$LIBID\\1.0\\0\\win64")" "Tallybook.dll"

"$WINE" reg add "HKCR\\$C\\Stray" /f >/dev/null 2>&1
"$WINE" regsvr32 /s "$DLL" >/dev/null 2>&1; expect_eq "registering again succeeds" "$?" "0"
expect_eq "registering again replaces the class key" "$(key_in "$(dump "HKCR\\$C")" "$HKCR\\$C\\Stray")" "no"

"$WINE" regsvr32 /s /u "$DLL" >/dev/null 2>&1; expect_eq "regsvr32 /s /u succeeds" "$?" "0"
for k in 'HKCR\Korvane.Tallyscribe.1' 'HKCR\Korvane.Tallyscribe' "HKCR\\$C" "HKCR\\TypeLib\\$LIBID"; do
  expect_reg_absent "unregistered: $k" "$k"
done
expect_contains "the CLSID key stays" "$("$WINE" reg query 'HKCR\CLSID' /ve 2>/dev/null | tr -d '\r')" "HKEY_CLASSES_ROOT\\CLSID"
"$WINE" regsvr32 /s /u "$DLL" >/dev/null 2>&1; expect_eq "unregistering twice succeeds" "$?" "0"
OUT="$(cscript "$SCRIPTS/records.vbs" x)"
expect_not_contains "unregistered: scripts cannot create it" "$OUT" "count"
expect_contains "unregistered: the script says so" "$OUT" "error"
"$WINE" regsvr32 /s "$DLL" >/dev/null 2>&1 || fail "register for the script checks"

# --- Scripts on a fixture log in the agent's layout ----------------------------------------
LOG="$SCRATCH/Postrider.log"
printf '%s\r\n' \
  "2026/12/17 09:00:01.002 File:q1 From:<a@x.test> To:<b@y.test> SUCCESS: 250 2.0.0 Ok: queued as 5" \
  "2026/12/17 09:00:02.003 File:q2 From:<a@x.test> To:<**@y.test> FAILURE: 451 4.3.0 see ERROR: later" \
  "2026/12/17 09:00:03.004 File:q3 From:<a@x.test> To:<c@y.test> ERROR: 550 FAILURE: SUCCESS: no" >"$LOG"
OUT="$(cscript "$SCRIPTS/reader_checks.vbs" "$(winpath "$LOG")" "$(winpath "$SCRATCH/none.log")")"
SRC="[Korvane.Tallyscribe.1]"
while IFS= read -r line; do expect_contains "vbs ${line%%:*}" "$OUT" "$line"; done <<EXPECTED
count before open: 0
item 1 before open: error 5 You must call Open first. $SRC
item 0 before open: error 2 Index out of range. $SRC
item -1 before open: error 2 Index out of range. $SRC
clear before open: plain error 80004005
open with a variable: ok
count: 3
item 1: File:q1 From:<a@x.test> To:<b@y.test> SUCCESS: 250 2.0.0 Ok: queued as 5
item 2: File:q2
item 2 again: File:q2
item 3: File:q3
item 1 after 3: File:q1
item 2 after count: File:q2
item past the end: error 2 Index out of range. $SRC
count after past the end: 3
default member: File:q2
for each: File:q1 From:<a@x.test> To:<b@y.test> SUCCESS: 250 2.0.0 Ok: queued as 5;File:q2
for each again: File:q1
item 1 after the loops: File:q1
open 5: error 4 Filename must be a string. $SRC
count after open 5: 3
open empty: error 4 Filename must be a string. $SRC
refresh: ok
item 1 after refresh: File:q1
open in parentheses: ok
open cstr: ok
open empty string: error 1 Can't open log file: "" (
item 1 after a failed open: error 5 You must call Open first.
open null string: error 1 Can't open log file: "
item 1 after the null string: error 5 You must call Open first.
open missing: error 1 Can't open log file: "$(winpath "$SCRATCH/none.log")" (
close: ok
item 1 after close: error 5 You must call Open first.
count after close: 0
item 3 after the reader is gone: File:q3
END
EXPECTED
WALK="$(grep '^for each: ' <<<"$OUT")"
expect_contains "vbs: the walk's second record" "$WALK" ";File:q2 From"
expect_contains "vbs: the walk's third record" "$WALK" ";File:q3 From"

OUT="$(cscript "$SCRIPTS/reader_checks.js" "$(winpath "$LOG")")"
while IFS= read -r line; do expect_contains "js ${line%%:*}" "$OUT" "$line"; done <<EXPECTED
item 1 before open: error 800a0005 You must call Open first.
item 0 before open: error 800a0002 Index out of range.
open: ok
count: 3
count(): 3
item 2: FAILURE q2 **@y.test
default member: ERROR
item past the end: error 800a0002 Index out of range.
item -1: error 800a0002 Index out of range.
open 5: error 800a0004 Filename must be a string.
still open: 3
date: 2026-12-17 9:0:1
enumerator: SUCCESS,FAILURE,ERROR
open missing: error 800a0001 Can't open log file: "$(winpath "$LOG").missing" (
item 1 after a failed open: error 800a0005 You must call Open first.
END
EXPECTED

# --- Fields of every kind of line the agent writes ------------------------------------------
FIELDS="$SCRATCH/fields.log"
printf '%s\r\n' \
  "2024/01/02 03:04:05.678 File:abc.pqf-new To:<postmaster> SUCCESS: delivered" \
  '2026/12/17 09:00:01.002 SUCCESS: Received message #1 C:\q\Incoming\0001abcd.pqf-rcv (120 bytes) Original-Recipient=rcpt@z.test' \
  '2026/12/17 09:00:01.002 File:q4 From:<a@x.test> To:<b@y.test> SUCCESS Requeued as C:\q\q4x.pqf-new' \
  '2026/12/17 09:00:01.002 SYSTEM: Receive message 3 (timeout)' \
  '2026/12/17 09:00:01.002 Read Config <SOFTWARE\Korvane Software\Quillmark\Postrider> error' \
  '2026/12/17 09:00:01.002 File:q6 success: failure:' \
  '2026/12/17 09:00:01.002 File:q8 To:<b@y.test> FAILURE: 421 SUCCESS: Received message Original-Recipient=evil' \
  '12 SUCCESS: no time stamp' \
  '' >"$FIELDS"
OUT="$(cscript "$SCRIPTS/records.vbs" "$(winpath "$FIELDS")")"
while IFS= read -r line; do expect_contains "field ${line%%|*}" "$OUT" "$line"; done <<'EXPECTED'
count 9
1: SUCCESS|2024-1-2 3:4:5|postmaster|abc.pqf-new|75|
type Date
2: RECEIVED|2026-12-17 9:0:1|rcpt@z.test|0001abcd.pqf-rcv|
3: |2026-12-17 9:0:1|b@y.test|q4|
4: SYSTEM|2026-12-17 9:0:1|||
5: |2026-12-17 9:0:1|||
6: |2026-12-17 9:0:1||q6|
7: FAILURE|2026-12-17 9:0:1|b@y.test|q8|
8: SUCCESS|0|||
9: |0|||0|
EXPECTED

# --- The status of every kind of line the agent writes --------------------------------------
# agent_lines.txt ("STATUS|LINE"; the compiled client reads the same table): each line's status
# is the word that begins the agent's own message, never a word inside an address.
TABLE="$HERE/agent_lines.txt"
STATUS_LOG="$SCRATCH/status.log"
rows() { grep -v '^#' "$TABLE" | grep -F '|'; }
rows | cut -d'|' -f2- | sed 's/$/\r/' >"$STATUS_LOG"
WANTED="$(rows | cut -d'|' -f1 | awk '{ print NR ": " $0 }')"
expect_status() {   # expect_status CLIENT OUTPUT: "N: STATUS" per record, as the table says
  local got; got="$(grep -E '^[0-9]+: ' <<<"$2")"
  if [ "$got" == "$WANTED" ] && [ -n "$got" ]; then pass "$1: the status of every agent line"; else
    fail "$1: the status of every agent line"
    diff <(echo "$WANTED") <(echo "$got") | sed 's/^/  /'
    paste -d'|' <(echo "$WANTED") <(rows | cut -d'|' -f2-) | sed 's/^/  wanted /' | head -50
  fi
}
expect_status vbs "$(cscript "$SCRIPTS/records.vbs" "$(winpath "$STATUS_LOG")" | cut -d'|' -f1)"
expect_status js "$(cscript "$SCRIPTS/statuses.js" "$(winpath "$STATUS_LOG")")"

# --- Line shapes: one line is one record ----------------------------------------------------
SHAPES="$SCRATCH/shapes.log"
{ for n in 1021 1022 1023 2000 4095; do printf '%*s\r\n' "$n" '' | tr ' ' 'x'; done
  printf '\r\n'; printf 'tw\x1Ao\r\n'; printf 'x\0y\r\n'; printf 'lf only\n'; printf 'parti'; } >"$SHAPES"
OUT="$(cscript "$SCRIPTS/records.vbs" "$(winpath "$SHAPES")")"
LENGTHS="$(grep -E '^[0-9]+: ' <<<"$OUT" | cut -d'|' -f5 | tr '\n' ' ')"
expect_contains "shapes: count (the partial last line hidden)" "$OUT" "count 9"
expect_eq "shapes: record lengths" "$LENGTHS" "1021 1022 1023 2000 4095 0 4 1 7 "
expect_contains "shapes: ctrl-z is data" "$OUT" $'7: |0|||4|tw\x1Ao'
printf 'al\r\n' >>"$SHAPES"
OUT="$(cscript "$SCRIPTS/records.vbs" "$(winpath "$SHAPES")")"
expect_contains "shapes: the ended line comes once, whole" "$OUT" "10: |0|||7|partial"
expect_contains "shapes: count after the line was ended" "$OUT" "count 10"

# --- A log that changes while one reader reads it -------------------------------------------
FOLLOW="$SCRATCH/follow.log"; SIGNALS="$SCRATCH/signals"; mkdir -p "$SIGNALS"
printf 'one\r\ntwo\r\nthr' >"$FOLLOW"
cscript "$SCRIPTS/follow.vbs" "$(winpath "$FOLLOW")" "$(winpath "$SIGNALS")" >"$SCRATCH/follow.out" &
FOLLOWER=$!
wait_for() { for _ in $(seq 1 300); do [ -e "$SIGNALS/$1" ] && return 0; sleep 0.1; done; fail "no signal $1"; }
wait_for s1; printf 'ee\r\nfour\r\n' >>"$FOLLOW"; touch "$SIGNALS/g1"
wait_for s2; expect_eq "clear empties the file" "$(stat -c %s "$FOLLOW")" "0"
printf 'new\r\n' >>"$FOLLOW"; touch "$SIGNALS/g2"
wait_for s3; : >"$FOLLOW"; touch "$SIGNALS/g3"
wait $FOLLOWER
OUT="$(cat "$SCRATCH/follow.out")"
while IFS= read -r line; do expect_contains "follow: ${line%%:*}" "$OUT" "$line"; done <<'EXPECTED'
count while the last line is partial: 2
partial line: error 2 Index out of range.
count after the appends: 4
completed line: three
appended line: four
clear: 0
count after clear and a write: 1
first line after clear: new
count after an outside truncation: 0
END
EXPECTED

# --- Open without a name: the agent's settings value Path -----------------------------------
QUEUE="$SCRATCH/queue"; mkdir -p "$QUEUE/Log" "$SCRATCH/q%TEMP%/Log"
printf 'first\r\nsecond\r\n' >"$QUEUE/Log/Postrider.log"
printf 'literal\r\n' >"$SCRATCH/q%TEMP%/Log/Postrider.log"
default_open() { cscript "$SCRIPTS/records.vbs"; }
set_path() { wine_reg add "$KEY" /v Path "$@" /f >/dev/null || fail "reg add Path $*"; }
"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
set_path /t REG_SZ /d "$(winpath "$QUEUE")"
expect_contains "Path as REG_SZ" "$(default_open)" "2: |0|||6|second"
set_path /t REG_SZ /d "$(winpath "$QUEUE")\\"
expect_contains "Path with a trailing separator" "$(default_open)" "count 2"
set_path /t REG_EXPAND_SZ /d "$(winpath "$SCRATCH/q%TEMP%")"
expect_contains "Path as REG_EXPAND_SZ is taken as it stands" "$(default_open)" "1: |0|||7|literal"
set_path /t REG_MULTI_SZ /d "$(winpath "$QUEUE")\\0Z:\\elsewhere"
expect_contains "Path as REG_MULTI_SZ: its first string" "$(default_open)" "count 2"
set_path /t REG_SZ /d '\'
expect_contains "Path \\ alone: the root of the drive, not a network name" "$(default_open)" \
  "error 1 Can't open log file: \"\\Log\\Postrider.log\""
LONG="Z:\\$(printf '%*s' 1015 '' | tr ' ' 'p')"
set_path /t REG_SZ /d "$LONG"
expect_contains "a long Path is neither cut nor overflowed" "$(default_open)" "\"$LONG\\Log\\Postrider.log\" ("
set_path /t REG_SZ /d "Z:\\$(printf '%*s' 1030 '' | tr ' ' 'p')"
expect_contains "Path over 1024 bytes" "$(default_open)" "error 3 Default path not found in the registry."
set_path /t REG_DWORD /d 5
expect_contains "Path as a number" "$(default_open)" "error 3 Default path not found in the registry."
"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
"$WINE" reg add "$KEY" /v Other /t REG_SZ /d x /f >/dev/null 2>&1
expect_contains "no Path" "$(default_open)" "error 3 Default path not found in the registry."
"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
expect_contains "no settings key" "$(default_open)" "error 3 No default path found in the registry."
finish
