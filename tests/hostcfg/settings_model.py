#!/usr/bin/env python3
"""An independent model of the settings overlay's open state machine: pages,
rows, scrolling and slots, binding capture with its swaps and refusals,
clearing, the value rows and the speed factor, the left stick, the wheel and
the pointer, written from the overlay's rules rather than from its code.

  settings_model.py SEED SEQUENCES STEPS

prints random event sequences and, after every event, the state the overlay
must be in. Each line is

  kind args... | page row scroll stick_x stick_y bind_device capturing quit
                 open dirty consumed option... keys[21] buttons[21] | status

where kind is one of key, keyup (scancode repeat), pad, padup (button), axis
(axis value), wheel (y precise direction; precise "nan" or a number), motion
(x y), click, release (x y button) and resize; the options are scale volume
aspect widescreen dither geometry antialiasing filtering interpolation
lighting effects fullscreen speed_factor speed_toggle threshold; status is "-"
for none. `dirty` is cleared before each event, so it tells whether that
event asked for a repaint. Every sequence starts from the overlay freshly open on the first
page with the defaults below; "seq" lines separate sequences. When an event
closes the overlay it opens again afresh (the options stay) before the next.

The panel lies at (40, 20) with scale 1.25; no window is known, so no pixel
density applies. No disc volume and no disc records exist; the HD pack's
message is empty.
"""
import math
import random
import sys

import numpy as np

F = np.float32

SC_RETURN, SC_ESCAPE, SC_BACKSPACE, SC_TAB, SC_SPACE = 40, 41, 42, 43, 44
SC_GRAVE, SC_F2, SC_F12 = 53, 59, 69
SC_PAGEUP, SC_DELETE, SC_PAGEDOWN = 75, 76, 78
SC_RIGHT, SC_LEFT, SC_DOWN, SC_UP, SC_KP_ENTER = 79, 80, 81, 82, 88

B_A, B_B, B_X, B_START, B_LS, B_RS = 0, 1, 2, 6, 9, 10
B_UP, B_DOWN, B_LEFT, B_RIGHT = 11, 12, 13, 14
AX_LX, AX_LY, AX_RX, AX_TL, AX_TR = 0, 1, 2, 4, 5

ITEMS = [10, 24, 1, 3, 4]
NAMES = ["L2", "R2", "L1", "R1", "Triangle", "Circle", "Cross", "Square", "Select", "L3", "R3", "Start", "Up",
         "Right", "Down", "Left", "Speed", "Screenshot", "Settings", "Settings2", "Mods"]
GRAPHICS_COUNTS = [5, 2, 3, 2, 2, 2, 2, 2, 2, 2]
SCALES = [1, 2, 4, 6, 8]
HD_DEFAULT = "Download optional HD backgrounds from hd.vorlane-nyra.org."

LAYOUT_X, LAYOUT_Y, LAYOUT_S = 40, 20, F(1.25)


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


class Options:
    def __init__(self):
        self.scale, self.volume = 2, 100
        self.aspect = self.widescreen = self.dither = self.geometry = self.aa = self.filtering = 0
        self.interp = self.lighting = self.effects = self.fullscreen = 0
        self.speed_factor, self.speed_toggle, self.threshold = 2, 0, 50
        self.keys = [4 + i for i in range(21)]
        self.keys[16], self.keys[17], self.keys[18], self.keys[19], self.keys[20] = SC_GRAVE, SC_F12, 0, 0, SC_F2
        self.buttons = [i if i <= 15 else -1 for i in range(21)]

    def fields(self):
        return [self.scale, self.volume, self.aspect, self.widescreen, self.dither, self.geometry, self.aa,
                self.filtering, self.interp, self.lighting, self.effects, self.fullscreen, self.speed_factor,
                self.speed_toggle, self.threshold]

    # The Graphics rows as (index of the current value, store an index).
    def graphics_get(self, row):
        if row == 0:
            s = self.scale
            return 0 if s < 2 else 1 if s == 2 else 2 if s <= 4 else 3 if s <= 6 else 4
        if row == 2:
            return 2 if self.widescreen else (1 if self.aspect else 0)
        name = ["", "fullscreen", "", "dither", "geometry", "aa", "filtering", "interp", "lighting", "effects"][row]
        return 1 if getattr(self, name) else 0

    def graphics_set(self, row, index):
        if row == 0:
            self.scale = SCALES[clamp(index, 0, 4)]
        elif row == 2:
            self.widescreen, self.aspect = int(index == 2), int(index == 1)
        else:
            name = ["", "fullscreen", "", "dither", "geometry", "aa", "filtering", "interp", "lighting",
                    "effects"][row]
            setattr(self, name, index)

    def volume_index(self):
        v = self.volume
        if v < -6:
            return 0
        if v > 102:
            return 20
        return int((v + 2) / 5)


