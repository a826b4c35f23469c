#!/usr/bin/env bash
# A device node as the packer's output is refused and left as it was. The
# node is made with mknod in a scratch directory inside a private mount
# namespace; where that is not allowed the test is skipped (exit status 77).
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib/test_lib.sh"
need unshare
unshare -m true 2>/dev/null || skip "no private mount namespace allowed here"

mkdir -p "$work/scratch" "$work/plus"
printf 'plus marker\r\n' >"$work/plus/qel.mgm"

status=0
unshare -m bash -s "$build" "$work" >"$work/log.txt" 2>&1 <<'INNER' || status=$?
set -euo pipefail
build=$1
work=$2
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs scratch "$work/scratch" || exit 77
mknod "$work/scratch/node" c 1 3 2>/dev/null || exit 77
before=$(stat -c '%F %t:%T' "$work/scratch/node")
pack="$build/bin/upgr62-pack"
for command in \
  "version-file $work/scratch/node" \
  "cab $work/plus $work/scratch/node" \
  "build --program $build/bin/upgr62 --extractor $build/bin/pkunzip.exe --plus $work/plus --output $work/scratch/node"; do
  # shellcheck disable=SC2086
  if "$pack" $command 2>"$work/err.txt"; then
    echo "FAIL: $command wrote to a device node"
    exit 1
  fi
  grep -q "is a character device, which the packer does not replace; it was left untouched" "$work/err.txt" ||
    { echo "FAIL: $command said:"; cat "$work/err.txt"; exit 1; }
  after=$(stat -c '%F %t:%T' "$work/scratch/node")
  [ "$after" = "$before" ] || { echo "FAIL: $command turned the node into: $after"; exit 1; }
done
[ "$(ls "$work/scratch")" = "node" ] || { echo "FAIL: files were left beside the node:"; ls -la "$work/scratch"; exit 1; }
INNER
[ "$status" -eq 77 ] && skip "mknod or tmpfs not allowed in the namespace"
cat "$work/log.txt"
[ "$status" -eq 0 ] || exit 1
echo "kit output device: ok"
