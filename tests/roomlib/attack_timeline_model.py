"""Frame-by-frame timelines of room attack programs, in plain integers.

Written from the programs' description alone: the task script and its
waits, the task ages and results 0, 1 and 2, the particle lists (the first
free record is taken, records are stepped in order, a full list drops the
particle), the busy mark and the hit rule with its counter, and each
program's own steps. It has its own copy of the console's random generator
and reads the geometry unit's sine table from the run-time library's table
source.

Reads one run per line on standard input:
  PROGRAM SEED PX PZ DX DZ ARCHIVE FRAMES
(the player walks from (PX, PZ) by (DX, DZ) a frame; ARCHIVE 1 when the
room archive holds every sound) and writes, for each frame the process ran,
  f F t TASKS h HIT s SOUNDS p PARTICLES
with SOUNDS the ids sent that frame (comma-separated, "-" for none) and
PARTICLES kind:x:y:z of each live particle in task and record order (the
homing projectile adds its object, its report and its sound's stop, see
there), then
  end F
with the frame the process ended in (-1 when it ran on past FRAMES).

The world is the room library tests' (an owner of 33 joints turned by
nothing, a square floor polygon, the floor at -64); use_room() sets another
room's floor, floor polygon and owner joints, as the disc run's rooms have.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import actor_classes_model as classes  # noqa: E402  (the arctangent, YXZ rotation and matrix product)

classes.load_tables()

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "..", "..", "lumo", "lib", "libgte", "libgte_tables.cpp")


def read_table(text, name):
    start = text.index(name)
    body = text[text.index("{", start):text.index("};", start)]
    return [int(v) for v in re.findall(r"-?\d+", body)]


with open(TABLES) as f:
    _cossin = read_table(f.read(), "rcossin_tbl[4096][2]")
SIN = _cossin[0::2]
COS = _cossin[1::2]


def rsin(a):
    return SIN[a & 0xFFF] if a >= 0 else -SIN[(-a) & 0xFFF]


def rcos(a):
    return COS[abs(a) & 0xFFF]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def rem(a, b):
    return a - tdiv(a, b) * b


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


FLOOR = -64
OWNER_MODEL = (1200, -300, -2400)   # the owner's first joint
OWNER_TARGET = (1200, -300, -2400)  # its model's target point


class Rng:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


class P:
    """A particle: position, velocity, a spare word, kind and timer."""

    def __init__(self, x, y, z, vx=0, vy=0, vz=0, kind=0, w=0):
        self.x, self.y, self.z = s16(x), s16(y), s16(z)
        self.vx, self.vy, self.vz = s16(vx), s16(vy), s16(vz)
        self.kind, self.timer, self.w = kind, 0, w
        self.vw = 0
        self.h = [0, 0, 0]


class World:
    def __init__(self, program, seed, px, pz, dx, dz, archive):
        self.prog = PROGRAMS[program]
        self.rand = Rng(seed)
        self.seed = seed
        self.px, self.pz, self.dx, self.dz = px, pz, dx, dz
        self.archive = archive
        self.pc = 0
        self.delay = 0
        self.vars = [0] * 7
        self.link = False
        self.counter = 0
        self.action = 1
        self.tasks = [None] * 8
        self.frame = 0
        self.hit = False
        self.sounds = []
        self.ended = False
        self.trail_histories = [[(0, 0, 0)] * 25, [(0, 0, 0)] * 25]

    # ---- what the programs use
    def player(self):
        return self.px + self.dx * self.frame, self.pz + self.dz * self.frame

    def player_model(self):
        x, z = self.player()
        return (x, FLOOR - 200, z)

    def within(self, point, r):
        x, z = self.player()
        return (x - point[0]) ** 2 + (z - point[2]) ** 2 < r * r

    def try_hit(self, value):
        if self.link and self.counter == 1:
            self.counter = value
            self.hit = True

    def launch(self):
        if self.link and self.action == 1:
            self.action = 2

    def sound(self, sid):
        if self.archive:
            self.sounds.append(sid)

    def take(self, task, p):
        lst = task["list"]
        for i in range(len(lst)):
            if lst[i] is None:
                lst[i] = [p, 0]
                return p
        return None

    def free(self, task):
        return any(e is None for e in task["list"])

    # ---- the task runtime
    def spawn(self, cb):
        for i in range(8):
            if self.tasks[i] is None:
                t = {"cb": cb, "age": 0, "rec": {}, "list": []}
                self.tasks[i] = t
                size = self.prog["callbacks"][cb](self, t, "create")
                t["list"] = [None] * size
                return

    def step_script(self):
        if self.delay != 0:
            self.delay -= 1
            if self.delay != 0:
                return
        script = self.prog["script"]
        while True:
            op, i, v = script[self.pc]
            if op == 0:
                if all(t is None for t in self.tasks):
                    self.ended = True
                    self.counter = 0
                    self.action = 4
                return
            self.pc += 1
            if op == 1:
                self.vars[i] = v
            elif op == 2:
                self.spawn(i)
            elif op == 4:
                self.delay = i
                return
            elif op == 5:
                self.link = True
                self.counter = 1

    def step_tasks(self):
        for i in range(8):
            t = self.tasks[i]
            if t is None:
                continue
            self.age = t["age"]
            result = self.prog["callbacks"][t["cb"]](self, t, "step")
            particle = self.prog["particle"]
            if isinstance(particle, dict):  # each controller with its own particles
                particle = particle[t["cb"]]
            visited = 0
            lst = t["list"]
            for k in range(len(lst)):
                e = lst[k]
                if e is None:
                    continue
                visited += 1
                self.age = e[1]
                if particle(self, t, e[0]):
                    lst[k] = None
                else:
                    e[1] += 1
            t["age"] += 1
            if result == 1 or (result == 2 and visited == 0):
                self.tasks[i] = None

    def draw_tasks(self):
        """The draw pass, which runs before the frame's update: only the
        draws that take random numbers are modelled."""
        draw = self.prog.get("draw")
        if draw is None:
            return
        for t in self.tasks:
            if t is None:
                continue
            for e in t["list"]:
                if e is not None:
                    self.age = e[1]
                    draw(self, t, e[0])

    def run_frame(self):
        self.hit = False
        self.sounds = []
        before = self.prog.get("before")
        if before is not None:
            before(self)
        self.draw_tasks()
        self.step_script()
        if self.ended:
            return
        if self.link and self.counter >= 2:
            self.counter -= 1
        self.step_tasks()

    def line(self):
        parts = []
        for t in self.tasks:
            if t is None:
                continue
            for e in t["list"]:
                if e is not None:
                    p = e[0]
                    parts.append("%d:%d:%d:%d" % (getattr(p, "shown", p.kind % 10), p.x, p.y, p.z))
        live = sum(1 for t in self.tasks if t is not None)
        extra = self.prog.get("extra")
        return "f %d t %d h %d s %s p %s%s" % (self.frame, live, 1 if self.hit else 0,
                                              ",".join(str(s) for s in self.sounds) or "-", " ".join(parts),
                                              extra(self) if extra is not None else "")


def move(p):
    p.x, p.y, p.z = s16(p.x + p.vx), s16(p.y + p.vy), s16(p.z + p.vz)


def damp(p, num, den):
    p.vx, p.vz = s16(tdiv(p.vx * num, den)), s16(tdiv(p.vz * num, den))


def fall(p, amount):
    p.vy = s16(p.vy + amount if p.y < FLOOR else -p.vy - amount)


# ---- timed spawn: rings every 6 frames, one hit at age 7

def timed_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["at"] = OWNER_MODEL
        w.launch()
        w.sound(1416)
        return 8
    age = w.age
    if age < 32 and age % 6 == 0:
        w.take(t, P(r["at"][0], FLOOR, r["at"][2]))
    if age == 7:
        w.try_hit(33)
    return 0 if age < 8 else 2


def timed_ring(w, t, p):
    p.timer += 1
    return p.timer >= 24


# ---- spark ring: a charge, then embers on the player's first spot

def ring_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["target"] = w.player_model()
        w.sound(1438)
        r["state"], r["timer"] = 0, 0
        w.launch()
        return 24
    if r["state"] == 0:
        if r["timer"] + 1 >= 20:
            r["state"], r["timer"] = 1, 0
        else:
            r["timer"] += 1
        return 0
    if r["state"] == 1:
        r["timer"] += 1
        if w.free(t):
            tx, ty, tz = r["target"]
            x = tx + (w.rand() & 0xFF) - 128
            y = ty + (w.rand() & 0x1FF) - 256
            z = tz + (w.rand() & 0xFF) - 128
            v = [(w.rand() & 0x1F) - 16 for _ in range(3)]
            w.take(t, P(x, y, z, v[0], v[1], v[2]))
        if w.within(r["target"], 180):
            w.try_hit(33)
        if r["timer"] >= 32:
            r["state"] = 2
        return 0
    return 2


def ring_ember(w, t, p):
    move(p)
    damp(p, 255, 256)
    fall(p, 1)
    p.timer += 1
    return p.timer >= 24


# ---- lifted sparks (program 127): no busy mark

def lifted_controller(w, t, mode):
    if mode == "create":
        return 32
    age = w.age
    x, y, z = OWNER_MODEL
    if age & 1 and age < 60 and w.free(t):
        vx = rem(w.rand(), 80) - 40
        vz = rem(w.rand(), 80) - 40
        vy = -rem(w.rand(), 60)
        w.take(t, P(x, y, z, vx, vy, vz, 1))
    if age == 48:
        for _ in range(16):
            if not w.free(t):
                break
            vx = rem(w.rand(), 192) - 96
            vz = rem(w.rand(), 192) - 96
            vy = -rem(w.rand(), 170)
            w.take(t, P(x, y, z, vx, vy, vz, 0))
    if age == 2:
        w.sound(1460)
    return 2 if age >= 2 else 0


def lifted_spark(w, t, p):
    move(p)
    if p.kind == 0:
        damp(p, 127, 128)
        fall(p, 5)
        p.timer += 1
        return p.timer >= 16
    damp(p, 255, 256)
    fall(p, 2)
    p.timer += 1
    return p.timer >= 24


# ---- orbit trail: sparks, streaks and blades round the player for four frames

def orbit_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["centre"] = w.player_model()
        w.sound(1430)
        return 40
    age = w.age
    if age <= 3:
        cx, cy, cz = r["centre"]
        for _ in range(3):
            if not w.free(t):
                break
            v = [rem(w.rand(), 70) - 35 for _ in range(3)]
            p = P(cx, cy, cz, kind=1)
            p.h = [s16(v[0]), s16(v[1]), s16(v[2])]
            w.take(t, p)
        for kind, radius in ((0, 5), (2, 4)):
            for _ in range(radius):
                if not w.free(t):
                    break
                p = P(cx, cy, cz, kind=kind)
                p.h = [w.rand() & 0xFFF, w.rand() & 0xFFF, w.rand() & 0xFFF]
                w.rand()  # the radius
                w.take(t, p)
    return 1 if age >= 28 else 0


def orbit_particle(w, t, p):
    if p.kind == 0:
        p.h[0], p.h[1] = s16(p.h[0] + 16), s16(p.h[1] + 8)
        p.timer += 1
        return p.timer >= 24
    if p.kind == 1:
        p.x, p.y, p.z = s16(p.x + p.h[0]), s16(p.y + p.h[1]), s16(p.z + p.h[2])
        p.h[0], p.h[2] = s16(tdiv(p.h[0] * 127, 128)), s16(tdiv(p.h[2] * 127, 128))
        p.h[1] = s16(p.h[1] + 1 if p.y + p.h[1] < FLOOR else -p.h[1] - 1)
        p.timer += 1
        return p.timer >= 16
    p.h[2] = s16(p.h[2] + 128)
    p.timer += 1
    return p.timer >= 8


# ---- jitter spark: a fountain round the owner's target point

JITTER_RADIUS = 1900


def jitter_one(w, t, kind, speed, rise):
    if not w.free(t):
        return
    bx, by, bz = t["rec"]["base"]
    length = tdiv(JITTER_RADIUS * (w.rand() & 0xFF), 256)
    a = w.rand() & 0xFFF
    spin = w.rand() & 0xFFF
    vx = rem(w.rand(), speed) - tdiv(speed, 2)
    vz = rem(w.rand(), speed) - tdiv(speed, 2)
    vy = -rem(w.rand(), rise)
    w.take(t, P(bx + tdiv(length * rcos(a), 4096), by, bz + tdiv(length * rsin(a), 4096), vx, vy, vz, kind, spin))


def jitter_controller(w, t, mode):
    if mode == "create":
        w.sound(1530)
        w.sound(1531)
        t["rec"]["base"] = (OWNER_TARGET[0], FLOOR, OWNER_TARGET[2])
        return 60
    age = w.age
    if age == 1:
        for _ in range(20):
            jitter_one(w, t, 0, 64, 44)
        for _ in range(16):
            kind = 1 + (w.rand() & 1)
            jitter_one(w, t, kind, 128, 80)
    if age <= 32:
        if age & 1:
            jitter_one(w, t, 0, 70, 44)
        kind = 1 + (w.rand() & 1)
        jitter_one(w, t, kind, 80, 49)
    return 2 if age >= 2 else 0


def jitter_particle(w, t, p):
    move(p)
    if p.kind == 0:
        damp(p, 127, 128)
    else:
        damp(p, 63, 64)
    if p.y >= FLOOR:
        p.vy = s16(-p.vy)
    names = ("x", "y", "z") if p.kind == 0 else ("vx", "vy", "vz")
    for n in names:
        setattr(p, n, s16(getattr(p, n) + (w.rand() & 0xF) - 7))
    p.timer += 1
    return p.timer >= (32 if p.kind == 0 else 20)


# ---- spark barrage 124: bouncing sparks, then phased sparks that fall where
# the player stood at the top of their rise

# The owner's joints, where another owner than the tests' stands: the points
# of its parts (turned by nothing); None: the tests' owner of 33 parts.
JOINTS = None


def joint(k, x, y, z):
    """Joint k of the owner's model (turned by nothing) applied to a point;
    the world's origin for a joint the model lacks."""
    if JOINTS is None:
        return (1200 + 10 * k + x, -300 - 20 * k + y, -2400 + 15 * k + z) if k < 33 else (0, 0, 0)
    if k >= len(JOINTS):
        return (0, 0, 0)
    jx, jy, jz = JOINTS[k]
    return (jx + x, jy + y, jz + z)


