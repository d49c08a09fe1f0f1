"""The effect resources of the start-up blob: the two effect images and the
six keyed effect models.

An effect image is 64 x 256 16-bit words (32768 bytes), uploaded whole to
video memory at (896, 256). An effect model is a block of its own, offsets
counted from its start: a 16-byte header (flat triangles, shaded triangles,
flat quads, shaded quads, colour offset, colour count, u and v scroll), the
triangles (3 vertex offsets, 3 uv words) and quads (4 and 4), flat ones
first, the vertices (x, y, z, colour offset) and the colour table (r, g, b,
code). The engine refuses a model whose header, faces, vertices or colours
reach outside its record, so every offset here lies inside it.
"""

import struct

IMAGE_WIDTH, IMAGE_HEIGHT = 64, 256
IMAGE_BYTES = IMAGE_WIDTH * IMAGE_HEIGHT * 2  # 32768

# The two effect images, keyed as the engine's start-up tables.
IMAGE_KEYS = (0x57D40D84, 0x57D41D84)

HEADER_BYTES, TRI_BYTES, QUAD_BYTES, VERTEX_BYTES, COLOR_BYTES = 16, 12, 16, 8, 4


def image(seed):
    """A 64 x 256 effect image: 4-bit texel nibbles in a pattern of its own per seed."""
    words = bytearray()
    for y in range(IMAGE_HEIGHT):
        for x in range(IMAGE_WIDTH):
            words += struct.pack("<H", (seed * 0x3B1 + x * 0x111 + y * 0x25) & 0xFFFF)
    return bytes(words)


def uv(u, v):
    return (u & 0xFF) | (v & 0xFF) << 8


def model(flat_tris=(), shaded_tris=(), flat_quads=(), shaded_quads=(), vertices=(), colors=()):
    """A model's bytes. Faces are (vertex indices, uv words); vertices are
    (x, y, z, colour index); colours (r, g, b)."""
    tris = list(flat_tris) + list(shaded_tris)
    quads = list(flat_quads) + list(shaded_quads)
    vertex_at = HEADER_BYTES + TRI_BYTES * len(tris) + QUAD_BYTES * len(quads)
    color_at = vertex_at + VERTEX_BYTES * len(vertices)
    out = struct.pack("<8H", len(flat_tris), len(shaded_tris), len(flat_quads), len(shaded_quads), color_at,
                      len(colors), 0, 0)
    for indices, uvs in tris + quads:
        assert len(indices) == len(uvs) and len(indices) in (3, 4)
        out += struct.pack("<%dH" % len(indices), *[vertex_at + VERTEX_BYTES * i for i in indices])
        out += struct.pack("<%dH" % len(uvs), *uvs)
    for x, y, z, c in vertices:
        assert 0 <= c < len(colors)
        out += struct.pack("<3hH", x, y, z, color_at + COLOR_BYTES * c)
    for r, g, b in colors:
        out += struct.pack("<4B", r, g, b, 0)
    return out


def _pyramid(size):
    """Four sides (two flat, two shaded triangles) over a flat square base."""
    h = size
    vertices = [(0, -h, 0, 0), (-h, h, -h, 1), (h, h, -h, 2), (h, h, h, 3), (-h, h, h, 1)]
    corner = [uv(32, 0), uv(0, 63), uv(63, 63)]
    sides = [((0, 1, 2), corner), ((0, 2, 3), corner), ((0, 3, 4), corner), ((0, 4, 1), corner)]
    base = [((1, 2, 4, 3), [uv(0, 0), uv(63, 0), uv(0, 63), uv(63, 63)])]
    return model(flat_tris=sides[:2], shaded_tris=sides[2:], flat_quads=base, vertices=vertices,
                 colors=[(255, 240, 200), (200, 120, 40), (80, 160, 255), (255, 64, 128)])


