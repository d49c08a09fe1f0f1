#!/usr/bin/env python3
"""An independent model of the packets the effect shapes put into a frame:
rotated quads and triangles, textured ribbons, shape quads and pulled
sprites, projected on the coprocessor model of tests/gte_diff/gte_ref.py.

One case a line: the routine's name, then name=value fields (lists of
integers comma separated):
  common  ofx ofy h dqa dqb  the coprocessor's screen offset, projection
          distance and depth-cue coefficients
          cam (9) camt (3)    the camera's view (rows), for the routines that
                              load it themselves
          place (9) placet (3) the placed shape's matrix and translation as
                              the shared placement leaves them
          depth               the sprite parameters' depth
          off                 the packet offset before the call
  quad    length width u v tw th clut c0 c1 (3 each, or -1) intensity mode tpage
  tri     length width c0 c1 c2 intensity mode
  ribbon  count width u v du height tpage clut scale c0 c1 mode points (3 each)
  shapes  shape texture clut page intensity color p06 palette tpage ex ey alt
  pulled  pos (3) sx sy texture clut page intensity color pull p06 tpage ex ey

and answers one line:
  off=<packet offset after> then, for each packet in the order the frame
  draws them (entry 4095 down to 0, the last linked of an entry first),
  " ; entry offset word ...".

A first line "picture IN OUT" makes the cases the calls of one frame (their
"off" fields are not read): their packets are drawn with the reference
rasterizer (tests/raster_diff/ref_raster.py) over the video memory in file IN
(1024 x 512 little-endian halfwords) into file OUT, and the answer is
"drew <packets> off=<offset>".
"""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gte_diff"))
import gte_ref  # noqa: E402
import numpy as np  # noqa: E402

BUFFER = 57344
ENTRIES = 4096
OPAQUE = 255
RTPS, RTPT = 0x180001, 0x280030
GPF12, GPL12 = 0x198003D, 0x1A8003E

# The console's sine table: the rounded sine and cosine of each 4096th of a
# turn.
SIN = [int(round(4096 * math.sin(2 * math.pi * i / 4096))) for i in range(4096)]
COS = [int(round(4096 * math.cos(2 * math.pi * i / 4096))) for i in range(4096)]


def arctangent_table():
    """The library's arctangent table, read from its source as data."""
    path = os.path.join(HERE, "..", "..", "lumo", "lib", "libgte", "libgte_tables.cpp")
    with open(path, encoding="utf-8") as fh:
        text = fh.read()
    body = text[text.index("ratan_tbl[1025]"):]
    body = body[body.index("{") + 1:body.index("}")]
    values = [int(v) for v in re.findall(r"-?\d+", body)]
    assert len(values) == 1025
    return values


ATAN = arctangent_table()

