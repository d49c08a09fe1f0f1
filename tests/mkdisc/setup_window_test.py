#!/usr/bin/env python3
"""End to end: the setup window of a first launch, in its own window.

  setup_window_test.py PROGRAM SETUP_DRIVER WORKDIR DISPLAY_FILE

PROGRAM is the game; SETUP_DRIVER (setup_driver.cpp) paints the panel for a
given state, and runs the window with a virtual game controller. Everything
runs on the X display named in DISPLAY_FILE; keys and clicks come from
xdotool, with the pointer parked in the window's corner first (the window
then has the keyboard and the pointer lies on no row). Every picture of the
window must equal the panel the driver paints for the state expected then,
laid over the clear colour (12, 14, 18) at the panel's place:
- A first launch (HOME and the XDG folders in the work folder, no options
  file; the stub dialog program first on PATH): the storage page on
  Portable; Down: Standard; Return: the disc page; Return on Disc 1: the
  dialog answers Disc 2's image, which is filed under Disc 2 with the note in
  the warning colour while the highlight stays on Disc 1; Return: Disc 1's
  image, the highlight on "Continue to settings"; Return: the window closes,
  the options file (read with tomllib) holds both paths and the game's
  window follows.
- With the user's own VN_CONFIG_HOME: the disc page, tagged SETUP, with a
  Quit row; resized to 300 x 200 it draws at scale 0.5; a click on Disc 2
  (the dialog cancelled) highlights it, a click on "Continue to settings"
  shows the note, the pointer over Quit clears it; Escape ends the program
  with status 0.
- The driver's window with a virtual controller: the stick held down moves
  the highlight once, and again only after coming back within 7999 of the
  centre.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import MKDISC, numpy_or_system_python, windowed_env  # noqa: E402
from windowed_test import find_window, grab, tool  # noqa: E402

np = numpy_or_system_python()

STUB = os.path.join(os.path.dirname(HERE), "hostcfg", "stub_zenity")
CLEAR = (12, 14, 18)
NOTE_DISC2 = "That image is Disc 2, so it went in the Disc 2 slot."
NOTE_DISC1_FIRST = "Choose the Disc 1 image first."
# Grabs before a wait gives up, 0.25 s apart: a count, not a clock.
GRABS = 240
# Grabs that must all show the same picture for "nothing more happens".
STEADY_GRABS = 8


def fail(message):
    raise SystemExit("setup_window_test: " + message)


def build_disc(work, disc):
    out = os.path.join(work, "disc%d" % disc)
    built = subprocess.run([sys.executable, MKDISC, "--disc", str(disc), "--out", out, "--rooms", "demo",
                            "--forms", "bin"], capture_output=True, text=True)
    if built.returncode != 0:
        fail("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    path = os.path.join(out, "vn-disc%d.cue" % disc)
    if not os.path.exists(path):
        fail("the disc builder made no %s" % path)
    return path


class Expected:
    """Pictures of the window for states, painted by the driver."""

    def __init__(self, driver, work):
        self.driver = driver
        self.path = os.path.join(work, "painted.bin")

    def window(self, size=(760, 600), **state):
        args = [self.driver, "paint", self.path, "w=%d" % size[0], "h=%d" % size[1]]
        args += ["%s=%s" % (k, v) for k, v in state.items()]
        out = subprocess.run(args, capture_output=True, text=True)
        if out.returncode != 0:
            fail("the driver could not paint %s: %s" % (state, out.stderr))
        with open(self.path, "rb") as f:
            head = json.loads(f.readline())
            data = f.read()
        w, h = head["w"], head["h"]
        panel = np.frombuffer(data, dtype=np.uint8, count=w * h * 4).reshape(h, w, 4).astype(np.int64)
        clear = np.array(CLEAR, dtype=np.int64)
        # Premultiplied colours over the opaque clear colour.
        over = np.minimum(panel[:, :, :3] + (clear * (255 - panel[:, :, 3:4]) + 127) // 255, 255)
        picture = np.empty((size[1], size[0], 3), dtype=np.int64)
        picture[:, :] = clear
        x0, y0 = head["x"], head["y"]
        cx0, cy0 = max(x0, 0), max(y0, 0)
        cx1, cy1 = min(x0 + w, size[0]), min(y0 + h, size[1])
        picture[cy0:cy1, cx0:cx1] = over[cy0 - y0:cy1 - y0, cx0 - x0:cx1 - x0]
        return head, picture


class Window:
    def __init__(self, child, env, display, work, err_path):
        self.child = child
        self.env = env
        self.display = display
        self.work = work
        self.err_path = err_path
        self.id = find_window(display, child, 600)
        if self.id is None:
            fail("no window appeared:\n%s" % self.log())

    def log(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()[-4000:]

    def alive(self, what):
        if self.child.poll() is not None:
            fail("the program ended with %d while %s:\n%s" % (self.child.returncode, what, self.log()))

    def xdotool(self, *args):
        self.alive("using xdotool %s" % (args,))
        subprocess.run([tool("xdotool")] + [str(a) for a in args], env=self.env, check=True, capture_output=True)

    def park(self):
        self.xdotool("mousemove", "--window", self.id, 1, 1)

    def key(self, name):
        self.park()
        self.xdotool("key", name)

    def click(self, x, y):
        self.xdotool("mousemove", "--window", self.id, x, y)
        self.xdotool("click", 1)

    def picture(self):
        w, h, rows = grab(self.display, self.id, os.path.join(self.work, "window.xwd"))
        data = b"".join(rows.row(y) for y in range(h))
        return np.frombuffer(data, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)

    def shows(self, expected, what):
        worst = None
        got = None
        for _ in range(GRABS):
            got = self.picture()
            if got.shape == expected.shape:
                bad = (np.abs(got - expected) > 1).any(axis=2)
                if not bad.any():
                    return
                ys, xs = np.nonzero(bad)
                worst = "%d pixels differ, the first at (%d, %d): %s, expected %s" % (
                    len(ys), xs[0], ys[0], got[ys[0], xs[0]].tolist(), expected[ys[0], xs[0]].tolist())
            else:
                worst = "the window is %dx%d, expected %dx%d" % (got.shape[1], got.shape[0], expected.shape[1],
                                                                 expected.shape[0])
            self.alive("waiting for %s" % what)
            time.sleep(0.25)
        for name, picture in (("got", got), ("expected", expected)):
            with open(os.path.join(self.work, "%s.ppm" % name), "wb") as f:
                f.write(b"P6 %d %d 255\n" % (picture.shape[1], picture.shape[0]))
                f.write(picture.astype(np.uint8).tobytes())
        fail("the window does not show %s (pictures in got.ppm and expected.ppm): %s" % (what, worst))

    def keeps(self, expected, what):
        """The window shows `expected` and goes on showing it."""
        self.shows(expected, what)
        for _ in range(STEADY_GRABS):
            time.sleep(0.25)
            if (np.abs(self.picture() - expected) > 1).any():
                fail("the window stopped showing %s" % what)

    def ended(self, what):
        try:
            return self.child.wait(timeout=120)
        except subprocess.TimeoutExpired:
            fail("the program did not end after %s" % what)


def pointer_away(env):
    """Puts the pointer in the screen's corner, where no window of the test
    opens: a window that opens under it would see it over a row."""
    subprocess.run([tool("xdotool"), "mousemove", "0", "0"], env=env, check=True, capture_output=True)


def dialog_env(run_dir, display):
    """The windowed environment of a run in `run_dir` with the stub dialog
    program first on PATH, answering nothing yet."""
    os.makedirs(os.path.join(run_dir, "bin"))
    os.symlink(STUB, os.path.join(run_dir, "bin", "zenity"))
    env = windowed_env(run_dir, display, first_launch=True)
    env["PATH"] = os.path.join(run_dir, "bin") + ":" + env.get("PATH", "/usr/bin:/bin")
    for key in [k for k in env if k.startswith("STUB_ZENITY_")]:
        env.pop(key)
    return env


def start(program, args, env, work, name):
    pointer_away(env)
    err_path = os.path.join(work, name + "-stderr.txt")
    with open(os.path.join(work, name + "-stdout.txt"), "w") as out, open(err_path, "w") as err:
        child = subprocess.Popen([program] + args, env=env, cwd=work, stdout=out, stderr=err)
    return child, err_path


def first_launch(program, paint, work, display, disc1, disc2):
    run_dir = os.path.join(work, "first")
    env = dialog_env(run_dir, display)
    env.update(STUB_ZENITY_COUNTER=os.path.join(run_dir, "calls"), STUB_ZENITY_ANSWER_1=disc2,
               STUB_ZENITY_ANSWER_2=disc1, STUB_ZENITY_EXIT="0")
    options = os.path.join(run_dir, "config", "Vorlane Nyra", "vorlane-nyra.toml")
    child, err = start(program, [], env, run_dir, "first")
    try:
        win = Window(child, env, display, run_dir, err)
        first = dict(full=1, portable=1)
        win.park()
        win.shows(paint.window(step=0, row=0, **first)[1], "the storage page on Portable")
        win.key("Down")
        win.shows(paint.window(step=0, row=1, **first)[1], "Standard highlighted")
        win.key("Return")
        disc_page = dict(step=1, full=1, portable=0)
        win.shows(paint.window(row=0, **disc_page)[1], "the disc page")
        win.key("Return")
        win.shows(paint.window(row=0, disc2=disc2, state2=1, note=NOTE_DISC2, **disc_page)[1],
                  "Disc 2 filed under Disc 2 with the note, the highlight on Disc 1")
        win.key("Return")
        win.shows(paint.window(row=2, disc1=disc1, state1=1, disc2=disc2, state2=1, **disc_page)[1],
                  "both discs, the highlight on Continue")
        if os.path.exists(options):
            fail("the options file was written before the setup finished")
        win.key("Return")
        for _ in range(GRABS):
            if os.path.exists(options):
                break
            win.alive("waiting for the options file")
            time.sleep(0.25)
        else:
            fail("no options file %s after the setup" % options)
        with open(options, "rb") as f:
            saved = tomllib.load(f)
        if saved.get("discs") != {"disc1": disc1, "disc2": disc2}:
            fail("the options file's discs are %r" % saved.get("discs"))
        for _ in range(GRABS):
            out = subprocess.run([tool("xdotool"), "search", "--onlyvisible", "--pid", str(child.pid), "--name",
                                  "^Vorlane Nyra$"], env=env, capture_output=True, text=True)
            if out.stdout.split():
                break
            win.alive("waiting for the game's window")
            time.sleep(0.25)
        else:
            fail("the game's window did not follow the setup")
        if os.path.exists(os.path.join(os.path.dirname(program), "userdata")):
            fail("the standard storage made a userdata folder beside the program")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def fixed_home(program, paint, work, display):
    run_dir = os.path.join(work, "fixed")
    env = dialog_env(run_dir, display)
    # The user's own home lies outside the program's folder (which holds the
    # work folder): one inside it is taken for a portable copy's.
    own_home = tempfile.mkdtemp(prefix="vn-setup-home-")
    env.update(VN_CONFIG_HOME=own_home, STUB_ZENITY_EXIT="1")
    child, err = start(program, [], env, run_dir, "fixed")
    try:
        win = Window(child, env, display, run_dir, err)
        fixed = dict(step=1, full=1, fixed=1, portable=1)
        win.park()
        win.shows(paint.window(row=0, **fixed)[1], "the disc page tagged SETUP")
        small = (300, 200)
        win.xdotool("windowsize", win.id, *small)
        head, picture = paint.window(size=small, row=0, **fixed)
        if head["scale"] != 0.5:
            fail("at 300 x 200 the driver paints at scale %s, not 0.5" % head["scale"])
        win.shows(picture, "the panel at scale 0.5")

        def row_point(row):
            return (int(head["x"] + head["scale"] * 300), int(head["y"] + head["scale"] * (150 + 46 * row + 23)))

        win.click(*row_point(1))
        win.shows(paint.window(size=small, row=1, **fixed)[1], "Disc 2 clicked, the dialog cancelled")
        win.click(*row_point(2))
        win.shows(paint.window(size=small, row=2, note=NOTE_DISC1_FIRST, **fixed)[1],
                  "the note after a click on Continue")
        win.xdotool("mousemove", "--window", win.id, *row_point(3))
        win.shows(paint.window(size=small, row=3, **fixed)[1], "Quit under the pointer, the note gone")
        win.key("Escape")
        code = win.ended("Escape")
        if code != 0:
            fail("Escape ended the program with %d, not 0:\n%s" % (code, win.log()))
        if os.path.exists(os.path.join(own_home, "vorlane-nyra.toml")):
            fail("a quit setup wrote the options file")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        shutil.rmtree(own_home, ignore_errors=True)


def held_stick(driver, paint, work, display):
    run_dir = os.path.join(work, "pad")
    os.makedirs(run_dir)
    env = windowed_env(run_dir, display, first_launch=True)
    own_home = tempfile.mkdtemp(prefix="vn-setup-home-")
    env["VN_CONFIG_HOME"] = own_home
    err_path = os.path.join(run_dir, "stderr.txt")
    pointer_away(env)
    with open(err_path, "w") as err:
        child = subprocess.Popen([driver, "pad", "0"], env=env, cwd=run_dir, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=err, text=True)
    try:
        win = Window(child, env, display, run_dir, err_path)
        page = dict(step=1, fixed=1)
        win.park()
        win.shows(paint.window(row=0, **page)[1], "the disc page")

        def axis(value):
            child.stdin.write("axis %d\n" % value)
            child.stdin.flush()

        axis(20000)
        win.shows(paint.window(row=1, **page)[1], "the highlight one row down")
        # The controller reports only the stick's latest place at each look:
        # every place is held until the window surely looked.
        for value in (32767, 12000, 7999):
            axis(value)
            win.keeps(paint.window(row=1, **page)[1], "the highlight still on row 1 with the stick at %d" % value)
        axis(20000)
        win.shows(paint.window(row=2, **page)[1], "the next row after the stick came back")
        axis(-20000)
        win.shows(paint.window(row=1, **page)[1], "one row up")
        win.key("Escape")
        out, _ = child.communicate(timeout=120)
        result = json.loads(out.strip().splitlines()[-1])
        if result != {"result": -1, "row": 1}:
            fail("the window ended with %r" % result)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        shutil.rmtree(own_home, ignore_errors=True)


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    program, driver, work, display_file = argv[1:]
    with open(display_file) as f:
        display = f.read().strip()
    subprocess.run(["rm", "-rf", work], check=True)
    os.makedirs(work)
    disc1 = build_disc(work, 1)
    disc2 = build_disc(work, 2)
    paint = Expected(driver, work)
    first_launch(program, paint, work, display, disc1, disc2)
    fixed_home(program, paint, work, display)
    held_stick(driver, paint, work, display)
    print("first launch: storage, both discs (the second filed by its identity), options saved, game window; "
          "own home: disc page, scale 0.5, clicks, Escape 0; the held stick moved once")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
