#!/bin/bash
# run-tests.sh BUILD JOBS: runs every test of the build tree with ctest (inside with-wine.sh).
# A failed test is run once more only when the failure is recognisably Wine's own: a GoogleTest
# program lost before it printed its "Running main() from" line. Each such retry is announced.
# Every other failure fails; a test driver (a script) always prints a first line of its own, so
# one that died or hung silently is a failure, never a retry. A skipped test (ctest's "Not Run")
# is neither. The last line counts every test: "tests: N passed, N failed, N skipped".
set -u
BUILD="$1"; JOBS="$2"
TEMP="$BUILD/Testing/Temporary"

OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300 | tee "$OUT"
first=${PIPESTATUS[0]}
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$OUT" | tail -1)
skipped=$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*Skipped' "$OUT")
failed=()
[ -f "$TEMP/LastTestsFailed.log" ] && [ "$first" -ne 0 ] && mapfile -t failed < <(cut -d: -f2- "$TEMP/LastTestsFailed.log")

# The failed GoogleTest programs that Wine lost before their first line, one name a line.
lost_at_start() {
  awk -v wanted="$(printf '%s\n' "${failed[@]}")" '
    BEGIN { n = split(wanted, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); gtest = 0; next }
    /^Command: / { gtest = index($0, "--gtest_filter") > 0; next }
    /^Output:$/ { inside = 1; first = 0; getline; next }
    inside && /^<end of output>$/ {
      inside = 0
      if (name in want && gtest && !first) print name
      next
    }
    inside { if (index($0, "Running main() from") == 1) first = 1 }
  ' "$TEMP/LastTest.log"
}

retried=()
[ ${#failed[@]} -gt 0 ] && mapfile -t retried < <(lost_at_start)
still=$(( ${#failed[@]} - ${#retried[@]} ))
# ctest failed without naming a failed test (it could not run at all): that fails too.
[ "$first" -ne 0 ] && [ ${#failed[@]} -eq 0 ] && still=1
if [ ${#retried[@]} -gt 0 ]; then
  pattern="^($(printf '%s\n' "${retried[@]}" | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd'|'))\$"
  for name in "${retried[@]}"; do
    echo "RETRY $name: Wine lost the program before it printed its first line; running it once more"
  done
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