class Overlay:
    def __init__(self):
        self.page = self.row = self.scroll = 0
        self.stick_x = self.stick_y = 0
        self.device = self.capturing = self.quit = self.dirty = 0
        self.open = 1
        self.status = None


class Model:
    def __init__(self):
        self.o = Options()
        self.s = Overlay()
        self.s.dirty = 1

    # --- scrolling and slots ---
    def max_scroll(self, page):
        return 14 if page == 1 else max(ITEMS[page] - 10, 0)

    def slot(self, row):
        s = self.s
        items = ITEMS[s.page]
        if row == items:
            return 10
        if row == items + 1:
            return 11
        if row < 0 or row > items + 1:
            return -1
        scroll = clamp(s.scroll, 0, self.max_scroll(s.page))
        if s.page == 1:
            if row == 0:
                return 0
            return row - scroll if scroll <= row - 1 <= scroll + 8 else -1
        return row - scroll if scroll <= row < scroll + 10 else -1

    def ensure_visible(self):
        s = self.s
        items = ITEMS[s.page]
        s.scroll = clamp(s.scroll, 0, self.max_scroll(s.page))
        if s.page == 1:
            if 1 <= s.row < items:
                if s.row - 1 < s.scroll:
                    s.scroll = s.row - 1
                if s.row - 1 > s.scroll + 8:
                    s.scroll = s.row - 9
        elif 0 <= s.row < items:
            if s.row < s.scroll:
                s.scroll = s.row
            if s.row >= s.scroll + 10:
                s.scroll = s.row - 9

    # --- actions ---
    def apply(self):
        self.s.dirty = 1

    def action(self, step, activate):
        s, o = self.s, self.o
        items = ITEMS[s.page]
        row = s.row
        if row >= items:
            if activate:
                if row == items + 1:
                    s.quit = 1
                s.open = 0
            return
        if s.page == 0:
            n = GRAPHICS_COUNTS[row]
            o.graphics_set(row, (o.graphics_get(row) + step) % n)
            self.apply()
        elif s.page == 2:
            o.volume = 5 * clamp(o.volume_index() + step, 0, 20)
            self.apply()
        elif s.page == 1:
            if row == 0:
                s.device = 1 - s.device
                self.apply()
            elif row == 17 and not activate:
                if 2 <= o.speed_factor + step <= 4:
                    o.speed_factor += step
                    self.apply()
            elif 1 <= row <= 21:
                if activate:
                    s.capturing, s.status = 1, None
                    self.apply()
            elif row == 22:
                o.threshold = clamp(o.threshold + 5 * step, 0, 100)
                self.apply()
            elif row == 23:
                o.speed_toggle = 1 - o.speed_toggle
                self.apply()
        elif s.page == 3:
            if not activate:
                return
            if row == 2:
                s.quit, s.open = 1, 0
                return
            s.status = "No image added."
            self.apply()
        elif s.page == 4:
            if row == 3:
                if activate:
                    s.open = 0
                return
            s.status = HD_DEFAULT
            s.dirty = 1

    def change_page(self, page):
        s = self.s
        s.page, s.row, s.scroll, s.device, s.capturing, s.status = page, 0, 0, 0, 0, None
        s.dirty = 1

    def step_row(self, step):
        s = self.s
        rows = ITEMS[s.page] + 2
        s.row = (s.row + step) % rows
        self.ensure_visible()
        s.dirty = 1

    def clear_binding(self):
        s, o = self.s, self.o
        if s.page != 1 or not 17 <= s.row <= 21:
            return
        if s.device:
            o.buttons[s.row - 1] = -1
        else:
            o.keys[s.row - 1] = 0
        s.status = None
        s.dirty = 1

    def stick(self, value, attr):
        s = self.s
        memory = getattr(s, attr)
        if value > 16000:
            if memory != 1:
                setattr(s, attr, 1)
                return 1
            return 0
        if value < -16000:
            if memory != -1:
                setattr(s, attr, -1)
                return -1
            return 0
        if -7999 <= value <= 7999:
            setattr(s, attr, 0)
        return 0

    def capture(self, value):
        s, o = self.s, self.o
        table, unbound = (o.buttons, -1) if s.device else (o.keys, 0)
        s.capturing = 0
        s.dirty = 1
        slot = s.row - 1
        if slot in (18, 19):
            rng = [i for i in range(16, 21) if i != slot]
        else:
            rng = [i for i in range(21) if i not in (18, 19, slot)]
        holders = [i for i in rng if table[i] == value]
        if holders and table[slot] == unbound:
            s.status = "Already used by %s." % NAMES[holders[0]]
            return
        previous = table[slot]
        for i in holders:
            table[i] = previous
        table[slot] = value

    def pointer(self, x, y, click):
        s = self.s
        dx = (F(x) - F(LAYOUT_X)) / LAYOUT_S
        dy = (F(y) - F(LAYOUT_Y)) / LAYOUT_S
        for page in range(5):
            left = F(32) + F(107.2) * F(page)
            if left <= dx < left + F(107.2) and F(62) <= dy < F(96):
                if click and page != s.page:
                    self.change_page(page)
                return
        for row in range(ITEMS[s.page] + 2):
            slot = self.slot(row)
            if slot < 0:
                continue
            top = F(142 + 46 * slot - (14 if slot <= 9 else 0))
            if not (F(16) <= dx < F(584) and top <= dy < top + F(46)):
                continue
            if row != s.row:
                s.row = row
                s.dirty = 1
            if not click:
                return
            if s.page == 1 and row == 17:
                if dx < F(70):
                    self.action(-1, 0)
                elif dx < F(102):
                    self.action(1, 0)
                else:
                    self.action(1, 1)
            elif ((s.page == 0 and row < 10) or (s.page == 2 and row < 1) or (s.page == 1 and row in (0, 22, 23))
                  or (s.page == 4 and row == 0)):
                self.action(-1 if dx < F(443) else 1, 0)
            else:
                self.action(1, 1)
            return
        if click and not (F(0) <= dx < F(600) and F(0) <= dy < F(794)):
            s.open = 0

    # --- one event; returns whether the filter consumed it ---
    def event(self, kind, a):
        s = self.s
        if kind == "resize":
            s.dirty = 1
            return 0
        if s.capturing:
            if kind == "key" and a[0] == SC_ESCAPE:
                s.capturing = 0
                s.dirty = 1
            elif s.device == 0 and kind == "key" and a[1] == 0 and a[0] >= 1:
                self.capture(a[0])
            elif s.device == 1 and kind == "pad":
                self.capture(a[0])
            elif s.device == 1 and kind == "axis" and a[0] in (AX_TL, AX_TR) and a[1] > 16000:
                self.capture(26 if a[0] == AX_TL else 27)
            return 1
        if kind == "key":
            code, repeat = a
            if code in (SC_RETURN, SC_SPACE, SC_KP_ENTER):
                if not repeat:
                    self.action(1, 1)
            elif code == SC_ESCAPE:
                if not repeat:
                    s.open = 0
            elif code in (SC_BACKSPACE, SC_DELETE):
                self.clear_binding()
            elif code in (SC_TAB, SC_PAGEDOWN):
                if not repeat:
                    self.change_page((s.page + 1) % 5)
            elif code == SC_PAGEUP:
                if not repeat:
                    self.change_page((s.page + 4) % 5)
            elif code == SC_RIGHT:
                if not repeat:
                    self.action(1, 0)
            elif code == SC_LEFT:
                if not repeat:
                    self.action(-1, 0)
            elif code == SC_DOWN:
                self.step_row(1)
            elif code == SC_UP:
                self.step_row(-1)
        elif kind == "pad":
            b = a[0]
            if b == B_A:
                self.action(1, 1)
            elif b in (B_B, B_START):
                s.open = 0
            elif b == B_X:
                self.clear_binding()
            elif b == B_LS:
                self.change_page((s.page + 4) % 5)
            elif b == B_RS:
                self.change_page((s.page + 1) % 5)
            elif b == B_UP:
                self.step_row(-1)
            elif b == B_DOWN:
                self.step_row(1)
            elif b == B_LEFT:
                self.action(-1, 0)
            elif b == B_RIGHT:
                self.action(1, 0)
        elif kind == "axis":
            axis, value = a
            if axis == AX_LX:
                step = self.stick(value, "stick_x")
                if step:
                    self.action(step, 0)
            elif axis == AX_LY:
                step = self.stick(value, "stick_y")
                if step:
                    self.step_row(step)
        elif kind == "wheel":
            y, precise, direction = a
            if ITEMS[s.page] > 10:
                amount = precise if (isinstance(precise, float) and math.isnan(precise)) or precise != 0 else y
                if isinstance(amount, float) and math.isnan(amount):
                    step = 1
                elif amount > 0:
                    step = -1
                elif amount < 0:
                    step = 1
                else:
                    step = 0
                if step:
                    if direction == 1:
                        step = -step
                    new = clamp(s.scroll + step, 0, self.max_scroll(s.page))
                    if new != s.scroll:
                        s.scroll = new
                        s.dirty = 1
        elif kind == "motion":
            self.pointer(a[0], a[1], 0)
        elif kind == "click":
            if a[2] == 1:
                self.pointer(a[0], a[1], 1)
        return 1

    def line(self, consumed):
        s, o = self.s, self.o
        fields = [s.page, s.row, s.scroll, s.stick_x, s.stick_y, s.device, s.capturing, s.quit, s.open, s.dirty,
                  consumed] + o.fields() + o.keys + o.buttons
        return " ".join(str(v) for v in fields) + " | " + (s.status if s.status else "-")


