#!/usr/bin/env bash
# The real upgr62.exe in the terminals users have, in tmux: a window of 80 x 24
# (tmux ignores the request to grow; a terminal that honours it, as xterm with
# its window operations allowed does), a window larger than the screen, the C
# locale (frames from the line-drawing set, unless the terminal is in UTF-8
# mode whatever the locale), a locale that is not installed,
# TERM=dumb, the DOS Alt keys at the menu and the question, and the failure
# message kept on the main screen after the end.
#   installer_terminals.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
golden=$source/tests/golden

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"
keep_going=1
wait_pane=run

capture() { tm capture-pane -p -t run; }
bells() { [[ -f $work/bells ]] && wc -l < "$work/bells" || echo 0; }

# Starts the installer in a fresh demo product, in a pane of the given size,
# with the given environment; its exit status lands in $work/status.
start() {
  local width=$1 height=$2 environment=$3 command=${4:-./upgr62.exe}
  tm kill-server 2> /dev/null || true
  rm -rf "$work/product" "$work/status" "$work/bells"
  bash "$source/scripts/make-demo.sh" "$build" "$work/product" > /dev/null
  (cd "$work/product" && find . -type f -exec md5sum {} + | sort) > "$work/before"
  tm -f /dev/null new-session -d -s run -x "$width" -y "$height" \
    "cd '$work/product' && env -i PATH='$PATH' $environment $command; echo \$? > '$work/status'; sleep 60"
  tm set -g bell-action any
  tm set-hook -g alert-bell "run-shell 'echo bell >> $work/bells'"
}
exit_status() {
  wait_for "[[ -s $work/status ]]" || return 1
  cat "$work/status"
}
product_unchanged() {
  (cd "$work/product" && find . -type f -exec md5sum {} + | sort) | diff -q "$work/before" - > /dev/null
}

# Compares the pane with an expected screen. The expected text is a golden
# screen (its 25 character rows), set off by TOP rows and LEFT columns where
# the pane is larger, or a plain text file of the pane's rows (pane:FILE).
# Lines drawn in the line-drawing set are shown as the lines they are, a blank
# in reverse video as a full block. Cells outside a set-off golden screen must
# be black blanks.
expect_pane() {
  local expected=$1 what=$2 top=${3:-0} left=${4:-0}
  # As this build shows it: its own version lines in place of the defaults.
  if [[ $expected == pane:* ]]; then
    "$build/bin/golden_for_build" --text "${expected#pane:}" > "$work/expected.txt"
    expected="pane:$work/expected.txt"
  else
    "$build/bin/golden_for_build" "$(basename "$expected" .txt)" > "$work/expected.txt"
    expected="$work/expected.txt"
  fi
  tm capture-pane -p -e -t run > "$work/pane.txt"
  python3 - "$expected" "$work/pane.txt" "$top" "$left" << 'PY' || { fail "$what (see above)"; return 0; }
import re, sys
expected, pane_file, top, left = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
LINES = dict(zip("jklmnqtuvwxa", "┘┐┌└┼─├┤┴┬│▒"))
# tmux carries the attributes from one line to the next, and leaves out
# blanks at the end of a line.
rows, surround_ok = [], True
line_drawing, reverse, background = False, False, 49
for line in open(pane_file, encoding="utf-8").read().split("\n"):
    text = ""
    for token in re.findall(r"\x1b\[[0-9;]*m|\x0e|\x0f|.", line):
        if token == "\x0e": line_drawing = True
        elif token == "\x0f": line_drawing = False
        elif token.startswith("\x1b["):
            p = [int(x or 0) for x in token[2:-1].split(";")]
            i = 0
            while i < len(p):
                if p[i] == 0: reverse, background = False, 49
                elif p[i] == 7: reverse = True
                elif p[i] == 27: reverse = False
                elif p[i] in (38, 48) and i + 1 < len(p):
                    # An exact colour: 38/48;5;N or 38/48;2;R;G;B; black is the DOS black.
                    length = 3 if p[i + 1] == 5 else 5
                    colour = tuple(p[i + 1:i + length])
                    if p[i] == 48: background = 40 if colour in ((5, 16), (2, 0, 0, 0)) else 48
                    i += length - 1
                elif 40 <= p[i] <= 49: background = p[i]
                i += 1
        else:
            if reverse and token == " ": token = "█"
            elif line_drawing: token = LINES.get(token, token)
            column = len(text) + 1
            in_image = top < len(rows) + 1 <= top + 25 and left < column <= left + 80
            if top + left > 0 and not in_image and (token != " " or background != 40):
                surround_ok = False
            text += token
    rows.append(text.rstrip())
if expected.startswith("pane:"):
    want = open(expected[5:], encoding="utf-8").read().rstrip("\n").split("\n")
else:
    screen = open(expected, encoding="utf-8").read().split("\n")[:25]
    want = [""] * top + [(" " * left + row).rstrip() for row in screen]
want += [""] * (len(rows) - len(want))
bad = [(r + 1, w, p) for r, (w, p) in enumerate(zip(want, rows)) if w.rstrip() != p]
for row, w, p in bad[:8]:
    print(f"row {row}:\n  expected |{w}|\n  actual   |{p}|", file=sys.stderr)
if top + left > 0 and not surround_ok:
    print("the pane around the screen is not all black blanks", file=sys.stderr)
sys.exit(1 if bad or not surround_ok else 0)
PY
  echo "ok: $what"
}

