#!/usr/bin/env bash
# The Windows pkunzip.exe under Wine on what its ZIP reader must take and
# refuse: the packer's segmented archive unpacked byte for byte, also with a
# segment table that does not hold (the entry then goes as one stream); the
# option in either case and the version, as on Linux; a Zip64 archive; local headers that disagree with the central directory
# (that entry refused, the others written); archives without a readable
# central directory (nothing written, status 3); a zip bomb of overlapping
# entries (nothing written, status 12, as unzip). (The 65,535 entries of
# Info-ZIP's zip 3.0 are read by the ZIP reader's tests on Windows too: the
# real extractor takes minutes for them under Wine.)
#   pkunzip_archives.sh BUILD_DIR WINDOWS_BUILD_DIR SOURCE_DIR
# BUILD_DIR holds the Linux packer; WINDOWS_BUILD_DIR the windows preset's
# build. Exits 77 (skipped) where Wine or the packer is missing.
set -euo pipefail
source "$(dirname "$0")/../lib/test_lib.sh"
need wine "scripts/install-deps.sh installs it"
need zip "scripts/install-deps.sh installs it"
need bsdtar "scripts/install-deps.sh installs it (libarchive-tools)"
build=$(cd "$1" && pwd)
wbuild=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
pack="$build/bin/upgr62-pack"
[ -x "$pack" ] || skip "no packer in $build: build the default preset first"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs pkunzip.exe -o ARCHIVE in a fresh out/; its status in $status, its
# standard error in $work/err.txt.
unpack() {
  rm -rf "$work/out" && mkdir "$work/out"
  status=0
  (cd "$work/out" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" -o "../$1" > /dev/null 2> "$work/err.txt") ||
    status=$?
}
expect_status() {
  [ "$status" = "$1" ] || fail "$2: status $status, expected $1; it said: $(cat "$work/err.txt")"
}
expect_said() {
  grep -qF -- "$1" "$work/err.txt" || fail "$2: no \"$1\" in: $(cat "$work/err.txt")"
}

# The packer's archive: the step-up file out of a built Windows installer,
# decoded. Its entry of several MiB has segments of 1 MiB.
cp -r "$source/demo/plus" "$work/plus"
head -c 3000000 /dev/urandom > "$work/plus/random.bin"
seq 1 300000 > "$work/plus/numbers.txt"
"$pack" build -q --allow-placeholder --program "$wbuild/bin/upgr62.exe" --extractor "$wbuild/bin/pkunzip.exe" \
  --plus "$work/plus" --output "$work/upgr62.exe" > /dev/null
"$pack" list --payload "$work/upgr62.exe" > "$work/records.txt"
read -r length offset < <(awk '$1 == "qel62pls.cod" { print $2, $3 }' "$work/records.txt")
# A record's data follow its 124-byte header.
tail -c +$((offset + 124 + 1)) "$work/upgr62.exe" | head -c "$length" > "$work/qel62pls.cod"
"$pack" decode "$work/qel62pls.cod" "$work/segmented.zip"
grep -q QELSEGS2 "$work/segmented.zip" || fail "the packer's archive carries no segment table"
python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(f"{work}/segmented.zip") as archive:
    open(f"{work}/expected.cab", "wb").write(archive.read("qel62pls.cab"))
# The same archive with sizes in its table that add up but do not fit the
# segments: a byte taken from the first segment and given to the second.
data = bytearray(open(f"{work}/segmented.zip", "rb").read())
table = data.rindex(b"QELSEGS2")
first = int.from_bytes(data[table + 16:table + 20], "little")
second = int.from_bytes(data[table + 20:table + 24], "little")
data[table + 16:table + 24] = (first - 1).to_bytes(4, "little") + (second + 1).to_bytes(4, "little")
open(f"{work}/shifted.zip", "wb").write(data)
PY
[ "$(stat -c %s "$work/expected.cab")" -gt 3000000 ] || fail "the packer's entry is smaller than its data"
for archive in segmented.zip shifted.zip; do
  unpack "$archive"
  expect_status 0 "$archive"
  cmp -s "$work/expected.cab" "$work/out/qel62pls.cab" || fail "$archive: qel62pls.cab came out wrong"
done
echo "ok: the packer's segmented archive, and with a table that does not hold"

# The command line of both hosts: -O is -o, and --version names zlib.
mkdir -p "$work/kept"
printf 'old\r\n' > "$work/kept/qel.mgm"
printf 'new\r\n' > "$work/qel.mgm"
(cd "$work" && zip -q marker.zip qel.mgm)
(cd "$work/kept" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" ../marker.zip > /dev/null 2> "$work/err.txt") &&
  fail "without -o the existing file was not reported as kept"
grep -qF '"qel.mgm" not extracted: a file of that name exists and was kept' "$work/err.txt" ||
  fail "the kept file was not named: $(cat "$work/err.txt")"
(cd "$work/kept" && "$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" -O ../marker.zip > /dev/null) ||
  fail "pkunzip -O failed"
cmp -s "$work/qel.mgm" "$work/kept/qel.mgm" || fail "-O did not replace the existing file"
version=$("$wbuild/wine-run.sh" "$wbuild/bin/pkunzip.exe" --version | tr -d '\r')
[[ $version == "pkunzip "*" (payload format 1, zlib "*")" ]] || fail "--version said: $version"
echo "ok: -O replaces as -o does, --version tells the version"

# Zip64: Info-ZIP's zip -fz writes the Zip64 end record, and sizes and
# offsets that only the Zip64 fields hold.
mkdir -p "$work/tree/sub"
seq 1 20000 > "$work/tree/sub/numbers.txt"
printf 'a small text\r\n' > "$work/tree/readme.txt"
(cd "$work/tree" && zip -q -r -fz ../zip64.zip .)
grep -q $'PK\x06\x06' "$work/zip64.zip" || fail "zip -fz wrote no Zip64 end record"
unpack zip64.zip
expect_status 0 "the Zip64 archive"
diff -r "$work/tree" "$work/out" > /dev/null || fail "the Zip64 archive came out wrong"
echo "ok: a Zip64 archive"

# bsdtar records the directory it was started in as "./": that entry is the
# target itself and is passed over, as unzip does; names below it that climb
# out are still refused. A symbolic link (zip -y) is refused, not written as
# a file holding its target.
(cd "$work/tree" && bsdtar --format zip -cf ../bsdtar.zip .)
python3 -c 'import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).namelist()[0] == "./"' "$work/bsdtar.zip" ||
  fail "bsdtar did not record ./"
unpack bsdtar.zip
expect_status 0 "the bsdtar archive"
[ ! -s "$work/err.txt" ] || fail "the bsdtar archive: it said $(cat "$work/err.txt")"
diff -r "$work/tree" "$work/out" > /dev/null || fail "the bsdtar archive came out wrong"
python3 - "$work/climbing.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ("./", "./../outside.txt", "./inside.txt"):
        info = zipfile.ZipInfo(name)
        info.create_system, info.external_attr = 3, (0o40755 if name.endswith("/") else 0o100644) << 16
        z.writestr(info, b"" if name.endswith("/") else b"text\r\n")
PY
unpack climbing.zip
expect_status 1 "./../ in a name"
expect_said '"./../outside.txt" not extracted: its name climbs out' "./../ in a name"
[ ! -e "$work/outside.txt" ] && [ -f "$work/out/inside.txt" ] || fail "./../outside.txt was written, or inside.txt was not"
ln -s readme.txt "$work/tree/link"
(cd "$work/tree" && zip -q -y ../link.zip link readme.txt)
rm "$work/tree/link"
unpack link.zip
expect_status 1 "the symbolic link"
expect_said '"link" not extracted: it is a symbolic link' "the symbolic link"
[ ! -e "$work/out/link" ] && [ -f "$work/out/readme.txt" ] || fail "the link was written, or readme.txt was not"
echo "ok: ./ of bsdtar passed over, ./../ and a symbolic link refused"

# A path longer than Windows's 260 characters: the extractor writes through
# the \\?\ form of its paths.
deep=$(printf 'level%02d_abcdefghijklmnopqrstuvwxyz/' $(seq 1 9))
mkdir -p "$work/long/$deep"
printf 'deep\r\n' > "$work/long/${deep}file.txt"
(cd "$work/long" && zip -q -r ../long.zip .)
unpack long.zip
expect_status 0 "the long path"
cmp -s "$work/long/${deep}file.txt" "$work/out/${deep}file.txt" || fail "the file of a ${#deep}-character path came out wrong"
echo "ok: a path of more than 260 characters"

# Broken archives made from a sound one of two entries.
(cd "$work/tree" && zip -q ../two.zip readme.txt sub/numbers.txt)
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
sound = open(f"{work}/two.zip", "rb").read()
def write(name, change):
    data = bytearray(sound)
    change(data)
    open(f"{work}/{name}", "wb").write(data)
def rename_local(data): data[30] ^= 0x20             # "readme.txt" becomes "Readme.txt" in its local header only
def unsign_local(data): data[0] = 0                  # its local header's signature
def cut(data): del data[-10:]                        # the end record cut short
def unsign_second_central(data):                     # the second central header's signature
    at = data.index(b"PK\x01\x02")
    data[data.index(b"PK\x01\x02", at + 4)] = 0
write("renamed.zip", rename_local)
write("unsigned.zip", unsign_local)
write("cut.zip", cut)
write("damaged-directory.zip", unsign_second_central)
PY
for case in "renamed.zip|the name in its local header differs from the central directory's" "unsigned.zip|its local header is missing"; do
  archive=${case%%|*}
  unpack "$archive"
  expect_status 1 "$archive"
  expect_said "\"readme.txt\" not extracted: ${case#*|}" "$archive"
  [ ! -e "$work/out/readme.txt" ] || fail "$archive: the entry of the damaged local header was written"
  cmp -s "$work/tree/sub/numbers.txt" "$work/out/sub/numbers.txt" || fail "$archive: the sound entry was not written"
done
echo "ok: local headers that disagree with the central directory"

for case in "cut.zip|no end record" "damaged-directory.zip|central header 2 has no signature"; do
  archive=${case%%|*}
  unpack "$archive"
  expect_status 3 "$archive"
  expect_said "${case#*|}" "$archive"
  [ -z "$(ls -A "$work/out")" ] || fail "$archive: something was written: $(ls -A "$work/out")"
done
echo "ok: archives without a readable central directory"
# A zip bomb of overlapping entries: the data of each entry quote the local
# header of the next, so that 30 entries of 1 MiB of zeros fit in 4 KB.
python3 - "$work/bomb.zip" <<'PY'
import struct, sys, zlib
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
entries = 30
packed, plain = deflate(bytes(1 << 20)), bytes(1 << 20)
headers, sizes = [], []
for i in reversed(range(entries)):
    name = b"bomb%02d.bin" % i
    header = struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, 8, 0x5A210000, zlib.crc32(plain), len(packed), len(plain),
                         len(name), 0) + name
    headers.insert(0, header)
    sizes.insert(0, (zlib.crc32(plain), len(packed), len(plain)))
    packed = struct.pack("<BHH", 0, len(header), len(header) ^ 0xFFFF) + header + packed
    plain = header + plain
body = headers[0] + packed[5 + len(headers[0]):]
central, offset = b"", 0
for header, (crc, compressed, uncompressed) in zip(headers, sizes):
    name = header[30:]
    central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 0x314, 20, 0, 8, 0x5A210000, crc, compressed, uncompressed,
                           len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
    offset += len(header) + 5
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central), len(body), 0)
open(sys.argv[1], "wb").write(body + central + end)
PY
if command -v unzip > /dev/null; then
  mkdir "$work/unzipped" && status=0 && (cd "$work/unzipped" && unzip -q ../bomb.zip 2> /dev/null) || status=$?
  expect_status 12 "unzip on the zip bomb"
fi
unpack bomb.zip
expect_status 12 "the zip bomb"
expect_said 'its entries overlap (possible zip bomb): the local header of entry 2 ("bomb01.bin") lies inside entry 1' \
  "the zip bomb"
[ -z "$(ls -A "$work/out")" ] || fail "the zip bomb: something was written: $(ls -A "$work/out" | head -3)"
echo "ok: a zip bomb of overlapping entries, refused with unzip's status"

finish
