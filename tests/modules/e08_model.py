#!/usr/bin/env python3
"""An independent model of event scene E08's four object-script classes (the
burst of glow rings and sparks, the orb volley, the ground strike and the
fireballs), written from their descriptions on top of the object-script
runtime model of tests/roomlib (fx_classes_model.World: 64 slots, the arena,
registers and variables, the owner's hold and action byte, the contact
cooldown). It follows each slot's lifetime, every random draw in its
written order, the hits, the player's hold and the frame the class closes;
it does not draw.

Reads one query a line on standard input:
    CLASS SEED FRAMES PX PZ DX DZ V1 V2
(CLASS 0-3; the player starts at (PX, PZ) and moves by (DX, DZ) before every
frame after the first; V1 and V2 are sent into variables 1 and 2 before the
first frame) and answers, for each, one line a frame until the class closes
or FRAMES have run:
    f F live=IDS parts=P hit=H frozen=Z closed=X
then "end F" (the frame it closed) or "end -1". IDS are the live slots'
handler ids in slot order; P the particles the live slots hold (class 0's
active sparks; class 1's active launch glows and flying orbs; class 2's
active limb beams, radial ribbons and spiral ribbons); H is 1 in a frame in
which the owner's attack connected; Z is 1 while the player is held.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as tables  # noqa: E402  (the console's sine table)
import fx_classes_model as fx  # noqa: E402  (the object-script runtime)

s16 = fx.s16
s32 = fx.s32
w_start, w_wait, w_set, w_add = fx.w_start, fx.w_wait, fx.w_set, fx.w_add
w_load, w_store, w_beq, w_jmp, END = fx.w_load, fx.w_store, fx.w_beq, fx.w_jmp, fx.END

# The test owner: its first model matrix stands at this point.
OWNER = (1200, -300, -2400)
FLOOR_Y = -64
HIT_PLAYER_RADIUS = 50


def u8(v):
    return v & 0xFF


def u16(v):
    return v & 0xFFFF


def flip_books(items, last):
    """A frame of delayed flip-book sprites: a delay counts down and the
    sprite shows from the frame it reaches 0; a showing sprite counts its
    frame and stops after frame last(item). The number that stopped."""
    stopped = 0
    for p in items:
        if p["delay"]:
            p["delay"] -= 1
            if p["delay"] == 0:
                p["active"] = True
        if not p["active"]:
            continue
        p["frame"] += 1
        if p["frame"] > last(p):
            p["active"] = False
            stopped += 1
    return stopped


def contact_controller(w, d):
    d.update(reload=30, hit=0, cooldown=0)
    w.context = d


class Burst:
    """Class 0: glow rings at once, the particle cluster 11 frames later."""
    SIZES = [48, 636, 602]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_set(0, 0), w_beq(0, 4, 0), w_beq(0, 7, 1), w_add(0, 1), w_wait(0), w_jmp(-5),
              w_start(1), w_wait(10), w_start(2), w_jmp(-7), END]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            w.context = d
        elif hid == 2:
            parts = []
            for i in range(30):
                r()  # x
                r()  # z
                p = {"delay": r() % 50 + 2, "active": False, "frame": 0}
                if i < 4:
                    p["kind"] = 68
                elif r() & 1:
                    p["kind"] = 88
                    r()
                else:
                    p["kind"] = 76
                    r()
                parts.append(p)
            d.update(parts=parts, count=30)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            if w.last_halted():
                s.flag = 2
        elif hid == 1:
            if s.counter >= 40:
                s.flag = 2
        elif hid == 2:
            d["count"] -= flip_books(d["parts"], lambda p: 15 if p["kind"] == 88 else 7)
            if d["count"] <= 0:
                s.flag = 2

    @staticmethod
    def parts(hid, d):
        return sum(1 for p in d["parts"] if p["active"]) if hid == 2 else 0


class Volley:
    """Class 1: seven orbs at script frames 34 to 46."""
    SIZES = [56, 72, 172, 16]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_set(1, 6), w_start(0), w_set(0, 0),
              w_set(2, 0), w_beq(0, 18, 34), w_set(2, 100), w_beq(0, 16, 36), w_set(2, -100), w_beq(0, 14, 38),
              w_set(2, 200), w_beq(0, 12, 40), w_set(2, -200), w_beq(0, 10, 42), w_set(2, 300), w_beq(0, 8, 44),
              w_set(2, -300), w_beq(0, 6, 46), w_beq(0, 7, 50),
              w_add(0, 1), w_wait(0), w_jmp(-18),
              w_start(1), w_jmp(-5), w_start(2), w_jmp(-7), END]

    @staticmethod
    def landing(w, yaw):
        """The player's place scattered by up to 150, turned by `yaw` about
        the vertical through the owner point."""
        px = w.player[0] + w.rand() % 300 - 150
        pz = w.player[1] + w.rand() % 300 - 150
        rx, rz = s16(px - OWNER[0]), s16(pz - OWNER[2])
        sn, cs = tables._sc16(yaw)
        tx = (cs * rx + sn * rz) >> 12
        tz = (-sn * rx + cs * rz) >> 12
        return s16(OWNER[0] + tx), s16(OWNER[2] + tz)

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            contact_controller(w, d)
        elif hid == 1:
            glows = []
            for _ in range(4):
                r()
                r()
                glows.append({"delay": r() % 5 + 1, "active": False, "frame": 0})
                r()
            d.update(glows=glows, count=4)
        elif hid == 2:
            x, z = Volley.landing(w, w.regs[2])
            d.update(x=x, z=z, delay=u8(w.regs[1]), active=0)
        elif hid == 3:
            d.update(depth=128)

    @staticmethod
    def update(w, hid, s):
        d = s.data
        if hid == 0:
            w.tick_controller(s)
        elif hid == 1:
            d["count"] -= flip_books(d["glows"], lambda g: 8)
            if d["count"] <= 0:
                s.flag = 2
        elif hid == 2:
            if d["delay"]:
                d["delay"] -= 1
                if d["delay"] == 0:
                    d["active"] = 1
                    w.start(1)
            if d["active"]:
                d["active"] = u8(d["active"] + 1)
                if d["active"] == 12:
                    if w.start(3) is not None and w.context is not None and \
                            w.player_within(d["x"], d["z"], 200):
                        w.context["hit"] = 1
                    s.flag = 2
            for _ in range(8):
                w.rand()
                w.rand()
        elif hid == 3:
            d["depth"] -= 4
            if d["depth"] <= 0:
                s.flag = 2

    @staticmethod
    def parts(hid, d):
        if hid == 1:
            return sum(1 for g in d["glows"] if g["active"])
        if hid == 2:
            return 1 if d["active"] else 0
        return 0


class Strike:
    """Class 2: limb beams and the decision; on a strike the held player and
    the ground effects, the hit at the controller's slot frame 240."""
    SIZES = [48, 16, 640, 92, 24, 672, 8, 320, 28, 48]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_set(0, 0), w_store(0, 1), w_start(0), w_set(0, 0), w_start(9), w_wait(30),
              w_load(1, 1), w_beq(1, 26, 0), w_beq(1, 1, 1), w_jmp(24),
              w_beq(0, 17, 0), w_beq(0, 12, 5), w_beq(0, 13, 15), w_beq(0, 16, 75), w_beq(0, 17, 120),
              w_beq(0, 6, 145), w_beq(0, 17, 250),
              w_add(0, 1), w_wait(0), w_jmp(-10),
              w_start(7), w_jmp(-5), w_start(6), w_jmp(-7), w_start(2), w_jmp(-9), w_start(5), w_jmp(-11),
              w_start(3), w_jmp(-13), w_start(4), w_jmp(-15), w_start(8), w_jmp(-17), END]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        r = w.rand
        if hid == 0:
            w.context = d
        elif hid == 9:
            for _ in range(10):
                r()
            d.update(active=[False] * 10)
            w.vars[1] = 1 if (r() & 255) < w.vars[2] else 0
        elif hid == 3:
            d.update(life=[i * 2048 for i in range(4)], elapsed=0)
            for _ in range(4):
                r()
        elif hid == 2:
            d.update(active=[False] * 16, life=[0] * 16)
        elif hid == 5:
            d.update(state=[0] * 16, outer=[0] * 16, inner=[0] * 16)
        elif hid == 4:
            pass
        elif hid == 8:
            d.update(intensity=1)
        elif hid == 6:
            pass

    @staticmethod
    def update(w, hid, s):
        d = s.data
        r = w.rand
        f = s.counter
        if hid == 0:
            if w.vars[1] == 1:
                if f < 240:
                    w.frozen = True
                elif f == 240:
                    w.core |= fx.OWNER_HIT
                    w.hit = True
                    w.frozen = False
            if w.last_halted():
                s.flag = 2
        elif hid == 9:
            for i in range(10):
                if not d["active"][i] and r() % 20 == 0:
                    d["active"][i] = True
                if d["active"][i]:
                    r()
                    r()
                    r()
                    r()
            if f > 60:
                s.flag = 2
        elif hid == 3:
            d["elapsed"] += 1
            for i in range(4):
                d["life"][i] -= 200
                if d["life"][i] < 0:
                    d["life"][i] = 8192
                    r()
                    r()
            if d["elapsed"] > 180:
                s.flag = 2
        elif hid == 2:
            for i in range(16):
                if not d["active"][i] and r() % 3 == 0:
                    d["active"][i] = True
                    d["life"][i] = 90
                    r()
                    r()
                    r()
                if d["active"][i]:
                    d["life"][i] -= 1
                    if d["life"][i] <= 0:
                        d["active"][i] = False
            if f > 180:
                s.flag = 2
        elif hid == 5:
            for i in range(16):
                if d["state"][i] == 0 and f < 120 and r() % 15 == 0:
                    d["state"][i] = 1
                    r()
                    d["outer"][i], d["inner"][i] = 2000, 2400
                    r()
                st = d["state"][i]
                if st == 1:
                    if d["inner"][i] < 20:
                        d["state"][i] = 2
                    d["outer"][i] = s16(d["outer"][i] - 20)
                    d["inner"][i] = s16(d["inner"][i] - 100)
                elif st == 2:
                    if d["outer"][i] < 0:
                        d["state"][i] = 0
                    d["inner"][i] = 0
                    d["outer"][i] = s16(d["outer"][i] - 120)
            if f > 180:
                s.flag = 2
        elif hid == 4:
            if f > 105:
                s.flag = 2
        elif hid == 8:
            d["intensity"] += 8 if f <= 15 else -4
            if d["intensity"] <= 0:
                s.flag = 2
        elif hid == 6:
            if f > 120:
                s.flag = 2

    @staticmethod
    def parts(hid, d):
        if hid in (9, 2):
            return sum(1 for a in d["active"] if a)
        if hid == 5:
            return sum(1 for st in d["state"] if st)
        return 0


