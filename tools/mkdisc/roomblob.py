#!/usr/bin/env python3
"""Room blobs and player banks for model previews: written from a Python
description, and read back into plain models.

A blob is the engine's data block: u32 length at 0, u32 directory offset at
4, a 52-byte directory of list words (count << 22 | offset), then payloads.
The room's data blob (and a player bank's model data) lists its models at
directory byte 12 and its animation rows at 16; the scratch and texture blobs
list their pictures at 40.

Description (JSON or dict; defaults in brackets):
    models  [{"slot": int, "placement": int [0], "model": model.py description}]
    rows    [{"slot": int [0], "kind": int [2], "encoding": "byte"|"short" ["byte"],
              "frames": [{"root": [x, y, z], "bones": [[ax, ay, az], ...]}]}
             or {"slot", "kind", "raw": hex string of the row's bytes}]
    scratch, texture
            [{"x", "y", "w", "h", "pixels": [u16, ...] (w x h, row-major),
              "second": {"x", "y", "w", "h", "pixels"} [none]}]

Reading (`read_room`) follows the same rules as a decoder of these blobs
must: the last model entry of the slot, texture placement, the 1024 x 512
picture from scratch then texture, the animation row by kind.

Command line:
    roomblob.py write DESC.json OUTDIR   writes scratch.bin, texture.bin, data.bin
    roomblob.py read DIR SLOT [--player] prints the decoded model as JSON
"""

import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import animation  # noqa: E402
import model as model_module  # noqa: E402

DIRECTORY_OFFSET = 8
DIRECTORY_BYTES = 52
DIR_MODELS = 12
DIR_ROWS = 16
DIR_IMAGES = 40
VRAM_W, VRAM_H = 1024, 512
ROW_LIMIT = 65536


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


class Blob:
    def __init__(self):
        self.body = bytearray(DIRECTORY_OFFSET + DIRECTORY_BYTES)
        self.body[4:8] = u32(DIRECTORY_OFFSET)

    def append(self, data, align=4):
        self.body += bytes(-len(self.body) % align)
        at = len(self.body)
        self.body += data
        return at

    def set_list(self, directory_byte, count, offset):
        at = DIRECTORY_OFFSET + directory_byte
        self.body[at:at + 4] = u32(count << 22 | offset if count else 0)

    def bytes(self):
        data = bytearray(self.body)
        data[0:4] = u32(len(data))
        return bytes(data)


def _rect(x, y, w):
    return (w & 0x3FF) | (x & 0x7FF) << 10 | (y & 0x7FF) << 21


def image_blob(images):
    """A scratch or texture blob holding `images`."""
    blob = Blob()
    records = []
    for im in images:
        px = im["pixels"]
        assert len(px) == im["w"] * im["h"]
        src = blob.append(struct.pack("<%dH" % len(px), *px))
        second, rect2 = 0, 0
        if "second" in im:
            s = im["second"]
            at = blob.append(struct.pack("<%dH" % len(s["pixels"]), *s["pixels"]))
            second = (at - src) & 0xFFFFFF | (s["h"] & 0xFF) << 24
            rect2 = _rect(s["x"], s["y"], s["w"])
        records.append(u32(0) + u32(src | (im["h"] & 0xFF) << 24) + u32(_rect(im["x"], im["y"], im["w"])) +
                       u32(second) + u32(rect2))
    if records:
        table = blob.append(b"".join(records))
        blob.set_list(DIR_IMAGES, len(records), table)
    return blob.bytes()


def row_bytes(row):
    if "raw" in row:
        return bytes.fromhex(row["raw"])
    return animation.build_animation(row["frames"], row.get("encoding", "byte"))


def data_blob(desc):
    blob = Blob()
    entries = []
    for m in desc.get("models", []):
        at = blob.append(model_module.build_model(m["model"]))
        entries.append(u32(0) + u32(at | (m["slot"] & 0xFF) << 24) + u32(m.get("placement", 0)))
    rows = []
    for r in desc.get("rows", []):
        at = blob.append(row_bytes(r))
        rows.append(u32(0) + u32(at | (r.get("kind", 2) & 0xFF) << 24) + u32((r.get("slot", 0) & 0xFF) << 24))
    if entries:
        blob.set_list(DIR_MODELS, len(entries), blob.append(b"".join(entries)))
    if rows:
        blob.set_list(DIR_ROWS, len(rows), blob.append(b"".join(rows)))
    return blob.bytes()


def write_room(desc):
    """(scratch, texture, data) blobs of a room."""
    return image_blob(desc.get("scratch", [])), image_blob(desc.get("texture", [])), data_blob(desc)


def write_player(desc):
    """(texture, data) of a player bank."""
    return image_blob(desc.get("texture", [])), data_blob(desc)


