#!/usr/bin/env python3
"""End to end: the mods panel in the program's window.

  panel_window_test.py PANEL_DRIVER WORKDIR DISPLAY_FILE

PANEL_DRIVER is the program with a test mod (panel_driver.cpp): its page
"Panel Test" holds a row of every kind (toggle, action, choice, number, live
number, live choice, dynamic choice, info), its page "Panel Test List" thirty
numbers; every picture the panel and the toasts hand to the presenter is
written to a folder, with its place and the panel's page, cursor and count.

The demo disc runs in the window on the X display named in DISPLAY_FILE with
a settings file that turns "All mods" on. Keys are pressed with xdotool, the
pointer moved into the window first so that it has the keyboard.
- F1 while the game runs opens the panel: the window keeps one picture, the
  panel's over the darkened game, until F1 closes it.
- The test mod presses the pad's Start late in the background room, so that
  the window shows one still picture B, lit nearly all over.
- F1, Down, Return, Right, Escape: at every step the panel's picture is
  painted again (home page, its second entry, the page of every kind, its
  toggle switched on, back home on that entry) at the size and place the
  scale rule gives for the window and the page's rows; outside it the window
  is B darkened to 38 % and inside it the picture laid premultiplied over
  that, each channel within 1.
- F1 closes it: the window shows B again and vn_mods.ini holds the toggle.
- F1, Down, Return, Down, Return, F1 runs the action: no toast shows while
  the panel is open; after it closes the toast's picture shows over B,
  centred, at 6 % of the window's height, within 1.
- F1 and a resize of the window to 800 x 600 while open: the panel is
  painted again at the scale of the new size and shows there.
- Still in the small window: back home, the long page and End (twelve rows
  shown, the cursor on the thirtieth), back to the page of every kind on its
  remembered row, Up; F1 closes the panel and F1 opens it again over the
  small window's picture, darkened; Right switches the toggle off, and a
  window close request (the window manager's WM_DELETE_WINDOW message)
  while the panel is open ends the program with status 0, the settings file
  holding the toggle off.
"""
import ctypes
import json
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gpu"))

from headless_run import display_run_setup, numpy_or_system_python, windowed_env  # noqa: E402
from windowed_test import find_window, grab, tool  # noqa: E402

np = numpy_or_system_python()

# The test mod pauses the game late in the background room, whose picture
# then fills the window between black bars of about 32 rows; the share of
# sampled pixels between them that must be lit (as the windowed test has it).
STILL_ROOM = 430
STILL_ROWS = (48, 960 - 48)
STILL_LIT = 0.97
WINDOW = (1280, 960)
RESIZED = (800, 600)
DIM = 0.62
SETTINGS = b"Manage mods/All mods=1\n"
TOGGLE_KEY = "Panel Test/Toggle"
TOAST_TEXT = "Panel test action"
# Naps of 0.2 s that bound each wait: a count, not a clock, so that a busy
# machine only makes a wait longer and a lost event still ends the test.
NAPS = 600
# Grabs of the window while waiting for it to show what was painted.
GRABS = 40


def fail(message):
    raise SystemExit("panel_window_test: " + message)


