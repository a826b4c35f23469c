#!/usr/bin/env bash
# The last words of the real upgr62.exe in tmux, as they stay on the main
# screen after the end: the success message's two sentences on lines of their
# own, and every closing line broken at blanks to the window's width (80 and
# 60 columns), every word and the support address whole. The window is made
# too small at the last box: the notice says the upgrade is over, and any key
# ends the run with its closing message.
#   closing_lines.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"
keep_going=1
wait_pane=run

capture() { tm capture-pane -p -t run; }
# The notice's words, however the window wraps them.
notice_says() { capture | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$1"; }

# Starts the installer in a fresh demo product in a pane of 80 x 25 with the
# given extra environment, and answers the menu and the question.
upgrade() {
  tm kill-server 2> /dev/null || true
  rm -rf "$work/product" "$work/status"
  bash "$source/scripts/make-demo.sh" "$build" "$work/product" > /dev/null
  tm -f /dev/null new-session -d -s run -x 80 -y 25 \
    "cd '$work/product' && env -i PATH='$PATH' TERM=xterm-256color LANG=C.UTF-8 $1 ./upgr62.exe; echo \$? > '$work/status'; sleep 60"
  wait_for 'capture | grep -q "Your choice:"'
  tm send-keys -t run 1 Enter
  wait_for 'capture | grep -q "(y/n) ?"'
  tm send-keys -t run y Enter
  wait_for 'capture | grep -q "Press a key"'
}
exit_status() {
  wait_for "[[ -s $work/status ]]" || return 1
  cat "$work/status"
}

# Checks what the main screen shows after the end against the expected
# paragraphs (one a line of the file $1), in a window $2 columns wide
# (lib/closing_lines.py).
expect_closing_lines() {
  local expected=$1 width=$2 what=$3
  capture > "$work/after.txt"
  python3 "$source/tests/scripts/lib/closing_lines.py" "$expected" "$work/after.txt" "$width" ||
    { fail "$what (see above)"; return 0; }
  echo "ok: $what"
}

plus_line=$(sed -n 's/^QEL_PLUS_VERSION_LINE:STRING=//p' "$build/CMakeCache.txt")
address=$("$build/bin/golden_for_build" --support-address)
printf '%s\n' "Your QEL was upgraded to the plus version." "Thank you very much for registering !!" > "$work/success.txt"

# The success at 80 columns: each sentence on a line of its own.
upgrade ""
tm send-keys -t run Space
[[ $(exit_status) == 0 ]] || fail "80 columns: the upgrade did not end with status 0"
expect_closing_lines "$work/success.txt" 80 "80 columns: the success message's sentences on lines of their own"

# The window made too small at the success box: the notice says that the
# upgrade is over, a key ends the run, qel.vrs names the plus edition.
upgrade ""
tm resize-window -t run -x 60 -y 20
wait_for 'notice_says "this one has 60 × 20. Please enlarge the window."' ||
  fail "60 x 20 at the success box: no notice"
notice_says "The upgrade is over: press a key to end." || fail "60 x 20 at the success box: the notice does not say that a key ends"
tm send-keys -t run Space
[[ $(exit_status) == 0 ]] || fail "60 x 20 at the success box: a key did not end the run with status 0"
[[ $(cat "$work/product/qel.vrs") == "$plus_line"$'\r' ]] || fail "60 x 20 at the success box: qel.vrs does not name the plus edition"
expect_closing_lines "$work/success.txt" 60 "60 columns: the success message broken at blanks"

# The failure at 60 columns (the command interpreter runs nothing, so no
# marker file comes): the address whole, whatever follows the message.
upgrade "COMSPEC=/bin/false"
tm resize-window -t run -x 60 -y 25
wait_for 'notice_says "The upgrade is over: press a key to end."' || fail "60 x 25 at the failure box: no notice that a key ends"
tm send-keys -t run q
[[ $(exit_status) == 1 ]] || fail "60 x 25 at the failure box: q did not end the run with status 1"
printf '%s\n' "An error occurred while performing the upgrade. Please contact me at $address for a replacement file." \
  > "$work/failure.txt"
expect_closing_lines "$work/failure.txt" 60 "60 columns: the failure message broken at blanks"
grep -qF -- "$address" "$work/after.txt" || fail "60 columns: the support address is split over two lines"

finish
echo "closing lines: all checks passed"
