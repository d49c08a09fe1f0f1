#!/usr/bin/env python3
"""An independent model of the mods panel's and the question's painting with
their text left out: the scale and placement chosen for a window, and every
rectangle, gradient, frame, bracket, arrow and bar of the picture, each drawn
with the rasterizer's model of a rounded rectangle (radius 0).

  panel_paint_model.py paint FONT OUTDIR < scenes
      One scene per input line:
        "NAME panel WW WH PATH COUNT SCROLL CURSOR KINDS"
        "NAME choose WW WH - COUNT SCROLL CURSOR -"
      WW x WH is the window in pixels; PATH is the page shown ("-" for the
      home page); KINDS has one letter per entry of the page: P a sub-page,
      A an action row, I an info row, V any row with a value field. For each
      scene the picture's bytes (w x (h+1) x 4, the reserved row included)
      are written to OUTDIR/NAME.rgba and a line "NAME w h x y scale" is
      printed (scale as a C hexadecimal float).

The only text geometry in the picture is the arrow left of a sub-page's
name, which needs that name's width: it is taken from FONT's horizontal
metrics (fontTools), summed in single precision as the rasterizer sums them.

Positions and sizes in design units become pixels by multiplying by the
scale in single precision and truncating toward zero; arrows and text keep
the unrounded product.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_raster_model import F, round_rect  # noqa: E402

TEXT = (0.92, 0.94, 0.98)
SILVER = (0.8, 0.86, 0.95)
STEEL = (0.42, 0.58, 0.8)
DIM = (0.55, 0.62, 0.74)
RED = (0.9, 0.14, 0.15)
BLACK = (0.0, 0.0, 0.0)


def at(rgb, a):
    return tuple(F(v) for v in rgb) + (F(a),)


class Font:
    def __init__(self, path):
        from fontTools.ttLib import TTFont

        tt = TTFont(path)
        self.upm = tt["head"].unitsPerEm
        self.cmap = tt.getBestCmap()
        self.hmtx = tt["hmtx"]

    def width(self, text, em):
        scale = F(em) / F(self.upm)
        total = F(0)
        for ch in text:
            name = self.cmap.get(ord(ch), ".notdef")
            total = F(total + F(self.hmtx[name][0]) * scale)
        return total

    def spaced_width(self, text, em, track):
        if not text:
            return F(0)
        return F(self.width(text, em) + F(track) * F(len(text) - 1))


def coverage(px, py, x, y, w, h):
    """The rasterizer's coverage of whole pixels (centres px+0.5, py+0.5) by
    a rectangle of radius 0, as float32; arguments broadcast."""
    px = np.asarray(px).astype(F) + F(0.5)
    py = np.asarray(py).astype(F) + F(0.5)
    x, y, w, h = (np.asarray(v).astype(F) for v in (x, y, w, h))
    r = F(0)
    qx = np.abs(px - (x + w / F(2))) - (w / F(2) - r)
    qy = np.abs(py - (y + h / F(2))) - (h / F(2) - r)
    qx, qy = np.broadcast_arrays(qx, qy)
    ox = np.maximum(qx, F(0))
    oy = np.maximum(qy, F(0))
    d = np.minimum(np.maximum(qx, qy), F(0)) + np.sqrt(ox * ox + oy * oy) - r
    return np.minimum(np.maximum(F(0.5) - d, F(0)), F(1)).astype(F)


def blend_many(pix, ys, xs, colour, cov):
    """The rasterizer's blend of per-pixel colours (float32 arrays r, g, b, a
    broadcasting with cov) over pix[ys, xs]; pixels of coverage 0 untouched."""
    ys, xs = np.broadcast_arrays(ys, xs)
    r, g, b, a0 = (np.broadcast_to(c, cov.shape).astype(F) for c in colour)
    a = (a0 * cov).astype(F)
    keep = a > F(0)
    old = pix[ys, xs].astype(F)
    one_less = F(1) - a
    out = old.copy()
    for ch, c in enumerate((r, g, b)):
        out[..., ch] = np.floor(c * a * F(255) + old[..., ch] * one_less + F(0.5))
    out[..., 3] = np.floor(a * F(255) + old[..., 3] * one_less + F(0.5))
    pix[ys[keep], xs[keep]] = out[keep].astype(np.uint8)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def choose_scale(ww, wh, design_h):
    f = F(wh) * F(0.94) / F(design_h)
    f = min(f, F(ww) * F(0.94) / F(700))
    f = min(f, F(wh) / F(820))
    if f > F(2.5):
        s, w = F(2.5), 1750
    else:
        s = F(np.floor(F(8) * max(F(0.5), f)) / F(8))
        w = int(np.ceil(F(700) * s))
    h = int(np.ceil(F(design_h) * s))
    return s, w, h, trunc_div(ww - w, 2), trunc_div(wh - h, 2)


class Picture:
    def __init__(self, w, h, s, font):
        self.w, self.h, self.s, self.font = w, h, F(s), font
        self.full = np.zeros((h + 1, w, 4), dtype=np.uint8)
        self.pix = self.full[:h]

    def px(self, design):
        return int(F(design) * self.s)

    def sc(self, design):
        return F(F(design) * self.s)

    def rect(self, x, y, w, h, colour):
        round_rect(self.pix, self.w, self.h, x, y, w, h, 0, colour)

    @staticmethod
    def mix(a, b, i, n):
        """The colour of strip i of n, channels as float32 arrays when i is one."""
        t = np.zeros_like(i, dtype=F) if n <= 1 else (np.asarray(i).astype(F) / F(n - 1))
        return tuple((F(p) + (F(q) - F(p)) * t).astype(F) for p, q in zip(a, b))

    def strips(self, x, y, w, h, a, b, across):
        """A gradient: n strips one pixel thick, each a rectangle of radius 0
        in its own colour, drawn in order. The strips are drawn at once: each
        rectangle's coverage is evaluated over every pixel it touches (its
        own line and the lines beside it), and drawing them together equals
        drawing them in order as long as no rectangle covers a pixel of its
        neighbours' lines, which is checked."""
        n = w if across else h
        if n <= 0:
            return
        i = np.arange(n)
        colour = self.mix(a, b, i, n)
        # Along the strips: pixels from floor(start)-1 to ceil(start+length).
        start, length, limit = (y, h, self.h) if across else (x, w, self.w)
        lo, hi = max(start - 1, 0), min(start + length, limit - 1)
        if lo > hi:
            return
        along = np.arange(lo, hi + 1)
        first = (x if across else y) + i  # each strip's line
        lines = self.w if across else self.h
        for k in (-1, 0, 1):
            line = first + k
            ok = (line >= 0) & (line < lines)
            if across:
                cov = coverage(line[None, :], along[:, None], first[None, :], y, 1, h)
            else:
                cov = coverage(along[None, :], line[:, None], x, first[:, None], w, 1).T
            # cov is (along, strip)
            if k != 0:
                if np.any(cov[:, ok] > F(0)):
                    raise SystemExit("a gradient strip covers its neighbour's pixels")
                continue
            cols = line[ok]
            cov = cov[:, ok]
            c = tuple(ch[ok][None, :] for ch in colour)
            if across:
                blend_many(self.pix, along[:, None], cols[None, :], c, cov)
            else:
                blend_many(self.pix, cols[None, :], along[:, None], c, cov)

    def hgradient(self, x, y, w, h, a, b):
        self.strips(x, y, w, h, a, b, True)

    def vgradient(self, x, y, w, h, a, b):
        self.strips(x, y, w, h, a, b, False)

    def frame(self, x, y, w, h, c):
        if w > 0 and h > 0:
            self.rect(x, y, w, 1, c)
            if h >= 2:
                self.rect(x, y + h - 1, w, 1, c)
        if h >= 3:
            self.rect(x, y + 1, 1, h - 2, c)
            self.rect(x + w - 1, y + 1, 1, h - 2, c)

    def corners(self, x, y, w, h, length, t, c):
        if length <= 0:
            return
        r, b = x + w, y + h
        for bar in ((x, y, length, t), (x, y, t, length), (r - length, y, length, t), (r - t, y, t, length),
                    (x, b - t, length, t), (x, b - length, t, length), (r - length, b - t, length, t),
                    (r - t, b - length, t, length)):
            self.rect(*bar, c)

    def arrow(self, x, y, size, direction, c):
        half = int(math.floor(F(F(size) / F(2) + F(0.5))))
        px = int(math.floor(F(F(x) + F(0.5))))
        py = int(math.floor(F(F(y) + F(0.5))))
        for i in range(half):
            self.rect(px - i - 1 if direction == 1 else px + i, py - i - 1, 1, 2 * i + 2, c)

    # ---- Parts ----

    def window(self):
        w, h = self.w, self.h
        self.vgradient(0, 0, w, h, (F(0.055), F(0.075), F(0.14), F(0.97)), (F(0.010), F(0.014), F(0.032), F(0.97)))
        for y in range(0, h, 3):
            self.rect(1, y, w - 2, 1, at(SILVER, 0.022))
        self.frame(0, 0, w, h, at(SILVER, 0.5))
        inset = self.px(5)
        self.frame(inset, inset, w - 2 * inset, h - 2 * inset, at(SILVER, 0.13))
        self.corners(0, 0, w, h, self.px(22), max(2, self.px(2)), at(SILVER, 0.95))

    def rule(self):
        self.hgradient(self.px(30), self.px(80), self.px(640), max(2, self.px(2)), at(RED, 1), at(RED, 0))
        self.rect(self.px(30), self.px(86), self.px(640), 1, at(SILVER, 0.08))

    def ground(self, slot, selected):
        top = 100 + 42 * slot
        if selected:
            x, y, w, h = self.px(15), self.px(top + 4), self.px(670), self.px(34)
            self.hgradient(x, y, w, h, at(STEEL, 0.34), at(STEEL, 0))
            self.hgradient(x, y, w, 1, at(STEEL, 0.55), at(STEEL, 0))
            self.hgradient(x, y + h - 1, w, 1, at(STEEL, 0.4), at(STEEL, 0))
            self.arrow(self.sc(40), self.sc(top + 21), self.sc(12), 1, at(RED, 1))
        elif slot > 0:
            self.hgradient(self.px(46), self.px(top), self.px(624), 1, at(SILVER, 0.07), at(SILVER, 0))

    def scroll_bar(self, visible, count, scroll):
        if count <= visible:
            return
        track = self.px(visible * 42 - 8)
        self.rect(self.px(686), self.px(104), 1, track, at(SILVER, 0.15))
        thumb = visible * track // count
        top = self.px(104) + (track - thumb) * scroll // (count - visible)
        self.rect(self.px(685), top, self.px(3), thumb, at(RED, 1))

    def help_box(self, footer):
        x, y, w, h = self.px(15), self.px(footer + 8), self.px(670), self.px(80)
        self.vgradient(x, y, w, h, (F(0.02), F(0.03), F(0.06), F(0.85)), (F(0), F(0), F(0), F(0.85)))
        self.frame(x, y, w, h, at(SILVER, 0.3))
        self.corners(x, y, w, h, self.px(10), 1, at(SILVER, 0.85))

    # ---- Pictures ----

    def panel(self, path, count, scroll, cursor, kinds):
        visible = min(max(count, 1), 12)
        self.window()
        if "/" in path:
            name = path[path.rindex("/") + 1:].upper()
            width = self.font.spaced_width(name, self.sc(14), self.sc(3))
            x = F(F(self.sc(670) - width) - self.sc(10))
            self.arrow(x, self.sc(61), self.sc(9), 0, at(STEEL, 0.8))
        self.rule()
        for slot in range(visible):
            index = scroll + slot
            if index >= count:
                break
            selected = index == cursor
            top = 100 + 42 * slot
            middle = top + 21
            self.ground(slot, selected)
            kind = kinds[index]
            if kind == "P":
                self.arrow(self.sc(670), self.sc(middle), self.sc(10), 1, at(RED, 1) if selected else at(DIM, 0.7))
            elif kind == "V":
                x, y, w, h = self.px(376), self.px(top + 8), self.px(288), self.px(26)
                self.rect(x, y, w, h, at(BLACK, 0.45 if selected else 0.25))
                self.frame(x, y, w, h, at(SILVER, 0.38 if selected else 0.12))
                if selected:
                    self.arrow(self.sc(392), self.sc(middle), self.sc(10), 0, at(RED, 1))
                    self.arrow(self.sc(648), self.sc(middle), self.sc(10), 1, at(RED, 1))
        self.scroll_bar(visible, count, scroll)
        self.help_box(100 + 42 * visible)

    def choose(self, count, scroll, cursor):
        visible = min(count, 12)
        self.window()
        self.rule()
        for slot in range(visible):
            index = scroll + slot
            if index >= count:
                break
            self.ground(slot, index == cursor)
        if count > 12:
            self.scroll_bar(visible, count, scroll)
        self.help_box(100 + 42 * visible)


def paint(font_path, outdir):
    font = Font(font_path)
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        name, what, ww, wh, path, count, scroll, cursor, kinds = fields
        ww, wh, count, scroll, cursor = int(ww), int(wh), int(count), int(scroll), int(cursor)
        path = "" if path == "-" else path
        visible = min(max(count, 1), 12) if what == "panel" else min(count, 12)
        s, w, h, x, y = choose_scale(ww, wh, 100 + 42 * visible + 100)
        pic = Picture(w, h, s, font)
        if what == "panel":
            pic.panel(path, count, scroll, cursor, kinds if kinds != "-" else "")
        else:
            pic.choose(count, scroll, cursor)
        # The presenter's dimming pixel.
        pic.full[h, 0, 3] = 255
        with open(os.path.join(outdir, name + ".rgba"), "wb") as out:
            out.write(pic.full.tobytes())
        print("%s %d %d %d %d %s" % (name, w, h, x, y, float(s).hex()))


def main(argv):
    if len(argv) == 4 and argv[1] == "paint":
        paint(argv[2], argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
