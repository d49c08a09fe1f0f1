#!/usr/bin/env python3
"""End to end: a headless run over a compressed image with a damaged hunk ends
with exit status 1 and one error line naming the image, the file and the
sector, instead of going on and reporting success. So does a run over the
CUE sheet of a raw BIN with one data byte of that sector changed: the
sector's EDC no longer matches, its reads fail (one warning naming the BIN
and the sector), and after the bounded tries the disc error ends the run.

  disc_error_test.py PROGRAM WORKDIR

Builds the demo disc into WORKDIR. The hunk to damage is the one holding the
first sector of the field's background resources (image range 9), read when
the first scene after the title starts; the line names the first sector of
whichever read of that hunk comes first. Its place in the CHD is found by
building a second CHD from a BIN that differs only in that sector: every hunk
before it compresses to the same bytes, so the first byte after the hunk
data's start where the two files differ lies inside it. Flipping bytes there
makes the hunk fail its checksum. The undamaged CHD runs to its frame limit
with status 0.
"""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import disc_checks  # noqa: E402
from headless_run import build_disc, title_command  # noqa: E402

RAW = 2352
PAYLOAD_AT = 24  # sync, header and subheader of a mode 2 form 1 sector
FRAMES_PER_HUNK = 8  # the compressor's default for CD images
RESOURCE_RANGE = 9
FRAME_LIMIT = 400


def fail(message):
    raise SystemExit("disc_error_test: " + message)


def run_program(program, disc):
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1")
    command = title_command([program, "--headless", "--frame-limit", str(FRAME_LIMIT), "--disc", disc])
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)


def hunk_data_start(chd):
    """The file offset of the first hunk's data: the map header's first offset."""
    map_at = int.from_bytes(chd[40:48], "big")
    return int.from_bytes(chd[map_at + 4:map_at + 10], "big")


