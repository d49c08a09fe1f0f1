#!/usr/bin/python3
"""The print layer in video memory. print_vram_driver runs a script of printer
calls (letters, texts, numbers, small digits, play times, gauges, glyph
sprites, colours, a nearly full arena) against the small test pack and draws
the packets it finds linked in the ordering-table entry with the software
rasterizer. The same script is laid out here from the printers' written rules
(print_vram_model.py) and drawn with the Python reference rasterizer. The two
command streams and the two video memories must be identical, and the
drawing must cover a fair part of the screen, so that a blank run fails.

Usage: print_vram_test.py --driver PATH [--keep DIR]
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "raster_diff"))
sys.path.insert(0, HERE)

import ref_raster  # noqa: E402
import print_vram_model  # noqa: E402
import vram_check  # noqa: E402

MIN_DRAWN_PIXELS = 6000


# -- what video memory holds before printing ---------------------------------


def texels(u, v, salt):
    """A 4-bit texel pattern with about a quarter transparent (index 0)."""
    h = (u * 0x9E37 + v * 0x7F4B + salt * 0x3D) & 0xFFFF
    h ^= h >> 7
    h = (h * 0x2C1B) & 0xFFFF
    return (h >> 5) & 0xF


def four_bit_page(width_texels, height, salt):
    """Words of a 4-bit texture: four texels to a word, the first lowest."""
    u = np.arange(width_texels)[None, :]
    v = np.arange(height)[:, None]
    t = texels(u, v, salt)
    t = t.reshape(height, width_texels // 4, 4)
    return t[:, :, 0] | t[:, :, 1] << 4 | t[:, :, 2] << 8 | t[:, :, 3] << 12


def clut_block(width, row, salt):
    """Colour-table words: entry 0 of every 16 transparent, the others
    distinct colours, some with the top bit."""
    x = np.arange(width)
    c = (x * 0x1F3 + row * 0x2B9 + salt * 0x65) & 0xFFFF
    c = (c ^ (c >> 5)) & 0xFFFF
    c[c == 0] = 1
    c[x % 16 == 0] = 0
    return c


def load(x, y, words):
    h, w = words.shape
    return (10, [x, y, w, h] + [int(p) for p in words.reshape(-1)])


def uploads():
    recs = []
    # The glyph sprites' and small digits' page 7, the menu font at (320, 0).
    recs.append(load(448, 0, four_bit_page(256, 256, 7)))
    recs.append(load(320, 0, four_bit_page(252, 252, 5)))
    # Glyph i's colour table is at ((i mod 64) * 16, 224 + i / 64).
    recs.append(load(0, 224, np.stack([clut_block(1024, 224 + r, 1) for r in range(3)])))
    # The small digit font's two colour tables and the menu font's.
    recs.append(load(464, 229, clut_block(16, 229, 2)[None, :]))
    recs.append(load(448, 232, clut_block(16, 232, 3)[None, :]))
    recs.append(load(448, 34, clut_block(16, 34, 4)[None, :]))
    return recs


# -- the calls -----------------------------------------------------------------


def letter(x, y, u, v, w, h, page, dw, advance):
    return " ".join(str(a) for a in (x, y, u, v, w, h, page, dw, advance))


def script():
    upper = " ".join(str(c) for c in range(16, 42))      # 'A' .. 'Z'
    lower = " ".join(str(c) for c in range(48, 74))      # 'a' .. 'z'
    marks = " ".join(str(c) for c in (0, 1, 2, 9, 10, 11, 14, 42, 43, 44, 47, 74, 75, 76))
    s = []
    # 1: menu texts, numbers, colours; the drawing area's packet is built
    # last so that it runs first.
    s += ["batch 0",
          "cursor 2 2", "toend " + upper, "probe",
          "cursor 2 16", "color 0x3060C0", "raw " + lower, "probe",
          "cursor 2 30", "dimmed 1", "raw " + marks, "dimmed 0",
          "compare 1 2", "offset 140 0", "toend 100 150 200 240 246", "probe",
          "compare 5 2", "toend 77 78 120 180",
          "compare 2 2",
          # Page bytes: 250 sets no page; 251 then 5 is glyph 261 (font index
          # 242); 251 then 0 is the glyph-table sprite 119.
          "cursor 2 44", "toend 250 5 251 5 251 0 33 252 7 254 1 255 2", "probe",
          "cursor 2 58"]
    for k, (n, value) in enumerate(((2, 7), (2, -3), (2, -12), (3, 42), (3, -50), (4, -5),
                                    (4, 105), (5, 12345), (5, -1234), (6, 987654), (6, -9),
                                    (6, 0))):
        s += ["cursor 2 %d" % (72 if k == 6 else 86)] if k in (6, 10) else []
        s += ["num %d %d" % (n, value), "offset 2 0", "probe"]
    s += ["cursor 120 86", "color 0xFF2040", "textid 112", "textid 200", "color 0x808080", "probe",
          "area", "flush"]
    # 2: small digits, play times, gauges, dimmed and coloured.
    s += ["batch 0", "cursor 2 100"]
    for op, n, value in (("small", 2, 7), ("small", 2, 0), ("small", 2, -4), ("small", 2, 123),
                         ("small", 3, 5), ("small", 3, -42), ("small", 3, 1000),
                         ("small", 4, 1234), ("small", 4, 12345), ("small", 4, -7),
                         ("signed", 3, 0), ("signed", 3, 7), ("signed", 3, -12),
                         ("signed", 4, -305), ("signed", 4, 40), ("signed", 4, 0)):
        s += ["%s %d %d" % (op, n, value), "offset 3 0"]
    s += ["probe",
          "cursor 2 110", "time 3725 0", "offset 4 0", "time 359999 0", "offset 4 0",
          "time 360000 1", "offset 4 0", "variant 1", "time 45296 1", "digit 4", "probe",
          "cursor 2 122", "dimmed 1", "color 0xC0A060", "time 7 0", "dimmed 0", "time 86399 1",
          "color 0x5090E0"]
    x = 2
    for value, width in ((5, 0), (23, 20), (99, 48), (12, 46), (-3, 45), (8, 47),
                         (40, 1), (41, 2), (42, 3)):
        s += ["cursor %d 136" % x if x < 250 else "cursor %d 152" % (x - 248),
              "gauge %d %d" % (value, width), "probe"]
        x += 62
    s += ["flush"]
    # 3: glyph sprites, turned glyphs, laid-out letters and items, centred and
    # wrapped text, the cursor stack, and the drawing order of overlapping
    # packets.
    s += ["batch 0", "cursor 2 166"]
    for i in (0, 5, 72, 73, 79, 82, 119, 137, 155, 159):
        s += ["sprite %d" % i, "offset 14 0"]
    s += ["cursor 150 166"]
    for i in (3, 40, 81, 140):
        s += ["glyph %d 2" % i, "offset 14 0"]
    s += ["cursor 220 166", "letter " + letter(2, 1, 50, 24, 10, 12, 0, 6, 13),
          "offset 8 0", "letter " + letter(0, 3, 100, 36, 9, 12, 0, 0, 10),
          "offset 12 0", "letter " + letter(4, 0, 7, 0, 0, 0, 15, 0, 12), "probe",
          "cursor 2 180",
          "item 31 3 " + " ".join((letter(0, 1, 24, 0, 8, 12, 0, 0, 9),
                                   letter(9, 1, 36, 12, 7, 12, 0, 5, 8),
                                   letter(17, 0, 82, 0, 0, 0, 15, 0, 12))),
          "code 20", "code 251", "code 5", "code 3", "probe",
          "cursor 120 180", "center 100 16 17 18", "probe",
          "boxwidth 31", "cursor 120 194", "centered 16 17 18 19 20 21 22", "probe",
          "cursor 2 194", "push", "cursor 50 50", "push", "cursor 60 60", "pop", "probe",
          "pop", "probe", "pop", "probe",
          "cursor 240 180", "wrapped 30 " + " ".join(str(c) for c in range(48, 60)), "probe",
          # Overlaps: the packet built first is drawn last, so it is on top.
          "cursor 2 208", "toend 16 17 18 19 20 21", "color 0x2080F0", "cursor 4 209",
          "toend 16 17 18 19 20 21", "color 0x808080",
          "cursor 60 208", "sprite 12", "cursor 62 209", "sprite 13",
          "flush"]
    # 4: a nearly full arena: three quads fit in 250 bytes with room for a
    # fourth (224 < 250); then no quad or sprite, but a page packet does.
    s += ["batch 250", "cursor 100 208", "toend 22 23 24 25 26", "digit 3", "sprite 9",
          "gauge 17 30", "probe", "flush",
          # Exactly room for a quad and a sprite (the end is exclusive).
          "batch 112", "cursor 160 208", "sprite 9", "code 30", "code 31", "flush",
          "batch 113", "cursor 190 208", "sprite 9", "code 30", "code 31", "flush",
          # Room for a sprite but not for its page packet: neither is built;
          # of a whole gauge only the closing page packet fits.
          "batch 50", "cursor 230 208", "sprite 9", "gauge 17 30", "flush"]
    return s


# -- running and comparing ----------------------------------------------------------


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--keep", help="a folder to keep the files in")
    args = ap.parse_args(argv[1:])

    lines = script()
    ups = uploads()
    want_records, want_probes = print_vram_model.model(lines)

    ran = vram_check.run_driver(args.driver, ups, lines, args.keep)
    if ran is None:
        return 1
    got_vram, got_records, stdout = ran
    if args.keep:
        with open(os.path.join(args.keep, "rules.bin"), "wb") as f:
            f.write(ref_raster.encode_stream(want_records))

    failures = []
    got_probes = [tuple(int(v) for v in l.split()[1:]) for l in stdout.splitlines()
                  if l.startswith("probe ")]
    for i, (g, w) in enumerate(zip(got_probes, want_probes)):
        if g != w:
            failures.append("probe %d (cursor x, y, colour, dimmed colour): driver %s, rules %s"
                            % (i, g, w))
    if len(got_probes) != len(want_probes):
        failures.append("the driver gave %d probes, the script has %d"
                        % (len(got_probes), len(want_probes)))
    more, drawn = vram_check.picture_failures(ups, got_records, want_records, got_vram, 224, MIN_DRAWN_PIXELS)
    failures += more

    if failures:
        print("\n".join(failures))
        return 1
    print("print layer video memory identical: %d records, %d screen pixels drawn, %d probes"
          % (len(want_records), drawn, len(want_probes)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
