#!/usr/bin/env python3
"""End to end: the player walks up a corridor under the pad, slides along its
slanted end wall into the door area, and its door test sends the game to the
next room; with the corridor's middle triangle blocked it never arrives. On
every disc form.

  corridor_room_test.py PROGRAM WORKDIR

Builds the corridor discs (tools/mkdisc, --rooms corridor and corridor-blocked)
into WORKDIR and runs the headless program on their ISO, BIN/CUE and CHD with
Up held from the first vertical blank (--pad-at). The frame at which the exit
room is asked for must be the one a small walk-and-slide model of the floor
rules gives, give or take one.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, first_request, run_program  # noqa: E402

HOLD_UP = ["--pad-at", "1:0x10"]  # Up in the console frame order, from the first vertical blank
WALK_UNITS_PER_FRAME = 5.0        # the player's walk: speed factor 1.0 x 5, scale 1.0
MAX_VBLANKS = 1600


def model_exit_frame():
    """The room frame in which the player's door test first sees it inside the
    door, by the floor rules: every frame the player moves 5 units up (+z);
    when its circle would touch the end wall's line it slides instead: the
    move projected onto the wall's direction, from where it stood. The test
    runs before the frame's move, so it sees the previous frame's end."""
    _, geometry = gamedata.corridor_collision()
    (ax, az), (bx, bz) = geometry["wall"]
    length = math.hypot(bx - ax, bz - az)
    dx, dz = (bx - ax) / length, (bz - az) / length
    r = gamedata.PLAYER_RADIUS

    def distance(x, z):  # from the wall's line, by its cross product
        return abs((bx - ax) * (z - az) - (bz - az) * (x - ax)) / length

    x, z = geometry["start"]
    door_x0, door_z0 = gamedata.CORRIDOR_DOOR[0]
    door_x1, door_z1 = gamedata.CORRIDOR_DOOR[2]
    for frame in range(1000):
        if door_x0 < x < door_x1 and door_z0 < z < door_z1:
            return frame
        nx, nz = x, z + WALK_UNITS_PER_FRAME
        if distance(int(nx), int(nz)) <= r:
            s = dz * WALK_UNITS_PER_FRAME
            nx, nz = x + dx * s, z + dz * s
        x, z = nx, nz
    raise SystemExit("the model never reaches the door")


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    open_base = build_disc(os.path.join(work, "open"), "corridor")
    blocked_base = build_disc(os.path.join(work, "blocked"), "corridor-blocked")
    room_code = gamedata.room_scene_code(gamedata.CORRIDOR_ROOM)
    exit_code = gamedata.room_scene_code(gamedata.CORRIDOR_EXIT_ROOM)
    expected = model_exit_frame()
    failures = []
    for form in FORMS:
        found = first_request(program, open_base + form, exit_code, MAX_VBLANKS, HOLD_UP)
        if found is None:
            failures.append("%s: the player never reached the door within %d vblanks" % (form, MAX_VBLANKS))
        else:
            at, before = found
            print("%s: exit asked for at %d vblanks, room frame %d (model %d); one frame before: scene %08x"
                  % (form, at["vblanks"], at["game_frame"], expected, before["scene"]))
            if before["scene"] != room_code:
                failures.append("%s: the frame before the exit is not in the corridor (%08x)" % (form, before["scene"]))
            if abs(at["game_frame"] - expected) > 1:
                failures.append("%s: the exit came in room frame %d, the model gives %d" %
                                (form, at["game_frame"], expected))
        blocked = run_program(program, blocked_base + form, MAX_VBLANKS, HOLD_UP)
        if blocked["scene"] != room_code:
            failures.append("%s: with the middle triangle blocked the game still left the corridor (%08x)"
                            % (form, blocked["scene"]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the player reached the door in room frame %d (model) on every form; blocked, never" % expected)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
