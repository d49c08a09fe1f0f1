#!/usr/bin/env python3
"""What the glow-sprite family must draw, worked out on the coprocessor model
of tests/gte_diff/gte_ref.py: glow sprites, shaded quads, oriented sprites,
billboards, ring geometry and shaded rings, textured strips, chain layouts
and the strip's collision step.

The first line is the geometry library's sine table ("sines" then sin, cos
for angles 0-4095). Every other line is one case, answered by one line:

  <routine> <state: preset colour blend cell_w cell_h> <view: m00..m22 tx ty tz>
            <start offset> <routine's own numbers>

and the answer is the packet cursor after the call, whatever else the routine
changes for its caller, then every packet linked, entry 4095 first and each
entry's chain in the order it is drawn: entry, offset in the buffer, count of
command words, the words. Own numbers:

  glow     placement(12) mode r g b cell clut flip offset depth
  shaded   placement(12) mode 4 x (r g b) depth brightness
  oriented px py pz rx ry rz sx sy sz r g b cell clut depth brightness
  billboard px py pz angle scale_x scale_y r g b cell clut depth brightness
  ring     placement(12) mode segments inner outer r0 g0 b0 r1 g1 b1 offset intensity
  strip    count cell clut, then per link: visible cell_step brightness r g b ax ay az bx by bz
  chain    count depth length player_x player_z seed frame(12), then tilt_x tilt_y per link
  collide  count step player_x player_z seed, then per link: visible brightness ax az bx bz

A ring answers its geometry after the cursor; a chain answers its bend, the
random state, and each link's edges and frame; a collision its result, hit,
step, random state and each link's visible, cell step and brightness.

A second line "picture TEXTURES OUT" makes the cases one frame: each starts
where the one before left the cursor and all link into one table, which
tests/raster_diff/ref_raster.py draws over the video memory in TEXTURES
(1024 x 512 little-endian pixels) into the area (0, 0)-(511, 255); OUT
receives the video memory.
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gte_diff"))
sys.path.insert(0, os.path.join(HERE, "..", "battle"))
sys.path.insert(0, os.path.join(HERE, "..", "raster_diff"))
import gte_ref  # noqa: E402
from console_rand import Rand  # noqa: E402

BUFFER = 57344
ENTRIES = 4096
OFFSET_X, OFFSET_Y, DISTANCE = 160, 120, 256
ZSF3 = 0x155

RTPS, RTPT, AVSZ3 = 0x180001, 0x280030, 0x158002D
ROT_IR = 0x49E012        # rotation x IR, >> 12, no translation
ROT_V0 = 0x486012        # rotation x V0, >> 12, no translation
ROT_V0_TRANS = 0x480012  # rotation x V0 + translation, >> 12

SIN = []
COS = []

PRESETS = {0: (832, 256, 0, 471, 0), 1: (832, 352, 0, 475, 96), 2: (832, 256, 0, 470, 0),
           3: (896, 256, 0, 456, 0)}


def s16(v):
    v = int(v) & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v = int(v) & 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def xy(x, y):
    return (x & 0xFFFF) | ((y & 0xFFFF) << 16)


def page_word(tp, abr, x, y):
    return ((tp & 3) << 7) | ((abr & 3) << 5) | ((y >> 4) & 0x10) | ((x >> 6) & 0xF) | ((y << 2) & 0x800)


def clut_word(x, y):
    return ((x >> 4) & 0x3F) | ((y << 6) & 0xFFFF)


def scale_colour(c, scale):
    out = []
    for v in c:
        p = s32(v * scale)
        out.append(255 if p >= 32768 else tdiv(p, 128) & 0xFF)
    return out


# ---- The sprite state -----------------------------------------------------

class State:
    def __init__(self, preset, colour, blend, cell_w, cell_h):
        self.page_x = self.page_y = self.clut_x = self.clut_y = self.v_base = 0
        self.depth = self.semi = self.rate = 0
        if preset in PRESETS:
            self.page_x, self.page_y, self.clut_x, self.clut_y, self.v_base = PRESETS[preset]
        if colour == 16:
            self.depth = 0
        elif colour == 256:
            self.depth = 1
        if blend == 0:
            self.semi, self.rate = 0, 0
        elif 1 <= blend <= 4:
            self.semi, self.rate = 1, blend - 1
        self.page = page_word(self.depth, self.rate, self.page_x, self.page_y)
        w, h = cell_w & 0xFF, cell_h & 0xFF
        self.umax, self.vext = (w - 1) & 0xFF, (h - 1) & 0xFF
        x, y = s16(16 * w), s16(16 * h)
        self.quad = [(-x, -y, 0), (x, -y, 0), (-x, y, 0), (x, y, 0)]

    def cell(self, c, k, v_base):
        u0 = (c * 16) & 0xFF
        v0 = ((c & 0xF0) + v_base) & 0xFF
        return u0, v0, (u0 + self.umax) & 0xFF, (v0 + self.vext) & 0xFF, \
            clut_word(self.clut_x + (k % 16) * 16, self.clut_y + k // 16)


def textured_words(state, colour, corners, tex, flip=0):
    u0, v0, u1, v1, clut = tex
    left, right, top, bottom = u0, u1, v0, v1
    if flip & 1:
        left, right = right, left
    if flip & 2:
        top, bottom = bottom, top
    code = 0x2E if state.semi else 0x2C
    uv = [(left, top), (right, top), (left, bottom), (right, bottom)]
    high = [clut, state.page, 0, 0]
    words = [code << 24 | colour[2] << 16 | colour[1] << 8 | colour[0]]
    for k in range(4):
        words.append(corners[k])
        words.append(high[k] << 16 | uv[k][1] << 8 | uv[k][0])
    return words


def gouraud_words(state, colours, corners):
    code = 0x3A if state.semi else 0x38
    words = []
    for k in range(4):
        c = colours[k]
        words.append((code << 24 if k == 0 else 0) | c[2] << 16 | c[1] << 8 | c[0])
        words.append(corners[k])
    return words


# ---- Geometry on the coprocessor model, one lane a case --------------------

class Lanes:
    """A coprocessor of n lanes with the field's screen set up."""

    def __init__(self, n):
        self.n = n
        self.g = gte_ref.Gte(n)
        self.g.ctrl_write(24, np.full(n, OFFSET_X << 16))
        self.g.ctrl_write(25, np.full(n, OFFSET_Y << 16))
        self.g.ctrl_write(26, np.full(n, DISTANCE))
        self.g.ctrl_write(29, np.full(n, ZSF3))

    def load(self, m, t):
        """m: (n, 9) row-major elements, t: (n, 3)."""
        m = np.asarray(m, dtype=np.int64).reshape(self.n, 9).T
        t = np.asarray(t, dtype=np.int64).reshape(self.n, 3).T
        for k in range(4):
            self.g.ctrl_write(k, (m[2 * k] & 0xFFFF) | ((m[2 * k + 1] & 0xFFFF) << 16))
        self.g.ctrl_write(4, m[8] & 0xFFFF)
        for k in range(3):
            self.g.ctrl_write(5 + k, t[k] & 0xFFFFFFFF)

    def load_rotation(self, m):
        self.load(m, np.zeros((self.n, 3), dtype=np.int64))

    def _v(self, slot, vs):
        vs = np.asarray(vs, dtype=np.int64).reshape(self.n, 3).T
        self.g.data_write(2 * slot, (vs[0] & 0xFFFF) | ((vs[1] & 0xFFFF) << 16))
        self.g.data_write(2 * slot + 1, vs[2] & 0xFFFF)

    def mvmva(self, cmd, vs):
        self._v(0, vs)
        self.g.command(cmd)
        return [[s32(self.g.data_read(25 + c)[i]) for c in range(3)] for i in range(self.n)]

    def rotate_columns(self, right):
        """(loaded rotation) x right, a column at a time through IR."""
        right = np.asarray(right, dtype=np.int64).reshape(self.n, 9)
        out = np.zeros((self.n, 9), dtype=np.int64)
        for j in range(3):
            for i in range(3):
                self.g.data_write(9 + i, right[:, 3 * i + j] & 0xFFFF)
            self.g.command(ROT_IR)
            for i in range(3):
                out[:, 3 * i + j] = [s16(x) for x in self.g.data_read(9 + i)]
        return out

    def rtpt(self, v0, v1, v2):
        self._v(0, v0)
        self._v(1, v1)
        self._v(2, v2)
        self.g.command(RTPT)
        return [self.g.data_read(12 + k) for k in range(3)]

    def avsz3(self):
        self.g.command(AVSZ3)
        return self.g.data_read(7)

    def rtps(self, v):
        self._v(0, v)
        self.g.command(RTPS)
        return self.g.data_read(14), self.g.data_read(19)


