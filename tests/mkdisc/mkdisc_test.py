"""Tests of the synthetic disc builder: the three forms hold the same game,
the ISO is what xorriso lists, chdman accepts the CHD, the game on it passes
the engine's mount and loader checks (disc_checks.py), a room background
written by geometry.py reads back field by field, and message blocks written
by message.py read back page by page.

MKDISC_DIR names a folder where the build already made vn-both.*; without
it the disc is built into a temporary folder first.
"""

import math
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
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import disc_checks  # noqa: E402
import effects  # noqa: E402
import geometry  # noqa: E402
import gamedata  # noqa: E402
import message  # noqa: E402
import mkdisc  # noqa: E402
import mkstr  # noqa: E402
import mkstr_test  # noqa: E402
import movies  # noqa: E402
import xa  # noqa: E402

SECTOR = 2048
RAW = 2352
WITHOUT_CACHE = {k: v for k, v in os.environ.items() if k != "VN_MKDISC_CACHE"}
EXPECTED_FILES = {"/FMV1/VNDISC01.IDF", "/FMV2/VNDISC02.IDF", "/SYSTEM.CNF", "/VN.IMG", "/VNGAME.EXE",
                  "/FMV1/FMV000.STR", "/FMV1/FMV001.STR", "/FMV2/FMV018.STR", "/VNBOOT.XA"}


def build(out, disc, forms):
    # The builder itself is under test: never a copy from the test run's disc cache.
    subprocess.run([sys.executable, BUILDER, "--disc", disc, "--out", out, "--forms", forms],
                   check=True, stdout=subprocess.DEVNULL, env=WITHOUT_CACHE)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree_files(tree):
    """{'/DIR/NAME': bytes} of a built file tree."""
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            files["/" + os.path.relpath(path, tree).replace(os.sep, "/")] = read(path)
    return files


def dict_lookup(files):
    def lookup(path):
        parts = [p.split(";")[0].upper() for p in path.replace("\\", "/").split("/") if p]
        return files.get("/" + "/".join(parts))
    return lookup


_both = None


def both_disc():
    """Folder and base path of the 'both' disc in all three forms."""
    global _both
    if _both is None:
        out = os.environ.get("MKDISC_DIR")
        if not out or not os.path.exists(os.path.join(out, "vn-both.cue")):
            out = tempfile.mkdtemp(prefix="mkdisc-")
            build(out, "both", "iso,bin,chd")
        _both = os.path.join(out, "vn-both")
    return _both


