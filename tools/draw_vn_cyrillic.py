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
import os
import sys
import zlib
import struct

import freetype
import numpy as np

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FIRST_CODE = 188
CODE_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "vn_text_unicode.txt")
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


def letters():
    """The code points of codes 188 to 239, from the game text code table."""
    values = []
    with open(CODE_TABLE, encoding="utf-8") as fh:
        for line in fh:
            values += [int(w, 0) for w in line.split("#", 1)[0].split()]
    return values[FIRST_CODE:FIRST_CODE + len(ADVANCES)]


def main(argv):
    if len(argv) not in (2, 3):
        raise SystemExit(__doc__)
    code_points = letters()
    face = freetype.Face(FONT)
    face.set_pixel_sizes(0, 12)
    cells = [draw(face, letter, adv) for letter, adv in zip(code_points, ADVANCES)]
    lines = ["# The language mod's built-in Cyrillic letters, drawn by tools/draw_vn_cyrillic.py",
             "# from DejaVu Sans at 12 pixels; read by tools/gen_vn_cyrillic_letters.py.",
             "# CODE ADVANCE then 12 rows top to bottom in hexadecimal; bit x is column x."]
    for n, rows in enumerate(cells):
        lines.append("%d %2d  %s   # U+%04X" % (FIRST_CODE + n, ADVANCES[n], " ".join("%03X" % r for r in rows),
                                               code_points[n]))
    with open(argv[1], "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")
    if len(argv) == 3:
        sheet(argv[2], cells)


if __name__ == "__main__":
    main(sys.argv)
