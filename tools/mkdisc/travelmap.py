"""The travel map's data: the texture block (image range 76) and the night and
day model blocks (ranges 77 and 78), written from nothing.

Each block is a table of u32 offsets counted from the block's start, then its
entries, 4-byte aligned:
  texture block  0 the captions' message block, 1 the alternate message
                 block (pages 1-10 destination names, 11-14 the introductory
                 flight), 2 the path table, 3 the scene's sound table;
  model block    0 the model resource of every scene node (kinds 0 to 84),
                 1 the city, a polygon resource.

Paths are closed loops of count - 2 points (the last two repeat the first
two), in map units of a city about 40000 units across; y grows downwards, so
the air is at negative y. The game samples a path at position p << 8 on
segment p, so a flight of n frames gets n + 2 points.

All values little-endian. The engine has readers of its own; this writer
shares nothing with them.
"""

import math
import struct

import message
import orka

PATH_COUNT = 80
KIND_COUNT = 85
CRAFT_SOUND = 2750
DESTINATIONS = 10

# Destination k: approach target and position paths, replay target and
# position paths, approach length in frames, caption page.
DESTINATION_PATHS = ((27, 26, 47, 46), (11, 10, 31, 30), (25, 24, 45, 44), (29, 28, 49, 48), (19, 18, 39, 38),
                     (17, 16, 37, 36), (13, 12, 33, 32), (23, 22, 43, 42), (15, 14, 35, 34), (21, 20, 41, 40))
APPROACH_FRAMES = (98, 79, 86, 86, 84, 84, 102, 83, 105, 89)
CAPTION_PAGES = (9, 7, 5, 8, 6, 10, 1, 2, 4, 3)

# Named paths.
ROUTE_GROUPS = range(1, 10)
START_FLIGHT = 62           # position on 62, target on 63
LABEL_PATHS = 64            # 64 + cursor destination: the ten label positions
TAIL_PATHS = (74, 75)
CRAFT_PATHS = (76, 77)
INTRO_PATHS = (78, 79)      # position, target
INTRO_FRAMES = 1200         # the path position grows by 16 a frame
ROUTE_POINTS = 5            # per group; markers and reflections keep to the route array of 132

# The destinations' map points (path 0), on the ground.
MAP_POINTS = ((-14000, 0, -12000), (-4000, 0, -15000), (9000, 0, -14000), (15000, 0, -5000), (12000, 0, 6000),
              (3000, 0, 15000), (-8000, 0, 12000), (-15000, 0, 3000), (-2000, 0, -2000), (5000, 0, 3000))

# Destination k's name, on caption page CAPTION_PAGES[k].
DESTINATION_NAMES = ("Tower Steps", "High Bridge", "North Mills", "Salt Market", "Lantern Yard", "South Docks",
                     "West Quay", "Old Gate", "Glass Hall", "Canal Row")
INTRO_LINES = {11: ("The city lies below.",), 12: ("Ten places", "can be reached."),
               13: ("Choose one", "and confirm."), 14: ("Confirm again", "to fly there.")}

PATH_HEADER = b"PATH\0\0"


