"""The battle HUD texture of the synthetic disc: a 4-bit TIM of 64 x 32
halfwords (256 x 32 texels) at video memory (256, 480), with six 16-colour
tables at (304, 504..509).

The tables lie inside the image's own rectangle (columns 304..319, rows
504..509: texels u 192..255, v 248..253 of the page at (256, 256)), where no
sprite samples. The engine uploads a TIM's image before its colour tables, so
the tables win; the image also carries the same words there, so the picture
is the same whichever upload comes last.

Every texel is a function of its position with no period shorter than a
sprite, and index 0 (transparent) is rare, so a sprite drawn from the wrong
texture corner or with the wrong table shows a different picture.
"""

import struct

IMAGE_X, IMAGE_Y = 256, 480
IMAGE_W, IMAGE_H = 64, 32  # halfwords x rows
CLUT_X, CLUT_Y = 304, 504
CLUT_ROWS = 6

TIM_MAGIC = 0x10
TIM_HAS_CLUT = 0x8
TIM_MODE_4BIT = 0x0


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def clut_words():
    """CLUT_ROWS x 16 colour words: entry 0 of each row transparent black,
    the others distinct opaque colours, each row its own set."""
    rows = []
    for r in range(CLUT_ROWS):
        row = [0]
        for i in range(1, 16):
            red = (i * 2 + r * 5) & 31
            green = (31 - i * 2 + r * 3) & 31
            blue = (i * 7 + r * 11) & 31
            word = red | green << 5 | blue << 10
            row.append(word if word else 0x0421)
        rows.append(row)
    return rows


def texel(u, v):
    """The colour index at texture (u, v), v counted from the page's row 256."""
    h = (u * 7 + v * 13 + (u >> 2) * 5 + (v >> 1) * 3 + (u * v >> 3)) & 15
    # Index 0 only where both coordinates are multiples of 16: a sprite's
    # cut-out corners show as holes, the rest is drawn.
    if h == 0 and (u % 16 or v % 16):
        h = 1 + (u + v) % 15
    return h


def image_words():
    """IMAGE_H rows of IMAGE_W halfwords, four texels each (low nibble first);
    the colour tables' words where they overlap."""
    tables = clut_words()
    rows = []
    for y in range(IMAGE_H):
        row = []
        for x in range(IMAGE_W):
            vx, vy = IMAGE_X + x, IMAGE_Y + y
            if CLUT_X <= vx < CLUT_X + 16 and CLUT_Y <= vy < CLUT_Y + CLUT_ROWS:
                row.append(tables[vy - CLUT_Y][vx - CLUT_X])
                continue
            v = vy - 256
            word = 0
            for k in range(4):
                word |= texel(4 * x + k, v) << (4 * k)
            row.append(word)
        rows.append(row)
    return rows


def block(x, y, w, h, words):
    data = b"".join(u16(p) for row in words for p in row)
    assert len(data) == w * h * 2
    return u32(12 + len(data)) + u16(x) + u16(y) + u16(w) + u16(h) + data


def hud_tim():
    """The TIM file: header, colour-table block, image block."""
    return (u32(TIM_MAGIC) + u32(TIM_HAS_CLUT | TIM_MODE_4BIT)
            + block(CLUT_X, CLUT_Y, 16, CLUT_ROWS, clut_words())
            + block(IMAGE_X, IMAGE_Y, IMAGE_W, IMAGE_H, image_words()))


def load_into(vram):
    """Writes the TIM into `vram` (rows of 1024 halfwords, indexable as
    vram[y][x] or a numpy array) as the engine uploads it: image, then
    colour tables."""
    for y, row in enumerate(image_words()):
        for x, p in enumerate(row):
            vram[IMAGE_Y + y][IMAGE_X + x] = p
    for r, row in enumerate(clut_words()):
        for i, p in enumerate(row):
            vram[CLUT_Y + r][CLUT_X + i] = p
