#!/usr/bin/env bash
# The build settings are checked when configuring: a wrong length, a character
# outside printable ASCII or a blank in the e-mail address stops the configure
# with a message naming the setting; a good value reaches the generated header
# exactly, quotes and backslashes included.
set -euo pipefail
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

configure() {
  cmake -S "$source" -B "$work/build" -G Ninja -DQEL_BUILD_TESTS=OFF "$@" >"$work/out.txt" 2>&1
}

refused() {
  local setting=$1
  shift
  rm -rf "$work/build"
  if configure "$@"; then
    echo "configure accepted $*"
    exit 1
  fi
  grep -q "$setting" "$work/out.txt" || { echo "no message naming $setting:"; cat "$work/out.txt"; exit 1; }
}

refused QEL_DEFAULT_VERSION_LINE "-DQEL_DEFAULT_VERSION_LINE=too short"
refused QEL_PLUS_VERSION_LINE "-DQEL_PLUS_VERSION_LINE=$(printf 'x%.0s' $(seq 1 62))"
refused QEL_SUPPORT_EMAIL "-DQEL_SUPPORT_EMAIL=two words"
refused QEL_SUPPORT_EMAIL "-DQEL_SUPPORT_EMAIL=a|b"
refused QEL_SUPPORT_EMAIL "-DQEL_SUPPORT_EMAIL="
refused QEL_SUBTRACT_KEY "-DQEL_SUBTRACT_KEY=$(printf 'k%.0s' $(seq 1 22))"
refused QEL_XOR_KEY "-DQEL_XOR_KEY=$(printf 'k%.0s' $(seq 1 26))"$'\t'
refused QEL_XOR_KEY "-DQEL_XOR_KEY=$(printf 'k%.0s' $(seq 1 25))é"

# Quotes and backslashes stand in the header as they were given.
key='Back\slash "quoted" key'  # 23 characters
rm -rf "$work/build"
configure "-DQEL_SUBTRACT_KEY=$key" || { cat "$work/out.txt"; exit 1; }
grep -qF 'kSubtractKey = "Back\\slash \"quoted\" key";' "$work/build/generated/qel_settings.h" ||
  { echo "the key did not reach the header as given:"; cat "$work/build/generated/qel_settings.h"; exit 1; }
echo "build settings: ok"
