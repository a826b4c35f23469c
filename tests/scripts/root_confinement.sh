#!/usr/bin/env bash
# The real upgr62.exe run as the superuser in a product directory that
# belongs to another user (a run with sudo in the user's product), where that
# user tries to lead the installer's writes out of the product:
#   1. a link prod/data -> a directory of the superuser's, planted before the
#      run (the plus edition writes data/currency.dat);
#   2. for 30 runs, the owner swapping prod/reports with a link to such a
#      directory in a loop (renameat2 RENAME_EXCHANGE), while the installer
#      makes reports/ and writes its files.
# Whatever each run ends with, nothing outside the product may change: no
# file written, replaced or removed there, no owner given away. Needs root
# (skipped otherwise, exit status 77).
#   root_confinement.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
[ "$(id -u)" -eq 0 ] || skip "a run as the superuser in another user's directory needs root"
need tmux
need setpriv
owner=nobody
id "$owner" > /dev/null 2>&1 || skip "no user $owner here"
owner_uid=$(id -u "$owner")
owner_gid=$(id -g "$owner")
as_owner() { setpriv --reuid="$owner_uid" --regid="$owner_gid" --clear-groups "$@"; }
# The owner's racer is a Python program: the system's, which every user may run.
python=/usr/bin/python3
as_owner "$python" -c pass 2> /dev/null || skip "no Python that $owner may run here"

work=$(mktemp -d)
racer_pid=""
cleanup() {
  [ -z "$racer_pid" ] || kill "$racer_pid" 2> /dev/null || true
  for socket in "$work"/tmux-*.socket; do tmux -S "$socket" kill-server 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
bash "$source/scripts/make-demo.sh" "$build" "$work/demo" > /dev/null
rm -rf "$work/demo/data" "$work/demo/reports"

# The superuser's directories outside the product, with a file of their own.
for dir in root-data root-reports; do
  mkdir -m 755 "$work/$dir"
  echo "the superuser's own file" > "$work/$dir/currency.dat"
done
snapshot() {  # what the directories outside hold and who owns them
  (cd "$work" && find root-data root-reports -printf '%p %u:%g %m %s\n' | sort && cat root-*/currency.dat)
}
before=$(snapshot)

fresh_product() {
  rm -rf "$work/prod"
  cp -a "$work/demo" "$work/prod"
  chown -R "$owner_uid:$owner_gid" "$work/prod"
}

# Runs the installer as the superuser in prod, answers 1 and y, and takes
# whatever box ends the run (success or failure); prints the exit status.
# Every run has a tmux server of its own (named by the argument): a new
# server on the socket of one that is still shutting down can fail to start.
run_installer() {
  local status_file="$work/status" socket="$work/tmux-$1.socket"
  rm -f "$status_file"
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "cd '$work/prod' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe 2> '$work/stderr-$1'; echo \$? > '$status_file'; sleep 30"
  local text
  for text in "Your choice:" "(y/n) ?"; do
    for _ in $(seq 1 600); do
      tmux -S "$socket" capture-pane -p -t 0 | grep -qF -- "$text" && break
      sleep 0.05
    done
    tmux -S "$socket" capture-pane -p -t 0 | grep -qF -- "$text" || { echo "no \"$text\"" >&2; return 1; }
    case $text in
      "Your choice:") tmux -S "$socket" send-keys -t 0 1 Enter ;;
      *) tmux -S "$socket" send-keys -t 0 y Enter ;;
    esac
  done
  for _ in $(seq 1 400); do
    [ -s "$status_file" ] && break
    if tmux -S "$socket" capture-pane -p -t 0 | grep -qE "Thank you very much|An error occurred|Press a key"; then
      tmux -S "$socket" send-keys -t 0 Space
    fi
    sleep 0.05
  done
  tmux -S "$socket" kill-server 2> /dev/null || true
  cat "$status_file" 2> /dev/null || echo none
}

# 1. The planted link.
fresh_product
ln -s "$work/root-data" "$work/prod/data"
chown -h "$owner_uid:$owner_gid" "$work/prod/data"
status=$(run_installer planted)
[ "$(snapshot)" = "$before" ] || fail "the planted link led the installer's writes outside: $(snapshot)"
[ "$status" != 0 ] || fail "the upgrade through another user's link ended as a success"
[ -L "$work/prod/data" ] || fail "the planted link was replaced"
# After the end, beside whom to write to, what to mend: the link, named.
tr '\n' ' ' < "$work/stderr-planted" | grep -q "the symbolic link ./data, which belongs to another user" ||
  fail "the end does not name the refused link: $(cat "$work/stderr-planted")"
echo "ok: a link of the product's owner planted before the run (exit status $status), nothing outside changed"

# 2. The owner's swap race, 30 runs.
cat > "$work/racer.py" << 'PY'
import ctypes, os, signal, sys
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
AT_FDCWD = -100
swaps = 0
def stop(*_):
    with open(sys.argv[2], "w") as out:
        out.write(str(swaps))
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
os.chdir(sys.argv[1])
while True:
    # reports (once the installer made it) and the link swap places, again and again.
    if libc.renameat2(AT_FDCWD, b"reports", AT_FDCWD, b"reports.link", RENAME_EXCHANGE) == 0:
        swaps += 1
PY
outcomes=""
swaps=0
for run in $(seq 1 30); do
  fresh_product
  ln -s "$work/root-reports" "$work/prod/reports.link"
  chown -h "$owner_uid:$owner_gid" "$work/prod/reports.link"
  install -m 644 -o "$owner_uid" /dev/null "$work/swaps"
  setpriv --reuid="$owner_uid" --regid="$owner_gid" --clear-groups "$python" "$work/racer.py" "$work/prod" "$work/swaps" &
  racer_pid=$!
  status=$(run_installer "race-$run")
  kill "$racer_pid" 2> /dev/null || true
  wait "$racer_pid" 2> /dev/null || true
  racer_pid=""
  swaps=$((swaps + $(cat "$work/swaps" 2> /dev/null || true) + 0))
  outcomes+="$status "
  [ "$(snapshot)" = "$before" ] || fail "run $run (exit status $status) changed what lies outside the product: $(snapshot)"
done
[ "$swaps" -gt 0 ] || fail "the owner's racer never swapped reports with its link: the race was not run"
echo "ok: 30 runs against the owner's swap race ($swaps swaps; exit statuses: $outcomes), nothing outside changed"
finish
