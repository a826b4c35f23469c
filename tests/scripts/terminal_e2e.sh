#!/usr/bin/env bash
# End to end on a real terminal: the terminal probe runs in tmux at 80 x 25.
# Checks the screen it shows (every character, the 16 x 8 colours, blink, a
# framed box), the DOS keys it reads from what tmux sends, a stop and a resume,
# a terminal made too small and large again, a kill from outside, the error
# report after the end, and a start without any terminal. After every end the
# pane must be back on its main screen with its modes as before.
#
#   terminal_e2e.sh BUILD-DIR SOURCE-DIR
set -euo pipefail

build=$(cd "${1:?usage: terminal_e2e.sh BUILD-DIR SOURCE-DIR}" && pwd)
source_dir=$(cd "${2:?usage: terminal_e2e.sh BUILD-DIR SOURCE-DIR}" && pwd)
probe=$build/bin/terminal_probe
expected=$source_dir/tests/scripts/terminal_e2e.expected

if [[ ! -x $probe ]]; then
  echo "terminal_probe is not built; build the target test_terminal in $build first." >&2
  exit 1
fi
source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"
cd "$work"
keep_going=1
wait_pane=probe

screen_text() { tm capture-pane -p -t probe; }
alternate_on() { tm display -p -t probe '#{alternate_on}'; }
lines_in() { [[ -f $1 ]] && wc -l < "$1" || echo 0; }
# The expected screen with the probe's key count.
expected_screen() { sed "s/^Keys read: 0\$/Keys read: $1/" "$expected"; }
check_screen() {
  local count=$1 what=$2
  if ! diff <(expected_screen "$count") <(screen_text) > screen.diff; then
    fail "$what: the screen differs from the expected one:"
    cat screen.diff >&2
  fi
}
shell_command() {
  tm send-keys -t probe "$1" Enter
}
check_modes_like_before() {
  local name=$1
  shell_command "stty -a > $name.txt"
  wait_for "[[ -s $name.txt ]]" || true
  if ! diff before.txt "$name.txt" > /dev/null; then
    fail "$name: the terminal modes differ from before the start:"
    diff before.txt "$name.txt" >&2 || true
  fi
}
check_main_screen() {
  local what=$1
  wait_for '[[ $(alternate_on) == 0 ]]' || fail "$what: the alternate screen was not left"
  [[ $(tm display -p -t probe '#{cursor_flag}') == 1 ]] || fail "$what: the cursor is still hidden"
}

env -i PATH="$PATH" HOME="$work" TERM=xterm-256color LANG=C.UTF-8 \
  tmux -S "$socket" -f /dev/null new-session -d -s probe -x 80 -y 25 -c "$work" \
  "PS1='$ ' bash --norc --noprofile -i"
wait_for 'screen_text | grep -q "^\$"'

# The first screen.
shell_command "stty -a > before.txt; '$probe' keys.txt"
wait_for '[[ -s keys.txt.pid ]] && [[ $(alternate_on) == 1 ]] && screen_text | grep -q "^Keys read: 0"'
pid=$(cat keys.txt.pid)
check_screen 0 "first screen"
[[ $(tm display -p -t probe '#{cursor_flag}') == 0 ]] || fail "the terminal's cursor is shown while the probe runs"

# The colours, as tmux holds them: every cell of the colour rows, the title,
# the blinking word and the status row.
tm capture-pane -p -e -t probe > colours.txt
if command -v python3 > /dev/null; then
  python3 - colours.txt << 'PYTHON' || fail "colours (see above)"
import re, sys
# DOS colour -> ANSI colour: blue and red swap places.
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
def expected_fg(dos): return (90 if dos >= 8 else 30) + ANSI[dos & 7]
def expected_bg(dos): return 40 + ANSI[dos & 7]
text = open(sys.argv[1], encoding="utf-8").read()
cells = {}  # (row, column) -> (fg, bg, blink)
fg, bg, blink = 39, 49, False
for row, line in enumerate(text.split("\n"), start=1):
    column = 1
    for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
        if token.startswith("\x1b["):
            for p in [int(x or 0) for x in token[2:-1].split(";")]:
                if p == 0: fg, bg, blink = 39, 49, False
                elif p == 5: blink = True
                elif p == 25: blink = False
                elif 30 <= p <= 39 or 90 <= p <= 97: fg = p
                elif 40 <= p <= 49: bg = p
        else:
            cells[(row, column)] = (fg, bg, blink)
            column += 1
