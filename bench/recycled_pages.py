#!/usr/bin/env python3
"""Whether handing a finished temporary's pages back to the kernel pays.

    recycled_pages.py DIRECTORY MIB ROUNDS

The upgrade writes a temporary (say qel62pls.cod), reads it once more and
then writes the next file (qel62pls.zip) while the temporary stays until the
end. Each round times, in alternating order, the two ways of going on:

  kept:      write A, write B, remove A, sync
  handed back: write A, fdatasync A and posix_fadvise(DONTNEED) A, write B,
             remove A, sync

both A and B of MIB MiB, written in 1 MiB pieces into DIRECTORY (on the
file system to be measured). Handing back pays where its column is the
smaller; the DONTNEED of a written-back file frees its pages, so that B can
be written into them instead of fresh ones, but A is then written to the disk,
which the upgrade otherwise never does (it is removed before the final sync).
Prints one line per way: name, median seconds, every round.
"""
import os
import sys
import time

PIECE = 1 << 20


def write_file(path, mib, piece):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        for _ in range(mib):
            os.write(descriptor, piece)
    finally:
        os.close(descriptor)


def hand_back(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fdatasync(descriptor)
        os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(descriptor)


def one_round(directory, mib, piece, handing_back):
    first = os.path.join(directory, "temporary")
    second = os.path.join(directory, "next")
    os.sync()
    start = time.monotonic()
    write_file(first, mib, piece)
    if handing_back:
        hand_back(first)
    write_file(second, mib, piece)
    os.unlink(first)
    os.sync()
    seconds = time.monotonic() - start
    os.unlink(second)
    os.sync()
    return seconds


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: recycled_pages.py DIRECTORY MIB ROUNDS")
    directory, mib, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    piece = os.urandom(PIECE)
    times = {False: [], True: []}
    for round_number in range(rounds):
        order = (False, True) if round_number % 2 == 0 else (True, False)
        for handing_back in order:
            times[handing_back].append(one_round(directory, mib, piece, handing_back))
    for handing_back, name in ((False, "kept"), (True, "handed_back")):
        values = times[handing_back]
        print(f"{name}\t{median(values):.3f}\t{' '.join(f'{v:.3f}' for v in values)}")


if __name__ == "__main__":
    main()
