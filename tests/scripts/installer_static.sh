#!/usr/bin/env bash
# upgr62.exe is started on machines that may lack every library the build
# machine has: the installer must be a static executable, and it must say
# clearly what is wrong when it is started without a terminal.
# Arguments: BUILD_DIR SOURCE_DIR.
set -euo pipefail
build="$(cd "$1" && pwd)"
exe="$build/bin/upgr62"
[ -x "$exe" ] || { echo "FAIL: $exe is missing; build it first" >&2; exit 1; }

cache="$build/CMakeCache.txt"
if ! grep -q '^QEL_SANITIZE:BOOL=ON' "$cache" && ! grep -q '^QEL_STATIC:BOOL=OFF' "$cache"; then
  if ldd "$exe" > /dev/null 2>&1; then
    echo "FAIL: ldd lists libraries for upgr62" >&2
    exit 1
  fi
fi

# No terminal at all: a message and a failure status, no garbage on stdout.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
set +e
(cd "$work" && setsid "$exe" < /dev/null > "$work/out.txt" 2> "$work/err.txt")
status=$?
set -e
[ "$status" -ne 0 ] || { echo "FAIL: upgr62 without a terminal exited 0" >&2; exit 1; }
grep -qi "terminal" "$work/err.txt" || { echo "FAIL: no message about the terminal: $(cat "$work/err.txt")" >&2; exit 1; }
[ ! -s "$work/out.txt" ] || { echo "FAIL: upgr62 wrote to stdout without a terminal" >&2; exit 1; }
[ ! -e "$work/qel.vrs" ] || { echo "FAIL: upgr62 wrote qel.vrs without a terminal" >&2; exit 1; }
echo "installer_static: all checks passed"
