"""Reference of a room's background picture, frame by frame, written from the
field's described behaviour alone (no code shared with the program):

  - the driver's script as the disc carries it: each instruction runs in the
    room frame its waits put it in (a wait of n frames resumes n frames
    later; the first instruction runs in frame 0);
  - per frame, in the field's order: the scripts; the scripted camera scroll
    step; the follow of the focus point (no player and no modelled actor:
    the world origin) projected through the view by the geometry unit
    (tests/gte_diff/gte_ref.py), averaged with the last point, placed in the
    view and clamped to its bounds; then the background update (group
    animations, layer scrolling and parallax, the background origin and the
    visible layers of the current view linked into the ordering table, each
    tile behind its texture-page packet); then the screen tint (ordering
    table entry 3, its draw-mode packet in front);
  - after the first frame of a room that starts under a held white tint:
    the tint fades away over 15 frames;
  - the picture: the draw environment clears its area to black, the table is
    drawn from its last entry to its first, each entry newest link first
    (tests/raster_diff/ref_raster.py).
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "gte_diff"), ("tests", "raster_diff")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

import numpy as np  # noqa: E402

import gte_ref  # noqa: E402
import ref_raster  # noqa: E402

SCREEN_W, SCREEN_H = 320, 224
WIDE_MARGIN = 112  # columns kept beyond each side in widescreen
CENTRE = (160, 112)
OT_ENTRIES = 4096
OT_NEAREST, OT_FARTHEST = 8, 4088  # the depths a background tile may take
TINT_ENTRY = 3
ROOM_START_FADE_FRAMES = 15

# Script opcodes the drivers use.
OP_JUMP, OP_WAIT, OP_GO_TO_SCENE = 0, 2, 49
OP_SCROLL_LINEAR, OP_SCROLL_EASED = 3, 70
OP_LAYER_VISIBLE, OP_LAYER_PLACE = 114, 230
OP_CONTROLLER_RUN, OP_CONTROLLER_SET_FLAGS = 117, 126
OP_FADE_TO_BLACK, OP_FADE_AWAY, OP_FADE_TO = 133, 134, 135

# Layer flags, controller flags, camera scroll states.
VISIBLE, WRAPS, PARALLAX = 0x02, 0x04, 0x08
C_ENABLED, C_RUNNING, C_KEEPS, C_WRAPS = 0x02, 0x04, 0x10, 0x20
SCROLL_NONE, SCROLL_STARTING, SCROLL_RUNNING, SCROLL_HELD = 0, 1, 2, 4

RTPS = 0x00080001


def tdiv(a, b):
    """Division truncating toward zero, as the console's."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trem(a, b):
    return a - tdiv(a, b) * b


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def rcos(a):
    """The geometry library's cosine: the table of round(4096 cos) per 1/4096 turn."""
    a = abs(a) & 0xFFF
    return int(math.floor(4096 * math.cos(2 * math.pi * a / 4096) + 0.5))


def clamp(v, low, high):
    return max(low, min(high, v))


# ---- the driver's script ------------------------------------------------------

def decode(script, at):
    """(opcode, literal operands, next offset) of the instruction at byte `at`."""
    header, tail = struct.unpack_from("<II", script, at)
    opcode, count = header & 0x1FFF, header >> 13 & 0xF
    modes = [(header >> (17 + 3 * k)) & 7 if k < 5 else (tail >> (3 * (k - 5))) & 7 for k in range(count)]
    assert not any(modes), "the reference reads literal operands only (opcode %d)" % opcode
    operands = list(struct.unpack_from("<%di" % count, script, at + 8))
    return opcode, operands, at + 8 + 4 * count


def script_timeline(script, frames):
    """{frame: [(opcode, operands)]} of what the script does in room frames
    0..frames-1, and the frame it asks for another scene (None if never)."""
    timeline, leaves = {}, None
    at, resume = 0, 0
    for frame in range(frames):
        if frame < resume:
            continue
        steps = 0
        while True:
            steps += 1
            assert steps < 1000, "the script loops without waiting"
            opcode, operands, after = decode(script, at)
            if opcode == OP_WAIT:
                at, resume = after, frame + operands[0]
                break
            if opcode == OP_JUMP:
                at = 2 * operands[0]
                continue
            timeline.setdefault(frame, []).append((opcode, operands))
            if opcode == OP_GO_TO_SCENE and leaves is None:
                leaves = frame
            at = after
    return timeline, leaves


# ---- the screen tint ------------------------------------------------------------

