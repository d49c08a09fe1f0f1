#!/usr/bin/env python3
"""An independent model of the room library's ten object-script effect
classes (the paired glow, the orbit set, the ground eruption, the falling
burst, the three-particle class, the twelve-element line, the effect
sequence, the motion particles, the glow orb and the drop field), written
from their descriptions: the object script machine with its 64 slots and 2060-byte arena, the owner's hold count
and action byte, the contact cooldowns and each class's slot lifetimes, with
its own copy of the random generator.

Usage: fx_classes_model.py SEED N
Prints N random cases per class:
  case CLASS SEED FRAMES PX PZ
  var K V                      (variables 0-8)
  frame F live=IDS hit=H cooldown=C core=HEX action=A closed=X
  end
IDS lists the live slots' handler ids in slot order ('-' for none); H is 1
in a frame in which the owner's attack connected; C the controller's
cooldown (-1 once the controller is gone); X is 1 from the frame in which
the class asked to close.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import actor_classes_model as tables  # noqa: E402  (the console's sine table)

FLOOR_Y = -64
PLAYER_RADIUS = 50
OWNER_JOINTS = 8
HOLD_SHIFT = 24
HOLD_MASK = 0x3F << HOLD_SHIFT
OWNER_HIT = 0x80000000
ARENA = 2060


# An owner other than the test's (owner_course): the point every joint the
# classes read stands at, or None for the test owner.
OWNER_AT = None


def joint_point(k):
    """The test owner's joint k (joint 0 for a joint its model lacks)."""
    if OWNER_AT is not None:
        return OWNER_AT
    if k >= OWNER_JOINTS:
        k = 0
    return (100 * k + 1200, -40 * k - 300, 30 * k - 2400)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


class Rand:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


# ---- script words

def w_start(i): return 0x00010000 | i
def w_wait(n): return 0x00020000 | (n & 0xFFFF)
def w_set(r, v): return 0x00100000 | r << 16 | (v & 0xFFFF)
def w_add(r, v): return 0x00200000 | r << 16 | (v & 0xFFFF)
def w_sub(r, v): return 0x00300000 | r << 16 | (v & 0xFFFF)
def w_load(r, k): return 0x00400000 | r << 16 | k
def w_store(r, k): return 0x00500000 | r << 16 | k
def w_beq(r, d, v): return 0x10000000 | r << 24 | (d & 0xFF) << 16 | (v & 0xFFFF)
def w_bne(r, d, v): return 0x20000000 | r << 24 | (d & 0xFF) << 16 | (v & 0xFFFF)
def w_jmp(d): return 0x30000000 | (d & 0xFF) << 16
END = 0xFFFFFFFF


class Slot:
    __slots__ = ("id", "flag", "counter", "offset", "data")

    def __init__(self):
        self.id, self.flag, self.counter, self.offset, self.data = 0, 0, 0, 0, None


class World:
    """The owner (an active battle actor with its action acknowledged), the
    player and one object of a class."""

    def __init__(self, cls, seed, player):
        self.cls = cls
        self.rand = Rand(seed)
        self.player = player
        self.player_radius = PLAYER_RADIUS
        self.floor = FLOOR_Y
        self.core = 1 << HOLD_SHIFT  # initialize holds an active owner
        self.action = 2
        self.hit = False
        self.wait = self.pc = self.data_next = self.slot_count = self.halted = 0
        self.regs = [0] * 16
        self.vars = [0] * 9
        self.slots = [Slot() for _ in range(64)]
        self.context = None
        self.state = "running"

    # -- the owner's attack
    def trigger(self):
        if self.action == 2:
            self.core |= OWNER_HIT
            self.hit = True

    def tick_contact(self, c):
        if c["cooldown"] > 0:
            c["cooldown"] -= 1
        if not c["hit"]:
            return
        c["hit"] = 0
        if c["cooldown"] != 0:
            return
        c["cooldown"] = c["reload"]
        self.trigger()

    def tick_controller(self, s):
        """The controller's frame: its contact cooldown, and done once the
        script has ended with it the only live slot."""
        self.tick_contact(s.data)
        if self.last_halted():
            s.flag = 2

    def player_within(self, x, z, radius):
        dx, dz = self.player[0] - s16(x), self.player[1] - s16(z)
        reach = radius + self.player_radius
        return dx * dx + dz * dz < reach * reach

    # -- the runtime
    def last_halted(self):
        return self.halted == 1 and self.slot_count == 1

    def free(self, i):
        s = self.slots[i]
        if s.flag == 0 or self.slot_count <= 0:
            return 0
        s.flag = 0
        self.slot_count -= 1
        return -1 if self.slot_count == 0 and self.halted else 0

    def start(self, hid):
        sizes = self.cls.SIZES
        size = sizes[hid]
        if size > ARENA or self.data_next > ARENA:
            return None
        free = next((i for i, s in enumerate(self.slots) if s.flag == 0), -1)
        if free < 0:
            self.regs[14] = 1
            return None
        offset = 0 if self.data_next + size > ARENA - 1 else self.data_next
        if size:
            for s in self.slots:
                if s.flag == 0:
                    continue
                other = sizes[s.id]
                if other and offset < s.offset + other and s.offset < offset + size:
                    self.regs[14] = 1
                    return None
        s = self.slots[free]
        s.flag, s.id, s.counter, s.offset = 1, hid, 0, offset
        self.data_next = offset + size
        self.slot_count += 1
        s.data = {}
        self.cls.init(self, hid, s)
        return s.data

    def run_script(self):
        if self.wait != 0:
            self.wait -= 1
            return 0
        words = self.cls.SCRIPT
        while True:
            if self.pc < 0 or self.pc >= len(words) or words[self.pc] == END:
                self.halted = 1
                return -1 if self.slot_count == 0 else 0
            w = words[self.pc]
            high = w >> 16
            imm = s16(w)
            r = high & 0xF
            nxt = self.pc + 1
            if high == 1:
                self.start(w & 0xFF)
            elif high == 2:
                self.wait = imm
                self.pc = nxt
                return 0
            elif high & 0xFFF0 == 0x10:
                self.regs[r] = imm
            elif high & 0xFFF0 == 0x20:
                self.regs[r] = s32(self.regs[r] + imm)
            elif high & 0xFFF0 == 0x30:
                self.regs[r] = s32(self.regs[r] - imm)
            elif high & 0xFFF0 == 0x40:
                self.regs[r] = s32(self.vars[w & 0xFFFF]) if (w & 0xFFFF) <= 8 else 0
            elif high & 0xFFF0 == 0x50:
                if (w & 0xFFFF) <= 8:
                    self.vars[w & 0xFFFF] = self.regs[r]
            elif w >> 28 in (1, 2):
                reg = (w >> 24) & 0xF
                d = (w >> 16) & 0xFF
                d = d - 256 if d & 0x80 else d
                if (self.regs[reg] == imm) == (w >> 28 == 1):
                    nxt += d
            elif w >> 28 == 3:
                d = (w >> 16) & 0xFF
                nxt += d - 256 if d & 0x80 else d
            self.pc = nxt

    def update_slots(self):
        if self.action == 1:
            self.action = 2
        result = 0
        for i, s in enumerate(self.slots):
            if s.flag == 1:
                self.cls.update(self, s.id, s)
                s.counter += 1
            if s.flag == 2:
                result |= self.free(i)
        return result

    def close(self):
        self.state = "closed"
        self.core &= ~HOLD_MASK
        if not self.cls.KEEPS_ACTION:
            self.action = 4

    def draw_slots(self):
        """The draw pass, which the process manager runs before the update
        pass and the script in every frame."""
        draw = getattr(self.cls, "draw", None)
        if draw is None:
            return
        for s in self.slots:
            if s.flag == 1:
                draw(self, s.id, s)

    def frame(self):
        if self.state != "running":
            return
        self.draw_slots()
        updated = self.update_slots()
        ran = self.run_script()
        if (updated | ran) == -1 and not self.cls.NEVER_CLOSES:
            self.close()


