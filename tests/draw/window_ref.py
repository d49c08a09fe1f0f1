"""An independent model of the window primitives: the packets each operation
puts into the 2D arena, where, with which words, and in which order they are
linked, written from the rules of the primitives rather than from their code.

State is a dict (see `State`); `run(state, op, args)` returns the line the
runner prints for the same case.
"""

ARENA = 16384

# Packet sizes in the arena and their header counts.
TRI, TRI_COUNT = 32, 4        # flat triangle
MODE, MODE_COUNT = 24, 1      # one draw-mode command (a 64-bit unit)
TWIN, TWIN_COUNT = 32, 2      # texture window (two 64-bit units)
SPRITE, SPRITE_COUNT = 32, 4
TILE, TILE_COUNT = 32, 3
GQUAD, GQUAD_COUNT = 48, 8

RECT_EDGES = [0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x03, 0x02, 0x03, 0xFF]


def u16(v):
    return v & 0xFFFF


def xy(x, y):
    return u16(x) | u16(y) << 16


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def companion(c):
    r, g, b = c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF
    return (g + b) // 2 | ((r + b) // 2) << 8 | ((r + g) // 2) << 16


def draw_mode_word(tpage, dither=0):
    return 0xE1000000 | (tpage & 0x9FF) | (0x200 if dither else 0)


def tpage_word(abr, page_x=0):
    """Texture page word of a 4-bit page at x = 64 * page_x, y 0, with blend abr."""
    return (abr & 3) << 5 | page_x


def twin_word(x, y, w, h):
    return (0xE2000000 | ((-w >> 3) & 0x1F) | ((-h >> 3) & 0x1F) << 5 | ((x >> 3) & 0x1F) << 10
            | ((y >> 3) & 0x1F) << 15)


class State:
    def __init__(self, left, skew, cx, cy, window, prim, shaded, dimmed, blanks, base, saved, battle):
        self.left = left
        self.skew = skew
        self.cx, self.cy = cx, cy
        self.pair = [window & 0xFFFFFF, companion(window & 0xFFFFFF)]
        self.prim, self.shaded, self.dimmed = prim, shaded, dimmed
        self.blanks = blanks
        self.base, self.saved, self.battle = base, saved, battle
        self.used = 0
        self.chain = []  # head first: (offset, count, words)
        self.verts = [(0, 0)] * 12
        self.vptr = 0

    # A packet of `size` is taken only when more than that remains.
    def take(self, size):
        if self.used + size >= self.left:
            return None
        at = self.used
        self.used += size
        return at

    def link(self, packet):
        self.chain.insert(0, packet)

    def set_blend(self, colour):
        c = colour & 0xFFFFFF
        self.pair = [c, companion(c)]


def triangle(at, colour, pts):
    words = [colour | 0x22 << 24] + [xy(x, y) for x, y in pts]
    return (at, TRI_COUNT, words)


def band(st, a, b, width, mode):
    ia, ib = a & 0x7F, b & 0x7F
    if ia > 11 or ib > 11 or mode not in (0, 1):
        return
    at = st.take(2 * TRI)
    if at is None:
        return
    ax, ay = st.verts[ia]
    bx, by = st.verts[ib]
    colour = st.pair[mode]
    if ay != by:
        colour = (colour >> 1) & 0x7F7F7F
    w = abs(width)
    s = w if b & 0x80 else -w
    if ay == by:
        first = [(ax, ay), (bx, by), (ax + w, ay + width)]
        second = [(bx + s, by + width), (ax + w, ay + width), (bx, by)]
    else:
        first = [(ax, ay), (bx, by), (ax + width, ay + w)]
        second = [(bx + width, by + s), (ax + width, ay + w), (bx, by)]
    # Drawn second triangle first: it is linked last.
    st.link(triangle(at, colour, first))
    st.link(triangle(at + TRI, colour, second))


def mode_packet(at, tpage, dither=0):
    return (at, MODE_COUNT, [draw_mode_word(tpage, dither), 0])


def outline(st, edges, mode):
    mark = st.used
    m1 = st.take(MODE)
    m2 = st.take(MODE) if m1 is not None else None
    if m2 is None:
        st.used = mark
        return
    i = 0
    while not edges[i] & 0x80:
        band(st, edges[i], edges[i + 1], 2, mode)
        i += 2
    st.link(mode_packet(m1, tpage_word(mode + 1)))
    i += 1
    while not edges[i] & 0x80:
        band(st, edges[i], edges[i + 1], -2, 1 - mode)
        i += 2
    st.link(mode_packet(m2, tpage_word(2 - mode)))


def rect_vertices(st, w, h):
    st.verts[0:4] = [(s16(st.cx), s16(st.cy)), (s16(st.cx + w), s16(st.cy)), (s16(st.cx), s16(st.cy + h)),
                     (s16(st.cx + w), s16(st.cy + h))]
    st.vptr = 4


