#!/bin/bash
# fixture-stress.sh [-b] [-u] [-p PROGRAM_REGEX] [-s SUITE_REGEX] [-t SECONDS] BUILD ROUNDS
#
# The fixture check: for every GoogleTest program of the build tree BUILD, starts all the cases
# of one fixture at the same time, each in its own process, as ctest does with -j (ctest's own
# command lines, working folders and environments, in the build's Wine prefix with one
# persistent wineserver); cases that share a ctest resource lock run one after another. One
# fixture at a time, ROUNDS rounds. It lists every case that failed, with its output, and ends
# with the figures: cases run, failures (faults of ours apart from programs Wine lost at their
# start, which Wine's shared user data line in the output shows: such a case runs once more
# alone), cases that ended with no output at all, seconds a round. Not part of `make test`.
#
#   -b  a busy loop per core beside the rounds (ended when they end)
#   -u  the locks left out: cases that share one start together too (does a lock still hide a fault?)
#   -p  only programs whose file name matches (e.g. '^stored_password_tests')
#   -s  only fixtures (GoogleTest suites) whose name matches
#   -t  at most SECONDS for any case (default: each case's ctest TIMEOUT)
# Failed cases' outputs stay in BUILD/fixture-stress/. Exit status 0 only when nothing failed.
set -u
ARGS=("$@")
BUSY=""; UNLOCKED=""; PROGRAMS="."; SUITES="."; CAP=100000
while getopts "bup:s:t:" opt; do
  case $opt in
    b) BUSY=yes ;;
    u) UNLOCKED=yes ;;
    p) PROGRAMS="$OPTARG" ;;
    s) SUITES="$OPTARG" ;;
    t) CAP="$OPTARG" ;;
    *) sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { sed -n '2,19s/^# \{0,1\}//p' "$0"; exit 2; }
BUILD="$(cd "$1" && pwd)" || exit 2
ROUNDS="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"

# Inside the build's Wine set-up (display, prefix, persistent wineserver), as make test runs ctest.
if [ -z "${FIXTURE_STRESS_INSIDE:-}" ]; then
  export FIXTURE_STRESS_INSIDE=1
  exec "$HERE/with-wine.sh" "$BUILD/wineprefix" "$0" "${ARGS[@]}"
fi

OUT="$BUILD/fixture-stress"
rm -rf "$OUT"
mkdir -p "$OUT"
BUSY_PIDS=()
end_busy() {
  [ ${#BUSY_PIDS[@]} -gt 0 ] && kill "${BUSY_PIDS[@]}" 2>/dev/null
  BUSY_PIDS=()
}
trap end_busy EXIT
trap 'end_busy; exit 130' INT TERM

# ctest's own list: command lines, locks, fixtures, timeouts (discovery runs here, under Wine).
if ! ctest --test-dir "$BUILD" --show-only=json-v1 >"$OUT/tests.json" 2>"$OUT/discovery.err"; then
  echo "ctest could not list the tests:"; cat "$OUT/discovery.err"; exit 2
fi
if [ -n "$BUSY" ]; then
  for _ in $(seq "$(nproc)"); do
    ( while :; do :; done ) &
    BUSY_PIDS+=($!)
  done
  echo "a busy loop on each of $(nproc) cores beside the rounds"
fi
# The machine's own load beside the rounds (1, 5 and 15 minutes), at the start and at the end.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$HERE/fixture_stress.py" "$OUT/tests.json" "$OUT" "$ROUNDS" "$PROGRAMS" "$SUITES" "$CAP" "$UNLOCKED"
rc=$?
end_busy
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