# ---------------------------------------------------------------- classes

class Paired:
    NAME = "paired"
    SIZES = [56, 336, 304, 24, 336]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_set(0, 25), w_store(0, 0), w_set(1, 60), w_set(2, 60), w_set(3, 64), w_set(4, 170), w_set(5, 40),
              w_set(6, 250), w_start(0), w_set(0, 0), w_beq(0, 6, 14), w_beq(0, 11, 16), w_beq(0, 10, 24),
              w_beq(0, 11, 30), w_add(0, 1), w_wait(0), w_jmp(-7), w_start(1), w_wait(3), w_start(4), w_jmp(-7),
              w_start(2), w_jmp(-9), w_start(3), w_jmp(-11), END]

    @staticmethod
    def vars(rng):
        return [0] * 9

    @staticmethod
    def init(w, hid, s):
        d = s.data
        if hid == 0:
            d.update(reload=30, cooldown=0, hit=0)
            w.context = d
        elif hid in (1, 4):
            d.update(timer=0, intensity=128, phase=0)
        elif hid == 3:
            d.update(scale=256, depth=1)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            w.tick_controller(s)
        elif hid in (1, 4):
            if s.counter == 16 and w.context is not None:
                w.context["hit"] = 1
            if s.counter >= 32:
                s.flag = 2
        elif hid == 3:
            d["depth"] += 8 if s.counter < 16 else -4
            if d["depth"] <= 0:
                s.flag = 2


class OrbitSet:
    NAME = "orbit"
    SIZES = [48, 140, 218, 24]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_set(0, 0), w_beq(0, 4, 20), w_beq(0, 24, 21), w_add(0, 1), w_wait(0), w_jmp(-5),
              w_load(2, 0), w_beq(2, 1, 0), w_start(2), w_start(1), w_wait(4), w_start(1), w_load(2, 0),
              w_beq(2, 12, 0), w_wait(2), w_set(1, 1), w_start(3), w_wait(8), w_set(1, 0), w_start(3), w_wait(8),
              w_set(1, 1), w_start(3), w_wait(8), w_set(1, 0), w_start(3), w_jmp(-24), END]

    @staticmethod
    def vars(rng):
        return [rng.choice([0, 0, 1, 5])] + [0] * 8

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            w.context = d
        elif hid == 1:
            for _ in range(8):
                r(), r(), r()
            d.update(phase=0)
        elif hid == 2:
            chunks = []
            for _ in range(8):
                r(), r()
                vy = -8000 - r() % 8000
                r(), r()
                chunks.append([w.floor, vy, True])
            d.update(chunks=chunks, count=8)
        elif hid == 3:
            pass

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            if w.last_halted():
                s.flag = 2
        elif hid == 1:
            d["phase"] += 6
            if d["phase"] // 16 >= 7:
                s.flag = 2
        elif hid == 2:
            for c in d["chunks"]:
                if not c[2]:
                    continue
                c[0] = s16(c[0] + cdiv(c[1], 256))
                c[1] += 400
                w.rand()
                if c[0] > w.floor:
                    c[2] = False
                    d["count"] -= 1
            if d["count"] <= 0:
                s.flag = 2
        elif hid == 3:
            if s.counter >= 19:
                s.flag = 2


class Eruption:
    NAME = "eruption"
    SIZES = [56, 304, 16, 272, 136, 144]
    KEEPS_ACTION = True
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_set(0, 0), w_beq(0, 4, 0), w_beq(0, 13, 1), w_add(0, 1), w_wait(0), w_jmp(-5),
              w_start(1), w_start(3)] + [w_start(5)] * 7 + [w_jmp(-13), END]

    @staticmethod
    def vars(rng):
        return [0, rng.randint(-3000, 3000), rng.randint(-200, 200), rng.randint(-3000, 3000),
                rng.randint(0, 1500), rng.randint(0, 12), 0, 0, 0]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        if hid == 0:
            d.update(cooldown=0, collision=0, reload=s16(w.vars[5]), radius=s16(w.vars[4]),
                     x=w.vars[1], z=w.vars[3])
            w.floor = 0
            w.context = d
        elif hid == 3:
            d.update(phase=0)
        elif hid == 5:
            w.rand()

    @staticmethod
    def update(w, hid, s):
        d = s.data
        c = w.context
        if hid == 0:
            if d["cooldown"] > 0:
                d["cooldown"] -= 1
                d["collision"] = 0
            elif d["collision"] and w.action == 2:
                d["collision"] = 0
                d["cooldown"] = d["reload"]
                w.trigger()
            if w.last_halted():
                s.flag = 2
        elif hid == 1:
            if w.player_within(c["x"], c["z"], c["radius"]):
                c["collision"] = 1
            if s.counter >= 15:
                s.flag = 2
        elif hid == 3:
            d["phase"] = (d["phase"] + 6) & 0xFF
            if d["phase"] // 16 >= 7:
                s.flag = 2
        elif hid == 5:
            if s.counter >= 59:
                s.flag = 2


