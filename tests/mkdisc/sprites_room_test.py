#!/usr/bin/env python3
"""End to end: the script sprites of the sprites room, drawn by the headless
program, equal the pictures computed here on their own, frame after frame.

  sprites_room_test.py PROGRAM WORKDIR

Builds the sprites disc into WORKDIR and runs the program (LUMO_HEADLESS=1,
LUMO_AUDIO_CLOCK=video, a fresh configuration home) on its ISO, BIN/CUE and
CHD, stopping at consecutive control points in the sprites room and dumping
video memory at each. At a stop in room frame F the draw buffer the state
line names holds frame F-2 and the other one frame F-1, so every frame from
the room's first to two after the last sprite has ended is compared twice. A
first stop in the entry room's last frame finds the sprites' places in video
memory still empty: nothing the game loads before the room lies there.

The reference:
  - the driver's script as the disc carries it (tests/mkdisc/background_ref.py
    reads it): the extended commands 2400 (flip-book sprite at the integer
    parts of three 16.16 values, size, delay), 2401 (fade colour) and 2402
    (fade sprite) in the room frame their waits put them in;
  - the sprite pool of 22 records walked from the last: a spawn takes the
    first free record within the live count + 1; every live record is stepped
    once a frame (the draw parameters read before the step): a flip-book
    shows cell u 0, 16, 32 for delay + 1 frames each and 48 for delay frames,
    then ends undrawn; a fade draws with the fade amount 0, delay, ... up to
    255, then down again, and ends undrawn below 0, its colour the fade
    colour less the amount (at least 0);
  - each drawn sprite: its position through the room's view and the camera's
    screen offset by the geometry unit (tests/gte_diff/gte_ref.py, RTPS), SZ
    the depth; half = ((size x 32 x H) / (16 SZ + H)) / 2; a semi-transparent
    textured quad (code 0x2E, page (256, 256) 4-bit, blend mode 1: background
    + sprite) from (x - half, y - half) to (x + half, y + half), texture (u, v)
    to (u + 16, v + 16) (flip-book: v 208, CLUT (304, 479), colour 128;
    fade: u 192, v 202, CLUT (304, 476)), linked at ordering entry SZ / 4 - 8;
  - the picture: the room's background and screen tint as background_ref.py
    draws them, the sprites in ordering-table order over the background and
    under the tint, by tests/raster_diff/ref_raster.py with dithering on.
The disc must carry the room's geometry and pictures as gamedata.py describes
them and video memory must hold the pictures as the room's image list
uploads them. Each draw area must equal the reference bit for bit, and the
three forms must give the same dumps.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "gte_diff"), ("tests", "raster_diff")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import background_ref  # noqa: E402
import disc_checks  # noqa: E402
import gamedata  # noqa: E402
import geometry  # noqa: E402
import gte_ref  # noqa: E402
import ref_raster  # noqa: E402
import vram_compare  # noqa: E402
from headless_run import FORMS, LEAVE_TITLE_BLANKS, build_disc, program_run_setup, run_with_vram_stops  # noqa: E402

ROOM, ENTRY_ROOM = gamedata.SPRITES_ROOM, gamedata.SPRITES_ENTRY_ROOM
# A new game runs the entry room's frame 0 at vertical blank 4; it asks for
# the sprites room in its frame SPRITES_ENTRY_FRAMES, and the sprites room's
# frame f runs at blanks ROOM_BLANK + 2f and ROOM_BLANK + 2f + 1.
ROOM_BLANK = 4 + LEAVE_TITLE_BLANKS + 2 * (gamedata.SPRITES_ENTRY_FRAMES + 1)
SCREEN_W, SCREEN_H = background_ref.SCREEN_W, background_ref.SCREEN_H
DRAW_AREAS = ((0, 0), (0, SCREEN_H))  # draw buffers 0 and 1
# The draw environment's mode word: dithering on, drawing to the display area.
DRAW_ENV_MODE = 0x600
ACTOR_NO_MODEL = 0x40
BLOCK_IMAGES = 40  # directory byte of the room block's image list

OP_COMMAND = 237
CMD_FLIP_BOOK, CMD_FADE_COLOUR, CMD_FADE = 2400, 2401, 2402

POOL, MAX_LIVE = 22, 20
CELL = 16
PAGE_WORD = 1 << 5 | (256 & 0x100) >> 4 | 256 >> 6  # page (256, 256), 4-bit texels, blend mode 1
FLIP_BOOK_V, FLIP_BOOK_CLUT = 208, (304, 479)
FADE_UV, FADE_CLUT = (192, 202), (304, 476)
QUAD_CODE = 0x2E
OT_ENTRIES = 4096
RTPS = 0x00080001


def stop_blank(frame):
    return ROOM_BLANK + 2 * frame


# ---- what the disc carries ---------------------------------------------------------

def room_blocks(m, number):
    """The room's first image block and its room block."""
    start, counts = m.rooms[number - 1]
    scratch, texture, main = counts & 0xFF, counts >> 8 & 0xFFF, counts >> 20
    at = start * disc_checks.SECTOR
    image = m.image[at:at + scratch * disc_checks.SECTOR]
    first = start + scratch + texture
    return image, m.image[first * disc_checks.SECTOR:(first + main) * disc_checks.SECTOR]


