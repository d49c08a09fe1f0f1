#!/usr/bin/env python3
"""An independent model of the language mod's letter composition: the
built-in Latin letters, composed letter records and their widths, over a
synthetic game font drawn here from DejaVu Sans Mono.

  lang_letters_model.py latin
      line 1: the synthetic font page (128 x 256 bytes, 4-bit, even column in
              the low nibble) in hex, the game's 77 letters in cells 0 to 76;
      line 2: the 78 dialogue advances in hex; line 3: 241 menu metrics in hex;
      then one line per built-in letter, codes 77 to 187:
      "code cell advance metric", cell being 144 pixel values in hex.

  lang_letters_model.py records < lines
      Each input line is one 80-byte letter record in hex. Each output line is
      "cell advance metric" for it, composed against the same synthetic page.
"""
import sys
import unicodedata

import freetype
import numpy as np

MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

# The game's letters by code 0 to 76 (None: no letter).
GAME = list("0123456789+-") + [None, None] + list("% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'.abcdefghijklmnopqrstuvwxyz:,/")
assert len(GAME) == 77

# The marks: (fixed rows, anchor, points).
MARKS = {
    "none": (0, 0, []),
    "acute": (0, 0, [(1, 0), (0, 1)]),
    "apostrophe": (1, 2, [(1, 1), (1, 2)]),
    "breve": (0, 0, [(-2, 0), (1, 0), (-1, 1), (0, 1)]),
    "caron": (0, 0, [(-1, 0), (1, 0), (0, 1)]),
    "cedilla": (1, 0, [(0, 9), (-1, 10)]),
    "circumflex": (0, 0, [(0, 0), (-1, 1), (1, 1)]),
    "diaeresis": (0, 0, [(-1, 1), (1, 1)]),
    "dot": (0, 0, [(0, 1)]),
    "double acute": (0, 0, [(0, 0), (2, 0), (-1, 1), (1, 1)]),
    "grave": (0, 0, [(-1, 0), (0, 1)]),
    "ogonek": (1, 2, [(0, 9), (1, 10)]),
    "ring": (0, 0, [(0, 0), (1, 0), (0, 1), (1, 1)]),
    "stroke": (1, 3, [(-2, 6), (-1, 6), (1, 5), (2, 4)]),
    "tilde": (0, 0, [(-1, 0), (0, 0), (2, 0), (-2, 1), (0, 1), (1, 1)]),
    "slash": (0, 0, []),
}
COMBINING = {0x300: "grave", 0x301: "acute", 0x302: "circumflex", 0x303: "tilde", 0x306: "breve",
             0x307: "dot", 0x308: "diaeresis", 0x30A: "ring", 0x30B: "double acute", 0x30C: "caron",
             0x327: "cedilla", 0x328: "ogonek"}
# Pictures: rows top to bottom, bit x is column x + 1.
ART = {
    0xDF: "0 6 9 9 5 9 11 11 D 0 0 0", 0xE6: "0 0 0 36 48 7E 9 49 36 0 0 0",
    0xC6: "0 7C A A 79 F 9 9 79 0 0 0", 0x153: "0 0 0 36 49 79 9 49 36 0 0 0",
    0x152: "0 7E 9 9 79 9 9 9 7E 0 0 0", 0xAB: "0 0 0 0 A 5 A 0 0 0 0 0",
    0xBB: "0 0 0 0 5 A 5 0 0 0 0 0", 0x20AC: "0 0 1C 2 F 2 F 2 1C 0 0 0",
    0xB0: "0 2 5 2 0 0 0 0 0 0 0 0",
}
SMALL_ACCENTED = "àèìòùáéíóúýâêîôûäëïöüãõñåůçşąęćńśźżčěňřšžğőűłø"
EXTRA = "ÿŸďťĎŤıİ¿¡ßæÆœŒ«»€°"


