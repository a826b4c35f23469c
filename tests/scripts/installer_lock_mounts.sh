#!/usr/bin/env bash
# One upgrade at a time across two mounts of one product directory: two
# bindfs mounts of the same folder (as two machines on one share would see
# it), which forward record locks to it (--enable-lock-forwarding, which
# bindfs allows only with --multithreaded). A first run through one mount holds
# the lock at its success box; a second run through the other must stop at
# its first write with error 75 ("another upgrade is running in this
# directory"), changing nothing. Everything happens inside a private mount
# namespace; where FUSE or bindfs is missing the test is skipped (exit
# status 77).
#   installer_lock_mounts.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
need_bindfs_mounts
need tmux

work=$(mktemp -d)
trap 'rm -rf "$work" 2> /dev/null || true' EXIT
mkdir -p "$work/backing" "$work/one" "$work/two"
bash "$source/scripts/make-demo.sh" "$build" "$work/backing/product" > /dev/null

status=0
unshare -m bash -s "$work" > "$work/log.txt" 2>&1 << 'INNER' || status=$?
set -euo pipefail
work=$1
mount --make-rprivate / 2> /dev/null || true
bindfs --multithreaded --enable-lock-forwarding "$work/backing" "$work/one" || exit 77
bindfs --multithreaded --enable-lock-forwarding "$work/backing" "$work/two" || exit 77
socket="$work/tmux.socket"
finish() {
  tmux -S "$socket" kill-server 2> /dev/null || true
  for mount in one two; do
    fusermount -u "$work/$mount" 2> /dev/null || umount -l "$work/$mount" 2> /dev/null || true
  done
}
trap finish EXIT
pane() { tmux -S "$socket" capture-pane -p -t "lock:$1"; }
keys() { local window=$1; shift; tmux -S "$socket" send-keys -t "lock:$window" "$@"; }
wait_for_text() {  # window text
  for _ in $(seq 1 600); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  pane "$1"
  echo "window $1 never showed \"$2\""
  exit 1
}
start() {  # window mount
  tmux -S "$socket" new-window -d -t lock: -n "$1" \
    "cd '$work/$2/product' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe; echo \$? > '$work/$1.status'; sleep 30"
  wait_for_text "$1" "Your choice:"
  keys "$1" 1 Enter
  wait_for_text "$1" "(y/n) ?"
  keys "$1" y Enter
}
tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 -s lock -n idle "sleep 600"
cp "$work/backing/product/qel.vrs" "$work/qel.vrs.before"
# The first run, through the first mount, waits at its success box: it holds
# the lock until its end.
start first one
wait_for_text first "Thank you very much"
# The box is on the screen while qel.vrs is being replaced: the picture of
# the product is taken once the plus line is in place.
for _ in $(seq 1 600); do
  ! cmp -s "$work/backing/product/qel.vrs" "$work/qel.vrs.before" \
    && [ -z "$(find "$work/backing/product" -maxdepth 1 -name '.qel-replace-*')" ] && break
  sleep 0.05
done
before=$(cd "$work/backing/product" && find . -type f ! -name '.qel-upgrade.lock' -printf '%p %s %T@\n' | sort)
# The second run, through the other mount, meanwhile.
start second two
for _ in $(seq 1 600); do
  [ -s "$work/second.status" ] && break
  pane second | grep -qF "Press a key" && keys second Space
  sleep 0.05
done
second=$(cat "$work/second.status" 2> /dev/null || echo none)
[ "$second" = 75 ] || { pane second; echo "the second run ended with $second, not 75"; exit 1; }
after=$(cd "$work/backing/product" && find . -type f ! -name '.qel-upgrade.lock' -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || { echo "the second run changed the product"; diff <(echo "$before") <(echo "$after"); exit 1; }
keys first Space
for _ in $(seq 1 600); do [ -s "$work/first.status" ] && break; sleep 0.05; done
[ "$(cat "$work/first.status" 2> /dev/null)" = 0 ] || { echo "the first run did not end with 0"; exit 1; }
[ ! -e "$work/backing/product/.qel-upgrade.lock" ] || { echo "the lock file was left behind"; exit 1; }
INNER
[ "$status" = 77 ] && skip "bindfs cannot mount here"
[ "$status" = 0 ] || { echo "FAIL"; cat "$work/log.txt"; exit 1; }
echo "ok: a second upgrade through another mount of the product stopped with error 75, nothing changed"
