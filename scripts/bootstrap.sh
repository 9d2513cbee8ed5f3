#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need. Quiet when all are there.
set -e
PACKAGES="make cmake googletest g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev mingw-w64-tools \
 wine wine64 libwine-dev xvfb xauth imagemagick dnsmasq-base dovecot-pop3d exim4-daemon-heavy clang libclang-rt-14-dev \
 python3 util-linux"
command -v node >/dev/null 2>&1 || PACKAGES="$PACKAGES nodejs"
command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "bootstrap: installing$missing"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # The test peers (dovecot, exim) are started by the tests themselves: keep the packages
  # from starting system daemons while they are installed.
  blocker=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    blocker=yes
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null || status=$?
  [ -n "$blocker" ] && $SUDO rm -f /usr/sbin/policy-rc.d
  [ $status -eq 0 ] || exit $status
fi

# Test peers from the npm registry (the SMTP server).
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$ROOT/tests/peers/package.json" ] && [ ! -d "$ROOT/tests/peers/node_modules" ]; then
  (cd "$ROOT/tests/peers" && npm ci --no-audit --no-fund --silent >/dev/null)
fi
