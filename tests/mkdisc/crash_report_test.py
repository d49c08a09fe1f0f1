#!/usr/bin/env python3
"""End to end: the headless program on the demo disc crashes on purpose
(--test-crash-after, --test-abort-after) and leaves a crash report.

  crash_report_test.py PROGRAM WORKDIR

Each run must end with exit status 3 and name its report on standard error
("Crash report: <path>"); the report holds its sections in order: the game
state, settings, mods, the crashed game thread with the test crash function
in its call stack, and the snapshot of the room the crash happened in. The sanitizer build leaves the fault signals to the reporter.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc, headless_env, program_run_setup, title_command  # noqa: E402

CRASH_AT = 100
CASES = (
    ("--test-crash-after", "Problem: access violation (bad memory access) (0xC0000005), writing address 0x0\r\n"),
    ("--test-abort-after", "Problem: the game stopped itself (abort; see the last log lines) (0xE0000ABC)\r\n"),
)
SECTIONS = (
    "Vorlane Nyra 0.12.0 crash report\r\n",
    "\r\n== What happened ==\r\n",
    "\r\nWhere: ",
    " (game thread)\r\nTime: ",
    "\r\nGame: room ",
    "\r\n== Settings ==\r\nSettings file: ",
    "\r\nKeyboard: ",
    "\r\n== Mods ==\r\n",
    "\r\n== Details ==\r\nException: 0x",
    "\r\nRegisters (with what they point to):\r\n  rip ",
    "\r\nCode before and at the crash (the crash is at the start of the third row)",
    "\r\nTop of the stack",
    "\r\n== Call stacks (newest call first) ==\r\n",
    " (game thread) - CRASHED HERE:\r\n",
    "\r\n== Memory when it crashed ==\r\n",
    "\r\n== PC ==\r\n",
    "\r\n== Loaded modules (overlays and injected tools show up here) ==\r\n",
    "\r\n== Room snapshot ==\r\nTaken when room ",
    "\r\n== Save data (save file bytes from 0x0100) ==\r\n0100: ",
    "\r\n== Save tail (save file bytes from 0x1C90) ==\r\n",
)


def check_run(program, disc, work, switch, problem):
    """The failures of one crashing run."""
    env = headless_env(work, switch.strip("-"))
    env["ASAN_OPTIONS"] = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0"
    command = title_command([program, "--headless", "--disc", disc, switch, str(CRASH_AT)])
    run = subprocess.run(command, env=env, capture_output=True, timeout=300)
    err = run.stderr.decode("utf-8", "replace")
    failures = []
    if run.returncode != 3:
        failures.append("%s: exit status %d, not 3:\n%s" % (switch, run.returncode, err[-3000:]))
    paths = [l[len("Crash report: "):].rstrip("\r") for l in err.split("\n") if l.startswith("Crash report: ")]
    if len(paths) != 1 or not os.path.isfile(paths[0]):
        return failures + ["%s: no report named on standard error:\n%s" % (switch, err[-3000:])]
    with open(paths[0], "rb") as f:
        report = f.read().decode("utf-8", "replace")
    if not os.environ.get("KEEP"): os.remove(paths[0])
    try:
        os.rmdir(os.path.dirname(paths[0]))
    except OSError:
        pass
    if problem not in report:
        failures.append("%s: no line %r in the report:\n%s" % (switch, problem, report[:3000]))
    at = 0
    for part in SECTIONS:
        found = report.find(part, at)
        if found < 0:
            failures.append("%s: %r missing or out of order:\n%s" % (switch, part, report[:6000]))
            break
        at = found + len(part)
    crashed = report.find(" - CRASHED HERE:\r\n")
    stack = report[crashed:report.find("\r\n\r\n", crashed)]
    if "TestCrash" not in stack:
        failures.append("%s: the crashed stack does not name the test crash:\n%s" % (switch, stack))
    return failures


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    disc = build_disc(work, "demo") + ".iso"
    failures = []
    for switch, problem in CASES:
        failures += check_run(program, disc, work, switch, problem)
    if failures:
        raise SystemExit("\n".join(failures))
    print("crash reports checked")


if __name__ == "__main__":
    main()
