#!/usr/bin/env python3
"""End to end: the program in its window on the demo disc crashes on purpose
and shows the crash message.

  crash_window_test.py PROGRAM WORKDIR DISPLAY_FILE

Each case runs the program, hard-linked into a folder of the case so that the
logs folder beside it is the case's own, windowed on the X display named in
DISPLAY_FILE, with HOME the case's folder, the XDG folders inside it, and
stand-ins for the message program (tests/hostcfg/stub_zenity) and the folder
opener first on PATH, each writing down its arguments. The crash comes at vertical blank
100 (--test-crash-after, --test-abort-after). Each run must end with status
3 and leave one report and no emergency file in the logs folder: "logs"
beside the program, or, where a file named "logs" is in the way,
$XDG_STATE_HOME/Vorlane Nyra/logs. The report names the problem, the test
crash in the crashed thread's stack, the renderer and the display of the
windowed run, and holds the run's log (the test crash's own line in it, the
home folder written as "~"). The message program is called once with the
error box's title, text (the report's name, size and folder) and its button
"Open crash folder"; when it answers with that button the folder opener is
called with the logs folder. No "Crash report:" line goes to standard error:
the message takes its place.
"""
import os
import shutil
import sys
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import display_run_setup, windowed_env  # noqa: E402

STUB_ZENITY = os.path.join(os.path.dirname(HERE), "hostcfg", "stub_zenity")
CRASH_AT = 100
# Naps of 0.1 s that bound each wait for a stand-in's file: a count, not a
# clock (the message runs in a process of its own, after the program ended).
NAPS = 1200
OPENER = "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$STUB_OPEN_ARGS.tmp\"\nmv \"$STUB_OPEN_ARGS.tmp\" \"$STUB_OPEN_ARGS\"\n"

# (name, switch, problem line, the logs folder is blocked, the message's answer)
CASES = (
    ("beside", "--test-crash-after",
     "Problem: access violation (bad memory access) (0xC0000005), writing address 0x0\r\n", False, "0"),
    ("state", "--test-abort-after",
     "Problem: the game stopped itself (abort; see the last log lines) (0xE0000ABC)\r\n", True, "1"),
)
TEST_LINES = {
    "--test-crash-after": "Test crash: write to address 0 at VBlank %d\n" % CRASH_AT,
    "--test-abort-after": "Test crash: abort at VBlank %d\n" % CRASH_AT,
}


def args_in(path):
    """The NUL-ended arguments a stand-in wrote to `path`, once it has, or None."""
    for _ in range(NAPS):
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read().decode("utf-8").split("\0")[:-1]
        time.sleep(0.1)
    return None