def latin_letters():
    """(code, letter) for codes 77 to 187, from the code table's order."""
    letters = list(SMALL_ACCENTED) + list(SMALL_ACCENTED.upper()) + list(EXTRA)
    assert len(letters) == 111
    return [(77 + k, ch) for k, ch in enumerate(letters)]


def recipe(ch):
    """(base letter, mark name, clear top, turn, picture) of a built-in letter."""
    u = ord(ch)
    if u in ART:
        return None, "none", False, False, ART[u]
    special = {"ł": ("l", "stroke"), "Ł": ("L", "stroke"), "ø": ("o", "slash"), "Ø": ("O", "slash"),
               "ı": ("i", "none"), "¿": ("?", "none"), "¡": ("!", "none"), "ď": ("d", "apostrophe"),
               "ť": ("t", "apostrophe")}
    if ch in special:
        base, mark = special[ch]
    else:
        parts = unicodedata.decomposition(ch).split()
        base, mark = chr(int(parts[0], 16)), COMBINING[int(parts[1], 16)]
    return base, mark, base == "i", ch in "¿¡", None


def draw_game_font():
    """The synthetic game font: each letter thresholded from the mono font,
    on baseline row 9, with its shadow; and its advance and metric."""
    face = freetype.Face(MONO)
    face.set_pixel_sizes(0, 12)
    page = np.zeros((256, 256), np.uint8)
    advances = [0] * 78
    metrics = [0] * 241
    for code, ch in enumerate(GAME):
        if ch is None or ch == " ":
            advances[code] = 4 if ch == " " else 0
            continue
        face.load_char(ch, freetype.FT_LOAD_RENDER)
        bm = face.glyph.bitmap
        img = np.array(bm.buffer, np.uint8).reshape(bm.rows, bm.pitch)[:, :bm.width] >= 110
        cell = np.zeros((12, 12), np.uint8)
        for r in range(img.shape[0]):
            for c in range(img.shape[1]):
                y, x = 10 - face.glyph.bitmap_top + r, face.glyph.bitmap_left + c
                if img[r, c] and 0 <= y < 12 and 0 <= x < 12:
                    cell[y, x] = 1
        cell = shadowed(cell)
        cols = np.where((cell == 1).any(axis=0))[0]
        advances[code] = 3 + code % 10  # any widths, as long as they differ
        metrics[code] = (int(cols[-1] - cols[0] + 1) << 4 | int(cols[0])) if len(cols) else 0
        oy, ox = (code // 21) * 12, (code % 21) * 12
        page[oy:oy + 12, ox:ox + 12] = cell
    advances[77] = 5
    for code in range(77, 241):
        metrics[code] = (code * 37) & 0xFF  # whatever is there before the mod patches it
    return page, advances, metrics


def shadowed(cell):
    out = cell.copy()
    for y in range(11):
        for x in range(11):
            if cell[y, x] == 1 and out[y + 1, x + 1] == 0:
                out[y + 1, x + 1] = 2
    return out


def box(ink):
    ys, xs = np.nonzero(ink)
    return int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())


def turned(ink):
    x0, y0, x1, y1 = box(ink)
    out = np.zeros_like(ink)
    for y, x in zip(*np.nonzero(ink)):
        out[y0 + y1 - y, x0 + x1 - x] = 1
    return out


def squashed(ink):
    r = 5
    for cand in (5, 4, 6, 3, 7, 2):
        if (ink[cand] == ink[cand + 1]).all():
            r = cand
            break
    out = ink.copy()
    out[1:r + 1] = ink[0:r]
    out[0] = 0
    return out


def anchor(ink, kind):
    x0, _, x1, _ = box(ink)
    if kind == 1:
        return x0
    if kind == 2:
        return x1
    if kind == 3:
        return int(np.argmax(ink.sum(axis=0)))
    return (x0 + x1) // 2


def put_mark(cell, ink, fixed, kind, points, small):
    a = anchor(ink, kind)
    for dx, row in points:
        x, y = a + dx, row + (1 if small and not fixed else 0)
        if 0 <= x <= 11 and 0 <= y <= 11:
            cell[y, x] = 1


