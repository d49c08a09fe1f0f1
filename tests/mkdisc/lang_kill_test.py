#!/usr/bin/env python3
"""A process killed after any file call of the language mod's two writes
leaves the old file or the new one, whole.

  lang_kill_test.py DRIVER WORKDIR

DRIVER is lang_files_driver. The configuration home holds the packs A (xa)
and B (xb) in lang/, an older C (xc) as lang/c.vnlang, and a selection file
naming A. Two steps are swept:
- "select 2": the selection file names B afterwards;
- "import": the stub dialog program answers a newer C from outside the home;
  lang/c.vnlang is replaced by it and the selection file names C.
One full run of each, with the call log, gives the number N of its file
calls; the log shows every replaced file written, committed, moved into
place and its folder committed, in that order. Then for every n in 1..N a
run in a fresh home is killed (SIGKILL, by itself) right after call n: the
selection file and lang/c.vnlang each hold exactly their old bytes or their
new ones.
"""
import json
import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from lang_fixture import STUB, VNLANG, pack, read, selection  # noqa: E402

TIMEOUT = 60


def fail(message):
    raise SystemExit("lang_kill_test: " + message)


class Fixture:
    def __init__(self, work):
        self.work = work
        self.pool = os.path.join(work, "pool")
        os.makedirs(self.pool)
        spec = [pack("a.vnlang", "xa", "A", 1), pack("b.vnlang", "xb", "B", 2), pack("c-old.vnlang", "xc", "C", 1),
                pack("c.vnlang", "xc", "C", 5)]
        with open(os.path.join(self.pool, "spec.json"), "w") as f:
            json.dump(spec, f)
        made = subprocess.run([sys.executable, VNLANG, "batch", os.path.join(self.pool, "spec.json"), self.pool],
                              capture_output=True, text=True)
        if made.returncode != 0:
            fail("the pack writer failed:\n" + made.stderr)
        self.source = os.path.join(self.pool, "c.vnlang")
        self.bin = os.path.join(work, "bin")
        os.makedirs(self.bin)
        os.symlink(STUB, os.path.join(self.bin, "zenity"))
        self.count = 0

    def home(self):
        self.count += 1
        home = os.path.join(self.work, "home-%d" % self.count)
        os.makedirs(os.path.join(home, "lang"))
        for name, to in (("a.vnlang", "a.vnlang"), ("b.vnlang", "b.vnlang"), ("c-old.vnlang", "c.vnlang")):
            shutil.copyfile(os.path.join(self.pool, name), os.path.join(home, "lang", to))
        with open(os.path.join(home, "vn_lang_selection.dat"), "wb") as f:
            f.write(selection("xa", "A"))
        return home

    def run(self, driver, home, step, **extra):
        env = dict(os.environ)
        for key in ("VN_FILE_CALL_LOG", "VN_KILL_AFTER_FILE_CALL", "LUMO_HEADLESS", "STUB_ZENITY_ARGS",
                    "STUB_ZENITY_COUNTER", "STUB_ZENITY_SIGNAL", "STUB_ZENITY_STDERR"):
            env.pop(key, None)
        env["PATH"] = self.bin + ":" + env.get("PATH", "/usr/bin:/bin")
        env["STUB_ZENITY_ANSWER"] = self.source
        env["STUB_ZENITY_EXIT"] = "0"
        env["SDL_VIDEODRIVER"] = "dummy"
        env.update({k: str(v) for k, v in extra.items()})
        return subprocess.run([driver, home] + step, env=env, capture_output=True, text=True, timeout=TIMEOUT)


def calls_in_order(log):
    """Each move onto a target must follow a write and then a commit of its
    source, and be followed by a commit of the target's folder."""
    failures, targets = [], []
    for i, line in enumerate(log):
        verb, _, rest = line.partition(" ")
        if verb != "rename":
            continue
        source, target = rest.split(" ")
        targets.append(target)
        before = log[:i]
        writes = [k for k, l in enumerate(before) if l == "write " + source]
        syncs = [k for k, l in enumerate(before) if l == "fsync " + source]
        folder = os.path.dirname(target)
        after = [l for l in log[i + 1:] if l == "fsync " + folder]
        if not writes:
            failures.append("call %d moves %s, which was never written" % (i + 1, source))
        elif not syncs or syncs[-1] < writes[-1]:
            failures.append("call %d moves %s before it was committed after its last write" % (i + 1, source))
        if not after:
            failures.append("call %d moves %s onto %s, and its folder is never committed after" % (i + 1, source,
                                                                                                  target))
    return failures, targets


def sweep(fixture, driver, step, files):
    """files: {name in the home: (old bytes, new bytes)}. Failures."""
    home = fixture.home()
    log_path = os.path.join(fixture.work, "calls-%s" % step[0])
    full = fixture.run(driver, home, step, VN_FILE_CALL_LOG=log_path)
    if full.returncode != 0 or full.stdout != "done\n":
        return ["the full %s run ended with %d:\n%s" % (step[0], full.returncode, full.stderr[-3000:])]
    with open(log_path) as f:
        log = [l.rstrip("\n") for l in f]
    failures, targets = calls_in_order(log)
    expected = sorted(os.path.join(home, name) for name in files)
    if sorted(targets) != expected:
        failures.append("%s moved %r into place, expected %r" % (step[0], targets, expected))
    for name, (old, new) in files.items():
        if read(os.path.join(home, name)) != new:
            failures.append("after the full %s run %s does not hold the new bytes" % (step[0], name))
    for n in range(1, len(log) + 1):
        home = fixture.home()
        run = fixture.run(driver, home, step, VN_KILL_AFTER_FILE_CALL=n)
        where = "%s killed after call %d (%s)" % (step[0], n, log[n - 1])
        if run.returncode != -signal.SIGKILL:
            failures.append("%s: ended with %r, not SIGKILL:\n%s" % (where, run.returncode, run.stderr[-2000:]))
            continue
        for name, (old, new) in files.items():
            path = os.path.join(home, name)
            got = read(path) if os.path.exists(path) else None
            if got not in (old, new):
                failures.append("%s: %s holds %s" % (where, name, "nothing" if got is None else
                                                     "%d bytes, neither the old file nor the new" % len(got)))
    return failures + ["(%s: %d calls swept)" % (step[0], len(log))] if failures else []


def main(argv):
    if len(argv) != 3:
        fail("usage: lang_kill_test.py DRIVER WORKDIR")
    driver, work = argv[1], argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fixture = Fixture(work)
    old_sel = selection("xa", "A")
    failures = sweep(fixture, driver, ["select", "2"],
                     {"vn_lang_selection.dat": (old_sel, selection("xb", "B"))})
    failures += sweep(fixture, driver, ["import"],
                      {"vn_lang_selection.dat": (old_sel, selection("xc", "C")),
                       os.path.join("lang", "c.vnlang"): (read(os.path.join(fixture.pool, "c-old.vnlang")),
                                                          read(fixture.source))})
    if failures:
        fail("\n".join(failures))
    print("every kill during the language choice's save and the pack's import left the old file or the new one")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
