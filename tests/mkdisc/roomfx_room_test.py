#!/usr/bin/env python3
"""End to end: the enemies of three rooms start the two room-library effect
classes each room binds in a battle, and their hits on the player, their
closes and the enemy's attack record follow the classes' independent model.

  roomfx_room_test.py PROGRAM WORKDIR

Builds the room-effect disc (tools/mkdisc, --rooms roomfx) into WORKDIR and
runs the headless program on its BIN/CUE with a control point at every field
frame, so that every frame prints its state line. A new game starts in the
entry room, which sends the game on to room 146; the game then walks on to
rooms 174 and 186 (gamedata.ROOMFX_WALK). Each room's class directory binds
the classes the console's room binds (146: the ground eruption, 37, and the
falling burst, 40; 174: the glow orb, 8, and the drop field, 9; 186: the
twelve-element line, 11, and the orbit set, 36). In each, the modelled enemy
takes a battle slot, enters the battle, starts both classes owned by itself
in one frame (146: the eruption, then the falling burst; 174: the drop
field, then the glow orb; 186: the line, then the orbit set), sends each its
variables and runs an attack record whose exit action outlasts the room,
again each time it ends; the player's script places the player at the
points of the room's path.

The two classes share their owner: each start sets its hold count (core
flags bits 24-29) and either close clears it; a close other than the
eruption's finishes the owner's action (its state byte 4), which ends the
record; a hit connects only while the action is acknowledged (state byte 2),
but the glow orb's. The expected course comes from the model's combinator
(tests/roomlib/fx_classes_model.py, owner_course), which runs both classes'
models against one owner record in the process manager's order (both draw
steps, then both update steps and scripts), given the variables the script
sends, the player's path, the enemy's place (read from the state line: the
classes start at the enemy's joint 0, which the disc's pose puts a few units
from it; the rooms' paths and variables make the hits independent of those
units and of the random draws) and the frames in which the battle starts the
owner's action:
- the enemy's script starts the classes and its record in the same frame S
  (the first frame the enemy stands in the record's enter action); model
  frame k is room frame S + k;
- the record's enter action lasts MODEL_ACTOR_FRAMES frames, so the action
  starts (its state byte 1) MODEL_ACTOR_FRAMES frames after the enemy enters
  it, before the classes' pass: in model frame MODEL_ACTOR_FRAMES, and again
  after each close that ends the record, when the state lines show the enemy
  in the enter action again;
- a hit a class connects in frame f shows as bit 31 of the enemy's core
  flags in f's state line; the battle's contact step takes it at the start
  of f + 1, where "player_hp" drops.

Checks, room by room: the player stands where its path puts it; the enemy
stands in the record's exit action from each start of the action to the
frame in which the model finishes it, and in another action the frame after;
the enemy's hold count and bit 31 are, frame by frame, the model's (0 before
S); "player_hp" changes exactly in the frames after the model's hits, falls,
and stays above 0 over the walk; each class but the orbit set (which never
hits) shows hits, and each class but the drop field (whose column outlasts
room 174) closes within its room. Room 146 shows the eruption's close as the
hold count's clearing while the falling burst runs on, and the falling
burst's as the record's end; room 174 the glow orb's as both; room 186 the
orbit set's as both, then the line's second hit in the record run again,
and the line's close as that record's end.

Then the video memory (--dump-vram) at the stop of the frame in which room
146's first hit's HP loss lands (its draw buffers show the two frames
before, the last ones without the loss on screen) is compared with the same
stop of a run on the quiet twin disc (--rooms roomfx-quiet: room 146's enemy
starts no class): it differs, and only inside the boxes of both draw buffers
that the eruption's and the falling burst's conservative world bounds
project to through the room's view.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "roomlib"))

from headless_run import numpy_or_system_python  # noqa: E402

numpy_or_system_python()

import fx_classes_model as model  # noqa: E402
import gamedata  # noqa: E402
from vram_boxes import box_text, differences, quiet_twin_vram, run_keeping_vram, screen_box  # noqa: E402
from headless_run import build_disc, program_run_setup  # noqa: E402

# Field frames of the run: the entry room's frames and the load of room 146
# come first, then the three rooms' frames (their stays) up to the exit
# room's first.
RUN_FRAMES = sum(room[-1] for room in gamedata.ROOMFX_WALK) + 10
# The model's name of each class the rooms bind, by class slot.
CLASS_NAMES = {gamedata.ROOMFX_ERUPTION_SLOT: "eruption", gamedata.ROOMFX_FALLING_SLOT: "falling",
               gamedata.ROOMFX_DROP_SLOT: "drop", gamedata.ROOMFX_GLOW_SLOT: "glow",
               gamedata.ROOMFX_LINE_SLOT: "twelve", gamedata.ROOMFX_ORBIT_SLOT: "orbit"}
# The classes that never hit, and those that do not close within their room
# (the drop field's column outlasts room 174).
NEVER_HITS = ("orbit",)
OUTLASTS_ROOM = ("drop",)
# The bits of the owner's core flags the class writes: the hold count and
# the attack's hit.
WATCHED_BITS = model.HOLD_MASK | model.OWNER_HIT
# Room frames whose video memory the run keeps: the first hit's loss lands
# well before.
KEPT_FRAMES = 24
# The eruption's bound: what it draws lies within a sphere about its point
# lifted by BURST_LIFT, of the reach its ring of bursts has flown (the
# bursts start at speed 800 and slow by 60 a frame, in 1/16 units) plus the
# debris's reach (at most 16 units a frame across, 36 up) plus SPRITE_REACH
# for the half size of a sprite and the column's ring.
BURST_LIFT = 100
SPRITE_REACH = 100
# The falling burst's bound: a sphere about its drops' point (the enemy's
# joint 0 a few units on, FALLING_SLACK the joint's offset and turn), lifted
# by BURST_LIFT, of the reach of the ground pulse's sprite (a quarter of its
# radius, which grows from 200 by at most the growth variable a frame) plus
# PARTICLE_REACH for the splash's particles (at most one unit a frame across,
# 200 up) and SPRITE_REACH.
FALLING_SLACK = 60
PARTICLE_REACH = 200


def bound_radius(frames):
    """The eruption's reach `frames` frames after its start."""
    bursts = sum(max(800 - 60 * k, 0) for k in range(1, frames + 1)) // 16
    return bursts + 36 * frames + SPRITE_REACH


