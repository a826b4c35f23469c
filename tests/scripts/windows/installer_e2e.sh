#!/usr/bin/env bash
# The Windows upgr62.exe, built by the Linux packer with --target windows
# from the Windows programs, verified, shown and dry-run by it; then under
# Wine in tmux at 80 x 25: the screens (menu, question, progress,
# success, failure) compared with the golden screens as the console shows
# them, the product directory checked afterwards, the failed upgrade's message
# and status; then the Windows pkunzip.exe on a plain Info-ZIP archive and on
# archives it must refuse.
#   installer_e2e.sh BUILD_DIR WINDOWS_BUILD_DIR SOURCE_DIR
# BUILD_DIR holds the Linux packer and golden_for_build; WINDOWS_BUILD_DIR the
# windows preset's build. Exits 77 (skipped) where Wine is missing. Not one
# of the scripts each Linux build's tests run: the test command runs it once
# both builds are there.
set -euo pipefail
command -v wine > /dev/null || { echo "wine is not installed: skipped"; exit 77; }
build=$(cd "$1" && pwd)
wbuild=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)

source "$(dirname "$0")/../lib/test_lib.sh"
source "$(dirname "$0")/../lib/scratch_tmux.sh"

# The packer of a build tree takes the Windows programs from its folder
# windows, the windows preset's bin folder; verify finds the program by the
# installer's system, show names it, and the dry run runs it under Wine.
[ "$build/bin/windows" -ef "$wbuild/bin" ] ||
  { echo "$build/bin/windows is not $wbuild/bin: configure $build with -DQEL_WINDOWS_BUILD_DIR=$wbuild"; exit 1; }
"$build/bin/upgr62-pack" build -q --allow-placeholder --target windows \
  --plus "$source/demo/plus" --output "$work/upgr62.exe" > /dev/null
"$build/bin/upgr62-pack" verify "$work/upgr62.exe" > "$work/verify.txt" ||
  { cat "$work/verify.txt"; echo "verify refused the Windows installer"; exit 1; }
grep -qF "program: byte for byte \"$build/bin/windows/upgr62.exe\"" "$work/verify.txt" ||
  { cat "$work/verify.txt"; echo "verify did not compare with the kit's Windows program"; exit 1; }
"$build/bin/upgr62-pack" show "$work/upgr62.exe" | grep -q "system            Windows" ||
  { echo "show does not name the Windows installer's system"; exit 1; }
"$build/bin/upgr62-pack" try "$work/upgr62.exe" > "$work/try.txt" 2>&1 ||
  { cat "$work/try.txt"; echo "the dry run of the Windows installer failed"; exit 1; }
grep -q "run under Wine" "$work/try.txt" || { cat "$work/try.txt"; echo "the dry run did not start Wine"; exit 1; }
echo "ok: build --target windows, verify, show and try"
# A Linux extractor never goes behind the Windows installer.
if "$build/bin/upgr62-pack" build -q --allow-placeholder --program "$wbuild/bin/upgr62.exe" --extractor "$build/bin/pkunzip.exe" \
  --plus "$source/demo/plus" --output "$work/mixed.exe" 2> "$work/mixed.txt"; then
  echo "the packer put a Linux extractor behind the Windows installer"
  exit 1
fi
grep -q "never put together" "$work/mixed.txt" || { echo "the mixed programs were refused without saying why"; exit 1; }

source "$(dirname "$0")/lib/wine_screens.sh"

# The colours come through as the screen image holds them: the status bar is
# bright white on red, the menu's title box black on light grey.
expect_colours() {
  local pane
  pane=$(tmux -S "$socket" capture-pane -p -e -t 0)
  grep -q $'\e\[97m\e\[41m' <<< "$pane" || grep -q $'\e\[41m\e\[97m' <<< "$pane" ||
    { echo "the status bar is not bright white on red"; exit 1; }
  grep -q $'\e\[93m\e\[44m' <<< "$pane" || { echo "the screen is not yellow on blue"; exit 1; }
  echo "ok: colours"
}

# Joined without line ends: the console wraps a line at its width itself.
main_screen_holds() { tmux -S "$socket" capture-pane -p -t 0 | tr -d '\n' | grep -qF -- "$1"; }

# The closing lines after the end: the paragraphs of the file $1, each on rows
# of its own, broken at blanks to a window $2 columns wide (lib/closing_lines.py).
# A console narrower than the pane is drawn into its first columns (--cut).
expect_closing_lines() {
  capture > "$work/after.txt"
  python3 "$source/tests/scripts/lib/closing_lines.py" "$1" "$work/after.txt" "$2" --cut || { echo "$3"; exit 1; }
  echo "ok: $3"
}
printf '%s\n' "Your QEL was upgraded to the plus version." "Thank you very much for registering !!" > "$work/success.txt"

