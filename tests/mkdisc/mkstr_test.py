"""Tests of the movie and picture encoder (tools/mkdisc/mkstr.py).

    mkstr_test.py Stages | Layout | Ffmpeg

Stages: the colour, DCT, quantisation, zigzag and run-length steps against
their definitions, and a picture rebuilt from its blocks the way the
console's movie decoder rebuilds it. Layout: STR files read back sector by
sector by a reader of this file. Ffmpeg: ffmpeg, an outside decoder of the
same format, reads the files by probing and decodes hand-made frames and
pictures to what they hold (ffmpeg is required; without it the test fails).
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import cdsector  # noqa: E402
import mkstr  # noqa: E402
import xa  # noqa: E402

RAW = 2352


def psnr(a, b):
    """PSNR in dB of two equal-length byte sequences."""
    err = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if err == 0 else 10 * math.log10(255 * 255 / err)


def rgb_bytes(picture):
    return bytes(c for row in picture for px in row for c in px)


def rebuild(macroblocks, width, height, qscale):
    """The picture the console's movie decoder makes of the blocks: its
    dequantisation, an exact inverse DCT rounded to integers, its colour step.
    Version 3 DC values are the predictor-domain values times 4, as written."""
    out = [[None] * width for _ in range(height)]
    for (mx, my), blocks in zip(mkstr.macroblock_origins(width, height), macroblocks):
        samples = []
        for dc, pairs in blocks:
            coefficients = mkstr.dequantise(dc, mkstr.levels_of(pairs), qscale)
            samples.append([max(-128, min(127, int(math.floor(v + 0.5)))) for v in mkstr.idct(coefficients)])
        cr, cb, ys = samples[0], samples[1], samples[2:]
        for y in range(16):
            for x in range(16):
                luma = ys[(y // 8) * 2 + (x // 8)][(y % 8) * 8 + x % 8]
                c = (y // 2) * 8 + x // 2
                out[my + y][mx + x] = mkstr.ycc_to_rgb(luma, cb[c], cr[c])
    return out


class Stages(unittest.TestCase):
    def test_tables_are_the_decoders(self):
        self.assertEqual(sorted(mkstr.ZIGZAG), list(range(64)))
        self.assertEqual(mkstr.ZIGZAG[:16], (0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5))
        self.assertEqual(mkstr.ZIGZAG[-2:], (62, 63))
        # Neighbours in zigzag order are neighbours on the grid (a step along
        # a row or column, or one diagonal step).
        for a, b in zip(mkstr.ZIGZAG, mkstr.ZIGZAG[1:]):
            self.assertLessEqual(max(abs(a // 8 - b // 8), abs(a % 8 - b % 8)), 1, (a, b))
        self.assertEqual(mkstr.QUANT[:8], [2, 16, 16, 19, 16, 19, 22, 22])
        self.assertEqual(mkstr.QUANT[63], 83)

    def test_dct_is_the_orthonormal_transform(self):
        rng = random.Random(5)
        for _ in range(4):
            block = [rng.uniform(-128, 127) for _ in range(64)]
            got = mkstr.fdct(block)
            for u in range(8):
                for v in range(8):
                    cu = math.sqrt(0.5) if u == 0 else 1.0
                    cv = math.sqrt(0.5) if v == 0 else 1.0
                    want = cu * cv / 4 * sum(block[y * 8 + x] * math.cos((2 * y + 1) * u * math.pi / 16) *
                                             math.cos((2 * x + 1) * v * math.pi / 16)
                                             for y in range(8) for x in range(8))
                    self.assertAlmostEqual(got[u * 8 + v], want, places=6)
            back = mkstr.idct(got)
            for a, b in zip(block, back):
                self.assertAlmostEqual(a, b, places=6)
        # A flat block has only its DC: eight times its value.
        flat = mkstr.fdct([25.0] * 64)
        self.assertAlmostEqual(flat[0], 200.0, places=9)
        self.assertTrue(all(abs(c) < 1e-9 for c in flat[1:]))

    def test_quantisation_gives_the_values_the_decoder_reads_back(self):
        # (coefficient at natural index, qscale, version) -> the stored value
        # and the coefficient the decoder rebuilds.
        cases = [
            # DC, version 2: n = F / 2, rebuilt 2 n.
            (0, 200.0, 1, 2, 100, 200),
            (0, -201.0, 1, 2, -100, -200),
            # DC, version 3: F / 8 rounded, stored times 4.
            (0, 200.0, 1, 3, 100, 200),
            (0, 203.0, 1, 3, 100, 200),
            (0, 205.0, 1, 3, 104, 208),
            # DC past the 10-bit range saturates; in version 2 below 511,
            # the frame's end code.
            (0, 1200.0, 1, 2, 510, 1020),
            (0, 1021.0, 1, 2, 510, 1020),
            (0, -1200.0, 1, 2, -512, -1024),
            (0, 1200.0, 1, 3, 508, 1016),
            # AC at zigzag position 1 (natural 1, quant 16), q 2: n = 8 F / 32.
            (1, 64.0, 2, 2, 16, 64),
            (1, -63.0, 2, 2, -16, -64),
            # AC at natural 8 (zigzag 2, quant 16), q 1: n = F / 2.
            (8, 9.0, 1, 3, 5, 10),
            # The last coefficient (quant 83), q 4: n = 8 F / 332.
            (63, 83.0, 4, 2, 2, 83),
            # A small AC vanishes.
            (1, 1.9, 2, 2, 0, 0),
        ]
        for natural, value, qscale, version, stored, rebuilt in cases:
            with self.subTest(natural=natural, value=value, qscale=qscale, version=version):
                coefficients = [0.0] * 64
                coefficients[natural] = value
                dc, levels = mkstr.quantise(coefficients, qscale, version)
                k = mkstr.ZIGZAG.index(natural)
                got = dc if k == 0 else levels[k - 1]
                self.assertEqual(got, stored)
                back = mkstr.dequantise(dc, levels, qscale)
                self.assertEqual(back[natural], rebuilt)
                self.assertEqual(sum(1 for i, c in enumerate(back) if c and i != natural), 0)

    def test_run_length_pairs(self):
        cases = [
            ([0] * 63, []),
            ([5] + [0] * 62, [(0, 5)]),
            ([0] * 62 + [-3], [(62, -3)]),
            ([1, 0, 0, -1] + [0] * 58 + [7], [(0, 1), (2, -1), (58, 7)]),
        ]
        for levels, pairs in cases:
            with self.subTest(pairs=pairs):
                self.assertEqual(mkstr.run_length(levels), pairs)
                self.assertEqual(mkstr.levels_of(pairs), levels)
        rng = random.Random(9)
        for _ in range(50):
            levels = [rng.choice([0, 0, 0, 0, rng.randint(-512, 511)]) for _ in range(63)]
            self.assertEqual(mkstr.levels_of(mkstr.run_length(levels)), levels)
        with self.assertRaises(ValueError):
            mkstr.levels_of([(63, 1)])

    def test_macroblocks_come_in_columns_and_blocks_in_the_decoders_order(self):
        # 32 x 32 grey picture: each 8 x 8 square has its own level, so every
        # luma block's DC names the square it was taken from.
        def level(x, y):
            return 8 + 6 * ((y // 8) * 4 + x // 8)
        picture = [[(level(x, y),) * 3 for x in range(32)] for y in range(32)]
        macroblocks = mkstr.picture_blocks(picture, 32, 32, 1, 2)
        self.assertEqual(len(macroblocks), 4)
        origins = [(0, 0), (0, 16), (16, 0), (16, 16)]
        self.assertEqual(mkstr.macroblock_origins(32, 32), origins)
        for (mx, my), blocks in zip(origins, macroblocks):
            self.assertEqual(len(blocks), 6)
            for index, (bx, by) in enumerate(((0, 0), (8, 0), (0, 8), (8, 8))):
                dc, pairs = blocks[2 + index]
                self.assertEqual(dc, 4 * (level(mx + bx, my + by) - 128), (mx, my, index))
                self.assertEqual(pairs, [])
            for dc, pairs in blocks[:2]:  # grey: no colour
                self.assertEqual(dc, 0)
        # Red: Cr (first) positive, Cb (second) negative.
        red = [[(230, 40, 40)] * 16 for _ in range(16)]
        (cr, _), (cb, _) = mkstr.picture_blocks(red, 16, 16, 1, 3)[0][:2]
        self.assertGreater(cr, 100)
        self.assertLess(cb, -20)

    def test_odd_sizes_repeat_the_edge(self):
        picture = [[(10 * x, 5 * y, 100) for x in range(20)] for y in range(10)]
        rows, w16, h16 = mkstr.pad_picture(picture, 20, 10)
        self.assertEqual((w16, h16), (32, 16))
        self.assertEqual(rows[15][31], picture[9][19])
        self.assertEqual(rows[3][25], picture[3][19])
        self.assertEqual(len(mkstr.picture_blocks(picture, 20, 10, 2, 3)), 2)

    def test_a_picture_rebuilt_by_the_decoders_arithmetic_keeps_its_quality(self):
        for version in (2, 3):
            for width, height, qscale, floor_db in ((64, 48, 2, 30.0), (160, 128, 2, 30.0), (64, 48, 8, 25.0)):
                with self.subTest(version=version, size=(width, height), qscale=qscale):
                    picture = mkstr.test_picture(width, height, 11)
                    blocks = mkstr.picture_blocks(picture, width, height, qscale, version)
                    got = psnr(rgb_bytes(rebuild(blocks, width, height, qscale)), rgb_bytes(picture))
                    self.assertGreaterEqual(got, floor_db)
        # A fault in the block order would not keep it: swapping Y2 and Y3
        # everywhere loses it.
        picture = mkstr.test_picture(64, 48, 11)
        blocks = mkstr.picture_blocks(picture, 64, 48, 2, 3)
        swapped = [[b[0], b[1], b[2], b[4], b[3], b[5]] for b in blocks]
        self.assertLess(psnr(rgb_bytes(rebuild(swapped, 64, 48, 2)), rgb_bytes(picture)), 25.0)


def read_str(data, first_lba=0):
    """(frames, audio) of a raw STR file read sector by sector: frames are
    (number, width, height, bytes) in file order; audio the raw audio sectors.
    Every check of a well-formed file is an assertion."""
    assert len(data) % RAW == 0, "not whole raw sectors"
    frames, audio, current = [], [], None
    for i in range(len(data) // RAW):
        sector = data[i * RAW:(i + 1) * RAW]
        assert sector[:12] == cdsector.SYNC, i
        assert sector[12:15] == cdsector.msf_of_lba(first_lba + i) and sector[15] == 2, i
        assert sector[16:20] == sector[20:24], i
        submode = sector[18]
        if submode & 0x20:  # Form 2
            assert submode & 0x44 == 0x44, i
            assert struct.unpack_from("<I", sector, 2348)[0] == cdsector.edc(sector[16:2348]), i
            audio.append(sector)
            continue
        assert submode == mkstr.VIDEO_SUBMODE, i
        assert struct.unpack_from("<I", sector, 0x818)[0] == cdsector.edc(sector[16:0x818]), i
        magic, sec, count, number, size, width, height = struct.unpack_from("<IHHIIHH", sector, 24)
        assert magic == 0x80010160, i
        assert 1 <= count <= 65 and 12 <= size <= count * 2016, (i, count, size)
        payload = sector[24 + 32:24 + 2048]
        if sec == 0:
            assert current is None, "a frame starts before the last ended (sector %d)" % i
            current = [number, width, height, count, size, bytearray()]
        assert current is not None and sec == len(current[5]) // 2016, i
        assert current[:5] == [number, width, height, count, size], i
        current[5] += payload
        if sec == count - 1:
            frames.append((number, width, height, bytes(current[5][:size])))
            current = None
    assert current is None, "the file ends inside a frame"
    return frames, audio


def goertzel(samples, rate, hz):
    k = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / len(samples)


class Layout(unittest.TestCase):
    def test_frames_and_audio_read_back_in_order(self):
        rng = random.Random(3)
        sizes = [12, 2016, 2017, 4032, 5000, 65 * 2016, 100]
        frames = [bytes(rng.randrange(256) for _ in range(n)) for n in sizes]
        sectors, count = mkstr.movie_sectors(frames, 48, 32, 9, first_lba=1000, first_frame=5)
        self.assertEqual(sorted(sectors), list(range(1000, 1000 + count)))
        got, audio = read_str(mkstr.str_bytes(sectors), 1000)
        self.assertEqual(len(got), len(frames))
        for i, (number, width, height, data) in enumerate(got):
            self.assertEqual((number, width, height), (5 + i, 48, 32))
            padded = frames[i] + b"\0" * (-len(frames[i]) % 4)
            self.assertEqual(data, padded)
        video = sum(max(1, -(-(n + (-n % 4)) // 2016)) for n in sizes)
        self.assertEqual((len(audio), count), (9, video + 9))
        # Spread out: the first sector is video, no run of video sectors
        # is much longer than another.
        layout = mkstr.interleave(video, 9)
        self.assertFalse(layout[0])
        at = [i for i, a in enumerate(layout) if a]
        gaps = [b - a for a, b in zip([-1] + at, at)]
        self.assertLessEqual(max(gaps) - min(gaps), 1, gaps)

    def test_a_frame_too_large_for_65_sectors_is_refused(self):
        with self.assertRaises(ValueError):
            mkstr.video_payloads(b"\1" * (65 * 2016 + 4), 1, 16, 16)

    def test_audio_sectors_play_the_tone_on_both_channels_after_any_sector(self):
        sectors, _ = mkstr.movie_sectors([b"\0" * 16] * 6, 16, 16, 3, file_=1, channel=2)
        _, audio = read_str(mkstr.str_bytes(sectors))
        self.assertEqual(len(audio), 3)
        decoded = []
        for sector in audio:
            self.assertEqual((sector[16], sector[17], sector[19]), (1, 2, xa.CODING_STEREO))
            decoded.append(xa.Decoder().sector(sector))  # a fresh decoder: no history
        whole = xa.Decoder()
        for sector in audio:  # the stream's decoder carries history: same frames
            self.assertEqual(whole.sector(sector), decoded[0])
        left = [f[0] for f in decoded[0]]
        right = [f[1] for f in decoded[0]]
        for samples, tone, other in ((left, mkstr.TONE_LEFT_HZ, mkstr.TONE_RIGHT_HZ),
                                     (right, mkstr.TONE_RIGHT_HZ, mkstr.TONE_LEFT_HZ)):
            self.assertGreater(goertzel(samples, 37800, tone), mkstr.TONE_AMPLITUDE * 0.4)
            self.assertLess(goertzel(samples, 37800, other), mkstr.TONE_AMPLITUDE * 0.02)

    def test_the_placeholder_has_the_files_size(self):
        self.assertEqual(len(mkstr.placeholder(7, "FMV000.STR")), 7 * 2048)


def require_ffmpeg():
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            raise AssertionError("%s is needed (package ffmpeg) and is not on the PATH" % tool)


def ffprobe_format(path):
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                             "default=nw=1:nk=1", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return result.stdout.decode().strip() if result.returncode == 0 else None


def ffmpeg_planes(path, width, height):
    """The frames ffmpeg decodes from an STR file (named as one: probing wants more
    sectors than a one-frame file has): [(Y, Cb, Cr)] byte planes."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-an", "-f", "rawvideo", "-pix_fmt", "yuvj420p",
                             "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise AssertionError("ffmpeg failed on %s: %s" % (path, result.stderr.decode("utf-8", "replace")))
    data = result.stdout
    y_size, c_size = width * height, (width // 2) * (height // 2)
    frame = y_size + 2 * c_size
    assert len(data) % frame == 0, (len(data), frame)
    return [(data[at:at + y_size], data[at + y_size:at + y_size + c_size], data[at + y_size + c_size:at + frame])
            for at in range(0, len(data), frame)]


def planes_to_rgb(planes, width, height):
    """ffmpeg's planes through the console decoder's colour step (chroma of each 2 x 2)."""
    luma, cb, cr = planes
    out = bytearray()
    for y in range(height):
        for x in range(width):
            c = (y // 2) * (width // 2) + x // 2
            out += bytes(mkstr.ycc_to_rgb(luma[y * width + x] - 128, cb[c] - 128, cr[c] - 128))
    return bytes(out)


class Ffmpeg(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_ffmpeg()
        cls.scratch = tempfile.mkdtemp(prefix="mkstr-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def write(self, name, sectors):
        path = os.path.join(self.scratch, name)
        with open(path, "wb") as f:
            f.write(mkstr.str_bytes(sectors))
        return path

    def test_probing_finds_a_movie_of_24_sectors_and_not_of_2(self):
        import mdec_vlc
        frame = mdec_vlc.encode_frame(mkstr.picture_blocks(mkstr.test_picture(16, 16), 16, 16, 2, 3), 3, 2)
        for video, audio, name, want in ((20, 4, "long.str", "psxstr"), (2, 0, "short.str", None)):
            with self.subTest(sectors=video + audio):
                sectors, count = mkstr.movie_sectors([frame] * video, 16, 16, audio)
                self.assertEqual(count, video + audio)
                self.assertEqual(ffprobe_format(self.write(name, sectors)), want)

    def test_hand_made_frames_decode_as_expected(self):
        import mdec_vlc
        # One 16 x 16 macroblock: flat chroma, luma with DC values, short AC
        # codes and a pair that has no code of its own (an escape).
        luma = [(40, [(0, 1), (1, -1)]), (-40, []), (0, [(0, 3), (40, 2)]), (80, [(0, 100)])]
        for version in (2, 3):
            with self.subTest(version=version):
                blocks = [(0, []), (0, [])] + luma  # DC values: multiples of 4, as version 3 needs
                frame = mdec_vlc.encode_frame([blocks], version, 1)
                path = self.write("hand%d.str" % version, mkstr.movie_sectors([frame], 16, 16, 0)[0])
                (y, cb, cr), = ffmpeg_planes(path, 16, 16)
                self.assertEqual(set(cb) | set(cr), {128})
                want = rebuild([blocks], 16, 16, 1)
                for row in range(16):
                    for col in range(16):
                        expected = want[row][col][1]  # grey: any channel is the luma
                        self.assertLessEqual(abs(y[row * 16 + col] - expected), 3, (row, col))

    def test_pictures_and_movies_keep_their_quality_through_ffmpeg(self):
        import mdec_vlc  # noqa: F401  (encode_picture needs it)
        for width, height, count, version in ((64, 48, 3, 3), (64, 48, 2, 2), (160, 128, 1, 3)):
            with self.subTest(size=(width, height), version=version):
                pictures = [mkstr.test_picture(width, height, 4 * i) for i in range(count)]
                frames = [mkstr.encode_picture(p, width, height, 2, version) for p in pictures]
                path = self.write("q%dx%dv%d.str" % (width, height, version),
                                  mkstr.movie_sectors(frames, width, height, 1)[0])
                decoded = ffmpeg_planes(path, width, height)
                self.assertEqual(len(decoded), count)
                for picture, planes in zip(pictures, decoded):
                    self.assertGreaterEqual(psnr(planes_to_rgb(planes, width, height), rgb_bytes(picture)), 30.0)


if __name__ == "__main__":
    groups = {"Stages": Stages, "Layout": Layout, "Ffmpeg": Ffmpeg}
    if len(sys.argv) != 2 or sys.argv[1] not in groups:
        sys.exit("usage: mkstr_test.py " + "|".join(groups))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(groups[sys.argv[1]])
    sys.exit(0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1)
