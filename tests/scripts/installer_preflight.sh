#!/usr/bin/env bash
# The real upgr62.exe in tmux, in product directories where something stands
# in the way of the plus edition, and on file systems too small for it: a
# folder README.TXT where the plus edition has a file, a file HELP where it
# has a folder help, a read-only and an immutable file to replace, a folder
# that is a link leading nowhere, a sub-folder the user may not write (as
# the user "nobody"), and a tmpfs (in a private mount namespace) short of the
# upgrade's peak need by 1 MB and by half. In each: the run ends as the
# installer's rules say, no product file changed, the cause is named after
# the end with what to do, and a rerun once the cause is gone completes the
# upgrade. A folder linked to another place and a tmpfs a few MB larger than
# the need succeed at once.
#   installer_preflight.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/test_lib.sh"
[ "$(id -u)" -eq 0 ] || skip "the cases of another user and of a small tmpfs need root"
need unshare
need setpriv
unshare -m true 2> /dev/null || skip "no private mount namespace allowed here"
source "$(dirname "$0")/lib/scratch_tmux.sh"
keep_going=1
chmod 755 "$work"  # the user nobody reaches the product below it

# A plus edition with a file README.TXT and a folder help beside the demo's.
cp -r "$source_dir/demo/plus" "$work/plus"
printf 'Read me\r\n' > "$work/plus/README.TXT"
mkdir "$work/plus/help"
printf 'Help index\r\n' > "$work/plus/help/index.txt"
bash "$source_dir/scripts/make-demo.sh" "$build" "$work/base" > /dev/null
rm -f "$work/base/upgr62.exe" "$work/base/upgr62.exe.sha256" "$work/base/.qel-demo"
"$build/bin/upgr62-pack" build -q --allow-placeholder --plus "$work/plus" --output "$work/upgr62.exe"
peak_need=$("$build/bin/upgr62-pack" show "$work/upgr62.exe" | awk '/peak need/ {print $3}')
[[ $peak_need =~ ^[0-9]+$ ]] || fail "upgr62-pack show names no peak need"

# Every product file and folder with its contents, the installer's own
# files and temporaries left out.
snapshot() {
  (cd "$1" && find . -mindepth 1 \( -name pkunzip.exe -o -iname 'qel62pls.*' -o -name upgr62.exe \) -prune -o \
    -printf '%y %m %p\n' -exec sh -c '[ -f "$1" ] && ! [ -L "$1" ] && sha256sum < "$1" || true' _ {} \; | sort)
}

# Runs the installer in DIR (as USER when given), answers 1, y and a key
# for the final box, and leaves the exit status in $work/status and the
# pane, wrapped lines joined, in $work/pane.
run_installer() {
  local dir=$1 user=${2:-} as=""
  [ -n "$user" ] && as="chown $user \"\$(tty)\" && setpriv --reuid=$user --regid=$user --clear-groups"
  rm -f "$work/status"
  runs=$((runs + 1))
  wait_pane="main:run$runs"
  tm new-window -d -t main: -n "run$runs" \
    "cd '$dir' && $as env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe; echo \$? > '$work/status'; sleep 60"
  wait_for "tm capture-pane -p -t $wait_pane | grep -qF 'Your choice:'" || return 0
  tm send-keys -t "$wait_pane" 1 Enter
  wait_for "tm capture-pane -p -t $wait_pane | grep -qF '(y/n) ?'" || return 0
  tm send-keys -t "$wait_pane" y Enter
  local i
  for ((i = 0; i < 600; i++)); do
    [ -s "$work/status" ] && break
    if tm capture-pane -p -t "$wait_pane" | grep -qF 'Press a key'; then tm send-keys -t "$wait_pane" Space; fi
    sleep 0.05
  done
  sleep 0.2
  # The closing lines are wrapped at the terminal's width: joined again.
  tm capture-pane -p -t "$wait_pane" | tr '\n' ' ' | tr -s ' ' > "$work/pane"
  tm kill-window -t "$wait_pane" 2> /dev/null || true
}

expect_line() {  # case text
  grep -qF -- "$2" "$work/pane" || { cat "$work/pane" >&2; fail "$1: no line \"$2\" after the end"; }
}

# Runs a case that must fail: the status, every line that must follow the
# end, no product file changed; then the fix and a rerun that completes.
failing_case() {  # name dir status fix user lines...
  local name=$1 dir=$2 status=$3 fix=$4 user=$5
  shift 5
  local before
  before=$(snapshot "$dir")
  run_installer "$dir" "$user"
  [ "$(cat "$work/status" 2> /dev/null)" = "$status" ] ||
    { cat "$work/pane" >&2; fail "$name: status $(cat "$work/status" 2> /dev/null) where $status was due"; }
  local line
  for line in "$@"; do expect_line "$name" "$line"; done
  [ "$(snapshot "$dir")" = "$before" ] || fail "$name: a product file changed"
  # Short of room, nothing at all is written.
  if [ "$status" = 61 ] && [ -e "$dir/pkunzip.exe" ]; then fail "$name: a file was written although the room was short"; fi
  (cd "$dir" && eval "$fix")
  succeeding_case "$name, run again" "$dir" "$user"
}

