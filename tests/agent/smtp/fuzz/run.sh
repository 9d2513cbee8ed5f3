#!/bin/bash
# Builds the interpreter's libFuzzer target natively with clang and runs it for a fixed number
# of inputs from a seed corpus of queue files. Exit 77 (skipped) when clang cannot build it.
# Usage: run.sh WORKDIR SOURCE_ROOT RUNS
set -u
WORK=$1 ROOT=$2 RUNS=$3
HERE="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$WORK/corpus"
command -v clang++ >/dev/null || { echo "clang++ is not installed: fuzzing skipped"; exit 77; }
SOURCES="$HERE/interpreter_fuzz.cpp"
for f in agent/conn/connection.cpp agent/conn/copy_filters.cpp agent/conn/data_copy.cpp agent/conn/header_tap.cpp \
         agent/smtp/address.cpp agent/smtp/address_format.cpp agent/smtp/address_parse.cpp agent/smtp/credentials.cpp \
         agent/smtp/interpreter.cpp agent/smtp/smtp_client.cpp agent/smtp/smtp_client_auth.cpp agent/smtp/smtp_reply.cpp \
         agent/smtp/smtp_words.cpp agent/smtp/text_lexers.cpp agent/smtp/transaction.cpp agent/auth/wipe.cpp; do
  SOURCES="$SOURCES $ROOT/$f"
done
if ! clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
     -I"$ROOT" $SOURCES -o "$WORK/interpreter_fuzz" 2>"$WORK/build.log"; then
  if grep -q "fuzzer" "$WORK/build.log" && ! grep -q "error:.*\.cpp" "$WORK/build.log"; then
    echo "clang cannot build libFuzzer targets here: fuzzing skipped"; cat "$WORK/build.log"; exit 77
  fi
  cat "$WORK/build.log"; exit 1
fi
# Seeds: the first byte chooses the read size and the stop mask, the rest is a queue file.
seed() { printf "$1" >"$WORK/corpus/$2"; }
seed '\x85HELO x\r\nMAIL FROM:<a@b.org>\r\nRCPT TO:<c@d.org>\r\nDATA\r\nFrom: a@b.org\r\n\r\nbody\r\n..dot\r\n.\r\nQUIT\r\n' plain
seed '\x90HOST mx.example\r\nPORT 25\r\nTOUT 100\r\nUSER u\r\nPASS p\r\nEHLO y\r\nETRN d\r\nMAIL FROM:<> SIZE=10 BODY=8BITMIME RET=HDRS ENVID=E TRANSID=<t> AUTH=<>\r\nRCPT TO:<@r:c@d> NOTIFY=SUCCESS,DELAY ORCPT=rfc822;c@d\r\nDATA\r\nx\r\n.\r\n' params
seed '\x03EHLO a\r\nRSET\r\nNOOP\r\nVRFY b\r\nMAIL FROM:<a@b>\r\nQUIT\r\n' misc
cd "$WORK" && ./interpreter_fuzz -runs="$RUNS" -seed=1 -max_len=3000 -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 corpus >fuzz.log 2>&1
rc=$?
tail -25 fuzz.log
exit $rc
