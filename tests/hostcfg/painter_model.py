#!/usr/bin/env python3
"""An independent model of the host overlay painter's shapes (text aside),
its layout fitting, and the font metrics of bytes above ASCII.

  painter_model.py paint OUTDIR < scenes
      Each input line is one picture: "W H" (the requested size; the picture
      has one spare row more) and then operations separated by "|", each a
      name followed by numbers (C hexadecimal floats or decimal). The picture
      starts transparent black; picture n (from 0) is written to
      OUTDIR/n.rgba as its raw bytes, spare row included. Operations (x, y,
      w, h in pixels unless said otherwise; colours straight R G B A):
        blend x y R G B A coverage
        rrect x y w h radius R G B A
        frame x y w h R G B A              1-pixel outline
        corners x y w h len t R G B A      four L brackets
        arrow x y size dir R G B A
        paintframe s width height          design units from here on
        title s panelW ruleY               the parts that are not text
        rowband s panelW top mid selected first
        valuerow s mid selected            the value box and its arrows
        helpbox s panelW boxTop boxH       the box without its texts
        scrollbar s x trackTop trackH thumbTop thumbH
        mark                               the spare row's opaque texel

  painter_model.py fit < cases
      Each line "designW designH windowW windowH" (decimal); prints
      "scale x y w h".

  painter_model.py advances FONT CODE...
      Prints "code advance units_per_em" for each character code, taken as a
      Unicode code point (the painter reads one byte as one character).

The rules, as the painter's owner set them: a design coordinate v lands on
pixel edge floor(v * s + 0.5); a design rectangle covers the pixels from the
edge of its left (top) side up to, not including, the edge of its right
(bottom) side; a length standing alone is rounded the same way; thicknesses
given as max(k, (int)(units * s)) truncate. A gradient over n pixels stands at
t = i / (n - 1) at pixel i (t = 0 when n is 1); "falling to 0" multiplies the
alpha by 1 - t. Outlines and brackets blend each of their pixels once (four
brackets that overlap one another blend the shared pixels once per bracket).
All arithmetic is single precision, as the program's is.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "modhost"))
from ui_raster_model import blend, round_rect  # noqa: E402  (the same blend and rectangle rules)

F = np.float32
LINE = (0.8, 0.86, 0.95)
RED = (0.9, 0.14, 0.15, 1.0)
STEEL = (0.42, 0.58, 0.8)


class Picture:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.pix = np.zeros((h + 1, w, 4), dtype=np.uint8)

    def area(self):
        """The drawable rows: the spare row is never painted."""
        return self.pix[:self.h]

    def fill(self, x0, y0, x1, y1, colour, coverage=None):
        """Blends pixels [x0, x1) x [y0, y1); coverage, when given, is a
        float32 array over the unclipped columns (1-D) or rows x columns."""
        cx0, cx1 = max(x0, 0), min(x1, self.w)
        cy0, cy1 = max(y0, 0), min(y1, self.h)
        if cx0 >= cx1 or cy0 >= cy1:
            return
        if coverage is None:
            cov = np.ones((cy1 - cy0, cx1 - cx0), dtype=F)
        else:
            cov = np.broadcast_to(coverage[cx0 - x0:cx1 - x0], (cy1 - cy0, cx1 - cx0)).astype(F)
        blend(self.area(), slice(cx0, cx1), slice(cy0, cy1), colour, cov)

    def fill_rows(self, x0, y0, x1, colours, step=1):
        """Blends a colour per row, in one pass with the same pixels and
        arithmetic as one fill per row: row y0 + step * i of [x0, x1) takes
        colour i, the colours' four channels given as float32 arrays."""
        rows = len(colours[0])
        cx0, cx1 = max(x0, 0), min(x1, self.w)
        ys = y0 + step * np.arange(rows)
        inside = np.flatnonzero((ys >= 0) & (ys < self.h))
        if cx0 >= cx1 or inside.size == 0:
            return
        first, last = inside[0], inside[-1] + 1
        picked = tuple(F(c)[first:last, None] for c in colours)
        cov = np.ones((last - first, cx1 - cx0), dtype=F)
        blend(self.area(), slice(cx0, cx1), slice(int(ys[first]), int(ys[last - 1]) + 1, step), picked, cov)


def along(n):
    """t over a run of n pixels."""
    if n <= 1:
        return np.zeros(max(n, 0), dtype=F)
    return np.arange(n, dtype=F) / F(n - 1)


def fading(n):
    return (F(1) - along(n)).astype(F)


