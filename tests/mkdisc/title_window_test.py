#!/usr/bin/env python3
"""End to end: the title reaches the program's window.

  title_window_test.py DRIVER WORKDIR DISPLAY_FILE

DRIVER is the program with a watch on the frames it swaps into its window
(present_gap_driver.cpp). The demo disc runs in the window on the X display
named in DISPLAY_FILE, without presses: the logo, the intro movie, then the
title's 24-bit picture with its image nodes over it.
- The window shows the title picture that the disc builder put in the title
  range: beside the places of the image nodes, every sampled window pixel is
  the picture's pixel there (each picture pixel is 4 x 4 window pixels of the
  1280 x 960 window, the picture's first row at the display's row 20).
- From the first frame that reached the window up to the title, no 60
  vertical blanks of the game's own clock (a second) pass without a new
  frame reaching the window, as the driver counts them.
The window is read with xwd; the program is stopped once the title was seen.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gpu"))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

from headless_run import display_run_setup, windowed_env  # noqa: E402
from windowed_test import find_window, grab, output  # noqa: E402
import title  # noqa: E402
import title_ref as ref  # noqa: E402

WINDOW = (1280, 960)
SCALE = 4  # window pixels per picture pixel, each way
# The image nodes stay inside columns 96 to 231 of the screen (their presets
# and sizes, the EX row's unrolling included); the samples keep a margin.
NODE_COLUMNS = (88, 240)
# Grabs of the window while waiting for the title, each followed by a nap: a
# count, not a clock, so a busy machine only makes the wait longer. The title
# comes after the logo's 480 frames and the movie, each a frame drawn in the
# window by a software GL driver.
GRABS = 600
NAP = 0.5


def fail(message):
    raise SystemExit("title_window_test: " + message)


def picture_samples(data):
    """(window x, window y, RGB) of the title picture's pixels beside the
    image nodes' columns."""
    rows = data.picture_rows
    samples = []
    for py in range(0, ref.PICTURE_H, 5):
        for px in list(range(0, NODE_COLUMNS[0], 6)) + list(range(NODE_COLUMNS[1], ref.PICTURE_W, 6)):
            rgb = tuple(rows[py][3 * px:3 * px + 3])
            samples.append((SCALE * px + SCALE // 2, SCALE * (ref.PICTURE_TOP + py) + SCALE // 2, rgb))
    return samples


def differing(rows, samples):
    """The samples the window does not show."""
    return [(x, y, want, rows[y][x]) for x, y, want in samples if rows[y][x] != want]


def events(work):
    """The driver's event lines printed so far."""
    got = []
    with open(os.path.join(work, "stdout.txt"), errors="replace") as f:
        for line in f:
            if not line.startswith('{"event"'):
                continue
            try:
                got.append(json.loads(line))
            except ValueError:
                pass  # a line still being written
    return got


def gaps(work):
    return [e for e in events(work) if e["event"] == "present_gap"]


class TitleData:
    def __init__(self):
        data = ref.TitleData(title.title_block())
        width, height, pixels = data.image(0)
        if (width, height) != (ref.PICTURE_W, ref.PICTURE_H):
            fail("the title picture is %dx%d, not %dx%d" % (width, height, ref.PICTURE_W, ref.PICTURE_H))
        self.picture_rows = [pixels[3 * width * y:3 * width * (y + 1)] for y in range(height)]


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    samples = picture_samples(TitleData())
    env = windowed_env(work, display)
    with open(os.path.join(work, "stdout.txt"), "w") as out, open(os.path.join(work, "stderr.txt"), "w") as err:
        child = subprocess.Popen([program, "--disc", base + ".cue"], env=env, cwd=work, stdout=out, stderr=err)
    try:
        window = find_window(display, child, 600)
        if window is None:
            fail("no window appeared:\n%s" % output(work))
        best = None
        for attempt in range(GRABS):
            found = gaps(work)
            if found:
                fail("no frame reached the window from vertical blank %d to %d (and on), before the title "
                     "showed" % (found[0]["from"], found[0]["blank"]))
            if child.poll() is not None:
                fail("the program ended with %d before the title showed:\n%s" % (child.returncode, output(work)))
            # The program's window is looked up again at each grab: a window
            # found early can be gone by the time it is read (xwd then
            # names a bad window, or dumps whatever took its number).
            window = find_window(display, child, 600) or window
            try:
                width, height, rows = grab(display, window, os.path.join(work, "window.xwd"))
            except SystemExit as unreadable:
                if attempt + 1 == GRABS:
                    raise
                print("grab %d: %s; looking again" % (attempt, unreadable), file=sys.stderr)
                time.sleep(NAP)
                continue
            if (width, height) != WINDOW:
                fail("window of %dx%d, expected %dx%d" % (width, height, WINDOW[0], WINDOW[1]))
            off = differing(rows, samples)
            if not off:
                break
            if best is None or len(off) < len(best):
                best = off
            if attempt + 1 == GRABS:
                x, y, want, got = best[0]
                fail("the window never shows the title picture: at best %d of %d samples differ, the first at "
                     "(%d, %d): %r, expected %r" % (len(best), len(samples), x, y, got, want))
            time.sleep(NAP)
        seen = events(work)
        if not any(e["event"] == "first_present" for e in seen):
            fail("the driver saw no frame reach the window, yet the window shows the title")
        found = gaps(work)
        if found:
            fail("no frame reached the window from vertical blank %d to %d before the title showed"
                 % (found[0]["from"], found[0]["blank"]))
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    print("the window shows the title picture, and frames reached it at least once a second up to it")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
