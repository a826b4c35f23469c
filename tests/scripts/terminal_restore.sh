#!/usr/bin/env bash
# The terminal is given back after every way the program can end: a normal
# end, the run-time error report, each signal sent from outside, and a crash
# inside the program. Each time the pane of a real terminal (tmux, 80 x 25)
# must be back on its main screen, its cursor shown, and `stty -a` must print
# what it printed before the start.
#
#   terminal_restore.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
probe=$build/bin/terminal_probe
[[ -x $probe ]] || { echo "terminal_probe is not built; build test_terminal in $build first." >&2; exit 1; }

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"
cd "$work"
keep_going=1
wait_pane=probe

alternate_on() { tm display -p -t probe '#{alternate_on}'; }
shell_command() { tm send-keys -t probe "$1" Enter; }

env -i PATH="$PATH" HOME="$work" TERM=xterm-256color LANG=C.UTF-8 \
  tmux -S "$socket" -f /dev/null new-session -d -s probe -x 80 -y 25 -c "$work" \
  "PS1='$ ' bash --norc --noprofile -i"
wait_for 'tm capture-pane -p -t probe | grep -q "^\$"'
shell_command "stty -a > before.txt"
wait_for '[[ -s before.txt ]]'

run=0
# Starts the probe, ends it with the given action, and checks the terminal.
check_end() {
  local what=$1 action=$2 extra=${3:-}
  local failuresBefore=$failures
  run=$((run + 1))
  rm -f "keys$run.txt.pid"
  # stty runs as a command of its own: bash drops the rest of a command list
  # whose program died of SIGINT.
  shell_command "'$probe' keys$run.txt $extra 2> err$run.txt"
  if ! wait_for "[[ -s keys$run.txt.pid ]] && [[ \$(alternate_on) == 1 ]]"; then
    fail "$what: the probe did not start"
    return
  fi
  local pid
  pid=$(cat "keys$run.txt.pid")
  case $action in
    key:*) tm send-keys -t probe -l "${action#key:}" ;;
    signal:*) kill "-${action#signal:}" "$pid" ;;
  esac
  wait_for '[[ $(alternate_on) == 0 ]]' || fail "$what: the alternate screen was not left"
  shell_command "stty -a > after$run.txt"
  wait_for "[[ -s after$run.txt ]]" || { fail "$what: the shell did not come back"; return; }
  [[ $(tm display -p -t probe '#{cursor_flag}') == 1 ]] || fail "$what: the cursor is still hidden"
  diff before.txt "after$run.txt" > /dev/null || { fail "$what: the terminal modes differ:"; diff before.txt "after$run.txt" >&2 || true; }
  if ((failures == failuresBefore)); then echo "ok: $what"; fi
}

check_end "normal end" key:q
check_end "run-time error report" key:q --report
grep -q "Error 62 at pgm-ctr: 17" err2.txt || fail "the error report did not reach standard error"
for signal in INT TERM HUP QUIT PIPE SEGV BUS ABRT FPE; do
  check_end "SIG$signal from outside" "signal:$signal"
done
# In a sanitizer build the sanitizer catches the bad write itself and ends the
# process without any signal, so only the shipped build can show this.
if grep -q '^QEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "skipped: a crash inside the program (the sanitizer ends such a run itself)"
else
  check_end "a crash inside the program" 'key:!'
fi

finish
echo "terminal_restore: the terminal came back after every end"
