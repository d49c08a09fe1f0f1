#!/usr/bin/python3
"""Checks of the reference rasterizer itself on hand-worked cases, so that a
fault in the reference is not mistaken for one in the C++ rasterizer."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ref_raster as ref  # noqa: E402


def xy(x, y):
    return (x & 0x7FF) | (y & 0x7FF) << 16


def drawn(r, before):
    ys, xs = np.nonzero(r.vram != before)
    return set(zip(xs.tolist(), ys.tolist()))


class ReferenceTest(unittest.TestCase):
    def setUp(self):
        self.r = ref.Raster()

    def test_collinear_triangle_draws_nothing_and_vertex_order_does_not_matter(self):
        r = self.r
        self.assertEqual(r.push_prim([0x20FFFFFF, xy(0, 0), xy(5, 5), xy(10, 10)]), 4)
        self.assertFalse(r.vram.any())
        r.push_prim([0x20FFFFFF, xy(1, 1), xy(30, 7), xy(9, 25)])
        a = r.vram.copy()
        r.vram[:] = 0
        r.push_prim([0x20FFFFFF, xy(1, 1), xy(9, 25), xy(30, 7)])
        np.testing.assert_array_equal(a, r.vram)
        self.assertTrue(a.any())

    def test_quad_covers_its_pixels_once_excluding_right_and_bottom(self):
        r = self.r
        # Semi-transparent additive: a pixel drawn twice would be brighter.
        r.texpage_mode(1 << 5)
        self.assertEqual(r.push_prim([0x2A080808, xy(0, 0), xy(4, 0), xy(0, 4), xy(4, 4)]), 5)
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(x, y) for x in range(4) for y in range(4)})
        self.assertTrue((r.vram[0:4, 0:4] == 0x0421).all())

    def test_zero_texel_is_skipped_and_mask_only_texel_is_black(self):
        r = self.r
        r.load_image(0, 256, 2, 1, [0x0000, 0x8000])
        r.vram[10, 10:12] = 0x1234
        r.texpage_mode(0x100 | 0x10)  # 15-bit page at (0, 256)
        self.assertEqual(r.push_prim([0x7C808080, xy(10, 10), 0]), 3)
        self.assertEqual(r.vram[10, 10], 0x1234)
        self.assertEqual(r.vram[10, 11], 0x8000)

    def test_check_mask_protects_pixels_from_semi_transparent_writes(self):
        r = self.r
        r.vram[0, 0] = 0x8001
        r.mask(0, 1)
        r.push_prim([0x6AFFFFFF, xy(0, 0)])
        self.assertEqual(r.vram[0, 0], 0x8001)

    def test_semi_transparency_modes(self):
        cases = [  # abr, background, colour, expected
            (0, 0x0000, 0xF8F8F8, 0x3DEF),
            (1, 0x0421, 0xF8F8F8, 0x7FFF),
            (2, 0x0000, 0xF8F8F8, 0x0000),
            (2, 0x7FFF, 0x080808, 0x7BDE),
            (3, 0x0000, 0xF8F8F8, 0x1CE7),
        ]
        for abr, bg, colour, want in cases:
            r = ref.Raster()
            r.vram[0, 0] = bg
            r.texpage_mode(abr << 5)
            r.push_prim([0x6A000000 | colour, xy(0, 0)])
            self.assertEqual(r.vram[0, 0], want, (abr, bg, colour))

    def test_polyline_without_terminator_draws_nothing(self):
        r = self.r
        self.assertEqual(r.push_prim([0x48FFFFFF, xy(0, 0), xy(10, 0), xy(10, 10), 0]), 5)
        self.assertFalse(r.vram.any())
        self.assertEqual(r.push_prim([0x48FFFFFF, xy(0, 0), xy(10, 0), xy(10, 10), 0x55555555]), 5)
        self.assertTrue(r.vram.any())

    def test_lines(self):
        r = self.r
        r.push_prim([0x40FFFFFF, xy(10, 10), xy(10, 10)])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(10, 10)})
        r.vram[:] = 0
        r.push_prim([0x40FFFFFF, xy(2, 3), xy(6, 3)])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(x, 3) for x in range(2, 7)})
        r.vram[:] = 0
        r.push_prim([0x40FFFFFF, xy(5, 4), xy(5, 9)])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(5, y) for y in range(4, 10)})
        r.vram[:] = 0
        r.push_prim([0x40FFFFFF, xy(0, 0), xy(3, 3)])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(i, i) for i in range(4)})

    def test_lines_running_left_or_up_draw_both_end_points(self):
        cases = [  # from, to, pixels
            ((6, 3), (2, 3), {(x, 3) for x in range(2, 7)}),
            ((5, 20), (5, 15), {(5, y) for y in range(15, 21)}),
            ((97, 261), (94, 262), {(94, 262), (95, 262), (96, 261), (97, 261)}),
            ((3, 3), (0, 0), {(i, i) for i in range(4)}),
        ]
        for a, b, want in cases:
            r = ref.Raster()
            r.push_prim([0x40FFFFFF, xy(*a), xy(*b)])
            self.assertEqual(drawn(r, np.zeros_like(r.vram)), want, (a, b))

    def test_shaded_line_reversed_mirrors_its_colours(self):
        rows = []
        for a, b in (((0, 0), (8, 0)), ((8, 0), (0, 0))):
            r = ref.Raster()
            r.push_prim([0x50000000, xy(*a), 0x0000F8, xy(*b)])
            rows.append((r.vram[0, 0:9] & 0x1F).tolist())
        # Sampled at pixel centres along a quad one pixel longer than the
        # line: 248 x (x + 0.5) / 9, >> 3.
        self.assertEqual(rows[0], [1, 5, 8, 12, 15, 18, 22, 25, 29])
        self.assertEqual(rows[1], rows[0][::-1])

    def test_sprite_clipped_at_right_edge(self):
        r = self.r
        r.vram[0:16, 0:16] = 0x1111
        r.texpage_mode(0x100)
        r.push_prim([0x7D808080, xy(1016, 0), 0])
        self.assertTrue((r.vram[0:16, 1016:1024] == 0x1111).all())
        self.assertEqual(int((r.vram == 0x1111).sum()), 16 * 16 + 8 * 16)

    def test_texture_window(self):
        r = self.r
        r.texture_window(1, 0, 1, 0)
        for u in (0, 7, 8, 0x37, 0xFF):
            addr, tx, _ = r._texel_addr(np.array([u]), np.array([0]), 0x100)
            self.assertEqual(int(tx[0]), (u & 0xF7) | 8)

    def test_four_bit_colour_table(self):
        r = self.r
        r.vram[256, 0] = 0x3210  # texels 0, 1, 2, 3
        r.vram[480, 32:36] = [0, 0x1111, 0x2222, 0x3333]
        clut = (32 // 16) | 480 << 6
        r.texpage_mode(0x10)  # 4-bit page at (0, 256)
        r.push_prim([0x65808080, xy(100, 100), clut << 16, 4 | 1 << 16])
        self.assertEqual(r.vram[100, 100:104].tolist(), [0, 0x1111, 0x2222, 0x3333])

    def test_copy_smears_downwards(self):
        r = self.r
        r.vram[0, 0:8] = np.arange(1, 9)
        r.vram[1:5, 0:8] = 0x7777
        r.move_image(0, 0, 8, 4, 0, 1)
        for y in range(0, 5):
            self.assertEqual(r.vram[y, 0:8].tolist(), list(range(1, 9)))

    def test_copy_clamps_corners(self):
        r = self.r
        r.vram[0, 0:4] = [1, 2, 3, 4]
        r.move_image(-8, 0, 4, 1, 100, 0)
        self.assertEqual(r.vram[0, 100:104].tolist(), [1, 2, 3, 4])

    def test_fill_honours_mask_and_upload_ignores_it(self):
        r = self.r
        r.vram[0, 0] = 0x8000
        r.mask(1, 1)
        r.clear_image(0, 0, 2, 1, 0xFF, 0, 0)
        self.assertEqual(r.vram[0, 0:2].tolist(), [0x8000, 0x801F])
        r.load_image(0, 0, 1, 1, [0x0005])
        self.assertEqual(r.vram[0, 0], 0x0005)

    def test_dithering_needs_the_draw_mode_and_the_host_setting(self):
        quad = [0x38101010, xy(0, 0), 0x101010, xy(8, 0), 0x101010, xy(0, 8), 0x101010, xy(8, 8)]
        r = self.r
        r.push_prim(quad)
        self.assertTrue((r.vram[0:8, 0:8] == 0x0842).all())
        r.texpage_mode(1 << 9)
        r.push_prim(quad)
        # 16 - 4 >> 3 is 1, 16 + 3 >> 3 is 2: the pattern shows.
        self.assertEqual(r.vram[0, 0], 0x0421)
        self.assertEqual(r.vram[1, 2], 0x0842)
        r.host_dither = False
        r.push_prim(quad)
        self.assertTrue((r.vram[0:8, 0:8] == 0x0842).all())

    def test_offset_and_grid_move_vertices(self):
        r = self.r
        r.offset(0x7FF, 2)  # x -1
        r.push_prim([0x68FFFFFF, xy(5, 5)])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(4, 7)})
        r.vram[:] = 0
        r.offset(0, 0)
        self.assertEqual(r.horizontal_grid(0, 4), -1)
        self.assertEqual(r.horizontal_grid(4, 3), 0)
        r.push_prim([0x60FFFFFF, xy(8, 0), 8 | 1 << 16])
        self.assertEqual(drawn(r, np.zeros_like(r.vram)), {(x, 0) for x in range(6, 12)})

    def test_short_packets_consume_what_remains(self):
        r = self.r
        self.assertEqual(r.push_prim([0x3C808080, xy(0, 0), 0]), 3)
        self.assertEqual(r.push_prim([0x5C808080]), 1)
        self.assertEqual(r.push_prim([0x64808080, xy(0, 0), 0]), 3)
        self.assertFalse(r.vram.any())


if __name__ == "__main__":
    unittest.main()
