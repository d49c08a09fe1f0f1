#!/usr/bin/env python3
"""Independent model of the travel map's camera and paths, written from their
rules: path sampling, timed moves, flights, the view and camera matrices, the
view planes, the visibility tests, the label blend and the craft's step. The
geometry unit's work (turning the corners, the outer products) runs on the
reference coprocessor (tests/gte_diff); the library's angle tables are read
from the library's data.

Usage: travel_camera_model.py TABLE < calls > answers

TABLE is a path table (32-bit little-endian offsets from its start, one per
path; a path: 6 bytes, count (s16), count points of x y z pad (s16)).
One call a line, one answer a line:

  sample POS INDEX          -> count x y z ex ey ez wrapped   ("-1 wrapped" on failure)
  move PX PY PZ EX EY EZ SHIFT
                            -> the moved point after each of 2^SHIFT + 1 frames
  flight INDEX SOURCE STEPS -> init result, target and position; then per step
                               the result, target, position and wrap flag
  labels B0 B1 K B2 M       -> snap to B0, blend to B1, K frames, blend to B2,
                               M frames: the 30 label values and the blend count
  craft TAIL FLYER FRAMES BANK0 BANK2
                            -> per frame the six nodes: x y z, then seed x y z
  camera PX PY PZ TX TY TZ  -> view rotation (9) and translation (3), angles
                               (3), camera rotation and translation (12), then
                               per plane normal (3), distance, side, length
  visible (NX NY NZ D S L) x4 PX PY PZ MARGIN
                            -> in-view, short-in-view, two-plane and
                               four-plane margin tests
"""

import math
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "gte_diff"))
import numpy as np  # noqa: E402
import gte_ref  # noqa: E402

PATHS = 80


def s16(v):
    return ((v & 0xFFFF) ^ 0x8000) - 0x8000


def s32(v):
    return ((v & 0xFFFFFFFF) ^ 0x80000000) - 0x80000000


def _library_table(name, count):
    path = os.path.join(HERE, os.pardir, os.pardir, "lumo", "lib", "libgte", "libgte_tables.cpp")
    text = open(path).read()
    at = text.index(name)
    body = text[text.index("=", at) + 1:text.index(";", at)]
    values = [int(v) for v in re.findall(r"-?\d+", body)]
    assert len(values) == count, name
    return values


ATAN = _library_table("ratan_tbl[1025]", 1025)
_SC = _library_table("rcossin_tbl[4096][2]", 8192)
SIN = _SC[0::2]
COS = _SC[1::2]


def ratan2(a, b):
    """The angle of (b, a), 4096 a turn, from the quarter-turn table."""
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


def sin_cos(a):
    """Sine and cosine of a 16-bit angle (bit 15: negative)."""
    a = s16(a)
    if a < 0:
        i = (-a) & 0xFFF
        return -SIN[i], COS[i]
    return SIN[a & 0xFFF], COS[a & 0xFFF]


def rot_zyx(ax, ay, az):
    """Rotation about x, then y, then z: Rz Ry Rx, each product in 4.12."""
    sx, cx = sin_cos(ax)
    sy, cy = sin_cos(ay)
    sz, cz = sin_cos(az)
    m = lambda a, b: (a * b) >> 12
    p, q = m(sy, sx), m(sy, cx)
    rows = [[m(cy, cz), m(cz, p) - m(sz, cx), m(sz, sx) + m(cz, q)],
            [m(sz, cy), m(sz, p) + m(cx, cz), m(sz, q) - m(sx, cz)],
            [-sy, m(cy, sx), m(cx, cy)]]
    return [[s16(v) for v in r] for r in rows]


# ---- paths ---------------------------------------------------------------


class Table:
    def __init__(self, data):
        self.data = data
        self.wrapped = 0

    def path(self, index):
        offset = struct.unpack_from("<I", self.data, 4 * index)[0]
        count = struct.unpack_from("<h", self.data, offset + 6)[0]
        points = [struct.unpack_from("<3h", self.data, offset + 8 + 8 * k) for k in range(max(count, 0))]
        return count, points

    def sample(self, position, index):
        position &= 0xFFFFFFFF
        if index < 0 or index >= PATHS:
            return None
        count, pts = self.path(index)
        if count < 3:
            return None
        n = count - 2
        seg = position >> 8
        if seg > n:
            self.wrapped = 1
        b = seg % n
        f = position & 0xFF
        p, q, r = pts[b], pts[(b + 1) % n], pts[(b + 2) % n]
        out = [p[i] + ((q[i] - p[i]) * f >> 8) for i in range(3)]
        a1 = ratan2(q[2] - p[2], q[0] - p[0])
        a2 = ratan2(r[2] - q[2], r[0] - q[0])
        h1, h2 = s16(-a1), s16(-a2)
        if h1 - h2 >= 2049:
            h2 = s16(4096 - a2)
        if h2 - h1 > 2048:
            h1 = s16(4096 - a1)
        d = h1 - h2
        if d > 1031:
            bank = 128
        else:
            bank = max(d >> 3, -128)
            if -3 <= bank <= 3:
                bank = 0
        heading = s16(h1 + ((h2 - h1) * f >> 8))
        return count, out, [0, heading, bank]


