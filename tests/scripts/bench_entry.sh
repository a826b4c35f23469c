#!/usr/bin/env bash
# bench/run.sh is the one entry for the benchmarks: every benchmark script is
# one of its names, and every Google Benchmark program of bench/ is run by
# one of them, so that nothing measured is left out of a run of all. A name
# it does not know is refused before anything is built.
# Usage: bench_entry.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source=$(cd "$2" && pwd)
. "$source/tests/scripts/lib/test_lib.sh"
keep_going=1
entry=$source/bench/run.sh

# The scripts each name starts, as bench/run.sh --list shows the names.
mapfile -t names < <(bash "$entry" --list | awk '{ print $1 }')
((${#names[@]} > 0)) || fail "bench/run.sh --list names no benchmark"
[[ $(printf '%s\n' "${names[@]}" | sort | uniq -d) == "" ]] || fail "bench/run.sh --list names a benchmark twice"

started=$(grep -oE 'scripts/[a-z-]+\.sh' "$entry" | sort -u)
for script in "$source"/scripts/bench*.sh "$source"/scripts/sizes.sh; do
  relative=scripts/${script##*/}
  grep -qxF "$relative" <<<"$started" || fail "$relative is a benchmark that bench/run.sh does not start"
done

for program in "$source"/bench/*.cpp; do
  name=bench_$(basename "$program" .cpp)
  runner=$(grep -lw -- "$name" "$entry" $(sed "s#^#$source/#" <<<"$started") 2>/dev/null || true)
  [[ -n $runner ]] || fail "$name is run by no benchmark of bench/run.sh"
done

status=0
output=$(bash "$entry" no-such-benchmark 2>&1) || status=$?
[[ $status == 2 ]] || fail "an unknown name ended bench/run.sh with status $status, not 2"
grep -q "no benchmark is called \"no-such-benchmark\"" <<<"$output" || fail "an unknown name is not named: $output"
grep -q "building" <<<"$output" && fail "bench/run.sh built before it refused an unknown name"
finish
