"""A reader of the travel map's blocks (image ranges 76, 77 and 78), written
from the game's formats and sharing nothing with the disc builder:

  texture block  u32 offsets from the block's start: 0 and 1 message blocks,
                 2 the path table, 3 the scene's sound table
  model block    the same kind of table: 0 a model resource, 1 the city
  path table     u32 offsets from the table's start, one per path 0 to 79; a
                 path is a 6-byte header, an s16 count and count points of
                 four s16 (x, y, z, pad)
  sound table    a data block: word 1 the directory's offset, the `samples`
                 list word at directory byte 44 (count << 22 | offset), 12-byte
                 records (24-bit size, 24-bit source, u16 key at bytes 10-11)
  model resource s32 offsets from the resource's start, one per kind 0 to
                 84; a model is a 48-byte header (u16 counts[8], s32
                 offsets[8] from the model's start), an s32 culling margin at
                 48, then its groups
  city           the same 48-byte header, offsets from the resource's start

Each check returns a list of problems (empty when the block is sound).
"""

import struct

PATHS = 80
KINDS = 85
CRAFT_SOUND = 2750
MODEL_RECORD_BYTES = (28, 36, 36, 48, 40, 48, 48, 60)
CITY_RECORD_BYTES = (28, 36, 36, 48, 64, 72, 60, 76)
CORNERS = (3, 4, 3, 4, 3, 4, 3, 4)
# The console primitive each group is: the command byte its packet carries.
PACKET_CODES = (0x20, 0x28, 0x30, 0x38, 0x24, 0x2C, 0x34, 0x3C)

# Destination k's approach target, approach position, replay target and
# replay position paths, and its approach length in frames.
MOTION_INDICES = ((27, 26, 47, 46), (11, 10, 31, 30), (25, 24, 45, 44), (29, 28, 49, 48), (19, 18, 39, 38),
                  (17, 16, 37, 36), (13, 12, 33, 32), (23, 22, 43, 42), (15, 14, 35, 34), (21, 20, 41, 40))
APPROACH_FRAMES = (98, 79, 86, 86, 84, 84, 102, 83, 105, 89)
CAPTION_PAGES = (9, 7, 5, 8, 6, 10, 1, 2, 4, 3)
ROUTE_ENTRIES = 132


def le16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def s16(b, at):
    return struct.unpack_from("<h", b, at)[0]


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def s32(b, at):
    return struct.unpack_from("<i", b, at)[0]


def entries(block, count, where, problems):
    """The offsets of a block's first `count` entries, each inside the block; None when one is not."""
    if len(block) < 4 * count:
        problems.append("%s: %d bytes hold no table of %d entries" % (where, len(block), count))
        return None
    offsets = [le32(block, 4 * i) for i in range(count)]
    for i, at in enumerate(offsets):
        if not 4 * count <= at < len(block):
            problems.append("%s: entry %d at %d lies outside its %d bytes" % (where, i, at, len(block)))
            return None
    return offsets


def message_pages(block, at):
    """{page: text bytes} of the message block at `at`: a header is 0xFF or
    0xF9, 0xFE and the page; the message runs to the next 0xFF or 0xF9."""
    pages = {}
    while at + 2 < len(block) and block[at] in (0xFF, 0xF9) and block[at + 1] == 0xFE:
        page, start = block[at + 2], at + 3
        end = start
        while end < len(block) and block[end] not in (0xFF, 0xF9):
            end += 1
        if end == len(block):
            break  # a message without its end byte does not count
        pages.setdefault(page, block[start:end])
        at = end
    return pages


def read_path(block, table, offset):
    """(count, [(x, y, z)]) of the path at table + offset, or None when it leaves the block."""
    at = table + offset
    if at + 8 > len(block):
        return None
    count = s16(block, at + 6)
    if count < 0 or at + 8 + 8 * count > len(block):
        return None
    return count, [(s16(block, p), s16(block, p + 2), s16(block, p + 4)) for p in range(at + 8, at + 8 + 8 * count, 8)]


def read_paths(block, table, problems):
    """{path: [points]} of paths 0 to 79 of the table at `table`."""
    paths = {}
    if table + 4 * PATHS > len(block):
        problems.append("path table: its %d offsets leave the block" % PATHS)
        return paths
    for n in range(PATHS):
        path = read_path(block, table, le32(block, table + 4 * n))
        if path is None:
            problems.append("path %d lies outside the block" % n)
        elif path[0] < 3:
            problems.append("path %d has %d points, fewer than 3" % (n, path[0]))
        else:
            paths[n] = path[1]
    return paths


