#!/usr/bin/env python3
"""Times pkunzip.exe beside Info-ZIP's unzip on an archive of 65,534 small
entries, and measures its peak memory (/usr/bin/time -v) on that archive and
on archives whose segment tables name segments of 1 MiB (the packer's),
2 MiB (the largest it inflates on several cores) and 16 MiB (read the
ordinary way). Writes its own section of bench/RESULTS.md.

    pkunzip_bench.py PKUNZIP SCRATCH RESULTS [--rounds N] [--mib N]

The many-entries archive holds 64 directories of 1,024 files, one directory
after the other as zip -r writes them, and lists its entries in the central
directory in the reverse order of their data, each with a segment table of
one segment, so that no entry's name is the one an extractor that walks the
local headers meets first.
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_system_table import splice  # noqa: E402

SIGNATURE = b"QELSEGS2"
ENTRIES = 65534
SECTION = "pkunzip"


def segment_field(segment_bytes, compressed_sizes):
    body = SIGNATURE + struct.pack("<II", segment_bytes, len(compressed_sizes))
    body += b"".join(struct.pack("<I", size) for size in compressed_sizes)
    return struct.pack("<HH", 0x5351, len(body)) + body


def local_header(name, crc, compressed, size):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x5A21, crc, compressed, size, len(name), 0) + name


def central_header(name, crc, compressed, size, offset, extra):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, 0, 8, 0, 0x5A21, crc, compressed, size,
                       len(name), len(extra), 0, 0, 0, 0o100644 << 16, offset) + name + extra


def end_record(entries, directory_bytes, directory_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, directory_bytes, directory_offset, 0)


def segments(data, segment_bytes, level):
    """Deflated in independent segments, each but the last ended by a full flush."""
    out, sizes = [], []
    for start in range(0, len(data), segment_bytes):
        compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
        last = start + segment_bytes >= len(data)
        piece = compressor.compress(data[start:start + segment_bytes])
        piece += compressor.flush(zlib.Z_FINISH if last else zlib.Z_FULL_FLUSH)
        out.append(piece)
        sizes.append(len(piece))
    return b"".join(out), sizes


def many_entries_archive(path):
    """The archive; the mean size of its entries."""
    total = 0
    with open(path, "wb") as archive:
        directory = []
        for index in range(ENTRIES):
            name = b"d%03d/ledger%05d.txt" % (index // 1024, index)
            data = b"ledger %05d;QEL 6.2;customer %d\r\n" % (index, index * 7919 % 100003) * 3
            total += len(data)
            packed, sizes = segments(data, 4096, 6)
            crc = zlib.crc32(data)
            offset = archive.tell()
            archive.write(local_header(name, crc, len(packed), len(data)) + packed)
            directory.append(central_header(name, crc, len(packed), len(data), offset, segment_field(4096, sizes)))
        start = archive.tell()
        written = b"".join(reversed(directory))
        archive.write(written + end_record(ENTRIES, len(written), start))
    return total // ENTRIES


def large_entry_archive(path, data, segment_bytes):
    packed, sizes = segments(data, segment_bytes, 1)
    name = b"qel62pls.cab"
    crc = zlib.crc32(data)
    central = central_header(name, crc, len(packed), len(data), 0, segment_field(segment_bytes, sizes))
    with open(path, "wb") as archive:
        archive.write(local_header(name, crc, len(packed), len(data)) + packed)
        archive.write(central + end_record(1, len(central), 30 + len(name) + len(packed)))


def mixed_data(mib):
    generator = random.Random(62)
    text = b"".join(b"Customer %d;QEL 6.2plus;ledger total %d\r\n" % (i, i * 31) for i in range(30000))
    blocks = []
    for index in range(mib):
        blocks.append(generator.randbytes(1 << 20) if index % 2 else (text * 2)[: 1 << 20])
    return b"".join(blocks)


def run_into(command, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    result = subprocess.run(command, cwd=target, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("pkunzip-bench: %s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return elapsed


def peak_kib(command, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=target, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("pkunzip-bench: %s failed: %s" % (" ".join(command), result.stderr))
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    sys.exit("pkunzip-bench: /usr/bin/time -v gave no peak")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pkunzip")
    parser.add_argument("scratch")
    parser.add_argument("results")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=256, help="size of the large entries")
    args = parser.parse_args()
    pkunzip = os.path.abspath(args.pkunzip)
    scratch = os.path.abspath(args.scratch)
    target = os.path.join(scratch, "out")

    many = os.path.join(scratch, "many.zip")
    mean_bytes = many_entries_archive(many)
    load_before = os.getloadavg()[0]
    pk_times, unzip_times = [], []
    for _ in range(args.rounds):
        pk_times.append(run_into([pkunzip, "-o", many], target))
        unzip_times.append(run_into(["unzip", "-q", "-o", many], target))
    pk, uz = statistics.median(pk_times), statistics.median(unzip_times)
    load_after = os.getloadavg()[0]

    memory_rows = [(f"{ENTRIES:,} entries of about {mean_bytes} bytes, one segment each",
                    peak_kib([pkunzip, "-o", many], target))]
    data = mixed_data(args.mib)
    for segment_mib, how in [(1, "the packer's segments, inflated on several cores"),
                             (2, "the largest segments inflated on several cores"),
                             (16, "segments above the bound: read the ordinary way")]:
        path = os.path.join(scratch, "large.zip")
        large_entry_archive(path, data, segment_mib << 20)
        memory_rows.append(("%d MiB entry, segments of %d MiB (%s)" % (args.mib, segment_mib, how),
                            peak_kib([pkunzip, "-o", path], target)))
        os.remove(path)
    shutil.rmtree(target, ignore_errors=True)

    def times(values):
        return ", ".join("%.2f" % value for value in values)

    lines = [
        f"<!-- {SECTION}:begin -->",
        "## pkunzip.exe: many entries, and its memory",
        "",
        f"Written by `scripts/bench-pkunzip.sh` on {time.strftime('%Y-%m-%d')} ({os.cpu_count()} cores, "
        f"scratch on the disk of {scratch.rsplit('/', 1)[0]}); "
        f"{args.rounds} alternating rounds each, medians, a `sync` before every run. The archive holds "
        f"{ENTRIES:,} deflated entries in 64 directories (one after the other, as `zip -r` writes them), listed in its central directory in the reverse "
        "order of their data, each with a segment table of one segment. The extractor reads the central "
        "directory header by header and matches no names, so its time grows with the entries, not with "
        "their square. The machine is shared: its load average (one minute) was "
        f"{load_before:.1f} before the timings and {load_after:.1f} after them, so the two extractors "
        "alternate and only their ratio counts.",
        "",
        "| run | median | rounds (s) |",
        "|---|---|---|",
        f"| `pkunzip.exe -o` | {pk:.2f} s | {times(pk_times)} |",
        f"| `unzip -q -o` | {uz:.2f} s | {times(unzip_times)} |",
        f"| ratio | {pk / uz:.2f} (target ≤ 1.2: {'met' if pk / uz <= 1.2 else 'missed'}) | |",
        "",
        "Peak resident memory of `pkunzip.exe -o` (`/usr/bin/time -v`; target under 64 MiB for any archive):",
        "",
        "| archive | peak |",
        "|---|---|",
    ]
    for label, kib in memory_rows:
        lines.append(f"| {label} | {kib / 1024:.1f} MiB |")
    lines += [
        "",
        "Each inflating thread (at most 8) holds a compressed and an inflated segment, so segments of at most "
        "2 MiB bound the parallel path to 32 MiB; a table of larger segments does not fit and the entry is read "
        "through libarchive in one stream, in a few hundred KiB. The central directory is read through a buffer "
        "of 256 KiB whatever its size.",
        f"<!-- {SECTION}:end -->",
    ]
    section = "\n".join(lines) + "\n"
    with open(args.results, encoding="utf-8") as results:
        text = results.read()
    with open(args.results, "w", encoding="utf-8") as results:
        results.write(splice(text, SECTION, section, None))
    print(section, end="")


if __name__ == "__main__":
    main()