class Falling:
    NAME = "falling"
    SIZES = [24, 24, 24, 16, 168]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_set(0, 0), w_load(2, 0), w_set(1, 0), w_start(1), w_wait(4), w_sub(2, 1),
              w_bne(2, -5, 0), w_beq(0, 4, 40), w_beq(0, 6, 50), w_add(0, 1), w_wait(0), w_jmp(-5), w_set(1, 1),
              w_start(1), w_jmp(-6), END]

    @staticmethod
    def vars(rng):
        return [rng.choice([-1, 0, 1, 2, 3]), rng.randint(0, 60), rng.randint(0, 120), rng.randint(0, 40),
                0, 0, 0, 0, 0]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            d.update(reload=s16(w.vars[3]), cooldown=0, hit=0, step=s16(w.vars[1]), tick=s16(w.vars[2]))
            w.context = d
        elif hid == 1:
            j = joint_point(5)
            d.update(x=j[0], y=j[1] + 20, z=j[2] - 40, scale=256, fall=0, splashed=False)
            if w.regs[1] == 1:
                d.update(vx=0, vz=-12)
            else:
                d.update(vx=r() % 10 - 5, vz=r() % 10 - 5)
        elif hid == 2:
            d.update(count=0, frame=0)
        elif hid == 3:
            d.update(radius=200)
        elif hid == 4:
            vys = []
            for _ in range(6):
                r()
                vy = -(r() % 100) - 50
                r()
                vys.append(vy)
            d.update(vy=vys, y=[0] * 6, live=[True] * 6, count=6)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        c = w.context
        if hid == 0:
            w.tick_controller(s)
        elif hid == 1:
            if d["y"] < w.floor:
                d["x"] = s16(d["x"] + d["vx"])
                d["z"] = s16(d["z"] + d["vz"])
                d["scale"] = s16(d["scale"] + 40)
                d["y"] = s16(d["y"] + (d["fall"] >> 8))
                d["fall"] += 100
                return
            if not d["splashed"]:
                d["splashed"] = True
                p = w.start(3)
                if p is not None:
                    p.update(x=d["x"], z=d["z"])
                w.start(2)
                q = w.start(4)
                if q is not None:
                    q["y"] = [w.floor] * 6
            d["scale"] = s16(d["scale"] - 20)
            if d["scale"] <= 20:
                s.flag = 2
        elif hid == 2:
            if s.counter >= c["tick"] - 29:
                d["count"] += 8
                d["frame"] = d["count"] >> 4
            if d["frame"] >= 8:
                s.flag = 2
        elif hid == 3:
            age = s.counter
            if age < c["tick"] - 59:
                d["radius"] = s16(d["radius"] + c["step"])
            elif age >= c["tick"] - 29 and d["radius"] > 6 * c["step"]:
                d["radius"] = s16(d["radius"] - 6 * c["step"])
            if w.player_within(d["x"], d["z"], d["radius"] >> 3):
                c["hit"] = 1
            if age >= c["tick"]:
                s.flag = 2
        elif hid == 4:
            for i in range(6):
                if not d["live"][i]:
                    continue
                d["y"][i] = s16(d["y"][i] + (d["vy"][i] >> 4))
                d["vy"][i] = s16(d["vy"][i] + 4)
                if d["y"][i] >= w.floor:
                    d["live"][i] = False
                    d["count"] -= 1
            if d["count"] <= 0:
                s.flag = 2


class Sequence:
    """Only the slots: the glows never end, so the live set is the
    timetable's."""
    NAME = "sequence"
    SIZES = [48, 56, 56, 56, 56, 56, 56]
    KEEPS_ACTION = False
    NEVER_CLOSES = True
    SCRIPT = [w_start(0), END]
    WISP = [0, 10, 8, 15, 4, 18, 2, 9, 3, 19, 20, 22, 12, 17]
    TIMED = [0, 3, 6, 9, 12, 15]

    @staticmethod
    def vars(rng):
        return [rng.randint(-1, 6)] + [0] * 8

    @staticmethod
    def init(w, hid, s):
        if hid == 0:
            w.context = s.data
            s.data["variant"] = w.vars[0] & 0xFF

    @staticmethod
    def update(w, hid, s):
        if hid != 0:
            return
        f, v = s.counter, s.data["variant"]
        ids = []
        if v == 0 and f % 10 == 0 and f // 10 < len(Sequence.WISP):
            ids = [1]
        elif v == 1 and f in Sequence.TIMED:
            ids = [1]
        elif v in (2, 5) and f == 0:
            ids = [6] * 6 + [5] + [4] * 8
        elif v == 3 and f == 0:
            ids = [3] * 16
        elif v == 4 and f == 0:
            ids = [2] * 23
        for i in ids:
            w.start(i)
        if w.last_halted():
            s.flag = 2


FLOOR_HALF = 4000


# The test room's floor polygon, in the order its corners are listed.
FLOOR_POLYGON = ((-FLOOR_HALF, -FLOOR_HALF), (FLOOR_HALF, -FLOOR_HALF), (FLOOR_HALF, FLOOR_HALF),
                 (-FLOOR_HALF, FLOOR_HALF))


def inside_floor(x, z):
    """The even-odd rule of the floor test on whole units: each edge from the
    previous corner whose z range straddles z toggles when x lies left of both
    ends, or between them and left of the edge's line."""
    x, z = s16(x), s16(z)
    inside = False
    prev = FLOOR_POLYGON[-1]
    for cur in FLOOR_POLYGON:
        if (z < cur[1]) != (z < prev[1]):
            if x < prev[0] and x < cur[0]:
                inside = not inside
            elif min(prev[0], cur[0]) <= x <= max(prev[0], cur[0]):
                d = (prev[0] - cur[0]) * (z - cur[1])
                e = (x - cur[0]) * (prev[1] - cur[1])
                if (d < e) if prev[1] < cur[1] else (e < d):
                    inside = not inside
        prev = cur
    return inside