def rep(v, n):
    return [v] * n


def angle(a):
    a = s16(a)
    if a & 0x8000 or a < 0:
        i = (-a) & 0xFFF
        return -SIN[i], COS[i]
    return SIN[a & 0xFFF], COS[a & 0xFFF]


def mul12(a, b):
    return s32(a * b) >> 12


def rot_xyz(ax, ay, az):
    xs, xc = angle(ax)
    ys, yc = angle(ay)
    zs, zc = angle(az)
    ny = -ys
    a, b = mul12(ny, zc), mul12(ny, zs)
    o = [mul12(yc, zc), s32(-(yc * zs)) >> 12, ys,
         mul12(xc, zs) - mul12(xs, a), mul12(xs, b) + mul12(xc, zc), s32(-(xs * yc)) >> 12,
         mul12(xc, a) + mul12(xs, zs), mul12(xs, zc) - mul12(xc, b), mul12(xc, yc)]
    return [s16(v) for v in o]


def rot_yxz(ax, ay, az):
    xs, xc = angle(ax)
    ys, yc = angle(ay)
    zs, zc = angle(az)
    p, q = mul12(xs, ys), mul12(xs, yc)
    o = [mul12(yc, zc) + mul12(zs, p), mul12(zc, p) - mul12(yc, zs), mul12(xc, ys),
         mul12(xc, zs), mul12(xc, zc), -xs,
         mul12(zs, q) - mul12(ys, zc), mul12(zc, q) + mul12(ys, zs), mul12(xc, yc)]
    return [s16(v) for v in o]


