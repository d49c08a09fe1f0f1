"""The title screen's block (data-image range 70): the 24-bit title picture,
the seven small images the title animates over it, the logo and the places
where the images rest.

The engine loads the whole block at byte 0 of its shared load buffer and
reads the title data from byte TITLE_DATA_BASE on:

  TITLE_DATA_BASE + IMAGE_OFFSETS   s32 offset of image i (0-8), relative to
                                    TITLE_DATA_BASE
  TITLE_DATA_BASE + PRESET_TABLE    (x, y, parameter) s32 triple of image i

An image is a 16-byte header, its width (s16, in 16-bit units: 24-bit pixels
x 3 / 2) and height (s16), then its 24-bit RGB pixels row by row. Image 0 is
the picture (320 x 204, shown from screen row 20); images 1-7 are the title
line, the press-Start prompt, the list rows (new game, continue, the last
row), the EX row and the cursor; image 8 is the logo, a TIM file.

Importing this module builds nothing; title_block() and the accessors below
build on demand (the fuzz seeds and the end-to-end checks import it).
"""

import struct

# Where the title data lies in the block and its two tables.
TITLE_DATA_BASE = 16996
IMAGE_OFFSETS = 4
PRESET_TABLE = 252680
IMAGE_COUNT = 9
IMAGE_HEADER_BYTES = 20  # 16 header bytes, width, height
PRESET_BYTES = 12
# The block must be read in one go into the 256-sector load buffer.
MAX_BLOCK_BYTES = 256 * 2048

PICTURE_WIDTH, PICTURE_HEIGHT = 320, 204
PICTURE_TOP = 20  # the picture's first screen row

# The node images (kinds 1-7): pixel sizes. Widths are multiples of 4
# pixels, so every row is whole 32-bit words (the blends work a word at a
# time) and each group of 4 pixels is exactly 3 words.
KIND_TITLE_LINE = 1
KIND_PROMPT = 2
KIND_NEW_GAME = 3
KIND_CONTINUE = 4
KIND_LIST_END = 5
KIND_EX_ROW = 6
KIND_CURSOR = 7
NODE_SIZES = {
    KIND_TITLE_LINE: (128, 20),
    KIND_PROMPT: (96, 12),
    KIND_NEW_GAME: (72, 12),
    KIND_CONTINUE: (72, 12),
    KIND_LIST_END: (72, 12),
    KIND_EX_ROW: (84, 24),  # the rolled blend unrolls exactly 84 x 24
    KIND_CURSOR: (12, 12),
}

# The rows of the list, by the cursor's y.
ROW_EX, ROW_NEW_GAME, ROW_CONTINUE, ROW_LAST = 140, 160, 180, 200

# Presets by image index: (x, y, parameter). A node is made 16 pixels above
# its y and slides into place while its fade step runs from -16 to 0; the
# parameter is the step at which its callback runs.
#  - title line: its callback makes the press-Start prompt half way in (-8;
#    at 0 it would run again on every frame the line rests);
#  - list end: y 180 and parameter 0, so its callback (the list is ready)
#    runs once, when it settles;
#  - EX row: only x counts (its y follows its unrolling);
#  - cursor on the new-game row.
# Every image keeps to columns 96-223 and rows 32-211 whatever it does (the
# fades slide 16 rows, the last row moves to 200, the EX row unrolls from row
# 80), so the area the title redraws a frame stays within its 81920-byte
# overlay (128 x 180 x 3 = 69120) and inside the picture's rows 20-223.
PRESETS = (
    (0, PICTURE_TOP, 0),           # 0 picture
    (96, 48, -8),                  # 1 title line
    (112, 128, 0),                 # 2 press-Start prompt
    (124, ROW_NEW_GAME, 0),        # 3 new game
    (124, ROW_CONTINUE, 0),        # 4 continue
    (124, ROW_CONTINUE, 0),        # 5 last row, the list end
    (118, ROW_EX, 0),              # 6 EX row
    (104, ROW_NEW_GAME, 0),        # 7 cursor
    (0, 0, 0),                     # 8 logo
)
OVERLAY_BYTES = 81920
NODE_COLUMNS = (96, 224)  # end exclusive
NODE_ROWS = (32, 212)  # end exclusive