def slash(ink):
    x0, y0, x1, y1 = box(ink)
    a = max(y1 - y0, 1)
    for j in range(y1 - y0 + 1):
        ink[y1 - j, x0 + (a + 2 * j * (x1 - x0)) // (2 * a)] = 1


def base_ink(page, code):
    oy, ox = (code // 21) * 12, (code % 21) * 12
    return (page[oy:oy + 12, ox:ox + 12] == 1).astype(np.uint8)


def compose_latin(page, ch):
    base, mark, clear_top, turn, art = recipe(ch)
    if art is not None:
        ink = np.zeros((12, 12), np.uint8)
        for y, word in enumerate(art.split()):
            for x in range(11):
                if int(word, 16) >> x & 1:
                    ink[y, x + 1] = 1
        return shadowed(ink), None
    code = GAME.index(base)
    ink = base_ink(page, code)
    if clear_top:
        ink[0:3] = 0
    if turn and ink.any():
        ink = turned(ink)
    capital = base.isupper()
    fixed, kind, points = MARKS[mark]
    if mark not in ("none", "slash") and not fixed and capital:
        ink = squashed(ink)
    if ink.any():
        if mark == "slash":
            slash(ink)
        elif mark != "none":
            put_mark(ink, ink.copy(), fixed, kind, points, not capital)
    return shadowed(ink), code


def signed(byte):
    return byte - 256 if byte > 127 else byte


def compose_record(page, rec):
    if rec[6] == 0xFF:
        cell = np.zeros((12, 12), np.uint8)
        for i in range(72):
            cell[(2 * i) // 12, (2 * i) % 12] = rec[8 + i] & 15
            cell[(2 * i + 1) // 12, (2 * i + 1) % 12] = rec[8 + i] >> 4
        return cell
    flags = rec[7]
    ink = base_ink(page, rec[6])
    if flags & 1:
        ink[0:3] = 0
    if flags & 2 and ink.any():
        ink = turned(ink)
    capital = 16 <= rec[6] <= 41 or bool(flags & 4)
    marks = []
    for m in range(3):
        d = rec[8 + 19 * m: 8 + 19 * (m + 1)]
        pts = [(signed(d[3 + 2 * p]), signed(d[4 + 2 * p])) for p in range(min(d[0], 8))]
        marks.append((d[0], d[1], d[2], pts))
    if capital and any(n and not fixed for n, fixed, _, _ in marks):
        ink = squashed(ink)
    if ink.any():
        before = ink.copy()
        for n, fixed, kind, pts in marks:
            if n:
                put_mark(ink, before, fixed, kind, pts, not capital)
    return shadowed(ink)


def rightmost(cell):
    return int(np.nonzero((cell == 1).any(axis=0))[0].max())


def cell_hex(cell):
    return "".join("%x" % v for v in cell.flatten())


def page_hex(page):
    packed = (page[:, 0::2] & 15) | (page[:, 1::2] << 4)
    return packed.astype(np.uint8).tobytes().hex()


def main(argv):
    page, advances, metrics = draw_game_font()
    if argv[1:] == ["latin"]:
        print(page_hex(page))
        print(bytes(advances).hex())
        print(bytes(metrics).hex())
        for code, ch in latin_letters():
            cell, base = compose_latin(page, ch)
            if base is None:
                adv, met = rightmost(cell) + 2, (rightmost(cell) + 2) * 16
            else:
                adv, met = advances[base], metrics[base]
            print(code, cell_hex(cell), adv, met)
    elif argv[1:] == ["records"]:
        for line in sys.stdin:
            rec = bytes.fromhex(line.strip())
            cell = compose_record(page, rec)
            if rec[6] == 0xFF:
                adv, met = rec[5], rec[7] or rec[5] * 16
            else:
                b = metrics[rec[6]]
                adv, met = rec[5] + advances[rec[6]], min((b >> 4) + rec[5], 15) << 4 | (b & 15)
            print(cell_hex(cell), adv, met)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