def scale_matrix(m, s):
    return [s16(s32(m[k] * s[k % 3]) >> 12) for k in range(9)]


def compose(lanes, view, placement):
    """The camera view times each placement: rotation and moved translation."""
    n = lanes.n
    lanes.load_rotation([v[0] for v in view])
    rot = lanes.rotate_columns([p[0] for p in placement])
    moved = lanes.mvmva(ROT_V0, [[s16(x) for x in p[1]] for p in placement])
    t = [[s32(moved[i][c] + view[i][1][c]) for c in range(3)] for i in range(n)]
    return rot, t


def placed(lanes, view, placement, modes):
    """What the geometry unit gets for each placement, and its translation
    as the caller has it afterwards."""
    rot, t = compose(lanes, view, placement)
    out, back = [], []
    for i in range(lanes.n):
        if modes[i] == 0:
            out.append((list(rot[i]), t[i]))
            back.append(list(placement[i][1]))
        else:
            out.append((list(placement[i][0]), t[i]))
            back.append(t[i])
    return out, back


# ---- The ordering table ----------------------------------------------------

class Table:
    def __init__(self):
        self.entries = {}

    def link(self, entry, offset, words):
        self.entries.setdefault(entry, []).insert(0, (offset, words))

    def flat(self):
        out = []
        for e in sorted(self.entries, reverse=True):
            for offset, words in self.entries[e]:
                out += [e, offset, len(words)] + words
        return out


def take(start, size):
    """The reservation: the packets' offset, or None when they do not fit."""
    if start < 0 or start > BUFFER or size < 0 or size > BUFFER - start:
        return None
    return start


# ---- Routines --------------------------------------------------------------