def uploads(block):
    """[(x, y, w, h, pixels)] of the first images of the block's image list."""
    out = []
    for record in disc_checks.records(block, BLOCK_IMAGES, 20):
        source, rect = disc_checks.le32(record, 4), disc_checks.le32(record, 8)
        w, x, y, h = rect & 0x3FF, rect >> 10 & 0x7FF, rect >> 21, (source >> 24) or 256
        pixels = np.frombuffer(block, dtype="<u2", count=w * h, offset=source & 0xFFFFFF).reshape(h, w)
        out.append((x, y, w, h, pixels))
    return out


def read_disc(base):
    m = disc_checks.mounted_disc(base, "sprites")
    images, block = room_blocks(m, ROOM)
    description = gamedata.sprites_geometry()
    if disc_checks.listed(block, disc_checks.ROOM_BLOCK_GEOMETRY) != geometry.build(description):
        raise SystemExit("room %d's geometry on the disc is not the one gamedata.py describes" % ROOM)
    pictures = uploads(images)[1:]  # after the room's own image
    want = [(x, y, w, h, list(words)) for x, y, w, h, words in gamedata.sprite_images()]
    if [(x, y, w, h, p.flatten().tolist()) for x, y, w, h, p in pictures] != want:
        raise SystemExit("room %d's image list on the disc is not the sprite pictures gamedata.py describes" % ROOM)
    entry_block = room_blocks(m, ENTRY_ROOM)[1]
    return (description, disc_checks.driver_script(block, gamedata.DRIVER_TYPE),
            disc_checks.driver_script(entry_block, gamedata.DRIVER_TYPE), pictures)


# ---- the program --------------------------------------------------------------

def run(program, disc, work, name, frames):
    """The state line and video-memory dump of every stop, in order."""
    return run_with_vram_stops(program, disc, work, name, [stop_blank(f) for f in frames])


def check_state(state, frame, where):
    failures = []
    if state["scene"] != gamedata.room_scene_code(ROOM):
        failures.append("%s: scene %#x, not room %d" % (where, state["scene"], ROOM))
    if state["game_frame"] != frame:
        failures.append("%s: room frame %d, not %d" % (where, state["game_frame"], frame))
    actors = state.get("actors", [])
    if [a["type"] for a in actors] != [gamedata.DRIVER_TYPE] or not actors[0]["flags"] & ACTOR_NO_MODEL:
        failures.append("%s: the room should hold its driver alone, without a model: %r" % (
            where, [(a["type"], a["flags"]) for a in actors]))
    return failures


# ---- the sprites -------------------------------------------------------------------

def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


