#!/usr/bin/env bash
# Two extractors in one folder, one of them in a PID namespace of its own (a
# container that shares the folder): the clean-up of leftovers that the other
# one makes must not take the first one's live temporary, although the
# process number in its name belongs, outside that namespace, to no process.
# The first extractor is stopped while its temporary exists, the second runs
# to its end, then the first goes on and must finish its entry whole.
# The namespace has a mount namespace and /proc of its own (what the address
# sanitizer reads at the end). Arguments: BUILD_DIR SOURCE_DIR. Needs root.
set -euo pipefail
build="$(cd "$1" && pwd)"
exe="$build/bin/pkunzip.exe"

source "$(dirname "$0")/lib/test_lib.sh"

[ -x "$exe" ] || fail "$exe is missing; build it first"
[ "$(id -u)" = 0 ] || skip "a PID namespace needs root"
for tool in unshare zip pgrep; do need "$tool"; done
unshare -p -f --mount-proc true 2> /dev/null || skip "no PID namespace can be made here"

work="$(mktemp -d)"
first=""
extractor=""
cleanup() {
  if [ -n "$extractor" ]; then kill -CONT "$extractor" 2> /dev/null || true; fi
  if [ -n "$first" ]; then kill "$first" 2> /dev/null || true; wait "$first" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
mkdir out
truncate -s 400M big.dat  # zeros: a small archive, a long write
zip -q big.zip big.dat
printf 'QEL\r\n' > qel.mgm
zip -q small.zip qel.mgm

# A process number that has ended here; the first extractor gets it inside
# its namespace.
sh -c 'exit 0' &
gone=$!
wait "$gone" || true

export exe gone
unshare -p -f --mount-proc sh -c 'echo $((gone - 1)) > /proc/sys/kernel/ns_last_pid || exit 90
  "$exe" -o big.zip out > first.log 2>&1; echo $? > first.status' &
first=$!

# The first extractor's file in the making: a named temporary, or, where the
# file system makes unnamed ones (O_TMPFILE), an open file of out/ that has
# no name yet. Either must survive the second extractor's tidying.
temporary=""
unnamed=""
for _ in $(seq 1 2000); do
  temporary="$(compgen -G "out/.pkunzip-$gone-*.tmp" || true)"
  [ -n "$temporary" ] && break
  shell="$(pgrep -P "$first" || true)"
  extractor="$(pgrep -P "$shell" 2> /dev/null || true)"
  if [ -n "$extractor" ] && ls -l "/proc/$extractor/fd" 2> /dev/null | grep -q "$work/out/.*(deleted)"; then
    unnamed=1
    break
  fi
  sleep 0.005
done
[ -n "$temporary$unnamed" ] || fail "the first extractor made no temporary for process $gone: $(ls -a out)"
shell="$(pgrep -P "$first" || true)"
extractor="$(pgrep -P "$shell" || true)"
[ -n "$extractor" ] || fail "the first extractor is not to be found below process $first"
kill -STOP "$extractor"
if [ -n "$temporary" ]; then
  [ -e "$temporary" ] || fail "the first extractor ended before it could be stopped; make big.dat larger"
fi

"$exe" -o small.zip out > second.log 2>&1 || fail "the second extractor failed: $(cat second.log)"
cmp -s qel.mgm out/qel.mgm || fail "the second extractor's file differs"
if [ -n "$temporary" ]; then
  [ -e "$temporary" ] || fail "the second extractor removed the live temporary $temporary of the first"
fi

kill -CONT "$extractor"
extractor=""
wait "$first" || true
first=""
[ "$(cat first.status 2> /dev/null)" = 0 ] || fail "the first extractor failed: $(cat first.log)"
cmp -s big.dat out/big.dat || fail "the first extractor's file is not whole"
[ -z "$(compgen -G 'out/.pkunzip-*' || true)" ] || fail "temporaries are left: $(ls -a out)"

echo "pkunzip_pid_namespace: all checks passed"