def use_room(floor, polygon, joints):
    """Runs the programs in a room of another floor height and floor polygon
    (none: every point is off the floor), with an owner whose parts lie at
    the points `joints` (its model position the first)."""
    global FLOOR, FLOOR_POLYGON, JOINTS, OWNER_MODEL, OWNER_TARGET
    FLOOR, FLOOR_POLYGON, JOINTS = floor, polygon, list(joints)
    OWNER_MODEL = OWNER_TARGET = tuple(joints[0])


def bouncing_controller(w, t, mode):
    if mode == "create":
        w.launch()
        return 32
    age = w.age
    at = joint(7, 0, 0, -24)
    if age == 8:
        w.sound(1427)
    if age < 74 and w.free(t):
        m = [(w.rand() & 0x1F) - 16, (w.rand() & 0x1F) - 16, -(w.rand() & 0x1F) - 32]
        kind = w.rand() % 3
        if kind == 1:
            m = [tdiv(v * 3, 2) for v in m]
        w.take(t, P(at[0], at[1], at[2], m[0], m[1], m[2], 10 + kind))
    return 2 if age >= 2 else 0


def phased_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["count"] = 6
        w.launch()
        return 32
    age = w.age
    at = joint(6, 0, 0, -24)
    if age % 6 == 0 and r["count"] > 0:
        p = P(at[0], at[1], at[2], kind=0)
        p.phase = 0
        w.take(t, p)
        r["count"] -= 1
    return 2 if age >= 2 else 0


def phased_ember(w, t, x, y, z):
    if not w.free(t):
        return
    vx = (w.rand() & 0x1F) - 16
    vz = (w.rand() & 0x1F) - 16
    vy = (w.rand() & 3) - 2
    w.take(t, P(x, y, z, vx, vy, vz, 3))


def barrage_particle(w, t, p):
    if p.kind >= 10:  # the bouncing sparks, kinds 0-2 of their own list
        kind = p.kind - 10
        move(p)
        damp(p, 31, 32)
        p.timer += 1
        if kind == 0:
            p.vy = s16(p.vy + 2)
            return p.timer >= 24
        if kind == 1:
            p.vy = s16(p.vy + 3)
            if p.y >= FLOOR:
                p.kind = 12
            return p.timer >= 16
        p.vy = s16(p.vy - 1)
        return p.timer >= 16
    age = w.age
    if p.kind == 0:
        p.y = s16(p.y + (-110 if p.phase == 0 else 110))
        p.timer += 1
        if age & 1:
            if w.rand() & 1:
                if w.free(t):
                    d = P(p.x, p.y, p.z, kind=2)
                    d.phase = 0
                    w.take(t, d)
            else:
                phased_ember(w, t, p.x, p.y, p.z)
        if p.y >= FLOOR - 514 and w.within((p.x, p.y, p.z), 110):
            w.try_hit(25)
        if p.phase == 0 and p.timer >= 16:
            px, pz = w.player()
            p.timer, p.phase = 0, 1
            p.x = s16(px + rem(w.rand(), 1200) - 600)
            p.z = s16(pz + rem(w.rand(), 1200) - 600)
        elif p.phase == 1 and p.y >= FLOOR:
            p.kind, p.timer, p.y = 1, 0, FLOOR
        return False
    if p.kind == 1:
        p.timer += 1
        if age & 1:
            x = s16(p.x + (w.rand() & 0xFF) - 128)
            z = s16(p.z + (w.rand() & 0xFF) - 128)
            phased_ember(w, t, x, p.y, z)
        if p.timer <= 8 and w.within((p.x, p.y, p.z), 200):
            w.try_hit(25)
        return p.timer >= 16
    if p.kind == 2:
        p.y = s16(p.y + p.phase)
        p.phase = s16(p.phase + 2)
        p.timer += 1
        return p.timer >= 8
    move(p)
    p.timer += 1
    return p.timer >= 16


