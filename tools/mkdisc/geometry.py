"""Room background geometry: the block a room's pre-rendered background, its
camera views and its layer animations are built from.

A background is described by a `Geometry` (dataclasses below) and written as
one little-endian block, in this order:

     1  header (60 bytes): the block's length u32, controller count u16,
        layer count u16, 2 zero bytes, view count u16, 4 zero bytes, then the
        controllers' offset s32, the layers' offset s32, 4 zero bytes, the
        views' offset s32, 4 zero bytes, depth_offset u16, base_depth u16
        (the ordering-table depth added to every tile), clip_offset x, y u16,
        origin x, y u16 (the background origin), clip limits min x, max x,
        min y, max y s16, out_disp x, y s16
     2  views, 52 bytes each: projection distance H u16, rotation m[0][0] ..
        m[2][2] (nine 4.12 values, 16 bits each), translation s32 x 3,
        8 zero bytes, background width, height u16, scroll bounds min x,
        max x, min y, max y s16
     3  controllers, 16 bytes each: head u32 (flags byte, slot count in bits
        8-31), position u32 (view in bits 0-7, slot position in 1/256 slot in
        bits 8-31), step s16 (1/256 slot), elapsed u16, the offset s32 from
        the controller to its slots
     4  every controller's slots, 2 bytes each: layer u8, duration s8
        (negative: stop here); then zeros up to a multiple of 4
     5  layers, 56 bytes each: head u32 (flags byte 0x02 visible, 0x04
        wrap-around scrolling, 0x08 parallax; bits 8-19 the layer's depth,
        bits 20-31 its depth base), wrap width, height u16, base x, y u16,
        offset x, y u16, offset bounds min x, max x, min y, max y s16, disp
        x, y u16, speed x, y s16, fraction x, y s16, view u8, a zero byte,
        tile count u16, the offsets s32 from the layer to its tile position
        words and to its texture records, 8 zero bytes
     6  per layer with tiles: its tile position words (u32: x bits 22-31,
        y bits 12-21, depth bits 0-11), then its texture records (8 bytes:
        word 0 CLUT row bits 0-8, CLUT x / 16 bits 9-14, page y / 256 bit
        15, page x / 64 bits 16-19, blend rate bits 22-23, v bits 24-31;
        word 1 u bits 0-7, semi-transparent bit 28)

The room loader takes the block when its length lies inside the room data,
there is at least one view, every table fits inside the block, every
controller's slots name existing layers, and each layer's tile words and
texture records are 4-aligned inside the block.
"""

import struct
from dataclasses import dataclass, field
from typing import List, Tuple

HEADER_BYTES = 60
VIEW_BYTES = 52
CONTROLLER_BYTES = 16
SLOT_BYTES = 2
LAYER_BYTES = 56
TILE_WORD_BYTES = 4
TEXTURE_RECORD_BYTES = 8

# Layer flags.
VISIBLE = 0x02
WRAPS = 0x04
PARALLAX = 0x08

# Controller flags.
CONTROLLER_ENABLED = 0x02
CONTROLLER_RUNNING = 0x04
CONTROLLER_KEEPS_ANIMATING = 0x10
CONTROLLER_WRAPS = 0x20


@dataclass
class View:
    """One camera view: the geometry unit's projection and the background's
    size and scroll bounds (min x, max x, min y, max y). All zero by default,
    the view of a room without a background."""
    h: int = 0
    rotation: Tuple[Tuple[int, int, int], ...] = ((0, 0, 0), (0, 0, 0), (0, 0, 0))
    translation: Tuple[int, int, int] = (0, 0, 0)
    width: int = 0
    height: int = 0
    bounds: Tuple[int, int, int, int] = (0, 0, 0, 0)


@dataclass
class Tile:
    """A 16x16 tile: its place inside the layer and depth, the texel corner
    (u, v) inside its texture page (video-memory x multiple of 64, y 0 or
    256), its CLUT (video-memory x multiple of 16, row), blend rate and
    semi-transparency."""
    x: int
    y: int
    depth: int
    u: int
    v: int
    page: Tuple[int, int]
    clut: Tuple[int, int]
    blend: int = 0
    semi: bool = False


@dataclass
class Layer:
    flags: int = 0
    depth: int = 0
    depth_base: int = 0
    wrap: Tuple[int, int] = (0, 0)
    base: Tuple[int, int] = (0, 0)
    offset: Tuple[int, int] = (0, 0)
    bounds: Tuple[int, int, int, int] = (0, 0, 0, 0)
    disp: Tuple[int, int] = (0, 0)
    speed: Tuple[int, int] = (0, 0)
    fraction: Tuple[int, int] = (0, 0)
    group: int = 0
    tiles: List[Tile] = field(default_factory=list)


@dataclass
class Slot:
    layer: int
    duration: int


@dataclass
class Controller:
    """A group animation: which layer each slot shows and for how long."""
    flags: int = 0
    group: int = 0
    position: int = 0
    step: int = 256
    elapsed: int = 0
    slots: List[Slot] = field(default_factory=list)


@dataclass
class Geometry:
    views: List[View] = field(default_factory=lambda: [View()])
    layers: List[Layer] = field(default_factory=list)
    controllers: List[Controller] = field(default_factory=list)
    depth_offset: int = 0
    base_depth: int = 0
    clip_offset: Tuple[int, int] = (0, 0)
    origin: Tuple[int, int] = (0, 0)
    clip_limits: Tuple[int, int, int, int] = (0, 0, 0, 0)
    out_disp: Tuple[int, int] = (0, 0)


