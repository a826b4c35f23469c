#!/usr/bin/env bash
# A release in one go, as a CI job runs it: both installers built from the
# plus edition with the repository's litter left out, each proved, and the
# facts a release needs read from show --json and verify --json with jq.
#   release-example.sh PACKER PLUS_DIR OUT_DIR [SUPPORT_ADDRESS]
# PACKER is an upgr62-pack with the kit's Linux and Windows programs (an
# installed kit of the release preset). OUT_DIR receives upgr62.exe and
# windows/upgr62.exe, each with its .sha256. Exit status 0 when both are
# sound and carry the address; nothing here reads standard input.
# Signing, when the environment asks for it: QEL_SIGN_PKCS12 names the
# PKCS#12 file that signs the Windows installer with Authenticode (its
# password in QEL_SIGN_PASSWORD, never on a command line), QEL_GPG_KEY the
# OpenPGP key that signs both into their .asc (GNUPGHOME as gpg has it).
set -euo pipefail
[ $# -ge 3 ] || { echo "Usage: $0 PACKER PLUS_DIR OUT_DIR [SUPPORT_ADDRESS]" >&2; exit 2; }
packer=$1 plus=$2 out=$3 address=${4:-}
command -v jq > /dev/null || { echo "$0: jq is missing; install the Debian package jq" >&2; exit 1; }

settings=(--allow-placeholder)
[ -n "$address" ] && settings=(--support-address "$address")
signing=()
[ -n "${QEL_SIGN_PKCS12:-}" ] && signing+=(--sign-pkcs12 "$QEL_SIGN_PKCS12")
[ -n "${QEL_GPG_KEY:-}" ] && signing+=(--gpg-sign "$QEL_GPG_KEY")
"$packer" build -q --target all "${settings[@]}" "${signing[@]}" \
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
  if [ -n "${QEL_SIGN_PKCS12:-}" ] && [ "$system" = windows ]; then
    [ "$(jq -r .authenticode_signer <<< "$verified")" != null ] &&
      [ "$(jq -r .authenticode_signer <<< "$shown")" = "$(jq -r .authenticode_signer <<< "$verified")" ] ||
      { echo "$installer: its Authenticode signature is not named by show and verify" >&2; exit 1; }
  fi
  if [ -n "${QEL_GPG_KEY:-}" ]; then
    [ "$(jq -r .openpgp_signature <<< "$verified")" = true ] || { echo "$installer.asc was not checked" >&2; exit 1; }
  fi
  printf '%s: %s, %s plus files, SHA-256 %s\n' "$installer" "$system" \
    "$(jq -r .plus_files <<< "$verified")" "$(jq -r .sha256 <<< "$verified")"
done
