"""A model of the title screen's animated pictures, for the title's end-to-end
tests: the title data read from the block the disc builder puts in the title
range, the image nodes' steppers and the list input frame by frame (what each
"title_input" trace line shows), and the picture the nodes blend over the
title picture (numpy).

It is written from how the title is meant to behave, not from the game's
code: each node is a small record, each frame runs the input, then every
active node's stepper, then the end-of-frame list update.
"""
import copy
import struct

DATA_BASE = 16996          # the title data inside the title range's block
IMAGE_OFFSETS = 4          # s32 offsets of images 0-8, from DATA_BASE
PRESETS = 252680           # (x, y, parameter) s32 by image index, from DATA_BASE
IMAGE_HEADER = 16          # then s16 width (16-bit units), s16 height, RGB
PICTURE_TOP = 20           # screen row of the picture's first row
PICTURE_W, PICTURE_H = 320, 204
SCREEN_W = 320
POOL = 8

# Kinds (the image index of the node's picture).
TITLE_LINE, PROMPT, ROW, CARD_ROW, LIST_END, EX_ROW, CURSOR = 1, 2, 3, 4, 5, 6, 7

# The list input's pad word (the menu's button word).
PAD_START, PAD_CONFIRM, PAD_UP, PAD_DOWN = 0x0800, 0x0020, 0x1000, 0x4000

# Rows: the cursor's y.
EX_GAME, NEW_GAME, CONTINUE, TUTORIAL = 140, 160, 180, 200


class TitleData:
    """The title block's images and presets."""

    def __init__(self, block):
        base = DATA_BASE
        self.block = block
        self.offsets = list(struct.unpack_from("<9i", block, base + IMAGE_OFFSETS))
        self.presets = [struct.unpack_from("<3i", block, base + PRESETS + 12 * i) for i in range(9)]

    def image(self, index):
        """(width in pixels, height, rows of RGB bytes) of image `index` (0-7)."""
        at = DATA_BASE + self.offsets[index]
        units, height = struct.unpack_from("<hh", self.block, at + IMAGE_HEADER)
        width = units * 2 // 3
        start = at + IMAGE_HEADER + 4
        pixels = self.block[start:start + width * height * 3]
        if len(pixels) != width * height * 3:
            raise ValueError("image %d runs past the title block" % index)
        return width, height, pixels

    def picture(self, np):
        width, height, pixels = self.image(0)
        assert (width, height) == (PICTURE_W, PICTURE_H), (width, height)
        return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width * 3).copy()


class Node:
    def __init__(self, kind, data):
        width, height, _ = data.image(kind)
        self.kind = kind
        self.x, self.y, self.parameter = data.presets[kind]
        self.width, self.height = width, height
        self.intensity = 0
        self.target = self.y
        self.step = -16
        self.stepper = "fade"
        self.blend = "plain"
        self.callback = None
        self.free = False

    def line(self):
        return {"kind": self.kind, "y": self.y, "intensity": self.intensity, "target": self.target,
                "step": self.step}


