#!/usr/bin/env bash
# Builds the three programs as a vendor ships them (the release preset's
# settings, in build-demo/: the installer program, pkunzip.exe and
# upgr62-pack, no tests), makes a demo
# upgr62.exe with the packer, copies the demo QEL 6.2 installation into a
# fresh directory and starts the installer there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
# The demo runs the Linux installer: the kit's Windows programs, which need
# the MinGW-w64 compiler, are left out of this build. It has a folder of its
# own, so that build-release stays as the release preset makes it, Windows
# programs and all, for a later "cmake --install build-release" or cpack.
cmake --preset release -B build-demo -DQEL_KIT_WINDOWS=OFF
cmake --build build-demo

run_dir="$PWD/demo-run"
bash scripts/make-demo.sh build-demo "$run_dir"
# The installer draws on the controlling terminal; without one (a CI job, a
# detached session) the demo is left ready to start from a terminal.
controlling_terminal=$(awk '{ print $7 }' /proc/$$/stat)
if [ "$controlling_terminal" = 0 ]; then
  echo "No terminal is attached here; start the demo from a terminal: cd '$run_dir' && ./upgr62.exe"
  exit 0
fi
echo "Starting the installer in $run_dir ..."
cd "$run_dir"
exec ./upgr62.exe
