#!/usr/bin/env bash
# The real upgr62.exe with the administrator's options, run as a deployment
# tool runs it: no terminal (a new session, no controlling terminal), the
# standard input closed, the output into files. Every option's status and
# what it writes; the screens with a log in tmux; then unattended upgrades killed (SIGKILL) at random
# moments, whose logs must read as JSON up to their last line.
#   installer_unattended.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
bin="$build/bin"
source "$(dirname "$0")/lib/test_lib.sh"
need setsid
need python3
keep_going=1

work=$(mktemp -d)
trap 'tmux -S "$work/tmux.socket" kill-server 2> /dev/null || true; rm -rf "$work"' EXIT

# Runs the installer in DIR without a terminal; the status goes to $status,
# the output to $work/out and $work/err.
run_in() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && setsid ./upgr62.exe "$@" < /dev/null > "$work/out" 2> "$work/err" <&-) || status=$?
}
expect_status() {
  local want=$1 what=$2
  [ "$status" = "$want" ] || fail "$what: status $status, expected $want; it said: $(cat "$work/out" "$work/err")"
}
tree_of() { (cd "$1" && find . -printf '%p %s %m\n' | sort && cat qel.vrs 2> /dev/null | od -c | head -2); }

product="$work/product"
bash "$source/scripts/make-demo.sh" "$build" "$product" > /dev/null
rm -f "$product/.qel-demo"
before=$(tree_of "$product")

# --- Options that write nothing ---------------------------------------------
for option in --help --version --check --list --dry-run; do
  run_in "$product" "$option"
  expect_status 0 "$option"
  [ -s "$work/out" ] || fail "$option printed nothing"
  [ "$(tree_of "$product")" = "$before" ] || fail "$option changed the product directory"
done
run_in "$product" --version
grep -qF "support address: " "$work/out" && grep -qF "checksum: " "$work/out" ||
  fail "--version names no support address or checksum: $(cat "$work/out")"
run_in "$product" --list
"$bin/upgr62-pack" contents "$product/upgr62.exe" | sed '1d;$d' | awk '{print $1, $2}' > "$work/contents"
awk '{print $1, $2}' "$work/out" > "$work/listed"
diff "$work/contents" "$work/listed" > /dev/null || fail "--list differs from upgr62-pack contents: $(diff "$work/contents" "$work/listed")"
for wrong in --bogus "--check --list" "--yes --yes" --force "--log"; do
  # shellcheck disable=SC2086
  run_in "$product" $wrong
  expect_status 2 "$wrong"
  grep -qF "Usage:" "$work/err" || fail "$wrong: no usage message"
  [ "$(tree_of "$product")" = "$before" ] || fail "$wrong changed the product directory"
done

# --- Refusals: nothing written ---------------------------------------------------
other="$work/other"
cp -R "$product" "$other"
printf 'QEL V5.0\r\n' > "$other/qel.vrs"
other_before=$(tree_of "$other")
run_in "$other" --unattended
expect_status 1 "--unattended on another edition"
grep -qF -- "--force" "$work/err" || fail "the refusal does not name --force: $(cat "$work/err")"
[ "$(tree_of "$other")" = "$other_before" ] || fail "the refused run changed the directory"
rm "$other/qel.vrs"
run_in "$other" --unattended
expect_status 1 "--unattended without qel.vrs"
[ ! -e "$other/qel.vrs" ] || fail "the refused run made qel.vrs"

damaged="$work/damaged"
cp -R "$product" "$damaged"
python3 - "$damaged/upgr62.exe" << 'PY'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) - 100)
    byte = f.read(1)
    f.seek(-1, 1)
    f.write(bytes([byte[0] ^ 0x40]))
PY
damaged_before=$(tree_of "$damaged")
run_in "$damaged" --check
expect_status 1 "--check on a damaged installer"
run_in "$damaged" --unattended
expect_status 1 "--unattended with a damaged installer"
grep -qF "for a replacement file." "$work/err" || fail "the damaged run names no support address: $(cat "$work/err")"
[ "$(tree_of "$damaged")" = "$damaged_before" ] || fail "the damaged installer wrote something"

# --- The upgrade, and the second run ------------------------------------------------
run_in "$product" --unattended --log "$work/run.log"
expect_status 0 "--unattended"
grep -qxF "Your QEL was upgraded to the plus version." "$work/err" &&
  grep -qxF "Thank you very much for registering !!" "$work/err" ||
  fail "no success line: $(cat "$work/err")"
