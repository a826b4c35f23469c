#!/bin/sh
# Runs a Windows program of the build under Wine, in a Wine configuration of
# its own beside the build (made at the first start) unless WINEPREFIX names
# one, and without Wine's own diagnostics on the program's streams.
#
# The build starts several test programs at once to list their tests, and
# Wine cannot make one configuration from two first starts at the same time:
# the first start makes it under a lock, and the others wait for it.
build_dir=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:=$build_dir/wine-prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
if [ ! -f "$WINEPREFIX/.made" ] && command -v flock > /dev/null; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.made" ]; then
      wineboot -i > /dev/null 2>&1 && wineserver -w && : > "$WINEPREFIX/.made"
    fi
  ) 9> "$WINEPREFIX.lock"
fi
exec wine "$@"
