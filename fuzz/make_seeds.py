#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into OUT/<target>/.

Usage: make_seeds.py OUT

The seeds are small, well-formed inputs (and a few near misses) from which
libFuzzer starts; they are written at build time so that no binary seed has to
live in the source tree.
"""
import io
import struct
import sys
import zipfile
import zlib
from pathlib import Path

NAME_BYTES = 120
PROGRAM_BYTES = 64  # the program fuzz_records_payload puts in front of its input


def record(name: bytes, data: bytes, declared: int | None = None) -> bytes:
    length = len(data) if declared is None else declared
    return name.ljust(NAME_BYTES, b" ") + struct.pack("<I", length) + data


END_MARKER = b"\0" * NAME_BYTES


def trailer(payload_start: int) -> bytes:
    return b"\0\0\0\0" + struct.pack("<I", payload_start)


def containers() -> dict[str, bytes]:
    two = record(b"pkunzip.exe", b"MZ\x90\x00\x03") + record(b"sub\\data.bin", b"abc")
    return {
        "two_records": two,
        "end_marker_then_junk": two + END_MARKER + b"junk after the marker",
        "empty_record": record(b"empty.txt", b""),
        "leading_backslashes": record(b"\\\\lead.txt", b"led"),
        "nested_dirs": record(b"a\\b\\c\\deep.txt", b"deep") + record(b"a\\b\\flat.txt", b"f"),
        "cut_short": record(b"short.bin", b"only this", declared=100_000),
        "negative_length": record(b"huge.bin", b"x", declared=0x8000_0000),
        "parent_level": record(b"..\\outside.txt", b"no"),
        "drive_letter": record(b"C:evil.txt", b"no"),
        "trailing_separator": record(b"dir\\", b"d"),
        "header_cut": record(b"half.txt", b"")[:70],
        "replaced_twice": record(b"same.txt", b"first, longer") + record(b"SAME.TXT", b"2nd"),
    }


def payload_tails() -> dict[str, bytes]:
    records = record(b"pkunzip.exe", b"MZ extractor") + record(b"qel62pls.cod", b"\x01\x02\x03\x04")
    return {
        "two_records": records + trailer(PROGRAM_BYTES),
        "start_past_end": records + trailer(10_000),
        "start_in_program": records + trailer(0),
        "start_negative": records + trailer(0x8000_0000),
        "no_trailer": records,
        "too_short": b"\x01\x02",
        "marker_early": record(b"a.txt", b"a") + END_MARKER + record(b"b.txt", b"b")
        + trailer(PROGRAM_BYTES),
    }


def version_files() -> dict[str, bytes]:
    # The plain-text ones (a written file, more lines, no line end, LF alone)
    # are committed in fuzz/corpus/fuzz_version_file/.
    return {
        "empty_line": b"\r\nrest",
        "empty": b"",
        "ctrl_z_first": b"\x1aafter",
        "ctrl_z_inside": b"QEL\x1a V6.2\r\n",
        "cr_alone": b"QEL V6.2\rsecond",
        "upper_half": b"Qualit\x84t \x94\x81\r\n",
    }


def box(operation: int, top: int, frame: int, background: int, text_colour: int, shadow: int,
        title: bytes, text: bytes, left: int = 0, right: int = 0, height: int = 0) -> bytes:
    """The header of fuzz_boxes: each value is stored so that the target's
    mapping gives it back."""
    header = bytes([
        operation, top + 2, frame, background, text_colour, shadow,
        left + 2, right + 2, height + 1, len(title),
    ])
    return header + title + text


def boxes() -> dict[str, bytes]:
    menu = b"|       1. Perform Upgrade         |       2. Quit to DOS|"
    long_text = (b"The upgrade could not be completed. Please make sure that the directory holds "
                 b"QEL 6.2 and that about 4 MB of disk space are free, then start the upgrade "
                 b"again or write to support@qel-systems.example")
    return {
        "framed_worked_example": box(0, 5, 8, 7, 4, 1, b"Title", b"first|second", 20, 59, 6),
        "framed_left_3": box(0, 5, 15, 3, 15, 1, b"", b"text", 3, 40, 3),
        "framed_row_25": box(0, 23, 15, 4, 15, 1, b"T", b"x", 10, 30, 3),
        "framed_too_wide": box(0, 5, 15, 4, 15, 0, b"", b"wide", 1, 80, 3),
        "title_box": box(1, 5, 8, 7, 4, 1, b"Upgrade To QEL V6.2plus Today !", menu),
        "message_too_tall": box(1, 20, 15, 3, 15, 1, b"", b"a|b|c|d|e|f|g|h"),
        "message_wide_line": box(1, 5, 15, 3, 15, 1, b"", b"x" * 72),
        "wrapped_short": box(2, 8, 15, 3, 15, 1, b"Press a key", b"The upgrade was successful."),
        "wrapped_long": box(2, 8, 15, 3, 15, 1, b"Press a key", long_text),
        "wrapped_bars": box(2, 8, 15, 3, 15, 1, b"Press a key", b"a" * 42 + b"||" + b"b " * 19),
        "wrapped_rewrap": box(2, 8, 15, 3, 15, 1, b"", b"word " * 11 + b"ab"),
        "wrapped_no_blank": box(2, 8, 15, 3, 15, 1, b"", b"x" * 120),
        "wait_key_success": box(3, 0, 0, 0, 0, 0, b"", b"The upgrade was successful. Press a key."),
        "wait_key_tall": box(3, 0, 0, 0, 0, 0, b"", b"line|" * 20),
    }


def key_bytes() -> dict[str, bytes]:
    # The first byte: the character set (0 UTF-8, 1 Latin-1, 2 none), plus 4
    # where the erase character is BS.
    utf8, latin1, ascii_only, bs_erase = b"\x00", b"\x01", b"\x02", b"\x04"
    return {
        "xterm_cursor": utf8 + b"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
        "xterm_modifiers": utf8 + b"\x1b[1;5C\x1b[1;3D\x1b[1;2A\x1b[3;5~",
        "ss3": utf8 + b"\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOA\x1bO5D\x1bOM",
        "vt220": utf8 + b"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[15~\x1b[24~\x1b[1~\x1b[4~",
        "rxvt": utf8 + b"\x1b[2$\x1b[3^\x1b[5@\x1b[a\x1bOa\x1b[Z",
        "linux_console": utf8 + b"\x1b[[A\x1b[[E",
        "typing": utf8 + b"y\rNo\x7f\x08\t1\n",
        "utf8_letters": utf8 + "äöüÉñ╔═╗".encode(),
        "utf8_broken": utf8 + b"\xc3\x28\xe2\x82\xf0\x9f\x98",
        "ascii_bytes": ascii_only + b"\x84\x94abc",
        "latin1_bytes": latin1 + b"\xe4\xdc\xdf\x85abc",
        "alt_keys": utf8 + b"\x1b1\x1bq\x1bZ\x1b!\x1b[\x1b/\x1b\r\x1b\x7f\x1b ",
        "bs_erase": bs_erase + b"\x08\x7f\x1b\x08\n\r",
        "lone_escape": utf8 + b"\x1b",
        "escape_then_key": utf8 + b"\x1bq\x1b\x1b[A",
        "overlong_sequence": utf8 + b"\x1b[" + b"1;" * 40 + b"A" + b"z",
        "private_mode": utf8 + b"\x1b[?1049h\x1b[<0;10;20M\x1b[200~paste\x1b[201~",
    }


def pack_files() -> dict[str, bytes]:
    program = b"MZ" + bytes(range(2, PROGRAM_BYTES))
    files = {"container_" + name: data for name, data in containers().items()}
    files.update({"installer_" + name: program + data for name, data in payload_tails().items()})
    return files


def pe_head(pe32_plus: bool = True) -> bytearray:
    """The first 512 bytes of a PE file as far as signing reads them."""
    head = bytearray(512)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HH", head, 0x84, 0x8664, 0)
    struct.pack_into("<H", head, 0x84 + 16, 240 if pe32_plus else 224)
    struct.pack_into("<H", head, 0x98, 0x20B if pe32_plus else 0x10B)
    struct.pack_into("<I", head, 0x98 + (108 if pe32_plus else 92), 16)
    return head


def signed(file: bytes, pe32_plus: bool = True, table_bytes: int = 64) -> bytes:
    """The file as Authenticode signing leaves it: padded to 8, a table appended and named."""
    out = bytearray(file) + bytes((8 - len(file) % 8) % 8)
    table_at = len(out)
    out += struct.pack("<IHH", table_bytes, 0x200, 2) + b"\x30" * (table_bytes - 8)
    entry = 0x98 + (112 if pe32_plus else 96) + 4 * 8
    struct.pack_into("<II", out, entry, table_at, table_bytes)
    struct.pack_into("<I", out, 0x98 + 64, 0xC0FFEE)
    return bytes(out)


def extent_files() -> dict[str, bytes]:
    files = {}
    for plus in (True, False):
        program = bytes(pe_head(plus)) + b"p" * 100
        for extra in range(0, 8, 3):
            payload = record(b"a", b"") + record(b"b", b"\0" * (16 + extra)) + trailer(len(program))
            kind = "pe32plus" if plus else "pe32"
            files[f"unsigned_{kind}_{extra}"] = program + payload
            files[f"signed_{kind}_{extra}"] = signed(program + payload, plus)
    return files


def segmented_zip(data: bytes, segment: int = 4096) -> bytes:
    """A ZIP archive of one entry deflated in segments, as the packer writes it."""
    parts = []
    for start in range(0, len(data), segment):
        compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
        last = start + segment >= len(data)
        parts.append(compressor.compress(data[start:start + segment]) +
                     compressor.flush(zlib.Z_FINISH if last else zlib.Z_FULL_FLUSH))
    stream = b"".join(parts)
    crc = zlib.crc32(data)
    name = b"qel62pls.cab"
    table = b"QELSEGS2" + struct.pack("<II", segment, len(parts)) + b"".join(struct.pack("<I", len(p)) for p in parts)
    field = struct.pack("<HH", 0x5351, len(table)) + table
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(stream), len(data),
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x314, 20, 0, 8, 0, 0x21, crc, len(stream),
                          len(data), len(name), len(field), 0, 0, 0, 0o100644 << 16, 0) + name + field
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(stream), 0)
    return local + stream + central + end


def zip_files() -> dict[str, bytes]:
    text = b"ledger total amount " * 700
    plain = io.BytesIO()
    with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("qel.mgm", b"marker")
    zip64 = io.BytesIO()
    with zipfile.ZipFile(zip64, "w", zipfile.ZIP_STORED) as archive:
        with archive.open("qel.mgm", "w", force_zip64=True) as entry:
            entry.write(b"marker")
        archive.comment = b"a comment"
    return {"segmented_three": segmented_zip(text), "segmented_one": segmented_zip(b"short"),
            "ordinary": plain.getvalue(), "zip64_data_descriptor": zip64.getvalue()}


def command_lines():
    """Lines of the installer: a first byte (bit 0: /? is taken), then the
    arguments separated by 0 bytes."""
    lines = {"unattended_log": [b"--unattended", b"--log", b"u.log"], "dry_run_forced": [b"--dry-run", b"--force"],
             "slash_question": [b"/?"], "log_equals": [b"--yes", b"--log=a b"], "twice": [b"--check", b"--check"]}
    return {name: b"\x01" + b"\x00".join(words) for name, words in lines.items()}


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    corpora = {
        "fuzz_records_container": containers(),
        "fuzz_records_payload": payload_tails(),
        "fuzz_version_file": version_files(),
        "fuzz_boxes": boxes(),
        "fuzz_key_decoder": key_bytes(),
        "fuzz_pack_list": pack_files(),
        "fuzz_zip_segments": zip_files(),
        "fuzz_installer_extent": extent_files(),
        "fuzz_command_line": command_lines(),
        "fuzz_archive_directory": zip_files(),
    }
    for target, seeds in corpora.items():
        directory = out / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
