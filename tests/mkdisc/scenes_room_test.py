#!/usr/bin/env python3
"""End to end: the event scenes' effects in battles on the ISO form, in one
run through the scene rooms.

  scenes_room_test.py PROGRAM WORKDIR

Builds the event scene disc (tools/mkdisc, --rooms scenes, through the disc
cache) into WORKDIR and runs the headless program on its ISO with a control
point at every field frame. A new game starts in the entry room, which
sends the game on to room 418; each room sends it on to the next (418, 428,
430; room 430 is scene E20 in this set). Each room binds the class
directory tools/room_bindings.tsv gives it; in each the driver enters a
battle and the enemy plays its scene's sequence (gamedata's SCENES_ROOMS).

The expected course comes from the independent timeline model of the
scenes (tests/modules/scene_model.py), given the room's geometry: the
enemy's and the player's places, the floor at height 0. Model frame k is
the k-th frame of the scene's effects, the first of them the room frame in
which the owner's counter (bits 24-29 of the enemy's "core_flags") first
reads 1. The driver's frame k after it entered the battle is model frame
k - 1: the enemy starts the effects in the frame after.

Room 428 (E18): the wave holds the enemy busy from the effects' first
frame, beyond the pulse's end (its rings come at least 13 frames apart);
the fourth pulse ring strikes the player when its reach passes the
player's distance. Checked from the first frame to the pulse's end: the
counter is the wave model's in every frame, "player_hp" drops in the frame
after each of the pulse model's hits and in no other frame of the room.

Room 430 (E20): the orb waits without a slot until the driver's commands;
the game draws its own random numbers, so the orb's first wander glide
takes any of 6 to 21 frames, and that length alone sets when the commanded
strike comes. The counter of every frame from the first to the orb's end
(the fade the driver's HP change starts) must be the model's for one of
those lengths, and "player_hp" drops in the frame after the model's hit
and in no other frame.

In both, the freeze (the "move_lock" word) stays 0 while the effects run,
the player's HP never rises and stays above 0.

Room 432 (E22): the swirl bolt holds the enemy busy from the effects' first
frame to its end; its course (tests/modules/e22_model.py) hangs on no
random number: the counter is the model's in every frame, the player is
stunned (the stun bit in exactly the model's frames, and never before), the
freeze stays 0, and "player_hp" drops in the frame after the quake's hit
and in no other frame; the HP never rises and stays above 0. The ring
burst's gate runs out beside it (no touch attack lands) and holds nothing.

Room 418 (E08): the enemy starts the ground strike with a chance of 256,
so the strike goes on; its course (tests/modules/e08_model.py) hangs on no
random number. The owner's counter reads 1 from the strike's first frame to
the frame before the model's close and 0 in that frame; the player is held
(the stun bit 0x2000 of the player's battle "state_flags") exactly in the
model's held frames; "player_hp" drops in the frame after the model's hit
and in no other frame of the room.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "modules"))

import gamedata  # noqa: E402
import e08_model  # noqa: E402
import e22_model  # noqa: E402
import module_timeline  # noqa: E402
import scene_model  # noqa: E402
from headless_run import build_disc, program_run_setup, state_at_every_frame  # noqa: E402
from roomattack_room_test import counter, enemy  # noqa: E402
from small_modules_room_test import hp_changes, room_states  # noqa: E402

FORM = ".iso"
# The entry room, the four rooms' loads, battles and effects (E08's strike
# alone runs about 300 frames, E22's swirl bolt about 180), with room to
# spare.
RUN_FRAMES = 920
MODEL_LIMIT = 400
ROOM_FLOOR = 0
SEED = 1
WANDER_FRAMES = range(6, 22)


def room_entry(number):
    return next(entry for entry in gamedata.SCENES_ROOMS if entry[0] == number)


def use_room(number):
    """The model's geometry: the room's floor, the enemy's and the player's places."""
    _, (ex, _, ez), (px, _, pz), _, _, _ = room_entry(number)
    module_timeline.FLOOR = scene_model.FLOOR = ROOM_FLOOR
    scene_model.OWNER_FIELD = (ex, ez)
    return px, pz


def course(lines):
    """The model's counter after each frame, its frames with a hit, its end
    frame (None when it runs on) and the first frame that marks the owner's
    action done (its end without one)."""
    counters, hits, done = [], [], None
    for text in lines[:-1]:
        words = text.split()
        counters.append(int(words[words.index("c") + 1]))
        if words[words.index("h") + 1] == "1":
            hits.append(int(words[1]))
        if done is None and "a" in words and words[words.index("a") + 1] == "4":
            done = int(words[1])
    end = None if lines[-1] == "end -1" else len(counters) - 1
    return counters, hits, end, (done if done is not None else end)


def e18_course():
    px, pz = use_room(428)
    pulse = scene_model.Scene(scene_model.E18["pulse"], SEED, (px, pz))
    _, hits, end, done = course(module_timeline.run(pulse, MODEL_LIMIT, lambda w, f: None, scene_model.e18_line))
    if end is None:
        raise SystemExit("the pulse model never ends within %d frames" % MODEL_LIMIT)
    wave = scene_model.Scene(scene_model.E18["wave"], SEED, (px, pz))
    counters, _, wave_end, _ = course(module_timeline.run(wave, end + 1, lambda w, f: None, scene_model.e18_line))
    if wave_end is not None:
        raise SystemExit("the wave model ends before the pulse's end: the counter course would hang on its rings")
    return counters[:end + 1], hits, done


def e20_commands():
    """The driver's commands as model frames: (frame, command, index, value, z)."""
    (sx, sz), (tx, tz) = gamedata.SCENES_E20_SPOT, gamedata.SCENES_E20_TARGET
    first = gamedata.SCENES_E20_COMMAND_FRAME - 1
    commands = [(0, 0, gamedata.SCENE_E20_NO_SLOT, 0, 0), (first, 2, 0, sx, sz), (first, 3, 0, tx, tz)]
    commands += [(first + k, 4, 0, gamedata.SCENES_E20_DURATION, 0) for k in range(gamedata.SCENES_E20_BURST)]
    return commands


