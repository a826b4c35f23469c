#!/bin/sh
# Runs a Windows program of the build under Wine, in a Wine configuration of
# its own beside the build (made at the first start) unless WINEPREFIX names
# one, and without Wine's own diagnostics on the program's streams.
build_dir=$(dirname "$0")
: "${WINEPREFIX:=$build_dir/wine-prefix}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
exec wine "$@"
