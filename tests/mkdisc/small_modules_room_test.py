#!/usr/bin/env python3
"""End to end: the small room modules' effects in battles on the BIN/CUE
form, in one run through four rooms.

  small_modules_room_test.py PROGRAM WORKDIR

Builds the small module disc (tools/mkdisc, --rooms modules-small, through
the disc cache) into WORKDIR and runs the headless program on its CUE with a
control point at every field frame. A new game starts in the entry room,
which sends the game on to room 5; each room sends it on to the next: 5, 86,
123, 256, then the idle exit room. Each room binds the class directory
tools/room_bindings.tsv gives it. In each, the driver enters a battle; the
enemy starts the room's effect owned by itself (106), waits the frames
gamedata's SMALL_MODULES_ROOMS gives, sends the effect's command (107) and
runs an action record that lasts as long as the effect.

The expected course comes from the independent timeline models of the
programs (tests/modules/theater_model.py, park_model.py,
precinct_model.py). Model frame k is the k-th frame the effect's process
runs, the first of them the room frame in which the owner's counter (bits
24-29 of the enemy's "core_flags") first reads 1. The enemy sends its
command `wait` frames after it started the process, whether the process's
first frame falls in the start's room frame or the next: the command
reaches the process before its frame `wait`, the model's send frame.

The models are given the rooms' geometry from the state lines: the
enemy's model (gamedata's actor_model) has two parts, so the joints the
effects name (7, 20) are missing and give the world's origin, and the floor
lies at height 0. Room 5's beacon grows from that origin along the enemy's
facing (yaw 0: along -z) by 512 units a frame within a band of 100: the
player stands on that line 300 units out, inside the band from the beam's
first frame (the model's NEAR 1). Room 86's seeker starts at the origin's
height, at or below the burst height, so it bursts in its first frame;
without command 2 it throws no seekers and never hits. Room 123's pulse
rings hit wherever the player stands. None of these hits or ends hangs on a
random number; the programs' random draws only place sparks and debris.

The "script variables that read record words" are not checked: no room
script opcode reads the record words (the rooms' own scripts use none), so
no state line can show them.

Checks, in each room with an effect: the battle holds the enemy; from the
effect's first frame to its end the owner's counter in every frame's state
line is the model's; the effect ends (counter 0) in the model's end frame;
"player_hp" drops in the frame after each of the model's hits and in no
other frame of the room, never rises and stays above 0. Room 256 is visited,
holds its enemy in the battle and leaves the player's HP alone.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import gamedata  # noqa: E402
import module_timeline  # noqa: E402
import park_model  # noqa: E402
import precinct_model  # noqa: E402
import theater_model  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402
from roomattack_room_test import counter, enemy  # noqa: E402

FORM = ".cue"
# The entry room, the four rooms' loads, battles and effects, with room to
# spare.
RUN_FRAMES = 420
MODEL_LIMIT = 400
# The rooms' floor height; the joints the effects name are missing from the
# enemy's model and give the world's origin.
ROOM_FLOOR = 0
MISSING_JOINT = (0, 0, 0)
# Room 5's beacon: its growth a frame and the half width of its band.
BEACON_STEP, BEACON_BAND = 512, 100
SEED = 1


def room_entry(number):
    return next(entry for entry in gamedata.SMALL_MODULES_ROOMS if entry[0] == number)


def beacon_reaches_player():
    """Whether the player stands inside room 5's beacon from its first
    frame: on the enemy's facing (-z at yaw 0) from the origin, past the
    band's width and within the first frame's growth."""
    _, _, (px, _, pz), _ = room_entry(5)
    return abs(px) < BEACON_BAND // 2 and BEACON_BAND < -pz < BEACON_STEP


def theater_course(send):
    world = module_timeline.World(theater_model.PROGRAMS["m005"], SEED, 1)
    world.name, world.near = "m005", 1 if beacon_reaches_player() else 0

    def before(w, f):
        if f == send:
            w.vars[0] = 1

    return module_timeline.run(world, MODEL_LIMIT, before, theater_model.line)


def park_course(size, speed, spacing):
    park_model.FLOOR = ROOM_FLOOR
    park_model.joint = lambda k, x=0, y=0, z=0: MISSING_JOINT
    _, _, (px, _, pz), _ = room_entry(86)
    world = module_timeline.World(park_model.PROGRAMS["seeker"], SEED, 1, (px, pz))
    world.name = "seeker"
    world.size, world.speed, world.spacing, world.count, world.hand_y = size, speed, spacing, 0, MISSING_JOINT[1]
    return module_timeline.run(world, MODEL_LIMIT, lambda w, f: None, park_model.line)


def precinct_course():
    world = module_timeline.World(precinct_model.PROGRAMS["pulse"], SEED, 1)
    world.near = 0
    return module_timeline.run(world, MODEL_LIMIT, lambda w, f: None, precinct_model.line)


def counters_and_hits(lines):
    """The model's counter after each frame and the frames with a hit, to
    its end frame."""
    if lines[-1] == "end -1":
        raise SystemExit("a model never ends within %d frames" % MODEL_LIMIT)
    counters, hits = [], []
    for text in lines[:-1]:
        words = text.split()
        counters.append(int(words[words.index("c") + 1]))
        if words[words.index("h") + 1] == "1":
            hits.append(int(words[1]))
    return counters, hits


def courses():
    """Each effect room's model course: {room: (counters, hits)}."""
    (_, wait5, ((command5, *_),)), = room_entry(5)[3]
    assert command5 == 1, "room 5's enemy must send command 1"
    (_, _, ((command86, size, speed, spacing),)), = room_entry(86)[3]
    assert command86 == 1, "room 86's enemy must send command 1"
    return {5: counters_and_hits(theater_course(wait5)),
            86: counters_and_hits(park_course(size, speed, spacing)),
            123: counters_and_hits(precinct_course())}


