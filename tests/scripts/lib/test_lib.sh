# Sourced by the test scripts: what every one of them needs to report.
#   fail MESSAGE     a failed check, said on standard error; the script ends
#                    with status 1 at once, or, where it set keep_going=1 to
#                    see every failure of a run, at finish
#   finish           ends a keep_going script: status 1 when a check failed
#   skip MESSAGE     ends the script as skipped (status 77, ctest's skip)
#   need TOOL [WHY]  skips the script when TOOL is not installed
#   need_bindfs_mounts
#                    skips the script where bindfs cannot mount here: no root,
#                    no bindfs, no FUSE, no private mount namespace
#   tm ARGS...       tmux on the script's own server ($socket, lib/scratch_tmux.sh)
#   wait_for CONDITION
#                    waits up to 10 s (a limit for a stuck program only) until
#                    the shell condition holds; on giving up it shows the pane
#                    $wait_pane and fails
failures=0
keep_going=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
  if [[ $keep_going != 1 ]]; then exit 1; fi
}

finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
}

skip() {
  echo "skipped: $*"
  exit 77
}

need() {
  command -v "$1" > /dev/null || skip "no $1 here${2:+ ($2)}"
}

need_bindfs_mounts() {
  [ "$(id -u)" -eq 0 ] || skip "mounting FUSE here needs root"
  need unshare
  need bindfs "scripts/install-deps.sh installs it"
  [ -c /dev/fuse ] || skip "no FUSE in this kernel"
  unshare -m true 2> /dev/null || skip "no private mount namespace allowed here"
}

tm() { tmux -S "$socket" "$@"; }

wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  echo "gave up waiting for: $1; the pane shows:" >&2
  tm capture-pane -p -t "${wait_pane:?the script names the pane it waits on}" >&2
  return 1
}
