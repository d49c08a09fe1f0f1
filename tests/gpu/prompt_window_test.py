#!/usr/bin/env python3
"""End to end: the cutscene-skip question in a shown window.

  prompt_window_test.py PROBE WORKDIR DISPLAY_FILE

PROBE is the window probe (window_probe.cpp). With --host-overlay it runs
with the host's overlay hooks and event filter, and writes each picture of
the open overlay that reached the screen into the work folder; "ask" asks
the question and answers "answer N". Keys and clicks go in with xdotool, the
pointer moved into the window first so that the window has the keyboard.

- Asked, the window shows the test picture darkened to 38 % outside the panel
  and the panel's picture laid premultiplied over that inside it, each
  channel within 1; the panel is centred. Enter at once keeps watching (0),
  and the next frames show the test picture undimmed again.
- Up then Enter skips (1); Escape keeps watching; a click outside the panel
  keeps watching; a click inside it on no row does nothing (Up and Enter
  afterwards skip); a click on "Yes" skips.
- A resize while open centres the panel in the new size.
- A close request while open answers 0, and the quit it pushes ends the
  probe with status 0 at its next frame (SDL told not to add a quit of its
  own for the last window). With SDL's own quit following the close, the
  probe ends with status 0 in the question's loop.
- Without the overlay a message box asks: Return keeps watching, a click on
  "Yes" (the last button) skips.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MKDISC = os.path.join(os.path.dirname(HERE), "mkdisc")
sys.path.insert(0, HERE)
sys.path.insert(0, MKDISC)

from headless_run import numpy_or_system_python  # noqa: E402
from disc_error_window_test import wait_for_box  # noqa: E402
from panel_window_test import close_request, over  # noqa: E402
from windowed_test import grab, tool  # noqa: E402

np = numpy_or_system_python()

WINDOW = (800, 600)
RESIZED = (640, 520)
KEEP = 0.38
BOX_TITLE = "Vorlane Nyra - Skip cutscene"
# Naps of 0.2 s that bound each wait: a count, not a clock.
NAPS = 600


def fail(message):
    raise SystemExit("prompt_window_test: " + message)


# Every probe started, ended when the test fails.
STARTED = []


class Probe:
    def __init__(self, probe, work, display, overlay, sdl_quits=True):
        self.work, self.display = work, display
        self.dumps = os.path.join(work, "dumps")
        os.makedirs(self.dumps)
        self.env = dict(os.environ, DISPLAY=display, LUMO_AUDIO_CLOCK="video", HOME=work)
        self.env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.env.pop("LUMO_HEADLESS", None)
        if not sdl_quits:
            self.env["SDL_QUIT_ON_LAST_WINDOW_CLOSE"] = "0"
        command = [probe, "--window", "%dx%d" % WINDOW]
        if overlay:
            command += ["--host-overlay", self.dumps]
        self.err_path = os.path.join(work, "stderr.txt")
        self.err = open(self.err_path, "w")
        self.child = subprocess.Popen(command, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=self.err)
        STARTED.append(self.child)
        self.buffer = b""
        self.seen = 0
        line = self.read_line("the ready line")
        if not line.startswith("ready "):
            fail("the probe said %r" % line)
        self.window = int(line.split()[1])
        self.xenv = dict(os.environ, DISPLAY=display)

    def log(self):
        self.err.flush()
        with open(self.err_path, errors="replace") as f:
            return f.read()[-4000:]

    def read_line(self, what, naps=NAPS, must=True):
        for _ in range(naps):
            if b"\n" in self.buffer:
                line, _, self.buffer = self.buffer.partition(b"\n")
                return line.decode()
            ready, _, _ = select.select([self.child.stdout], [], [], 0.2)
            if ready:
                chunk = os.read(self.child.stdout.fileno(), 4096)
                if not chunk:
                    fail("the probe ended (%s) waiting for %s:\n%s" % (self.child.wait(), what, self.log()))
                self.buffer += chunk
        if must:
            fail("waited in vain for %s" % what)
        return None

    def send(self, line):
        self.child.stdin.write((line + "\n").encode())
        self.child.stdin.flush()

    def answer(self, what):
        line = self.read_line("the answer after " + what)
        if not line.startswith("answer "):
            fail("%s: the probe said %r" % (what, line))
        return int(line.split()[1])

    def xdotool(self, *args):
        subprocess.run([tool("xdotool")] + [str(a) for a in args], env=self.xenv, check=True)

    def point(self, x, y, window=None):
        self.xdotool("mousemove", "--window", window or self.window, x, y)

    def key(self, *keys):
        self.point(4, 4)
        for k in keys:
            self.xdotool("key", k)

    def picture(self, window=None):
        w, h, rows = grab(self.display, window or self.window, os.path.join(self.work, "window.xwd"))
        data = b"".join(rows.row(y) for y in range(h))
        return np.frombuffer(data, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)

    def next_dump(self, until, what):
        """The overlay pictures written after those read so far, up to the
        first for which until(dump) holds; that one."""
        for _ in range(NAPS):
            while os.path.exists(os.path.join(self.dumps, "overlay-%d.txt" % self.seen)):
                base = os.path.join(self.dumps, "overlay-%d" % self.seen)
                self.seen += 1
                with open(base + ".txt") as f:
                    x, y, w, h, row = (int(v) for v in f.read().split())
                with open(base + ".rgba", "rb") as f:
                    pixels = f.read()
                if len(pixels) != w * h * 4:
                    fail("%s: %d bytes for %dx%d" % (base, len(pixels), w, h))
                dump = {"x": x, "y": y, "w": w, "h": h, "row": row,
                        "rgba": np.frombuffer(pixels, dtype=np.uint8).reshape(h, w, 4).astype(np.float64)}
                if until(dump):
                    return dump
            if self.child.poll() is not None:
                fail("the probe ended waiting for %s:\n%s" % (what, self.log()))
            time.sleep(0.2)
        fail("waited in vain for %s" % what)

    def shows(self, want, what):
        """Grabs until the window equals `want` within 1 per channel."""
        worst = None
        for _ in range(40):
            got = self.picture()
            if got.shape == want.shape:
                worst = np.abs(got - want).max()
                if worst <= 1.0:
                    return got
            time.sleep(0.2)
        fail("%s: the window differs from the expected picture by up to %s" % (what, worst))

    def ask(self, what):
        """Asks and waits for the panel, "No" selected; its picture."""
        self.send("ask")
        return self.next_dump(lambda d: d["row"] == 1, "the panel (%s)" % what)

    def end(self):
        if self.child.poll() is None:
            self.send("quit")
        status = self.child.wait(timeout=120)
        self.err.close()
        return status


def centred(dump, size, what):
    w, h = size
    if dump["x"] != (w - dump["w"]) // 2 or dump["y"] != (h - dump["h"]) // 2:
        fail("%s: panel %dx%d at (%d, %d) is not centred in %dx%d" %
             (what, dump["w"], dump["h"], dump["x"], dump["y"], w, h))


def click_at(probe, dump, design_x, design_y):
    """A left click at a point of the panel's design space."""
    scale = dump["w"] / 460.0
    probe.point(int(dump["x"] + design_x * scale + 0.5), int(dump["y"] + design_y * scale + 0.5))
    probe.xdotool("click", 1)


