#!/usr/bin/env python3
"""Checks a window dump (the output of `xwd -id ID -silent`) against what a
test expects. Prints the first mismatch with its reason and exits 1; exits 0
when everything holds (2 for an unreadable dump or bad arguments).

Checks, any number of each, applied in order:
  --size WxH                     the picture's size
  --picture X,Y,W,H,KIND[,SW,SH] the window rectangle shows test picture KIND
                                 (grid320, rgb24) of SW x SH source pixels
                                 (default 320x240; source pixels beyond the
                                 320x240 picture are black) scaled with nearest
                                 sampling
  --solid X,Y,W,H,R,G,B          every pixel of the rectangle has that colour
  --except X,Y,W,H               pixels of the rectangle are left out of the
                                 --picture checks
  --ppm FILE,X,Y                 the binary PPM (P6) equals the window's pixels
                                 at (X, Y) of its size
"""
import struct
import sys


def fail(why, code=1):
    print(why)
    sys.exit(code)


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        fail("%s: too short for a window dump" % path, 2)
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_rgb,
     _entries, ncolors, _ww, _wh, _wx, _wy, _bw) = fields
    if version != 7:
        fail("%s: dump version %d, not 7" % (path, version), 2)
    if pixmap_format != 2:
        fail("%s: pixmap format %d, not ZPixmap (2)" % (path, pixmap_format), 2)
    if bits_per_pixel != 32:
        fail("%s: %d bits per pixel, 32 expected" % (path, bits_per_pixel), 2)
    offset = header_size + 12 * ncolors
    need = offset + bytes_per_line * height
    if len(data) < need:
        fail("%s: %d bytes of pixels missing" % (path, need - len(data)), 2)

    def shift_of(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    def scale_of(mask):
        # Channel masks wider or narrower than 8 bits are brought to 8 bits.
        bits = bin(mask).count("1")
        return bits

    masks = [(red_mask, shift_of(red_mask), scale_of(red_mask)),
             (green_mask, shift_of(green_mask), scale_of(green_mask)),
             (blue_mask, shift_of(blue_mask), scale_of(blue_mask))]
    fmt = "<" if byte_order == 0 else ">"

    def byte_of(mask):
        # The byte that holds an 8-bit channel, or None when it is not one.
        shift = shift_of(mask)
        if mask != 0xFF << shift or shift % 8:
            return None
        return shift // 8 if byte_order == 0 else 3 - shift // 8

    lanes = [byte_of(m) for m, _, _ in masks]

    def rgb_row(y):
        """Row y as R, G, B bytes."""
        start = offset + y * bytes_per_line
        raw = data[start:start + 4 * width]
        out = bytearray(3 * width)
        if None not in lanes:
            for c, lane in enumerate(lanes):
                out[c::3] = raw[lane::4]
            return bytes(out)
        words = struct.unpack(fmt + "%dI" % width, raw)
        for x, p in enumerate(words):
            out[3 * x:3 * x + 3] = bytes(colour(p))
        return bytes(out)

    def colour(p):
        c = []
        for mask, shift, bits in masks:
            v = (p & mask) >> shift
            if bits != 8 and bits > 0:
                v = v * 255 // ((1 << bits) - 1)
            c.append(v)
        return tuple(c)

    class Rows:
        # Rows are converted once, when a check first reads them.
        def __init__(self):
            self.cache = {}

        def row(self, y):
            r = self.cache.get(y)
            if r is None:
                r = self.cache[y] = rgb_row(y)
            return r

        def __getitem__(self, y):
            row = self.row(y)

            class Row:
                def __getitem__(self, x):
                    return tuple(row[3 * x:3 * x + 3])
            return Row()
    rows = Rows()
    return width, height, rows


def first_difference(got, want, x0, y, what):
    for i in range(0, len(want), 3):
        if got[i:i + 3] != want[i:i + 3]:
            return "pixel %d,%d is %s, expected %s%s" % (x0 + i // 3, y, tuple(got[i:i + 3]),
                                                        tuple(want[i:i + 3]), what)
    return None


def c8(c5):
    return (c5 * 255 * 2 + 31) // 62


def grid320(x, y):
    r, g, b = x & 31, y & 31, ((x >> 5) + 3 * (y >> 5)) & 31
    return (c8(r), c8(g), c8(b))


def rgb24(x, y):
    return (x & 255, y & 255, (x * 3 + y * 5) & 255)


PICTURES = {"grid320": grid320, "rgb24": rgb24}


def ints(text, n, what):
    parts = text.split(",")
    if len(parts) != n:
        fail("%s wants %d comma-separated values: %s" % (what, n, text), 2)
    try:
        return [int(p) for p in parts]
    except ValueError:
        fail("%s: not integers: %s" % (what, text), 2)


def check_rect(width, height, x, y, w, h, what):
    if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
        fail("%s: rectangle %d,%d %dx%d is not inside the %dx%d picture" % (what, x, y, w, h, width, height))


def main(argv):
    if len(argv) < 2:
        fail(__doc__, 2)
    width, height, rows = read_xwd(argv[1])
    args = argv[2:]
    excepts = []
    i = 0
    # --except applies to every --picture check, wherever it stands.
    while i < len(args):
        if args[i] == "--except" and i + 1 < len(args):
            excepts.append(ints(args[i + 1], 4, "--except"))
        i += 2 if args[i].startswith("--") and i + 1 < len(args) else 1
    i = 0
    while i < len(args):
        opt = args[i]
        if i + 1 >= len(args):
            fail("%s wants a value" % opt, 2)
        val = args[i + 1]
        i += 2
        if opt == "--size":
            try:
                w, h = (int(v) for v in val.split("x"))
            except ValueError:
                fail("--size wants WxH", 2)
            if (w, h) != (width, height):
                fail("size %dx%d, expected %dx%d" % (width, height, w, h))
        elif opt == "--picture":
            parts = val.split(",")
            if len(parts) not in (5, 7) or parts[4] not in PICTURES:
                fail("--picture wants X,Y,W,H,KIND[,SW,SH] with KIND one of %s" % ", ".join(PICTURES), 2)
            x0, y0, w, h = (int(p) for p in parts[:4])
            sw, sh = (int(parts[5]), int(parts[6])) if len(parts) == 7 else (320, 240)
            pic = PICTURES[parts[4]]
            check_rect(width, height, x0, y0, w, h, "--picture")
            columns = [(2 * px + 1) * sw // (2 * w) for px in range(w)]
            wanted_rows = {}
            for py in range(h):
                sy = (2 * py + 1) * sh // (2 * h)
                want = wanted_rows.get(sy)
                if want is None:
                    want = bytearray()
                    for sx in columns:
                        want += bytes(pic(sx, sy) if sx < 320 and sy < 240 else (0, 0, 0))
                    want = wanted_rows[sy] = bytes(want)
                y = y0 + py
                got = rows.row(y)[3 * x0:3 * (x0 + w)]
                # Left-out rectangles take the dump's own pixels.
                cut = [(ex - x0, ew) for ex, ey, ew, eh in excepts if ey <= y < ey + eh]
                if cut:
                    want = bytearray(want)
                    for ex, ew in cut:
                        lo, hi = max(ex, 0), min(ex + ew, w)
                        if lo < hi:
                            want[3 * lo:3 * hi] = got[3 * lo:3 * hi]
                if got != want:
                    fail(first_difference(got, bytes(want), x0, y, " (%s source row %d)" % (parts[4], sy)))
        elif opt == "--solid":
            x0, y0, w, h, r, g, b = ints(val, 7, "--solid")
            check_rect(width, height, x0, y0, w, h, "--solid")
            want = bytes((r, g, b)) * w
            for py in range(y0, y0 + h):
                got = rows.row(py)[3 * x0:3 * (x0 + w)]
                if got != want:
                    fail(first_difference(got, want, x0, py, ""))
        elif opt == "--except":
            pass
        elif opt == "--ppm":
            parts = val.split(",")
            if len(parts) != 3:
                fail("--ppm wants FILE,X,Y", 2)
            path, x0, y0 = parts[0], int(parts[1]), int(parts[2])
            with open(path, "rb") as f:
                ppm = f.read()
            head = ppm.split(maxsplit=4)
            if len(head) < 5 or head[0] != b"P6" or head[3] != b"255":
                fail("%s is not a binary PPM of 8-bit channels" % path, 2)
            pw, ph = int(head[1]), int(head[2])
            pixels = head[4]
            if len(pixels) < pw * ph * 3:
                fail("%s: pixels missing" % path, 2)
            check_rect(width, height, x0, y0, pw, ph, "--ppm")
            for py in range(ph):
                want = pixels[py * pw * 3:(py + 1) * pw * 3]
                got = rows.row(y0 + py)[3 * x0:3 * (x0 + pw)]
                if got != want:
                    fail(first_difference(got, want, x0, y0 + py, " (the capture's row %d)" % py))
        else:
            fail("unknown check %s" % opt, 2)
    print("ok %dx%d" % (width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
