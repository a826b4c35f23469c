# The Windows installer under Wine in tmux at 80 x 25, for the scripts that
# run it as a customer does. Sourced after lib/test_lib.sh and
# lib/scratch_tmux.sh; uses $work, $socket, $build (golden_for_build),
# $wbuild (wine-run.sh) and $source (the demo and compare_pane.py).
#   fresh_product [INSTALLER]  the demo's QEL 6.2 directory with INSTALLER
#                              ($work/upgr62.exe by default) as upgr62.exe
#   start [PROGRAM]            PROGRAM (upgr62.exe by default) in it, on a
#                              tmux server of its own (the last one's goes)
#   capture, keys ARGS...      the pane's text; keys sent to it
#   wait_for_text TEXT         until the pane shows TEXT, else it fails
#   expect_screen TEXT GOLDEN [any]
#                              the pane, once it shows TEXT, against the
#                              golden screen GOLDEN; with a third argument
#                              any percentage of the progress box counts
#   wait_for_end               the installer's exit status, once it ended

capture() { tmux -S "$socket" capture-pane -p -t 0; }
keys() { tmux -S "$socket" send-keys -t 0 "$@"; }

fresh_product() {
  rm -rf "$work/product"
  cp -r "$source/demo/installation" "$work/product"
  cp "${1:-$work/upgr62.exe}" "$work/product/upgr62.exe"
}

runs=0
start() {
  tmux -S "$socket" kill-server 2> /dev/null || true
  runs=$((runs + 1))
  socket="$work/tmux-$runs.socket"
  rm -f "$work/status"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$work/product' && '$wbuild/wine-run.sh' ${1:-upgr62.exe}; echo \$? > '$work/status'; sleep 60"
}

# The capture that showed TEXT stays in $work/shown.txt.
wait_for_text() {
  # Wine's first start in a new configuration takes seconds.
  for _ in $(seq 1 300); do
    capture > "$work/shown.txt"
    if grep -qF -- "$1" "$work/shown.txt"; then return 0; fi
    sleep 0.1
  done
  echo "the screen never showed \"$1\":"
  capture
  exit 1
}

expect_screen() {
  local text=$1 golden=$2 any_percentage=${3:-}
  "$build/bin/golden_for_build" "$golden" > "$work/expected.txt"
  wait_for_text "$text"
  if [ -n "$any_percentage" ]; then
    # The box that moves on is compared as it was seen, since by the next
    # capture it may be gone; one caught while it was being drawn is seen
    # again.
    local tries
    for tries in 1 2 3 4 5; do
      python3 "$source/tests/scripts/lib/compare_pane.py" "$work/expected.txt" "$work/shown.txt" --any-percentage \
        > "$work/compared.txt" && break
      [ "$tries" = 5 ] && { cat "$work/compared.txt"; exit 1; }
      wait_for_text "$text"
    done
  else
    sleep 0.3  # let the frame finish
    capture > "$work/pane.txt"
    python3 "$source/tests/scripts/lib/compare_pane.py" "$work/expected.txt" "$work/pane.txt"
  fi
  echo "ok: $golden"
}

wait_for_end() {
  # A limit for a stuck installer only; Windows flushes the files it wrote
  # one by one as the run ends.
  for _ in $(seq 1 300); do
    [ -f "$work/status" ] && { cat "$work/status"; return; }
    sleep 0.1
  done
  echo "the installer did not end"
  exit 1
}
