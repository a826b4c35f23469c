#!/usr/bin/env bash
# The real upgr62.exe, built by the packer, in tmux at 80 x 25: the screens a
# user sees are compared with the golden screens of the in-process tests (as
# this build shows them, its own settings in place), and the product
# directory is checked afterwards.
#   installer_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"

bash "$source/scripts/make-demo.sh" "$build" "$work/product" >/dev/null

tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
  "cd '$work/product' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe; echo \$? > '$work/status'; sleep 30"

capture() { tmux -S "$socket" capture-pane -p -t 0; }

# Waits until the pane shows a text, then compares the pane with a golden screen.
expect_screen() {
  local text=$1 golden=$2
  for _ in $(seq 1 100); do
    if capture | grep -qF -- "$text"; then break; fi
    sleep 0.1
  done
  sleep 0.2  # let the frame finish
  capture > "$work/pane.txt"
  "$build/bin/golden_for_build" "$golden" > "$work/expected.txt"
  python3 "$source/tests/scripts/lib/compare_pane.py" "$work/expected.txt" "$work/pane.txt"
  echo "ok: $golden"
}

expect_screen "Your choice:" installer_menu
tmux -S "$socket" send-keys -t 0 1 Enter
expect_screen "(y/n) ?" installer_question
tmux -S "$socket" send-keys -t 0 y Enter
expect_screen "Press a key" installer_success
tmux -S "$socket" send-keys -t 0 Space

for _ in $(seq 1 100); do
  [ -f "$work/status" ] && break
  sleep 0.1
done
status=$(cat "$work/status")
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; exit 1; }
# The message stays on the main screen after the end, its two sentences on
# lines of their own as in the box, never broken before the "!!" that ends it.
tmux -S "$socket" capture-pane -p -t 0 > "$work/after.txt"
grep -qxF "Your QEL was upgraded to the plus version." "$work/after.txt" &&
  grep -qxF "Thank you very much for registering !!" "$work/after.txt" ||
  { echo "the success message is not on the main screen after the end:"; capture; exit 1; }
! grep -q '^!' "$work/after.txt" || { echo "a line of the closing message starts with !"; capture; exit 1; }

product="$work/product"
for gone in qel62pls.cab qel62pls.cod qel62pls.zip; do
  [ ! -e "$product/$gone" ] || { echo "$gone was not removed"; exit 1; }
done
[ -f "$product/qel.mgm" ] && [ -f "$product/pkunzip.exe" ] || { echo "qel.mgm or pkunzip.exe missing"; exit 1; }
# Every file of the plus edition is in place, byte for byte.
(cd "$source/demo/plus" && find . -type f) | while read -r file; do
  cmp -s "$source/demo/plus/$file" "$product/$file" || { echo "$file differs"; exit 1; }
done
# qel.vrs: the plus version line of this build and CR LF, nothing else.
plus_line=$(sed -n 's/^QEL_PLUS_VERSION_LINE:STRING=//p' "$build/CMakeCache.txt")
printf '%s\r\n' "$plus_line" > "$work/expected.vrs"
cmp -s "$work/expected.vrs" "$product/qel.vrs" ||
  { echo "qel.vrs holds |$(cat -v "$product/qel.vrs")|, expected the plus version line |$plus_line| and CR LF"; exit 1; }
echo "installer end to end: ok"
