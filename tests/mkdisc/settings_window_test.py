#!/usr/bin/env python3
"""End to end: the settings overlay in the program's window on the demo disc.

  settings_window_test.py PROGRAM WORKDIR DISPLAY_FILE

PROGRAM is the program with its state line printed as the vertical blanks
pass and when the game's clock pauses and resumes (clock_watch_driver.cpp).
Builds the demo disc into WORKDIR and starts the program on it, windowed, on
the X display named in DISPLAY_FILE, with VN_CONFIG_HOME a scratch folder
whose options file binds the console's sixteen buttons to the keys A to P
(scancodes 4 to 19), Speed to the grave key, Screenshot to F12 and Mods to
F2. Driven by xdotool, with the pointer in the window so that it has the
keyboard, and from the first step on the keyboard focus given to it:

- The focus moves to another window (an xclock) and back: the clock pauses
  at the state line's vertical blank V, no vertical blank passes while the
  other window has the focus (held for several times as long as the game took
  for its last watch lines), the clock resumes at V, and the vertical blanks
  run on from there.
- Escape opens the overlay over the game: the window's picture changes.
- Down three times and Right: "Dithering" becomes "Off".
- Tab, Down seven times to "Cross", Return, K: Cross takes K, which R3 held,
  so R3 takes Cross's G.
- Down to "Square", Return, K again: the key Cross holds now, so the two
  swap: Square K, Cross H.
- Escape closes the overlay; the options file (read with tomllib) holds
  exactly these bindings and values, and every other binding as it was.
- Escape, Up to "Quit game", Return: the options are saved and the program
  ends with status 0.

The window with the overlay open is kept as settings.xwd in WORKDIR.
"""
import json
import os
import subprocess
import sys
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gpu"))

from headless_run import display_run_setup, windowed_env  # noqa: E402
from windowed_test import find_window, grab, output, tool  # noqa: E402

NAMES = ["L2", "R2", "L1", "R1", "Triangle", "Circle", "Cross", "Square", "Select", "L3", "R3", "Start", "Up",
         "Right", "Down", "Left", "Speed", "Screenshot", "Settings", "Settings2", "Mods"]
KEYS = list(range(4, 20)) + [53, 69, 0, 0, 59]
# Grabs of the window before a wait gives up, each followed by a nap: a
# count, not a clock, so that a busy machine only makes the wait longer.
GRAB_TRIES = 600
# Looks at the program's output before a wait for a state line gives up,
# each followed by a nap of 0.2 s; the focus returning to the game can wait
# for SDL's periodic wake-up of three seconds on top of the machine's pace.
LINE_TRIES = 900
# While the other window has the focus the test waits this many times as
# long as the game took per watch line just before (and at least a second):
# a clock left running would print several lines meanwhile.
HOLD_LINES = 4


def fail(message, work=None):
    raise SystemExit(message + ("\n" + output(work) if work else ""))


def options_file(home):
    lines = ["# Vorlane Nyra desktop preferences", "[keyboard]"]
    lines += ["%s = %d" % (name, key) for name, key in zip(NAMES, KEYS)]
    with open(os.path.join(home, "vorlane-nyra.toml"), "w") as f:
        f.write("\n".join(lines) + "\n")


def sample(width, height, rows):
    """Every 16th pixel of every 16th row."""
    return [rows[y][x] for y in range(0, height, 16) for x in range(0, width, 16)]