class TitleModel:
    """One title pass, frame by frame: `frame(pad)` runs one frame of the
    loop with the menu pad word `pad` and returns the trace line's node list
    and timer as they are before the frame's input (what the game prints)."""

    def __init__(self, data, card=True, ex_save=False, attract=True):
        self.data = data
        self.card, self.ex_save = card, ex_save
        self.step_timer = 1 if attract else 0
        self.free = POOL
        self.pending, self.active = [], []
        self.prev_pad = 0
        self.timer = self.step_timer
        self.confirmed = None
        self.drawn = []     # the nodes the last frame drew, as it drew them
        line = self.create(TITLE_LINE)
        line.callback = "prompt"

    # -- the pool -----------------------------------------------------------
    def create(self, kind):
        if self.free == 0 or kind > 7:
            return None
        self.free -= 1
        node = Node(kind, self.data)
        self.pending.append(node)
        return node

    def group(self):
        if self.free < 5:
            return
        cursor = self.create(CURSOR)
        cursor.stepper, cursor.intensity = None, 0
        self.create(ROW)
        card = self.create(CARD_ROW)
        card.stepper, card.intensity, card.target, card.step = "linear", 0, 0, 0
        end = self.create(LIST_END)
        end.callback = "list ready"
        ex = self.create(EX_ROW)
        ex.blend, ex.stepper, ex.target, ex.step = "rolled", "ex", 0, 0

    def find(self, kind):
        for node in self.active + self.pending:
            if node.kind == kind:
                return node
        return None

    # -- steppers -----------------------------------------------------------
    def run_callback(self, node):
        if node.callback == "prompt":
            self.create(PROMPT)
        elif node.callback == "start":
            for other in self.active + self.pending:
                if other.kind == PROMPT:
                    other.stepper = "to list"
                    break
        elif node.callback == "list ready":
            node.y, node.callback, node.stepper, node.target = 180, None, None, 0
            cursor = self.find(CURSOR)
            if cursor is not None:
                cursor.intensity = 256

    def stepper(self, node):
        kind = node.stepper
        if kind == "fade":
            node.y = node.target + node.step
            node.intensity = 256 - 16 * abs(node.step)
            if node.step != 0:
                node.step += 1
            if node.callback is not None and node.step == node.parameter:
                self.run_callback(node)
            if node.step > 15:
                node.free = True
        elif kind == "linear":
            if (node.intensity <= 0 and node.target < 0) or (node.intensity >= 256 and node.target > 0):
                node.target = 0
            else:
                node.intensity += node.target
        elif kind == "down":
            node.intensity = max(node.intensity - 16, 0)
            if node.intensity == 0:
                node.target = node.step = 0
        elif kind == "to list":
            was = node.intensity
            node.intensity -= 16
            if was == 144:
                self.group()
            if node.intensity <= 0:
                node.free = True
        elif kind == "ex":
            if 1 <= node.target <= 83:
                node.target += 1
            if node.intensity < 256:
                node.intensity += 8 * node.step
            if node.intensity in (0, 256):
                node.step = 0
            if node.target > 60:
                node.y, node.height = 140, 24
            else:
                node.y, node.height = node.target + 80, 84 - node.target

    # -- the list input -----------------------------------------------------
    def list_input(self, pad):
        pressed = pad & ~self.prev_pad
        line, prompt = self.find(TITLE_LINE), self.find(PROMPT)
        if pressed & PAD_START and prompt is not None and line is not None and prompt.intensity > 128 \
                and line.step == 0:
            self.timer = 0
            line.step, line.parameter, line.callback = 1, 8, "start"
        end = self.find(LIST_END)
        if end is not None and end.stepper is None:
            cursor, card, ex = self.find(CURSOR), self.find(CARD_ROW), self.find(EX_ROW)
            if not self.card:
                if end.y > 180:
                    end.y -= 1
                    if cursor.y > end.y:
                        cursor.y = end.y
                    card.target = -16
                    self.timer = 0
            elif end.y < 200:
                end.y += 1
                card.target = 16
                self.timer = 0
            if end.y == 200 and self.ex_save and ex.target == 0:
                ex.target, ex.step, ex.stepper, ex.blend = 20, 1, "ex", "rolled"
            if not self.ex_save:
                if ex.target >= 84 and ex.stepper == "ex":
                    ex.stepper = "down"
                if ex.intensity > 0:
                    ex.step = -1
                if cursor.y == EX_GAME:
                    cursor.y = NEW_GAME
            if pad & PAD_CONFIRM and cursor.y in (EX_GAME, NEW_GAME, CONTINUE, TUTORIAL):
                self.timer = 1001
                self.confirmed = cursor.y
            if pressed & PAD_UP and (cursor.y > EX_GAME and ex.intensity == 256 or cursor.y > NEW_GAME):
                cursor.y -= 20
                self.timer = 0
            if pressed & PAD_DOWN and cursor.y < end.y - 19:
                cursor.y += 20
                self.timer = 0
        self.prev_pad = pad

    def frame(self, pad):
        shown = [n.line() for n in self.active], self.timer
        self.list_input(pad)
        for node in self.active:
            if node.stepper is not None:
                self.stepper(node)
        self.drawn = [copy.copy(n) for n in self.active]
        freed = [n for n in self.active if n.free]
        self.active = [n for n in self.active if not n.free]
        self.free += len(freed)
        self.active += self.pending
        self.pending = []
        self.timer += self.step_timer
        return shown


# -- the picture --------------------------------------------------------------

def blend_plain(np, screen, node, pixels, x, y):
    """The plain blend: every non-zero 32-bit word of a picture row raises
    the destination's bytes to the picture's at the node's intensity. Each
    row lands at the node's own place on the screen, as the title means it
    to: the redraw's padding and stride, counted in words, keep the rows in
    place only when the box and the nodes span whole 4-pixel groups."""
    width, height = node.width, node.height
    assert width % 4 == 0, "a node width of %d pixels does not fill whole words" % width
    rows = np.frombuffer(pixels, dtype=np.uint8).reshape(height, width * 3).astype(np.int32)
    words = rows.reshape(height, width * 3 // 4, 4)
    shown = (words != 0).any(axis=2, keepdims=True)
    lit = np.where(shown, words * node.intensity // 256, 0).reshape(height, width * 3)
    region = screen[y:y + height, 3 * x:3 * (x + width)]
    np.maximum(region, lit.astype(np.uint8), out=region)


def blend_rolled(np, screen, node, pixels, x, y):
    """The EX row's rolled blend at progress p = target: the unrolled rows
    straight, the rest turned a quarter to its right."""
    p, k = node.target, node.intensity
    image = np.frombuffer(pixels, dtype=np.uint8).reshape(24, 84, 3).astype(np.int32)

    def put(row, col, rgb):
        px = screen[row, 3 * col:3 * col + 3]
        np.maximum(px, (rgb * k // 256).astype(np.uint8), out=px)

    top = y + (60 - p if p <= 60 else 0)
    for i in range(24):
        for c in range(min(p + 24 - i, 84)):
            put(top + i, x + c, image[i, c])
    if p < 84:
        a = 84 - p
        for row in range(a):
            for j in range(min(a - row, 24)):
                put(y + row, x + p + j, image[23 - j, 83 - row])


def title_picture(np, data, nodes):
    """Screen rows 0-239 (RGB, 320 wide) of the title picture with `nodes`
    blended over it, in list order; rows outside the picture are black."""
    screen = np.zeros((240, SCREEN_W * 3), dtype=np.uint8)
    screen[PICTURE_TOP:PICTURE_TOP + PICTURE_H] = data.picture(np)
    for node in nodes:
        _, _, pixels = data.image(node.kind)
        if node.blend == "rolled":
            blend_rolled(np, screen, node, pixels, node.x, node.y)
        else:
            blend_plain(np, screen, node, pixels, node.x, node.y)
    return screen