def size_text(size):
    """The report's size as the message gives it."""
    if size < 1048576:
        return "%d KB" % ((size + 512) // 1024)
    return "%d.%d MB" % ((size * 10 + 524288) // 1048576 // 10, (size * 10 + 524288) // 1048576 % 10)


def section(report, title, end="\r\n== "):
    """The text of the report's section `title` (its heading line's text) up to
    the next heading, or None."""
    head = "\r\n== %s ==\r\n" % title
    at = report.find(head)
    if at < 0:
        return None
    at += len(head)
    stop = report.find(end, at)
    return report[at:] if stop < 0 else report[at:stop]


def check_case(program, work, display, disc, case):
    name, switch, problem, blocked, answer = case
    root = os.path.join(work, name)  # the case's HOME (windowed_env)
    folder = os.path.join(root, "program")
    bin_dir = os.path.join(root, "bin")
    for d in (folder, bin_dir):
        os.makedirs(d)
    linked = os.path.join(folder, os.path.basename(program))
    try:
        os.link(program, linked)
    except OSError:
        shutil.copy2(program, linked)
    if blocked:
        with open(os.path.join(folder, "logs"), "w") as f:
            f.write("not a folder\n")
        logs = os.path.join(root, "state", "Vorlane Nyra", "logs")
    else:
        logs = os.path.join(folder, "logs")
    os.symlink(STUB_ZENITY, os.path.join(bin_dir, "zenity"))
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write(OPENER)
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)

    env = windowed_env(root, display)
    env["XDG_STATE_HOME"] = os.path.join(root, "state")
    env["PATH"] = bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    # The sanitizer build leaves the fault signals to the crash reporter.
    env["ASAN_OPTIONS"] = "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0"
    for key in [k for k in env if k.startswith("STUB_")]:
        del env[key]
    zenity_args = os.path.join(root, "zenity.args")
    open_args = os.path.join(root, "xdg-open.args")
    env.update(STUB_ZENITY_ARGS=zenity_args, STUB_ZENITY_EXIT=answer, STUB_OPEN_ARGS=open_args)

    run = subprocess.run([linked, "--disc", disc, switch, str(CRASH_AT)], env=env, cwd=root, capture_output=True,
                         timeout=300)
    err = run.stderr.decode("utf-8", "replace")
    failures = []

    def fail(message):
        failures.append("%s: %s" % (name, message))

    if run.returncode != 3:
        fail("exit status %d, not 3:\n%s" % (run.returncode, err[-3000:]))
    if "Crash report: " in err:
        fail("an interactive run names its report on standard error:\n%s" % err[-3000:])
    files = sorted(os.listdir(logs)) if os.path.isdir(logs) else []
    reports = [f for f in files if f.startswith("crash-") and f.endswith(".txt")]
    if [f for f in reports if "emergency" in f]:
        fail("an emergency file is left beside a finished report: %s" % files)
    reports = [f for f in reports if "emergency" not in f]
    if len(reports) != 1:
        fail("%d reports in %s, not 1: %s\n%s" % (len(reports), logs, files, err[-3000:]))
        return failures
    path = os.path.join(logs, reports[0])
    with open(path, "rb") as f:
        raw = f.read()
    report = raw.decode("utf-8", "replace")

    if problem not in report:
        fail("no line %r in the report:\n%s" % (problem, report[:3000]))
    crashed = report.find(" (game thread) - CRASHED HERE:\r\n")
    if crashed < 0 or "TestCrash" not in report[crashed:report.find("\r\n\r\n", crashed)]:
        fail("the game thread's crashed stack does not name the test crash:\n%s" % report[crashed:crashed + 2000])
    pc = section(report, "PC") or ""
    if "\r\nMain display: " not in "\r\n" + pc or "\r\nGraphics: none (headless)\r\n" in "\r\n" + pc:
        fail("the system description misses the window's display or renderer:\n%s" % pc)
    log = section(report, "Log of this run", end="\0")
    if log is None:
        fail("the report holds no log of the run:\n%s" % report[-3000:])
    else:
        if TEST_LINES[switch].replace("\n", "\r\n") not in log and TEST_LINES[switch] not in log:
            fail("the run's log misses the test crash's line:\n%s" % log[-3000:])
        # The memory cards' line names a folder in XDG_DATA_HOME, inside HOME.
        if root in log or "\nMemory cards: ~/data/" not in log:
            fail("the run's log does not write the home folder %s as ~:\n%s" % (root, log[:3000]))

    zenity = args_in(zenity_args)
    text = ("Sorry, Vorlane Nyra has crashed.\n\nA crash report was saved. Please send this file to us on "
            "Discord:\n\n    %s  (%s)\n\nIt is in this folder:\n%s\n\nThank you for helping us with the game!"
            % (reports[0], size_text(len(raw)), logs))
    expected = ["--error", "--no-markup", "--title=Vorlane Nyra", "--ok-label=Open crash folder", "--text", text]
    if zenity != expected:
        fail("the message program was called with %r, not %r" % (zenity, expected))
    # The box has one button: however it was closed, the folder is shown next.
    opened = args_in(open_args)
    if opened != [logs]:
        fail("the folder opener was called with %r, not [%r]" % (opened, logs))
    return failures


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    failures = []
    for case in CASES:
        failures += check_case(program, work, display, base + ".cue", case)
    if failures:
        raise SystemExit("\n".join(failures))
    print("windowed crashes leave their reports, show the message and open the logs folder")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
