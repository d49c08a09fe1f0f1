#!/usr/bin/env python3
"""End to end: the demo room's modelled actor, drawn by the headless program,
equals a picture computed here on its own.

  model_view_test.py PROGRAM WORKDIR

Builds the demo disc into WORKDIR and runs the program (LUMO_HEADLESS=1,
LUMO_AUDIO_CLOCK=video, a fresh configuration home) on its ISO, BIN/CUE and
CHD up to a frame limit in room 431, on the first visit and again after the
game has been to room 430 and back, dumping video memory at the limit.

The reference builds the same picture from the model and animation the disc
carries and the room's view record, with the coprocessor model of
tests/gte_diff/gte_ref.py doing every product the geometry unit does:
  - colours: lit once at spawn in the rest pose (the mirrored rest matrix
    times the animation's pose), shade 128, light levels 24 from above and
    12 from below, light tint (255, 255, 255), into both draw buffers; the
    per-frame control never relights an instance it has already seen, so
    both buffers keep them (tests/render/model_lighting_ref.py);
  - geometry: model matrix from the actor (turned 0, scale 4096, at the
    origin) times the pose, world matrices by the command list, view x world
    per part, RTPT of whole vertex triples with the screen offset (160, 112)
    (tests/render/model_transform_ref.py);
  - primitives: NCLIP of corners 0-2 below 1 culls; a quad is linked at
    ordering-table entry (sum of four depths) >> 4, a triangle at
    (sum / 3) >> 2, at the head of the entry; the table is drawn from its
    last entry to its first;
  - drawing: tests/raster_diff/ref_raster.py over the dump with the draw
    buffer's area cleared to black (its draw environment clears it before
    every frame), dithering on, the area's offset;
  - no ground shadow: the actor's shadow is drawn through the colour table
    the field resources upload after the title, which the demo disc leaves
    transparent, so the dump's table must be all zero.
Both draw buffers (each holds one of the last two frames, the same pose) must
equal that picture pixel for pixel, the drawn pixels must be many and reach
exactly from the reference's leftmost and topmost corner, at least one
primitive must be culled, and the three forms must give the same dumps.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "gte_diff"), ("tests", "render"),
            ("tests", "raster_diff")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import gamedata  # noqa: E402
import gte_ref  # noqa: E402
import model as model_writer  # noqa: E402
import model_lighting_ref  # noqa: E402
import model_transform_ref  # noqa: E402
import ref_raster  # noqa: E402
from headless_run import FORMS, after_title, build_disc, program_run_setup, title_command  # noqa: E402

# Frame limits inside room 431: the first visit, and the second one after the
# game has gone to room 430 and back (the rooms alternate every 31 field
# frames); each is some frames after the room's start, so both draw buffers
# hold a drawn frame. No screen tint is drawn in those frames: the first
# visit's stop (room frame 18, the buffers holding frames 16 and 17) comes
# after the room-start fade of frames 1 to 15, and the second visit has no
# such fade (room 430 does not leave under a black screen); room 431's own
# cut to black as it leaves is in its last frame, 30.
LIMITS = (40, 160)

SCREEN_W, SCREEN_H = 320, 224
# Draw environment N draws at (0, N x 224), cleared to black before each
# frame, dithering on.
DRAW_AREAS = ((0, 0), (0, SCREEN_H))
GTE_OFFSET = (160, 112)
OT_ENTRIES = 4096
# Opaque Gouraud polygon codes of the two untextured classes.
POLY_CODE = {0x24: 0x38, 0x1C: 0x30}
CORNERS = {0x34: 4, 0x28: 3, 0x24: 4, 0x1C: 3}
CLASS_ORDER = (0x34, 0x28, 0x24, 0x1C)

# The spawn lighting of an actor with an action running.
SHADE, LIGHT_POSITIVE_Y, LIGHT_NEGATIVE_Y = 128, 24, 12
LIGHT_TINT = (255, 255, 255)
FADE_COLOUR = 0x808080
REST_MATRIX = model_transform_ref.Mat([[-4096, 0, 0], [0, 4096, 0], [0, 0, 4096]], [0, 0, 0])
ACTOR_NO_MODEL = 0x40

# Fewer drawn pixels than this: the model is not (or hardly) drawn.
MIN_DRAWN_PIXELS = 4000

NCLIP = 0x0000006


# ---- the program --------------------------------------------------------------

def run(program, disc, limit, dump, home):
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)
    command = title_command([program, "--headless", "--disc", disc, "--frame-limit", str(limit), "--dump-vram", dump])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("%s on %s stopped with %d:\n%s" % (program, disc, out.returncode, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    states = [l for l in lines if l.get("event") == "frame_limit"]
    if not states:
        raise SystemExit("no state line at %d vblanks on %s:\n%s" % (limit, disc, out.stdout))
    with open(dump, "rb") as fh:
        data = fh.read()
    if len(data) != 1024 * 512 * 2:
        raise SystemExit("%s: the video-memory dump has %d bytes" % (dump, len(data)))
    return after_title(states[-1], disc), data


def check_state(state, where):
    """The room and the actor the reference assumes."""
    failures = []
    if state["scene"] != gamedata.room_scene_code(431):
        failures.append("%s: scene %#x, not room 431" % (where, state["scene"]))
    actors = [a for a in state.get("actors", []) if a["type"] == gamedata.MODEL_ACTOR_TYPE]
    if len(actors) != 1:
        return failures + ["%s: %d actors of the modelled type" % (where, len(actors))]
    a = actors[0]
    if a["flags"] & ACTOR_NO_MODEL:
        failures.append("%s: the modelled actor has no model (flags %#x)" % (where, a["flags"]))
    if a["position"] != [0, 0, 0] or a["yaw"] != 0 or a["contact"]["scale"] != 4096:
        failures.append("%s: the actor is not at the origin, unturned, at scale 4096: %r" % (
            where, (a["position"], a["yaw"], a["contact"]["scale"])))
    if state["display"]["w"] != SCREEN_W or state["display"]["h"] != SCREEN_H:
        failures.append("%s: display %r" % (where, state["display"]))
    return failures


# ---- the reference ------------------------------------------------------------

def quarter_turn_rotation(angles):
    """The local rotation of a bone turned about one axis by a multiple of a
    quarter turn (4096 = a whole turn), where sine and cosine are exact."""
    turned = [(axis, a) for axis, a in enumerate(angles) if a % 4096 != 0]
    assert len(turned) <= 1 and all(a % 1024 == 0 for _, a in turned), \
        "the reference poses bones about one axis by quarter turns only: %r" % (angles,)
    if not turned:
        return [[4096, 0, 0], [0, 4096, 0], [0, 0, 4096]]
    axis, a = turned[0]
    quarter = (a // 1024) % 4
    s, c = (0, 4096, 0, -4096)[quarter], (4096, 0, -4096, 0)[quarter]
    if axis == 0:
        return [[4096, 0, 0], [0, c, -s], [0, s, c]]
    if axis == 1:
        return [[c, 0, s], [0, 4096, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 4096]]


def pose(animation):
    """The local matrices of the animation's pose (the same in every frame)."""
    frames = [model_writer.decode_frame(animation, f) for f in range(gamedata.MODEL_ACTOR_FRAMES)]
    assert all(f == frames[0] for f in frames), "the actor's animation must pose every frame the same"
    locals_ = []
    for b, angles in enumerate(frames[0]["bones"]):
        t = list(frames[0]["root"]) if b == 0 else [0, 0, 0]
        locals_.append({"r": quarter_turn_rotation(angles), "t": t})
    return locals_


