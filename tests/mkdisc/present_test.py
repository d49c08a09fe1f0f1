#!/usr/bin/env python3
"""Presented images end to end on the demo disc.

  present_test.py DRIVER WORKDIR

DRIVER is the headless program with a test mod that shows a 16 x 8 picture
in box mode at every scene start, at the position VN_PRESENT_AT of the game's
drawing area (tests/mkdisc/present_driver.cpp). With "All mods" on:
- at (0, 0) the video memory dumped at the frame limit holds the picture,
  converted to console colours by the rule computed here, at the origin of
  the drawing area on show, and its transparent column holds the box colour;
- at (5, 7) the same picture sits 5 right and 7 down of that origin;
- at (305, 0) one pixel lies past the area's right edge: nothing is pasted,
  and the whole video memory equals that of a run that shows nothing.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import (after_title, build_disc, headless_env, numpy_or_system_python,  # noqa: E402
                          program_run_setup, title_command)

np = numpy_or_system_python()

W, H = 16, 8
BOX = 0x204080
LIMIT = 60  # vertical blanks after the title: room 431 is on show


def expected_picture():
    """The console colours of the driver's picture in box mode."""
    box = ((BOX >> 16) & 0xFF, (BOX >> 8) & 0xFF, BOX & 0xFF)
    out = np.zeros((H, W), dtype=np.uint16)
    for j in range(H):
        for i in range(W):
            rgb, a = (16 * i, 32 * j, 200), (0 if i == 3 else 255)
            r, g, b = ((c * a + k * (255 - a)) // 2040 for c, k in zip(rgb, box))
            out[j, i] = r | g << 5 | b << 10
    return out


def run(driver, disc, work, name, at):
    """The state line and the video memory (512 x 1024) at the frame limit of
    a run with the picture at `at` ((x, y), or None for no picture)."""
    env = headless_env(work, name)
    with open(os.path.join(env["VN_CONFIG_HOME"], "vn_mods.ini"), "w") as f:
        f.write("Manage mods/All mods=1\n")
    if at is not None:
        env["VN_PRESENT_AT"] = "%d,%d" % at
    dump = os.path.join(work, name + ".vram")
    command = title_command([driver, "--headless", "--disc", disc, "--frame-limit", str(LIMIT),
                             "--dump-vram", dump])
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise SystemExit("%s ended with %d:\n%s" % (driver, done.returncode, done.stderr[-3000:]))
    if "the picture was refused" in done.stderr:
        raise SystemExit("the driver's picture was refused")
    states = [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")]
    limit = [s for s in states if s.get("event") == "frame_limit"]
    if not limit:
        raise SystemExit("no state line at the frame limit:\n%s" % done.stdout[-2000:])
    with open(dump, "rb") as f:
        vram = np.frombuffer(f.read(), dtype="<u2").reshape(512, 1024)
    return after_title(limit[-1], disc), vram


def main(argv):
    driver, work = program_run_setup(argv, __doc__)
    os.makedirs(work)
    disc = build_disc(work, "demo") + ".iso"
    picture = expected_picture()
    failures = []
    for at in ((0, 0), (5, 7)):
        state, vram = run(driver, disc, work, "at-%d-%d" % at, at)
        x0, y0 = state["display"]["x"] + at[0], state["display"]["y"] + at[1]
        got = vram[y0:y0 + H, x0:x0 + W]
        if not np.array_equal(got, picture):
            failures.append("at %r the area at (%d, %d) holds\n%s\nnot\n%s" % (at, x0, y0, got, picture))
    _, none = run(driver, disc, work, "none", None)
    _, over = run(driver, disc, work, "over", (305, 0))
    if not np.array_equal(none, over):
        rows, cols = np.nonzero(none != over)
        failures.append("a picture one pixel past the edge changed %d pixels, first at (%d, %d)" % (
            len(rows), cols[0], rows[0]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("presented pictures: pasted at the drawing area's origin, skipped when one pixel overflows")


if __name__ == "__main__":
    main(sys.argv)
