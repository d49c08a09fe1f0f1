#!/usr/bin/env python3
"""What the effects' transforms must give, worked on the coprocessor model of
tests/gte_diff/gte_ref.py: matrix times vector with and without the
translation, matrix products column by column, and the offset point built
from them.

One query a line, answered a line each, in order:
  rot m00..m22 x y z            -> IR1 IR2 IR3 of rotation x (x, y, z), >> 12
  rt m00..m22 tx ty tz x y z    -> IR1 IR2 IR3 MAC1 MAC2 MAC3 of rotation x v + translation
  mul a00..a22 b00..b22         -> the nine elements of a x b, a column at a time
  offset ox oy oz radius m00..m22 z00..z22 arm
      -> origin + m x (0, 0, radius) + (m x z) x (arm, 0, 0), each 16-bit
The matrices come row by row.
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gte_diff"))
import gte_ref  # noqa: E402

ROT_V0 = 0x486012        # MVMVA: rotation x V0, >> 12, no translation
ROT_V0_TRANS = 0x480012  # MVMVA: rotation x V0 + translation, >> 12


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def pack(lo, hi):
    return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16)


def run(matrices, translations, vectors, cmd):
    """Lists of nine elements, three translations and three components, one
    per case: the IR and MAC registers after the command, per case."""
    n = len(matrices)
    g = gte_ref.Gte(n)
    m = np.array(matrices, dtype=np.int64).T
    t = np.array(translations, dtype=np.int64).T
    v = np.array(vectors, dtype=np.int64).T
    for k in range(4):
        g.ctrl_write(k, (m[2 * k] & 0xFFFF) | ((m[2 * k + 1] & 0xFFFF) << 16))
    g.ctrl_write(4, m[8] & 0xFFFF)
    for k in range(3):
        g.ctrl_write(5 + k, t[k] & 0xFFFFFFFF)
    g.data_write(0, (v[0] & 0xFFFF) | ((v[1] & 0xFFFF) << 16))
    g.data_write(1, v[2] & 0xFFFF)
    g.command(cmd)
    ir = [[s16(int(x)) for x in g.data_read(9 + k)] for k in range(3)]
    mac = [[gte_ref.s32(int(x)) for x in g.data_read(25 + k)] for k in range(3)]
    return [(ir[0][i], ir[1][i], ir[2][i], mac[0][i], mac[1][i], mac[2][i]) for i in range(n)]


def rotate(cases):
    """cases: (matrix, vector) pairs -> IR triples."""
    if not cases:
        return []
    out = run([c[0] for c in cases], [[0, 0, 0]] * len(cases), [c[1] for c in cases], ROT_V0)
    return [r[:3] for r in out]


def multiply(cases):
    """cases: (a, b) pairs of row-major matrices -> a x b, row-major."""
    if not cases:
        return []
    columns = []
    for j in range(3):
        columns.append(rotate([(a, [b[j], b[3 + j], b[6 + j]]) for a, b in cases]))
    return [[columns[j][i][r] for r in range(3) for j in range(3)] for i in range(len(cases))]


def main():
    queries = [line.split() for line in sys.stdin if line.strip()]
    answers = [None] * len(queries)
    groups = {}
    for i, q in enumerate(queries):
        groups.setdefault(q[0], []).append((i, [int(x) for x in q[1:]]))

    rots = groups.get("rot", [])
    for (i, _), r in zip(rots, rotate([(a[:9], a[9:12]) for _, a in rots])):
        answers[i] = r

    rts = groups.get("rt", [])
    if rts:
        out = run([a[:9] for _, a in rts], [a[9:12] for _, a in rts], [a[12:15] for _, a in rts], ROT_V0_TRANS)
        for (i, _), r in zip(rts, out):
            answers[i] = r

    muls = groups.get("mul", [])
    for (i, _), r in zip(muls, multiply([(a[:9], a[9:18]) for _, a in muls])):
        answers[i] = r

    offsets = groups.get("offset", [])
    if offsets:
        args = [a for _, a in offsets]
        forward = rotate([(a[4:13], [0, 0, s16(a[3])]) for a in args])
        turned = multiply([(a[4:13], a[13:22]) for a in args])
        point = rotate([(t, [s16(a[22]), 0, 0]) for t, a in zip(turned, args)])
        for k, (i, a) in enumerate(offsets):
            answers[i] = [s16(a[c] + point[k][c] + forward[k][c]) for c in range(3)]

    for a in answers:
        print(" ".join(str(x) for x in a))


if __name__ == "__main__":
    main()