def _u16(v):
    assert 0 <= v < 0x10000, v
    return struct.pack("<H", v)


def _s16(v):
    assert -0x8000 <= v < 0x8000, v
    return struct.pack("<h", v)


def _u32(v):
    assert 0 <= v < 1 << 32, v
    return struct.pack("<I", v)


def _s32(v):
    assert -(1 << 31) <= v < 1 << 31, v
    return struct.pack("<i", v)


def tile_word(t):
    assert 0 <= t.x < 1024 and 0 <= t.y < 1024 and 0 <= t.depth < 4096, t
    return t.x << 22 | t.y << 12 | t.depth


def texture_record(t):
    (page_x, page_y), (clut_x, clut_row) = t.page, t.clut
    assert page_x % 64 == 0 and 0 <= page_x < 1024 and page_y in (0, 256), t
    assert clut_x % 16 == 0 and 0 <= clut_x < 1024 and 0 <= clut_row < 512, t
    assert 0 <= t.u < 256 and 0 <= t.v < 256 and 0 <= t.blend < 4, t
    word0 = clut_row | (clut_x // 16) << 9 | (page_y // 256) << 15 | (page_x // 64) << 16 | t.blend << 22 | t.v << 24
    word1 = t.u | (1 << 28 if t.semi else 0)
    return _u32(word0) + _u32(word1)


def view_bytes(v):
    rotation = [e for row in v.rotation for e in row]
    assert len(rotation) == 9 and len(v.translation) == 3
    data = (_u16(v.h) + b"".join(_s16(e) for e in rotation) + b"".join(_s32(e) for e in v.translation)
            + bytes(8) + _u16(v.width) + _u16(v.height) + b"".join(_s16(e) for e in v.bounds))
    assert len(data) == VIEW_BYTES
    return data


def _layer_head(layer):
    assert 0 <= layer.flags < 0x100 and 0 <= layer.depth < 0x1000 and 0 <= layer.depth_base < 0x1000, layer
    return layer.flags | layer.depth << 8 | layer.depth_base << 20


def build(g):
    """The block of background description `g`."""
    assert g.views, "a room's geometry needs at least one view"
    views_at = HEADER_BYTES
    controllers_at = views_at + VIEW_BYTES * len(g.views)
    slots_at = controllers_at + CONTROLLER_BYTES * len(g.controllers)
    slot_offsets, slots = [], b""
    for c in g.controllers:
        # The loader reads a controller of no slots as one of a single slot.
        assert c.slots, "a controller needs at least one slot"
        slot_offsets.append(slots_at + len(slots))
        for s in c.slots:
            assert 0 <= s.layer < len(g.layers), "a slot names layer %d of %d" % (s.layer, len(g.layers))
            slots += bytes([s.layer]) + struct.pack("<b", s.duration)
    slots += bytes(-(slots_at + len(slots)) % 4)
    layers_at = slots_at + len(slots)
    tiles_at = layers_at + LAYER_BYTES * len(g.layers)

    controllers = b""
    for i, c in enumerate(g.controllers):
        assert 0 <= c.flags < 0x100 and 0 <= c.group < 0x100 and 0 <= c.position < 1 << 24, c
        at = controllers_at + CONTROLLER_BYTES * i
        controllers += (_u32(c.flags | len(c.slots) << 8) + _u32(c.group | c.position << 8) + _s16(c.step)
                        + _u16(c.elapsed) + _s32(slot_offsets[i] - at))

    layers, tiles = b"", b""
    for i, layer in enumerate(g.layers):
        at = layers_at + LAYER_BYTES * i
        words_at = tiles_at + len(tiles)
        records_at = words_at + TILE_WORD_BYTES * len(layer.tiles)
        tiles += b"".join(_u32(tile_word(t)) for t in layer.tiles)
        tiles += b"".join(texture_record(t) for t in layer.tiles)
        layers += (_u32(_layer_head(layer)) + b"".join(_u16(v) for v in layer.wrap + layer.base + layer.offset)
                   + b"".join(_s16(v) for v in layer.bounds) + b"".join(_u16(v) for v in layer.disp)
                   + b"".join(_s16(v) for v in layer.speed + layer.fraction)
                   + bytes([layer.group, 0]) + _u16(len(layer.tiles))
                   + _s32(words_at - at if layer.tiles else 0) + _s32(records_at - at if layer.tiles else 0)
                   + bytes(8))
    length = tiles_at + len(tiles)

    header = (_u32(length) + _u16(len(g.controllers)) + _u16(len(g.layers)) + bytes(2) + _u16(len(g.views))
              + bytes(4) + _s32(controllers_at) + _s32(layers_at) + bytes(4) + _s32(views_at) + bytes(4)
              + _u16(g.depth_offset) + _u16(g.base_depth) + b"".join(_u16(v) for v in g.clip_offset + g.origin)
              + b"".join(_s16(v) for v in g.clip_limits + g.out_disp))
    assert len(header) == HEADER_BYTES
    block = header + b"".join(view_bytes(v) for v in g.views) + controllers + slots + layers + tiles
    assert len(block) == length
    return block