def transform(desc, model_matrix, locals_, view):
    """World matrices and screen records (packed word, depth) of every
    projected vertex, from the transform reference."""
    case = {"model": desc, "model_matrix": {"r": model_matrix.r, "t": model_matrix.t}, "locals": locals_,
            "view": {"r": [list(r) for r in view.rotation], "t": list(view.translation)},
            "h": view.h, "ofx": GTE_OFFSET[0], "ofy": GTE_OFFSET[1], "table_index": 0}
    out = []
    model_transform_ref.run_case(0, case, out)
    world, screen = {}, {}
    for line in out:
        fields = line.split()
        if fields[1] == "world":
            values = [int(v) for v in fields[3:]]
            world[int(fields[2])] = model_transform_ref.Mat([values[0:3], values[3:6], values[6:9]], values[9:12])
        elif fields[1] == "screen":
            screen[int(fields[2])] = (int(fields[3]), int(fields[4]))
    return world, screen


def lit_colours(desc, rest_world):
    """The untextured colour of every vertex after the spawn lighting."""
    vertices = desc["vertices"]
    m = {"shade": SHADE, "pos": LIGHT_POSITIVE_Y, "neg": LIGHT_NEGATIVE_Y, "tint": list(LIGHT_TINT),
         "fade": FADE_COLOUR, "light": model_lighting_ref.STANDARD_LIGHT,
         "parts": [{"start": p["vertex_start"], "count": p["vertex_count"], "visible": p.get("visible", 1),
                    "rot": rest_world[i].r} for i, p in enumerate(desc["parts"])],
         "pads": [v[3] for v in vertices],
         "colours": [r | g << 8 | b << 16 | code << 24 for r, g, b, code in desc["colours"]]}
    return model_lighting_ref.console_expected([m])[0]["work"]


