#!/usr/bin/env bash
# An installer built with the vendor's release settings, in tmux at 80 x 25:
# the installed version line on the status bar and in the qel.vrs written at
# the start, the plus line in qel.vrs after success, the support address in
# the failure box of a damaged copy, which writes nothing and ends with
# status 1; and "upgr62-pack show" prints the three settings.
#   release_settings.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
source "$(dirname "$0")/lib/scratch_tmux.sh"

address="help@vendor-of-qel.test"
installed_line="QEL 6.2 - as the vendor's release names it, in 59 chars...."
plus_line="QEL V6.2plus - as the vendor's release names it, in 61 chars."
[ ${#installed_line} = 59 ] && [ ${#plus_line} = 61 ] || fail "the test's lines have the wrong lengths"

make_product() {  # directory
  mkdir -p "$1"
  cp -R "$source/demo/installation/." "$1/"
  rm -f "$1/qel.vrs"
}
make_product "$work/product"
"$build/bin/upgr62-pack" build --support-address "$address" --installed-line "$installed_line" \
  --plus-line "$plus_line" --plus "$source/demo/plus" --output "$work/upgr62.exe" > /dev/null

"$build/bin/upgr62-pack" show "$work/upgr62.exe" > "$work/show.txt" || fail "show refused the installer"
for expected in "support address   \"$address\"" "installed line    \"$installed_line\"" \
  "plus line         \"$plus_line\"" "the checksum holds"; do
  grep -qF -- "$expected" "$work/show.txt" || { cat "$work/show.txt"; fail "show does not print: $expected"; }
done

capture() { tmux -S "$socket" capture-pane -p -t "$1"; }
wait_for() {  # window text
  for _ in $(seq 1 100); do
    if capture "$1" | grep -qF -- "$2"; then return 0; fi
    sleep 0.1
  done
  capture "$1"
  fail "the screen never showed: $2"
}
start() {  # window product
  tmux -S "$socket" -f /dev/null new-session -d -s "$1" -x 80 -y 25 \
    "cd '$2' && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ./upgr62.exe; echo \$? > '$2.status'; sleep 30"
}
status_of() {  # product
  for _ in $(seq 1 100); do
    [ -f "$1.status" ] && { cat "$1.status"; return 0; }
    sleep 0.1
  done
  fail "the installer in $1 did not end"
}

# The sound installer: the installed line on the status bar, the plus line after success.
cp "$work/upgr62.exe" "$work/product/"
start sound "$work/product"
wait_for sound "Your choice:"
capture sound | tail -n 1 | grep -qF -- "$installed_line" || { capture sound; fail "the status bar does not show the installed line"; }
printf '%s\r\n' "$installed_line" | cmp -s - "$work/product/qel.vrs" || fail "the qel.vrs written at the start is not the installed line"
tmux -S "$socket" send-keys -t sound 1 Enter
wait_for sound "(y/n) ?"
tmux -S "$socket" send-keys -t sound y Enter
wait_for sound "Press a key"
tmux -S "$socket" send-keys -t sound Space
[ "$(status_of "$work/product")" = 0 ] || fail "the sound installer did not end with status 0"
printf '%s\r\n' "$plus_line" | cmp -s - "$work/product/qel.vrs" ||
  fail "qel.vrs holds |$(cat -v "$work/product/qel.vrs")|, not the plus line"

# A copy damaged in one byte of its payload: the failure box with the
# address, nothing written, status 1 and the closing line naming the damage.
make_product "$work/damaged"
printf 'QEL V6.2  - the line of this product\r\n' > "$work/damaged/qel.vrs"
cp "$work/upgr62.exe" "$work/damaged/"
python3 - "$work/damaged/upgr62.exe" <<'PY'
import sys
with open(sys.argv[1], "r+b") as handle:
    handle.seek(-1000, 2)
    byte = handle.read(1)[0]
    handle.seek(-1000, 2)
    handle.write(bytes([byte ^ 0x01]))
PY
before=$(cd "$work/damaged" && find . -printf '%p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
start damaged "$work/damaged"
wait_for damaged "Your choice:"
tmux -S "$socket" send-keys -t damaged 1 Enter
wait_for damaged "(y/n) ?"
tmux -S "$socket" send-keys -t damaged y Enter
wait_for damaged "An error occurred"
capture damaged | grep -qF -- "$address" || { capture damaged; fail "the failure box does not name $address"; }
tmux -S "$socket" send-keys -t damaged Space
[ "$(status_of "$work/damaged")" = 1 ] || fail "the damaged installer did not end with status 1"
tmux -S "$socket" capture-pane -p -J -t damaged | grep -qxF "upgr62.exe is damaged: get a fresh copy" ||
  { capture damaged; fail "the closing line does not name the damage"; }
after=$(cd "$work/damaged" && find . -printf '%p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") || true; fail "the damaged installer wrote"; }
echo "release settings end to end: ok"
