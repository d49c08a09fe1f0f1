#!/usr/bin/python3
"""The game's dialogue font picture: one 4-bit page of 21 x 21 cells of 12 x
12 pixels, cell c at x = (c % 21) * 12, y = (c // 21) * 12. The cells of the
game's letters (font codes 0 to 76) are drawn from DejaVu Sans Mono at 12
pixels through FreeType, one bit a pixel, with a shadow one pixel down and
right; every other cell stays empty, for the letters a language pack adds.
Pixel values: 0 clear, 1 ink, 2 shadow.

FreeType is reached through python3-freetype, which the system interpreter
carries; under another interpreter without it this file is run again under
the system one to draw the cells (the pictures are the same either way).

    dialogue_font.py        prints the cells' pixels (one line a cell)
"""
import functools
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import message  # noqa: E402  (the game's font codes)

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
SYSTEM_PYTHON = "/usr/bin/python3"
PIXEL_SIZE = 12
THRESHOLD = 100         # of FreeType's 0-255 coverage: this much or more is ink
BASELINE = 8            # the last row of a letter without descender: rows 9-11 hold descenders

CELL = 12
CELLS_ACROSS = 21
CELL_COUNT = 441        # 21 rows of 21 cells fill the 256 x 256 page
PAGE_SIZE = 256
LETTER_CODES = len(message.GAME_LETTERS)  # codes 0 to 76
CLEAR, INK, SHADOW = 0, 1, 2

# Video-memory places of the picture (in 16-bit units) and of its 16 colours.
IMAGE_AT, CLUT_AT = (320, 0), (320, 252)


def rgb15(r, g, b):
    return r | g << 5 | b << 10


# Entry 0 is transparent; a light ink over a dark shadow reads on any
# backdrop. The entries no pixel uses stay transparent.
CLUT = [0x0000, rgb15(29, 29, 28), rgb15(3, 3, 5)] + [0x0000] * 13


def add_shadow(cell):
    """`cell` (144 values, row by row) with every clear pixel one row down and
    one column right of an ink pixel turned to shadow; ink in the last row or
    column casts none (its shadow would fall in the next cell)."""
    out = list(cell)
    for y in range(CELL - 1):
        for x in range(CELL - 1):
            if cell[y * CELL + x] == INK and out[(y + 1) * CELL + x + 1] == CLEAR:
                out[(y + 1) * CELL + x + 1] = SHADOW
    return out


def place(ink, top):
    """The 144 one-bit values of a cell holding the rows `ink` (lists of 0/1,
    cropped to the ink) whose first row lies `top` rows above the baseline's
    next row. The ink starts in column 0 (the spacing table counts the
    advance from there) and sits on the baseline; rows outside the cell are
    lost (render_letter makes a letter low enough that none are)."""
    cell = [CLEAR] * (CELL * CELL)
    y = BASELINE + 1 - top
    for r, row in enumerate(ink):
        for x, bit in enumerate(row[:CELL]):
            if bit and 0 <= y + r < CELL:
                cell[(y + r) * CELL + x] = INK
    return cell


def render_letter(face, letter):
    """(ink rows cropped to the ink, rows of the crop above the baseline's
    next row). The font's ascenders and descenders together are a row more
    than the cell: a letter that would leave the cell is drawn a little
    lower (squeezed upright) until it fits."""
    import freetype
    lower = 1.0
    while True:
        face.set_transform(freetype.Matrix(0x10000, 0, 0, int(lower * 0x10000)), freetype.Vector(0, 0))
        face.load_char(letter, freetype.FT_LOAD_RENDER)
        bitmap = face.glyph.bitmap
        rows = [[1 if bitmap.buffer[r * bitmap.pitch + c] >= THRESHOLD else 0 for c in range(bitmap.width)]
                for r in range(bitmap.rows)]
        lit = [r for r, row in enumerate(rows) if any(row)]
        if not lit:
            return [], 0
        top = face.glyph.bitmap_top - lit[0]
        height = lit[-1] - lit[0] + 1
        if (top <= BASELINE + 1 and height - top <= CELL - BASELINE - 1) or lower < 0.5:
            break
        lower -= 0.02
    cols = [c for c in range(bitmap.width) if any(row[c] for row in rows)]
    return [row[cols[0]:cols[-1] + 1] for row in rows[lit[0]:lit[-1] + 1]], top


def draw_cells_here():
    """The 441 cells drawn in this interpreter (it must carry freetype)."""
    import freetype
    face = freetype.Face(FONT_FILE)
    face.set_pixel_sizes(0, PIXEL_SIZE)
    cells = []
    for code in range(CELL_COUNT):
        letter = message.GAME_LETTERS[code] if code < LETTER_CODES else "\0"
        if letter in ("\0", " "):
            cells.append([CLEAR] * (CELL * CELL))
            continue
        ink, top = render_letter(face, letter)
        cells.append(add_shadow(place(ink, top)))
    return cells


@functools.lru_cache(maxsize=None)
def cells():
    """The 441 cells (tuples of 144 pixel values, row by row)."""
    if not os.path.exists(FONT_FILE):
        raise SystemExit("the dialogue font is drawn from %s (package fonts-dejavu-core)" % FONT_FILE)
    try:
        import freetype  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON) or not os.access(SYSTEM_PYTHON,
                                                                                               os.X_OK):
            raise SystemExit("the dialogue font is drawn with FreeType (package python3-freetype for %s)"
                             % SYSTEM_PYTHON)
        drawn = subprocess.run([SYSTEM_PYTHON, os.path.abspath(__file__)], capture_output=True, text=True)
        if drawn.returncode != 0:
            raise SystemExit("drawing the dialogue font under %s failed:\n%s" % (SYSTEM_PYTHON, drawn.stderr))
        out = [tuple(int(ch) for ch in line) for line in drawn.stdout.split()]
        assert len(out) == CELL_COUNT and all(len(c) == CELL * CELL for c in out)
        return tuple(out)
    return tuple(tuple(c) for c in draw_cells_here())


def page_texels():
    """The picture's 256 rows of 256 pixel values."""
    rows = [[CLEAR] * PAGE_SIZE for _ in range(PAGE_SIZE)]
    for c, cell in enumerate(cells()):
        ox, oy = (c % CELLS_ACROSS) * CELL, (c // CELLS_ACROSS) * CELL
        for y in range(CELL):
            rows[oy + y][ox:ox + CELL] = cell[y * CELL:(y + 1) * CELL]
    return rows


if __name__ == "__main__":
    for cell in draw_cells_here():
        print("".join(str(v) for v in cell))
