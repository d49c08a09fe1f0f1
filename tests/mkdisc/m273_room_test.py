#!/usr/bin/env python3
"""End to end: room 273's boss on the ISO.

  m273_room_test.py PROGRAM WORKDIR

Builds the module disc (tools/mkdisc, --rooms modules, through the disc
cache) into WORKDIR and runs the headless program on its ISO with a control
point at every field frame. A new game starts in the entry room, which
sends the game through the module rooms; room 273 binds the class directory
tools/room_bindings.tsv gives it. Its boss (the modelled actor) takes a
battle slot and enters the battle, starts its hover class, links the
choice's inputs to two script variables and starts the bob; after a while
it chooses its next action from a weight set, starts the sweep and runs an
attack record whose enter action is the sweep's animation; when the sweep
ends the record, the room asks for the next one.

The expected course comes from the independent model of the module
(tests/modules/m273_model.py). In a frame the battle's contact step runs
first, then the tasks, and the animations advance last, before the frame's
state line: the sweep's controller reads the animation frame the state line
before shows. So with S the first frame whose state line shows the boss in
the sweep's animation (mode 13, the record's exit action, after its enter
action), the model's step k is room frame S + 1 + k, the boss's animation
frame and the one before it at step 0 are those of S's state line, and a
hit in step k marks the enemy's core flags (bit 31) in S + 1 + k's state
line and lowers "player_hp" in S + 2 + k's. The sweep's tasks start a few
frames before S, while the boss shows the enter action: the controller
does nothing then and the emitters throw nothing, so the hits do not hang on
it. The model is given the room's geometry: the floor at height 0 (the room
sets none) where the player stands, still, at its state line's place; the
boss's place and facing from the state lines; and the point the drops leave
from, the world's origin: the boss's model (gamedata's modelled actor) has
two joints, and the sweep throws from its arm's joint 22, which it lacks,
so the drops leave from the origin however the boss bobs. The player stands
where both volleys land (gamedata's M273_PLAYER_PLACE).

Checks, in room 273:
- the battle holds the boss as its one enemy;
- from the first frame the boss leaves the floor, its height (16.16) in
  every frame's state line is the model's bob, frame by frame, to the end of
  the room;
- the linked variables hold the player's angle relative to the boss's
  facing and its distance, from the state line's positions, in every frame
  from the bob's start; the choice is one the model's weights allow for
  them. The exact choice is not checked: its random byte comes from the
  table generator the menus seed from a game timer and the battle draws
  from too; the state line shows neither its table nor its place, and no
  room opcode seeds it;
- the sweep's controller ends the sweep in the model's step, and the scene
  changes in the frame after;
- the model's sweep hits the player (at least once), bit 31 of the enemy's
  core flags is set in exactly the frames of the model's hits, and
  "player_hp" drops exactly in the frames after them, in no other frame of
  the room, never rises and stays above 0.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import gamedata  # noqa: E402
import m273_model as model  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402

FORM = ".iso"
# The entry room, room 272's scene, and room 273's hover and sweep with room
# to spare.
RUN_FRAMES = 150
SWEEP_MODE = gamedata.M273_SWEEP_ACTION
# The joint whose tip throws the sweep's drops.
ARM_JOINT = 22


def boss(state):
    actors = [a for a in state.get("actors") or [] if a["type"] == gamedata.MODEL_ACTOR_TYPE]
    return actors[0] if len(actors) == 1 else None


def player(state):
    actors = [a for a in state.get("actors") or [] if a["player"]]
    return actors[0] if actors else None


def variable(state, index):
    return state["script_variables"][index]


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def inputs(state):
    """The choice's inputs as the hover writes them: the player's angle
    relative to the boss's facing, and its distance in whole units."""
    b, p = boss(state), player(state)
    bx, _, bz = b["position"]
    px, _, pz = p["position"]
    angle = (model.geo.ratan2(s32(bx - px), s32(bz - pz)) - b["yaw"]) & 4095
    distance = model.geo.isqrt(((bx >> 16) - (px >> 16)) ** 2 + ((bz >> 16) - (pz >> 16)) ** 2)
    return angle, distance