class StateLines:
    """The driver's state lines as they come, each with the time it was first
    seen: (event, vblanks, seen)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.lines = []

    def read(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            text = f.read()
        # Only whole lines: the program may be writing the next one.
        end = text.rfind(b"\n") + 1
        self.offset += end
        now = time.monotonic()
        for line in text[:end].splitlines():
            if line.startswith(b"{"):
                state = json.loads(line)
                if "event" in state and "vblanks" in state:
                    self.lines.append((state["event"], state["vblanks"], now))
        return self.lines

    def wait(self, what, found, work):
        """The index of the first line not read before for which
        found(event, vblanks) holds; fails after LINE_TRIES looks."""
        n = len(self.lines)
        for _ in range(LINE_TRIES):
            self.read()
            while n < len(self.lines):
                if found(*self.lines[n][:2]):
                    return n
                n += 1
            time.sleep(0.2)
        fail("no state line %s" % what, work)


def focus_away_and_back(env, xdotool, game, lines, work):
    """Moves the keyboard focus to an xclock and back to the game's window;
    checks that the game's vertical blanks stop meanwhile and run again.
    Returns the vertical blank they stopped at."""
    # The game's window takes the focus first: the pointer in it does not
    # give SDL the keyboard focus that the other window is to take away. SDL
    # holds a focus change back for a moment before it takes it as final;
    # the game's next two watch lines, half a second of its time apart, come
    # after that moment.
    subprocess.run(xdotool + ["windowfocus", "--sync", str(game)], env=env, check=True)
    lines.read()
    first = lines.lines[lines.wait("as the game runs", lambda event, blanks: event == "watch", work)]
    second = lines.lines[lines.wait("as the game runs on", lambda event, blanks: event == "watch", work)]
    # How long the game takes per watch line, from two lines seen as they
    # came rather than read together from what it printed before.
    pace = (second[2] - first[2]) / max(1, (second[1] - first[1]) // 30)
    title = "vn-settings-focus"
    other = subprocess.Popen([tool("xclock"), "-title", title, "-geometry", "96x96-0-0"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for attempt in range(LINE_TRIES):
            found = subprocess.run(xdotool + ["search", "--onlyvisible", "--name", "^%s$" % title], env=env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                break
            if attempt + 1 == LINE_TRIES:
                fail("the other window did not appear", work)
            time.sleep(0.2)
        subprocess.run(xdotool + ["windowfocus", "--sync", found[0]], env=env, check=True)
        paused = lines.wait("with the clock paused once the focus left",
                            lambda event, blanks: event == "clock_paused", work)
        # Nothing to wait for: a game that stands still prints nothing. A
        # clock left running would print a line every `pace` seconds.
        time.sleep(max(1.0, HOLD_LINES * pace))
        during = lines.read()[paused + 1:]
        if during:
            fail("while another window had the focus the game went on: %s" % [l[:2] for l in during[:5]], work)
        subprocess.run(xdotool + ["windowfocus", "--sync", str(game)], env=env, check=True)
        resumed = lines.wait("with the clock resumed once the focus came back",
                             lambda event, blanks: event == "clock_resumed", work)
        between = lines.lines[paused + 1:resumed]
        stopped, went_on = lines.lines[paused][1], lines.lines[resumed][1]
        if between or went_on != stopped:
            fail("the clock paused at vertical blank %d and resumed at %d, with %s between"
                 % (stopped, went_on, [l[:2] for l in between[:5]]), work)
        lines.wait("with the vertical blanks past %d once the focus came back" % stopped,
                   lambda event, blanks: event == "watch" and blanks > stopped, work)
    finally:
        other.terminate()
        other.wait()
    return stopped


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    env = windowed_env(work, display)
    home = os.path.join(work, "home")
    os.makedirs(home)
    options_file(home)
    env["VN_CONFIG_HOME"] = home
    xdotool = [tool("xdotool")]

    def key(name, pause=0.4):
        subprocess.run(xdotool + ["key", name], env=env, check=True)
        time.sleep(pause)

    with open(os.path.join(work, "stdout.txt"), "w") as out, open(os.path.join(work, "stderr.txt"), "w") as err:
        child = subprocess.Popen([program, "--disc", base + ".cue"], env=env, cwd=work, stdout=out, stderr=err)
    try:
        window = find_window(display, child, 600)
        if window is None:
            fail("no window appeared (status %s)" % child.poll(), work)
        # The game draws before the overlay can show over it.
        for attempt in range(GRAB_TRIES):
            pixels = sample(*grab(display, window, os.path.join(work, "game.xwd")))
            if sum(1 for p in pixels if p != (0, 0, 0)) > 50:
                break
            if attempt + 1 == GRAB_TRIES:
                fail("the window stays black", work)
            time.sleep(0.2)
        subprocess.run(xdotool + ["mousemove", "--window", str(window), "20", "20"], env=env, check=True)
        time.sleep(0.3)
        paused_at = focus_away_and_back(env, xdotool, window, StateLines(os.path.join(work, "stdout.txt")), work)
        key("Escape", 1.0)
        before = sample(*grab(display, window, os.path.join(work, "settings.xwd")))
        if before == pixels:
            fail("Escape left the picture as it was", work)
        # The overlay holds the game still: the picture stays the panel's.
        time.sleep(0.5)
        if sample(*grab(display, window, os.path.join(work, "settings2.xwd"))) != before:
            fail("the picture changes while the overlay is open", work)
        for name in ["Down", "Down", "Down", "Right", "Tab"] + ["Down"] * 7 + ["Return", "k", "Down", "Return", "k"]:
            key(name)
        key("Escape", 1.0)
        if child.poll() is not None:
            fail("the program ended with %d when the overlay closed" % child.returncode, work)
        want = dict(zip(NAMES, KEYS))
        want.update({"Cross": 11, "Square": 14, "R3": 10})
        # The save goes through a temporary file and its flush to the disc,
        # which a busy machine can take a while over.
        for attempt in range(GRAB_TRIES):
            with open(os.path.join(home, "vorlane-nyra.toml"), "rb") as f:
                saved = tomllib.load(f)
            if saved.get("keyboard") == want or attempt + 1 == GRAB_TRIES:
                break
            time.sleep(0.2)
        if saved.get("keyboard") != want:
            fail("the keyboard bindings saved are %s, expected %s" % (saved.get("keyboard"), want))
        if saved["graphics"].get("disable_dithering") is not True:
            fail("dithering saved as %s, expected off" % saved["graphics"].get("disable_dithering"))
        for name in ("Escape", "Up", "Return"):
            key(name)
        try:
            status = child.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("Quit game did not end the program", work)
        if status != 0:
            fail("the program ended with %d after Quit game" % status, work)
        with open(os.path.join(home, "vorlane-nyra.toml"), "rb") as f:
            if tomllib.load(f).get("keyboard") != want:
                fail("the bindings changed at Quit game")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    print("With the focus in another window the vertical blanks stop at %d and run on once it is back; "
          "Escape opens the overlay over the still game; a value, a captured key and a swapped key are saved "
          "when it closes; Quit game saves and ends the program with 0" % paused_at)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
