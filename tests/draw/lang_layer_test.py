#!/usr/bin/python3
"""Language packs through the text layer. Three packs are written with
tools/vnlang.py: Arabic (its presentation forms drawn from DejaVu Sans as
letters without a code), Hebrew (letters without a code, same font) and CJK
(glyph cells from the WenQuanYi bitmap font). lang_layer_driver puts each in
use with the language mod's own handlers, uploads a font picture through the
game's TIM loader, prints the pack's system texts through the print layer,
walks the ordering table and draws the letters with the software rasterizer.

Expected here, independently of the layer: fribidi's visual order and
shaped forms of each logical text; then, letter by letter in that order, the
quad drawn at the pen (which moves by the pack's widths, or by the menu
metrics for the game's own letters) and, in video memory at the quad's
(u, v), the 12 x 12 cell holding the pack's picture of that letter.

The glyph cache: 200 different CJK glyphs in one frame draw 191 of them from
the free cells of the font page and "?" for the other 9, with one log line;
the next frame, printing the first 191 again, uploads nothing.

A missing fribidi or font fails the test.

Usage: lang_layer_test.py --driver PATH [--keep DIR]
"""

import argparse
import importlib.util
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.normpath(os.path.join(HERE, "..", "..", "tools", "vnlang.py"))
FRIBIDI = "/usr/bin/fribidi"

COLUMNS = 21  # cells per row of the font page
CELL = 12
FONT_UNIT_X = 320  # the font page's place in video memory (16-bit units)
QUESTION = 44  # game code and cell of "?"
SPACE = 15
FREE_CELLS = range(250, 441)  # cells the cache may use: empty in the page below
SYSTEM_TEXT = 5  # the first system text the packs replace
MENU_TOP, DIALOGUE_TOP, DIALOGUE_RIGHT = 4, 112, 300  # where the texts are printed

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def load_vnlang():
    spec = importlib.util.spec_from_file_location("vnlang", TOOL)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


vnlang = load_vnlang()


# -- the font page the game uploads -----------------------------------------


def game_cell(code):
    """The game's picture of font code 0 to 76: ink, shadow and clear pixels
    that differ from code to code."""
    pic = []
    for y in range(CELL):
        for x in range(CELL):
            h = (x * 7 + y * 13 + code * 5) % 11
            pic.append(1 if h < 3 else (2 if (x + y + code) % 7 == 0 else 0))
    return pic