def falling_bound(frames):
    """The falling burst's (centre, reach) `frames` frames after its start."""
    x, y, z = gamedata.ROOMFX_ENEMY_PLACE
    growth = abs(dict(gamedata.ROOMFX_FALLING_VARIABLES).get(1, 0))
    reach = (200 + growth * frames) // 4 + frames + PARTICLE_REACH + SPRITE_REACH + FALLING_SLACK
    return (x, y + 20 - BURST_LIFT, z - 40), reach


def path_point(path, frame):
    """The player's (x, z) in room frame `frame` of `path`."""
    at = None
    for start, x, z in path:
        if start <= frame:
            at = (x, z)
    return at


def enemy_of(state):
    enemies = (state.get("battle_detail") or {}).get("enemies") or []
    return enemies[0] if len(enemies) == 1 else None


def player_of(state):
    players = [a for a in state["actors"] if a["player"]]
    return players[0] if len(players) == 1 else None


def enemy_place(state):
    """The enemy actor's place (whole units)."""
    actors = [a for a in state["actors"] if not a["player"] and a["type"] == gamedata.MODEL_ACTOR_TYPE]
    return tuple(v >> 16 for v in actors[0]["position"]) if len(actors) == 1 else None


def room_frames(states, number):
    """Room `number`'s state lines from its first frame on."""
    code = gamedata.room_scene_code(number)
    first = next((k for k, s in enumerate(states)
                  if s["scene"] == code and s["game_frame"] == 0 and player_of(s) is not None), None)
    if first is None:
        raise SystemExit("room %d never ran its first frame" % number)
    room = []
    for k, s in enumerate(states[first:]):
        if s["scene"] != code or s["game_frame"] != k:
            break
        room.append(s)
    return room


