#!/usr/bin/env bash
# The real upgr62.exe in tmux at 80 x 25 with its payload writes slowed:
# strace holds each write into the product's files back a while (the
# installer is static, so nothing can be preloaded into it). While the
# payload is still being written:
#  - the screen after the answer "y" is the screen before the question: the
#    question box went at once, not with the next frame;
#  - a stop and a continue from outside (SIGSTOP, SIGCONT, which give nothing
#    back) have the whole screen drawn again at once, and the terminal's
#    start-up sequence is not sent again.
#   installer_slow_writes.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
need strace "scripts/install-deps.sh installs it"
need python3
source "$(dirname "$0")/lib/scratch_tmux.sh"
keep_going=1
wait_pane=run
# Each payload write held back 0.2 s: several seconds of writing in all.
slowed="-e trace=pwrite64,copy_file_range -e inject=pwrite64,copy_file_range:delay_enter=200000"
# shellcheck disable=SC2086
strace -f -qq -o "$work/probe.log" $slowed true 2> /dev/null || skip "strace cannot trace programs here"

bash "$source/scripts/make-demo.sh" "$build" "$work/product" > /dev/null
capture() { tm capture-pane -p -t run; }
shown_bytes() { stat -c %s "$work/shown"; }
writes_done() { grep -c DELAYED "$work/writes.log" || true; }
# A sanitized build's leak check cannot work in a traced program (and the
# extractor would end with its complaint): it is left to the other tests.
no_leak_check="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# The run starts once everything it writes to the terminal is recorded.
tm -f /dev/null new-session -d -s run -x 80 -y 25 \
  "until [ -e '$work/go' ]; do sleep 0.05; done; cd '$work/product' &&
   env TERM=xterm-256color LANG=C.UTF-8 '$no_leak_check' strace -f -qq -o '$work/writes.log' $slowed \
     sh -c 'echo \$\$ > \"$work/pid\"; exec ./upgr62.exe'; echo \$? > '$work/status'; sleep 60"
tm pipe-pane -t run "cat >> '$work/shown'"
touch "$work/go"
wait_for 'capture | grep -q "Your choice:"' || exit 1
pid=$(cat "$work/pid")

# The screen before the question: the menu with the choice typed, its
# cursor block gone once Enter takes it.
tm send-keys -t run 1
wait_for 'capture | grep -qF "Your choice: 1"' || exit 1
capture | sed 's/Your choice: 1█/Your choice: 1/' > "$work/before_question.txt"
tm send-keys -t run Enter
wait_for 'capture | grep -qF "(y/n) ?"' || exit 1
tm send-keys -t run y Enter

# The question box goes before the payload is written; were it held back
# until the next frame, the progress box would be the next screen.
matched=0
for _ in $(seq 1 200); do
  capture > "$work/pane.txt"
  if cmp -s "$work/pane.txt" "$work/before_question.txt"; then
    matched=1
    break
  fi
  grep -qF "Decoding Step-Up" "$work/pane.txt" && break
  sleep 0.05
done
writes_when_seen=$(writes_done)
if ((matched)); then
  echo "ok: the screen before the question is back after the answer"
else
  fail "the screen after the answer is not the screen before the question:"
  diff "$work/before_question.txt" "$work/pane.txt" >&2 || true
fi
[[ -s $work/status ]] && fail "the run had ended when the screen was looked at"

# Stopped and continued from outside while the payload is written.
kill -STOP "$pid"
wait_for '[[ $(cut -d " " -f 3 "/proc/$pid/stat") == [Tt] ]]' || fail "the installer did not stop"
sleep 0.2  # whatever it was writing when it stopped has reached tmux
stopped_at=$(shown_bytes)
kill -CONT "$pid"
wait_for '[[ $(shown_bytes) -gt $stopped_at ]]' || fail "nothing was drawn after the continue"
sleep 0.3  # the frame is written whole; let tmux take all of it
screen_now=$(capture)
# What was drawn after the continue, alone on a blank terminal of the same
# size, is the whole screen.
tail -c +$((stopped_at + 1)) "$work/shown" > "$work/redrawn"
tm new-session -d -s replay -x 80 -y 25 "cat '$work/redrawn'; sleep 60"
wait_pane=replay
wait_for '[[ $(tm capture-pane -p -t replay) == "$screen_now" ]]' ||
  fail "the continue did not draw the whole screen again"
wait_pane=run
# The upgrade goes on to its end; the terminal was taken once only.
# (Slowed, the rest of the writing takes a while: up to 60 s.)
for _ in $(seq 1 600); do capture | grep -qF "Press a key" && break; sleep 0.1; done
wait_for 'capture | grep -qF "Press a key"' || fail "the upgrade did not reach its end"
# The screen was seen while writes were still to come.
((writes_when_seen < $(writes_done))) ||
  fail "the payload was all written when the screen was looked at ($writes_when_seen writes)"
tm send-keys -t run Space
wait_for '[[ -s $work/status ]]' || fail "the installer did not end"
[[ $(cat "$work/status" 2> /dev/null) == 0 ]] || fail "the slowed upgrade ended with status $(cat "$work/status")"
taken=$(grep -o $'\e\\[?1049h' "$work/shown" | wc -l)
[[ $taken == 1 ]] || fail "the alternate screen was entered $taken times, not once"

finish
echo "installer with slowed writes: all checks passed"
