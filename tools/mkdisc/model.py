#!/usr/bin/env python3
"""Model data: the block a 3D model instance is built from.

A model is described by a dict (or a JSON file of the same shape) and
written as one little-endian block, in this order:

     1  header (28 bytes): prim_block_count u16, part_count u8,
        animation_entry_count u8, pad u8 x 2, vertex_count u16, then the
        primitive counts of the four classes (0x34, 0x28, 0x24, 0x1C) u16,
        anchor_y u16, anchor_matrix_index u16, shadow_radius u16, scale u16,
        matrix_command_bytes u16, visible_part_count u16
     2  parts, 12 bytes each: vertex_start u16, vertex_count u16, visible u8,
        pad u8 x 3, translation_z s32
     3  vertices, 8 bytes each: x, y, z s16, normal index s16
     4  vertex colours, 4 bytes each: r, g, b, code
     5  primitive descriptors, 12 bytes each: reserved u8 x 3, kind u8,
        corner indices u16 x 4; class 0x34 first, then 0x28, 0x24, 0x1C
     6  16 bytes: hit-body offset x, y, z s16, hit-cylinder radius s16, zeros
     7  per part two vertices: the bound point (x, y, z, radius) and one whose
        fourth value is the bound-point entry value (-1: no entry)
     8  the projection origin (x, y, z, pad)
     9  the matrix commands (signed bytes: part index, -1 push, -2 pop),
        zero-filled to a multiple of 4 bytes
    10  texture records (only when "textures" is true): 16 bytes for each
        0x34 primitive (u0, v0, clut u16, u1, v1, page_bits u16, u2, v2,
        reserved u16, u3, v3, reserved u16), then 12 bytes for each 0x28
        primitive (the same without the fourth corner)

Description keys (defaults in brackets):
    parts     [{"vertex_start", "vertex_count", "visible" [1],
                "translation_z" [0], "bound": (x, y, z, radius) [0s],
                "entry": int [-1]}]
    vertices  [(x, y, z, normal_index)]
    colours   [(r, g, b, code)] [(128, 128, 128, 0x30) per vertex]
    prims     [{"kind_class": 0x34|0x28|0x24|0x1C, "corners": (i0, i1, i2[, i3]),
                "semi" [False], "kind" [11/16/21/26 when semi, else 0],
                "uv": [(u, v)] [zeros], "clut" [0], "page_bits" [0]}]
              in any order; written sorted by class, input order kept inside
              a class
    section14 (hx, hy, hz, radius) [0s];  origin (x, y, z, pad) [0s]
    commands  [signed bytes] [0, 1, ..., part_count - 1]
    anchor_y [0], anchor_matrix_index [0], scale [4096], shadow_radius [0],
    prim_block_count [number of primitives], visible_part_count [0],
    entry_count [parts with visible 1 and entry >= 0], textures [True]

Command line:
    model.py desc.json out.bin
    model.py --animation anim.json out.bin   (anim.json: {"frames": [...],
        "encoding": "byte"|"short", "hit": [x, y, z, radius]})
"""

import argparse
import json
import os
import struct
import sys

CLASSES = (0x34, 0x28, 0x24, 0x1C)
CORNERS = {0x34: 4, 0x28: 3, 0x24: 4, 0x1C: 3}
SEMI_KIND = {0x34: 11, 0x28: 16, 0x24: 21, 0x1C: 26}
TEXTURE_BYTES = {0x34: 16, 0x28: 12}
PACKET_PAIR_BYTES = {0x34: 128, 0x28: 112, 0x24: 96, 0x1C: 80}

HEADER = struct.Struct("<HBB2xHHHHHHHHHHH")
PART = struct.Struct("<HHB3xi")
VEC = struct.Struct("<hhhh")
COLOUR = struct.Struct("<BBBB")
DESCRIPTOR = struct.Struct("<3xBHHHH")
SECTION14 = struct.Struct("<hhhh8x")


def _sorted_prims(desc):
    prims = desc.get("prims", [])
    for p in prims:
        if p["kind_class"] not in CLASSES:
            raise ValueError("unknown primitive class %r" % (p["kind_class"],))
        if len(p["corners"]) != CORNERS[p["kind_class"]]:
            raise ValueError("class 0x%X takes %d corners" % (p["kind_class"], CORNERS[p["kind_class"]]))
    return {c: [p for p in prims if p["kind_class"] == c] for c in CLASSES}


def _commands(desc):
    if "commands" in desc:
        return list(desc["commands"])
    return list(range(len(desc.get("parts", []))))


def _entry_count(desc):
    if "entry_count" in desc:
        return desc["entry_count"]
    return sum(1 for p in desc.get("parts", []) if p.get("visible", 1) == 1 and p.get("entry", -1) >= 0)


