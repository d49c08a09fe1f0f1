#!/usr/bin/env python3
"""End to end: every built-in effect, started by a field script, shows on
screen only where its size and anchor let it.

  effects_room_test.py PROGRAM WORKDIR

Builds the effects disc and its quiet twin into WORKDIR and runs the program
(LUMO_HEADLESS=1, LUMO_AUDIO_CLOCK=video, a fresh configuration home per run)
on the effects disc's ISO, BIN/CUE and CHD and on the quiet disc's ISO, the
four runs side by side. The player's script on the disc starts the object
classes 0-7 and the task programs 85-107 one after the other through the
script's process opcodes (106 starts a class owned by the player, 107 sends
to it); the test reads the starts from the script as the disc carries it.
Each run stops in room frame start + SHOW_AFTER + 1 of every effect and dumps
the rendered display, which then shows frame start + SHOW_AFTER (the draw
buffer the state line names holds the frame before).

The player stands at the world origin with a model of no parts, so its
position, joints, model position and target, and the burst classes' last
target point (they get no target list: variable 1 stays null, an empty list),
all lie at the origin; the floor is y 0. EXTENTS bounds each effect in the
world, conservatively, from the sizes its emitters and handlers draw with:
anchor offsets, ring and fan radii times their largest scale, sprite cells
times their largest scale, particle speeds times their lives. A sprite cell
of w texels at scale s (4096 = 1) spans 16 w s / 4096 world units, a
shape quad of extent e at scale s 120 e s / (16 x 4096) half-width. Each
sphere's bounding cube is projected through the room's view with the screen
offset the fixed camera gives (tests/gte_diff/gte_ref.py, RTPS); a corner too
near the camera makes the box the whole screen. The diamond outline of
program 101 is drawn in screen space: its bound is a pixel radius around the
projected target.

Checks:
  - the disc carries the room's geometry and a player script whose starts
    and sends are the ones gamedata.py describes;
  - every start answers a process slot (script variable EFFECTS_SLOT_VARIABLE);
  - at every stop the effects run's picture differs from the quiet run's
    only inside the effect's box joined with its predecessor's late box (an
    effect may outlive the spacing: programs 105 and 106 do);
  - the three forms give the same pictures byte for byte;
  - every effect's picture differs from the quiet one at all (reported as a
    separate failure, listing which effects show and which do not).
"""
import concurrent.futures
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "gte_diff")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import background_ref  # noqa: E402
import disc_checks  # noqa: E402
import effects  # noqa: E402
import gamedata  # noqa: E402
import geometry  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, run_with_frame_stops  # noqa: E402

ROOM = gamedata.EFFECTS_ROOM
PLAYER_TYPE = 0
# A new game runs the room's frame 0 at vertical blank 4, frame f at 4 + 2f.
FIRST_BLANK = 4
SHOW_AFTER = 10
SCREEN_W, SCREEN_H = background_ref.SCREEN_W, background_ref.SCREEN_H
RTPS = 0x00080001
OP_WAIT, OP_JUMP, OP_START, OP_SEND, OP_PLACE = 2, 0, 106, 107, 11
MODE_VARIABLE = 2
# Pixels around a projected box for the rasterizer's rounding.
MARGIN = 3
# A box corner nearer than this (view z) is taken as the whole screen.
NEAR_Z = 64

# The largest distance of any effect model's vertex from its origin: the
# models come from the disc's effect asset, only their placement is fixed.


def model_reach():
    reach = 0
    for _, data in effects.MODELS:
        counts = struct.unpack_from("<4H", data, 0)
        colour_at = struct.unpack_from("<H", data, 8)[0]
        vertex_at = effects.HEADER_BYTES + effects.TRI_BYTES * (counts[0] + counts[1]) + \
            effects.QUAD_BYTES * (counts[2] + counts[3])
        for at in range(vertex_at, colour_at, effects.VERTEX_BYTES):
            x, y, z = struct.unpack_from("<3h", data, at)
            reach = max(reach, int((x * x + y * y + z * z) ** 0.5) + 1)
    return reach


MODEL = model_reach()


def cell(texels, scale):
    """Half-span in world units of a glow sprite or billboard cell."""
    return 16 * texels * scale // 4096


def quad(extent, scale):
    """Half-span of shape 0 at that extent and scale."""
    return 60 * scale * extent // 16 // 4096


O = (0, 0, 0)


def up(h):
    return (0, -h, 0)


