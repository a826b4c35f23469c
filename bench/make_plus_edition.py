#!/usr/bin/env python3
"""Writes a plus edition of a given size for timing the upgrade.

    make_plus_edition.py DIR MIB

DIR is made afresh (it must not exist). Its files add up to exactly MIB MiB:
a few large files and many small ones spread over sub-directories, about
half of the bytes text-like (deflate shrinks them to about a fifth) and half
random (deflate cannot shrink them, like the pictures and archives a product
ships), and the marker file qel.mgm that the installer judges an upgrade by.
The same MIB always gives the same files.
"""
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


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_plus_edition.py DIR MIB")
    directory, mib = sys.argv[1], int(sys.argv[2])
    if mib < 1 or mib >= 2047:
        sys.exit("make_plus_edition: MIB must be 1 to 2046: the installer's records hold less than 2 GiB")
    os.makedirs(directory)  # fails when it exists, so nothing of the caller's is overwritten
    generator = random.Random(mib)
    pool = text_pool(generator, 8 * MIB)

    marker = b"QEL V6.2plus\r\n"
    total = mib * MIB - len(marker)
    with open(os.path.join(directory, "qel.mgm"), "wb") as out:
        out.write(marker)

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
        size = min(left, generator.randint(SMALL_MIN, SMALL_MAX))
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
