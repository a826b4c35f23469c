#!/usr/bin/env bash
# Builds everything and runs every test:
#   default       the whole suite (GCC, optimised with debugging information)
#   asan          the whole suite under the address and undefined-behaviour sanitizers
#   clang         the whole suite built with clang
#   odd-settings  the whole suite again with build settings that hold quotes,
#                 backslashes, $ and ; and the longest support address
#   windows       the installer and pkunzip.exe built as Windows console
#                 programs: their unit tests and a whole upgrade under Wine
#   release       the kit as a vendor ships it, with its Windows programs,
#                 installed into a scratch prefix and packed: its packer
#                 builds the demo installer, which verifies and upgrades the
#                 demo installation, and a Windows one, which verifies
#   fuzz          a short run of every fuzz target
# Warnings are errors in all of these builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

for preset in default asan clang odd-settings; do
  echo "== $preset: configure, build, test"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== windows: the installer and the extractor as Windows programs, tested under Wine"
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
# The Linux packer of the default build packs the Windows installer.
bash tests/scripts/windows/installer_e2e.sh build build-windows .
# Signed with Authenticode, and the Windows programs alike from two folders.
bash tests/scripts/windows/signed_installer.sh build build-windows .
bash tests/scripts/windows/reproducible_programs.sh .

echo "== release: configure, build, install, pack, use"
cmake --preset release
cmake --build --preset release
bash tests/scripts/kit_install.sh build-release .

echo "== fuzz: a smoke run of every target (fuzz/run.sh 3600 for a long one)"
bash fuzz/run.sh 45
