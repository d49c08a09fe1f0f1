"""Where an effect may change video memory: a run that keeps its video
memory (--dump-vram) over a room's first frames, the same stop of a run on
the effect-free twin disc, the screen boxes a world region of the modelled
room projects to through the room's fixed view, and the comparison of the
two dumps, allowed to differ only inside given boxes of both draw buffers.

The caller imports numpy itself (headless_run.numpy_or_system_python) before
this module, so that a run without numpy is started again under the system
interpreter first.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import numpy as np  # noqa: E402
from headless_run import build_disc, headless_env, run_with_stops, run_with_vram_stops  # noqa: E402

FORM = ".cue"

# Video memory: 1024 x 512 halfwords; the two draw buffers, 320 x 224, one
# above the other from (0, 0).
VRAM_W, VRAM_H = 1024, 512
SCREEN_W, SCREEN_H = 320, 224
MARGIN = 3


def run_keeping_vram(program, disc, work, name, frames, scene, last):
    """A headless run of the disc's CUE with a control point at each of its
    first `frames` field frames: [(state, video memory or None)], the video
    memory kept for the frames of scene `scene` up to its frame `last`."""
    dump = os.path.join(work, name + ".vram")

    def keep_vram(state):
        if state["scene"] != scene or state["game_frame"] > last:
            return None
        with open(dump, "rb") as fh:
            return fh.read()

    command = [program, "--headless", "--disc", disc + FORM, "--dump-vram", dump]
    return run_with_stops(command, headless_env(work, FORM[1:]), [2 * (k + 1) for k in range(frames)], keep_vram)


def quiet_twin_vram(program, work, rooms, index, scene, frame):
    """The video memory of a run on the effect-free twin disc `rooms` at the
    stop of state `index` of run_keeping_vram's run, which must be frame
    `frame` of scene `scene` there too: (video memory, None) or (None, the
    failure)."""
    quiet = build_disc(os.path.join(work, "quiet"), rooms)
    # A run stops at least twice: its control point comes before the limit.
    state, vram = run_with_vram_stops(program, quiet + FORM, work, "quiet", [2 * index, 2 * (index + 1)])[-1]
    if state["scene"] != scene or state["game_frame"] != frame:
        return None, ("the quiet run's stop is in scene %08x frame %d, not scene %08x frame %d"
                      % (state["scene"], state["game_frame"], scene, frame))
    return vram, None


def screen_box(centre, radius):
    """(x0, y0, x1, y1), end exclusive, of a sphere's outline through the
    room's view (the modelled room's fixed camera: its screen offset is the
    screen centre)."""
    view = gamedata.MODEL_ROOM_VIEW
    x, y, z = [sum(view.rotation[i][k] * centre[k] for k in range(3)) / 4096 + view.translation[i]
               for i in range(3)]
    if z - radius < 64:
        return (0, 0, SCREEN_W, SCREEN_H)

    def tangents(c):
        root = radius * (c * c + z * z - radius * radius) ** 0.5
        return (c * z - root) / (z * z - radius * radius), (c * z + root) / (z * z - radius * radius)

    (tx0, tx1), (ty0, ty1) = tangents(x), tangents(y)
    ox, oy = SCREEN_W // 2, SCREEN_H // 2
    box = (int(ox + view.h * tx0) - MARGIN, int(oy + view.h * ty0) - MARGIN,
           int(ox + view.h * tx1) + MARGIN + 2, int(oy + view.h * ty1) + MARGIN + 2)
    return (max(box[0], 0), max(box[1], 0), min(box[2], SCREEN_W), min(box[3], SCREEN_H))


def box_text(box):
    """A box as its corners, both inclusive."""
    return "(%d, %d)-(%d, %d)" % (box[0], box[1], box[2] - 1, box[3] - 1)


def differences(vram, quiet_vram, boxes):
    """How two dumps differ: (changed, outside), each None when no halfword
    differs (there, or outside `boxes` in both draw buffers) and otherwise
    (count, inclusive bounds text)."""
    a = np.frombuffer(vram, dtype="<u2").reshape(VRAM_H, VRAM_W)
    b = np.frombuffer(quiet_vram, dtype="<u2").reshape(VRAM_H, VRAM_W)
    changed = a != b
    allowed = np.zeros_like(changed)
    for box in boxes:
        for top in (0, SCREEN_H):
            allowed[top + box[1]:top + box[3], box[0]:box[2]] = True

    def summary(mask):
        if not mask.any():
            return None
        ys, xs = np.nonzero(mask)
        return int(mask.sum()), "(%d, %d)-(%d, %d)" % (xs.min(), ys.min(), xs.max(), ys.max())

    return summary(changed), summary(changed & ~allowed)


def screen_box_of_points(points, half):
    """(x0, y0, x1, y1), end exclusive, of what sprites facing the view, of
    half size `half` in view units, draw at the points of a convex world
    region whose corners are `points`, through the room's view (each bound
    of a sprite's projection is a ratio of linear functions of its point,
    so the corners bound it)."""
    view = gamedata.MODEL_ROOM_VIEW
    xs, ys = [], []
    for p in points:
        x, y, z = [sum(view.rotation[i][k] * p[k] for k in range(3)) / 4096 + view.translation[i] for i in range(3)]
        if z < 64:
            return (0, 0, SCREEN_W, SCREEN_H)
        xs += [SCREEN_W // 2 + view.h * (x - half) / z, SCREEN_W // 2 + view.h * (x + half) / z]
        ys += [SCREEN_H // 2 + view.h * (y - half) / z, SCREEN_H // 2 + view.h * (y + half) / z]
    box = (int(min(xs)) - MARGIN, int(min(ys)) - MARGIN, int(max(xs)) + MARGIN + 2, int(max(ys)) + MARGIN + 2)
    return (max(box[0], 0), max(box[1], 0), min(box[2], SCREEN_W), min(box[3], SCREEN_H))
