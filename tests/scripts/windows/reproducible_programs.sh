#!/usr/bin/env bash
# The kit's two Windows programs, upgr62.exe and pkunzip.exe, built twice
# from the same sources in two folders of different names, as the kit builds
# them (size-optimised, stripped, no tests): byte for byte the same, with no
# SOURCE_DATE_EPOCH or other setting to ask for it. Both carry the version
# resource and the manifest.
#   reproducible_programs.sh SOURCE_DIR
# Exits 77 (skipped) where MinGW-w64 is missing.
set -euo pipefail
command -v x86_64-w64-mingw32-g++-posix > /dev/null || { echo "MinGW-w64 is not installed: skipped"; exit 77; }
source=$(cd "$1" && pwd)
source "$(dirname "$0")/../lib/test_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sources as they stand, without build trees.
copy_sources() {
  mkdir -p "$2"
  (cd "$1" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$2")
}

build_in() {
  local tree=$1
  copy_sources "$source" "$tree/src"
  cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tree/src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DQEL_STRIP=ON -DQEL_BUILD_TESTS=OFF > "$tree/configure.log" 2>&1 ||
    { cat "$tree/configure.log"; exit 1; }
  cmake --build "$tree/build" --target upgr62 pkunzip > "$tree/build.log" 2>&1 || { tail -n 30 "$tree/build.log"; exit 1; }
}

build_in "$work/first"
build_in "$work/a-second-folder-of-another-length"
for program in upgr62.exe pkunzip.exe; do
  cmp "$work/first/build/bin/$program" "$work/a-second-folder-of-another-length/build/bin/$program" ||
    { echo "$program differs between the two builds"; exit 1; }
  headers=$(x86_64-w64-mingw32-objdump -p "$work/first/build/bin/$program")
  # Type 16 is the version resource, type 24 the manifest.
  grep -q "Entry: ID: 0x000010" <<< "$headers" || { echo "$program carries no version resource"; exit 1; }
  grep -q "Entry: ID: 0x000018" <<< "$headers" || { echo "$program carries no manifest"; exit 1; }
  # The strings are taken whole before they are searched: grep -q stops at
  # the first match, and strings would fail on the closed pipe.
  wide=$(strings -el "$work/first/build/bin/$program")
  grep -qx "QEL V6.2plus upgrade" <<< "$wide" || { echo "the version resource of $program names no product"; exit 1; }
  narrow=$(strings "$work/first/build/bin/$program")
  grep -q "longPathAware" <<< "$narrow" || { echo "the manifest of $program is not the kit's"; exit 1; }
done
echo "ok: the Windows programs are the same from two folders, with their version resource and manifest"