def sound_record(block, at, key):
    """(source, size) of `key` in the sound table at `at` (sources count from the table), or None."""
    end = len(block) - at
    if end < 8:
        return None
    directory = le32(block, at + 4)
    if directory + 48 > end:
        return None
    word = le32(block, at + directory + 44)
    count, offset = (word >> 22, word & 0x3FFFFF) if word >= 1 << 22 else (0, 0)
    if offset + 12 * count > end:
        return None
    for i in range(count):
        r = at + offset + 12 * i
        if le16(block, r + 10) == key:
            return le32(block, r + 4) & 0xFFFFFF, le32(block, r) & 0xFFFFFF
    return None


def texture_block_problems(block):
    problems = []
    offsets = entries(block, 4, "texture block", problems)
    if offsets is None:
        return problems
    for entry in (0, 1):
        pages = message_pages(block, offsets[entry])
        missing = [p for p in range(1, 15) if p not in pages]
        if missing:
            problems.append("message block %d: pages %s missing" % (entry, missing))
    read_paths(block, offsets[2], problems)
    found = sound_record(block, offsets[3], CRAFT_SOUND)
    if found is None:
        problems.append("sound table: sound %d missing" % CRAFT_SOUND)
    else:
        source, size = found
        code = size - 8
        if size < 8 or offsets[3] + source + size > len(block):
            problems.append("sound table: sound %d's %d bytes at %d leave the block" % (CRAFT_SOUND, size, source))
        elif any(not (part == 0xFFFF or part < code) for part in
                 (le16(block, offsets[3] + source + 4), le16(block, offsets[3] + source + 6))):
            problems.append("sound table: sound %d starts a part outside its code" % CRAFT_SOUND)
    return problems


def groups(block, base, header_at, sizes, where, problems):
    """[(group, record offsets)] of the groups whose header lies at `header_at`, their offsets counted from `base`."""
    if header_at + 48 > len(block):
        problems.append("%s: its header leaves the block" % where)
        return []
    found = []
    for g in range(8):
        count, offset = le16(block, header_at + 2 * g), s32(block, header_at + 16 + 4 * g)
        at = base + offset
        if count == 0:
            problems.append("%s: group %d is empty" % (where, g))
        elif offset < 0 or at + count * sizes[g] > len(block):
            problems.append("%s: group %d's %d records at %d leave the block" % (where, g, count, offset))
        else:
            found.append((g, [at + i * sizes[g] for i in range(count)]))
    return found


def code_problems(block, found, where, problems):
    for g, records in found:
        for r in records:
            if block[r + 3] != PACKET_CODES[g]:
                problems.append("%s: group %d record at %d has code 0x%02X" % (where, g, r, block[r + 3]))
                break


def model_block_problems(block, where):
    problems = []
    offsets = entries(block, 2, where, problems)
    if offsets is None:
        return problems
    resource = offsets[0]
    if resource + 4 * KINDS > len(block):
        problems.append("%s: the kinds' table leaves the block" % where)
    else:
        for kind in range(KINDS):
            model = resource + s32(block, resource + 4 * kind)
            name = "%s kind %d" % (where, kind)
            if model < 0 or model + 52 > len(block):
                problems.append("%s: the model and its culling margin leave the block" % name)
                continue
            code_problems(block, groups(block, model, model, MODEL_RECORD_BYTES, name, problems), name, problems)
    city = offsets[1]
    code_problems(block, groups(block, city, city, CITY_RECORD_BYTES, where + " city", problems), where + " city",
                  problems)
    return problems


# --- geometry, for checks that the data makes a scene ----------------------------


def vertices(block, record, group, city):
    """The corners of a record: the last 8 x corners bytes."""
    size = (CITY_RECORD_BYTES if city else MODEL_RECORD_BYTES)[group]
    n = CORNERS[group]
    first = record + size - 8 * n
    return [(s16(block, p), s16(block, p + 2), s16(block, p + 4)) for p in range(first, first + 8 * n, 8)]


def normalise(v):
    length = sum(c * c for c in v) ** 0.5
    return tuple(c / length for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def look_at(eye, target):
    """Rows S, U, F of the camera's rotation (up is -y)."""
    f = normalise(tuple(t - e for t, e in zip(target, eye)))
    s = normalise(cross(f, (0, -20000, 0)))
    u = normalise(cross(f, s))
    return s, u, f


def view(rows, eye, p):
    d = tuple(a - b for a, b in zip(p, eye))
    return tuple(sum(r[i] * d[i] for i in range(3)) for r in rows)


def facing_depth(rows, eye, corners, depth_corners=3, screen=768):
    """(facing, average depth) of a primitive seen from `eye`: facing when the
    screen triangle of its first three corners turns the way the console's
    normal clip counts as front; the depth averages the first `depth_corners`
    (the textured city faces average three, whatever their corners)."""
    v = [view(rows, eye, p) for p in corners]
    if min(c[2] for c in v) <= 0:
        return False, 0
    s = [(screen * c[0] / c[2], screen * c[1] / c[2]) for c in v]
    (x0, y0), (x1, y1), (x2, y2) = s[:3]
    clip = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1
    return clip > 0, sum(c[2] for c in v[:depth_corners]) / depth_corners
