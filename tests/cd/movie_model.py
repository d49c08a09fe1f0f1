#!/usr/bin/env python3
"""A second, independent model of the movie decoder, for differential tests.

Usage: movie_model.py QUANT_DATA INPUT OUTPUT

QUANT_DATA is the default intra quantiser matrix in natural order (the
build's data file). INPUT is a series of requests, each: u32 size, then
size + 1 little-endian u32 words (the command word first). Every request is
fed to a fresh model of the decoder's input in order, the tables carrying over
from one request to the next, starting from the defaults. OUTPUT gets, per
request: i32 error, u32 byte count, then the decoded bytes (none for requests
that do not decode, or that failed).
"""
import math
import struct
import sys

import numpy as np


def zigzag():
    order = []
    for s in range(15):
        cells = [(r, s - r) for r in range(8) if 0 <= s - r < 8]
        if s % 2 == 0:
            cells.reverse()  # even diagonals run from bottom left to top right
        order.extend(r * 8 + c for r, c in cells)
    return order


SCAN = zigzag()


def default_tables(quant_path):
    natural = []
    with open(quant_path, encoding="utf-8") as fh:
        for line in fh:
            natural.extend(int(w) for w in line.split("#", 1)[0].split())
    assert len(natural) == 64
    iq = [natural[SCAN[k]] for k in range(64)]
    iq[0] = 2
    dct = []
    for u in range(8):
        cu = 1 / math.sqrt(2) if u == 0 else 1.0
        for x in range(8):
            dct.append(math.floor(cu * math.cos((2 * x + 1) * u * math.pi / 16) * 32768))
    return list(iq), list(iq), dct


def sext10(h):
    v = h & 0x3FF
    return v - 0x400 if v & 0x200 else v


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


class Model:
    def __init__(self, quant_path):
        self.iq_y, self.iq_c, self.dct = default_tables(quant_path)

    def block(self, halves, pos, quant, scale):
        """(result, new position, samples): result 1, 0 (no data) or -1."""
        n = len(halves)
        while pos < n and halves[pos] == 0xFE00:
            pos += 1
        if pos >= n:
            return 0, pos, None
        first = halves[pos]
        pos += 1
        q = first >> 10
        coef = [0] * 64
        dc = sext10(first)
        if q:
            coef[SCAN[0]] = clamp(dc * quant[0], -1024, 1023)
        else:
            coef[0] = clamp(dc * 2, -1024, 1023)
        k = 0
        while k != 63:
            if pos >= n:
                return -1, pos, None
            h = halves[pos]
            pos += 1
            k += (h >> 10) + 1
            if k > 63:
                break
            v = sext10(h)
            if q:
                coef[SCAN[k]] = clamp((q * v * quant[k] + 4) // 8, -1024, 1023)
            else:
                coef[k] = clamp(v * 2, -1024, 1023)
        a = np.array(coef, dtype=np.int64).reshape(8, 8)
        for _ in range(2):
            # out[y][x] = sum over u of in[u][y] * S[u][x]
            a = (a.T @ scale + 4095) // 8192
        low = a & 0x1FF
        return 1, pos, np.where(low >= 256, low - 512, low).reshape(64)

    def decode(self, command, data):
        depth = (command >> 27) & 3
        signed = (command >> 26) & 1
        bit15 = (command >> 25) & 1
        halves = []
        for w in data:
            halves.append(w & 0xFFFF)
            halves.append(w >> 16)
        scale = np.array([d >> 3 for d in self.dct], dtype=np.int64).reshape(8, 8)
        out = bytearray()
        pos = 0
        colour = depth >= 2
        while True:
            r, pos, first = self.block(halves, pos, self.iq_c if colour else self.iq_y, scale)
            if r == 0:
                return 0, out
            if r < 0:
                return -1, out
            blocks = [first]
            if colour:
                for i in range(5):
                    r, pos, b = self.block(halves, pos, self.iq_c if i == 0 else self.iq_y, scale)
                    if r != 1:
                        return -1, out
                    blocks.append(b)
                out += self.colour(blocks, depth, signed, bit15)
            else:
                out += self.mono(first, depth, signed)

    @staticmethod
    def byte(v, signed):
        c = clamp(int(v), -128, 127)
        return (c & 0xFF) if signed else ((c & 0xFF) ^ 0x80)

    def mono(self, samples, depth, signed):
        bs = [self.byte(v, signed) for v in samples]
        if depth == 1:
            return bytes(bs)
        return bytes((bs[2 * i] >> 4) | ((bs[2 * i + 1] >> 4) << 4) for i in range(32))

    def colour(self, blocks, depth, signed, bit15):
        cr, cb = blocks[0], blocks[1]
        out = bytearray()
        for y in range(16):
            for x in range(16):
                quad = (y // 8) * 2 + (x // 8)
                lum = int(blocks[2 + quad][(y % 8) * 8 + x % 8])
                c = (y // 2) * 8 + x // 2
                r = lum + (359 * int(cr[c]) + 128) // 256
                g = lum + (-88 * int(cb[c]) - 183 * int(cr[c]) + 128) // 256
                b = lum + (454 * int(cb[c]) + 128) // 256
                if depth == 2:
                    out += bytes((self.byte(r, signed), self.byte(g, signed), self.byte(b, signed)))
                else:
                    px = 0
                    for i, ch in enumerate((r, g, b)):
                        u = clamp(ch, -128, 127) + 128
                        five = 31 if u > 251 else (u + 4) >> 3
                        if signed:
                            five ^= 0x10
                        px |= five << (5 * i)
                    if bit15:
                        px |= 0x8000
                    out += struct.pack("<H", px)
        return out

    def feed(self, size, words):
        command = words[0]
        data = words[1:]
        kind = command >> 29
        if kind == 1:
            count = command & 0xFFFF
            if size < count:
                return -1, b""
            err, out = self.decode(command, data[:count])
            return err, (bytes(out) if err == 0 else b"")
        if kind == 2:
            need = 32 if command & 1 else 16
            if size < need:
                return -1, b""
            raw = b"".join(struct.pack("<I", w) for w in data[:need])
            self.iq_y = list(raw[:64])
            if command & 1:
                self.iq_c = list(raw[64:128])
            return 0, b""
        if kind == 3:
            if size < 32:
                return -1, b""
            raw = b"".join(struct.pack("<I", w) for w in data[:32])
            self.dct = list(struct.unpack("<64h", raw))
            return 0, b""
        return 0, b""


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    model = Model(argv[1])
    blob = open(argv[2], "rb").read()
    at = 0
    result = bytearray()
    while at < len(blob):
        (size,) = struct.unpack_from("<I", blob, at)
        at += 4
        words = list(struct.unpack_from("<%dI" % (size + 1), blob, at))
        at += 4 * (size + 1)
        err, out = model.feed(size, words)
        result += struct.pack("<iI", err, len(out)) + out
    with open(argv[3], "wb") as fh:
        fh.write(result)


if __name__ == "__main__":
    main(sys.argv)
