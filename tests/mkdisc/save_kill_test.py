#!/usr/bin/env python3
"""A save killed at any vertical blank leaves the old save or the whole new one.

  save_kill_test.py WORKDIR CARD_DRIVER NEW_GAME_DRIVER

Every run is the program started past the title (NEW_GAME_DRIVER: the
title's new-game row taken at once, every other step the game's own): the
kills are many short runs, and passing the title would take most of each.

Builds the save disc (ISO) into WORKDIR. A first run saves into slot 1 of
card 1 at the save point (the old save); a second run, on a copy of that
home, finds the course of a save over it (card 1, slot 1, yes to the
overwrite question, dismiss "saved") and gives the new save. Then, for every
vertical blank from the overwrite's confirm to two field frames after
"saved" became current, the program follows that course from a plain
--pad-at schedule on a fresh copy of the old home, stops at a control point
at that vertical blank and is killed there with SIGKILL. Each time:
- slot 1's file is the old block or the new one, byte for byte;
- the card layer (CARD_DRIVER --list) lists slot 1's save alone, and any
  other file in the folder is one of the card manager's temporary files;
- the killed run, which never crashed, left no emergency file of the crash
  reporter;
- a next save over it in the same home (the same course) succeeds, leaves
  the new block and removes the temporary files the killed run left. The runs being deterministic, a next save from a card
  folder that holds the same files as an earlier kill's (the slot's block and
  the temporary files' bytes; their names are unique per write) takes the
  same course: it is run once for each such folder.
"""
import os
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from headless_run import build_disc, headless_env  # noqa: E402
import save_room_runs as runs  # noqa: E402

TEMPORARY_PREFIX = ".vn-save-"
FIELD_FRAME = 2  # vertical blanks


def read(path):
    with open(path, "rb") as f:
        return f.read()


def killed_at(program, disc, work, name, events, vblank):
    """Runs the schedule to a control point at `vblank` and kills the program there."""
    command = [program, "--headless", "--disc", disc, "--frame-limit", str(vblank + 1000), "--control-at", str(vblank)]
    command += runs.pad_switches([(v, b) for v, b in events if v <= vblank])
    child = subprocess.Popen(command, env=headless_env(work, name), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    stopped = False
    for line in child.stdout:
        if line.startswith("{") and '"event":"control"' in line:
            stopped = True
            break
    child.kill()  # SIGKILL
    child.wait(timeout=60)
    if not stopped or child.returncode != -signal.SIGKILL:
        raise SystemExit("%s: the run did not stop at vblank %d (status %r)" % (name, vblank, child.returncode))
    return child.pid


def emergency_files_of(program, pid):
    """The crash reporter's emergency files of process `pid` in the logs
    folders it may have used."""
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.path.expanduser("~"), ".local", "state")
    found = []
    for logs in (os.path.join(os.path.dirname(os.path.abspath(program)), "logs"),
                 os.path.join(state, "Vorlane Nyra", "logs")):
        if os.path.isdir(logs):
            found += [e for e in os.listdir(logs) if e.endswith("-%d-emergency.txt" % pid)]
    return found


def card_listing(driver, work, name):
    env = dict(os.environ, VN_CONFIG_HOME=os.path.join(work, "home-" + name), LUMO_HEADLESS="1")
    run = subprocess.run([driver, "--list"], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit("%s: the card listing failed:\n%s" % (name, run.stderr))
    return run.stdout.split()


def card_contents(folder):
    """What a card folder holds as the card layer meets it: the slot's block and
    the bytes of each temporary file (their names differ from write to write)."""
    slot = os.path.join(folder, runs.SLOT_A)
    temporary = sorted(read(os.path.join(folder, e)) for e in os.listdir(folder) if e.startswith(TEMPORARY_PREFIX))
    return (read(slot) if os.path.exists(slot) else None, tuple(temporary))


def fresh_home(work, name, source):
    home = os.path.join(work, "home-" + name)
    shutil.rmtree(home, ignore_errors=True)
    shutil.copytree(source, home)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    work, driver, new_game = argv[1:]
    for tool in (driver, new_game):
        if not os.access(tool, os.X_OK):
            raise SystemExit("no program at %s" % tool)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disc = build_disc(work, "save") + ".iso"

    runs.discover(new_game, disc, work, "old", runs.SAVE_NEW, title=False)
    old_home = os.path.join(work, "home-old")
    old = read(os.path.join(runs.card_folder(work, "old"), runs.SLOT_A))
    fresh_home(work, "over", old_home)
    course = runs.discover(new_game, disc, work, "over", runs.SAVE_OVER, title=False)
    new = read(os.path.join(runs.card_folder(work, "over"), runs.SLOT_A))
    if new == old:
        raise SystemExit("the save over slot 1 wrote the old block again")
    blanks = list(range(course.confirm, course.saved + 2 * FIELD_FRAME + 1))
    print("course: presses %s on %s; killed at vblanks %d to %d" % (course.events, course.nodes, blanks[0],
                                                                     blanks[-1]))

    failures, seen = [], {"old": 0, "new": 0}
    next_saves = {}  # what the card folder held after a kill: the kill whose next save ran from it
    for v in blanks:
        name = "kill-%d" % v
        fresh_home(work, name, old_home)
        pid = killed_at(new_game, disc, work, name, course.events, v)
        left = emergency_files_of(new_game, pid)
        if left:
            failures.append("vblank %d: the killed run, which never crashed, left %r" % (v, left))
        folder = runs.card_folder(work, name)
        saved = read(os.path.join(folder, runs.SLOT_A)) if os.path.exists(os.path.join(folder, runs.SLOT_A)) else b""
        if saved not in (old, new):
            failures.append("vblank %d: slot 1 holds %d bytes that are neither the old save nor the new one" % (
                v, len(saved)))
        else:
            seen["old" if saved == old else "new"] += 1
        others = [e for e in os.listdir(folder) if e != runs.SLOT_A and not e.startswith(TEMPORARY_PREFIX)]
        if others:
            failures.append("vblank %d: the card folder also holds %r" % (v, others))
        listed = card_listing(driver, work, name)
        if listed != [runs.SLOT_A]:
            failures.append("vblank %d: the card layer lists %r" % (v, listed))
        # The next save over it, in the same home.
        held = card_contents(folder)
        if held in next_saves:
            continue
        next_saves[held] = v
        runs.run_schedule(new_game, disc, work, name, course.events, course.end, title=False)
        if read(os.path.join(folder, runs.SLOT_A)) != new:
            failures.append("vblank %d: the next save did not leave the new block" % v)
        # The killed run is gone: its temporary files went with the next save.
        temporary = [e for e in os.listdir(folder) if e.startswith(TEMPORARY_PREFIX)]
        if temporary:
            failures.append("vblank %d: after the next save the card folder still holds %r" % (v, temporary))
    print("killed %d times: the old save %d times, the new one %d times; %d next saves from the folders they left" %
          (len(blanks), seen["old"], seen["new"], len(next_saves)))
    if not seen["old"] or not seen["new"]:
        failures.append("the kills never caught the %s save: the range misses the write" % (
            "old" if not seen["old"] else "new"))
    if failures:
        raise SystemExit("\n".join(failures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
