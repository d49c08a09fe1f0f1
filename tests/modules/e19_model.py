"""Frame-by-frame timelines of scene E19's grab class and of its seven
attack programs (the blast, the spin rays and homing burst, the ember
flare, the orbit trail, the glint ribbon, the twin glow and the jitter
sparks), in plain integers, written
from their description alone; the programs run on the task runtime of
module_timeline.py.

Reads one run per line on standard input.

  grab W L1 S M2 L2 PX PZ DX DZ PMODE CV C CV2 H K T FRAMES
The enemy stands in mode 2 until frame W, plays its seize (mode 16, last
frame L1) from frame W and animation M2 (last frame L2) from frame S; each
animation starts at frame 0 with the previous frame -1 and moves on one
frame a field frame. Its command value is CV before frame C and CV2 from
then on. The player starts at (PX, PZ), moves by (DX, DZ) before each frame
in which it is not held, has mode PMODE and 100 hit points, none from frame
H (-1: never). The script links its word (initially -5) before frame K and
stops the class before frame T (-1: never). Joint 11 of the enemy stands at
(-460, -750, -223). Writes for each frame
  f F s SIGNAL st STEP h HELD x X z Z hit HIT l LOCK a ACTION af FRAME
(STEP await, approach, hold or miss, - in the frame of the stop; HELD the grab's flag; X, Z the
player's whole position; HIT 1 when the throw hit; LOCK the battle's move
lock; ACTION the enemy's action byte; FRAME its animation frame), then
"end F" with the frame the class ended in, -1 when it ran past FRAMES.

  PROGRAM SEED ARCHIVE PX PZ OX OZ DROP FRAMES
PROGRAM is blast, homing, ember, orbit, glint, twin or jitter; the player stands at
(PX, PZ) with its model 200 above the floor, the owner at (OX, OZ); the
enemy's command value drops to 10 before frame DROP (-1: never), which ends
the jitter sparks. Writes for each frame
  f F t IDS h HIT c COUNTER s SOUNDS p PARTICLES
with SOUNDS the table sounds of the frame and PARTICLES kind:x:y:z of each
live particle (the homing program's spin rays r<state>, 0 ray, 1 blade,
2 glow, and its fireballs f<state>:x:y:z, 0 new, 1 flying, 2 exploding),
then "end F".

The enemy's joint k stands at (40k - 900, -640 - 10k, 7k - 300), turned by
nothing; the floor is at -64.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402  (the sine table)
from module_timeline import FLOOR, World, run, s16, tdiv  # noqa: E402

geo.load_tables()
rsin, rcos = geo.rsin, geo.rcos


def joint(k, x=0, y=0, z=0):
    return (40 * k - 900 + x, -640 - 10 * k + y, 7 * k - 300 + z)


def u16s(v):
    return s16(v & 0xFFFF)


# ---- The grab class

ONE = 65536


class Grab:
    def __init__(self, q):
        (self.w, self.l1, self.s, self.m2, self.l2, px, pz, self.dx, self.dz, self.pmode, self.cv, self.c,
         self.cv2, self.h, self.k, self.t, self.frames) = q
        self.px, self.pz = px, pz
        self.signal, self.linked = -5, False
        self.step = "await"
        self.held, self.saved = False, (0, 0)
        self.lock, self.action = 0, 1
        self.mode, self.last, self.prev, self.cur = 2, 0, 0, 0
        self.ended = False
        self.hit = False

    def report(self, v):
        if self.linked:
            self.signal = v

    def hp(self, f):
        return 0 if 0 <= self.h <= f else 100

    def reset_motion(self):
        self.held = False

    def let_go(self, f):
        if self.held:
            if self.hp(f) > 0:
                self.lock = 0
            self.reset_motion()

    def end(self, f, value=0):
        self.report(value)
        self.ended = True
        self.let_go(f)

    def crossed(self, n):
        return self.prev < n * ONE <= self.cur

    def frame_int(self):
        return self.cur >> 16

    def execute(self, f):
        cv = self.cv if f < self.c else self.cv2
        if self.step == "await":
            if self.mode == 16:
                self.step = "approach"
            return
        if self.step == "approach":
            if cv <= 1000000:
                self.end(f, 4)
                return
            fi = self.frame_int()
            if self.pmode <= 17 and fi < 4:
                return
            if self.pmode <= 17 and fi <= 11:
                jx, _, jz = joint(11)
                d = math.isqrt((self.px - jx) ** 2 + (self.pz - jz) ** 2)
                if d < 320:
                    self.step = "hold"
                    self.lock = 1
                    self.held = True
                    self.saved = (self.px, self.pz)
                return
            self.report(3)
            self.step = "miss"
            return
        if self.step == "miss":
            if self.frame_int() > 37:
                self.end(f)
            return
        # the hold sequence
        self.px, self.pz = self.saved
        if self.hp(f) <= 0:
            self.reset_motion()
            self.end(f)
            return
        if self.mode == 13:
            if self.action == 1:
                self.action = 2
            if self.crossed(18):
                self.lock = 0
                self.reset_motion()
                return
            if self.crossed(3):
                self.hit = True
                return
            if self.frame_int() < self.last - 1:
                return
            self.action = 4
            self.end(f)
        elif self.mode == 16:
            if self.crossed(11):
                self.cur = 40 * ONE
            elif self.frame_int() >= self.last - 1:
                self.report(2)
        elif self.mode == 12:
            pass
        else:
            self.lock = 0
            self.reset_motion()
            self.end(f)

    def animate(self, f):
        if f == self.w or f == self.s:
            self.mode, self.last = (16, self.l1) if f == self.w else (self.m2, self.l2)
            self.prev, self.cur = -ONE, 0
        else:
            self.prev = self.cur
            self.cur += ONE

    def run(self):
        out = []
        for f in range(self.frames):
            if f == self.k:
                self.linked = True
                self.signal = 1
            stopping = f == self.t
            if stopping:
                self.report(0)
                self.let_go(f)
                self.ended = True
            self.animate(f)
            if not self.held:
                self.px += self.dx
                self.pz += self.dz
            self.hit = False
            if not stopping:
                self.execute(f)
            out.append("f %d s %d st %s h %d x %d z %d hit %d l %d a %d af %d" % (
                f, self.signal, "-" if stopping else self.step, 1 if self.held else 0, self.px, self.pz, 1 if self.hit else 0,
                self.lock, self.action, self.cur >> 16))
            if self.ended:
                out.append("end %d" % f)
                return out
        out.append("end -1")
        return out


# ---- Programs

def busy(index):
    return [(5, 0, 0), (1, 6, index)]


def spark(kind, x, y, z, vx=0, vy=0, vz=0, **more):
    p = {"kind": kind, "x": s16(x), "y": s16(y), "z": s16(z), "vx": s16(vx), "vy": s16(vy), "vz": s16(vz),
         "timer": 0}
    p.update(more)
    return p


def move(p):
    p["x"], p["y"], p["z"] = s16(p["x"] + p["vx"]), s16(p["y"] + p["vy"]), s16(p["z"] + p["vz"])


def damp(p, num, den):
    p["vx"], p["vz"] = s16(tdiv(p["vx"] * num, den)), s16(tdiv(p["vz"] * num, den))


def fall_or_bounce(p):
    p["vy"] = s16(p["vy"] + 1 if p["y"] < FLOOR else -p["vy"] - 1)


# Blast

def blast(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0, pos=(w.ox, FLOOR, w.oz))
        return 8
    if mode != "step":
        return 0

    def take_spark():
        if w.has_free(t):
            x = (w.rand() & 511) - 256
            y = -(w.rand() % 800)
            z = (w.rand() & 511) - 256
            p = t["pos"]
            w.take(t, {"kind": 0, "x": u16s(p[0] + x), "y": u16s(p[1] + y), "z": u16s(p[2] + z), "frame": 0})

    s = t["state"]
    if s == 0:
        t["timer"] += 1
        if t["timer"] == 2:
            w.sound(1507)
            w.sound(1508)
        if t["timer"] > 15:
            t["state"], t["timer"] = 1, 0
        return 0
    if s in (1, 2):
        if t["timer"] + 1 > 15:
            t["state"], t["timer"] = s + 1, 0
        else:
            t["timer"] += 1
        return 0
    if s == 3:
        t["timer"] += 1
        p = t["pos"]
        if w.within(p, 2400) and (w.within(p, 1200) or not w.within(p, 1700)):
            w.try_hit(45)
        take_spark()
        if t["timer"] > 31:
            t["state"], t["timer"] = 4, 0
        return 0
    t["timer"] += 1
    take_spark()
    return 1 if t["timer"] > 23 else 0


def blast_particle(w, t, p):
    p["y"] = u16s(p["y"] - 128)
    p["frame"] += 1
    return p["frame"] > 7


# Ember flare

def ember(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0, centre=(w.px, FLOOR, w.pz))
        w.launch()
        w.sound(1509)
        w.sound(1510)
        return 40
    if mode != "step":
        return 0
    c = t["centre"]
    if t["state"] == 0:
        t["timer"] += 1
        if t["timer"] > 15:
            t["state"], t["timer"] = 1, 0
        return 0
    if t["state"] == 1:
        t["timer"] += 1
        if w.has_free(t):
            vx = w.rand() % 50 - 25
            vy = -(w.rand() % 32)
            vz = w.rand() % 50 - 25
            w.take(t, spark(1, c[0], c[1], c[2], vx, vy, vz))
        if t["timer"] & 1 and w.has_free(t):
            x = c[0] + (w.rand() & 127) - 64
            y = c[1] - (w.rand() & 511)
            z = c[2] + (w.rand() & 127) - 64
            vx, vy, vz = (w.rand() % 24 - 12 for _ in range(3))
            w.take(t, spark(0, x, y, z, vx, vy, vz))
        if t["timer"] % 6 == 0 and w.has_free(t):
            w.take(t, spark(2, c[0], c[1], c[2]))
        if t["timer"] == 32:
            t["state"], t["timer"] = 2, 0
        return 0
    t["timer"] += 1
    if t["timer"] == 1:
        w.try_hit(25)
    return 1 if t["timer"] > 23 else 0


def ember_particle(w, t, p):
    k = p["kind"]
    if k == 1:
        move(p)
        damp(p, 127, 128)
        p["vy"] = s16(p["vy"] - 1 if p["y"] < FLOOR else 1 - p["vy"])
        p["timer"] += 1
        return p["timer"] > 23
    if k == 0:
        move(p)
        damp(p, 31, 32)
        if p["y"] >= FLOOR:
            p["vy"] = s16(-p["vy"])
        p["timer"] += 1
        return p["timer"] > 15
    p["timer"] += 1
    return p["timer"] > 23


# Orbit trail

def orbit(w, t, mode):
    if mode == "create":
        t["centre"] = (w.px, FLOOR - 200, w.pz)
        return 60
    if mode != "step":
        return 0
    c = t["centre"]
    if w.age <= 3:
        for kind, count in ((1, 4), (0, 7), (2, 5)):
            for _ in range(count):
                if not w.has_free(t):
                    break
                if kind == 1:
                    h = [w.rand() % 32 - 16 for _ in range(3)]
                else:
                    h = [w.rand() & 0xFFF for _ in range(3)]
                    w.rand()  # the radius
                w.take(t, spark(kind, c[0], c[1], c[2], h[0], h[1], h[2]))
    return 1 if w.age > 27 else 0


def orbit_particle(w, t, p):
    k = p["kind"]
    p["timer"] += 1
    if k == 0:
        p["vx"], p["vy"] = s16(p["vx"] + 16), s16(p["vy"] + 8)
        return p["timer"] > 23
    if k == 1:
        move(p)
        damp(p, 127, 128)
        p["vy"] = s16(p["vy"] + 1 if p["y"] + p["vy"] < FLOOR else -p["vy"] - 1)
        return p["timer"] >= 16
    p["vz"] = s16(p["vz"] + 128)
    return p["timer"] > 11


# Glint ribbon

def glint(w, t, mode):
    if mode == "create":
        t.update(timer=0, alpha=128)
        return 36
    if mode != "step":
        return 0
    t["timer"] += 1
    px, py, pz = joint(43)
    if t["timer"] < 13:
        if w.has_free(t):
            vx = w.rand() % 32 - 16
            vy = -(w.rand() % 32)
            vz = w.rand() % 32 - 16
            w.take(t, spark(0, px, FLOOR, pz, vx, vy, vz))
        if w.has_free(t):
            vx, vy, vz = (w.rand() % 32 - 16 for _ in range(3))
            w.take(t, spark(1, px, py, pz, vx, vy, vz))
    elif t["alpha"] > 0:
        t["alpha"] -= 16
    return 0 if t["timer"] < 12 else 2


def glint_particle(w, t, p):
    move(p)
    damp(p, 63, 64)
    if p["kind"] == 0:
        fall_or_bounce(p)
        p["timer"] += 1
        return p["timer"] > 23
    if p["y"] >= FLOOR:
        p["vy"] = s16(-p["vy"])
    p["timer"] += 1
    return p["timer"] > 15


# Twin glow

def twin(w, t, mode):
    if mode == "create":
        t.update(timer=0, position=(0, 0, 0))
        return 32
    if mode == "draw":
        if t["timer"] == 14:
            a = joint(6, 0, 0, -32)
            t["position"] = (a[0], FLOOR, a[2])
        return 0
    old = t["timer"]
    t["timer"] += 1
    if old == 14:
        x0, y0, z0 = t["position"]
        for o in range(0, 3841, 256):
            if w.has_free(t):
                x = x0 + (w.rand() & 255) - 128
                z = z0 + (w.rand() & 255) - 128
                vy = -(w.rand() & 15) - 8
                w.take(t, spark(0, x, y0, z, tdiv(rcos(o) * 60, 4096), vy, tdiv(rsin(o) * 60, 4096)))
            if w.has_free(t):
                vx = w.rand() % 49 - 24
                vy = w.rand() % 128 - 64
                vz = w.rand() % 49 - 24
                w.take(t, spark(1, x0, y0, z0, vx, vy, vz))
    return 0 if t["timer"] < 34 else 2


def twin_particle(w, t, p):
    move(p)
    damp(p, 63, 64) if p["kind"] == 0 else damp(p, 31, 32)
    fall_or_bounce(p)
    p["timer"] += 1
    return p["timer"] > 23


# Spin rays and the homing burst

LAUNCH = joint(0, 0, 0, -500)
INT32_MAX = 0x7FFFFFFF


def table_root(v):
    """The square root the geometry helpers take: the geometry unit's table
    root while the sum fits a word, the exact root beyond."""
    if v > INT32_MAX:
        return math.isqrt(v)
    if v == 0:
        return 0
    e = (32 - v.bit_length()) & ~1
    index = (v >> (24 - e) if e < 24 else (v << (e - 24)) & 0xFFFFFFFF) - 64
    return (geo.TABLES["sqrt"][index] << (15 - e // 2)) >> 12


def look_angles(frm, to):
    dx, dy, dz = to[0] - frm[0], to[1] - frm[1], to[2] - frm[2]
    h = table_root(dx * dx + dz * dz)
    return [(-geo.ratan2(dy, h)) & 0xFFF, (1024 - geo.ratan2(dz, dx)) & 0xFFF, 0]


def ease(goal, angles, speed):
    for i in range(2):
        f, t = angles[i] & 0xFFF, goal[i] & 0xFFF
        a = abs(f - t)
        direction = 1 if t < f else -1
        if a > 2048:
            direction, a = -direction, 4096 - a
        angles[i] = s16(angles[i] - direction * (a * speed // 4096))


def along(angles, length):
    m = geo.rot_yxz([angles[0], angles[1], 0])
    return geo.apply(m, [0, 0, s16(length)])


# The joint's look angles: joint 0 turned by nothing looks along -z.
JOINT_YAW, JOINT_ROLL = (1024 - geo.ratan2(-16384, 0)) & 0xFFF, 0


def spin_burst(w, t, mode):
    if mode == "create":
        t.update(timer=0, blades=16)
        return 50
    if mode != "step":
        return 0
    was_even = t["timer"] % 2 == 0
    t["timer"] += 1
    if was_even and w.has_free(t):
        for _ in range(3):
            w.rand()
        w.take(t, {"kind": "r2", "timer": 0})
    if t["timer"] % 4 == 0 and t["blades"] > 0:
        if w.has_free(t):
            for _ in range(4):  # the scatter's two, the reach and the spin
                w.rand()
            w.take(t, {"kind": "r0", "timer": 0})
        t["blades"] -= 1
    if t["timer"] == 1:
        for _ in range(26):
            if w.has_free(t):
                for _ in range(4):
                    w.rand()
                w.take(t, {"kind": "r1", "timer": 0})
    return 1 if t["timer"] >= 48 else 0


def homing_burst(w, t, mode):
    if mode == "create":
        t.update(timer=0, released=0)
        w.launch()
        return 32
    if mode != "step":
        return 0
    t["timer"] += 1
    if t["released"] < 20 and t["timer"] & 1 and w.has_free(t):
        w.take(t, {"kind": "f0", "state": 0, "timer": 0, "index": t["released"], "x": 0, "y": 0, "z": 0})
        t["released"] += 1
    return 0 if t["timer"] <= 7 else 2


def homing_particle(w, t, p):
    k = p["kind"]
    if k[0] == "r":
        p["timer"] += 1
        if k == "r0":
            return False
        return p["timer"] >= 48 if k == "r1" else p["timer"] > 15
    if p["state"] == 0:
        p.update(state=1, timer=0, x=LAUNCH[0], y=LAUNCH[1], z=LAUNCH[2])
        p["target"] = (w.px, FLOOR, w.pz)
        dx, dy, dz = w.px - p["x"], FLOOR - 200 - p["y"], w.pz - p["z"]
        d = max(table_root(dx * dx + dy * dy + dz * dz), 1)
        p["speed"], p["phase"] = 24, 0
        pitch = (w.rand() & 1023) - (390 if d > 1899 else 890)
        p["angles"] = [s16(pitch), s16(JOINT_YAW + (p["index"] % 5 - 2) * 256), JOINT_ROLL]
    elif p["state"] == 1:
        p["timer"] += 1
        goal = look_angles((p["x"], p["y"], p["z"]), p["target"])
        ease(goal, p["angles"], tdiv(rsin(p["phase"]), 5) & 0xFFFF)
        if p["speed"] <= 61:
            p["speed"] += 4
        if p["speed"] > 39:
            p["phase"] = min(p["phase"] + 102, 2048)
        v = along(p["angles"], p["speed"] * p["speed"] // 16)
        p["x"], p["y"], p["z"] = s16(p["x"] + v[0]), s16(p["y"] + v[1]), s16(p["z"] + v[2])
        if w.within((p["x"], p["y"], p["z"]), 190) and p["y"] >= FLOOR - 513:
            w.try_hit(41)
            p["state"], p["timer"] = 2, 0
        elif p["y"] >= FLOOR:
            p["y"] = FLOOR
            p["state"], p["timer"] = 2, 0
    else:
        p["timer"] += 1
        if w.within((p["x"], p["y"], p["z"]), 200):
            w.try_hit(41)
        return p["timer"] > 23
    p["kind"] = "f%d" % p["state"]
    return False


# Jitter sparks

def jitter(w, t, mode):
    if mode == "create":
        return 10
    if mode != "step":
        return 0
    if w.dropped:
        return 1
    x, y, z = joint(0)
    for _ in range(3):
        if (w.rand() & 1) == 0 or not w.has_free(t):
            continue
        y = s16(y + 110)
        sx = x + w.rand() % 400 - 200
        sy = y + w.rand() % 800 - 400
        sz = z + w.rand() % 400 - 200
        w.rand()  # size
        w.rand()  # angle
        vx = w.rand() % 24 - 12
        vy = -(w.rand() % 24)
        vz = w.rand() % 24 - 12
        w.take(t, spark(0, sx, sy, sz, vx, vy, vz))
    return 0


def jitter_particle(w, t, p):
    p["timer"] += 1
    move(p)
    damp(p, 63, 64)
    if p["y"] >= FLOOR:
        p["vy"] = s16(-p["vy"])
    for axis in ("x", "y", "z"):
        p[axis] = s16(p[axis] + (w.rand() & 7) - 3)
    return p["timer"] > 7


PROGRAMS = {
    "blast": {"script": busy(60) + [(2, 0, 0), (0, 0, 0)], "callbacks": [blast], "particle": blast_particle},
    "ember": {"script": busy(62) + [(4, 16, 0), (2, 0, 0), (0, 0, 0)], "callbacks": [ember],
              "particle": ember_particle},
    "orbit": {"script": [(1, 6, 63), (4, 8, 0), (2, 0, 0), (0, 0, 0)], "callbacks": [orbit],
              "particle": orbit_particle},
    "glint": {"script": [(1, 6, 92), (2, 0, 0), (0, 0, 0)], "callbacks": [glint], "particle": glint_particle},
    "twin": {"script": [(1, 6, 93), (2, 0, 0), (0, 0, 0)], "callbacks": [twin], "particle": twin_particle},
    "jitter": {"script": [(1, 6, 94), (2, 0, 0), (0, 0, 0)], "callbacks": [jitter], "particle": jitter_particle},
    "homing": {"script": busy(61) + [(4, 11, 0), (2, 1, 0), (4, 48, 0), (2, 0, 0), (0, 0, 0)],
               "callbacks": [homing_burst, spin_burst], "particle": homing_particle},
}


def describe(r):
    if isinstance(r["kind"], str):
        return r["kind"] if r["kind"][0] == "r" else "%s:%d:%d:%d" % (r["kind"], r["x"], r["y"], r["z"])
    return "%d:%d:%d:%d" % (r["kind"], r["x"], r["y"], r["z"])


def line(w, f):
    parts = [describe(r) for r in w.records()]
    return "f %d t %s h %d c %d s %s p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(),
                                             " ".join(parts))


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        name = parts[0]
        values = [int(v) for v in parts[1:]]
        if name == "grab":
            lines = Grab(values).run()
        else:
            seed, archive, px, pz, ox, oz, drop, frames = values
            w = World(PROGRAMS[name], seed, archive, (px, pz))
            w.ox, w.oz, w.dropped = ox, oz, False

            def before(world, f, drop=drop):
                if f == drop:
                    world.dropped = True

            lines = run(w, frames, before, line)
        for text in lines:
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