def model_layout(desc):
    """Byte offsets of the sections of the model `desc` describes, its size,
    and the packet-block size a full set-up needs."""
    by_class = _sorted_prims(desc)
    parts = len(desc.get("parts", []))
    verts = len(desc.get("vertices", []))
    prims = sum(len(v) for v in by_class.values())
    commands = len(_commands(desc))
    out = {"header": 0}
    at = HEADER.size
    out["parts"] = at
    at += parts * PART.size
    out["vertices"] = at
    at += verts * VEC.size
    out["colours"] = at
    at += verts * COLOUR.size
    out["descriptors"] = at
    at += prims * DESCRIPTOR.size
    out["section14"] = at
    at += SECTION14.size
    out["bounds"] = at
    at += parts * 2 * VEC.size
    out["origin"] = at
    at += VEC.size
    out["commands"] = at
    at += (commands + 3) // 4 * 4
    out["textures"] = at
    if desc.get("textures", True):
        at += sum(len(by_class[c]) * TEXTURE_BYTES[c] for c in TEXTURE_BYTES)
    out["size"] = at
    out["block_bytes"] = (sum(len(by_class[c]) * PACKET_PAIR_BYTES[c] for c in CLASSES) + 12 * _entry_count(desc) +
                          32 * parts)
    return out


def _kind(p):
    if "kind" in p:
        return p["kind"]
    return SEMI_KIND[p["kind_class"]] if p.get("semi", False) else 0


def build_model(desc):
    """The model data block `desc` describes (see the module text)."""
    by_class = _sorted_prims(desc)
    parts = desc.get("parts", [])
    vertices = desc.get("vertices", [])
    colours = desc.get("colours", [(128, 128, 128, 0x30)] * len(vertices))
    if len(colours) != len(vertices):
        raise ValueError("one colour per vertex")
    commands = _commands(desc)
    ordered = [p for c in CLASSES for p in by_class[c]]

    out = bytearray()
    out += HEADER.pack(desc.get("prim_block_count", len(ordered)), len(parts), _entry_count(desc), len(vertices),
                       len(by_class[0x34]), len(by_class[0x28]), len(by_class[0x24]), len(by_class[0x1C]),
                       desc.get("anchor_y", 0), desc.get("anchor_matrix_index", 0), desc.get("shadow_radius", 0),
                       desc.get("scale", 4096), len(commands), desc.get("visible_part_count", 0))
    for p in parts:
        out += PART.pack(p["vertex_start"], p["vertex_count"], p.get("visible", 1), p.get("translation_z", 0))
    for v in vertices:
        out += VEC.pack(*v)
    for c in colours:
        out += COLOUR.pack(*c)
    for p in ordered:
        corners = list(p["corners"]) + [0] * (4 - len(p["corners"]))
        out += DESCRIPTOR.pack(_kind(p), *corners)
    out += SECTION14.pack(*desc.get("section14", (0, 0, 0, 0)))
    for p in parts:
        out += VEC.pack(*p.get("bound", (0, 0, 0, 0)))
        out += VEC.pack(0, 0, 0, p.get("entry", -1))
    out += VEC.pack(*desc.get("origin", (0, 0, 0, 0)))
    out += struct.pack("<%db" % len(commands), *commands)
    out += bytes((-len(commands)) % 4)
    if desc.get("textures", True):
        for c in (0x34, 0x28):
            for p in by_class[c]:
                n = CORNERS[c]
                uv = list(p.get("uv", [(0, 0)] * n))
                if len(uv) != n:
                    raise ValueError("class 0x%X takes %d texture corners" % (c, n))
                rec = struct.pack("<BBH", uv[0][0], uv[0][1], p.get("clut", 0))
                rec += struct.pack("<BBH", uv[1][0], uv[1][1], p.get("page_bits", 0))
                rec += struct.pack("<BBH", uv[2][0], uv[2][1], 0)
                if n == 4:
                    rec += struct.pack("<BBH", uv[3][0], uv[3][1], 0)
                out += rec
    assert len(out) == model_layout(desc)["size"]
    return bytes(out)


def _animation_module():
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    import animation  # written alongside; imported on first use
    return animation


def build_animation(frames, encoding="byte", hit=(0, 0, 0, 0)):
    """The animation block of `frames` (see animation.py)."""
    return _animation_module().build_animation(frames, encoding=encoding, hit=hit)


def decode_frame(data, frame):
    """Frame `frame` of an animation block, read back (see animation.py)."""
    return _animation_module().decode_frame(data, frame)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write model data (or, with --animation, an animation block).")
    ap.add_argument("--animation", action="store_true", help="the description is an animation")
    ap.add_argument("desc", help="JSON description")
    ap.add_argument("out", help="output file")
    args = ap.parse_args(argv)
    with open(args.desc, "r", encoding="utf-8") as f:
        desc = json.load(f)
    if args.animation:
        data = build_animation(desc["frames"], encoding=desc.get("encoding", "byte"),
                               hit=tuple(desc.get("hit", (0, 0, 0, 0))))
    else:
        data = build_model(desc)
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