def quad_cases(cases, kind):
    """glow and shaded: project under the placement, link 1-4095 only."""
    n = len(cases)
    lanes = Lanes(n)
    view = [c["view"] for c in cases]
    geo, back = placed(lanes, view, [c["placement"] for c in cases], [c["mode"] for c in cases])
    lanes.load([g[0] for g in geo], [g[1] for g in geo])
    quads = [c["state"].quad for c in cases]
    first = lanes.rtpt([q[0] for q in quads], [q[1] for q in quads], [q[2] for q in quads])
    otz = lanes.avsz3()
    fourth, _ = lanes.rtps([q[3] for q in quads])
    answers = []
    for i, c in enumerate(cases):
        st, a = c["state"], c["args"]
        size = 56 if kind == "glow" else 48
        at = take(c["start"], size)
        cursor = c["start"]
        table = Table()
        corners = [int(first[0][i]), int(first[1][i]), int(first[2][i]), int(fourth[i])]
        entry = int(otz[i]) + s16(a[6] if kind == "glow" else a[12])
        if at is not None and 1 <= entry <= 4095:
            if kind == "glow":
                colour = scale_colour(a[0:3], a[7] & 0xFFFF)
                tex = st.cell(a[3] & 0xFF, a[4] & 0xFF, st.v_base)
                words = textured_words(st, colour, corners, tex, a[5])
            else:
                colours = [scale_colour(a[3 * k:3 * k + 3], s16(a[13])) for k in range(4)]
                words = gouraud_words(st, colours, corners)
            table.link(entry, at, words)
            cursor = at + size
        back_t = back[i] if at is not None else list(c["placement"][1])
        answers.append([cursor] + back_t + table.flat())
    return answers


def oriented_cases(cases):
    n = len(cases)
    lanes = Lanes(n)
    view = [c["view"] for c in cases]
    lanes.load([v[0] for v in view], [v[1] for v in view])
    at = lanes.mvmva(ROT_V0_TRANS, [c["args"][0:3] for c in cases])
    local = [rot_yxz(*c["args"][3:6]) for c in cases]
    lanes.load_rotation([v[0] for v in view])
    turned = lanes.rotate_columns(local)
    mats = [scale_matrix(list(turned[i]), cases[i]["args"][6:9]) for i in range(n)]
    lanes.load(mats, at)
    quads = [c["state"].quad for c in cases]
    first = lanes.rtpt([q[0] for q in quads], [q[1] for q in quads], [q[2] for q in quads])
    otz = lanes.avsz3()
    fourth, _ = lanes.rtps([q[3] for q in quads])
    answers = []
    for i, c in enumerate(cases):
        st, a = c["state"], c["args"]
        where = take(c["start"], 56)
        if where is None:
            answers.append([c["start"]])
            continue
        table = Table()
        entry = int(otz[i]) + s16(a[14])
        if 0 <= entry <= 4095:
            colour = scale_colour(a[9:12], a[15] & 0xFFFF)
            corners = [int(first[0][i]), int(first[1][i]), int(first[2][i]), int(fourth[i])]
            table.link(entry, where, textured_words(st, colour, corners, st.cell(a[12] & 0xFF, a[13] & 0xFF, 0)))
        answers.append([where + 56] + table.flat())
    return answers


def billboard_cases(cases):
    n = len(cases)
    lanes = Lanes(n)
    view = [c["view"] for c in cases]
    lanes.load([v[0] for v in view], [v[1] for v in view])
    sxy, sz = lanes.rtps([c["args"][0:3] for c in cases])
    answers = []
    for i, c in enumerate(cases):
        st, a = c["state"], c["args"]
        where = take(c["start"], 56)
        if where is None:
            answers.append([c["start"]])
            continue
        otz = int(sz[i]) >> 2
        divisor = DISTANCE + 4 * otz
        size_w = tdiv(s32(st.umax * a[4]), 4096)
        size_h = tdiv(s32(st.vext * a[5]), 4096)
        half_w = tdiv(s32(s32(size_w * 16) * DISTANCE), divisor)
        half_h = tdiv(s32(s32(size_h * 16) * DISTANCE), divisor)
        sx, sy = s16(int(sxy[i])), s16(int(sxy[i]) >> 16)
        turn = s16(a[3])
        sn, cs = (SIN[turn & 0xFFF], COS[turn & 0xFFF]) if turn >= 0 else (-SIN[-turn & 0xFFF], COS[-turn & 0xFFF])
        corners = []
        for dx, dy in ((-half_w, -half_h), (half_w, -half_h), (-half_w, half_h), (half_w, half_h)):
            x, y = dx, dy
            if turn != 0:
                x = s32(dx * cs - dy * sn) >> 12
                y = s32(dx * sn + dy * cs) >> 12
            corners.append(xy(sx + x, sy + y))
        u0, v0, u1, v1, clut = st.cell(a[9] & 0xFF, a[10] & 0xFF, 0)
        tex = ((u0 + 1) & 0xFF, (v0 + 1) & 0xFF, u1, v1, clut)
        table = Table()
        entry = otz + s16(a[11])
        if 0 <= entry <= 4095:
            colour = scale_colour(a[6:9], a[12] & 0xFFFF)
            table.link(entry, where, textured_words(st, colour, corners, tex))
        answers.append([where + 56] + table.flat())
    return answers


