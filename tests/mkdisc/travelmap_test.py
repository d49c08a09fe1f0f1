"""The travel map's blocks on the synthetic disc (image ranges 76 to 78),
read by travelmap_reader.py: every entry, path, kind and group lies inside
its block, the sound table holds the craft's sound, the paths carry the
flights the scene runs and the city is near enough to be split and far
enough to take its far textures; the reader refuses damaged copies. The
travel room sets send the game to the map with their script words; the disc
holds the same blocks on ISO, BIN/CUE and CHD, and two builds agree byte for
byte; the scene data fuzz program's seeds carry the blocks as written.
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

import disc_checks  # noqa: E402
import travelmap_reader as reader  # noqa: E402

SECTOR = 2048
RAW = 2352
TEXTURES, NIGHT, DAY = 76, 77, 78
SPAN = 20000


def build(out, rooms, forms):
    # Two builds are compared: never a copy from the test run's disc cache.
    env = {k: v for k, v in os.environ.items() if k != "VN_MKDISC_CACHE"}
    subprocess.run([sys.executable, BUILDER, "--disc", "1", "--rooms", rooms, "--out", out, "--forms", forms],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    return os.path.join(out, "vn-disc1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def user_data(raw):
    return b"".join(raw[lba * RAW + 24:lba * RAW + 24 + SECTOR] for lba in range(len(raw) // RAW))


_built = {}


def mounted(rooms):
    """The mounted ISO of the disc with room set `rooms`, built once. Only
    read here: it may come from the test run's disc cache, in the forms the
    end-to-end runs ask for, so that it is made once a run."""
    if rooms not in _built:
        out = tempfile.mkdtemp(prefix="travelmap-")
        subprocess.run([sys.executable, BUILDER, "--disc", "1", "--rooms", rooms, "--out", out], check=True,
                       stdout=subprocess.DEVNULL)
        _built[rooms] = disc_checks.mounted_disc(os.path.join(out, "vn-disc1"), rooms)
    return _built[rooms]


def blocks():
    m = mounted("travel")
    return {k: disc_checks.image_range(m, k) for k in (TEXTURES, NIGHT, DAY)}


def patched(block, fmt, at, value):
    b = bytearray(block)
    struct.pack_into(fmt, b, at, value)
    return bytes(b)


def table_entry(block, n):
    return reader.le32(block, 4 * n)


def paths_of(block):
    problems = []
    paths = reader.read_paths(block, table_entry(block, 2), problems)
    assert problems == [], problems
    return paths


def sample(points, position):
    """A path's point at `position` (segment position >> 8, fraction the low 8 bits) on its loop of count - 2."""
    n = len(points) - 2
    b, f = (position >> 8) % n, position & 0xFF
    p, q = points[b], points[(b + 1) % n]
    return tuple((p[i] * 256 + (q[i] - p[i]) * f) >> 8 for i in range(3))