def check(states):
    room_code = gamedata.room_scene_code(gamedata.M273_ROOM)
    at = [k for k, s in enumerate(states) if s["scene"] == room_code and boss(s) is not None]
    if not at:
        return ["the run never showed room 273's boss"]
    if at != list(range(at[0], at[-1] + 1)):
        return ["room 273's boss is missing from frames of its room"]
    room = states[at[0]:at[-1] + 1]
    failures = []
    enemies = [len(((s.get("battle_detail") or {}).get("enemies") or [])) for s in room]
    if 1 not in enemies:
        failures.append("the battle never held room 273's boss")
    ground = boss(room[0])["position"][1]
    start = next((k for k, s in enumerate(room) if boss(s) and boss(s)["position"][1] != ground), None)
    if start is None:
        return failures + ["the boss never left the floor"]
    heights = model.hover(gamedata.M273_AMPLITUDE, gamedata.M273_PERIOD, gamedata.M273_BASE, len(room) - start)
    for k, s in enumerate(room[start:]):
        if boss(s)["position"][1] != heights[k]:
            failures.append("bob frame %d (game frame %d): the boss's height is %d, the model's %d"
                            % (k, s["game_frame"], boss(s)["position"][1], heights[k]))
            break
    for s in room[start:]:
        want = inputs(s)
        got = (variable(s, gamedata.M273_ANGLE_VARIABLE), variable(s, gamedata.M273_DISTANCE_VARIABLE))
        if got != want:
            failures.append("game frame %d: the linked inputs read %s, the model's %s" % (s["game_frame"], got, want))
            break
    chosen = [s for s in room if variable(s, gamedata.M273_SET_VARIABLE) == gamedata.M273_SET]
    if not chosen:
        failures.append("the boss never chose")
    else:
        angle, distance = inputs(chosen[0])
        allowed = {model.choose(gamedata.M273_SET, angle, distance, b) for b in range(256)}
        choice = variable(chosen[0], gamedata.M273_CHOICE_VARIABLE)
        if choice not in allowed:
            failures.append("the boss chose %d; the model allows %s" % (choice, sorted(allowed)))
    sweep = next((k for k, s in enumerate(room) if boss(s)["animation"]["mode"] == SWEEP_MODE), None)
    if sweep is None:
        return failures + ["the boss never swept"]
    first = boss(room[sweep])["animation"]["frame_raw"] >> 16
    done = sweep + 1 + model.sweep_done(gamedata.M273_LOOPS, gamedata.M273_SIDE, first)
    if len(room) != done + 1:
        failures.append("the scene changes %d frames after the sweep began; the model ends the sweep %d frames "
                        "after it began, and the scene changes in the frame after" % (len(room) - sweep, done - sweep))
    return failures + check_hits(room, sweep)


def enemy_hit(state):
    enemies = (state.get("battle_detail") or {}).get("enemies") or []
    return len(enemies) == 1 and bool(enemies[0]["core_flags"] & 0x80000000)


def check_hits(room, sweep):
    """The sweep's hits as the model gives them for the room's geometry:
    bit 31 of the enemy's core flags in their frames, "player_hp" lower in
    the frames after and in no other."""
    if len(gamedata.MODEL_ACTOR_BONES) > ARM_JOINT:
        return ["the boss's model has joint %d: the drops no longer leave from the world's origin" % ARM_JOINT]
    places = {tuple(player(s)["position"]) for s in room}
    if len(places) != 1:
        return ["the player moves in room 273: %s" % sorted(places)]
    px, py, pz = (v >> 16 for v in places.pop())
    b = boss(room[sweep])
    animation = b["animation"]
    setting = model.Setting(py, tuple(v >> 16 for v in b["position"]), tip=(0, 0, 0),
                            frames=(animation["frame_raw"] >> 16, animation["previous_raw"] >> 16))
    course = model.sweep([0, px, pz, 0, 0, gamedata.M273_LOOPS, gamedata.M273_SIDE, b["yaw"], 0], setting)
    hits = [k for k, line in enumerate(course) if " h 1 " in line]
    if not hits:
        return ["the model's sweep never hits the player at (%d, %d)" % (px, pz)]
    failures = []
    marked = [k for k in range(len(room)) if enemy_hit(room[k])]
    if marked != [sweep + 1 + k for k in hits]:
        failures.append("the enemy's hit bit is set in room frames %s; the model's hits ask for %s"
                        % (marked, [sweep + 1 + k for k in hits]))
    hps = [s["combat"]["player_hp"] for s in room]
    drops = [k for k in range(1, len(room)) if hps[k] < hps[k - 1]]
    rises = [k for k in range(1, len(room)) if hps[k] > hps[k - 1]]
    if drops != [sweep + 2 + k for k in hits]:
        failures.append("player_hp drops in room frames %s; the model's hits ask for %s"
                        % (drops, [sweep + 2 + k for k in hits]))
    if rises:
        failures.append("player_hp rises in room frames %s" % rises)
    if hps[-1] <= 0:
        failures.append("the player dies in room 273")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "modules")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room 273's boss bobs, chooses, sweeps and hits as the model says on the ISO")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
