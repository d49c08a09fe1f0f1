#!/usr/bin/env python3
"""End to end: the program in its window on the demo disc.

  windowed_test.py DRIVER WORKDIR DISPLAY_FILE

DRIVER is the program with a player's presses on the title whenever it
comes (title_press_driver.cpp). Builds the demo disc into WORKDIR and starts
it on the disc, windowed, on the X display named in DISPLAY_FILE, with its
settings in a scratch folder.
The window's pixels are read with xwd: the window is 1280x960, and room
430's background, lit nearly everywhere once the room-start fade is over,
fills all of it between the display's black bars above and below (the rooms alternate, room 431 showing its model on black,
so the window is grabbed until it shows the background); F6 (pressed with
xdotool, the pointer moved into the window first so that it has the
keyboard) shows all of video memory in the largest 2:1 rectangle, with the
rooms' images in its right quarter and black bars around it. Then Escape
opens the settings and "Quit game" must end the program with status 0.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gpu"))

from headless_run import display_run_setup, windowed_env  # noqa: E402
import xwd_check  # noqa: E402

WINDOW_TITLE = "Vorlane Nyra"
# The share of sampled pixels that must be lit when the background shows:
# only its one tile beyond the ordering table is black.
BACKGROUND_LIT = 0.97
# The 224 drawn lines sit inside the display's 240, so black bars of about
# 8 lines (32 window rows) lie above and below the picture; the check looks
# at the rows between 12 lines from either end.
PICTURE_ROWS = (48, 960 - 48)
# Grabs of the window before a wait gives up; each is followed by a nap.
GRAB_TRIES = 240
# The first room comes after the logo, the movie and the title (about 1500
# vertical blanks on an idle machine), each a frame drawn in the window: on a
# busy machine with a software GL driver that alone can take minutes, so the
# wait for it allows more grabs.
ROOM_GRAB_TRIES = 900


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise SystemExit("%s is not installed (tools/install-deps.sh installs it)" % name)
    return path


def find_window(display, child, naps):
    """The program's window, looked for up to `naps` times, 0.2 s apart (a
    count, not a clock: a busy machine only makes the bound longer); None
    when the program ends first or none appears."""
    env = dict(os.environ, DISPLAY=display)
    for _ in range(naps):
        if child.poll() is not None:
            return None
        out = subprocess.run([tool("xdotool"), "search", "--onlyvisible", "--pid", str(child.pid)], env=env,
                             capture_output=True, text=True)
        ids = [int(x) for x in out.stdout.split()]
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def output(work):
    """The end of what the program printed."""
    text = ""
    for name in ("stdout.txt", "stderr.txt"):
        with open(os.path.join(work, name), errors="replace") as f:
            text += "--- %s\n%s\n" % (name, f.read()[-3000:])
    return text


def grab(display, window, path):
    env = dict(os.environ, DISPLAY=display)
    out = subprocess.run([tool("xwd"), "-id", str(window), "-silent", "-out", path], env=env,
                         capture_output=True, timeout=60)
    if out.returncode != 0:
        raise SystemExit("xwd failed: %s" % out.stderr.decode(errors="replace"))
    return xwd_check.read_xwd(path)


def fit(aspect, w, h):
    """The largest rectangle of `aspect` centred in w x h, as the window
    code places the picture."""
    if w / h > aspect:
        pw = int(h * aspect + 0.5)
        return ((w - pw) // 2, 0, pw, h)
    ph = int(w / aspect + 0.5)
    return (0, (h - ph) // 2, w, ph)


def picture_colours(rows, rect):
    x0, y0, w, h = rect
    seen = set()
    for y in range(y0, y0 + h, 7):
        for x in range(x0, x0 + w, 7):
            seen.add(rows[y][x])
    return seen


def lit_share(rows, rect):
    """The share of sampled pixels of the rectangle that are not black, and
    whether lit samples reach each of its four edges."""
    x0, y0, w, h = rect
    samples = [(x, y) for y in range(y0, y0 + h, 7) for x in range(x0, x0 + w, 7)]
    lit = [(x, y) for x, y in samples if rows[y][x] != (0, 0, 0)]
    if not lit:
        return 0.0, False
    xs, ys = [x for x, _ in lit], [y for _, y in lit]
    edges = min(xs) < x0 + 7 and max(xs) >= x0 + w - 7 and min(ys) < y0 + 7 and max(ys) >= y0 + h - 7
    return len(lit) / len(samples), edges


def lit_outside(rows, width, height, rect):
    """Pixels outside the picture rectangle that are not black (sampled)."""
    x0, y0, w, h = rect
    lit = []
    for y in range(0, height, 5):
        for x in range(0, width, 5):
            if x0 <= x < x0 + w and y0 <= y < y0 + h:
                continue
            if rows[y][x] != (0, 0, 0):
                lit.append((x, y, rows[y][x]))
    return lit[:5]


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    env = windowed_env(work, display)
    # Files rather than pipes: nothing here reads while the program runs.
    with open(os.path.join(work, "stdout.txt"), "w") as out, open(os.path.join(work, "stderr.txt"), "w") as err:
        child = subprocess.Popen([program, "--disc", base + ".cue"], env=env, cwd=work,
                                 stdout=out, stderr=err)
    try:
        window = find_window(display, child, 600)
        if window is None:
            if child.poll() is not None:
                raise SystemExit("the program ended with %d before a window appeared:\n%s"
                                 % (child.returncode, output(work)))
            raise SystemExit("no window appeared:\n%s" % output(work))
        # Room 430's background fills the 4:3 window once its room-start fade
        # is over; until then, and in room 431, the picture is mostly black.
        best = 0.0
        for attempt in range(ROOM_GRAB_TRIES):
            width, height, rows = grab(display, window, os.path.join(work, "window.xwd"))
            if (width, height) != (1280, 960):
                raise SystemExit("window of %dx%d, expected 1280x960" % (width, height))
            share, edges = lit_share(rows, (0, PICTURE_ROWS[0], width, PICTURE_ROWS[1] - PICTURE_ROWS[0]))
            if share >= BACKGROUND_LIT and edges:
                break
            best = max(best, share)
            if attempt + 1 == ROOM_GRAB_TRIES:
                raise SystemExit("the window never shows room 430's background over all of it: at most %.1f%% "
                                 "of it lit" % (100 * best))
            time.sleep(0.25)
        # F6 shows all of video memory in the largest 2:1 rectangle: the
        # rooms' images sit in its right quarter, black bars above and below.
        xdotool = [tool("xdotool")]
        subprocess.run(xdotool + ["mousemove", "--window", str(window), "20", "20"], env=env, check=True)
        time.sleep(0.3)
        subprocess.run(xdotool + ["key", "F6"], env=env, check=True)
        view = fit(2.0, width, height)
        for attempt in range(GRAB_TRIES):
            width, height, rows = grab(display, window, os.path.join(work, "window.xwd"))
            right = (view[0] + view[2] * 3 // 4, view[1], view[2] // 4, view[3])
            # Until the key takes effect the room's picture still fills the
            # window, bars' rows included: wait for the view and its bars.
            shown = bool(picture_colours(rows, right) - {(0, 0, 0)})
            bars = lit_outside(rows, width, height, view)
            if shown and not bars:
                break
            if attempt + 1 == GRAB_TRIES:
                if not shown:
                    raise SystemExit("F6 shows no video memory in the window")
                raise SystemExit("not black around the video-memory view: %s" % bars)
            time.sleep(0.5)
        # Escape opens the settings; Up goes to "Quit game", Return takes it.
        for key in ("Escape", "Up", "Return"):
            subprocess.run(xdotool + ["key", key], env=env, check=True)
            time.sleep(0.5)
        try:
            status = child.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise SystemExit("Quit game in the settings did not end the program")
        if status != 0:
            raise SystemExit("the program ended with %d:\n%s" % (status, output(work)))
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    print("the window shows the demo's picture and its video memory, and Quit game in the settings ends the "
          "program with 0")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
