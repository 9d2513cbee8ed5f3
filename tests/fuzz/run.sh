#!/bin/bash
# run.sh NAME WORKDIR SOURCE_ROOT RUNS MAX_LEN SOURCE...: builds the libFuzzer target NAME natively with
# clang (address and undefined-behaviour sanitizers) from tests/fuzz/NAME.cpp and the given
# sources of the product, and runs it for RUNS inputs of up to MAX_LEN bytes from its seed corpus
# (seeds/NAME). Exit 77 (skipped) only when clang is missing or cannot build a libFuzzer target
# at all (an empty one: no fuzzer or sanitizer run-time here); a target that does not build is a
# failure. A finding leaves its input in WORKDIR (crash-*, leak-*, timeout-*) and fails.
TEST_NAME="fuzz.$1" . "$(dirname "$0")/../lib/first_line.sh"
set -u
NAME=$1 WORK=$2 ROOT=$3 RUNS=$4 MAX_LEN=$5
shift 5
HERE="$(cd "$(dirname "$0")" && pwd)"
command -v clang++ >/dev/null || { echo "clang++ is not installed: fuzzing skipped"; exit 77; }
mkdir -p "$WORK/corpus"
cp "$HERE/seeds/$NAME"/* "$WORK/corpus/" 2>/dev/null
SOURCES="$HERE/$NAME.cpp"
for f in "$@"; do SOURCES="$SOURCES $ROOT/$f"; done
FLAGS=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
printf '%s\n' '#include <stddef.h>' '#include <stdint.h>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$WORK/empty_target.cpp"
if ! clang++ "${FLAGS[@]}" "$WORK/empty_target.cpp" -o "$WORK/empty_target" 2>"$WORK/build.log"; then
  echo "clang cannot build libFuzzer targets here: fuzzing skipped"; cat "$WORK/build.log"; exit 77
fi
if ! clang++ "${FLAGS[@]}" -I"$ROOT" $SOURCES -o "$WORK/$NAME" 2>"$WORK/build.log"; then
  echo "$NAME does not build:"; cat "$WORK/build.log"; exit 1
fi
START=$(date +%s)
cd "$WORK" && "./$NAME" -runs="$RUNS" -seed=1 -max_len="$MAX_LEN" -timeout=10 -rss_limit_mb=1024 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 corpus >fuzz.log 2>&1
rc=$?
tail -20 fuzz.log
echo "$NAME: $RUNS inputs in $(( $(date +%s) - START )) s, exit $rc"
exit $rc
