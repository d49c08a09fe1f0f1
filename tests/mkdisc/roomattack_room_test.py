#!/usr/bin/env python3
"""End to end: a room attack program of the room library hurts the player in
a battle on the disc (CHD form).

  roomattack_room_test.py PROGRAM WORKDIR

Builds the room attack disc (tools/mkdisc, --rooms roomattacks, through the
disc cache) into WORKDIR and runs the headless program on its CHD with a
control point at every field frame. A new game starts in the entry room,
which sends the game on to room 234; that room's class directory binds the
sound burst, the spark ring and the burst sparks at room 234's addresses.
Its enemy takes a battle slot and an action record that hurts by touch; the
driver enters the battle; the enemy then starts the spark ring owned by
itself, sends its initialize command and runs the action record, which
stays running while the attack lasts.

The expected course comes from the independent timeline model of the
programs (tests/roomlib/attack_timeline_model.py) with the player standing
still where the ring aims: model frame k is the k-th frame the attack's
process runs, and the first of them is the room frame in which the owner's
attack counter (bits 24-29 of the enemy's "core_flags") first reads 1.

Checks: the battle is entered and the enemy holds its slot; from that frame
until the attack ends, the owner's counter in every frame's state line is
the model's; the attack ends (counter 0) in the model's end frame;
"player_hp" drops in the frame after each hit of the model and in no other
frame of the room.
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
# battle's entry and the attack with room to spare.
RUN_FRAMES = 140
# The model's program for the attack the enemy starts, its seed (the ring's
# hits do not depend on the scatter) and the frames it may run.
PROGRAM = "ring"
MODEL_LIMIT = 400


def model_course():
    """The model's counter after each frame and the frames with a hit, up to
    the frame in which the attack ends."""
    world = model.World(PROGRAM, 1, 0, 0, 0, 0, True)
    counters, hits = [], []
    while world.frame < MODEL_LIMIT:
        world.run_frame()
        counters.append(world.counter)
        if world.hit:
            hits.append(world.frame)
        if world.ended:
            return counters, hits
        world.frame += 1
    raise SystemExit("the model's %s never ends within %d frames" % (PROGRAM, MODEL_LIMIT))


def enemy(state):
    enemies = (state.get("battle_detail") or {}).get("enemies") or []
    return enemies[0] if len(enemies) == 1 else None


def counter(state):
    e = enemy(state)
    return None if e is None else (e["core_flags"] >> 24) & 0x3F


def check(states, counters, hits):
    room_code = gamedata.room_scene_code(gamedata.ROOMATTACK_ROOM)
    room = [s for s in states if s["scene"] == room_code and enemy(s) is not None]
    if not room:
        return ["room 234's enemy never held a battle slot"]
    start = next((k for k, s in enumerate(room) if counter(s) == 1), None)
    if start is None:
        return ["the owner's counter never read 1: the attack never marked its owner busy"]
    if room[start]["combat"]["live_enemies"] != 1:
        return ["the battle counts %d live enemies" % room[start]["combat"]["live_enemies"]]
    end = start + len(counters) - 1
    if len(room) <= end + 1:
        return ["the run ended %d frames into the attack, before the model's end in frame %d"
                % (len(room) - start, len(counters) - 1)]
    failures = []
    for k, expected in enumerate(counters):
        seen = counter(room[start + k])
        if seen != expected:
            failures.append("attack frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                            % (k, room[start + k]["game_frame"], seen, expected))
            break
    drops = [k - start for k in range(1, len(room))
             if room[k]["combat"]["player_hp"] < room[k - 1]["combat"]["player_hp"]]
    rises = [k - start for k in range(1, len(room))
             if room[k]["combat"]["player_hp"] > room[k - 1]["combat"]["player_hp"]]
    if drops != [h + 1 for h in hits]:
        failures.append("player_hp drops in attack frames %s; the model hits in %s" % (drops, hits))
    if rises:
        failures.append("player_hp rises in attack frames %s" % rises)
    if not hits:
        failures.append("the model never hits: the course shows nothing")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    counters, hits = model_course()
    print("the model's %s hits in frames %s and ends in frame %d" % (PROGRAM, hits, len(counters) - 1))
    base = build_disc(work, "roomattacks")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states, counters, hits)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the spark ring's counter and the player's HP follow the model on the CHD")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
