#!/usr/bin/env python3
"""End to end: the room library's actor-control classes move an actor of a
room on the disc, on every disc form.

  roomlib_room_test.py PROGRAM WORKDIR

Builds the room-library disc (tools/mkdisc, --rooms roomlib) into WORKDIR and
runs the headless program on its ISO, BIN/CUE and CHD with a control point at
every field frame, so that every frame prints its state line. A new game
starts in the entry room, which sends the game on to room 22; that room's
class directory binds slots 70, 73 and 75 to entries of the actor-control
table. Its modelled actor's script starts a glide (slot 75), a hop (73) and a
swoop (70) owned by itself, one after the other, configures each, links the
signal word and waits until it reads 0, pausing after each movement; after
the last it asks for the exit room.

The expected course comes from the independent model of the classes
(tests/roomlib/actor_classes_model.py), given the configuration the script
sends, the actor's start position and mode, and the frames the script
waits:
- the scripts run at the start of a field frame, before the process slots:
  a class the script starts in room frame S (its fixed waits put the first
  start in frame ROOMLIB_FIRST_FRAMES) gets its sends at once and runs its
  first step in the same frame, so model frame k is room frame S + k;
- the script polls the signal word once a frame, so it sees the 0 the class
  writes in model frame e in room frame S + e + 1, and starts the next
  movement (or asks for the exit room) ROOMLIB_PAUSE_FRAMES frames later.

Checks, on every form: the room's frames follow one another from 0; in every
frame of room 22 up to the exit request the actor stands where the model
puts it (its start position before the first movement and between the
movements the position the last one left it at); the exit room is asked for
exactly in the predicted room frame and not before; and the forms print the
same positions.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "roomlib"))

import actor_classes_model as model  # noqa: E402
import gamedata  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, state_at_every_frame  # noqa: E402

# Field frames the run covers beyond the predicted exit: the entry room's
# frames and the load of room 22 come first.
SPARE_FRAMES = 24
# A movement that has not signalled its end within this many frames is a
# fault of the configuration, not a course to wait for.
MOVEMENT_LIMIT = 1000


def movement_course(cls, start, sends):
    """The model's positions of one movement, frame by frame, up to and
    including the frame in which the class writes 0 into the signal word."""
    cfg = {"class": cls, "frames": MOVEMENT_LIMIT,
           "actor": {"pos": list(start), "mode": gamedata.ROOMLIB_ACTOR_MODE},
           "player": {"pos": [0, 0, 0]},
           # The script sends everything in the frame it starts the class,
           # before the class's first step; op 25 goes through the query
           # opcode and links the signal word.
           "sends": [{"frame": -1, "op": op, "query": 0, "args": list(args)} for op, *args in sends]
           + [{"frame": -1, "op": gamedata.ROOMLIB_SIGNAL_OP, "query": 1, "args": [0, 0, 0]}]}
    course = []
    for record in model.simulate(cfg):
        course.append(list(record["pos"]))
        if record["signal"] == 0:
            return course
    raise SystemExit("the model's %s movement never signals its end within %d frames" % (cls, MOVEMENT_LIMIT))


def predicted_course():
    """(positions by room frame up to the exit request, the exit frame, the
    movements' (class, first frame, last frame))."""
    model.load_tables()
    position = [v << 16 for v in gamedata.ROOMLIB_START]
    positions = []
    movements = []
    frame = gamedata.ROOMLIB_FIRST_FRAMES
    for cls, _, sends in gamedata.ROOMLIB_MOVES:
        positions += [list(position)] * (frame - len(positions))
        course = movement_course(cls, position, sends)
        positions += course
        movements.append((cls, frame, frame + len(course) - 1))
        position = course[-1]
        frame += len(course) + gamedata.ROOMLIB_PAUSE_FRAMES
    positions += [list(position)] * (frame + 1 - len(positions))
    return positions, frame, movements


def actor_position(state):
    actors = [a for a in state["actors"] if a["type"] == gamedata.MODEL_ACTOR_TYPE]
    return actors[0]["position"] if len(actors) == 1 else None


def check_course(states, positions, exit_frame):
    """The failures of one form's state lines; and the room's positions."""
    room_code = gamedata.room_scene_code(gamedata.ROOMLIB_ROOM)
    exit_code = gamedata.room_scene_code(gamedata.ROOMLIB_EXIT_ROOM)
    # Room 22's frames: from its first frame (the actor exists, the room frame
    # counter restarted) while the game stays there.
    first = next((k for k, s in enumerate(states)
                  if s["scene"] == room_code and s["game_frame"] == 0 and actor_position(s) is not None), None)
    if first is None:
        return ["room 22 never ran its first frame"], []
    room = states[first:first + exit_frame + 1]
    if len(room) <= exit_frame:
        return ["the run ended %d frames into room 22, before the predicted exit in frame %d"
                % (len(room), exit_frame)], []
    failures, seen = [], []
    for k, state in enumerate(room):
        if state["game_frame"] != k:
            failures.append("state %d of room 22 counts room frame %d" % (k, state["game_frame"]))
            break
        expected_scene = exit_code if k == exit_frame else room_code
        if state["scene"] != expected_scene:
            failures.append("room frame %d: scene %08x, expected %08x (the exit is predicted in frame %d)"
                            % (k, state["scene"], expected_scene, exit_frame))
            break
        at = actor_position(state)
        seen.append(at)
        if at != positions[k]:
            failures.append("room frame %d: the actor stands at %s, the model puts it at %s"
                            % (k, at, positions[k]))
            break
    return failures, seen


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    positions, exit_frame, movements = predicted_course()
    for cls, begin, end in movements:
        print("class %s moves in room frames %d to %d" % (cls, begin, end))
    print("the exit room is predicted in room frame %d" % exit_frame)
    base = build_disc(work, "roomlib")
    failures, courses = [], {}
    for form in FORMS:
        states = state_at_every_frame(program, base + form, work, form[1:], exit_frame + SPARE_FRAMES)
        found, courses[form] = check_course(states, positions, exit_frame)
        failures += ["%s: %s" % (form, f) for f in found]
    for form in FORMS[1:]:
        if courses[form] != courses[FORMS[0]]:
            failures.append("%s: the actor's course differs from %s's" % (form, FORMS[0]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the actor glided, hopped and swooped as the model predicts and left in room frame %d on every form"
          % exit_frame)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
