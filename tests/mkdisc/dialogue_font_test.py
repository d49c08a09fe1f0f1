#!/usr/bin/python3
"""The demo disc's dialogue font picture: the shadow rule on hand-worked
cells, the game's letters drawn and set on one baseline, every other cell
empty, and the TIM the field resources load (its palette and its 4-bit
pixels at the font's page 0, nothing else of the field resources over it)."""

import os
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import dialogue_font as df  # noqa: E402
import gamedata  # noqa: E402
import message  # noqa: E402

N = df.CELL


def cell_of(points):
    """A cell with ink at the (x, y) points."""
    cell = [0] * (N * N)
    for x, y in points:
        cell[y * N + x] = df.INK
    return cell


def at(cell, x, y):
    return cell[y * N + x]


def rects_overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


class ShadowTest(unittest.TestCase):
    def test_the_shadow_falls_one_down_and_right_of_ink_onto_clear_pixels_only(self):
        cases = [
            # (ink points, pixels that become shadow)
            ("one pixel", [(0, 0)], [(1, 1)]),
            ("ink in the last column casts none", [(11, 4)], []),
            ("ink in the last row casts none", [(4, 11)], []),
            ("the corner before them does", [(10, 10)], [(11, 11)]),
            ("ink is never shadowed", [(2, 2), (3, 3)], [(4, 4)]),
            ("a stroke down", [(5, 1), (5, 2), (5, 3)], [(6, 2), (6, 3), (6, 4)]),
        ]
        for name, ink, shadow in cases:
            got = df.add_shadow(cell_of(ink))
            want = cell_of(ink)
            for x, y in shadow:
                want[y * N + x] = df.SHADOW
            self.assertEqual(got, want, name)

    def test_the_rule_reads_the_ink_not_the_shadows_it_makes(self):
        # A shadow pixel casts no shadow of its own.
        got = df.add_shadow(cell_of([(0, 0)]))
        self.assertEqual(at(got, 2, 2), df.CLEAR)


class CellsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cells = df.cells()

    def test_the_game_letters_have_ink_and_every_other_cell_is_empty(self):
        self.assertEqual(len(self.cells), 441)
        for code, cell in enumerate(self.cells):
            letter = message.GAME_LETTERS[code] if code < len(message.GAME_LETTERS) else None
            if letter in (None, "\0", " "):
                self.assertEqual(set(cell), {df.CLEAR}, "cell %d" % code)
            else:
                self.assertIn(df.INK, cell, "the letter %r (code %d)" % (letter, code))

    def test_each_cell_is_its_ink_with_the_shadow_rule(self):
        for code, cell in enumerate(self.cells):
            self.assertLessEqual(set(cell), {df.CLEAR, df.INK, df.SHADOW}, "cell %d" % code)
            ink = [v if v == df.INK else df.CLEAR for v in cell]
            self.assertEqual(list(cell), df.add_shadow(ink), "cell %d" % code)

    def test_letters_share_a_baseline_and_descenders_go_below_it(self):
        def bottom(letter):
            cell = self.cells[message.GAME_LETTERS.index(letter)]
            return max(y for y in range(N) if any(at(cell, x, y) == df.INK for x in range(N)))

        for letter in "0123456789ABCDEFGHIJKLMNOPRSTUVWXYZabcdefhiklmnorstuvwxz!?.:%":
            self.assertEqual(bottom(letter), df.BASELINE, letter)
        for letter in "gjpqy,":
            self.assertGreater(bottom(letter), df.BASELINE, letter)

    def test_letters_start_in_the_first_column(self):
        # The spacing table counts each letter's advance from its pen x.
        for code, letter in enumerate(message.GAME_LETTERS):
            if letter not in ("\0", " "):
                cell = self.cells[code]
                self.assertTrue(any(at(cell, 0, y) == df.INK for y in range(N)), letter)

    def test_the_system_interpreter_draws_the_cells_this_one_uses(self):
        drawn = subprocess.run([df.SYSTEM_PYTHON, df.__file__], capture_output=True, text=True, check=True)
        self.assertEqual([tuple(int(v) for v in line) for line in drawn.stdout.split()], list(self.cells))


class TimTest(unittest.TestCase):
    def test_range_10_is_the_font_picture_as_a_4_bit_tim(self):
        data = gamedata.range_contents(gamedata.RANGE_BG_TIM)
        magic, flags = struct.unpack_from("<II", data, 0)
        self.assertEqual((magic, flags), (0x10, 0x8))  # 4-bit with a palette
        length, x, y, w, h = struct.unpack_from("<IHHHH", data, 8)
        self.assertEqual((length, x, y, w, h), (12 + 32, 320, 252, 16, 1))
        clut = struct.unpack_from("<16H", data, 20)
        self.assertEqual(clut[0], 0)
        self.assertNotEqual(clut[1], 0)
        self.assertNotEqual(clut[2], 0)

        def brightness(c):
            return (c & 31) + (c >> 5 & 31) + (c >> 10 & 31)
        self.assertGreater(brightness(clut[1]), brightness(clut[2]), "the ink is lighter than its shadow")

        at_image = 8 + length
        length, x, y, w, h = struct.unpack_from("<IHHHH", data, at_image)
        self.assertEqual((length, x, y, w, h), (12 + 32768, 320, 0, 64, 256))
        pixels = data[at_image + 12:at_image + 12 + 32768]
        self.assertEqual(len(data), at_image + 12 + 32768)
        # Below the cells, the picture repeats its palette where video memory
        # holds it, and is clear around it.
        self.assertEqual(pixels[252 * 128:252 * 128 + 32], data[20:52])
        self.assertEqual(set(pixels[252 * 128 + 32:]), {0})
        for c, cell in enumerate(df.cells()):
            ox, oy = (c % 21) * N, (c // 21) * N
            got = [pixels[(oy + j) * 128 + (ox + i) // 2] >> 4 * ((ox + i) & 1) & 15 for j in range(N) for i in range(N)]
            self.assertEqual(got, list(cell), "cell %d" % c)

    def test_the_field_resources_leave_the_picture_and_its_palette_alone(self):
        (x, y), (px, py) = gamedata.DIALOGUE_FONT_PAGES[0]
        picture, palette = (x, y, 64, 256), (px, py, 16, 1)
        for ix, iy, w, h, _ in gamedata.font_images():
            for rect in (picture, palette):
                self.assertFalse(rects_overlap((ix, iy, w, h), rect), (ix, iy, w, h))
        image_at, clut_at = gamedata.resource_slot(gamedata.RANGE_BG_TEXTURES)
        for rect in ((image_at[0], image_at[1], 16, 16), (clut_at[0], clut_at[1], 16, 1), (960, 496, 16, 2)):
            self.assertFalse(rects_overlap(rect, picture) or rects_overlap(rect, palette), rect)


if __name__ == "__main__":
    unittest.main()
