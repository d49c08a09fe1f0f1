#!/usr/bin/env python3
"""End to end: the language mod's first-start question and its import in the
program's window.

  lang_window_test.py LANG_DRIVER WORKDIR DISPLAY_FILE

LANG_DRIVER is the program noting every picture of the overlay
(lang_driver.cpp). The demo disc runs in the window on the X display named in
DISPLAY_FILE, with two packs made by tools/vnlang.py, A (xa) and B (xb), in
lang/ of the configuration home and no selection file. Keys are pressed with
xdotool, the pointer moved into the window first so that it has the keyboard.
- The question shows by itself, titled "Language", offering "English",
  "A (xa)" and "B (xb)", the cursor on English; Down moves it; Return on
  B closes it: the selection file holds the 52 bytes naming B, and the mod
  log says B is in use from this start on.
- F1 opens the panel; Down until the Language page, Return, Down to "Add a
  translation", Return: the stub dialog program (first on PATH) answers a
  third pack C (xc) from outside the home. The pack is copied into lang/,
  the log says so, a toast says it was added (the host's log line of the
  toast), and after F1 closes the panel the selection file names C.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import display_run_setup, windowed_env  # noqa: E402
from windowed_test import find_window, tool  # noqa: E402
from lang_fixture import STUB, VNLANG, pack, read, selection  # noqa: E402

# Naps of 0.2 s that bound each wait: a count, not a clock.
NAPS = 900


def fail(message):
    raise SystemExit("lang_window_test: " + message)


class Run:
    def __init__(self, program, work, display, base):
        self.work = work
        self.home = os.path.join(work, "home")
        self.events_dir = os.path.join(work, "events")
        pool = os.path.join(work, "pool")
        for d in (os.path.join(self.home, "lang"), self.events_dir, pool, os.path.join(work, "bin")):
            os.makedirs(d)
        with open(os.path.join(pool, "spec.json"), "w") as f:
            json.dump([pack("a.vnlang", "xa", "A", 1), pack("b.vnlang", "xb", "B", 2), pack("c.vnlang", "xc", "C", 3)],
                      f)
        made = subprocess.run([sys.executable, VNLANG, "batch", os.path.join(pool, "spec.json"), pool],
                              capture_output=True, text=True)
        if made.returncode != 0:
            fail("the pack writer failed:\n" + made.stderr)
        for name in ("a.vnlang", "b.vnlang"):
            with open(os.path.join(self.home, "lang", name), "wb") as f:
                f.write(read(os.path.join(pool, name)))
        self.source = os.path.join(pool, "c.vnlang")
        os.symlink(STUB, os.path.join(work, "bin", "zenity"))
        self.env = windowed_env(work, display)
        self.env["VN_CONFIG_HOME"] = self.home
        # An options file, so that the setup window of a first start stays closed.
        open(os.path.join(self.home, "vorlane-nyra.toml"), "a").close()
        self.env["VN_LANG_EVENTS"] = self.events_dir
        self.env["PATH"] = os.path.join(work, "bin") + ":" + self.env.get("PATH", "/usr/bin:/bin")
        self.env["STUB_ZENITY_ANSWER"] = self.source
        self.env["STUB_ZENITY_EXIT"] = "0"
        for key in ("STUB_ZENITY_ARGS", "STUB_ZENITY_COUNTER", "STUB_ZENITY_SIGNAL", "STUB_ZENITY_STDERR"):
            self.env.pop(key, None)
        self.err_path = os.path.join(work, "stderr.txt")
        with open(os.path.join(work, "stdout.txt"), "w") as out, open(self.err_path, "w") as err:
            self.child = subprocess.Popen([program, "--disc", base + ".cue"], env=self.env, cwd=work, stdout=out,
                                          stderr=err)
        self.seen = 0
        self.window = None

    def log(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def alive(self, what):
        if self.child.poll() is not None:
            fail("the program ended with %d while %s:\n%s" % (self.child.returncode, what, self.log()[-4000:]))

    def next_events(self, until, what):
        """The events after those read so far, up to and including the first
        for which until(event) holds."""
        got = []
        for _ in range(NAPS):
            names = sorted(n for n in os.listdir(self.events_dir) if not n.startswith("."))
            while self.seen < len(names):
                name = names[self.seen]
                self.seen += 1
                with open(os.path.join(self.events_dir, name)) as f:
                    event = json.loads(f.readline())
                event["kind"] = name.split("-", 1)[1]
                got.append(event)
                if until(event):
                    return got
            self.alive("waiting for %s" % what)
            time.sleep(0.2)
        fail("waited in vain for %s; events since: %s" % (what, [e["kind"] for e in got]))

    def next_kind(self, kind, what):
        return self.next_events(lambda e: e["kind"] == kind, what)[-1]

    def key(self, name):
        self.alive("pressing %s" % name)
        subprocess.run([tool("xdotool"), "mousemove", "--window", str(self.window), "40", "40"], env=self.env,
                       check=True, capture_output=True)
        subprocess.run([tool("xdotool"), "key", name], env=self.env, check=True, capture_output=True)

    def logged(self, line, what, owner="vn_lang"):
        for _ in range(NAPS):
            if "[mods] %s: %s\n" % (owner, line) in self.log():
                return
            self.alive("waiting for the log line of %s" % what)
            time.sleep(0.2)
        fail("no log line %r for %s:\n%s" % (line, what, self.log()[-4000:]))


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    run = Run(program, work, display, base)
    selection_path = os.path.join(run.home, "vn_lang_selection.dat")
    try:
        run.window = find_window(display, run.child, 600)
        if run.window is None:
            fail("no window appeared:\n%s" % run.log()[-4000:])
        run.logged("language: the game's own text (to be asked)", "the start")

        # The question shows by itself.
        question = run.next_kind("question", "the first-start question")
        if question["title"] != "Language" or question["names"] != ["English", "A (xa)", "B (xb)"]:
            fail("the question is %r offering %r" % (question["title"], question["names"]))
        if question["cursor"] != 0:
            fail("the question starts on name %d, not on English" % question["cursor"])
        for cursor in (1, 2):
            run.key("Down")
            got = run.next_kind("question", "the question after Down")
            if got["cursor"] != cursor:
                fail("after Down the question's cursor is on %d, not %d" % (got["cursor"], cursor))
        run.key("Return")
        run.next_kind("question-hide", "the question closed")
        run.logged("language: B (xb) (picked at the first start)", "the answer")
        if not os.path.exists(selection_path) or read(selection_path) != selection("xb", "B"):
            fail("the selection file does not hold the 52 bytes naming B")

        # F1 > Language > Add a translation.
        run.key("F1")
        panel = run.next_kind("panel", "the panel")
        for _ in range(40):
            if panel["path"] == "" and panel["entry"] == "Language":
                break
            run.key("Down")
            panel = run.next_kind("panel", "the panel after Down")
        else:
            fail("the panel's home page has no Language entry")
        run.key("Return")
        panel = run.next_kind("panel", "the Language page")
        if panel["path"] != "Language" or panel["count"] != 3:
            fail("Return opened %r with %d entries" % (panel["path"], panel["count"]))
        for _ in range(3):
            if panel["entry"] == "Add a translation":
                break
            run.key("Down")
            panel = run.next_kind("panel", "the Language page after Down")
        else:
            fail("the Language page has no Add a translation entry")
        run.key("Return")
        dest = os.path.join(run.home, "lang", "c.vnlang")
        run.logged("added %s as %s" % (run.source, dest), "the import")
        if read(dest) != read(run.source):
            fail("lang/c.vnlang is not a copy of the picked pack")
        run.logged("toast: Added C (xc). Restart the game to use it.", "the toast", owner="host")
        run.key("F1")
        run.next_kind("panel-hide", "the panel closed")
        if read(selection_path) != selection("xc", "C"):
            fail("after the import the selection file does not name C")
    finally:
        if run.child.poll() is None:
            run.child.kill()
            run.child.wait()
    print("the question showed by itself and took B at once; the import copied C into lang/ and said so")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
