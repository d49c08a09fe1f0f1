#!/usr/bin/env python3
"""End to end: the enemies of three rooms start room-library effect classes
in a battle, and their hits on the player land in the frames the classes'
independent model predicts.

  roomfx_room_test.py PROGRAM WORKDIR

Builds the room-effect disc (tools/mkdisc, --rooms roomfx) into WORKDIR and
runs the headless program on its BIN/CUE with a control point at every field
frame, so that every frame prints its state line. A new game starts in the
entry room, which sends the game on to room 146; the game then walks on to
rooms 174 and 186 (gamedata.ROOMFX_WALK). Each room's class directory binds
the classes the console's room binds (146: the ground eruption, 37, and the
falling burst, 40; 174: the glow orb, 8, and the drop field, 9; 186: the
twelve-element line, 11, and the orbit set, 36). In each, the modelled enemy
takes a battle slot, enters the battle, starts one class owned by itself
(the eruption, the drop field, the line), sends its variables and runs an
attack record whose exit action outlasts the room; the player's script
places the player at the points of the room's path.

The expected course comes from the class's independent model
(tests/roomlib/fx_classes_model.py, owner_course), given the variables the
script sends, the player's path, the enemy's place (read from the state
line: the drop field and the line start at the enemy's joint 0, which the
disc's pose puts a few units from it; the rooms' paths and variables make
the hits independent of those units) and the frame in which the battle
starts the owner's action:
- the enemy's script starts the class and its record in the same frame S
  (the first frame the enemy stands in the record's enter action); model
  frame k is room frame S + k;
- the record's enter action lasts MODEL_ACTOR_FRAMES frames, so the action
  starts (its state byte 1) in model frame MODEL_ACTOR_FRAMES, before the
  class's pass;
- a hit the class connects in frame f shows as bit 31 of the enemy's core
  flags in f's state line; the battle's contact step takes it at the start
  of f + 1, where "player_hp" drops.

Checks, room by room: the player stands where its path puts it; the enemy
stays in the record's exit action while the class runs; the enemy's hold
count (core flags bits 24-29) and bit 31 are, frame by frame, the model's (0
before S); "player_hp" changes exactly in the frames after the model's hits,
and falls; every room shows hits, and rooms 146 and 186 the class's close.

Then the video memory (--dump-vram) at the stop of the frame in which room
146's first hit's HP loss lands (its draw buffers show the two frames
before, the last ones without the loss on screen) is compared with the same
stop of a run on the quiet twin disc (--rooms roomfx-quiet: room 146's enemy
starts no eruption): it differs, and only inside the box of both draw
buffers that the eruption's conservative world bound projects to through the
room's view.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "roomlib"))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import fx_classes_model as model  # noqa: E402
import gamedata  # noqa: E402
from headless_run import build_disc, headless_env, program_run_setup, run_with_stops, run_with_vram_stops  # noqa: E402

FORM = ".cue"
# Field frames of the run: the entry room's frames and the load of room 146
# come first, then the three rooms' frames (gamedata.ROOMFX_STAY_FRAMES
# each) up to the exit room's first.
RUN_FRAMES = 250
# The classes the rooms' enemies start, by room; whether the room shows the
# class's close (the drop field's column outlasts room 174).
CLASS_OF_ROOM = {gamedata.ROOMFX_ROOM: ("eruption", True), gamedata.ROOMFX_DROP_ROOM: ("drop", False),
                 gamedata.ROOMFX_LINE_ROOM: ("twelve", True)}
# The bits of the owner's core flags the class writes: the hold count and
# the attack's hit.
WATCHED_BITS = model.HOLD_MASK | model.OWNER_HIT
# Video memory: 1024 x 512 halfwords; the two draw buffers, 320 x 224, one
# above the other from (0, 0).
VRAM_W, VRAM_H = 1024, 512
SCREEN_W, SCREEN_H = 320, 224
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
MARGIN = 3


def bound_radius(frames):
    """The eruption's reach `frames` frames after its start."""
    bursts = sum(max(800 - 60 * k, 0) for k in range(1, frames + 1)) // 16
    return bursts + 36 * frames + SPRITE_REACH


def screen_box(centre, radius):
    """(x0, y0, x1, y1), end exclusive, of a sphere's outline through the
    room's view (the modelled room's fixed camera: its screen offset is the
    screen centre)."""
    view = gamedata.MODEL_ROOM_VIEW
    x, y, z = [sum(view.rotation[i][k] * centre[k] for k in range(3)) / 4096 + view.translation[i]
               for i in range(3)]
    if z - radius < 64:
        return (0, 0, SCREEN_W, SCREEN_H)

    def tangents(c):
        root = radius * (c * c + z * z - radius * radius) ** 0.5
        return (c * z - root) / (z * z - radius * radius), (c * z + root) / (z * z - radius * radius)

    (tx0, tx1), (ty0, ty1) = tangents(x), tangents(y)
    ox, oy = SCREEN_W // 2, SCREEN_H // 2
    box = (int(ox + view.h * tx0) - MARGIN, int(oy + view.h * ty0) - MARGIN,
           int(ox + view.h * tx1) + MARGIN + 2, int(oy + view.h * ty1) + MARGIN + 2)
    return (max(box[0], 0), max(box[1], 0), min(box[2], SCREEN_W), min(box[3], SCREEN_H))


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


