#!/usr/bin/env bash
# Times pkunzip.exe beside unzip -o on an archive of 65,534 entries and
# measures its peak memory on large segmented entries (bench/pkunzip_bench.py).
# Builds the default preset's extractor when it is missing. Writes its own
# section of bench/RESULTS.md (between the pkunzip markers; the rest of the
# file is left as it is).
#
# Settings (environment):
#   QEL_BENCH_DIR      where the scratch directory is made (default TMPDIR or /tmp)
#   QEL_BENCH_RESULTS  the results file (default bench/RESULTS.md)
#   QEL_BENCH_ROUNDS   rounds of each timing (default 5)
#   QEL_BENCH_MIB      size of the large entries in MiB (default 256)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
parent=${QEL_BENCH_DIR:-${TMPDIR:-/tmp}}
results=${QEL_BENCH_RESULTS:-$repo/bench/RESULTS.md}
pkunzip=$repo/build/bin/pkunzip.exe

for tool in unzip /usr/bin/time python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "bench-pkunzip: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done
if [ ! -x "$pkunzip" ]; then
  cmake --preset default > /dev/null
  nice cmake --build --preset default -j4 --target pkunzip > /dev/null
fi

scratch=$(mktemp -d "$parent/qel-pkunzip-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
python3 "$repo/bench/pkunzip_bench.py" "$pkunzip" "$scratch" "$results" \
  --rounds "${QEL_BENCH_ROUNDS:-5}" --mib "${QEL_BENCH_MIB:-256}"
