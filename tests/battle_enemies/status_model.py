#!/usr/bin/env python3
"""An independent model of the player's battle status frame (the player's
gauges, energy, movement lock, stun, grace period, enemy touches with the
attack that lands on a touch, knockback, timed statuses, floating numbers,
gauge colours and the fall at 0 HP), written from the rules of the frame.

One frame per input line: the state before the frame and the frame's turn
state (whitespace-separated integers, named in FIELDS, then per enemy the
ENEMY fields); one answer line per frame (names in ANSWER, then per enemy
the ENEMY_ANSWER fields).

The cases keep to what this model covers of the neighbours: no status pair
but the slowing pair (bits 6-7), an empty bag (the armour's automatic items
use nothing), no mod answering the HP-loss hook, enemy attacks without a
secondary effect and without a critical chance, no process running, nothing
dimmed, and every enemy placed straight or diagonally from the player, where
the arctangent is exact (0 or 45 degrees).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_ints import s16, s32, tdiv  # noqa: E402

PANEL = ["val", "x", "y", "t", "s"]
FIELDS = (
    ["turn", "atb", "offense", "vn", "maxvn", "step", "div", "guard", "flags", "hp", "mirror", "maxhp", "idle",
     "kbf", "kbd", "kba"]
    + ["a_" + p for p in PANEL] + ["b_" + p for p in PANEL] + ["x_" + p for p in PANEL]
    + ["t46", "step3c", "level", "defence", "armour_word", "armour_fx",
       "mode", "aflags", "px", "pz", "roty", "mx", "my", "mz", "prx", "pry",
       "halt", "hold", "invul", "haste_t", "lock", "gsb", "bmode", "slot", "bframe", "queue", "escape", "scan",
       "strip"]
    + ["c%d" % i for i in range(24)]
    + ["n"]
)
ENEMY = ["eflags", "ex", "ez", "ehp", "edmg", "ekb", "ecore", "eeff", "estate", "epower", "ecat", "ereward"]
ANSWER = (
    ["atb", "vn", "step", "div", "guard", "flags", "hp", "mirror", "kbf", "kbd", "kba"]
    + ["a_" + p for p in PANEL] + ["b_" + p for p in PANEL] + ["x_t", "t46", "mode", "aflags", "px", "pz",
                                                             "mx", "my", "mz", "halt", "hold", "invul", "haste_t",
                                                             "lock", "gsb", "bmode", "queue", "escape", "scan",
                                                             "strip"]
    + ["c%d" % i for i in range(24)]
    + ["drawn"]
)
ENEMY_ANSWER = ["ecore", "estate", "ereward"]

MAIN_NORMAL = [0, 130, 54, 74, 255, 59]
MAIN_MIDDLE = [37, 193, 57]
SECOND_NORMAL = [255, 61, 129, 131, 19, 1]
SECOND_MIDDLE = [193, 40, 65]

STUN_FRAMES = 90
FULL_GUARD = 240
STEP_FLOOR = 6553
ONE = 0x10000


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


def rsin(a):
    return round(4096 * math.sin(2 * math.pi * (a % 4096) / 4096))


def rcos(a):
    return round(4096 * math.cos(2 * math.pi * (a % 4096) / 4096))


def ratan2(dx, dy):
    """The arctangent of the geometry library where it is exact: straight
    (table entry 0) and diagonal (entry 1024, 512) directions."""
    if dx == 0 and dy == 0:
        return 0
    x, y = abs(dx), abs(dy)
    q = x * 1024 // y if x < y else y * 1024 // x
    assert q in (0, 1024), "the case put an enemy off the straight and diagonal lines"
    table = 0 if q == 0 else 512
    a = table if x < y else 1024 - table
    if dy < 0:
        a = 2048 - a
    if dx < 0:
        a = -a
    return a


def cmod(a, b):
    """C's remainder: the sign of the dividend."""
    return a - tdiv(a, b) * b


