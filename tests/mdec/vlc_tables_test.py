#!/usr/bin/env python3
"""The decoder table's generator and the frame encoder, by themselves:
  - the MPEG-1 code tables in tools/data are whole prefix codes with the
    standard's run and level inventory (a mistyped row shows here);
  - the compact form's packer round-trips data of every kind, and its
    unpacker follows the format's rules on hand-made streams;
  - the encoder's header, words and refusals.
"""

import os
import random
import struct
import sys
import unittest
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.dirname(HERE))
import gen_mdec_vlc_table as gen  # noqa: E402
import long_runs  # noqa: E402
import mdec_vlc  # noqa: E402

DATA = os.path.join(ROOT, "tools", "data", "mpeg1_vlc_tables.txt")


def kraft(codes):
    return sum(Fraction(1, 2 ** len(c)) for c in codes)


class CodeTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tables = gen.read_codes(DATA)

    def test_dc_size_codes_cover_all_but_the_end_code_region(self):
        # Luminance leaves 1111111 unused, chrominance 11111111: the frame's
        # end code (ten ones) lies there.
        for kind, unused in (("dcl", 7), ("dcc", 8)):
            codes = [c for c, _ in self.tables[kind]]
            self.assertEqual(sorted(s for _, s in self.tables[kind]), list(range(9)), kind)
            self.assertEqual(kraft(codes), 1 - Fraction(1, 2 ** unused), kind)

    def test_coefficient_codes_are_mpeg1s(self):
        codes = gen.coefficient_codes(self.tables)  # raises on a code that begins another
        # Complete except the twelve zeros no code begins with.
        self.assertEqual(kraft(codes), 1 - Fraction(1, 2 ** 12))
        levels = {}
        for _, run, level in self.tables["ac"]:
            levels.setdefault(run, []).append(level)
        most = [40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2] + [1] * 15
        self.assertEqual(sorted(levels), list(range(32)))
        for run, top in enumerate(most):
            self.assertEqual(sorted(levels[run]), list(range(1, top + 1)), "run %d" % run)
        self.assertEqual(self.tables["eob"], "10")
        self.assertEqual(self.tables["esc"], "000001")


class CompactForm(unittest.TestCase):
    def round_trip(self, data):
        packed = gen.compress(data)
        self.assertEqual(gen.expand(packed), data, "%d bytes" % len(data))
        return packed

    def test_random_data_of_every_kind_round_trips(self):
        rng = random.Random(9141)
        makers = [
            lambda n: bytes(rng.randrange(256) for _ in range(n)),
            lambda n: bytes(n),
            lambda n: bytes(rng.choice([0, 0, 0, 0xF0, 0xEF, 0xFF, 1]) for _ in range(n)),
            # A pattern repeated within and beyond the farthest copy.
            lambda n: (bytes(rng.randrange(256) for _ in range(rng.choice([1, 3, 8, 239, 241, 3839, 3840,
                                                                              5000]))) * (n + 1))[:n],
            lambda n: b"".join(bytes([rng.randrange(256)]) * rng.randint(1, 600) for _ in range(n // 50 + 1))[:n],
        ]
        cases = long_runs.cases(60, 2000)
        for case in range(cases):
            n = rng.choice([0, 1, 2, 3, 4, 239, 240, 241, 481, rng.randrange(20000)])
            self.round_trip(makers[case % len(makers)](n))

    def test_the_table_packs_and_unpacks(self):
        direct = gen.table_bytes(gen.build_table(gen.read_codes(DATA)))
        self.assertEqual(len(direct), 69632)
        packed = self.round_trip(gen.xor_words(direct))
        self.assertEqual(gen.unxor_words(gen.expand(packed)), direct)
        self.assertEqual(packed[-2:], b"\xff\xff")

    def test_the_unpacker_follows_the_format(self):
        cases = [
            # A literal run, then copies at distance 1 (overlapping their own
            # output), 0xF0 before a literal token, the end.
            (bytes([2]) + b"abc" + bytes([0xF1, 0x00, 4, 0xF0, 0]) + b"z" + b"\xff\xff", b"abcccccc" + b"z"),
            # Two copy bytes after one distance; a new distance right after.
            (bytes([3]) + b"wxyz" + bytes([0xF1, 0x03, 1, 0, 0xF1, 0x01, 0]) + b"\xff\xff", b"wxyz" + b"wxy" + b"x"),
            # 0xF0 may also stand before a distance token.
            (bytes([0, 7, 0xF0, 0xF1, 0x00, 0xEF]) + b"\xff\xff", bytes([7]) * 241),
            (b"\xff\xff", b""),
        ]
        for packed, want in cases:
            self.assertEqual(gen.expand(packed), want, packed.hex())

    def test_the_packer_reaches_no_farther_than_the_format_allows(self):
        # The same 300 bytes 3839 and 3840 bytes apart: only the first is a copy.
        rng = random.Random(5)
        block = bytes(rng.randrange(256) for _ in range(300))
        for gap, copies in ((3839 - 300, True), (3840 - 300, False)):
            filler = bytes(rng.randrange(256) for _ in range(gap))
            packed = self.round_trip(block + filler + block)
            self.assertEqual(len(packed) < 2 * 300 + gap, copies, gap)


class Encoder(unittest.TestCase):
    def test_header_and_words(self):
        blocks = [[(0, []), (-4, [(0, 1)]), (8, [(1, -1), (40, 3)]), (0, []), (508, [(62, 1)]), (-512, [])]]
        for version in (2, 3):
            frame = mdec_vlc.encode_frame(blocks, version, 9)
            words = mdec_vlc.frame_words(blocks, version, 9)
            self.assertEqual(len(words), 16)
            self.assertEqual(struct.unpack_from("<4H", frame), ((len(words) + 1) // 2, 0x3800, 9, version))
            self.assertEqual((len(frame) - 8) % 4, 0)
            self.assertEqual(words[:4], [9 << 10, 0xFE00, 9 << 10 | 0x3FC, 0x0001])
            self.assertEqual(words[5:9], [9 << 10 | 8, 0x07FF, 40 << 10 | 3, 0xFE00])

    def test_refusals(self):
        good = (0, [])
        cases = [
            ([[good] * 5], 3, 1, "5 blocks"),
            ([[(511, [])] + [good] * 5], 2, 1, "the version 2 end code as a DC"),
            ([[(6, [])] + [good] * 5], 3, 1, "a version 3 DC not a multiple of 4"),
            ([[(512, [])] + [good] * 5], 3, 1, "DC 512"),
            ([[(0, [(0, 0)])] + [good] * 5], 3, 1, "level 0"),
            ([[(0, [(0, 512)])] + [good] * 5], 3, 1, "level 512"),
            ([[(0, [(63, 1)])] + [good] * 5], 3, 1, "run 63"),
            ([[(0, [(31, 1), (31, 1)])] + [good] * 5], 3, 1, "64 positions"),
            ([[good] * 6], 4, 1, "version 4"),
            ([[good] * 6], 3, 64, "qscale 64"),
        ]
        for blocks, version, qscale, what in cases:
            with self.assertRaises(ValueError, msg=what):
                mdec_vlc.encode_frame(blocks, version, qscale)


if __name__ == "__main__":
    unittest.main()