def s16(v):
    return struct.pack("<h", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def offset_table(entries, align=4):
    """u32 offsets counted from the table's start, then the entries, each `align`-aligned."""
    head = 4 * len(entries)
    body = bytearray()
    offsets = []
    for entry in entries:
        body += bytes(-(head + len(body)) % align)
        offsets.append(head + len(body))
        body += entry
    return b"".join(u32(o) for o in offsets) + bytes(body)


# --- captions ---------------------------------------------------------------------


def caption_pages(alternate):
    pages = []
    for page in range(1, 11):
        name = DESTINATION_NAMES[CAPTION_PAGES.index(page)]
        pages.append((page, ["To " + name + "?"] if alternate else [name]))
    for page in range(11, 15):
        parts = []
        for i, line in enumerate(INTRO_LINES[page]):
            if i:
                parts.append(message.NEW_LINE)
            parts.append(line.upper() if alternate else line)
        pages.append((page, parts))
    return pages


def message_block(alternate=False):
    return message.block(caption_pages(alternate))


# --- paths ------------------------------------------------------------------------


def path(points):
    assert len(points) >= 3
    return PATH_HEADER + s16(len(points)) + b"".join(s16(x) + s16(y) + s16(z) + s16(0) for x, y, z in points)


def closed(points):
    """A loop of `points`: the two points the game never reaches repeat the first two."""
    return list(points) + list(points[:2])


def ring(centre, radius, height, count, turn=0.0):
    cx, _, cz = centre
    return [(int(round(cx + radius * math.cos(turn + 2 * math.pi * i / count))), height,
             int(round(cz + radius * math.sin(turn + 2 * math.pi * i / count)))) for i in range(count)]


def line(a, b, count):
    """`count` points from a to b, both ends included."""
    return [tuple(int(round(a[j] + (b[j] - a[j]) * i / (count - 1))) for j in range(3)) for i in range(count)]


def approach_view(k):
    """Destination k's default view: the camera high over the city side of the point."""
    x, _, z = MAP_POINTS[k]
    away = math.atan2(z, x)
    return (int(x + 5000 * math.cos(away)), -5000, int(z + 5000 * math.sin(away)))


def approach_near(k):
    x, _, z = MAP_POINTS[k]
    away = math.atan2(z, x)
    return (int(x + 900 * math.cos(away)), -500, int(z + 900 * math.sin(away)))


def path_points():
    """The points of paths 0 to 79."""
    paths = {0: closed(MAP_POINTS)}
    for g in ROUTE_GROUPS:
        a, b = MAP_POINTS[g - 1], MAP_POINTS[g]
        paths[g] = [p for p in line(a, b, ROUTE_POINTS + 2)[1:-1]]
    for k, (target, position, replay_target, replay_position) in enumerate(DESTINATION_PATHS):
        frames = APPROACH_FRAMES[k]
        ground = MAP_POINTS[k]
        # The approach ends over the destination, looking at a point beside it.
        paths[target] = line((ground[0], -200, ground[2]), (ground[0] + 300, -100, ground[2]), frames + 2)
        paths[position] = line(approach_view(k), approach_near(k), frames + 2)
        paths[replay_target] = closed(ring(ground, 150, -150, 12))
        paths[replay_position] = closed(ring(ground, 2500, -1500 - 100 * k, 16, turn=0.3 * k))
    # The view paths no one names: slow circles over the city's quarters.
    for n in range(50, START_FLIGHT):
        quarter = MAP_POINTS[n - 50] if n - 50 < DESTINATIONS else (0, 0, 0)
        paths[n] = closed(ring(quarter, 3000 + 200 * (n - 50), -3000, 8, turn=0.1 * n))
    # The start flight: down from the north-east onto destination 9.
    paths[START_FLIGHT] = line((18000, -9000, -18000), approach_view(9), 64)
    paths[START_FLIGHT + 1] = line((0, 0, 0), (MAP_POINTS[9][0], -200, MAP_POINTS[9][2]), 64)
    for cursor in range(DESTINATIONS):
        # Label i names destination i, a little above its point; each cursor
        # destination lifts its own label higher.
        paths[LABEL_PATHS + cursor] = closed([(x, -600 - (900 if i == cursor else 0), z)
                                              for i, (x, _, z) in enumerate(MAP_POINTS)])
    # The craft circles the city; the node behind it a little back and higher,
    # the tail nodes on a wider and a narrower circle.
    paths[CRAFT_PATHS[0]] = closed(ring((0, 0, 0), 12000, -2500, 64))
    paths[CRAFT_PATHS[1]] = closed(ring((0, 0, 0), 12000, -2800, 64, turn=-0.05))
    paths[TAIL_PATHS[0]] = closed(ring((0, 0, 0), 12400, -2600, 64, turn=-0.08))
    paths[TAIL_PATHS[1]] = closed(ring((0, 0, 0), 11600, -2600, 64, turn=-0.08))
    # The introductory flight: 1200 frames at 16 a frame reach segment 75.
    # The camera circles near the middle and looks outwards and down, so that
    # it sees a sector of the city at a time: a view of the whole city, its
    # sky and landmarks and every marker overflows the frame's 18000-byte
    # packet buffer, and the scene would end with a drawing error.
    steps = INTRO_FRAMES * 16 // 256 + 2
    paths[INTRO_PATHS[0]] = closed(ring((0, 0, 0), 4000, -3000, steps, turn=0.5))
    paths[INTRO_PATHS[1]] = closed(ring((0, 0, 0), 12000, 0, steps, turn=0.5))
    assert sorted(paths) == list(range(PATH_COUNT))
    return [paths[n] for n in range(PATH_COUNT)]


def path_table():
    return offset_table([path(points) for points in path_points()], align=4)


def sound_table():
    """A data block whose `samples` list holds the craft's sound: word 1 the
    directory's offset (8), the 52-byte directory with the list word at its
    byte 44 (count << 22 | offset), then the records (size, source offset,
    u16 key at bytes 10-11) and the effect."""
    effect = orka.effect("inst #1 oct #4 c/1 end")
    directory_at, directory_bytes = 8, 52
    records_at = directory_at + directory_bytes
    effect_at = records_at + 12
    record = u32(len(effect)) + u32(effect_at) + u16(0) + u16(CRAFT_SOUND)
    head = bytearray(directory_at + directory_bytes)
    head[4:8] = u32(directory_at)
    head[directory_at + 44:directory_at + 48] = u32(1 << 22 | records_at)
    data = bytes(head) + record + effect
    data += bytes(-len(data) % 4)
    return u32(len(data)) + data[4:]


def texture_block():
    return offset_table([message_block(), message_block(alternate=True), path_table(), sound_table()])


# --- models -----------------------------------------------------------------------

# Groups 0 to 7: flat, gouraud, textured and gouraud-textured triangles and
# quadrilaterals; the packet code each record's first colour word carries.
PACKET_CODES = (0x20, 0x28, 0x30, 0x38, 0x24, 0x2C, 0x34, 0x3C)
CORNERS = (3, 4, 3, 4, 3, 4, 3, 4)
MODEL_RECORD_BYTES = (28, 36, 36, 48, 40, 48, 48, 60)
CITY_RECORD_BYTES = (28, 36, 36, 48, 64, 72, 60, 76)
HEADER_BYTES = 48

# Texture places: the travel map's images lie in rows 470 to 478 of the
# 16-bit page at (512, 256), from x 512 on.
TEXTURE_PAGE = 0x118          # x 512, y 256, 16-bit texels
TEXTURE_PALETTE = 32 | 480 << 6
TEXTURE_ROW = 470 - 256
TEXTURE_SIZE = 7              # texels across a face, less one


def colour(r, g, b, code=0):
    return bytes((r & 0xFF, g & 0xFF, b & 0xFF, code))


def vertex(p):
    return s16(p[0]) + s16(p[1]) + s16(p[2]) + s16(0)


def uv_word(u, v, upper):
    return bytes((u, v)) + u16(upper)


def shade(rgb, night):
    return tuple(c // 3 if night else c for c in rgb)


def model_corners(kind, group):
    """A small shape per kind and group, each group beside the others, so that
    every group shows: a triangle or a quadrilateral standing in the x-y
    plane, facing -z, wound so that it faces a camera on that side."""
    size = 40 + 12 * (kind % 7) + 4 * group
    x0 = (group - 4) * 70
    y0 = -20 * (kind % 5)
    if CORNERS[group] == 3:
        return [(x0, y0, 0), (x0 + size, y0 - size, 0), (x0 + size, y0, 0)]
    return [(x0, y0 - size, 0), (x0 + size, y0 - size, 0), (x0, y0, 0), (x0 + size, y0, 0)]


def model_colours(kind, group, night):
    base = ((kind * 37) % 200 + 40, (kind * 91 + group * 29) % 200 + 40, (group * 53 + kind * 13) % 200 + 40)
    r, g, b = shade(base, night)
    return [colour(r, g, b), colour(b, r, g), colour(g, b, r), colour(r, b, g)]


def model_record(kind, group, night):
    corners = model_corners(kind, group)
    colours = model_colours(kind, group, night)
    code = PACKET_CODES[group]
    first = colours[0][:3] + bytes((code,))
    verts = b"".join(vertex(p) for p in corners)
    u, v, w = 8 * (kind % 16), TEXTURE_ROW, TEXTURE_SIZE
    if group in (0, 1):
        data = first + verts
    elif group in (2, 3):
        data = first + b"".join(colours[1:CORNERS[group]]) + verts
    elif group == 4:
        data = first + uv_word(u, v, TEXTURE_PALETTE) + uv_word(u + w, v, TEXTURE_PAGE) + uv_word(u, v + w, 0) + verts
    elif group == 5:
        data = (first + uv_word(u, v, TEXTURE_PALETTE) + uv_word(u + w, v, TEXTURE_PAGE)
                + bytes((u, v + w, u + w, v + w)) + verts)
    elif group == 6:
        data = (first + colours[1] + colours[2] + uv_word(u, v, TEXTURE_PALETTE) + uv_word(u + w, v, TEXTURE_PAGE)
                + uv_word(u, v + w, 0) + verts)
    else:
        data = (first + b"".join(colours[1:4]) + uv_word(u, v, TEXTURE_PALETTE) + uv_word(u + w, v, TEXTURE_PAGE)
                + bytes((u, v + w, u + w, v + w)) + verts)
    assert len(data) == MODEL_RECORD_BYTES[group], (group, len(data))
    return data


def header(counts, offsets):
    return b"".join(u16(c) for c in counts) + b"".join(u32(o) for o in offsets)


def model(kind, night):
    """One model: the header, the culling margin at 48, then one primitive of each group."""
    records = [model_record(kind, g, night) for g in range(8)]
    offsets, at = [], HEADER_BYTES + 4
    for r in records:
        offsets.append(at)
        at += len(r)
    margin = 100 + 20 * (kind % 7)
    return header([1] * 8, offsets) + u32(margin) + b"".join(records)


def model_resource(night):
    return offset_table([model(kind, night) for kind in range(KIND_COUNT)])


# The city: a ground of textured tiles (quadrilaterals near the middle,
# triangles further out), blocks of flat and gouraud walls, and gouraud-
# textured roofs. The ground tiles are big: a camera that comes down to a
# destination is near enough to a tile for the game to split it. A view
# over the whole city, with its sky, landmarks and markers, must fit the
# frame's 18000-byte packet buffer (or the scene ends with a drawing error):
# hence four tiles a side.
CITY_TILE = 10000
CITY_SPAN = 20000


def texture_set(level, u, v):
    """uv0, palette, uv1, page, uv2, uv3 of texture level `level` (0 near, 1 middle, 2 far)."""
    u += 64 * level
    w = TEXTURE_SIZE
    return bytes((u, v)) + u16(TEXTURE_PALETTE) + bytes((u + w, v)) + u16(TEXTURE_PAGE) + bytes((u, v + w, u + w, v + w))


def city_record(group, corners, rgb, index):
    code = PACKET_CODES[group]
    r, g, b = rgb
    first = colour(r, g, b, code)
    others = [colour(r, b, g), colour(g, r, b), colour(b, g, r)]
    verts = b"".join(vertex(p) for p in corners)
    u = 8 * (index % 8)
    if group in (0, 1):
        data = first + verts
    elif group in (2, 3):
        data = first + b"".join(others[:CORNERS[group] - 1]) + verts
    elif group in (4, 5):
        data = first + b"".join(texture_set(level, u, TEXTURE_ROW) for level in range(3)) + verts
    else:
        unknown = bytes(12 if group == 6 else 16)
        data = first + b"".join(others[:CORNERS[group] - 1]) + texture_set(0, u, TEXTURE_ROW) + unknown + verts
    assert len(data) == CITY_RECORD_BYTES[group], (group, len(data))
    return data


def city_faces(night):
    """{group: [record bytes]} of the city."""
    faces = {g: [] for g in range(8)}
    n = 0
    for ix in range(-CITY_SPAN, CITY_SPAN, CITY_TILE):
        for iz in range(-CITY_SPAN, CITY_SPAN, CITY_TILE):
            a, b = (ix, 0, iz), (ix + CITY_TILE, 0, iz)
            c, d = (ix, 0, iz + CITY_TILE), (ix + CITY_TILE, 0, iz + CITY_TILE)
            rgb = shade((128, 128, 128), night)
            # Wound so that they face a camera in the air.
            if max(abs(ix), abs(iz)) < 10000:
                faces[5].append(city_record(5, [a, c, b, d], rgb, n))
            else:
                faces[4].append(city_record(4, [a, c, b], rgb, n))
                faces[4].append(city_record(4, [b, c, d], rgb, n + 1))
            n += 2
    for k, (x, _, z) in enumerate(MAP_POINTS):
        # A square under each destination and a triangle beside it, big enough
        # for the end of the approach to come near: the game splits them.
        rgb = shade((150, 140 + 8 * k, 120), night)
        a, b = (x - 600, -5, z - 600), (x + 600, -5, z - 600)
        c, d = (x - 600, -5, z + 600), (x + 600, -5, z + 600)
        faces[5].append(city_record(5, [a, c, b, d], rgb, n + k))
        faces[4].append(city_record(4, [(x - 900, -5, z - 900), (x - 900, -5, z + 900), (x + 900, -5, z - 900)],
                                    rgb, n + k + 1))
        # A block beside each destination: two walls, a roof and a spire.
        h = 400 + 150 * (k % 4)
        x0, z0 = x + 600, z + 600
        wall = shade((90 + 15 * k, 70, 60), night)
        faces[0].append(city_record(0, [(x0, 0, z0), (x0 + 300, -h, z0), (x0 + 300, 0, z0)], wall, k))
        faces[1].append(city_record(1, [(x0, -h, z0), (x0 + 300, -h, z0), (x0, 0, z0), (x0 + 300, 0, z0)], wall, k))
        faces[2].append(city_record(2, [(x0, 0, z0 + 300), (x0, -h, z0), (x0, 0, z0)], wall, k))
        faces[3].append(city_record(3, [(x0 + 300, -h, z0), (x0 + 300, -h, z0 + 300), (x0 + 300, 0, z0),
                                        (x0 + 300, 0, z0 + 300)], wall, k))
        roof = shade((160, 150 - 10 * k, 120), night)
        faces[6].append(city_record(6, [(x0, -h, z0), (x0, -h, z0 + 300), (x0 + 300, -h, z0)], roof, k))
        faces[7].append(city_record(7, [(x0, -h, z0), (x0, -h, z0 + 300), (x0 + 300, -h, z0),
                                        (x0 + 300, -h, z0 + 300)], roof, k))
    return faces


def city_resource(night):
    faces = city_faces(night)
    offsets, at = [], HEADER_BYTES
    for g in range(8):
        offsets.append(at)
        at += sum(len(r) for r in faces[g])
    return header([len(faces[g]) for g in range(8)], offsets) + b"".join(b"".join(faces[g]) for g in range(8))


def model_block(night):
    return offset_table([model_resource(night), city_resource(night)])


def night_block():
    return model_block(True)


def day_block():
    return model_block(False)