# --- reading -------------------------------------------------------------------


class Reader:
    def __init__(self, data):
        self.d = data or b""

    def has(self, off, n):
        return 0 <= off and off + n <= len(self.d)

    def u8(self, off):
        return self.d[off] if self.has(off, 1) else 0

    def u16(self, off):
        return struct.unpack_from("<H", self.d, off)[0] if self.has(off, 2) else 0

    def s16(self, off):
        return struct.unpack_from("<h", self.d, off)[0] if self.has(off, 2) else 0

    def u32(self, off):
        return struct.unpack_from("<I", self.d, off)[0] if self.has(off, 4) else 0


def _table(r, at, need):
    directory = r.u32(4)
    if not r.has(directory, need):
        return None
    word = r.u32(directory + at)
    off, count = word & 0x3FFFFF, word >> 22
    if not r.has(off, count * 12):
        return None
    return off, count


def _copy_images(blob, vram):
    r = Reader(blob)
    if not blob:
        return
    directory = r.u32(4)
    if not r.has(directory, 44):
        return
    word = r.u32(directory + 40)
    table, count = (word & 0x3FFFFF) + 4, word >> 22
    for i in range(count):
        e = table + 20 * i
        if not r.has(e, 16):
            break
        a, rect, b, rect2 = r.u32(e), r.u32(e + 4), r.u32(e + 8), r.u32(e + 12)

        def put(src, w, h, x, y):
            for row in range(h):
                for col in range(w):
                    if x + col < VRAM_W and y + row < VRAM_H:
                        vram[(y + row) * VRAM_W + x + col] = r.u16(src + 2 * (row * w + col))

        src = a & 0xFFFFFF
        put(src, rect & 0x3FF, (a >> 24) or 256, (rect >> 10) & 0x7FF, rect >> 21)
        if b & 0xFFFFFF:
            put(src + (b & 0xFFFFFF), rect2 & 0x3FF, b >> 24, (rect2 >> 10) & 0x7FF, rect2 >> 21)


def row_length(row, start=0):
    """Bytes of the animation row at `start`, or 0 when it passes the limit or the data."""
    r = Reader(row)
    if not r.has(start, 12):
        return 0
    bones, frames, wide = r.u8(start + 1), r.u8(start + 2), (r.u8(start) & 3) == 2
    at = 12
    for c in range(3 + 3 * (bones + 1)):
        if c < 3 or wide:
            at += 4 if r.u16(start + at) else frames // 2 * 4 + 4
        else:
            at += 4 if r.u8(start + at) else frames // 4 * 4 + 4
        if at > ROW_LIMIT:
            return 0
    return at if r.has(start, at) else 0


def frame_values(row, parts, frame):
    """(translation, angles per part) of an animation row at a frame (clamped)."""
    if not row:
        return [0, 0, 0], [[0, 0, 0] for _ in range(parts)]
    r = Reader(row)
    bones, frames, wide = r.u8(1), r.u8(2), (r.u8(0) & 3) == 2
    frame = max(0, min(frame, frames - 1))
    at, values = 12, []
    for c in range(3 + 3 * (bones + 1)):
        if c < 3 or wide:
            if r.u16(at):
                values.append(r.s16(at + 2))
                at += 4
            else:
                values.append(r.s16(at + 2 * (frame + 1)))
                at += frames // 2 * 4 + 4
        else:
            if r.u8(at):
                values.append(r.u8(at + 1) * 16)
                at += 4
            else:
                values.append(r.u8(at + frame + 1) * 16)
                at += frames // 4 * 4 + 4
    angles = [[0, 0, 0] for _ in range(parts)]
    for b in range(bones + 1):
        if b < parts:
            angles[b] = [v & 0xFFFF for v in values[3 + 3 * b:6 + 3 * b]]
    return values[:3], angles


def _relocate(w, faces):
    if not (w >> 8) & 0xF:
        return
    x, m, h, row = (w >> 12) & 0xF, (w >> 16) & 3, (w >> 17) & 1, (w >> 18) & 0xFF
    page = m + 2 * (x + (15 if h else 0) - 8)
    if x == 15:
        if not faces or (faces[0]["textured"] and faces[0]["tpage"] == 31):
            return
        delta = (page & 0xFFFF) >> 1
    else:
        delta = page // 2
    for f in faces:
        if not f["textured"]:
            continue
        f["clut"] = (f["clut"] + (row - 2) * 64) & 0xFFFF
        if m == 1:
            high = 1 if f["t"][0] >= 128 else 0
            for k in range(4 if f["quad"] else 3):
                f["t"][k] = (f["t"][k] + 128) & 0xFF
            f["tpage"] = (f["tpage"] + delta + high) & 0xFFFF
        else:
            f["tpage"] = (f["tpage"] + delta) & 0xFFFF


