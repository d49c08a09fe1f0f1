#!/usr/bin/env python3
"""Reference layout of the battle display, written from the display's
described behaviour alone (no code shared with the program), drawn with the
reference rasterizer (tests/raster_diff/ref_raster.py).

What is laid out:
  - the status block in one of the four corners: gauge track, gauge, end
    marker and label (in a battle), the energy gauge (feature bit 1), the
    background tile, the HP digits with their pulses and the HP label;
  - the target overlay (pointer lines, marker, rotated triangle, panel rows,
    shots, ammunition, value, symbol, command-slot marks);
  - floating numbers.
Every primitive is linked at the head of its ordering entry as it is made;
the picture draws the entries from the highest to 0, each entry newest link
first.

The HUD texture (tools/mkdisc/hud.py) is a 4-bit page at (256, 480) whose
texture rows are 224..255 of the page at (256, 256), colour tables at
(304, 504..509). Where the sprites' texture corners are not fixed by the
display's description they are the texture's own layout, listed below
(LABELS).

Usage:
  display_ref.py block --out OUT [--vram IN] --corner C --atb A --energy E
      --max-energy M --hp H --max-hp MH --mask K --frame F [--outside]
      [--flags S] [--gauge-phase P] [--empty-phase P] [--offset X Y]
    draws the status block over IN (a 1 MiB video-memory dump; without it,
    black video memory with the HUD texture loaded) and writes OUT. ENERGY and
    MAX-ENERGY are whole parts. --gauge-phase / --empty-phase: the frame
    counter modulo 4 of the last flash of the gauge / of the energy gauge's
    empty part (normal colours without). --offset: the draw offset of the
    buffer (its drawing area is 320 x 224 from there).
  display_ref.py picture --out OUT
    the picture the display test draws (block, overlay and numbers over the
    HUD texture, draw offset 0).
"""

import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "raster_diff"), ("tools", "mkdisc")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

import numpy as np  # noqa: E402

import hud  # noqa: E402
import ref_raster  # noqa: E402

SCREEN_W, SCREEN_H = 320, 224

CORNERS = {0: (221, 177), 1: (15, 177), 2: (15, 15), 3: (221, 15)}