# ---- beam spark: a line to a point of the floor that flares and burns
# Its arguments come from the run: burn SEED % 50 - 5 frames (a burn of no
# length lasts one frame), a test every SEED % 13 frames, at (PX + SEED % 1400 - 700, PZ).

LOOK_YAW = 2048  # the yaw of a joint turned by nothing: it looks along -z


def on_floor(x, z):
    """The even-odd rule over the room's floor polygon (whole units)."""
    inside = 0
    corners = FLOOR_POLYGON
    if not corners:
        return False
    px, pz = corners[-1]
    for cx, cz in corners:
        if (z < cz) != (z < pz):
            if x < px and x < cx:
                inside ^= 1
            elif x < px or x < cx:
                d = (px - cx) * (z - cz)
                e = (x - cx) * (pz - cz)
                if (d < e) if pz < cz else (e < d):
                    inside ^= 1
        px, pz = cx, cz
    return inside == 1


FLOOR_POLYGON = [(-3000, -3000), (3000, -3000), (3000, 3000), (-3000, 3000)]


# The line burst is the beam with a mouth at joint 19, its own sound, a
# shorter list, slower sparks, fewer drops and a narrower hit; its sparks
# fall by 1 instead of 3.
BEAM = {"mouth": (31, -100), "sound": 1418, "list": 32, "first": 128, "drops": 22, "radius": 600, "fall": 3,
        "speed": lambda r: (r & 0x1F) | 0x20}
LINE_BURST = {"mouth": (19, -120), "sound": 1403, "list": 24, "first": 256, "drops": 12, "radius": 260, "fall": 1,
              "speed": lambda r: (r & 7) + 20}


def beam_controller(w, t, mode, form=BEAM):
    r = t["rec"]
    if mode == "create":
        r.update(state=0, timer=0, countdown=0, target=(w.px + w.seed % 1400 - 700, FLOOR, w.pz))
        r["duration"], r["interval"] = w.seed % 50 - 5, w.seed % 13
        w.sound(form["sound"])
        w.launch()
        return form["list"]
    mouth = joint(form["mouth"][0], 0, 0, form["mouth"][1])
    target = r["target"]
    h = 1024 - LOOK_YAW
    if r["state"] == 0:
        r["timer"] += 1
        if r["timer"] == 1:
            for kind in (0, 1):
                if w.free(t):
                    w.take(t, P(mouth[0], mouth[1], mouth[2], tdiv(rcos(h), form["first"]), 0,
                                tdiv(rsin(h), form["first"]), kind))
        if r["timer"] >= 6:
            r["state"], r["timer"] = 1, 0
            for k in range(8):
                if not w.free(t):
                    break
                speed = form["speed"](w.rand())
                a = h + 512 * k
                w.take(t, P(target[0], target[1], target[2], tdiv(speed * rcos(a), 4096), 0,
                            tdiv(speed * rsin(a), 4096), 0))
            if not on_floor(target[0], target[2]):
                return 1
        return 0
    if r["state"] == 1:
        r["timer"] += 1
        if r["timer"] >= 6:
            r["state"], r["timer"] = 2, 0
            for _ in range(form["drops"]):
                if not w.free(t):
                    break
                k = w.rand() & 0xFFF
                at = [mouth[i] + tdiv((target[i] - mouth[i]) * k, 4096) for i in range(3)]
                p = P(at[0], at[1], at[2], kind=1)
                p.vw = (w.rand() & 3) + 1
                w.take(t, p)
        return 0
    if r["state"] == 2:
        duration = max(1, r["duration"])
        r["timer"] += 1
        if r["countdown"] != 0:
            r["countdown"] -= 1
        if r["countdown"] == 0 and w.within(target, form["radius"]):
            w.try_hit(25)
            r["countdown"] = s16(r["interval"])
        if r["timer"] >= duration:
            r["state"], r["timer"] = 3, 0
        return 0
    r["timer"] += 1
    return 1 if r["timer"] > 31 else 0


def beam_particle(w, t, p, form=BEAM):
    if p.kind == 0:
        move(p)
        damp(p, 511, 512)
        fall = form["fall"]
        p.vy = s16(p.vy - fall if p.y < FLOOR else fall - p.vy)
        p.timer += 1
        return p.timer >= 24
    p.y = s16(min(FLOOR, p.y + p.vy))
    p.vy = s16(p.vy + p.vw)
    p.timer += 1
    return p.timer >= 32


def line_burst_controller(w, t, mode):
    return beam_controller(w, t, mode, LINE_BURST)


def line_burst_particle(w, t, p):
    return beam_particle(w, t, p, LINE_BURST)


# ---- dropped flare: a flare thrown in an arc from joint 19 toward the
# player, with embers; its speed and lift come from the run: speed
# 8 + SEED % 40, lift SEED % 9000 (a lift below 86 scatters no embers).

def dropped_args(w):
    return 8 + w.seed % 40, w.seed % 9000


def dropped_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        at = joint(19, 0, 0, -16)
        r["at"] = at
        # Variable 0 is 1 (the script's choice): the yaw toward the player's
        # model position, the pitch 384.
        px, py, pz = w.player_model()
        yaw = (1024 - classes.ratan2(pz - at[2], px - at[0])) & 0xFFF
        r["angles"] = (384, yaw, 0)
        w.launch()
        return 24
    if w.age == 1:
        speed, _ = dropped_args(w)
        v = classes.apply(classes.rot_yxz(r["angles"]), (0, 0, s16(speed)))
        at = r["at"]
        if w.free(t):
            w.take(t, P(at[0], at[1], at[2], v[0], v[1], v[2], 0))
        if w.free(t):
            w.take(t, P(at[0], at[1], at[2], kind=3))
        w.sound(1414)
    return 2 if w.age >= 2 else 0


def dropped_particle(w, t, p):
    _, lift = dropped_args(w)
    if p.kind == 0:
        move(p)
        p.vy = s16(p.vy + 2)
        if w.within((p.x, p.y, p.z), tdiv(lift * 50, 4096)):
            w.try_hit(17)
            p.kind, p.timer = 1, 0
            return False
        if w.age & 1 and w.free(t):
            e = tdiv(lift * 48, 4096)
            d = [rem(w.rand(), e) - tdiv(e, 2) if e >= 1 else 0 for _ in range(3)]
            ember = P(p.x + d[0], p.y + d[1], p.z + d[2], kind=4)
            w.take(t, ember)
        if p.y >= FLOOR:
            p.kind, p.timer = 2, 0
        return False
    p.timer += 1
    if p.kind == 1:
        p.y = s16(p.y + tdiv(rsin(512 * (p.timer - 1)), 512))
        return p.timer >= 8
    if p.kind == 2:
        return p.timer >= 16
    if p.kind == 3:
        p.y = s16(p.y - 2)
        return p.timer >= 24
    p.y = s16(p.y + p.w)
    if p.y < FLOOR:
        p.w = s16(p.w + 2)
    else:
        p.y, p.w = FLOOR, 0
    return p.timer >= 24


# ---- burst sparks: eight pairs shot from joint 17 along the owner's aim;
# their speed comes from the run: SEED % 60 - 10 (read as 16 bits).

def burst_speed(w):
    return s16(w.seed % 60 - 10)


def burst_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        w.launch()
        w.sound(1438)
        r["pairs"] = 0
        return 55
    age = w.age
    if age % 3 == 1 and r["pairs"] < 8:
        at = joint(17, 0, 0, 50)
        # Joint 0 is turned by nothing: its look angles are (0, LOOK_YAW, 0).
        angles = (s16(0 - 512), LOOK_YAW, 0)
        for kind in (0, 4):
            if w.free(t):
                p = P(at[0], at[1], at[2], kind=kind)
                p.h = list(angles)
                w.take(t, p)
        r["pairs"] += 1
    return 0 if age < 8 else 2


def burst_sparks_from(w, t, p):
    p.kind, p.timer = 2, 0
    for _ in range(6):
        if not w.free(t):
            break
        v = [rem(w.rand(), 40) - 20 for _ in range(3)]
        w.take(t, P(p.x, p.y, p.z, v[0], v[1], v[2], 3))


