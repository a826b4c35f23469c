#!/usr/bin/env bash
# The detached OpenPGP signature of a Linux installer: build --gpg-sign with
# a throwaway key made here writes upgr62.exe.asc beside upgr62.exe.sha256;
# gpg --verify and the packer's verify take it and name the signer; one byte
# changed in the installer fails gpg --verify, and a signature of another
# installer, a damaged one, or one by a key the keyring lacks fails verify,
# each saying what to do.
#   kit_openpgp.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) where gpg is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
source "$(dirname "$0")/lib/test_lib.sh"
need gpg "scripts/install-deps.sh installs it (the Debian package gnupg)"
work=$(mktemp -d)
export GNUPGHOME="$work/gnupg"
cleanup() {
  gpgconf --kill gpg-agent 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
pack=$build/bin/upgr62-pack

gpg --batch --quiet --passphrase '' --quick-gen-key "Throwaway Signer <signer@example.invalid>" ed25519 sign 1d 2> /dev/null
"$pack" build -q --allow-placeholder --gpg-sign signer@example.invalid --plus "$source/demo/plus" \
  --output "$work/upgr62.exe"
[ -f "$work/upgr62.exe.asc" ] || fail "build --gpg-sign wrote no upgr62.exe.asc"
grep -q -- "-----BEGIN PGP SIGNATURE-----" "$work/upgr62.exe.asc" || fail "upgr62.exe.asc is not armoured"
gpg --verify "$work/upgr62.exe.asc" "$work/upgr62.exe" 2> "$work/gpg.txt" || { cat "$work/gpg.txt"; fail "gpg --verify refused the signature"; }
"$pack" verify "$work/upgr62.exe" > "$work/verify.txt" || { cat "$work/verify.txt"; fail "verify refused the signed installer"; }
grep -qF "OpenPGP: upgr62.exe.asc is a good signature by Throwaway Signer <signer@example.invalid>" "$work/verify.txt" ||
  { cat "$work/verify.txt"; fail "verify does not name the signer"; }
echo "ok: build --gpg-sign, gpg --verify and verify"

# One byte changed in the installer: gpg --verify says BAD.
cp "$work/upgr62.exe" "$work/changed.exe"
python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[-50] ^= 1; open(p, "wb").write(b)' "$work/changed.exe"
if gpg --verify "$work/upgr62.exe.asc" "$work/changed.exe" 2> /dev/null; then fail "gpg --verify took a changed installer"; fi

# verify refuses what does not hold, saying so.
refused() {
  local words=$1
  if "$pack" verify -q "$work/other/upgr62.exe" 2> "$work/refusal.txt"; then fail "verify took it: $words"; fi
  grep -qF -- "$words" "$work/refusal.txt" || { cat "$work/refusal.txt"; fail "the refusal does not say \"$words\""; }
}
mkdir "$work/other"
cp -r "$source/demo/plus" "$work/other-plus"
echo "another file" > "$work/other-plus/another.txt"
"$pack" build -q --allow-placeholder --plus "$work/other-plus" --output "$work/other/upgr62.exe"
cp "$work/upgr62.exe.asc" "$work/other/upgr62.exe.asc"
refused "does not match"
python3 -c 'import sys; p = sys.argv[1]; t = open(p).read().replace("\n\n", "\n\nXX", 1); open(p, "w").write(t)' "$work/other/upgr62.exe.asc"
refused "is no OpenPGP signature GnuPG can read"
head -c 70000 /dev/zero > "$work/other/upgr62.exe.asc"
refused "more than the 64 KiB"
"$pack" build -q --allow-placeholder --gpg-sign signer@example.invalid --plus "$work/other-plus" --output "$work/other/upgr62.exe"
"$pack" verify -q "$work/other/upgr62.exe" || fail "verify refused the second signed installer"
gpg --batch --yes --delete-secret-and-public-key "$(gpg --list-keys --with-colons | awk -F: '/^fpr/ {print $10; exit}')" 2> /dev/null
refused "import the vendor's public key"
if "$pack" build -q --allow-placeholder --gpg-sign signer@example.invalid --plus "$source/demo/plus" \
  --output "$work/nokey.exe" 2> "$work/refusal.txt"; then
  fail "build signed with a key the GnuPG home does not hold"
fi
grep -qF "gpg --list-secret-keys" "$work/refusal.txt" || { cat "$work/refusal.txt"; fail "the refusal does not say what to do"; }
[ ! -e "$work/nokey.exe" ] || fail "build without its signing key left an installer behind"
echo "ok: changed bytes, another installer's signature, a damaged or large one, an unknown key"
