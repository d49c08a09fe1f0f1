"""Reference of the dialogue room: what its driver's script and the dialogue
textboxes do frame by frame, and the picture each frame draws, computed
from the room's script and message block as the disc carries them, on its
own (it shares no code with the engine).

A room frame runs the driver's script first, then the textboxes: each open
box reads its message from where it stands and lays its letters out with
the dialogue font's built-in spacing table (tools/data/text_layout_tables.txt);
control codes start lines, wait for confirm, change colour, insert the
player's name, pause and offer a choice with a cursor. The letters and the
cursor go to ordering-table entry 1, the dark backdrop to entry 2; entry 2 is
drawn first, and inside an entry the packet linked last is drawn first. The
pictures are drawn with the reference rasterizer (tests/raster_diff) over the
cleared draw area, the font read from video memory.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "raster_diff"), ("tests", "mkdisc"), ("tools", "mkdisc")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

import background_ref  # noqa: E402  (its draw: the cleared draw area and the packets)

SPACING_TABLE = os.path.join(ROOT, "tools", "data", "text_layout_tables.txt")
SCREEN_W, SCREEN_H = background_ref.SCREEN_W, background_ref.SCREEN_H

# Script opcodes of the driver.
OP_JUMP, OP_WAIT, OP_GO_TO_SCENE = 0, 2, 49
OP_OPEN_TEXTBOX, OP_WAIT_TEXTBOX, OP_READ_CHOICE, OP_BACKDROP_ON = 13, 34, 67, 180
MODE_VARIABLE = 2

# Field-pad bits newly pressed in a frame.
PAD_UP, PAD_DOWN, PAD_CONFIRM = 0x8, 0x20, 0x100

# Textbox layout: the bottom box's pen, line height, backdrop tile and colours.
PEN_START, LINE_HEIGHT = (20, 174), 12
BACKDROP = (0, 170, 320, 54)
BACKDROP_COLOUR = (2, 2, 2)
GREY, RED = (128, 128, 128), (255, 0, 0)
CURSOR_U, CURSOR_SIZE = 112, (24, 12)
KERNED_SPACE = 7
SPACE_CODE, GLYPH_COUNT = 15, 78

# Control word of an entry: delay bits 0-7, elapsed 8-15, pause number
# 16-19, choice 21, option count 22-24.
CHOICE_BIT = 1 << 21


def spacing_table(path=SPACING_TABLE):
    """[(left, right)] of the dialogue font's codes 0 to 77."""
    table = []
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            words = line.split("#", 1)[0].split()
            if words and words[0] == "spacing":
                code, left, right = (int(w) for w in words[1:4])
                assert code == len(table), "%s: spacing rows out of order at %d" % (path, code)
                table.append((left, right))
    assert len(table) == GLYPH_COUNT, "%s: %d spacing rows" % (path, len(table))
    return table


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def decode(script, at):
    """(opcode, operands, next offset): an operand is a literal or ("var", index)."""
    header, tail = struct.unpack_from("<II", script, at)
    opcode, count = header & 0x1FFF, header >> 13 & 0xF
    operands = []
    for k in range(count):
        mode = (header >> (17 + 3 * k)) & 7 if k < 5 else (tail >> (3 * (k - 5))) & 7
        value = s32(struct.unpack_from("<I", script, at + 8 + 4 * k)[0])
        assert mode in (0, MODE_VARIABLE), "opcode %d: operand mode %d" % (opcode, mode)
        operands.append(("var", value) if mode == MODE_VARIABLE else value)
    return opcode, operands, at + 8 + 4 * count


def gp_tpage(x, y, depth=0, abr=0):
    """The texture-page bits of a draw mode: colour depth, blend, page x and y."""
    return (depth & 3) << 7 | (abr & 3) << 5 | (y & 0x100) >> 4 | (x & 0x3FF) >> 6


def draw_mode(tpage, dither):
    return 0xE1000000 | tpage | (0x200 if dither else 0)


class Entry:
    def __init__(self):
        self.state, self.page, self.style, self.background, self.flags = 0, -1, 0, 0, 0
        self.message = None

    def snapshot(self):
        return {"state": self.state, "page": self.page, "style": self.style, "background": self.background,
                "flags": self.flags}


