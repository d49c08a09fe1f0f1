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
Each run stops in room frame start + SHOW_AFTER + 2 of every effect (a later
frame for the effects of SHOWN_LATER) and dumps the rendered display, which
then shows frame start + SHOW_AFTER: at a stop in room frame F the display
shows the draw buffer the state line names, which holds frame F - 2.

The player stands at the world origin with a model of no parts, so its
position, joints, model position and target, and the burst classes' last
target point (they get no target list: variable 1 stays null, an empty list),
all lie at the origin; the floor is y 0. EXTENTS bounds each effect in the
world, conservatively, by spheres from the sizes its emitters and handlers
draw with in its first SHOW_AFTER frames: anchor offsets, ring and fan radii
times their largest scale by then, sprite cells times their largest scale,
particle speeds times the steps taken. A sprite cell of w texels at scale s
(4096 = 1) reaches 16 w s / 4096 world units from its centre, a shape quad
of extent e 120 e s / (16 x 4096); both are taken 1.5 times for turned
cells. Each sphere's outline is projected through the room's view with the
screen offset the fixed camera gives (its tangents from the eye; the
projection of its centre is checked against tests/gte_diff/gte_ref.py's
RTPS); a sphere reaching too near the camera makes the box the whole screen.
The diamond outline of program 101 is drawn in screen space: its bound is a
pixel radius about the projected target.

Checks:
  - the disc carries the room's geometry and a player script that starts
    classes 0-7 and programs 85-107 in order, each followed at once by its
    send (variable 0 = 1 for classes 0-6, which later get 2; 0 for the
    others), and a quiet twin whose player only places itself;
  - every start answers a process slot (script variable EFFECTS_SLOT_VARIABLE);
  - at every stop the effects run's picture differs from the quiet run's
    only inside the effect's box joined with its predecessor's late box (an
    effect may outlive the spacing: programs 105 and 106 do);
  - the three forms give the same pictures byte for byte;
  - every effect's picture differs from the quiet one at all (reported as a
    separate failure, listing which effects show and which do not).
