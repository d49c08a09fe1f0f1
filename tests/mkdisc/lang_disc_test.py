#!/usr/bin/python3
"""The language mod on the demo disc, end to end in the headless program.

  lang_disc_test.py PROGRAM WORKDIR

Each run has a configuration home of its own, holding a pack in lang/ and a
selection file naming it, and dumps video memory a few frames into room 431,
after the field resources have uploaded the dialogue font:
- pack L in lang/ but no selection file: the font page at (320, 0) is the
  disc's own picture;
- pack L, whose texts use no code from 188 to 239: the disc's cells 0-76,
  the 111 built-in Latin letters composed into the empty cells 77-187 by an
  independent model (tests/modhost/lang_letters_model.py) from the disc's own
  page, and nothing in 188-239 or after;
- pack C, whose text uses codes 188-239: the same, and the 52 Cyrillic
  letters of tools/data/vn_cyrillic_letters.txt with their shadows in 188-239;
- pack L with a picture patch over the first image row of the status
  display's TIM (its archive sector and byte offset from tools/mkdisc): the
  dump is pack L's with the replacement pixels wherever that picture lies,
  and nothing else changed; the same patch with one byte of its CRC wrong
  leaves the dump exactly pack L's.
"""
import json
import os
import shutil
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modhost"))

from headless_run import build_disc, numpy_or_system_python, program_run_setup, title_command  # noqa: E402

np = numpy_or_system_python()

import dialogue_font  # noqa: E402
import gamedata  # noqa: E402
import hud  # noqa: E402
import lang_letters_model as model  # noqa: E402  (needs freetype, as the disc's font does)

VNLANG = os.path.join(ROOT, "tools", "vnlang.py")
CYRILLIC = os.path.join(ROOT, "tools", "data", "vn_cyrillic_letters.txt")
LIMIT = 10  # vertical blanks after the title: room 431's resources are loaded
VRAM_W, VRAM_H = 1024, 512
FONT_X, FONT_Y = dialogue_font.IMAGE_AT
PAGE = dialogue_font.PAGE_SIZE
CELL, ACROSS = dialogue_font.CELL, dialogue_font.CELLS_ACROSS
GAME_CODES = dialogue_font.LETTER_CODES  # 77
LATIN = range(77, 188)
CYRILLIC_CODES = range(188, 240)
SECTOR = 2048
PATCH_PIXELS = 16  # halfwords of the TIM image's first row replaced


def fail(message):
    raise SystemExit("lang_disc_test: " + message)


# --- the expected pictures ----------------------------------------------------


def unpack_page(words):
    """256 x 64 halfwords of a 4-bit page as 256 x 256 pixel values (the
    first pixel of a halfword in its low nibble)."""
    words = np.asarray(words, np.uint16)
    out = np.zeros((PAGE, PAGE), np.uint8)
    for k in range(4):
        out[:, k::4] = (words >> (4 * k)) & 15
    return out