def e20_courses():
    """For each length of the orb's first wander glide, the model's course."""
    px, pz = use_room(430)
    out = {}
    for frames in WANDER_FRAMES:
        w = scene_model.e20_world(SEED, 1, gamedata.SCENES_E20_FADE_FRAME - 1, e20_commands(), (px, pz))
        w.forced_durations = [frames]
        counters, hits, end, done = course(module_timeline.run(w, MODEL_LIMIT, scene_model.e20_before,
                                                               scene_model.e20_line))
        if end is None:
            raise SystemExit("the orb model never ends within %d frames" % MODEL_LIMIT)
        out[frames] = (counters, hits, done)
    return out


E08_STUN = 0x2000


def e08_course():
    """The strike's model course: whether the player is held in each frame,
    the frames with a hit, the frame the class closes."""
    e08_model.tables.load_tables()
    px, pz = use_room(418)
    lines = e08_model.run(2, SEED, MODEL_LIMIT, px, pz, 0, 0, 0, gamedata.SCENE_E08_CHANCE)
    if lines[-1] == "end -1":
        raise SystemExit("the strike model never ends within %d frames" % MODEL_LIMIT)
    held, hits = [], []
    for text in lines[:-1]:
        words = dict(w.split("=") for w in text.split()[2:])
        held.append(words["frozen"] == "1")
        if words["hit"] == "1":
            hits.append(int(text.split()[1]))
    return held, hits, len(held) - 1


def stunned(state):
    player = (state.get("battle_detail") or {}).get("player") or {}
    return (player.get("state_flags", 0) & E08_STUN) != 0