# The shapes: quads of four corners (top-left, top-right, bottom-left,
# bottom-right of the cell), z = 0.
SHAPES = [
    [[(-60, -60), (60, -60), (-60, 60), (60, 60)]],
    [[(-120, -60), (0, -60), (-120, 60), (0, 60)], [(120, -60), (0, -60), (120, 60), (0, 60)]],
    [[(-120, -60), (0, -60), (-120, 60), (0, 60)], [(120, 60), (0, 60), (120, -60), (0, -60)]],
    [[(-60, -120), (60, -120), (-60, 0), (60, 0)], [(-60, 120), (60, 120), (-60, 0), (60, 0)]],
    [[(-60, -120), (60, -120), (-60, 0), (60, 0)], [(60, 120), (-60, 120), (60, 0), (-60, 0)]],
    [[(-120, -120), (0, -120), (-120, 0), (0, 0)], [(120, -120), (0, -120), (120, 0), (0, 0)],
     [(-120, 120), (0, 120), (-120, 0), (0, 0)], [(120, 120), (0, 120), (120, 0), (0, 0)]],
]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def cdiv(a, b):
    """C division: truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def cmod(a, b):
    return a - cdiv(a, b) * b


def rsin(a):
    return SIN[a & 0xFFF] if a >= 0 else -SIN[(-a) & 0xFFF]


def rcos(a):
    return COS[abs(a) & 0xFFF]


def ratan2(y, x):
    """Angle of (x, y) in 4096ths of a turn, from the arctangent table."""
    if x == 0 and y == 0:
        return 0
    ax, ay = abs(x), abs(y)
    high = 0x7FE00000
    if ay < ax:
        q = ay // (ax >> 10) if ay & high else ay * 1024 // ax
        a = ATAN[q]
    else:
        q = ax // (ay >> 10) if ax & high else ax * 1024 // ay
        a = 1024 - ATAN[q]
    if x < 0:
        a = 2048 - a
    if y < 0:
        a = -a
    return a


def pack(x, y):
    return (x & 0xFFFF) | ((y & 0xFFFF) << 16)


def rgb(c):
    return c[0] | c[1] << 8 | c[2] << 16


def scaled(colour, scale):
    if colour is None:
        return (0, 0, 0)
    return tuple(cdiv(c * scale, 128) & 0xFF for c in colour)


class Gte:
    """One coprocessor state of the reference model."""

    def __init__(self, f):
        self.g = gte_ref.Gte(1)
        self.ctrl(24, (f["ofx"] << 16) & 0xFFFFFFFF)
        self.ctrl(25, (f["ofy"] << 16) & 0xFFFFFFFF)
        self.ctrl(26, f["h"])
        self.ctrl(27, f["dqa"] & 0xFFFFFFFF)
        self.ctrl(28, f["dqb"] & 0xFFFFFFFF)

    def ctrl(self, i, v):
        self.g.ctrl_write(i, np.array([v & 0xFFFFFFFF]))

    def data(self, i, v):
        self.g.data_write(i, np.array([v & 0xFFFFFFFF]))

    def read(self, i):
        return int(self.g.data_read(i)[0])

    def matrix(self, m, t):
        self.ctrl(0, pack(m[0], m[1]))
        self.ctrl(1, pack(m[2], m[3]))
        self.ctrl(2, pack(m[4], m[5]))
        self.ctrl(3, pack(m[6], m[7]))
        self.ctrl(4, m[8] & 0xFFFF)
        for k in range(3):
            self.ctrl(5 + k, t[k])

    def vertex(self, k, v):
        self.data(2 * k, pack(v[0], v[1]))
        self.data(2 * k + 1, v[2] & 0xFFFF)

    def run(self, cmd):
        self.g.command(np.array([cmd]))

    def rtps(self, v):
        self.vertex(0, v)
        self.run(RTPS)

    def rtpt(self, a, b, c):
        self.vertex(0, a)
        self.vertex(1, b)
        self.vertex(2, c)
        self.run(RTPT)

    def sxy(self, k):
        return self.read(12 + k)

    def sz3(self):
        return self.read(19) & 0xFFFF

    def mac(self, k):
        return s32(self.read(24 + k))

    def average_short(self, first, second, p0, p1):
        """Two short vectors mixed by weights in 4096ths."""
        self.data(8, p0)
        for k in range(3):
            self.data(9 + k, first[k])
        self.run(GPF12)
        self.data(8, p1)
        for k in range(3):
            self.data(9 + k, second[k])
        self.run(GPL12)
        return [s16(self.read(9 + k)) for k in range(3)]


class Frame:
    """The packet buffer's offset and what is linked where."""

    def __init__(self, off):
        self.off = off
        self.links = []

    def reserve(self, n):
        if n < 0 or self.off < 0 or self.off > BUFFER or n > BUFFER - self.off:
            return None
        at = self.off
        self.off += n
        return at

    def link(self, entry, at, words):
        self.links.append((entry, len(self.links), at, words))

    def link_blended(self, entry, at, words, mode):
        if mode == OPAQUE:
            self.link(entry, at, words)
            return
        page = self.reserve(24)
        if page is None:
            return
        words = list(words)
        words[0] |= 0x02000000
        self.link(entry, at, words)
        self.link(entry, page, [0xE1000200 | (mode & 3) << 5])

    def answer(self):
        out = "off=%d" % self.off
        for entry, _, at, words in sorted(self.links, key=lambda l: (-l[0], -l[1])):
            out += " ; " + " ".join(str(v) for v in [entry, at] + list(words))
        return out


def valid(entry):
    return 0 <= entry < ENTRIES


def blended_page(page, mode):
    return (page & 0xFFFF) | (0 if mode == OPAQUE else (mode & 3) << 5)


def colour_field(f, name):
    v = f[name]
    return None if v == -1 or v == [-1] else tuple(v)


def placed(f):
    g = Gte(f)
    g.matrix(f["place"], f["placet"])
    return g


def quad(f, fr=None):
    fr = fr if fr is not None else Frame(f["off"])
    at = fr.reserve(64)
    if at is None:
        return fr
    near, far = scaled(colour_field(f, "c0"), f["intensity"]), scaled(colour_field(f, "c1"), f["intensity"])
    half = s16(cdiv(f["width"], 2))
    length = s16(f["length"])
    corners = [(s16(-half), 0, 0), (half, 0, 0), (s16(-half), 0, length), (half, 0, length)]
    g = placed(f)
    g.rtpt(*corners[:3])
    entry = g.sz3() // 4 - f["depth"]
    if g.mac(0) == 0 or not valid(entry):
        return fr
    xy = [g.sxy(0), g.sxy(1), g.sxy(2)]
    g.rtps(corners[3])
    xy.append(g.sxy(2))
    mode = f["mode"]
    code = 0x3C | (2 if mode != OPAQUE else 0)
    u0, u1 = f["u"] & 0xFF, (f["u"] + f["tw"] - 1) & 0xFF
    v0, v1 = f["v"] & 0xFF, (f["v"] + f["th"] - 1) & 0xFF
    page = blended_page(f["tpage"], mode)
    clut = f["clut"] & 0xFFFF
    words = [code << 24 | rgb(near), xy[0], clut << 16 | v0 << 8 | u0,
             rgb(near), xy[1], page << 16 | v1 << 8 | u0,
             rgb(far), xy[2], v0 << 8 | u1,
             rgb(far), xy[3], v1 << 8 | u1]
    fr.link(entry, at, words)
    return fr


