#!/bin/bash
# Builds the log reader's record and field parser as a libFuzzer target natively with clang and
# runs it for a fixed number of inputs. Exit 77 (skipped) when clang cannot build it.
# Usage: run.sh WORKDIR SOURCE_ROOT RUNS
set -u
WORK=$1 ROOT=$2 RUNS=$3
HERE="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$WORK/corpus"
command -v clang++ >/dev/null || { echo "clang++ is not installed: fuzzing skipped"; exit 77; }
SOURCES="$HERE/record_fuzz.cpp $ROOT/logreader/log_record_cursor.cpp $ROOT/logreader/log_fields.cpp"
if ! clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
     -I"$ROOT" $SOURCES -o "$WORK/record_fuzz" 2>"$WORK/build.log"; then
  if grep -q "fuzzer" "$WORK/build.log" && ! grep -q "error:.*\.cpp" "$WORK/build.log"; then
    echo "clang cannot build libFuzzer targets here: fuzzing skipped"; cat "$WORK/build.log"; exit 77
  fi
  cat "$WORK/build.log"; exit 1
fi
seed() { printf "$1" >"$WORK/corpus/$2"; }
seed '\x012024/01/02 03:04:05.678 File:abc To:<bob@x.test> SUCCESS: 250 ok\r\n2024/01/02 03:04:06.000 FAILURE: x\nparti' agent
seed '\x00SUCCESS: Received message #1 C:\\q\\Incoming\\a.pqf-rcv (3 bytes) Original-Recipient=r@z\r\n\r\n\x1a\x00\r\r\n' receipt
cd "$WORK" && ./record_fuzz -runs="$RUNS" -seed=1 -max_len=5000 -print_final_stats=1 corpus >fuzz.log 2>&1
rc=$?
tail -25 fuzz.log
exit $rc
