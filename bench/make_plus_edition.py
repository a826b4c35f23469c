#!/usr/bin/env python3
"""Writes a plus edition of a given size for timing the upgrade.

    make_plus_edition.py DIR MIB
    make_plus_edition.py DIR MIB --small-files N --small-kib LOW-HIGH
    make_plus_edition.py DIR --flat N --file-bytes B

DIR is made afresh (it must not exist). Its files add up to exactly MIB MiB:
a few large files and many small ones spread over sub-directories, about
half of the bytes text-like (deflate shrinks them to about a fifth) and half
random (deflate cannot shrink them, like the pictures and archives a product
ships), and the marker file qel.mgm that the installer judges an upgrade by.
With --small-files, exactly N small files of LOW to HIGH KiB, the rest of the
bytes in the large files. With --flat, N files of B bytes each in one
directory (help/) and the marker, half text-like and half random.
The same arguments always give the same files.
"""
import argparse
import os
import random
import sys

MIB = 1 << 20
LARGE_FILES = 4  # two text-like, two random
LARGE_SHARE = 0.7  # of the bytes; the rest are the small files
SMALL_MIN = 1 << 10
SMALL_MAX = 64 << 10
FILES_PER_DIRECTORY = 150

WORDS = (
    "ledger account balance invoice customer supplier payment journal entry period "
    "total amount debit credit tax rate report summary quarter year month date "
    "number name address city code status open closed posted pending reference "
    "QEL V6.2 plus edition record field value table index key sort print export"
).split()


def text_pool(generator, size):
    """Word text with line ends, the kind of bytes help files and reports hold."""
    words = generator.choices(WORDS, k=size // 5)
    lines = []
    for start in range(0, len(words), 12):
        lines.append(" ".join(words[start:start + 12]))
    pool = ("\r\n".join(lines)).encode("ascii")
    while len(pool) < size:
        pool += pool
    return pool[:size]


def write_text_like(path, size, pool, generator):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            count = min(left, 64 << 10)
            start = generator.randrange(0, len(pool) - count)
            out.write(pool[start:start + count])
            left -= count


def write_random(path, size):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            count = min(left, 4 * MIB)
            out.write(os.urandom(count))
            left -= count


def write_flat(directory, files, file_bytes):
    generator = random.Random(files * 7919 + file_bytes)
    pool = text_pool(generator, 8 * MIB)
    os.makedirs(os.path.join(directory, "help"))
    for index in range(files):
        path = os.path.join(directory, "help", f"topic{index:05d}.{'hlp' if index % 2 == 0 else 'bin'}")
        if index % 2 == 0:
            write_text_like(path, file_bytes, pool, generator)
        else:
            write_random(path, file_bytes)
    with open(os.path.join(directory, "qel.mgm"), "wb") as out:
        out.write(b"QEL V6.2plus\r\n")
    print(f"{directory}: {files} files of {file_bytes} bytes in one directory, and qel.mgm")


def main():
    parser = argparse.ArgumentParser(description="Writes a plus edition for timing the upgrade.")
    parser.add_argument("directory")
    parser.add_argument("mib", nargs="?", type=int)
    parser.add_argument("--small-files", type=int)
    parser.add_argument("--small-kib", default=f"{SMALL_MIN >> 10}-{SMALL_MAX >> 10}")
    parser.add_argument("--flat", type=int)
    parser.add_argument("--file-bytes", type=int, default=2048)
    arguments = parser.parse_args()
    directory = arguments.directory
    if arguments.flat is not None:
        if arguments.flat < 1 or arguments.file_bytes < 1:
            sys.exit("make_plus_edition: --flat and --file-bytes must be at least 1")
        os.makedirs(directory)  # fails when it exists
        write_flat(directory, arguments.flat, arguments.file_bytes)
        return
    if arguments.mib is None:
        sys.exit("usage: make_plus_edition.py DIR MIB [--small-files N --small-kib LOW-HIGH]")
    mib = arguments.mib
    low, high = (int(part) << 10 for part in arguments.small_kib.split("-", 1))
    if mib < 1 or mib >= 2047:
        sys.exit("make_plus_edition: MIB must be 1 to 2046: the installer's records hold less than 2 GiB")
    os.makedirs(directory)  # fails when it exists, so nothing of the caller's is overwritten
    generator = random.Random(mib)
    pool = text_pool(generator, 8 * MIB)

    marker = b"QEL V6.2plus\r\n"
    total = mib * MIB - len(marker)
    with open(os.path.join(directory, "qel.mgm"), "wb") as out:
        out.write(marker)

    if arguments.small_files is not None:
        # The small files' sizes are drawn first; the large ones take the rest.
        sizes = [generator.randint(low, high) for _ in range(arguments.small_files)]
        large_each = (total - sum(sizes)) // LARGE_FILES
        if large_each < 0 or not sizes:
            sys.exit("make_plus_edition: the small files alone exceed MIB, or there are none")
        sizes[-1] += total - sum(sizes) - large_each * LARGE_FILES  # the bytes the division left
    else:
        sizes = None
        large_each = int(total * LARGE_SHARE) // LARGE_FILES
    for index in range(LARGE_FILES):
        path = os.path.join(directory, "data", f"big{index}.dat")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if index % 2 == 0:
            write_text_like(path, large_each, pool, generator)
        else:
            write_random(path, large_each)
    left = total - large_each * LARGE_FILES

    count = 0
    while left > 0:
        size = min(left, sizes[count] if sizes is not None and count < len(sizes) else generator.randint(low, high))
        folder = os.path.join(directory, f"lib{count // FILES_PER_DIRECTORY:03d}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"file{count:05d}.{'hlp' if count % 2 == 0 else 'bin'}")
        if count % 2 == 0:
            write_text_like(path, size, pool, generator)
        else:
            write_random(path, size)
        left -= size
        count += 1
    print(f"{directory}: {mib} MiB in {count + LARGE_FILES + 1} files")


if __name__ == "__main__":
    main()