class Dialogue:
    """The room: the driver's script, the four textboxes and their drawing."""

    def __init__(self, script, block, name, font_pages, kerning=1):
        self.script, self.block, self.name = script, block, name
        self.font_pages = font_pages     # [((texture x, y), (palette x, y))] of pages 0 to 3
        # The dialogue space's kerning switch: the menus' full set-up at the
        # resident load turns it on before the first room.
        self.kerning = kerning
        self.spacing = spacing_table()
        self.entries = [Entry() for _ in range(4)]
        self.cursor_row, self.choice = 0, -1
        self.backdrop_on = 0
        self.variables = {}
        self.at, self.resume, self.frame, self.left = 0, 0, 0, None

    # ---- the script ----

    def value(self, operand):
        return self.variables.get(operand[1], 0) if isinstance(operand, tuple) else operand

    def page_state(self, page):
        for e in self.entries:
            if e.page == page:
                return e.state
        return 0

    def open(self, page, style=0):
        free = [e for e in self.entries if e.state == 0]
        if not free:
            return
        e = free[0]
        self.cursor_row, self.choice = 0, -1
        e.page, e.state, e.background, e.style = page, 1, 0, style
        e.flags &= ~(1 << 20 | CHOICE_BIT)
        if style == 0:
            e.background = 1 if self.backdrop_on else 0

    def run_script(self):
        if self.frame < self.resume or self.left is not None:
            return
        for _ in range(1000):
            opcode, operands, after = decode(self.script, self.at)
            if opcode == OP_WAIT:
                self.at, self.resume = after, self.frame + operands[0]
                return
            if opcode == OP_JUMP:
                self.at = 2 * operands[0]
                continue
            if opcode == OP_WAIT_TEXTBOX:
                if self.page_state(self.value(operands[0])):
                    self.resume = self.frame + 1
                    return
            elif opcode == OP_OPEN_TEXTBOX:
                self.open(self.value(operands[0]) & 0xFFFF)
            elif opcode == OP_READ_CHOICE:
                self.variables[operands[0][1]] = self.choice
            elif opcode == OP_BACKDROP_ON:
                self.backdrop_on = 1
            elif opcode == OP_GO_TO_SCENE:
                self.left = self.frame
                return
            else:
                raise AssertionError("the reference does not know opcode %d" % opcode)
            self.at = after
        raise AssertionError("the script loops without waiting")

    # ---- the textboxes ----

    def byte(self, at):
        """The block's byte at `at`; its end reads as the end byte."""
        return self.block[at] if at < len(self.block) else 0xFF

    def lookup(self, page):
        at = 0
        while at < len(self.block):
            b = self.block[at]
            if b in (0xFF, 0xF9):
                if self.byte(at + 1) == 0xFE and self.byte(at + 2) == page & 0xFF:
                    return at + 3
                at += 3
            else:
                at += 1
        raise AssertionError("page %d is not in the block" % page)

    def letter(self, code, kern):
        """(sprite x offset, u, v, advance) of a native dialogue letter."""
        left, right = self.spacing[code]
        k = KERNED_SPACE if code == SPACE_CODE and kern and self.kerning == 1 else 0
        return -left - k, 12 * (code % 21), 12 * (code // 21), right - left - k

    def letter_packet(self, x, y, u, v, colour, page=0):
        (tx, ty), (px, py) = self.font_pages[page]
        clut = (py << 6) | (px >> 4)
        words = [0x64000000 | colour[2] << 16 | colour[1] << 8 | colour[0], (y & 0xFFFF) << 16 | (x & 0xFFFF),
                 clut << 16 | v << 8 | u, 12 << 16 | 12]
        return ("both", draw_mode(gp_tpage(tx, ty, 0, 1), True), words)

    def cursor_packet(self, x, y):
        (tx, ty), (px, py) = self.font_pages[3]
        clut = (py << 6) | (px >> 4)
        w, h = CURSOR_SIZE
        words = [0x65808080, (y & 0xFFFF) << 16 | (x & 0xFFFF), clut << 16 | (ty & 0xFF) << 8 | CURSOR_U, h << 16 | w]
        return ("both", draw_mode(gp_tpage(tx, ty, 0, 1), True), words)

    def backdrop_packet(self):
        x, y, w, h = BACKDROP
        r, g, b = BACKDROP_COLOUR
        return ("both", draw_mode(gp_tpage(0, 0, 0, 0), False),
                [0x62000000 | b << 16 | g << 8 | r, y << 16 | x, h << 16 | w])

    def draw_box(self, e, pressed, counter, entry1):
        """Reads box `e` for this frame; returns the pause counter after it."""
        confirm = bool(pressed & PAD_CONFIRM)
        if e.state == 1:
            e.flags &= ~0xFFFFF
            e.message = self.lookup(e.page)
        colour = GREY
        pen_x, pen_y = PEN_START
        line_x = pen_x
        at = e.message
        while True:
            b = self.byte(at)
            if b < 247:
                assert b < GLYPH_COUNT, "the reference stops at letters the font has: %d" % b
                dx, u, v, advance = self.letter(b, True)
                entry1.append(self.letter_packet(pen_x + dx, pen_y, u, v, colour))
                pen_x += advance
                at += 1
            elif b == 0xF7:
                pen_x, pen_y = line_x, pen_y + LINE_HEIGHT
                at += 1
            elif b == 0xF8:
                if e.state == 2 and confirm:
                    e.message = at + 1
                elif e.state == 1:
                    e.state = 2
                return counter
            elif b == 0xF9:
                e.state = 0
                return counter
            elif b == 0xFA:
                for code in self.name[:17]:
                    assert code < GLYPH_COUNT, "the name's letter %d" % code
                    dx, u, v, advance = self.letter(code, False)
                    entry1.append(self.letter_packet(pen_x + dx, pen_y, u, v, colour))
                    pen_x += advance
                at += 1
            elif b == 0xFB:
                op = self.byte(at + 1)
                if op == 4:
                    colour, at = RED, at + 2
                elif op == 5:
                    colour, at = GREY, at + 2
                elif op == 7:
                    number, counter = counter, (counter + 1) & 15
                    frames = self.byte(at + 2)
                    if number != (e.flags >> 16) & 15:
                        at += 3
                        continue
                    e.flags = (e.flags & ~0xFF) | frames
                    elapsed = (e.flags >> 8) & 0xFF
                    if elapsed < frames:
                        e.flags = (e.flags & ~0xFF00) | (elapsed + 1) << 8
                        if e.state == 1:
                            e.state = 2
                        return counter
                    e.flags &= ~0xFF00
                    e.flags = (e.flags & ~0xF0000) | ((number + 1) & 15) << 16
                    at += 3
                elif op == 9:
                    options = self.byte(at + 2)
                    e.flags = (e.flags & ~(7 << 22)) | CHOICE_BIT | (options & 7) << 22
                    if pressed & PAD_DOWN:
                        self.cursor_row = max(0, min(self.cursor_row + 1, options - 1))
                    if pressed & PAD_UP:
                        self.cursor_row = max(self.cursor_row - 1, 0)
                    if confirm:
                        self.choice = self.cursor_row
                    entry1.append(self.cursor_packet(pen_x, pen_y + LINE_HEIGHT * self.cursor_row))
                    at += 3
                else:
                    raise AssertionError("the reference does not know 0xFB %d" % op)
            elif b == 0xFF:
                if e.state == 2 and confirm:
                    e.state = 0
                elif e.state == 1:
                    e.state = 2
                return counter
            else:
                raise AssertionError("the reference does not know byte %#x" % b)

    def run_frame(self, pressed):
        """One room frame with the field-pad bits newly `pressed`; returns its
        packets in drawing order."""
        self.run_script()
        entry1, backdrop, counter = [], False, 0
        for e in self.entries:
            if e.state == 0:
                continue
            if e.style == 0 and e.background:
                backdrop = True
            counter = self.draw_box(e, pressed, counter, entry1)
        self.frame += 1
        packets = [self.backdrop_packet()] if backdrop else []
        return packets + entry1[::-1]

    def snapshot(self):
        return [e.snapshot() for e in self.entries]


def run(dialogue, pressed_by_frame, frames):
    """[(packets, state after the frame)] of room frames 0 .. frames-1."""
    out = []
    for f in range(frames):
        packets = dialogue.run_frame(pressed_by_frame.get(f, 0))
        out.append((packets, {"entries": dialogue.snapshot(), "variables": dict(dialogue.variables),
                              "left": dialogue.left}))
    return out


def draw(vram, area, packets):
    """The draw area `area` after the frame's packets, over black; textures from `vram`."""
    return background_ref.draw(vram, area, packets)
