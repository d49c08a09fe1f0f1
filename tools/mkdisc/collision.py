#!/usr/bin/env python3
"""Floor collision blocks: the triangles a room's actors walk on.

A block is written from polygons (convex or concave, cut into triangles here)
or from explicit triangles. Corners at the same place are one vertex, so two
polygons that share a side become neighbours across it; polygons that only
touch at a corner are not neighbours. From the triangles this module works
out the edge ids, the neighbour links, the edge records (length and unit
direction) and, for sloped rooms, the planes and each triangle's distance.

Block layout (all little-endian, offsets from the block's start):

    0   u16 reserved, u16 regionCount, u16 triangleCount, u16 planeCount,
        u16 visitedBits (number of edge ids), u16 reserved, u32 x 3 reserved
    24  u32 vertices, u32 triangles, u32 planes (0: flat room), u32 edges
    40  u32 x regionCount: offsets of the region records
    vertices   flat: x s16, z s16           sloped: x, y, z s16
    triangles  flat: kind u8, region u8, links (22 bytes)
               sloped: kind u8, region u8, plane u16, distance s32, links (28)
               links: vertices u16 x 3, edge ids u16 x 3, neighbours u16 x 3
               (0xFFFF: none), reserved u16; edge j runs from vertex j-1 to
               vertex j (edge 0 from vertex 2 to vertex 0)
    planes     a s32, inverseB s32, c s32 (16.16); the floor height at the
               16.16 point (x, z) is
               fixed_mul(distance - fixed_mul(a, x) - fixed_mul(c, z), inverseB)
    edges      length s32 (16.16), directionX s32, directionZ s32 (16.16 unit
               vector from the lower-numbered vertex to the higher-numbered)
    regions    flat: height s16, count u16, triangle indices u16 x count
               sloped: reserved u16 x 2, count u16, triangle indices u16 x count

Command line:

    collision.py SHAPE [--sloped] [--set NAME=VALUE ...] [--out FILE] [--describe]
    collision.py --polygons FLOOR.json [--out FILE] [--describe]
    collision.py --all DIR        every shape, flat and sloped, as DIR/SHAPE.flat.bin
                                  and DIR/SHAPE.sloped.bin
    collision.py --list

FLOOR.json: {"sloped": false, "regions": [{"height": 0, "polygons": [[[x, z], ...]],
"triangles": [[[x, z], [x, z], [x, z]]], "blocked": [[[x, z], ...]]}]} (points
are [x, y, z] in a sloped room; "blocked" polygons get kind 0x80).
"""

import argparse
import json
import math
import os
import struct
import sys

HEADER_BYTES = 40
BLOCKED = 0x80
NO_NEIGHBOUR = 0xFFFF
ONE = 1 << 16

FLAT_VERTEX_BYTES = 4
SLOPED_VERTEX_BYTES = 6
FLAT_TRIANGLE_BYTES = 22
SLOPED_TRIANGLE_BYTES = 28
PLANE_BYTES = 12
EDGE_BYTES = 12


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def fixed_mul(a, b):
    """16.16 product: the 64-bit product shifted right 16 (toward minus infinity), low 32 bits."""
    return wrap32((a * b) >> 16)


def plane_height(plane, distance, x, z):
    """Floor height (16.16) of a sloped triangle at the 16.16 point (x, z)."""
    a, inverse_b, c = plane
    return fixed_mul(wrap32(distance - fixed_mul(a, x) - fixed_mul(c, z)), inverse_b)


def _align(data, n=4):
    data.extend(bytes(-len(data) % n))


def _check_s16(v, what):
    if not -0x8000 <= v <= 0x7FFF:
        raise ValueError("%s %d does not fit 16 bits" % (what, v))
    return v


def _cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def _in_closed_triangle(p, a, b, c):
    d1, d2, d3 = _cross(a, b, p), _cross(b, c, p), _cross(c, a, p)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def polygon_area2(points):
    """Twice the signed area of a polygon of (x, z) points (positive: counter-clockwise)."""
    return sum(points[i - 1][0] * points[i][1] - points[i][0] * points[i - 1][1] for i in range(len(points)))