class Forms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = both_disc()
        cls.files = tree_files(cls.base + ".tree")
        cls.iso = read(cls.base + ".iso")

    def test_xorriso_lists_every_file_at_its_sectors(self):
        listing = subprocess.run(["xorriso", "-indev", self.base + ".iso", "-find", "/", "-exec", "report_lba"],
                                 check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        seen = {}
        for line in listing.splitlines():
            if line.startswith("File data lba:"):
                fields = [f.strip() for f in line.split(":", 1)[1].split(",")]
                seen[fields[4].strip("'")] = (int(fields[1]), int(fields[2]), int(fields[3]))
        self.assertEqual(set(seen), EXPECTED_FILES)
        self.assertEqual(set(self.files), EXPECTED_FILES)
        for path, (lba, blocks, size) in seen.items():
            data = self.files[path]
            self.assertEqual(size, len(data), path)
            self.assertEqual(blocks, math.ceil(len(data) / SECTOR), path)
            self.assertEqual(self.iso[lba * SECTOR:lba * SECTOR + size], data, path)

    def test_chdman_verifies_the_chd(self):
        result = subprocess.run(["chdman", "verify", "-i", self.base + ".chd"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode("utf-8", "replace"))

    def test_effect_images_and_models_are_found_on_every_form(self):
        def user_data(raw):
            return b"".join(raw[lba * RAW + 24:lba * RAW + 24 + SECTOR] for lba in range(len(raw) // RAW))

        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["chdman", "extractcd", "-i", self.base + ".chd", "-o", os.path.join(scratch, "x.cue"),
                            "-ob", os.path.join(scratch, "x.bin")], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            forms = {"iso": self.iso, "bin": user_data(read(self.base + ".bin")),
                     "chd": user_data(read(os.path.join(scratch, "x.bin")))}
        for form, iso in forms.items():
            code, mounted = disc_checks.mount_check(disc_checks.IsoImage(iso).lookup)
            self.assertEqual(code, 0, form)
            blob = disc_checks.image_range(mounted, 3)[:68176]
            problems = []
            disc_checks.check_effect_resources(blob, problems)
            self.assertEqual(problems, [], form)
            for seed, key in enumerate(disc_checks.EFFECT_IMAGE_KEYS):
                at, size = disc_checks.keyed(blob, key)
                self.assertEqual((size, blob[at:at + size]), (32768, effects.image(seed)), "%s image %08x" % (form, key))
            for key, model in effects.MODELS:
                at, size = disc_checks.keyed(blob, key)
                self.assertEqual(blob[at:at + size], model, "%s model %08x" % (form, key))

    def test_bin_holds_the_iso_sectors_in_mode2_form1(self):
        raw = read(self.base + ".bin")
        self.assertEqual(len(raw), len(self.iso) // SECTOR * RAW)
        sync = bytes([0] + [0xFF] * 10 + [0])
        # The movies and the boot audio hold raw sectors of their own (Movies).
        own = set()
        for first, count in raw_extents(self.iso).values():
            own.update(range(first, first + count))
        for lba in range(len(self.iso) // SECTOR):
            if lba in own:
                continue
            s = raw[lba * RAW:(lba + 1) * RAW]
            frames = lba + 150
            bcd = [(v // 10) << 4 | v % 10 for v in (frames // 4500, frames // 75 % 60, frames % 75)]
            self.assertEqual(s[:12], sync, lba)
            self.assertEqual(list(s[12:16]), bcd + [2], lba)
            self.assertEqual(s[16:20], s[20:24], lba)
            self.assertEqual(s[24:24 + SECTOR], self.iso[lba * SECTOR:(lba + 1) * SECTOR], lba)
        cue = read(self.base + ".cue").decode()
        self.assertIn('FILE "%s" BINARY' % os.path.basename(self.base + ".bin"), cue)
        self.assertIn("TRACK 01 MODE2/2352", cue)
        self.assertIn("INDEX 01 00:00:00", cue)


def raw_extents(iso):
    """{path: (first sector, sectors)} of the files that hold raw sectors on the raw forms."""
    image = disc_checks.IsoImage(iso)
    out = {}
    for path, count, _ in movies.raw_files("both"):
        data = image.lookup("\\" + "\\".join(path) + ";1")
        assert data is not None and len(data) == count * SECTOR, path
        out[path] = (mkdisc.iso_file(iso, path), count)
    return out


class Movies(unittest.TestCase):
    """The movies, boot pictures and boot audio on the 'both' disc, read back
    by the STR reader of mkstr_test.py and decoded by ffmpeg."""

    @classmethod
    def setUpClass(cls):
        mkstr_test.require_ffmpeg()
        cls.base = both_disc()
        cls.iso = read(cls.base + ".iso")
        cls.raw = read(cls.base + ".bin")
        cls.extents = raw_extents(cls.iso)
        cls.scratch = tempfile.mkdtemp(prefix="mkdisc-movies-")

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def raw_file(self, path):
        first, count = self.extents[path]
        return first, self.raw[first * RAW:(first + count) * RAW]

    def test_the_chd_holds_the_same_raw_sectors(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["chdman", "extractcd", "-i", self.base + ".chd", "-o", os.path.join(scratch, "x.cue"),
                            "-ob", os.path.join(scratch, "x.bin")], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            extracted = read(os.path.join(scratch, "x.bin"))
        for path, (first, count) in self.extents.items():
            self.assertEqual(extracted[first * RAW:(first + count) * RAW], self.raw_file(path)[1], path)

    def test_movies_hold_their_numbered_frames_and_a_tone(self):
        self.assertEqual([m.path for m in movies.movies_of("both")],
                         [("FMV1", "FMV000.STR"), ("FMV1", "FMV001.STR"), ("FMV2", "FMV018.STR")])
        for movie in movies.movies_of("both"):
            with self.subTest(movie=movie.path):
                first, data = self.raw_file(movie.path)
                frames, audio = mkstr_test.read_str(data, first)
                self.assertEqual([f[0] for f in frames], list(range(1, movie.frames + 1)))
                self.assertEqual({(w, h) for _, w, h, _ in frames}, {(64, 48)})
                for (_, _, _, got), want in zip(frames, movies.movie_frames(movie.path)):
                    self.assertEqual(got, want + b"\0" * (-len(want) % 4))
                    self.assertEqual(struct.unpack_from("<HH", got, 4), (movies.MOVIE_QSCALE, 3))
                # The tone outlasts the video at 15 frames a second.
                self.assertGreaterEqual(len(audio) * xa.STEREO_FRAMES / 37800, movie.frames / 15)
                self.assertEqual({(a[16], a[17], a[19]) for a in audio}, {(1, 0, xa.CODING_STEREO)})
                # A 2048-byte image holds a placeholder of the same size.
                image = disc_checks.IsoImage(self.iso).lookup("\\" + "\\".join(movie.path) + ";1")
                self.assertEqual(image, mkstr.placeholder(len(data) // RAW, movie.path[1]))
        first, data = self.raw_file(("FMV1", "FMV000.STR"))
        self.assertEqual(len(mkstr_test.read_str(data, first)[0]), 150)

    def test_ffmpeg_finds_movie_0_by_probing_and_shows_its_pictures(self):
        _, data = self.raw_file(("FMV1", "FMV000.STR"))
        path = os.path.join(self.scratch, "FMV000.STR")
        with open(path, "wb") as f:
            f.write(data)
        self.assertEqual(mkstr_test.ffprobe_format(path), "psxstr")
        decoded = mkstr_test.ffmpeg_planes(path, 64, 48)
        self.assertEqual(len(decoded), 150)
        movie = movies.MOVIES[1][0]
        for number in (1, 75, 150):
            got = mkstr_test.planes_to_rgb(decoded[number - 1], 64, 48)
            want = mkstr_test.rgb_bytes(movies.movie_picture(movie, number))
            self.assertGreaterEqual(mkstr_test.psnr(got, want), 30.0, number)
        # Its audio: the tone, left and right, at the XA rate.
        result = subprocess.run(["ffmpeg", "-v", "error", "-f", "psxstr", "-i", path, "-vn", "-f", "s16le", "-ac", "2",
                                 "-ar", "37800", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        pcm = struct.unpack("<%dh" % (len(result.stdout) // 2), result.stdout)
        self.assertGreaterEqual(len(pcm) // 2, 150 / 15 * 37800 * 0.9)
        window = pcm[2 * 37800:2 * 37800 + 2 * 8064]
        for side, hz, other in ((0, mkstr.TONE_LEFT_HZ, mkstr.TONE_RIGHT_HZ), (1, mkstr.TONE_RIGHT_HZ, mkstr.TONE_LEFT_HZ)):
            samples = window[side::2]
            self.assertGreater(mkstr_test.goertzel(samples, 37800, hz), 0.4 * mkstr.TONE_AMPLITUDE, side)
            self.assertLess(mkstr_test.goertzel(samples, 37800, other), 0.02 * mkstr.TONE_AMPLITUDE, side)

    def test_the_boot_block_holds_font_pictures_and_audio_path(self):
        code, mounted = disc_checks.mount_check(disc_checks.IsoImage(self.iso).lookup)
        self.assertEqual(code, 0)
        block = disc_checks.image_range(mounted, gamedata.RANGE_BOOT_DISPLAY)
        self.assertLessEqual(len(block), 0x77800)  # image mode's frames still fit behind it
        self.assertEqual(block[4:4 + 13], b"\\VNBOOT.XA;1\0")
        magic, flags, clut_bytes, cx, cy, cw, ch = struct.unpack_from("<IIIHHHH", block, 0x5B2C)
        self.assertEqual((magic, flags, clut_bytes, cw, ch), (16, 8, 44, 16, 1))
        image_at = 0x5B2C + 8 + clut_bytes
        image_bytes, ix, iy, iw, ih = struct.unpack_from("<IHHHH", block, image_at)
        self.assertEqual((image_bytes, iw, ih), (12 + 256 * 128, 64, 256))
        self.assertEqual(image_at + image_bytes, 0x8012E86C - 0x80120D00)  # where pictures may begin
        previous = 0
        for i in range(31):
            with self.subTest(picture=i):
                address = struct.unpack_from("<I", block, 0x4EA4 + 4 * i)[0]
                self.assertGreaterEqual(address, max(previous, 0x8012E86C))
                previous = address
                at = address - 0x80120D00
                words, _, qscale, version = struct.unpack_from("<HHHH", block, at)
                self.assertEqual(version, 3)
                self.assertTrue(1 <= words <= 10751, words)
                picture = movies.boot_pictures()[i]
                self.assertEqual(block[at:at + len(picture)], picture)
                if i % 10 == 0:  # a few through ffmpeg, each as a one-frame STR file
                    sectors, _ = mkstr.movie_sectors([picture], 160, 128, 0)
                    path = os.path.join(self.scratch, "boot%d.str" % i)
                    with open(path, "wb") as f:
                        f.write(mkstr.str_bytes(sectors))
                    (planes,) = mkstr_test.ffmpeg_planes(path, 160, 128)
                    got = mkstr_test.planes_to_rgb(planes, 160, 128)
                    self.assertGreaterEqual(mkstr_test.psnr(got, mkstr_test.rgb_bytes(movies.boot_picture(i))), 30.0)

    def test_the_boot_audio_alternates_two_tones_on_channels_0_and_1(self):
        first, data = self.raw_file(("VNBOOT.XA",))
        frames, audio = mkstr_test.read_str(data, first)
        self.assertEqual((frames, len(audio)), ([], 2 * movies.BOOT_AUDIO_SECTORS_PER_CHANNEL))
        for i, sector in enumerate(audio):
            self.assertEqual((sector[16], sector[17]), (1, i % 2))
        for channel, (left_hz, right_hz) in enumerate(movies.BOOT_AUDIO_TONES):
            decoder = xa.Decoder()
            decoded = [f for s in audio[channel::2] for f in decoder.sector(s)][:4 * xa.STEREO_FRAMES]
            for side, hz, other in ((0, left_hz, right_hz), (1, right_hz, left_hz)):
                samples = [f[side] for f in decoded]
                self.assertGreater(mkstr_test.goertzel(samples, 37800, hz), 0.4 * mkstr.TONE_AMPLITUDE)
                self.assertLess(mkstr_test.goertzel(samples, 37800, other), 0.02 * mkstr.TONE_AMPLITUDE)


def linear_instructions(script, count):
    """(opcode, operands) of the first `count` instructions, in the order stored."""
    out, at = [], 0
    for _ in range(count):
        header = struct.unpack_from("<I", script, at)[0]
        operands = list(struct.unpack_from("<%dI" % (header >> 13 & 0xF), script, at + 8))
        out.append((header & 0x1FFF, operands))
        at += 8 + 4 * len(operands)
    return out


class MovieRooms(unittest.TestCase):
    def test_the_movie_rooms_route_to_the_movie_and_the_boot_display(self):
        import save_disc_test
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, BUILDER, "--disc", "both", "--out", out, "--forms", "iso", "--rooms",
                            "movie"], check=True, stdout=subprocess.DEVNULL)
            m = disc_checks.mounted_disc(os.path.join(out, "vn-both"), "movie")
        start = linear_instructions(disc_checks.driver_script(save_disc_test.room_block(m, 431),
                                                             gamedata.DRIVER_TYPE), 10)
        movie = linear_instructions(disc_checks.driver_script(save_disc_test.room_block(m, 430),
                                                              gamedata.DRIVER_TYPE), 5)
        # The start room's requests: room 430 (m0430i), then the boot display (m8888i).
        self.assertEqual([ops[0] for op, ops in start if op == 49], [0xA8083048, 0xAA108448])
        # The movie room plays movie 0, then asks for room 431 (m0431i).
        opcodes = [op for op, _ in movie]
        self.assertIn(53, opcodes)
        self.assertEqual(movie[opcodes.index(53)][1], [0])
        self.assertEqual([ops[0] for op, ops in movie[opcodes.index(53):] if op == 49], [0xA80830C8])


class MenuRooms(unittest.TestCase):
    def test_the_menu_room_sets_the_mask_gives_every_kind_and_plays_the_effect_hard_left(self):
        import resident
        import save_disc_test
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, BUILDER, "--disc", "1", "--out", out, "--forms", "iso", "--rooms",
                            "menu"], check=True, stdout=subprocess.DEVNULL)
            m = disc_checks.mounted_disc(os.path.join(out, "vn-disc1"), "menu")
        given = len(gamedata.MENU_GIVEN_ITEMS)
        player = linear_instructions(disc_checks.driver_script(save_disc_test.room_block(m, 431), 0),
                                     3 + 3 * given + 4)
        opcodes = [op for op, _ in player]
        # The mask and the bag's room come before the gives; in the field the
        # mask leaves the configuration (action 5) on the top list's third row.
        self.assertEqual(player[1], (166, [gamedata.MENU_FEATURE_MASK]))
        self.assertEqual(player[2][1][:2], [gamedata.INV_SET_CAPACITY, gamedata.MENU_BAG_CAPACITY])
        field = gamedata.MENU_FEATURE_MASK & 0x1EF
        self.assertEqual([a for a in range(9) if field >> a & 1].index(5), 2)
        codes = [ops[0] for op, ops in player if op == 167]
        kinds = {resident.ITEMS[c]["kind"] for c in codes}
        self.assertTrue(set(range(1, 11)) - {8} <= kinds, sorted(kinds))
        self.assertTrue({16, 17, 18} <= kinds, sorted(kinds))
        # Then, for ever: the room effect at pan 64, a count, a second's wait.
        loop = player[-4:]
        self.assertEqual(loop[0][0], 234)
        self.assertEqual(loop[0][1][:4], [300, gamedata.SOUND_PANNED_EFFECT_KEY, 0, 64])
        self.assertEqual(loop[2], (2, [30]))
        self.assertEqual(loop[3][0], 0)
        self.assertNotIn(49, opcodes)  # the game stays in the room
        idle = linear_instructions(disc_checks.driver_script(save_disc_test.room_block(m, 430),
                                                             gamedata.DRIVER_TYPE), 2)
        self.assertEqual([op for op, _ in idle], [2, 0])


class RoomLibRooms(unittest.TestCase):
    def test_room_22_names_its_three_classes_and_its_actor_starts_them_in_turn(self):
        import save_disc_test
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, BUILDER, "--disc", "1", "--out", out, "--forms", "iso", "--rooms",
                            "roomlib"], check=True, stdout=subprocess.DEVNULL)
            m = disc_checks.mounted_disc(os.path.join(out, "vn-disc1"), "roomlib")
        room = save_disc_test.room_block(m, gamedata.ROOMLIB_ROOM)
        # The class directory: (slot, console address) in bytes 7 and 8-11 of each record.
        directory = [(r[7], disc_checks.le32(r, 8)) for r in disc_checks.records(room, gamedata.DIR_SCRIPTS, 12)]
        self.assertEqual(directory, [(70, 0x801924E8), (73, 0x80192558), (75, 0x80192520)])
        for other in (gamedata.ROOMLIB_ENTRY_ROOM, gamedata.ROOMLIB_EXIT_ROOM):
            self.assertEqual(disc_checks.records(save_disc_test.room_block(m, other), gamedata.DIR_SCRIPTS, 12), [])
        script = disc_checks.driver_script(room, gamedata.MODEL_ACTOR_TYPE)
        at, starts, links, requests = 0, [], 0, []
        while at < len(script):
            header = struct.unpack_from("<I", script, at)[0]
            operands = list(struct.unpack_from("<%dI" % (header >> 13 & 0xF), script, at + 8))
            opcode = header & 0x1FFF
            if opcode == 106:
                starts.append(operands[0])
            elif opcode == 108 and operands[1] == 25:
                links += 1
            elif opcode == 49:
                requests.append(operands[0])
            at += 8 + 4 * len(operands)
        # The glide, the hop and the swoop, each linked to the signal word; then the exit room.
        self.assertEqual(starts, [75, 73, 70])
        self.assertEqual(links, 3)
        self.assertEqual(requests, [gamedata.room_scene_code(gamedata.ROOMLIB_EXIT_ROOM)])

    def test_the_disc_check_refuses_a_class_the_loader_cannot_bind(self):
        # Room 22's glide entry, the address another room gives it, and a slot room 22 does not bind.
        for classes, refused in (([(75, 0x80192520)], False), ([(75, 0x801931A4)], True), ([(76, 0x80192520)], True)):
            room = gamedata.idle_room(gamedata.ROOMLIB_ROOM, gamedata.ROOMLIB_ROOM_TYPE)
            room.classes = classes
            problems = disc_checks.class_problems(room.map_number, gamedata.room_block(room))
            self.assertEqual(len(problems), int(refused), (classes, problems))

    def test_the_attack_rooms_bind_their_programs_where_the_loader_finds_them(self):
        # Each (slot, address) the room's directory names is a row of the
        # console's bindings for that room.
        bindings = os.path.join(ROOT, "tools", "room_bindings.tsv")
        with open(bindings) as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        console = {(int(room), int(slot), int(address, 16)) for slot, _, _, address, room in rows}
        rooms = [room for room in gamedata.ROOM_SETS["roomattacks"] if room.classes]
        self.assertEqual([room.map_number for room in rooms], [234, 411, 380, 390])
        for room in rooms:
            block = gamedata.room_block(room)
            self.assertEqual(disc_checks.class_problems(room.map_number, block), [], room.map_number)
            directory = [(r[7], disc_checks.le32(r, 8)) for r in disc_checks.records(block, gamedata.DIR_SCRIPTS, 12)]
            self.assertEqual(len(directory), 3, room.map_number)
            for slot, address in directory:
                self.assertIn((room.map_number, slot, address), console)

    def test_the_room_effect_walk_binds_each_rooms_console_classes(self):
        # Room 146 the ground eruption and the falling burst, 174 the glow orb
        # and the drop field, 186 the twelve-element line and the orbit set;
        # each room's enemy starts both, in the order given.
        want = {146: ([(37, 0x801924AC), (40, 0x80192564)], [37, 40]),
                174: ([(8, 0x80196CC4), (9, 0x80196E30)], [9, 8]),
                186: ([(11, 0x80194164), (36, 0x80194214)], [11, 36])}
        for name in ("roomfx", "roomfx-quiet"):
            rooms = {room.map_number: room for room in gamedata.ROOM_SETS[name]}
            for number, (directory, started) in want.items():
                block = gamedata.room_block(rooms[number])
                self.assertEqual(disc_checks.class_problems(number, block), [], (name, number))
                found = [(r[7], disc_checks.le32(r, 8)) for r in disc_checks.records(block, gamedata.DIR_SCRIPTS, 12)]
                self.assertEqual(found, directory, (name, number))
                script = disc_checks.driver_script(block, gamedata.MODEL_ACTOR_TYPE)
                at, starts = 0, []
                while at < len(script):
                    header = struct.unpack_from("<I", script, at)[0]
                    count = header >> 13 & 0xF
                    if header & 0x1FFF == gamedata.SCRIPT_OP_START_CLASS:
                        starts.append(struct.unpack_from("<I", script, at + 8)[0])
                    if header & 0x1FFF == gamedata.SCRIPT_OP_JUMP:
                        break  # the record's loop; the floor area's corners follow it
                    at += 8 + 4 * count
                quiet = name == "roomfx-quiet" and number == 146
                self.assertEqual(starts, [] if quiet else started, (name, number))

    def test_the_junk_room_gives_junk_three_times_then_super_junk(self):
        room = gamedata.ROOM_SETS["junk"][0]
        self.assertEqual(room.map_number, 431)
        script = disc_checks.driver_script(gamedata.room_block(room), 0)
        at, given = 0, []
        while at < len(script):
            header = struct.unpack_from("<I", script, at)[0]
            count = header >> 13 & 0xF
            if header & 0x1FFF == gamedata.SCRIPT_OP_GIVE_ITEM:
                given.append(struct.unpack_from("<I", script, at + 8)[0])
            if header & 0x1FFF == gamedata.SCRIPT_OP_JUMP:
                break  # the idle loop
            at += 8 + 4 * count
        self.assertEqual(given, [20, 20, 20, 11])

    def assert_rooms_bind_the_binding_table(self, room_set, numbers):
        """The rooms of `room_set` with classes are `numbers`, and each
        carries the directory tools/room_bindings.tsv gives it."""
        rooms = [room for room in gamedata.ROOM_SETS[room_set] if room.classes]
        self.assertEqual([room.map_number for room in rooms], numbers)
        for room in rooms:
            block = gamedata.room_block(room)
            self.assertEqual(disc_checks.class_problems(room.map_number, block), [], room.map_number)
            directory = [(r[7], disc_checks.le32(r, 8)) for r in disc_checks.records(block, gamedata.DIR_SCRIPTS, 12)]
            self.assertEqual(directory, gamedata.room_directory(room.map_number), room.map_number)

    def test_module_rooms_bind_the_directories_of_the_binding_table(self):
        self.assert_rooms_bind_the_binding_table("modules", [m for m, _ in gamedata.MODULES_ROOMS])
        self.assertEqual(gamedata.room_directory(272), [(15, 0x8018F1A8)])

    def test_small_module_rooms_bind_the_directories_of_the_binding_table(self):
        self.assert_rooms_bind_the_binding_table("modules-small", [5, 86, 123, 256])
        self.assert_rooms_bind_the_binding_table("modules-small-quiet", [5, 86, 123, 256])
        # Room 123 binds slot 73, which its module's state hangs on.
        self.assertIn((73, 0x80195454), gamedata.room_directory(123))
        self.assertEqual(gamedata.room_directory(5), [(117, 0x80190B44)])

    def test_boss_rooms_bind_the_directories_of_the_binding_table(self):
        self.assert_rooms_bind_the_binding_table("bosses", [318, 350, 404])
        # Room 350 and room 404 bind slot 75, which their modules' state hangs on.
        self.assertIn((75, 0x8019A350), gamedata.room_directory(350))
        self.assertIn((75, 0x80193E6C), gamedata.room_directory(404))

    def test_scene_rooms_bind_the_directories_of_the_binding_table(self):
        self.assert_rooms_bind_the_binding_table("scenes", [418, 428, 430, 432])
        # Room 428 binds slot 75, which E18's state hangs on; room 430 is E20.
        self.assertIn((75, 0x8019403C), gamedata.room_directory(428))
        self.assertEqual(gamedata.room_directory(430), [(188, 0x80190824)])
        # Only in this set: the others keep room 430 an idle room.
        for name, rooms in sorted(gamedata.ROOM_SETS.items()):
            if name != "scenes":
                self.assertEqual([room.classes for room in rooms if room.map_number == 430 and room.classes], [], name)

    def test_rooms_without_classes_carry_no_class_directory(self):
        for name, rooms in sorted(gamedata.ROOM_SETS.items()):
            for room in rooms:
                if room.classes:
                    continue
                block = gamedata.room_block(room)
                self.assertEqual(disc_checks.records(block, gamedata.DIR_SCRIPTS, 12), [], (name, room.map_number))


class Identity(unittest.TestCase):
    def test_each_disc_choice_carries_its_identity_files_and_builds_alike_twice(self):
        with tempfile.TemporaryDirectory() as out, tempfile.TemporaryDirectory() as again:
            for disc, identity in (("1", 1), ("2", 2), ("both", 3)):
                name = "vn-both" if disc == "both" else "vn-disc" + disc
                build(out, disc, "iso")
                iso = disc_checks.IsoImage(read(os.path.join(out, name + ".iso")))
                code, mounted = disc_checks.mount_check(iso.lookup)
                self.assertEqual((code, mounted.identity), (0, identity), disc)
            build(again, "1", "iso")
            self.assertEqual(read(os.path.join(out, "vn-disc1.iso")), read(os.path.join(again, "vn-disc1.iso")))


class Cache(unittest.TestCase):
    def test_a_disc_asked_for_again_is_the_disc_made_the_first_time(self):
        with tempfile.TemporaryDirectory() as top:
            cache, fresh = os.path.join(top, "cache"), os.path.join(top, "fresh")
            outs = [os.path.join(top, "out%d" % i) for i in range(3)]
            mkdisc.build(1, fresh, {"iso", "bin"})
            first = mkdisc.cached_build(1, outs[0], {"iso", "bin"}, cache=cache)
            self.assertEqual(first, os.path.join(outs[0], "vn-disc1"))
            # A copy is a copy: damaging it leaves the kept disc whole.
            with open(first + ".bin", "r+b") as f:
                f.write(b"\xff" * 64)
            second = mkdisc.cached_build(1, outs[1], {"iso", "bin"}, cache=cache)
            self.assertEqual(len(os.listdir(cache)), 1)
            for ext in (".iso", ".bin", ".cue"):
                self.assertEqual(read(second + ext), read(os.path.join(fresh, "vn-disc1" + ext)), ext)
            self.assertEqual(tree_files(second + ".tree"), tree_files(os.path.join(fresh, "vn-disc1.tree")))
            # Other arguments are another disc, made with the pictures the
            # first one encoded, and the same as one made afresh.
            third = mkdisc.cached_build(1, outs[2], {"iso"}, cache=cache)
            self.assertEqual(len(os.listdir(cache)), 2)
            self.assertFalse(os.path.exists(os.path.join(outs[2], "vn-disc1.bin")))
            self.assertEqual(read(third + ".iso"), read(os.path.join(fresh, "vn-disc1.iso")))
            self.assertEqual(sorted(os.listdir(outs[2])), ["vn-disc1.iso", "vn-disc1.tree"])

    def test_a_builder_that_fails_leaves_nothing_in_the_cache(self):
        with tempfile.TemporaryDirectory() as top:
            cache = os.path.join(top, "cache")
            saved = mkdisc.make_iso
            def failing(tree, iso):
                raise SystemExit("mkdisc: xorriso failed (1)")
            mkdisc.make_iso = failing
            try:
                with self.assertRaises(SystemExit):
                    mkdisc.cached_build(1, os.path.join(top, "out"), {"iso"}, cache=cache)
            finally:
                mkdisc.make_iso = saved
            self.assertEqual(os.listdir(cache), [])


def exe_patch(files, address, fmt, *values):
    """Writes values at a console address of the executable (through its load address)."""
    exe = bytearray(files["/VNGAME.EXE"])
    load = struct.unpack_from("<I", exe, 24)[0]
    struct.pack_into(fmt, exe, address + 2048 - load, *values)
    files["/VNGAME.EXE"] = bytes(exe)


def exe_header(files, offset, value):
    exe = bytearray(files["/VNGAME.EXE"])
    struct.pack_into("<I", exe, offset, value)
    files["/VNGAME.EXE"] = bytes(exe)


def room_ending_at(files, sectors_past_end):
    image_sectors = len(files["/VN.IMG"]) // SECTOR
    exe_patch(files, disc_checks.ROOMS_AT + 8 * 430, "<II", image_sectors - 3 + sectors_past_end, 1 | 1 << 8 | 1 << 20)


MOUNT_CASES = [
    ("as built", lambda f: None, 0),
    ("no identity file", lambda f: [f.pop("/FMV1/VNDISC01.IDF"), f.pop("/FMV2/VNDISC02.IDF")], -2),
    ("no data image", lambda f: f.pop("/VN.IMG"), -2),
    ("empty boot file", lambda f: f.update({"/SYSTEM.CNF": b""}), -3),
    ("boot file of 1025 bytes", lambda f: f.update({"/SYSTEM.CNF": f["/SYSTEM.CNF"].ljust(1025, b" ")}), -3),
    ("boot path starting with a blank", lambda f: f.update({"/SYSTEM.CNF": b"BOOT = cdrom: \\VNGAME.EXE;1"}), -3),
    ("upper-case boot line", lambda f: f.update({"/SYSTEM.CNF": b"BOOT=CDROM:\\VNGAME.EXE"}), 0),
    ("text too short for the room table", lambda f: exe_header(f, 28, 0x1000), -3),
    ("load address puts a table before the file", lambda f: exe_header(f, 24, 0x80093000), -3),
    ("room ending at the image's last sector", lambda f: room_ending_at(f, 0), 0),
    ("room one sector too long", lambda f: room_ending_at(f, 1), -3),
    ("decreasing sound boundaries", lambda f: exe_patch(f, disc_checks.SOUND_AT + 4, "<HHH", 0, 5, 4), -3),
]


class Checks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = tree_files(both_disc() + ".tree")

    def test_the_built_game_passes_every_loader_check(self):
        iso = disc_checks.IsoImage(read(both_disc() + ".iso"))
        code, mounted = disc_checks.mount_check(iso.lookup)
        self.assertEqual(code, 0)
        self.assertEqual(disc_checks.format_problems(mounted), [])

    def test_mount_checks_bite_on_damaged_copies(self):
        for name, mutate, expected in MOUNT_CASES:
            files = dict(self.files)
            mutate(files)
            self.assertEqual(disc_checks.mount_check(dict_lookup(files))[0], expected, name)

    def test_loader_checks_bite_on_damaged_data(self):
        code, mounted = disc_checks.mount_check(dict_lookup(self.files))
        self.assertEqual(code, 0)
        first = mounted.marks[71] * SECTOR
        image = bytearray(mounted.image)
        # A boot display line pointing at the end of the text area.
        struct.pack_into("<I", image, first + 0x4F88, 0x80120D00 + 0x22A4)
        mounted.image = bytes(image)
        self.assertTrue(any(p.startswith("boot display: line") for p in disc_checks.format_problems(mounted)))


def model_with(model, at, fmt, value):
    data = bytearray(model)
    struct.pack_into(fmt, data, at, value)
    return bytes(data)


# Damaged effect models the engine must refuse: (what, the bytes).
_PYRAMID = dict(effects.MODELS)[0x6DEAE684]
EFFECT_MODEL_DAMAGE = [
    ("header cut short", _PYRAMID[:15]),
    ("faces past the record", model_with(_PYRAMID, 4, "<H", 200)),
    ("colour table past the record", model_with(_PYRAMID, 10, "<H", 100)),
    ("odd vertex offset", model_with(_PYRAMID, 16, "<H", struct.unpack_from("<H", _PYRAMID, 16)[0] + 1)),
    ("vertex past the record", model_with(_PYRAMID, 16, "<H", len(_PYRAMID) - 6)),
    ("record cut before the colours", _PYRAMID[:len(_PYRAMID) - 4]),
    ("colour table over the faces", model_with(_PYRAMID, 8, "<H", 16)),
    ("vertex over the colour table", model_with(_PYRAMID, 16, "<H", struct.unpack_from("<H", _PYRAMID, 8)[0])),
    ("vertex inside the faces", model_with(_PYRAMID, 16, "<H", 24)),
]


class EffectModels(unittest.TestCase):
    def test_every_built_model_holds_together_and_damage_is_refused(self):
        for key, model in effects.MODELS:
            self.assertIsNone(disc_checks.effect_model_problem(model), "%08x" % key)
        for what, damaged in EFFECT_MODEL_DAMAGE:
            self.assertIsNotNone(disc_checks.effect_model_problem(damaged), what)


def read_geometry(block):
    """A background description read back from its block, field by field from
    the block's format (not through the writer's code)."""
    length, ctrl_count, layer_count, view_count = struct.unpack_from("<IHH2xH", block, 0)
    ctrl_at, layer_at, view_at = struct.unpack_from("<ii4xi", block, 16)
    depth_offset, base_depth, *rest = struct.unpack_from("<HHHHHHhhhhhh", block, 36)
    assert length == len(block), (length, len(block))
    assert block[8:10] == bytes(2) and block[12:16] == bytes(4) and block[24:28] == bytes(4) \
        and block[32:36] == bytes(4), "reserved header bytes"
    views = []
    for i in range(view_count):
        at = view_at + 52 * i
        h, *v = struct.unpack_from("<H9h3i", block, at)
        assert block[at + 32:at + 40] == bytes(8), "view filler"
        width, height, *bounds = struct.unpack_from("<HH4h", block, at + 40)
        views.append(geometry.View(h=h, rotation=(tuple(v[0:3]), tuple(v[3:6]), tuple(v[6:9])),
                                   translation=tuple(v[9:12]), width=width, height=height, bounds=tuple(bounds)))
    controllers = []
    for i in range(ctrl_count):
        at = ctrl_at + 16 * i
        head, position, step, elapsed, slots_from = struct.unpack_from("<IIhHi", block, at)
        slots = [geometry.Slot(*struct.unpack_from("<Bb", block, at + slots_from + 2 * k)) for k in range(head >> 8)]
        controllers.append(geometry.Controller(flags=head & 0xFF, group=position & 0xFF, position=position >> 8,
                                               step=step, elapsed=elapsed, slots=slots))
    layers = []
    for i in range(layer_count):
        at = layer_at + 56 * i
        head, *f = struct.unpack_from("<I6H4h2H4hBxHii", block, at)
        assert block[at + 48:at + 56] == bytes(8), "layer tail"
        count, words_from, records_from = f[-3:]
        tiles = []
        for k in range(count):
            word = struct.unpack_from("<I", block, at + words_from + 4 * k)[0]
            w0, w1 = struct.unpack_from("<II", block, at + records_from + 8 * k)
            assert w0 & 0x300000 == 0 and w1 & ~0x100000FF == 0, "unused texture record bits"
            tiles.append(geometry.Tile(x=word >> 22, y=word >> 12 & 0x3FF, depth=word & 0xFFF,
                                       u=w1 & 0xFF, v=w0 >> 24, page=((w0 >> 16 & 15) * 64, (w0 >> 15 & 1) * 256),
                                       clut=((w0 >> 9 & 63) * 16, w0 & 0x1FF), blend=w0 >> 22 & 3,
                                       semi=bool(w1 >> 28 & 1)))
        layers.append(geometry.Layer(flags=head & 0xFF, depth=head >> 8 & 0xFFF, depth_base=head >> 20,
                                     wrap=tuple(f[0:2]), base=tuple(f[2:4]), offset=tuple(f[4:6]),
                                     bounds=tuple(f[6:10]), disp=tuple(f[10:12]), speed=tuple(f[12:14]),
                                     fraction=tuple(f[14:16]), group=f[16], tiles=tiles))
    return geometry.Geometry(views=views, layers=layers, controllers=controllers, depth_offset=depth_offset,
                             base_depth=base_depth, clip_offset=tuple(rest[0:2]), origin=tuple(rest[2:4]),
                             clip_limits=tuple(rest[4:8]), out_disp=tuple(rest[8:10]))


def sample_geometry():
    """Two views, two controllers and three layers (one without tiles), with
    every field away from zero and the packed fields at their limits."""
    def tile(k):
        return geometry.Tile(x=1008 - 16 * k, y=16 * k + 3, depth=4095 - k, u=255 - k, v=k,
                             page=(960 - 64 * k, 256 * (k % 2)), clut=(1008 - 16 * k, 511 - k), blend=k % 4,
                             semi=k % 2 == 1)
    return geometry.Geometry(
        views=[geometry.View(h=300, rotation=((4096, -2, 3), (-4, 4095, 5), (6, -7, -4096)),
                             translation=(-70000, 80000, 1024), width=640, height=288, bounds=(160, 480, -112, 176)),
               geometry.View(h=65535, translation=(1, -2, 3), width=1, height=2, bounds=(-32768, 32767, 0, -1))],
        layers=[geometry.Layer(flags=0x0E, depth=4095, depth_base=4094, wrap=(352, 240), base=(65535, 1),
                               offset=(2, 3), bounds=(-32768, 32767, -5, 6), disp=(7, 8), speed=(-0x180, 0x7FFF),
                               fraction=(0x7F, -1), group=255, tiles=[tile(k) for k in range(5)]),
                geometry.Layer(flags=0x02, group=1),
                geometry.Layer(flags=0x08, depth=1, speed=(0x60, 0x140), tiles=[tile(7)])],
        controllers=[geometry.Controller(flags=0x37, group=1, position=0xFFFFFF, step=-256, elapsed=65535,
                                         slots=[geometry.Slot(2, -1), geometry.Slot(0, 127), geometry.Slot(1, -128)]),
                     geometry.Controller(slots=[geometry.Slot(1, 3)])],
        depth_offset=1, base_depth=4095, clip_offset=(65535, 2), origin=(16, 8), clip_limits=(-1, 2, -3, 4),
        out_disp=(-5, 6))


def geometry_problems(block):
    problems = []
    disc_checks.check_geometry(block, 0, len(block), problems, "room")
    return problems


def patch(block, fmt, at, *values):
    data = bytearray(block)
    struct.pack_into(fmt, data, at, *values)
    return bytes(data)


class Geometry(unittest.TestCase):
    def test_a_description_reads_back_from_its_block(self):
        description = sample_geometry()
        block = geometry.build(description)
        self.assertEqual(read_geometry(block), description)
        self.assertEqual(geometry_problems(block), [])

    def test_a_room_without_a_background_keeps_its_one_view_block(self):
        # The block the rooms without a background always had: the header and
        # one all-zero view, every table offset at the block's end but the views'.
        block = geometry.build(geometry.Geometry())
        want = bytearray(112)
        struct.pack_into("<I", want, 0, 112)
        struct.pack_into("<H", want, 10, 1)
        struct.pack_into("<ii4xi", want, 16, 112, 112, 60)
        self.assertEqual(block, bytes(want))

    def test_tables_and_tiles_lie_where_the_loader_looks(self):
        block = geometry.build(sample_geometry())
        ctrl_at, layer_at = struct.unpack_from("<ii", block, 16)
        for c in range(2):
            self.assertEqual((ctrl_at + 16 * c + struct.unpack_from("<i", block, ctrl_at + 16 * c + 12)[0]) % 2, 0)
        for e in range(3):
            at = layer_at + 56 * e
            count, words, records = struct.unpack_from("<Hii", block, at + 38)
            if count:
                self.assertEqual(((at + words) % 4, (at + records) % 4), (0, 0), e)
                self.assertLessEqual(at + records + 8 * count, len(block), e)

    def test_the_disc_check_refuses_what_the_loader_refuses(self):
        block = geometry.build(sample_geometry())
        ctrl_at, layer_at = struct.unpack_from("<ii", block, 16)
        slots_at = ctrl_at + struct.unpack_from("<i", block, ctrl_at + 12)[0]
        cases = [
            ("no view", patch(block, "<H", 10, 0), "52-byte records"),
            ("length past the payload", patch(block, "<I", 0, len(block) + 4), "declared size"),
            ("a slot naming layer 3 of 3", patch(block, "<B", slots_at, 3), "controller 0 names a missing layer"),
            ("slots past the block", patch(block, "<i", ctrl_at + 12, len(block)), "controller 0 slots"),
            ("tile words off their 4-byte grid", patch(block, "<i", layer_at + 40,
                                                       struct.unpack_from("<i", block, layer_at + 40)[0] + 2),
             "layer 0 tile words"),
            ("texture records past the block", patch(block, "<H", layer_at + 56 * 2 + 38, 2),
             "layer 2 texture records"),
        ]
        for name, damaged, problem in cases:
            self.assertEqual(geometry_problems(damaged), ["room: geometry " + problem], name)


# The control codes of the dialogue text: (lead byte, operand bytes).
MESSAGE_CONTROLS = {0xF7: ("new line", 0), 0xF8: ("wait", 0), 0xFA: ("name", 0)}
MESSAGE_PAIRS = {4: "red", 5: "white", 6: "confirm pause", 7: "pause", 8: "number", 9: "choice"}
LETTERS = "0123456789+-??% ABCDEFGHIJKLMNOPQRSTUVWXYZ&!?\"'.abcdefghijklmnopqrstuvwxyz:,/"


def read_messages(data):
    """[(page, [token], end byte)] of a message block, read by its headers:
    a token is a string of letters or a tuple naming a control and its
    operands. Anything the format does not allow raises ValueError."""
    if len(data) < 3 or data[0] not in (0xFF, 0xF9) or data[1] != 0xFE:
        raise ValueError("the block does not begin with a header")
    pages, at = [], 0
    while at < len(data) - 1:
        if data[at] not in (0xFF, 0xF9) or data[at + 1] != 0xFE or at + 2 >= len(data):
            raise ValueError("no header at %d" % at)
        page, at, tokens = data[at + 2], at + 3, []
        while True:
            if at >= len(data):
                raise ValueError("page %d runs past the block" % page)
            b = data[at]
            if b in (0xFF, 0xF9):
                pages.append((page, tokens, b))
                break
            if b < 77 and b not in (12, 13):
                if tokens and isinstance(tokens[-1], str):
                    tokens[-1] += LETTERS[b]
                else:
                    tokens.append(LETTERS[b])
                at += 1
            elif b in MESSAGE_CONTROLS:
                tokens.append((MESSAGE_CONTROLS[b][0],))
                at += 1
            elif b == 0xFB and at + 1 < len(data) and data[at + 1] in MESSAGE_PAIRS:
                kind = MESSAGE_PAIRS[data[at + 1]]
                operands = 1 if kind in ("pause", "choice") else 0
                tokens.append((kind,) + tuple(data[at + 2:at + 2 + operands]))
                at += 2 + operands
            elif b == 0xF1:
                kind = {0xC6: "stretch", 0xC5: "packed glyph"}[data[at + 1]]
                a, c = data[at + 2], data[at + 3]
                tokens.append((kind, a * 240 + c) if kind == "stretch" else (kind, a, c))
                at += 4
            elif 251 <= b <= 254:
                tokens.append(("paged", b, data[at + 1]))
                at += 2
            else:
                raise ValueError("byte %#x at %d is no letter and no control" % (b, at))
        if at == len(data) - 1:
            break
    return pages


class Message(unittest.TestCase):
    def test_every_control_reads_back_from_its_block(self):
        pages = [
            (3, ["Hello, world.", message.NEW_LINE, "Two:", message.WAIT, "Next page"]),
            (0, [message.RED, "Red", message.WHITE, " and ", message.NAME, message.pause(30), "!"]),
            (255, [message.CONFIRM_PAUSE, message.NUMBER, message.pause(0), message.choice(3), "Yes",
                   message.NEW_LINE, "No"], message.CLOSE),
            (7, [message.stretch(240 * 3 + 17), message.packed_glyph(1, 239), message.paged(251, 249),
                 message.paged(254, 0)]),
            (9, []),
        ]
        want = [
            (3, ["Hello, world.", ("new line",), "Two:", ("wait",), "Next page"], 0xFF),
            (0, [("red",), "Red", ("white",), " and ", ("name",), ("pause", 30), "!"], 0xFF),
            (255, [("confirm pause",), ("number",), ("pause", 0), ("choice", 3), "Yes", ("new line",), "No"], 0xF9),
            (7, [("stretch", 737), ("packed glyph", 1, 239), ("paged", 251, 249), ("paged", 254, 0)], 0xFF),
            (9, [], 0xFF),
        ]
        self.assertEqual(read_messages(message.block(pages)), want)

    def test_a_small_block_byte_for_byte(self):
        # Each header stands behind the end byte of the message before it.
        block = message.block([(1, ["Ab", message.WAIT, "0/"]), (2, [message.choice(2)], message.CLOSE),
                               (4, [message.pause(5)])])
        self.assertEqual(block, bytes([0xFF, 0xFE, 1, 16, 49, 0xF8, 0, 76, 0xFF, 0xFE, 2, 0xFB, 9, 2, 0xF9,
                                       0xFE, 4, 0xFB, 7, 5, 0xFF]))

    def test_what_the_format_cannot_hold_is_refused(self):
        cases = [
            ("a letter the font lacks", lambda: message.block([(1, ["é"])])),
            ("a page number above 255", lambda: message.block([(256, ["A"])])),
            ("a pause of 256 frames", lambda: message.pause(256)),
            ("an escape operand of 240", lambda: message.packed_glyph(240, 0)),
            ("a stretch id past 240 x 240", lambda: message.stretch(240 * 240)),
            ("a paged letter with lead 250", lambda: message.paged(250, 1)),
            ("a paged letter that reads as a control pair", lambda: message.paged(251, 7)),
            ("an end byte inside a page", lambda: message.block([(1, ["A", message.END, "B"])])),
        ]
        for name, make in cases:
            with self.assertRaises(ValueError, msg=name):
                make()

    def test_the_room_check_refuses_message_slots_the_loader_cannot_use(self):
        room = gamedata.room_block(gamedata.dialogue_room())
        first = disc_checks.le32(room, 8 + 32) & 0x3FFFFF  # the slot list's first record
        at = disc_checks.le32(room, first + 4) & 0xFFFFFF
        self.assertEqual(room[at:at + len(gamedata.dialogue_block())], gamedata.dialogue_block())
        cases = [
            ("as written", room, []),
            ("slot 3", patch(room, "<B", first + 7, 3), ["room: field-resource slot 3"]),
            ("a block running past the task data", patch(room, "<I", first, len(room)),
             ["room: field-resource slot 0's %d bytes at %d leave what is read" % (len(room), at)]),
            ("no page header", patch(room, "<B", at + 1, 0x01),
             ["room: the message block of slot %d does not begin with a page header" % s for s in (0, 1)]),
        ]
        for name, block, want in cases:
            problems = []
            disc_checks.check_message_slots(block, problems, "room")
            self.assertEqual(problems, want, name)


if __name__ == "__main__":
    unittest.main()
