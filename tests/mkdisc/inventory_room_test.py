#!/usr/bin/env python3
"""End to end: a room's script runs inventory commands through the script's
inventory opcode and branches on their answers, on every disc form.

  inventory_room_test.py PROGRAM WORKDIR

Builds the inventory disc (tools/mkdisc, --rooms inventory) into WORKDIR and
runs the headless program (LUMO_HEADLESS=1, LUMO_AUDIO_CLOCK=video, a fresh
configuration home) on its ISO, BIN/CUE and CHD with a control point at every
field frame until the game has gone on to the exit room. The driver waits a
few frames, then in one frame names an equipment record in a story variable,
runs the new game+ (1117) a hundred times, sets the capacity to -1 (1105)
and finds no room for an item, sets it to 70, removes code 256 (1112) until it is absent, gives item 14 until the bag is
full and counts the bag (1100), lingers and leaves.

The state lines must show: from the room's start until the commands, the bag,
capacity, equipment records, equipped slots and new game+ count of the game's
own new game that inventory_ref.py computes from the resident pack; from the
commands' frame on, in the room and in the exit room, those the reference
gives after running the driver's script, and the driver's answers and
counters in its variables; the scene change the linger's frames later. The
three forms' state lines are the same.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import inventory_ref  # noqa: E402
from headless_run import course_on_every_form, program_run_setup, state_at_every_frame  # noqa: E402

ROOM_CODE = gamedata.room_scene_code(gamedata.INVENTORY_ROOM)
EXIT_CODE = gamedata.room_scene_code(gamedata.INVENTORY_EXIT_ROOM)
DONE = gamedata.INVENTORY_DONE  # the driver's progress once it has counted the bag
DRIVER_VARIABLES = slice(gamedata.INVENTORY_PROGRESS_VARIABLE, gamedata.INVENTORY_COUNT_VARIABLE + 1)
# Field frames (two vertical blanks each) with a stop: the room starts within
# the first few; the driver's wait and linger and a few frames in the exit
# room follow.
STOP_FRAMES = 24
MODEL_FRAMES = gamedata.INVENTORY_START_FRAMES + gamedata.INVENTORY_LINGER_FRAMES + 2


def run(program, disc, work, name):
    """The state line at every stop."""
    return state_at_every_frame(program, disc, work, name, STOP_FRAMES)


def progress(state):
    return state["script_variables"][gamedata.INVENTORY_PROGRESS_VARIABLE]


def describe(state):
    return "room frame %d (vblank %d): scene %08x, progress %d" % (state["game_frame"], state["vblanks"],
                                                                   state["scene"], progress(state))


def first(states, test):
    return next((k for k, s in enumerate(states) if test(s)), None)


def differences(view, expected):
    """The fields of the inventory view that differ from the expected, each with both values."""
    out = []
    for key in expected:
        if view[key] == expected[key]:
            continue
        if key == "records":
            keys = sorted(set(view[key]) | set(expected[key]))
            wrong = [r for r in keys if view[key].get(r) != expected[key].get(r)]
            out.append("records %s: %s, not %s" % (wrong, [view[key].get(r) for r in wrong],
                                                   [expected[key].get(r) for r in wrong]))
        else:
            out.append("%s %r, not %r" % (key, view[key], expected[key]))
    return out


def every(states, expected, what):
    """[] when every state's inventory view is `expected`; else one failure
    naming the first stop where it is not, how it differs and how many such
    stops there are."""
    wrong = [s for s in states if inventory_ref.state_view(s) != expected]
    if not wrong:
        return []
    return ["%s: not so at %d stops, first at %s: %s" % (what, len(wrong), describe(wrong[0]),
                                                         "; ".join(differences(inventory_ref.state_view(wrong[0]),
                                                                               expected)))]


def check_course(states):
    """The failures of one form's stops, or []."""
    model = inventory_ref.course(gamedata.inventory_driver_script(), MODEL_FRAMES)
    boot = model[0][0]
    done = first(range(len(model)), lambda k: model[k][1][gamedata.INVENTORY_PROGRESS_VARIABLE] == DONE)
    final, variables, _ = model[done]
    asked = first(range(len(model)), lambda k: model[k][2] is not None)
    start = first(states, lambda s: s["scene"] == ROOM_CODE)
    if start is None:
        return ["the game never reaches the inventory room (%08x)" % ROOM_CODE]
    room = states[start:]
    ran = first(room, lambda s: progress(s) != 0)
    if ran is None:
        return ["the driver never ran its commands; last stop %s" % describe(room[-1])]
    failures = every(room[:ran], boot, "before the commands the bag is the start-up new game's")
    if room[ran]["script_variables"][DRIVER_VARIABLES] != variables[DRIVER_VARIABLES]:
        failures.append("after its commands the driver's variables %d-%d are %r, not %r (progress: 1 new games, "
                        "2 no room under a negative capacity, 3 capacity, 4 removal, 5 filled and counted)" % (
                            DRIVER_VARIABLES.start, DRIVER_VARIABLES.stop - 1,
                            room[ran]["script_variables"][DRIVER_VARIABLES], variables[DRIVER_VARIABLES]))
        return failures
    failures += every(room[ran:], final, "from the commands' frame on the bag is the reference's")
    leave = first(room[ran:], lambda s: s["scene"] != ROOM_CODE)
    if leave is None:
        return failures + ["the game never leaves the inventory room; last stop %s" % describe(room[-1])]
    if room[ran + leave]["scene"] != EXIT_CODE:
        failures.append("the game went on to scene %08x, not the exit room's %08x" % (room[ran + leave]["scene"],
                                                                                      EXIT_CODE))
    if leave != asked - done:
        failures.append("the scene change came %d frames after the commands, not %d" % (leave, asked - done))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    failures = course_on_every_form(program, "inventory", work, run, check_course)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the inventory room's commands left the bag, capacity, records, equipped slots and new game+ count "
          "the reference gives on every form")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
