#!/usr/bin/env python3
"""End to end: the player's battle action glints (classes 108-113), started
by a field script, show on screen only where their sizes and anchors let
them.

  glints_room_test.py PROGRAM WORKDIR

Builds the glints disc (the effects room whose player script starts classes
108 to 113 one every 120 frames, each with the op-0 send) and the quiet
effects disc into WORKDIR and runs the program headless on both ISO images
side by side, stopping ten frames after every start (as the effects room's
test does, see effects_room_test.py) with a video-memory dump (--dump-vram)
at every stop. The displayed buffer of the glints run may differ from the
quiet run's only inside the box Python projects from the glint's world bound
(joined with the cross flash's, which runs on: no stop word is set in this
room), and every glint must draw something.

The player stands at the world origin with a model of no parts: every joint
the glints read (6, 8, 19, 21, 25, 26) is the origin without a turn, and so
are the player's model position and target point.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "gte_diff")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import concurrent.futures  # noqa: E402

import effects_room_test as effects_room  # noqa: E402
import gamedata  # noqa: E402
from effects_room_test import O, drift, quad, up  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, run_with_stops, headless_env  # noqa: E402

T = effects_room.SHOW_AFTER
OP_START, OP_SEND, OP_PLACE = effects_room.OP_START, effects_room.OP_SEND, effects_room.OP_PLACE

# Where each glint may draw in its first T frames (world spheres, as in the
# effects room's test). The tasks start two frames after the class.
EXTENTS = {
    # Ring burst, gathering: two fans of radius 500 and 700 turned in the view plane at the player's
    # model position; the drift glows start only at frame 24.
    108: [(O, 700 + 16)],
    # Cross flash: glows at joints 6 and 19 (scale <= 4096); trails between the tip offsets, 400
    # up at most; hand embers 0 to 511 deep, 16 a frame (gravity 1) for T steps, shapes 1.5 x rsin
    # tall; rising embers 32 up, 12 a frame, jittering 4; floor shadows of 3 x rsin.
    109: [(O, 511 + drift(16 + T, T) + quad(32, 12288)), (up(200), 400 + quad(32, 4096))],
    # Glint and spin bursts at the target point: the 64-texel glints scatter 64 per axis and fly at
    # 95 per axis (127/128 kept), scale <= 8192 + 2 x 4096; the ring band 1700 x (2048 + rsin(32
    # T)); the spin quads 2200 long and 1900 wide from the glint origin; sliver rings 2200 about
    # points 64 across and 47 deep.
    110: [(O, 111 + drift(165, T, 127 / 128) + quad(64, 16384)), (O, 2400 + 16)],
}
# The link, the plain and the sine trail add sprites at the player's joints (the origin) well
# inside the bursts' bound.
for _glint in (111, 112, 113):
    EXTENTS[_glint] = EXTENTS[110] + [(O, quad(32, 8192))]
# The cross flash is never stopped here: it draws at every later stop.
LATE = {109: EXTENTS[109]}


def starts_of(events):
    """[(frame, class, slot variable)] of the script's starts; each start of
    the glints is followed at once by the op-0 send with no values."""
    starts, failures = [], []
    for frame in sorted(events):
        for opcode, operands in events[frame]:
            if opcode == OP_START:
                (_, glint), (mode, variable) = operands
                if mode != effects_room.MODE_VARIABLE:
                    failures.append("frame %d: the start of %d answers into mode %d" % (frame, glint, mode))
                starts.append((frame, glint, variable))
            elif opcode == OP_SEND:
                values = [v for _, v in operands[1:]]
                if not starts or starts[-1][0] != frame or values != [0, 0, 0, 0]:
                    failures.append("frame %d: the send %r is not the op-0 send of the last start" % (
                        frame, operands))
            elif opcode != OP_PLACE:
                failures.append("frame %d: the player's script runs opcode %d" % (frame, opcode))
    if [g for _, g, _ in starts] != list(gamedata.GLINTS):
        failures.append("the script starts %r, not classes 108-113 in order" % ([g for _, g, _ in starts],))
    spacing = [b[0] - a[0] for a, b in zip(starts, starts[1:])]
    if any(s != gamedata.EFFECTS_SPACING for s in spacing):
        failures.append("the starts are %r frames apart, not %d" % (spacing, gamedata.EFFECTS_SPACING))
    return starts, failures


def displayed(vram, state, where):
    """The displayed buffer of a video-memory dump (height x width, 16-bit)."""
    d = state["display"]
    if (d["w"], d["h"]) != (effects_room.SCREEN_W, effects_room.SCREEN_H):
        raise SystemExit("%s: the display is %d x %d, not %d x %d" % (
            where, d["w"], d["h"], effects_room.SCREEN_W, effects_room.SCREEN_H))
    return vram[d["y"]:d["y"] + d["h"], d["x"]:d["x"] + d["w"]]


def run(program, disc, work, name, blanks):
    dump = os.path.join(work, name + ".vram")

    def read_vram(_):
        with open(dump, "rb") as fh:
            return np.frombuffer(fh.read(), dtype="<u2").reshape(512, 1024).copy()

    return run_with_stops([program, "--headless", "--disc", disc, "--dump-vram", dump], headless_env(work, name),
                          blanks, read_vram, timeout=300)


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    bases = {what: build_disc(os.path.join(work, what), what) for what in ("glints", "effects-quiet")}
    frames = gamedata.effects_start_frame(len(gamedata.GLINTS)) + T + 3
    starts, failures = starts_of(effects_room.read_disc(bases["glints"], "glints", frames))
    if failures:
        raise SystemExit("\n".join(failures))
    stops = [start + T + 2 for start, _, _ in starts]
    blanks = [effects_room.FIRST_BLANK + 2 * f for f in stops]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        futures = {what: pool.submit(run, program, bases[what] + FORMS[0], work, what, blanks)
                   for what in ("glints", "effects-quiet")}
        results = {what: future.result() for what, future in futures.items()}
    shown, hidden, late = [], [], []
    for k, (start, glint, variable) in enumerate(starts):
        frame = stops[k]
        quiet_state, quiet_vram = results["effects-quiet"][k]
        state, vram = results["glints"][k]
        where = "glint %d, frame %d" % (glint, frame)
        failures += effects_room.check_state(quiet_state, frame, None, "quiet run, frame %d" % frame)
        failures += effects_room.check_state(state, frame, variable, where)
        changed = displayed(vram, state, where) != displayed(quiet_vram, quiet_state, "quiet " + where)
        allowed = effects_room.mask_of(EXTENTS[glint] + late)
        late += LATE.get(glint, [])
        outside = changed & ~allowed
        if outside.any():
            ys, xs = np.nonzero(outside)
            failures.append("%s: %d pixels differ from the quiet room outside the glint's box, within "
                            "(%d, %d)-(%d, %d)" % (where, int(outside.sum()), xs.min(), ys.min(), xs.max(), ys.max()))
        (shown if changed.any() else hidden).append(glint)
        ys, xs = np.nonzero(changed)
        bound = np.nonzero(allowed)
        print("%s: %d pixels changed%s; bound (%d, %d)-(%d, %d)" % (
            where, int(changed.sum()),
            " within (%d, %d)-(%d, %d)" % (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else "",
            bound[1].min(), bound[0].min(), bound[1].max(), bound[0].max()))
    if hidden:
        failures.append("glints %s draw nothing %d frames after their start" % (", ".join(map(str, hidden)), T))
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d: every glint draws inside its bound" % gamedata.EFFECTS_ROOM)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
