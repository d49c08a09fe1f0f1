#!/usr/bin/env python3
"""End to end: the program in its window over a compressed image with a
damaged hunk asks the player what to do instead of reading it again every
frame for ever.

  disc_error_window_test.py PROGRAM WORKDIR DISPLAY_FILE

Builds the demo disc into WORKDIR and damages the hunk of the field's
background resources as the headless disc error test does, then starts the
program on it, windowed, on the X display named in DISPLAY_FILE. When the
first scene after the title reads that hunk, the error box "Vorlane Nyra -
Disc read error" must show. Return (Retry) reads again: the hunk is still
damaged, so a new box shows while the program keeps running. Escape (Quit)
must then end the program with status 1, after one error line that names the
image, the file and the sector.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from disc_error_test import Damage  # noqa: E402
from headless_run import display_run_setup, title_command, windowed_env  # noqa: E402
from windowed_test import tool  # noqa: E402

BOX_TITLE = "Vorlane Nyra - Disc read error"


def fail(message):
    raise SystemExit("disc_error_window_test: " + message)


def boxes(env, title=BOX_TITLE):
    """The shown boxes as (window, process) pairs: the platform may show each
    box from a helper process of its own, and a new box may reuse the window
    number of the last, so the process tells them apart."""
    xdotool = tool("xdotool")
    out = subprocess.run([xdotool, "search", "--onlyvisible", "--name", "^%s$" % title], env=env,
                         capture_output=True, text=True)
    shown = []
    for window in out.stdout.split():
        pid = subprocess.run([xdotool, "getwindowpid", window], env=env, capture_output=True, text=True)
        shown.append((int(window), pid.stdout.strip()))
    return shown


def wait_for_box(env, child, other_than, log, title=BOX_TITLE):
    """A shown box other than `other_than`; fails when the program ends
    first. The count of naps only bounds a box that never shows, however slow
    the machine."""
    for _ in range(900):
        found = [b for b in boxes(env, title) if b != other_than]
        if found:
            return found[0]
        if child.poll() is not None:
            fail("the program ended with %d before the box showed:\n%s" % (child.returncode, log()))
        time.sleep(0.2)
    fail("no box \"%s\" showed:\n%s" % (title, log()))


def answer(env, box, key, title=BOX_TITLE):
    """Focuses the box and presses `key`, a few times over until the box is
    gone: a window can be on screen a moment before it takes keys."""
    xdotool = tool("xdotool")
    for _ in range(4):
        subprocess.run([xdotool, "windowfocus", "--sync", str(box[0])], env=env, capture_output=True, timeout=120)
        subprocess.run([xdotool, "key", key], env=env, capture_output=True, timeout=120)
        # A key can reach a box a moment before it takes keys: press again
        # when it is still there after a count of naps that only bounds a
        # lost key.
        for _ in range(300):
            if box not in boxes(env, title):
                return
            time.sleep(0.1)
    fail("the box did not take %s" % key)


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    damage = Damage(work, base)
    env = windowed_env(work, display)
    out_path = os.path.join(work, "stdout.txt")
    err_path = os.path.join(work, "stderr.txt")

    def log():
        with open(err_path, errors="replace") as f:
            return f.read()

    with open(out_path, "w") as out, open(err_path, "w") as err:
        child = subprocess.Popen(title_command([program, "--disc", damage.path]), env=env, cwd=work, stdout=out,
                                 stderr=err)
    try:
        first = wait_for_box(env, child, None, log)
        answer(env, first, "Return")
        second = wait_for_box(env, child, first, log)
        if child.poll() is not None:
            fail("Retry ended the program with %d:\n%s" % (child.returncode, log()))
        answer(env, second, "Escape")
        try:
            status = child.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the program")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    if status != 1:
        fail("Quit ended the program with %d, not 1:\n%s" % (status, log()))
    line = damage.check_line(log())
    print("ok: Retry showed the box again, Quit ended with 1: %s" % line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
