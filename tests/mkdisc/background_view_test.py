#!/usr/bin/env python3
"""End to end: room 430's background, drawn by the headless program, equals
the picture background_ref.py computes on its own, frame for frame.

  background_view_test.py PROGRAM WORKDIR

Builds the demo disc into WORKDIR and runs the program (LUMO_HEADLESS=1,
LUMO_AUDIO_CLOCK=video, a fresh configuration home) on its ISO, BIN/CUE and
CHD, stopping at control points inside room 430 and dumping video memory at
each. At a stop in room frame F the draw buffer the state line names holds
frame F-2 and the other one frame F-1, so the stops cover:
  - frames 12 and 13: the room-start fade (room 431 leaves cutting to black);
  - frames 15 and 16: the fade's last frame and the eased camera scroll's first;
  - frames 21 and 22: the scroll under way, the group animation between slots;
  - frames 24 and 25: before and in the frame the clouds are hidden and the
    parallax band placed;
  - frames 27 and 28: the clouds still hidden, then shown again where their
    scrolling has taken them meanwhile;
  - frames 21 and 22 again on the room's second visit (the room restarts).
Before the pictures are compared, the test checks that the disc carries the
room's geometry as gamedata.py describes it, that video memory holds the
room's texture page exactly as the disc carries it wherever a tile reads, and
that the room has no player and no modelled actor. Each draw area must equal
the reference's picture bit for bit, and the three forms must give the same
dumps.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import background_ref  # noqa: E402
import disc_checks  # noqa: E402
import gamedata  # noqa: E402
import geometry  # noqa: E402
import vram_compare  # noqa: E402
from headless_run import FORMS, LEAVE_TITLE_BLANKS, build_disc, program_run_setup, run_with_vram_stops  # noqa: E402

ROOM, OTHER_ROOM = gamedata.BACKGROUND_ROOM, gamedata.BACKGROUND_EXIT_ROOM
# A new game runs room 431's frame 0 at vertical blank 4; the rooms alternate
# every 31 frames of two blanks, so room 430's frame f runs at blanks 66 + 2f
# and 67 + 2f on its first visit and 124 blanks later on its second.
VISIT_BLANKS = (66 + LEAVE_TITLE_BLANKS, 190 + LEAVE_TITLE_BLANKS)
STOPS = ((0, 14), (0, 17), (0, 23), (0, 26), (0, 29), (1, 23))  # (visit, room frame)
VISITS = 2
DRAW_AREAS = ((0, 0), (0, background_ref.SCREEN_H))  # draw buffers 0 and 1
ACTOR_NO_MODEL = 0x40
# Fewer lit pixels than this in a reference picture: the room no longer shows
# enough of its background for the comparison to mean much.
MIN_LIT_PIXELS = 20000


def stop_blank(visit, frame):
    return VISIT_BLANKS[visit] + 2 * frame


# ---- the program --------------------------------------------------------------

def run(program, disc, work, name):
    """The state line and video-memory dump of every stop, in order."""
    return run_with_vram_stops(program, disc, work, name, [stop_blank(v, f) for v, f in STOPS])


def check_state(state, visit, frame, where):
    failures = []
    if state["scene"] != gamedata.room_scene_code(ROOM):
        failures.append("%s: scene %#x, not room %d" % (where, state["scene"], ROOM))
    if state["game_frame"] != frame:
        failures.append("%s: room frame %d, not %d" % (where, state["game_frame"], frame))
    actors = state.get("actors", [])
    if [a["type"] for a in actors] != [gamedata.DRIVER_TYPE] or not actors[0]["flags"] & ACTOR_NO_MODEL:
        failures.append("%s: the camera follows the world origin only without a player or a modelled actor: %r" % (
            where, [(a["type"], a["flags"]) for a in actors]))
    return failures


# ---- what the disc carries ---------------------------------------------------------

def room_block(m, number):
    start, counts = m.rooms[number - 1]
    first = start + (counts & 0xFF) + (counts >> 8 & 0xFFF)
    return m.image[first * disc_checks.SECTOR:(first + (counts >> 20)) * disc_checks.SECTOR]


def texture_page(m, block):
    """[(x, y, w, h, pixels)] of the room type's texture page: its CLUT block and its image."""
    room_type = block[disc_checks.le32(block, 4) + 3]
    tim = disc_checks.image_range(m, 43 + room_type)
    flags = disc_checks.le32(tim, 4)
    rectangles, at = [], 8
    for _ in range(2 if flags & 0x8 else 1):
        length = disc_checks.le32(tim, at)
        x, y, w, h = struct.unpack_from("<4H", tim, at + 4)
        pixels = np.frombuffer(tim, dtype="<u2", count=w * h, offset=at + 12).reshape(h, w)
        rectangles.append((x, y, w, h, pixels))
        at += length
    return rectangles