class Run:
    def __init__(self, program, work, display, base):
        self.work, self.display = work, display
        self.home = os.path.join(work, "home")
        self.dumps = os.path.join(work, "dumps")
        os.makedirs(self.home)
        os.makedirs(self.dumps)
        with open(os.path.join(self.home, "vn_mods.ini"), "wb") as f:
            f.write(SETTINGS)
        self.env = windowed_env(work, display)
        self.env["VN_CONFIG_HOME"] = self.home
        # An options file, so that the setup window of a first start stays closed.
        open(os.path.join(self.home, "vorlane-nyra.toml"), "a").close()
        self.env["VN_PANEL_DUMPS"] = self.dumps
        command = [program, "--disc", base + ".cue"]
        self.err_path = os.path.join(work, "stderr.txt")
        with open(os.path.join(work, "stdout.txt"), "w") as out, open(self.err_path, "w") as err:
            self.child = subprocess.Popen(command, env=self.env, cwd=work, stdout=out, stderr=err)
        self.seen = 0  # events read so far
        self.window = None

    def log(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()[-4000:]

    def alive(self, what):
        if self.child.poll() is not None:
            fail("the program ended with %d while %s:\n%s" % (self.child.returncode, what, self.log()))

    # ---- The driver's events ----

    def events(self):
        names = sorted(n for n in os.listdir(self.dumps) if not n.startswith("."))
        return names

    def read_event(self, name):
        kind = name.split("-", 1)[1]
        with open(os.path.join(self.dumps, name), "rb") as f:
            data = f.read()
        line, _, pixels = data.partition(b"\n")
        head = json.loads(line)
        head["kind"] = kind
        if kind in ("panel", "toast"):
            w, h = head["w"], head["h"]
            if len(pixels) != w * h * 4:
                fail("%s: %d bytes of pixels for %dx%d" % (name, len(pixels), w, h))
            head["rgba"] = np.frombuffer(pixels, dtype=np.uint8).reshape(h, w, 4).astype(np.float64)
        return head

    def next_events(self, until, what):
        """The events after those read so far, up to and including the first
        for which until(event) holds."""
        got = []
        for _ in range(NAPS):
            names = self.events()
            while self.seen < len(names):
                event = self.read_event(names[self.seen])
                self.seen += 1
                got.append(event)
                if until(event):
                    return got
            self.alive("waiting for %s" % what)
            time.sleep(0.2)
        fail("waited in vain for %s; events since: %s" % (what, [e["kind"] for e in got]))

    def next_panel(self, what):
        events = self.next_events(lambda e: e["kind"] == "panel", what)
        others = [e["kind"] for e in events[:-1]]
        if others:
            fail("%s: %s before the panel's picture" % (what, others))
        return events[-1]

    # ---- Input ----

    def key(self, name):
        self.alive("pressing %s" % name)
        subprocess.run([tool("xdotool"), "mousemove", "--window", str(self.window), "40", "40"], env=self.env,
                       check=True, capture_output=True)
        subprocess.run([tool("xdotool"), "key", name], env=self.env, check=True, capture_output=True)

    def hold(self, name, seconds):
        """Holds a key down long enough for the window system to repeat it."""
        self.alive("holding %s" % name)
        subprocess.run([tool("xdotool"), "mousemove", "--window", str(self.window), "40", "40"], env=self.env,
                       check=True, capture_output=True)
        subprocess.run([tool("xdotool"), "keydown", name], env=self.env, check=True, capture_output=True)
        time.sleep(seconds)
        subprocess.run([tool("xdotool"), "keyup", name], env=self.env, check=True, capture_output=True)

    def picture(self):
        w, h, rows = grab(self.display, self.window, os.path.join(self.work, "window.xwd"))
        data = b"".join(rows.row(y) for y in range(h))
        return np.frombuffer(data, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)

    def shows(self, expected, what, low=None, ended=None):
        """Grabs the window until it equals `expected` within 1 per channel (or
        lies between `low` and `expected` when low is given); the picture.
        ended(), when given, says why a picture no longer can show."""
        worst = None
        for _ in range(GRABS):
            why = ended() if ended else None
            if why:
                fail("the window did not show %s before %s" % (what, why))
            got = self.picture()
            if got.shape == expected.shape:
                if low is None:
                    bad = np.abs(got - expected) > 1.0 + 1e-6
                else:
                    bad = (got < low - 1.0 - 1e-6) | (got > expected + 1.0 + 1e-6)
                bad = bad.any(axis=2)
                if not bad.any():
                    return got
                ys, xs = np.nonzero(bad)
                worst = "%d pixels differ, the first at (%d, %d): %s, expected %s" % (
                    len(ys), xs[0], ys[0], got[ys[0], xs[0]].astype(int).tolist(),
                    expected[ys[0], xs[0]].tolist() if low is None else
                    "%s..%s" % (low[ys[0], xs[0]].tolist(), expected[ys[0], xs[0]].tolist()))
            else:
                worst = "the window is %dx%d, expected %dx%d" % (got.shape[1], got.shape[0], expected.shape[1],
                                                                 expected.shape[0])
            self.alive("waiting for %s" % what)
            time.sleep(0.25)
        fail("the window does not show %s: %s" % (what, worst))

    def settings(self):
        with open(os.path.join(self.home, "vn_mods.ini"), "rb") as f:
            return f.read().decode(errors="replace")


def panel_geometry(win_w, win_h, count):
    """(x, y, w, h, scale) of the panel's picture for `count` entries in a
    win_w x win_h window, by the scale rule."""
    rows = min(max(count, 1), 12)
    design_h = 100 + 42 * rows + 100
    f = min(win_h * 0.94 / design_h, win_w * 0.94 / 700, win_h / 820)
    if f > 2.5:
        scale, w = 2.5, 1750
    else:
        scale = math.floor(8 * max(0.5, f)) / 8
        w = math.ceil(700 * scale)
    h = math.ceil(design_h * scale)
    return (win_w - w) // 2, (win_h - h) // 2, w, h, scale


def check_panel(event, what, path, cursor, window=WINDOW, count=None):
    got = (event["path"], event["cursor"])
    if got != (path, cursor):
        fail("%s: the panel shows page %r with the cursor on %d, expected %r on %d" % (what, got[0], got[1], path,
                                                                                        cursor))
    if count is not None and event["count"] != count:
        fail("%s: %d entries on %r, expected %d" % (what, event["count"], path, count))
    if (event["win_w"], event["win_h"]) != window or event["ok"] != 1:
        fail("%s: shown in a %dx%d window with result %d" % (what, event["win_w"], event["win_h"], event["ok"]))
    if not event["surface"]:
        fail("%s: the picture shown is not the panel's surface" % what)
    if abs(event["dim"] - DIM) > 1e-6:
        fail("%s: the game darkened by %g, not %g" % (what, event["dim"], DIM))
    x, y, w, h, scale = panel_geometry(window[0], window[1], event["count"])
    if (event["x"], event["y"], event["w"], event["h"]) != (x, y, w, h) or event["scale"] != scale:
        fail("%s: the panel's picture is %dx%d at (%d, %d), scale %g; for %d entries in %dx%d it is %dx%d at "
             "(%d, %d), scale %g" % (what, event["w"], event["h"], event["x"], event["y"], event["scale"],
                                     event["count"], window[0], window[1], w, h, x, y, scale))


def over(background, event):
    """The window when the event's picture lies premultiplied over
    `background` (a copy)."""
    out = background.copy()
    x, y, w, h = event["x"], event["y"], event["w"], event["h"]
    rgba = event["rgba"]
    out[y:y + h, x:x + w] = rgba[:, :, :3] + out[y:y + h, x:x + w] * (1.0 - rgba[:, :, 3:] / 255.0)
    return out


def close_request(display, window):
    """Asks the window to close as a window manager does: the WM_DELETE_WINDOW
    message of the WM_PROTOCOLS protocol."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        fail("cannot open the display %s" % display)
    event = XEvent()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    if not x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
        fail("the close request could not be sent")
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def steady_picture(run, size, what):
    """Two grabs of the window a moment apart that are the same, of `size`."""
    last = None
    for _ in range(GRABS):
        got = run.picture()
        if got.shape[:2] != (size[1], size[0]):
            fail("%s: window of %dx%d, expected %dx%d" % (what, got.shape[1], got.shape[0], size[0], size[1]))
        if last is not None and np.array_equal(got, last):
            return got
        last = got
        time.sleep(0.5)
    fail("%s does not keep still" % what)


def quiet_picture(run, size, what):
    """A steady picture of the window with no toast on it: the action's toast
    shows again after the panel closes when its four seconds are not over
    yet, and then goes when they are."""
    for _ in range(GRABS):
        if any(n.endswith("-toast") for n in run.events()[run.seen:]):
            run.next_events(lambda e: e["kind"] == "toast-hide", "the end of the toast")
        mark = len(run.events())
        got = steady_picture(run, size, what)
        names = run.events()
        if not names[mark:]:
            kinds = [run.read_event(n)["kind"] for n in names[run.seen:]]
            if set(kinds) - {"toast", "toast-hide"}:
                fail("%s: events %s" % (what, kinds))
            run.seen = len(names)
            return got
    fail("%s: toasts keep coming" % what)


def still_picture(run):
    """The paused game's picture: the driver saw the pause in the background
    room, the window keeps still and the background lights it."""
    paused = run.next_events(lambda e: e["kind"] == "paused", "the game's pause")[-1]
    if paused["room"] != STILL_ROOM:
        fail("the game paused in room %d, not %d" % (paused["room"], STILL_ROOM))
    got = steady_picture(run, WINDOW, "the paused game's picture")
    lit = got[STILL_ROWS[0]:STILL_ROWS[1]:7, ::7].any(axis=2).mean()
    if lit < STILL_LIT:
        fail("only %.1f%% of the paused game's picture is lit" % (100 * lit))
    return got


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    run = Run(program, work, display, base)
    try:
        run.window = find_window(display, run.child, 600)
        if run.window is None:
            fail("no window appeared:\n%s" % run.log())
        # Opened while the game runs, the panel holds it still: the window
        # keeps one picture until F1 closes the panel, and the game goes on
        # afterwards (to the pause below).
        for _ in range(NAPS):
            if run.picture().any():
                break
            run.alive("waiting for the game's first picture")
            time.sleep(0.2)
        run.key("F1")
        event = run.next_panel("the panel opened over the running game")
        check_panel(event, "over the running game", "", 0)
        black = np.zeros((WINDOW[1], WINDOW[0], 3))
        last = run.shows(over(black + 255.0 * (1.0 - DIM), event), "the panel over the running game",
                         low=over(black, event))
        for _ in range(3):
            time.sleep(0.5)
            got = run.picture()
            if not np.array_equal(got, last):
                fail("the window changes behind the open panel")
        run.key("F1")
        run.next_events(lambda e: e["kind"] == "panel-hide", "the panel's picture taken away")

        before = still_picture(run)
        dimmed = before * (1.0 - DIM)

        # Open, go into the page of every kind, switch its toggle, come back.
        steps = [("F1", "", 0, None), ("Down", "", 1, None), ("Return", "Panel Test", 0, 8),
                 ("Right", "Panel Test", 0, 8), ("Escape", "", 1, None)]
        for key, path, cursor, count in steps:
            run.key(key)
            event = run.next_panel("the panel after %s" % key)
            check_panel(event, "after %s" % key, path, cursor, count=count)
            if event["count"] < 3:
                fail("after %s: %d entries on %r" % (key, event["count"], path))
            want_toggle = 1 if key in ("Right", "Escape") else 0
            if event["toggle"] != want_toggle:
                fail("after %s: the toggle is %d, expected %d" % (key, event["toggle"], want_toggle))
            run.shows(over(dimmed, event), "the panel over the darkened game after %s" % key)

        run.key("F1")
        run.next_events(lambda e: e["kind"] == "panel-hide", "the panel's picture taken away")
        run.shows(before, "the game's picture again after the panel closed")
        if "\n%s=1\n" % TOGGLE_KEY not in "\n" + run.settings():
            fail("vn_mods.ini does not hold %s=1 after the panel closed:\n%s" % (TOGGLE_KEY, run.settings()))

        # A key held while the panel closes does nothing afterwards. F1 held
        # opens the panel on its press and closes it on its first repeat, and
        # the repeats after that reach neither the panel nor the game; Escape
        # held at the home page closes the panel and never quits the game.
        # Each hold is followed by a plain F1, whose picture shows that every
        # event of the hold has been handled.
        run.hold("F1", 2.0)
        run.key("F1")
        opened = []

        def second_panel(event):
            if event["kind"] == "panel":
                opened.append(event)
            return len(opened) == 2

        kinds = [e["kind"] for e in run.next_events(second_panel, "the panel after F1 held")]
        if kinds != ["panel", "panel-hide", "panel"]:
            fail("F1 held, then pressed: the events are %s, expected the panel opened and closed once, then "
                 "opened by the press" % kinds)
        run.hold("Escape", 1.5)
        run.key("F1")
        kinds = [e["kind"] for e in run.next_events(lambda e: e["kind"] == "panel", "the panel after Escape held")]
        if kinds != ["panel-hide", "panel"]:
            fail("Escape held at the home page, then F1: the events are %s, expected the panel closed once, then "
                 "opened by the press" % kinds)
        run.key("F1")
        run.next_events(lambda e: e["kind"] == "panel-hide", "the panel's picture taken away")

        # The action's toast waits for the panel to close.
        # Closed at the home page, the panel opens there again with the
        # cursor on its first entry (the home page keeps no cursor).
        for key, path, cursor in [("F1", "", 0), ("Down", "", 1), ("Return", "Panel Test", 0),
                                  ("Down", "Panel Test", 1), ("Return", "Panel Test", 1)]:
            run.key(key)
            check_panel(run.next_panel("the panel after %s" % key), "toast: after %s" % key, path, cursor,
                        count=8 if path else None)
        run.key("F1")
        events = run.next_events(lambda e: e["kind"] == "toast", "the toast after the panel closed")
        kinds = [e["kind"] for e in events]
        if kinds != ["panel-hide", "toast"]:
            fail("after the action and F1 the events are %s, expected the panel's picture taken away, then the "
                 "toast" % kinds)
        toast = events[-1]
        scale = max(0.5, math.floor(WINDOW[1] / 820 * 8) / 8)
        want = ((WINDOW[0] - toast["w"]) // 2, int(WINDOW[1] * 0.06), math.ceil(44 * scale), 0.0)
        if (toast["x"], toast["y"], toast["h"], toast["dim"]) != want or not 60 * scale < toast["w"] <= WINDOW[0]:
            fail("the toast is %dx%d at (%d, %d) with dim %g, expected %d high at (%d, %d) with dim 0" % (
                toast["w"], toast["h"], toast["x"], toast["y"], toast["dim"], want[2], want[0], want[1]))
        # The toast shows for four seconds of the wall clock from the action.
        run.shows(over(before, toast), "the toast over the game",
                  ended=lambda: "its end" if any(n.endswith("-toast-hide") for n in run.events()[run.seen:]) else None)
        with open(os.path.join(run.home, "vn_mods.log"), errors="replace") as f:
            if "toast: %s" % TOAST_TEXT not in f.read():
                fail("vn_mods.log has no line for the toast")

        # A resize while open paints the panel again at the new size's scale.
        run.key("F1")
        events = run.next_events(lambda e: e["kind"] == "panel", "the panel opened again")
        check_panel(events[-1], "reopened", "Panel Test", 1, count=8)
        subprocess.run([tool("xdotool"), "windowsize", str(run.window), str(RESIZED[0]), str(RESIZED[1])],
                       env=run.env, check=True, capture_output=True)
        event = run.next_panel("the panel painted again in the resized window")
        check_panel(event, "resized", "Panel Test", 1, window=RESIZED, count=8)
        # The game's picture at the new size is not known here: the window
        # lies between the picture over black and over a game at 38 % of white.
        black = np.zeros((RESIZED[1], RESIZED[0], 3))
        run.shows(over(black + 255.0 * (1.0 - DIM), event), "the panel in the resized window", low=over(black, event))

        # The long page shows twelve of its thirty rows, scrolled to the last.
        for key, path, cursor, count in [("Escape", "", 1, None), ("Up", "", 0, None),
                                         ("Return", "Panel Test List", 0, 30), ("End", "Panel Test List", 29, 30),
                                         ("Escape", "", 0, None), ("Down", "", 1, None),
                                         ("Return", "Panel Test", 1, 8), ("Up", "Panel Test", 0, 8)]:
            run.key(key)
            event = run.next_panel("the panel after %s" % key)
            check_panel(event, "resized: after %s" % key, path, cursor, window=RESIZED, count=count)
            if key == "End" and event["scroll"] != 30 - 12:
                fail("after End the long page is scrolled to %d, not %d" % (event["scroll"], 30 - 12))

        # Closed and opened again in the small window, the panel lies over the
        # game's picture at that size, darkened.
        run.key("F1")
        run.next_events(lambda e: e["kind"] == "panel-hide", "the panel's picture taken away")
        small = quiet_picture(run, RESIZED, "the paused game's picture in the small window")
        if not small[STILL_ROWS[0] * RESIZED[1] // WINDOW[1]:].any():
            fail("the small window shows no game")
        run.key("F1")
        event = run.next_panel("the panel opened in the small window")
        check_panel(event, "opened in the small window", "Panel Test", 0, window=RESIZED, count=8)
        run.shows(over(small * (1.0 - DIM), event), "the panel over the darkened game in the small window")

        # A close request while open keeps the change and ends the program.
        run.key("Right")
        event = run.next_panel("the panel after Right")
        check_panel(event, "before the close: after Right", "Panel Test", 0, window=RESIZED, count=8)
        if event["toggle"] != 0:
            fail("after Right the toggle is %d, expected 0" % event["toggle"])
        close_request(display, run.window)
        for _ in range(NAPS):
            if run.child.poll() is not None:
                break
            time.sleep(0.2)
        else:
            fail("the close request did not end the program")
        if run.child.returncode != 0:
            fail("the close request ended the program with %d:\n%s" % (run.child.returncode, run.log()))
        if "\n%s=0\n" % TOGGLE_KEY not in "\n" + run.settings():
            fail("vn_mods.ini does not hold %s=0 after the close request:\n%s" % (TOGGLE_KEY, run.settings()))
        kinds = [run.read_event(n)["kind"] for n in run.events()[run.seen:]]
        if "panel-hide" not in kinds:
            fail("the panel's picture was not taken away before the program ended (events %s)" % kinds)
    finally:
        if run.child.poll() is None:
            run.child.kill()
            run.child.wait()
    print("the panel showed over the darkened game at every step, kept the toggle, held the toast until it "
          "closed, repainted at the new size and saved on the close request")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
