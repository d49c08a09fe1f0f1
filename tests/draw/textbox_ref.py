#!/usr/bin/python3
"""Dialogue textboxes in video memory. textbox_vram_driver runs dialogue frames
(a bottom box with the backdrop, colours, a number, the player's name and a
choice whose cursor moved down; a box in a rectangle; a framed box) and draws
what the last frame linked with the software rasterizer. The same boxes are
laid out here from the dialogue font's built-in spacing table (the table file
the game's table is generated from) and the written rules of the boxes, and
drawn with the Python reference rasterizer. The two command streams and the
two video memories must be identical, and the drawing must cover a fair part
of the screen, so that a blank run fails.

The framed box's window frame is drawn by the window primitives: its records
are taken from the driver's stream as they are (the primitives have their
own differential) and drawn here in their place, under the letters.

Usage: textbox_ref.py --driver PATH [--keep DIR]
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "raster_diff"))

import ref_raster  # noqa: E402
import vram_check  # noqa: E402

MIN_DRAWN_PIXELS = 3000

# The dialogue font's places: texture x, y and palette x, y of pages 0 to 3.
PLACES = [(320, 0, 320, 252), (832, 0, 768, 501), (896, 0, 768, 502), (768, 480, 768, 503)]

# ASCII of the font codes 0 to 76.
LETTERS = ("0123456789+-\0\0% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'."
           "abcdefghijklmnopqrstuvwxyz:,/")


def spacing_table():
    table = {}
    with open(os.path.join(ROOT, "tools", "data", "text_layout_tables.txt")) as f:
        for line in f:
            w = line.split()
            if w and w[0] == "spacing":
                table[int(w[1])] = (int(w[2]), int(w[3]))
    return table


SPACING = spacing_table()


def code(c):
    return LETTERS.index(c)


def text(s):
    return [code(c) for c in s]


def tpage(x, y, abr=1):
    return (abr << 5) | ((y & 0x100) >> 4) | ((x & 0x3FF) >> 6) | ((y & 0x200) << 2)


def clut(x, y):
    return (y << 6) | ((x >> 4) & 0x3F)


def texels(u, v, salt):
    h = (u * 0x9E37 + v * 0x7F4B + salt * 0x3D) & 0xFFFF
    h ^= h >> 7
    h = (h * 0x2C1B) & 0xFFFF
    return (h >> 5) & 0xF


def four_bit_page(width_texels, height, salt):
    u = np.arange(width_texels)[None, :]
    v = np.arange(height)[:, None]
    t = texels(u, v, salt).reshape(height, width_texels // 4, 4)
    return t[:, :, 0] | t[:, :, 1] << 4 | t[:, :, 2] << 8 | t[:, :, 3] << 12


def clut_row(row, salt):
    x = np.arange(16)
    c = (x * 0x1F3 + row * 0x2B9 + salt * 0x65) & 0xFFFF
    c = (c ^ (c >> 5)) & 0xFFFF
    c[c == 0] = 1
    c[0] = 0
    return c


def load(x, y, words):
    h, w = words.shape
    return (10, [x, y, w, h] + [int(p) for p in words.reshape(-1)])


def uploads():
    # A screen of colour under the boxes, so that the backdrop's halving shows.
    x = np.arange(320)[None, :]
    y = np.arange(240)[:, None]
    screen = ((x // 10) & 31) | (((y // 8) & 31) << 5) | ((((x + y) // 16) & 31) << 10)
    recs = [load(0, 0, screen)]
    for i, (tx, ty, px, py) in enumerate(PLACES):
        recs.append(load(tx, ty, four_bit_page(256, min(252, 512 - ty), 11 + i)))
        recs.append(load(px, py, clut_row(py, 3 + i)[None, :]))
    return recs


# -- the boxes -------------------------------------------------------------------

NAME = text("Nyra")
NUMBER = 305
BOX0 = (text("Hello there") + [0xF7] + text("A ") + [0xFB, 4] + text("red") + [0xFB, 5] +
        text(" word ") + [0xFB, 8] + [0xF7] + [0xFA] + [0xFB, 9, 2] + [0xF7] + text("Yes") +
        [0xF7] + text("No") + [0xFF])
BOX1 = text("Boxed text") + [0xF7] + text("second line") + [0xFF]
BOX2 = text("Framed") + [0xFF]
RECT1 = (40, 20, 200, 60)
RECT2 = (40, 100, 240, 40)
PRESSES = [0, 0x20]  # the second frame moves the choice cursor down


def block():
    out = [0xFF]
    for page, msg in ((1, BOX0), (2, BOX1), (3, BOX2)):
        out += [0xFE, page] + msg
    return out


def script():
    s = ["block " + " ".join(str(b) for b in block()),
         "name %d %s" % (len(NAME), " ".join(str(b) for b in NAME)),
         "movement 1",
         "open 1 0 %d" % NUMBER,
         "rect %d %d %d %d" % RECT1, "open 2 2",
         "rect %d %d %d %d" % RECT2, "open 3 1"]
    s += ["frame %d" % p for p in PRESSES]
    return s


# -- the rules ---------------------------------------------------------------------


def page_word(page):
    tx, ty, _, _ = PLACES[page]
    return 0xE1000000 | (tpage(tx, ty) & 0x9FF) | 0x200


def sprite(x, y, u, v, w, h, rgb, page, code_byte=0x64):
    _, _, px, py = PLACES[page]
    r, g, b = (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF
    return [(2, [page_word(page)]),
            (1, [code_byte << 24 | b << 16 | g << 8 | r, (y & 0xFFFF) << 16 | (x & 0xFFFF),
                 clut(px, py) << 16 | v << 8 | u, h << 16 | w])]


def lay_out(msg, pen_x, pen_y, cursor_row):
    """The letters of one box as emitted, and the cursor's place."""
    out, cursor = [], None
    x, y, start = pen_x, pen_y, pen_x
    rgb = 0x808080
    i = 0

    def letter(c, px, py):
        left, right = SPACING[c]
        out.append(sprite(px - left, py, 12 * (c % 21), 12 * (c // 21), 12, 12, rgb, 0))
        return right - left

    while msg[i] != 0xFF:
        b = msg[i]
        if b == 0xF7:
            x, y = start, y + 12
            i += 1
        elif b == 0xFA:
            for c in NAME:
                x += letter(c, x, y)
            i += 1
        elif b == 0xFB:
            kind = msg[i + 1]
            if kind == 4:
                rgb = 0xFF0000
            elif kind == 5:
                rgb = 0x808080
            elif kind == 8:
                for d in str(NUMBER):
                    out.append(sprite(x, y, 12 * int(d), 0, 12, 12, rgb, 0))
                    x += 12
            elif kind == 9:
                # The cursor is linked when its marker is read.
                cursor = (x, y + 12 * cursor_row)
                ty = PLACES[3][1]
                out.append(sprite(cursor[0], cursor[1], 112, ty & 0xFF, 24, 12, 0x808080, 3, 0x65))
                i += 1
            i += 2
        else:
            x += letter(b, x, y)
            i += 1
    return out, cursor


def model(window_records):
    recs = [(4, [0, 0]), (5, [319, 239])]
    # The backdrop: page 0 half-and-half, a semi-transparent tile.
    recs += [(2, [0xE1000000]), (1, [0x62 << 24 | 0x020202, 170 << 16, 54 << 16 | 320])]
    recs += window_records
    emitted = []
    emitted += lay_out(BOX0, 20, 174, 1)[0]
    emitted += lay_out(BOX1, RECT1[0], RECT1[1] + 6, 0)[0]
    emitted += lay_out(BOX2, RECT2[0], RECT2[1] + 6, 0)[0]
    # Each packet is linked at the head of entry 1: the last one is drawn first.
    for packet in reversed(emitted):
        recs += packet
    return recs


# -- running and comparing ----------------------------------------------------------


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--keep", help="a folder to keep the files in")
    args = ap.parse_args(argv[1:])

    ups = uploads()
    ran = vram_check.run_driver(args.driver, ups, script(), args.keep)
    if ran is None:
        return 1
    got_vram, got_records, stdout = ran

    window = [l.split() for l in stdout.splitlines() if l.startswith("window ")]
    if len(window) != 1:
        print("the driver did not say where the window frames are")
        return 1
    first, end = int(window[0][1]), int(window[0][2])
    print("window frame records drawn by the primitives: %d" % (end - first))
    want_records = model(got_records[first:end])

    failures, drawn = vram_check.picture_failures(ups, got_records, want_records, got_vram, 240,
                                                  MIN_DRAWN_PIXELS)
    if failures:
        print("\n".join(failures))
        return 1
    print("textboxes: %d records, %d screen pixels drawn, video memory identical" % (len(want_records), drawn))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