# ---- moves, flights, labels, craft ----------------------------------------


def move(point, end, shift):
    origin = [s16(v) for v in point]
    step = [end[i] - origin[i] for i in range(3)]
    frames = 1 << shift
    acc = [0, 0, 0]
    seen = []
    for _ in range(frames + 1):
        if frames:
            frames -= 1
            acc = [acc[i] + step[i] for i in range(3)]
            point = [s16(v) for v in end] if frames == 0 else [origin[i] + (acc[i] >> shift) for i in range(3)]
        seen.append(point)
    return seen


def flight(table, index, source, steps):
    out = []
    target = position = [0, 0, 0]
    a = table.sample(source, index) if index <= 78 else None
    b = table.sample(source, index + 1) if a else None
    if a is None or b is None:
        out.append("-1")
        remaining = 0
    else:
        remaining = (a[0] - 2) & 0xFF
        position, target = a[1], b[1]
        out.append("0 %s %s" % (" ".join(map(str, target)), " ".join(map(str, position))))
    step = 0
    for _ in range(steps):
        saved = table.wrapped
        r = 0
        if remaining >= 2:
            a = table.sample((step + 1) * 256, index)
            b = table.sample((step + 1) * 256, index + 1)
            if a is None or b is None:
                table.wrapped = saved
                r = -1
            else:
                step += 1
                remaining -= 1
                position, target = a[1], b[1]
                r = 1
        out.append("%d %s %s %d" % (r, " ".join(map(str, target)), " ".join(map(str, position)), table.wrapped))
    return " | ".join(out)


def labels(table, b0, b1, k, b2, m):
    def points(base):
        return [[v * 65536 for v in table.sample(i * 256, 64 + base)[1]] for i in range(10)]

    pos = points(b0)
    frames = 0
    delta = None
    answers = []
    for base, count in ((b1, k), (b2, m)):
        new = points(base)
        delta = [[(new[i][a] - pos[i][a]) >> 5 for a in range(3)] for i in range(10)]
        frames = 32
        for _ in range(count):
            if frames > 0:
                pos = [[pos[i][a] + delta[i][a] for a in range(3)] for i in range(10)]
                frames -= 1
        answers.append(" ".join(str(s32(v)) for p in pos for v in p) + " %d" % frames)
    return " | ".join(answers)


def craft(table, tail, flyer, frames, bank0, bank2):
    pos = [[0, 0, 0] for _ in range(6)]
    seed = [[0, 0, 0] for _ in range(6)]
    seed[0][2], seed[2][2] = bank0, bank2
    answers = []
    for _ in range(frames):
        for k, path in ((4, 74), (5, 75)):
            _, p, e = table.sample(tail, path)
            pos[k], seed[k] = p, list(e)
        _, p0, e0 = table.sample(flyer, 76)
        _, p2, e2 = table.sample(flyer, 77)
        pos[0], pos[2] = p0, p2
        seed[0][1], seed[2][1] = e0[1], e2[1]
        d = seed[0][2] + e0[2]
        if d > 512:
            d = 504
        elif d < -512:
            d = -504
        else:
            if d > 0:
                d -= 8
            if d < 0:
                d += 8
        seed[0][2] = d
        b = min(max(seed[2][2] + e2[2], -384), 384)
        seed[2][2] = b
        if b > 0:
            seed[0][2] = s16(seed[0][2] - 8)
        if b < 0:
            seed[0][2] = s16(seed[0][2] + 8)
        tail += 4
        flyer += 16
        for k in (4, 5, 0, 2):
            seed[k][1] = s16(seed[k][1] - 1024)
        pos[1], seed[1] = list(pos[0]), list(seed[0])
        pos[3], seed[3] = list(pos[2]), list(seed[2])
        answers.append(" ".join(" ".join(map(str, pos[k] + seed[k])) for k in range(6)))
    return " | ".join(answers)


# ---- camera ----------------------------------------------------------------