def ring_points(segments, inner, outer):
    if segments == 0:
        return []
    step = 4096 // segments
    out = []
    for radius in (outer, inner):
        for k in range(segments):
            a = k * step
            out.append((s16((SIN[a & 0xFFF] * radius) >> 12), s16((COS[a & 0xFFF] * radius) >> 12), 0))
    return out


def ring_cases(cases):
    answers = []
    # Each segment count projects its own number of quads: one batch each.
    by_count = {}
    for i, c in enumerate(cases):
        by_count.setdefault(c["args"][0], []).append(i)
    results = [None] * len(cases)
    for segments, idx in by_count.items():
        group = [cases[i] for i in idx]
        n = len(group)
        lanes = Lanes(n)
        geo, _ = placed(lanes, [c["view"] for c in group], [c["placement"] for c in group],
                        [c["mode"] for c in group])
        points = [ring_points(segments, c["args"][1], c["args"][2]) for c in group]
        lanes.load([g[0] for g in geo], [g[1] for g in geo])
        quads = []
        for k in range(segments):
            nxt = (k + 1) % segments
            first = lanes.rtpt([p[k] for p in points], [p[nxt] for p in points],
                               [p[segments + k] for p in points])
            fourth, sz = lanes.rtps([p[segments + nxt] for p in points])
            quads.append((first, fourth, sz))
        for j, c in enumerate(group):
            a, st = c["args"], c["state"]
            geometry = [v for p in points[j] for v in p]
            where = take(c["start"], 72 * segments) if segments else None
            if where is None:
                results[idx[j]] = [c["start"]] + geometry
                continue
            inner = scale_colour(a[3:6], s16(a[10]))
            outer = scale_colour(a[6:9], s16(a[10]))
            table = Table()
            for k, (first, fourth, sz) in enumerate(quads):
                corners = [int(first[0][j]), int(first[1][j]), int(first[2][j]), int(fourth[j])]
                entry = s16(a[9]) + (int(sz[j]) >> 2)
                if 0 <= entry <= 4095:
                    at = where + 72 * k
                    table.link(entry, at, gouraud_words(st, [outer, outer, inner, inner], corners))
                    table.link(entry, at + 48, [0xE1000000 | 0x200 | (st.rate << 5)])
            results[idx[j]] = [where + 72 * segments] + geometry + table.flat()
    answers = results
    return answers


def strip_cases(cases):
    results = [None] * len(cases)
    by_count = {}
    for i, c in enumerate(cases):
        by_count.setdefault(c["args"][0], []).append(i)
    for count, idx in by_count.items():
        group = [cases[i] for i in idx]
        n = len(group)
        quads = []
        if count >= 2:
            lanes = Lanes(n)
            view = [c["view"] for c in group]
            lanes.load([v[0] for v in view], [v[1] for v in view])
            for k in range(count - 1):
                def edge(c, link, which):
                    base = 3 + 12 * link + 6 + 3 * which
                    return c["args"][base:base + 3]
                first = lanes.rtpt([edge(c, k, 0) for c in group], [edge(c, k, 1) for c in group],
                                   [edge(c, k + 1, 0) for c in group])
                fourth, sz = lanes.rtps([edge(c, k + 1, 1) for c in group])
                quads.append((first, fourth, sz))
        for j, c in enumerate(group):
            a, st = c["args"], c["state"]
            where = take(c["start"], 56 * (count - 1)) if count >= 2 else None
            if where is None:
                results[idx[j]] = [c["start"]]
                continue
            table = Table()
            for k, (first, fourth, sz) in enumerate(quads):
                link = a[3 + 12 * k:3 + 12 * k + 12]
                otz = int(sz[j]) >> 2
                if 1 <= otz <= 4095 and link[0] != 0:
                    colour = scale_colour(link[3:6], s16(link[2]))
                    corners = [int(first[0][j]), int(first[1][j]), int(first[2][j]), int(fourth[j])]
                    tex = st.cell((link[1] + a[1]) & 0xFF, a[2] & 0xFF, 0)
                    table.link(otz, where + 56 * k, textured_words(st, colour, corners, tex))
            results[idx[j]] = [where + 56 * (count - 1)] + table.flat()
    return results