class Three:
    NAME = "three"
    SIZES = [56, 180]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_set(0, 0), w_beq(0, 4, 41), w_beq(0, 9, 42), w_add(0, 1), w_wait(0), w_jmp(-5),
              w_set(1, 1), w_start(1), w_wait(8), w_set(1, 0), w_start(1), w_jmp(-9), END]

    @staticmethod
    def vars(rng):
        return [rng.randint(-16, 3000), rng.randint(-40, 60), rng.randint(0, 160), rng.randint(-1024, 1024),
                rng.randint(0, 1), rng.randint(0, 900), rng.randint(0, 60), 0, 0]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            d.update(reload=w.vars[6] & 0xFFFF, cooldown=0, hit=0)
            w.context = d
            return
        j = joint_point(0)
        fan = s32(w.vars[3])
        blobs = []
        for turn in (-fan, 0, fan):
            blobs.append(dict(dir=(tables.rsin(turn), 0, tables.rcos(turn)),
                              pos=[s32(j[0] << 16), s32(j[1] << 16), s32(j[2] << 16)],
                              countdown=(r() % 10 + 1) & 0xFF, life=w.vars[2] & 0xFFFF, swing=0, phase=0,
                              mode=1, landed=0, active=0, size=0))
        d.update(blobs=blobs, remaining=3, speed=s16(w.vars[0]), accel=s16(w.vars[1]), limit=s16(w.vars[5]),
                 keep=s16(w.vars[4]))

    @staticmethod
    def update(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            w.tick_controller(s)
            return
        frame = s.counter
        for b in d["blobs"]:
            if b["active"] == -1:
                continue
            if b["countdown"] != 0:
                b["countdown"] -= 1
                if b["countdown"] == 0:
                    b["active"] = 0
            if b["active"] == 0:
                if b["size"] >= 128:
                    b["active"] = 1
                else:
                    b["size"] = (b["size"] + 4) & 0xFF
            p = b["pos"]
            if b["mode"] == 1:
                for k in range(3):
                    p[k] = s32(p[k] + (s32(d["speed"] * b["dir"][k]) >> 4))
            if b["swing"] < d["limit"]:
                b["swing"] = (b["swing"] + r() % 80 + 20) & 0xFFFF
                b["phase"] = s16(b["phase"] + r() % 40 + 40)
                p[1] = s32(p[1] - (10 << 16))
            b["swing"] = (b["swing"] + (tables.rsin(32 * frame) >> 7)) & 0xFFFF
            if b["life"] < 20 and b["size"] > 6:
                b["size"] -= 6
            spend = True
            if b["landed"] and b["life"] >= 20:
                b["life"] -= 1
                spend = False
            elif not b["landed"] and not inside_floor(p[0] >> 16, p[2] >> 16):
                b["landed"], b["mode"] = 1, 0
                if not d["keep"]:
                    b["life"] = 19
                    spend = False
            if spend:
                b["life"] = (b["life"] - 1) & 0xFFFF
                if b["life"] == 0:
                    b["active"] = -1
                    d["remaining"] -= 1
                    continue
            r(), r(), r()
            if w.player_within(p[0] >> 16, p[2] >> 16, b["swing"] // 16) and not b["landed"]:
                if w.context is not None:
                    w.context["hit"] = 1
                b["life"], b["mode"], b["landed"] = 20, 0, 1
        d["speed"] = s16(max(0, d["speed"] + d["accel"]))
        if d["remaining"] == 0:
            s.flag = 2


# ---- the fixed-point matrix steps the twelve-element line uses

CELL_QUAD = ((-1024, -1024), (1024, -1024), (-1024, 1024), (1024, 1024))  # a 64 x 64 cell, z 0


def identity():
    return [[4096 if i == j else 0 for j in range(3)] for i in range(3)]


def turn_y(m, angle):
    """The matrix turned about y (rows 2 and 0 mixed), entries kept 16-bit."""
    sn, cs = tables._sc16(angle)
    for j in range(3):
        a, b = m[2][j], m[0][j]
        m[2][j] = s16((cs * a - sn * b) >> 12)
        m[0][j] = s16((sn * a + cs * b) >> 12)


def turn_x(m, angle):
    """The matrix turned about x (rows 1 and 2 mixed), entries kept 16-bit."""
    sn, cs = tables._sc16(angle)
    for j in range(3):
        a, b = m[1][j], m[2][j]
        m[1][j] = s16((cs * a - sn * b) >> 12)
        m[2][j] = s16((sn * a + cs * b) >> 12)


def scaled(m, sx, sy, sz):
    """Each column scaled (32-bit products, kept 16-bit)."""
    sc = (sx, sy, sz)
    return [[s16(s32(m[i][j] * sc[j]) >> 12) for j in range(3)] for i in range(3)]


def sat16(v):
    return max(-0x8000, min(0x7FFF, v))


def edge_value(edge, rel):
    cross = edge[1] * rel[0] - edge[0] * rel[1]
    if all(-0x8000 <= v <= 0x7FFF for v in edge + rel):
        return s32(cross)
    return cross


def in_triangle(p, v):
    c = []
    for i in range(3):
        a, b = v[i], v[(i + 1) % 3]
        c.append(edge_value((b[0] - a[0], b[1] - a[1]), (p[0] - a[0], p[1] - a[1])))
    return ((c[1] ^ c[0]) | (c[1] ^ c[2])) > 0


def in_sprite_quad(p, m, t, cell=CELL_QUAD):
    """The ground point p (x, z) inside the cell quad placed by the matrix
    (m, t): its corners turned (shifted by 12, each part held to 16 bits)
    plus the translation, two triangles."""
    q = [(sat16((m[0][0] * cx + m[0][1] * cy) >> 12) + t[0], sat16((m[2][0] * cx + m[2][1] * cy) >> 12) + t[2])
         for cx, cy in cell]
    return in_triangle(p, q[0:3]) or in_triangle(p, q[1:4])


class Twelve:
    NAME = "twelve"
    SIZES = [56, 288]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_wait(13), w_start(0), w_start(1), END]

    @staticmethod
    def vars(rng):
        return [rng.randint(-40, 40), rng.choice([rng.randint(1, 127), rng.randint(-128, 0), rng.randint(128, 300)]),
                rng.randint(0, 400), rng.randint(-400, 400), rng.randint(-2048, 2048), rng.randint(-50, 200),
                rng.randint(0, 4000), 0, 0]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        if hid == 0:
            d.update(reload=40, cooldown=0, hit=0, origin=joint_point(0))
            w.context = d
        else:
            m = identity()  # the owner's first joint is unturned
            turn_x(m, w.vars[4])
            spacing = s32(w.vars[3])
            d.update(count=12, limit=s16(w.vars[1]), timer=[0] * 12, matrix=m, step=s16(w.vars[0]),
                     phase_step=s16(w.vars[5]), phase_limit=s16(w.vars[6]), state=[0] * 12, phase=[100] * 12,
                     z=[s32(k * spacing) for k in range(12)])

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            w.tick_controller(s)
            return
        for k in range(12):
            if d["state"][k] == 1 and d["phase"][k] < d["phase_limit"]:
                d["phase"][k] = min(d["phase"][k] + d["phase_step"], d["phase_limit"]) & 0xFFFF
            if d["state"][k] != -1:
                d["z"][k] = s32(d["z"][k] - d["step"])
                if d["state"][k] == 0 and d["z"][k] <= 9:
                    d["state"][k] = 1
            t = (d["timer"][k] + 1) & 0xFF
            d["timer"][k] = t - 256 if t & 0x80 else t
            if d["timer"][k] == d["limit"]:
                d["count"] -= 1
        if d["count"] <= 0:
            s.flag = 2

    @staticmethod
    def draw(w, hid, s):
        """Each lit element: its floor sprite's quad holds the player's
        ground point (contact); outside the floor area it dies."""
        if hid != 1 or w.context is None:
            return
        d = s.data
        m = d["matrix"]
        origin = w.context["origin"]
        for k in range(12):
            if d["state"][k] != 1:
                continue
            z = d["z"][k]
            p = [((m[i][2] * z) >> 12) + origin[i] for i in range(3)]
            floor = scaled(scaled(m, d["phase"][k], d["phase"][k], d["phase"][k]), 4096, 8192, 4096)
            turn_x(floor, 3072)
            if not inside_floor(p[0], p[2]):
                d["state"][k] = -1
            if in_sprite_quad((s16(w.player[0]), s16(w.player[1])), floor, (p[0], w.floor, p[2])):
                w.context["hit"] = 1


def rot_matrix(ax, ay, az):
    """The rotation of the angles (x, y, z) as the console's builder lays it
    out, every product of two 4.12 factors shifted before it is used."""
    sx, cx = tables._sc16(ax)
    sy, cy = tables._sc16(ay)
    sz, cz = tables._sc16(az)
    a, b = (-sy * cz) >> 12, (-sy * sz) >> 12
    return [[(cy * cz) >> 12, (-(cy * sz)) >> 12, sy],
            [((cx * sz) >> 12) - ((sx * a) >> 12), ((sx * b) >> 12) + ((cx * cz) >> 12), (-(sx * cy)) >> 12],
            [((cx * a) >> 12) + ((sx * sz) >> 12), ((sx * cz) >> 12) - ((cx * b) >> 12), (cx * cy) >> 12]]


class Chain:
    """A chain of links laid out from a start frame, and its strip's
    collision step. Each link keeps what the class sets in it: shown (mode
    4, so lit from the start), intensity 128 (its alpha, which the step
    spends 12 at a time), and the first link's tilt about x (its drift)."""
    LINKS, STEP, HALF = 10, 400, 300

    def __init__(self, w, rotation, origin, drift):
        self.step = 0
        self.links = []
        m, t = [row[:] for row in rotation], list(origin)
        for i in range(Chain.LINKS):
            link = dict(shown=4, bright=128, a=transform(m, t, (-Chain.HALF, 0, 0)),
                        b=transform(m, t, (Chain.HALF, 0, 0)))
            moved = transform(m, t, (0, 0, -Chain.STEP))
            if i < 2:
                m = mat_mul(m, rot_matrix(drift if i == 0 else 0, 0, 0))
            else:
                yaw = self.bend(w, i)
                if i <= 5:
                    m = mat_mul(m, rot_matrix(0, yaw, 0))
            link.update(t=moved)
            self.links.append(link)
            t = moved

    def bend(self, w, i):
        """64-575 to the side of the last two links' line the player's cross
        product picks; every link from the third draws one."""
        a, b = self.links[i - 2]["t"], self.links[i - 1]["t"]
        sx, sz = b[0] - a[0], b[2] - a[2]
        px, pz = w.player[0] - a[0], w.player[1] - a[2]
        yaw = 64 + w.rand() % 512
        return yaw if sz * px - sx * pz >= 1 else -yaw

    def collide(self, w):
        """One step: the next link lights, every link but the last redraws
        its cell; a lit one hurts a player inside its quad and fades. True
        on the step whose count was 100."""
        hit = False
        if self.step < Chain.LINKS:
            self.links[self.step]["shown"] = 2
        p = (s16(w.player[0]), s16(w.player[1]))
        for i in range(Chain.LINKS - 1):
            w.rand()
            k, n = self.links[i], self.links[i + 1]
            if not k["shown"]:
                continue
            pa, pb, na, nb = [(v[0], v[2]) for v in (k["a"], k["b"], n["a"], n["b"])]
            if in_triangle(p, (pa, pb, na)) or in_triangle(p, (pb, na, nb)):
                hit = True
            was = k["bright"]
            k["bright"] = was - 12
            if was < 13:
                k["shown"], k["bright"] = 0, 0
        self.step += 1
        return hit, self.step - 1 == 100


class Motion:
    """The motion particles: hand glows, floor rings, glint clusters and two
    chains whose links hurt the player."""
    NAME = "motion"
    SIZES = [120, 24, 312, 392, 232]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_set(0, 4096), w_store(0, 0), w_set(0, 400), w_store(0, 1), w_start(0), w_set(0, 0),
              w_beq(0, 9, 0), w_beq(0, 12, 16), w_beq(0, 7, 14), w_beq(0, 8, 42), w_beq(0, 15, 46),
              w_beq(0, 11, 81), w_beq(0, 16, 90), w_add(0, 1), w_wait(0), w_jmp(-10), w_start(1), w_jmp(-5),
              w_start(2), w_jmp(-7), w_set(1, 0), w_start(3), w_jmp(-10), w_set(1, 1), w_start(3), w_jmp(-13),
              w_set(1, 0), w_start(4), w_jmp(-16), END]

    @staticmethod
    def vars(rng):
        return [0] * 9

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            d.update(reload=30, cooldown=0, hit=0)
            w.context = d
        elif hid == 3:
            count = 3 if w.regs[1] == 1 else 6
            for _ in range(count):
                for _ in range(6):
                    r()  # the offsets from each hand
                r(), r()  # the two cell choices
                for _ in range(6 if w.regs[1] == 1 else 4):
                    r()  # the velocities
            d.update(count=count)
        elif hid == 4:
            # Both chains start at the floor under the hands (the owner's
            # joint 0 for the joints its model lacks), turned as joint 0 is.
            hands = [joint_point(9), joint_point(13)]
            d.update(chains=[Chain(w, identity(), (hands[k][0], w.floor, hands[k][2]), drift)
                             for k, drift in enumerate((-64, 64))])

    @staticmethod
    def update(w, hid, s):
        d = s.data
        f = s.counter
        if hid == 0:
            w.tick_controller(s)
        elif hid == 1:
            if f >= 58:
                s.flag = 2
        elif hid == 2:
            if f >= 16:
                s.flag = 2
        elif hid == 3:
            for _ in range(2 * d["count"]):
                w.rand()
            if f >= 65:
                s.flag = 2
        elif hid == 4:
            hit_a, _ = d["chains"][0].collide(w)
            hit_b, ended = d["chains"][1].collide(w)
            if (hit_a or hit_b) and w.context is not None:
                w.context["hit"] = 1
            if ended:
                s.flag = 2