class Fireball:
    """Class 3: the arm glow, the trail glow, spinning and expanding glows
    and two fireballs."""
    SIZES = [56, 144, 224, 36, 24, 44]
    KEEPS_ACTION = False
    NEVER_CLOSES = False
    SCRIPT = [w_start(0), w_start(5), w_set(0, 0),
              w_beq(0, 10, 2), w_beq(0, 18, 10), w_beq(0, 17, 18), w_beq(0, 16, 26), w_beq(0, 8, 20),
              w_beq(0, 16, 24), w_beq(0, 15, 28), w_beq(0, 16, 110),
              w_add(0, 1), w_wait(0), w_jmp(-11),
              w_start(1), w_jmp(-5),
              w_set(2, 28), w_set(3, 0), w_start(2), w_set(2, 60), w_set(3, 1), w_start(2), w_jmp(-12),
              w_start(3), w_jmp(-14), w_start(4), w_jmp(-16), END]

    @staticmethod
    def init(w, hid, s):
        d = s.data
        if hid == 0:
            contact_controller(w, d)
        elif hid == 1:
            d.update(x=OWNER[0] - 350, z=OWNER[2], speed=0)
        elif hid == 2:
            side = u8(w.regs[3])
            d.update(c=[OWNER[0] << 16, OWNER[1] << 16, OWNER[2] << 16],
                     v=[500000, -700000, 1200000 if side == 0 else -1200000],
                     phase=w.regs[2], drift=u16(w.vars[1]))

    @staticmethod
    def update(w, hid, s):
        d = s.data
        f = s.counter
        if hid == 0:
            w.tick_controller(s)
        elif hid == 5:
            for _ in range(15):
                w.rand()
            if f > 35:
                s.flag = 2
        elif hid == 1:
            if f > 50:
                d["speed"] = u16(d["speed"] + 20)
                d["x"] = s32(d["x"] - d["speed"])
            if f >= 120 or not fx.inside_floor(d["x"], d["z"]):
                s.flag = 2
            if w.player_within(d["x"], d["z"], 800) and w.context is not None:
                w.context["hit"] = 1
        elif hid == 2:
            c, v = d["c"], d["v"]
            for i in range(3):
                c[i] = s32(c[i] + v[i])
            if not fx.inside_floor(c[0] >> 16, c[2] >> 16):
                s.flag = 2
            if f >= 50:
                d["phase"] = s32(d["phase"] + 1)
                v[0] = s32(v[0] - d["drift"] * 8)
                v[2] = tables.rsin(s32(d["phase"] * 64)) * 1500
            else:
                w.rand()
                if (c[1] >> 16) < FLOOR_Y:
                    v[1] += 50000
                else:
                    v[0] = v[1] = v[2] = 0
                    c[1] = FLOOR_Y << 16
            if w.player_within(c[0] >> 16, c[2] >> 16, 200) and w.context is not None:
                w.context["hit"] = 1
        elif hid == 3:
            if f >= 120:
                s.flag = 2
        elif hid == 4:
            if f >= 60:
                s.flag = 2

    @staticmethod
    def parts(hid, d):
        return 0