# The upgrade. A user's files of a temporary's name stay: Wine's file
# systems keep no named streams, so nothing carries the mark of a temporary,
# and no mark is left as a file of its own either. Leftovers of killed runs
# under every process number Windows hands out soon (multiples of 4) and the
# first numbers of each take the names this run would try first: it passes
# over them, as on Linux, and leaves them.
fresh_product
mkdir -p "$work/product/data"
for kept in .qel-replace-1-1 data/.qel-replace-2-2; do echo "a user's file" > "$work/product/$kept"; done
python3 - "$work/product" <<'PLANT'
import os, sys
for p in range(4, 4097, 4):
    for n in range(1, 7):
        open(os.path.join(sys.argv[1], f".qel-replace-{p}-{n}"), "w").write("left by a killed run\n")
PLANT
[ "$(find "$work/product" -maxdepth 1 -name '.qel-replace-*' | wc -l)" = 6145 ] || { echo "the leftovers were not planted"; exit 1; }
start
expect_screen "Your choice:" installer_menu
expect_colours
keys 1 Enter
expect_screen "(y/n) ?" installer_question
keys y Enter
expect_screen "Press a key" installer_success
keys Space
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; exit 1; }
expect_closing_lines "$work/success.txt" 80 "80 columns: the success message's sentences on lines of their own"
product="$work/product"
for gone in qel62pls.cab qel62pls.cod qel62pls.zip; do
  [ ! -e "$product/$gone" ] || { echo "$gone was not removed"; exit 1; }
done
(cd "$source/demo/plus" && find . -type f) | while read -r file; do
  cmp -s "$source/demo/plus/$file" "$product/$file" || { echo "$file differs"; exit 1; }
done
plus_line=$(sed -n 's/^QEL_PLUS_VERSION_LINE:STRING=//p' "$wbuild/CMakeCache.txt")
printf '%s\r\n' "$plus_line" > "$work/expected.vrs"
cmp -s "$work/expected.vrs" "$product/qel.vrs" ||
  { echo "qel.vrs holds |$(cat -v "$product/qel.vrs")|, expected |$plus_line| and CR LF"; exit 1; }
for kept in .qel-replace-1-1 data/.qel-replace-2-2; do
  [ -f "$product/$kept" ] || { echo "the user's file $kept was removed"; exit 1; }
done
left=$(grep -lx "left by a killed run" "$product"/.qel-replace-* | wc -l)
[ "$left" = 6144 ] || { echo "$left of the 6144 planted leftovers are still there unchanged"; exit 1; }
stray=$(find "$product" \( -name '*:*' -o -name '.qel-replace-*' \) ! -name .qel-replace-1-1 ! -name .qel-replace-2-2 \
  -exec grep -Lx "left by a killed run" {} +)
[ -z "$stray" ] || { echo "the upgrade left $stray"; exit 1; }
echo "ok: the upgrade"

# The demo installation has no qel.vrs: the installer writes QEL 6.2's line.
default_line=$(sed -n 's/^QEL_DEFAULT_VERSION_LINE:STRING=//p' "$wbuild/CMakeCache.txt")
printf '%s\r\n' "$default_line" > "$work/default.vrs"

# Choice 2 ends at once, status 0, qel.vrs holding QEL 6.2's line.
fresh_product
start
wait_for_text "Your choice:"
keys 2 Enter
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "choice 2: exit status $status, expected 0"; exit 1; }
cmp -s "$work/default.vrs" "$product/qel.vrs" || { echo "choice 2: qel.vrs holds |$(cat -v "$product/qel.vrs")|"; exit 1; }
echo "ok: quit"

# The failure: a command interpreter that cannot be started brings no marker
# file. Wine sets COMSPEC for its programs itself: cmd sets it for this one.
fresh_product
start "cmd /C 'set COMSPEC=C:\\no-such-interpreter.exe&& upgr62.exe'"
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
if "$build/bin/golden_for_build" --has-default-settings; then
  expect_screen "Press a key" installer_failure
else
  wait_for_text "Press a key"
fi
keys Space
status=$(wait_for_end)
[ "$status" = 1 ] || { echo "the failed upgrade ended with status $status, expected 1"; exit 1; }
main_screen_holds "An error occurred while performing the upgrade." ||
  { echo "the failure message is not on the console after the end:"; capture; exit 1; }
cmp -s "$work/default.vrs" "$product/qel.vrs" || { echo "the failed upgrade wrote |$(cat -v "$product/qel.vrs")| into qel.vrs"; exit 1; }
echo "ok: the failure"