class Blocks(unittest.TestCase):
    def test_the_blocks_on_the_disc_read_back_whole(self):
        b = blocks()
        self.assertEqual(reader.texture_block_problems(b[TEXTURES]), [])
        for k, name in ((NIGHT, "night"), (DAY, "day")):
            self.assertLessEqual(len(b[k]), 128 * SECTOR, name)
            self.assertEqual(reader.model_block_problems(b[k], name), [], name)
        self.assertLessEqual(len(b[TEXTURES]), 128 * SECTOR)
        self.assertNotEqual(b[NIGHT], b[DAY])

    def test_the_captions_name_every_destination_and_the_flight(self):
        block = blocks()[TEXTURES]
        main, alternate = (reader.message_pages(block, table_entry(block, e)) for e in (0, 1))
        for page in range(1, 15):
            self.assertTrue(main[page], page)
            self.assertTrue(alternate[page], page)
        self.assertEqual(len({main[p] for p in reader.CAPTION_PAGES}), 10)
        self.assertNotEqual(main, alternate)

    def test_the_paths_carry_the_flights_the_scene_runs(self):
        paths = paths_of(blocks()[TEXTURES])
        self.assertEqual(sorted(paths), list(range(reader.PATHS)))
        for n, points in paths.items():
            for p in points:
                self.assertTrue(all(-SPAN <= c <= SPAN for c in p), (n, p))
        self.assertGreaterEqual(len(paths[0]), 10)  # destination k's map point is point k
        # Every route point takes a marker and its reflection.
        self.assertLessEqual(2 * sum(len(paths[g]) for g in range(1, 10)), reader.ROUTE_ENTRIES)
        loop = {n: len(points) - 2 for n, points in paths.items()}
        for k, (target, position, _, _) in enumerate(reader.MOTION_INDICES):
            # The approach samples segment `frame` up to its length - 1 and must not wrap.
            last = reader.APPROACH_FRAMES[k] - 1
            self.assertGreaterEqual(min(loop[target], loop[position]), last, k)
            # It comes down towards its destination.
            ground = paths[0][k]
            distance = [sum((a - b) ** 2 for a, b in zip(sample(paths[position], f << 8), ground)) for f in (0, last)]
            self.assertLess(distance[1], distance[0], k)
        for cursor in range(10):
            self.assertGreaterEqual(loop[64 + cursor], 9, cursor)  # ten labels at 0, 256, ..., 2304
        self.assertGreaterEqual(min(loop[78], loop[79]), 1200 * 16 >> 8)  # the introductory flight

    def test_the_city_is_split_near_and_far_textures_further_out(self):
        # Seen from the end of each approach (index = (depth + 500) >> 2):
        # a facing textured face below index 500 is split, one above 700
        # takes the far texture set. Margins keep rounding out of it.
        block = blocks()[DAY]
        paths = paths_of(blocks()[TEXTURES])
        city = table_entry(block, 1)
        found = reader.groups(block, city, city, reader.CITY_RECORD_BYTES, "city", [])
        split = far = 0
        for k, (target, position, _, _) in enumerate(reader.MOTION_INDICES):
            frame = (reader.APPROACH_FRAMES[k] - 1) << 8
            eye, look = sample(paths[position], frame), sample(paths[target], frame)
            rows = reader.look_at(eye, look)
            for g, records in found:
                if g not in (4, 5):
                    continue
                for r in records:
                    facing, depth = reader.facing_depth(rows, eye, reader.vertices(block, r, g, True))
                    split += facing and depth + 500 < 1900
                    far += facing and depth + 500 > 3000
        self.assertGreater(split, 0)
        self.assertGreater(far, 0)

    def test_the_reader_refuses_damaged_blocks(self):
        b = blocks()
        tex, day = b[TEXTURES], b[DAY]
        paths_at = table_entry(tex, 2)
        path5 = paths_at + reader.le32(tex, paths_at + 4 * 5)
        sound = table_entry(tex, 3)
        directory = sound + reader.le32(tex, sound + 4)
        first_record = sound + (reader.le32(tex, directory + 44) & 0x3FFFFF)
        kinds = table_entry(day, 0)
        kind7 = kinds + reader.s32(day, kinds + 4 * 7)
        city = table_entry(day, 1)
        cases = [
            ("entry 2 past the end", reader.texture_block_problems, patched(tex, "<I", 8, len(tex)),
             "texture block: entry 2 at %d lies outside its %d bytes" % (len(tex), len(tex))),
            ("path 5 of 2 points", reader.texture_block_problems, patched(tex, "<h", path5 + 6, 2),
             "path 5 has 2 points, fewer than 3"),
            ("path 5 running past the end", reader.texture_block_problems, patched(tex, "<h", path5 + 6, 30000),
             "path 5 lies outside the block"),
            ("path 79 far away", reader.texture_block_problems,
             patched(tex, "<I", paths_at + 4 * 79, len(tex)), "path 79 lies outside the block"),
            ("the craft's sound renamed", reader.texture_block_problems,
             patched(tex, "<H", first_record + 10, 2751), "sound table: sound 2750 missing"),
            ("no caption page 1", reader.texture_block_problems,
             patched(tex, "<B", table_entry(tex, 0) + 2, 15), "message block 0: pages [1] missing"),
            ("kind 7 past the end", lambda x: reader.model_block_problems(x, "day"),
             patched(day, "<i", kinds + 4 * 7, len(day)), "day kind 7: the model and its culling margin leave the block"),
            ("kind 7 without group 3", lambda x: reader.model_block_problems(x, "day"),
             patched(day, "<H", kind7 + 6, 0), "day kind 7: group 3 is empty"),
            ("kind 7's group 6 running out", lambda x: reader.model_block_problems(x, "day"),
             patched(day, "<H", kind7 + 12, 60000), "day kind 7: group 6's 60000 records at"),
            ("a city group before the block", lambda x: reader.model_block_problems(x, "day"),
             patched(day, "<i", city + 16 + 4 * 5, -city - 4), "day city: group 5's"),
            ("a city group past the end", lambda x: reader.model_block_problems(x, "day"),
             patched(day, "<i", city + 16, len(day)), "day city: group 0's"),
        ]
        for name, check, damaged, want in cases:
            problems = check(damaged)
            self.assertTrue(any(p.startswith(want) for p in problems), "%s: %s" % (name, problems))


