#!/usr/bin/env bash
# The order in which a successful upgrade makes its files durable, read from
# the system calls of a whole in-process run (the driver's successful-upgrade
# test) under strace: the plus files reach the disk in one batch (a single
# syncfs, no fsync per file) before qel.vrs takes the plus line; the new
# qel.vrs is fsynced before its rename, and the product directory after it.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
source "$(dirname "$0")/lib/test_lib.sh"
need strace "scripts/install-deps.sh installs it"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# LeakSanitizer cannot work under ptrace; the sanitizer build's leak checks
# run in the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
if ! strace -f -y -qq -e trace=syncfs,fsync,fdatasync,sync,rename,renameat,renameat2 -o "$log" \
    "$build/bin/test_driver" --gtest_filter='UpgradeTest.ASuccessfulRun*' > /dev/null 2>&1; then
  if grep -q 'PTRACE_TRACEME\|Operation not permitted' "$log" 2> /dev/null; then
    skip "this machine does not let strace trace a program"
  fi
  fail "the traced run failed"
fi
if ! grep -q 'qel\.vrs' "$log"; then
  skip "strace recorded nothing of the run here"
fi

# Only the installer's own calls after its first product file: the calls in
# the product directory, numbered by their order.
calls="$(grep -n '' "$log" | grep '/product' | grep -v 'upgr62-pack' || true)"
keep_going=1
line_of() { echo "$calls" | grep -E "$1" | head -1 | cut -d: -f1; }

syncfs_line="$(line_of 'syncfs\(')"
version_rename="$(line_of 'rename.*"qel\.vrs"\)')"
# A plus file is renamed within its directory's descriptor ("qel.exe" in
# <.../product>, "new.dat" in <.../product/sub>).
last_edition_rename="$(echo "$calls" | grep -E 'rename.*(/product>, "qel\.exe"|/product>, "qel\.mgm"|/product/sub>, "new\.dat")\)' | tail -1 | cut -d: -f1)"
temporary="$(echo "$calls" | grep -E 'rename.*"qel\.vrs"\)' | head -1 | sed -E 's/.*"([^"]*\.qel-replace-[0-9]+-[0-9]+)".*/\1/')"
temporary_sync="$(line_of "fsync\([0-9]+<[^>]*/${temporary##*/}>\)")"
directory_sync="$(line_of 'fsync\([0-9]+<[^>]*/product>\)')"

[ -n "$syncfs_line" ] || fail "no syncfs before qel.vrs was written"
[ -n "$version_rename" ] || fail "qel.vrs was never renamed into place"
[ -n "$last_edition_rename" ] || fail "no file of the plus edition was renamed into place"
[ -n "$temporary_sync" ] || fail "the new qel.vrs was not fsynced"
[ -n "$directory_sync" ] || fail "the product directory was not fsynced"
[ "$last_edition_rename" -lt "$syncfs_line" ] || fail "a plus file was put in place after the syncfs"
[ "$syncfs_line" -lt "$version_rename" ] || fail "qel.vrs took the plus line before the plus files were on the disk"
[ "$temporary_sync" -lt "$version_rename" ] || fail "qel.vrs was renamed before its bytes were on the disk"
[ "$version_rename" -lt "$directory_sync" ] || fail "the directory was fsynced before the rename of qel.vrs"
syncs="$(echo "$calls" | grep -cE 'fsync\(|fdatasync\(|syncfs\(' || true)"
[ "$syncs" -eq 3 ] || fail "$syncs sync calls; one batch (syncfs) and two for qel.vrs were expected"
if ((failures > 0)); then echo "$calls" >&2; fi
finish
echo "durability_order: syncfs, fsync of the new qel.vrs, its rename, fsync of the directory, in this order"