class Damage:
    """A demo disc's CHD with the hunk of image range 9's first sector damaged."""

    def __init__(self, work, base):
        with open(base + ".iso", "rb") as f:
            iso = disc_checks.IsoImage(f.read())
        code, mounted = disc_checks.mount_check(iso.lookup)
        if code != 0:
            fail("the demo disc does not mount (%d)" % code)
        image_first = iso.entry("\\VN.IMG;1")["sector"]
        relative = mounted.marks[RESOURCE_RANGE]
        if mounted.marks[RESOURCE_RANGE + 1] <= relative:
            fail("image range %d is empty on the demo disc" % RESOURCE_RANGE)
        target = image_first + relative

        # The title's data (range 70) is read before the field's resources; the
        # damaged hunk must not hold any of it, or the run would fail earlier.
        hunk = target // FRAMES_PER_HUNK
        title = range(image_first + mounted.marks[70], image_first + mounted.marks[71])
        if any(s // FRAMES_PER_HUNK == hunk for s in title):
            fail("the title's data shares hunk %d with range %d" % (hunk, RESOURCE_RANGE))

        # A second BIN, one payload byte of the target sector changed, compressed
        # the same way.
        with open(base + ".bin", "rb") as f:
            bin_bytes = bytearray(f.read())
        bin_bytes[target * RAW + PAYLOAD_AT] ^= 0xFF
        variant = os.path.join(work, "variant")
        self.bin = os.path.join(variant, "v.bin")
        self.cue = os.path.join(variant, "v.cue")
        self.target = target
        os.makedirs(variant)
        with open(os.path.join(variant, "v.bin"), "wb") as f:
            f.write(bin_bytes)
        with open(base + ".cue") as f:
            sheet = f.read()
        sheet = re.sub(r'FILE "[^"]*"', 'FILE "v.bin"', sheet)
        with open(os.path.join(variant, "v.cue"), "w", newline="\n") as f:
            f.write(sheet)
        made = subprocess.run(["chdman", "createcd", "-i", os.path.join(variant, "v.cue"), "-o",
                               os.path.join(variant, "v.chd")], capture_output=True, text=True)
        if made.returncode != 0:
            fail("chdman failed (%d):\n%s%s" % (made.returncode, made.stdout, made.stderr))

        with open(base + ".chd", "rb") as f:
            good = f.read()
        with open(os.path.join(variant, "v.chd"), "rb") as f:
            other = f.read()
        start = hunk_data_start(good)
        if hunk_data_start(other) != start:
            fail("the two images' hunk data start at different offsets")
        at = next((i for i in range(start, min(len(good), len(other))) if good[i] != other[i]), None)
        if at is None:
            fail("no difference found in the hunk data")

        damaged = bytearray(good)
        for i in range(at, min(at + 8, len(damaged))):
            damaged[i] ^= 0xFF
        self.path = os.path.join(work, "damaged.chd")
        with open(self.path, "wb") as f:
            f.write(damaged)
        self.marks = mounted.marks
        self.image_first = image_first
        self.hunk = hunk

    def check_line(self, stderr):
        """The one disc error line of a run's output, checked: it names the
        image, the file and the first sector of the read that failed."""
        lines = [l for l in stderr.splitlines() if "disc error" in l]
        if len(lines) != 1:
            fail("expected one disc error line, got %d:\n%s" % (len(lines), stderr))
        line = lines[0]
        for part in (self.path, "\\VN.IMG;1", "is damaged"):
            if part not in line:
                fail("the disc error line does not name %r:\n%s" % (part, line))
        # The read that failed is one of the image ranges the damaged hunk holds
        # (the first of them the run reads); the line names its first sector.
        first = self.hunk * FRAMES_PER_HUNK - self.image_first
        last = first + FRAMES_PER_HUNK - 1
        marks = self.marks
        starts = [marks[k] for k in range(len(marks) - 1)
                  if marks[k] < marks[k + 1] and marks[k] <= last and marks[k + 1] > first]
        if not any("sector %d " % s in line for s in starts):
            fail("the disc error line names none of the sectors %s:\n%s" % (starts, line))
        return line

    def check_bin_lines(self, stderr):
        """The lines of a run over the damaged BIN: one warning naming the BIN
        and the damaged sector, and one disc error line naming the sheet, the
        data image and the first sector of the read that failed."""
        warnings = [l for l in stderr.splitlines() if "(LBA) is damaged" in l]
        if len(warnings) != 1:
            fail("expected one damaged-sector warning, got %d:\n%s" % (len(warnings), stderr))
        wanted = "%s: sector %d (LBA) is damaged" % (self.bin, self.target)
        if wanted not in warnings[0]:
            fail("the warning does not name %r:\n%s" % (wanted, warnings[0]))
        lines = [l for l in stderr.splitlines() if "disc error" in l]
        if len(lines) != 1:
            fail("expected one disc error line, got %d:\n%s" % (len(lines), stderr))
        line = lines[0]
        relative = self.target - self.image_first
        for part in (self.cue, "\\VN.IMG;1", "sector %d " % relative,
                     "sector %d of %s is damaged (EDC mismatch)" % (self.target, self.bin)):
            if part not in line:
                fail("the disc error line does not name %r:\n%s" % (part, line))
        return warnings[0], line


def main(argv):
    if len(argv) != 3:
        fail("usage: disc_error_test.py PROGRAM WORKDIR")
    program, work = argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    base = build_disc(work, "demo")
    damage = Damage(work, base)

    # The undamaged image runs to its limit.
    clean = run_program(program, base + ".chd")
    if clean.returncode != 0:
        fail("the undamaged image stopped with %d:\n%s" % (clean.returncode, clean.stderr))
    if "disc error" in clean.stderr:
        fail("the undamaged image reported a disc error:\n%s" % clean.stderr)

    out = run_program(program, damage.path)
    if out.returncode != 1:
        fail("the damaged image ended with %d, not 1:\n%s" % (out.returncode, out.stderr))
    print("ok: %s" % damage.check_line(out.stderr))

    raw = run_program(program, damage.cue)
    if raw.returncode != 1:
        fail("the damaged BIN ended with %d, not 1:\n%s" % (raw.returncode, raw.stderr))
    for line in damage.check_bin_lines(raw.stderr):
        print("ok: %s" % line)


if __name__ == "__main__":
    main(sys.argv)
