"""Tests of the synthetic disc builder: the three forms hold the same game,
the ISO is what xorriso lists, chdman accepts the CHD, and the game on it
passes the engine's mount and loader checks (disc_checks.py).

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

import disc_checks  # noqa: E402

SECTOR = 2048
RAW = 2352
EXPECTED_FILES = {"/FMV1/VNDISC01.IDF", "/FMV2/VNDISC02.IDF", "/SYSTEM.CNF", "/VN.IMG", "/VNGAME.EXE"}


def build(out, disc, forms):
    subprocess.run([sys.executable, BUILDER, "--disc", disc, "--out", out, "--forms", forms],
                   check=True, stdout=subprocess.DEVNULL)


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

    def test_bin_holds_the_iso_sectors_in_mode2_form1(self):
        raw = read(self.base + ".bin")
        self.assertEqual(len(raw), len(self.iso) // SECTOR * RAW)
        sync = bytes([0] + [0xFF] * 10 + [0])
        for lba in range(len(self.iso) // SECTOR):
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


if __name__ == "__main__":
    unittest.main()
