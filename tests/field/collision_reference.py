#!/usr/bin/env python3
"""A second, independent model of the floor collision's geometric queries,
for checking the engine against: the even-odd point-in-polygon rule, the
point-in-triangle test on a floor triangle and the boundary query with its
visited-edge flood. It reads collision blocks by their layout alone (it does
not use the mesh generator) and keeps every step of the rules literal, so that
a disagreement points at one rule.

    collision_reference.py poly QUERIES OUT
        QUERIES lines: x z count cx0 cz0 cx1 cz1 ...  (16.16 point and corners)
        OUT lines:     0 or 1
    collision_reference.py tri BLOCK QUERIES OUT
        QUERIES lines: triangle x z                 (integer point)
        OUT lines:     0 or 1
    collision_reference.py boundary BLOCK QUERIES OUT
        QUERIES lines: triangle x z radius          (integer point)
        OUT lines:     1 | visited ids...
                       0 edge p0x p0z p1x p1z minX maxX minZ maxZ | visited ids...
        (the blocking edge's id, its end points in stored order, their box;
        the visited ids ascending)
"""

import struct
import sys

HEADER_BYTES = 40
BLOCKED = 0x80
NO_NEIGHBOUR = 0xFFFF


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def fixed_mul(a, b):
    # The 64-bit product shifted right 16 (toward minus infinity), low 32 bits.
    return wrap32((a * b) >> 16)


def div_trunc(a, b):
    # Integer division as the machine does it: toward zero.
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


class FloorBlock:
    """Read access to a collision block by its layout."""

    def __init__(self, data):
        self.data = bytes(data)
        (self.region_count, self.triangle_count, self.plane_count,
         self.visited_bits) = struct.unpack_from("<4H", self.data, 2)
        (self.vertex_table, self.triangle_table, self.plane_table,
         self.edge_table) = struct.unpack_from("<4I", self.data, 24)
        self.sloped = self.plane_table != 0
        self.vertex_bytes = 6 if self.sloped else 4
        self.triangle_bytes = 28 if self.sloped else 22
        self.links_at = 8 if self.sloped else 2

    def vertex(self, i):
        """(x, z) of vertex i."""
        at = self.vertex_table + self.vertex_bytes * i
        if self.sloped:
            x, _y, z = struct.unpack_from("<3h", self.data, at)
        else:
            x, z = struct.unpack_from("<2h", self.data, at)
        return x, z

    def kind(self, t):
        return self.data[self.triangle_table + self.triangle_bytes * t]

    def links(self, t):
        """(vertex indices, edge ids, neighbours) of triangle t."""
        at = self.triangle_table + self.triangle_bytes * t + self.links_at
        v = struct.unpack_from("<10H", self.data, at)
        return v[0:3], v[3:6], v[6:9]

    def edge(self, e):
        """(length 16.16, directionX, directionZ) of edge id e."""
        return struct.unpack_from("<3i", self.data, self.edge_table + 12 * e)


def point_in_poly(x, z, corners):
    """Even-odd rule on integer parts. x, z: 16.16; corners: 16.16 (x, z) pairs."""
    if not corners:
        return 0
    px, pz = x >> 16, z >> 16
    pts = [(cx >> 16, cz >> 16) for cx, cz in corners]
    inside = 0
    prev = pts[-1]
    for cur in pts:
        if (pz < cur[1]) != (pz < prev[1]):
            if px < prev[0] and px < cur[0]:
                inside ^= 1
            elif min(prev[0], cur[0]) <= px <= max(prev[0], cur[0]):
                d = (prev[0] - cur[0]) * (pz - cur[1])
                e = (px - cur[0]) * (prev[1] - cur[1])
                if prev[1] < cur[1]:
                    if d < e:
                        inside ^= 1
                elif e < d:
                    inside ^= 1
        prev = cur
    return inside


def point_in_tri(block, t, x, z):
    """The same rule on floor triangle t's corners, integer point."""
    vs, _ids, _nbrs = block.links(t)
    return point_in_poly(x << 16, z << 16, [(vx << 16, vz << 16) for vx, vz in (block.vertex(v) for v in vs)])


