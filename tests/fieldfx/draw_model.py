"""Independent model of the effect points, lines, trails, rings, fans and the
screen tint: the packets each call leaves in the frame, written from the
drawing rules over the reference geometry coprocessor (tests/gte_diff).

One call a line on standard input, one answer a line on standard output.

A call: routine name, then the 32 control registers of the geometry unit at
the call (for the trail: the camera view's rotation and translation in
registers 0-7 instead, which the trail loads itself), the sprite parameters'
depth, page entry 1 of the effect page table, the packet offset before the
call, then the routine's own arguments (a colour is "null r g b"):

  point|halo   x y z colour scale abr
  orbit        x angle colour scale
  glow         fx fy fz tx ty tz colour0 colour1 scale0 scale1 mode
  trail        headnull hx hy hz tx ty tz count colour0 colour1 scale mode,
               then (count + 1) pairs of 8 halfwords (head x y z flag, tail ...)
  ring|star    a b segments colour0 colour1 intensity mode (the registers
               hold the placed shape's matrix)
  tint         colour scale abr depth

With "picture TEXTURES OUT" the calls are drawn as one frame over the
video memory in TEXTURES (1024 x 512 little-endian halfwords) by the
reference rasterizer and the result written to OUT.

The answer: the offset after the call, then each linked packet as
"entry offset word..." in the order the renderer reads them (entry 4095 to
0, each chain from its head), separated by " | "; for the trail also
" # " and the history after the call.
"""

import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "gte_diff"))
import numpy as np  # noqa: E402
import gte_ref  # noqa: E402

CAPACITY = 57344
ENTRIES = 4096
OPAQUE = 255
RTPS = 0x180001
RTPT = 0x280030

TILE_1, TILE, LINE_G2, POLY_G3, POLY_G4, POLY_GT4, DRAW_MODE = 24, 32, 32, 40, 48, 64, 24


def s16(v):
    return ((v & 0xFFFF) ^ 0x8000) - 0x8000


