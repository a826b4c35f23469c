#!/usr/bin/env python3
"""Makes the hostile-input corpus: one upgr62.exe per case, each damaged or
hostile in one way, for the installer to be run on in a product directory.

    make-hostile-corpus.py BUILD_DIR OUT_DIR

BUILD_DIR holds bin/upgr62, bin/pkunzip.exe and bin/upgr62-pack. OUT_DIR is made afresh
(it must be missing or an earlier corpus) and receives:

    OUT_DIR/cases.txt           one line per case: name, a tab, what it is
    OUT_DIR/<case>/upgr62.exe   the installer of that case, or
    OUT_DIR/<case>/damage       for a damaged copy of good-packer's installer:
                                "flip OFFSET" (the low bit of that byte) or
                                "size LENGTH" (cut short or made longer with
                                zero bytes), so that the corpus stays small
    OUT_DIR/<case>/qel62pls.cab for some cases, a container left in the product
                                directory by an earlier run of another edition
    OUT_DIR/planted.cab         a whole container with qel.mgm, to be put beside
                                the product directory (a symbolic link in one
                                archive points at it)

Every legitimate file in the cases is a file of demo/plus, so a run's result
can be checked against demo/plus and the old installation alone. Nothing of
this is kept in the repository: the corpus is made again whenever it is needed.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLUS = os.path.join(REPO, "demo", "plus")
STAMP = ".qel-hostile-corpus"

NAME_BYTES = 120
DECODE_BLOCK = 667
# A stand-in for the installer program in front of the payload: the installer
# running in-process never executes its own file, it only reads the payload.
PROGRAM = b"stand-in installer program\n" + b"P" * 4000

# A name that would land in the file system's root if it were ever written.
ABSOLUTE_NAME = "/qel-hostile-abs"

# Records of the plus edition in the order the container holds them; the
# marker is in the middle so that cases can damage a record before or after it.
PLUS_ORDER = [
    "qel.exe",
    "data\\currency.dat",
    "qel.mgm",
    "qel.hlp",
    "reports\\dues.rpt",
    "reports\\monthly.rpt",
]


def fail(message):
    sys.stderr.write("make-hostile-corpus: " + message + "\n")
    sys.exit(1)


def printable(name):
    """The name as it may be shown: control characters as \\xNN."""
    return "".join(c if " " <= c <= "~" else "\\x%02X" % ord(c) for c in name)


def plus_bytes(name):
    with open(os.path.join(PLUS, *name.split("\\")), "rb") as handle:
        return handle.read()


def name_field(name):
    raw = name.encode("latin-1") if isinstance(name, str) else name
    if len(raw) > NAME_BYTES:
        fail("record name too long: %r" % raw)
    return raw + b" " * (NAME_BYTES - len(raw))


def record(name, data, declared_length=None):
    length = len(data) if declared_length is None else declared_length
    return name_field(name) + struct.pack("<I", length) + data


def plus_records(names):
    return b"".join(record(name, plus_bytes(name)) for name in names)


def installer(records, start=None, trailer=None):
    """The stand-in program, the records, the end marker and the payload start."""
    if trailer is None:
        start = len(PROGRAM) if start is None else start
        trailer = b"\0\0\0\0" + struct.pack("<I", start)
    return PROGRAM + records + trailer


def zip_archive(entries, method=zipfile.ZIP_DEFLATED, comment=b"", extras=None):
    """entries: (name, bytes) for files, (name, target, "symlink") for links;
    extras: extra-field bytes by entry name."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        archive.comment = comment
        for entry in entries:
            info = zipfile.ZipInfo(entry[0], date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = method
            info.extra = (extras or {}).get(entry[0], b"")
            if len(entry) == 3:
                info.create_system = 3  # Unix, so that the mode bits below are read
                info.external_attr = (0o120777 << 16)
            else:
                info.external_attr = (0o100644 << 16)
            archive.writestr(info, entry[1])
    return buffer.getvalue()


# What an earlier run of another edition left: its container, with a marker.
STALE_EXE = b"QEL of another edition\r\n"


def stale_container():
    return record("qel.exe", STALE_EXE) + record("qel.mgm", plus_bytes("qel.mgm"))


def foreign_segment_field(data):
    """An extra field of ID 0x5351 in another tool's layout (a version byte,
    a segment size, a count and sizes, no signature) whose numbers happen to
    fit the deflated entry of data: segments of 4 KiB, the compressed size
    shared among them."""
    compressor = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
    compressed = len(compressor.compress(data) + compressor.flush())
    count = (len(data) + 4095) // 4096
    sizes = [compressed // count] * count
    sizes[-1] += compressed - sum(sizes)
    body = struct.pack("<BII", 1, 4096, count) + b"".join(struct.pack("<I", size) for size in sizes)
    return struct.pack("<HH", 0x5351, len(body)) + body


def damage_central_directory(archive, where):
    """The archive with its first central header's signature, or the low byte
    of the end record's directory size, changed."""
    spoiled = bytearray(archive)
    end = archive.rfind(b"PK\x05\x06")
    if where == "signature":
        spoiled[struct.unpack_from("<I", archive, end + 16)[0] + 1] ^= 0x01
    else:
        spoiled[end + 12] ^= 0x04
    return bytes(spoiled)


def encipher(data, subtract_key, xor_key):
    """The step-up cipher's enciphering side: t = byte XOR x, then (t + s) mod 256,
    the key positions starting again with every 667-byte block."""
    out = bytearray(len(data))
    for index, byte in enumerate(data):
        position = index % DECODE_BLOCK
        t = byte ^ xor_key[position % len(xor_key)]
        out[index] = (t + subtract_key[position % len(subtract_key)]) & 0xFF
    return bytes(out)


class Kit:
    def __init__(self, build, scratch):
        self.pack = os.path.join(build, "bin", "upgr62-pack")
        self.extractor_path = os.path.join(build, "bin", "pkunzip.exe")
        self.program_path = os.path.join(build, "bin", "upgr62")
        for program in (self.pack, self.extractor_path, self.program_path):
            if not os.access(program, os.X_OK):
                fail(program + " is missing; build the project first (cmake --build " + build + ")")
        with open(self.extractor_path, "rb") as handle:
            self.extractor = handle.read()
        self.scratch = scratch

    def encode(self, zip_bytes):
        """The step-up file the installer decodes, enciphered by the packer with
        the keys of this build."""
        plain = os.path.join(self.scratch, "step.zip")
        coded = os.path.join(self.scratch, "step.cod")
        with open(plain, "wb") as handle:
            handle.write(zip_bytes)
        subprocess.run([self.pack, "encode", plain, coded], check=True)
        with open(coded, "rb") as handle:
            return handle.read()

    def payload(self, cod_bytes):
        return record("pkunzip.exe", self.extractor) + record("qel62pls.cod", cod_bytes)

    def installer_for_container(self, cab_bytes):
        return installer(self.payload(self.encode(zip_archive([("qel62pls.cab", cab_bytes)]))))

    def installer_for_zip(self, zip_bytes):
        return installer(self.payload(self.encode(zip_bytes)))

    def built_by_packer(self, program=None):
        # The packer takes only this kit's installer as the program.
        program = program or self.program_path
        output = os.path.join(self.scratch, "upgr62.exe")
        subprocess.run([self.pack, "build", "--allow-placeholder", "--program", program, "--extractor",
                        self.extractor_path, "--plus", PLUS, "--output", output],
                       check=True, stdout=subprocess.DEVNULL)
        with open(output, "rb") as handle:
            return handle.read()


# A PE header as far as Authenticode signing reads and writes it: the DOS
# header naming a PE32+ header whose data directory holds the certificate
# entry (entry 4). In front of this kit's program it makes a program that a
# signing tool signs as it signs the Windows installer.
PE_OFFSET = 0x80
PE_CHECKSUM_AT = PE_OFFSET + 24 + 64
PE_CERTIFICATE_ENTRY_AT = PE_OFFSET + 24 + 112 + 4 * 8
CERTIFICATE_TABLE_BYTES = 1496


def pe_head():
    head = bytearray(512)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, PE_OFFSET)
    head[PE_OFFSET:PE_OFFSET + 4] = b"PE\0\0"
    struct.pack_into("<HH", head, PE_OFFSET + 4, 0x8664, 0)
    struct.pack_into("<H", head, PE_OFFSET + 4 + 16, 240)
    struct.pack_into("<H", head, PE_OFFSET + 24, 0x20B)
    struct.pack_into("<I", head, PE_OFFSET + 24 + 108, 16)
    return bytes(head)


def signed_like_authenticode(packed):
    """The installer as Authenticode signing leaves it: padded with zeros to a
    multiple of 8, a certificate table appended and named in the certificate
    entry, and a new PE CheckSum."""
    out = bytearray(packed) + bytes((8 - len(packed) % 8) % 8)
    table_at = len(out)
    out += struct.pack("<IHH", CERTIFICATE_TABLE_BYTES, 0x200, 2) + b"\x30" * (CERTIFICATE_TABLE_BYTES - 8)
    struct.pack_into("<II", out, PE_CERTIFICATE_ENTRY_AT, table_at, CERTIFICATE_TABLE_BYTES)
    struct.pack_into("<I", out, PE_CHECKSUM_AT, 0x00C0FFEE)
    return bytes(out)


def signed_by_packer(kit):
    """The packer's installer of a program with a PE header, signed: the
    program is made one byte longer until signing has padding to add."""
    with open(kit.program_path, "rb") as handle:
        program = pe_head() + handle.read()
    path = os.path.join(kit.scratch, "pe-program")
    for extra in range(8):
        with open(path, "wb") as handle:
            handle.write(program + b"\0" * extra)
        packed = kit.built_by_packer(path)
        if len(packed) % 8:
            return packed, signed_like_authenticode(packed)
    fail("no program length gave signing padding to add")


class Damage(str):
    """A change to good-packer's installer, written as OUT_DIR/<case>/damage."""


BLOCK_MAGIC = b"QEL62plus\x1eBlock\x1f" + struct.pack("<I", 1)
BLOCK_BYTES = 272
CHECKSUM_AT = 240


def packed_damages(packed, signed=None):
    """(case, what, damage): the installer the packer built, damaged at one
    place of each part the installer reads: its program, its release block
    and checksum slot, each record's header and data, the trailer; cut short
    and made longer. A packed installer checks its checksum before it writes.
    With `signed`, the same installer signed afterwards: the same places
    (signing only appends), and signing's padding and certificate entry."""
    block = packed.find(BLOCK_MAGIC)
    if block < 0:
        fail("the packer's installer carries no release block")
    start = struct.unpack("<I", packed[-4:])[0]
    headers = []
    at = start
    while at < len(packed) - 8:
        length = struct.unpack("<I", packed[at + NAME_BYTES:at + NAME_BYTES + 4])[0]
        headers.append((packed[at:at + NAME_BYTES].rstrip(b" ").decode("latin-1"), at, length))
        at += NAME_BYTES + 4 + length
    positions = [
        ("program", "a byte of its program", 1000),
        ("block", "a byte of its support address in the release block", block + 40),
        ("slot-first", "the first byte of its checksum slot", block + CHECKSUM_AT),
        ("slot-last", "the last byte of its checksum slot", block + BLOCK_BYTES - 1),
    ]
    for name, offset, length in headers:
        short = name.split(".")[0]
        positions += [
            (short + "-name", "the first byte of the name of " + name, offset),
            (short + "-length", "the low byte of the length of " + name, offset + NAME_BYTES),
            (short + "-length-high", "the high byte of the length of " + name, offset + NAME_BYTES + 3),
            (short + "-data", "a byte in the middle of the data of " + name, offset + NAME_BYTES + 4 + length // 2),
            (short + "-data-last", "the last data byte of " + name, offset + NAME_BYTES + 4 + length - 1),
        ]
    positions += [
        ("end-marker", "a byte of the end marker", len(packed) - 8),
        ("start-low", "the low byte of the payload start", len(packed) - 4),
        ("start-high", "the high byte of the payload start", len(packed) - 1),
    ]
    prefix, kind, whole = "packed", "packed installer", packed
    if signed is not None:
        prefix, kind, whole = "signed", "signed installer", signed
        positions += [
            ("padding", "the first byte of signing's padding", len(packed)),
            ("certificate-offset", "a byte of the certificate table's offset", PE_CERTIFICATE_ENTRY_AT),
            ("certificate-size", "a byte of the certificate table's size", PE_CERTIFICATE_ENTRY_AT + 4),
        ]
    for case, what, offset in positions:
        yield prefix + "-flip-" + case, kind + ", one bit flipped: " + what, Damage("flip %d" % offset)
    yield prefix + "-cut-last", kind + " without its last byte", Damage("size %d" % (len(whole) - 1))
    yield prefix + "-cut-trailer", kind + " cut at its trailer", Damage("size %d" % (len(packed) - 8))
    yield prefix + "-longer", kind + " with a zero byte appended", Damage("size %d" % (len(whole) + 1))


def whole_container():
    return plus_records(PLUS_ORDER)


def container_with(hostile_record, before_marker):
    """The plus records with one hostile record in front of the marker or after it."""
    cut = PLUS_ORDER.index("qel.mgm") + (0 if before_marker else 1)
    return plus_records(PLUS_ORDER[:cut]) + hostile_record + plus_records(PLUS_ORDER[cut:])


def cases(kit):
    """(name, what it is, installer bytes), in the order of the results table."""
    good_cab = whole_container()
    good_zip = zip_archive([("qel62pls.cab", good_cab)])
    good_cod = kit.encode(good_zip)
    hostile = b"hostile data\r\n"

    def payload_with(hostile_record):
        # The hostile record comes between the extractor and the step-up file.
        return installer(record("pkunzip.exe", kit.extractor) + hostile_record +
                         record("qel62pls.cod", good_cod))

    packed = kit.built_by_packer()
    yield "good-packer", "installer as upgr62-pack builds it from demo/plus", packed
    yield from packed_damages(packed)
    unsigned, signed = signed_by_packer(kit)
    yield "signed-packer", "the packer's installer of a PE program, signed afterwards as Authenticode signs", signed
    yield from packed_damages(unsigned, signed)
    yield "good-assembled", "the same layout assembled here (marker in mid-container)", \
        installer(kit.payload(good_cod))

    # Payload records with names that reach outside the product directory or
    # hold what no file name may hold.
    for case, name, what in [
        ("payload-name-parent", "..\\x", "payload record ..\\x"),
        ("payload-name-deep-parent", "a\\..\\..\\x", "payload record a\\..\\..\\x"),
        ("payload-name-backslash-parent", "\\..\\x", "payload record \\..\\x (leading \\ dropped)"),
        ("payload-name-parent-spaces", "..  \\x", "payload record '..  \\x' (DOS drops the blanks)"),
        ("payload-name-drive", "C:x", "payload record C:x"),
        ("payload-name-absolute", ABSOLUTE_NAME, "payload record " + ABSOLUTE_NAME),
        ("payload-name-control", "bad\x07\x1b[2Jname", "payload record with BEL and ESC [2J"),
    ]:
        yield case, what, payload_with(record(name, hostile))

    yield "payload-length-negative", "payload record of length 2^31 (negative as signed)", \
        payload_with(record("big.dat", hostile, declared_length=0x80000000))
    yield "payload-length-huge-cut", "payload record of length 2^31-1, running 2 GiB past the end", \
        payload_with(record("big.dat", hostile, declared_length=0x7FFFFFFF))

    whole = installer(kit.payload(good_cod))
    yield "payload-file-truncated", "upgr62.exe cut in the middle of qel62pls.cod (no trailer)", \
        whole[: len(PROGRAM) + 124 + len(kit.extractor) + 124 + len(good_cod) // 2]
    cod_cut = record("pkunzip.exe", kit.extractor) + \
        record("qel62pls.cod", good_cod[: len(good_cod) // 2], declared_length=len(good_cod))
    yield "payload-record-cut-short", "qel62pls.cod declares more bytes than the file holds", \
        installer(cod_cut)
    yield "payload-start-past-end", "payload start 1000 bytes past the end of the file", \
        installer(kit.payload(good_cod), start=len(whole) + 1000)
    yield "payload-start-negative", "payload start 2^31 (negative as signed)", \
        installer(kit.payload(good_cod), start=0x80000000)
    yield "payload-trailer-garbage", "last 8 bytes garbage: no end marker before the start", \
        installer(kit.payload(good_cod), trailer=b"GARBAGE!")
    yield "payload-wrong-keys", "qel62pls.cod enciphered with other keys", \
        installer(kit.payload(encipher(good_zip, b"another subtraction key",
                                       b"and another exclusive-or key")))

    # The archive: names that climb out, a link, damaged data.
    yield "zip-traversal-names", "ZIP with ../x, ..\\x, %s and C:x entries before the container" % ABSOLUTE_NAME, \
        kit.installer_for_zip(zip_archive([
            ("../x", hostile), ("..\\x", hostile), (ABSOLUTE_NAME, hostile), ("C:x", hostile),
            ("qel62pls.cab", good_cab)]))
    yield "zip-symlink-container", "ZIP whose qel62pls.cab is a link to ../planted.cab", \
        kit.installer_for_zip(zip_archive([("qel62pls.cab", "../planted.cab", "symlink")]))
    yield "zip-symlink-directory", "ZIP with a link out -> .. and then out/x", \
        kit.installer_for_zip(zip_archive([("out", "..", "symlink"), ("out/x", hostile),
                                           ("qel62pls.cab", good_cab)]))
    stored = zip_archive([("qel62pls.cab", good_cab)], method=zipfile.ZIP_STORED)
    data_start = 30 + len("qel62pls.cab")  # the local header, no extra field
    spoiled = bytearray(stored)
    spoiled[data_start + len(good_cab) // 2] ^= 0xFF
    yield "zip-bad-crc", "ZIP whose stored container has one byte changed", \
        kit.installer_for_zip(bytes(spoiled))
    yield "zip-truncated", "ZIP cut in the middle of the container's data", \
        kit.installer_for_zip(good_zip[: len(good_zip) // 2])

    # The archive read through its central directory, or refused.
    for where, what in [("signature", "the first central header's signature"),
                        ("size", "the low byte of the end record's directory size")]:
        yield "zip-central-%s-stale-cab" % where, \
            "ZIP with %s changed, a qel62pls.cab of another edition in the product" % what, \
            kit.installer_for_zip(damage_central_directory(good_zip, where))
    renamed = bytearray(stored)
    renamed[30 + len("qel62pls.cab") - 1] = ord("o")
    yield "zip-local-name-differs", "ZIP whose local header names qel62pls.cao, its central header qel62pls.cab", \
        kit.installer_for_zip(bytes(renamed))
    yield "zip-long-comment-link", "ZIP with a 40,000-byte comment, a link qel.lnk -> ../planted.cab, the container", \
        kit.installer_for_zip(zip_archive([("qel.lnk", "../planted.cab", "symlink"), ("qel62pls.cab", good_cab)],
                                          comment=b"c" * 40000))
    yield "zip-empty-lzma", "LZMA ZIP with an empty entry before the container", \
        kit.installer_for_zip(zip_archive([("empty.txt", b""), ("qel62pls.cab", good_cab)],
                                          method=zipfile.ZIP_LZMA))
    readme = b"".join(b"QEL V6.2plus read-me line %d\r\n" % i for i in range(1000))
    yield "zip-foreign-0x5351-field", "ZIP whose readme.txt carries another tool's 0x5351 field that fits it", \
        kit.installer_for_zip(zip_archive([("readme.txt", readme), ("qel62pls.cab", good_cab)],
                                          extras={"readme.txt": foreign_segment_field(readme)}))

    # The container unpacked from the archive.
    for case, name in [("cab-name-parent", "..\\x"), ("cab-name-deep-parent", "a\\..\\..\\x"),
                       ("cab-name-drive", "C:x"), ("cab-name-absolute", ABSOLUTE_NAME),
                       ("cab-name-control", "bad\x01name"), ("cab-name-directory", "data")]:
        yield case, "container record %s before qel.mgm" % printable(name), \
            kit.installer_for_container(container_with(record(name, hostile), True))
    yield "cab-name-parent-after-marker", "container record ..\\x after qel.mgm", \
        kit.installer_for_container(container_with(record("..\\x", hostile), False))
    yield "cab-length-negative", "container record of length 2^31 before qel.mgm", \
        kit.installer_for_container(
            container_with(record("big.dat", hostile, declared_length=0x80000000), True))
    yield "cab-cut-short", "container cut 20 bytes before the end of its last record, reports\\monthly.rpt", \
        kit.installer_for_container(good_cab[:-20])
    qel_exe = plus_bytes("qel.exe")
    yield "cab-cut-before-marker", "container cut 100 bytes before the end of its first record, qel.exe", \
        kit.installer_for_container(record("qel.exe", qel_exe[:-100], declared_length=len(qel_exe)))
    yield "cab-huge-after-marker", "container record of length 2^31-1 after qel.mgm, running 2 GiB past the end", \
        kit.installer_for_container(container_with(
            record("reports\\huge.rpt", hostile, declared_length=0x7FFFFFFF), False))


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        sys.stderr.write("Usage: make-hostile-corpus.py BUILD_DIR OUT_DIR\n")
        sys.exit(2)
    build, out = sys.argv[1], sys.argv[2]
    if os.path.exists(out):
        if not os.path.isdir(out) or (os.listdir(out) and not os.path.exists(os.path.join(out, STAMP))):
            fail(out + " holds files this script did not make; empty it or name another OUT_DIR")
        shutil.rmtree(out)
    os.makedirs(out)
    open(os.path.join(out, STAMP), "w").close()

    with tempfile.TemporaryDirectory() as scratch:
        kit = Kit(build, scratch)
        with open(os.path.join(out, "planted.cab"), "wb") as handle:
            handle.write(whole_container())
        lines = []
        for name, what, data in cases(kit):
            os.makedirs(os.path.join(out, name))
            if isinstance(data, Damage):
                with open(os.path.join(out, name, "damage"), "w") as handle:
                    handle.write(data + "\n")
            else:
                with open(os.path.join(out, name, "upgr62.exe"), "wb") as handle:
                    handle.write(data)
            if name.endswith("-stale-cab"):
                with open(os.path.join(out, name, "qel62pls.cab"), "wb") as handle:
                    handle.write(stale_container())
            lines.append(name + "\t" + what + "\n")
        with open(os.path.join(out, "cases.txt"), "w") as handle:
            handle.writelines(lines)
    print("%d cases in %s" % (len(lines), out))


if __name__ == "__main__":
    main()