# effect: {"at": [(centre, radius) or ("screen", centre, pixels)], "late": [...]}: where the
# effect may draw in its first SHOW_AFTER frames, and where it may still draw once SHOW_AFTER
# frames of the next effect have passed (only for effects that live longer than the spacing).
EXTENTS = {
    # Glow classes: joint 19 (the origin); flare, point and halo offsets up to 300 (turned by the
    # identity joint); particles at speed <= 11 for 21 updates; flare layers 32 texels at 1168 (the
    # four-layer class moves their centre by 400 x 1168 / 4096); core and twin glows up to
    # 1068 + 60 x 14; ground glow and halo up to 548 + 120 x 14.
    0: {"at": [(O, 300 + 11 * 21 + cell(32, 548 + 120 * 14))]},
    1: {"at": [(O, 300 + 11 * 21 + cell(32, 1068 + 60 * 14))]},
    2: {"at": [(O, 300 + 11 * 21 + cell(32, 1168))]},
    3: {"at": [(O, 300 + 120 + 11 * 21 + cell(32, 1068 + 60 * 14))]},
    # Burst classes at the origin: displacement 100, cluster particles 25 x 7, spark rise 4 x 42,
    # billboards up to 524 + 8 x 84; ground glow 1548 + 60 x 11; spark pairs 25 x 8; rising spark
    # 100 + 8 x 15; timed sparks 40 + 768.
    4: {"at": [(O, 100 + 25 * 7 + 4 * 42 + cell(32, 1548))]},
    5: {"at": [(O, 100 + 25 * 8 + 8 * 15 + cell(32, 1548 + 60 * 11))]},
    6: {"at": [(O, 70 + cell(32, 768))]},
    # Point sprite (stun) on the player's position: streaks 100 + 10 x 49 up, 2 x (524 + 30 x 49)
    # tall; radial sparks 8 x 63 out; fountain up to 900 up; flat ring 3048 + 40 x 49 and oriented
    # flash 548 + 420 x 15 wide.
    7: {"at": [(up(300), 600 + cell(32, 548 + 420 * 15))]},
    # Falling sprites from 600 (400) up, sideways 39 x 7, scale up to 3072 at extent 32 x 16;
    # ring band 400 x 1 at 300 up; star fan 400 x 1.5 at 300 up.
    85: {"at": [(up(330), 400 + 39 * 7 + quad(32, 3072))]},
    86: {"at": [(up(300), 600 + 39 * 7)]},
    87: {"at": [(up(300), 600 + 39 * 7)]},
    # Scatter burst: sprites at speed <= 58 damped 31/32 for 20 frames, scale 8192; flash scale
    # 16384; star fan 250 x 4; floor ring 400 x 2.
    88: {"at": [(O, 58 * 16 + quad(32, 8192))]},
    # Cosine sparks: ring band 512; orbit points s / 8; rising sprites 64 + 23 x 24 out, scale 8192.
    89: {"at": [(O, 128 + 23 * 24 + quad(32, 9216))]},
    90: {"at": [(O, 58 * 16 + quad(32, 8192))]},
    # Spiral radius 1365 and sprites 2 x 4992; ring pulse 1000 x 2; bouncing spin sprites at speed
    # <= 197 damped 31/32 for 33 frames.
    91: {"at": [(O, 197 * 21 + quad(16, 4096))]},
    # Fan sweep: radius 200 + 4 x 78, 700 up, scale 6144, embers 126 up; the sweep glow's quad
    # scale 10240 and ring 500; arcing ring 500 and sparks.
    92: {"at": [(up(350), 800 + quad(32, 6144))]},
    93: {"at": [(up(350), 800 + quad(32, 10240))]},
    94: {"at": [(up(350), 800 + quad(32, 10240))]},
    # Orbiting sprites at radius 700, 144 to 655 up, scale 8192; vertical rings up to 862 up, scale
    # 16384.
    95: {"at": [(up(350), 800 + quad(32, 8192))]},
    96: {"at": [(up(450), 720 + quad(32, 16384))]},
    # Helical sprites at radius 700, up to 1000 up; damped sparks at speed <= 50 for 40 frames.
    97: {"at": [(up(400), 50 * 24 + quad(32, 8192))]},
    # Model flares (a quarter of a model) at the origin; rising spin sprites 200 out, 740 up.
    98: {"at": [(up(400), 300 + 400 + quad(32, 4096) + MODEL)]},
    # Descending sprites from 800 up to the floor, 200 out; flares on the floor under the target.
    99: {"at": [(up(400), 300 + 450 + quad(32, 4096) + MODEL)]},
    # Star fan 800, ring 670, orbit points <= 755, sweep triangles up to 1600 long.
    100: {"at": [(O, 1600 + 64)]},
    # The diamond: screen space around the projected target, offset <= 150, radius <= 112 + 256.
    101: {"at": [("screen", O, 150 + 112 + 256)]},
    # Ring flashes 300 out at 100 up, star fans 500 x 1.375; jitter sprites 256 + 100 out, scale
    # 10240.
    102: {"at": [(up(100), 300 + 500 * 11 // 8 + 64), (O, 450 + quad(32, 10240))]},
    # Twin models at the origin and 1000 up (scale <= 1200); rising jitter sprites 256 + 56.
    103: {"at": [(O, 450 + quad(32, 4096) + MODEL), (up(1000), MODEL + 64)]},
    # Drifting sprites up to 860 up and 400 + 96 out, scale 12288; tilting star fan 1050 and ring
    # 1200, quads up to 1224 long.
    104: {"at": [(O, 1300), (up(500), 700 + 100 + quad(32, 12288))]},
    # Ring glow at 510 up, star fan 500 x 1.5; converging sprites 350 out, to 550 up, flickering
    # 200 around it, scale 6144.
    105: {"at": [(up(510), 750 + 64), (up(300), 550 + 200 + quad(32, 6144))],
          "late": [(up(300), 550 + 200 + quad(32, 6144))]},
    # Settling sprites 256 out and up to 600 up, gliding to joint 19 (the origin), scale 8192; star
    # fan 500 x 1.5 and ring 400 x 1.5 at the joint. Late: the glow fountain's glows at speed <= 89
    # damped 31/32 for 37 frames, scale 14336 (the flash burst has ended).
    106: {"at": [(up(300), 1100)],
          "late": [(O, 128 + 89 * 23 + 37 * 37 // 2 + quad(32, 14336))]},
    # Joint glows (eight joints at the origin), drifts 64 + 22 x 15, sparks 16 x 23 up.
    107: {"at": [(O, 64 + 22 * 15 + 16 * 23 + quad(32, 8192))]},
}


# ---- what the disc carries ------------------------------------------------------

def decode(script, at):
    """(opcode, operands as (mode, value), next offset) of the instruction at byte `at`."""
    header, tail = struct.unpack_from("<II", script, at)
    opcode, count = header & 0x1FFF, header >> 13 & 0xF
    modes = [(header >> (17 + 3 * k)) & 7 if k < 5 else (tail >> (3 * (k - 5))) & 7 for k in range(count)]
    values = struct.unpack_from("<%di" % count, script, at + 8)
    return opcode, list(zip(modes, values)), at + 8 + 4 * count


def script_events(script, frames):
    """{frame: [(opcode, operands)]} of the player's script over `frames` room frames."""
    events, at, resume = {}, 0, 0
    for frame in range(frames):
        if frame < resume:
            continue
        for _ in range(1000):
            opcode, operands, after = decode(script, at)
            if opcode == OP_WAIT:
                at, resume = after, frame + operands[0][1]
                break
            if opcode == OP_JUMP:
                at = 2 * operands[0][1]
                continue
            events.setdefault(frame, []).append((opcode, operands))
            at = after
        else:
            raise SystemExit("the player's script loops without waiting in frame %d" % frame)
    return events


def room_block(m, number):
    start, counts = m.rooms[number - 1]
    scratch, texture, main = counts & 0xFF, counts >> 8 & 0xFFF, counts >> 20
    first = start + scratch + texture
    return m.image[first * disc_checks.SECTOR:(first + main) * disc_checks.SECTOR]


def read_disc(base, what, frames):
    """The room's geometry check and the player script's events."""
    m = disc_checks.mounted_disc(base, what)
    block = room_block(m, ROOM)
    if disc_checks.listed(block, disc_checks.ROOM_BLOCK_GEOMETRY) != geometry.build(gamedata.effects_geometry()):
        raise SystemExit("room %d's geometry on the %s disc is not the one gamedata.py describes" % (ROOM, what))
    return script_events(disc_checks.driver_script(block, PLAYER_TYPE), frames)


def starts_of(events):
    """[(frame, class, slot variable)] of the script's starts; checks each send
    as the effects room wants it: a fire (1) right after a class 0-6 start
    and an end (2) later, 0 for class 7 and the programs."""
    starts, failures, expected_sends = [], [], {}
    for frame in sorted(events):
        for opcode, operands in events[frame]:
            if opcode == OP_START:
                (_, effect), (mode, variable) = operands
                if mode != MODE_VARIABLE:
                    failures.append("frame %d: the start of %d answers into mode %d, not a variable" % (
                        frame, effect, mode))
                starts.append((frame, effect, variable))
                expected_sends.setdefault(effect, []).append((frame, 1 if effect < 7 else 0))
            elif opcode == OP_SEND:
                slot, values = operands[0], [v for _, v in operands[1:]]
                if not starts or slot != (MODE_VARIABLE, starts[-1][2]) or values[0] != 0 or values[2:] != [0, 0]:
                    failures.append("frame %d: a send %r not to the last started effect's variable 0" % (
                        frame, operands))
                    continue
                sends = expected_sends.get(starts[-1][1], [])
                if not sends:
                    failures.append("frame %d: an extra send %d to effect %d" % (frame, values[1], starts[-1][1]))
                    continue
                at, value = sends.pop(0)
                if values[1] != value or (value != 2 and at != frame):
                    failures.append("frame %d: effect %d gets %d, not %d" % (frame, starts[-1][1], values[1], value))
                if value == 1:
                    sends.append((None, 2))
            elif opcode != OP_PLACE:
                failures.append("frame %d: the player's script runs opcode %d" % (frame, opcode))
    for effect, sends in expected_sends.items():
        if sends:
            failures.append("effect %d misses its sends %r" % (effect, [v for _, v in sends]))
    if [e for _, e, _ in starts] != list(gamedata.EFFECTS):
        failures.append("the script starts %r, not classes 0-7 and programs 85-107 in order" % (
            [e for _, e, _ in starts],))
    return starts, failures


# ---- the boxes --------------------------------------------------------------------

def screen_offset():
    """The fixed camera's screen offset: half the background less the camera's
    place (the centre of its bounds), from the screen centre."""
    view = gamedata.EFFECTS_VIEW
    camera = background_ref.Camera(view)
    return (view.width // 2 - camera.x + background_ref.CENTRE[0],
            view.height // 2 - camera.y + background_ref.CENTRE[1])


def view_z(view, point):
    return sum(view.rotation[2][k] * point[k] for k in range(3)) // 4096 + view.translation[2]


def project(point):
    """(sx, sy) of a world point through the room's view (RTPS)."""
    g = background_ref.view_gte(gamedata.EFFECTS_VIEW, screen_offset())
    x, y, z = point
    g.data_write(0, np.array([(x & 0xFFFF) | (y & 0xFFFF) << 16]))
    g.data_write(1, np.array([z & 0xFFFF]))
    g.command(RTPS)
    return int(g.sx[2][0]), int(g.sy[2][0])


FULL = (0, 0, SCREEN_W, SCREEN_H)


def box_of(part):
    """(x0, y0, x1, y1) on screen, end exclusive, of one bound."""
    if part[0] == "screen":
        _, centre, pixels = part
        sx, sy = project(centre)
        box = (sx - pixels, sy - pixels, sx + pixels + 1, sy + pixels + 1)
    else:
        (cx, cy, cz), r = part
        corners = [(cx + dx, cy + dy, cz + dz) for dx in (-r, r) for dy in (-r, r) for dz in (-r, r)]
        if any(view_z(gamedata.EFFECTS_VIEW, c) < NEAR_Z for c in corners) or \
                any(abs(v) > 32767 for c in corners for v in c):
            return FULL
        points = [project(c) for c in corners]
        box = (min(x for x, _ in points) - MARGIN, min(y for _, y in points) - MARGIN,
               max(x for x, _ in points) + MARGIN + 1, max(y for _, y in points) + MARGIN + 1)
    return (max(box[0], 0), max(box[1], 0), min(box[2], SCREEN_W), min(box[3], SCREEN_H))


def mask_of(parts):
    mask = np.zeros((SCREEN_H, SCREEN_W), dtype=bool)
    for part in parts:
        x0, y0, x1, y1 = box_of(part)
        if x0 < x1 and y0 < y1:
            mask[y0:y1, x0:x1] = True
    return mask


# ---- the pictures ------------------------------------------------------------------

def picture(ppm, where):
    """The rendered display as a height x width x 3 array."""
    head = ppm.split(b"\n", 3)
    if head[0] != b"P6" or head[2] != b"255":
        raise SystemExit("%s: the rendered display is not a PPM picture" % where)
    width, height = (int(v) for v in head[1].split())
    if (width, height) != (SCREEN_W, SCREEN_H):
        raise SystemExit("%s: the rendered display is %d x %d, not %d x %d" % (where, width, height, SCREEN_W,
                                                                               SCREEN_H))
    return np.frombuffer(head[3], dtype=np.uint8, count=width * height * 3).reshape(height, width, 3)


def check_state(state, frame, slot_variable, where):
    failures = []
    if state["scene"] != gamedata.room_scene_code(ROOM):
        failures.append("%s: scene %#x, not room %d" % (where, state["scene"], ROOM))
    if state["game_frame"] != frame:
        failures.append("%s: room frame %d, not %d" % (where, state["game_frame"], frame))
    players = [a for a in state.get("actors", []) if a.get("player")]
    if len(players) != 1 or players[0]["position"] != [0, 0, 0]:
        failures.append("%s: the player should stand alone at the origin: %r" % (where, players))
    if slot_variable is not None and state["script_variables"][slot_variable] < 0:
        failures.append("%s: the start answered %d, not a process slot" % (
            where, state["script_variables"][slot_variable]))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    bases = {what: build_disc(os.path.join(work, what), what) for what in ("effects", "effects-quiet")}
    frames = gamedata.effects_start_frame(len(gamedata.EFFECTS)) + SHOW_AFTER + 2
    starts, failures = starts_of(read_disc(bases["effects"], "effects", frames))
    quiet_starts, quiet_failures = starts_of(read_disc(bases["effects-quiet"], "effects-quiet", frames))
    if quiet_starts:
        failures.append("the quiet room's script starts %r" % ([e for _, e, _ in quiet_starts],))
    if failures:
        raise SystemExit("\n".join(failures))
    stops = [start + SHOW_AFTER + 1 for start, _, _ in starts]
    blanks = [FIRST_BLANK + 2 * f for f in stops]
    runs = [("effects", form) for form in FORMS] + [("effects-quiet", FORMS[0])]
    with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
        futures = {run: pool.submit(run_with_frame_stops, program, bases[run[0]] + run[1], work,
                                    run[0] + "-" + run[1][1:], blanks, 300) for run in runs}
        results = {run: future.result() for run, future in futures.items()}
    quiet = results[("effects-quiet", FORMS[0])]
    shown, hidden = [], []
    previous_late = []
    for k, (start, effect, variable) in enumerate(starts):
        frame = stops[k]
        quiet_state, quiet_ppm = quiet[k]
        failures += check_state(quiet_state, frame, None, "quiet run, frame %d" % frame)
        reference = picture(quiet_ppm, "quiet run, frame %d" % frame)
        allowed = mask_of(EXTENTS[effect]["at"] + previous_late)
        previous_late = EXTENTS[effect].get("late", [])
        ppms = {}
        for form in FORMS:
            state, ppm = results[("effects", form)][k]
            where = "%s, effect %d, frame %d" % (form, effect, frame)
            failures += check_state(state, frame, variable, where)
            ppms[form] = ppm
            changed = np.any(picture(ppm, where) != reference, axis=2)
            outside = changed & ~allowed
            if outside.any():
                ys, xs = np.nonzero(outside)
                failures.append("%s: %d pixels differ from the quiet room outside the effect's box, within "
                                "(%d, %d)-(%d, %d)" % (where, int(outside.sum()), xs.min(), ys.min(), xs.max(),
                                                       ys.max()))
            if form == FORMS[0]:
                (shown if changed.any() else hidden).append(effect)
        for form in FORMS[1:]:
            if ppms[form] != ppms[FORMS[0]]:
                failures.append("%s, effect %d, frame %d: the picture differs from %s's" % (
                    form, effect, frame, FORMS[0]))
    print("effects drawn %d frames after their start: %s" % (SHOW_AFTER, " ".join(map(str, shown)) or "none"))
    print("effects not drawn: %s" % (" ".join(map(str, hidden)) or "none"))
    if hidden:
        failures.append("effects %s draw nothing %d frames after their start" % (
            ", ".join(map(str, hidden)), SHOW_AFTER))
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d: every built-in effect draws inside its bound, the same on every form" % ROOM)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
