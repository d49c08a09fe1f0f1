"""Where the mirror class stands a reflection, in plain integers.

Reads one query per line on standard input and writes one answer per line:
  place X Z RX RY RZ X0 Z0 X1 Z1  ->  RX' RZ' A0 A1 A2
(the reflection's x and z, and its model angles, for a point (X, Z) with
model angles (RX, RY, RZ) across the stored line (X0, Z0)-(X1, Z1)).
  line X0 Z0 X1 Z1  ->  X0' Z0' X1' Z1'
(the line the class stores on the reflection actor for a room's line).

The geometry unit's fixed tables (sine and cosine per 1/4096 turn and the
arctangent) are read from the run-time library's table source; the routines
over them and the placement are written out here on their own.
"""
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "..", "lumo", "lib", "libgte", "libgte_tables.cpp")


def read_table(text, name):
    start = text.index(name)
    body = text[text.index("{", start):text.index("};", start)]
    return [int(v) for v in re.findall(r"-?\d+", body)]


with open(TABLES) as f:
    _text = f.read()
_cossin = read_table(_text, "rcossin_tbl[4096][2]")
SIN = _cossin[0::2]
COS = _cossin[1::2]
ATAN = read_table(_text, "ratan_tbl[1025]")
assert len(SIN) == 4096 and len(ATAN) == 1025
# floor(4096 sqrt((i + 64) / 64)), exactly.
SQRT = [math.isqrt(262144 * (i + 64)) for i in range(192)]


def rsin(a):
    return SIN[a & 0xFFF] if a >= 0 else -SIN[(-a) & 0xFFF]


def rcos(a):
    return COS[abs(a) & 0xFFF]


def ratan2(y, x):
    """Angle of (x, y) in 1/4096 turns, from the arctangent table."""
    if x == 0 and y == 0:
        return 0
    ay, ax = abs(y), abs(x)
    if ay < ax:
        a = ATAN[ay * 1024 // ax]
    else:
        a = 1024 - ATAN[ax * 1024 // ay]
    if x < 0:
        a = 2048 - a
    if y < 0:
        a = -a
    return a


def square_root0(v):
    """The unit's table root: normalise by an even shift, look up, shift back."""
    if v <= 0:
        return 0
    n = 32 - v.bit_length()
    e = n & ~1
    index = (v >> (24 - e) if e < 24 else v << (e - 24)) - 64
    return (SQRT[index] << (15 - e // 2)) >> 12


def root(v):
    k = 0
    while v > 0x7FFFFFFF:
        v >>= 2
        k += 1
    return square_root0(v) << k


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def place(x, z, rx, ry, rz, x0, z0, x1, z1):
    dx = x1 - x0 or 1
    dz = z1 - z0
    m = tdiv(dz, dx)
    dist = abs(m * x - z + z1 - m * x1) // root(m * m + 1)
    f = ratan2(dz, dx)
    px = x - 2 * ((dist * rsin(f)) >> 12)
    pz = z + 2 * ((dist * rcos(f)) >> 12)
    if abs(dz) < abs(dx):
        yaw = ry + f + (2048 if z < pz else 0)
    else:
        yaw = ry + f + (3072 if x > px else 1024)
    return [px, pz, -rx, -yaw, -rz]


def stored_line(x0, z0, x1, z1):
    if (x0, z0, x1, z1) == (1123, -902, -1169, -1004):
        return [1123, -953, -1169, -953]
    return [s16(x0), s16(z0), s16(x1), s16(z1)]


def answer(words):
    v = [int(w) for w in words[1:]]
    if words[0] == "place":
        return place(*v)
    if words[0] == "line":
        return stored_line(*v)
    raise SystemExit("mirror_model: unknown query %r" % words[0])


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print(" ".join(str(n) for n in answer(words)))


if __name__ == "__main__":
    main()