def burst_particle(w, t, p):
    if p.kind == 0:
        p.timer += 1
        v = classes.apply(classes.rot_yxz((p.h[0], p.h[1], 0)), (0, 0, burst_speed(w)))
        p.x, p.y, p.z = s16(p.x + v[0]), s16(p.y + v[1]), s16(p.z + v[2])
        if p.timer % 2 == 0 and w.free(t):
            d = [(w.rand() & 0x1F) - 16 for _ in range(3)]
            w.take(t, P(p.x, p.y, p.z, d[0], d[1], d[2], 1))
        if p.y >= FLOOR - 513 and w.within((p.x, p.y, p.z), 50):
            w.try_hit(25)
            burst_sparks_from(w, t, p)
        if p.y >= FLOOR:
            burst_sparks_from(w, t, p)
        if p.kind == 0 and not on_floor(p.x, p.z):
            p.kind, p.timer = 2, 0
        return False
    if p.kind in (1, 3):
        move(p)
        if p.kind == 1:
            damp(p, 63, 64)
            p.vy = s16(p.vy - 1 if p.y < FLOOR else 1 - p.vy)
        else:
            damp(p, 63, 64)
            fall(p, 1)
        p.timer += 1
        return p.timer >= (6 if p.kind == 1 else 12)
    p.timer += 1
    return p.timer >= 16


# ---- homing flash: three flashes 3 frames apart, each releasing a spark
# that steers toward the player; speed, turn rate and side yaw come from
# the run: SEED % 40, SEED % 1500, SEED % 700 - 350.

def flash_args(w):
    return w.seed % 40, w.seed % 1500, w.seed % 700 - 350


def look_yaw(frm, to):
    return (1024 - classes.ratan2(to[2] - frm[2], to[0] - frm[0])) & 0xFFF


def ease(angle, target, speed):
    """`angle` moved toward `target` by speed / 4096 of the shortest way; at
    exactly half a turn it turns up when the goal (in 0-4095) is the greater."""
    d = ((target - angle + 2048) & 0xFFF) - 2048
    if d == -2048 and (target & 0xFFF) > (angle & 0xFFF):
        d = 2048
    return s16(angle + tdiv(d * speed, 4096))


def flash_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        _, _, side = flash_args(w)
        variant = w.vars[0]
        yaw = LOOK_YAW
        if variant == 1:
            k = 22
        elif variant == 2:
            k, yaw = 27, yaw + side
        else:
            k, yaw = 32, yaw - side
            w.sound(1421)
        start = joint(k, 0, 0, -100)
        reach = classes.apply(classes.rot_yxz((0, s16(yaw), 0)), (0, 0, 300))
        r["start"] = (s16(start[0] + reach[0]), s16(FLOOR + reach[1]), s16(start[2] + reach[2]))
        r["yaw"] = s16(yaw)
        r["state"], r["frame"] = 0, 0
        w.launch()
        return 16
    r["frame"] += 1
    if r["state"] == 0:
        if r["frame"] >= 16:
            r["state"], r["frame"] = 1, 0
        return 0
    if r["state"] == 1:
        if r["frame"] > 3:
            r["state"], r["frame"] = 2, 0
            x, y, z = r["start"]
            for kind in (0, 1):
                if w.free(t):
                    p = P(x, y, z, kind=kind)
                    p.h = [0, r["yaw"], 0] if kind == 0 else [0, 0, 0]
                    w.take(t, p)
        return 0
    return 2 if r["frame"] > 3 else 0


def flash_spark(w, t, p):
    if p.kind == 0:
        speed, turn, _ = flash_args(w)
        yaw = look_yaw((p.x, p.y, p.z), w.player_model())
        p.h[0] = ease(p.h[0], 0, turn & 0xFFFF)
        p.h[1] = ease(p.h[1], yaw, turn & 0xFFFF)
        v = classes.apply(classes.rot_yxz((p.h[0], p.h[1], 0)), (0, 0, s16(speed)))
        p.x, p.y, p.z = s16(p.x + v[0]), s16(p.y + v[1]), s16(p.z + v[2])
        if w.within((p.x, p.y, p.z), 50):
            w.try_hit(17)
            p.kind, p.timer = 1, 0
            return False
        if w.age & 1 and w.free(t):
            w.take(t, P(p.x, p.y, p.z, kind=2))
        return w.age > 35
    p.timer += 1
    if p.kind == 1:
        p.y = s16(p.y - 8)
        return p.timer >= 8
    return p.timer >= 16


# ---- sound burst: sparks from joint 9 that snake outward along the owner's
# yaw on a growing sine arm; the radial step, the arm's growth and the
# swing's step come from the run: SEED % 41 - 8, SEED % 23 - 4, SEED % 70000
# (the swing's step by its low 16 bits). A particle shows its drawn point
# and its brightness.

def sound_burst_args(w):
    return w.seed % 41 - 8, w.seed % 23 - 4, s16(w.seed % 70000)


def sound_burst_controller(w, t, mode):
    if mode == "create":
        w.sound(1441)
        return 24
    age = w.age
    if age <= 70 and age % 3 == 0:
        ox, oy, oz = joint(9, 0, 0, -60)
        p = P(ox, oy, oz)
        p.shown = tdiv(rsin(tdiv(age * 2048, 70)), 32)
        p.yaw, p.swing, p.radius, p.amp = LOOK_YAW, 0, 0, 0
        p.origin = (ox, oy, oz)
        w.rand()  # the phase, drawn only
        w.take(t, p)
        w.launch()
    return 0 if age < 8 else 2


def offset_by_angles(origin, radius, angles, arm):
    """The point `radius` along the angles plus an arm across them (roll 0)."""
    m = classes.rot_yxz(angles)
    ahead = classes.apply(m, (0, 0, s16(radius)))
    side = classes.apply(m, (s16(arm), 0, 0))
    return tuple(s16(origin[i] + side[i] + ahead[i]) for i in range(3))


def sound_burst_particle(w, t, p):
    a, b, c = sound_burst_args(w)
    p.radius, p.amp, p.swing = s16(p.radius + a), s16(p.amp + b), s16(p.swing + c)
    arm = tdiv(p.amp * rsin(p.swing), 4096)
    p.x, p.y, p.z = offset_by_angles(p.origin, p.radius, (0, p.yaw, 0), arm)
    if w.within((p.x, p.y, p.z), 100):
        w.try_hit(33)
    return w.age >= 63


# ---- joint spray: seeker sparks from joint 3 fanned round the owner's yaw;
# speed SEED % 60 - 10 and spread SEED % 1200 - 300 come from the run (a
# spread below 1 scatters nothing, though the random number is still drawn).

def spray_args(w):
    return w.seed % 60 - 10, w.seed % 1200 - 300


def spray_controller(w, t, mode):
    if mode == "create":
        w.launch()
        w.sound(1448)
        return 55
    age = w.age
    if age == 1:
        x, y, z = joint(3, 0, 0, -50)
        w.take(t, P(x, y, z, kind=2))
    if age & 1 and age <= 46:
        _, spread = spray_args(w)
        r = w.rand()
        offset = rem(r, spread) - tdiv(spread, 2) if spread >= 1 else 0
        x, y, z = joint(3, 0, 0, 70)
        p = P(x, y, z, kind=0)
        p.h = [0, s16(LOOK_YAW + offset), 0]
        w.take(t, p)
    return 2 if age >= 2 else 0


def spray_particle(w, t, p):
    if p.kind == 0:
        speed, _ = spray_args(w)
        m = classes.rot_yxz((p.h[0], p.h[1], p.h[2]))
        v = classes.apply(m, (0, 0, s16(speed)))
        p.x, p.y, p.z = s16(p.x + v[0]), s16(p.y + v[1]), s16(p.z + v[2])
        if w.age % 4 == 0 and w.free(t):
            vx = (w.rand() & 0x1F) - 16
            vz = (w.rand() & 0x1F) - 16
            w.take(t, P(p.x, p.y, p.z, vx, 0, vz, kind=1))
        a = classes.apply(m, (0, 0, 180))
        ahead = (s16(p.x + a[0]), s16(p.y + a[1]), s16(p.z + a[2]))
        if w.within(ahead, 50):
            w.try_hit(25)
            p.x, p.y, p.z = ahead
            p.kind, p.timer = 2, 0
            return False
        return not on_floor(p.x, p.z)
    p.timer += 1
    if p.kind == 1:
        move(p)
        damp(p, 63, 64)
        p.vy = s16(p.vy - 2 if p.y < FLOOR else 2 - p.vy)
    return p.timer >= 8


# ---- burst orb: damped sparks from joint 7 for 47 frames, then an orb
# thrown along the owner's heading that bursts where it lands; its speed is
# SEED % 80 - 20, from the run.