utf8="TERM=xterm-256color LANG=C.UTF-8"

# 80 x 24 in tmux, which does not grow when asked: the notice says how to
# leave; keys typed at it do nothing; enlarged, the menu; too small again,
# Ctrl+C leaves as choice 2 does.
start 80 24 "$utf8"
wait_for 'capture | grep -q "to leave."'
expect_pane "pane:$golden/panes/notice_80x24.txt" "80 x 24: the notice"
tm send-keys -t run 1 Enter y Enter
sleep 0.3
expect_pane "pane:$golden/panes/notice_80x24.txt" "80 x 24: keys typed at the notice do nothing"
tm resize-window -t run -x 80 -y 25
wait_for 'capture | grep -q "Your choice:"'
expect_pane "$golden/installer_menu.txt" "80 x 24 enlarged to 80 x 25: the menu"
tm resize-window -t run -x 80 -y 24
wait_for 'capture | grep -q "to leave."'
tm send-keys -t run C-c
[[ $(exit_status) == 0 ]] || fail "80 x 24: Ctrl+C at the notice did not end the run with status 0"
product_unchanged || fail "80 x 24: leaving at the notice changed the product directory"

# 80 x 24 in a terminal that grows when asked: the menu at once.
start 80 25 "$utf8" "python3 '$source/tests/scripts/resizing_terminal.py' 80 24 ./upgr62.exe"
wait_for 'capture | grep -q "Your choice:"'
expect_pane "$golden/installer_menu.txt" "80 x 24 in a terminal that grows: the menu"
capture | grep -q "enlarge" && fail "80 x 24 in a terminal that grows: a notice was shown"
tm send-keys -t run 2 Enter
[[ $(exit_status) == 0 ]] || fail "80 x 24 in a terminal that grows: choice 2 did not end with status 0"

# 120 x 40: the screens centred on black. Alt+1 at the menu beeps and leaves
# the field as it was; at the question it changes nothing.
start 120 40 "$utf8"
wait_for 'capture | grep -q "Your choice:"'
expect_pane "$golden/installer_menu.txt" "120 x 40: the menu centred" 7 20
tm send-keys -t run M-1
wait_for '[[ $(bells) -ge 1 ]]' || fail "120 x 40: Alt+1 at the menu did not beep"
expect_pane "$golden/installer_menu.txt" "120 x 40: Alt+1 left the menu as it was" 7 20
tm send-keys -t run 1 Enter
wait_for 'capture | grep -q "(y/n) ?"'
expect_pane "$golden/installer_question.txt" "120 x 40: the question centred" 7 20
bells_before=$(bells)
tm send-keys -t run M-1 M-y
sleep 0.3
expect_pane "$golden/installer_question.txt" "120 x 40: Alt keys left the question as it was" 7 20
[[ $(bells) == "$bells_before" ]] || fail "120 x 40: an Alt key beeped in the answer field, which ignores it"
tm resize-window -t run -x 100 -y 31
sleep 0.3
expect_pane "$golden/installer_question.txt" "resized to 100 x 31: the question centred again" 3 10
tm send-keys -t run n Enter
[[ $(exit_status) == 0 ]] || fail "120 x 40: n did not end with status 0"
product_unchanged || fail "120 x 40: n changed the product directory"

# A paste at the menu is one refused key: one bell, nothing typed or chosen
# (tmux pastes bracketed, as the installer asks for).
start 80 25 "$utf8"
wait_for 'capture | grep -q "Your choice:"'
tm set-buffer -b pasted "$(printf '1\ry\r%.0s' {1..280})"
tm paste-buffer -p -b pasted -t run
wait_for '[[ $(bells) -ge 1 ]]' || fail "a paste at the menu did not ring the bell"
sleep 0.3
expect_pane "$golden/installer_menu.txt" "a paste at the menu left the screen as it was"
[[ $(bells) == 1 ]] || fail "a paste at the menu rang $(bells) bells, not one"
tm send-keys -t run 2 Enter
[[ $(exit_status) == 0 ]] || fail "after a paste: choice 2 did not end with status 0"
product_unchanged || fail "a paste at the menu changed the product directory"