# A damaged installer (one payload byte changed) proves its own bytes with
# the system's SHA-256 before the first write and stops: nothing installed.
fresh_product
python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[-100] ^= 1; open(p, "wb").write(b)' \
  "$product/upgr62.exe"
start
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
wait_for_text "Press a key"
keys Space
status=$(wait_for_end)
[ "$status" = 1 ] || { echo "the damaged installer ended with status $status, expected 1"; exit 1; }
main_screen_holds "upgr62.exe is damaged: get a fresh copy" ||
  { echo "the damaged installer did not say so:"; capture; exit 1; }
cmp -s "$work/default.vrs" "$product/qel.vrs" || { echo "the damaged installer wrote |$(cat -v "$product/qel.vrs")| into qel.vrs"; exit 1; }
[ ! -e "$product/qel.mgm" ] || { echo "the damaged installer installed qel.mgm"; exit 1; }
echo "ok: the damaged installer"

# The administrator's options without a console: Wine started from no
# terminal, in a session of its own, the streams into files. (A standard
# input closed outright breaks Wine's own start of the extractor, "wine client
# error ... recvmsg", which a Windows process never meets: it reads from NUL.)
windows_run() {
  status=0
  (cd "$work/product" && setsid "$wbuild/wine-run.sh" upgr62.exe "$@" < /dev/null > "$work/out" 2> "$work/err") || status=$?
}
fresh_product
"$build/bin/upgr62-pack" version-file "$work/product/qel.vrs"
for option in --help "/?" --version --check --list --dry-run; do
  windows_run "$option"
  [ "$status" = 0 ] || { echo "$option without a console: status $status: $(cat "$work/out" "$work/err")"; exit 1; }
  [ -s "$work/out" ] || { echo "$option without a console printed nothing"; exit 1; }
  [ ! -e "$work/product/pkunzip.exe" ] || { echo "$option wrote into the product"; exit 1; }
done
windows_run --bogus
[ "$status" = 2 ] || { echo "an unknown option: status $status, expected 2"; exit 1; }
windows_run --unattended --log 'C:\users\Public\qel-upgrade.jsonl'
[ "$status" = 0 ] || { echo "--unattended without a console: status $status: $(cat "$work/err")"; exit 1; }
grep -qF "Your QEL was upgraded to the plus version." "$work/err" || { echo "no success line: $(cat "$work/err")"; exit 1; }
cmp -s "$work/expected.vrs" "$product/qel.vrs" || { echo "--unattended wrote |$(cat -v "$product/qel.vrs")|"; exit 1; }
log="${WINEPREFIX:-$wbuild/wine-prefix}/drive_c/users/Public/qel-upgrade.jsonl"
python3 -c 'import json, sys; lines = [json.loads(l) for l in open(sys.argv[1])]; assert lines[-1]["outcome"] == "upgraded", lines[-1]' "$log" ||
  { echo "the Windows log does not end in upgraded: $(tail -2 "$log")"; exit 1; }
windows_run --yes
[ "$status" = 0 ] && grep -qF "already upgraded" "$work/err" || { echo "the second run: status $status: $(cat "$work/err")"; exit 1; }
echo "ok: the options without a console"

# The progress box, seen while a larger plus edition is decoded. It must
# outlast the polls of the pane, and later the resize of the window, by far:
# under Wine 200 MB take about half a second from the answer to the success
# box, 500 MB about a second and a half.
cp -r "$source/demo/plus" "$work/big-plus"
head -c 500000000 /dev/urandom > "$work/big-plus/data/large.bin"
"$build/bin/upgr62-pack" build -q --allow-placeholder --target windows \
  --plus "$work/big-plus" --output "$work/upgr62.exe" > /dev/null
rm -rf "$work/big-plus"
fresh_product
start
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
expect_screen "% done" installer_progress any-percentage
wait_for_text "Press a key"
keys Space
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "the larger upgrade ended with status $status, expected 0"; exit 1; }
cmp -s "$source/demo/plus/qel.mgm" "$product/qel.mgm" || { echo "the larger upgrade brought no qel.mgm"; exit 1; }
echo "ok: the progress box"