def chain_cases(cases):
    """Chains of one length share their lanes; a link that does not turn is
    multiplied by the identity, which leaves its frame as it was."""
    results = [None] * len(cases)
    by_count = {}
    for i, c in enumerate(cases):
        by_count.setdefault(c["args"][0], []).append(i)
    identity = [4096, 0, 0, 0, 4096, 0, 0, 0, 4096]
    for count, idx in by_count.items():
        group = [cases[i]["args"] for i in idx]
        n = len(group)
        lanes = Lanes(n)
        frames_m = [list(a[6:15]) for a in group]
        frames_t = [list(a[15:18]) for a in group]
        rands = [Rand(a[5]) for a in group]
        bends = [cases[i]["bend"] for i in idx]
        links = [[] for _ in range(n)]
        for i in range(count):
            lanes.load(frames_m, frames_t)
            edge_a = lanes.mvmva(ROT_V0_TRANS, [[s16(-a[2]), 0, 0] for a in group])
            edge_b = lanes.mvmva(ROT_V0_TRANS, [[s16(a[2]), 0, 0] for a in group])
            moved = lanes.mvmva(ROT_V0_TRANS, [[0, 0, s16(-a[1])] for a in group])
            turns = []
            for j, a in enumerate(group):
                if i < 2:
                    tilts = a[18:18 + 2 * count]
                    turns.append(rot_xyz(tilts[2 * i], tilts[2 * i + 1], 0))
                    bends[j] = 0
                    continue
                bends[j] = 1
                ta, tb = links[j][i - 2][2], links[j][i - 1][2]
                sx, sz = s16(tb[0] - ta[0]), s16(tb[2] - ta[2])
                qx, qz = s16(a[3] - ta[0]), s16(a[4] - ta[2])
                side = s32(sz * qx - sx * qz)
                yaw = 64 + rands[j].next() % 512
                yaw = yaw if side >= 1 else -yaw
                turns.append(rot_xyz(0, yaw, 0) if i <= 5 else identity)
            lanes.load_rotation(frames_m)
            turned = lanes.rotate_columns(turns)
            for j in range(n):
                frames_m[j] = [int(v) for v in turned[j]]
                frames_t[j] = [s16(v) for v in moved[j]]
                links[j].append(([s16(v) for v in edge_a[j]], [s16(v) for v in edge_b[j]], list(frames_t[j]),
                                 list(frames_m[j])))
        for j in range(n):
            out = [bends[j], rands[j].state]
            for ea, eb, t, m in links[j]:
                out += ea + eb + m + t
            results[idx[j]] = out
    return results


def edge_values(p, v):
    out = []
    for i in range(3):
        a, b = v[i], v[(i + 1) % 3]
        ex, ez = b[0] - a[0], b[1] - a[1]
        rx, rz = p[0] - a[0], p[1] - a[1]
        out.append(ez * rx - ex * rz)
    return out


def in_triangle(p, v):
    c = edge_values(p, v)
    return ((c[1] ^ c[0]) | (c[1] ^ c[2])) > 0