class Tint:
    """The full-screen tint: black (subtractive white, held) when the field
    starts; it lives across rooms."""

    def __init__(self):
        self.target = (255, 255, 255)
        self.start = (0, 0, 0)
        self.mode = 1          # low bits: 0 off, 1 hold, 2 fading; 0x04 off at the end
        self.room_fade = False  # the room-start fade may run: set at every room start
        self.blend = 2
        self.duration = self.frame = 0

    def _fade(self, duration):
        self.start = self.target
        self.frame, self.duration = 0, duration

    def fade_to(self, duration, r, g, b, blend):
        self._fade(duration)
        self.target, self.blend, self.mode = (r, g, b), (blend if blend <= 3 else 1), 2

    def fade_to_black(self, duration):
        self._fade(duration)
        self.target, self.mode, self.blend = (255, 255, 255), 2, 2

    def fade_away(self, duration):
        self._fade(duration)
        self.target, self.mode = (0, 0, 0), 6

    def apply(self):
        """The colour and blend mode drawn this frame, or None; steps a fade."""
        if self.mode & 3 == 0:
            return None
        if self.mode & 3 == 2:
            span = max(self.duration - 1, 1)
            colour = tuple(s + tdiv((t - s) * self.frame, span) for s, t in zip(self.start, self.target))
            self.frame += 1
            if self.frame >= self.duration:
                self.mode = 0 if self.mode & 4 else 1
        else:
            colour = self.target
        return colour, self.blend

    def after_first_frame(self):
        if self.target == (255, 255, 255) and self.room_fade:
            self.fade_away(ROOM_START_FADE_FRAMES)


def run_tint_only(tint, timeline, leaves):
    """A room whose picture is not needed: only its tint runs."""
    tint.room_fade = True
    for frame in range(leaves + 1):
        for opcode, operands in timeline.get(frame, []):
            tint_instruction(tint, opcode, operands)
        tint.apply()
        if frame == 0:
            tint.after_first_frame()


def tint_instruction(tint, opcode, operands):
    if opcode == OP_FADE_TO_BLACK:
        tint.fade_to_black(operands[0])
    elif opcode == OP_FADE_AWAY:
        tint.fade_away(operands[0])
    elif opcode == OP_FADE_TO:
        tint.fade_to(*operands[:5])
    else:
        return False
    return True


# ---- the camera -----------------------------------------------------------------

def view_gte(view, offset):
    """A reference coprocessor loaded with `view` (rotation, translation and
    projection distance) and the screen offset (x, y)."""
    g = gte_ref.Gte(1)
    rotation = [e for row in view.rotation for e in row]
    for k in range(4):
        g.ctrl_write(k, np.array([(rotation[2 * k] & 0xFFFF) | (rotation[2 * k + 1] & 0xFFFF) << 16]))
    g.ctrl_write(4, np.array([rotation[8] & 0xFFFF]))
    for k in range(3):
        g.ctrl_write(5 + k, np.array([view.translation[k] & 0xFFFFFFFF]))
    g.ctrl_write(24, np.array([(offset[0] & 0xFFFF) << 16]))
    g.ctrl_write(25, np.array([(offset[1] & 0xFFFF) << 16]))
    g.ctrl_write(26, np.array([view.h]))
    return g


def project_origin(view):
    """Screen point of the world origin through `view` with the screen centre offset (RTPS)."""
    g = view_gte(view, CENTRE)
    g.command(RTPS)
    return int(g.sx[2][0]), int(g.sy[2][0])


