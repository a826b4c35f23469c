#!/usr/bin/env bash
# A Windows installer signed with Authenticode: built and signed in one step
# with a throwaway certificate made here, the signature checked by
# osslsigncode itself, shown, verified, listed and dry-run by the packer, and the
# upgrade under Wine in tmux with the golden screens; the same installer
# with one payload byte changed after signing is refused by verify and by the
# installer itself. An installer signed later by osslsigncode alone, as
# signtool signs one, verifies too.
#   signed_installer.sh BUILD_DIR WINDOWS_BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) where Wine, osslsigncode or openssl is missing.
set -euo pipefail
for tool in wine osslsigncode openssl; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
build=$(cd "$1" && pwd)
wbuild=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)

source "$(dirname "$0")/../lib/test_lib.sh"
source "$(dirname "$0")/../lib/scratch_tmux.sh"
pack=$build/bin/upgr62-pack

# The throwaway certificate, its key and password stay in the scratch folder.
(
  umask 077
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/CN=Throwaway Signer of the Tests" 2> /dev/null
  head -c 24 /dev/urandom | base64 > password
  openssl pkcs12 -export -in cert.pem -inkey key.pem -out signer.p12 -passout file:password
)

"$pack" build -q --allow-placeholder --target windows --sign-pkcs12 "$work/signer.p12" \
  --sign-password-file "$work/password" --plus "$source/demo/plus" --output "$work/upgr62.exe"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/upgr62.exe" > "$work/ossl.txt" 2>&1 ||
  { cat "$work/ossl.txt"; echo "osslsigncode does not verify the signed installer"; exit 1; }
"$pack" show "$work/upgr62.exe" > "$work/show.txt" || { cat "$work/show.txt"; echo "show refused the signed installer"; exit 1; }
grep -qF "Authenticode: signed by /CN=Throwaway Signer of the Tests, the signature matches the file" "$work/show.txt" ||
  { cat "$work/show.txt"; echo "show does not name the signer"; exit 1; }
"$pack" verify "$work/upgr62.exe" > "$work/verify.txt" || { cat "$work/verify.txt"; echo "verify refused the signed installer"; exit 1; }
grep -qF "Authenticode: signed by /CN=Throwaway Signer of the Tests" "$work/verify.txt" ||
  { cat "$work/verify.txt"; echo "verify does not report the signature"; exit 1; }
"$pack" contents "$work/upgr62.exe" | grep -q "^qel.mgm " || { echo "contents does not list the signed installer's qel.mgm"; exit 1; }
"$pack" list "$work/upgr62.exe" | grep -q "^qel62pls.cod " || { echo "list does not list the signed installer's records"; exit 1; }
(cd "$work" && sha256sum -c --quiet upgr62.exe.sha256) || { echo "upgr62.exe.sha256 is not the signed installer's"; exit 1; }
"$pack" try "$work/upgr62.exe" > "$work/try.txt" 2>&1 || { cat "$work/try.txt"; echo "the dry run of the signed installer failed"; exit 1; }
echo "ok: build --sign-pkcs12, osslsigncode verify, show, verify and try"

# The password from the environment; a wrong one is refused, naming what to check, and leaves no installer.
QEL_SIGN_PASSWORD=$(cat "$work/password") "$pack" build -q --allow-placeholder --target windows \
  --sign-pkcs12 "$work/signer.p12" --plus "$source/demo/plus" --output "$work/from-env.exe"
"$pack" verify -q "$work/from-env.exe" || { echo "verify refused the installer signed with the environment's password"; exit 1; }
if QEL_SIGN_PASSWORD=wrong "$pack" build -q --allow-placeholder --target windows --sign-pkcs12 "$work/signer.p12" \
  --plus "$source/demo/plus" --output "$work/wrong.exe" 2> "$work/refusal.txt"; then
  echo "build signed with a wrong password"
  exit 1
fi
grep -q "its password" "$work/refusal.txt" || { cat "$work/refusal.txt"; echo "the refusal does not say what to check"; exit 1; }
[ ! -e "$work/wrong.exe" ] || { echo "a failed signing left an installer behind"; exit 1; }
rm -f "$work/from-env.exe"*

# Signed afterwards by osslsigncode alone, as signtool signs one.
"$pack" build -q --allow-placeholder --target windows --plus "$source/demo/plus" --output "$work/later.exe"
osslsigncode sign -pkcs12 "$work/signer.p12" -readpass "$work/password" -in "$work/later.exe" -out "$work/later-signed.exe" > /dev/null
"$pack" verify -q "$work/later-signed.exe" || { echo "verify refused an installer signed after it was built"; exit 1; }
rm -f "$work/later.exe"* "$work/later-signed.exe"
if "$pack" build -q --allow-placeholder --target linux --sign-pkcs12 "$work/signer.p12" --plus "$source/demo/plus" \
  --output "$work/linux" 2> "$work/refusal.txt"; then
  echo "--sign-pkcs12 signed a Linux installer"
  exit 1