def with_overlay(program, work, display):
    probe = Probe(program, work, display, True, sdl_quits=False)
    base = probe.picture()
    if base.shape[:2] != (WINDOW[1], WINDOW[0]):
        fail("window of %dx%d" % (base.shape[1], base.shape[0]))

    dump = probe.ask("first")
    centred(dump, WINDOW, "opened")
    dimmed = np.round(base * KEEP)
    probe.shows(over(dimmed, dump), "the panel over the darkened picture")
    probe.key("Return")
    if probe.answer("Enter at once") != 0:
        fail("Enter at once skipped the movie")
    probe.send("frames 3")
    if probe.read_line("the frames") != "done":
        fail("no frames after closing")
    if not np.array_equal(probe.picture(), base):
        fail("after closing the picture is not the undimmed one")

    probe.ask("Up then Enter")
    probe.key("Up")
    probe.next_dump(lambda d: d["row"] == 0, "Yes selected")
    probe.key("Return")
    if probe.answer("Up then Enter") != 1:
        fail("Up then Enter kept watching")

    probe.ask("Escape")
    probe.key("Escape")
    if probe.answer("Escape") != 0:
        fail("Escape skipped")

    dump = probe.ask("a click outside")
    probe.point(2, 2)
    probe.xdotool("click", 1)
    if probe.answer("a click outside") != 0:
        fail("a click outside skipped")

    dump = probe.ask("a click off the rows")
    click_at(probe, dump, 230, 40)
    probe.key("Up")
    probe.next_dump(lambda d: d["row"] == 0, "Yes selected after the click")
    probe.key("Return")
    if probe.answer("a click off the rows, Up, Enter") != 1:
        fail("a click inside on no row closed the panel")

    dump = probe.ask("a click on Yes")
    click_at(probe, dump, 200, 135)
    if probe.answer("a click on Yes") != 1:
        fail("a click on Yes kept watching")

    probe.ask("a resize")
    probe.xdotool("windowsize", probe.window, *RESIZED)
    dump = probe.next_dump(lambda d: d["w"] != WINDOW[0] and (d["x"], d["y"]) != (dump["x"], dump["y"]),
                           "the panel in the resized window")
    size = probe.picture().shape[1::-1]
    if tuple(size) != RESIZED:
        fail("resized window of %dx%d" % tuple(size))
    centred(dump, RESIZED, "resized")
    probe.key("Escape")
    if probe.answer("Escape after the resize") != 0:
        fail("Escape after the resize skipped")

    probe.ask("a close request")
    close_request(display, probe.window)
    if probe.answer("a close request") != 0:
        fail("a close request skipped")
    status = probe.child.wait(timeout=120)
    probe.err.close()
    if status != 0:
        fail("after a close request the probe ended with %d" % status)


