#!/usr/bin/env python3
"""End to end: two actors walk into each other and their contact threads move
the game to the next room, on every disc form.

  contact_room_test.py PROGRAM WORKDIR

Builds the contact disc (tools/mkdisc, --rooms contact) into WORKDIR, then runs
the headless program on its ISO, BIN/CUE and CHD. The program prints one state
line when its frame limit ends the run; the test finds the first limit at
which the game has asked for the exit room and checks the room frame at that
point against the one the walking speed gives. A builder failure, a missing
program or a run that never leaves the room fails the test.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, first_request  # noqa: E402

# Actors without a model walk 5 units a frame (speed factor 5.0, scale 1.0).
WALK_UNITS_PER_FRAME = 5
# The walkers start, name their contact entry and take their first step in the
# room's first frame, which the state line counts as frame 0; they arrive
# together in the frame that covers the last 5 units, where the end-of-frame
# contact pass starts both contact threads. Those run in the next frame, and
# the driver, after them in the actor list, reads 2 in that same frame.
ARRIVAL_FRAME = gamedata.CONTACT_START_DISTANCE // WALK_UNITS_PER_FRAME - 1
EXIT_FRAME = ARRIVAL_FRAME + 1
# Vertical blanks: two per field frame; the search stays below this bound.
MAX_VBLANKS = 2000


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "contact")
    room_code = gamedata.room_scene_code(gamedata.CONTACT_ROOM)
    exit_code = gamedata.room_scene_code(gamedata.CONTACT_EXIT_ROOM)
    failures = []
    for form in FORMS:
        found = first_request(program, base + form, exit_code, MAX_VBLANKS)
        if found is None:
            failures.append("%s: the game never asked for the exit room within %d vblanks" % (form, MAX_VBLANKS))
            continue
        at, before = found
        print("%s: exit asked for at %d vblanks, room frame %d; one frame before: scene %08x, frame %d"
              % (form, at["vblanks"], at["game_frame"], before["scene"], before["game_frame"]))
        if before["scene"] != room_code:
            failures.append("%s: the frame before the exit is not in the contact room (%08x)" % (form, before["scene"]))
        if at["game_frame"] != EXIT_FRAME:
            failures.append("%s: the exit came in room frame %d, not %d" % (form, at["game_frame"], EXIT_FRAME))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the contact room sent the game on in room frame %d on every form" % EXIT_FRAME)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