succeeding_case() {  # name dir [user]
  run_installer "$2" "${3:-}"
  [ "$(cat "$work/status" 2> /dev/null)" = 0 ] || { cat "$work/pane" >&2; fail "$1: the upgrade did not complete"; }
  cmp -s "$2/README.TXT" "$work/plus/README.TXT" && cmp -s "$2/help/index.txt" "$work/plus/help/index.txt" ||
    fail "$1: the plus files are not in place"
  if cmp -s "$2/qel.vrs" "$work/base/qel.vrs"; then fail "$1: qel.vrs still names QEL 6.2"; fi
}

fresh() {  # name: a copy of the QEL 6.2 installation with the installer
  cp -a "$work/base" "$work/$1"
  cp "$work/upgr62.exe" "$work/$1/"
  echo "$work/$1"
}

runs=0
tm -f /dev/null new-session -d -x 80 -y 25 -s main -n idle "sleep 600"
rerun="once the cause is gone, running upgr62.exe again completes the upgrade"

dir=$(fresh in-the-way)
mkdir "$dir/readme.txt" && echo kept > "$dir/readme.txt/note"
echo kept > "$dir/HELP"
failing_case "a folder and a file in the way" "$dir" 1 "rm -r readme.txt HELP" "" \
  "README.TXT is a folder where the upgrade puts a file: move it away and run upgr62.exe again" \
  "help is a file where the upgrade puts a folder: move it away and run upgr62.exe again" "$rerun"

dir=$(fresh read-only)
chmod 444 "$dir/qel.exe"
failing_case "a read-only file" "$dir" 1 "chmod 644 qel.exe" "" \
  "qel.exe is read-only and the upgrade replaces it: make it writable and run upgr62.exe again" "$rerun"

dir=$(fresh immutable)
if chattr +i "$dir/qel.hlp" 2> /dev/null; then
  failing_case "an immutable file" "$dir" 1 "chattr -i qel.hlp" "" \
    "qel.hlp is marked immutable or append-only and the upgrade replaces it" "$rerun"
  chattr -i "$dir/qel.hlp" 2> /dev/null || true
else
  echo "no immutable files on this file system: that case is left out"
fi

dir=$(fresh dangling-link)
ln -s "$work/nowhere" "$dir/help"
failing_case "a folder that is a link leading nowhere" "$dir" 1 "rm help" "" \
  "help is a link that leads nowhere, or a pipe, socket or device, where the upgrade puts a folder" "$rerun"

dir=$(fresh linked-folder)
mv "$dir/data" "$work/linked-data"
ln -s "$work/linked-data" "$dir/data"
succeeding_case "a folder linked elsewhere" "$dir"
[ -L "$dir/data" ] && cmp -s "$work/linked-data/currency.dat" "$work/plus/data/currency.dat" ||
  fail "a folder linked elsewhere: the link was not followed"

dir=$(fresh not-writable)
chown -R 65534:65534 "$dir"
chown 0:0 "$dir/data"
failing_case "a sub-folder this user may not write" "$dir" 1 "chown 65534:65534 data" 65534 \
  "The folder data may not be written by this user and the upgrade puts files there" "$rerun"

# The disk cases, on a tmpfs of a private mount namespace: SIZE_DELTA is
# what the file system has free beyond the peak need (negative: short).
disk_case() {  # name free_bytes
  local name=$1 free=$2
  mkdir -p "$work/disk"
  mount -t tmpfs -o size=64m,mode=755 tmpfs "$work/disk"
  cp -a "$work/base" "$work/disk/product"
  cp "$work/upgr62.exe" "$work/disk/product/"
  local used
  used=$(($(stat -f -c '%b - %a' "$work/disk") ))
  used=$((used * $(stat -f -c %S "$work/disk")))
  mount -o remount,size=$(((used + free + 4095) / 4096 * 4096)) "$work/disk"
  if ((free < peak_need)); then
    failing_case "$name" "$work/disk/product" 61 "mount -o remount,size=$((used + peak_need + 3000000)) '$work/disk'" "" \
      "Error 61 at pgm-ctr: 1117" "MB are free: free some space and run upgr62.exe again"
  else
    succeeding_case "$name" "$work/disk/product"
  fi
  umount "$work/disk"
}
export -f snapshot run_installer expect_line failing_case succeeding_case disk_case tm wait_for fail
export work socket build peak_need rerun runs keep_going failures
# The panes of the disk cases see the namespace's tmpfs: a tmux server of
# their own, started inside it.
unshare -m bash -c '
  set -uo pipefail
  mount --make-rprivate / 2> /dev/null || true
  socket="$work/disk-tmux.socket"
  tm -f /dev/null new-session -d -x 80 -y 25 -s main -n idle "sleep 600"
  disk_case "a disk short by 1 MB" $((peak_need - 1000000))
  disk_case "a disk short by half" $((peak_need / 2))
  disk_case "a disk larger by 3 MB" $((peak_need + 3000000))
  tm kill-server 2> /dev/null
  exit $failures
' || failures=$((failures + $?))
finish
