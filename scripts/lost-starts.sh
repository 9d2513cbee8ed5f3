#!/bin/bash
# lost-starts.sh [-r on|off] [-k K] [-d WINEDEBUG] BUILD N P [PROGRAM [CASE]]: how often Wine loses
# a program at its start. Starts one quick GoogleTest case N times, P at a time, in BUILD's Wine
# prefix through with-wine.sh, with Wine's error lines of its memory set-up shown
# (WINEDEBUG=-all,err+virtual, or the channels -d gives: fixme-all,err+all shows every error line),
# and counts the starts that printed nothing of their own (no "Running main() from" line), by
# exit status and what they printed on stderr, and the starts that failed otherwise.
#   -r off  address randomisation off, as the tests run (the default)
#   -r on   address randomisation on for every start (the wineserver keeps it off)
#   -k K    stop early, once K starts were lost (the figures count the starts made)
#   -d WINEDEBUG  Wine's channels for the starts
# PROGRAM defaults to queue_tests.exe under BUILD, CASE to a quick case of it. Not part of
# `make test`; it loads the machine. Run it in a network namespace of its own:
#   unshare -n bash -c 'ip link set lo up; scripts/lost-starts.sh -r on build 20000 8'
# Lost starts' outputs stay in BUILD/lost-starts/. Exit status 0 when no start failed.
set -u
ARGS=("$@")
RANDOM_LAYOUT=off
ENOUGH=0
CHANNELS=-all,err+virtual
usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 2; }
while getopts "r:k:d:" opt; do
  case $opt in
    r) RANDOM_LAYOUT="$OPTARG" ;;
    k) ENOUGH="$OPTARG" ;;
    d) CHANNELS="$OPTARG" ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] && [ $# -le 5 ] || usage
case "$RANDOM_LAYOUT" in on) LAYOUT=() ;; off) LAYOUT=(-R) ;; *) usage ;; esac
BUILD="$(cd "$1" && pwd)" || exit 2
N="$2"; P="$3"
PROGRAM="${4:-$(find "$BUILD" -name queue_tests.exe | head -1)}"
CASE="${5:-SpoolTest.FailedMoveToSentDeletesTheDeliveredMessage}"
HERE="$(cd "$(dirname "$0")" && pwd)"
[ -f "$PROGRAM" ] || { echo "no program $PROGRAM"; exit 2; }

if [ -z "${LOST_STARTS_INSIDE:-}" ]; then
  export LOST_STARTS_INSIDE=1
  exec "$HERE/with-wine.sh" "$BUILD/wineprefix" "$0" "${ARGS[@]}"
fi
export WINEDEBUG="$CHANNELS"

OUT="$BUILD/lost-starts"
rm -rf "$OUT"; mkdir -p "$OUT"
cd "$(dirname "$PROGRAM")" || exit 2

# The starts that ended without GoogleTest's first line (those still running are not counted).
lost_so_far() {
  local rc_file lost=0
  for rc_file in "$OUT"/*.rc; do
    grep -q "Running main() from" "${rc_file%.rc}.out" || lost=$((lost + 1))
  done
  echo "$lost"
}
export -f lost_so_far

# start_batch NUMBER...: one start each; keeps the output of a start that did not pass.
start_batch() {
  local i rc out
  for i in "$@"; do
    [ -e "$OUT/enough" ] && return
    echo >>"$OUT/started"
    setarch x86_64 "${LAYOUT[@]}" /usr/lib/wine/wine64 "$PROGRAM" "--gtest_filter=$CASE" \
      >"$OUT/$i.out" 2>"$OUT/$i.err" </dev/null
    rc=$?
    out="$(<"$OUT/$i.out")"
    if [ "$rc" -eq 0 ] && [[ "$out" == *"Running main() from"* ]]; then
      rm -f "$OUT/$i.out" "$OUT/$i.err"
    else
      echo "$rc" >"$OUT/$i.rc"
      [ "$ENOUGH" -gt 0 ] && [ "$(lost_so_far)" -ge "$ENOUGH" ] && touch "$OUT/enough"
    fi
  done
}
export -f start_batch
export OUT PROGRAM CASE ENOUGH LAYOUT_FLAG="${LAYOUT[*]}"

echo "lost starts: $N starts of $(basename "$PROGRAM") --gtest_filter=$CASE, $P at a time," \
  "address randomisation $RANDOM_LAYOUT, WINEDEBUG=$WINEDEBUG"
echo "personality of this run: $(cat /proc/$$/personality) (each start: setarch x86_64 ${LAYOUT[*]})"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
began=$(date +%s%N)
seq "$N" | xargs -P "$P" -n 50 bash -c 'LAYOUT=($LAYOUT_FLAG); start_batch "$@"' _
ended=$(date +%s%N)
STARTS=$(wc -l <"$OUT/started")
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

lost=0; other=0
declare -A kinds=()
for rc_file in "$OUT"/*.rc; do
  [ -e "$rc_file" ] || break
  i="$(basename "$rc_file" .rc)"
  if grep -q "Running main() from" "$OUT/$i.out"; then
    other=$((other + 1))
    continue
  fi
  lost=$((lost + 1))
  what="exit $(cat "$rc_file"); stdout $( [ -s "$OUT/$i.out" ] && echo "not empty" || echo empty); stderr: $(tr -d '\r' <"$OUT/$i.err" | paste -sd'|')"
  kinds["$what"]=$(( ${kinds["$what"]:-0} + 1 ))
done
awk -v n="$STARTS" -v ns=$((ended - began)) 'BEGIN { printf "starts: %d; seconds: %.0f; starts a second: %.1f\n", n, ns / 1e9, n / (ns / 1e9) }'
echo "lost (no \"Running main() from\" line): $lost; failed otherwise: $other"
for what in "${!kinds[@]}"; do
  echo "  ${kinds[$what]} x $what"
done
[ $((lost + other)) -eq 0 ]
