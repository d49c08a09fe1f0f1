#!/usr/bin/env python3
"""Reference model of the widescreen picture: what the background tiles linked
in one frame cover, and the columns the picture spans beyond the 320 screen
columns. Written from the rules below, apart from the game's code.

Python API
----------
  Tile(x, y, clut, u, v, page)
      one linked background tile: its screen position (x, y), the CLUT word,
      u and v of its tile packet, and the draw-mode word (0xE1......) of the
      texture-page packet linked in front of it.
  measure(vram, known, tiles) -> Cover
      the cover of one draw buffer after `tiles` were linked in that order.
      Cover.bands, .tiled, .lit: 544 ints each, one per screen column x from
      -112 to 431 (index x + 112), bit b = band b (rows 16b..16b+15, 14 bands);
      Cover.tiles: the number of tiles.
  span_of_cover(cover) -> (left, right)
  picture_span(vram, known, tiles) -> (left, right)
      the columns the picture spans: (0, 320) without tiles, at most
      (-96, 416); right is exclusive.
  vram: numpy uint16 array of shape (512, 1024) (row y, column x), the
        renderer's copy of video memory, or None when the copy is off.
  known: numpy bool array of the same shape, True where the copy is current,
        or None when all of it is.
  Helpers: page_word(depth, x, y) (depth 0 4-bit, 1 8-bit, 2 15-bit, 3
  24-bit; x, y in pixels), clut_word(x, y).

Rules
-----
Measuring a tile: texel (i, r), column i and row r in 0..15, lies at
U = (u + i) mod 256, V = (v + r) mod 256 in the page at (64 (page & 15),
256 ((page >> 4) & 1)) with depth (page >> 7) & 3. A 15-bit texel is the word
at (page x + U, page y + V); a 4-bit (8-bit) texel is entry k of the CLUT,
the word at (clut x + k, clut y) with clut x = 16 (clut & 63), clut y =
(clut >> 6) & 511, k being nibble U mod 4 (byte U mod 2) of the word at
(page x + U / 4 (U / 2), page y + V). Word addresses wrap to 1024 x 512.
Each column is read from row 0 down: a texel other than 0 is drawn, which
makes the tile's first drawn column min(first, i) and its end i + 1; a drawn
texel with a channel (5 bits each) above 2 makes the column lit and ends it;
for a tile at x 1..303 any drawn texel ends the column (the walk below never
reads those columns). A word read that the copy does not know, a copy that is
off or a 24-bit page make the tile drawn and lit in all 16 columns. Then for
each band b whose middle row 16b + 8 lies in the tile's rows y..y+15 and each
of the tile's columns x + i inside -112..431: tiled gets b; bands gets b when
first <= i < end; lit gets b when column i is lit. Every tile counts.

The span, leftwards: open = the bands tiled in every one of columns 0..7;
left = 0; while left > -96, with `next` the bands of column left - 1: stop
when next has none of open, or when a band of open missing from next is lit
in column left; else left -= 1 and open &= next. Rightwards the same from
right = 320 with columns 312..319, `next` the bands of column right, lit read
in column right - 1, while right < 416.

Command line
------------
  cover_ref.py cases OUT --seed S --count N
      writes N random sets of tiles over random synthetic video memory copies,
      with what this model expects of each, for the C++ differential
      (widescreen_test.cpp). All numbers little-endian:
        "VNCOVER1", u32 copies
        per copy: u32 copy_on; when on: u16 pixels[512][1024], u32 rects,
                  rects x (u16 x, y, w, h) areas the copy does not know;
                  u32 sets
        per set:  u32 slot, u32 tiles, tiles x (i32 x, i32 y, u32 clut, u, v,
                  page); expected: i32 left, right, tiles,
                  u16 bands[544], tiled[544], lit[544]
"""
import argparse
import collections
import random
import struct
import sys

import numpy as np

VRAM_W = 1024
VRAM_H = 512
COVER_LEFT = -112
COVER_COLUMNS = 544
BANDS = 14
WIDEST_LEFT = -96
WIDEST_RIGHT = 416

Tile = collections.namedtuple("Tile", "x y clut u v page")
Cover = collections.namedtuple("Cover", "bands tiled lit tiles")


