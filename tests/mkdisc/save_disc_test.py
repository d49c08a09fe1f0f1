#!/usr/bin/env python3
"""The save disc's menus, texts, sprites and save point, read back from the
built image by a reader of this file's own.

    save_disc_test.py

Builds disc 1 with the save room set (ISO form) into a temporary folder and
reads the executable's window and list tables, the resident pack's system
texts and glyph table and the first room's driver script from the image:
the save and load screens' windows hold their lists and what they draw, the
texts are letters of the game font (with one new-line escape in 61 and 85)
and fit the boxes' 64-byte lines with their suffixes, the sprites lie on
their page and fit the rows and bars they are drawn in, and the room's
driver opens the card dialog.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILDER = os.path.join(ROOT, "tools", "mkdisc", "mkdisc.py")
sys.path.insert(0, HERE)

import disc_checks  # noqa: E402  (the mount: the executable's tables and the image's ranges)

SCREEN_W, SCREEN_H = 320, 224
LINE_BYTES = 64        # a box's text line, its end mark included
TEXT_LINE = 14         # a box's lines are 14 pixels apart
RESIDENT_RANGE = 2
ROOM = 431
DRIVER_TYPE = 10
OPEN_CARD_DIALOG = 231

# The font's letters by code (12 and 13 stand for none).
LETTERS = "0123456789+-\0\0% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'.abcdefghijklmnopqrstuvwxyz:,/"
NEW_LINE_ESCAPE = (0xF1, 0xC6)


def build(out):
    built = subprocess.run([sys.executable, BUILDER, "--disc", "1", "--out", out, "--rooms", "save", "--forms", "iso"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    return built.stdout.strip().splitlines()[-1]


def panels(m):
    return [struct.unpack_from("<4i", m.simple, 16 * i) for i in range(65)]


def grids(m):
    return [struct.unpack_from("<8i", m.grid, 32 * i) for i in range(65)]


def placed(d):
    """Where a window of descriptor d lands: x 0 centres it (40 lower when y is 0 too)."""
    x, y, w, h = d
    if x:
        return x, y, w, h
    return 160 - w // 2, 80 - h // 2 + (40 if y == 0 else 0), w, h


def on_screen(x, y, w, h):
    return w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= SCREEN_W and y + h <= SCREEN_H


def pack_table(pack, k):
    """Bytes of directory table k of the resident pack (up to the next table)."""
    offsets = struct.unpack_from("<12i", pack, 0)
    end = offsets[k + 1] if k + 1 < 12 else len(pack)
    return pack[offsets[k]:end]


def system_texts(pack):
    """Every text of table 4 (the system texts) without its end mark."""
    area = pack_table(pack, 1)
    at = struct.unpack_from("<i", area, 4)[0]
    count = struct.unpack_from("<H", area, at)[0]
    texts = []
    for i in range(count):
        start = at + struct.unpack_from("<h", area, at + 2 + 2 * i)[0]
        texts.append(area[start:area.index(0xFF, start)])
    return texts


def letters(text):
    """The text's letters; None when it holds anything but font letters."""
    if any(b >= len(LETTERS) or LETTERS[b] == "\0" for b in text):
        return None
    return "".join(LETTERS[b] for b in text)


def split_at_new_line(text):
    """(before, after) around the only new-line escape of the text; None without exactly one."""
    found = [i for i in range(len(text) - 3) if tuple(text[i:i + 2]) == NEW_LINE_ESCAPE]
    if len(found) != 1 or text[found[0] + 2] >= 240 or text[found[0] + 3] >= 240:
        return None
    return text[:found[0]], text[found[0] + 4:]