def closed_with_sdl_quit(program, work, display):
    probe = Probe(program, work, display, True)
    probe.ask("a close request")
    close_request(display, probe.window)
    status = probe.child.wait(timeout=120)
    probe.err.close()
    if status != 0:
        fail("after a close request with SDL's quit the probe ended with %d" % status)
    rest = probe.buffer + probe.child.stdout.read()
    if rest.strip() not in (b"", b"answer 0"):
        fail("after a close request with SDL's quit the probe said %r" % rest)


def without_overlay(program, work, display):
    probe = Probe(program, work, display, False)
    probe.send("ask")
    box = wait_for_box(probe.xenv, probe.child, None, probe.log, BOX_TITLE)
    if box_answer(probe, box[0], "Return") != 0:
        fail("Return in the box skipped")

    probe.send("ask")
    box = wait_for_box(probe.xenv, probe.child, box, probe.log, BOX_TITLE)
    x, y = last_button(probe, box[0])
    probe.point(x, y, box[0])
    probe.xdotool("click", 1)
    if probe.answer("a click on the box's Yes") != 1:
        fail("a click on the box's Yes kept watching")
    if probe.end() != 0:
        fail("the probe did not end well:\n" + probe.log())


def box_answer(probe, box, key):
    """Focuses the box and presses `key` until the probe answers: a box can
    be on screen a moment before it takes keys. The answer."""
    for _ in range(4):
        probe.xdotool("windowfocus", "--sync", box)
        probe.xdotool("key", key)
        line = probe.read_line("the answer after %s in the box" % key, naps=150, must=False)
        if line is not None:
            if not line.startswith("answer "):
                fail("%s in the box: the probe said %r" % (key, line))
            return int(line.split()[1])
    fail("the box did not take %s" % key)


def last_button(probe, box):
    """The centre of the box's last button from the left, "Yes": the buttons
    are the columns in the box's lowest quarter that differ from its corner's
    colour, in runs of their own or, when their edges touch, one run of two
    buttons of a width."""
    for _ in range(40):
        got = probe.picture(box)
        h = got.shape[0]
        lower = got[h * 3 // 4:]
        differs = np.any(lower != got[h - 1, 0], axis=2)
        rows = np.nonzero(differs.any(axis=1))[0]
        cols = np.nonzero(differs.any(axis=0))[0]
        if len(cols):
            runs, start = [], cols[0]
            for a, b in zip(cols, cols[1:]):
                if b != a + 1:
                    runs.append((start, a))
                    start = b
            runs.append((start, cols[-1]))
            x0, x1 = runs[-1]
            if len(runs) == 1:
                x0 = (x0 + x1) // 2
            return (x0 + x1) // 2, h * 3 // 4 + (rows[0] + rows[-1]) // 2
        time.sleep(0.2)
    fail("no buttons found in the message box")


def end_with_children(child):
    """Ends a probe left running by a failure, and the dialog program a box
    of its may have started."""
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if parent == child.pid:
            try:
                os.kill(int(entry), signal.SIGTERM)
            except OSError:
                pass
    child.kill()
    child.wait()


def main(argv):
    if len(argv) != 4:
        fail(__doc__)
    program, work, display_file = argv[1:]
    with open(display_file) as f:
        display = f.read().strip()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        with_overlay(program, os.path.join(work, "overlay"), display)
        closed_with_sdl_quit(program, os.path.join(work, "closed"), display)
        without_overlay(program, os.path.join(work, "box"), display)
    finally:
        for child in STARTED:
            if child.poll() is None:
                end_with_children(child)
    print("prompt_window_test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
