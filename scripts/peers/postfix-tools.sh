#!/bin/bash
# postfix-tools.sh DIR: unpacks Postfix's smtp-sink and smtp-source into DIR (once) without
# installing the postfix package, and prints the folder that holds them. Run them with
# LD_LIBRARY_PATH=<that folder>/../lib/postfix.
set -u
DIR="$1"
ROOT="$DIR/postfix"
if [ ! -x "$ROOT/usr/sbin/smtp-sink" ]; then
  mkdir -p "$DIR"
  WORK="$(mktemp -d)"
  chmod 755 "$WORK"   # apt's download user writes here
  ( cd "$WORK" && apt-get download postfix >/dev/null 2>&1 ) || {
    echo "apt-get download postfix failed" >&2; rm -rf "$WORK"; exit 1; }
  rm -rf "$ROOT"
  dpkg -x "$WORK"/postfix_*.deb "$ROOT" || { rm -rf "$WORK"; exit 1; }
  rm -rf "$WORK"
fi
echo "$ROOT/usr/sbin"
