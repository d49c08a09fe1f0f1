"""Checks a game disc the way the engine reads it, written from the formats
alone (it shares no code or constants with the builder, so a builder fault
is not repeated here).

`mount_check` follows the engine's mount step by step and returns its result
code; `format_problems` lists what the loaders of resident data, pictures,
player banks, field resources, boot display, travel map and rooms would
refuse.
"""

import os
import re
import struct

SECTOR = 2048
# The executable magic: the engine's own constant, read from its header.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "main", "cdrom",
                       "game_image.h"), encoding="utf-8") as _header:
    EXE_MAGIC = re.search(r'\bkConsoleExeMagic = "([^"\\]+)";', _header.read()).group(1).encode("ascii")


def le16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def le32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def s32(b, at):
    return struct.unpack_from("<i", b, at)[0]


class IsoImage:
    """Minimal ISO9660 reader of a 2048-byte image: primary directory records only."""

    def __init__(self, data):
        self.data = data
        pvd = data[16 * SECTOR:17 * SECTOR]
        if pvd[0] != 1 or pvd[1:6] != b"CD001" or le16(pvd, 128) != SECTOR:
            raise ValueError("no primary volume descriptor")
        self.root = self._record(pvd, 156)

    @staticmethod
    def _record(b, at):
        name = bytes(b[at + 33:at + 33 + b[at + 32]])
        return {"sector": le32(b, at + 2), "size": le32(b, at + 10), "dir": bool(b[at + 25] & 2),
                "name": name.split(b";")[0].decode("ascii", "replace").upper()}

    def _children(self, entry):
        for off in range(0, entry["size"], SECTOR):
            chunk = self.data[(entry["sector"] + off // SECTOR) * SECTOR:][:min(SECTOR, entry["size"] - off)]
            at = 0
            while at < len(chunk) and chunk[at]:
                yield self._record(chunk, at)
                at += chunk[at]

    def entry(self, path):
        current = self.root
        for name in [p.split(";")[0] for p in path.replace("\\", "/").split("/") if p]:
            if not current["dir"]:
                return None
            current = next((c for c in self._children(current) if c["name"] == name.upper()), None)
            if current is None:
                return None
        return current

    def lookup(self, path):
        """The bytes of a regular file, or None (missing or a directory)."""
        e = self.entry(path)
        if e is None or e["dir"]:
            return None
        return self.data[e["sector"] * SECTOR:e["sector"] * SECTOR + e["size"]]


# --- the mount ----------------------------------------------------------------

SIMPLE_AT, GRID_AT, MARKS_AT, SOUND_AT, ROOMS_AT = 0x80092478, 0x80092888, 0x800930D8, 0x8009317C, 0x80093378


class Mounted:
    pass


def mount_check(lookup):
    """(code, Mounted or None): 0, -2 not a game disc, -3 damaged. `lookup(path)` gives a file's bytes or None."""
    d1 = lookup("\\FMV1\\VNDISC01.IDF;1") is not None
    d2 = lookup("\\FMV2\\VNDISC02.IDF;1") is not None
    if not d1 and not d2:
        return -2, None
    identity = (1 if d1 else 0) | (2 if d2 else 0)
    image = lookup("\\VN.IMG;1")
    if image is None:
        return -2, None
    cnf = lookup("SYSTEM.CNF")
    if cnf is None or not 1 <= len(cnf) <= 1024:
        return -3, None
    text = cnf.split(b"\0")[0]
    at = text.find(b"cdrom:")
    if at < 0:
        at = text.find(b"CDROM:")
    if at < 0:
        return -3, None
    path = bytearray()
    for c in text[at + 6:]:
        if c in b"\t\n\r ;":
            break
        path.append(c)
    if not path or len(path) >= 128:
        return -3, None
    exe = lookup(path.decode("latin-1"))
    if exe is None or len(exe) < 32 or exe[:len(EXE_MAGIC)] != EXE_MAGIC:
        return -3, None
    load, text_size = le32(exe, 24), le32(exe, 28)
    if load > 0x800930D8 or text_size < 3600 or text_size - 3600 < ROOMS_AT - load or len(exe) < text_size + 2048:
        return -3, None

    def table(address, size):
        offset = address + 2048 - load  # signed: a table before the file start is refused
        if offset < 0 or offset + size > len(exe):
            raise IndexError
        return exe[offset:offset + size]

    m = Mounted()
    try:
        m.rooms = [struct.unpack_from("<II", table(ROOMS_AT, 3600), 8 * i) for i in range(450)]
        m.marks = list(struct.unpack("<81H", table(MARKS_AT, 162)))
        sound = table(SOUND_AT, 506)
        m.simple = table(SIMPLE_AT, 1040)
        m.grid = table(GRID_AT, 2080)
    except IndexError:
        return -3, None
    m.sound_base = le32(sound, 0)
    m.sound = list(struct.unpack_from("<251H", sound, 4))
    size = len(image)
    for start, counts in m.rooms:
        if (start + (counts & 0xFF) + (counts >> 8 & 0xFFF) + (counts >> 20)) * SECTOR > size:
            return -3, None
    if any(mark * SECTOR > size for mark in m.marks):
        return -3, None
    previous = 0
    for d in m.sound:
        if d < previous or (m.sound_base + d) * SECTOR > size:
            return -3, None
        previous = d
    m.identity, m.image = identity, image
    return 0, m


# --- the loaders' checks ----------------------------------------------------------


def image_range(m, k):
    first, last = m.marks[k], m.marks[k + 1]
    return m.image[first * SECTOR:last * SECTOR] if last > first else b""


def block_list(block, directory_byte):
    """(count, offset) of a directory list, or an exception when the directory lies outside."""
    word = le32(block, le32(block, 4) + directory_byte)
    return (word >> 22, word & 0x3FFFFF) if word >= 0x400000 else (0, 0)


def records(block, directory_byte, size):
    count, offset = block_list(block, directory_byte)
    if offset + count * size > len(block):
        raise ValueError("list at directory byte %d runs past the block" % directory_byte)
    return [block[offset + i * size:offset + (i + 1) * size] for i in range(count)]


def keyed(block, key):
    for r in records(block, 8, 12):
        if le32(r, 8) == key:
            return le32(r, 4) & 0xFFFFFF, le32(r, 0) & 0xFFFFFF
    return None


def mounted_disc(base, what):
    """The mounted ISO form of a built disc that passes the mount's checks;
    stops the test naming `what` when it does not."""
    with open(base + ".iso", "rb") as fh:
        code, m = mount_check(IsoImage(fh.read()).lookup)
    if code != 0:
        raise SystemExit("the %s disc does not mount (%d)" % (what, code))
    problems = format_problems(m)
    if problems:
        raise SystemExit("the %s disc: %s" % (what, "; ".join(problems)))
    return m


ROOM_BLOCK_TASKS, ROOM_BLOCK_GEOMETRY = 20, 28  # directory bytes of a room block's task block and geometry


def listed(block, directory_byte):
    """The first record a block's directory byte lists."""
    record = records(block, directory_byte, 12)[0]
    at, size = le32(record, 4) & 0xFFFFFF, le32(record, 0) & 0xFFFFFF
    return block[at:at + size]


def driver_script(block, driver_type):
    """The room's script of actor type `driver_type`, from the room block's task block."""
    tasks = listed(block, ROOM_BLOCK_TASKS)
    at = le32(tasks, 8 + 4 * driver_type)
    return tasks[at:]


def check_image_records(block, problems, where):
    """Every image record's pixels (and second image) lie inside the block."""
    for r in records(block, 40, 20):
        source, rect = le32(r, 4), le32(r, 8)
        width, x, y = rect & 0x3FF, rect >> 10 & 0x7FF, rect >> 21
        height = (source >> 24) or 256
        offset = source & 0xFFFFFF
        if width == 0 or x + width > 1024 or y + height > 512 or offset + width * height * 2 > len(block):
            problems.append("%s: image record leaves the block or video memory" % where)
        second = le32(r, 12)
        if second & 0xFFFFFF:
            rect2 = le32(r, 16)
            w2, h2 = rect2 & 0x3FF, second >> 24
            if offset + (second & 0xFFFFFF) + w2 * h2 * 2 > len(block):
                problems.append("%s: second image leaves the block" % where)


def tim_problem(data):
    """None for a TIM the room page loader accepts, else the reason."""
    if len(data) < 8 or le32(data, 0) != 0x10:
        return "no TIM magic"
    flags = le32(data, 4)
    if flags & ~0xB:
        return "TIM flag bits other than 0x1, 0x2, 0x8"
    at = 8
    for _ in range(2 if flags & 0x8 else 1):
        if at + 12 > len(data):
            return "TIM block header leaves the data"
        length = le32(data, at)
        x, y, w, h = struct.unpack_from("<HHHH", data, at + 4)
        if length < 12 or length % 4 or at + length > len(data):
            return "TIM block length"
        if x & 0x8000 or y & 0x8000 or w < 1 or h < 1 or x + w > 1024 or y + h > 512 or length - 12 < w * h * 2:
            return "TIM rectangle"
        at += length
    return None


def check_tim_table(data, count, problems, where):
    if len(data) < 4 * count:
        problems.append("%s: offset table shorter than %d entries" % (where, count))
        return
    for i in range(count):
        reason = tim_problem(data[le32(data, 4 * i):])
        if reason:
            problems.append("%s: TIM %d: %s" % (where, i, reason))


def check_boot_display(block, problems):
    base = 0x80120D00
    if len(block) < 0x5B34:
        problems.append("boot display: block shorter than 0x5B34")
        return
    if 0 not in block[4:28]:
        problems.append("boot display: playback path without NUL")
    if le32(block, 0x5B2C) != 16:
        problems.append("boot display: marker")
    for i in range(744):
        off = le32(block, 0x4F88 + 4 * i) - base
        if not 0x1C <= off < 0x22A4 or block[off] == 0xFF or 0 not in block[off:0x22A4]:
            problems.append("boot display: line %d" % i)
            return
    end = le32(block, 0x5B28) - base
    if not 0x1C <= end < 0x22A4 or block[end] != 0xFF:
        problems.append("boot display: end marker")
    previous = 0
    for i in range(31):
        address = le32(block, 0x4EA4 + 4 * i)
        if address <= 0x8012E86B or address < previous or address - base + 8 > len(block):
            problems.append("boot display: picture %d" % i)
            return
        previous = address


def check_geometry(block, offset, length, problems, where):
    if offset + length > len(block) or length < 60:
        problems.append(where + ": geometry payload")
        return
    g = block[offset:offset + length]
    declared = le32(g, 0)
    ctrl_count, layer_count, record_count = le16(g, 4), le16(g, 6), le16(g, 10)
    ctrl_at, entry_at, records_at = s32(g, 16), s32(g, 20), s32(g, 28)
    if not 60 <= declared <= length:
        problems.append(where + ": geometry declared size")
    elif not 0 <= entry_at <= declared or (declared - entry_at) // 56 < layer_count:
        problems.append(where + ": geometry layer entries")
    elif record_count == 0 or not 60 <= records_at <= declared or (declared - records_at) // 52 < record_count:
        problems.append(where + ": geometry 52-byte records")
    elif not 0 <= ctrl_at <= declared or (declared - ctrl_at) // 16 < ctrl_count:
        problems.append(where + ": geometry control entries")
    else:
        for c in range(ctrl_count):
            at = ctrl_at + 16 * c
            slots = le32(g, at) >> 8 or 1  # a controller of no slots is read as one
            slots_at = at + s32(g, at + 12)
            if not 0 <= slots_at <= declared or (declared - slots_at) // 2 < slots:
                problems.append("%s: geometry controller %d slots" % (where, c))
            elif any(g[slots_at + 2 * k] >= layer_count for k in range(slots)):
                problems.append("%s: geometry controller %d names a missing layer" % (where, c))
        for e in range(layer_count):
            at = entry_at + 56 * e
            tiles = le16(g, at + 38)
            if tiles == 0:
                continue
            for what, start, size in (("tile words", at + s32(g, at + 40), 4),
                                      ("texture records", at + s32(g, at + 44), 8)):
                if start < 0 or start % 4 or start > declared or (declared - start) // size < tiles:
                    problems.append("%s: geometry layer %d %s" % (where, e, what))


def check_task_block(block, problems, where):
    count, offset = block_list(block, 20)
    if count < 1 or offset % 4 or offset + 12 > len(block):
        problems.append(where + ": task block list")
        return
    length, at = le32(block, offset) & 0xFFFFFF, le32(block, offset + 4) & 0xFFFFFF
    if at + length > len(block):
        problems.append(where + ": task block outside the room block")
        return
    t = block[at:at + length]
    if length < 8 or le32(t, 0) >= length or le32(t, 4) > length // 4 - 2:
        problems.append(where + ": task block header")
        return
    types = le32(t, 4)
    scripts = [le32(t, 8 + 4 * i) for i in range(types)]
    if any(s >= length or s % 4 for s in scripts):
        problems.append(where + ": script offset")
    spawn = le32(t, 0)
    n = t[spawn]
    if spawn + 1 + 2 * n > length or any(t[spawn + 1 + 2 * i] >= types for i in range(n)):
        problems.append(where + ": spawn list")
    for s in scripts:
        header = le32(t, s)
        if s + 8 + 4 * (header >> 13 & 15) > length:
            problems.append(where + ": first instruction of a script runs past the block")


def check_collision(block, problems, where):
    count, offset = block_list(block, 24)
    if count < 1:
        problems.append(where + ": no floor collision")
        return
    length, at = le32(block, offset) & 0xFFFFFF, le32(block, offset + 4) & 0xFFFFFF
    if length < 40 or at + length > len(block):
        problems.append(where + ": collision header")
        return
    c = block[at:at + length]
    regions = le16(c, 2)
    if length < 40 + 4 * regions or any(le32(c, o) > length for o in (24, 28, 32, 36)):
        problems.append(where + ": collision offsets")


_BINDINGS = []


def native_class_bindings():
    """(room, class slot, console address) of every class the room loader
    binds natively: the engine's own binding list (tools/room_bindings.tsv,
    which its table is generated from). A room naming any other class cannot
    load."""
    if not _BINDINGS:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "room_bindings.tsv")
        with open(path, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        _BINDINGS.append({(int(room), int(slot), int(address, 16)) for slot, _, _, address, room in rows})
    return _BINDINGS[0]


def class_problems(number, room):
    """What the loader refuses in the class directory of room `number`'s room block."""
    return ["names process class slot %d at %08x, which the loader cannot bind" % (r[7], le32(r, 8))
            for r in records(room, 4, 12) if (number, r[7], le32(r, 8)) not in native_class_bindings()]


def check_room(m, number, problems):
    start, counts = m.rooms[number - 1]
    scratch_n, texture_n, room_n = counts & 0xFF, counts >> 8 & 0xFFF, counts >> 20
    where = "room %d" % number
    data = m.image[start * SECTOR:(start + scratch_n + texture_n + room_n) * SECTOR]
    scratch = data[:scratch_n * SECTOR]
    texture = data[scratch_n * SECTOR:(scratch_n + texture_n) * SECTOR]
    room = data[(scratch_n + texture_n) * SECTOR:]
    for name, b in (("scratch", scratch), ("texture", texture)):
        if b:
            check_image_records(b, problems, "%s %s block" % (where, name))
    problems += [where + ": " + p for p in class_problems(number, room)]
    directory = le32(room, 4)
    bank, room_type = room[directory + 1], room[directory + 3]
    if not 10 <= bank <= 14:
        problems.append(where + ": player bank %d" % bank)
    if room_type + 43 > 79:
        problems.append(where + ": room type %d has no texture page" % room_type)
    else:
        page = image_range(m, room_type + 43)
        reason = tim_problem(page) if 0 < len(page) <= 64 * SECTOR else "empty or oversized page"
        if reason:
            problems.append("%s: texture page of type %d: %s" % (where, room_type, reason))
    key = 0x73DECD80
    while keyed(room, key) is not None:
        at = keyed(room, key)[0]
        if at + 20 > len(room):
            problems.append(where + ": effect image record leaves the block")
            break
        source, rect = le32(room, at + 4), le32(room, at + 8)
        if (source & 0xFFFFFF) + (rect & 0x3FF) * ((source >> 24) or 256) * 2 > len(room):
            problems.append(where + ": effect image pixels leave the block")
        key += 4
    aux = records(room, 28, 12)
    if not aux:
        problems.append(where + ": no background geometry")
    else:
        check_geometry(room, le32(aux[0], 4) & 0xFFFFFF, le32(aux[0], 0) & 0xFFFFFF, problems, where)
    check_task_block(room, problems, where)
    check_collision(room, problems, where)
    check_message_slots(room, problems, where)


def check_message_slots(room, problems, where):
    """The field-resource slots (8-byte records: size, source, slot byte):
    slots 0 to 2, each a message block that begins with a page header and
    lies before the end of the task data, up to which the room is read."""
    task_data = records(room, 24, 12)
    read_to = (le32(task_data[0], 4) & 0xFFFFFF) + (le32(task_data[0], 0) & 0xFFFFFF) if task_data else len(room)
    for r in records(room, 32, 8):
        slot, at, size = r[7], le32(r, 4) & 0xFFFFFF, le32(r, 0) & 0xFFFFFF
        if slot > 2:
            problems.append("%s: field-resource slot %d" % (where, slot))
        elif size < 3 or at + size > min(read_to, len(room)):
            problems.append("%s: field-resource slot %d's %d bytes at %d leave what is read" % (where, slot, size, at))
        elif room[at] not in (0xFF, 0xF9) or room[at + 1] != 0xFE:
            problems.append("%s: the message block of slot %d does not begin with a page header" % (where, slot))


EFFECT_IMAGE_KEYS = (0x57D40D84, 0x57D41D84)
EFFECT_IMAGE_BYTES = 64 * 256 * 2
EFFECT_MODEL_KEYS = (0x6DEAE684, 0x8AB5B684, 0x5AB32504, 0x5AB32104, 0x83ACD504, 0x57E8EB04)


def effect_model_problem(model):
    """Why the engine would refuse an effect model's record bytes, or None.
    Colour and texture edits change the model in place, so the colour table
    and the vertices the faces use must lie in the vertex area after the
    faces, and apart from each other."""
    if len(model) < 16:
        return "shorter than its 16-byte header"
    flat_tris, shaded_tris, flat_quads, shaded_quads, color_at, colors = struct.unpack_from("<6H", model, 0)
    tris, quads = flat_tris + shaded_tris, flat_quads + shaded_quads
    vertices_at = 16 + 12 * tris + 16 * quads
    if vertices_at > len(model):
        return "its faces run past the record"
    colors_end = color_at + 4 * colors
    if colors_end > len(model):
        return "its colour table runs past the record"
    if colors and color_at < vertices_at:
        return "its colour table lies over the header or the faces"
    faces = [(16 + 12 * i, 3) for i in range(tris)] + [(16 + 12 * tris + 16 * i, 4) for i in range(quads)]
    for at, corners in faces:
        for vertex in struct.unpack_from("<%dH" % corners, model, at):
            if vertex % 2 or vertex < vertices_at or vertex + 8 > len(model):
                return "a face's vertex at %d lies outside the vertex area" % vertex
            if vertex < colors_end and vertex + 8 > color_at:
                return "a face's vertex at %d lies over the colour table" % vertex
            if le16(model, vertex + 6) + 4 > len(model):
                return "the colour of the vertex at %d lies outside the record" % vertex
    return None


def check_effect_resources(blob, problems):
    """The start-up blob's two effect images (whole 64 x 256 pages) and six effect models."""
    for key in EFFECT_IMAGE_KEYS:
        found = keyed(blob, key)
        if found is None:
            problems.append("start-up blob: table %08x missing" % key)
        elif found[1] < EFFECT_IMAGE_BYTES or found[0] + EFFECT_IMAGE_BYTES > len(blob):
            problems.append("start-up blob: effect image %08x holds %d bytes, not %d" %
                            (key, found[1], EFFECT_IMAGE_BYTES))
    for key in EFFECT_MODEL_KEYS:
        found = keyed(blob, key)
        if found is None:
            problems.append("start-up blob: effect model %08x missing" % key)
            continue
        at, size = found
        if at % 2 or at + size > len(blob):
            problems.append("start-up blob: effect model %08x at %d (%d bytes) is misplaced" % (key, at, size))
            continue
        reason = effect_model_problem(blob[at:at + size])
        if reason:
            problems.append("start-up blob: effect model %08x: %s" % (key, reason))


# The title data: where it lies in range 70's block, its two tables, and the
# logo's texture pages (24 and 25: video memory x 512 and 576, row 256).
TITLE_BASE = 16996
TITLE_OFFSETS = TITLE_BASE + 4
TITLE_PRESETS = TITLE_BASE + 252680
TITLE_IMAGES = 9
TITLE_PICTURE = (320, 204)
TITLE_EX_ROW = (84, 24)


def title_image_size(block, at):
    """(pixels wide, rows) of the title image at `at`: its width is stored in
    16-bit units (3 of them hold 2 pixels of 24 bits)."""
    units = struct.unpack_from("<h", block, at + 16)[0]
    height = struct.unpack_from("<h", block, at + 18)[0]
    return (units * 2 // 3 if units > 0 and units * 2 % 3 == 0 else -1), height


def check_title(block, problems):
    """What the title screen needs from range 70: nine images inside the data
    before the preset table, none over another; the picture 320 x 204; node
    images of whole 4-pixel groups (so whole 32-bit words a row), the EX row
    84 x 24; the logo a TIM of 4-bit pixels with its palette that covers
    texture pages 24 and 25 where the logo's sprites read them."""
    if len(block) < TITLE_PRESETS + TITLE_IMAGES * 12:
        problems.append("title: %d bytes, too short for the preset table" % len(block))
        return
    spans = []
    for i in range(TITLE_IMAGES):
        at = TITLE_BASE + s32(block, TITLE_OFFSETS + 4 * i)
        if at % 4 or not TITLE_BASE + 40 <= at <= TITLE_PRESETS - 20:
            problems.append("title: image %d at %d" % (i, at))
            continue
        if i == 8:
            tim = block[at:TITLE_PRESETS]
            reason = tim_problem(tim)
            if reason:
                problems.append("title: the logo: %s" % reason)
                continue
            palette_length = le32(tim, 8)
            px, py, pw, ph = struct.unpack_from("<HHHH", tim, 8 + palette_length + 4)
            if le32(tim, 4) != 0x8 or struct.unpack_from("<HH", tim, 12) != (0, 480):
                problems.append("title: the logo is not 4-bit with its palette at (0, 480)")
            if px > 512 or px + pw < 576 + 2 or py > 256 or py + ph < 256 + 80:
                problems.append("title: the logo's pixels (%d, %d, %d x %d) miss its texture pages" % (px, py, pw, ph))
            spans.append((at, at + 8 + palette_length + le32(tim, 8 + palette_length), i))
            continue
        width, height = title_image_size(block, at)
        end = at + 20 + max(width, 0) * max(height, 0) * 3
        if width <= 0 or height <= 0 or end > TITLE_PRESETS:
            problems.append("title: image %d of %d x %d at %d" % (i, width, height, at))
            continue
        if i == 0 and (width, height) != TITLE_PICTURE:
            problems.append("title: the picture is %d x %d" % (width, height))
        if i > 0 and width % 4:
            problems.append("title: image %d is %d pixels wide" % (i, width))
        if i == 6 and (width, height) != TITLE_EX_ROW:
            problems.append("title: the EX row is %d x %d" % (width, height))
        spans.append((at, end, i))
    spans.sort()
    for (_, end, a), (start, _, b) in zip(spans, spans[1:]):
        if start < end:
            problems.append("title: images %d and %d overlap" % (a, b))


def format_problems(m):
    """Everything the loaders would refuse, as a list of texts (empty when all is well)."""
    problems = []
    kib = 1024

    def size_of(k):
        return len(image_range(m, k))

    limits = {2: (1, 32772), 3: (68176, 128 * kib), 6: (1, 128 * kib), 7: (5120, 128 * kib),
              70: (1, 512 * kib), 71: (1, 1024 * kib), 72: (1, 512 * kib), 73: (1, 512 * kib),
              74: (1, 512 * kib), 75: (1, 512 * kib)}
    for k, (low, high) in limits.items():
        if not low <= size_of(k) <= high:
            problems.append("range %d: %d bytes outside %d..%d" % (k, size_of(k), low, high))
    blob = image_range(m, 3)
    check_effect_resources(blob[:68176], problems)
    table = image_range(m, 7)[:5120]
    found = {le16(r, 10): le32(r, 0) & 0xFFFFFF for r in records(table, 44, 12)}
    for key in (1105, 1106):
        if found.get(key, 0) < 8:
            problems.append("resident sound table: effect %d missing or shorter than 8 bytes" % key)
    for k in [4, 5, 9, 12, 39] + list(range(13, 23)):
        block = image_range(m, k)
        if not block:
            problems.append("range %d is empty" % k)
            continue
        check_image_records(block, problems, "range %d" % k)
    for k in range(18, 23):
        if not records(image_range(m, k), 12, 12):
            problems.append("player model block %d has no bank root" % k)
    for k in (10, 11):
        reason = tim_problem(image_range(m, k))
        if reason:
            problems.append("range %d: %s" % (k, reason))
    bg = image_range(m, 9)
    chain = keyed(bg, 0xABADC06C)
    if chain is None:
        problems.append("field textures: no font image chain")
    else:
        at = chain[0]
        while True:
            if at + 4 > len(bg):
                problems.append("field textures: chain leaves the block")
                break
            length = le32(bg, at)
            if length == 0:
                break
            if length < 12 or at + length > len(bg):
                problems.append("field textures: chain record length %d" % length)
                break
            at += length & ~3
    assets = image_range(m, 12)
    for key in (0xC4B5BA04, 0xCAAD0704, 0x5EAF6804):
        if keyed(assets, key) is None:
            problems.append("bank assets: key %08x missing" % key)
    check_title(image_range(m, 70), problems)
    check_boot_display(image_range(m, 71), problems)
    check_tim_table(image_range(m, 72), 3, problems, "travel map")
    check_tim_table(image_range(m, 73), 262, problems, "travel map set 73")
    check_tim_table(image_range(m, 74), 262, problems, "travel map set 74")
    for asset in (1, 204):
        if m.sound[asset + 1] <= m.sound[asset]:
            problems.append("sound asset %d is empty" % asset)
    rooms = [n for n in range(1, 451) if m.rooms[n - 1][1] >> 20]
    if len(rooms) < 2:
        problems.append("fewer than two rooms")
    for n in rooms:
        check_room(m, n, problems)
    return problems
