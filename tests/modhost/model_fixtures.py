#!/usr/bin/env python3
"""Model fixtures for the host's model tests, written with roomblob.py.

    model_fixtures.py OUTDIR
    model_fixtures.py --fuzz-seeds CORPUS

writes OUTDIR/<case>/{scratch,texture,data}.bin for every case and prints
one JSON object: per case what roomblob.py reads back (decodes 0/1, parts,
vertices, faces, commands, the animation row, a CRC-32 of the 1024 x 512
picture and the frame values at a few frames).
"""

import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mkdisc"))

import roomblob  # noqa: E402

FRAMES_ASKED = (-1, 0, 1, 2, 3, 200)


def quad(corners, uv=None, clut=0, page=0):
    p = {"kind_class": 0x34, "corners": corners, "uv": uv or [(0, 0), (15, 0), (0, 15), (15, 15)], "clut": clut,
         "page_bits": page}
    return p


def tri(corners, uv=None, clut=0, page=0):
    return {"kind_class": 0x28, "corners": corners, "uv": uv or [(0, 0), (15, 0), (0, 15)], "clut": clut,
            "page_bits": page}


def flat4(corners):
    return {"kind_class": 0x24, "corners": corners}


def flat3(corners):
    return {"kind_class": 0x1C, "corners": corners}


def cube_model(prims=None, parts=None, commands=None, verts=None):
    v = verts or [(-20, -40, -20, 0), (20, -40, -20, 0), (-20, 0, -20, 0), (20, 0, -20, 0),
                  (-20, -40, 20, 0), (20, -40, 20, 0), (-20, 0, 20, 0), (20, 0, 20, 0)]
    return {"parts": parts or [{"vertex_start": 0, "vertex_count": 4}, {"vertex_start": 4, "vertex_count": 4,
                                                                         "translation_z": 30}],
            "vertices": v,
            "prims": prims if prims is not None else [quad((0, 1, 2, 3), clut=480 * 64 + 20, page=0x5),
                                                      tri((4, 5, 6), clut=481 * 64, page=0x80 | 0x6),
                                                      flat4((0, 4, 2, 6)), flat3((1, 5, 3))],
            "commands": commands if commands is not None else [0, -1, 1, -2]}


def frames(n, bones, step=16, root=(0, 0, 0)):
    return [{"root": [root[0] + f, root[1], root[2] - f], "bones": [[(16 * b + step * f) % 4096, 32, 48]
                                                                      for b in range(bones)]} for f in range(n)]


def pixels(seed, n):
    return [((seed * 97 + i * 31) & 0x7FFF) | (0x8000 if i % 5 == 0 else 0) for i in range(n)]


IMAGES = [{"x": 320, "y": 0, "w": 8, "h": 4, "pixels": pixels(1, 32),
           "second": {"x": 320, "y": 480, "w": 16, "h": 1, "pixels": pixels(2, 16)}},
          {"x": 1020, "y": 510, "w": 8, "h": 4, "pixels": pixels(3, 32)}]
SCRATCH = [{"x": 384, "y": 256, "w": 4, "h": 2, "pixels": pixels(4, 8)}]


def room(models, rows=(), texture=IMAGES, scratch=SCRATCH):
    return {"models": models, "rows": list(rows), "texture": list(texture), "scratch": list(scratch)}


def long_row():
    # 42 bones of animated 16-bit channels over 255 frames: past 65536 bytes.
    return {"slot": 1, "kind": 2, "encoding": "short",
            "frames": [{"root": [f, 2 * f, 3 * f], "bones": [[f + b, 2 * f + b, 3 * f + b] for b in range(42)]}
                       for f in range(255)]}


def skin(parts, commands):
    model = {"parts": [{"vertex_start": 0, "vertex_count": 1}] * parts, "vertices": [(0, -10, 0, 0), (5, 0, 0, 0)],
             "prims": [flat3((0, 1, 0))], "commands": commands}
    return {"models": [{"slot": 0, "model": model}],
            "rows": [{"slot": 0, "kind": 21, "frames": frames(2, parts)}, {"slot": 0, "kind": 22, "frames": frames(3, parts)}],
            "texture": IMAGES[:1]}


