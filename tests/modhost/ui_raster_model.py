#!/usr/bin/env python3
"""An independent model of the overlay rasterizer, and the font references its
text is checked against.

  ui_raster_model.py rects < cases
      Each input line is one picture: "w h" and then groups of nine numbers
      "x y w h r R G B A" (C hexadecimal floats), the rectangles drawn in
      order on a cleared picture. Each output line is the picture's bytes
      (w x (h+1) x 4, the reserved row included) in hex.

  ui_raster_model.py font FONT EM
      One line per printable ASCII character:
      "code advance_units units_per_em box left top w h hex"
      where box is "xMin yMin xMax yMax" in font units ("-" when the glyph has
      no outline), and left, top, w, h, hex describe FreeType's unhinted
      rendering of the glyph at EM pixels (left and top from the pen position
      on the baseline, y up as FreeType gives them).

Colour and coverage arithmetic is single precision, as the program's is.
"""
import sys

import numpy as np

F = np.float32


def blend(pix, xs, ys, colour, coverage):
    """Blends colour over pix[ys, xs] with per-pixel coverage (float32 arrays)."""
    r, g, b, a0 = (F(v) for v in colour)
    a = a0 * coverage
    keep = a > F(0)
    region = pix[ys, xs]
    old = region.astype(F)
    # Every channel is computed below: nothing of `out` is left unset.
    out = np.empty_like(old)
    one_less = F(1) - a
    for ch, c in enumerate((r, g, b)):
        out[..., ch] = np.floor(c * a * F(255) + old[..., ch] * one_less + F(0.5))
    out[..., 3] = np.floor(a * F(255) + old[..., 3] * one_less + F(0.5))
    np.copyto(region, out.astype(np.uint8), where=keep[..., None])
    pix[ys, xs] = region


def round_rect(pix, w_pix, h_pix, x, y, w, h, r, colour):
    x, y, w, h, r = (F(v) for v in (x, y, w, h, r))
    x0 = max(int(np.floor(x)) - 1, 0)
    x1 = min(int(np.ceil(x + w)), w_pix - 1)
    y0 = max(int(np.floor(y)) - 1, 0)
    y1 = min(int(np.ceil(y + h)), h_pix - 1)
    if x0 > x1 or y0 > y1:
        return
    ix = np.arange(x0, x1 + 1)
    iy = np.arange(y0, y1 + 1)
    px = ix.astype(F) + F(0.5)
    py = iy.astype(F) + F(0.5)
    cx = x + w / F(2)
    cy = y + h / F(2)
    qx = np.abs(px[None, :] - cx) - (w / F(2) - r)
    qy = np.abs(py[:, None] - cy) - (h / F(2) - r)
    qx, qy = np.broadcast_arrays(qx, qy)
    ox = np.maximum(qx, F(0))
    oy = np.maximum(qy, F(0))
    d = np.minimum(np.maximum(qx, qy), F(0)) + np.sqrt(ox * ox + oy * oy) - r
    coverage = np.minimum(np.maximum(F(0.5) - d, F(0)), F(1)).astype(F)
    blend(pix, slice(x0, x1 + 1), slice(y0, y1 + 1), colour, coverage)


def rects():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        w, h = int(fields[0]), int(fields[1])
        nums = [float.fromhex(v) for v in fields[2:]]
        if len(nums) % 9:
            raise SystemExit("a rectangle needs nine numbers: " + line)
        pix = np.zeros((h + 1, w, 4), dtype=np.uint8)
        for at in range(0, len(nums), 9):
            x, y, rw, rh, r, cr, cg, cb, ca = nums[at:at + 9]
            # The reserved row is never painted: only rows 0..h-1 are given.
            round_rect(pix[:h], w, h, x, y, rw, rh, r, (cr, cg, cb, ca))
        print(pix.tobytes().hex())


def font(path, em):
    import freetype
    from fontTools.ttLib import TTFont

    tt = TTFont(path)
    upm = tt["head"].unitsPerEm
    cmap = tt.getBestCmap()
    glyf = tt["glyf"]
    face = freetype.Face(path)
    face.set_pixel_sizes(0, em)
    flags = freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP | freetype.FT_LOAD_RENDER
    for code in range(32, 127):
        name = cmap[code]
        advance = tt["hmtx"][name][0]
        g = glyf[name]
        box = "-"
        if g.numberOfContours != 0:
            box = "%d %d %d %d" % (g.xMin, g.yMin, g.xMax, g.yMax)
        face.load_char(chr(code), flags)
        slot = face.glyph
        bm = slot.bitmap
        rows = []
        for j in range(bm.rows):
            rows.append(bytes(bm.buffer[j * bm.pitch: j * bm.pitch + bm.width]))
        print("%d %d %d %s %d %d %d %d %s" % (code, advance, upm, box, slot.bitmap_left, slot.bitmap_top,
                                               bm.width, bm.rows, b"".join(rows).hex() or "-"))


def main(argv):
    if len(argv) >= 2 and argv[1] == "rects":
        rects()
    elif len(argv) == 4 and argv[1] == "font":
        font(argv[2], int(argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
