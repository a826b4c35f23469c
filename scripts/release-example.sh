#!/usr/bin/env bash
# A release in one go, as a CI job runs it: both installers built from the
# plus edition with the repository's litter left out, each proved, and the
# facts a release needs read from show --json and verify --json with jq.
#   release-example.sh PACKER PLUS_DIR OUT_DIR [SUPPORT_ADDRESS]
# PACKER is an upgr62-pack with the kit's Linux and Windows programs (an
# installed kit of the release preset). OUT_DIR receives upgr62.exe and
# windows/upgr62.exe, each with its .sha256. Exit status 0 when both are
# sound and carry the address; nothing here reads standard input.
set -euo pipefail
[ $# -ge 3 ] || { echo "Usage: $0 PACKER PLUS_DIR OUT_DIR [SUPPORT_ADDRESS]" >&2; exit 2; }
packer=$1 plus=$2 out=$3 address=${4:-}
command -v jq > /dev/null || { echo "$0: jq is missing; install the Debian package jq" >&2; exit 1; }

settings=(--allow-placeholder)
[ -n "$address" ] && settings=(--support-address "$address")
"$packer" build -q --target all "${settings[@]}" \
  --exclude .git --exclude .svn --exclude .DS_Store --exclude Thumbs.db --exclude '*~' \
  --plus "$plus" --output "$out"

for installer in "$out/upgr62.exe" "$out/windows/upgr62.exe"; do
  shown=$("$packer" show --json "$installer")
  verified=$("$packer" verify -q --json "$installer")
  system=$(jq -r .system <<< "$shown")
  [ "$(jq -r .release_block <<< "$shown")" = filled ] || { echo "$installer: its release block is not filled" >&2; exit 1; }
  [ -z "$address" ] || [ "$(jq -r .support_address <<< "$shown")" = "$address" ] ||
    { echo "$installer names another support address" >&2; exit 1; }
  [ "$(jq -r .sound <<< "$verified")" = true ] || { echo "$installer is not sound" >&2; exit 1; }
  [ "$(jq -r .system <<< "$verified")" = "$system" ] || { echo "$installer: show and verify disagree on its system" >&2; exit 1; }
  [ "$(jq -r .sha256 <<< "$verified")" = "$(cut -d' ' -f1 "$installer.sha256")" ] ||
    { echo "$installer does not match $installer.sha256" >&2; exit 1; }
  # Signing goes here: sign "$installer", then check the signer show --json names.
  printf '%s: %s, %s plus files, SHA-256 %s\n' "$installer" "$system" \
    "$(jq -r .plus_files <<< "$verified")" "$(jq -r .sha256 <<< "$verified")"
done
