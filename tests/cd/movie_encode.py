#!/usr/bin/env python3
"""Writes a small movie file of random frames and the same frames as decoder
run-length streams, for cross-checks against an outside decoder.

Usage: movie_encode.py OUT_DIR WIDTH HEIGHT FRAMES SEED

OUT_DIR/movie.bin: raw 2352-byte sectors. Each frame is split over sectors of
2016 data bytes; each sector's user data starts with a 32-byte header
(0x0160, 0x8001, sector index, sector count, frame number, frame bytes,
width, height, all little-endian) followed by the chunk. A frame is the
version-2 layout: halfwords count, 0x3800, quantiser, 2, then the bitstream as
16-bit little-endian words read from the top bit. Every coefficient is an
escape (000001, 6-bit run, 10-bit level), each block starts with its 10-bit
DC value and ends with the end-of-block code 10.

OUT_DIR/colour.rl and OUT_DIR/mono.rl: per frame, u32 word count and then
the words of a decode request (command word first): the colour stream holds
every macroblock as Cr, Cb, Y1, Y2, Y3, Y4, the mono stream only the four
luma blocks of each macroblock. Macroblocks go column by column (top to
bottom, then left to right), the order the movie frames use.

Every block is chosen so that its exact inverse transform stays well inside
-128..127, so no decoder has to clamp.
"""
import math
import random
import struct
import sys

import numpy as np

SECTOR = 2352
CHUNK = 2016


def zigzag():
    order = []
    for s in range(15):
        cells = [(r, s - r) for r in range(8) if 0 <= s - r < 8]
        if s % 2 == 0:
            cells.reverse()
        order.extend(r * 8 + c for r, c in cells)
    return order


SCAN = zigzag()
# The standard default intra matrix, natural order, with the DC weight 2.
NATURAL_QUANT = [
    8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
]
BASIS = np.array([[(1 / math.sqrt(2) if u == 0 else 1.0) * math.cos((2 * x + 1) * u * math.pi / 16)
                   for x in range(8)] for u in range(8)])


def spatial(coef):
    """The exact inverse transform of natural-order coefficients."""
    f = np.array(coef, dtype=float).reshape(8, 8)
    return BASIS.T @ f @ BASIS / 4


def random_block(rng, q):
    """(dc, [(run, level), ...]) whose samples stay within +-100."""
    while True:
        dc = rng.randint(-45, 45)
        coefs = [0] * 64
        coefs[0] = dc * 2
        codes = []
        k = 0
        for _ in range(rng.randint(0, 6)):
            run = rng.choice([0, 0, 1, 2, 5, rng.randint(0, 20)])
            if k + run + 1 > 63:
                break
            k += run + 1
            level = rng.choice([-3, -2, -1, 1, 2, 3])
            coefs[SCAN[k]] = (q * level * (2 if k == 0 else NATURAL_QUANT[SCAN[k]]) + 4) // 8
            codes.append((run, level))
        if np.abs(spatial(coefs)).max() <= 100:
            return dc, codes


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def words(self):
        bits = self.bits + [0] * (-len(self.bits) % 16)
        out = bytearray()
        for at in range(0, len(bits), 16):
            v = 0
            for b in bits[at:at + 16]:
                v = (v << 1) | b
            out += struct.pack("<H", v)
        return bytes(out)


def run_length(q, block):
    dc, codes = block
    halves = [(q << 10) | (dc & 0x3FF)]
    halves += [(run << 10) | (level & 0x3FF) for run, level in codes]
    halves.append(0xFE00)
    return halves


def request(command, halves):
    if len(halves) % 2:
        halves = halves + [0xFE00]
    words = [halves[i] | (halves[i + 1] << 16) for i in range(0, len(halves), 2)]
    return struct.pack("<II", len(words) + 1, command | len(words)) + struct.pack("<%dI" % len(words), *words)


def sector(lba, payload):
    s = bytearray(SECTOR)
    s[0] = 0
    s[1:11] = b"\xff" * 10
    s[11] = 0
    m, rest = divmod(lba + 150, 75 * 60)
    sec, fr = divmod(rest, 75)
    bcd = lambda v: (v // 10) << 4 | (v % 10)
    s[12:16] = bytes((bcd(m), bcd(sec), bcd(fr), 2))
    sub = bytes((1, 1, 0x48, 0))  # file, channel, submode (real-time data), coding
    s[16:20] = sub
    s[20:24] = sub
    s[24:24 + len(payload)] = payload
    return bytes(s)


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    out_dir, width, height, frames, seed = argv[1], int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5])
    rng = random.Random(seed)
    mbw, mbh = (width + 15) // 16, (height + 15) // 16
    movie = bytearray()
    colour = bytearray()
    mono = bytearray()
    lba = 0
    for frame in range(1, frames + 1):
        q = rng.randint(1, 4)
        bits = Bits()
        colour_halves = []
        mono_halves = []
        for _mx in range(mbw):
            for _my in range(mbh):
                for index in range(6):
                    block = random_block(rng, q)
                    dc, codes = block
                    bits.put(dc & 0x3FF, 10)
                    for run, level in codes:
                        bits.put(0b000001, 6)
                        bits.put(run, 6)
                        bits.put(level & 0x3FF, 10)
                    bits.put(0b10, 2)
                    rl = run_length(q, block)
                    colour_halves += rl
                    if index >= 2:
                        mono_halves += rl
        body = bits.words()
        count = (len(colour_halves) + 1) // 2
        data = struct.pack("<HHHH", count, 0x3800, q, 2) + body
        data += b"\0" * (-len(data) % 4)
        nsec = (len(data) + CHUNK - 1) // CHUNK
        for i in range(nsec):
            head = struct.pack("<HHHHIIHH", 0x0160, 0x8001, i, nsec, frame, len(data), width, height)
            head += b"\0" * (32 - len(head))
            movie += sector(lba, head + data[i * CHUNK:(i + 1) * CHUNK])
            lba += 1
        colour += request(0x30000000, colour_halves)
        mono += request(0x28000000, mono_halves)
    for name, blob in (("movie.bin", movie), ("colour.rl", colour), ("mono.rl", mono)):
        with open("%s/%s" % (out_dir, name), "wb") as fh:
            fh.write(blob)


if __name__ == "__main__":
    main(sys.argv)