# A console window smaller than the screen shows the notice a terminal shows,
# in the same words. console_window.exe, in the same console, changes its size
# as a user dragging its border would: first at once, then on each request
# written to window.txt, which it takes away once the window has the size.
# The pane stays 80 x 25, so that the screen can be seen once it is drawn.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
window_tool=$(windows_path "$wbuild/bin/console_window.exe")
start_in_window() {
  rm -f "$work/window.txt"
  start "cmd /C '$window_tool $1 $2 && start /B $window_tool follow $(windows_path "$work/window.txt") & upgr62.exe'"
}
resize_window() {
  echo "$1 $2" > "$work/window.tmp"
  mv "$work/window.tmp" "$work/window.txt"
  # A limit for a stuck helper only: on two busy cores Wine may take seconds
  # to start it beside the installer.
  for _ in $(seq 1 600); do
    [ -e "$work/window.txt" ] || return 0
    sleep 0.05
  done
  echo "the console window was not set to $1 x $2"
  exit 1
}
# The notice's words, however the window wraps them.
wait_for_notice() {
  for _ in $(seq 1 300); do
    if capture | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "the notice never said \"$1\":"
  capture
  exit 1
}
# The pane shows the terminal's golden notice from its first row, blank below.
expect_notice_pane() {
  capture > "$work/pane.txt"
  python3 - "$source/tests/golden/panes/$1" "$work/pane.txt" <<'PY' || { echo "the notice differs from $1"; exit 1; }
import sys
want = open(sys.argv[1], encoding="utf-8").read().rstrip("\n").split("\n")
pane = open(sys.argv[2], encoding="utf-8").read().split("\n")[:25]
want += [""] * (len(pane) - len(want))
bad = [(r + 1, w, p) for r, (w, p) in enumerate(zip(want, pane)) if w.rstrip() != p.rstrip()]
for row, w, p in bad[:5]:
    print(f"row {row}:\n  expected |{w}|\n  actual   |{p}|")
sys.exit(1 if bad else 0)
PY
}

# 80 x 24 at the menu: the notice offers to leave; keys typed at it do
# nothing (the menu comes back with its field empty); enlarged, the menu;
# too small again, q leaves, as choice 2 does, and nothing is installed.
fresh_product
start_in_window 80 24
wait_for_text "to leave."
expect_notice_pane notice_80x24.txt
keys 1 Enter y Enter
sleep 0.5
expect_notice_pane notice_80x24.txt
resize_window 80 25
expect_screen "Your choice:" installer_menu
resize_window 70 25
wait_for_notice "this one has 70 × 25. Please enlarge the window, or press Esc, q or Ctrl+C to leave."
keys q
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "q at the notice ended the run with status $status, expected 0"; exit 1; }
[ ! -e "$work/product/qel.mgm" ] || { echo "leaving at the notice installed qel.mgm"; exit 1; }
echo "ok: the size notice at the menu"

# A paste at the menu is one refused key, as in a terminal: a pasted
# "1, Enter, y, Enter" chooses nothing and the menu stays with its field
# empty. Esc at the notice leaves, known by its key (Wine's console gives it
# no character).
fresh_product
start_in_window 80 25
wait_for_text "Your choice:"
keys -l $'1\ry\r'
sleep 1
expect_screen "Your choice:" installer_menu
resize_window 70 25
wait_for_notice "this one has 70 × 25. Please enlarge the window, or press Esc, q or Ctrl+C to leave."
keys Escape
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "Esc at the notice ended the run with status $status, expected 0"; exit 1; }
[ ! -e "$work/product/qel.mgm" ] || { echo "the paste or Esc installed qel.mgm"; exit 1; }
echo "ok: a paste at the menu, Esc at the notice"

# Too small while the larger upgrade works: the work goes on and the notice
# says so; at the closing key it says that the upgrade is over; enlarged, the
# success screen.
fresh_product
start_in_window 80 25
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
wait_for_text "% done"
resize_window 60 20
wait_for_notice "this one has 60 × 20. It goes on meanwhile; please enlarge the window to follow it."
wait_for_notice "this one has 60 × 20. Please enlarge the window. The upgrade is over: press a key to end."
resize_window 80 25
expect_screen "Press a key" installer_success
keys Space
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "the upgrade in a small window ended with status $status, expected 0"; exit 1; }
cmp -s "$source/demo/plus/qel.mgm" "$product/qel.mgm" || { echo "the upgrade in a small window brought no qel.mgm"; exit 1; }
echo "ok: the size notice while the upgrade works"

# The window made 60 columns wide at the last box, of the success and of the
# failure: the notice says that the upgrade is over, any key ends the run,
# and the closing lines are broken at blanks to the window, the support
# address whole. The console's own buffer, where they are written, is the
# one of 60 columns the run starts in; the installer's own is made 80 wide
# for the screens before the last.
"$build/bin/upgr62-pack" build -q --allow-placeholder --target windows \
  --plus "$source/demo/plus" --output "$work/upgr62.exe" > /dev/null
