#!/usr/bin/env python3
"""Draws the language mod's 52 built-in Cyrillic letters once, as rows of
one-bit pixels, from DejaVu Sans at 12 pixels through FreeType.

Usage: draw_vn_cyrillic.py OUTPUT.txt [SHEET.png]

Each letter is rendered with antialiasing, thresholded to one bit, squeezed
sideways until its ink fits the letter's advance (ink in columns 1 to
advance - 2, leaving the column after it to the shadow), made lower when a
capital's mark would leave the cell, and set on the baseline (row 8). OUTPUT is the data file read by
tools/gen_vn_cyrillic_letters.py; the sheet (optional, for review) shows every
cell enlarged with its shadow. The rows are committed; run this again only to
redraw the letters.
"""
import sys
import zlib
import struct

import freetype
import numpy as np

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FIRST_CODE = 188
LETTERS = [0x0411, 0x0413, 0x0414, 0x0416, 0x0417, 0x0418, 0x0419, 0x041B, 0x041F, 0x0423, 0x0424,
           0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
           0x0431, 0x0432, 0x0433, 0x0434, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
           0x043C, 0x043D, 0x043F, 0x0442, 0x0444, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A,
           0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0404, 0x0490, 0x0454, 0x0491, 0x040E, 0x045E]
ADVANCES = [7, 7, 9, 11, 7, 8, 8, 8, 8, 8, 9, 9, 8, 9, 10, 9, 10, 7, 7, 10, 8,
            7, 7, 6, 8, 9, 6, 7, 7, 7, 7, 9, 7, 7, 7, 9, 8, 7, 9, 10, 8, 9, 7, 7, 9, 7,
            7, 7, 7, 6, 8, 7]
BASELINE = 8  # the last row of a letter without descender
THRESHOLD = 96


def render(face, letter, squeeze, lower):
    face.set_transform(freetype.Matrix(int(squeeze * 0x10000), 0, 0, int(lower * 0x10000)), freetype.Vector(0, 0))
    face.load_char(chr(letter), freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    g = face.glyph
    bm = g.bitmap
    img = np.array(bm.buffer, dtype=np.uint8).reshape(bm.rows, bm.pitch)[:, :bm.width] if bm.rows else \
        np.zeros((0, 0), np.uint8)
    return img >= THRESHOLD, g.bitmap_top


def draw(face, letter, advance):
    squeeze, lower = 1.0, 1.0
    while True:
        ink, top = render(face, letter, squeeze, lower)
        cols = np.where(ink.any(axis=0))[0]
        rows = np.where(ink.any(axis=1))[0]
        if len(cols) and cols[-1] - cols[0] + 1 > advance - 2:
            squeeze -= 0.02
        elif len(rows) and BASELINE + 1 - top + rows[0] < 0:
            lower -= 0.02  # a capital's mark above the cell: make the letter lower
        else:
            break
    cell = np.zeros((12, 12), dtype=bool)
    if len(cols):
        rows = np.where(ink.any(axis=1))[0]
        ink = ink[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]
        y = BASELINE + 1 - top + rows[0]
        for r in range(ink.shape[0]):
            if 0 <= y + r < 12:
                cell[y + r, 1:1 + ink.shape[1]] = ink[r]
    return [int(sum(1 << x for x in range(12) if cell[y, x])) for y in range(12)]


def sheet(path, cells):
    scale, per_row = 4, 13
    h = (len(cells) + per_row - 1) // per_row
    pic = np.full((h * 13 * scale, per_row * 13 * scale, 3), 255, np.uint8)
    for n, rows in enumerate(cells):
        ink = np.array([[(r >> x) & 1 for x in range(12)] for r in rows], bool)
        shade = np.zeros_like(ink)
        shade[1:, 1:] = ink[:-1, :-1] & ~ink[1:, 1:]
        oy, ox = (n // per_row) * 13 * scale, (n % per_row) * 13 * scale
        block = np.full((12, 12, 3), 230, np.uint8)
        block[shade] = (150, 150, 220)
        block[ink] = (0, 0, 0)
        pic[oy:oy + 12 * scale, ox:ox + 12 * scale] = block.repeat(scale, 0).repeat(scale, 1)
    raw = b"".join(b"\0" + row.tobytes() for row in pic)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", pic.shape[1], pic.shape[0], 8, 2, 0, 0, 0))
                 + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    face = freetype.Face(FONT)
    face.set_pixel_sizes(0, 12)
    cells = [draw(face, letter, adv) for letter, adv in zip(LETTERS, ADVANCES)]
    lines = ["# The language mod's built-in Cyrillic letters, drawn by tools/draw_vn_cyrillic.py",
             "# from DejaVu Sans at 12 pixels; read by tools/gen_vn_cyrillic_letters.py.",
             "# CODE ADVANCE then 12 rows top to bottom in hexadecimal; bit x is column x."]
    for n, rows in enumerate(cells):
        lines.append("%d %2d  %s   # U+%04X" % (FIRST_CODE + n, ADVANCES[n], " ".join("%03X" % r for r in rows),
                                               LETTERS[n]))
    with open(argv[1], "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
    if len(argv) == 3:
        sheet(argv[2], cells)


if __name__ == "__main__":
    main(sys.argv)