def sent(variables_sent):
    variables = [0] * 9
    for index, value in variables_sent:
        variables[index] = value
    return variables


def predicted(room, start, starts, path):
    """The model's course of the room's classes from room frame `start`, and
    the model frames in which the battle starts the enemy's action: the
    first record's, and each restart's, which the state lines show (the
    script runs the record again when a close has ended it)."""
    radius = player_of(room[start])["contact"]["cylinder"][3]
    classes = [(CLASS_NAMES[slot], sent(variables), slot) for slot, variables in starts]
    acknowledged = [gamedata.MODEL_ACTOR_FRAMES]
    while True:
        course = model.owner_course(classes, len(room) - start, lambda k: path_point(path, start + k), acknowledged,
                                    radius, owner_at=enemy_place(room[start]))
        ended = next((k for k in range(acknowledged[-1], len(course)) if course[k][2] == model.ACTION_FINISHED), None)
        again = None if ended is None else next(
            (start + k for k in range(ended + 1, len(course))
             if (enemy_of(room[start + k]) or {}).get("mode") == gamedata.ROOMFX_ENTER_ACTION), None)
        if again is None:
            return course, acknowledged
        acknowledged.append(again - start + gamedata.MODEL_ACTOR_FRAMES)


def check(room, number, starts, path):
    """The failures of room `number`'s state lines; the classes' start frame
    and the model's hit frames."""
    names = [CLASS_NAMES[slot] for slot, _ in starts]
    failures = []
    start = next((k for k, s in enumerate(room)
                  if enemy_of(s) is not None and enemy_of(s)["mode"] == gamedata.ROOMFX_ENTER_ACTION), None)
    if start is None:
        return ["room %d: the enemy never started its attack record" % number], None, []
    print("room %d: the enemy starts the %s and its record in room frame %d" % (number, " and the ".join(names), start))
    course, acknowledged = predicted(room, start, starts, path)
    hits = [start + k for k, step in enumerate(course) if step[1]]
    for i, name in enumerate(names):
        own = [start + k for k, step in enumerate(course) if step[3][i]]
        closes = [start + k for k, step in enumerate(course) if step[4][i]]
        print("room %d: the %s's hits: room frames %s; it closes in room frame %s"
              % (number, name, own, closes[0] if closes else None))
        if bool(own) == (name in NEVER_HITS) or bool(closes) == (name in OUTLASTS_ROOM):
            failures.append("room %d: the scenario shows the %s's hits or close not as planned: change the path, the "
                            "variables or the stay" % (number, name))
    # The enemy's action: the record's exit action from each start of the
    # action to the close that ends it; the frame after, another.
    spans = []
    for k, first in enumerate(acknowledged):
        finished = [j for j in range(first, len(course)) if course[j][2] == model.ACTION_FINISHED]
        spans.append((start + first, start + finished[0] if finished else len(room)))
    print("room %d: the enemy's action runs in room frames %s" % (number, spans))
    hp_before = None
    for f, state in enumerate(room):
        where = "room %d frame %d" % (number, f)
        player, enemy = player_of(state), enemy_of(state)
        at = (player["position"][0] >> 16, player["position"][2] >> 16)
        if at != path_point(path, f):
            failures.append("%s: the player stands at %s, its path at %s" % (where, at, path_point(path, f)))
            break
        if enemy is None and f >= start:
            failures.append("%s: the battle lists no single enemy" % where)
            break
        wrong = next(((first, last) for first, last in spans if enemy is not None and first <= f <= last + 1 and
                      (f <= last) != (enemy["mode"] == gamedata.ROOMFX_EXIT_ACTION)), None)
        if wrong is not None:
            failures.append("%s: the enemy is in action %d; the model's action runs in room frames %d-%d"
                            % ((where, enemy["mode"]) + wrong))
            break
        want = 0 if f < start else course[f - start][0]
        got = enemy["core_flags"] & WATCHED_BITS if enemy is not None else 0
        if got != want & WATCHED_BITS:
            failures.append("%s: the enemy's hold count and hit bits are %08x, the model's %08x"
                            % (where, got, want & WATCHED_BITS))
            break
        hp = state["combat"].get("player_hp")
        if hp_before is not None:
            if (hp != hp_before) != (f - 1 in hits):
                failures.append("%s: player_hp goes from %d to %d; the model's hits are in %s"
                                % (where, hp_before, hp, hits))
                break
            if hp > hp_before:
                failures.append("%s: player_hp rises from %d to %d" % (where, hp_before, hp))
                break
        hp_before = hp
    if hp_before is not None and hp_before <= 0:
        failures.append("room %d: the player's HP is spent (%d)" % (number, hp_before))
    print("room %d: player_hp %d at the room's end" % (number, hp_before))
    return failures, start, hits