def page_word(depth, x, y):
    """The draw-mode word of a background page: depth 0-3, x, y in pixels."""
    return 0xE1000600 | (depth & 3) << 7 | ((y // 256) & 1) << 4 | (x // 64) & 15


def clut_word(x, y):
    return (y & 511) << 6 | (x // 16) & 63


class _Unreadable(Exception):
    pass


def _word(vram, known, x, y):
    x &= VRAM_W - 1
    y &= VRAM_H - 1
    if known is not None and not known[y, x]:
        raise _Unreadable()
    return int(vram[y, x])


def _texel(vram, known, tile, i, r):
    page = tile.page
    depth = (page >> 7) & 3
    px = (page & 15) * 64
    py = ((page >> 4) & 1) * 256
    uu = (tile.u + i) % 256
    vv = (tile.v + r) % 256
    if depth == 2:
        return _word(vram, known, px + uu, py + vv)
    if depth == 0:
        k = (_word(vram, known, px + uu // 4, py + vv) >> (4 * (uu % 4))) & 0xF
    else:
        k = (_word(vram, known, px + uu // 2, py + vv) >> (8 * (uu % 2))) & 0xFF
    return _word(vram, known, (tile.clut & 63) * 16 + k, (tile.clut >> 6) & 511)


def _lit(c):
    return any(((c >> s) & 31) > 2 for s in (0, 5, 10))


def _columns(vram, known, tile):
    """(first, end, set of lit columns) of one tile."""
    if vram is None or (tile.page >> 7) & 3 == 3:
        return 0, 16, set(range(16))
    first, end, lit = 16, 0, set()
    inside = 1 <= tile.x <= 303
    try:
        for i in range(16):
            for r in range(16):
                c = _texel(vram, known, tile, i, r)
                if c == 0:
                    continue
                first = min(first, i)
                end = i + 1
                if _lit(c):
                    lit.add(i)
                    break
                if inside:
                    break
    except _Unreadable:
        return 0, 16, set(range(16))
    return first, end, lit


def measure(vram, known, tiles):
    bands = [0] * COVER_COLUMNS
    tiled = [0] * COVER_COLUMNS
    lit = [0] * COVER_COLUMNS
    for tile in tiles:
        first, end, lit_columns = _columns(vram, known, tile)
        for b in range(BANDS):
            if not tile.y <= 16 * b + 8 <= tile.y + 15:
                continue
            for i in range(16):
                x = tile.x + i
                if not COVER_LEFT <= x < COVER_LEFT + COVER_COLUMNS:
                    continue
                k = x - COVER_LEFT
                tiled[k] |= 1 << b
                if first <= i < end:
                    bands[k] |= 1 << b
                if i in lit_columns:
                    lit[k] |= 1 << b
    return Cover(bands, tiled, lit, len(tiles))


def span_of_cover(cover):
    if cover.tiles == 0:
        return 0, 320

    def col(x):
        return x - COVER_LEFT

    everything = (1 << 16) - 1
    open_bands = everything
    for x in range(0, 8):
        open_bands &= cover.tiled[col(x)]
    left = 0
    while left > WIDEST_LEFT:
        nxt = cover.bands[col(left - 1)]
        if not nxt & open_bands or open_bands & ~nxt & cover.lit[col(left)]:
            break
        left -= 1
        open_bands &= nxt

    open_bands = everything
    for x in range(312, 320):
        open_bands &= cover.tiled[col(x)]
    right = 320
    while right < WIDEST_RIGHT:
        nxt = cover.bands[col(right)]
        if not nxt & open_bands or open_bands & ~nxt & cover.lit[col(right - 1)]:
            break
        right += 1
        open_bands &= nxt
    return left, right


def picture_span(vram, known, tiles):
    return span_of_cover(measure(vram, known, tiles))


# ----------------------------------------------------------- random cases --

def _fill(rng, kind, h, w):
    if kind == "zero":
        return np.zeros((h, w), np.uint16)
    if kind == "dark":
        c = rng.integers(0, 3, (3, h, w))
        return (c[0] | c[1] << 5 | c[2] << 10 | rng.integers(0, 2, (h, w)) << 15).astype(np.uint16)
    if kind == "lit":
        return rng.integers(0, 65536, (h, w)).astype(np.uint16)
    if kind == "sparse":
        values = rng.integers(0, 65536, (h, w)).astype(np.uint16)
        return np.where(rng.random((h, w)) < 0.08, values, 0).astype(np.uint16)
    # Vertical stripes of the other kinds: columns that differ.
    out = np.zeros((h, w), np.uint16)
    x = 0
    while x < w:
        width = int(rng.integers(1, 5))
        out[:, x:x + width] = _fill(rng, str(rng.choice(["zero", "dark", "lit", "sparse"])), h, min(width, w - x))
        x += width
    return out


def random_copy(rng):
    # Mostly solid pictures, with patches of the kinds that end a band.
    vram = _fill(rng, "lit", VRAM_H, VRAM_W)
    for _ in range(int(rng.integers(5, 60))):
        w = int(rng.integers(4, 200))
        h = int(rng.integers(4, 200))
        x = int(rng.integers(0, VRAM_W - w + 1))
        y = int(rng.integers(0, VRAM_H - h + 1))
        kind = str(rng.choice(["zero", "dark", "lit", "sparse", "stripes"], p=[0.15, 0.3, 0.25, 0.1, 0.2]))
        vram[y:y + h, x:x + w] = _fill(rng, kind, h, w)
    # Pages of one kind each for the clean pictures: lit at (0, 0) (its own
    # CLUTs in the same rows), dark at (512, 0), empty at (768, 0).
    vram[0:256, 0:256] = _fill(rng, "lit", 256, 256) | 0x1F
    dark = _fill(rng, "dark", 256, 256)
    vram[0:256, 512:768] = np.where(dark == 0, 1, dark)
    vram[0:256, 768:1024] = 0
    rects = []
    for _ in range(int(rng.integers(0, 4))):
        w = int(rng.integers(1, 64))
        h = int(rng.integers(1, 64))
        rects.append((int(rng.integers(0, VRAM_W - w + 1)), int(rng.integers(0, VRAM_H - h + 1)), w, h))
    known = np.ones((VRAM_H, VRAM_W), bool)
    for x, y, w, h in rects:
        known[y:y + h, x:x + w] = False
    return vram, known, rects


def random_tiles(rng):
    """Rows of tiles on a 16-pixel grid like a room's picture, reaching out
    to random columns, plus a few strays. Clean pictures take solid lit
    textures inside and lit, dark or empty ones past a random column at each
    end; the others take any texture of a few random pages and CLUTs."""
    r = random.Random(int(rng.integers(0, 2**63)))
    pages = []
    for _ in range(r.randint(1, 4)):
        depth = r.choices([0, 1, 2, 3], [3, 5, 3, 1])[0]
        pages.append(page_word(depth, r.choice([r.randrange(16), 15]) * 64, r.randrange(2) * 256))
    cluts = [clut_word(r.choice([r.randrange(64), 63, 62]) * 16, r.randrange(512)) for _ in range(r.randint(1, 3))]

    def any_texture():
        if r.random() < 0.3:
            u, v = r.randrange(256), r.randrange(256)
        else:
            u, v = r.randrange(16) * 16, r.randrange(16) * 16
        return r.choice(cluts), u, v, r.choice(pages)

    def clean_texture(kind):
        u, v = r.randrange(256), r.randrange(256)
        if kind == "dark":
            return 0, u, v, page_word(2, 512, 0)
        if kind == "zero":
            return 0, u, v, page_word(2, 768, 0)
        depth = r.randrange(3)
        clut = clut_word(0 if depth == 1 else r.randrange(15) * 16, r.randrange(256))
        return clut, u, v, page_word(depth, 0, 0)

    tiles = []
    if r.random() < 0.05:
        return tiles
    clean = r.random() < 0.5
    ragged, edged = r.choice([0, 0.05, 0.2]), r.choice([0, 0.1, 0.3])
    missing = r.choice([0, 0, 0.01, 0.04])
    ox, oy = -r.randrange(16), -r.randrange(16)
    for row in range(16):
        y = oy + 16 * row
        if clean:
            left = r.randrange(-128, 17) if r.random() < ragged else -128
            right = r.randrange(288, 433) if r.random() < ragged else 432
        else:
            left = r.choice([-128, -112, r.randrange(-128, 17)])
            right = r.choice([432, 416, r.randrange(288, 433)])
        left_end, right_end = r.randrange(-144, 17), r.randrange(288, 449)
        left_kind, right_kind = (r.choice(["dark", "zero"]) if r.random() < edged else "lit" for _ in range(2))
        for column in range(-9, 28):
            x = ox + 16 * column
            if not left <= x <= right or r.random() < missing:
                continue
            if not clean:
                tiles.append(Tile(x, y, *any_texture()))
            else:
                kind = left_kind if x < left_end else right_kind if x > right_end else "lit"
                tiles.append(Tile(x, y, *clean_texture(kind)))
    for _ in range(r.choice([0, r.randrange(6)])):
        tiles.append(Tile(r.randrange(-130, 441), r.randrange(-20, 241), *any_texture()))
    r.shuffle(tiles)
    return tiles


def write_cases(path, seed, count):
    rng = np.random.default_rng(seed)
    copies = []
    left = count
    while left > 0:
        n = min(left, 10)
        left -= n
        copies.append(n)
    with open(path, "wb") as out:
        out.write(b"VNCOVER1" + struct.pack("<I", len(copies)))
        for index, sets in enumerate(copies):
            copy_on = index % 5 != 4
            vram = known = None
            out.write(struct.pack("<I", int(copy_on)))
            if copy_on:
                vram, known, rects = random_copy(rng)
                out.write(vram.astype("<u2").tobytes())
                out.write(struct.pack("<I", len(rects)))
                for rect in rects:
                    out.write(struct.pack("<4H", *rect))
            out.write(struct.pack("<I", sets))
            for _ in range(sets):
                tiles = random_tiles(rng)
                cover = measure(vram, known, tiles)
                l, rt = span_of_cover(cover)
                out.write(struct.pack("<II", int(rng.integers(0, 2)), len(tiles)))
                for t in tiles:
                    out.write(struct.pack("<iiIIII", t.x, t.y, t.clut, t.u, t.v, t.page))
                out.write(struct.pack("<iii", l, rt, cover.tiles))
                for table in (cover.bands, cover.tiled, cover.lit):
                    out.write(struct.pack("<%dH" % COVER_COLUMNS, *table))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    cases = sub.add_parser("cases")
    cases.add_argument("out")
    cases.add_argument("--seed", type=int, required=True)
    cases.add_argument("--count", type=int, required=True)
    args = parser.parse_args(argv)
    write_cases(args.out, args.seed, args.count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
