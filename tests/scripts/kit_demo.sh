#!/usr/bin/env bash
# The demo as scripts/make-demo.sh makes it: the installation copied whole,
# qel.vrs holding the build's default version line and CR LF byte for byte,
# and an upgr62.exe that the packer verifies. An earlier demo is replaced;
# a directory the script did not make is left alone.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib/test_lib.sh"

# The packer takes only this kit's installer and extractor.
mkdir -p "$work/build/bin"
for program in upgr62 pkunzip.exe upgr62-pack; do
  [ -x "$build/bin/$program" ] || fail "$build/bin/$program is missing; build it first"
  ln -s "$build/bin/$program" "$work/build/bin/$program"
done
pack="$build/bin/upgr62-pack"
demo="$work/demo"

bash "$source_dir/scripts/make-demo.sh" "$work/build" "$demo" > "$work/make.log" 2>&1 \
  || { cat "$work/make.log" >&2; fail "make-demo.sh failed"; }

# qel.vrs: the configured default version line and CR LF, nothing else.
line="$(sed -n 's/^QEL_DEFAULT_VERSION_LINE:STRING=//p' "$build/CMakeCache.txt")"
[ -n "$line" ] || fail "no QEL_DEFAULT_VERSION_LINE in $build/CMakeCache.txt"
printf '%s\r\n' "$line" > "$work/expected.vrs"
cmp "$work/expected.vrs" "$demo/qel.vrs" || fail "qel.vrs differs from the default version line and CR LF"
[ "$(wc -c < "$demo/qel.vrs")" -eq 61 ] || fail "qel.vrs is not 61 bytes long"

# Every file of the installation, byte for byte.
(cd "$source_dir/demo/installation" && find . -type f | sort) > "$work/installation.list"
while IFS= read -r file; do
  cmp "$source_dir/demo/installation/$file" "$demo/$file" || fail "$file differs from the demo installation"
done < "$work/installation.list"

[ -x "$demo/upgr62.exe" ] || fail "upgr62.exe is missing or not executable"
"$pack" verify "$demo/upgr62.exe" > "$work/verify.log" 2>&1 \
  || { cat "$work/verify.log" >&2; fail "verify refused the demo installer"; }

# A second run starts afresh: what the first demo gained is gone.
touch "$demo/left-over.dat"
bash "$source_dir/scripts/make-demo.sh" "$work/build" "$demo" > /dev/null 2>&1 || fail "a second make-demo.sh failed"
[ ! -e "$demo/left-over.dat" ] || fail "the second demo kept a file of the first"

# A directory that holds anything else is never emptied.
mkdir "$work/precious"
echo "keep me" > "$work/precious/ledger.dat"
if bash "$source_dir/scripts/make-demo.sh" "$work/build" "$work/precious" > "$work/refusal.log" 2>&1; then
  fail "make-demo.sh accepted a directory it did not make"
fi
grep -q "did not make" "$work/refusal.log" || fail "the refusal does not say why: $(cat "$work/refusal.log")"
[ "$(cat "$work/precious/ledger.dat")" = "keep me" ] || fail "a directory the script did not make was changed"

echo "kit_demo: all checks passed"
