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
# the blinking word and the status row. The DOS colours are sent as exact
# colours where the terminal has them: the 256-colour table for
# xterm-256color, their own RGB values where COLORTERM says truecolor.
check_colours() {
  local file=$1 kind=$2
  if ! command -v python3 > /dev/null; then
    echo "note: python3 is missing, the colour check is left out" >&2
    return 0
  fi
  python3 - "$file" "$kind" << 'PYTHON'
import re, sys
DOS_RGB = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
           (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
           (255, 85, 255), (255, 255, 85), (255, 255, 255)]
LEVELS = [0, 95, 135, 175, 215, 255]
def table_rgb(i):
    if i >= 232: return (8 + 10 * (i - 232),) * 3
    i -= 16
    return (LEVELS[i // 36], LEVELS[i // 6 % 6], LEVELS[i % 6])
def nearest(rgb):
    return min(range(16, 256), key=lambda i: (sum((a - b) ** 2 for a, b in zip(table_rgb(i), rgb)), i))
kind = sys.argv[2]
def expected(dos):
    return ("rgb",) + DOS_RGB[dos] if kind == "rgb" else ("256", nearest(DOS_RGB[dos]))
text = open(sys.argv[1], encoding="utf-8").read()
cells = {}  # (row, column) -> (fg, bg, blink)
fg, bg, blink = None, None, False
for row, line in enumerate(text.split("\n"), start=1):
    column = 1
    for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
        if token.startswith("\x1b["):
            p = [int(x or 0) for x in token[2:-1].split(";")]
            i = 0
            while i < len(p):
                if p[i] == 0: fg, bg, blink = None, None, False
                elif p[i] == 5: blink = True
                elif p[i] == 25: blink = False
                elif p[i] in (38, 48) and i + 2 < len(p) and p[i + 1] == 5:
                    colour = ("256", p[i + 2]); i += 2
                    if p[i - 2] == 38: fg = colour
                    else: bg = colour
                elif p[i] in (38, 48) and i + 4 < len(p) and p[i + 1] == 2:
                    colour = ("rgb", p[i + 2], p[i + 3], p[i + 4]); i += 4
                    if p[i - 4] == 38: fg = colour
                    else: bg = colour
                else: fg = bg = ("numbered", p[i])  # the user's palette: never expected
                i += 1
        else:
            cells[(row, column)] = (fg, bg, blink)
            column += 1
wrong = []
def expect(row, column, want_fg, want_bg, want_blink=False):
    got = cells.get((row, column))
    want = (expected(want_fg), expected(want_bg), want_blink)
    if got != want:
        wrong.append(f"row {row} column {column}: {got}, expected {want}")
for background in range(8):
    for foreground in range(16):
        expect(12 + background, 1 + foreground, foreground, background)
expect(1, 1, 15, 1)
expect(5, 53, 14, 1, True)
expect(5, 52, 14, 1, False)
expect(25, 1, 15, 4)
for line in wrong[:20]: print(line, file=sys.stderr)
sys.exit(1 if wrong else 0)
PYTHON
}
tm capture-pane -p -e -t probe > colours.txt
check_colours colours.txt 256 || fail "colours in 256-colour terminal (see above)"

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

# Where the terminal says it shows any colour: the DOS colours' own RGB values.
shell_command "clear; COLORTERM=truecolor '$probe' keys3.txt"
wait_for '[[ $(alternate_on) == 1 ]] && screen_text | grep -q "^Keys read: 0"'
tm capture-pane -p -e -t probe > rgb_colours.txt
check_colours rgb_colours.txt rgb || fail "colours with COLORTERM=truecolor (see above)"
tm send-keys -t probe q
check_main_screen "after the RGB colours"

# Without a terminal: a clear message and a failing exit status.
status=0
setsid -w "$probe" none.txt < /dev/null > no_terminal.out 2> no_terminal.err || status=$?
[[ $status -eq 1 ]] || fail "without a terminal the probe exited with $status, not 1"
grep -q "needs a terminal" no_terminal.err || fail "without a terminal: no clear message ($(cat no_terminal.err))"

finish
echo "terminal end-to-end: all checks passed"