def read_room(data, texture=b"", scratch=b"", slot=0, player=False, with_vram=True):
    """The decoded model of `slot` (player: slot 0 and kind-21 rows), or None."""
    r = Reader(data)
    t = _table(r, 12, 16)
    if t is None:
        return None
    entry = None
    for i in range(t[1]):
        if r.u32(t[0] + 12 * i + 4) >> 24 == slot:
            entry = t[0] + 12 * i
    if entry is None:
        return None
    base, placement = r.u32(entry + 4) & 0xFFFFFF, r.u32(entry + 8)
    if not r.has(base, 28):
        return None
    parts, verts = r.u8(base + 2), r.u16(base + 6)
    groups = [r.u16(base + 8 + 2 * g) for g in range(4)]
    ncmd = r.u16(base + 24)
    if not 1 <= parts <= 128 or verts == 0:
        return None
    nfaces = sum(groups)
    part_at = base + 28
    vert_at = part_at + 12 * parts
    face_at = vert_at + 12 * verts
    cmd_at = face_at + 12 * nfaces + 16 * parts + 24
    tex_at = cmd_at + (ncmd + 3) // 4 * 4
    if not r.has(base, tex_at - base + 16 * groups[0] + 12 * groups[1]):
        return None
    out = {"parts": [], "verts": [], "faces": [], "commands": []}
    for p in range(parts):
        at = part_at + 12 * p
        off_z = struct.unpack("<i", struct.pack("<I", r.u32(at + 8)))[0]
        out["parts"].append({"vertex_start": r.u16(at), "vertex_count": r.u16(at + 2), "visible": r.u8(at + 4),
                             "offset_z": off_z})
    for v in range(verts):
        out["verts"].append([r.s16(vert_at + 8 * v + 2 * k) for k in range(3)])
    tex = tex_at
    for i in range(nfaces):
        g = 0 if i < groups[0] else 1 if i < groups[0] + groups[1] else 2 if i < nfaces - groups[3] else 3
        f = {"quad": g in (0, 2), "textured": g <= 1, "u": [0] * 4, "t": [0] * 4, "clut": 0, "tpage": 0,
             "v": [r.u16(face_at + 12 * i + 4 + 2 * k) for k in range(4)]}
        n = 4 if f["quad"] else 3
        if any(f["v"][k] >= verts for k in range(n)):
            return None
        if f["textured"]:
            for k in range(n):
                f["u"][k], f["t"][k] = r.u8(tex + 4 * k), r.u8(tex + 4 * k + 1)
            f["clut"], f["tpage"] = r.u16(tex + 2), r.u16(tex + 6)
            tex += 16 if f["quad"] else 12
        out["faces"].append(f)
    out["commands"] = [struct.unpack("<b", bytes([r.u8(cmd_at + c)]))[0] for c in range(ncmd)]
    _relocate(placement, out["faces"])
    if with_vram:
        vram = [0] * (VRAM_W * VRAM_H)
        _copy_images(scratch, vram)
        _copy_images(texture, vram)
        out["vram"] = vram
    out["anim"] = b""
    rows = _table(r, 16, 20)
    if rows is not None:
        wanted, chosen, smallest = (21 if player else 2), None, None
        for i in range(rows[1]):
            e = rows[0] + 12 * i
            if not player and r.u8(e + 11) != slot:
                continue
            kind = r.u32(e + 4) >> 24
            if kind == wanted:
                chosen = e
                break
            if smallest is None or kind < smallest[0]:
                smallest = (kind, e)
        if chosen is None and smallest is not None:
            chosen = smallest[1]
        if chosen is not None:
            start = r.u32(chosen + 4) & 0xFFFFFF
            n = row_length(data, start)
            if n:
                out["anim"] = bytes(data[start:start + n])
    return out


def main(argv):
    if len(argv) >= 3 and argv[0] == "write":
        with open(argv[1]) as f:
            desc = json.load(f)
        os.makedirs(argv[2], exist_ok=True)
        for name, blob in zip(("scratch", "texture", "data"), write_room(desc)):
            with open(os.path.join(argv[2], name + ".bin"), "wb") as f:
                f.write(blob)
        return 0
    if len(argv) >= 3 and argv[0] == "read":
        blobs = {}
        for name in ("scratch", "texture", "data"):
            path = os.path.join(argv[1], name + ".bin")
            blobs[name] = open(path, "rb").read() if os.path.exists(path) else b""
        m = read_room(blobs["data"], blobs["texture"], blobs["scratch"], int(argv[2]), "--player" in argv,
                      with_vram=False)
        if m is not None:
            m["anim"] = m["anim"].hex()
        print(json.dumps(m))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