wrong = []
def expect(row, column, want_fg, want_bg, want_blink=False):
    got = cells.get((row, column))
    if got != (want_fg, want_bg, want_blink):
        wrong.append(f"row {row} column {column}: {got}, expected {(want_fg, want_bg, want_blink)}")
for background in range(8):
    for foreground in range(16):
        expect(12 + background, 1 + foreground, expected_fg(foreground), expected_bg(background))
expect(1, 1, expected_fg(15), expected_bg(1))
expect(5, 53, expected_fg(14), expected_bg(1), True)
expect(5, 52, expected_fg(14), expected_bg(1), False)
expect(25, 1, expected_fg(15), expected_bg(4))
for line in wrong: print(line, file=sys.stderr)
sys.exit(1 if wrong else 0)
PYTHON
else
  echo "note: python3 is missing, the colour check is left out" >&2
fi

# Keys: what tmux sends, as the DOS keys the probe records.
tm send-keys -t probe Up Down Left Right C-Left C-Right F1 F2 F3 BSpace
wait_for '[[ $(lines_in keys.txt) -ge 10 ]]'
tm send-keys -t probe Escape  # alone: the Esc key after a short wait
wait_for '[[ $(lines_in keys.txt) -ge 11 ]]'
# Escape and x at once are Alt+X, as M-1 is Alt+1; C-j is code 10.
tm send-keys -t probe ä Home End PPage NPage IC DC Tab C-m C-c C-z F10 Escape x M-1 C-j
wait_for '[[ $(lines_in keys.txt) -ge 26 ]]'
expected_keys="0 72
0 80
0 75
0 77
0 115
0 116
0 59
0 60
0 61
8 0
27 0
132 0
0 71
0 79
0 73
0 81
0 82
0 83
9 0
13 0
3 0
26 0
0 68
0 45
0 120
10 0"
if [[ $(cat keys.txt) != "$expected_keys" ]]; then
  fail "the keys read differ from the keys sent:"
  diff <(echo "$expected_keys") keys.txt >&2 || true
fi
wait_for 'screen_text | grep -q "^Keys read: 26"'
check_screen 26 "after the keys"

# Stopped from outside, the terminal is given back; continued, it is taken again.
kill -TSTP "$pid"
check_main_screen "stopped"
check_modes_like_before stopped
shell_command "fg"
wait_for '[[ $(alternate_on) == 1 ]] && screen_text | grep -q "^Keys read: 26"'
check_screen 26 "continued"

# Too small: a notice, and keys typed at it are not read; large again: the screen.
tm resize-window -t probe -x 60 -y 20
wait_for 'screen_text | grep -q "Please enlarge the window."' || fail "no notice in a terminal of 60 x 20"
screen_text | tr '\n' ' ' | grep -q "this one has 60 × 20" || fail "the notice does not name the size 60 x 20"
tm send-keys -t probe y
tm resize-window -t probe -x 80 -y 25
wait_for 'screen_text | grep -q "^Keys read: 26"'
check_screen 26 "enlarged again"
[[ $(lines_in keys.txt) -eq 26 ]] || fail "a key typed at the size notice was read"

# Killed from outside: the main screen and the modes as before.
kill -TERM "$pid"
check_main_screen "killed"
check_modes_like_before after_kill

# A run that ends with the error report: it stays on the main screen.
shell_command "clear; '$probe' keys2.txt --report"
wait_for '[[ $(alternate_on) == 1 ]]'
tm send-keys -t probe q
check_main_screen "after the report"
wait_for 'screen_text | grep -qx "Error 62 at pgm-ctr: 17"' || fail "the error report is not on the main screen"
check_modes_like_before after_report

# Without a terminal: a clear message and a failing exit status.
status=0
setsid -w "$probe" none.txt < /dev/null > no_terminal.out 2> no_terminal.err || status=$?
[[ $status -eq 1 ]] || fail "without a terminal the probe exited with $status, not 1"
grep -q "needs a terminal" no_terminal.err || fail "without a terminal: no clear message ($(cat no_terminal.err))"

finish
echo "terminal end-to-end: all checks passed"
