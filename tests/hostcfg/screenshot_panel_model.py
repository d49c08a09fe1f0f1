#!/usr/bin/env python3
"""An independent model of the open screenshot panel: its rows, the issue
tag, the note, the on-screen keyboard and the pointer, written from the
panel's rules, driven by random event sequences.

  screenshot_panel_model.py SEED SEQUENCES STEPS

Prints, for each sequence, "seq ADDRESS" (1 when an upload address is
configured) and then one line per event: the event, " | ", and the panel's
fields after it: row tag note_hex osk_open osk_row osk_col save_shot
lumo_open dirty auto_upload quit, then " | " and the status text or "-".
A closed panel is opened afresh before the next event, as a new screenshot
would. The pointer maps window positions through the layout 1.25 at (40, 20)
in single precision, as the host computes it.
"""
import random
import sys

import numpy as np

F = np.float32
SCALE, LEFT, TOP = F(1.25), 40, 20

KEYS = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
        "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Space", "Bksp",
        "Clear", "Done"]
HINT = "Set [screenshots] upload_url in vorlane-nyra.toml or VN_SCREENSHOT_UPLOAD_URL."

RETURN, ESCAPE, BACKSPACE, SPACE, DELETE, RIGHT, LEFT_K, DOWN, UP, KP_ENTER, LETTER_A = (
    40, 41, 42, 44, 76, 79, 80, 81, 82, 88, 4)
SCANCODES = [RETURN, KP_ENTER, ESCAPE, BACKSPACE, DELETE, RIGHT, LEFT_K, DOWN, UP, LETTER_A, SPACE]
PAD_A, PAD_B, PAD_X, PAD_Y, PAD_START = 0, 1, 2, 3, 6
PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT = 11, 12, 13, 14


class Panel:
    def __init__(self, address):
        self.address = address
        self.auto = 1
        self.open()

    def open(self):
        self.row, self.tag, self.note = 1, 0, ""
        self.osk, self.krow, self.kcol = 0, 0, 0
        self.save, self.lumo_open, self.dirty, self.quit = 0, 1, 1, 0
        self.status = None

    def close(self, save):
        self.save = save
        self.lumo_open = 0

    # The row actions.
    def act(self, step, activate):
        if self.row == 0:
            self.tag = (self.tag + step + 7) % 7
            self.status = None
            self.dirty = 1
        elif self.row == 1:
            if activate:
                self.osk = 0 if self.osk else 1
                self.status = None
                self.dirty = 1
        elif self.row == 2:
            if self.address:
                self.auto ^= 1
                self.status = None
            else:
                self.status = HINT
            self.dirty = 1
        elif self.row == 3:
            if activate:
                self.close(1)
        elif activate:
            self.close(0)

    def type(self, data):
        for byte in data:
            if 32 <= byte <= 126 and len(self.note) < 127:
                self.note += chr(byte)
        self.status = None
        self.dirty = 1

    def space(self):
        if len(self.note) <= 126:
            self.note += " "
        self.status = None
        self.dirty = 1

    def backspace(self):
        if self.note:
            self.note = self.note[:-1]
            self.dirty = 1

    def press(self):
        key = KEYS[self.krow * 10 + self.kcol]
        if key == "Done":
            self.osk = 0
            self.dirty = 1
        elif key == "Clear":
            self.note = ""
            self.dirty = 1
        elif key == "Bksp":
            if self.note:
                self.note = self.note[:-1]
                self.status = None
                self.dirty = 1
        elif key == "Space":
            self.space()
        else:
            self.type(key.encode())

    def move_row(self, step):
        self.row = (self.row + step) % 5
        self.dirty = 1

    def move_key(self, rows, cols):
        self.krow = (self.krow + rows) % 4
        self.kcol = (self.kcol + cols) % 10
        self.dirty = 1

    def close_keyboard(self):
        self.osk = 0
        self.dirty = 1

    def key(self, code, repeat):
        if code in (RETURN, KP_ENTER):
            if not repeat:
                self.press() if self.osk else self.act(1, True)
        elif code == ESCAPE:
            if not repeat:
                self.close_keyboard() if self.osk else self.close(0)
        elif code in (BACKSPACE, DELETE):
            self.backspace()
        elif code in (RIGHT, LEFT_K):
            step = 1 if code == RIGHT else -1
            if self.osk:
                self.move_key(0, step)
            elif self.row != 1 and not repeat:
                self.act(step, False)
        elif code in (DOWN, UP):
            step = 1 if code == DOWN else -1
            self.move_key(step, 0) if self.osk else self.move_row(step)

    def pad(self, button):
        if button == PAD_A:
            self.press() if self.osk else self.act(1, True)
        elif button == PAD_B:
            self.close_keyboard() if self.osk else self.close(0)
        elif button == PAD_X:
            self.backspace()
        elif button == PAD_Y:
            if self.osk:
                self.space()
        elif button == PAD_START:
            if self.osk:
                self.osk, self.row, self.dirty = 0, 3, 1
            else:
                self.close(1)
        elif button in (PAD_UP, PAD_DOWN):
            step = 1 if button == PAD_DOWN else -1
            self.move_key(step, 0) if self.osk else self.move_row(step)
        elif button in (PAD_LEFT, PAD_RIGHT):
            step = 1 if button == PAD_RIGHT else -1
            self.move_key(0, step) if self.osk else self.act(step, False)

    def row_top(self, row):
        top = 112 + 46 * row
        if self.osk and row >= 2:
            top += 164
        if self.osk and row >= 3:
            top += 14
        return F(top)

    def pointer(self, x, y, click):
        dx = (F(x) - F(LEFT)) / SCALE
        dy = (F(y) - F(TOP)) / SCALE
        if self.osk:
            for r in range(4):
                for c in range(10):
                    kx = F(34) + F(53.6) * F(c)
                    ky = F(210) + F(38) * F(r)
                    if kx <= dx < kx + F(49.6) and ky <= dy < ky + F(34):
                        if (self.krow, self.kcol) != (r, c):
                            self.krow, self.kcol, self.dirty = r, c, 1
                        if click:
                            self.press()
                        return
        if F(16) <= dx < F(584):
            for row in range(5):
                top = self.row_top(row)
                if top <= dy < top + F(46):
                    if self.row != row:
                        self.row, self.dirty = row, 1
                    if row != 1 and self.osk:
                        self.close_keyboard()
                    if click:
                        if row in (0, 2):
                            self.act(-1 if dx < F(443) else 1, False)
                        else:
                            self.act(1, True)
                    return
        height = F(614) if self.osk else F(450)
        if click and not (F(0) <= dx < F(600) and F(0) <= dy < height):
            self.close(0)

    def fields(self):
        return "%d %d %s %d %d %d %d %d %d %d %d | %s" % (
            self.row, self.tag, self.note.encode().hex() or "-", self.osk, self.krow, self.kcol, self.save,
            self.lumo_open, self.dirty, self.auto, self.quit, self.status or "-")


