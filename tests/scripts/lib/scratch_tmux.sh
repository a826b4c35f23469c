# Sourced by the end-to-end scripts: a scratch directory `work` and the
# socket `socket` of a tmux server of the script's own, both gone when the
# script ends. The socket lies in the scratch directory and goes with it (a
# killed server leaves its socket file behind). It needs lib/test_lib.sh.
need tmux "scripts/install-deps.sh installs it"
work=$(mktemp -d)
socket="$work/tmux.socket"
cleanup() {
  tmux -S "$socket" kill-server 2> /dev/null || true
  # The pane's shell may still be writing there as the server goes down.
  rm -rf "$work" 2> /dev/null || { sleep 0.2; rm -rf "$work" 2> /dev/null; } || true
}
trap cleanup EXIT
