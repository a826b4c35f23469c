#!/usr/bin/env bash
# The packer and the installers of two builds with different cipher keys:
# each packer refuses the other build's installer program, and verify refuses
# an installer the other build made, naming both key fingerprints; the
# packer's own build passes.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib/test_lib.sh"

other="$work/other-build"
cmake -S "$source_dir" -B "$other" -G Ninja -DQEL_BUILD_TESTS=OFF \
  -DQEL_SUBTRACT_KEY=Other-Subtract-Key-23ch -DQEL_XOR_KEY=Another-XOR-Key-of-27-chars \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the second build does not configure"; }
nice cmake --build "$other" -j6 --target upgr62 upgr62-pack >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log"; fail "the second build does not build"; }

mkdir "$work/plus"
printf 'plus marker\r\n' >"$work/plus/qel.mgm"
printf 'plus program' >"$work/plus/qel.exe"

build_with() {  # packer program output
  "$1" build --allow-placeholder --program "$2" --extractor "$build/bin/pkunzip.exe" --plus "$work/plus" --output "$3" \
    >"$work/out.txt" 2>"$work/err.txt"
}

# This build's packer with this build's installer: sound.
build_with "$build/bin/upgr62-pack" "$build/bin/upgr62" "$work/own.exe" || { cat "$work/err.txt"; fail "own build refused"; }
"$build/bin/upgr62-pack" verify "$work/own.exe" >"$work/out.txt" || fail "verify refused the own build"

# This build's packer with the other build's installer program: refused, nothing written.
if build_with "$build/bin/upgr62-pack" "$other/bin/upgr62" "$work/mixed.exe"; then
  fail "build took an installer program with other keys"
fi
grep -q "deciphers with other keys" "$work/err.txt" || { cat "$work/err.txt"; fail "no message about the keys"; }
[ ! -e "$work/mixed.exe" ] || fail "the refused build left an output"

# The other build's packer with its own installer program works, and this
# build's verify refuses the result: its program deciphers with other keys.
build_with "$other/bin/upgr62-pack" "$other/bin/upgr62" "$work/other.exe" ||
  { cat "$work/err.txt"; fail "the other build refused its own installer"; }
if "$build/bin/upgr62-pack" verify "$work/other.exe" >"$work/out.txt" 2>"$work/err.txt"; then
  fail "verify called an installer with other keys sound"
fi
grep -q "the installer's program deciphers with other keys" "$work/err.txt" ||
  { cat "$work/err.txt"; fail "verify did not name the keys"; }
grep -q "sound" "$work/out.txt" && fail "verify said sound"

# And the other way round.
if build_with "$other/bin/upgr62-pack" "$build/bin/upgr62" "$work/mixed.exe"; then
  fail "the other packer took this build's installer program"
fi
grep -q "deciphers with other keys" "$work/err.txt" || { cat "$work/err.txt"; fail "no message about the keys"; }
echo "kit identity: ok"
