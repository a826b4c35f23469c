#!/usr/bin/env bash
# Builds everything, makes a demo upgr62.exe with the packer, copies the demo
# QEL 6.2 installation into a fresh directory and starts the installer there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

missing=()
for program in build/bin/upgr62 build/bin/pkunzip.exe build/bin/upgr62-pack; do
  [ -x "$program" ] || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ] || [ ! -f scripts/make-demo.sh ]; then
  echo "The demo cannot start yet; still missing: ${missing[*]:-scripts/make-demo.sh}" >&2
  exit 1
fi

run_dir="$PWD/demo-run"
bash scripts/make-demo.sh build "$run_dir"
echo "Starting the installer in $run_dir ..."
cd "$run_dir"
exec ./upgr62.exe
