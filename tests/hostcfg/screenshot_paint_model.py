#!/usr/bin/env python3
"""An independent model of the screenshot panel's picture with text off,
composed from the panel's painting steps with the painter model's shapes
(painter_model.py): the panel and its title rule, the row bands with the
value boxes of the Issue tag and Auto-upload rows, the on-screen keyboard's
keys, the help box and the spare row's mark.

  screenshot_paint_model.py OUTDIR < cases

Each input line: "row osk key_row key_col window_w window_h". Picture n (from
0) is written to OUTDIR/n.rgba, spare row included, and its size printed as
"w h".
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from painter_model import (F, RED, Design, Picture, frame, help_box, paint_frame, row_band, title,  # noqa: E402
                           value_row)


def fit(height, window_w, window_h):
    scale = min(F(0.94) * F(window_h) / F(height), F(0.94) * F(window_w) / F(600), F(window_h) / F(820))
    if scale > F(2.5):
        scale = F(2.5)
    else:
        scale = F(math.floor(max(scale, F(0.5)) * F(8))) / F(8)
    return scale, int(math.ceil(F(600) * scale)), int(math.ceil(F(height) * scale))


def row_top(row, osk):
    top = 112 + 46 * row
    if osk and row >= 2:
        top += 164
    if osk and row >= 3:
        top += 14
    return F(top)


def paint(row, osk, key_row, key_col, window_w, window_h):
    height = 614 if osk else 450
    s, w, h = fit(height, window_w, window_h)
    pic = Picture(w, h)
    d = Design(s)
    # 1: the panel and the title's rule (its texts are off).
    paint_frame(pic, s, 600, height)
    title(pic, s, 600, 66)
    # 3: the rows; with the keyboard open the Note row is the selected one.
    for r in range(5):
        top = row_top(r, osk)
        mid = top + F(23)
        selected = (r == 1) if osk else (r == row)
        row_band(pic, s, 600, top, mid, 1 if selected else 0, 1 if r in (0, 3) else 0)
        if r in (0, 2):
            value_row(pic, s, mid, 1 if selected else 0)
    # 4: the keys.
    if osk:
        for r in range(4):
            for c in range(10):
                kx = F(34) + F(53.6) * F(c)
                ky = F(210) + F(38) * F(r)
                x0, x1 = d.edge(kx), d.edge(kx + F(49.6))
                y0, y1 = d.edge(ky), d.edge(ky + F(34))
                chosen = (r, c) == (key_row, key_col)
                pic.fill(x0, y0, x1, y1, RED[:3] + (0.3,) if chosen else (0.0, 0.0, 0.0, 0.35))
                frame(pic, x0, y0, x1 - x0, y1 - y0, RED if chosen else (0.8, 0.86, 0.95, 0.18))
    # 5 and 6: the help box and the mark.
    help_box(pic, s, 600, 526 if osk else 362, 78)
    pic.pix[h, 0, 3] = 255
    return pic


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    for n, text in enumerate(sys.stdin):
        pic = paint(*[int(v) for v in text.split()])
        with open(os.path.join(argv[1], "%d.rgba" % n), "wb") as fh:
            fh.write(pic.pix.tobytes())
        print(pic.w, pic.h)


if __name__ == "__main__":
    main(sys.argv)
