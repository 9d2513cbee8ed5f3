#!/bin/bash
# scripts/run-tests.sh runs a failed test once more only on Wine's own evidence: a GoogleTest
# program whose output is Wine's line for a start it lost, never a program that died silently
# and never a script. Checked on small made-up test trees whose "programs" are fake_case.sh,
# with a name that holds backslashes among them.
BUILD="$1"; . "$(dirname "$0")/../lib/e2e.sh"
HERE="$(cd "$(dirname "$0")" && pwd)"
RUN_TESTS="$HERE/../../scripts/run-tests.sh"
make_scratch

# fake_tree DIR NAME|KIND|FORM...: a test tree for ctest; FORM "gtest" gives the command line a
# --gtest_filter as every GoogleTest case has, "script" none. Runs are counted in DIR/NAME.runs.
fake_tree() {
  local dir="$1" entry name kind form filter; shift
  mkdir -p "$dir"
  : >"$dir/CTestTestfile.cmake"
  for entry in "$@"; do
    IFS='|' read -r name kind form <<<"$entry"
    filter=""; [ "$form" = gtest ] && filter='"--gtest_filter=*"'
    printf 'add_test([=[%s]=] "bash" "%s" "%s" [=[%s]=] %s)\n' \
      "$name" "$HERE/fake_case.sh" "$kind" "$dir/$(runs_file_of "$name")" "$filter" \
      >>"$dir/CTestTestfile.cmake"
  done
}
runs_file_of() { printf '%s.runs' "$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '_')"; }
runs_of() { wc -l <"$1/$(runs_file_of "$2")" 2>/dev/null || echo 0; }

BACKSLASHED="Table/DestinationParse.SplitsAtTheFirstSeparator/'C:\\logs\\trace.log'"

# --- Only the lost start is retried; a silent death, a lost start twice and a script fail ----
MIXED="$SCRATCH/mixed"
fake_tree "$MIXED" "$BACKSLASHED|lost-once|gtest" "Quiet.DiesSilently|silent-once|gtest" \
  "Lost.Twice|lost-always|gtest" "driver_e2e|lost-once|script" "Fine.Passes|pass|gtest"
out="$(bash "$RUN_TESTS" "$MIXED" 4 2>&1)"; rc=$?
expect_eq "mixed: exit status" "$rc" "1"
expect_contains "mixed: the figures" "$out" "tests: 2 passed, 3 failed, 0 skipped"
expect_contains "mixed: the name with backslashes is retried, with its first run's output" "$out" \
  "RETRY $BACKSLASHED: Wine lost the program at its start; its first run printed:
  | err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018"
expect_contains "mixed: a lost start twice is retried once" "$out" "RETRY Lost.Twice:"
expect_not_contains "mixed: a silent death is not retried" "$out" "RETRY Quiet.DiesSilently"
expect_not_contains "mixed: a script is not retried" "$out" "RETRY driver_e2e"
expect_eq "mixed: runs of the lost start" "$(runs_of "$MIXED" "$BACKSLASHED")" "2"
expect_eq "mixed: runs of the lost start twice" "$(runs_of "$MIXED" Lost.Twice)" "2"
expect_eq "mixed: runs of the silent death" "$(runs_of "$MIXED" Quiet.DiesSilently)" "1"
expect_eq "mixed: runs of the script" "$(runs_of "$MIXED" driver_e2e)" "1"
expect_eq "mixed: runs of the passing case" "$(runs_of "$MIXED" Fine.Passes)" "1"
FIRST_LOG="$MIXED/Testing/Temporary/LastTest-first-run.log"
expect_contains "mixed: the first run's log is kept" "$(cat "$FIRST_LOG" 2>&1)" \
  "failed to map the shared user data"

# --- A lost start that passes when run again: the whole run passes ---------------------------
HEALED="$SCRATCH/healed"
fake_tree "$HEALED" "$BACKSLASHED|lost-once|gtest" "Fine.Passes|pass|gtest"
out="$(bash "$RUN_TESTS" "$HEALED" 4 2>&1)"; rc=$?
expect_eq "healed: exit status" "$rc" "0"
expect_contains "healed: the figures" "$out" "tests: 2 passed, 0 failed, 0 skipped"
expect_contains "healed: the retry is announced" "$out" "RETRY $BACKSLASHED:"

finish
