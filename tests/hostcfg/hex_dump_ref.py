#!/usr/bin/env python3
"""Writes the crash report's hex dump of the bytes on standard input.

  hex_dump_ref.py FIRST_OFFSET   (hexadecimal)

Lines of 32 bytes: the offset in four or more upper-case hex digits, a colon,
then each byte as two upper-case hex digits separated by single spaces; every
line ends with CR LF. Written independently of the program's own formatting,
so that the test compares two separate readings of the layout.
"""
import sys


def dump(data, first):
    rows = []
    for start in range(0, len(data), 32):
        chunk = data[start:start + 32]
        rows.append("%04X: " % (first + start) + " ".join("%02X" % b for b in chunk) + "\r\n")
    return "".join(rows)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: hex_dump_ref.py FIRST_OFFSET\n")
        return 2
    first = int(sys.argv[1], 16)
    data = sys.stdin.buffer.read()
    sys.stdout.buffer.write(dump(data, first).encode("ascii"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