def render_room():
    """A model for the viewer: textured quads and triangles on 4-, 8- and
    15-bit pages (texel 0 transparent), flat faces, three parts."""
    import random
    rnd = random.Random(105)

    def some(n, bits, zero_share=6):
        return [0 if rnd.randrange(zero_share) == 0 else rnd.randrange(1, 1 << bits) for _ in range(n)]

    four = [sum(v << (4 * k) for k, v in enumerate(some(4, 4))) for _ in range(4 * 16)]
    eight = [v | some(1, 8)[0] << 8 for v in some(8 * 16, 8)]
    images = [{"x": 320, "y": 0, "w": 4, "h": 16, "pixels": four,
               "second": {"x": 320, "y": 480, "w": 16, "h": 1, "pixels": [0] + some(15, 15, 1000)}},
              {"x": 384, "y": 0, "w": 8, "h": 16, "pixels": eight},
              {"x": 448, "y": 0, "w": 16, "h": 16, "pixels": some(256, 15)}]
    scratch = [{"x": 0, "y": 481, "w": 256, "h": 1, "pixels": [0] + some(255, 15, 1000)}]
    box = [(-30, -60, -20, 0), (30, -60, -20, 0), (-30, 0, -20, 0), (30, 0, -20, 0),
           (-30, -60, 20, 0), (30, -60, 20, 0), (-30, 0, 20, 0), (30, 0, 20, 0)]
    arm = [(0, -10, 0, 0), (40, -10, 0, 0), (0, 10, 0, 0), (40, 10, 0, 0)]
    head = [(-10, -90, -10, 0), (10, -90, -10, 0), (0, -70, 10, 0)]
    uv4 = [(0, 0), (15, 0), (0, 15), (15, 15)]
    model = {"parts": [{"vertex_start": 0, "vertex_count": 8}, {"vertex_start": 8, "vertex_count": 4,
                                                                "translation_z": 25},
                       {"vertex_start": 12, "vertex_count": 3}],
             "vertices": box + arm + head,
             "prims": [quad((0, 1, 2, 3), uv4, clut=480 * 64 + 20, page=0x05),
                       quad((5, 4, 7, 6), uv4, clut=481 * 64, page=0x86),
                       quad((4, 0, 6, 2), uv4, page=0x107),
                       quad((8, 9, 10, 11), uv4, clut=480 * 64 + 20, page=0x05),
                       tri((12, 13, 14), [(0, 0), (15, 3), (7, 15)], page=0x107),
                       tri((1, 5, 3), [(0, 0), (15, 0), (0, 15)], clut=481 * 64, page=0x86),
                       flat4((0, 4, 1, 5)), flat3((2, 3, 6)), flat3((7, 3, 6))],
             "commands": [0, -1, 1, -2, -1, 2, -2]}
    frames = []
    for f in range(8):
        if f == 0:
            bones = [[0, 1024, 0], [2048, 0, 1024], [0, 3072, 2048]]
            root = [0, 0, 0]
        else:
            bones = [[rnd.randrange(4096) for _ in range(3)] for _ in range(3)]
            root = [rnd.randrange(-9, 10) for _ in range(3)]
        frames.append({"root": root, "bones": bones})
    return room([{"slot": 1, "model": model}], [{"slot": 1, "kind": 2, "encoding": "short", "frames": frames}],
                texture=images, scratch=scratch)


CASES = {
    "basic": (room([{"slot": 1, "model": cube_model()}],
                   [{"slot": 1, "kind": 2, "frames": frames(4, 2)}]), 1, False),
    "two_entries": (room([{"slot": 2, "model": cube_model()},
                          {"slot": 2, "model": cube_model(verts=[(0, 0, 0, 0)] * 10)}]), 2, False),
    "face_index_eq_verts": (room([{"slot": 1, "model": cube_model(prims=[flat3((1, 2, 8))])}]), 1, False),
    "place_none": (room([{"slot": 1, "placement": 0x000F5000, "model": cube_model()}]), 1, False),
    "place_x15_page31": (room([{"slot": 1, "placement": 0x0014F100,
                                "model": cube_model(prims=[quad((0, 1, 2, 3), page=31), tri((4, 5, 6), page=2)])}]),
                         1, False),
    "place_x15": (room([{"slot": 1, "placement": 0x0014F100,
                         "model": cube_model(prims=[quad((0, 1, 2, 3), page=5), tri((4, 5, 6), page=2)])}]), 1, False),
    "place_m1": (room([{"slot": 1, "placement": 5 << 18 | 1 << 16 | 9 << 12 | 1 << 8,
                        "model": cube_model(prims=[quad((0, 1, 2, 3), uv=[(0, 130), (8, 10), (0, 140), (8, 20)],
                                                        page=3, clut=100),
                                                   tri((4, 5, 6), uv=[(0, 5), (1, 200), (2, 7)], page=4)])}]),
                 1, False),
    "place_low_page": (room([{"slot": 1, "placement": 3 << 18 | 1 << 16 | 2 << 12 | 1 << 8,
                              "model": cube_model(prims=[quad((0, 1, 2, 3), page=20)])}]), 1, False),
    "rows_8bit": (room([{"slot": 1, "model": cube_model()}],
                       [{"slot": 1, "kind": 2, "frames": frames(5, 2)}]), 1, False),
    "rows_16bit": (room([{"slot": 1, "model": cube_model()}],
                        [{"slot": 1, "kind": 2, "encoding": "short", "frames": frames(5, 2, step=7)}]), 1, False),
    "row_too_long": (room([{"slot": 1, "model": cube_model()}], [long_row()]), 1, False),
    "row_kind_fallback": (room([{"slot": 1, "model": cube_model()}],
                               [{"slot": 4, "kind": 2, "frames": frames(2, 2)},
                                {"slot": 1, "kind": 7, "frames": frames(3, 2)},
                                {"slot": 1, "kind": 5, "frames": frames(6, 2)},
                                {"slot": 1, "kind": 5, "frames": frames(7, 2)}]), 1, False),
    "no_rows": (room([{"slot": 1, "model": cube_model()}]), 1, False),
    "player": ({"models": [{"slot": 0, "model": cube_model()}, {"slot": 1, "model": cube_model(verts=[(0, 0, 0, 0)] * 9)}],
                "rows": [{"slot": 7, "kind": 3, "frames": frames(2, 2)}, {"slot": 9, "kind": 21, "frames": frames(3, 2)}],
                "texture": IMAGES}, 0, True),
    "no_slot": (room([{"slot": 1, "model": cube_model()}]), 3, False),
    "render": (render_room(), 1, False),
    # Costume packs: the player's layout has 29 parts visited in order.
    "skin29": (skin(29, list(range(29))), 0, True),
    "skin28": (skin(28, list(range(28))), 0, True),
    "skin_order": (skin(29, [0, 1, -1, 3, -2, 2] + list(range(4, 29))), 0, True),
    "skin_short": (skin(29, list(range(20))), 0, True),
}