def eruption_point():
    v = dict(gamedata.ROOMFX_ERUPTION_VARIABLES)
    return (v.get(1, 0), v.get(2, 0), v.get(3, 0))


def vram_failures(program, work, index, frame, start, vram):
    """The effect run's video memory at state `index` (room frame `frame`)
    against the quiet twin's at the same stop."""
    quiet_vram, failure = quiet_twin_vram(program, work, "roomfx-quiet", index,
                                          gamedata.room_scene_code(gamedata.ROOMFX_ROOM), frame)
    if failure:
        return [failure]
    # The buffers show the two frames before the stop's: the larger bounds.
    x, y, z = eruption_point()
    boxes = [screen_box((x, y - BURST_LIFT, z), bound_radius(frame - start)),
             screen_box(*falling_bound(frame - start))]
    changed, outside = differences(vram, quiet_vram, boxes)
    print("room frame %d: %s halfwords of video memory differ from the quiet room's%s; the eruption's box is %s, "
          "the falling burst's %s" % (frame, changed[0] if changed else 0, " within " + changed[1] if changed else "",
                                      box_text(boxes[0]), box_text(boxes[1])))
    if not changed:
        return ["room frame %d: the classes draw nothing" % frame]
    if outside:
        return ["room frame %d: %d halfwords of video memory differ from the quiet room's outside the classes' "
                "boxes, within %s" % ((frame,) + outside)]
    return []


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "roomfx")
    stops = run_keeping_vram(program, base, work, "roomfx", RUN_FRAMES, gamedata.room_scene_code(gamedata.ROOMFX_ROOM),
                             KEPT_FRAMES)
    states = [state for state, _ in stops]
    failures, eruption = [], None
    for number, starts, path, _, _, _ in gamedata.ROOMFX_WALK:
        room = room_frames(states, number)
        found, start, hits = check(room, number, starts, path)
        failures += found
        if number == gamedata.ROOMFX_ROOM:
            eruption = (room, start, hits)
    room, start, hits = eruption
    if not failures:
        # The frame in which the first hit's loss lands; its stop's buffers
        # show the frames before it.
        frame = hits[0] + 1
        index = states.index(room[frame])
        if stops[index][1] is None:
            failures.append("room frame %d lies past the frames whose video memory the run keeps" % frame)
        else:
            failures += vram_failures(program, work, index, frame, start, stops[index][1])
    if failures:
        raise SystemExit("\n".join(failures))
    print("in rooms 146, 174 and 186 the classes' hold counts, hits and closes, the enemy's record and the player's "
          "HP follow the model, and the classes draw inside their boxes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