ORB_HAND = (7, -70, -100)


def orb_hand():
    k, y, z = ORB_HAND
    return joint(k, 0, y, z)


def heading(v, speed):
    return tdiv(speed * rcos(v), 4096), tdiv(speed * rsin(v), 4096)


def damped_controller(w, t, mode):
    if mode == "create":
        w.sound(1419)
        return 16
    age = w.age
    if age <= 46 and w.free(t):
        a = (w.rand() & 0x1FF) - LOOK_YAW + 768
        if age & 1:
            speed, kind = (w.rand() & 15) + 8, 0
            vy = -(w.rand() & 7)
        else:
            speed, kind = (w.rand() & 7) + 4, 1
            vy = -(w.rand() & 15)
        vx, vz = heading(a, speed)
        x, y, z = orb_hand()
        w.take(t, P(x, y, z, vx, vy, vz, kind))
    return 2 if age >= 2 else 0


def damped_particle(w, t, p):
    move(p)
    if p.kind == 0:
        damp(p, 31, 32)
        p.vy = s16(p.vy - 1 if p.y < FLOOR else 1 - p.vy)
    else:
        damp(p, 511, 512)
        p.vy = s16(p.vy - 2 if p.y < FLOOR else 2 - p.vy)
    p.timer += 1
    return p.timer >= 16


ORB_HEADING = s16(1024 - LOOK_YAW)


def orb_speed(w):
    return w.seed % 80 - 20


def orb_controller(w, t, mode):
    if mode == "create":
        w.launch()
        return 46
    if w.age == 1:
        x, y, z = orb_hand()
        vx, vz = heading(ORB_HEADING, orb_speed(w))
        if w.free(t):
            w.take(t, P(x, y, z, vx, 24, vz, 0))
        if w.free(t):
            w.take(t, P(x, y, z, kind=5))
    return 2 if w.age >= 2 else 0