class Camera:
    def __init__(self, view):
        self.view = view
        min_x, max_x, min_y, max_y = view.bounds
        # Room start: the centre of the bounds, which is also the parallax origin.
        self.x, self.y = (min_x + max_x) // 2, (min_y + max_y) // 2
        self.origin = (self.x, self.y)
        self.offset = project_origin(view)  # the follow's smoothed point starts at the focus
        self.view_changed = True
        self.state, self.eased = SCROLL_NONE, False
        self.start = self.target = (0, 0)
        self.elapsed = self.duration = 0

    def scroll(self, x, y, frames, eased):
        self.start, self.target = (self.x, self.y), (x, y)
        self.elapsed, self.duration = 1, frames
        self.state, self.eased = SCROLL_STARTING, eased

    def step(self):
        if self.state not in (1, 2, 3):
            return
        t, n = self.elapsed, self.duration
        position = []
        for s, e in zip(self.start, self.target):
            d = e - s
            if self.eased:
                c = rcos(t * 2048 // n + 2048)
                position.append(s + tdiv(d * (c + 4096), 8192))
            else:
                position.append(s + tdiv(d * t, n))
        self.x, self.y = (s16(v) for v in position)
        if self.state == SCROLL_STARTING:
            self.state = SCROLL_RUNNING
        self.elapsed += 1
        if self.elapsed > n:
            self.state = SCROLL_HELD if self.state == SCROLL_RUNNING else SCROLL_NONE
            self.view_changed = True

    def follow(self):
        if self.state != SCROLL_NONE:
            return
        current = project_origin(self.view)
        previous = current if self.view_changed else self.offset
        ax, ay = (tdiv(p + c, 2) for p, c in zip(previous, current))
        min_x, max_x, min_y, max_y = self.view.bounds
        self.x = clamp(ax + self.view.width // 2 - CENTRE[0], min_x, max_x)
        self.y = clamp(ay + self.view.height // 2 - CENTRE[1], min_y, max_y)
        self.offset = (ax, ay)


# ---- the background ---------------------------------------------------------------

class LayerState:
    def __init__(self, layer):
        self.layer = layer
        self.flags = layer.flags
        self.base = list(layer.base)
        self.scr = list(layer.offset)
        self.fraction = [f & 0xFF for f in layer.fraction]


class ControllerState:
    def __init__(self, controller):
        self.c = controller
        self.slots = [[s.layer, s.duration] for s in controller.slots]
        # Room start: back to slot 0 with a step of one slot, only the reset flag.
        self.flags, self.position, self.step, self.elapsed = 0x01, 0, 256, 0


class Room:
    """One visit of a room with a background: its state frame by frame."""

    def __init__(self, geometry, timeline, tint, widescreen=False):
        self.g = geometry
        # In widescreen tiles are kept up to 112 columns beyond each side
        # and 16 rows beyond the top and bottom.
        self.widescreen = widescreen
        self.timeline = timeline
        self.tint = tint
        self.camera = Camera(geometry.views[0])
        self.view_index = 0
        self.layers = [LayerState(layer) for layer in geometry.layers]
        self.controllers = [ControllerState(c) for c in geometry.controllers]
        for c in self.controllers:
            self.layers[c.slots[0][0]].flags |= VISIBLE
        self.frame = -1
        tint.room_fade = True

    # -- one frame ----------------------------------------------------------

    def run_frame(self):
        """Runs the next frame; returns its picture as the list of packets in
        drawing order: ("page", word), ("sprite", words), ("tint", mode word, words)."""
        self.frame += 1
        for opcode, operands in self.timeline.get(self.frame, []):
            self.instruction(opcode, operands)
        self.camera.step()
        self.camera.follow()
        self.animate()
        self.scroll_layers()
        table = [[] for _ in range(OT_ENTRIES)]
        self.link_layers(table)
        tint = self.tint.apply()
        if tint is not None:
            (r, g, b), blend = tint
            table[TINT_ENTRY].insert(0, [("tint", (blend & 3) << 5 | 0xE1000400,
                                          [0x62 << 24 | b << 16 | g << 8 | r, 0, SCREEN_H << 16 | SCREEN_W])])
        if self.frame == 0:
            self.tint.after_first_frame()
        return [p for entry in reversed(table) for link in entry for p in link]

    def instruction(self, opcode, operands):
        if tint_instruction(self.tint, opcode, operands) or opcode == OP_GO_TO_SCENE:
            return
        if opcode in (OP_SCROLL_LINEAR, OP_SCROLL_EASED):
            self.camera.scroll(operands[0], operands[1], s16(operands[2]), opcode == OP_SCROLL_EASED)
        elif opcode == OP_LAYER_VISIBLE:
            layer = self.layers[operands[0]]
            layer.flags = layer.flags | VISIBLE if operands[1] else layer.flags & ~VISIBLE
        elif opcode == OP_LAYER_PLACE:
            layer = self.layers[operands[0]]
            layer.base = [operands[1] & 0xFFFF, operands[2] & 0xFFFF]
            layer.scr = list(layer.base)
            self.camera.view_changed = True
        elif opcode == OP_CONTROLLER_RUN:
            c = self.controllers[operands[0]]
            c.flags = c.flags | 0x06 if operands[1] else c.flags & ~0x06
        elif opcode == OP_CONTROLLER_SET_FLAGS:
            self.controllers[operands[0]].flags |= operands[1] & 0x30
        else:
            raise AssertionError("the reference does not model opcode %d" % opcode)

    def animate(self):
        for c in self.controllers:
            if not (c.flags & C_ENABLED and c.flags & (C_RUNNING | C_KEEPS)) or c.c.group != self.view_index:
                continue
            for layer, _ in c.slots:
                self.layers[layer].flags &= ~VISIBLE
            shown = c.slots[c.position >> 8]
            self.layers[shown[0]].flags |= VISIBLE
            if shown[1] < 0:
                shown[1] = 0
                c.flags &= ~C_RUNNING
                c.elapsed = 0
                break
            c.elapsed += 1
            if c.elapsed >= shown[1]:
                c.elapsed = 0
                n = len(c.slots)
                p = c.position + c.step
                if 0 <= p < 256 * n:
                    c.position = p
                elif p >= 256 * n:
                    c.position = p % (256 * n) if c.flags & C_WRAPS else 0
                    c.flags &= ~C_RUNNING
                else:
                    # Round the ring: a whole number of rings back lands on
                    # slot 0, not one past the last slot.
                    c.position = p % (256 * n) if c.flags & C_WRAPS else 256 * (n - 1)
                    c.flags &= ~C_RUNNING

    def scroll_layers(self):
        cam = (self.camera.x, self.camera.y)
        for s in self.layers:
            layer = s.layer
            for k in range(2):
                if s.flags & WRAPS:
                    value = s.scr[k] * 256 + s.fraction[k] + layer.speed[k]
                    s.fraction[k] = value & 0xFF
                    s.scr[k] = ((value >> 8) % layer.wrap[k] if layer.wrap[k] else value >> 8) & 0xFFFF
                elif s.flags & PARALLAX:
                    value = (cam[k] - self.camera.origin[k]) * layer.speed[k] + s.base[k] * 256
                    s.fraction[k] = value & 0xFF
                    s.scr[k] = (value >> 8) & 0xFFFF
        self.camera.view_changed = False

    def link_layers(self, table):
        out_x = self.g.origin[0] - self.camera.x + CENTRE[0]
        out_y = self.g.origin[1] - self.camera.y + CENTRE[1]
        for s in self.layers:
            if not s.flags & VISIBLE or s.layer.group != self.view_index:
                continue
            self.link_layer(table, s, s16(out_x), s16(out_y))

    def link_layer(self, table, s, out_x, out_y):
        layer = s.layer
        f, g = s.scr[0] + out_x, s.scr[1] + out_y
        h = self.g.base_depth + layer.depth
        wraps = bool(s.flags & WRAPS)
        m = WIDE_MARGIN if self.widescreen else 0
        if wraps:
            w, hh = layer.wrap
            if tdiv(w - 335, 2) <= m:
                m = 0 if w < 334 else tdiv(w - 335, 2)
            f = trem(w + f - SCREEN_W, w) - w + SCREEN_W
            g = trem(hh + g - SCREEN_H, hh) - hh + SCREEN_H
        for t in layer.tiles:
            x, y = t.x + f, t.y + g
            if wraps:
                if x > m + SCREEN_W - 1:
                    x -= w
                elif x < -m - 15:
                    x += w
                if y >= SCREEN_H:
                    y -= hh
                elif y < -15:
                    y += hh
                kept = -m - 15 <= x <= m + SCREEN_W - 1 and -15 <= y <= SCREEN_H - 1
            else:
                rows = (-31, SCREEN_H + 15) if self.widescreen else (-15, SCREEN_H - 1)
                kept = (x + (m | 15)) & 0xFFFF <= 2 * m + SCREEN_W + 14 and rows[0] <= y <= rows[1]
            depth = h + t.depth
            if not kept or not OT_NEAREST <= depth <= OT_FARTHEST:
                continue
            page = ((1 << 7 | t.blend << 5 | (t.page[1] & 0x100) >> 4 | t.page[0] >> 6) & 0x9FF) | 0xE1000600
            clut = t.clut[1] << 6 | t.clut[0] >> 4
            code = 0x7E if t.semi else 0x7C
            sprite = [code << 24 | 0x808080, (s16(y) & 0xFFFF) << 16 | (s16(x) & 0xFFFF), clut << 16 | t.v << 8 | t.u]
            table[depth].insert(0, [("page", page), ("sprite", sprite)])


# ---- the picture -----------------------------------------------------------------

def draw(vram, area, packets):
    """The draw area at `area` (x, y) as the draw environment gives it: cleared
    to black, then the packets drawn; `vram` supplies the textures."""
    x0, y0 = area
    rast = ref_raster.Raster()
    rast.vram[:] = vram
    rast.clear_image(x0, y0, SCREEN_W, SCREEN_H, 0, 0, 0)
    rast.area_start(x0, y0)
    rast.area_end(x0 + SCREEN_W - 1, y0 + SCREEN_H - 1)
    rast.offset(x0, y0)
    for packet in packets:
        if packet[0] == "page":
            rast.texpage_mode(packet[1])
        elif packet[0] == "sprite":
            assert rast.push_prim(packet[1]) == len(packet[1])
        else:
            rast.texpage_mode(packet[1])
            assert rast.push_prim(packet[2]) == len(packet[2])
    return rast.vram[y0:y0 + SCREEN_H, x0:x0 + SCREEN_W].copy()


def sampled_rectangles(geometry):
    """The video-memory rectangles (x, y, w, h) the visible tiles read:
    their texels and their CLUTs."""
    out = []
    for layer in geometry.layers:
        for t in layer.tiles:
            out.append((t.page[0] + t.u // 2, t.page[1] + t.v, 8, 16))
            out.append((t.clut[0], t.clut[1], 256, 1))
    return out