class BoundaryQuery:
    """One boundary query: the visited edge ids and, when an edge blocks, what
    the engine keeps of it."""

    def __init__(self, block, radius):
        self.block = block
        self.r = radius
        self.visited = set()
        self.blocked = None  # (edge id, point 0, point 1)

    def run(self, x, z, t):
        b, r = self.block, self.r
        vs, ids, nbrs = b.links(t)
        remembered = []
        for j in range(3):
            eid = ids[j]
            if eid in self.visited:
                continue
            self.visited.add(eid)
            prev, nxt = b.vertex(vs[j - 1]), b.vertex(vs[j])
            # Box test.
            if prev[0] < x - r and nxt[0] < x - r:
                continue
            if prev[0] > x + r and nxt[0] > x + r:
                continue
            if prev[1] < z - r and nxt[1] < z - r:
                continue
            if prev[1] > z + r and nxt[1] > z + r:
                continue
            # Distance from the edge's line.
            length, dir_x, dir_z = b.edge(eid)
            cross = (prev[0] - nxt[0]) * (z - nxt[1]) - (prev[1] - nxt[1]) * (x - nxt[0])
            if abs(div_trunc(cross, length >> 16)) > r:
                continue
            # Along the edge, from its lower-numbered vertex.
            lo, hi = (vs[j - 1], vs[j]) if vs[j - 1] < vs[j] else (vs[j], vs[j - 1])
            v0, v1 = b.vertex(lo), b.vertex(hi)
            s = wrap32(fixed_mul(dir_x, wrap32((x - v0[0]) << 16)) + fixed_mul(dir_z, wrap32((z - v0[1]) << 16)))
            near0 = (x - v0[0]) ** 2 + (z - v0[1]) ** 2 <= r * r
            near1 = (x - v1[0]) ** 2 + (z - v1[1]) ** 2 <= r * r
            if not ((s >= 0 or near0) and (s <= length or near1)):
                continue
            n = nbrs[j]
            if n == NO_NEIGHBOUR or b.kind(n) & BLOCKED:
                self.blocked = (eid, nxt, prev)
                return 0
            remembered.append(n)
        for n in remembered:
            if self.run(x, z, n) == 0:
                return 0
        return 1


def boundary(block, t, x, z, r):
    """(result, BoundaryQuery) of a query from triangle t with a fresh visited set."""
    q = BoundaryQuery(block, r)
    return q.run(x, z, t), q


def boundary_line(block, t, x, z, r):
    result, q = boundary(block, t, x, z, r)
    visited = " |" + "".join(" %d" % e for e in sorted(q.visited))
    if result:
        return "1" + visited
    eid, p0, p1 = q.blocked
    return "0 %d %d %d %d %d %d %d %d %d%s" % (eid, p0[0], p0[1], p1[0], p1[1], min(p0[0], p1[0]),
                                              max(p0[0], p1[0]), min(p0[1], p1[1]), max(p0[1], p1[1]), visited)


def _rows(path):
    with open(path, encoding="ascii") as fh:
        for line in fh:
            if line.strip():
                yield [int(v) for v in line.split()]


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    mode = argv[1]
    if mode == "poly" and len(argv) == 4:
        out = []
        for row in _rows(argv[2]):
            x, z, n = row[0], row[1], row[2]
            corners = [(row[3 + 2 * i], row[4 + 2 * i]) for i in range(n)]
            out.append(str(point_in_poly(x, z, corners)))
        dest = argv[3]
    elif mode in ("tri", "boundary") and len(argv) == 5:
        with open(argv[2], "rb") as fh:
            block = FloorBlock(fh.read())
        out = []
        for row in _rows(argv[3]):
            if mode == "tri":
                out.append(str(point_in_tri(block, row[0], row[1], row[2])))
            else:
                out.append(boundary_line(block, row[0], row[1], row[2], row[3]))
        dest = argv[4]
    else:
        sys.stderr.write(__doc__)
        return 2
    with open(dest, "w", encoding="ascii") as fh:
        fh.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