def disc_page():
    """The disc's own font picture as it lies in video memory: its cells and
    the colour table in the row below them."""
    _, (x, y, w, h, data) = gamedata.dialogue_font_picture()
    assert (x, y, w, h) == (FONT_X, FONT_Y, PAGE // 4, PAGE)
    return unpack_page(np.frombuffer(data, "<u2").reshape(h, w))


def cell_box(code):
    oy, ox = (code // ACROSS) * CELL, (code % ACROSS) * CELL
    return slice(oy, oy + CELL), slice(ox, ox + CELL)


def cyrillic_cells():
    """{code: 12 x 12 cell} of the built-in Cyrillic letters: the listed rows
    (bit x is column x) with the shadow rule."""
    cells = {}
    with open(CYRILLIC, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            code, rows = int(words[0]), [int(w, 16) for w in words[2:14]]
            ink = np.array([[r >> x & 1 for x in range(CELL)] for r in rows], np.uint8)
            cells[code] = model.shadowed(ink)
    if sorted(cells) != list(CYRILLIC_CODES):
        fail("%s lists codes %s, not 188 to 239" % (CYRILLIC, sorted(cells)))
    return cells


def expected_page(cyrillic):
    page = disc_page()
    base = page.copy()
    for code, ch in model.latin_letters():
        assert not page[cell_box(code)].any(), "the disc's cell %d is not empty" % code
        page[cell_box(code)] = model.compose_latin(base, ch)[0]
    if cyrillic:
        for code, cell in cyrillic_cells().items():
            page[cell_box(code)] = cell
    return page


# --- the packs and the runs -----------------------------------------------------


def text_item(cyrillic):
    """A version 1 text file whose texts use a Latin letter (code 77) and,
    for pack C, codes 188 and 239."""
    first = "4d101112" + ("bcef" if cyrillic else "") + "ff"
    return {"base": "v1", "lang": "xc" if cyrillic else "xl", "name": "C" if cyrillic else "L",
            "entries": [{"key": "sys/001", "text": first}, {"key": "item/000", "text": "16174dff"}]}


def hud_patch():
    """(archive sector, byte offset, original bytes) of the status display
    TIM's first image row: the TIM's header, its colour-table block, then
    the image block's 12-byte header."""
    tim = hud.hud_tim()
    clut_block = int.from_bytes(tim[8:12], "little")
    offset = 8 + clut_block + 12
    image = gamedata.DataImage(gamedata.DEMO_ROOMS)
    data = image.bytes()
    sector = image.marks[gamedata.RANGE_HUD_TIM]
    at = sector * SECTOR
    if data[at:at + len(tim)] != tim:
        fail("the status display TIM is not at archive sector %d" % sector)
    length = 2 * PATCH_PIXELS
    assert offset + length <= SECTOR
    return sector, offset, data[at + offset:at + offset + length]


def make_packs(work, patch):
    sector, offset, original = patch
    replacement = bytes(b ^ 0xA5 for b in original)
    good = {"sector": sector, "offset": offset, "original": original.hex(), "replacement": replacement.hex()}
    # The CRC of the original bytes with its second byte changed.
    bad = dict(good, crc=(zlib.crc32(original) & 0xFFFFFFFF) ^ 0x0000FF00)
    items = [
        {"out": "l.vnlang", "kind": "zip", "members": [{"name": "text.bin", "text": text_item(False)}]},
        {"out": "c.vnlang", "kind": "zip", "members": [{"name": "text.bin", "text": text_item(True)}]},
        {"out": "lp.vnlang", "kind": "zip", "members": [
            {"name": "text.bin", "text": text_item(False)}, {"name": "pictures.bin", "pictures": {"patches": [good]}}]},
        {"out": "lbad.vnlang", "kind": "zip", "members": [
            {"name": "text.bin", "text": text_item(False)}, {"name": "pictures.bin", "pictures": {"patches": [bad]}}]},
        {"out": "l.sel", "kind": "selection", "lang": "xl", "name": "L"},
        {"out": "c.sel", "kind": "selection", "lang": "xc", "name": "C"},
    ]
    pool = os.path.join(work, "packs")
    os.makedirs(pool)
    with open(os.path.join(pool, "items.json"), "w") as f:
        json.dump(items, f)
    made = subprocess.run([sys.executable, VNLANG, "batch", os.path.join(pool, "items.json"), pool],
                          capture_output=True, text=True)
    if made.returncode != 0:
        fail("the pack writer failed:\n" + made.stderr)
    return pool, replacement


def run(program, disc, work, pool, name, pack=None, selection=None):
    """The video memory (512 x 1024 halfwords) at the frame limit of a run
    whose configuration home holds `pack` in lang/ and the selection file
    `selection`, and the home's mod log."""
    home = os.path.join(work, "home-" + name)
    os.makedirs(os.path.join(home, "lang"))
    if pack:
        shutil.copyfile(os.path.join(pool, pack), os.path.join(home, "lang", pack))
    if selection:
        shutil.copyfile(os.path.join(pool, selection), os.path.join(home, "vn_lang_selection.dat"))
    dump = os.path.join(work, name + ".vram")
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)
    command = title_command([program, "--headless", "--frame-limit", str(LIMIT), "--disc", disc,
                             "--dump-vram", dump])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300, cwd=work)
    if out.returncode != 0:
        fail("run %s ended with status %d:\n%s" % (name, out.returncode, out.stderr[-3000:]))
    with open(dump, "rb") as f:
        vram = np.frombuffer(f.read(), "<u2")
    if vram.size != VRAM_W * VRAM_H:
        fail("run %s: the dump holds %d halfwords" % (name, vram.size))
    with open(os.path.join(home, "vn_mods.log"), encoding="utf-8") as f:
        log = f.read()
    return vram.reshape(VRAM_H, VRAM_W), log


def picture_places(vram):
    """The (y, x) of every place where `vram` holds the status display TIM's
    image whole."""
    image = np.array(hud.image_words(), np.uint16)
    h, w = image.shape
    ys, xs = np.nonzero(vram[:VRAM_H - h + 1, :VRAM_W - w + 1] == image[0, 0])
    return [(int(y), int(x)) for y, x in zip(ys, xs) if (vram[y:y + h, x:x + w] == image).all()]


def font_page(vram):
    return unpack_page(vram[FONT_Y:FONT_Y + PAGE, FONT_X:FONT_X + PAGE // 4])


def page_failures(name, got, want, log):
    """The cells (and the rows below them) where `got` differs from `want`."""
    if (got == want).all():
        return []
    cells = sorted({(y // CELL) * ACROSS + x // CELL for y, x in np.argwhere(got != want) if y < CELL * ACROSS})
    rows = sorted({int(y) for y, _ in np.argwhere(got != want) if y >= CELL * ACROSS})
    return ["%s: the font page differs in cells %s%s\n  mod log:\n%s" % (
        name, cells[:40], " and rows %s" % rows if rows else "", log)]


def main(argv):
    program, work = program_run_setup(argv, "usage: lang_disc_test.py PROGRAM WORKDIR")
    program, work = os.path.abspath(program), os.path.abspath(work)
    base = build_disc(work, "demo")
    disc = base + ".iso"
    patch = hud_patch()
    pool, replacement = make_packs(work, patch)
    failures = []

    # Pack L in lang/, but no selection file: the game's own text and font.
    own, log = run(program, disc, work, pool, "none", "l.vnlang")
    failures += page_failures("no pack selected", font_page(own), disc_page(), log)

    latin, log_l = run(program, disc, work, pool, "latin", "l.vnlang", "l.sel")
    want_l = expected_page(cyrillic=False)
    failures += page_failures("pack L", font_page(latin), want_l, log_l)
    # The model's own check: Latin cells drawn, Cyrillic cells and the rest empty.
    assert all(want_l[cell_box(c)].any() for c in LATIN)
    assert not any(want_l[cell_box(c)].any() for c in range(188, 441))

    cyr, log_c = run(program, disc, work, pool, "cyrillic", "c.vnlang", "c.sel")
    failures += page_failures("pack C", font_page(cyr), expected_page(cyrillic=True), log_c)

    # The picture patch: the TIM's first row replaced wherever pack L's video
    # memory holds the whole picture (its own place, and a second copy of it
    # that room 431 holds at (768, 288)).
    patched, log_p = run(program, disc, work, pool, "pictures", "lp.vnlang", "l.sel")
    places = picture_places(latin)
    if (hud.IMAGE_Y, hud.IMAGE_X) not in places:
        fail("pack L's video memory does not hold the status display picture at (%d, %d)" % (
            hud.IMAGE_X, hud.IMAGE_Y))
    want = latin.copy()
    row = np.frombuffer(replacement, "<u2")
    for y, x in places:
        if (want[y, x:x + PATCH_PIXELS] == row).any():
            fail("the unpatched picture already holds replacement pixels: the patch would show nothing")
        want[y, x:x + PATCH_PIXELS] = row
    if not (patched == want).all():
        where = np.argwhere(patched != want)
        failures.append("pack L with pictures: video memory differs from pack L's with the patch at %d places, "
                        "first (y, x) %s\n  mod log:\n%s" % (len(where), where[:5].tolist(), log_p))

    refused, log_b = run(program, disc, work, pool, "bad-crc", "lbad.vnlang", "l.sel")
    if not (refused == latin).all():
        where = np.argwhere(refused != latin)
        failures.append("pack L with a wrong CRC: video memory differs from pack L's at %d places, first (y, x) "
                        "%s\n  mod log:\n%s" % (len(where), where[:5].tolist(), log_b))

    if failures:
        fail("\n".join(failures))
    print("lang_disc_test: the font page without a pack, with Latin and with Cyrillic letters, and the picture "
          "patch (sector %d, offset %d) applied and refused" % (patch[0], patch[1]))


if __name__ == "__main__":
    main(sys.argv)