ORB_CELL = ((-1024, -512), (1024, -512), (-1024, 512), (1024, 512))  # a 64 x 32 cell, z 0


def orb_fan(yaws):
    words = []
    for k, yaw in enumerate(yaws):
        if k:
            words.append(w_wait(3))
        words += [w_set(4, yaw), w_start(2)]
    return words + [END]


class GlowOrb:
    NAME = "glow"
    SIZES = [0, 4, 68, 24]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    # Start the owner capture; variable 1 picks the fan: 1 from +512 down,
    # 0 from -512 up, anything else fires nothing.
    SCRIPT = ([w_start(0), w_load(5, 1), w_beq(5, 2, 1), w_beq(5, 16, 0), END]
              + orb_fan([512, 256, 0, -256, -512]) + orb_fan([-512, -256, 0, 256, 512]))

    @staticmethod
    def vars(rng):
        return [rng.randint(0, 200), rng.choice([0, 1, 0, 1, 2, -1]), rng.randint(-1024, 1024), 0, 0, 0, 0, 0, 0]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        if hid == 2:
            # The owner's axes are unturned: ahead is (0, 0, -speed).
            turn = identity()
            turn_y(turn, s32(w.regs[4] + w.vars[2]))
            ahead = -s32(w.vars[0])
            origin = joint_point(49)
            axes = identity()
            turn_x(axes, 3072)
            d.update(step=[s16((turn[i][2] * ahead) >> 12) for i in range(3)], pos=[s16(origin[0]),
                     s16(w.floor - 256), s16(origin[2])], size=128, depth=0, axes=axes)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            s.flag = 2
        elif hid == 2:
            d["size"] = s16(d["size"] + 30)
            d["pos"] = [s16(d["pos"][i] + d["step"][i]) for i in range(3)]
            if d["depth"] <= 128:
                d["depth"] += 10
            if not inside_floor(d["pos"][0], d["pos"][2]):
                s.flag = 2
                return
            if s.counter % 3 == 0:
                w.start(3)
        elif hid == 3:
            if s.counter >= 20:
                s.flag = 2

    @staticmethod
    def draw(w, hid, s):
        """An orb whose core sprite's quad holds the player's ground point
        hurts the player and is done."""
        if hid != 2:
            return
        d = s.data
        core = scaled(d["axes"], d["size"], 1096, 1096)
        if in_sprite_quad((s16(w.player[0]), s16(w.player[1])), core, d["pos"], ORB_CELL):
            w.core |= OWNER_HIT
            w.hit = True
            s.flag = 2



