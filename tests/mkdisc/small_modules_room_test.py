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
precinct_model.py, museum_model.py). Model frame k is the k-th frame the effect's process
runs, the first of them the room frame in which the owner's counter (bits
24-29 of the enemy's "core_flags") first reads 1. The enemy sends its
command `wait` frames after it started the process, whether the process's
first frame falls in the start's room frame or the next: the command
reaches the process before its frame `wait`, the model's send frame.

The models are given the rooms' geometry from the state lines: the
enemy's model (gamedata's actor_model) has two parts, so the joints the
effects name (4, 7, 20) are missing and give the world's origin (their
look angles read zero), and the floor lies at height 0. Room 5's beacon grows from that origin along the enemy's
facing (yaw 0: along -z) by 512 units a frame within a band of 100: the
player stands on that line 300 units out, inside the band from the beam's
first frame (the model's NEAR 1). Room 86's seeker starts at the origin's
height, at or below the burst height, so it bursts in its first frame;
without command 2 it throws no seekers and never hits. Room 123's pulse
rings hit wherever the player stands. Room 256 runs the scatter, whose
hits hang on no random point, rather than the trails, whose homing flight
lands where their random speeds carry them: its drops start at the origin
and skid along +z (yaw 0) for their 32 steps on the enemy's floor polygon
(gamedata's SMALL_MODULES_FLOOR, far wider than they travel), each step at
most 62 + 16 units on and at least 55 - 16; every other drop can hit, one
made every fourth frame of the drop emitter from its age 3 while it makes
drops (ages below 110). The player stands 300 units behind their start, so
a drop that can hit reaches the player (620 units and the player's radius)
in the frame it is made: the emitter hits whenever the owner's counter
reads 1 while it makes drops, every 24 frames from its age 3 to its age 99.
The counter next reads 1 at age 123, when the newest drop that can hit
(made at age 107) has taken 17 steps: at least 300 + 17 x 39 = 963 units
away, out of reach, as every older one; so no hit after. Its end is the last drop's 32nd step. None of these
hits or ends hangs on a random number; the programs' random draws only
place sparks, debris and drops.

The "script variables that read record words" are not checked: no room
script opcode reads the record words (the rooms' own scripts use none), so
no state line can show them.

Checks, in each room with an effect: the battle holds the enemy; from the
effect's first frame to its end the owner's counter in every frame's state
line is the model's; the effect ends (counter 0) in the model's end frame;
"player_hp" drops in the frame after each of the model's hits and in no
other frame of the room, never rises and stays above 0.

Then room 256's video memory (--dump-vram) at the stop of the scatter's
frame VRAM_FRAME, before any hit, is compared with the same stop of a run on
the effect-free twin disc (--rooms modules-small-quiet: room 256's enemy
runs its action record but starts nothing): it differs, and only inside the
box of both draw buffers that the swirl sparks' bound projects to through
the room's view (the room uploads the effect palettes and page, so that
the sprites show). By then the drop emitter has not started, and the
sparks have flown from the origin at most the frame count's steps.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import gamedata  # noqa: E402
from headless_run import numpy_or_system_python  # noqa: E402

numpy_or_system_python()

import module_timeline  # noqa: E402
import museum_model  # noqa: E402
import park_model  # noqa: E402
import precinct_model  # noqa: E402
import theater_model  # noqa: E402
from headless_run import build_disc, program_run_setup  # noqa: E402
from roomattack_room_test import counter, enemy  # noqa: E402
from vram_boxes import box_text, differences, quiet_twin_vram, run_keeping_vram, screen_box_of_points  # noqa: E402

# The entry room, the four rooms' loads, battles and effects, with room to
# spare.
RUN_FRAMES = 560
MODEL_LIMIT = 400
# The rooms' floor height; the joints the effects name are missing from the
# enemy's model and give the world's origin.
ROOM_FLOOR = 0
MISSING_JOINT = (0, 0, 0)
# Room 5's beacon: its growth a frame and the half width of its band.
BEACON_STEP, BEACON_BAND = 512, 100
SEED = 1
# Room 256's video memory: the frames whose dumps the run keeps, the
# scatter's frame whose stop is compared with the effect-free twin's, and
# the half size of a swirl spark's sprite, which faces the view: the sprite
# shape's corners at +-60, scaled by at most 6144 / 4096 and by the 32-unit
# cell's 32 / 16.
KEPT_FRAMES = 60
VRAM_FRAME = 2
SPARK_HALF = 60 * 6144 * 2 // 4096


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


def museum_course(reach):
    """Room 256's scatter: joint 4, which the drops and sparks start from,
    is missing (the origin, its look angles zero); the floor polygon
    gamedata's SMALL_MODULES_FLOOR; the player at its place on the floor,
    with its collision radius `reach`."""
    place = museum_model.Place(lambda k: None, ROOM_FLOOR, gamedata.SMALL_MODULES_FLOOR, ROOM_FLOOR, reach)
    _, _, (px, _, pz), _ = room_entry(256)
    world = museum_model.world("scatter", SEED, 1, (px, pz), 0, place)
    return module_timeline.run(world, MODEL_LIMIT, lambda w, f: None, museum_model.line)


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


def courses(reach):
    """Each effect room's model course: {room: (counters, hits)}, with the
    player's collision radius `reach`."""
    (_, wait5, ((command5, *_),)), = room_entry(5)[3]
    assert command5 == 1, "room 5's enemy must send command 1"
    (_, _, ((command86, size, speed, spacing),)), = room_entry(86)[3]
    assert command86 == 1, "room 86's enemy must send command 1"
    return {5: counters_and_hits(theater_course(wait5)),
            86: counters_and_hits(park_course(size, speed, spacing)),
            123: counters_and_hits(precinct_course()),
            256: counters_and_hits(museum_course(reach))}


def player_reach(states):
    """The player's collision radius in room 256."""
    code = gamedata.room_scene_code(256)
    for state in states:
        players = [a for a in state["actors"] if a["player"]] if state["scene"] == code else []
        if len(players) == 1:
            return players[0]["contact"]["cylinder"][3]
    raise SystemExit("room 256 never shows the player")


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
    exit_code = gamedata.room_scene_code(gamedata.SMALL_MODULES_EXIT_ROOM)
    if not any(s["scene"] == exit_code for s in states):
        failures.append("the run never reached the exit room")
    return failures


def spark_region(steps):
    """The corners of a box about the scatter's point (the origin) that holds
    every swirl spark after `steps` steps: a spark flies at most 31 units a
    step across (speeds up to (15 | 16)), drifts 4 more in z and 1 more at
    random, and its vertical speed starts at 0 (joint 4's pitch reads 0) and
    changes by at most 2 a step."""
    across, up = 36 * steps, steps * (steps + 1)
    return [(x, y, z) for x in (-across, across) for y in (-up, up) for z in (-across, across)]


def vram_failures(program, work, states, stops, room, start):
    """Room 256's video memory at the stop of the scatter's frame
    VRAM_FRAME against the effect-free twin's at the same stop."""
    index = states.index(room[start + VRAM_FRAME])
    vram, frame = stops[index][1], room[start + VRAM_FRAME]["game_frame"]
    if vram is None:
        return ["room 256's frame %d lies past the frames whose video memory the run keeps" % frame]
    quiet_vram, failure = quiet_twin_vram(program, work, "modules-small-quiet", index, gamedata.room_scene_code(256),
                                          frame)
    if failure:
        return [failure]
    box = screen_box_of_points(spark_region(VRAM_FRAME), SPARK_HALF)
    changed, outside = differences(vram, quiet_vram, [box])
    print("room 256 frame %d (the scatter's frame %d): %s halfwords of video memory differ from the quiet room's%s; "
          "the sparks' box is %s" % (frame, VRAM_FRAME, changed[0] if changed else 0,
                                     " within " + changed[1] if changed else "", box_text(box)))
    if not changed:
        return ["room 256 frame %d: the scatter draws nothing" % frame]
    if outside:
        return ["room 256 frame %d: %d halfwords of video memory differ from the quiet room's outside the sparks' "
                "box, within %s" % ((frame,) + outside)]
    return []


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "modules-small")
    stops = run_keeping_vram(program, base, work, "modules-small", RUN_FRAMES, gamedata.room_scene_code(256),
                             KEPT_FRAMES)
    states = [state for state, _ in stops]
    model_courses = courses(player_reach(states))
    for number, (counters, hits) in sorted(model_courses.items()):
        print("room %d: the model's effect hits in frames %s and ends in frame %d" % (number, hits, len(counters) - 1))
    failures = check(states, model_courses)
    if not failures:
        room = room_states(states, 256)
        start = next(k for k, s in enumerate(room) if counter(s) == 1)
        failures += vram_failures(program, work, states, stops, room, start)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each small module's counter and the player's HP follow the model on the CUE, in every room, and room "
          "256's scatter draws inside its box")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