def tri(f, fr=None):
    fr = fr if fr is not None else Frame(f["off"])
    at = fr.reserve(40)
    if at is None:
        return fr
    colours = [scaled(colour_field(f, n), f["intensity"]) for n in ("c0", "c1", "c2")]
    half = s16(cdiv(f["width"], 2))
    length = s16(f["length"])
    g = placed(f)
    g.rtpt((0, 0, 0), (s16(-half), 0, length), (half, 0, length))
    entry = g.sz3() // 4 - f["depth"]
    if g.mac(0) == 0 or not valid(entry):
        return fr
    words = [0x30 << 24 | rgb(colours[0]), g.sxy(0), rgb(colours[1]), g.sxy(1), rgb(colours[2]), g.sxy(2)]
    fr.link_blended(entry, at, words, f["mode"])
    return fr


def ribbon(f, fr=None):
    fr = fr if fr is not None else Frame(f["off"])
    count = f["count"]
    if count <= 0:
        return fr
    at = fr.reserve(64 * count)
    if at is None:
        return fr
    first, last = scaled(colour_field(f, "c0"), f["scale"]), scaled(colour_field(f, "c1"), f["scale"])
    half = s16(cdiv(f["width"], 2))
    mode = f["mode"]
    code = 0x3C | (2 if mode != OPAQUE else 0)
    page = blended_page(f["tpage"], mode)
    clut = f["clut"] & 0xFFFF
    top, bottom = f["v"] & 0xFF, (f["v"] + f["height"]) & 0xFF
    pts = [tuple(f["points"][3 * k:3 * k + 3]) for k in range(count + 1)]
    g = Gte(f)

    def project(p):
        g.matrix(f["cam"], f["camt"])
        g.rtps(p)
        word = g.sxy(2)
        return (s16(word), s16(word >> 16), g.sz3(), [g.mac(1), g.mac(2), g.mac(3)])

    quads = [None] * count
    entries = [None] * count
    here = project(pts[0])
    angle = 0
    for i in range(count + 1):
        entry = here[2] // 4 - f["depth"]
        if not valid(entry):
            break
        nxt = None
        if i < count:
            nxt = project(pts[i + 1])
            angle = ratan2(nxt[1] - here[1], nxt[0] - here[0])
        c, s = rcos(angle + 1024), rsin(angle + 1024)
        g.matrix([c, -s, 0, s, c, 0, 0, 0, 4096], here[3])
        g.rtps((half, 0, 0))
        g.rtps((s16(-half), 0, 0))
        plus, minus = g.sxy(1), g.sxy(2)
        if i < count:
            w = i * 4096 // count
            colour = tuple((first[k] * (4096 - w) + last[k] * w) >> 12 for k in range(3))
            u = (f["u"] + cdiv(i * f["du"], count)) & 0xFF
        else:
            colour = last
            u = (f["u"] + f["du"]) & 0xFF
        if i < count:
            quads[i] = [code << 24 | rgb(colour), plus, clut << 16 | top << 8 | u,
                        rgb(colour), minus, page << 16 | bottom << 8 | u]
            entries[i] = entry
        if i > 0:
            quads[i - 1] += [rgb(colour), plus, top << 8 | u, rgb(colour), minus, bottom << 8 | u]
            fr.link(entries[i - 1], at + 64 * (i - 1), quads[i - 1])
        here = nxt
    return fr


def cell(f, texture):
    u = cmod(texture, 16) * 16
    v = cdiv(texture, 16) * 16
    if f["p06"] != 0 and texture & 8:
        u -= 128
        v += 32
    return u, v


def sprite_colour(f):
    c = colour_field(f, "color")
    if c is None:
        return (f["intensity"] & 0xFF,) * 3
    return scaled(c, f["intensity"])


def cell_words(f, u, v):
    left, right = u & 0xFF, (u + f["ex"] - 1) & 0xFF
    top, bottom = v & 0xFF, (v + f["ey"] - 1) & 0xFF
    return [(left, top), (right, top), (left, bottom), (right, bottom)]