def assemble(items):
    """Script words from a list in which a string names the position of the
    next word and ("beq" | "bne", r, label, v) or ("jmp", label) branch to a
    named position (relative to the word after the branch)."""
    where, n = {}, 0
    for it in items:
        if isinstance(it, str):
            where[it] = n
        else:
            n += 1
    words = []
    for it in items:
        if isinstance(it, str):
            continue
        if isinstance(it, int):
            words.append(it)
            continue
        d = where[it[-2] if it[0] != "jmp" else it[1]] - (len(words) + 1)
        if it[0] == "jmp":
            words.append(w_jmp(d))
        elif it[0] == "beq":
            words.append(w_beq(it[1], d, it[3]))
        else:
            words.append(w_bne(it[1], d, it[3]))
    return words


def mat_mul(a, b):
    """a x b on 3 x 3 parts with 12 fraction bits, each entry held to 16 bits."""
    return [[sat16(sum(a[i][k] * b[k][j] for k in range(3)) >> 12) for j in range(3)] for i in range(3)]


def transform(m, t, v):
    """The short point m v + t."""
    return [s16(((m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]) >> 12) + t[i]) for i in range(3)]


class DropField:
    """Drops fall in columns from the owner's joint 0; in variant 1 the first
    released drop splashes into a ring of embers. Drops (while drawn) and
    embers touching the player hit, at most once per 150 frames."""
    NAME = "drop"
    SIZES = [96, 8, 24, 24, 24, 240, 20, 4, 392, 56, 132, 96, 188]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    TOUCH = 200
    # r0 counts the loop's turns; r1 holds the variant, then a column's yaw.
    SCRIPT = assemble([
        w_start(0), w_set(0, 0), w_load(1, 7),
        ("beq", 1, "v0", 0), ("beq", 1, "v12", 1), ("beq", 1, "v12", 2), END,
        "v0", ("bne", 0, "v0_turns", 0), w_start(12),
        "v0_turns", ("beq", 0, "col4", 26), ("beq", 0, "col5", 51), ("beq", 0, "col6", 71), ("beq", 0, "v0_end", 100),
        "v0_next", w_add(0, 1), w_wait(0), ("jmp", "v0"),
        "col4", w_load(1, 4), ("jmp", "column"),
        "col5", w_load(1, 5), ("jmp", "column"),
        "col6", w_load(1, 6),
        "column", w_start(9), w_start(10), w_wait(2), w_start(8), ("jmp", "v0_next"),
        "v0_end", END,
        "v12", w_set(1, 0),
        "v12_turns", ("beq", 0, "v12_column", 30), ("beq", 0, "v12_end", 31),
        "v12_next", w_add(0, 1), w_wait(0), ("jmp", "v12_turns"),
        "v12_column", w_start(9), w_start(10), w_wait(2), w_start(8), ("jmp", "v12_next"),
        "v12_end", END])

    @staticmethod
    def vars(rng):
        return [rng.choice([0, 0, 1, 3]), rng.randint(-120, 120), rng.choice([0, rng.randint(-50, 1200)]),
                rng.randint(0, 2400), rng.randint(-2048, 2048), rng.randint(-2048, 2048), rng.randint(-2048, 2048),
                rng.choice([0, 1, 1, 1, 2, 3, -1]), rng.choice([0, rng.randint(0, 12), rng.randint(0, 40)])]

    @staticmethod
    def column_frame(d):
        """matrix 0's rotation after the tilt of 32 about x and then the yaw."""
        tilt = identity()
        turn_x(tilt, 32)
        yaw = identity()
        turn_y(yaw, d["yaw"])
        return mat_mul(d["anchor"], mat_mul(yaw, tilt))

    @staticmethod
    def start_at(w, hid, x, y, z):
        p = w.start(hid)
        if p is not None:
            p.update(x=s16(x), y=s16(y), z=s16(z))
        return p

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            d.update(reload=150, cooldown=0, hit=0, pattern=s16(w.vars[0]), radius_rate=s32(w.vars[1]),
                     fall_rate=s32(w.vars[2]), first_step=s32(w.vars[3]), anchor=identity(), at=joint_point(0))
            w.context = d
        elif hid == 8:
            c = w.context
            d.update(anchor=[row[:] for row in c["anchor"]], at=c["at"], yaw=s16(w.regs[1]),
                     release=s16(w.vars[8]), released=0, live=[1] * 16, pos=[[0, -300, 120 * i] for i in range(16)])
        elif hid == 5:
            c = w.context
            d.update(fall=-20 << 16, radial=s32(c["first_step"] << 8), kind=[1] * 8, off=[[0, 0, 0] for _ in range(8)],
                     angle=[0] * 8, radius=[0] * 8, count=8, remaining=8)
        elif hid in (2, 3):
            d.update(phase=1)
        elif hid == 4:
            d.update(depth=255)
        elif hid == 6:
            d.update(depth=255)
        elif hid == 9:
            d.update(bright=255)
        elif hid == 10:
            for _ in range(4):
                r(), r()
        elif hid == 12:
            d.update(active=[0] * 8, fade=[0] * 8)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        c = w.context
        age = s.counter
        if hid == 0:
            w.tick_controller(s)
        elif hid == 8:
            for p in d["pos"]:
                p[2] = s16(p[2] - 150)
            if s32(w.vars[7]) == 1:
                for i in range(16):
                    if age != d["release"] + i:
                        continue
                    d["live"][i] = 0
                    d["released"] += 1
                    if d["released"] == 1:
                        x, y, z = transform(DropField.column_frame(d), d["at"], d["pos"][i])
                        DropField.start_at(w, 1, x, y, z)
            if age > 120:
                s.flag = 2
        elif hid == 1:
            if age == 0:
                DropField.start_at(w, 4, d["x"], d["y"], d["z"])
                DropField.start_at(w, 3, d["x"], d["y"], d["z"])
                f = DropField.start_at(w, 2, d["x"], d["y"], d["z"])
                if f is not None:
                    f["phase"] = 1
            elif age == 4:
                f = DropField.start_at(w, 2, d["x"], d["y"], d["z"])
                if f is not None:
                    f["phase"] = 0
            elif age == 6:
                e = DropField.start_at(w, 5, d["x"], d["y"], d["z"])
                if e is not None:
                    n = 8 if c is None or c["pattern"] == 0 else 6
                    e["count"] = e["remaining"] = n
                    e["angle"] = [(512 if n == 8 else 680) * i for i in range(n)] + [0] * (8 - n)
            if age > 60:
                s.flag = 2
        elif hid == 2:
            if age > 20:
                s.flag = 2
        elif hid == 3:
            if age + 1 >= 8:
                s.flag = 2
        elif hid in (4, 6):
            step = 16 if hid == 4 else 8
            if d["depth"] < step:
                d["depth"] = 0
                s.flag = 2
            else:
                d["depth"] -= step
        elif hid == 5:
            DropField.embers(w, s, d, c)
        elif hid == 9:
            if age > 7:
                if d["bright"] - 16 < 0:
                    d["bright"] = 0
                    s.flag = 2
                else:
                    d["bright"] -= 16
        elif hid == 10:
            if age > 60:
                s.flag = 2
        elif hid == 12:
            for i in range(8):
                if not d["active"][i]:
                    if age % 8 == i and age < 90:
                        w.rand()  # which side the spark drifts to
                        d["active"][i], d["fade"][i] = 1, 128
                    continue
                w.rand()  # how far it rises
                was = d["fade"][i]
                d["fade"][i] = was - 8
                if was <= 8:
                    d["active"][i] = 0
            if not any(d["active"]) and age > 90:
                s.flag = 2

    @staticmethod
    def embers(w, s, d, c):
        d["fall"] = s32(d["fall"] + (c["fall_rate"] if c else 0) * 256)
        d["radial"] = s32(d["radial"] + cdiv(d["radial"] * (c["radius_rate"] if c else 0), 4096))
        ended = False
        for i in range(max(0, min(8, d["count"]))):
            o = d["off"][i]
            if d["kind"][i] == 1:
                d["angle"][i] = s16(d["angle"][i] + 20)
                d["radius"][i] = s32(d["radius"][i] + d["radial"])
                reach = d["radius"][i] >> 12
                o[0] = s16((tables.rsin(d["angle"][i]) * reach) >> 12)
                o[2] = s16((tables.rcos(d["angle"][i]) * reach) >> 12)
                o[1] = s32(o[1] + d["fall"])
                x, y, z = d["x"] + o[0], d["y"] + (o[1] >> 16), d["z"] + o[2]
                if not inside_floor(x, z):
                    d["kind"][i] = 0
                    d["remaining"] -= 1
                    ended = ended or d["remaining"] <= 0
                    DropField.start_at(w, 6, x, y, z)
                    DropField.start_at(w, 6, x, y, z)
                # An ember that has just died outside the floor still lands
                # when it is below it, and its burn counts it down again.
                if y > w.floor:
                    d["kind"][i] = 2
                    DropField.start_at(w, 6, x, y, z)
                    DropField.start_at(w, 6, x, y, z)
            if d["kind"][i] >= 2:
                d["kind"][i] += 1
                if d["kind"][i] == 20:
                    d["remaining"] -= 1
                    ended = ended or d["remaining"] <= 0
            if d["kind"][i] != 0 and c is not None and w.player_within(d["x"] + o[0], d["z"] + o[2], DropField.TOUCH):
                c["hit"] = 1
        if ended:
            s.flag = 2

    @staticmethod
    def draw(w, hid, s):
        """Drops deep enough in their column: one outside the floor is no
        longer live (it is still drawn this frame); one near the player
        hits."""
        if hid != 8:
            return
        d = s.data
        frame = DropField.column_frame(d)
        for i in range(16):
            if not d["live"][i] or d["pos"][i][2] >= -650:
                continue
            x, y, z = transform(frame, d["at"], d["pos"][i])
            if not inside_floor(x, z):
                d["live"][i] = 0
            if w.context is not None and w.player_within(x, z, DropField.TOUCH):
                w.context["hit"] = 1


