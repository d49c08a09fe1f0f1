#!/usr/bin/env python3
"""An independent model of the settings pages' picture with text off: the
panel's place in the window, the panel and title, the current tab's fill and
underline, the row bands, value boxes and the Speed row's arrows, the Mods
page's progress bar, the Controls page's scroll bar, the help box and the
spare row's mark, composed from the page rules with the painter model's
shapes (painter_model.py).

  settings_paint_model.py OUTDIR < cases

Each input line: "page row scroll busy progress speed_factor window_w
window_h". Picture n (from 0) is written to OUTDIR/n.rgba, spare row
included, and its size printed as "w h".
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from painter_model import (F, RED, STEEL, Design, Picture, along, arrow, frame, help_box, line,  # noqa: E402
                           paint_frame, row_band, scroll_bar, title, value_row)

ITEMS = [10, 24, 1, 3, 4]
DIM = (0.55, 0.62, 0.74)


def fit(window_w, window_h):
    """The settings panel's scale and size in a window."""
    scale = min(F(0.94) * F(window_h) / F(794), F(0.94) * F(window_w) / F(600), F(window_h) / F(820))
    if scale > F(2.5):
        scale = F(2.5)
    else:
        scale = F(math.floor(max(scale, F(0.5)) * F(8))) / F(8)
    return scale, int(math.ceil(F(600) * scale)), int(math.ceil(F(794) * scale))


def slot_of(page, row, scroll):
    items = ITEMS[page]
    if row == items:
        return 10
    if row == items + 1:
        return 11
    if page == 1:
        scroll = max(0, min(14, scroll))
        if row == 0:
            return 0
        return row - scroll if scroll <= row - 1 <= scroll + 8 else -1
    scroll = max(0, min(max(items - 10, 0), scroll))
    return row - scroll if scroll <= row < scroll + 10 else -1


def value_box(page, row):
    """Rows drawn with a value box (the rest are text only)."""
    if page in (0, 1, 2, 3):
        return row < ITEMS[page]
    return row in (0, 3)


def tabs(pic, d, page):
    g = F(32) + F(107.2) * F(page)
    x0, x1 = d.edge(g + F(3)), d.edge(g + F(3) + F(101.2))
    y0, y1 = d.edge(62), d.edge(F(62) + F(34))
    rows = y1 - y0
    t = along(rows)
    for i in range(rows):
        pic.fill(x0, y0 + i, x1, y0 + i + 1, STEEL + (F(0.3) * t[i],))
    thick = max(2, int(F(2) * d.s))
    pic.fill(x0, y1 - thick, x1, y1, RED)


def progress_bar(pic, d, progress):
    x0, x1 = d.edge(32), d.edge(F(32) + F(536))
    y0, y1 = d.edge(330), d.edge(340)
    pic.fill(x0, y0, x1, y1, (0.0, 0.0, 0.0, 0.45))
    frame(pic, x0, y0, x1 - x0, y1 - y0, line(0.3))
    n = progress * (x1 - x0) // 100
    if n < 3:
        return
    columns = n - 2
    t = along(columns)
    top, bottom = d.edge(331), d.edge(339)
    for i in range(columns):
        pic.fill(x0 + 1 + i, top, x0 + 2 + i, bottom, RED[:3] + (F(0.7) + F(0.3) * t[i],))


def paint(page, row, scroll, busy, progress, factor, window_w, window_h):
    s, w, h = fit(window_w, window_h)
    pic = Picture(w, h)
    d = Design(s)
    paint_frame(pic, s, 600, 794)
    title(pic, s, 600, 108)
    tabs(pic, d, page)
    for r in range(ITEMS[page] + 2):
        slot = slot_of(page, r, scroll)
        if slot < 0:
            continue
        top = F(142) + F(46) * F(slot) - (F(14) if slot <= 9 else F(0))
        mid = top + F(23)
        selected = 1 if r == row else 0
        row_band(pic, s, 600, top, mid, selected, 1 if slot in (0, 10) else 0)
        if r < ITEMS[page] and value_box(page, r):
            value_row(pic, s, mid, selected)
        if page == 1 and r == 17:
            active = RED if selected else DIM + (0.75,)
            spent = DIM + (0.3,)
            arrow(pic, d.px(52), d.px(mid), d.px(9), 0, spent if factor <= 2 else active)
            arrow(pic, d.px(88), d.px(mid), d.px(9), 1, spent if factor >= 4 else active)
    if page == 4 and busy:
        progress_bar(pic, d, progress)
    if page == 1:
        track = F(406)
        thumb = track * F(9) / F(23)
        top = F(178) + F(max(0, min(14, scroll))) / F(14) * (track - thumb)
        scroll_bar(pic, s, 587, 178, track, top, thumb)
    help_box(pic, s, 600, 702, 80)
    pic.pix[h, 0, 3] = 255
    return pic


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    for n, text in enumerate(sys.stdin):
        args = [int(v) for v in text.split()]
        pic = paint(*args)
        with open(os.path.join(argv[1], "%d.rgba" % n), "wb") as fh:
            fh.write(pic.pix.tobytes())
        print(pic.w, pic.h)


if __name__ == "__main__":
    main(sys.argv)
