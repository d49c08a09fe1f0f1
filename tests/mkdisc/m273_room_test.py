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
(tests/modules/m273_model.py). Checks, in room 273:
- the battle holds the boss as its one enemy;
- from the first frame the boss leaves the floor, its height (16.16) in
  every frame's state line is the model's bob, frame by frame, to the end of
  the room;
- the linked variables hold the player's angle relative to the boss's
  facing and its distance, from the state line's positions, in every frame
  from the bob's start; the choice is one the model's weights allow for
  them (the random byte is the game's own);
- the sweep's controller ends the sweep in the model's frame, counted from
  the first frame the boss shows the sweep's animation (mode 13): the
  record ends in the next frame and the scene changes in the frame after;
- the player, far from the sweep, keeps its HP: the model hits nowhere.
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
    done = sweep + model.sweep_done(gamedata.M273_LOOPS, gamedata.M273_SIDE, first)
    if len(room) != done + 2:
        failures.append("the scene changes %d frames after the sweep began; the model ends the sweep %d frames "
                        "after it began, and the scene changes two frames later" % (len(room) - sweep, done - sweep))
    hps = [s["combat"]["player_hp"] for s in room]
    if len(set(hps)) != 1:
        failures.append("the player's HP changes in room 273: %s" % sorted(set(hps)))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "modules")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room 273's boss bobs, chooses and sweeps as the model says on the ISO")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
