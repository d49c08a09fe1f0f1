"""A model of the movie frame bitstream decoder, bit by bit: each code is
found by reading one bit at a time until the bits read are one of the MPEG-1
codes in tools/data/mpeg1_vlc_tables.txt, without the build's lookup table.

decode(frame, bounded) -> (result, halfwords)
  result 0 with the words after the frame's first u32 (padded with 0xFE00 to
  the header's count), or -1 with None: more words than the header's count,
  or (bounded) a bit taken past the frame's last whole 16-bit word.
  Unbounded, the frame is taken to go on with zero bits.

Where the bits are no code, the model does what the build's table makes the
decoder do: a DC size that is no code is size 0 and takes no bits; twelve
zeros where a coefficient code belongs give the word 0 and take eight bits.
"""

import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tools", "data", "mpeg1_vlc_tables.txt")

END_OF_BLOCK = 0xFE00
LONG_PREFIX = 8
WINDOW = 13


def read_codes(path=DATA):
    luma, chroma, coefficient = {}, {}, {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, code, values = words[0], words[1], [int(w) for w in words[2:]]
            if kind == "dcl":
                luma[code] = values[0]
            elif kind == "dcc":
                chroma[code] = values[0]
            elif kind == "ac":
                coefficient[code] = ("pair", values[0], values[1])
            elif kind == "eob":
                coefficient[code] = ("eob",)
            elif kind == "esc":
                coefficient[code] = ("escape",)
    return luma, chroma, coefficient


LUMA, CHROMA, COEFFICIENT = read_codes()
LONGEST = max(len(c) for c in COEFFICIENT) + 1


class OutOfBits(Exception):
    pass


class OutputFull(Exception):
    pass


class Reader:
    def __init__(self, stream, bounded):
        self.bits = "".join(format(w, "016b") for w in stream)
        self.bounded = bounded
        self.at = 0

    def peek(self, n):
        text = self.bits[self.at:self.at + n]
        return text + "0" * (n - len(text))

    def take(self, n):
        if self.bounded and self.at + n > len(self.bits):
            raise OutOfBits()
        text = self.peek(n)
        self.at += n
        return text

    def code(self, codes, longest):
        """The code at the reading point, found bit by bit, or None."""
        for n in range(1, longest + 1):
            if self.peek(n) in codes:
                return self.peek(n)
        return None


def decode(frame, bounded=True):
    if len(frame) < 8:
        return -1, None
    count, _command, qscale, version = struct.unpack_from("<4H", frame)
    stream = struct.unpack_from("<%dH" % ((len(frame) - 8) // 2), frame, 8)
    bits = Reader(stream, bounded)
    capacity = 2 * count
    quant = (qscale << 10) & 0xFFFF
    out = []

    def write(word):
        if len(out) >= capacity:
            raise OutputFull()
        out.append(word & 0xFFFF)

    block, predictors = (1 if version >= 3 else 0), [0, 0, 0]
    try:
        while True:
            if block == 0:
                if bits.peek(10) == "0111111111":
                    break
                write(quant | int(bits.take(10), 2))
            else:
                if bits.peek(10) == "1" * 10:
                    break
                table = CHROMA if block <= 2 else LUMA
                code = bits.code(table, 8)
                size = 0
                if code is not None:
                    bits.take(len(code))
                    size = table[code]
                difference = 0
                if size:
                    value = int(bits.take(size), 2)
                    difference = value if value >> (size - 1) else value - ((1 << size) - 1)
                kind = block - 1 if block <= 2 else 2
                predictors[kind] += difference
                write(quant | ((predictors[kind] * 4) & 0x3FF))
                block = 1 if block == 6 else block + 1
            while True:
                code = bits.code(COEFFICIENT, LONGEST - 1)
                if code is None:
                    # No code: eight zeros, then whatever follows.
                    bits.take(LONG_PREFIX)
                    write(0)
                    continue
                what = COEFFICIENT[code]
                if what[0] == "eob":
                    bits.take(len(code))
                    write(END_OF_BLOCK)
                    break
                if what[0] == "escape":
                    bits.take(len(code))
                    write(int(bits.take(16), 2))
                    continue
                _, run, level = what
                bits.take(len(code))
                sign = bits.take(1)
                write(run << 10 | ((-level if sign == "1" else level) & 0x3FF))
    except (OutOfBits, OutputFull):
        return -1, None
    return 0, out + [END_OF_BLOCK] * (capacity - len(out))