def check(room, number, variables_sent, path):
    """The failures of room `number`'s state lines; the class's start frame
    and the model's hit frames."""
    name, must_close = CLASS_OF_ROOM[number]
    failures = []
    start = next((k for k, s in enumerate(room)
                  if enemy_of(s) is not None and enemy_of(s)["mode"] == gamedata.ROOMFX_ENTER_ACTION), None)
    if start is None:
        return ["room %d: the enemy never started its attack record" % number], None, []
    acknowledged = gamedata.MODEL_ACTOR_FRAMES
    print("room %d: the enemy starts the %s and its record in room frame %d" % (number, name, start))
    radius = player_of(room[start])["contact"]["cylinder"][3]
    variables = [0] * 9
    for index, value in variables_sent:
        variables[index] = value
    course = model.owner_course(name, variables, len(room) - start, lambda k: path_point(path, start + k),
                                acknowledged, radius, owner_at=enemy_place(room[start]))
    hits = [start + k for k, (_, hit) in enumerate(course) if hit]
    closes = [start + k for k, (core, _) in enumerate(course) if core & model.HOLD_MASK == 0]
    close = closes[0] if closes else len(room)
    print("room %d: the model's hits: room frames %s; the class closes in room frame %s"
          % (number, hits, closes[0] if closes else None))
    if not hits or (must_close and not closes):
        failures.append("room %d: the scenario shows no hit or no close within the room: change the path or the "
                        "stay" % number)
    hp_before = None
    for f, state in enumerate(room):
        where = "room %d frame %d" % (number, f)
        player, enemy = player_of(state), enemy_of(state)
        at = (player["position"][0] >> 16, player["position"][2] >> 16)
        if at != path_point(path, f):
            failures.append("%s: the player stands at %s, its path at %s" % (where, at, path_point(path, f)))
            break
        if start + acknowledged <= f <= close and enemy["mode"] != gamedata.ROOMFX_EXIT_ACTION:
            failures.append("%s: the enemy is in action %d, not the record's exit action" % (where, enemy["mode"]))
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
    return failures, start, hits


def eruption_point():
    v = dict(gamedata.ROOMFX_ERUPTION_VARIABLES)
    return (v.get(1, 0), v.get(2, 0), v.get(3, 0))


def vram_failures(program, base, work, index, frame, start, vram):
    """The effect run's video memory at state `index` (room frame `frame`)
    against the quiet twin's at the same stop."""
    quiet = build_disc(os.path.join(work, "quiet"), "roomfx-quiet")
    # A run stops at least twice: its control point comes before the limit.
    stops = run_with_vram_stops(program, quiet + FORM, work, "quiet", [2 * index, 2 * (index + 1)])
    state, quiet_vram = stops[-1]
    if state["scene"] != gamedata.room_scene_code(gamedata.ROOMFX_ROOM) or state["game_frame"] != frame:
        return ["the quiet run's stop is in scene %08x frame %d, not room 146's frame %d"
                % (state["scene"], state["game_frame"], frame)]
    a = np.frombuffer(vram, dtype="<u2").reshape(VRAM_H, VRAM_W)
    b = np.frombuffer(quiet_vram, dtype="<u2").reshape(VRAM_H, VRAM_W)
    changed = a != b
    # The buffers show the two frames before the stop's: the larger bound.
    x, y, z = eruption_point()
    box = screen_box((x, y - BURST_LIFT, z), bound_radius(frame - start))
    allowed = np.zeros_like(changed)
    for top in (0, SCREEN_H):
        allowed[top + box[1]:top + box[3], box[0]:box[2]] = True
    outside = changed & ~allowed
    ys, xs = np.nonzero(changed)
    print("room frame %d: %d halfwords of video memory differ from the quiet room's%s; the box is (%d, %d)-(%d, %d)"
          % (frame, int(changed.sum()), " within (%d, %d)-(%d, %d)" % (xs.min(), ys.min(), xs.max(), ys.max())
             if len(xs) else "", box[0], box[1], box[2] - 1, box[3] - 1))
    if not changed.any():
        return ["room frame %d: the eruption draws nothing" % frame]
    if outside.any():
        ys, xs = np.nonzero(outside)
        return ["room frame %d: %d halfwords of video memory differ from the quiet room's outside the eruption's "
                "box, within (%d, %d)-(%d, %d)" % (frame, int(outside.sum()), xs.min(), ys.min(), xs.max(), ys.max())]
    return []


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "roomfx")
    code = gamedata.room_scene_code(gamedata.ROOMFX_ROOM)
    dump = os.path.join(work, "roomfx.vram")

    def keep_vram(state):
        if state["scene"] != code or state["game_frame"] > KEPT_FRAMES:
            return None
        with open(dump, "rb") as fh:
            return fh.read()

    command = [program, "--headless", "--disc", base + FORM, "--dump-vram", dump]
    stops = run_with_stops(command, headless_env(work, FORM[1:]), [2 * (k + 1) for k in range(RUN_FRAMES)], keep_vram)
    states = [state for state, _ in stops]
    failures, eruption = [], None
    for number, _, variables, path, _, _ in gamedata.ROOMFX_WALK:
        room = room_frames(states, number)
        found, start, hits = check(room, number, variables, path)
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
            failures += vram_failures(program, base, work, index, frame, start, stops[index][1])
    if failures:
        raise SystemExit("\n".join(failures))
    print("in rooms 146, 174 and 186 the classes' hold counts, hits and the player's HP follow the model, and the "
          "eruption draws inside its box")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