KEYS = [SC_RETURN, SC_SPACE, SC_KP_ENTER, SC_BACKSPACE, SC_DELETE, SC_TAB, SC_PAGEDOWN, SC_PAGEUP, SC_RIGHT,
        SC_LEFT, SC_DOWN, SC_UP, SC_DOWN, SC_UP, SC_RIGHT, SC_LEFT, SC_GRAVE, SC_F2, SC_F12, 4, 9, 10, 22]
AXIS_VALUES = [0, 7999, -7999, 8000, -8000, 16000, -16000, 16001, -16001, 32767, -32768]


def random_event(rng, model):
    r = rng.random()
    if r < 0.02:
        return "key", [SC_ESCAPE, rng.choice([0, 0, 1])]
    if r < 0.40:
        code = rng.choice(KEYS) if rng.random() < 0.85 else rng.randint(1, 120)
        return ("key" if rng.random() < 0.85 else "keyup"), [code, 1 if rng.random() < 0.15 else 0]
    if r < 0.55:
        return ("pad" if rng.random() < 0.85 else "padup"), [rng.choice([0, 1, 2, 3, 6, 9, 10, 11, 12, 13, 14,
                                                                           rng.randint(0, 20)])]
    if r < 0.68:
        value = rng.choice(AXIS_VALUES) if rng.random() < 0.7 else rng.randint(-32768, 32767)
        return "axis", [rng.choice([AX_LX, AX_LY, AX_LX, AX_LY, AX_RX, AX_TL, AX_TR]), value]
    if r < 0.74:
        precise = rng.choice([0.0, 0.0, float("nan"), 0.5, -1.5])
        return "wheel", [rng.choice([-2, -1, 0, 1, 2]), precise, rng.choice([0, 0, 1])]
    if r < 0.99:
        # Mostly at the tabs and rows, at times anywhere around the panel.
        if rng.random() < 0.8:
            dx = rng.uniform(0, 600)
            dy = rng.choice([rng.uniform(55, 100), rng.uniform(120, 700)])
            x = int(LAYOUT_X + dx * 1.25)
            y = int(LAYOUT_Y + dy * 1.25)
        else:
            x = rng.randint(-20, 820)
            y = rng.randint(-20, 1040)
        if rng.random() < 0.6:
            return "motion", [x, y]
        return ("click" if rng.random() < 0.9 else "release"), [x, y, 1 if rng.random() < 0.9 else 3]
    return "resize", []


def fmt(kind, args):
    out = [kind]
    for v in args:
        out.append("nan" if isinstance(v, float) and math.isnan(v) else (repr(v) if isinstance(v, float) else str(v)))
    return " ".join(out)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    rng = random.Random(int(argv[1]))
    sequences, steps = int(argv[2]), int(argv[3])
    out = sys.stdout
    for _ in range(sequences):
        out.write("seq\n")
        model = Model()
        for _ in range(steps):
            kind, args = random_event(rng, model)
            model.s.dirty = 0
            consumed = model.event(kind, args)
            out.write(fmt(kind, args) + " | " + model.line(consumed) + "\n")
            if not model.s.open:
                options = model.o
                model = Model()
                model.o = options


if __name__ == "__main__":
    main(sys.argv)