python3 - "$work/run.log" << 'PY' || fail "the log is not what it should be"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert lines[0]["event"] == "start" and lines[-1]["event"] == "end", lines
assert lines[-1]["outcome"] == "upgraded" and lines[-1]["status"] == 0, lines[-1]
files = [l for l in lines if l["event"] == "file"]
assert any(l["name"] == "qel.vrs" and l["action"] == "replaced" and l["size"] == 63 for l in files), files
PY
run_in "$product" --unattended
expect_status 0 "the second --unattended"
grep -qF "already upgraded" "$work/err" || fail "the second run did not say already upgraded: $(cat "$work/err")"

# --- The screens with a log: the same screens, and the log beside them ---------
if command -v tmux > /dev/null; then
  screens="$work/screens"
  bash "$source/scripts/make-demo.sh" "$build" "$screens" > /dev/null
  socket="$work/tmux.socket"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$screens' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe --log '$work/screens.log'; echo \$? > '$work/screens.status'; sleep 30"
  pane_shows() {
    for _ in $(seq 1 100); do
      tmux -S "$socket" capture-pane -p -t 0 | grep -qF -- "$1" && return 0
      sleep 0.1
    done
    fail "the screen never showed \"$1\""
  }
  pane_shows "Your choice:"
  sleep 0.2
  tmux -S "$socket" capture-pane -p -t 0 > "$work/pane.txt"
  "$bin/golden_for_build" installer_menu > "$work/expected.txt"
  python3 "$source/tests/scripts/lib/compare_pane.py" "$work/expected.txt" "$work/pane.txt" ||
    fail "the menu with --log differs from the golden screen"
  tmux -S "$socket" send-keys -t 0 1 Enter
  pane_shows "(y/n) ?"
  tmux -S "$socket" send-keys -t 0 y Enter
  pane_shows "Press a key"
  tmux -S "$socket" send-keys -t 0 Space
  for _ in $(seq 1 100); do [ -s "$work/screens.status" ] && break; sleep 0.1; done
  tmux -S "$socket" kill-server 2> /dev/null || true
  [ "$(cat "$work/screens.status" 2> /dev/null)" = 0 ] || fail "the screens with --log ended with status $(cat "$work/screens.status" 2> /dev/null)"
  python3 - "$work/screens.log" << 'PY' || fail "the log of the screens does not end in upgraded"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert lines[0]["mode"] == "screens" and lines[-1]["outcome"] == "upgraded", lines[-1]
PY
fi

# --- Killed at random moments: the log reads up to its last line ------------------
plus="$work/plus"
cp -R "$source/demo/plus" "$plus"
for i in $(seq 1 300); do printf 'file %s\n' "$i" > "$plus/data/f$i.dat"; done
head -c 3000000 /dev/urandom > "$plus/data/big.dat"
"$bin/upgr62-pack" build --allow-placeholder --program "$bin/upgr62" --extractor "$bin/pkunzip.exe" \
  --plus "$plus" --output "$work/big.exe" > /dev/null
fresh_product() {
  cp -R "$source/demo/installation" "$1"
  "$bin/upgr62-pack" version-file "$1/qel.vrs"
  cp "$work/big.exe" "$1/upgr62.exe"
}
# The kill points spread over a whole run as it goes here and now.
fresh_product "$work/timed"
started=$(date +%s%N)
run_in "$work/timed" --unattended
expect_status 0 "the timed run"
run_ms=$((($(date +%s%N) - started) / 1000000))
for eighth in 1 2 3 4 5 6 7 8; do
  kill_at=$(awk -v ms="$run_ms" -v e="$eighth" 'BEGIN { srand(); printf "%.3f", ms * (e - rand()) / 8000 }')
  dir="$work/killed-$eighth"
  fresh_product "$dir"
  (cd "$dir" && exec setsid ./upgr62.exe --unattended --log "$dir.log" < /dev/null > /dev/null 2>&1) &
  sleep "$kill_at"
  # The installer and the extractor it may be running: the whole session.
  kill -KILL -- "-$!" 2> /dev/null || true
  wait $! 2> /dev/null || true
  python3 - "$dir.log" << 'PY' || fail "the log of the run killed after ${kill_at}s does not read up to its last line"
import json, os, sys
# A run killed before it opened its log leaves none.
data = open(sys.argv[1], "rb").read() if os.path.exists(sys.argv[1]) else b""
assert data == b"" or data.endswith(b"\n"), data[-80:]
for line in data.decode().splitlines():
    json.loads(line)
PY
done
for log in "$work"/killed-*.log; do echo "$(basename "$log"): $(wc -l < "$log") lines"; done
finish