"""
import concurrent.futures
import math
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
from headless_run import FORMS, LEAVE_TITLE_BLANKS, build_disc, program_run_setup, run_with_frame_stops  # noqa: E402

ROOM = gamedata.EFFECTS_ROOM
PLAYER_TYPE = 0
# A new game runs the room's frame 0 at vertical blank 4, frame f at 4 + 2f.
FIRST_BLANK = 4 + LEAVE_TITLE_BLANKS
SHOW_AFTER = 10
# Program 103 draws nothing one can see ten frames in: its twin models are
# then a few pixels wide and dark green at a quarter blend; its rising sprites
# start at frame 20. It is looked at later.
SHOWN_LATER = {103: 30}


def shown_after(effect):
    return SHOWN_LATER.get(effect, SHOW_AFTER)
SCREEN_W, SCREEN_H = background_ref.SCREEN_W, background_ref.SCREEN_H
RTPS = 0x00080001
OP_WAIT, OP_JUMP, OP_START, OP_SEND, OP_PLACE = 2, 0, 106, 107, 11
MODE_VARIABLE = 2
# Pixels around a projected box for the rasterizer's rounding.
MARGIN = 3
# A bound reaching nearer than this (view z) is taken as the whole screen.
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
    """Corner distance in world units of a glow sprite or billboard cell of
    that many texels at that scale (its half-span times 1.5, so that a
    turned cell fits too)."""
    return 3 * (16 * texels * scale // 4096) // 2


def quad(extent, scale):
    """Corner distance of shape 0 at that extent and scale."""
    return 3 * (60 * scale * extent // 16 // 4096) // 2


def drift(speed, frames, keep=1.0):
    """Distance a particle at `speed` covers in `frames` steps, its speed
    kept by `keep` per step."""
    return int(sum(speed * keep ** k for k in range(frames))) + 1


O = (0, 0, 0)


def up(h):
    return (0, -h, 0)


T = SHOW_AFTER
# effect: {"at": [(centre, radius) or ("screen", centre, pixels)], "late": [...]}: where the
# effect may draw in its first T = SHOW_AFTER frames, and where it may still draw once T frames
# of the next effect have passed (only for effects that live longer than the spacing). The script
# fires the glow classes at once, so their ground glow and halo (ten idle frames first) do not show.
EXTENTS = {
    # Joint 19 (the origin). Particle: speed <= 11 across and 4 along, +-3 a frame up or down, scale
    # <= 250. Flare layers 300 out (the four-layer class moves their centre 400 x 1168 / 4096 more),
    # 32 x 16 texels at 1168. Core glow 150 out at 368 + 60 T; point glow 200 out at 368 + 40 T;
    # twin glows 150 out at 1068 + 60 T.
    0: {"at": [(O, max(drift(11 + 3 * T, T) + cell(32, 250), 300 + cell(32, 1168), 150 + cell(32, 368 + 60 * T)))]},
    1: {"at": [(O, max(drift(11 + 3 * T, T) + cell(32, 250), 300 + cell(32, 1168), 200 + cell(32, 368 + 40 * T)))]},
    2: {"at": [(O, max(drift(11 + 3 * T, T) + cell(32, 250), 300 + cell(32, 1168)))]},
    3: {"at": [(O, max(drift(11 + 3 * T, T) + cell(32, 250), 300 + 114 + cell(32, 1168),
                       150 + cell(32, 1068 + 60 * T)))]},
    # The last target point (the origin). Cluster: displacement 112, particles 25 x 1.5 a step for
    # 7 steps, billboards 524 + 96 x 7; spark point 4 up and 5 across a step, 1524.
    4: {"at": [(O, 112 + max(drift(38, 7) + cell(32, 524 + 96 * 7), 9 * T + cell(32, 1524)))]},
    # Ground glow 1548 + 60 T flat; spark pairs 36 a step for 8 steps, 948 and 100; rising spark
    # 112 out, 8 up and 5 across a step, 1348.
    5: {"at": [(O, max(cell(32, 1548 + 60 * T), drift(36, 8) + cell(32, 948), 112 + 13 * T + cell(32, 1348)))]},
    # Timed sparks 40 out on each axis, 768.
    6: {"at": [(O, 70 + cell(32, 768))]},
    # The player's position. Oriented flash 548 + 420 T flat; ground ring 3048 + 40 T flat (from
    # frame 4); radial sparks 8 out and 10 up a step, 600 + 24 T; streaks (from frame 8) 141 out and
    # 10 up a step, 2 x (524 + 30 x 2) tall.
    7: {"at": [(O, max(cell(32, 548 + 420 * T), cell(32, 3048 + 40 * T), 13 * T + cell(32, 600 + 24 * T),
                       141 + 20 + cell(32, 2 * (524 + 60))))]},
    # Falling sprites from 600 (85) or 400 up: speed <= 39 kept 6/7 a step, up or down <= 60, scale
    # <= 2048 T / 26 + 1024 at extent 32. The rotating ring (from frame 8) 400 x rsin(85) at 300 up;
    # the star fan (from frame 5) 400 x 0.69 at 300 up.
    85: {"at": [(up(600), drift(39, T, 6 / 7) + 60 + quad(32, 2048 * T // 26 + 1024)), (up(300), 60)]},
    86: {"at": [(up(400), drift(39, T, 6 / 7) + 60 + quad(32, 2048 * T // 26 + 1024)), (up(300), 280)]},
    87: {"at": [(up(400), drift(39, T, 6 / 7) + 60 + quad(32, 2048 * T // 26 + 1024)), (up(300), 280)]},
    # The owner target (the origin). Scatter sprites: speed <= 58 kept 31/32, up <= 60, scale 8192;
    # flash rising 6 a frame at 12288 - rcos(853); star fan 250 x 2.5 (to frame 8); floor ring
    # 400 x 2 rsin(512).
    88: {"at": [(O, max(drift(58, T, 31 / 32) + 60 + quad(32, 8192), 6 * T + quad(32, 11248), 625, 566))]},
    # Cosine ring 512 x 0.97 and orbit points within s / 8 of it; rising sprites 64 and 128 out, speed
    # <= 23 and up or down <= 190, scale 8000; their centre sprite 40 up at 9216.
    89: {"at": [(O, max(512 + 64, 128 + drift(23, T) + 190 + quad(32, 8000), 40 + quad(32, 9216)))]},
    90: {"at": [(O, max(drift(58, T, 31 / 32) + 60 + quad(32, 8192), 6 * T + quad(32, 11248), 625, 566,
                        512 + 64, 128 + drift(23, T) + 190 + quad(32, 8000)))]},
    # Ring pulse: star fan 700 x 0.98, ring 1000 x 2 rsin(640); bouncing spin sprites (from frame 5)
    # at speed <= 197 kept 31/32, 300 up, small cells; spiral (from frame 7) radius 1260 with
    # sprites 2 x 3535 wide.
    91: {"at": [(O, max(690, 1000 * 2 * 3400 // 4096, drift(197, T - 5, 31 / 32) + 300 + quad(16, 3071),
                        1260 + quad(32, 7070)))]},
    # Fan sweep sprites 200 out, 525 to 700 up, scale 3 rsin(768) / 2; embers drifting 30.
    92: {"at": [(up(612), 200 + 88 + 30 + quad(32, 5676))]},
    # ... with the sweep glow (from frame 5) at the player model position: scale 10240 and ring 507.
    93: {"at": [(up(612), 200 + 88 + 30 + quad(32, 5676)), (O, max(quad(32, 10240), 507))]},
    # ... with the arcing sparks (from frame 3): ring 500 x rsin(143) and sparks inside it.
    94: {"at": [(up(612), 200 + 88 + 30 + quad(32, 5676)), (O, 300)]},
    # Fan sweep, and (from frame 10) orbiting sprites 700 out, 144 to 655 up, scale 8192.
    95: {"at": [(up(612), 200 + 88 + 30 + quad(32, 5676)), (up(400), 700 + 255 + quad(32, 8192))]},
    # Vertical rings up to 900 T / 24 up, scale <= 16384; (from frame 4) the sweep glow and three
    # orbiting sprites 700 out at 400 up, scale 8192.
    96: {"at": [(up(170), 170 + quad(32, 16384)), (O, max(quad(32, 10240), 507)),
                (up(400), 700 + quad(32, 8192))]},
    # Helical sprites 700 out, from 0 and from 1000 up, 500 T / 36 a way, scale 8192.
    97: {"at": [(up(500), 860 + quad(32, 8192))]},
    # Model flares at the player's position; rising spin sprites (from frame 4) 283 out, up to 170,
    # scale 4096.
    98: {"at": [(O, MODEL + 20), (up(100), 283 + 70 + quad(32, 4096))]},
    # Model flares on the floor under the target; descending sprites (from frame 4) 283 out, from
    # 800 up down to 500 up.
    99: {"at": [(O, MODEL + 20), (up(650), 283 + 150 + quad(32, 4096))]},
    # Star fans 800 and ring 670 at scale T / 80; orbit points within 755; sweep triangles (from
    # frame 8) 1600 long.
    100: {"at": [(O, 1600 + 64)]},
    # The diamond: screen space around the projected target, offset <= 150, radius <= 112 (the
    # pulsing outlines start at frame 24).
    101: {"at": [("screen", O, 150 + 112)]},
    # Ring flashes 300 out at 100 up, star fan 500 x (512 x 5 + 2048) / 4096; jitter sprites (from
    # frame 10) 256 out on each axis, scale 6144.
    102: {"at": [(up(100), 300 + 563 + 64), (O, 443 + quad(32, 6144))]},
    # At frame 30: twin models at the player's position and 1000 up, scale <= 1200; rising jitter
    # sprites (from frame 20) 256 out on each axis, 3 across and 5 up a step, scale 4096.
    103: {"at": [(O, 443 + 8 * 10 + quad(32, 4096)), (up(1000), MODEL)]},
    # Tilting quads 1216 long and 114 wide about the player model position, its rings and fan.
    104: {"at": [(O, 1216 + 114 + 64)]},
    # The ring glow and the converging sprites, whichever starts first. Ring glow at 510 up: star fan
    # 500 x (32 T + 4096) / 4096 and ring 500. Converging sprites: 350 out on x and z, a wobble of
    # 256 across, gliding up to 125 by then, scale <= 6144.
    105: {"at": [(up(510), 540 + 64), (up(60), 703 + quad(32, 6144))],
          # Later they glide to 550 up or flicker 200 about that point.
          "late": [(up(275), 560 + 256 + quad(32, 6144))]},
    # Settling sprites 256 out and up to 600 up, gliding to joint 19 (the origin), wobbling up to
    # 260, scale 8192; star fan 500 x 0.62 and ring 400 x 0.62 at the joint.
    106: {"at": [(up(300), 477 + 260 + quad(32, 8192))],
          # The glow fountain's glows: 128 out, speed <= 89 kept 31/32 for 37 steps, falling
          # 37 x 37 / 2, scale 14336 (the flash burst has ended).
          "late": [(O, 222 + drift(89, 37, 31 / 32) + 37 * 37 // 2 + quad(32, 14336))]},
    # Joint glows at the joints (the origin, the model has no parts), drifts 64 out and 17 a step,
    # sparks 12 up a step, scale <= 8192.
    107: {"at": [(O, 111 + 17 * T + 15 * T + quad(32, 8192))]},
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


def to_view(point):
    """A world point in view space (the view's rotation and translation)."""
    view = gamedata.EFFECTS_VIEW
    return [sum(view.rotation[i][k] * point[k] for k in range(3)) / 4096 + view.translation[i] for i in range(3)]


def project(point):
    """(sx, sy) of a world point through the room's view (RTPS)."""
    g = background_ref.view_gte(gamedata.EFFECTS_VIEW, screen_offset())
    x, y, z = point
    g.data_write(0, np.array([(x & 0xFFFF) | (y & 0xFFFF) << 16]))
    g.data_write(1, np.array([z & 0xFFFF]))
    g.command(RTPS)
    return int(g.sx[2][0]), int(g.sy[2][0])


FULL = (0, 0, SCREEN_W, SCREEN_H)


def tangents(c, z, r):
    """The least and greatest c' / z' over the disc of radius r about (c, z),
    which lies in front of the camera: where its tangents from the eye touch."""
    root = r * math.sqrt(c * c + z * z - r * r)
    return (c * z - root) / (z * z - r * r), (c * z + root) / (z * z - r * r)


def box_of(part):
    """(x0, y0, x1, y1) on screen, end exclusive, of one bound: a sphere's
    outline in perspective (its tangents from the eye on each screen axis),
    or pixels about a projected point."""
    if part[0] == "screen":
        _, centre, pixels = part
        sx, sy = project(centre)
        box = (sx - pixels, sy - pixels, sx + pixels + 1, sy + pixels + 1)
    else:
        centre, r = part
        x, y, z = to_view(centre)
        if z - r < NEAR_Z:
            return FULL
        ox, oy = screen_offset()
        h = gamedata.EFFECTS_VIEW.h
        sx, sy = project(centre)
        if abs(ox + h * x / z - sx) > 1 or abs(oy + h * y / z - sy) > 1:
            raise SystemExit("the bound's centre %r projects to (%d, %d) by the coprocessor, (%.1f, %.1f) here" % (
                centre, sx, sy, ox + h * x / z, oy + h * y / z))
        (tx0, tx1), (ty0, ty1) = tangents(x, z, r), tangents(y, z, r)
        box = (math.floor(ox + h * tx0) - MARGIN, math.floor(oy + h * ty0) - MARGIN,
               math.ceil(ox + h * tx1) + MARGIN + 1, math.ceil(oy + h * ty1) + MARGIN + 1)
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
    if state["display"]["y"] != SCREEN_H * state["draw_slot"]:
        failures.append("%s: the display shows %r, not the buffer of draw slot %d" % (
            where, state["display"], state["draw_slot"]))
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
    frames = gamedata.effects_start_frame(len(gamedata.EFFECTS)) + max(SHOWN_LATER.values()) + 3
    starts, failures = starts_of(read_disc(bases["effects"], "effects", frames))
    quiet_events = read_disc(bases["effects-quiet"], "effects-quiet", frames)
    if any(opcode != OP_PLACE for events in quiet_events.values() for opcode, _ in events):
        failures.append("the quiet room's player does more than place itself: %r" % (quiet_events,))
    if failures:
        raise SystemExit("\n".join(failures))
    stops = [start + shown_after(effect) + 2 for start, effect, _ in starts]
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
                ys, xs = np.nonzero(changed)
                bound = np.nonzero(allowed)
                print("effect %d, frame %d: %d pixels changed%s; bound (%d, %d)-(%d, %d)" % (
                    effect, frame, int(changed.sum()),
                    " within (%d, %d)-(%d, %d)" % (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else "",
                    bound[1].min(), bound[0].min(), bound[1].max(), bound[0].max()))
        for form in FORMS[1:]:
            if ppms[form] != ppms[FORMS[0]]:
                failures.append("%s, effect %d, frame %d: the picture differs from %s's" % (
                    form, effect, frame, FORMS[0]))
    print("effects drawn %d frames after their start (%s later): %s" % (
        SHOW_AFTER, ", ".join("%d at %d" % e for e in sorted(SHOWN_LATER.items())), " ".join(map(str, shown)) or "none"))
    print("effects not drawn: %s" % (" ".join(map(str, hidden)) or "none"))
    if hidden:
        failures.append("effects %s draw nothing %d frames after their start" % (
            ", ".join(map(str, hidden)), SHOW_AFTER))  # or their later frame
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d: every built-in effect draws inside its bound, the same on every form" % ROOM)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
