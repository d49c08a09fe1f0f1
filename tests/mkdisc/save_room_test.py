#!/usr/bin/env python3
"""End to end: a save at the save room's save point through the game's own
memory-card dialog, and its load through the load dialog, on every disc form.

  save_room_test.py PROGRAM WORKDIR LOAD_DRIVER

Builds the save disc (tools/mkdisc, --rooms save) into WORKDIR. A first run
finds the course of the dialog (save_room_runs.py): card 1, slot 1 (empty),
confirm, dismiss "saved", leave the list and the dialog. Then on the ISO,
BIN/CUE and CHD the program follows that course from a plain --pad-at
schedule with a fresh configuration home each time, to a frame limit at the
confirm (its state line) and, in another run, after the course:
- card 1's folder holds slot 1's save and nothing else, the dialog is closed;
- tests/save/check_expect.py (through tools/check_save.py) accepts the block
  and finds the scene, play times, field flags and script variables of the
  state line at the confirm, the title made from them, the pack's icon and
  the new game's name; the words the room's driver set are in it;
- the three forms write the same bytes.
The load half: LOAD_DRIVER, a program linking the game, opens the port dialog
in load mode in a fresh process on that home with a schedule of its own
(card 1, slot 1, dismiss "loaded"); at the menu result 2 its state line holds
the scene, play times and script variables the block carries.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import FORMS, build_disc  # noqa: E402
import save_room_runs as runs  # noqa: E402

CHECK_EXPECT = os.path.join(ROOT, "tests", "save", "check_expect.py")
CARD_DIALOG_FLAGS = 0xC000  # game-state flags of a card dialog over the game

# The load driver's schedule, in menu frames and field pad bits (confirm):
# card 1 once the card is known, slot 1 once its list is up, then "loaded".
FIELD_CONFIRM = 0x20000000
LOAD_PRESSES = (40, 120, 200)
LOAD_FRAMES = 400


def load_schedule():
    steps = []
    for frame in LOAD_PRESSES:
        steps += ["%d:%#x" % (frame, FIELD_CONFIRM), "%d:0" % (frame + 3)]
    return steps


def check_saved(path, out, vblank):
    expect = out + ".expect.json"
    with open(expect, "w") as f:
        json.dump({"valid": True, "modRegion": {"zero": True}}, f)
    run = subprocess.run(["/usr/bin/python3", CHECK_EXPECT, path, "--expect", expect, "--state", out, "--vblank",
                          str(vblank), "--title", "A", "--header-built", "--icon", "--new-game-name"],
                         capture_output=True, text=True)
    return [] if run.returncode == 0 else ["check_expect: " + l for l in (run.stdout + run.stderr).splitlines()]


def check_loaded(driver, disc, work, name, block):
    """The load driver's state line against the block's keys; the failures."""
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1",
               VN_CONFIG_HOME=os.path.join(work, "home-" + name))
    run = subprocess.run([driver, disc, str(LOAD_FRAMES)] + load_schedule(), env=env, capture_output=True,
                         text=True, timeout=300)
    if run.returncode != 0:
        return ["the load driver ended with %d:\n%s" % (run.returncode, run.stderr[-2000:])]
    lines = [json.loads(l) for l in run.stdout.splitlines() if l.startswith("{")]
    if len(lines) != 1 or lines[0].get("event") != "loaded":
        return ["the load driver printed %d state lines" % len(lines)]
    state, record, tail = lines[0], block["record"], block["tail"]
    want = {"scene": tail["sceneCode"], "script_variables": tail["scriptVariables"],
            "play timer": record["playTimeMinutes"] * 60, "game timer": record["gameTimeMinutes"] * 60}
    got = {"scene": state["scene"], "script_variables": state["script_variables"],
           "play timer": state["timers"][2]["current"], "game timer": state["timers"][0]["current"]}
    return ["loaded %s: %r, the save holds %r" % (k, got[k], want[k]) for k in want if got[k] != want[k]]


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    program, work, driver = argv[1:]
    program, work = runs_setup(program, work)
    if not os.access(driver, os.X_OK):
        raise SystemExit("no load driver at %s" % driver)
    base = build_disc(work, "save")
    course = runs.discover(program, base + ".iso", work, "discover", runs.SAVE_NEW)
    print("course: presses %s on %s; confirm at vblank %d, \"saved\" at %d" % (
        course.events, course.nodes, course.confirm, course.saved))
    failures, blocks = [], {}
    for form in FORMS:
        name = form[1:]
        _, out = runs.run_schedule(program, base + form, work, name, course.events, course.confirm)
        end, _ = runs.run_schedule(program, base + form, work, name, course.events, course.end)
        folder = runs.card_folder(work, name)
        entries = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if entries != [runs.SLOT_A]:
            failures.append("%s: card 1 holds %r, not slot 1's save alone" % (form, entries))
            continue
        if end["game_flags"] & CARD_DIALOG_FLAGS:
            failures.append("%s: the card dialog is still open after the course" % form)
        path = os.path.join(folder, runs.SLOT_A)
        failures += ["%s: %s" % (form, f) for f in check_saved(path, out, course.confirm)]
        block = runs.check_save(path)
        if block is None:
            failures.append("%s: check_save.py refuses the save" % form)
            continue
        for word, value in gamedata.SAVE_ROOM_WORDS:
            if block["tail"]["scriptVariables"][word] != value:
                failures.append("%s: word %d of the save is %d, the room set %d" % (
                    form, word, block["tail"]["scriptVariables"][word], value))
        with open(path, "rb") as f:
            blocks[form] = f.read()
        failures += ["%s: %s" % (form, f) for f in check_loaded(driver, base + form, work, name, block)]
    for form in FORMS[1:]:
        if form in blocks and FORMS[0] in blocks and blocks[form] != blocks[FORMS[0]]:
            failures.append("%s: the save differs from the %s run's" % (form, FORMS[0]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("saved at the save point and loaded back on every form")
    return 0


def runs_setup(program, work):
    import shutil
    if not os.access(program, os.X_OK):
        raise SystemExit("no program at %s" % program)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return program, work


if __name__ == "__main__":
    sys.exit(main(sys.argv))