def glyphs(pack):
    table = pack_table(pack, 2)
    return [struct.unpack_from("<BBHBBBB", table, 8 * i) for i in range(len(table) // 8)]


def instructions(script):
    """(opcode, literal operands) of each instruction until the first jump back."""
    out, at = [], 0
    while at + 8 <= len(script):
        header = struct.unpack_from("<I", script, at)[0]
        opcode, count = header & 0x1FFF, header >> 13 & 0xF
        operands = list(struct.unpack_from("<%dI" % count, script, at + 8))
        modes = [header >> (17 + 3 * k) & 7 for k in range(min(count, 5))]
        out.append((opcode, operands, modes))
        at += 8 + 4 * count
        if opcode == 0:
            break
    return out


def room_block(m, number):
    start, counts = m.rooms[number - 1]
    scratch, texture, room = counts & 0xFF, counts >> 8 & 0xFFF, counts >> 20
    first = (start + scratch + texture) * disc_checks.SECTOR
    return m.image[first:first + room * disc_checks.SECTOR]


class SaveDisc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.m = disc_checks.mounted_disc(build(cls.work.name), "save")
        cls.panels, cls.grids = panels(cls.m), grids(cls.m)
        cls.pack = disc_checks.image_range(cls.m, RESIDENT_RANGE)
        cls.texts = system_texts(cls.pack)
        cls.glyphs = glyphs(cls.pack)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def list_in(self, panel, grid):
        """The list's rows and columns (with the scroll bar when it scrolls) inside its window."""
        _, _, pw, ph = self.panels[panel]
        x, y, columns, visible, rows, cell, row, _ = self.grids[grid]
        bar = 10 if visible < rows else 0
        self.assertTrue(x >= 0 and y >= 0 and x + columns * cell + bar <= pw and y + visible * row <= ph,
                        "list %d %r outside window %d %r" % (grid, self.grids[grid], panel, self.panels[panel]))

    def test_the_windows_are_on_screen_and_hold_their_lists(self):
        for panel in (19, 31, 36, 37, 38, 39, 40, 41, 42, 61, 63):
            with self.subTest(panel=panel):
                self.assertTrue(on_screen(*placed(self.panels[panel])), self.panels[panel])
        hx, hy, hw, _ = placed(self.panels[19])
        self.assertTrue(on_screen(hx, hy, hw, 36), "the help window at the card dialog's height leaves the screen")
        for panel, grid in ((36, 36), (37, 37), (38, 38), (40, 40), (61, 61), (41, 41), (42, 42)):
            with self.subTest(panel=panel):
                self.list_in(panel, grid)

    def test_the_port_and_slot_lists_have_their_rows(self):
        x, y, columns, visible, rows, cell, row, _ = self.grids[36]
        self.assertEqual((columns, visible, rows), (1, 3, 3), "card 1, card 2 and exit, all in view")
        self.assertEqual(row, 16, "the separators under the port rows are drawn every 16 pixels")
        self.assertEqual(self.grids[37], self.grids[38])
        self.assertEqual(self.panels[37], self.panels[38])
        x, y, columns, visible, rows, cell, row, _ = self.grids[37]
        self.assertEqual((columns, rows), (1, 15), "one row a save slot")
        self.assertLess(visible, rows)
        self.assertGreaterEqual(row, 3 * TEXT_LINE, "a slot row is three text lines")
        # The port label sits below the slot list, as wide as it.
        lx, ly, lw, lh = placed(self.panels[63])
        sx, sy, sw, sh = placed(self.panels[37])
        self.assertEqual((lx, lw), (sx, sw))
        self.assertGreaterEqual(ly, sy + sh)
        self.assertGreaterEqual(lh, 2 + 12, "the label is drawn 2 pixels down")

    def test_the_boxes_have_room_for_their_lines_and_answers(self):
        for box in (40, 61):
            with self.subTest(box=box):
                x, y, w, h = placed(self.panels[box])
                self.assertGreaterEqual(h, 10 + TEXT_LINE, "a line 10 below the top")
                self.assertTrue(on_screen(x, y, w, h + TEXT_LINE), "a split line grows the box by 14")
                self.assertGreaterEqual(self.grids[box][1], 10 + TEXT_LINE, "the inner node is below the text")
        for prompt, height in ((41, 50), (42, 66)):
            with self.subTest(prompt=prompt):
                x, y, columns, visible, rows, cell, row, _ = self.grids[prompt]
                self.assertEqual((columns, rows), (2, 2), "yes and no side by side")
                self.assertEqual(self.panels[prompt][3], height)
                self.assertEqual(y, height - 20, "the answers lie 20 above the bottom")
                self.assertEqual(columns * cell, 108, "the prompt centres 108 pixels of answers")

    def test_the_system_texts_are_font_letters_that_fit_the_lines(self):
        wanted = [11, 20, 21] + list(range(60, 97)) + [108, 109, 118]
        self.assertGreater(len(self.texts), max(wanted))
        for i in wanted:
            with self.subTest(text=i):
                text = self.texts[i]
                parts = split_at_new_line(text) if i in (61, 85) else (text,)
                self.assertIsNotNone(parts, "61 and 85 carry one new-line escape")
                for part in parts:
                    self.assertTrue(part, "no empty line")
                    self.assertIsNotNone(letters(part), list(text))
                self.assertLess(len(text), LINE_BYTES)
        exact = {83: "Saved.", 84: "Loaded.", 20: "Card 1", 21: "Card 2", 108: "Yes", 109: "No"}
        for i, want in exact.items():
            self.assertEqual(letters(self.texts[i]), want, "text %d" % i)
        # A message and its suffix share one line: card name and what about it.
        for port in (0, 1):
            for suffix in (66, 67, 73, 75):
                with self.subTest(port=port, suffix=suffix):
                    self.assertLess(len(self.texts[71 + port]) + len(self.texts[suffix]), LINE_BYTES)

    def test_the_sprites_lie_on_their_page_and_fit_where_they_are_drawn(self):
        named = (0x82, 0x83, 132, 133, 98, 104, 149, 150, 76, 83, 84, 85)
        self.assertGreater(len(self.glyphs), max(named))
        for i in named:
            with self.subTest(sprite=i):
                u, v, clut, w, h, mode, _ = self.glyphs[i]
                self.assertTrue(w > 0 and h > 0 and u + w <= 256 and v + h <= 256, self.glyphs[i])
                self.assertLessEqual(mode, 2)
        for i in (0x82, 0x83):
            self.assertLess(self.glyphs[i][3], 16, "progress blocks are drawn 16 pixels apart")
        # The eight blocks fit the progress window: 16 right and 20 down.
        _, _, pw, ph = self.panels[39]
        self.assertLessEqual(16 + 7 * 16 + max(self.glyphs[0x82][3], self.glyphs[0x83][3]), pw)
        self.assertLessEqual(20 + max(self.glyphs[0x82][4], self.glyphs[0x83][4]), ph)
        for i in (132, 133, 98):
            self.assertLessEqual(self.glyphs[i][4], self.grids[36][6], "a port row's icon fits the row")
        self.assertLessEqual(self.glyphs[104][3], self.grids[36][5], "the separator fits the port list's cell")
        self.assertLessEqual(self.glyphs[149][3] + self.glyphs[150][3], 24, "E and X side by side")

    def test_the_first_room_opens_the_card_dialog_and_idles(self):
        script = disc_checks.driver_script(room_block(self.m, ROOM), DRIVER_TYPE)
        steps = instructions(script)
        opcodes = [op for op, _, _ in steps]
        self.assertIn(OPEN_CARD_DIALOG, opcodes)
        at = opcodes.index(OPEN_CARD_DIALOG)
        self.assertEqual(steps[at][1], [], "the card dialog takes no operands")
        self.assertIn(2, opcodes[:at], "the driver waits for the room-start fade first")
        # After it: a one-frame wait and a jump back to that wait.
        self.assertEqual(opcodes[at + 1:], [2, 0])
        self.assertEqual(steps[at + 1][1], [1])
        wait_at = (sum(8 + 4 * len(ops) for _, ops, _ in steps[:at + 1])) // 2
        self.assertEqual(steps[-1][1], [wait_at], "the driver idles on its wait")
        # The words it sets before (script variable operands, mode 2).
        assigns = [(ops[0], ops[1]) for op, ops, modes in steps[:at] if op == 10 and modes[0] == 2]
        self.assertIn(74, [w for w, _ in assigns], "the story word, so the save has a story day")


if __name__ == "__main__":
    unittest.main()
