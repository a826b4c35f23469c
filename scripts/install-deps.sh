#!/usr/bin/env bash
# Installs the Debian packages that are needed and missing:
#   install-deps.sh build   what building the three programs needs (the demo)
#   install-deps.sh test    that and what the tests, fuzzing, benchmarks,
#                           packaging and the Windows programs need (the default)
# As root it uses apt-get; otherwise it names what is missing and stops.
set -euo pipefail

# Compilers and tools, libarchive with the libraries behind its ZIP methods
# and libdeflate, which the static extractor links, terminfo (ncurses) for
# the installer, and GPGME for the packer's OpenPGP signatures.
build_packages=(
  cmake ninja-build g++
  libarchive-dev nettle-dev libzstd-dev libbz2-dev liblzma-dev zlib1g-dev libdeflate-dev
  libncurses-dev ncurses-base libgpgme-dev
)
# GoogleTest, Google Benchmark, clang with libFuzzer (and the clang preset),
# tmux and zip for the end-to-end tests, zstd for a ZIP entry of its method, libarchive-tools for archives of bsdtar, valgrind, strace for the order of
# the durability calls, groff for the manual pages,
# dpkg-dev for the .deb's dependencies and lintian to check it, whiptail and
# time for the benchmarks, bindfs for a product on a FUSE file system,
# bubblewrap for the sandbox of the packer's dry run, jq for the release
# script that reads the packer's JSON; osslsigncode and gnupg for signed
# releases; Ansible and an SSH server for the kit's Ansible role.
test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  tmux zip unzip zstd libarchive-tools python3 valgrind strace groff-base dpkg-dev lintian whiptail time bindfs bubblewrap jq
  osslsigncode gnupg ansible openssh-server openssh-client
)

# The Windows installer and extractor (the windows preset): MinGW-w64 with
# the posix threads model and its zlib; Wine and GoogleTest's sources for the
# Windows tests.
windows_packages=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest
)

case ${1:-test} in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  *)
    echo "Usage: $0 [build|test]   (build: what the three programs need; test, the default: everything)" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are needed and missing: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
