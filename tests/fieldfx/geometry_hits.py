#!/usr/bin/env python3
"""The effects' hit tests in the ground (XZ) plane on exact integers: which
points lie in triangles, quads, bands along a segment and the sprite cell
quad, and which lie within a reach.

One query a line, answered 1 or 0 a line, in order:
  tri px pz x0 z0 x1 z1 x2 z2
  quad px pz x0 z0 x1 z1 x2 z2 x3 z3       (triangles 0 1 2 and 1 2 3)
  band px pz ax az bx bz radius s c        (s, c: sine and cosine of the
                                            segment's negated angle, 4096 = 1)
  sprite px pz m00..m22 tx tz c0x c0y c0z .. c3x c3y c3z
                                           (corners turned on the coprocessor
                                            model, then moved by tx, tz)
  reach px pz qx qz r1 r2                  (squared distance below (r1 + r2)^2)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "battle"))
from console_ints import tdiv  # noqa: E402
import geometry_transforms  # noqa: E402


def inside_triangle(p, v):
    """All three edge values of one sign (zero counts with the positives),
    but never all three equal."""
    c = []
    for i in range(3):
        a, b = v[i], v[(i + 1) % 3]
        ex, ez = b[0] - a[0], b[1] - a[1]
        rx, rz = p[0] - a[0], p[1] - a[1]
        c.append(ez * rx - ex * rz)
    if c[0] == c[1] == c[2]:
        return False
    return all(x >= 0 for x in c) or all(x < 0 for x in c)


def inside_quad(p, q):
    return inside_triangle(p, q[0:3]) or inside_triangle(p, q[1:4])


def pairs(a):
    return [(a[k], a[k + 1]) for k in range(0, len(a), 2)]


def band(a):
    px, pz, ax, az, bx, bz, radius, s, c = a
    d = tdiv(radius * s, 4096)
    e = tdiv(radius * c, 4096)
    quad = [(ax - d, az - e), (ax + d, az + e), (bx - d, bz - e), (bx + d, bz + e)]
    return inside_quad((px, pz), quad)


def main():
    queries = [line.split() for line in sys.stdin if line.strip()]
    answers = [None] * len(queries)
    sprites = []
    for i, q in enumerate(queries):
        kind, a = q[0], [int(x) for x in q[1:]]
        if kind == "tri":
            answers[i] = inside_triangle((a[0], a[1]), pairs(a[2:8]))
        elif kind == "quad":
            answers[i] = inside_quad((a[0], a[1]), pairs(a[2:10]))
        elif kind == "band":
            answers[i] = band(a)
        elif kind == "sprite":
            sprites.append((i, a))
        elif kind == "reach":
            px, pz, qx, qz, r1, r2 = a
            answers[i] = (px - qx) ** 2 + (pz - qz) ** 2 < (r1 + r2) ** 2
        else:
            raise SystemExit("unknown query " + kind)
    if sprites:
        cases = [(a[2:11], a[13 + 3 * k:16 + 3 * k]) for _, a in sprites for k in range(4)]
        turned = geometry_transforms.rotate(cases)
        for n, (i, a) in enumerate(sprites):
            corners = [(turned[4 * n + k][0] + a[11], turned[4 * n + k][2] + a[12]) for k in range(4)]
            answers[i] = inside_quad((a[0], a[1]), corners)
    for a in answers:
        print(1 if a else 0)


if __name__ == "__main__":
    main()