def triangulate(points):
    """Cuts a simple polygon of (x, z) points (either winding, convex or not)
    into triangles by clipping ears; returns index triples in the polygon's
    winding. Corners on a straight line stay (they may be shared with a
    neighbouring polygon)."""
    n = len(points)
    if n < 3:
        raise ValueError("a polygon needs at least 3 corners")
    if len(set(map(tuple, points))) != n:
        raise ValueError("polygon with a repeated corner")
    area2 = polygon_area2(points)
    if area2 == 0:
        raise ValueError("polygon without area")
    turn = 1 if area2 > 0 else -1
    idx = list(range(n))
    out = []
    while len(idx) > 3:
        for k in range(len(idx)):
            i0, i1, i2 = idx[k - 1], idx[k], idx[(k + 1) % len(idx)]
            a, b, c = points[i0], points[i1], points[i2]
            if _cross(a, b, c) * turn <= 0:
                continue
            if any(_in_closed_triangle(points[m], a, b, c) for m in idx if m not in (i0, i1, i2)):
                continue
            out.append((i0, i1, i2))
            del idx[k]
            break
        else:
            raise ValueError("polygon cannot be cut into triangles (does it cross itself?)")
    if _cross(*(points[i] for i in idx)) == 0:
        raise ValueError("polygon leaves a triangle without area")
    out.append(tuple(idx))
    if sum(abs(_cross(points[a], points[b], points[c])) for a, b, c in out) != abs(area2):
        raise ValueError("triangles do not cover the polygon")
    return out