CLASSES = [Paired, OrbitSet, Eruption, Falling, Three, Twelve, Sequence, Motion, GlowOrb, DropField]


def run_case(cls, seed, frames, player, variables):
    w = World(cls, seed, player)
    w.vars = list(variables)
    lines = []
    closed = 0
    for f in range(frames):
        w.hit = False
        w.frame()
        if w.state == "closed":
            closed = 1
        live = [str(s.id) for s in w.slots if s.flag != 0]
        c = w.context
        alive = c is not None and any(s.flag != 0 and s.data is c for s in w.slots)
        cooldown = c.get("cooldown", -1) if alive else -1
        lines.append("frame %d live=%s hit=%d cooldown=%d core=%08x action=%d closed=%d" % (
            f, ",".join(live) or "-", int(w.hit), cooldown, w.core, w.action, closed))
        if closed:
            break
    return lines


def owner_course(name, variables, frames, player_at, acknowledged, player_radius, seed=1, owner_at=None):
    """The owner's side of a class run in a battle, frame by frame: (core
    flags, hit) after each frame. The owner's action byte is 0 until frame
    `acknowledged`, in which the battle starts the action (1) before the
    class's pass; `player_at(k)` is the player's (x, z) in frame k. The
    battle's contact step takes a connected hit (bit 31) at the start of the
    next frame, before the class runs. `owner_at`: the point at which every
    joint the class reads stands, unturned (the test owner's joints when
    None)."""
    global OWNER_AT
    cls = next(c for c in CLASSES if c.NAME == name)
    if not tables.TABLES:
        tables.load_tables()
    OWNER_AT = owner_at
    try:
        return _course(cls, variables, frames, player_at, acknowledged, player_radius, seed)
    finally:
        OWNER_AT = None