def page_bytes():
    """The 256 x 256 4-bit page: the game's 77 letters, every other cell
    empty (so cells 250 to 440 are all free for the cache)."""
    page = bytearray(128 * 256)
    for code in range(77):
        pic = game_cell(code)
        px, py = (code % COLUMNS) * CELL, (code // COLUMNS) * CELL
        for y in range(CELL):
            for x in range(CELL):
                v = pic[y * CELL + x]
                i = (py + y) * 128 + (px + x) // 2
                page[i] |= v << (4 * ((px + x) % 2))
    return bytes(page)


def font_tim():
    """A 4-bit TIM: colour table at (320, 252), image 64 x 256 units at (320, 0)."""
    clut = b"".join(struct.pack("<H", (i * 0x0421) & 0x7FFF) for i in range(16))
    out = struct.pack("<II", 0x10, 0x08)
    out += struct.pack("<IHHHH", 12 + len(clut), 320, 252, 16, 1) + clut
    image = page_bytes()
    out += struct.pack("<IHHHH", 12 + len(image), 320, 0, 64, 256) + image
    return out


def unpack_picture(pic72):
    """A 72-byte cell picture (two pixels a byte, even column low) as 144 values."""
    out = []
    for y in range(CELL):
        for x in range(CELL):
            b = pic72[y * 6 + x // 2]
            out.append(b & 15 if x % 2 == 0 else b >> 4)
    return out


def vram_cell(vram, cell):
    """The 144 texels of a font cell as video memory holds them."""
    px, py = (cell % COLUMNS) * CELL, (cell // COLUMNS) * CELL
    out = []
    for y in range(CELL):
        row = (py + y) * 2048 + FONT_UNIT_X * 2
        for x in range(CELL):
            b = vram[row + (px + x) // 2]
            out.append(b & 15 if (px + x) % 2 == 0 else b >> 4)
    return out


# -- the menu metrics of the test resident pack (tests/draw/print_pack.h) ----


def menu_metric(code):
    return (4 + code % 8) << 4 | code % 3


# -- fribidi -------------------------------------------------------------------


def fribidi(lines, rtl):
    """fribidi's visual strings and visual-to-logical maps of the lines."""
    if not os.access(FRIBIDI, os.X_OK):
        raise SystemExit("lang_layer_test: %s is missing (Debian: libfribidi-bin)" % FRIBIDI)
    base = ["--rtl"] if rtl else ["--ltr"]
    text = "".join(line + "\n" for line in lines).encode("utf-8")
    vis = subprocess.run([FRIBIDI, "--nopad", "--nobreak", "--charset", "UTF-8"] + base, input=text,
                         capture_output=True, check=True).stdout.decode("utf-8").split("\n")
    maps = subprocess.run([FRIBIDI, "--nopad", "--nobreak", "--charset", "UTF-8", "--novisual", "--vtol"] + base,
                          input=text, capture_output=True, check=True).stdout.decode("utf-8").split("\n")
    out = []
    for i in range(len(lines)):
        out.append((vis[i], [int(t) for t in maps[i].split()]))
    return out


def visual_letters(visual, vtol):
    """fribidi's visual letters without the combining marks (the layer drops
    them) and without the placeholder fribidi leaves where a lam-alef
    ligature took in its alef, each with its rank in logical order among the
    letters kept."""
    kept = [(ch, vtol[i]) for i, ch in enumerate(visual)
            if ch != "\ufeff" and unicodedata.category(ch) != "Mn"]
    ranks = {lo: r for r, lo in enumerate(sorted(lo for _, lo in kept))}
    return [(ord(ch), ranks[lo]) for ch, lo in kept]


def joins_next(cp):
    """Whether a shaped Arabic form connects to the letter after it in
    logical order (its initial and medial forms, the tatweel)."""
    if cp == 0x0640:
        return True
    name = unicodedata.name(chr(cp), "")
    return "INITIAL FORM" in name or "MEDIAL FORM" in name


def is_arabic_form(cp):
    return 0xFB50 <= cp <= 0xFDFF or 0xFE70 <= cp <= 0xFEFC or cp == 0x0640


# -- packs -----------------------------------------------------------------------


def stretch_entry(n):
    return "f1c6%02x%02xff" % (n // 240, n % 240)


def glyph_bytes(g):
    return "f1c5%02x%02x" % (g // 240, g % 240)


# The game's dialogue advances by font code.
DIALOGUE_ADVANCES = ([7] * 11 + [6, 6, 8, 11, 14]
                     + [9, 8, 7, 8, 7, 7, 8, 9, 6, 7, 9, 8, 11, 9, 7, 8, 7, 9, 7, 7, 9, 9, 11, 7, 9, 7]
                     + [9, 4, 7, 6, 4, 4]
                     + [8, 8, 7, 7, 7, 7, 8, 9, 5, 4, 8, 5, 11, 9, 7, 8, 8, 7, 6, 5, 9, 9, 11, 7, 9, 6]
                     + [4, 4, 7])

# The game's letters by font code (none at 12 and 13).
GAME_LETTERS = "0123456789+-\0\0% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'.abcdefghijklmnopqrstuvwxyz:,/"
GAME_CODES = {c: i for i, c in enumerate(GAME_LETTERS) if c != "\0"}


class Expected:
    """What one letter of a pack should look like: its picture (144 values),
    the first column of the quad in its cell, the quad's width, its x offset
    from the pen and its advance."""

    def __init__(self, picture, first, width, xoff, advance, mod_glyph):
        self.picture, self.first, self.width = picture, first, width
        self.xoff, self.advance, self.mod_glyph = xoff, advance, mod_glyph


def game_letter(cp, menu):
    """A letter the game's font has: in menus from the menu metrics, in
    dialogue a whole cell advancing by the game's dialogue spacing."""
    code = GAME_CODES[chr(cp)]
    if not menu:
        return Expected(game_cell(code), 0, CELL, 0, DIALOGUE_ADVANCES[code], False)
    m = menu_metric(code)
    xoff = 1 if code < 10 or code == SPACE else 0  # digits and the space sit one pixel in
    return Expected(game_cell(code), m & 15, m >> 4, xoff, xoff + (m >> 4) + 1, False)


def extra_letter(cp, menu):
    """A letter without a code drawn from DejaVu Sans: Arabic forms are cut
    to their ink; other letters advance by the record's advance, in menus
    one more and as wide as that advance."""
    pic, adv = vnlang.font_glyph("dejavu", cp)
    values = unpack_picture(pic)
    if is_arabic_form(cp):
        ink = [x for y in range(CELL) for x in range(CELL) if values[y * CELL + x] == 1]
        first = min(ink)
        width = min(max(ink) - first + 2, CELL - first)
        return Expected(values, first, width, 0, width + 1, True)
    advance = max(1, min(15, adv))
    if not menu:
        return Expected(values, 0, CELL, 0, advance, True)
    return Expected(values, 0, min(advance, CELL), 0, advance + 1, True)


def rtl_pack(lang, name, texts):
    """A pack whose system texts are stretches of the given logical texts,
    with a letter record for every form fribidi shows."""
    shaped = fribidi(texts, True)
    letters = sorted({cp for vis, vtol in shaped for cp, _ in visual_letters(vis, vtol) if cp > 0x7F})
    spec = {"kind": "text", "version": 4, "lang": lang, "name": name,
            "entries": [{"key": "sys/%03u" % (SYSTEM_TEXT + i), "text": stretch_entry(i)} for i in range(len(texts))],
            "stretches": [[ord(c) for c in t] for t in texts],
            "letters": [{"cp": cp, "code": 0, "kind": "picture", "font": "dejavu"} for cp in letters]}
    expected = {menu: {cp: extra_letter(cp, menu) for cp in letters} for menu in (True, False)}
    lines = []
    for vis, vtol in shaped:
        lines.append(visual_letters(vis, vtol))
    return spec, lines, expected


def cjk_pack(words_packed, words_stretched):
    """200 glyph cells from the WenQuanYi font: the letters of the words and
    the first other letters the font has from U+4E00 on."""
    freetype, face = vnlang.font_face("wqy")
    chosen = {ord(c) for w in words_packed + words_stretched for c in w}
    cp = 0x4E00
    while len(chosen) < 200:
        if face.get_char_index(cp):
            chosen.add(cp)
        cp += 1
    glyphs = sorted(chosen)
    widths = [9 + i % 4 for i in range(len(glyphs))]
    number = {c: i for i, c in enumerate(glyphs)}
    entries = []
    for i, w in enumerate(words_packed):
        entries.append({"key": "sys/%03u" % (SYSTEM_TEXT + i),
                        "text": "".join(glyph_bytes(number[ord(c)]) for c in w) + "ff"})
    base = SYSTEM_TEXT + len(words_packed)
    for i, w in enumerate(words_stretched):
        entries.append({"key": "sys/%03u" % (base + i), "text": stretch_entry(i)})
    spec = {"kind": "text", "version": 4, "lang": "zh", "name": "Zhongwen", "entries": entries,
            "glyphs": glyphs, "glyph_font": "wqy", "widths": widths,
            "stretches": [[ord(c) for c in w] for w in words_stretched]}
    pictures = [unpack_picture(vnlang.font_glyph("wqy", c)[0]) for c in glyphs]
    return spec, glyphs, widths, pictures


# -- running the driver ----------------------------------------------------------


class Run:
    def __init__(self, report, vram, log):
        self.frames = [[]]
        for line in report.splitlines():
            t = line.split()
            if t[0] == "frame":
                self.frames.append([])
            elif t[0] == "load":
                self.frames[-1].append(("load",) + tuple(int(v) for v in t[1:]))
            elif t[0] == "sprite":
                self.frames[-1].append(("sprite",) + tuple(int(v) for v in t[1:]))
        self.vram = vram
        self.log = [l[len("[mods] vn_lang: "):] for l in log.splitlines() if l.startswith("[mods] vn_lang: ")]

    def sprites(self, frame):
        return [e[1:] for e in self.frames[frame] if e[0] == "sprite"]

    def loads(self, frame):
        return [e[1:] for e in self.frames[frame] if e[0] == "load"]


def drive(driver, work, name, pack, script):
    tim = os.path.join(work, "font.tim")
    if not os.path.exists(tim):
        with open(tim, "wb") as f:
            f.write(font_tim())
    sp = os.path.join(work, name + ".script")
    with open(sp, "w") as f:
        f.write("\n".join(script) + "\n")
    vram, report = os.path.join(work, name + ".vram"), os.path.join(work, name + ".report")
    p = subprocess.run([driver, pack, tim, sp, vram, report], capture_output=True)
    err = p.stderr.decode("utf-8", "replace")
    if p.returncode != 0:
        raise SystemExit("lang_layer_test: the driver failed on %s (%d):\n%s" % (name, p.returncode, err))
    with open(vram, "rb") as f:
        v = f.read()
    with open(report) as f:
        r = f.read()
    return Run(r, v, err)


# -- checks ----------------------------------------------------------------------


def check_sprite(run, what, s, exp, pen, y):
    """One quad against its expected letter at the pen and line top y;
    returns the cell it is drawn from."""
    x, sy, u, v, w, h, tw, th, clut, tpage = s
    check(x == pen + exp.xoff, "%s: x %d, expected %d (pen %d)" % (what, x, pen + exp.xoff, pen))
    check(sy == y, "%s: y %d, expected %d" % (what, sy, y))
    check(w == exp.width and tw == exp.width, "%s: width %d (texture %d), expected %d" % (what, w, tw, exp.width))
    check(h == CELL and th == CELL, "%s: height %d (texture %d), expected 12" % (what, h, th))
    check(tpage & 0x1F == FONT_UNIT_X // 64 and (tpage >> 7) & 3 == 0,
          "%s: texture page %04X is not the 4-bit page at (320, 0)" % (what, tpage))
    check(v % CELL == 0 and u % CELL == exp.first,
          "%s: (u, v) (%d, %d) is not column %d of a cell" % (what, u, v, exp.first))
    cell = (v // CELL) * COLUMNS + u // CELL
    got = vram_cell(run.vram, cell)
    check(got == exp.picture, "%s: cell %d at (%d, %d) does not hold the expected picture" % (what, cell, u, v))
    return cell


def advances(letters, joined):
    """The pen advance of each letter in visual order: (code point, rank in
    logical order, Expected)."""
    out = []
    for i, (cp, rank, exp) in enumerate(letters):
        advance = exp.advance
        if joined and i + 1 < len(letters):
            ncp, nrank, nexp = letters[i + 1]
            # A joined pair of mod glyphs touches: the right letter's cell
            # starts on the left letter's last column.
            if nrank + 1 == rank and exp.mod_glyph and nexp.mod_glyph and joins_next(ncp):
                advance = min(advance, exp.xoff + exp.width - 1 - nexp.xoff)
        out.append(advance)
    return out


def check_line(run, what, sprites, letters, start, y, joined):
    """The quads of one printed text against its letters in visual order,
    the first at pen `start`."""
    if not check(len(sprites) == len(letters),
                 "%s: %d quads for %d letters" % (what, len(sprites), len(letters))):
        return
    pen = start
    for i, (s, (cp, rank, exp), advance) in enumerate(zip(sprites, letters, advances(letters, joined))):
        check_sprite(run, "%s letter %d U+%04X" % (what, i, cp), s, exp, pen, y)
        pen += advance


def rtl_case(driver, work, lang, name, texts, log_lines):
    spec, lines, expected = rtl_pack(lang, name, texts)
    spec["out"] = lang + ".vnlang"
    build(work, [spec])
    # Each text in menus from the cursor, then in dialogue right-aligned.
    script = []
    for i in range(len(texts)):
        script += ["cursor 8 %d" % (MENU_TOP + 14 * i), "textid %d" % (SYSTEM_TEXT + i)]
    for i in range(len(texts)):
        script += ["dialogue %d %d %d" % (DIALOGUE_RIGHT, DIALOGUE_TOP + 14 * i, SYSTEM_TEXT + i)]
    run = drive(driver, work, lang, os.path.join(work, spec["out"]), script)
    sprites = run.sprites(-1)
    at = 0
    for menu in (True, False):
        for i, line in enumerate(lines):
            letters = [(cp, rank, expected[menu][cp] if cp > 0x7F else game_letter(cp, menu)) for cp, rank in line]
            what = "%s %s text %d" % (lang, "menu" if menu else "dialogue", i)
            if menu:
                start, y = 8, MENU_TOP + 14 * i + 1
            else:
                start, y = DIALOGUE_RIGHT - sum(advances(letters, lang == "ar")), DIALOGUE_TOP + 14 * i
            check_line(run, what, sprites[at:at + len(letters)], letters, start, y, lang == "ar")
            at += len(letters)
    check(at == len(sprites), "%s: %d quads drawn, %d letters printed" % (lang, len(sprites), at))
    for want in log_lines:
        check(run.log.count(want) == 1, "%s: log line %r once, log: %r" % (lang, want, run.log))
    # Once per pack, and per style for the letters without a code.
    for part in ("'s stretches in use (first: 0, ", "'s letters with no code in use in menus ",
                 "'s letters with no code in use in dialogue "):
        check(sum(1 for l in run.log if part in l) == 1, "%s: %r not logged once: %r" % (lang, part, run.log))
    check(not any("showing ?" in l or "it shows '?'" in l for l in run.log),
          "%s: a letter showed '?': %r" % (lang, run.log))
    check_game_cells(run, lang)


def check_game_cells(run, what):
    """The upload reached video memory: the game's letters are in their cells."""
    for code in range(77):
        if not check(vram_cell(run.vram, code) == game_cell(code),
                     "%s: game cell %d not in video memory" % (what, code)):
            return


def cjk_case(driver, work):
    packed, stretched = ["你好世界"], ["中文字体"]
    spec, glyphs, widths, pictures = cjk_pack(packed, stretched)
    spec["out"] = "zh.vnlang"
    build(work, [spec])
    pack = os.path.join(work, spec["out"])
    number = {c: i for i, c in enumerate(glyphs)}

    # The system texts in menus and in dialogue: left to right as fribidi
    # keeps them, packed glyphs 12 apart, code points by the pack's widths.
    texts = len(packed) + len(stretched)
    script = []
    for i in range(texts):
        script += ["cursor 8 %d" % (MENU_TOP + 14 * i), "textid %d" % (SYSTEM_TEXT + i)]
    for i in range(texts):
        script += ["dialogue 8 %d %d" % (DIALOGUE_TOP + 14 * i, SYSTEM_TEXT + i)]
    run = drive(driver, work, "zh", pack, script)
    sprites = run.sprites(-1)
    shaped = fribidi(packed + stretched, False)
    at = 0
    for menu in (True, False):
        for i, (vis, vtol) in enumerate(shaped):
            check(vtol == list(range(len(vis))), "zh text %d: fribidi reordered %r" % (i, vis))
            letters = []
            for cp, rank in visual_letters(vis, vtol):
                g = number[cp]
                advance = 12 if i < len(packed) else widths[g]
                letters.append((cp, rank, Expected(pictures[g], 0, CELL, 0, advance, True)))
            y = MENU_TOP + 14 * i + 1 if menu else DIALOGUE_TOP + 14 * i
            check_line(run, "zh %s text %d" % ("menu" if menu else "dialogue", i), sprites[at:at + len(letters)],
                       letters, 8, y, False)
            at += len(letters)
    check(at == len(sprites), "zh: %d quads drawn, %d letters printed" % (len(sprites), at))
    check(not any("?" in l for l in run.log), "zh: a letter showed '?': %r" % run.log)
    check_game_cells(run, "zh")

    # 200 different glyphs in one frame, 20 to a row, then the first 191
    # again in the next frame.
    def rows(count):
        out = []
        for r in range(0, count, 20):
            glyphs = "".join(glyph_bytes(g) for g in range(r, min(r + 20, count)))
            out += ["cursor 0 %d" % (r // 20 * 14), "raw " + glyphs]
        return out

    run = drive(driver, work, "zh-cache", pack, rows(200) + ["frame"] + rows(191) + ["frame"])
    first, second = run.sprites(1), run.sprites(2)
    if check(len(first) == 200 and len(second) == 191,
             "cache: %d and %d quads drawn, expected 200 and 191" % (len(first), len(second))):
        cells = []
        for g, s in enumerate(first):
            exp = Expected(pictures[g] if g < 191 else game_cell(QUESTION), 0, CELL, 0, 12, True)
            x = (g % 20) * 12
            cells.append(check_sprite(run, "cache glyph %d" % g, s, exp, x, (g // 20) * 14 + 1))
        check(sorted(cells[:191]) == list(FREE_CELLS), "cache: the 191 glyphs are not in the 191 free cells")
        check(cells[191:] == [QUESTION] * 9, "cache: the last 9 glyphs are not '?': %r" % cells[191:])
        check([s[2:4] for s in second] == [s[2:4] for s in first[:191]],
              "cache: the second frame draws the glyphs from other cells")
    uploads = run.loads(1)
    check(sorted(uploads) == sorted((FONT_UNIT_X + (c % COLUMNS) * 3, (c // COLUMNS) * CELL, 3, CELL)
                                    for c in FREE_CELLS),
          "cache: the first frame's uploads are not one per free cell: %r" % uploads)
    check(run.loads(2) == [], "cache: the second frame uploaded %r" % run.loads(2))
    want = "CJK glyph cache unavailable/full (191 eligible cells); showing ?"
    check(sum(1 for l in run.log if "unavailable/full" in l) == 1 and run.log.count(want) == 1,
          "cache: expected the log line %r once, log: %r" % (want, run.log))


# The texts: words, a combining mark, a lam-alef, digits with separators, a
# percent sign, Latin letters and spaces at either end.
ARABIC = ["سلام عليكم", "كتاب جديد", "الكتاب رقم 12 لأن", "سَلام", "رقم 1,000 و 50%", "عربي ABC 12"]
HEBREW = ["שלום עולם", "שנה 2024 טובה", "שלום ABC עולם 3.5", "ABC 123 שלום", " שלום ", "שלום 12:30", "שָׁלוֹם"]


def build(work, specs):
    path = os.path.join(work, "spec.json")
    with open(path, "w") as f:
        json.dump(specs, f)
    subprocess.run(["/usr/bin/python3", TOOL, "batch", path, work], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--keep")
    args = ap.parse_args()
    for font in ("dejavu", "wqy"):
        if not os.path.exists(vnlang.font_path(font)):
            raise SystemExit("lang_layer_test: the font %s is missing (tools/install-deps.sh)" % vnlang.font_path(font))
    work = args.keep or tempfile.mkdtemp(prefix="lang-layer-")
    os.makedirs(work, exist_ok=True)
    try:
        rtl_case(args.driver, work, "ar", "Arabiya", ARABIC, ["text: Arabiya (ar) reads right to left (ar)"])
        rtl_case(args.driver, work, "he", "Ivrit", HEBREW, ["text: Ivrit (he) reads right to left (he)"])
        cjk_case(args.driver, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("lang layer: Arabic, Hebrew and CJK texts and the glyph cache match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