def script_actions(script):
    """[(opcode, [(mode, value)])] of a script up to its first jump."""
    actions, at = [], 0
    while at + 8 <= len(script):
        header = reader.le32(script, at)
        opcode, count = header & 0x1FFF, header >> 13 & 0xF
        modes = [header >> (17 + 3 * k) & 7 if k < 5 else reader.le32(script, at + 4) >> (3 * (k - 5)) & 7
                 for k in range(count)]
        values = [reader.s32(script, at + 8 + 4 * k) for k in range(count)]
        actions.append((opcode, list(zip(modes, values))))
        if opcode == 0:
            break
        at += 8 + 4 * count
    return actions


def room_block(m, number):
    start, counts = m.rooms[number - 1]
    skip = (counts & 0xFF) + (counts >> 8 & 0xFFF)
    return m.image[(start + skip) * SECTOR:(start + skip + (counts >> 20)) * SECTOR]


class Rooms(unittest.TestCase):
    def test_the_travel_rooms_set_the_words_and_ask_for_the_map(self):
        variable = 2  # operand mode: a script word
        cases = [("travel", {1: 431, 3: 0, 74: 0}), ("travel-open", {1: 431, 3: 0x3FF << 14, 74: 0}),
                 ("travel-intro", {1: 431, 3: 0, 74: 128})]
        for rooms, words in cases:
            m = mounted(rooms)
            present = {n for n in range(1, 451) if m.rooms[n - 1][1] >> 20}
            self.assertEqual(present, {46, 374, 431}, rooms)
            actions = script_actions(disc_checks.driver_script(room_block(m, 431), 0))
            assigned = {ops[0][1]: ops[1][1] for op, ops in actions if op == 10 and ops[0][0] == variable}
            self.assertEqual(assigned, words, rooms)
            self.assertIn((49, [(0, reader.s32(struct.pack("<I", 0xA8000048), 0))]), actions, rooms)
            # The travel map's blocks are the pages of room types 33 to 35.
            for n in present:
                room = room_block(m, n)
                self.assertNotIn(room[reader.le32(room, 4) + 3] + 43, (TEXTURES, NIGHT, DAY), (rooms, n))


class Forms(unittest.TestCase):
    def test_every_form_holds_the_same_blocks_and_two_builds_agree(self):
        with tempfile.TemporaryDirectory() as one, tempfile.TemporaryDirectory() as two:
            base = build(one, "travel", "iso,bin,chd")
            again = build(two, "travel", "iso,bin,chd")
            for ext in (".iso", ".bin", ".cue", ".chd"):
                self.assertEqual(read(base + ext), read(again + ext), ext)
            subprocess.run(["chdman", "extractcd", "-i", base + ".chd", "-o", os.path.join(two, "x.cue"),
                            "-ob", os.path.join(two, "x.bin")], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            forms = {"iso": read(base + ".iso"), "bin": user_data(read(base + ".bin")),
                     "chd": user_data(read(os.path.join(two, "x.bin")))}
        ranges = {}
        for form, iso in forms.items():
            code, m = disc_checks.mount_check(disc_checks.IsoImage(iso).lookup)
            self.assertEqual(code, 0, form)
            self.assertEqual(disc_checks.format_problems(m), [], form)
            ranges[form] = [disc_checks.image_range(m, k) for k in (TEXTURES, NIGHT, DAY)]
            self.assertEqual(reader.texture_block_problems(ranges[form][0]), [], form)
        self.assertEqual(ranges["bin"], ranges["iso"])
        self.assertEqual(ranges["chd"], ranges["iso"])


class FuzzSeeds(unittest.TestCase):
    def test_the_committed_seeds_carry_the_blocks_the_builder_writes(self):
        sys.path.insert(0, os.path.join(ROOT, "tests", "fuzz"))
        import scene_data_seeds
        folder = os.path.join(ROOT, "tests", "fuzz", "corpus", "scene_data")
        for name, night in (("travel-map-blocks", False), ("travel-map-blocks-night", True)):
            same = read(os.path.join(folder, name)) == scene_data_seeds.seed(night)
            self.assertTrue(same, "%s differs from the blocks: run tests/fuzz/scene_data_seeds.py" % name)


if __name__ == "__main__":
    unittest.main()
