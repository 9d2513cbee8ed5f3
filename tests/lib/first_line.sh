# Sourced first by every test driver that ctest runs: prints "# test NAME" (TEST_NAME, else the
# script's name) before the driver does anything else. A test whose output is empty is then a
# Windows program that died before its main, never a driver that died or hung.
echo "# test ${TEST_NAME:-$(basename "$0" .sh)}"