# The logo: one TIM of 4-bit pixels with a 16-colour palette at (0, 480),
# whose pixel block fills texture pages 24 and 25 (video memory x 512-639 in
# 16-bit units, rows 256-335): at 4 bits a pixel one page is 256 pixels wide,
# enough for the 256 x 64 sprite from page 24; the 8 x 80 sprite takes page
# 25's first 8 columns. Both sprites sample their page from (0, 0).
LOGO_PALETTE_AT = (0, 480)
LOGO_PAGES = (24, 25)
LOGO_PIXELS_AT = (512, 256)
LOGO_UNITS_WIDE = 128   # two pages of 64 units
LOGO_ROWS = 80
LOGO_SPRITES = ((32, 88, 256, 64, 24), (284, 80, 8, 80, 25))  # screen x, y, width, height, page
TIM_MAGIC = 0x10
TIM_4BIT_WITH_PALETTE = 0x08


def _s16(v):
    return struct.pack("<h", v)


def _s32(v):
    return struct.pack("<i", v)


def _u32(v):
    return struct.pack("<I", v)


def _image(width, height, pixels):
    assert width % 4 == 0 and len(pixels) == width * height * 3
    return bytes(16) + _s16(width * 3 // 2) + _s16(height) + bytes(pixels)


def picture_pixels():
    """The 320 x 204 title picture, 24-bit RGB: smooth ramps (red across, green
    down, blue along the diagonal), so a picture blended or filtered slightly
    differently still compares closely."""
    out = bytearray(PICTURE_WIDTH * PICTURE_HEIGHT * 3)
    at = 0
    for y in range(PICTURE_HEIGHT):
        g = 16 + y * 200 // (PICTURE_HEIGHT - 1)
        for x in range(PICTURE_WIDTH):
            out[at] = 24 + x * 200 // (PICTURE_WIDTH - 1)
            out[at + 1] = g
            out[at + 2] = 40 + (x + 2 * y) * 160 // (PICTURE_WIDTH - 1 + 2 * (PICTURE_HEIGHT - 1))
            at += 3
    return bytes(out)


def _transparent(kind, group, y):
    """Whether the 4-pixel group `group` of row `y` of image `kind` is left
    out (12 zero bytes: three zero words, which the blends skip). The EX row
    keeps its bottom 4 rows empty, so unrolled at row 140 it leaves the
    new-game row under it alone; the cursor is a small triangle."""
    if kind == KIND_EX_ROW:
        return y >= 20 or (group + y // 4) % 5 == 4
    if kind == KIND_CURSOR:
        return group * 4 > min(y, 11 - y) * 2
    return (group + y // 3 + kind) % 5 == 0


def node_pixels(kind):
    """The 24-bit pixels of node image `kind` (1-7): a bright colour of the
    kind's own, shaded along the row, with groups of 4 pixels left empty."""
    width, height = NODE_SIZES[kind]
    base = ((255, 240, 160), (240, 240, 255), (255, 200, 120), (160, 255, 200), (200, 180, 255),
            (255, 160, 220), (255, 255, 96))[kind - 1]
    out = bytearray(width * height * 3)
    for y in range(height):
        for x in range(width):
            if _transparent(kind, x // 4, y):
                continue
            shade = 150 + 105 * (x + y) // (width + height - 2)
            at = 3 * (y * width + x)
            for c in range(3):
                out[at + c] = max(1, base[c] * shade // 255)
    return bytes(out)


def _tim_block(x, y, w, h, data):
    assert len(data) == w * h * 2
    return _u32(12 + len(data)) + struct.pack("<HHHH", x, y, w, h) + data


def logo_palette():
    """16 colours (15-bit): 0 transparent black, then a blue-to-white ramp."""
    colours = [0]
    for i in range(1, 16):
        r = 2 * i
        g = 4 + (27 * i) // 15
        b = 31
        colours.append(r | g << 5 | b << 10)
    return colours


def logo_indices():
    """The logo's palette indices, LOGO_ROWS rows of LOGO_UNITS_WIDE x 4
    pixels: in page 24 a word-mark of bars and a rising ramp in the
    256 x 64 sprite's area, in page 25 an 8-pixel pillar over 80 rows; the
    rest of both pages a faint pattern."""
    width = LOGO_UNITS_WIDE * 4
    rows = []
    for y in range(LOGO_ROWS):
        row = bytearray(width)
        for x in range(width):
            if x < 256 and y < 64:
                bar = (x // 16) % 2 == 0 and 8 <= y < 56
                row[x] = (15 if bar else 1 + (x * 14) // 255) if (x % 32) < 28 else 0
            elif 256 <= x < 264:
                row[x] = 4 + (y * 11) // (LOGO_ROWS - 1)
            else:
                row[x] = (x + y) % 3
        rows.append(bytes(row))
    return rows


def logo_tim():
    """The logo TIM: 8-byte header, palette block, pixel block (each block a
    4-byte length, a RECT and its data)."""
    palette = b"".join(struct.pack("<H", c) for c in logo_palette())
    data = bytearray()
    for row in logo_indices():
        for x in range(0, len(row), 2):
            data.append(row[x] | row[x + 1] << 4)
    return (_u32(TIM_MAGIC) + _u32(TIM_4BIT_WITH_PALETTE)
            + _tim_block(LOGO_PALETTE_AT[0], LOGO_PALETTE_AT[1], 16, 1, palette)
            + _tim_block(LOGO_PIXELS_AT[0], LOGO_PIXELS_AT[1], LOGO_UNITS_WIDE, LOGO_ROWS, bytes(data)))


def image(index):
    """Image `index` as stored: 0 the picture, 1-7 the node images, 8 the logo TIM."""
    if index == 0:
        return _image(PICTURE_WIDTH, PICTURE_HEIGHT, picture_pixels())
    if 1 <= index <= 7:
        width, height = NODE_SIZES[index]
        return _image(width, height, node_pixels(index))
    if index == 8:
        return logo_tim()
    raise ValueError("no title image %d" % index)


def preset(index):
    """(x, y, parameter) of image `index`."""
    return PRESETS[index]


def image_offsets():
    """The offsets of images 0-8 from TITLE_DATA_BASE, as title_block() lays them out."""
    offsets, at = [], 64  # the images follow the offset table, word-aligned
    for i in range(IMAGE_COUNT):
        offsets.append(at)
        at += len(image(i))
        at += -at % 4
    assert at <= PRESET_TABLE, "the title images run into the preset table"
    return offsets


def title_block():
    """The bytes of range 70: zeros up to the title data, the offsets, the
    images and the preset table."""
    offsets = image_offsets()
    block = bytearray(TITLE_DATA_BASE + PRESET_TABLE + IMAGE_COUNT * PRESET_BYTES)
    base = TITLE_DATA_BASE
    for i, offset in enumerate(offsets):
        block[base + IMAGE_OFFSETS + 4 * i:base + IMAGE_OFFSETS + 4 * i + 4] = _s32(offset)
        data = image(i)
        block[base + offset:base + offset + len(data)] = data
    for i, (x, y, parameter) in enumerate(PRESETS):
        at = base + PRESET_TABLE + PRESET_BYTES * i
        block[at:at + PRESET_BYTES] = _s32(x) + _s32(y) + _s32(parameter)
    assert len(block) <= MAX_BLOCK_BYTES
    return bytes(block)