def event(rng):
    kind = rng.choices(["key", "text", "pad", "motion", "click", "wheel", "quit"], [30, 18, 22, 14, 12, 2, 1])[0]
    if kind == "key":
        return "key %d %d" % (rng.choice(SCANCODES), 1 if rng.random() < 0.2 else 0)
    if kind == "text":
        pieces = [rng.choice([b"a", b"Z", b"~", b" ", b"7", b"\xc3\xa9", b"\t", b"seam", b"x" * 25])
                  for _ in range(rng.randint(1, 3))]
        # SDL's text event holds 31 bytes.
        return "text " + b"".join(pieces)[:31].hex()
    if kind == "pad":
        return "pad %d" % rng.randint(0, 15)
    if kind in ("motion", "click"):
        if rng.random() < 0.85:
            x, y = rng.randint(40, 790), rng.randint(20, 800)
        else:
            x, y = rng.randint(0, 1000), rng.randint(0, 1000)
        if kind == "motion":
            return "motion %d %d" % (x, y)
        return "click %d %d %d" % (x, y, 1 if rng.random() < 0.85 else 3)
    if kind == "wheel":
        return "wheel %d" % rng.choice([-1, 1])
    return "quit"


def apply(panel, line):
    parts = line.split()
    kind = parts[0]
    if kind == "key":
        panel.key(int(parts[1]), int(parts[2]))
    elif kind == "text":
        panel.type(bytes.fromhex(parts[1]))
    elif kind == "pad":
        panel.pad(int(parts[1]))
    elif kind == "motion":
        panel.pointer(int(parts[1]), int(parts[2]), False)
    elif kind == "click":
        if int(parts[3]) == 1:
            panel.pointer(int(parts[1]), int(parts[2]), True)
    elif kind == "quit":
        panel.quit, panel.lumo_open = 1, 0


def main(argv):
    rng = random.Random(int(argv[1]))
    sequences, steps = int(argv[2]), int(argv[3])
    out = []
    for _ in range(sequences):
        address = 1 if rng.random() < 0.6 else 0
        panel = Panel(address)
        out.append("seq %d" % address)
        for _ in range(steps):
            if not panel.lumo_open:
                panel.open()
            line = event(rng)
            panel.dirty = 0
            apply(panel, line)
            out.append(line + " | " + panel.fields())
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