class Sprite:
    def __init__(self, mode, position, size, delay, colour):
        self.active, self.mode, self.position = 1, mode, position
        self.size, self.delay, self.remaining = size, delay, delay
        self.cell = self.fade = 0
        self.colour = colour

    def step(self):
        """The draw parameters (colour, u, v, CLUT) read before the step, or
        None when the step ends the sprite."""
        if self.mode == 0:
            params = ((128, 128, 128), self.cell, FLIP_BOOK_V, FLIP_BOOK_CLUT)
            if self.remaining > 0:
                self.remaining -= 1
                return params
            self.cell += CELL
            self.remaining = self.delay
            if self.cell > 3 * CELL:
                self.active, self.cell = 0, 0
                return None
            return params
        colour = tuple(max(c - self.fade, 0) for c in self.colour)
        params = (colour,) + FADE_UV + (FADE_CLUT,)
        if self.active == 1:
            self.fade += self.delay
            if self.fade > 255:
                self.fade, self.active = 255, 2
            return params
        self.fade -= self.delay
        if self.fade < 0:
            self.active, self.fade = 0, 0
            return None
        return params


class Pool:
    """The 22 records in walk order (walk position 0 is the pool's last record)."""

    def __init__(self):
        self.records = [None] * POOL
        self.count = 0

    def spawn(self, sprite):
        at = 0
        for k in range(min(self.count, MAX_LIVE) + 1):
            if self.records[k] is None:
                at = k
                break
        self.records[at] = sprite
        self.count = min(self.count + 1, MAX_LIVE)

    def frame(self):
        """Steps every live sprite; the drawn ones' (sprite, draw parameters) in walk order."""
        drawn = []
        for k, sprite in enumerate(self.records):
            if sprite is None:
                continue
            params = sprite.step()
            if params is None:
                self.records[k] = None
                self.count -= 1
            else:
                drawn.append((sprite, params))
        return drawn


def command(pool, operands, fade_colour):
    number = operands[0]
    if number == CMD_FADE_COLOUR:
        fade_colour[:] = [v & 0xFF for v in operands[1:4]]
        return
    assert number in (CMD_FLIP_BOOK, CMD_FADE), "the reference does not model command %d" % number
    position = tuple(s16(v >> 16) for v in operands[1:4])
    fade = number == CMD_FADE
    pool.spawn(Sprite(int(fade), position, s16(operands[4]), operands[5] & 0xFF,
                      tuple(fade_colour) if fade else (0, 0, 0)))


def project(view, offset, position):
    """(sx, sy, SZ) of a world point through the view with the screen offset (RTPS)."""
    g = background_ref.view_gte(view, offset)
    x, y, z = position
    g.data_write(0, np.array([(x & 0xFFFF) | (y & 0xFFFF) << 16]))
    g.data_write(1, np.array([z & 0xFFFF]))
    g.command(RTPS)
    return int(g.sx[2][0]), int(g.sy[2][0]), int(g.sz[3][0])


def xy(x, y):
    return (y & 0xFFFF) << 16 | (x & 0xFFFF)


def quad(view, offset, sprite, params):
    """(ordering entry, packet words) of a drawn sprite, or None when its entry lies outside the table."""
    (r, g, b), u, v, clut = params
    sx, sy, sz = project(view, offset, sprite.position)
    d = 16 * sz + view.h
    if d == 0:
        return None
    half = sprite.size * 32 * view.h // d // 2
    entry = sz // 4 - 8
    if not 0 <= entry < OT_ENTRIES:
        return None
    clut_word = clut[1] << 6 | clut[0] >> 4
    words = [QUAD_CODE << 24 | b << 16 | g << 8 | r,
             xy(sx - half, sy - half), clut_word << 16 | v << 8 | u,
             xy(sx + half, sy - half), PAGE_WORD << 16 | v << 8 | (u + CELL),
             xy(sx - half, sy + half), (v + CELL) << 8 | u,
             xy(sx + half, sy + half), (v + CELL) << 8 | (u + CELL)]
    return entry, words