def _course(cls, variables, frames, player_at, acknowledged, player_radius, seed):
    w = World(cls, seed, player_at(0))
    w.vars = list(variables)
    w.action = 0
    w.player_radius = player_radius
    course = []
    for k in range(frames):
        w.core &= ~OWNER_HIT
        if k == acknowledged:
            w.action = 1
        w.player = player_at(k)
        w.hit = False
        w.frame()
        course.append((w.core, w.hit))
    return course


def main(argv):
    seed, n = int(argv[1]), int(argv[2])
    tables.load_tables()
    rng = random.Random(seed)
    for cls in CLASSES:
        for _ in range(n):
            case_seed = rng.randrange(1, 1 << 31)
            frames = 300
            player = (rng.randint(-3900, 3900), rng.randint(-3900, 3900))
            if rng.random() < 0.5:
                # Near where the class acts, inside or just outside its radius.
                j = joint_point(rng.choice([0, 5]))
                player = (j[0] + rng.randint(-400, 400), j[2] + rng.randint(-400, 400))
            variables = cls.vars(rng)
            if cls is Three and rng.random() < 0.5:
                j = joint_point(0)
                player = (j[0] + rng.randint(-150, 150), j[2] + rng.randint(-150, 150))
            if cls is Twelve and rng.random() < 0.7:
                # Along the line, which runs along z through the owner's joint.
                j = joint_point(0)
                player = (j[0] + rng.randint(-300, 300), j[2] + rng.randint(-2000, 2000))
            if cls is Motion:
                # Across the chains, which run from joint 0 along -z and bend
                # away from the player, or far from them.
                j = joint_point(0)
                player = ((j[0] + rng.randint(-900, 900), j[2] - rng.randint(-300, 4200)) if rng.random() < 0.7
                          else (-3900, -3900))
            if cls is GlowOrb and rng.random() < 0.7:
                # On or beside the path of one orb of the fan.
                j = joint_point(0)
                yaw = rng.choice([-512, -256, 0, 256, 512]) + variables[2]
                reach = rng.randint(0, 2500)
                player = (j[0] - reach * tables.rsin(yaw) // 4096 + rng.randint(-150, 150),
                          j[2] - reach * tables.rcos(yaw) // 4096 + rng.randint(-150, 150))
            if cls is DropField and rng.random() < 0.7:
                # On or beside a column's path (its drops fall along the
                # column's -z from joint 0) or where the first drop splashes.
                j = joint_point(0)
                yaw = rng.choice(variables[4:7]) if variables[7] == 0 else 0
                reach = rng.randint(300, 2600)
                player = (j[0] - reach * tables.rsin(yaw) // 4096 + rng.randint(-300, 300),
                          j[2] - reach * tables.rcos(yaw) // 4096 + rng.randint(-300, 300))
            if cls is Eruption and rng.random() < 0.5:
                player = (variables[1] + rng.randint(-1000, 1000), variables[3] + rng.randint(-1000, 1000))
            print("case %s %d %d %d %d" % (cls.NAME, case_seed, frames, player[0], player[1]))
            for k, v in enumerate(variables):
                print("var %d %d" % (k, v))
            for line in run_case(cls, case_seed, frames, player, variables):
                print(line)
            print("end")


if __name__ == "__main__":
    main(sys.argv)
