#!/usr/bin/env bash
# Times the proofs an upgrade takes before it changes anything (the peak
# need before the first write, the container's proofs before the first
# product file) on editions of the record counts the upgrade benchmark
# times, and prints each as a share of that edition's upgrade
# (bench_preflight_bench; bench/RESULTS.md has the figures of a run).
#   bench-preflight.sh [BUILD_DIR]   (default: build-bench, built here)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
rounds=${QEL_BENCH_ROUNDS:-3}
fail() { echo "bench-preflight: $*" >&2; exit 1; }

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  (cd "$repo" && cmake --preset bench >/dev/null && cmake --build --preset bench -j 4 >/dev/null) ||
    fail "the bench build failed; run 'cmake --build --preset bench' in $repo to see why"
  build=$repo/build-bench
fi
QEL_BENCH_WORK=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}} "$build/bin/bench_preflight_bench" \
  --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true ||
  fail "bench_preflight_bench failed"
