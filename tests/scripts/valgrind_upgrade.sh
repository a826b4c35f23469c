#!/usr/bin/env bash
# A whole upgrade in-process (the driver's own tests: a successful run and a
# failed one) under valgrind's memcheck: no invalid access, no use of
# uninitialised memory, no leak.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
source "$(dirname "$0")/lib/test_lib.sh"
if grep -q '^QEL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  skip "a sanitizer build; memcheck runs on the normal build"
fi
need valgrind "scripts/install-deps.sh installs it"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$build/bin/test_driver" --gtest_filter='UpgradeTest.ASuccessful*:UpgradeTest.AnArchiveWithout*' \
    > "$log" 2>&1; then
  cat "$log"
  echo "FAIL: memcheck found errors (see above)"
  exit 1
fi
grep 'ERROR SUMMARY' "$log"