fi
grep -q -- "--target windows" "$work/refusal.txt" || { cat "$work/refusal.txt"; echo "the refusal does not say what to do"; exit 1; }
# A Windows program whose linker filled in the PE checksum is refused for
# signing before anything is built: the signed installer's own checksum
# would not hold.
cp "$wbuild/bin/upgr62.exe" "$work/checksummed.exe"
python3 - "$work/checksummed.exe" << 'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0x3C); pe = struct.unpack("<I", f.read(4))[0]
    f.seek(pe + 24 + 64); f.write(struct.pack("<I", 0x12345))
PY
if "$pack" build -q --allow-placeholder --target windows --program "$work/checksummed.exe" \
  --extractor "$wbuild/bin/pkunzip.exe" --sign-pkcs12 "$work/signer.p12" --sign-password-file "$work/password" \
  --plus "$source/demo/plus" --output "$work/checksummed-installer.exe" 2> "$work/refusal.txt"; then
  echo "build signed an installer whose program carries a PE checksum"
  exit 1
fi
grep -q "carries a PE checksum" "$work/refusal.txt" || { cat "$work/refusal.txt"; echo "the refusal does not name the PE checksum"; exit 1; }
[ ! -e "$work/checksummed-installer.exe" ] || { echo "the refused signing left an installer behind"; exit 1; }
echo "ok: signed later, no Authenticode for Linux, none for a program with a PE checksum"

# One payload byte changed after signing: verify and show refuse it.
flip() { python3 -c 'import sys; p = sys.argv[1]; b = bytearray(open(p, "rb").read()); b[int(sys.argv[2])] ^= 1; open(p, "wb").write(b)' "$@"; }
cp "$work/upgr62.exe" "$work/damaged.exe"
table=$(x86_64-w64-mingw32-objdump -p "$work/damaged.exe" | awk '/Security Directory/ {print $3}')
flip "$work/damaged.exe" $((16#$table - 200))
if "$pack" verify -q "$work/damaged.exe" 2> "$work/refusal.txt"; then echo "verify took the damaged signed installer"; exit 1; fi
grep -q "is damaged" "$work/refusal.txt" || { cat "$work/refusal.txt"; echo "verify refused the damage without saying so"; exit 1; }
if "$pack" show "$work/damaged.exe" > /dev/null 2>&1; then echo "show took the damaged signed installer"; exit 1; fi
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/damaged.exe" > /dev/null 2>&1; then
  echo "osslsigncode took the damaged signed installer"
  exit 1
fi
# One byte of the signature itself changed: the payload still holds, the signature does not.
cp "$work/upgr62.exe" "$work/resigned.exe"
flip "$work/resigned.exe" $(($(stat -c %s "$work/resigned.exe") - 40))
if "$pack" verify -q "$work/resigned.exe" 2> "$work/refusal.txt"; then echo "verify took a changed signature"; exit 1; fi
grep -q "Authenticode signature .* does not hold" "$work/refusal.txt" ||
  { cat "$work/refusal.txt"; echo "verify refused the changed signature without saying so"; exit 1; }
if "$pack" show "$work/resigned.exe" > /dev/null 2>&1; then echo "show took a changed signature"; exit 1; fi
echo "ok: a changed byte after signing is refused"

source "$(dirname "$0")/lib/wine_screens.sh"

fresh_product "$work/upgr62.exe"
start
expect_screen "Your choice:" installer_menu
keys 1 Enter
expect_screen "(y/n) ?" installer_question
keys y Enter
expect_screen "Press a key" installer_success
keys Space
status=$(wait_for_end)
[ "$status" = 0 ] || { echo "the signed installer ended with status $status, expected 0"; exit 1; }
cmp -s "$source/demo/plus/qel.mgm" "$work/product/qel.mgm" || { echo "the signed installer brought no qel.mgm"; exit 1; }
echo "ok: the signed installer upgrades under Wine"

fresh_product "$work/damaged.exe"
start
wait_for_text "Your choice:"
keys 1 Enter
wait_for_text "(y/n) ?"
keys y Enter
wait_for_text "Press a key"
keys Space
status=$(wait_for_end)
[ "$status" = 1 ] || { echo "the damaged signed installer ended with status $status, expected 1"; exit 1; }
tmux -S "$socket" capture-pane -p -t 0 | tr -d '\n' | grep -qF "upgr62.exe is damaged: get a fresh copy" ||
  { echo "the damaged signed installer did not say so:"; capture; exit 1; }
[ ! -e "$work/product/qel.mgm" ] || { echo "the damaged signed installer installed qel.mgm"; exit 1; }
echo "ok: the damaged signed installer writes nothing"
echo "signed Windows installer: ok"