def normalised(v):
    """v scaled to 4096, each part rounded toward zero."""
    s = sum(c * c for c in v)
    if s == 0:
        return [0, 0, 0]
    return [(1 if c >= 0 else -1) * math.isqrt(c * c * (1 << 24) // s) for c in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def look_at(eye, target, up):
    f = normalised([target[i] - eye[i] for i in range(3)])
    if f[2] == up[2]:
        f[2] += 1
    s = normalised(cross(f, up))
    u = normalised(cross(f, s))
    rows = [s, u, f]
    t = [-(sum(r[i] * eye[i] for i in range(3)) >> 12) for r in rows]
    return rows, t


CORNERS = [(-160, 120, 768), (160, 120, 768), (-160, -120, 768), (160, -120, 768)]
SPANS = [(2, 0), (3, 1), (3, 2), (1, 0)]
ON = [2, 3, 2, 1]
OFF = [1, 0, 1, 3]
RT = 0x480012   # rotation and translation of V0, 4.12 result
OP0 = 0x0C      # outer product, whole result


def cameras(calls):
    """calls: lists (px py pz tx ty tz). One answer per camera."""
    n = len(calls)
    firsts = []
    for c in calls:
        p, t = c[0:3], c[3:6]
        eye = [s16(v) for v in p]
        tgt = [s16(v) for v in t]
        view, vt = look_at(eye, tgt, [0, -20000, 0])
        d = [t[i] - p[i] for i in range(3)]
        flat = math.isqrt(d[0] * d[0] + d[2] * d[2])
        angles = [s16(1024 - ratan2(flat, -d[1])), s16(1024 - ratan2(d[2], d[0])), 0]
        cam = rot_zyx(*angles)
        firsts.append((view, vt, angles, cam, list(p)))

    g = gte_ref.Gte(n)
    for i in range(3):
        for j in range(3):
            g.mat[0][i][j] = np.array([f[3][i][j] for f in firsts], dtype=np.int64)
        g.trans[0][i] = np.array([f[4][i] for f in firsts], dtype=np.int64)
    turned = []
    for corner in CORNERS:
        for i in range(3):
            g.v[0][i] = np.full(n, corner[i], dtype=np.int64)
        g.command(RT)
        turned.append([g.mac[i + 1].copy() for i in range(3)])

    planes = []
    o = gte_ref.Gte(n)
    for k in range(4):
        a, b = SPANS[k]
        for i in range(3):
            rel_a = turned[a][i] - np.array([f[4][i] for f in firsts], dtype=np.int64)
            rel_b = turned[b][i] - np.array([f[4][i] for f in firsts], dtype=np.int64)
            o.mat[0][i][i] = np.array([s16(int(v)) for v in rel_a], dtype=np.int64)
            o.ir[i + 1] = np.array([s16(int(v)) for v in rel_b], dtype=np.int64)
        o.command(OP0)
        planes.append([o.mac[i + 1].copy() for i in range(3)])

    answers = []
    for c in range(n):
        view, vt, angles, cam, p = firsts[c]
        corner = [[int(turned[k][i][c]) for i in range(3)] for k in range(4)]
        words = [v for r in view for v in r] + vt + angles + [v for r in cam for v in r] + p
        for k in range(4):
            nv = [int(planes[k][i][c]) for i in range(3)]
            dist = -sum(nv[i] * corner[ON[k]][i] for i in range(3))
            side = sum(nv[i] * corner[OFF[k]][i] for i in range(3)) + dist
            words += nv + [dist, side, math.isqrt(sum(v * v for v in nv))]
        answers.append(" ".join(map(str, words)))
    return answers


def visible(args):
    planes = [args[6 * k:6 * k + 6] for k in range(4)]
    p = args[24:27]
    margin = args[27]

    def value(k, q):
        nx, ny, nz, d, _, _ = planes[k]
        return nx * q[0] + ny * q[1] + nz * q[2] + d

    def inside(k, v):
        side = planes[k][4]
        return (v > 0 and side > 0) or (v < 0 and side < 0)

    def in_view(q):
        return int(inside(0, value(0, q)) and inside(1, value(1, q)))

    def near(count):
        if any(planes[k][5] <= 0 for k in range(count)):
            return 0
        reach = s16(margin * 8 + 30)
        for k in range(count):
            v = value(k, p)
            if not inside(k, v) and abs(v) // planes[k][5] >= reach:
                return 0
        return 1

    return "%d %d %d %d" % (in_view(p), in_view([s16(v) for v in p]), near(2), near(4))


def main(argv):
    table = Table(open(argv[1], "rb").read())
    lines = [line.split() for line in sys.stdin if line.strip()]
    answers = [None] * len(lines)
    camera_at = []
    for at, words in enumerate(lines):
        op, args = words[0], [int(v) for v in words[1:]]
        if op == "sample":
            table.wrapped = 0
            r = table.sample(args[0], args[1])
            answers[at] = ("-1 %d" % table.wrapped if r is None else
                           "%d %s %s %d" % (r[0], " ".join(map(str, r[1])), " ".join(map(str, r[2])), table.wrapped))
        elif op == "move":
            answers[at] = " | ".join(" ".join(map(str, q)) for q in move(args[0:3], args[3:6], args[6]))
        elif op == "flight":
            table.wrapped = 0
            answers[at] = flight(table, *args)
        elif op == "labels":
            answers[at] = labels(table, *args)
        elif op == "craft":
            answers[at] = craft(table, *args)
        elif op == "camera":
            camera_at.append(at)
        elif op == "visible":
            answers[at] = visible(args)
        else:
            sys.exit("unknown call %r" % op)
    if camera_at:
        for at, answer in zip(camera_at, cameras([[int(v) for v in lines[at][1:]] for at in camera_at])):
            answers[at] = answer
    for a in answers:
        print(a)


if __name__ == "__main__":
    main(sys.argv)