def tdiv(a, b):
    """Division truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def sine_of(k):
    return round(4096 * math.sin(2 * math.pi * k / 4096))


def cosine_of(k):
    return round(4096 * math.cos(2 * math.pi * k / 4096))


def rsin(a):
    return sine_of(a & 0xFFF) if a >= 0 else -sine_of((-a) & 0xFFF)


def rcos(a):
    return cosine_of(abs(a) & 0xFFF)


def _arctangent_table():
    # The console library's quarter-turn arctangent table (1025 entries, in
    # 4096ths of a turn), read from the library's data.
    path = os.path.join(HERE, os.pardir, os.pardir, "lumo", "lib", "libgte", "libgte_tables.cpp")
    text = open(path).read()
    at = text.index("ratan_tbl[1025]")
    body = text[text.index("{", at) + 1:text.index("}", at)]
    table = [int(v) for v in re.findall(r"-?\d+", body)]
    assert len(table) == 1025
    return table


ATAN = _arctangent_table()


def ratan2(a, b):
    """Angle of (cosine side b, sine side a) in 4096ths of a turn."""
    if a == 0 and b == 0:
        return 0
    x, y = abs(a), abs(b)
    if x < y:
        r = ATAN[(x // (y >> 10)) if x & 0x7FE00000 else x * 1024 // y]
    else:
        r = 1024 - ATAN[(y // (x >> 10)) if y & 0x7FE00000 else y * 1024 // x]
    if b < 0:
        r = 2048 - r
    if a < 0:
        r = -r
    return r


class Geometry:
    """The coprocessor of one call."""

    def __init__(self, ctrl):
        self.g = gte_ref.Gte(1)
        for i, v in enumerate(ctrl):
            self.g.ctrl_write(i, np.array([v]))

    def ctrl(self, idx, v):
        self.g.ctrl_write(idx, np.array([v & 0xFFFFFFFF]))

    def read(self, idx):
        return int(self.g.data_read(idx)[0])

    def load(self, slot, v):
        self.g.data_write(2 * slot, np.array([(v[0] & 0xFFFF) | (v[1] & 0xFFFF) << 16]))
        self.g.data_write(2 * slot + 1, np.array([v[2] & 0xFFFF]))

    def rtps(self, v):
        self.load(0, v)
        self.g.command(np.array([RTPS]))

    def rtpt(self, v0, v1, v2):
        for k, v in enumerate((v0, v1, v2)):
            self.load(k, v)
        self.g.command(np.array([RTPT]))

    def sxy(self, k):
        return self.read(12 + k)

    def sz3(self):
        return self.read(19) & 0xFFFF

    def mac0(self):
        return self.read(24)


class Frame:
    """The packet buffer and ordering table of the call."""

    def __init__(self, offset, depth):
        self.offset = offset
        self.depth = depth
        self.packets = {}
        self.chains = {}

    def reserve(self, size):
        if size < 0 or self.offset < 0 or self.offset > CAPACITY or size > CAPACITY - self.offset:
            return None
        at = self.offset
        self.offset += size
        return at

    def entry(self, sz):
        return sz // 4 - self.depth

    def link(self, entry, at):
        self.chains.setdefault(entry, []).insert(0, at)

    def blended(self, entry, at, mode):
        if not 0 <= entry < ENTRIES:
            return
        if mode == OPAQUE:
            self.link(entry, at)
            return
        page = self.reserve(DRAW_MODE)
        if page is None:
            return
        self.packets[page] = [0xE1000000 | ((mode & 3) << 5) | 0x200]
        self.packets[at][0] |= 0x02000000
        self.link(entry, at)
        self.link(entry, page)

    def answer(self):
        parts = [str(self.offset)]
        for e in range(ENTRIES - 1, -1, -1):
            for at in self.chains.get(e, []):
                parts.append(" ".join(str(v) for v in [e, at] + self.packets[at]))
        return " | ".join(parts)


def colour(args):
    null, r, g, b = (int(v) for v in args[:4])
    return None if null else (r, g, b)


def scaled(c, scale):
    if c is None:
        return (0, 0, 0)
    return tuple(tdiv(k * scale, 128) & 0xFF for k in c)


def word(c):
    return c[0] | c[1] << 8 | c[2] << 16


def xy(x, y):
    return (x & 0xFFFF) | (y & 0xFFFF) << 16


def split(w):
    return s16(w), s16(w >> 16)


def halo(frame, geo, at, sz, sxy, c, abr):
    dot, box = at, at + TILE_1
    x, y = split(sxy)
    frame.packets[dot] = [0x6A000000 | word(c), sxy]
    quarter = tuple(k >> 2 for k in c)
    frame.packets[box] = [0x60000000 | word(quarter), xy(x - 1, y - 1), 3 | 3 << 16]
    e = frame.entry(sz)
    if not 0 <= e < ENTRIES:
        return
    frame.link(e, dot)
    frame.blended(e, box, abr)


def point(frame, geo, a):
    at = frame.reserve(TILE_1)
    if at is None:
        return
    geo.rtps(a[0:3])
    c = scaled(colour(a[3:7]), a[7])
    frame.packets[at] = [0x68000000 | word(c), geo.sxy(2)]
    frame.blended(frame.entry(geo.sz3()), at, a[8])


def haloed(frame, geo, a):
    at = frame.reserve(TILE_1 + TILE)
    if at is None:
        return
    geo.rtps(a[0:3])
    halo(frame, geo, at, geo.sz3(), geo.sxy(2), scaled(colour(a[3:7]), a[7]), a[8])


def orbit(frame, geo, a):
    at = frame.reserve(TILE_1 + TILE)
    if at is None:
        return
    x, angle = a[0], a[1]
    if angle & 0x8000:
        k = (-angle) & 0xFFF
        s, c = -sine_of(k), cosine_of(k)
    else:
        k = angle & 0xFFF
        s, c = sine_of(k), cosine_of(k)
    # Row 0 (c, -s, 0), row 1 (s, c, 0), row 2 (0, 0, 4096).
    geo.ctrl(0, (c & 0xFFFF) | ((-s) & 0xFFFF) << 16)
    geo.ctrl(1, (0 & 0xFFFF) | (s & 0xFFFF) << 16)
    geo.ctrl(2, (c & 0xFFFF))
    geo.ctrl(3, 0)
    geo.ctrl(4, 4096)
    geo.rtps((s16(x), 0, 0))
    halo(frame, geo, at, geo.sz3(), geo.sxy(2), scaled(colour(a[2:6]), a[6]), 1)


def glow(frame, geo, a, page1):
    at = frame.reserve(LINE_G2 + POLY_GT4)
    if at is None:
        return
    geo.rtps(a[0:3])
    sz0, w0 = geo.sz3(), geo.sxy(2)
    geo.rtps(a[3:6])
    sz1, w1 = geo.sz3(), geo.sxy(2)
    e = (sz0 // 4 + sz1 // 4) // 2 - frame.depth
    if not 0 <= e < ENTRIES:
        return
    c0 = scaled(colour(a[6:10]), a[14])
    c1 = scaled(colour(a[10:14]), a[15])
    mode = a[16]
    frame.packets[at] = [0x50000000 | word(c0), w0, word(c1), w1]
    frame.blended(e, at, mode)
    (x0, y0), (x1, y1) = split(w0), split(w1)
    angle = ratan2(y1 - y0, x1 - x0)
    ax, ay = tdiv(rcos(angle), 256), tdiv(rsin(angle), 256)
    cx, cy = tdiv(rsin(-angle), 512), tdiv(rcos(-angle), 512)
    corners = [xy(x0 - ax + cx, y0 - ay + cy), xy(x0 - ax - cx, y0 - ay - cy),
               xy(x1 + ax + cx, y1 + ay + cy), xy(x1 + ax - cx, y1 + ay - cy)]
    uvs = [(144, 208), (159, 208), (144, 223), (159, 223)]
    clut = (32 >> 4) | 470 << 6
    page = page1 | (0 if mode == OPAQUE else (mode & 3) << 5)
    code = 0x3E if mode != OPAQUE else 0x3C
    cs = [c0, c0, c1, c1]
    words = []
    for k in range(4):
        extra = clut if k == 0 else page if k == 1 else 0
        words += [(code << 24 if k == 0 else 0) | word(cs[k]), corners[k], uvs[k][0] | uvs[k][1] << 8 | extra << 16]
    quad = at + LINE_G2
    frame.packets[quad] = words
    frame.link(e, quad)


def trail(frame, geo, a):
    head_null = a[0]
    head, tail = a[1:4], a[4:7]
    count = a[7] & 0xFFFFFFFF
    c0, c1 = colour(a[8:12]), colour(a[12:16])
    scale, mode = a[16], a[17]
    flat = a[18:]
    pairs = [[list(flat[8 * p:8 * p + 4]), list(flat[8 * p + 4:8 * p + 8])] for p in range(len(flat) // 8)]
    if count >= 1000:
        for i in range(count - 999):
            pairs[i][0][3] = 0
            pairs[i][1][3] = 0
        return pairs
    for i in range(count - 1, -1, -1):
        pairs[i + 1] = [list(pairs[i][0]), list(pairs[i][1])]
    if not head_null:
        pairs[0] = [list(head) + [1], list(tail) + [1]]
    elif count > 0:
        pairs[0] = [list(pairs[1][0]), list(pairs[1][1])]
    base = frame.reserve(count * POLY_G4)
    if base is None:
        return pairs
    k0, k1 = scaled(c0, scale), scaled(c1, scale)
    for i in range(count):
        near, far = pairs[i], pairs[i + 1]
        if not (near[0][3] and near[1][3] and far[0][3] and far[1][3]):
            continue
        geo.rtpt(near[0], near[1], far[0])
        if geo.mac0() == 0:
            break
        e = frame.entry(geo.sz3())
        if not 0 <= e < ENTRIES:
            break
        w = [geo.sxy(0), geo.sxy(1), geo.sxy(2)]
        geo.rtps(far[1])
        w.append(geo.sxy(2))
        f0 = 128 - i * 128 // count
        f1 = 128 - (i + 1) * 128 // count
        cs = [tuple(v * f // 128 for v in c) for c, f in ((k0, f0), (k1, f0), (k0, f1), (k1, f1))]
        words = []
        for k in range(4):
            words += [(0x38000000 if k == 0 else 0) | word(cs[k]), w[k]]
        frame.packets[base + POLY_G4 * i] = words
        frame.blended(e, base + POLY_G4 * i, mode)
    return pairs


def rim(radius, angle):
    return (s16(tdiv(radius * rcos(angle), 4096)), s16(tdiv(radius * rsin(angle), 4096)), 0)


def ring(frame, geo, a):
    inner, outer, n = a[0], a[1], a[2]
    ci, co = scaled(colour(a[3:7]), a[11]), scaled(colour(a[7:11]), a[11])
    mode = a[12]
    if n < 4 or n * POLY_G4 > CAPACITY:
        return
    base = frame.reserve(n * POLY_G4)
    if base is None:
        return
    for i in range(n):
        a0, a1 = i * 4096 // n, (i + 1) * 4096 // n
        geo.rtpt(rim(outer, a0), rim(outer, a1), rim(inner, a0))
        e = frame.entry(geo.sz3())
        if not 0 <= e < ENTRIES:
            break
        w = [geo.sxy(0), geo.sxy(1), geo.sxy(2)]
        geo.rtps(rim(inner, a1))
        w.append(geo.sxy(2))
        cs = [co, co, ci, ci]
        words = []
        for k in range(4):
            words += [(0x38000000 if k == 0 else 0) | word(cs[k]), w[k]]
        frame.packets[base + POLY_G4 * i] = words
        frame.blended(e, base + POLY_G4 * i, mode)


def star(frame, geo, a):
    width, height, n = a[0], a[1], a[2]
    cc, cr = scaled(colour(a[3:7]), a[11]), scaled(colour(a[7:11]), a[11])
    mode = a[12]
    if n < 4 or n * POLY_G3 > CAPACITY:
        return
    base = frame.reserve(n * POLY_G3)
    if base is None:
        return
    for i in range(n):
        r0 = width if i % 2 == 0 else height
        r1 = width if (i + 1) % 2 == 0 else height
        geo.rtpt((0, 0, 0), rim(r0, i * 4096 // n), rim(r1, (i + 1) * 4096 // n))
        e = frame.entry(geo.sz3())
        if not 0 <= e < ENTRIES:
            break
        w = [geo.sxy(0), geo.sxy(1), geo.sxy(2)]
        cs = [cc, cr, cr]
        words = []
        for k in range(3):
            words += [(0x30000000 if k == 0 else 0) | word(cs[k]), w[k]]
        frame.packets[base + POLY_G3 * i] = words
        frame.blended(e, base + POLY_G3 * i, mode)


def tint(frame, geo, a):
    at = frame.reserve(TILE)
    if at is None:
        return
    c = scaled(colour(a[0:4]), a[4])
    frame.packets[at] = [0x60000000 | word(c), 0, 320 | 240 << 16]
    depth = a[6] & 0xFFFFFFFF
    if depth > 4095:
        return
    frame.blended(depth, at, a[5])


def run(line):
    """The frame one call leaves, and its trail's history (or None)."""
    fields = line.split()
    name, values = fields[0], [int(v) for v in fields[1:]]
    ctrl, depth, page1, offset, args = values[:32], values[32], values[33], values[34], values[35:]
    frame, geo = Frame(offset, depth), Geometry(ctrl)
    pairs = None
    if name == "point":
        point(frame, geo, args)
    elif name == "halo":
        haloed(frame, geo, args)
    elif name == "orbit":
        orbit(frame, geo, args)
    elif name == "glow":
        glow(frame, geo, args, page1)
    elif name == "trail":
        pairs = trail(frame, geo, args)
    elif name == "ring":
        ring(frame, geo, args)
    elif name == "star":
        star(frame, geo, args)
    elif name == "tint":
        tint(frame, geo, args)
    else:
        raise ValueError("unknown call " + name)
    return frame, pairs


