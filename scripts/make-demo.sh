#!/usr/bin/env bash
# Makes a fresh demo in OUT_DIR: a copy of the demo QEL 6.2 installation with
# its version file, and upgr62.exe built from the demo plus edition with the
# programs of BUILD_DIR. Start the installer from inside OUT_DIR.
set -euo pipefail

if [ $# -ne 2 ] || [ "$1" = "--help" ]; then
  echo "Usage: $0 BUILD_DIR OUT_DIR" >&2
  echo "BUILD_DIR holds bin/upgr62, bin/pkunzip.exe and bin/upgr62-pack (build them first);" >&2
  echo "OUT_DIR is made afresh, so it must be missing, empty, or an earlier demo." >&2
  exit 2
fi

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
out="$2"
# A directory written by this script carries this file; nothing else is ever emptied.
stamp=".qel-demo"

for program in upgr62 pkunzip.exe upgr62-pack; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "make-demo: $build/bin/$program is missing; build the project first (cmake --build $build)." >&2
    exit 1
  fi
done

if [ -e "$out" ]; then
  if [ ! -d "$out" ]; then
    echo "make-demo: $out exists and is not a directory; name another OUT_DIR." >&2
    exit 1
  fi
  if [ -n "$(ls -A "$out")" ] && [ ! -f "$out/$stamp" ]; then
    echo "make-demo: $out holds files that this script did not make; empty it or name another OUT_DIR." >&2
    exit 1
  fi
  rm -rf "$out"
fi

mkdir -p "$out"
touch "$out/$stamp"
cp -R "$repo/demo/installation/." "$out/"
# The version line is a build setting, so the packer built with it writes the file.
"$build/bin/upgr62-pack" version-file "$out/qel.vrs"
"$build/bin/upgr62-pack" build --allow-placeholder --program "$build/bin/upgr62" --extractor "$build/bin/pkunzip.exe" \
  --plus "$repo/demo/plus" --output "$out/upgr62.exe"
echo "The demo installation is in $out; start ./upgr62.exe there."
