#!/usr/bin/env python3
"""End to end: the room attack programs of the room library hurt the player
in a battle on the disc (CHD form).

  roomattack_room_test.py PROGRAM WORKDIR

Builds the room attack disc (tools/mkdisc, --rooms roomattacks, through the
disc cache) into WORKDIR and runs the headless program on its CHD with a
control point at every field frame. A new game starts in the entry room,
which sends the game on to room 234; that room's class directory binds the
sound burst, the spark ring and the burst sparks at room 234's addresses.
Its enemy takes a battle slot and an action record that hurts by touch; the
driver enters the battle; the enemy then starts each attack in turn (the
spark ring, the sound burst, the burst sparks) owned by itself, sends its
initialize command and runs the action record, which stays running while
the attack lasts.

The expected course of each attack comes from the independent timeline
model of the programs (tests/roomlib/attack_timeline_model.py) in the
room's setting: the floor at height 0 and no floor polygon, an owner of two
parts (the enemy's model, whose missing joints give the world's origin,
where the player stands still). Model frame k is the k-th frame the
attack's process runs, and the first of them is the room frame in which the
owner's attack counter (bits 24-29 of the enemy's "core_flags") first reads
1 after the previous attack ended. None of the three attacks' hits or ends
depends on the random numbers: the room's draws are not the model's.

Checks: the battle is entered and the enemy holds its slot; from each
attack's first frame until it ends, the owner's counter in every frame's
state line is the model's; each attack ends (counter 0) in the model's end
frame; "player_hp" drops in the frame after each hit of the model and in no
other frame of the room.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "roomlib"))

import attack_timeline_model as model  # noqa: E402
import gamedata  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402

FORM = ".chd"
# Field frames the run covers: the entry room, the load of room 234, the
# battle's entry and the three attacks with room to spare.
RUN_FRAMES = 360
# The model's program for each attack the enemy starts, and the seed from
# which the model takes the values the room script sends (gamedata's
# ROOMATTACK_ATTACKS): the ring reads none; seed 418 gives the sound burst
# radial step 0, arm growth 0 and swing step 418; seed 10 the burst sparks
# speed 0.
ATTACKS = (("ring", 1), ("sound", 418), ("burst", 10))
MODEL_LIMIT = 400
# The room: its floor height, its floor polygon (none) and the enemy's
# model parts.
ROOM_FLOOR, ROOM_POLYGON, ENEMY_PARTS = 0, [], 2


def model_course(program, seed):
    """The model's counter after each frame and the frames with a hit, up to
    the frame in which the attack ends."""
    model.use_room(ROOM_FLOOR, ROOM_POLYGON, ENEMY_PARTS)
    world = model.World(program, seed, 0, 0, 0, 0, True)
    counters, hits = [], []
    while world.frame < MODEL_LIMIT:
        world.run_frame()
        counters.append(world.counter)
        if world.hit:
            hits.append(world.frame)
        if world.ended:
            return counters, hits
        world.frame += 1
    raise SystemExit("the model's %s never ends within %d frames" % (program, MODEL_LIMIT))


def enemy(state):
    enemies = (state.get("battle_detail") or {}).get("enemies") or []
    return enemies[0] if len(enemies) == 1 else None


def counter(state):
    e = enemy(state)
    return None if e is None else (e["core_flags"] >> 24) & 0x3F


def check(states, courses):
    room_code = gamedata.room_scene_code(gamedata.ROOMATTACK_ROOM)
    room = [s for s in states if s["scene"] == room_code and enemy(s) is not None]
    if not room:
        return ["room 234's enemy never held a battle slot"]
    failures, expected_drops, at = [], [], 0
    for (program, _), (counters, hits) in zip(ATTACKS, courses):
        start = next((k for k in range(at, len(room)) if counter(room[k]) == 1), None)
        if start is None:
            return failures + ["%s: the owner's counter never read 1: the attack never marked its owner busy"
                               % program]
        if room[start]["combat"]["live_enemies"] != 1:
            return failures + ["%s: the battle counts %d live enemies" % (program,
                                                                          room[start]["combat"]["live_enemies"])]
        end = start + len(counters) - 1
        if len(room) <= end + 1:
            return failures + ["%s: the run ended %d frames into the attack, before the model's end in frame %d"
                               % (program, len(room) - start, len(counters) - 1)]
        for k, expected in enumerate(counters):
            seen = counter(room[start + k])
            if seen != expected:
                failures.append("%s: attack frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                                % (program, k, room[start + k]["game_frame"], seen, expected))
                break
        if not hits:
            failures.append("%s: the model never hits: the course shows nothing" % program)
        expected_drops += [start + h + 1 for h in hits]
        at = end + 1
    drops = [k for k in range(1, len(room)) if room[k]["combat"]["player_hp"] < room[k - 1]["combat"]["player_hp"]]
    rises = [k for k in range(1, len(room)) if room[k]["combat"]["player_hp"] > room[k - 1]["combat"]["player_hp"]]
    if drops != expected_drops:
        failures.append("player_hp drops in room frames %s; the model's hits ask for %s" % (drops, expected_drops))
    if rises:
        failures.append("player_hp rises in room frames %s" % rises)
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    courses = [model_course(name, seed) for name, seed in ATTACKS]
    for (name, _), (counters, hits) in zip(ATTACKS, courses):
        print("the model's %s hits in frames %s and ends in frame %d" % (name, hits, len(counters) - 1))
    base = build_disc(work, "roomattacks")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states, courses)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each attack's counter and the player's HP follow the model on the CHD")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
