#!/usr/bin/env python3
"""Reference CRC of the save block's checksum, from Python's own CRC code.

Writes COUNT random buffers (fixed seed, 0 to 65535 bytes each) to OUT, each
as a little-endian u32 length followed by its bytes, and prints the CRC-16 of
each buffer on its own line in hex: CRC-16/XMODEM started at 0xFFFF and
complemented at the end (binascii.crc_hqx(b, 0xFFFF) ^ 0xFFFF).
"""
import argparse
import binascii
import random
import struct
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=0x5A7E)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "wb") as out:
        for n in range(args.count):
            # A few fixed sizes at the edges, the rest anywhere in range.
            size = [0, 1, 2, 65535][n] if n < 4 else rng.randrange(0, 65536)
            data = rng.randbytes(size)
            out.write(struct.pack("<I", size))
            out.write(data)
            sys.stdout.write("%04x\n" % (binascii.crc_hqx(data, 0xFFFF) ^ 0xFFFF))
    return 0


if __name__ == "__main__":
    sys.exit(main())