def answer(line):
    frame, pairs = run(line)
    if pairs is None:
        return frame.answer()
    return frame.answer() + " # " + " ".join(str(v) for pair in pairs for half in pair for v in half)


def picture(lines, textures, out):
    """Draws the calls, made one after another into one frame, over the
    video memory in `textures` with the reference rasterizer; writes the
    video memory to `out`."""
    sys.path.insert(0, os.path.join(HERE, os.pardir, "raster_diff"))
    import ref_raster
    chains = {}
    for line in lines:
        frame, _ = run(line)
        # A later call's packets come first in an entry they share.
        for e, chain in frame.chains.items():
            chains[e] = [frame.packets[at] for at in chain] + chains.get(e, [])
    rast = ref_raster.Raster()
    rast.vram[:] = np.fromfile(textures, dtype="<u2").reshape(rast.vram.shape)
    rast.area_start(0, 0)
    rast.area_end(1023, 511)
    rast.offset(0, 0)
    for e in range(ENTRIES - 1, -1, -1):
        for words in chains.get(e, []):
            if words[0] >> 24 == 0xE1:
                rast.texpage_mode(words[0])
            else:
                assert rast.push_prim(words) == len(words)
    rast.vram.astype("<u2").tofile(out)


def main(argv):
    lines = [line for line in sys.stdin if line.strip()]
    if len(argv) == 4 and argv[1] == "picture":
        picture(lines, argv[2], argv[3])
        return
    for line in lines:
        print(answer(line))


if __name__ == "__main__":
    main(sys.argv)
