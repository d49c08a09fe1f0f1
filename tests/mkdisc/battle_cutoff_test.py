#!/usr/bin/env python3
"""End to end: a room's script runs a battle from its entry to its cut-off
and leaves on the end code, on every disc form.

  battle_cutoff_test.py PROGRAM WORKDIR

Builds the cut-off battle disc (tools/mkdisc, --rooms battle-cutoff) into WORKDIR and runs
the headless program (LUMO_HEADLESS=1, LUMO_AUDIO_CLOCK=video, a fresh
configuration home) on its ISO, BIN/CUE and CHD with a control point at every
field frame until the game has gone on to the exit room. In the battle room
the enemy takes a battle slot in its first frame; the driver enters the
battle (which takes a few frames: the battle music hand-over and the effect
textures), turns the gauges on, lets the battle run, cuts it off, reads the
mode until it holds the cut-off's end code and leaves.

The state lines must show, in this order: the enemy counted live before the
battle; the battle bit 0x2 set, mode 0, one live enemy, the player's and the
enemy's battle cores from the entry until the cut-off; mode 8 with the bit
still set while the cut-off waits for the enemy and the music; then mode 12
with the bit clear, no live enemy and no battle detail; the script reading
12; and the scene change to the exit room. The three forms' state lines are
the same.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import course_on_every_form, program_run_setup, state_at_every_frame  # noqa: E402

ROOM_CODE = gamedata.room_scene_code(gamedata.BATTLE_ROOM)
EXIT_CODE = gamedata.room_scene_code(gamedata.BATTLE_EXIT_ROOM)
BATTLE_BIT = 0x2
CUT_OFF_MODE = 8
END_CODE = gamedata.BATTLE_CUT_OFF_END
# The driver's progress marks (gamedata.battle_driver_script).
ENTERED, CUT_OFF, READ_END = 1, 2, 3
# Field frames (two vertical blanks each) with a stop: the room starts within
# the first few and the driver's course takes the run frames, the linger and
# a little for the entry and the cut-off; the bounds below keep those short.
STOP_FRAMES = 90
ENTRY_FRAMES_AT_MOST = 20
CUT_OFF_FRAMES_AT_MOST = 20


def run(program, disc, work, name):
    """The state line at every stop."""
    return state_at_every_frame(program, disc, work, name, STOP_FRAMES)


def progress(state):
    return state["script_variables"][gamedata.BATTLE_PROGRESS_VARIABLE]


def describe(state):
    return "room frame %d (vblank %d): scene %08x, flags %#x, combat %r, progress %d" % (
        state["game_frame"], state["vblanks"], state["scene"], state["flags"], state["combat"], progress(state))


def first(states, test):
    return next((k for k, s in enumerate(states) if test(s)), None)


def every(states, holds, what):
    """[] when `holds` is true of every state; else one failure naming the
    first stop where it is not and how many such stops there are."""
    wrong = [s for s in states if not holds(s)]
    if not wrong:
        return []
    return ["%s: not so at %d stops, first at %s" % (what, len(wrong), describe(wrong[0]))]


def combat(state):
    return state["combat"]["mode"], state["combat"]["live_enemies"]


def cores(state):
    """Whether the player has a battle core, and the (type, sub) of the enemies with one."""
    detail = state["battle_detail"]
    return detail["player"] is not None, [(e["type"], e["sub"]) for e in detail["enemies"]]


def check_course(states):
    """The failures of one form's stops, or []."""
    start = first(states, lambda s: s["scene"] == ROOM_CODE)
    if start is None:
        return ["the game never reaches the battle room (%08x)" % ROOM_CODE]
    room = states[start:]
    entry = first(room, lambda s: s["flags"] & BATTLE_BIT)
    if entry is None:
        return ["the battle never starts: the battle bit stays clear; last stop %s" % describe(room[-1])]
    failures = every(room[:entry], lambda s: combat(s) == (0, 1) and cores(s) == (False, []),
                     "before the battle the enemy's slot is taken (mode 0, one live enemy, no battle detail)")
    if entry > ENTRY_FRAMES_AT_MOST:
        failures.append("the battle entry took %d frames, more than %d" % (entry, ENTRY_FRAMES_AT_MOST))
    cut = first(room, lambda s: progress(s) >= CUT_OFF)
    if cut is None:
        return failures + ["the driver never cuts the battle off; last stop %s" % describe(room[-1])]
    if first(room[entry:cut], lambda s: progress(s) == ENTERED) is None:
        failures.append("the driver's battle entry never returned before the cut-off")
    battle = room[entry:cut]
    failures += every(battle, lambda s: s["flags"] & BATTLE_BIT and combat(s) == (0, 1),
                      "in the battle the battle bit is set, the mode 0 and one enemy live")
    failures += every(battle, lambda s: cores(s) == (True, [(gamedata.BATTLE_ENEMY_TYPE, 0)]),
                      "in the battle the player and enemy %d have battle cores" % gamedata.BATTLE_ENEMY_TYPE)
    ended = first(room[cut:], lambda s: s["combat"]["mode"] != CUT_OFF_MODE)
    if ended is None:
        return failures + ["the cut-off never ends: mode %d up to the last stop %s"
                           % (CUT_OFF_MODE, describe(room[-1]))]
    failures += every(room[cut:cut + ended], lambda s: s["flags"] & BATTLE_BIT,
                      "while the cut-off runs the battle bit stays set")
    if ended > CUT_OFF_FRAMES_AT_MOST:
        failures.append("the cut-off took %d frames, more than %d" % (ended, CUT_OFF_FRAMES_AT_MOST))
    end = cut + ended
    leave = first(room[end:], lambda s: s["scene"] != ROOM_CODE)
    if leave is None:
        return failures + ["the game never leaves the battle room after the end; last stop %s" % describe(room[-1])]
    failures += every(room[end:end + leave],
                      lambda s: not s["flags"] & BATTLE_BIT and combat(s) == (END_CODE, 0) and cores(s) == (False, []),
                      "after the cut-off the mode is %d, the battle bit clear, no enemy live and no battle detail"
                      % END_CODE)
    read = first(room[end:], lambda s: progress(s) == READ_END)
    if read is None or read >= leave:
        failures.append("the driver did not read the end code before leaving")
    elif room[end + read]["script_variables"][gamedata.BATTLE_MODE_VARIABLE] != END_CODE:
        failures.append("the driver read mode %d, not %d" % (
            room[end + read]["script_variables"][gamedata.BATTLE_MODE_VARIABLE], END_CODE))
    elif leave - read != gamedata.BATTLE_LINGER_FRAMES:
        failures.append("the scene change came %d frames after the driver read the end code, not %d"
                        % (leave - read, gamedata.BATTLE_LINGER_FRAMES))
    if room[end + leave]["scene"] != EXIT_CODE:
        failures.append("the game went on to scene %08x, not the exit room's %08x" % (room[end + leave]["scene"],
                                                                                      EXIT_CODE))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    failures = course_on_every_form(program, "battle-cutoff", work, run, check_course)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the battle room entered its battle, cut it off and left on end code %d on every form" % END_CODE)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
