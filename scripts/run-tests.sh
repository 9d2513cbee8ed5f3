#!/bin/bash
# run-tests.sh BUILD JOBS: runs every test of the build tree with ctest (inside with-wine.sh).
# A failed test is run once more only on Wine's own evidence: a GoogleTest program that died
# before its "Running main() from" line and whose output holds the line Wine prints when it
# cannot map the shared user data (an address clash at the program's start; with-wine.sh keeps
# Wine's error lines of that channel). Each retry is announced with the first run's output, and
# that run's whole log is kept in BUILD/Testing/Temporary/LastTest-first-run.log. Every other
# failure fails: a program that printed nothing of its own is not retried, and a test driver (a
# script) always prints a first line of its own. A skipped test (ctest's "Not Run") is neither.
# The last line counts every test: "tests: N passed, N failed, N skipped".
set -u
BUILD="$1"; JOBS="$2"
TEMP="$BUILD/Testing/Temporary"
FIRST_LOG="$TEMP/LastTest-first-run.log"
export WINE_LOST_LINE="err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data"

OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300 | tee "$OUT"
first=${PIPESTATUS[0]}
# A second ctest run rewrites LastTest.log: the first run's log is kept apart.
cp -f "$TEMP/LastTest.log" "$FIRST_LOG" 2>/dev/null
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$OUT" | tail -1)
skipped=$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*Skipped' "$OUT")
failed=()
[ -f "$TEMP/LastTestsFailed.log" ] && [ "$first" -ne 0 ] && mapfile -t failed < <(cut -d: -f2- "$TEMP/LastTestsFailed.log")

# The outputs of the tests named in WANTED (one name a line) in ctest's log $2, as awk's
# records: name, whether it is a GoogleTest case, and its output. The names go through the
# environment, which awk takes as it is (-v would read backslash escapes in them). Runs awk
# program $1 with those, one call of `output(name, gtest, text)` for each.
outputs_of() {
  awk "$1"'
    BEGIN { n = split(ENVIRON["WANTED"], list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); gtest = 0; next }
    /^Command: / { gtest = index($0, "--gtest_filter") > 0; next }
    /^Output:$/ { inside = 1; text = ""; getline; next }
    inside && /^<end of output>$/ { inside = 0; if (name in want) output(name, gtest, text); next }
    inside { text = text $0 "\n" }
  ' "$2"
}

# The failed GoogleTest programs that Wine lost at their start, one name a line.
lost_at_start() {
  WANTED="$(printf '%s\n' "${failed[@]}")" outputs_of '
    function output(name, gtest, text) {
      if (gtest && index(text, "Running main() from") == 0 && index(text, ENVIRON["WINE_LOST_LINE"]) > 0)
        print name
    }' "$FIRST_LOG"
}

# The first run's output of each retried test, as evidence for its RETRY line.
show_first_runs() {
  WANTED="$(printf '%s\n' "${retried[@]}")" outputs_of '
    function output(name, gtest, text) {
      printf "RETRY %s: Wine lost the program at its start; its first run printed:\n", name
      gsub(/\r/, "", text); sub(/\n$/, "", text); gsub(/\n/, "\n  | ", text)
      printf "  | %s\n", text
    }' "$FIRST_LOG"
}

retried=()
[ ${#failed[@]} -gt 0 ] && mapfile -t retried < <(lost_at_start)
still=$(( ${#failed[@]} - ${#retried[@]} ))
# ctest failed without naming a failed test (it could not run at all): that fails too.
[ "$first" -ne 0 ] && [ ${#failed[@]} -eq 0 ] && still=1
if [ ${#retried[@]} -gt 0 ]; then
  pattern="^($(printf '%s\n' "${retried[@]}" | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd'|'))\$"
  show_first_runs
  echo "(the first run's whole log: $FIRST_LOG); running each once more"
  rm -f "$TEMP/LastTestsFailed.log"
  if ! ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300 -R "$pattern"; then
    again=$(grep -c . "$TEMP/LastTestsFailed.log" 2>/dev/null)
    [ "${again:-0}" -gt 0 ] || again=${#retried[@]}
    still=$(( still + again ))
  fi
fi
total=${total:-0}; skipped=${skipped:-0}
passed=$(( total - skipped - still ))
echo "tests: $passed passed, $still failed, $skipped skipped"
[ "$still" -eq 0 ]