def sprite_words(colour, code, xy, uv, clut, page):
    return [code << 24 | rgb(colour), xy[0], clut << 16 | uv[0][1] << 8 | uv[0][0],
            xy[1], page << 16 | uv[1][1] << 8 | uv[1][0],
            xy[2], uv[2][1] << 8 | uv[2][0],
            xy[3], uv[3][1] << 8 | uv[3][0]]


def shapes(f, fr=None):
    fr = fr if fr is not None else Frame(f["off"])
    shape = f["shape"]
    if not 0 <= shape < 6:
        return fr
    quads = SHAPES[shape]
    at = fr.reserve(56 * len(quads))
    if at is None:
        return fr
    colour = sprite_colour(f)
    u, v = cell(f, f["texture"])
    if f["palette"] == 4 and f["alt"] != 0:
        v += 96
    uv = cell_words(f, u, v)
    page = f["page"]
    code = 0x2C | (2 if page != OPAQUE else 0)
    g = placed(f)
    for q, corners in enumerate(quads):
        vs = [(x, y, 0) for x, y in corners]
        g.rtpt(*vs[:3])
        if g.mac(0) == 0:
            break
        entry = g.sz3() // 4 - f["depth"]
        xy = [g.sxy(0), g.sxy(1), g.sxy(2)]
        g.rtps(vs[3])
        xy.append(g.sxy(2))
        if valid(entry):
            fr.link(entry, at + 56 * q,
                    sprite_words(colour, code, xy, uv, f["clut"] & 0xFFFF, blended_page(f["tpage"], page)))
    return fr


def pulled(f, fr=None):
    fr = fr if fr is not None else Frame(f["off"])
    at = fr.reserve(56)
    if at is None:
        return fr
    colour = sprite_colour(f)
    u, v = cell(f, f["texture"])
    uv = cell_words(f, u, v)
    g = Gte(f)
    g.matrix(f["cam"], f["camt"])
    g.rtps(tuple(f["pos"]))
    word = g.sxy(2)
    sz = g.sz3()
    x, y = s16(word), s16(word >> 16)
    pull = f["pull"]
    if pull != 0:
        x, y, _ = g.average_short((x, y, 0), (160, 120, 0), 4096 - 2 * pull, 2 * pull)
    hw, hh = cdiv(f["ex"] * f["sx"], 8192), cdiv(f["ey"] * f["sy"], 8192)
    xy = [pack(s16(x - hw), s16(y - hh)), pack(s16(x + hw), s16(y - hh)),
          pack(s16(x - hw), s16(y + hh)), pack(s16(x + hw), s16(y + hh))]
    page = f["page"]
    code = 0x2C | (2 if page != OPAQUE else 0)
    entry = 14 if pull != 0 else sz // 4 - f["depth"]
    if valid(entry):
        fr.link(entry, at, sprite_words(colour, code, xy, uv, f["clut"] & 0xFFFF, blended_page(f["tpage"], page)))
    return fr


ROUTINES = {"quad": quad, "tri": tri, "ribbon": ribbon, "shapes": shapes, "pulled": pulled}


def fields(words):
    out = {}
    for w in words:
        name, _, value = w.partition("=")
        out[name] = [int(v) for v in value.split(",")] if "," in value else int(value)
    return out


def picture(vram_in, vram_out, calls):
    """Draws the calls' packets, all in one frame, over the video memory in
    `vram_in` with the reference rasterizer; writes the result."""
    sys.path.insert(0, os.path.join(HERE, "..", "raster_diff"))
    import ref_raster  # noqa: E402
    fr = Frame(0)
    for routine, f in calls:
        routine(f, fr)
    rast = ref_raster.Raster()
    with open(vram_in, "rb") as fh:
        rast.vram[:] = np.frombuffer(fh.read(), dtype="<u2").reshape(ref_raster.VRAM_H, ref_raster.VRAM_W)
    rast.area_start(0, 0)
    rast.area_end(1023, 511)
    rast.offset(0, 0)
    links = sorted(fr.links, key=lambda l: (-l[0], -l[1]))
    for _, _, _, words in links:
        if words[0] >> 24 == 0xE1:
            rast.texpage_mode(words[0])
        else:
            assert rast.push_prim(list(words)) == len(words)
    with open(vram_out, "wb") as fh:
        fh.write(rast.vram.astype("<u2").tobytes())
    return "drew %d off=%d" % (len(links), fr.off)


def main():
    lines = [line.split() for line in sys.stdin if line.strip()]
    calls = []
    for words in lines:
        routine = ROUTINES.get(words[0])
        if routine is None and words[0] != "picture":
            raise SystemExit("unknown routine: " + words[0])
        if routine is not None:
            calls.append((routine, fields(words[1:])))
    if lines and lines[0][0] == "picture":
        # "picture IN OUT" then the calls of one frame.
        print(picture(lines[0][1], lines[0][2], calls))
        return
    for routine, f in calls:
        print(routine(f).answer())


if __name__ == "__main__":
    main()
