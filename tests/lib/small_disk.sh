#!/bin/bash
# small_disk.sh NAME SIZE WINE_RUN TEST_EXE: runs every case of a GoogleTest program on a small
# file system that the cases fill up: a tmpfs of SIZE (e.g. 256k) mounted for this run, named to
# the program in POSTRIDER_SMALL_DISK (its Windows form, through Wine's Z: drive) and unmounted
# at the end. The mount is made here, in the mount namespace of the wineserver that the program
# talks to (the wineserver opens its files).
# Where no file system can be mounted (not root, no CAP_SYS_ADMIN), the run says SKIP and ends
# with 77, which ctest counts as skipped (SKIP_RETURN_CODE), never as passed. A case that skips
# itself, or a program that ran no case, fails.
TEST_NAME=$1 . "$(dirname "$0")/first_line.sh"
set -u
NAME=$1 SIZE=$2 WINE_RUN=$3 EXE=$4
SKIP=77

WORK=$(mktemp -d "/tmp/postrider-$NAME.XXXXXX")
DISK="$WORK/disk"
MOUNTED=""
cleanup() {
  [ -n "$MOUNTED" ] && umount "$MOUNTED"
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$DISK"

if ! mount -t tmpfs -o "size=$SIZE" tmpfs "$DISK" 2>"$WORK/mount.err"; then
  echo "SKIP $NAME: no small file system can be mounted here ($(tr -s "\n" " " <"$WORK/mount.err")): not run, not passed"
  exit $SKIP
fi
MOUNTED=$DISK
echo "on a tmpfs of $SIZE at $DISK"

export POSTRIDER_SMALL_DISK
POSTRIDER_SMALL_DISK=$(printf 'Z:%s' "$DISK" | tr '/' '\\')
rc=0
"$WINE_RUN" "$EXE" >"$WORK/run.log" 2>&1 </dev/null || rc=1
cat "$WORK/run.log"
grep -q '^\[==========\] Running [1-9]' "$WORK/run.log" || { echo "no case ran"; rc=1; }
if grep -q '^\[  SKIPPED \]' "$WORK/run.log"; then echo "a case skipped itself"; rc=1; fi
# Every case removes what it wrote: what is left would fill the next case's disk.
left=$(find "$DISK" -mindepth 1 | head -5)
[ -z "$left" ] || { echo "left on the small disk:"; echo "$left"; rc=1; }
exit $rc