def check_e08(room, start, held, hits, end):
    failures = []
    if len(room) <= start + end:
        return ["room 418: the battle ended %d frames into the strike, before the model's close in frame %d"
                % (len(room) - start, end)]
    for k in range(end + 1):
        state = room[start + k]
        want = 0 if k == end else 1
        if counter(state) != want:
            failures.append("room 418: strike frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                            % (k, state["game_frame"], counter(state), want))
            break
        if stunned(state) != held[k]:
            failures.append("room 418: strike frame %d: the player is %sheld, the model's %sheld"
                            % (k, "" if stunned(state) else "not ", "" if held[k] else "not "))
            break
    hps, drops, rises = hp_changes(room)
    expected = [start + h + 1 for h in hits]
    if drops != expected:
        failures.append("room 418: player_hp drops in its frames %s; the model's hit asks for %s" % (drops, expected))
    if rises:
        failures.append("room 418: player_hp rises in its frames %s" % rises)
    if hps[-1] <= 0:
        failures.append("room 418: the player dies")
    return failures


def e22_course():
    """The swirl bolt's counter after each frame, its hits, the frame that
    marks the enemy's action done and its stunned frames."""
    use_room(432)
    lines = e22_model.timeline("swirl", SEED, 1, MODEL_LIMIT, 1, -1)
    counters, hits, end, done = course(lines)
    if end is None:
        raise SystemExit("the swirl bolt model never ends within %d frames" % MODEL_LIMIT)
    held = [int(t.split()[1]) for t in lines[:-1] if t.split()[t.split().index("st") + 1] == "1"]
    return counters, hits, done, held


def check_course(number, room, start, counters, hits, done):
    """Failures of one room's course against a model's, from `start` on: the
    freeze is checked until the frame before the effects mark the enemy's
    action done (the battle is cut off then)."""
    failures = []
    end = start + len(counters) - 1
    if len(room) <= end:
        return ["room %d: the battle ended %d frames into the effects, before the model's frame %d"
                % (number, len(room) - start, len(counters) - 1)]
    for k, expected in enumerate(counters):
        seen = counter(room[start + k])
        if seen != expected:
            failures.append("room %d: effect frame %d (room frame %d): the owner's counter reads %s, the model's %d"
                            % (number, k, room[start + k]["game_frame"], seen, expected))
            break
        if k < done and room[start + k]["move_lock"] != 0:
            failures.append("room %d: effect frame %d: the player is frozen (move_lock %d)"
                            % (number, k, room[start + k]["move_lock"]))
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


def first_held(room):
    return next((k for k, s in enumerate(room) if counter(s) == 1), None)


def check_e22(states, e22):
    counters, hits, done, held = e22
    room = room_states(states, 432)
    start = None if not room else first_held(room)
    if start is None:
        return ["room 432: the swirl bolt never held the enemy"]
    failures = check_course(432, room, start, counters, hits, done)
    seen = [k for k in range(len(counters)) if start + k < len(room) and stunned(room[start + k])]
    if seen != held:
        failures.append("room 432: the player is stunned in effect frames %s; the model's %s" % (seen, held))
    before = [k for k in range(start) if stunned(room[k])]
    if before:
        failures.append("room 432: the player is stunned before the effects, in room frames %s" % before)
    return failures


def check(states, e08, e18, e20, e22):
    failures = []
    room = room_states(states, 428)
    start = None if not room else first_held(room)
    if start is None:
        failures.append("room 428: the effects never held the enemy")
    else:
        failures += check_course(428, room, start, *e18)
    room = room_states(states, 430)
    start = None if not room else first_held(room)
    if start is None:
        failures.append("room 430: the orb never held the enemy")
    else:
        outcomes = {frames: check_course(430, room, start, *c) for frames, c in e20.items()}
        matching = [frames for frames, f in outcomes.items() if not f]
        if not matching:
            failures.append("room 430: no first wander glide of %d to %d frames gives the run's course; with %d: %s"
                            % (WANDER_FRAMES[0], WANDER_FRAMES[-1], WANDER_FRAMES[0],
                               "; ".join(outcomes[WANDER_FRAMES[0]])))
        else:
            print("room 430: the course is the model's with a first wander glide of %s frames" % matching)
    room = room_states(states, 418)
    start = None if not room else first_held(room)
    if start is None:
        failures.append("room 418: the strike never held the enemy")
    else:
        failures += check_e08(room, start, *e08)
    failures += check_e22(states, e22)
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    e08, e18, e20, e22 = e08_course(), e18_course(), e20_courses(), e22_course()
    print("room 418: the strike holds the player in effect frames %d to %d, hits in %s and ends in frame %d"
          % (e08[0].index(True), len(e08[0]) - 1 - e08[0][::-1].index(True), e08[1], e08[2]))
    print("room 428: the pulse hits in effect frames %s and ends in frame %d" % (e18[1], len(e18[0]) - 1))
    print("room 432: the quake hits in effect frames %s, the player is stunned in frames %d-%d, the swirl bolt "
          "ends in frame %d" % (e22[1], e22[3][0], e22[3][-1], len(e22[0]) - 1))
    if any(not hits for _, hits, _ in e20.values()):
        raise SystemExit("an orb course without its strike shows nothing")
    base = build_disc(work, "scenes")
    states = state_at_every_frame(program, base + FORM, work, FORM[1:], RUN_FRAMES)
    failures = check(states, e08, e18, e20, e22)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the scenes' counters, freeze, the player's stun and HP follow the models on the ISO, in every room")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