def collide_cases(cases):
    results = []
    for c in cases:
        a = c["args"]
        count, step, px, pz, seed = a[0:5]
        links = [list(a[5 + 6 * i:5 + 6 * i + 6]) for i in range(count)]  # visible brightness ax az bx bz
        cells = [c["cells"][i] for i in range(count)]
        rand = Rand(seed)
        hit = 0
        if step < count:
            links[step][0] = 2
        if count != 1:
            for i in range(count - 1):
                cells[i] = rand.next() % 4
                if links[i][0] == 0:
                    continue
                l0, l1 = links[i], links[i + 1]
                ea, eb = (l0[2], l0[3]), (l0[4], l0[5])
                na, nb = (l1[2], l1[3]), (l1[4], l1[5])
                if in_triangle((px, pz), [ea, eb, na]) or in_triangle((px, pz), [eb, na, nb]):
                    hit = 1
                was = links[i][1]
                links[i][1] = s16(was - 12)
                if was < 13:
                    links[i][0] = 0
                    links[i][1] = 0
        out = [1 if step == 100 else 0, hit, s16(step + 1), rand.state]
        for i in range(count):
            out += [links[i][0], cells[i], links[i][1]]
        results.append(out)
    return results


# ---- Queries ---------------------------------------------------------------

def parse(words):
    kind = words[0]
    v = [int(x) for x in words[1:]]
    state = State(*v[0:5])
    view = (v[5:14], v[14:17])
    case = {"kind": kind, "state": state, "view": view, "start": v[17]}
    rest = v[18:]
    if kind in ("glow", "shaded", "ring"):
        case["placement"] = (rest[0:9], rest[9:12])
        case["mode"] = rest[12]
        rest = rest[13:]
    if kind == "chain":
        case["bend"] = rest[0]
        rest = rest[1:]
    if kind == "collide":
        count = rest[0]
        case["cells"] = rest[5 + 6 * count:5 + 7 * count]
    case["args"] = rest
    return case


def main():
    lines = [line.split() for line in sys.stdin if line.strip()]
    if not lines or lines[0][0] != "sines":
        print("the first line must be the sine table", file=sys.stderr)
        sys.exit(2)
    table = [int(x) for x in lines[0][1:]]
    SIN.extend(table[0::2])
    COS.extend(table[1::2])
    picture = None
    if len(lines) > 1 and lines[1][0] == "picture":
        picture = lines[1][1:3]
        lines = lines[1:]
    cases = [parse(q) for q in lines[1:]]
    answers = [None] * len(cases)
    handlers = {
        "glow": lambda cs: quad_cases(cs, "glow"),
        "shaded": lambda cs: quad_cases(cs, "shaded"),
        "oriented": oriented_cases,
        "billboard": billboard_cases,
        "ring": ring_cases,
        "strip": strip_cases,
        "chain": chain_cases,
        "collide": collide_cases,
    }
    for kind, handler in handlers.items():
        idx = [i for i, c in enumerate(cases) if c["kind"] == kind]
        if not idx:
            continue
        for i, a in zip(idx, handler([cases[i] for i in idx])):
            answers[i] = a
    if picture is not None:
        draw_picture(cases, answers, *picture)
    for a in answers:
        print(" ".join(str(int(x)) for x in a))


# Where each routine's packets begin in its answer.
PACKETS_AT = {"glow": 4, "shaded": 4, "oriented": 1, "billboard": 1, "strip": 1}


def draw_picture(cases, answers, textures, out):
    import ref_raster
    linked = []
    for k, (c, a) in enumerate(zip(cases, answers)):
        at = PACKETS_AT.get(c["kind"])
        if c["kind"] == "ring":
            at = 1 + 6 * c["args"][0]
        if at is None:
            continue
        rest = a[at:]
        order = 0
        while rest:
            entry, _, count = rest[0:3]
            linked.append((entry, k, order, rest[3:3 + count]))
            rest = rest[3 + count:]
            order += 1
    # Entry 4095 first; within an entry the case linked last first, each
    # case's own chain in its order.
    linked.sort(key=lambda p: (-p[0], -p[1], p[2]))
    r = ref_raster.Raster()
    with open(textures, "rb") as f:
        r.vram[:] = np.frombuffer(f.read(), dtype="<u2").reshape(ref_raster.VRAM_H, ref_raster.VRAM_W)
    r.area_start(0, 0)
    r.area_end(511, 255)
    r.offset(0, 0)
    for _, _, _, words in linked:
        if words[0] >> 24 == 0xE1:
            r.texpage_mode(words[0])
        else:
            r.push_prim(words)
    with open(out, "wb") as f:
        f.write(r.vram.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