class Mesh:
    """A room's floor: regions, vertices and triangles, written out by block().

    Flat rooms take (x, z) points and give each region a height; sloped rooms
    take (x, y, z) points and give each triangle the plane through its
    corners."""

    def __init__(self, sloped=False):
        self.sloped = sloped
        self.vertices = []  # (x, y, z); y = 0 in a flat room
        self._vertex_at = {}
        self.triangles = []  # [vertex indices (3), kind, region]
        self.region_heights = []
        self._compiled = None

    # --- building ----------------------------------------------------------

    def add_region(self, height=0):
        if len(self.region_heights) >= 256:
            raise ValueError("a triangle names its region in one byte: at most 256 regions")
        self.region_heights.append(_check_s16(height, "region height"))
        return len(self.region_heights) - 1

    def vertex(self, point):
        if self.sloped:
            if len(point) != 3:
                raise ValueError("a sloped room takes (x, y, z) points, not %r" % (point,))
            key = tuple(_check_s16(v, "coordinate") for v in point)
        else:
            if len(point) != 2:
                raise ValueError("a flat room takes (x, z) points, not %r" % (point,))
            key = (_check_s16(point[0], "coordinate"), 0, _check_s16(point[1], "coordinate"))
        if key not in self._vertex_at:
            if len(self.vertices) >= 0xFFFF:
                raise ValueError("too many vertices")
            self._vertex_at[key] = len(self.vertices)
            self.vertices.append(key)
        return self._vertex_at[key]

    def add_triangle(self, p0, p1, p2, region=0, kind=0):
        if not 0 <= region < len(self.region_heights):
            raise ValueError("no region %d" % region)
        vs = [self.vertex(p) for p in (p0, p1, p2)]
        xz = [(self.vertices[v][0], self.vertices[v][2]) for v in vs]
        if _cross(*xz) == 0:
            raise ValueError("triangle without area: %r" % (xz,))
        if len(self.triangles) >= 0xFFFF:
            raise ValueError("too many triangles")
        self.triangles.append([vs, kind & 0xFF, region])
        self._compiled = None
        return len(self.triangles) - 1

    def add_polygon(self, points, region=0, kind=0):
        """Cuts the polygon into triangles and adds them; returns their indices."""
        xz = [(p[0], p[-1]) for p in points]
        return [self.add_triangle(points[a], points[b], points[c], region, kind) for a, b, c in triangulate(xz)]

    def set_kind(self, triangle, kind):
        self.triangles[triangle][1] = kind & 0xFF

    # --- derived tables ----------------------------------------------------

    def compile(self):
        """Edge ids, neighbours, edge records and planes (cached until the next change)."""
        if self._compiled is not None:
            return self._compiled
        edge_ids = {}
        users = {}
        links = []
        for t, (vs, _kind, _region) in enumerate(self.triangles):
            ids = []
            for j in range(3):
                key = (min(vs[j - 1], vs[j]), max(vs[j - 1], vs[j]))
                if key not in edge_ids:
                    edge_ids[key] = len(edge_ids)
                users.setdefault(key, []).append((t, j))
                ids.append(edge_ids[key])
            links.append(ids)
        if len(edge_ids) > 0xFFFF:
            raise ValueError("too many edges")
        neighbours = [[NO_NEIGHBOUR] * 3 for _ in self.triangles]
        for key, used in users.items():
            if len(used) > 2:
                raise ValueError("edge %r lies on more than two triangles" % (key,))
            if len(used) == 2:
                (t0, j0), (t1, j1) = used
                if t0 == t1:
                    raise ValueError("triangle %d uses one edge twice" % t0)
                neighbours[t0][j0] = t1
                neighbours[t1][j1] = t0
        edges = [None] * len(edge_ids)
        for (lo, hi), e in edge_ids.items():
            dx = self.vertices[hi][0] - self.vertices[lo][0]
            dz = self.vertices[hi][2] - self.vertices[lo][2]
            length = math.hypot(dx, dz)
            value = round(length * ONE)
            if not ONE <= value < 0x8000 * ONE:
                raise ValueError("edge %r of length %.1f: its integer part must be 1..32767" % ((lo, hi), length))
            edges[e] = (value, round(dx / length * ONE), round(dz / length * ONE))
        planes, plane_of, distances = [], [], []
        if self.sloped:
            index = {}
            for vs, _kind, _region in self.triangles:
                plane, distance = self._plane([self.vertices[v] for v in vs])
                if plane not in index:
                    index[plane] = len(planes)
                    planes.append(plane)
                plane_of.append(index[plane])
                distances.append(distance)
            if len(planes) > 0xFFFF:
                raise ValueError("too many planes")
        self._compiled = {"edge_ids": edge_ids, "links": links, "neighbours": neighbours,
                          "edges": edges, "planes": planes, "plane_of": plane_of, "distances": distances}
        return self._compiled

    @staticmethod
    def _plane(corners):
        (x0, y0, z0), (x1, y1, z1), (x2, y2, z2) = corners
        e1 = (x1 - x0, y1 - y0, z1 - z0)
        e2 = (x2 - x0, y2 - y0, z2 - z0)
        n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
        # Reduced and with an upward y, triangles of one slope share one plane.
        g = math.gcd(math.gcd(abs(n[0]), abs(n[1])), abs(n[2]))
        n = [v // g for v in n]
        if n[1] < 0:
            n = [-v for v in n]
        size = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
        a, c = round(n[0] / size * ONE), round(n[2] / size * ONE)
        inverse_b = round(size / n[1] * ONE)
        if not -0x80000000 <= inverse_b <= 0x7FFFFFFF:
            raise ValueError("triangle %r is too steep" % (corners,))
        # The distance that puts the rounded plane closest to the corners.
        wanted = [(y << 16) * ONE / inverse_b + fixed_mul(a, x << 16) + fixed_mul(c, z << 16) for x, y, z in corners]
        distance = round(sum(wanted) / 3)
        if not -0x80000000 <= distance <= 0x7FFFFFFF:
            raise ValueError("triangle %r lies too far out" % (corners,))
        return (a, inverse_b, c), distance

    def edge_id(self, p, q):
        """The id of the edge between points p and q (as given to add_*)."""
        c = self.compile()
        i, j = self.vertex(p), self.vertex(q)
        return c["edge_ids"][(min(i, j), max(i, j))]

    def triangle_at(self, x, z):
        """The triangle that holds the whole-unit point (x, z) strictly inside, or None."""
        for t, (vs, _kind, _region) in enumerate(self.triangles):
            a, b, c = ((self.vertices[v][0], self.vertices[v][2]) for v in vs)
            d = (_cross(a, b, (x, z)), _cross(b, c, (x, z)), _cross(c, a, (x, z)))
            if all(v > 0 for v in d) or all(v < 0 for v in d):
                return t
        return None

    def height_at(self, triangle, x, z):
        """Floor height (16.16) of a triangle at the 16.16 point (x, z), as the engine computes it."""
        if not self.sloped:
            return self.region_heights[self.triangles[triangle][2]] << 16
        c = self.compile()
        return plane_height(c["planes"][c["plane_of"][triangle]], c["distances"][triangle], x, z)

    # --- the block -----------------------------------------------------------

    def block(self):
        c = self.compile()
        regions = len(self.region_heights)
        members = [[t for t, tri in enumerate(self.triangles) if tri[2] == r] for r in range(regions)]
        out = bytearray(HEADER_BYTES + 4 * regions)
        struct.pack_into("<HHHHHH", out, 0, 0, regions, len(self.triangles), len(c["planes"]),
                         len(c["edges"]), 0)

        _align(out)
        vertices_at = len(out)
        for x, y, z in self.vertices:
            out += struct.pack("<hhh", x, y, z) if self.sloped else struct.pack("<hh", x, z)

        _align(out)
        triangles_at = len(out)
        for t, (vs, kind, region) in enumerate(self.triangles):
            if self.sloped:
                out += struct.pack("<BBHi", kind, region, c["plane_of"][t], c["distances"][t])
            else:
                out += struct.pack("<BB", kind, region)
            out += struct.pack("<10H", *vs, *c["links"][t], *c["neighbours"][t], 0)

        _align(out)
        planes_at = len(out) if self.sloped else 0
        for plane in c["planes"]:
            out += struct.pack("<iii", *plane)

        _align(out)
        edges_at = len(out)
        for edge in c["edges"]:
            out += struct.pack("<iii", *edge)

        for r in range(regions):
            _align(out)
            struct.pack_into("<I", out, HEADER_BYTES + 4 * r, len(out))
            if self.sloped:
                out += struct.pack("<HHH", 0, 0, len(members[r]))
            else:
                out += struct.pack("<hH", self.region_heights[r], len(members[r]))
            out += struct.pack("<%dH" % len(members[r]), *members[r])
        _align(out)
        struct.pack_into("<IIII", out, 24, vertices_at, triangles_at, planes_at, edges_at)
        return bytes(out)

    def describe(self):
        c = self.compile()
        return {"sloped": self.sloped, "regions": len(self.region_heights), "vertices": len(self.vertices),
                "triangles": len(self.triangles), "planes": len(c["planes"]), "edges": len(c["edges"]),
                "blocked": [t for t, tri in enumerate(self.triangles) if tri[1] & BLOCKED]}


# --- ready-made shapes ---------------------------------------------------------
# Each takes `sloped`; a sloped shape lifts its points by `tilt`: y = height +
# (x * tilt[0] + z * tilt[1]) // tilt[2] (a rounding tilt gives several planes).

DEFAULT_TILT = (1, -2, 8)


def _lift(sloped, height, tilt):
    if not sloped:
        return lambda x, z: (x, z)
    tx, tz, den = tilt
    return lambda x, z: (x, height + (x * tx + z * tz) // den, z)


def grid(cols=8, rows=6, cell=64, origin=(-256, -192), height=0, sloped=False, tilt=DEFAULT_TILT, mesh=None,
         region=None):
    """cols x rows squares of `cell` units from `origin`, each cut into two
    triangles along alternating diagonals."""
    m = mesh or Mesh(sloped)
    r = m.add_region(height) if region is None else region
    at = _lift(m.sloped, height, tilt)
    ox, oz = origin
    for j in range(rows):
        for i in range(cols):
            x0, z0, x1, z1 = ox + i * cell, oz + j * cell, ox + (i + 1) * cell, oz + (j + 1) * cell
            if (i + j) % 2:
                m.add_triangle(at(x0, z0), at(x1, z0), at(x1, z1), r)
                m.add_triangle(at(x0, z0), at(x1, z1), at(x0, z1), r)
            else:
                m.add_triangle(at(x0, z0), at(x1, z0), at(x0, z1), r)
                m.add_triangle(at(x1, z0), at(x1, z1), at(x0, z1), r)
    return m


def l_corridor(length=640, width=128, height=0, second_height=8, sloped=False, tilt=DEFAULT_TILT):
    """An L of two legs `width` wide: along +x from the origin, then up +z from
    its end. The legs are two regions (heights `height`, `second_height`) and
    two polygons that share the corner square's side."""
    m = Mesh(sloped)
    at = _lift(sloped, height, tilt)
    a = m.add_region(height)
    b = m.add_region(second_height)
    w, n = width, length
    # The first leg carries the inner corner on its top side so that the
    # second leg's bottom side is an edge of both.
    m.add_polygon([at(0, 0), at(n, 0), at(n, w), at(n - w, w), at(0, w)], a)
    m.add_polygon([at(n - w, w), at(n, w), at(n, n), at(n - w, n)], b)
    return m


def l_room(length=640, width=128, height=0, sloped=False, tilt=DEFAULT_TILT):
    """The same L as one concave polygon of one region."""
    m = Mesh(sloped)
    at = _lift(sloped, height, tilt)
    r = m.add_region(height)
    w, n = width, length
    m.add_polygon([at(0, 0), at(n, 0), at(n, n), at(n - w, n), at(n - w, w), at(0, w)], r)
    return m


def slanted_wall(width=384, depth=320, slant=160, height=0, sloped=False, tilt=DEFAULT_TILT):
    """A room whose far wall runs at a slant: rectangle sides, the far side
    from (0, depth) to (width, depth + slant), cut in a 3 x 2 grid of quads."""
    m = Mesh(sloped)
    at = _lift(sloped, height, tilt)
    r = m.add_region(height)
    cols, rows = 3, 2
    def corner(i, j):
        x = width * i // cols
        return at(x, (depth + slant * x // width) * j // rows)
    for j in range(rows):
        for i in range(cols):
            m.add_polygon([corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)], r)
    return m


def blocked_triangle(cols=4, rows=4, cell=64, height=0, sloped=False, tilt=DEFAULT_TILT):
    """A grid with one triangle in its middle marked blocked (kind 0x80)."""
    m = grid(cols, rows, cell, (-cols * cell // 2, -rows * cell // 2), height, sloped, tilt)
    m.set_kind((rows // 2 * cols + cols // 2) * 2, BLOCKED)
    return m


def shared_corners(cell=96, height=0, sloped=False, tilt=DEFAULT_TILT):
    """A 3 x 3 checkerboard of which only the five dark squares are floor: the
    squares meet at corners (one shared vertex) but share no side, so each
    square's sides are all boundaries. A fan of three triangles around one
    more vertex adds triangles that meet in one point only."""
    m = Mesh(sloped)
    at = _lift(sloped, height, tilt)
    r = m.add_region(height)
    for j in range(3):
        for i in range(3):
            if (i + j) % 2 == 0:
                x0, z0 = (i - 1) * cell - cell // 2, (j - 1) * cell - cell // 2
                m.add_polygon([at(x0, z0), at(x0 + cell, z0), at(x0 + cell, z0 + cell), at(x0, z0 + cell)], r)
    # A pinwheel beside the board: three triangles with one common corner and
    # no common side.
    cx, cz = 3 * cell, 0
    for k in range(3):
        a0 = 2 * math.pi * k / 3
        a1 = a0 + math.pi / 3
        p = (cx + round(cell * math.cos(a0)), cz + round(cell * math.sin(a0)))
        q = (cx + round(cell * math.cos(a1)), cz + round(cell * math.sin(a1)))
        m.add_triangle(at(cx, cz), at(*p), at(*q), r)
    return m


def corridor_room(length=2048, width=192, slant=96, segment=256, height=0, sloped=False, rise=128):
    """A long straight corridor along +z, `width` wide and centred on x = 0,
    from z = 0 to its end wall, which runs at a slant from (-width/2, length)
    to (width/2, length + slant). Flat at `height`, or (sloped) rising by
    `rise` over `length`. Returns (block bytes, geometry) where geometry holds
    the corridor's sides, the end wall, its edge id, a start point (whole
    units) with its triangle and floor height (16.16, as the engine computes
    it) and the counts."""
    if length % segment or width % 2:
        raise ValueError("the length must be whole segments and the width even")
    m = Mesh(sloped)
    r = m.add_region(height)
    half = width // 2
    steps = length // segment

    def at(x, z):
        return (x, height + rise * z // (length + slant), z) if sloped else (x, z)

    left = [(-half, i * segment) for i in range(steps + 1)]
    right = [(half, i * segment) for i in range(steps)] + [(half, length + slant)]
    for i in range(steps):
        m.add_polygon([at(*left[i]), at(*right[i]), at(*right[i + 1]), at(*left[i + 1])], r)
    start = (0, segment // 4)
    start_triangle = m.triangle_at(*start)
    wall = (left[-1], right[-1])
    wx, wz = wall[1][0] - wall[0][0], wall[1][1] - wall[0][1]
    size = math.hypot(wx, wz)
    geometry = {
        "sloped": sloped,
        "width": width,
        "length": length,
        "slant": slant,
        "height": height,
        "rise": rise if sloped else 0,
        "left_x": -half,
        "right_x": half,
        "start": start,
        "start_triangle": start_triangle,
        "start_height": m.height_at(start_triangle, start[0] << 16, start[1] << 16),
        "wall": [list(wall[0]), list(wall[1])],
        "wall_direction": (wx / size, wz / size),
        "wall_edge_id": m.edge_id(at(*wall[0]), at(*wall[1])),
        "triangles": len(m.triangles),
        "edges": len(m.compile()["edges"]),
    }
    return m.block(), geometry


def _corridor_mesh(sloped=False, **params):
    # The shape table wants meshes; the corridor's block is the same either way.
    block, _ = corridor_room(sloped=sloped, **params)
    return block


SHAPES = {
    "grid": grid,
    "l_corridor": l_corridor,
    "l_room": l_room,
    "slanted_wall": slanted_wall,
    "blocked_triangle": blocked_triangle,
    "shared_corners": shared_corners,
    "corridor": _corridor_mesh,
}


def shape_block(name, sloped=False, **params):
    """The block of a ready-made shape."""
    made = SHAPES[name](sloped=sloped, **params)
    return made if isinstance(made, bytes) else made.block()


def from_description(description):
    """A mesh from the JSON polygon description of the module's help."""
    m = Mesh(bool(description.get("sloped", False)))
    for region in description["regions"]:
        r = m.add_region(region.get("height", 0))
        for poly in region.get("polygons", []):
            m.add_polygon([tuple(p) for p in poly], r)
        for poly in region.get("blocked", []):
            m.add_polygon([tuple(p) for p in poly], r, BLOCKED)
        for tri in region.get("triangles", []):
            m.add_triangle(*(tuple(p) for p in tri), region=r)
    return m


def _value(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes floor collision blocks.")
    ap.add_argument("shape", nargs="?", choices=sorted(SHAPES))
    ap.add_argument("--sloped", action="store_true", help="a sloped room (with planes)")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                    help="a shape parameter (JSON value), e.g. --set cols=40")
    ap.add_argument("--polygons", metavar="FLOOR.json", help="build from a polygon description")
    ap.add_argument("--out", help="write the block here")
    ap.add_argument("--describe", action="store_true", help="print the mesh's counts (and geometry) as JSON")
    ap.add_argument("--all", metavar="DIR", help="write every shape, flat and sloped, into DIR")
    ap.add_argument("--list", action="store_true", help="list the shapes")
    args = ap.parse_args(argv)

    if args.list:
        print("\n".join(sorted(SHAPES)))
        return 0
    if args.all:
        os.makedirs(args.all, exist_ok=True)
        for name in sorted(SHAPES):
            for sloped in (False, True):
                path = os.path.join(args.all, "%s.%s.bin" % (name, "sloped" if sloped else "flat"))
                with open(path, "wb") as fh:
                    fh.write(shape_block(name, sloped))
        return 0

    params = {}
    for item in args.set:
        name, sep, text = item.partition("=")
        if not sep:
            ap.error("--set wants NAME=VALUE, not %r" % item)
        params[name] = _value(text)
    if args.polygons:
        with open(args.polygons, encoding="utf-8") as fh:
            mesh = from_description(json.load(fh))
        block, info = mesh.block(), mesh.describe()
    elif args.shape == "corridor":
        block, info = corridor_room(sloped=args.sloped, **params)
    elif args.shape:
        mesh = SHAPES[args.shape](sloped=args.sloped, **params)
        block, info = mesh.block(), mesh.describe()
    else:
        ap.error("name a shape, --polygons, --all or --list")
    if args.out:
        with open(args.out, "wb") as fh:
            fh.write(block)
    if args.describe:
        print(json.dumps(info, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