def screen_offset(room):
    """The geometry unit's screen offset the camera sets: half the background
    less the camera's place, from the screen centre."""
    view, cam = room.camera.view, room.camera
    return (view.width // 2 - cam.x + background_ref.CENTRE[0], view.height // 2 - cam.y + background_ref.CENTRE[1])


def reference_frames(description, script, entry_script, frames):
    """{frame: (background packets, sprite quads in drawing order, tint packets)}
    of the sprites room's frames 0..frames-1, and the sprites drawn per frame."""
    entry, entry_leaves = background_ref.script_timeline(entry_script, gamedata.SPRITES_ENTRY_FRAMES + 1)
    if entry_leaves != gamedata.SPRITES_ENTRY_FRAMES:
        raise SystemExit("the entry room no longer leaves in frame %d (%r)" % (
            gamedata.SPRITES_ENTRY_FRAMES, entry_leaves))
    timeline, leaves = background_ref.script_timeline(script, frames)
    if leaves is not None:
        raise SystemExit("the sprites room asks for another scene in frame %d" % leaves)
    background_timeline, sprite_timeline = {}, {}
    for frame, instructions in timeline.items():
        for opcode, operands in instructions:
            (sprite_timeline if opcode == OP_COMMAND else background_timeline).setdefault(frame, []).append(operands)
    tint = background_ref.Tint()
    background_ref.run_tint_only(tint, entry, entry_leaves)
    room = background_ref.Room(description, background_timeline, tint)
    pool, fade_colour = Pool(), [0, 0, 0]
    view = description.views[0]
    # The sprites are drawn after the whole background: they must lie nearer
    # in the ordering table than every tile.
    nearest_tile = min(description.base_depth + layer.depth + t.depth for layer in description.layers
                       for t in layer.tiles)
    out, states = {}, {}
    for frame in range(frames):
        # The scripts run before the background is built and the sprites after it.
        packets = room.run_frame()
        for operands in sprite_timeline.get(frame, []):
            command(pool, operands, fade_colour)
        table = [[] for _ in range(OT_ENTRIES)]
        drawn = pool.frame()
        for sprite, params in drawn:
            linked = quad(view, screen_offset(room), sprite, params)
            if linked is not None:
                if linked[0] >= nearest_tile:
                    raise SystemExit("frame %d: a sprite at ordering entry %d, among the tiles" % (frame, linked[0]))
                table[linked[0]].insert(0, linked[1])
        background = [p for p in packets if p[0] != "tint"]
        tints = [p for p in packets if p[0] == "tint"]
        # ... and under the screen tint.
        nearest = min((k for k in range(OT_ENTRIES) if table[k]), default=OT_ENTRIES)
        if tints and nearest <= background_ref.TINT_ENTRY:
            raise SystemExit("frame %d: a sprite at ordering entry %d, over the tint" % (frame, nearest))
        out[frame] = (background, [w for entry in reversed(table) for w in entry], tints)
        states[frame] = [(s.mode, p) for s, p in drawn]
    return out, states


# ---- the pictures ----------------------------------------------------------------

def draw(vram, area, frame):
    background, quads, tints = frame
    x0, y0 = area
    rast = ref_raster.Raster()
    rast.vram[:] = vram
    rast.clear_image(x0, y0, SCREEN_W, SCREEN_H, 0, 0, 0)
    rast.texpage_mode(DRAW_ENV_MODE)
    rast.area_start(x0, y0)
    rast.area_end(x0 + SCREEN_W - 1, y0 + SCREEN_H - 1)
    rast.offset(x0, y0)
    for packet in background:
        if packet[0] == "page":
            rast.texpage_mode(packet[1])
        else:
            assert rast.push_prim(packet[1]) == len(packet[1])
    for words in quads:
        assert rast.push_prim(words) == len(words)
    for _, mode, words in tints:
        rast.texpage_mode(mode)
        assert rast.push_prim(words) == len(words)
    return rast.vram[y0:y0 + SCREEN_H, x0:x0 + SCREEN_W].copy()


def check_free(vram, pictures, where):
    """Before the sprites room loads, nothing lies where its pictures go."""
    failures = []
    for x, y, w, h, _ in pictures:
        used = np.count_nonzero(vram[y:y + h, x:x + w])
        if used:
            failures.append("%s: %d pixels of (%d, %d, %d, %d) are in use before the sprites room loads" % (
                where, used, x, y, w, h))
    return failures


def check_reference(states, drawn):
    """The compared frames must show both sprites through their whole lives:
    every cell and fade step, the flip-book's end while the fade lives on,
    and each sprite state a picture of its own."""
    failures = []
    flip_cells = {p[1] for s in states.values() for mode, p in s if mode == 0}
    fades = {p[0] for s in states.values() for mode, p in s if mode == 1}
    if flip_cells != {0, 16, 32, 48}:
        failures.append("the reference shows flip-book cells %r, not all four" % sorted(flip_cells))
    if len(fades) < 10:
        failures.append("the reference shows only %d fade colours" % len(fades))
    both = [f for f, s in states.items() if len(s) == 2]
    fade_alone = [f for f, s in states.items() if [m for m, _ in s] == [1]]
    if not both or not fade_alone or min(fade_alone) < max(both):
        failures.append("the reference does not show the fade on after the flip-book ended")
    if states[max(states)]:
        failures.append("the last compared frame still shows a sprite")
    pictures = {}
    for (area, frame), picture in drawn.items():
        key = (area, tuple((m, p) for m, p in states[frame]))
        pictures.setdefault(key, set()).add(picture.tobytes())
    if any(len(p) > 1 for p in pictures.values()):
        failures.append("the reference draws one sprite state in different pictures")
    seen = {}
    for (area, sprite_state), picture in pictures.items():
        seen.setdefault((area, next(iter(picture))), []).append(sprite_state)
    same = [v for v in seen.values() if len(v) > 1]
    if same:
        failures.append("the reference draws different sprite states alike: %r" % same[:2])
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "sprites")
    description, script, entry_script, pictures = read_disc(base)
    fade = gamedata.SPRITES_FADE
    last = fade["frame"] + 2 * (255 // fade["delay"] + 1) + 2  # the fade's last step, with a margin
    frames, states = reference_frames(description, script, entry_script, last + 1)
    # The first stop: the entry room's last frame, before the sprites room loads.
    stops = [-1] + list(range(2, last + 2))
    failures, dumps, drawn = [], {}, {}
    for form in FORMS:
        stopped = run(program, base + form, work, form[1:], stops)
        entry_state, entry_dump = stopped[0]
        where = "%s, the entry room's last frame" % form
        if entry_state["game_frame"] != gamedata.SPRITES_ENTRY_FRAMES:
            failures.append("%s: room frame %d, not %d" % (where, entry_state["game_frame"],
                                                           gamedata.SPRITES_ENTRY_FRAMES))
        failures += check_free(np.frombuffer(entry_dump, dtype="<u2").reshape(512, 1024), pictures, where)
        for frame, (state, dump) in zip(stops[1:], stopped[1:]):
            where = "%s, stop in frame %d" % (form, frame)
            failures += check_state(state, frame, where)
            vram = np.frombuffer(dump, dtype="<u2").reshape(512, 1024)
            failures += vram_compare.region_failures(vram, pictures, "sprite-picture", where)
            failures += vram_compare.draw_area_failures(
                vram, DRAW_AREAS, (SCREEN_W, SCREEN_H), state["draw_slot"], frame, drawn,
                lambda area, shown: draw(vram, area, frames[shown]), where)
            dumps[(form, frame)] = dump
    for frame in stops[1:]:
        for form in FORMS[1:]:
            if dumps[(form, frame)] != dumps[(FORMS[0], frame)]:
                failures.append("%s, stop in frame %d: the dump differs from %s's" % (form, frame, FORMS[0]))
    failures += check_reference(states, drawn)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d's script sprites are drawn as the reference draws them in frames 0 to %d on every form" % (
        ROOM, last))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
