# Programs a test script started in the background, told apart from strangers. `kill -0 PID`
# is not enough: the number of a program that has ended goes to the next new process, and on a
# busy machine that is soon another test's program, which a clean-up would then end.
#   own_running PID       PID is a job of this shell and still runs
#   end_own [-SIG] PID... sends SIG (default TERM) to those PIDs that are still running jobs
own_running() { local p; for p in $(jobs -rp); do [ "$p" = "$1" ] && return 0; done; return 1; }
end_own() {
  local signal=-TERM p
  case "${1:-}" in -*) signal="$1"; shift ;; esac
  for p in "$@"; do own_running "$p" && kill "$signal" "$p" 2>/dev/null; done
  return 0
}
