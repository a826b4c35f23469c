#!/usr/bin/env bash
# The real upgr62.exe on a FUSE file system (bindfs over a scratch folder),
# which the installer cannot watch and lists instead, as it does NFS and
# CIFS. The product was copied from FAT, its names in upper case: every plus
# file must land in the entry of its name whatever its case, the files that
# pkunzip.exe writes while the installer runs must be found, and no
# directory may end with two names that differ only in case. The packer's
# dry run then runs on the same file system. Everything happens inside a
# private mount namespace; where FUSE or bindfs is missing the test is
# skipped (exit status 77).
#   installer_fuse.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

source "$(dirname "$0")/lib/test_lib.sh"
need_bindfs_mounts
need tmux

work=$(mktemp -d)
trap 'rm -rf "$work" 2> /dev/null || true' EXIT
mkdir -p "$work/backing" "$work/fuse"
bash "$source/scripts/make-demo.sh" "$build" "$work/backing/product" > /dev/null
# As copied from a FAT disk: the names of the top level in upper case.
for entry in "$work/backing/product"/*; do
  name=$(basename "$entry")
  upper=$(tr '[:lower:]' '[:upper:]' <<< "$name")
  [ "$name" = "$upper" ] || mv "$entry" "$work/backing/product/$upper"
done

status=0
unshare -m bash -s "$build" "$source" "$work" > "$work/log.txt" 2>&1 << 'INNER' || status=$?
set -euo pipefail
build=$1 source=$2 work=$3
mount --make-rprivate / 2> /dev/null || true
bindfs "$work/backing" "$work/fuse" || exit 77
[ "$(stat -f -c %T "$work/fuse")" = fuseblk ] || [ "$(stat -f -c %t "$work/fuse")" = 65735546 ] ||
  { echo "the mount is not FUSE"; exit 1; }
socket="$work/tmux.socket"
finish() {
  tmux -S "$socket" kill-server 2> /dev/null || true
  fusermount -u "$work/fuse" 2> /dev/null || umount -l "$work/fuse" 2> /dev/null || true
}
trap finish EXIT
product="$work/fuse/product"
source "$source/tests/scripts/lib/upgrade_in_tmux.sh"
status=$(upgrade_in_tmux "$socket" "$product" UPGR62.EXE)
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; exit 1; }

# Every plus file in the entry of its name, whatever the case.
(cd "$source/demo/plus" && find . -type f) | while read -r file; do
  found=$(cd "$product" && find . -ipath "$file" -type f)
  [ "$(wc -l <<< "$found")" = 1 ] && [ -n "$found" ] || { echo "$file: found as '${found//$'\n'/ }'"; exit 1; }
  cmp -s "$source/demo/plus/$file" "$product/$found" || { echo "$file differs"; exit 1; }
done
[ -f "$product/QEL.EXE" ] || { echo "the plus qel.exe did not go into QEL.EXE"; exit 1; }
plus_line=$(sed -n 's/^QEL_PLUS_VERSION_LINE:STRING=//p' "$build/CMakeCache.txt")
[ "$(cat "$product/QEL.VRS")" = "$plus_line"$'\r' ] || { echo "QEL.VRS holds |$(cat -v "$product/QEL.VRS")|"; exit 1; }
# No directory with two names that differ only in case, nothing left over.
twins=$(cd "$product" && find . | tr '[:upper:]' '[:lower:]' | sort | uniq -d)
[ -z "$twins" ] || { echo "names that differ only in case: $twins"; exit 1; }
leftovers=$(cd "$product" && find . -iname 'qel62pls.*' -o -name '.qel-replace-*' -o -name '.pkunzip-*')
[ -z "$leftovers" ] || { echo "left over: $leftovers"; exit 1; }

# The packer's dry run, its scratch product on the same file system.
mkdir "$work/fuse/tmp"
TMPDIR="$work/fuse/tmp" "$build/bin/upgr62-pack" try "$work/backing/product/UPGR62.EXE" > "$work/try.txt" 2>&1 ||
  { echo "the dry run failed on FUSE:"; cat "$work/try.txt"; exit 1; }
INNER
[ "$status" = 77 ] && skip "bindfs cannot mount here"
[ "$status" = 0 ] || { echo "FAIL"; cat "$work/log.txt"; exit 1; }
echo "ok: upgraded on FUSE, names kept in their case, the dry run passed"
