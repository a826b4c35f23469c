#!/usr/bin/env bash
# The release script of the vendor guide (scripts/release-example.sh), run
# as a CI job runs it, without a terminal or standard input: both installers
# from a plus edition that holds version-control and editor litter, which
# --exclude leaves out, proved through show --json and verify --json.
# Arguments: BUILD_DIR SOURCE_DIR [PACKER]. The packer must have the kit's
# Windows programs (the windows preset built beside the build, or an
# installed kit of the release preset); without them the script is skipped.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
packer=${3:-$build/bin/upgr62-pack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/lib/test_lib.sh"

need jq "the release script reads the packer's JSON with it"
packer_dir=$(dirname "$packer")
if [ -z "${3:-}" ]; then
  if ! [ -f "$packer_dir/windows/upgr62.exe" ] || ! [ -f "$packer_dir/windows/pkunzip.exe" ]; then
    skip "$packer_dir/windows holds no Windows programs; build the windows preset first"
  fi
  # The windows preset is built with the default settings; a build of other
  # keys (odd-settings) cannot pack its programs.
  [ "$("$packer" show --json "$packer_dir/windows/upgr62.exe" | jq -r .packer_keys)" = true ] ||
    skip "the Windows programs in $packer_dir/windows were built with other keys than this packer's"
fi

cp -R "$source_dir/demo/plus" "$work/plus"
mkdir -p "$work/plus/.git/objects"
echo "[core]" > "$work/plus/.git/config"
echo "old" > "$work/plus/qel.hlp~"

# Signed as a release is, with a throwaway certificate and OpenPGP key made
# here, where the tools are.
if command -v openssl > /dev/null && command -v osslsigncode > /dev/null && command -v gpg > /dev/null; then
  (cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Throwaway Release Signer" 2> /dev/null &&
    QEL_SIGN_PASSWORD=release openssl pkcs12 -export -in cert.pem -inkey key.pem -out signer.p12 \
      -passout env:QEL_SIGN_PASSWORD)
  export GNUPGHOME=$work/gnupg
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --quiet --passphrase '' --quick-gen-key "Throwaway Release <release@example.invalid>" ed25519 sign 1d 2> /dev/null
  export QEL_SIGN_PKCS12=$work/signer.p12 QEL_SIGN_PASSWORD=release QEL_GPG_KEY=release@example.invalid
  signed=1
fi
bash "$source_dir/scripts/release-example.sh" "$packer" "$work/plus" "$work/out" help@vendor.test \
  < /dev/null > "$work/release.log" 2>&1 || { cat "$work/release.log" >&2; fail "the release script failed"; }
grep -q "^$work/out/upgr62.exe: linux, 6 plus files, SHA-256 " "$work/release.log" ||
  { cat "$work/release.log" >&2; fail "the release script did not report the Linux installer"; }
grep -q "^$work/out/windows/upgr62.exe: windows, 6 plus files, SHA-256 " "$work/release.log" ||
  { cat "$work/release.log" >&2; fail "the release script did not report the Windows installer"; }
grep -q "warning" "$work/release.log" && { cat "$work/release.log" >&2; fail "the excluded litter was still warned about"; }

if [ "${signed:-0}" = 1 ]; then
  for installer in "$work/out/upgr62.exe" "$work/out/windows/upgr62.exe"; do
    gpg --verify "$installer.asc" "$installer" 2> /dev/null || fail "gpg --verify refused $installer.asc"
  done
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/out/windows/upgr62.exe" > /dev/null 2>&1 ||
    fail "osslsigncode verify refused the signed Windows installer"
  gpgconf --kill gpg-agent 2> /dev/null || true
fi

# What was left out is what the tree holds and the installers do not.
left_out=$("$packer" contents --json --plus "$work/plus" "$work/out/windows/upgr62.exe" | jq -c .left_out)
[ "$left_out" = '[".git/config","qel.hlp~"]' ] || fail "contents names $left_out as left out"
echo "release_example: both installers built, proved and read back"