def _cube(size):
    """Six faces of a cube: three flat quads and three shaded ones."""
    s = size
    corners = [(x, y, z) for z in (-s, s) for y in (-s, s) for x in (-s, s)]
    vertices = [(x, y, z, k % 4) for k, (x, y, z) in enumerate(corners)]
    cell = [uv(64, 0), uv(127, 0), uv(64, 63), uv(127, 63)]
    faces = [(0, 1, 2, 3), (5, 4, 7, 6), (4, 0, 6, 2), (1, 5, 3, 7), (4, 5, 0, 1), (2, 3, 6, 7)]
    quads = [(f, cell) for f in faces]
    return model(flat_quads=quads[:3], shaded_quads=quads[3:], vertices=vertices,
                 colors=[(255, 255, 255), (255, 128, 0), (0, 200, 255), (128, 255, 64)])


def _plates(count, size, gap):
    """`count` two-sided square plates side by side: each a flat quad facing
    one way and a shaded quad facing the other."""
    vertices, flat, shaded = [], [], []
    cell = [uv(128, 64), uv(191, 64), uv(128, 127), uv(191, 127)]
    for k in range(count):
        cx = (2 * k - (count - 1)) * gap
        first = len(vertices)
        for y in (-size, size):
            for x in (-size, size):
                vertices.append((cx + x, y, 0, (k + len(vertices)) % 3))
        tl, tr, bl, br = first, first + 1, first + 2, first + 3
        flat.append(((tl, tr, bl, br), cell))
        shaded.append(((tr, tl, br, bl), cell))
    return model(flat_quads=flat, shaded_quads=shaded, vertices=vertices,
                 colors=[(255, 255, 160), (160, 255, 255), (255, 160, 255)])


def _octahedron(size):
    """Eight triangles: four flat on top, four shaded below."""
    s = size
    vertices = [(0, -s, 0, 0), (s, 0, 0, 1), (0, 0, s, 2), (-s, 0, 0, 1), (0, 0, -s, 2), (0, s, 0, 3)]
    tri = [uv(0, 128), uv(63, 128), uv(32, 191)]
    ring = [1, 2, 3, 4]
    top = [((0, ring[k], ring[(k + 1) % 4]), tri) for k in range(4)]
    bottom = [((5, ring[(k + 1) % 4], ring[k]), tri) for k in range(4)]
    return model(flat_tris=top, shaded_tris=bottom, vertices=vertices,
                 colors=[(255, 255, 255), (255, 200, 0), (255, 96, 0), (96, 32, 0)])


def _glint(size):
    """A star of two crossed two-sided quads (one in x-y, one in z-y) with a
    shaded triangle spike on each side of its centre."""
    s = size
    vertices = [(-s, -s, 0, 0), (s, -s, 0, 0), (-s, s, 0, 1), (s, s, 0, 1),
                (0, -s, -s, 0), (0, -s, s, 0), (0, s, -s, 1), (0, s, s, 1),
                (0, -2 * s, 0, 2), (0, 2 * s, 0, 2)]
    cell = [uv(192, 192), uv(255, 192), uv(192, 255), uv(255, 255)]
    spike = [uv(224, 128), uv(192, 191), uv(255, 191)]
    return model(shaded_tris=[((8, 1, 0), spike), ((9, 2, 3), spike)],
                 flat_quads=[((0, 1, 2, 3), cell), ((4, 5, 6, 7), cell)],
                 shaded_quads=[((1, 0, 3, 2), cell), ((5, 4, 7, 6), cell)], vertices=vertices,
                 colors=[(255, 255, 255), (200, 220, 255), (255, 255, 128)])


# Key -> model, in the order the engine looks them up.
MODELS = (
    (0x6DEAE684, _pyramid(48)),
    (0x8AB5B684, _cube(40)),
    (0x5AB32504, _plates(1, 64, 0)),
    (0x5AB32104, _plates(2, 32, 40)),
    (0x83ACD504, _octahedron(56)),
    (0x57E8EB04, _glint(24)),
)
MODEL_KEYS = tuple(key for key, _ in MODELS)