class Frame:
    def __init__(self, values):
        self.s = dict(zip(FIELDS, values[:len(FIELDS)]))
        rest = values[len(FIELDS):]
        self.enemies = [dict(zip(ENEMY, rest[i * len(ENEMY):(i + 1) * len(ENEMY)])) for i in range(self.s["n"])]
        self.colours = [self.s["c%d" % i] for i in range(24)]
        self.drawn = 0

    # ---- colours ----
    def quad(self, slot, second):
        at = slot * 12 + (6 if second else 0)
        return at

    def set_quad(self, slot, second, six):
        at = self.quad(slot, second)
        self.colours[at:at + 6] = list(six)

    def flash(self, second):
        normal = SECOND_NORMAL if second else MAIN_NORMAL
        middle = SECOND_MIDDLE if second else MAIN_MIDDLE
        phase = self.s["bframe"] & 3
        if phase == 0:
            six = normal
        elif phase == 2:
            six = normal[3:] + normal[:3]
        else:
            six = middle + middle
        self.set_quad(self.s["slot"] & 1, second, six)

    def reset_main(self):
        for slot in (0, 1):
            self.set_quad(slot, False, MAIN_NORMAL)

    def reset_second(self):
        for slot in (0, 1):
            self.set_quad(slot, True, SECOND_NORMAL)

    # ---- neighbours ----
    def queued(self):
        """The queue count, or -1 while the player is held."""
        return -1 if self.s["flags"] & 0x10000 else self.s["queue"]

    def cancel_queue(self):
        s = self.s
        if self.queued() != 0:  # the action index is 0
            s["queue"] = 0
            s["gsb"] &= ~0x100

    def stop(self):
        self.s["mx"] = self.s["my"] = self.s["mz"] = 0

    def lock_by_mode(self, mode):
        if mode <= 13:
            self.s["lock"] |= 1
        else:
            self.s["lock"] &= ~1

    def damage_number(self):
        s = self.s
        lost = s["mirror"] - s["hp"]
        old = s["flags"]
        s["a_val"] = s16(lost)
        s["a_x"] = s["prx"] & 0xFFFF
        s["a_y"] = s["pry"] & 0xFFFF
        s["a_t"] = 30
        s["flags"] &= ~0x8000
        s["a_s"] = 0 if lost == 0 else (old >> 14) & 2

    def damage_number_if_shown(self):
        if self.s["maxhp"] >= self.s["hp"]:
            self.damage_number()

    def hit_reaction(self, e):
        """The player's hit reaction to an attacker: its angle."""
        s = self.s
        if s["flags"] & (0x2000 | 0x10000):
            return 0
        dx = (e["ex"] >> 16) - (s["px"] >> 16)
        dz = (e["ez"] >> 16) - (s["pz"] >> 16)
        angle = cmod(s["roty"] + 2048 - ratan2(dx, dz), 4096)
        action = 0
        if 512 <= angle < 1536:
            action = 2
        elif 1536 <= angle < 2560:
            action = 1
        elif 2560 <= angle < 3584:
            action = 3
        s["mode"] = action
        s["aflags"] &= ~0x100
        return angle

    def attack_lands(self, e):
        """An enemy's attack applied to the player."""
        s = self.s
        defence = tdiv(s["defence"], 5)
        if s["flags"] & 0x1000:
            defence = tdiv(defence * 3, 10)
        if s["flags"] & 0x100:
            defence = tdiv(defence * 3, 10)
        if (e["ecore"] >> 21) & 7 > 2:
            armour = (s["armour_word"] >> 10) & 0x3FF
        else:
            armour = s["armour_word"] & 0x3FF
            if e["ecat"] == 0:
                e["estate"] = 4
            elif e["ecat"] != 1:
                e["estate"] = 3
        value = e["epower"] - defence - armour
        if s["flags"] & 0x200:
            if value > 0 and s["maxhp"] != 0:
                energy = s["vn"] - tdiv(s["maxvn"] * 4, s["maxhp"]) * value
                s["vn"] = s32(max(energy, -0x80000000))
        else:
            damage = value
            if s["guard"] > 0:
                damage = tdiv(damage, 2)
            damage = max(damage, 0)
            s["hp"] = min(max(s["hp"] - damage, 0), 0xFFFF)
            if s["hp"] != 0:
                self.hit_reaction(e)

    def timed_statuses(self):
        s = self.s
        last = (s["flags"] >> 6) & 3
        if last in (1, 2):
            left = s["t46"] - s["step3c"]
            s["t46"] = max(left, 0)
            if left <= 0:
                if last == 2 and s["mode"] == 17:
                    s["mode"] = s["idle"]
                s["flags"] &= ~0xC0
            elif last == 2:
                self.stop()
        if s["flags"] & 0x100:
            s["haste_t"] = s16(s["haste_t"] - 1)
            if s["haste_t"] <= 0:
                s["flags"] &= ~0x100
        if s["flags"] & 0x200 and s["vn"] <= ONE:
            s["vn"] = ONE
            s["flags"] &= ~0x200
        if s["flags"] & 0x400:
            if s["slot"] & 1 and s["hp"] < s["maxhp"]:
                s["hp"] += 1
                s["mirror"] = (s["mirror"] + 1) & 0xFFFF
            if s["level"] != 0:
                s["vn"] = s32(s["vn"] - tdiv(s["maxvn"], s["level"] * 30))
                if s["vn"] <= ONE:
                    s["vn"] = ONE
                    s["flags"] &= ~0x400
        if s["flags"] & 0x1000000:
            before = s["invul"]
            after = before - 1
            s["invul"] = s8(after)
            if before == 1 or after < 0:
                s["flags"] &= ~0x1000000

    # ---- the frame ----
    def gauges(self):
        s = self.s
        so = s["offense"]
        slow = s["flags"] & 0xC0
        if slow in (0x40, 0x80):
            gain = so - tdiv(2 * so, 5)
        else:
            gain = so + (so // 2 if s["flags"] & 0x100 else 0)
        s["atb"] = (s["atb"] + gain) & 0xFFFF
        if s["vn"] < s["maxvn"] and not s["flags"] & 0x2600:
            s["div"] = max(s["div"] - 3, 1)
            s["step"] = max(s["step"] - tdiv(s["maxvn"], s["div"] * 100), STEP_FLOOR)
            s["vn"] = s32(s["vn"] + s["step"])
            if s["vn"] >= s["maxvn"]:
                s["guard"] = FULL_GUARD

    def movement(self):
        s = self.s
        mode = s["mode"]
        if mode != s["idle"] and mode != 5:
            self.lock_by_mode(mode)
        elif s["armour_fx"] & 0x4000 and s["flags"] & 0x4000 and s8(self.queued()) > 0:
            self.lock_by_mode(mode)
        else:
            s["lock"] &= ~1

    def stun(self):
        s = self.s
        self.flash(True)
        if s["mode"] != 18:
            s["mode"] = 18
        if s["halt"] >= STUN_FRAMES:
            s["mode"] = s["idle"]
            s["flags"] &= ~0x2000
            s["halt"] = 0
            s["vn"] = ONE
            self.reset_second()
        else:
            self.stop()
            s["halt"] = s8(s["halt"] + 1)

    def touches(self):
        s = self.s
        for e in self.enemies:
            if e["eflags"] & 0x10:
                continue
            if (e["eeff"] and s["flags"] & 0x4000 and e["ecore"] & 0x80000000 and e["estate"] in (1, 2)):
                s["flags"] |= 0x10000000
                self.attack_lands(e)
                s["invul"] = 90
                self.stop()
                e["ecore"] &= ~0x80000000
                e["ereward"] = (e["ereward"] + 1) & 0xFFFF
                s["flags"] |= 0x1000000
                self.damage_number_if_shown()
            if e["eflags"] & 0x2000000 and not s["flags"] & 0x1000000 and e["ehp"] > 0:
                if not s["flags"] & 0x200:
                    s["hp"] = min(max(s["hp"] - e["edmg"], 0), 0xFFFF)
                s["invul"] = 90
                s["flags"] |= 0x1000000
                self.damage_number_if_shown()
                s["aflags"] &= ~0xC0000
                self.stop()
                s["kba"] = s16(self.hit_reaction(e))
                s["kbf"] = 6
                s["kbd"] = e["ekb"]
        if s["hp"] < s["mirror"]:
            self.damage_number_if_shown()
            s["mirror"] = s["hp"]

    def knockback(self):
        s = self.s
        if s["kbf"] == 0:
            return
        if s["aflags"] & 0xC0000:
            s["aflags"] &= ~0xC0000
            s["kbf"] = s["kbd"] = 0
        elif s["kbd"] != 0:
            s["px"] = s32(s["px"] + s["kbd"] * rsin(s["kba"]) * 16)
            s["pz"] = s32(s["pz"] + s["kbd"] * rcos(s["kba"]) * 16)
            old = s["kbf"]
            s["kbf"] = s8(old - 1)
            s["kbd"] = (s["kbd"] - tdiv(s["kbd"], old)) & 0xFF
        else:
            s["kbf"] = s["kbd"] = 0

    def unless_frozen(self):
        s = self.s
        if s["guard"] > 0:
            s["guard"] -= 1
            if s["vn"] < s["maxvn"]:
                s["guard"] = 0
            if s["guard"] > 0:
                self.flash(False)
        if s["guard"] <= 0:
            self.reset_main()
        if s["flags"] & 0x800000:
            before = s8(s["hold"])
            s["hold"] = (before - 1) & 0xFF
            if before <= 1:
                s["flags"] &= ~0x800000
        elif not s["flags"] & 0x180000:
            self.touches()
        s["flags"] &= ~0x4000
        self.knockback()
        self.timed_statuses()

    def panel(self, p):
        s = self.s
        if s[p + "_t"]:
            self.drawn += 1
            s[p + "_t"] -= 1

    def numbers(self):
        s = self.s
        self.panel("a")
        if s["hp"] > s["mirror"]:
            s["b_val"] = s16(s["hp"] - s["mirror"])
            s["b_x"] = s["prx"] & 0xFFFF
            s["b_y"] = (s["pry"] - 8) & 0xFFFF
            s["b_t"] = 30
            s["b_s"] = 1
            s["mirror"] = s["hp"]
        else:
            self.panel("b")
        self.panel("x")
        s["mirror"] = s["hp"]

    def fall(self):
        s = self.s
        self.reset_main()
        self.reset_second()
        self.stop()
        if s["flags"] & 0x10000:
            s["lock"] &= ~1
            s["flags"] &= ~0x10000
            self.stop()
            s["mode"] = s["idle"]
        self.cancel_queue()
        s["bmode"] = 3
        s["scan"] &= ~0x300
        s["strip"] = 0
        s["escape"] = 0
        s["gsb"] &= ~0x4
        s["lock"] |= 1
        s["mode"] = 19
        s["hp"] = 0

    def run(self):
        s = self.s
        frozen = s["gsb"] & 0x100
        if s["turn"] == 0:
            s["lock"] |= 1
        else:
            if not frozen:
                self.gauges()
            if s["turn"] == 1:
                self.movement()
        if s["vn"] < 0:
            s["vn"] = 0
        if s["flags"] & 0x2000:
            self.stun()
        if not frozen:
            self.unless_frozen()
        self.numbers()
        if s["vn"] <= 0:
            s["flags"] |= 0x2000
            self.cancel_queue()
        if s["bmode"] == 1:
            self.reset_main()
            self.reset_second()
        if s["hp"] == 0:
            self.fall()
        out = [s32(s[k]) if k != "flags" else s32(s[k]) for k in ANSWER[:-25]]
        out += self.colours + [self.drawn]
        for e in self.enemies:
            out += [e[k] for k in ENEMY_ANSWER]
        return " ".join(str(v) for v in out)


def main():
    for line in sys.stdin:
        line = line.strip()
        if line:
            print(Frame([int(v) for v in line.split()]).run())


if __name__ == "__main__":
    main()