CLASSES = [Burst, Volley, Strike, Fireball]


def run(cls_index, seed, frames, px, pz, dx, dz, v1, v2):
    cls = CLASSES[cls_index]
    w = fx.World(cls, seed, (px, pz))
    w.player_radius = HIT_PLAYER_RADIUS
    w.frozen = False
    w.vars[1], w.vars[2] = v1, v2
    out = []
    closed = 0
    for f in range(frames):
        if f > 0:
            px, pz = px + dx, pz + dz
            w.player = (px, pz)
        w.hit = False
        w.core &= ~fx.OWNER_HIT
        w.frame()
        if w.state == "closed":
            closed = 1
        live = [s for s in w.slots if s.flag != 0]
        parts = sum(cls.parts(s.id, s.data) for s in live)
        out.append("f %d live=%s parts=%d hit=%d frozen=%d closed=%d" % (
            f, ",".join(str(s.id) for s in live) or "-", parts, int(w.hit), int(w.frozen), closed))
        if closed:
            out.append("end %d" % f)
            return out
    out.append("end -1")
    return out


def main():
    tables.load_tables()
    for line in sys.stdin:
        q = line.split()
        if not q:
            continue
        for text in run(*(int(v) for v in q)):
            print(text)


if __name__ == "__main__":
    main()