# The cases whose 1024 x 512 picture is compared (reading it is slow here).
WITH_VRAM = ("basic", "player", "render")


def describe(m):
    if m is None:
        return {"decodes": 0}
    out = {"decodes": 1, "parts": [[p["vertex_start"], p["vertex_count"], p["visible"], p["offset_z"]]
                                   for p in m["parts"]],
           "verts": m["verts"], "commands": m["commands"], "anim": m["anim"].hex(),
           "faces": [f["v"] + [int(f["quad"]), int(f["textured"])] + f["u"] + f["t"] + [f["clut"], f["tpage"]]
                     for f in m["faces"]],
           }
    if "vram" in m:
        out["vram_crc"] = zlib.crc32(struct.pack("<%dH" % len(m["vram"]), *m["vram"]))
    nparts = len(m["parts"])
    out["frames"] = []
    for f in FRAMES_ASKED:
        t, angles = roomblob.frame_values(m["anim"], nparts, f)
        out["frames"].append([f] + t + [a for triple in angles for a in triple])
    return out


def main(outdir):
    result = {}
    for name, (desc, slot, player) in CASES.items():
        d = os.path.join(outdir, name)
        os.makedirs(d, exist_ok=True)
        if player:
            texture, data = roomblob.write_player(desc)
            scratch = b""
        else:
            scratch, texture, data = roomblob.write_room(desc)
        for part, blob in (("scratch", scratch), ("texture", texture), ("data", data)):
            with open(os.path.join(d, part + ".bin"), "wb") as f:
                f.write(blob)
        result[name] = describe(roomblob.read_room(data, texture, scratch, slot, player, with_vram=name in WITH_VRAM))
        result[name]["slot"] = slot
        result[name]["player"] = int(player)
    print(json.dumps(result))


def fuzz_seeds(corpus):
    """Seeds of the fuzz programs model_decode (control byte: bit 0 player;
    slot byte; the data blob, also read as the texture blob) and skin_check
    (control byte: bit 0 rooms.bin, bit 1 meta.bin, bit 2 no day files; the
    model blob, also read as texture, day, rooms and meta files)."""
    decode = os.path.join(corpus, "model_decode")
    skin_dir = os.path.join(corpus, "skin_check")
    os.makedirs(decode, exist_ok=True)
    os.makedirs(skin_dir, exist_ok=True)
    for name in ("basic", "render", "player", "rows_16bit", "place_m1", "place_x15", "row_kind_fallback"):
        desc, slot, player = CASES[name]
        data = roomblob.write_player(desc)[1] if player else roomblob.write_room(desc)[2]
        with open(os.path.join(decode, name), "wb") as f:
            f.write(bytes([int(player), slot]) + data)
    for name, control in (("skin29", 0), ("skin28", 0), ("skin_order", 4), ("skin_short", 3)):
        desc, _, _ = CASES[name]
        with open(os.path.join(skin_dir, name), "wb") as f:
            f.write(bytes([control]) + roomblob.write_player(desc)[1])


if __name__ == "__main__":
    if sys.argv[1] == "--fuzz-seeds":
        fuzz_seeds(sys.argv[2])
    else:
        main(sys.argv[1])