def frame(pic, x, y, w, h, colour):
    """The outline as four strips that share no pixel: the top and bottom
    rows whole, the side columns between them."""
    if w <= 0 or h <= 0:
        return
    pic.fill(x, y, x + w, y + 1, colour)
    if h > 1:
        pic.fill(x, y + h - 1, x + w, y + h, colour)
    if h > 2:
        pic.fill(x, y + 1, x + 1, y + h - 1, colour)
        if w > 1:
            pic.fill(x + w - 1, y + 1, x + w, y + h - 1, colour)


def blend_mask(pic, x, y, mask, colour):
    """Blends once every pixel set in mask, placed with its corner at (x, y):
    the pixels left out get coverage 0, which leaves them alone."""
    h, w = mask.shape
    cx0, cx1 = max(x, 0), min(x + w, pic.w)
    cy0, cy1 = max(y, 0), min(y + h, pic.h)
    if cx0 >= cx1 or cy0 >= cy1:
        return
    cov = mask[cy0 - y:cy1 - y, cx0 - x:cx1 - x].astype(F)
    blend(pic.area(), slice(cx0, cx1), slice(cy0, cy1), colour, cov)


def corners(pic, x, y, w, h, length, t, colour):
    """Each bracket: its arm along the edge, length long and t thick, and its
    arm along the side from below that one down to length."""
    if length <= 0 or t <= 0:
        return
    m = max(length, t)
    bracket = np.zeros((m, m), dtype=bool)
    bracket[:t, :length] = True
    bracket[t:length, :t] = True
    for flip_x, flip_y in ((False, False), (True, False), (False, True), (True, True)):
        b = bracket
        bx, by = x, y
        if flip_x:
            b = b[:, ::-1]
            bx = x + w - m
        if flip_y:
            b = b[::-1, :]
            by = y + h - m
        blend_mask(pic, bx, by, b, colour)


def arrow(pic, x, y, size, direction, colour):
    n = int(F(size) / F(2) + F(0.5))
    ax = int(math.floor(F(x) + F(0.5)))
    ay = int(math.floor(F(y) + F(0.5)))
    for k in range(1, n + 1):
        col = ax - k if direction == 1 else ax + k - 1
        pic.fill(col, ay - k, col + 1, ay + k, colour)


class Design:
    """Design units at scale s."""

    def __init__(self, s):
        self.s = F(s)

    def edge(self, v):
        return int(math.floor(F(v) * self.s + F(0.5)))

    def rect(self, x, y, w, h):
        x, y, w, h = F(x), F(y), F(w), F(h)
        return self.edge(x), self.edge(y), self.edge(x + w), self.edge(y + h)

    def px(self, v):
        return F(v) * self.s

    def thick(self, units, least):
        return max(least, int(F(units) * self.s))


def line(alpha):
    return LINE + (alpha,)


def paint_frame(pic, s, width, height):
    d = Design(s)
    w = int(math.ceil(F(width) * d.s))
    h = int(math.ceil(F(height) * d.s))
    t = along(h)
    pic.fill_rows(0, 0, w, (F(0.055) - F(0.045) * t, F(0.075) - F(0.061) * t, F(0.14) - F(0.108) * t,
                            np.full(h, F(0.97))))
    scan = (h + 2) // 3
    pic.fill_rows(1, 0, w - 1, [np.full(scan, F(v)) for v in line(0.022)], 3)
    frame(pic, 0, 0, w, h, line(0.5))
    inset = d.edge(5)
    frame(pic, inset, inset, w - 2 * inset, h - 2 * inset, line(0.13))
    corners(pic, 0, 0, w, h, d.edge(22), d.thick(2, 2), line(0.95))


def title(pic, s, panel_w, rule_y):
    d = Design(s)
    x0, y0, x1, _ = d.rect(32, rule_y, F(panel_w) - F(64), 0)
    pic.fill(x0, y0, x1, y0 + d.thick(2, 2), RED, fading(x1 - x0))
    under = d.edge(F(rule_y) + F(6))
    pic.fill(x0, under, x1, under + 1, line(0.08))


def row_band(pic, s, panel_w, top, mid, selected, first):
    d = Design(s)
    if selected:
        x0, y0, x1, y1 = d.rect(16, F(top) + F(4), F(panel_w) - F(32), 38)
        n = x1 - x0
        pic.fill(x0, y0, x1, y1, STEEL + (0.34,), fading(n))
        pic.fill(x0, y0, x1, y0 + 1, line(0.55), fading(n))
        pic.fill(x0, y1 - 1, x1, y1, line(0.4), fading(n))
        arrow(pic, d.px(42), d.px(mid), d.px(12), 1, RED)
    elif not first:
        x0, y0, x1, _ = d.rect(48, top, F(panel_w) - F(80), 0)
        pic.fill(x0, y0, x1, y0 + 1, line(0.07), fading(x1 - x0))