def point_vertices(st, data):
    k = 0
    i = 0
    while data[i] != 0xFF:
        if k < 12:
            st.verts[k] = (s16(st.cx + data[i]), s16(st.cy + data[i + 1]))
            k += 1
        i += 2
    st.vptr = k
    return data[i + 1:]


def tile(at, colour, code, x, y, w, h):
    return (at, TILE_COUNT, [colour | code << 24, xy(x, y), xy(w, h)])


def fill(st, w, h, pulse):
    at = st.take(TILE)
    if at is not None:
        if pulse:
            t = st.blanks
            level = 2 * (t & 0x1F) if t & 0x20 else 64 - 2 * (t & 0x1F)
            colour = level * 0x010101
        else:
            colour = st.shaded
        st.link(tile(at, colour & 0xFFFFFF, 0x62, st.cx + 2, st.cy + 2, w - 4, h - 4))
    at = st.take(MODE)
    if at is not None:
        st.link(mode_packet(at, tpage_word(1)))


def frame(st, w, h, textured, points):
    if points:
        outline(st, point_vertices(st, points), 0)
    else:
        rect_vertices(st, w, h)
        outline(st, RECT_EDGES, 0)
    if textured:
        at = st.take(TWIN)
        if at is not None:
            st.link((at, TWIN_COUNT, [twin_word(0, 0, 0, 0), 0, 0, 0]))
        at = st.take(SPRITE)
        if at is not None:
            colour = (st.shaded if st.dimmed else st.prim) & 0xFFFFFF
            st.link((at, SPRITE_COUNT, [colour | 0x64 << 24, xy(st.cx, st.cy), 0x391C << 16, xy(w, h)]))
        at = st.take(TWIN)
        if at is not None:
            st.link((at, TWIN_COUNT, [twin_word(0, 0, 32, 32), 0, 0, 0]))
    at = st.take(MODE)
    if at is not None:
        st.link(mode_packet(at, 7))


def whole(st, w, h, mode, pulse):
    if st.base:
        st.set_blend(st.base)
    rect_vertices(st, w, h)
    outline(st, RECT_EDGES, mode)
    st.cx -= 2
    st.cy -= 2
    fill(st, w + 4, h + 4, pulse)
    if st.base:
        st.set_blend(st.saved)


def gauge(st, value, maximum):
    if st.skew % 8:
        return
    if not 0 < st.left <= ARENA:  # the cursor lies inside the arena
        return
    if st.left <= 2 * GQUAD + TILE + MODE:
        return
    top = 170 if st.battle else 177
    m = min(value, maximum)
    end = 229 if maximum <= 0 or m < 0 else 229 + 56 * m // maximum

    def quad(x0, x1, left, right):
        at = st.take(GQUAD)
        if at is None:
            return
        def rgb(c):
            return c[0] | c[1] << 8 | c[2] << 16
        lc, rc = rgb(left), rgb(right)
        st.link((at, GQUAD_COUNT, [lc | 0x38 << 24, xy(x0, top), rc, xy(x1, top), lc, xy(x0, top + 3),
                                   rc, xy(x1, top + 3)]))

    quad(229, end, (0x00, 0x82, 0x36), (0x4A, 0xFF, 0x3B))
    quad(end, 285, (0xFF, 0x3D, 0x81), (0x83, 0x13, 0x01))
    at = st.take(TILE)
    if at is not None:
        st.link(tile(at, 0x303030, 0x62, 221, 166 if st.battle else 173, 84, 11))
    at = st.take(MODE)
    if at is not None:
        st.link(mode_packet(at, tpage_word(0)))
    st.prim, st.shaded, st.dimmed = 0x808080, 0x404040, 0


def run(st, op, args):
    if op == "rect":
        rect_vertices(st, args[0], args[1])
        outline(st, RECT_EDGES, args[2])
    elif op == "poly":
        outline(st, point_vertices(st, args[0]), 0)
    elif op == "wipe":
        mode, verts, edges = args
        for k, v in enumerate(verts):
            st.verts[k] = (s16(v[0]), s16(v[1]))
        outline(st, edges, mode)
    elif op == "frame":
        frame(st, args[0], args[1], args[2], args[3])
    elif op == "fill":
        fill(st, args[0], args[1], args[2])
    elif op == "whole":
        whole(st, args[0], args[1], args[2], args[3])
    elif op == "gauge":
        gauge(st, args[0], args[1])
    else:
        raise ValueError(op)
    head = "%d %d %d %06x %06x %06x %06x %d %d |" % (st.cx, st.cy, st.used, st.pair[0], st.pair[1], st.prim,
                                                   st.shaded, st.dimmed, st.vptr)
    verts = "".join(" %d,%d" % v for v in st.verts)
    chain = "".join(" %d:%d:%s" % (at, count, ",".join("%x" % (w & 0xFFFFFFFF) for w in words))
                    for at, count, words in st.chain)
    return head + verts + " |" + chain
