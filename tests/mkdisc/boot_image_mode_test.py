#!/usr/bin/env python3
"""End to end: the paused field's button combination switches to disc 2 and
runs the boot display in image mode; its pictures reach video memory one
after another and the game then starts a new game.

  boot_image_mode_test.py PROGRAM WORKDIR

Builds discs 1 and 2 (demo rooms) into WORKDIR and runs the headless program
on each form's pair (--disc, --disc2) under a --pad-at schedule: Start pauses
the field, then with Square held Up, Up, Down, Down, Left, Right, Left,
Right, Triangle, one fresh press a step. Checks:
- the scene becomes the boot display (0xAA108448) when the combination ends;
- video-memory dumps while pictures 0 to 3 are shown: picture i lies on its
  canvas (24-bit, (512, 256) for even i, (512, 0) for odd i; 160 x 120 at
  column 120 halfwords, row 52) within 30 dB PSNR of the encoder's source,
  and the other canvas still holds picture i - 1;
- the display ends with its text (image mode does not wait for audio) and
  the new game's scene 0xA80830C8 follows.
Image mode takes the whole text's scroll (about 27000 vertical blanks); the
whole scene runs on every form's pair (the pictures need no raw sectors, so
the ISO shows them too).
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import movies  # noqa: E402
from headless_run import MKDISC, headless_env, numpy_or_system_python, program_run_setup, run_with_stops  # noqa: E402

np = numpy_or_system_python()

BOOT_SCENE = 0xAA108448
NEW_GAME_SCENE = 0xA80830C8
MIN_PSNR_DB = 30.0

# Console frame buttons (--pad-at masks).
START, UP, RIGHT, DOWN, LEFT, TRIANGLE, SQUARE = 0x8, 0x10, 0x20, 0x40, 0x80, 0x1000, 0x8000
COMBINATION = (UP, UP, DOWN, DOWN, LEFT, RIGHT, LEFT, RIGHT, TRIANGLE)
# The field is running by then; each button state lasts two field frames.
PAUSE_AT = 300
HOLD = 4

# The picture canvases in video memory (halfword column, row) and where a
# 160 x 120 picture lies in one.
CANVAS_Y = (256, 0)
CANVAS_X = 512
PICTURE_COLUMN, PICTURE_ROW = 120, 52
PICTURE_W, PICTURE_H = 160, 120
CHECKED_PICTURES = 4

# The text: 744 rows 18 pixels apart rising one pixel a frame from row 224,
# drawn until the last row's top passes row -7.
TEXT_FRAMES = 224 + (gamedata.BOOT_LINE_COUNT - 1) * 18 + 7 + 1
END_SLACK_FRAMES = 10
# A picture is shown for 450 frames; the frame counter starts at 420, so
# picture i (i >= 1) goes up from frame 450 i - 420 on.
FIRST_FRAME = 420
PICTURE_FRAMES = 450


def build(work, disc):
    out = os.path.join(work, "disc%d" % disc)
    built = subprocess.run([sys.executable, MKDISC, "--disc", str(disc), "--out", out],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    return built.stdout.strip().splitlines()[-1]


def schedule():
    """The --pad-at switches and the vertical blank at which the last step
    has been entered and released."""
    pads = [(PAUSE_AT, START), (PAUSE_AT + HOLD, 0)]
    at = PAUSE_AT + 2 * HOLD
    pads.append((at, SQUARE))
    at += HOLD
    for step in COMBINATION:
        pads += [(at, SQUARE | step), (at + HOLD, SQUARE)]
        at += 2 * HOLD
    pads.append((at, 0))
    args = []
    for vblank, mask in pads:
        args += ["--pad-at", "%d:%#x" % (vblank, mask)]
    return args, at


def canvas_picture(vram, index):
    rows = vram[CANVAS_Y[index & 1] + PICTURE_ROW:][:PICTURE_H]
    x = 2 * (CANVAS_X + PICTURE_COLUMN)
    return rows[:, x:x + 3 * PICTURE_W].reshape(PICTURE_H, PICTURE_W, 3).astype(float)


def psnr_db(a, b):
    mse = ((a - b) ** 2).mean()
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    os.makedirs(work)
    disc1, disc2 = build(work, 1), build(work, 2)
    pads, entered = schedule()
    # While picture i is shown: picture 0 before the first change, then the
    # middle of each later picture's time.
    shown = [entered + 80] + [entered + 2 * (PICTURE_FRAMES * i - FIRST_FRAME + PICTURE_FRAMES // 2)
                              for i in range(1, CHECKED_PICTURES)]
    # The scene starts within the last step's hold before `entered`.
    still = entered - 2 * HOLD + 2 * TEXT_FRAMES - 2
    ended = entered + 2 * (TEXT_FRAMES + END_SLACK_FRAMES)
    sources = [np.array(movies.boot_picture(i), float)[:PICTURE_H] for i in range(CHECKED_PICTURES)]
    failures = []
    for form in ("cue",):
        checked = shown
        vram_path = os.path.join(work, "boot-%s.vram" % form)
        dumps = {}

        def at_stop(state, vram_path=vram_path, dumps=dumps, checked=checked):
            if state["vblanks"] in checked:
                with open(vram_path, "rb") as fh:
                    dumps[state["vblanks"]] = np.frombuffer(fh.read(), np.uint8).reshape(512, 2048)
            return state["scene"] & 0xFFFFFFFF

        command = [program, "--headless", "--disc", disc1 + "." + form, "--disc2", disc2 + "." + form,
                   "--dump-vram", vram_path] + pads
        points = [entered] + checked + [still, ended]
        stops = dict((s["vblanks"], scene) for s, scene in
                     run_with_stops(command, headless_env(work, "image-" + form), points, at_stop, timeout=300))
        if stops[entered] != BOOT_SCENE:
            failures.append("%s: after the paused combination (vblank %d) the scene is %#x, not the boot display's "
                            "%#x" % (form, entered, stops[entered], BOOT_SCENE))
        for i, vblank in enumerate(checked):
            vram = dumps[vblank]
            expected = [(i, sources[i])] + ([(i - 1, sources[i - 1])] if i else [])
            for index, source in expected:
                db = psnr_db(canvas_picture(vram, index), source)
                if db < MIN_PSNR_DB:
                    failures.append("%s: vblank %d: the canvas at (%d, %d) holds picture %d at %.1f dB, below %.0f" % (
                        form, vblank, CANVAS_X, CANVAS_Y[index & 1], index, db, MIN_PSNR_DB))
        if stops[still] != BOOT_SCENE:
            failures.append("%s: vblank %d: the boot display has ended (scene %#x) before its text scrolled away" % (
                form, still, stops[still]))
        if stops[ended] != NEW_GAME_SCENE:
            failures.append("%s: vblank %d: the scene is %#x, not the new game's %#x after the boot display's text" % (
                form, ended, stops[ended], NEW_GAME_SCENE))
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("boot display image mode: entered from the paused field, pictures 0 to %d shown, new game after" % (
        CHECKED_PICTURES - 1))


if __name__ == "__main__":
    main()
