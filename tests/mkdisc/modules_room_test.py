#!/usr/bin/env python3
"""End to end: the room module rooms on the ISO, with video-memory dumps.

  modules_room_test.py PROGRAM WORKDIR

Builds the module disc (tools/mkdisc, --rooms modules) into WORKDIR and runs
the headless program on its ISO with a control point at every field frame
and the video memory dumped at each (--dump-vram). A new game starts in the
entry room, which sends the game through the module rooms; each binds the
class directory tools/room_bindings.tsv gives it.

Room 272 (its display-area class at slot 15): the room uploads a picture
into the strip the class keeps and one into the upper half of the area it
parks, while the parking place holds other pixels. Its driver starts a
process of the class in room frame M272_KEEP_FRAME (phase 0), sends phase 1
in room frame M272_RESTORE_FRAME and starts a second process at once, then
leaves M272_LEAVE_FRAMES frames later. With the strip and the area as the
room's first stop shows them (the strip its picture, the area's upper half
its picture), checks:
- up to the first start, the parking place differs from the area;
- from the first start on, the parking place holds the area, byte for byte,
  and the strip and the area are as they were;
- after the second start, to the room's last frame, the strip and the area
  are back as they were, byte for byte (phase 1 writes the kept strip over
  the strip and the parked copy over the area), and the parking place keeps
  the copy; the frame of the second start waits two more vertical blanks
  than the frames around it (the class waits for the display before it
  shows the frame again).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import gamedata  # noqa: E402
from headless_run import build_disc, headless_env, program_run_setup, run_with_stops  # noqa: E402

FORM = ".iso"
VRAM_W, VRAM_H = 1024, 512
# Field frames of the run: the entry room and the load of room 272 first.
RUN_FRAMES = gamedata.M272_RESTORE_FRAME + gamedata.M272_LEAVE_FRAMES + 16


def rectangle(vram, rect):
    x, y, w, h = rect
    return vram[y:y + h, x:x + w].copy()


def picture(x, y):
    """The room's upload whose corner is (x, y), as 16-bit pixels."""
    for px, py, w, h, words in gamedata.m272_pictures():
        if (px, py) == (x, y):
            return np.array(words, dtype=np.uint16).reshape(h, w)
    raise SystemExit("no picture of room 272 at (%d, %d)" % (x, y))


def run(program, disc, work):
    """(state, (strip, area, parked) or None outside room 272) of every stop."""
    dump = os.path.join(work, "m272.vram")
    room = gamedata.room_scene_code(gamedata.M272_ROOM)

    def at_stop(state):
        if state["scene"] != room:
            return None
        with open(dump, "rb") as fh:
            vram = np.frombuffer(fh.read(), dtype="<u2", count=VRAM_W * VRAM_H).reshape(VRAM_H, VRAM_W)
        return tuple(rectangle(vram, r) for r in (gamedata.M272_STRIP, gamedata.M272_AREA, gamedata.M272_PARKED))

    blanks = [2 * (k + 1) for k in range(RUN_FRAMES)]
    return run_with_stops([program, "--headless", "--disc", disc, "--dump-vram", dump], headless_env(work, "m272"),
                          blanks, at_stop, timeout=300)


def same(a, b):
    return a.shape == b.shape and np.array_equal(a, b)


def room_stops(stops, scene):
    """The stops of the room's own frames: from its frame 0 to the last one
    before it asks for another scene (a frame that waits on the display
    more than once shows more than one stop)."""
    first = next((k for k, (state, _) in enumerate(stops) if state["scene"] == scene and state["game_frame"] == 0),
                 None)
    if first is None:
        return []
    room = []
    for state, areas in stops[first:]:
        if state["scene"] != scene:
            break
        room.append((state, areas))
    return room


def check_m272(stops):
    room = room_stops(stops, gamedata.room_scene_code(gamedata.M272_ROOM))
    if not room:
        return ["room 272 never ran its first frame"]
    strip, area, _ = room[0][1]
    top = picture(*gamedata.M272_AREA[:2])
    if not same(strip, picture(*gamedata.M272_STRIP[:2])) or not same(area[:top.shape[0]], top):
        return ["room 272's first frame does not show the room's pictures in the strip and the area"]
    failures = []
    last = room[-1][0]["game_frame"]
    if last <= gamedata.M272_RESTORE_FRAME:
        failures.append("room 272 ended in room frame %d, before the second start had shown" % last)
    for state, (s, a, p) in room:
        k = state["game_frame"]
        where = "room frame %d (vblank %d)" % (k, state["vblanks"])
        if not same(s, strip):
            failures.append("%s: the strip is not as the room showed it" % where)
        if not same(a, area):
            failures.append("%s: the area is not as the room showed it" % where)
        if k < gamedata.M272_KEEP_FRAME and same(p, area):
            failures.append("%s: the parking place holds the area before the class parked it" % where)
        if k >= gamedata.M272_KEEP_FRAME and not same(p, area):
            failures.append("%s: the parking place does not hold the area's copy" % where)
        if failures:
            break
    # Vertical blanks of each room frame, from the frame's last stop to the
    # next frame's: 2, but 4 in the frame of the second start.
    ends = {}
    for state, _ in room:
        ends[state["game_frame"]] = state["vblanks"]
    blanks = {k: ends[k] - ends[k - 1] for k in ends if k - 1 in ends}
    long_frames = {k: v for k, v in blanks.items() if v != 2}
    if long_frames != {gamedata.M272_RESTORE_FRAME: 4}:
        failures.append("room 272's frames other than two blanks long: %s; only the second start's frame %d, four "
                        "blanks long, was expected" % (long_frames, gamedata.M272_RESTORE_FRAME))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "modules")
    stops = run(program, base + FORM, work)
    failures = check_m272(stops)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room 272 kept its strip, parked its area and put both back byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
