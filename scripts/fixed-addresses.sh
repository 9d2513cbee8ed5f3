# Sourced first by every script that starts Wine's own processes (`. scripts/fixed-addresses.sh`,
# before the script's arguments are shifted): runs the script again with address randomisation
# off (`setarch -R`, the ADDR_NO_RANDOMIZE personality), unless it is off already. Every child
# inherits it: the wineserver, the service manager and the services it starts, ctest and the
# test programs.
# Why: this Wine has no preloader to reserve the fixed address where a program must map the
# shared user data. With randomisation on, now and then (one start in some thousands) something
# already sits there, and the program dies before its main with
# "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018".
if [ $(( 0x$(cat /proc/$$/personality) & 0x0040000 )) -eq 0 ]; then
  if [ -n "${POSTRIDER_FIXED_ADDRESSES_TRIED:-}" ]; then
    echo "$0: address randomisation could not be turned off (setarch -R)" >&2
    exit 2
  fi
  command -v setarch >/dev/null || { echo "$0: setarch is missing (package util-linux)" >&2; exit 2; }
  export POSTRIDER_FIXED_ADDRESSES_TRIED=1
  exec setarch "$(uname -m)" -R "${BASH:-/bin/sh}" "$0" "$@"
fi
unset POSTRIDER_FIXED_ADDRESSES_TRIED