def descriptors(data, desc):
    """(class, corner vertex numbers) of every primitive, in the block's order."""
    layout = model_writer.model_layout(desc)
    counts = [int.from_bytes(data[8 + 2 * k:10 + 2 * k], "little") for k in range(4)]
    out, at = [], layout["descriptors"]
    for cls, count in zip(CLASS_ORDER, counts):
        for _ in range(count):
            kind = data[at + 3]
            corners = [int.from_bytes(data[at + 4 + 2 * k:at + 6 + 2 * k], "little") for k in range(4)]
            assert kind == 0, "the demo model must be opaque (class %#x kind %d)" % (cls, kind)
            assert cls in POLY_CODE, "the demo model must be untextured (class %#x)" % cls
            out.append((cls, corners[:CORNERS[cls]]))
            at += 12
    return out


def nclip(words):
    g = gte_ref.Gte(1)
    for k in range(3):
        g.data_write(12 + k, np.array([words[k]], dtype=np.int64))
    g.command(NCLIP)
    return int(gte_ref.s32(g.data_read(24))[0])


def ordering(prims, screen):
    """The linked primitives in drawing order, and how many were culled."""
    table = [[] for _ in range(OT_ENTRIES)]
    culled = 0
    for cls, corners in prims:
        words = [screen[v][0] for v in corners]
        if nclip(words) < 1:
            culled += 1
            continue
        depths = sum(screen[v][1] for v in corners)
        if len(corners) == 4:
            if depths >= 0x10000:
                continue
            entry = depths >> 4
        else:
            average = depths // 3
            if average >= 0x4000:
                continue
            entry = average >> 2
        table[entry].insert(0, (cls, corners))
    drawn = [p for entry in reversed(table) for p in entry]
    return drawn, culled


def reference_picture(dump, area, drawn, screen, colours):
    """The draw area as the reference draws it over the dump."""
    x0, y0 = area
    rast = ref_raster.Raster()
    rast.vram[:] = np.frombuffer(dump, dtype="<u2").reshape(512, 1024)
    rast.clear_image(x0, y0, SCREEN_W, SCREEN_H, 0, 0, 0)
    rast.texpage_mode(1 << 9)
    rast.area_start(x0, y0)
    rast.area_end(x0 + SCREEN_W - 1, y0 + SCREEN_H - 1)
    rast.offset(x0, y0)
    for cls, corners in drawn:
        words = []
        for k, v in enumerate(corners):
            colour = colours[v] & 0xFFFFFF
            words.append((POLY_CODE[cls] << 24 | colour) if k == 0 else colour)
            words.append(screen[v][0])
        assert rast.push_prim(words) == len(words)
    return rast.vram[y0:y0 + SCREEN_H, x0:x0 + SCREEN_W].copy()


