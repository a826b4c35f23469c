#!/usr/bin/env bash
# pkunzip.exe travels inside the installer to machines that may lack every
# library, so it must be a static executable that needs no name service
# (no user or group look-ups) and runs with an empty environment.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
exe="$build/bin/pkunzip.exe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/lib/test_lib.sh"

[ -x "$exe" ] || fail "$exe is missing; build it first"
cache="$build/CMakeCache.txt"
if grep -q '^QEL_SANITIZE:BOOL=ON' "$cache" || grep -q '^QEL_STATIC:BOOL=OFF' "$cache"; then
  echo "kit_pkunzip_static: this build links dynamically (QEL_STATIC off or sanitizers on); nothing to check"
  exit 0
fi

if ldd "$exe" > "$work/ldd.log" 2>&1; then
  cat "$work/ldd.log" >&2
  fail "ldd lists libraries for pkunzip.exe"
fi
grep -q "not a dynamic executable" "$work/ldd.log" || fail "ldd says: $(cat "$work/ldd.log")"

if nm "$exe" 2> /dev/null | grep -E ' (getpwnam|getgrnam|getpwuid|getgrgid)(_r)?$' > "$work/nss.log"; then
  cat "$work/nss.log" >&2
  fail "pkunzip.exe links user or group look-ups, which need NSS under static glibc"
fi

# It works with nothing around it: no environment, an archive of its own.
mkdir "$work/out"
printf 'QEL\r\n' > "$work/qel.mgm"
(cd "$work" && zip -q plain.zip qel.mgm)
env -i "$exe" -o "$work/plain.zip" "$work/out" > /dev/null || fail "pkunzip.exe failed with an empty environment"
cmp "$work/qel.mgm" "$work/out/qel.mgm" || fail "the unpacked file differs"

echo "kit_pkunzip_static: all checks passed"