def orb_spark(w, t, p, kind, speed=None, vy=0, spread=None):
    """A spark at the orb: by a heading and speed, or by a random velocity."""
    if not w.free(t):
        return
    if kind == 2:
        at = [s16(c + (w.rand() & 0x7F) - 64) for c in (p.x, p.y, p.z)]
        v = [(w.rand() & 15) - 8 for _ in range(3)]
    elif spread is not None:
        at = [p.x, p.y, p.z]
        v = [(w.rand() & spread) - (spread + 1) // 2 for _ in range(3)]
    else:
        at = [p.x, p.y, p.z]
        sp = speed(w.rand())
        a = ORB_HEADING + (w.rand() & 0x1FF) - 256
        vx, vz = heading(a, sp)
        v = [vx, vy(w.rand()), vz]
    w.take(t, P(at[0], at[1], at[2], v[0], v[1], v[2], kind))


def orb_particle(w, t, p):
    p.timer += 1
    if p.kind == 0:
        move(p)
        p.x, p.y, p.z = (s16(c + (w.rand() & 0x1F) - 16) for c in (p.x, p.y, p.z))
        if p.timer & 1:
            orb_spark(w, t, p, 2)
            orb_spark(w, t, p, 4, spread=127)
        if p.timer % 3 == 0:
            orb_spark(w, t, p, 3, spread=31)
        if w.within((p.x, p.y, p.z), 150):
            w.try_hit(25)
        if p.y >= FLOOR:
            p.kind, p.timer = 1, 0
            for _ in range(8):
                orb_spark(w, t, p, 4, speed=lambda r: (r & 0x1F) + 100, vy=lambda r: -(r & 0x1F) - 24)
                orb_spark(w, t, p, 3, speed=lambda r: (r & 0xF) | 0x30, vy=lambda r: -(r & 0xF))
        elif not on_floor(p.x, p.z):
            p.kind, p.timer = 5, 0
        return False
    if p.kind == 1:
        if p.timer <= 8 and w.within((p.x, p.y, p.z), 400):
            w.try_hit(25)
        return p.timer >= 16
    if p.kind == 5:
        return p.timer >= 6
    move(p)
    if p.kind == 2:
        damp(p, 127, 128)
        p.vy = s16(p.vy - 1 if p.y < FLOOR else 1 - p.vy)
        return p.timer >= 16
    if p.kind == 3:
        damp(p, 511, 512)
        p.vy = s16(p.vy - 3 if p.y < FLOOR else 3 - p.vy)
        return p.timer >= 24
    damp(p, 61, 62)
    p.vy = s16(p.vy + 4 if p.y < FLOOR else -p.vy - 4)
    return p.timer >= 16


# ---- spark barrage 125: a wave of lights along the owner's joints, then
# six comets from the hands onto points of the floor ahead.

def wave_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["count"] = 0
        w.sound(1428)
        w.launch()
        return 14
    if r["count"] <= 10:
        # The lights take their points from the joints when drawn.
        w.take(t, P(0, 0, 0, kind=0 if r["count"] < 10 else 1))
        r["count"] += 1
    return 0 if w.age < 10 else 2


def wave_particle(w, t, p):
    p.timer += 1
    return p.timer >= (24 if p.kind == 0 else 8)


def comet_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["count"] = 6
        r["anchor"] = OWNER_MODEL
        w.launch()
        return 22
    if w.age % 4 != 0:
        return 0
    if r["count"] == 0:
        return 2
    distance = rem(w.rand(), 1400) + 1500
    yaw = s16(LOOK_YAW + (w.rand() & 0x1FF) - 256)
    ahead = classes.apply(classes.rot_yxz((0, yaw, 0)), (0, 0, distance))
    ax, _, az = r["anchor"]
    strike = (s16(ax + ahead[0]), FLOOR, s16(az + ahead[2]))
    if w.free(t):
        comet = P(*strike, kind=0)
        comet.strike = strike
        w.take(t, comet)
    if w.free(t):
        w.take(t, P(*strike, kind=1))
    for _ in range(8):
        if not w.free(t):
            break
        vx = (w.rand() & 0x7F) - 64
        vz = (w.rand() & 0x7F) - 64
        vy = -(w.rand() & 0x7F)
        w.take(t, P(*strike, vx, vy, vz, kind=2))
    r["count"] -= 1
    return 0


def comet_particle(w, t, p):
    p.timer += 1
    if p.kind == 0:
        a, b = joint(11, 0, 0, -24), joint(15, 0, 0, -24)
        p.x, p.y, p.z = (s16(tdiv(a[i] + b[i], 2)) for i in range(3))
        # The ribbon's two control points: drawn only, but they draw randoms.
        for _ in range(3):
            w.rand()
        for _ in range(3):
            w.rand()
        return p.timer >= 8
    if p.kind == 1:
        if w.within((p.x, p.y, p.z), 400):
            w.try_hit(33)
        return p.timer >= 16
    move(p)
    damp(p, 31, 32)
    fall(p, 2)
    return p.timer >= 16


# ---- ground sweep: a beam tip scraping the floor in eight strokes and
# turns, with scorch marks; the stroke length SEED % 700 - 50 comes from the
# run. Every run starts on the first side (the side is the room's, cleared
# when the room binds the program).

def sweep_distance(w):
    return w.seed % 700 - 50


def along(angles, distance):
    return classes.apply(classes.rot_yxz((angles[0], angles[1], 0)), (0, 0, s16(distance)))


def sweep_step_tip(w, t, length):
    r = t["rec"]
    v = along(r["heading"], length)
    r["tip"] = (s16(r["tip"][0] + v[0]), FLOOR, s16(r["tip"][2] + v[2]))
    w.take(t, P(*r["tip"], kind=0))
    if w.within(r["tip"], 50):
        w.try_hit(61)


def sweep_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        side = 0
        local_z = -(w.rand() & 0xFF) - 400
        x, _, z = joint(4, 350 - side * 350, 0, local_z)
        x = s16(x + (w.rand() & 0x1F) - 16)
        z = s16(z + (w.rand() & 0x1F) - 16)
        r["tip"] = (x, FLOOR, z)
        r["heading"] = (0, w.rand() & 0xFFF, 0)
        w.launch()
        r["phase"], r["timer"], r["sweeps"] = 0, 0, 8
        return 16
    d = sweep_distance(w)
    half = tdiv(d, 2)
    r["timer"] += 1
    phase = r["phase"]
    if phase == 0:
        if r["timer"] == 2:
            w.sound(1432)
        if r["timer"] >= 4:
            r["phase"], r["timer"] = 1, 0
    elif phase == 1:
        length = half + tdiv(half * rsin(tdiv(r["timer"] * 2048, 12)), 4096)
        sweep_step_tip(w, t, length)
        if r["timer"] >= 12:
            r["timer"] = 0
            r["sweeps"] -= 1
            r["phase"] = 2 if r["sweeps"] + 1 >= 2 else 3
    elif phase == 2:
        px, pz = w.player()
        goal = look_yaw(r["tip"], (px, FLOOR, pz))
        speed = r["timer"] * 650  # in 4096ths of the difference
        hp, hy, hz = r["heading"]
        r["heading"] = (ease(hp, 0, speed), ease(hy, goal, speed), hz)
        sweep_step_tip(w, t, half)
        if r["timer"] >= 4:
            r["timer"] = 0
            r["sweeps"] -= 1
            r["phase"] = 1 if r["sweeps"] + 1 >= 2 else 3
    elif phase == 3:
        if r["timer"] >= 8:
            r["phase"], r["timer"] = 4, 0
    elif r["timer"] >= 57:
        return 2
    return 0


def sweep_mark(w, t, p):
    p.timer += 1
    return p.timer >= 16


# ---- rising spray: sparks that rise from the owner's mouth and a swirling
# spray that follows them; speed SEED % 50 - 5 and spread SEED % 1500 - 300
# come from the run (a spread below 1 scatters nothing).

def rising_args(w):
    return w.seed % 50 - 5, w.seed % 1500 - 300


def rising_controller(w, t, mode):
    if mode == "create":
        w.launch()
        return 55
    age = w.age
    mx, my, mz = joint(0, 0, 0, -150)
    my -= 80
    yaw = LOOK_YAW
    if age & 1 and age < 60 and w.free(t):
        pitch = (w.rand() & 0xFF) - 128
        turn = (w.rand() & 0x3FF) - 512
        v = along((pitch, s16(yaw + turn), 0), (w.rand() & 0xF) | 0x10)
        p = P(mx, my, mz, v[0], v[1], v[2], kind=2)
        p.swirl = 0
        w.take(t, p)
    if age == 1:
        w.sound(1433)
        w.sound(1461)
    if age == 16:
        w.sound(1462)
        w.sound(1463)
    if 16 <= age <= 60 and w.free(t):
        speed, spread = rising_args(w)
        r = w.rand()
        offset = rem(r, spread) - tdiv(spread, 2) if spread >= 1 else 0
        v = along((0, s16(yaw + offset), 0), speed + (w.rand() & 0xF))
        p = P(mx, my, mz, v[0], v[1], v[2], kind=0)
        p.swirl = 0
        w.take(t, p)
    return 0 if age <= 1 else 2


def rising_particle(w, t, p):
    p.timer += 1
    if p.kind == 0:
        move(p)
        p.y = s16(p.y + tdiv(rsin(p.timer * 292), 256))
        p.swirl = s16(p.swirl + 200)
        at = (s16(p.x + tdiv(rcos(p.swirl), 128)), p.y, s16(p.z + tdiv(rsin(p.swirl), 128)))
        if w.within(at, 100):
            w.try_hit(25)
            p.vx = p.vz = 0
            p.kind, p.timer = 1, 0
        elif p.timer >= 34:
            p.vx, p.vy, p.vz = (s16(tdiv(v, 2)) for v in (p.vx, p.vy, p.vz))
            p.kind, p.timer = 1, 0
        return not on_floor(p.x, p.z)
    if p.kind == 1:
        p.x, p.y, p.z = s16(p.x + p.vx), s16(p.y + p.vy - 2), s16(p.z + p.vz)
        return p.timer >= 16
    move(p)
    damp(p, 127, 128)
    p.vy = s16(p.vy - 1 if p.y < FLOOR else 1 - p.vy)
    return p.timer >= 32


# ---- orbit flare: three flares charged at a joint that fly out along the
# owner's heading (the side ones turned by an angle); from the run: the
# flight speed SEED % 60 - 10, the angle SEED % 800 - 400, charged at
# joint 0 when SEED % 3 is 0 (else joint 25). The drifts show their radius.

def flare_args(w):
    return w.seed % 60 - 10, w.seed % 800 - 400, 1 if w.seed % 3 == 0 else 0


def flare_drift(w, t, x, y, z, radius):
    if w.free(t):
        p = P(x, y, z)
        p.shown = s16(radius)
        w.take(t, p)


def flare_controller(w, t, mode):
    r = t["rec"]
    speed, angle, attached = flare_args(w)
    if mode == "create":
        r["at"] = OWNER_TARGET
        r["state"], r["frame"] = 0, 0
        variant = w.vars[0]
        if variant == 1:
            r["offset"] = 0
        elif variant == 2:
            r["offset"] = angle
        else:
            r["offset"] = -angle
            w.sound(1381)
        return 16
    age = w.age
    r["frame"] += 1
    if r["state"] == 0:
        r["at"] = joint(0 if attached else 25, 0, 0, -60)
        scale = tdiv(rsin(tdiv(r["frame"] * 1024, 52)) * 3, 2)
        if age % 3 == 0:
            flare_drift(w, t, *r["at"], scale)
        if r["frame"] > 51:
            r["state"], r["frame"] = 1, 0
            r["heading"] = s16(r["offset"] + 1024 - LOOK_YAW)
            w.launch()
        return 0
    if r["state"] == 1:
        x, y, z = r["at"]
        x = s16(x + tdiv(speed * rcos(r["heading"]), 4096))
        z = s16(z + tdiv(speed * rsin(r["heading"]), 4096))
        r["at"] = (x, y, z)
        if age & 1:
            flare_drift(w, t, x, y, z, 4096)
        if not on_floor(x, z):
            r["state"], r["frame"] = 2, 0
        elif w.within(r["at"], 57):
            w.try_hit(17)
            r["state"], r["frame"] = 2, 0
        return 0
    x, y, z = r["at"]
    r["at"] = (x, s16(y - 1), z)
    return 2 if r["frame"] >= 16 else 0


def flare_drift_step(w, t, p):
    p.y = s16(p.y - 2)
    p.x = s16(p.x + (w.rand() & 7) - 3)
    p.z = s16(p.z + (w.rand() & 7) - 3)
    return w.age >= 13


# ---- trail bursts: a burst at a joint with whirling streaks for 48 frames,
# then trails whose head steers toward the player, lays a ribbon through its
# last 25 points (every one of the 24 newest can hit, counter 63) and sheds
# streaks. The scatter program releases two trails (histories 0 and 1), the
# seeking program one. The burst's streaks show their angles (their kind 0);
# a trail's particles show their kind (1 head, 2 streak, 3 flash) and point.

SCATTER = {"joint": 5, "radius": 100, "scatter": True}
SEEKING = {"joint": 7, "radius": 104, "scatter": False}


def trail_form(w):
    return SCATTER if w.prog is PROGRAMS["scatter"] else SEEKING


def trail_burst_controller(w, t, mode):
    r = t["rec"]
    if mode == "create":
        r["bright"] = 0
        w.sound(1444)
        return 16
    if r["bright"] < 128:
        r["bright"] += 8
    if w.free(t):
        ax, ay, az = w.rand(), w.rand(), w.rand()
        p = P(ax, ay, az)
        p.vx = (w.rand() & 0x7F) - 64
        p.vy = (w.rand() & 0x7F) - 64
        w.take(t, p)
    return 1 if w.age >= 48 else 0


def trail_burst_streak(w, t, p):
    p.z = s16(p.z + 24)
    p.x = s16(p.x + p.vx)
    p.y = s16(p.y + p.vy)
    p.timer += 1
    return p.timer >= 16


def trail_controller(w, t, mode):
    if mode == "create":
        w.launch()
        return 32
    if w.age == 1 and w.free(t):
        head = P(0, 0, 0, kind=0)
        head.slot = 0
        w.take(t, head)
    return 0 if w.age < 8 else 2


def trail_wander(w, form, timer):
    if not form["scatter"] and timer < 3:
        return 0
    first = w.rand() & 1
    r = w.rand()
    if form["scatter"]:
        return (r & 0x1FF) - 256 if first else rem(r, 800) - 400
    if first:
        return rem(r, (timer + 16) * 16) - 8 * timer - 128
    return rem(r, (timer + 16) * 32) - 16 * timer - 256


def trail_flash(w, t, x, y, z):
    if w.free(t):
        w.take(t, P(x, y, z, kind=3))


def trail_head(w, t, p, form):
    histories = w.trail_histories
    if p.kind == 0:
        p.kind, p.timer, p.fade = 1, 0, 0
        if form["scatter"]:
            p.slot = w.vars[0]
        p.x, p.y, p.z = joint(form["joint"], 0, 0, -250)
        p.h = [0, LOOK_YAW, 0]
        if form["scatter"]:
            p.h[1] = s16(p.h[1] + (w.rand() & 0x1FF) - 256)
        histories[p.slot & 1] = [(p.x, p.y, p.z)] * 25
        p.speed, p.turn = 32, 512
        trail_flash(w, t, p.x, p.y, p.z)
        return False
    p.timer += 1
    if p.fade != 0:
        p.fade += 1
        if p.fade > 15:
            return True
    else:
        px, pz = w.player()
        goal = look_yaw((p.x, p.y, p.z), (px, FLOOR, pz))
        p.h[0] = ease(p.h[0], 0, p.turn)
        p.h[1] = ease(p.h[1], goal, p.turn)
        p.h[1] = s16(p.h[1] + trail_wander(w, form, p.timer))
        if p.speed <= 59:
            p.speed += 2
        v = along(p.h, p.speed * p.speed // 16)
        p.x, p.y, p.z = s16(p.x + v[0]), s16(p.y + v[1]), s16(p.z + v[2])
    history = [(p.x, p.y, p.z)] + histories[p.slot & 1][:24]
    histories[p.slot & 1] = history
    for point in history[:24]:
        if w.within(point, form["radius"]):
            w.try_hit(63)
    if p.fade == 0:
        if w.free(t):
            bx, by, bz = history[(w.rand() & 3) * 4]
            x = s16(bx + (w.rand() & 0x3F) - 32)
            y = s16(by + (w.rand() & 0x3F) - 32)
            z = s16(bz + (w.rand() & 0x3F) - 32)
            w.rand()  # the streak's pitch and yaw: not shown
            w.rand()
            w.rand()  # its spin steps
            w.rand()
            w.take(t, P(x, y, z, kind=2))
        if w.age >= 32:
            trail_flash(w, t, p.x, p.y, p.z)
            p.fade = 1
    return False


def trail_particle(w, t, p):
    if p.kind in (0, 1):
        return trail_head(w, t, p, trail_form(w))
    p.timer += 1
    return p.timer >= (20 if p.kind == 2 else 24)


def trail_draw(w, t, p):
    """The head's star lies at a random point of its ribbon; a flash jitters
    by three random numbers every frame."""
    if t["cb"] != 0:
        return
    if p.kind == 1:
        w.rand()
    elif p.kind == 3:
        w.rand()
        w.rand()
        w.rand()


# ---- homing projectile: one task holds the owner's throwing animation, the
# other carries the object from the hand, flies it along its heading inside
# the floor polygon (turned to the player from outside it, mirrored off its
# edges from inside), falls and bounces, rolls to rest and reports its point
# to class 37. Everything comes from the run's seed (homing_knobs): the
# launch values, the owner's turn (its rot_y), its HP, the frames it spends
# in its lift (mode 8) before it throws (mode 9), the length of its
# animation, a frame it is hurt or loses its action byte, and the floor. The
# owner's animation advances by its step every frame of mode 9, from 0.
# The throw's record is the projectile's: the throw ends only once no
# projectile task is left to read it, a frame later where the two would end
# together. Each frame shows " o X:Y:Z:STATE:ANGLE:SPEED" of the object
# while the throw's record lives, " r X,Y,Z,A,B" in the frame it reports and
# " k" in a frame its sound is stopped; bounce sparks show as kind 0.

HOMING_POLYGONS = (
    FLOOR_POLYGON,
    [(-2600, -3000), (3000, -2600), (2800, 2900), (-3000, 2600)],  # slanted edges, the hand inside
    [(-3000, -2000), (3000, -1800), (2600, 3000), (-3000, 3000)],  # the hand outside
)


def homing_knobs(seed):
    k = {
        "speed": (seed % 70 + 5) * 65536 + (seed >> 7) % 65536,
        "drag": (seed >> 9) % 3 * 65536 + (seed >> 4) % 40000,
        "damping": (seed >> 11) % 17,
        "lift": 0 if (seed >> 13) % 4 == 0 else ((seed >> 15) % 30) * 65536,
        "gravity": 0 if (seed >> 13) % 4 == 0 else ((seed >> 17) % 3 + 1) * 32768,
        "bounce": (seed >> 19) % 17,
        "arg0": seed % 1000,
        "arg1": (seed >> 10) % 1000,
        "rot_y": (seed >> 5) % 4096,
        "lifting": (seed >> 21) % 14,
        "length": 30 + (seed >> 23) % 30,
        "hp": 0 if seed % 11 == 0 else 100,
        "hurt": (seed >> 8) % 60 if (seed >> 25) % 4 == 0 else -1,
        "polygon": (seed >> 29) % 3,
    }
    # A lost action byte, only where no hurt ends the process by itself.
    k["no_action"] = (seed >> 12) % 20 if k["hurt"] < 0 and (seed >> 27) % 8 == 0 else -1
    return k


def homing_before(w):
    """The owner as the run drives it, before the frame's passes."""
    if not hasattr(w, "owner"):
        k = homing_knobs(w.seed)
        w.knobs = k
        w.owner = {"mode": 8, "frame": 0, "step": 1}
        w.hurt = False
        w.stops = 0
        w.report = None
    k, o = w.knobs, w.owner
    w.stops, w.report = 0, None
    f = w.frame
    if f < k["lifting"]:
        o["mode"], o["frame"] = 8, f
    elif f == k["lifting"]:
        o["mode"], o["frame"], o["step"] = 9, 0, 1
    else:
        o["frame"] = max(-100, min(200, o["frame"] + o["step"]))
    if f == k["hurt"]:
        w.hurt = True
    if f == k["no_action"]:
        w.action = 0


def homing_projectile_live(w):
    return any(t is not None and t["cb"] == 0 for t in w.tasks)


def homing_end_throw(w, m):
    m["released"] = 1
    return 0 if homing_projectile_live(w) else 1


def homing_throw(w, t, mode):
    if mode == "create":
        k = w.knobs
        w.hm = m = {"x": 0, "y": 0, "z": 0, "floor": FLOOR * 65536, "escaped": 0, "finished": 0, "joint": 26,
                    "released": 0, "armed": 0, "sound": -1, "speed": k["speed"], "drag": k["drag"],
                    "lift": k["lift"], "gravity": k["gravity"], "arg0": k["arg0"], "arg1": k["arg1"],
                    "bounce": k["bounce"] or 10, "damping": k["damping"] or 8, "state": 0, "angle": 0}
        t["rec"] = m
        return 0
    m, o = w.hm, w.owner
    if w.knobs["hp"] <= 0 or w.hurt:
        m["released"] = 1
    if m["released"]:
        if m["state"] != 0:
            return 1 if m["finished"] != 0 or not homing_projectile_live(w) else 0
        m["state"] = -1
        return homing_end_throw(w, m)
    if m["state"] == 0 and m["armed"] and w.action == 0:
        m["state"] = -1
        return homing_end_throw(w, m)
    if w.action == 1:
        w.action = 2
        m["armed"] = 1
    if m["finished"] != 0:
        m["finished"] += 1
    if o["mode"] != 9:
        return 0
    if o["step"] < 0:
        if o["frame"] <= 22:
            o["step"] = -o["step"]
        return 0
    if o["frame"] >= 28 and m["finished"] <= 23:
        o["step"] = -o["step"]
        return 0
    if o["frame"] >= w.knobs["length"] - 1 and w.action == 2:
        w.action = 4
        return homing_end_throw(w, m)
    return 0


def homing_hold(m, k, ox, oy, oz):
    m["joint"] = k
    x, y, z = joint(k, ox, oy, oz)
    m["x"], m["y"], m["z"] = x * 65536, y * 65536, z * 65536


def homing_edge(poly, x, z):
    """The first edge (from the previous corner to this one) the point lies
    outside of, or -1."""
    for i in range(len(poly)):
        (ax, az), (bx, bz) = poly[i - 1], poly[i]
        if (bx - ax) * (z - az) - (bz - az) * (x - ax) < 0:
            return i
    return -1


def homing_mirror(poly, heading, i):
    (ax, az), (bx, bz) = poly[i - 1], poly[i]
    edge = classes.ratan2(bx - ax, bz - az) & 2047
    return s16((2 * edge - heading) & 0xFFF)


def homing_ahead(m, heading):
    return m["x"] - tdiv(m["speed"] * rsin(heading), 4096), m["z"] - tdiv(m["speed"] * rcos(heading), 4096)


def homing_fly_across(w, m):
    poly = HOMING_POLYGONS[w.knobs["polygon"]]
    nx, nz = homing_ahead(m, m["angle"])
    edge = homing_edge(poly, nx >> 16, nz >> 16)
    if edge < 0:
        m["x"], m["z"], m["escaped"] = nx, nz, 1
        return
    if m["escaped"] == 0:
        px, pz = w.player()
        yaw = classes.ratan2(px - (m["x"] >> 16), pz - (m["z"] >> 16))
        m["angle"] = s16((yaw + 2048) & 0xFFF)
        m["x"], m["z"] = nx, nz
        return
    m["angle"] = homing_mirror(poly, m["angle"], edge)
    m["x"], m["z"] = homing_ahead(m, m["angle"])
    again = homing_edge(poly, m["x"] >> 16, m["z"] >> 16)
    if again >= 0:
        m["angle"] = homing_mirror(poly, m["angle"], again)
    m["speed"] = tdiv(m["speed"] * m["damping"], 16)


def homing_projectile(w, t, mode):
    m = w.hm
    if mode == "create":
        m["state"], m["angle"] = 0, s16(w.knobs["rot_y"])
        return 4
    if m["state"] == -1:
        return 1
    o = w.owner
    if m["state"] == 0:
        if o["mode"] == 8:
            if o["frame"] <= 7:
                homing_hold(m, 26, 0, 0, 0)
            else:
                homing_hold(m, 9, -16, 0, -64)
        elif o["mode"] == 9:
            homing_hold(m, 9, -16, 0, -64)
            if o["frame"] >= 2:
                m["state"] = 1
                if w.archive:
                    w.sounds.append(1413)
                    m["sound"] = 1
        else:
            hand = m["joint"] == 9
            homing_hold(m, m["joint"], -16 if hand else 0, 0, -64 if hand else 0)
        return 0
    homing_fly_across(w, m)
    rest = m["floor"] - 32 * 65536
    if m["gravity"] != 0:
        m["y"] -= m["lift"]
        if m["y"] < rest:
            m["lift"] -= m["gravity"]
        else:
            m["y"] = rest
            kick = -m["lift"] * m["bounce"]
            m["lift"] = tdiv(kick, 16)
            m["speed"] = tdiv(m["speed"] * m["damping"], 16)
            if kick > 0x2FFFFFF:
                if w.free(t):
                    w.take(t, P(m["x"] >> 16, m["floor"] >> 16, m["z"] >> 16))
            else:
                m["gravity"] = 0
    else:
        m["speed"] -= m["drag"]
        if m["speed"] <= 0 and m["finished"] == 0:
            m["finished"] = 1
    if m["y"] >= m["floor"] - 511 * 65536 and m["finished"] == 0:
        px, pz = w.player()
        dx, dz = (m["x"] >> 16) - px, (m["z"] >> 16) - pz
        if dx * dx + dz * dz < 128 * 128:
            m["finished"] = 1
    if m["finished"] == 0:
        return 0
    if m["sound"] != -1:
        w.stops += 1
    w.report = (m["x"] >> 16, (m["y"] >> 16) + 32, m["z"] >> 16, m["arg0"], m["arg1"])
    return 1


def homing_spark(w, t, p):
    return w.age >= 7


def homing_extra(w):
    out = ""
    if any(t is not None and t["cb"] == 7 for t in w.tasks):
        m = w.hm
        out += " o %d:%d:%d:%d:%d:%d" % (m["x"], m["y"], m["z"], m["state"], m["angle"], m["speed"])
    if w.report is not None:
        out += " r " + ",".join(str(v) for v in w.report)
    if w.stops:
        out += " k"
    return out


def script(*triplets):
    return list(triplets)


PROGRAMS = {
    "timed": {"script": script((5, 0, 0), (1, 6, 102), (4, 48, 0), (2, 0, 0), (0, 0, 0)),
              "callbacks": {0: timed_controller}, "particle": timed_ring},
    "ring": {"script": script((5, 0, 0), (1, 6, 57), (4, 16, 0), (2, 0, 0), (0, 0, 0)),
             "callbacks": {0: ring_controller}, "particle": ring_ember},
    "lifted": {"script": script((1, 6, 42), (4, 20, 0), (2, 0, 0), (0, 0, 0)),
               "callbacks": {0: lifted_controller}, "particle": lifted_spark},
    "orbit": {"script": script((5, 0, 0), (1, 6, 53), (4, 12, 0), (2, 0, 0), (0, 0, 0)),
              "callbacks": {0: orbit_controller}, "particle": orbit_particle},
    "barrage124": {"script": script((5, 0, 0), (1, 6, 39), (2, 1, 0), (4, 29, 0), (2, 0, 0), (0, 0, 0)),
                   "callbacks": {0: phased_controller, 1: bouncing_controller}, "particle": barrage_particle},
    "beam": {"script": script((5, 0, 0), (1, 6, 45), (4, 46, 0), (2, 0, 0), (4, 8, 0), (0, 0, 0)),
             "callbacks": {0: beam_controller}, "particle": beam_particle},
    "line": {"script": script((5, 0, 0), (1, 6, 51), (4, 29, 0), (2, 0, 0), (0, 0, 0)),
             "callbacks": {0: line_burst_controller}, "particle": line_burst_particle},
    "dropped": {"script": script((5, 0, 0), (1, 6, 37), (4, 66, 0), (1, 0, 1), (2, 0, 0), (0, 0, 0)),
                "callbacks": {0: dropped_controller}, "particle": dropped_particle},
    "burst": {"script": script((5, 0, 0), (1, 6, 95), (4, 44, 0), (2, 0, 0), (0, 0, 0)),
              "callbacks": {0: burst_controller}, "particle": burst_particle},
    "flash": {"script": script((5, 0, 0), (1, 6, 38), (4, 8, 0), (1, 0, 0), (2, 0, 0), (4, 3, 0), (1, 0, 1), (2, 0, 0),
                               (4, 3, 0), (1, 0, 2), (2, 0, 0), (4, 3, 0), (0, 0, 0)),
              "callbacks": {0: flash_controller}, "particle": flash_spark},
    "sound": {"script": script((5, 0, 0), (1, 6, 31), (4, 14, 0), (2, 0, 0), (4, 14, 0), (0, 0, 0)),
              "callbacks": {0: sound_burst_controller}, "particle": sound_burst_particle},
    "spray": {"script": script((5, 0, 0), (1, 6, 50), (4, 16, 0), (2, 0, 0), (0, 0, 0)),
              "callbacks": {0: spray_controller}, "particle": spray_particle},
    "orb": {"script": script((5, 0, 0), (1, 6, 44), (2, 1, 0), (4, 46, 0), (2, 0, 0), (4, 8, 0), (0, 0, 0)),
            "callbacks": {0: orb_controller, 1: damped_controller},
            "particle": {0: orb_particle, 1: damped_particle}},
    "barrage125": {"script": script((5, 0, 0), (1, 6, 40), (2, 0, 0), (4, 25, 0), (2, 1, 0), (0, 0, 0)),
                   "callbacks": {0: wave_controller, 1: comet_controller},
                   "particle": {0: wave_particle, 1: comet_particle}},
    "sweep": {"script": script((5, 0, 0), (1, 6, 52), (4, 28, 0), (2, 0, 0), (0, 0, 0)),
              "callbacks": {0: sweep_controller}, "particle": sweep_mark},
    "rising": {"script": script((5, 0, 0), (1, 6, 54), (2, 0, 0), (0, 0, 0)),
               "callbacks": {0: rising_controller}, "particle": rising_particle},
    "flare": {"script": script((5, 0, 0), (1, 6, 30), (1, 0, 0), (2, 0, 0), (1, 0, 1), (2, 0, 0), (1, 0, 2), (2, 0, 0),
                               (4, 2, 0), (0, 0, 0)),
              "callbacks": {0: flare_controller}, "particle": flare_drift_step},
    "scatter": {"script": script((5, 0, 0), (1, 6, 56), (2, 1, 0), (4, 46, 0), (1, 0, 0), (2, 0, 0), (4, 12, 0),
                                 (1, 0, 1), (2, 0, 0), (0, 0, 0)),
                "callbacks": {0: trail_controller, 1: trail_burst_controller},
                "particle": {0: trail_particle, 1: trail_burst_streak}, "draw": trail_draw},
    "seeking": {"script": script((5, 0, 0), (1, 6, 55), (2, 1, 0), (4, 46, 0), (2, 0, 0), (0, 0, 0)),
                "callbacks": {0: trail_controller, 1: trail_burst_controller},
                "particle": {0: trail_particle, 1: trail_burst_streak}, "draw": trail_draw},
    "homing": {"script": script((5, 0, 0), (2, 7, 0), (2, 0, 0), (0, 0, 0)),
               "callbacks": {0: homing_projectile, 7: homing_throw}, "particle": homing_spark,
               "before": homing_before, "extra": homing_extra},
    "jitter": {"script": script((5, 0, 0), (1, 6, 37), (4, 62, 0), (1, 0, 1), (2, 0, 0), (0, 0, 0)),
               "callbacks": {0: jitter_controller}, "particle": jitter_particle},
}


def run(words):
    program = words[0]
    seed, px, pz, dx, dz, archive, frames = (int(v) for v in words[1:8])
    w = World(program, seed, px, pz, dx, dz, archive != 0)
    out = []
    while w.frame < frames:
        w.run_frame()
        out.append(w.line())
        if w.ended:
            out.append("end %d" % w.frame)
            return out
        w.frame += 1
    out.append("end -1")
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if words:
            print("\n".join(run(words)))


if __name__ == "__main__":
    main()
