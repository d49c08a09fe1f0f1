"""The title screen's block (range 70) on the synthetic discs, read back by a
reader of its own (disc_checks.check_title and the readers here): where the
tables and images lie, their sizes, the transparent words of the node images,
the logo TIM's blocks and pages, and presets under which the title's flow
runs and stays inside the area it redraws.

MKDISC_DIR names a folder where the build already made vn-both.*; without
it the disc is built into a temporary folder first.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import disc_checks  # noqa: E402
import gamedata  # noqa: E402
import title  # noqa: E402

BUILDER = os.path.join(ROOT, "tools", "mkdisc", "mkdisc.py")
BASE = 16996
OVERLAY_BYTES = 81920
SCREEN_ROWS = (20, 224)  # the picture's rows on the screen, end exclusive


def built(disc, rooms=None):
    """The base path of a built disc (ISO form): the build's 'both' disc when
    MKDISC_DIR has it, else one built into a temporary folder."""
    out = os.environ.get("MKDISC_DIR")
    if disc == "both" and rooms is None and out and os.path.exists(os.path.join(out, "vn-both.iso")):
        return os.path.join(out, "vn-both")
    out = tempfile.mkdtemp(prefix="title-")
    command = [sys.executable, BUILDER, "--disc", disc, "--out", out, "--forms", "iso"]
    if rooms:
        command += ["--rooms", rooms]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(out, "vn-disc%s" % disc if disc != "both" else "vn-both")


def title_range(base):
    m = disc_checks.mounted_disc(base, base)
    return disc_checks.image_range(m, 70), m.marks[71] - m.marks[70]


def image_at(block, index):
    return BASE + struct.unpack_from("<i", block, BASE + 4 + 4 * index)[0]


def node(block, index):
    """(width, height, pixel bytes) of image `index` as the title reads it."""
    at = image_at(block, index)
    width, height = disc_checks.title_image_size(block, at)
    return width, height, block[at + 20:at + 20 + width * height * 3]


def preset(block, index):
    return struct.unpack_from("<iii", block, BASE + 252680 + 12 * index)


def patched(block, at, fmt, *values):
    out = bytearray(block)
    struct.pack_into(fmt, out, at, *values)
    return bytes(out)


class Title(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.block, cls.sectors = title_range(built("both"))

    def test_every_disc_variant_carries_the_title_block_within_one_read(self):
        # Disc 2 with another room set: the same block, and every disc passes
        # the loaders' checks (the title's among them).
        other, sectors = title_range(built("2", "contact"))
        self.assertEqual(other, self.block)
        self.assertEqual(self.block[:len(title.title_block())], title.title_block())
        self.assertLessEqual(self.sectors, 256)
        self.assertEqual(sectors, self.sectors)
        problems = []
        disc_checks.check_title(self.block, problems)
        self.assertEqual(problems, [])

    def test_the_title_check_refuses_what_the_title_could_not_use(self):
        b = self.block
        logo = image_at(b, 8)
        palette = struct.unpack_from("<I", b, logo + 8)[0]
        cases = [
            ("an offset past the data", patched(b, BASE + 4 + 4 * 3, "<i", 252680), ["title: image 3 at %d" % (BASE + 252680)]),
            ("an odd offset", patched(b, BASE + 4, "<i", 66), ["title: image 0 at %d" % (BASE + 66)]),
            ("a picture one row short", patched(b, image_at(b, 0) + 18, "<h", 203), ["title: the picture is 320 x 203"]),
            ("a node image running into the presets", patched(b, image_at(b, 7) + 18, "<h", 30000),
             ["title: image 7 of 12 x 30000 at %d" % image_at(b, 7)]),
            ("a node image 6 pixels wide", patched(b, image_at(b, 7) + 16, "<h", 9), ["title: image 7 is 6 pixels wide"]),
            ("the EX row narrower", patched(b, image_at(b, 6) + 16, "<h", 120), ["title: the EX row is 80 x 24"]),
            ("two images at one place", patched(b, BASE + 4 + 4 * 2, "<i", image_at(b, 1) - BASE),
             ["title: images 1 and 2 overlap"]),
            ("a 16-bit logo", patched(b, logo + 4, "<I", 0x2),
             ["title: the logo is not 4-bit with its palette at (0, 480)"]),
            ("a logo block running past the data", patched(b, logo + 8, "<I", 0x100000),
             ["title: the logo: TIM block length"]),
            ("the logo's pixels one page off", patched(b, logo + 8 + palette + 4, "<H", 576),
             ["title: the logo's pixels (576, 256, 128 x 80) miss its texture pages"]),
            ("the logo's palette elsewhere", patched(b, logo + 14, "<H", 481),
             ["title: the logo is not 4-bit with its palette at (0, 480)"]),
        ]
        for name, block, want in cases:
            problems = []
            disc_checks.check_title(block, problems)
            self.assertEqual(problems, want, name)

    def test_the_images_are_the_builders_with_transparent_words_in_every_node(self):
        width, height, picture = node(self.block, 0)
        self.assertEqual((width, height), (320, 204))
        self.assertEqual(picture, title.picture_pixels())
        for kind in range(1, 8):
            width, height, pixels = node(self.block, kind)
            self.assertEqual((width, height), title.NODE_SIZES[kind], kind)
            self.assertEqual(pixels, title.node_pixels(kind), kind)
            words = struct.unpack("<%dI" % (len(pixels) // 4), pixels)
            zero = sum(w == 0 for w in words)
            # Some words are transparent, most are drawn, and a drawn word
            # has no zero byte (a zero byte would be a black pixel).
            self.assertGreater(zero, 0, kind)
            self.assertGreater(len(words) - zero, len(words) // 2, kind)
            self.assertTrue(all(w == 0 or all((w >> s) & 0xFF for s in (0, 8, 16, 24)) for w in words), kind)
        self.assertEqual(title.NODE_SIZES[6], (84, 24))

    def test_the_picture_is_a_smooth_gradient(self):
        # Neighbouring pixels differ by at most 2 in a channel, and each
        # channel spans a wide range: a picture that is compared after blends
        # and scaling without edges that magnify small offsets.
        _, _, picture = node(self.block, 0)
        rows = [picture[960 * y:960 * (y + 1)] for y in range(204)]
        across = max(abs(r[i] - r[i + 3]) for r in rows for i in range(957))
        down = max(abs(a[i] - b[i]) for a, b in zip(rows, rows[1:]) for i in range(960))
        self.assertLessEqual(max(across, down), 2)
        for c in range(3):
            channel = picture[c::3]
            self.assertGreater(max(channel) - min(channel), 120, c)

    def test_the_presets_run_the_title_flow(self):
        b = self.block
        x7, y7, _ = preset(b, 7)
        self.assertEqual(y7, 160, "the cursor starts on the new-game row")
        self.assertEqual(preset(b, 3)[1], 160)
        self.assertEqual(preset(b, 4)[1], 180)
        _, y5, p5 = preset(b, 5)
        self.assertEqual((y5, p5), (180, 0), "the list end settles at 180 and its callback runs then")
        # The title line's callback (which makes the prompt) runs once while it
        # fades in: its step goes -16 .. 0 and stays at 0.
        self.assertIn(preset(b, 1)[2], range(-15, 0))
        # The cursor lies left of the rows, the EX row over the list's columns.
        x3 = preset(b, 3)[0]
        self.assertLessEqual(x7 + node(b, 7)[0], x3)
        x6 = preset(b, 6)[0]
        self.assertEqual((x6 >= 0, x6 + 84 <= 320), (True, True))

    def test_every_place_a_node_can_take_fits_the_overlay_and_the_picture(self):
        # Where each image can be over the whole flow: fading in it slides
        # down 16 rows into place, the title line and prompt slide 16 further
        # fading out, the last row moves between 180 and 200 and the cursor
        # between 140 and 200, and the EX row spans rows 80 to 164 while it
        # unrolls. The redraw box joins this frame's places with those of two
        # frames before, so the union of them all must fit.
        b = self.block
        boxes = []
        for kind in range(1, 8):
            x, y, _ = preset(b, kind)
            width, height, _ = node(b, kind)
            top, bottom = y - 16, y + height
            if kind in (1, 2):
                bottom += 16
            if kind == 5:
                bottom = max(y, 200) + height
            if kind == 7:
                top, bottom = 140, 200 + height
            if kind == 6:
                top, bottom = 80, 164
            boxes.append((x, top, x + width, bottom))
        left = min(bx[0] for bx in boxes)
        top = min(bx[1] for bx in boxes)
        right = max(bx[2] for bx in boxes)
        bottom = max(bx[3] for bx in boxes)
        self.assertGreaterEqual(left, 0)
        self.assertLessEqual(right, 320)
        self.assertGreaterEqual(top, SCREEN_ROWS[0])
        self.assertLessEqual(bottom, SCREEN_ROWS[1])
        self.assertLessEqual((right - left) * (bottom - top) * 3, OVERLAY_BYTES)

    def test_the_logo_fills_both_sprites_from_its_pages(self):
        at = image_at(self.block, 8)
        tim = self.block[at:]
        self.assertEqual(struct.unpack_from("<II", tim, 0), (0x10, 0x8))
        palette_length, px, py, pw, ph = struct.unpack_from("<IHHHH", tim, 8)
        self.assertEqual((px, py, pw, ph), (0, 480, 16, 1))
        colours = struct.unpack_from("<16H", tim, 20)
        pixels_at = 8 + palette_length
        length, x, y, w, h = struct.unpack_from("<IHHHH", tim, pixels_at)
        self.assertEqual(length, 12 + w * h * 2)
        data = tim[pixels_at + 12:pixels_at + length]

        def index(vx, vy, u):
            """The 4-bit index of pixel u of video-memory row vy in the page at vx."""
            byte = data[(vy - y) * w * 2 + (vx - x) * 2 + u // 2]
            return byte >> 4 if u % 2 else byte & 0xF

        # Page 24 is x 512, page 25 x 576, both from row 256; at 4 bits a
        # 16-bit unit holds 4 pixels, so 256 pixels are one page's 64 units.
        for page, width, height in ((24, 256, 64), (25, 8, 80)):
            vx, vy = (page % 16) * 64, (page // 16) * 256
            self.assertLessEqual(x, vx)
            self.assertGreaterEqual(x + w, vx + width // 4)
            self.assertLessEqual(y, vy)
            self.assertGreaterEqual(y + h, vy + height)
            seen = [colours[index(vx, vy + r, u)] for r in range(height) for u in range(width)]
            drawn = sum(c != 0 for c in seen)
            self.assertGreater(drawn, len(seen) // 2, page)
            self.assertGreater(len(set(seen)), 3, page)



class TitleSchedule(unittest.TestCase):
    """The title's presses and the blanks it takes are written in three
    places: the Python runs, the C++ runs and `make run`; they must agree."""

    def test_the_python_runs_the_cxx_runs_and_make_run_agree(self):
        import re
        import headless_run
        root = os.path.dirname(os.path.dirname(HERE))
        pads = [(v, b) for v, b in headless_run.TITLE_PADS]
        blanks = set(headless_run.TITLE_BLANKS.values())
        self.assertEqual(len(blanks), 1)
        with open(os.path.join(root, "tests", "host", "title_pass.h")) as fh:
            header = fh.read()
        found = re.search(r"kPads = \{(.*?)\};", header, re.S)
        self.assertIsNotNone(found)
        self.assertEqual([(int(v, 0), int(b, 0)) for v, b in re.findall(r"\{(\w+), (\w+)\}", found.group(1))], pads)
        self.assertEqual(set(int(n) for n in re.findall(r"\) return (\d+);", header)), blanks)
        with open(os.path.join(root, "Makefile")) as fh:
            makefile = fh.read()
        line = re.search(r"^TITLE_PADS := (.*)$", makefile, re.M).group(1)
        self.assertEqual([(int(v), int(b, 0)) for v, b in re.findall(r"--pad-at (\d+):(\w+)", line)], pads)
        self.assertEqual(int(re.search(r"^TITLE_BLANKS := (\d+)$", makefile, re.M).group(1)), blanks.pop())

if __name__ == "__main__":
    unittest.main()
