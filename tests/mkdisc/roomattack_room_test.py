#!/usr/bin/env python3
"""End to end: the room attack programs of the room library hurt the player
in battles on the disc (CHD form), in one run through four rooms.

  roomattack_room_test.py PROGRAM WORKDIR

Builds the room attack disc (tools/mkdisc, --rooms roomattacks, through the
disc cache) into WORKDIR and runs the headless program on its CHD with a
control point at every field frame. A new game starts in the entry room,
which sends the game on to room 234, and each attack room sends it on to
the next: 234, 411, 380, 390. Each room's class directory binds its attack
programs at the room's addresses. In each, an enemy takes a battle slot and
an action record that hurts by touch; the driver enters the battle; the
enemy then starts the room's attacks in turn (gamedata's ROOMATTACK_ROOMS)
owned by itself, sends their initialize commands and runs the action
record, which stays running while the attack lasts.

The expected course of each attack comes from the independent timeline
model of the programs (tests/roomlib/attack_timeline_model.py) in the
room's setting: the floor at height 0 and no floor polygon (but the square
the enemy sets for the beam), an owner of two
parts (the enemy's model: its root at the enemy's place, its second part 60
nearer along z), whose missing joints give the world's origin, where the
player stands still. Model frame k is the k-th frame the attack's process
runs, and the first of them is the room frame in which the owner's attack
counter (bits 24-29 of the enemy's "core_flags") first reads 1 after the
previous attack ended. The room draws its own random numbers, not the
model's: the attacks and their values are chosen so that no hit and no end
depends on them (see gamedata's ROOMATTACK_ROOMS).

Checks, in each room: the battle is entered and the enemy holds its slot;
from each attack's first frame until it ends, the owner's counter in every
frame's state line is the model's; each attack ends (counter 0) in the
model's end frame; "player_hp" drops in the frame after each hit of the
model and in no other frame of the room.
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
# Field frames the run covers: the entry room, the four rooms' loads,
# battles and attacks, with room to spare.
RUN_FRAMES = 1100
# Each room's attacks: the model's program for each attack the enemy
# starts, and the seed from which the model takes the values the room
# script sends (gamedata's ROOMATTACK_ROOMS). Room 234: the ring reads none;
# seed 418 gives the sound burst radial step 0, arm growth 0 and swing step
# 418; seed 10 the burst sparks speed 0. Room 411: seed 50 gives the sweep
# stroke length 0; seed 5 the rising spray speed 0 and spread -295 (no
# scatter). Room 380: seed 20 gives the orb speed 0; seed 485 the beam its
# target (-215, 0), a burn of 30 frames and a test every 4th.
ROOMS = ((234, (("ring", 1), ("sound", 418), ("burst", 10))),
         (411, (("sweep", 50), ("orbit", 1), ("rising", 5))),
         (380, (("jitter", 1), ("orb", 20), ("beam", 485))),
         (390, (("barrage125", 1),)))
MODEL_LIMIT = 400
# The rooms' floor height; their floor polygon is none but for the attacks
# the room marks (gamedata's ROOMATTACK_FLOOR).
ROOM_FLOOR = 0


def room_polygon(number, index):
    attacks = next(a for n, _, _, a in gamedata.ROOMATTACK_ROOMS if n == number)
    return list(gamedata.ROOMATTACK_FLOOR) if len(attacks[index]) > 2 else []


def enemy_joints(number):
    """The enemy's two parts in room `number`: its root at its place, the
    second part 60 nearer along z."""
    x, y, z = next(place for n, place, _, _ in gamedata.ROOMATTACK_ROOMS if n == number)
    return [(x, y, z), (x, y, z - 60)]


def model_course(number, index, program, seed):
    """The model's counter after each frame and the frames with a hit, up to
    the frame in which the room's attack `index` ends."""
    model.use_room(ROOM_FLOOR, room_polygon(number, index), enemy_joints(number))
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


def check_room(states, number, attacks, courses):
    room_code = gamedata.room_scene_code(number)
    room = [s for s in states if s["scene"] == room_code and enemy(s) is not None]
    if not room:
        return ["room %d's enemy never held a battle slot" % number]
    failures, expected_drops, at = [], [], 0
    for (program, _), (counters, hits) in zip(attacks, courses):
        name = "room %d's %s" % (number, program)
        start = next((k for k in range(at, len(room)) if counter(room[k]) == 1), None)
        if start is None:
            return failures + ["%s: the owner's counter never read 1: the attack never marked its owner busy" % name]
        if room[start]["combat"]["live_enemies"] != 1:
            return failures + ["%s: the battle counts %d live enemies" % (name, room[start]["combat"]["live_enemies"])]
        end = start + len(counters) - 1
        if len(room) <= end:
            return failures + ["%s: the run ended %d frames into the attack, before the model's end in frame %d"
                               % (name, len(room) - start, len(counters) - 1)]
        for k, expected in enumerate(counters):
            seen = counter(room[start + k])
            if seen != expected:
                failures.append("%s: attack frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                                % (name, k, room[start + k]["game_frame"], seen, expected))
                break
        expected_drops += [start + h + 1 for h in hits]
        at = end + 1
    drops = [k for k in range(1, len(room)) if room[k]["combat"]["player_hp"] < room[k - 1]["combat"]["player_hp"]]
    rises = [k for k in range(1, len(room)) if room[k]["combat"]["player_hp"] > room[k - 1]["combat"]["player_hp"]]
    if drops != expected_drops:
        failures.append("room %d: player_hp drops in its frames %s; the model's hits ask for %s"
                        % (number, drops, expected_drops))
    if rises:
        failures.append("room %d: player_hp rises in its frames %s" % (number, rises))
    return failures


def check(states, courses):
    failures = []
    for (number, attacks), room_courses in zip(ROOMS, courses):
        failures += check_room(states, number, attacks, room_courses)
    if not any(hits for room_courses in courses for _, hits in room_courses):
        failures.append("the model never hits: the course shows nothing")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    courses = [[model_course(number, k, name, seed) for k, (name, seed) in enumerate(attacks)]
               for number, attacks in ROOMS]
    for (number, attacks), room_courses in zip(ROOMS, courses):
        for (name, _), (counters, hits) in zip(attacks, room_courses):
            print("room %d: the model's %s hits in frames %s and ends in frame %d"
                  % (number, name, hits, len(counters) - 1))
    base = build_disc(work, "roomattacks")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states, courses)
    if failures:
        raise SystemExit("\n".join(failures))
    print("each attack's counter and the player's HP follow the model on the CHD, in every room")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
