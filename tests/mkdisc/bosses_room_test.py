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

Room 404's sinking drop follows the independent timeline model of the
program (tests/modules/boss_model.py) on the rooms' geometry: the enemy's
model (gamedata's actor_model) has two parts, so joint 3 is missing and the
drop leaves the world's origin, where the player stands; the floor lies at
height 0 and the square floor polygon ROOMATTACK_FLOOR is set. Model frame k
is the k-th frame the effect's process runs, the first of them the room
frame in which the owner's counter (bits 24-29 of the enemy's "core_flags")
first reads 1. The drop falls 64 a frame and lands on the player in its
first step whatever the random numbers: that hit sets the counter to 61.
What comes after hangs on the game's random numbers (the slide's and the
splashes' scatter, which puddles the player stands in), which the model
cannot share: the counter is compared up to the frame before the next hit
can come (60 frames after the first).

Checks: each room is visited and its enemy holds a battle slot; in room 318
the owner's counter follows the model from the sweep's first frame to its
end (counter 0), and "player_hp" drops in the frame after the model's hit and
in no other frame of the room; in room 404 the owner's counter follows the
model to the frame before a second hit can come, and "player_hp" drops in the
frame after the model's hit and in no frame before it; a room whose enemy
starts no attack leaves the player's HP alone; the player's HP never rises and
the player never dies; the run reaches the exit room; a second run on the
same disc gives the same standard output.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import boss_model  # noqa: E402
import gamedata  # noqa: E402
import module_timeline  # noqa: E402
import skytower_model  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402
from roomattack_room_test import counter, enemy  # noqa: E402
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


# The rooms' floor height; the joints the drop names are missing from the
# enemy's model and give the world's origin.
ROOM_FLOOR = 0
MISSING_JOINT = (0, 0, 0)
SINK_LIMIT = 200
# Frames after a hit before the owner's counter is 1 again.
HIT_COUNTER = 61


def room_entry(number):
    return next(entry for entry in gamedata.BOSSES_ROOMS if entry[0] == number)


def sink_course():
    """The sinking drop's model course: the owner's counter after each frame
    up to the frame before the next hit can come, and the first hit's frame."""
    _, _, (px, _, pz), ((_, _, ((command, speed, *_),), floor),) = room_entry(404)
    assert command == 1 and floor, "room 404's enemy must send command 1 with the floor polygon set"
    boss_model.FLOOR = module_timeline.FLOOR = ROOM_FLOOR
    boss_model.joint = lambda k, x=0, y=0, z=0: MISSING_JOINT
    world = module_timeline.World(boss_model.PROGRAMS["sink"], 1, 0, (px, pz))
    world.speed, world.half = speed, gamedata.ROOMATTACK_FLOOR[1][0]
    lines = module_timeline.run(world, SINK_LIMIT, lambda w, f: None, boss_model.line)
    counters, hit = [], None
    for text in lines[:-1]:
        words = text.split()
        counters.append(int(words[words.index("c") + 1]))
        if hit is None and words[words.index("h") + 1] == "1":
            hit = int(words[1])
    if hit is None:
        raise SystemExit("the model's drop never hits: the course shows nothing")
    return counters[:hit + HIT_COUNTER - 1], hit


def check_sink(room, course):
    counters, hit = course
    start = next((k for k, s in enumerate(room) if counter(s) == 1), None)
    if start is None:
        return ["room 404: the owner's counter never read 1: the drop never held its owner"]
    if len(room) <= start + len(counters):
        return ["room 404: the battle ended before the model's frame %d" % len(counters)]
    failures = []
    for k, expected in enumerate(counters):
        seen = counter(room[start + k])
        if seen != expected:
            failures.append("room 404: effect frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                            % (k, room[start + k]["game_frame"], seen, expected))
            break
    _, drops, _ = hp_changes(room)
    if start + hit + 1 not in drops or any(d < start + hit + 1 for d in drops):
        failures.append("room 404: player_hp drops in its frames %s; the model's first hit asks for %d first"
                        % (drops, start + hit + 1))
    return failures


def check(states, course):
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
        if number == 404:
            failures += check_sink(room, course)
    failures += check_room(states, 318, shake_course())
    exit_code = gamedata.room_scene_code(gamedata.BOSSES_EXIT_ROOM)
    if not any(s["scene"] == exit_code for s in states):
        failures.append("the run never reached the exit room")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    course = sink_course()
    print("room 404: the model's drop hits in frame %d; the counter compared to frame %d"
          % (course[1], len(course[0]) - 1))
    base = build_disc(work, "bosses")
    runs = [state_at_every_frame(program, base + FORM, work, "run%d" % k, RUN_FRAMES) for k in (1, 2)]
    failures = check(runs[0], course)
    first, second = ([json.dumps(s, sort_keys=True) for s in run] for run in runs)
    if first != second:
        at = next((k for k, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        failures.append("the second run's standard output differs from the first's from state line %d" % at)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each boss room holds its battle, room 318's shake sweep and room 404's drop follow their models, and two runs give the same "
          "standard output on the CHD")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