fresh_product
start_in_window 60 20
wait_for_notice "to leave."
resize_window 80 25
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
wait_for_text "Press a key"
resize_window 60 20
wait_for_notice "this one has 60 × 20. Please enlarge the window. The upgrade is over: press a key to end."
keys Space
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "a key at the notice of the success box ended the run with status $status, expected 0"; exit 1; }
cmp -s "$work/expected.vrs" "$product/qel.vrs" || { echo "60 columns: qel.vrs holds |$(cat -v "$product/qel.vrs")|"; exit 1; }
expect_closing_lines "$work/success.txt" 60 "60 columns: the success message broken at blanks"

fresh_product
rm -f "$work/window.txt"
start "cmd /C '$window_tool 60 25 && start /B $window_tool follow $(windows_path "$work/window.txt") & set COMSPEC=C:\\no-such-interpreter.exe&& upgr62.exe'"
wait_for_notice "to leave."
resize_window 80 25
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
wait_for_text "Press a key"
resize_window 60 25
wait_for_notice "The upgrade is over: press a key to end."
keys q
status=$(wait_for_end)
[ "$status" = 1 ] || { echo "a key at the notice of the failure box ended the run with status $status, expected 1"; exit 1; }
address=$("$build/bin/golden_for_build" --support-address)
printf '%s\n' "An error occurred while performing the upgrade. Please contact me at $address for a replacement file." \
  > "$work/failure.txt"
expect_closing_lines "$work/failure.txt" 60 "60 columns: the failure message broken at blanks"
grep -qF -- "$address" "$work/after.txt" || { echo "60 columns: the support address is split over two lines"; exit 1; }
rm -rf "$work/product" "$work/upgr62.exe"
echo "ok: the last box in a small window, and its closing lines"

# pkunzip.exe on a plain Info-ZIP archive: stored and deflated entries, a sub-directory.
unzip_dir="$work/unzip"
mkdir -p "$unzip_dir/tree/sub" "$unzip_dir/out"
printf 'a small text\r\n' > "$unzip_dir/tree/readme.txt"
head -c 300000 /dev/urandom > "$unzip_dir/tree/sub/random.bin"
seq 1 50000 > "$unzip_dir/tree/sub/numbers.txt"
(cd "$unzip_dir/tree" && zip -q -r ../plain.zip . && zip -q -0 ../stored.zip readme.txt)
(cd "$unzip_dir/out" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" -o ../plain.zip > /dev/null)
diff -r "$unzip_dir/tree" "$unzip_dir/out" || { echo "pkunzip.exe unpacked the Info-ZIP archive wrongly"; exit 1; }
(cd "$unzip_dir/out" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" -o ../stored.zip > /dev/null)
cmp -s "$unzip_dir/tree/readme.txt" "$unzip_dir/out/readme.txt" || { echo "a stored entry came out wrong"; exit 1; }
echo "ok: pkunzip.exe on Info-ZIP archives"

# Refused, with a message and status 1: an encrypted entry, another method,
# names that leave the target or that Windows would change.
refused() {
  local archive=$1 words=$2
  rm -rf "$unzip_dir/out" && mkdir "$unzip_dir/out"
  if (cd "$unzip_dir/out" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" -o "$archive" > /dev/null 2> "$work/refusal.txt"); then
    echo "pkunzip.exe did not refuse $archive"
    exit 1
  fi
  grep -q -- "$words" "$work/refusal.txt" || { echo "$archive was refused without \"$words\":"; cat "$work/refusal.txt"; exit 1; }
}
(cd "$unzip_dir/tree" && zip -q -P secret ../encrypted.zip readme.txt)
refused ../encrypted.zip "is encrypted"
python3 - "$unzip_dir" <<'PY'
import sys, zipfile
with zipfile.ZipFile(f"{sys.argv[1]}/bzip2.zip", "w", compression=zipfile.ZIP_BZIP2) as archive:
    archive.writestr("readme.txt", "a small text")
for name, entry in [("climbing.zip", "../outside.txt"), ("dotted.zip", "sub/.. /outside.txt"),
                    ("device.zip", "CON.txt"), ("stream.zip", "file.txt:hidden")]:
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w") as archive:
        archive.writestr(entry, "x")
PY
refused ../bzip2.zip "method 12"
refused ../climbing.zip "climbs out"
refused ../dotted.zip "ends in a dot or a blank"
refused ../device.zip "device name"
refused ../stream.zip "cannot hold"
[ ! -e "$unzip_dir/outside.txt" ] || { echo "an entry landed outside the target directory"; exit 1; }
echo "ok: pkunzip.exe refusals"
echo "Windows installer under Wine: ok"