# Its output into a pipe whose reader has gone: the upgrade ends with its own
# status, not with the signal of the broken pipe.
start 80 25 "$utf8" "bash -c './upgr62.exe | true; exit \${PIPESTATUS[0]}'"
wait_for 'capture | grep -q "Your choice:"'
tm send-keys -t run 1 Enter
wait_for 'capture | grep -q "(y/n) ?"'
tm send-keys -t run y Enter
wait_for 'capture | grep -q "Press a key"'
tm send-keys -t run Space
[[ $(exit_status) == 0 ]] || fail "./upgr62.exe | true ended with status $(exit_status), not 0"

# The C locale: frames from the line-drawing set, the cursor block solid.
start 80 25 "TERM=xterm-256color LANG=C"
wait_for 'capture | grep -q "Your choice:"'
expect_pane "pane:$golden/panes/menu_line_drawing.txt" "LANG=C: the menu in lines of the line-drawing set"
tm send-keys -t run 2 Enter
[[ $(exit_status) == 0 ]] || fail "LANG=C: choice 2 did not end with status 0"

# A terminal whose entry says it is in UTF-8 mode whatever the locale (U8#1,
# as the Linux console's says): frames and the cursor block in UTF-8 in the C
# locale too, never letters of a line-drawing set the Linux console ignores.
start 80 25 "TERM=linux LANG=C"
wait_for 'capture | grep -q "Your choice:"'
expect_pane "$golden/installer_menu.txt" "TERM=linux LANG=C: the menu in UTF-8"
tm send-keys -t run 2 Enter
[[ $(exit_status) == 0 ]] || fail "TERM=linux LANG=C: choice 2 did not end with status 0"

# A UTF-8 locale that is not installed here is still UTF-8.
start 80 25 "TERM=xterm-256color LANG=en_US.UTF-8"
wait_for 'capture | grep -q "Your choice:"'
expect_pane "$golden/installer_menu.txt" "LANG=en_US.UTF-8, not installed: the menu in UTF-8"
tm send-keys -t run 2 Enter
[[ $(exit_status) == 0 ]] || fail "LANG=en_US.UTF-8: choice 2 did not end with status 0"

# TERM=dumb: one line, status 1, nothing written, not even the version file.
start 80 25 "TERM=dumb LANG=C.UTF-8" "sh -c 'rm qel.vrs && exec ./upgr62.exe'"
[[ $(exit_status) == 1 ]] || fail "TERM=dumb: the exit status is not 1"
[[ ! -e $work/product/qel.vrs ]] || fail "TERM=dumb: qel.vrs was written"
expect_pane "pane:$golden/panes/dumb_terminal.txt" "TERM=dumb: the message alone"
if tm capture-pane -p -e -t run | grep -q $'\x1b'; then fail "TERM=dumb: control sequences were written"; fi

# The failure message stays on the main screen after the end (here the
# command interpreter runs nothing, so no marker file comes).
start 80 25 "$utf8 COMSPEC=/bin/false"
wait_for 'capture | grep -q "Your choice:"'
tm send-keys -t run 1 Enter
wait_for 'capture | grep -q "(y/n) ?"'
tm send-keys -t run y Enter
wait_for 'capture | grep -q "Press a key"'
# The box shows the support address, which the golden screen holds as the
# default settings have it.
if "$build/bin/golden_for_build" --has-default-settings; then
  expect_pane "$golden/installer_failure.txt" "the failure message"
fi
tm send-keys -t run Space
[[ $(exit_status) == 1 ]] || fail "the failed upgrade did not end with status 1"
# Broken at blanks to the pane's 80 columns: the address whole on one line.
tm capture-pane -p -t run > "$work/after.txt"
address=$("$build/bin/golden_for_build" --support-address)
tr '\n' ' ' < "$work/after.txt" | tr -s ' ' | grep -qF "An error occurred while performing the upgrade. Please contact me at $address for a replacement file." ||
  fail "the failure message is not on the main screen after the end"
grep -qF -- "$address" "$work/after.txt" || fail "the support address is split over two lines after the end"
if grep -q '^!' "$work/after.txt"; then fail "a closing line starts with !"; fi

finish
echo "installer terminals: all checks passed"