def inside(rect, rectangles):
    x, y, w, h = rect
    return any(rx <= x and x + w <= rx + rw and ry <= y and y + h <= ry + rh for rx, ry, rw, rh, _ in rectangles)


def read_disc(base):
    code, m = disc_checks.mount_check(disc_checks.IsoImage(open(base + ".iso", "rb").read()).lookup)
    if code != 0:
        raise SystemExit("the demo disc does not mount (%d)" % code)
    block, other = room_block(m, ROOM), room_block(m, OTHER_ROOM)
    description = gamedata.background_geometry()
    if disc_checks.listed(block, disc_checks.ROOM_BLOCK_GEOMETRY) != geometry.build(description):
        raise SystemExit("room %d's geometry on the disc is not the one gamedata.py describes" % ROOM)
    page = texture_page(m, block)
    outside = [r for r in background_ref.sampled_rectangles(description) if not inside(r, page)]
    if outside:
        raise SystemExit("tiles read video memory outside the room's texture page: %r" % outside[:3])
    return description, disc_checks.driver_script(block, gamedata.DRIVER_TYPE), disc_checks.driver_script(other, gamedata.DRIVER_TYPE), page


# ---- the reference ------------------------------------------------------------------

def reference_frames(description, script, other_script, widescreen=False):
    """{(visit, frame): packets} of room 430's visits, the tint carried from
    room 431 before each."""
    frames = gamedata.ROOM_STAY_FRAMES + 1
    timeline, leaves = background_ref.script_timeline(script, frames)
    other, other_leaves = background_ref.script_timeline(other_script, frames)
    if leaves != gamedata.ROOM_STAY_FRAMES or other_leaves != gamedata.ROOM_STAY_FRAMES:
        raise SystemExit("the demo rooms no longer leave in frame %d (%r, %r)" % (
            gamedata.ROOM_STAY_FRAMES, leaves, other_leaves))
    tint = background_ref.Tint()
    out = {}
    for visit in range(VISITS):
        background_ref.run_tint_only(tint, other, other_leaves)
        room = background_ref.Room(description, timeline, tint, widescreen)
        for frame in range(leaves + 1):
            out[(visit, frame)] = room.run_frame()
    # The pictures are drawn once per frame number below: every visit must
    # start from the same state.
    if any(out[(visit, frame)] != out[(0, frame)] for visit in range(1, VISITS) for frame in range(leaves + 1)):
        raise SystemExit("the reference's room %d does not restart alike on every visit" % ROOM)
    return out


# ---- the checks ------------------------------------------------------------------

def check_reference(pictures):
    """The compared pictures must show the background, and differ from frame to frame."""
    failures = []
    seen = {}
    for (area, frame), picture in sorted(pictures.items()):
        lit = int(np.count_nonzero(picture))
        if lit < MIN_LIT_PIXELS:
            failures.append("the reference's frame %d lights %d pixels: too few to test" % (frame, lit))
        seen.setdefault(picture.tobytes(), set()).add(frame)
    same = [sorted(frames) for frames in seen.values() if len(frames) > 1]
    if same:
        failures.append("the reference draws frames %r alike: they test nothing more" % same)
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "demo")
    description, script, other_script, page = read_disc(base)
    packets = reference_frames(description, script, other_script)
    failures, dumps, pictures = [], {}, {}
    for form in FORMS:
        for (visit, frame), (state, dump) in zip(STOPS, run(program, base + form, work, form[1:])):
            where = "%s, visit %d, stop in frame %d" % (form, visit + 1, frame)
            failures += check_state(state, visit, frame, where)
            vram = np.frombuffer(dump, dtype="<u2").reshape(512, 1024)
            failures += vram_compare.region_failures(vram, page, "texture-page", where)
            failures += vram_compare.draw_area_failures(
                vram, DRAW_AREAS, (background_ref.SCREEN_W, background_ref.SCREEN_H), state["draw_slot"], frame,
                pictures, lambda area, shown: background_ref.draw(vram, area, packets[(visit, shown)]), where)
            dumps[(form, visit, frame)] = dump
    for visit, frame in STOPS:
        for form in FORMS[1:]:
            if dumps[(form, visit, frame)] != dumps[(FORMS[0], visit, frame)]:
                failures.append("%s, visit %d, stop in frame %d: the dump differs from %s's" % (
                    form, visit + 1, frame, FORMS[0]))
    failures += check_reference(pictures)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d's background is drawn as the reference draws it at %d stops on every form" % (ROOM, len(STOPS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
