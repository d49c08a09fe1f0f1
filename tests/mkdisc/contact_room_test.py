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
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MKDISC = os.path.join(ROOT, "tools", "mkdisc", "mkdisc.py")
sys.path.insert(0, os.path.dirname(MKDISC))

import gamedata  # noqa: E402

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


def run_program(program, disc, vblanks):
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1")
    out = subprocess.run([program, "--headless", "--frame-limit", str(vblanks), "--disc", disc],
                         env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("%s stopped with %d at %d vblanks:\n%s" % (program, out.returncode, vblanks, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit:
        raise SystemExit("no state line at %d vblanks:\n%s" % (vblanks, out.stdout))
    return limit[-1]


def first_exit(program, disc, exit_code):
    """The state line at the first (even) limit at which the exit room is asked for."""
    if run_program(program, disc, MAX_VBLANKS)["scene"] != exit_code:
        raise SystemExit("%s: the game never asked for the exit room within %d vblanks" % (disc, MAX_VBLANKS))
    low, high = 0, MAX_VBLANKS // 2  # in field frames of two vblanks
    while high - low > 1:
        mid = (low + high) // 2
        if run_program(program, disc, 2 * mid)["scene"] == exit_code:
            high = mid
        else:
            low = mid
    return run_program(program, disc, 2 * high), run_program(program, disc, 2 * high - 2)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    program, work = argv[1], argv[2]
    if not os.access(program, os.X_OK):
        raise SystemExit("no program at %s" % program)
    shutil.rmtree(work, ignore_errors=True)
    built = subprocess.run([sys.executable, MKDISC, "--disc", "1", "--out", work, "--rooms", "contact"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    base = built.stdout.strip().splitlines()[-1]
    room_code = gamedata.room_scene_code(gamedata.CONTACT_ROOM)
    exit_code = gamedata.room_scene_code(gamedata.CONTACT_EXIT_ROOM)
    failures = []
    for form in (".iso", ".cue", ".chd"):
        at, before = first_exit(program, base + form, exit_code)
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
