#!/usr/bin/env bash
# Builds the default and the release preset, makes the demo installer with
# the programs of each, and writes their sizes and what the release programs
# are made of (from their link maps) into bench/RESULTS.md (the block between
# its size markers; the rest is kept).
#   QEL_SIZES_RESULTS  the results file (default bench/RESULTS.md)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
results=${QEL_SIZES_RESULTS:-$repo/bench/RESULTS.md}
cd "$repo"
for preset in default release; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" --target upgr62 pkunzip upgr62-pack > /dev/null
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash scripts/make-demo.sh build "$work/default" > /dev/null
bash scripts/make-demo.sh build-release "$work/release" > /dev/null
python3 bench/size_report.py "$results" build build-release "$work/default/upgr62.exe" "$work/release/upgr62.exe"
