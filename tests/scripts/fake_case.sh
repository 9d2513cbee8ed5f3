#!/bin/bash
# fake_case.sh KIND COUNT_FILE [--gtest_filter=NAME]: a made-up test program for run-tests.sh.
# Counts its runs in COUNT_FILE, then behaves as KIND says:
#   pass         prints GoogleTest's first line and passes
#   lost-once    the first run prints only Wine's line for a start it lost, and fails; later
#                runs pass
#   lost-always  every run is such a lost start
#   silent-once  the first run fails with no output at all; later runs pass
echo >>"$2"
runs=$(wc -l <"$2")
lost() { echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2; exit 1; }
case "$1" in
  pass) ;;
  lost-once) [ "$runs" -eq 1 ] && lost ;;
  lost-always) lost ;;
  silent-once) [ "$runs" -eq 1 ] && exit 1 ;;
esac
echo "Running main() from fake_case.sh"
echo "[  PASSED  ] 1 test."
