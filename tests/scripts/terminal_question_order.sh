#!/usr/bin/env bash
# The start asks the terminal about its modes and attributes only once the
# terminal no longer echoes: an answer that came while it still did would be
# printed on the main screen ("^[[?1;2c") by the terminal itself, and stay
# there after the end. A terminal answers as soon as it reads the questions,
# tmux under load among them, so the order of the calls is what is checked:
# the real upgr62 under strace in tmux, left at its menu with choice 2.
#   terminal_question_order.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
need strace "scripts/install-deps.sh installs it"
source "$(dirname "$0")/lib/scratch_tmux.sh"
wait_pane=run
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

bash "$source/scripts/make-demo.sh" "$build" "$work/product" > /dev/null
tm -f /dev/null new-session -d -s run -x 80 -y 25 \
  "cd '$work/product' && env TERM=xterm-256color LANG=C.UTF-8 strace -qq -s 64 -e trace=write,ioctl \
   -o '$work/calls.txt' ./upgr62.exe; echo \$? > '$work/status'; sleep 30"
wait_for 'tm capture-pane -p -t run | grep -q "Your choice:"'
tm send-keys -t run 2 Enter
wait_for '[[ -s $work/status ]]'
grep -q 'PTRACE_TRACEME\|Operation not permitted' "$work/calls.txt" && skip "this machine does not let strace trace a program"

# The first question, and the first change of the terminal's modes (the
# raw mode: TCSETS, TCSETSW or TCSETSF), by their line in the trace.
question=$(grep -n 'write(.*\\33\[?1007\$p' "$work/calls.txt" | head -1 | cut -d: -f1)
raw=$(grep -n 'ioctl(.*TCSETS' "$work/calls.txt" | head -1 | cut -d: -f1)
[[ -n $question ]] || fail "no question about the modes in the trace: $(head -c 2000 "$work/calls.txt")"
[[ -n $raw ]] || fail "no change of the terminal's modes in the trace"
((raw < question)) || fail "the questions went out (line $question) before the terminal was made raw (line $raw)"
[[ $(cat "$work/status") == 0 ]] || fail "choice 2 ended with status $(cat "$work/status")"
echo "ok: the terminal is raw (call $raw) before the first question (call $question)"
