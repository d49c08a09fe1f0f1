#!/usr/bin/env python3
"""End to end: the boss rooms 318, 350 and 404 on the CHD form, in one run
through the three rooms, twice.

  bosses_room_test.py PROGRAM WORKDIR

Builds the boss disc (tools/mkdisc, --rooms bosses, through the disc cache)
into WORKDIR and runs the headless program on its CHD with a control point at
every field frame. A new game starts in the entry room, which sends the game
on to room 318; each room sends it on to the next: 318, 350, 404, then the
idle exit room. Each room binds the class directory tools/room_bindings.tsv
gives it, and its enemy enters a battle and starts the room's attacks in turn
(gamedata's BOSSES_ROOMS).

Room 318's shake sweep follows the independent timeline model of room 318's
programs (tests/modules/skytower_model.py): model frame k is the k-th frame
the effect's process runs, the first of them the room frame in which the
owner's counter (bits 24-29 of the enemy's "core_flags") first reads 1. The
sweep strikes the player at its frame 44 wherever the player stands, and no
part of its course hangs on a random number.

Checks: each room is visited and its enemy holds a battle slot; in room 318
the owner's counter follows the model from the sweep's first frame to its
end (counter 0), and "player_hp" drops in the frame after the model's hit and
in no other frame of the room; a room whose enemy starts no attack leaves the
player's HP alone; the player never dies; the run reaches the exit room; a
second run on the same disc gives the same standard output.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import gamedata  # noqa: E402
import skytower_model  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402
from roomattack_room_test import enemy  # noqa: E402
from small_modules_room_test import check_room, counters_and_hits, hp_changes, room_states  # noqa: E402

FORM = ".chd"
# The entry room, the three rooms' loads, battles and attacks, with room to
# spare.
RUN_FRAMES = 480
MODEL_LIMIT = 400
SEED = 1


def shake_course():
    """Room 318's shake sweep in the model: the owner's counter after each
    frame to its end and the frames with a hit."""
    (program, wait, sends), = next(entry for entry in gamedata.BOSSES_ROOMS if entry[0] == 318)[3]
    assert (program, wait, sends) == (169, 0, ()), "room 318's enemy must start the shake sweep alone"
    world = skytower_model.SkyWorld(skytower_model.PROGRAMS["shake"], SEED, 1)
    world.near, world.values, world.flag, world.stop, world.pool = 0, [0, 0, 0, 0], False, 0, None
    return counters_and_hits(skytower_model.run(world, MODEL_LIMIT, lambda w, f: None, skytower_model.line))


def check(states):
    failures = []
    for number, _, _, effects in gamedata.BOSSES_ROOMS:
        room = room_states(states, number)
        if not room:
            failures.append("room %d's enemy never held a battle slot" % number)
            continue
        hps, drops, rises = hp_changes(room)
        if not effects and (drops or rises):
            failures.append("player_hp changes in room %d, where no attack runs: drops %s, rises %s"
                            % (number, drops, rises))
        if rises:
            failures.append("room %d: player_hp rises in its frames %s" % (number, rises))
        if hps[-1] <= 0:
            failures.append("room %d: the player dies" % number)
    failures += check_room(states, 318, shake_course())
    exit_code = gamedata.room_scene_code(gamedata.BOSSES_EXIT_ROOM)
    if not any(s["scene"] == exit_code for s in states):
        failures.append("the run never reached the exit room")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "bosses")
    runs = [state_at_every_frame(program, base + FORM, work, "run%d" % k, RUN_FRAMES) for k in (1, 2)]
    failures = check(runs[0])
    first, second = ([json.dumps(s, sort_keys=True) for s in run] for run in runs)
    if first != second:
        at = next((k for k, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        failures.append("the second run's standard output differs from the first's from state line %d" % at)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each boss room holds its battle, room 318's shake sweep follows its model, and two runs give the same "
          "standard output on the CHD")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
