"""The console's movie frame bitstream: run-length blocks to a frame the
game's bitstream decoder turns back into the movie decoder's words.

    encode_frame(blocks, version, qscale) -> bytes
    frame_words(blocks, version, qscale) -> [u16]

blocks: the frame's macroblocks in the order the decoder takes them, each a
list of six blocks Cr, Cb, Y1, Y2, Y3, Y4; a block is (dc, pairs):
  dc     the 10-bit DC value the decoder writes, as a signed number: -512 to
         510 in version 2 (511, 0x1FF, is the frame's end code), in version 3
         a multiple of 4 from -512 to 508 (the stream holds dc / 4 as a
         difference from the last block of its kind: Cr, Cb, or luminance);
  pairs  the AC coefficients in zigzag order as (run, level): run zeros
         before a level of -512 to 511, not 0; at most 63 positions in all.
A pair MPEG-1 has a code for (table B.14, the codes after the first
coefficient) takes that code and its sign bit; any other takes the escape
and 16 bits (6-bit run, 10-bit level). Each block ends with the end of block
code.

version: 2 (raw DC) or 3 (MPEG-1 DC size codes); qscale 0 to 63.

encode_frame gives the header (the count of 32-bit words the frame decodes
to, the decoder command 0x3800, qscale, version), then the bitstream in
16-bit little-endian words read from their top bit, ended by the end code
(version 2: 0x1FF in 10 bits, version 3: ten ones) and zero bits up to a
multiple of 32 bits. frame_words gives the run-length words the frame decodes
to (DC words qscale << 10 | dc, coefficient words run << 10 | level, 0xFE00
ends a block), without the first u32 and the 0xFE00 words that pad them to
the header's count. Values outside these ranges raise ValueError.

The codes come from tools/data/mpeg1_vlc_tables.txt, as the build's table
does.
"""

import os
import struct

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "mpeg1_vlc_tables.txt")
COMMAND = 0x3800
END_OF_BLOCK = 0xFE00
MAX_POSITIONS = 63


def _read_codes(path=DATA):
    dc = {"dcl": {}, "dcc": {}}
    ac, special = {}, {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, code, values = words[0], words[1], [int(w) for w in words[2:]]
            if kind in dc:
                dc[kind][values[0]] = code
            elif kind == "ac":
                ac[(values[0], values[1])] = code
            else:
                special[kind] = code
    return dc["dcl"], dc["dcc"], ac, special["eob"], special["esc"]


_LUMA_DC, _CHROMA_DC, _AC, _EOB, _ESCAPE = _read_codes()


class _Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits.extend((value >> (count - 1 - n)) & 1 for n in range(count))

    def code(self, text):
        self.bits.extend(1 if c == "1" else 0 for c in text)

    def words(self):
        bits = self.bits + [0] * (-len(self.bits) % 32)
        return [int("".join(map(str, bits[at:at + 16])), 2) for at in range(0, len(bits), 16)]


def _check(blocks, version, qscale):
    if version not in (2, 3):
        raise ValueError("version %r: 2 or 3" % (version,))
    if not 0 <= qscale <= 63:
        raise ValueError("qscale %r: 0 to 63" % (qscale,))
    for m, macroblock in enumerate(blocks):
        if len(macroblock) != 6:
            raise ValueError("macroblock %d has %d blocks, not 6" % (m, len(macroblock)))
        for b, (dc, pairs) in enumerate(macroblock):
            where = "macroblock %d block %d" % (m, b)
            if version == 2 and not -512 <= dc <= 510:
                raise ValueError("%s: DC %d is not -512 to 510 (511 is the end code)" % (where, dc))
            if version == 3 and (dc % 4 or not -512 <= dc <= 508):
                raise ValueError("%s: DC %d is not a multiple of 4 from -512 to 508" % (where, dc))
            positions = 0
            for run, level in pairs:
                if not 0 <= run <= 62 or not -512 <= level <= 511 or level == 0:
                    raise ValueError("%s: no coefficient (%d, %d)" % (where, run, level))
                positions += run + 1
            if positions > MAX_POSITIONS:
                raise ValueError("%s: %d coefficient positions, at most 63" % (where, positions))


def frame_words(blocks, version, qscale):
    """The run-length words the frame decodes to, before the padding."""
    _check(blocks, version, qscale)
    out = []
    for macroblock in blocks:
        for dc, pairs in macroblock:
            out.append(qscale << 10 | (dc & 0x3FF))
            out.extend(run << 10 | (level & 0x3FF) for run, level in pairs)
            out.append(END_OF_BLOCK)
    return out


def _dc_difference(bits, table, difference):
    size = abs(difference).bit_length()
    bits.code(table[size])
    if size:
        bits.put(difference if difference > 0 else difference + (1 << size) - 1, size)


def encode_frame(blocks, version, qscale):
    """The frame: header and bitstream."""
    count = len(frame_words(blocks, version, qscale))
    bits = _Bits()
    predictors = [0, 0, 0]
    for macroblock in blocks:
        for b, (dc, pairs) in enumerate(macroblock):
            if version == 2:
                bits.put(dc & 0x3FF, 10)
            else:
                kind = min(b, 2)
                _dc_difference(bits, _CHROMA_DC if b < 2 else _LUMA_DC, dc // 4 - predictors[kind])
                predictors[kind] = dc // 4
            for run, level in pairs:
                code = _AC.get((run, abs(level)))
                if code is None:
                    bits.code(_ESCAPE)
                    bits.put(run, 6)
                    bits.put(level & 0x3FF, 10)
                else:
                    bits.code(code)
                    bits.put(1 if level < 0 else 0, 1)
            bits.code(_EOB)
    bits.put(0x1FF if version == 2 else 0x3FF, 10)
    words = bits.words()
    header = struct.pack("<4H", (count + 1) // 2, COMMAND, qscale, version)
    return header + struct.pack("<%dH" % len(words), *words)