# Texture page word: 4-bit, semi-transparency mode 1, page x 256 / 64, page y
# 256 (bit 4); the draw-mode word adds dithering (bit 9).
HUD_TPAGE = (0 << 7) | (1 << 5) | 0x10 | (256 // 64)
DRAW_MODE = 0xE1000000 | HUD_TPAGE | 0x200


def clut_id(x, y):
    return (x >> 4) | (y << 6)


CLUT = {row: clut_id(304, row) for row in range(504, 510)}

# The texture's own layout of what the display's description leaves open:
# (u, v, width, height).
LABELS = {
    "gauge": (128, 248, 16, 7),
    "energy": (144, 248, 16, 7),
    "hp": (160, 248, 16, 7),
    "value_marker": (176, 248, 8, 7),
    "ammo": (88, 240, 24, 7),
    "value": (112, 240, 24, 7),
    "target": (232, 224, 24, 24),
}
VALUE_DIGIT_H = 6   # the overlay's digits (row 242), 8 wide
SLOT_SIZE = (24, 8)  # the command-slot marks

SYMBOLS = {1: ((0, 248), (40, 7), (20, 8)), 2: ((212, 240), (20, 7), (30, 8)), 4: ((144, 232), (64, 7), (8, 8)),
           5: ((40, 248), (40, 7), (20, 8)), 6: ((180, 239), (28, 7), (26, 8)), 7: ((80, 248), (48, 7), (16, 8)),
           8: ((88, 232), (56, 7), (12, 8))}


def xy(x, y):
    return (y & 0xFFFF) << 16 | (x & 0xFFFF)


def bgr(c):
    return c[0] | c[1] << 8 | c[2] << 16


class Table:
    """An ordering table of lists of packets; a packet is a list of
    ("page", word) and ("prim", words) items."""

    def __init__(self):
        self.entries = {}

    def link(self, entry, packet):
        self.entries.setdefault(entry, []).insert(0, packet)

    def items(self):
        for entry in sorted(self.entries, reverse=True):
            for packet in self.entries[entry]:
                yield from packet


def sprite(x, y, u, v, w, h, colour=(128, 128, 128), clut_row=504):
    return [("page", DRAW_MODE),
            ("prim", [0x64 << 24 | bgr(colour), xy(x, y), CLUT[clut_row] << 16 | v << 8 | u, h << 16 | w])]


def tile(x, y, w, h, colour, semi=False):
    return [("prim", [(0x62 if semi else 0x60) << 24 | bgr(colour), xy(x, y), h << 16 | w])]


def gouraud(x0, x1, y0, y1, left, right):
    return [("prim", [0x38 << 24 | bgr(left), xy(x0, y0), bgr(right), xy(x1, y0),
                      bgr(left), xy(x0, y1), bgr(right), xy(x1, y1)])]


def line(x0, y0, x1, y1, shade):
    return [("prim", [0x40 << 24 | bgr((shade, shade, shade)), xy(x0, y0), xy(x1, y1)])]


def flat_triangle(points, colour):
    return [("prim", [0x20 << 24 | bgr(colour)] + [xy(x, y) for x, y in points])]


# ---- The status block --------------------------------------------------------

GAUGE = ((0, 70, 130), (159, 255, 249))
GAUGE_FLAT = (80, 163, 190)
FILLED = ((0, 130, 54), (74, 255, 59))
EMPTY = ((255, 61, 129), (131, 19, 1))
EMPTY_FLAT = (193, 40, 65)


def gauge_colours(phase):
    """(left, right, marker) after a flash on a frame of `phase` (None: normal)."""
    if phase is None or phase == 0:
        return GAUGE[0], GAUGE[1], GAUGE[1]
    if phase == 2:
        return GAUGE[1], GAUGE[0], GAUGE[0]
    return GAUGE_FLAT, GAUGE_FLAT, GAUGE_FLAT


def empty_colours(phase):
    if phase is None or phase == 0:
        return EMPTY
    if phase == 2:
        return EMPTY[1], EMPTY[0]
    return EMPTY_FLAT, EMPTY_FLAT


def digits_of(value):
    return [int(d) for d in str(value)]


def fold(frame):
    m = frame % 32
    return m if m <= 16 else 32 - m


def status_icons(table, corner, flags, glyphs):
    """The icons of the set status bits, from the glyph table (`glyphs`:
    glyph index -> (u, v, clut, width, height, depth), texture page 448, 0)."""
    shown = []
    for i, shift in enumerate((2, 4, 6, 0)):
        pair = flags >> shift & 3
        if pair:
            shown.append(4 + i if pair == 3 else i)
    for i, bit in enumerate((0x1000, 0x100, 0x400, 0x800, 0x200)):
        if flags & bit:
            shown.append(8 + i)
    leftwards = corner in (1, 2)
    y = 193 if corner in (0, 1) else 15
    for k, icon in enumerate(shown):
        if 106 + icon not in glyphs:
            raise SystemExit("display_ref: no glyph %d for status icon %d" % (106 + icon, icon))
        u, v, clut, w, h, depth = glyphs[106 + icon]
        page = 0xE1000000 | depth << 7 | 1 << 5 | 448 // 64 | 0x200
        x = 289 - 16 * k if leftwards else 15 + 16 * k
        table.link(7, [("page", page), ("prim", [0x64 << 24 | bgr((128, 128, 128)), xy(x, y),
                                                 clut << 16 | v << 8 | u, h << 16 | w])])


def status_block(table, corner, atb, energy, max_energy, hp, max_hp, mask, frame, in_battle=True, flags=0,
                 gauge_phase=None, empty_phase=None, glyphs=None):
    """Links the block's primitives; returns the values as clamped."""
    ox, oy = CORNERS[corner]
    atb = min(atb, 9000)
    width = atb * 56 // 9000
    if energy > max_energy:
        energy, energy_width = max_energy, 56
    elif energy < 0:
        energy, energy_width = 0, 0
    else:
        energy_width = energy * 56 // max_energy if max_energy > 0 else 0
    hp = min(hp, max_hp)

    if in_battle:
        left, right, marker = gauge_colours(gauge_phase)
        table.link(6, tile(ox + 8, oy + 4, 56, 3, (29, 62, 50)))
        table.link(5, gouraud(ox + 8, ox + 8 + width, oy + 4, oy + 7, left, right))
        table.link(4, sprite(ox + 8 + width, oy + 2, 200, 224, 4, 8, marker))
        u, v, w, h = LABELS["gauge"]
        table.link(4, sprite(ox + 68, oy + 3, u, v, w, h))
    if mask & 2:
        table.link(5, gouraud(ox + 8, ox + 8 + energy_width, oy + 25, oy + 28, *FILLED))
        table.link(5, gouraud(ox + 8 + energy_width, ox + 64, oy + 25, oy + 28, *empty_colours(empty_phase)))
        u, v, w, h = LABELS["energy"]
        table.link(4, sprite(ox + 68, oy + 24, u, v, w, h))
        bg = (ox, oy, 84, 32) if in_battle else (ox, oy + 7, 84, 25)
    else:
        bg = (ox, oy, 84, 25) if in_battle else (ox, oy + 7, 84, 18)
    table.link(7, [("page", DRAW_MODE)] + tile(*bg, (32, 32, 32), semi=True))

    # HP: the four digit sprites of each value hold at most 9999.
    t = fold(frame)
    max_colour = (6 * t + 32, t + 96, 128) if flags & 0x800 else (128, 128, 128)
    cur_colour = (8 * t, 128, 6 * t + 32) if flags & 0x400 else (128, 128, 128)
    y = oy + 11
    shown_max = digits_of(min(max_hp, 9999))
    n = len(shown_max)
    for i, d in enumerate(reversed(shown_max)):
        table.link(5, sprite(ox + 56 - 6 * i, y, 8 * d, 232, 8, 8, max_colour))
    separator_x = ox + 56 - 6 * n
    table.link(5, sprite(separator_x, y, 80, 232, 8, 8, max_colour))
    for i, d in enumerate(reversed(digits_of(min(hp, 9999)))):
        table.link(5, sprite(separator_x - 6 - 6 * i, y, 8 * d, 232, 8, 8, cur_colour))
    u, v, w, h = LABELS["hp"]
    table.link(4, sprite(ox + 68, oy + 14, u, v, w, h))
    status_icons(table, corner, flags, glyphs or {})
    return atb, energy, hp


# ---- Floating numbers -----------------------------------------------------------

STYLES = {0: (1, 1, 1), 1: (0, 1, 0), 2: (1, 1, 0), 3: (1, 0, 1)}


def floating_number(table, mode, value, x, y, timer, style):
    c = 4 * timer
    top = y + timer - 30
    if mode == 1 and value < 0:
        table.link(7, sprite(x - 16, top, 80, 224, 24, 8, (c, 0, 0)))
        return
    ds = [0] if value < 0 else digits_of(value)
    s = STYLES[style]
    colour = (s[0] * c, s[1] * c, s[2] * c)
    first = x - 4 * (len(ds) - 1) + 4
    for i, d in enumerate(ds):
        table.link(7, sprite(first + 8 * i, top, 8 * d, 224, 8, 8, colour))


# ---- The target overlay -----------------------------------------------------------

def rcos(a):
    return round(4096 * math.cos(2 * math.pi * (a % 4096) / 4096))


def rsin(a):
    return round(4096 * math.sin(2 * math.pi * (a % 4096) / 4096))


def number(table, x, y, value, count, colour):
    """Digits of the overlay, the last at x, 6 apart, entry 4."""
    value = max(0, min(value, 10 ** count - 1))
    for i, d in enumerate(reversed(digits_of(value))):
        table.link(4, sprite(x - 6 * i, y, 8 * d, 242, 8, VALUE_DIGIT_H, colour))


def overlay(table, mode, target, out_of_range, value, frame, weapon, queue=(), stock=0, shots_left=0,
            active_slot=0):
    """`weapon`: dict with category, turn_mode, slots, actions, loaded.
    `queue`: the commands queued. `target`: the projected target point."""
    marker = (50, 10, 10) if out_of_range else (150, 20, 20)
    if mode == 8:
        p = (120, 108)
    elif mode in (1, 2):
        p = (120, 104)
    else:
        tx, ty = target
        s = 1 if tx < 167 else -1
        u = -1 if ty > 81 else 1
        p = (tx + 35 if tx < 167 else tx - 115, ty - 35 if ty > 81 else ty + 35)
        table.link(7, line(tx + 8 * s, ty + 8 * u, tx + 35 * s, ty + 35 * u, 224))
        table.link(6, line(tx + 8 * s, ty + 8 * u + 1, tx + 35 * s, ty + 35 * u + 1, 96))
        mu, mv, mw, mh = LABELS["target"]
        table.link(5, sprite(tx - 12, ty - 12, mu, mv, mw, mh, marker))
        a = frame * 64
        c, sn = rcos(a), rsin(a)
        corners = [((c * x - sn * y) >> 12, (sn * x + c * y) >> 12) for x, y in ((-3, -16), (3, -16), (0, 0))]
        table.link(5, flat_triangle([(tx + x, ty + y) for x, y in corners], marker))
    px, py = p

    def rows(h):
        for i, shade in enumerate((224, 96, 16)):
            table.link(7 - i, tile(px + i, py + i, 80 - 2 * i, h - 2 * i, (shade, shade, shade)))

    def symbol(k):
        if k in SYMBOLS:
            (su, sv), (sw, sh), (dx, dy) = SYMBOLS[k]
            table.link(4, sprite(px + dx, py + dy, su, sv, sw, sh))

    def shots():
        if weapon["category"] == 2:
            table.link(4, sprite(px + 60, py + 4, 224, 224, 8, 16, clut_row=509))
            return
        if weapon["category"] == 3:
            su, row = 216, 507
        elif weapon["turn_mode"] == 2:
            su, row = 220, 508
        else:
            su, row = 212, 506
        for i in range(min(shots_left, 10)):
            table.link(4, sprite(px + 64 - 6 * i, py + 4, su, 224, 4, 16, clut_row=row))

    def ammo():
        u, v, w, h = LABELS["ammo"]
        table.link(4, sprite(px + 8, py + 22, u, v, w, h))
        used = 0
        for command in queue:
            if command in (1, 393):
                used += 1
            elif command == 2:
                used += weapon["actions"] if weapon["turn_mode"] == 3 else 1
        number(table, px + 64, py + 21, max(0, weapon["loaded"] + stock - used), 4, (128, 128, 128))

    def shown_value(dy):
        u, v, w, h = LABELS["value_marker"]
        table.link(4, sprite(px + 8, py + dy, u, v, w, h))
        number(table, px + 64, py + dy - 1, value, 2, (marker[0] + 40, marker[1], marker[2]))

    if mode == 8:
        rows(24)
        symbol(8)
    elif mode == 0:
        rows(40)
        shots()
        ammo()
        shown_value(30)
    elif mode in (1, 2):
        rows(32)
        symbol(mode)
        ammo()
    elif mode == 3:
        rows(28)
        u, v, w, h = LABELS["value"]
        table.link(4, sprite(px + 28, py + 8, u, v, w, h))
        shown_value(18)
    elif mode == 4:
        rows(40)
        symbol(4)
        ammo()
        shown_value(30)
    else:
        rows(32)
        symbol(mode)
        shown_value(22)
    if weapon["slots"] in (2, 3):
        for i in range(weapon["slots"]):
            su = 104 + 24 * i if active_slot == i + 1 else 176
            table.link(7, sprite(px + 24 * i, py - 8, su, 224, *SLOT_SIZE))
    return p


# ---- Drawing ------------------------------------------------------------------------

def hud_vram(icons=False):
    """Black video memory with the HUD texture; with `icons`, the picture's
    two icon cells on the icon page (texels as the HUD's, rows 0..15)."""
    vram = np.zeros((512, 1024), dtype=np.uint16)
    hud.load_into(vram)
    if icons:
        for y in range(16):
            for x in range(8):
                vram[y, 448 + x] = sum(hud.texel(4 * x + k, y + 3) << 4 * k for k in range(4))
    return vram


def draw(vram, table, offset=(0, 0), area=None):
    """Draws the table over `vram` (512 x 1024 halfwords); returns the new
    video memory. `area`: the drawing area (x0, y0, x1, y1), by default the
    320 x 224 screen at the offset."""
    rast = ref_raster.Raster()
    rast.vram[:] = vram
    ox, oy = offset
    x0, y0, x1, y1 = area if area else (ox, oy, ox + SCREEN_W - 1, oy + SCREEN_H - 1)
    rast.area_start(x0, y0)
    rast.area_end(x1, y1)
    rast.offset(ox, oy)
    for kind, what in table.items():
        if kind == "page":
            rast.texpage_mode(what)
        else:
            assert rast.push_prim(what) == len(what)
    return rast.vram.copy()


# The picture the display test draws: its scene, value for value. Its two
# status icons (glyphs 116 and 117) are 16 x 16 cells at the start of the
# icon page with the HUD's spare colour table (row 505).
ICON_GLYPHS = {116: (0, 0, clut_id(304, 505), 16, 16, 0), 117: (16, 0, clut_id(304, 505), 16, 16, 0)}
PICTURE = {
    "block": dict(corner=0, atb=4500, energy=12, max_energy=40, hp=1234, max_hp=5678, mask=2, frame=37,
                  flags=0xC00, gauge_phase=2, empty_phase=1, glyphs=ICON_GLYPHS),
    "overlay": dict(mode=0, target=(100, 140), out_of_range=0, value=42, frame=37,
                    weapon=dict(category=0, turn_mode=0, slots=2, actions=3, loaded=7), queue=(1, 2, 393),
                    stock=20, shots_left=3, active_slot=1),
    "numbers": [(0, 1234, 200, 60, 20, 2), (1, -1, 250, 90, 10, 0), (0, 7, 40, 40, 30, 1), (0, -5, 60, 40, 30, 3)],
}


def picture():
    table = Table()
    status_block(table, **PICTURE["block"])
    overlay(table, **PICTURE["overlay"])
    for n in PICTURE["numbers"]:
        floating_number(table, *n)
    return draw(hud_vram(icons=True), table, area=(0, 0, 1023, 511))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    b = sub.add_parser("block")
    b.add_argument("--out", required=True)
    b.add_argument("--vram")
    for name in ("corner", "atb", "energy", "max-energy", "hp", "max-hp", "mask", "frame"):
        b.add_argument("--" + name, type=int, required=True)
    b.add_argument("--outside", action="store_true", help="outside a battle")
    b.add_argument("--flags", type=lambda s: int(s, 0), default=0)
    b.add_argument("--gauge-phase", type=int)
    b.add_argument("--empty-phase", type=int)
    b.add_argument("--offset", type=int, nargs=2, default=(0, 0))
    p = sub.add_parser("picture")
    p.add_argument("--out", required=True)
    t = sub.add_parser("textures", help="the picture's video memory before drawing")
    t.add_argument("--out", required=True)
    a = ap.parse_args(argv)
    if a.what == "picture":
        vram = picture()
    elif a.what == "textures":
        vram = hud_vram(icons=True)
    else:
        if a.vram:
            with open(a.vram, "rb") as fh:
                vram = np.frombuffer(fh.read(), dtype="<u2").reshape(512, 1024)
        else:
            vram = hud_vram()
        table = Table()
        status_block(table, a.corner, a.atb, a.energy, a.max_energy, a.hp, a.max_hp, a.mask, a.frame,
                     in_battle=not a.outside, flags=a.flags, gauge_phase=a.gauge_phase, empty_phase=a.empty_phase)
        vram = draw(vram, table, offset=tuple(a.offset))
    with open(a.out, "wb") as fh:
        fh.write(vram.astype("<u2").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