def hp_changes(room):
    hps = [s["combat"]["player_hp"] for s in room]
    drops = [k for k in range(1, len(room)) if hps[k] < hps[k - 1]]
    rises = [k for k in range(1, len(room)) if hps[k] > hps[k - 1]]
    return hps, drops, rises


def room_states(states, number):
    code = gamedata.room_scene_code(number)
    return [s for s in states if s["scene"] == code and enemy(s) is not None]


def check_room(states, number, course):
    room = room_states(states, number)
    if not room:
        return ["room %d's enemy never held a battle slot" % number]
    counters, hits = course
    start = next((k for k, s in enumerate(room) if counter(s) == 1), None)
    if start is None:
        return ["room %d: the owner's counter never read 1: the effect never held its owner" % number]
    failures = []
    end = start + len(counters) - 1
    if len(room) <= end:
        return ["room %d: the battle ended %d frames into the effect, before the model's end in frame %d"
                % (number, len(room) - start, len(counters) - 1)]
    for k, expected in enumerate(counters):
        seen = counter(room[start + k])
        if seen != expected:
            failures.append("room %d: effect frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                            % (number, k, room[start + k]["game_frame"], seen, expected))
            break
    hps, drops, rises = hp_changes(room)
    expected = [start + h + 1 for h in hits]
    if drops != expected:
        failures.append("room %d: player_hp drops in its frames %s; the model's hits ask for %s"
                        % (number, drops, expected))
    if rises:
        failures.append("room %d: player_hp rises in its frames %s" % (number, rises))
    if hps[-1] <= 0:
        failures.append("room %d: the player dies" % number)
    return failures


def check(states, model_courses):
    failures = []
    for number, course in sorted(model_courses.items()):
        failures += check_room(states, number, course)
    if not any(hits for _, hits in model_courses.values()):
        failures.append("the models never hit: the course shows nothing")
    quiet = room_states(states, 256)
    if not quiet:
        failures.append("room 256's enemy never held a battle slot")
    else:
        _, drops, rises = hp_changes(quiet)
        if drops or rises:
            failures.append("player_hp changes in room 256, where no effect runs: drops %s, rises %s"
                            % (drops, rises))
    exit_code = gamedata.room_scene_code(gamedata.SMALL_MODULES_EXIT_ROOM)
    if not any(s["scene"] == exit_code for s in states):
        failures.append("the run never reached the exit room")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    model_courses = courses()
    for number, (counters, hits) in sorted(model_courses.items()):
        print("room %d: the model's effect hits in frames %s and ends in frame %d" % (number, hits, len(counters) - 1))
    base = build_disc(work, "modules-small")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states, model_courses)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each small module's counter and the player's HP follow the model on the CUE, in every room")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