def build_reference():
    desc = gamedata.actor_model_desc()
    data = model_writer.build_model(desc)
    if data != gamedata.actor_model():
        raise SystemExit("the demo model is not the one its description builds")
    locals_ = pose(gamedata.actor_idle_animation())
    view = gamedata.MODEL_ROOM_VIEW
    rest_world, _ = transform(desc, REST_MATRIX, locals_, view)
    identity = model_transform_ref.Mat([[4096, 0, 0], [0, 4096, 0], [0, 0, 4096]], [0, 0, 0])
    _, screen = transform(desc, identity, locals_, view)
    colours = lit_colours(desc, rest_world)
    drawn, culled = ordering(descriptors(data, desc), screen)
    return drawn, culled, screen, colours


# ---- the checks ------------------------------------------------------------------

def compare(dump, where, reference):
    drawn, culled, screen, colours = reference
    failures = []
    vram = np.frombuffer(dump, dtype="<u2").reshape(512, 1024)
    (tx, ty), entries = gamedata.SHADOW_CLUT_AT, gamedata.SHADOW_CLUT_ENTRIES
    shadow_table = vram[ty, tx:tx + entries]
    if shadow_table.any():
        failures.append("%s: %d entries of the shadow colour table at (%d, %d) are not transparent, first %#06x: "
                        "the actor's shadow, which the reference does not draw, shows" % (
                            where, np.count_nonzero(shadow_table), tx, ty, shadow_table[shadow_table != 0][0]))
    corners = [screen[v][0] for _, cs in drawn for v in cs]
    xs = [gte_ref.s16(w & 0xFFFF) for w in corners]
    ys = [gte_ref.s16(w >> 16) for w in corners]
    for area in DRAW_AREAS:
        x0, y0 = area
        want = reference_picture(dump, area, drawn, screen, colours)
        got = vram[y0:y0 + SCREEN_H, x0:x0 + SCREEN_W]
        name = "%s, draw area at y %d" % (where, y0)
        lit = np.argwhere(got != 0)
        if len(lit) < MIN_DRAWN_PIXELS:
            failures.append("%s: %d drawn pixels, fewer than %d: the model is not drawn" % (
                name, len(lit), MIN_DRAWN_PIXELS))
            continue
        wrong = np.argwhere(got != want)
        if len(wrong):
            y, x = wrong[0]
            failures.append("%s: %d pixels differ from the reference, first at (%d, %d): %#06x, not %#06x" % (
                name, len(wrong), x, y, got[y, x], want[y, x]))
        # The picture's top-left corner is a model vertex: the reference's
        # screen word puts it there.
        top, left = lit.min(axis=0)
        if (left, top) != (min(xs), min(ys)):
            failures.append("%s: the drawn pixels start at (%d, %d), the reference's corners at (%d, %d)" % (
                name, left, top, min(xs), min(ys)))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "demo")
    reference = build_reference()
    drawn, culled = reference[0], reference[1]
    failures = []
    if culled < 1 or len(drawn) < 3:
        failures.append("the reference culls %d and draws %d primitives: the model no longer tests culling "
                        "and overlap" % (culled, len(drawn)))
    dumps = {}
    for form in FORMS:
        for limit in LIMITS:
            where = "%s at %d vblanks" % (form, limit)
            home = os.path.join(work, "home-%s-%d" % (form[1:], limit))
            os.makedirs(home)
            state, dump = run(program, base + form, limit, os.path.join(work, "%s-%d.vram" % (form[1:], limit)),
                              home)
            failures += check_state(state, where)
            failures += compare(dump, where, reference)
            dumps[(form, limit)] = dump
    for limit in LIMITS:
        for form in FORMS[1:]:
            if dumps[(form, limit)] != dumps[(FORMS[0], limit)]:
                failures.append("%s at %d vblanks: the dump differs from %s's" % (form, limit, FORMS[0]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the modelled actor is drawn as the reference draws it (%d primitives, %d culled) on every form" % (
        len(drawn), culled))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