def value_row(pic, s, mid, selected):
    d = Design(s)
    x0, y0, x1, y1 = d.rect(443 - 119, F(mid) - F(15), 238, 30)
    pic.fill(x0, y0, x1, y1, (0.0, 0.0, 0.0, 0.45 if selected else 0.25))
    frame(pic, x0, y0, x1 - x0, y1 - y0, line(0.38 if selected else 0.12))
    if selected:
        arrow(pic, d.px(443 - 105), d.px(mid), d.px(10), 0, RED)
        arrow(pic, d.px(443 + 105), d.px(mid), d.px(10), 1, RED)


def help_box(pic, s, panel_w, box_top, box_h):
    d = Design(s)
    x0, y0, x1, y1 = d.rect(16, box_top, F(panel_w) - F(32), box_h)
    rows = y1 - y0
    k = fading(rows)
    pic.fill_rows(x0, y0, x1, (F(0.02) * k, F(0.03) * k, F(0.06) * k, np.full(rows, F(0.85))))
    frame(pic, x0, y0, x1 - x0, rows, line(0.3))
    corners(pic, x0, y0, x1 - x0, rows, d.edge(10), d.thick(1, 1), line(0.85))


def scroll_bar(pic, s, x, track_top, track_h, thumb_top, thumb_h):
    d = Design(s)
    col = d.edge(F(x) + F(1))
    pic.fill(col, d.edge(track_top), col + 1, d.edge(F(track_top) + F(track_h)), line(0.15))
    x0, y0, x1, y1 = d.rect(x, thumb_top, 3, thumb_h)
    pic.fill(x0, y0, x1, y1, RED)


def number(text):
    return float.fromhex(text) if "x" in text or "p" in text else float(text)


def run_op(pic, name, a):
    if name == "blend":
        x, y = int(a[0]), int(a[1])
        if 0 <= x < pic.w and 0 <= y < pic.h:
            blend(pic.area(), slice(x, x + 1), slice(y, y + 1), tuple(a[2:6]), np.full((1, 1), a[6], dtype=F))
    elif name == "rrect":
        round_rect(pic.area(), pic.w, pic.h, *a[:5], tuple(a[5:9]))
    elif name == "frame":
        frame(pic, *(int(v) for v in a[:4]), tuple(a[4:8]))
    elif name == "corners":
        corners(pic, *(int(v) for v in a[:6]), tuple(a[6:10]))
    elif name == "arrow":
        arrow(pic, a[0], a[1], a[2], int(a[3]), tuple(a[4:8]))
    elif name == "paintframe":
        paint_frame(pic, *a)
    elif name == "title":
        title(pic, *a)
    elif name == "rowband":
        row_band(pic, a[0], a[1], a[2], a[3], int(a[4]), int(a[5]))
    elif name == "valuerow":
        value_row(pic, a[0], a[1], int(a[2]))
    elif name == "helpbox":
        help_box(pic, *a)
    elif name == "scrollbar":
        scroll_bar(pic, *a)
    elif name == "mark":
        if pic.w > 0:
            pic.pix[pic.h, 0, 3] = 255
    else:
        raise SystemExit("unknown operation " + name)


def paint(outdir):
    for n, text in enumerate(sys.stdin):
        parts = text.split("|")
        w, h = (int(v) for v in parts[0].split())
        pic = Picture(w, h)
        for op in parts[1:]:
            fields = op.split()
            run_op(pic, fields[0], [number(v) for v in fields[1:]])
        with open(os.path.join(outdir, "%d.rgba" % n), "wb") as fh:
            fh.write(pic.pix.tobytes())


def fit():
    for text in sys.stdin:
        if not text.strip():
            continue
        dw, dh, ww, wh = (int(v) for v in text.split())
        scale = min(F(0.94) * F(wh) / F(dh), F(0.94) * F(ww) / F(dw), F(wh) / F(820))
        if scale > F(2.5):
            scale = F(2.5)
        else:
            scale = F(math.floor(max(scale, F(0.5)) * F(8))) / F(8)
        w = int(math.ceil(F(dw) * scale))
        h = int(math.ceil(F(dh) * scale))
        # Halves truncate toward zero.
        x = int((ww - w) / 2)
        y = int((wh - h) / 2)
        print("%.9g %d %d %d %d" % (scale, x, y, w, h))


def advances(path, codes):
    from fontTools.ttLib import TTFont

    tt = TTFont(path)
    cmap = tt.getBestCmap()
    for code in codes:
        name = cmap.get(code, ".notdef")
        print("%d %d %d" % (code, tt["hmtx"][name][0], tt["head"].unitsPerEm))


def main(argv):
    if len(argv) == 3 and argv[1] == "paint":
        paint(argv[2])
    elif len(argv) == 2 and argv[1] == "fit":
        fit()
    elif len(argv) >= 3 and argv[1] == "advances":
        advances(argv[2], [int(v) for v in argv[3:]])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
