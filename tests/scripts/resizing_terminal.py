#!/usr/bin/env python3
"""A terminal that honours the request to resize its text area, as xterm does
where its window operations are allowed: PROGRAM runs on a pseudo-terminal of
COLUMNS x ROWS inside this one, and when it writes CSI 8 ; rows ; columns t
its pseudo-terminal takes that size (and it gets SIGWINCH). Everything else
passes through both ways; the terminal this runs in must be as large as the
program will ask for. Exits with the program's exit status.

    resizing_terminal.py COLUMNS ROWS PROGRAM [ARGUMENT...]
"""
import fcntl
import os
import re
import select
import struct
import sys
import termios
import tty

RESIZE = re.compile(rb"\x1b\[8;(\d+);(\d+)t")


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    master, slave = os.openpty()
    set_size(slave, columns, rows)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvp(sys.argv[3], sys.argv[3:])
    os.close(slave)
    saved = termios.tcgetattr(0) if os.isatty(0) else None
    if saved is not None:
        tty.setraw(0)
    pending = b""
    try:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if 0 in ready:
                typed = os.read(0, 1024)
                if typed:
                    os.write(master, typed)
            if master in ready:
                try:
                    shown = os.read(master, 65536)
                except OSError:
                    shown = b""
                if not shown:
                    break
                os.write(1, shown)
                # A request may come in two reads: the tail of this one is kept.
                data = pending + shown
                done = 0
                for match in RESIZE.finditer(data):
                    set_size(master, int(match.group(2)), int(match.group(1)))
                    done = match.end()
                pending = data[max(done, len(data) - 16):]
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
