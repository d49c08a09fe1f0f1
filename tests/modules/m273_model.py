"""Room 273's boss in plain integers: the weighted choice, the hover's bob
and the timelines of the hand-trail, sweep and sway attacks.

Written from the module's description alone, on the task runtime as the
field effects describe it: the task script (spawn, wait, end), tasks stepped
in slot order each followed by its particle list, ages, results 0, 1 and 2,
lists that take the first free record and drop a particle when full. The
geometry services (sine table, arctangent, the YXZ rotation and the matrix
product, the square root) come from the actor classes' model.

Reads one question per line on standard input and answers each:
  choice SET ANGLE DISTANCE BYTE          -> the action
  hover AMPLITUDE PERIOD BASE FRAMES      -> the boss's y (16.16) per frame, one line
  trail SEED PX PZ DX DZ PATTERN PMODE ROT LAST
  sweep SEED PX PZ DX DZ LOOPS SIDE ROT LAST
  sway  SEED PX PZ DX DZ REPEAT ROT LAST
For an attack: the player starts at (PX, PZ) and walks by (DX, DZ) a frame,
PMODE is its mode, ROT the boss's facing, LAST the last frame of the boss's
animation, SEED the random byte table's seed. One line a frame:
  f F y Y r ROT a FRAME h HIT t ID:LIVE ... p X:Y:Z ...
(the boss's height, facing and animation frame after the frame, the hit,
the live particles of each live task in slot order, the positions of the
flying projectiles) and at the end "end F" with the frame the program ended
in (-1 when it ran past 400 frames).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402

geo.load_tables()

FLOOR = -64
BOSS = (0, FLOOR - 600, 0)
FRAMES = 400


class Setting:
    """Where an attack runs: the floor's height, the boss's place (whole
    units), the point the sweep throws its drops from (None: its arm's tip,
    joint 22 and 384 units ahead) and the boss's animation frame and the one
    before it at the attack's first step."""

    def __init__(self, floor, boss, tip=None, frames=(0, 0)):
        self.floor, self.boss, self.tip, self.frames = floor, boss, tip, frames


TEST_WORLD = Setting(FLOOR, BOSS)


def joint(k):
    return (40 * k - 900, -640 - 10 * k, 7 * k - 300)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def sin(a):
    return geo.rsin(a & 4095)


def cos(a):
    return geo.rcos(a & 4095)


def aim(pitch, yaw, v):
    m = geo.rot_yxz([s16(pitch), s16(yaw), 0])
    return [max(-32768, min(32767, c)) for c in geo.apply(m, v)]


# ------------------------------------------------------------ the choice

def W(*w):
    return list(w)


def same4(w):
    return w * 4


WEIGHTS = (
    same4(W(0, 0, 0, 0, 0, 0, 0)) * 3
    + same4(W(0, 0, 0, 0, 0, 10, 90))
    + W(0, 0, 0, 0, 0, 50, 50) + W(0, 0, 0, 0, 0, 30, 70) + W(0, 0, 0, 0, 0, 30, 70) + W(0, 0, 0, 0, 0, 50, 50)
    + same4(W(0, 0, 0, 0, 0, 80, 20))
    + same4(W(0, 0, 0, 0, 50, 0, 50))
    + W(0, 0, 50, 0, 30, 0, 20) + W(0, 0, 30, 0, 50, 0, 20) + W(0, 0, 0, 30, 50, 0, 20) + W(0, 0, 0, 50, 30, 0, 20)
    + W(0, 0, 70, 0, 20, 0, 10) + W(0, 0, 60, 0, 20, 0, 20) + W(0, 0, 0, 60, 20, 0, 20) + W(0, 0, 0, 70, 20, 0, 10)
    + W(0, 0, 0, 0, 50, 0, 50) + W(0, 0, 0, 0, 40, 0, 60) + W(0, 0, 0, 0, 40, 0, 60) + W(0, 0, 0, 0, 50, 0, 50)
    + W(0, 0, 30, 0, 20, 20, 30) + W(0, 0, 30, 0, 30, 0, 40) + W(0, 0, 0, 30, 30, 0, 40) + W(0, 0, 0, 30, 20, 20, 30)
    + W(0, 0, 30, 0, 20, 40, 10) + W(0, 0, 20, 0, 30, 0, 50) + W(0, 0, 0, 20, 30, 0, 50) + W(0, 0, 0, 30, 20, 40, 10)
    + W(0, 50, 0, 0, 0, 0, 50) + W(50, 20, 0, 0, 0, 0, 30) + W(50, 20, 0, 0, 0, 0, 30) + W(0, 50, 0, 0, 0, 0, 50)
    + W(0, 50, 0, 0, 0, 0, 50) + W(30, 40, 0, 0, 0, 0, 30) + W(30, 40, 0, 0, 0, 0, 30) + W(0, 50, 0, 0, 0, 0, 50)
    + W(0, 70, 0, 0, 0, 0, 30) + W(30, 50, 0, 0, 0, 0, 20) + W(30, 50, 0, 0, 0, 0, 20) + W(0, 70, 0, 0, 0, 0, 30)
    + W(0, 40, 0, 0, 0, 0, 60) + W(30, 20, 0, 0, 0, 0, 50) + W(30, 20, 0, 0, 0, 0, 50) + W(0, 40, 0, 0, 0, 0, 60)
    + W(0, 30, 0, 0, 0, 40, 30) + W(50, 20, 0, 0, 0, 0, 30) + W(50, 20, 0, 0, 0, 0, 30) + W(0, 30, 0, 0, 0, 40, 30)
    + W(0, 30, 0, 0, 0, 50, 20) + W(60, 30, 0, 0, 0, 0, 10) + W(60, 30, 0, 0, 0, 0, 10) + W(0, 30, 0, 0, 0, 50, 20)
    + W(0, 30, 0, 0, 40, 0, 30) + W(50, 20, 0, 0, 20, 0, 10) + W(50, 20, 0, 0, 20, 0, 10) + W(0, 30, 0, 0, 40, 0, 30)
    + W(0, 20, 30, 0, 30, 0, 20) + W(50, 20, 0, 0, 20, 0, 10) + W(50, 20, 0, 0, 20, 0, 10) + W(0, 20, 0, 30, 30, 0, 20)
    + W(0, 20, 60, 0, 10, 0, 10) + W(40, 40, 0, 0, 10, 0, 10) + W(40, 40, 0, 0, 10, 0, 10) + W(0, 20, 0, 60, 10, 0, 10)
    + W(0, 0, 0, 0, 50, 0, 50) + W(50, 0, 0, 0, 20, 0, 30) + W(50, 0, 0, 0, 20, 0, 30) + W(0, 0, 0, 0, 50, 0, 50)
    + W(0, 0, 25, 0, 25, 25, 25) + W(70, 0, 0, 0, 15, 0, 15) + W(70, 0, 0, 0, 15, 0, 15) + W(0, 0, 0, 25, 25, 25, 25)
    + W(0, 0, 50, 0, 0, 50, 0) + W(70, 0, 0, 0, 15, 0, 15) + W(70, 0, 0, 0, 15, 0, 15) + W(0, 0, 0, 50, 0, 50, 0)
)
assert len(WEIGHTS) == 8 * 84


def choose(set_, angle, distance, byte):
    if set_ < 1 or set_ > 7:
        return 6
    variant = (angle >> 10) & 3
    band = 0 if distance < 640 else 1 if distance < 1536 else 2
    threshold = (byte * 100) >> 8
    base = set_ * 84 + band * 28 + variant * 7
    total = 0
    for action in range(6):
        total += WEIGHTS[base + action]
        if total > threshold:
            return action
    return 6


def hover(amplitude, period, base, frames):
    out = []
    for frame in range(frames):
        c = cos(((frame * 4096) // period - 2048) & 4095)
        lift = tdiv(tdiv(c + 4096, 2) * amplitude, 4096)
        out.append(s32(base - (lift * 4096 + 0x8000)))
    return out


# --------------------------------------------------- random bytes, runtime

class RandomBytes:
    """The table generator: the test fills the 521 bytes from a seed."""

    def __init__(self, seed):
        s = seed & 0xFFFFFFFF
        self.table = []
        for _ in range(521):
            s = (s * 1103515245 + 12345) & 0xFFFFFFFF
            self.table.append((s >> 16) & 0xFF)
        self.index = 0

    def __call__(self):
        self.index += 1
        if self.index <= 520:
            return self.table[self.index]
        for j in range(521):
            self.table[j] ^= self.table[(j + 489) % 521]
        self.index = 0
        return self.table[0]


class Particles:
    """A particle list of `count` records, the first free one taken."""

    def __init__(self, count, step):
        self.records = [None] * count
        self.step = step

    def take(self, data):
        for i, r in enumerate(self.records):
            if r is None:
                data["age"] = 0
                self.records[i] = data
                return data
        return None

    def update(self):
        visited = 0
        for i, r in enumerate(self.records):
            if r is None:
                continue
            visited += 1
            if self.step(r, r["age"]):
                self.records[i] = None
            else:
                r["age"] += 1
        return visited

    def live(self):
        return [r for r in self.records if r is not None]


class Task:
    def __init__(self, ident, step, plist=None):
        self.id, self.step, self.list, self.age = ident, step, plist, 0


class World:
    """The boss, the player and the owner's task runtime."""

    def __init__(self, q, script, tasks, setting=None):
        self.seed, self.px, self.pz, self.dx, self.dz = q[:5]
        self.rand = RandomBytes(self.seed)
        self.rot = q[-2]
        self.last = q[-1]
        self.setting = setting or TEST_WORLD
        self.floor = self.setting.floor
        self.boss = self.setting.boss
        self.cur, self.prev = self.setting.frames
        self.y = self.boss[1] << 16
        self.hit = False
        self.script = script
        self.pc = 0
        self.delay = 0
        self.slots = [None] * 8
        self.factories = tasks
        self.player = (self.px, self.pz)
        self.pmode = 4

    # The player's model matrix translation and whole-unit field position.
    def player_model(self):
        return (self.player[0], self.floor - 100, self.player[1])

    def player_joint(self):
        return (self.player[0], self.floor - 200, self.player[1])

    def player_whole(self):
        return (self.player[0], self.floor, self.player[1])

    def dist_to_player_model(self, p):
        m = self.player_model()
        return geo.isqrt((m[0] - p[0]) ** 2 + (m[2] - p[2]) ** 2)

    def elevation(self, p):
        w = self.player_whole()
        return geo.ratan2(w[1] - p[1], geo.isqrt((w[0] - p[0]) ** 2 + (w[2] - p[2]) ** 2))

    def set_frame(self, f):
        self.cur = f

    def spawn(self, ident):
        for i, s in enumerate(self.slots):
            if s is None:
                self.slots[i] = self.factories[ident]()
                return

    def count(self):
        return sum(1 for s in self.slots if s is not None)

    def frame(self):
        ended = False
        if self.delay == 0 or self.delay - 1 == 0:
            self.delay = 0
            while True:
                op, ident, arg = self.script[self.pc]
                if op == 0:
                    ended = self.count() == 0
                    break
                self.pc += 1
                if op == 2:
                    self.spawn(ident)
                elif op == 4:
                    self.delay = ident
                    break
        else:
            self.delay -= 1
        for i, s in enumerate(self.slots):
            if s is None:
                continue
            result = s.step(s.age)
            if s.list is not None and result == 2:
                live = s.list.update()
                s.age += 1
                if live == 0:
                    self.slots[i] = None
                continue
            if s.list is not None:
                s.list.update()
            s.age += 1
            if result == 1:
                self.slots[i] = None
        return ended

    def run(self, projectile_task, position):
        out = []
        f = 0
        while f < FRAMES:
            self.player = (self.px + self.dx * f, self.pz + self.dz * f)
            self.hit = False
            ended = self.frame()
            parts = []
            points = []
            for s in self.slots:
                if s is None or s.list is None:
                    continue
                live = s.list.live()
                parts.append("%d:%d" % (s.id, len(live)))
                if s.id == projectile_task:
                    points += ["%d:%d:%d" % tuple(position(r)) for r in live]
            out.append("f %d y %d r %d a %d h %d t %s p %s" % (
                f, self.y, self.rot, self.cur, 1 if self.hit else 0, " ".join(parts) or "-", " ".join(points) or "-"))
            self.prev = self.cur
            self.cur += 1
            if ended:
                out.append("end %d" % f)
                return out
            f += 1
        out.append("end -1")
        return out


def drain_task(ident, state, queue, capacity, life):
    """An emitter that turns each queued landing into a particle (as far as
    its list has room) and empties the queue; done once the attack is."""
    plist = Particles(capacity, lambda r, age: age >= life)

    def step(age):
        if state["done"]:
            return 2
        for _ in state[queue]:
            if plist.take({}) is None:
                break
        state[queue] = []
        return 0
    return Task(ident, step, plist)


def spawn_task(ident, state, capacity, life, when, count):
    """An emitter that takes `count` particles (as far as its list has room)
    on each frame `when()` holds; done once the attack is."""
    plist = Particles(capacity, lambda r, age: age >= life)

    def step(age):
        if state["done"]:
            return 2
        if when():
            for _ in range(count):
                plist.take({})
        return 0
    return Task(ident, step, plist)


def flag_task(ident, state, capacity, life):
    """An emitter that spends the hit flag on a spark while its list has room."""
    plist = Particles(capacity, lambda r, age: age >= life)

    def step(age):
        if state["done"]:
            return 2
        if state["hit_flag"] and plist.take({}) is not None:
            state["hit_flag"] = 0
        return 0
    return Task(ident, step, plist)


# ------------------------------------------------------------- hand trail

def hand_trail(q):
    _, _, _, _, _, pattern, pmode, rot, last = q
    state = {"landings": [], "hit_flag": 0, "done": 0, "spin": 0, "tick": 0}
    w = None
    hands = [joint(13), joint(18)]

    def configure():
        p = pattern if 0 <= pattern <= 2 else 0
        state["pattern"] = p
        state["spin_step"] = 0
        state["tick_limit"] = 0
        if p == 0:
            state["repeat"], state["target"] = 2, 0
        elif p == 1:
            state["spin_step"], state["repeat"], state["tick_limit"] = 2, 2, 97
            state["target"] = 42 if w.rand() & 1 else -42
        else:
            state["spin_step"], state["repeat"], state["tick_limit"] = 4, 5, 176
            state["target"] = 128 if w.rand() & 1 else -128

    def controller():
        state.update(done=0, spin=0, tick=0, hit_flag=0, landings=[])
        state["floor"] = FLOOR - 512
        state["base"] = w.y

        def step(age):
            if w.cur >= last - 1:
                state["done"] = 1
                return 1
            if w.cur > 33:
                was = state["repeat"]
                state["repeat"] = s16(was - 1)
                if was > 0:
                    w.set_frame(4)
            if state["pattern"] in (1, 2):
                if state["spin"] > state["target"]:
                    state["spin"] = s16(state["spin"] - state["spin_step"])
                elif state["spin"] < state["target"]:
                    state["spin"] = s16(state["spin"] + state["spin_step"])
                w.rot = s16((w.rot + state["spin"]) & 4095)
                if state["tick"] >= state["tick_limit"]:
                    state["target"] = 0
            else:
                pm = w.player_model()
                target = geo.vec_to_angle([pm[0] << 16, pm[1] << 16, pm[2] << 16],
                                          [BOSS[0] << 16, BOSS[1] << 16, BOSS[2] << 16]) + 2048
                w.rot = s16(geo.turn_toward(w.rot, target, 32) & 4095)
            if state["tick"] <= 118:
                c = cos((tdiv(state["tick"] * 4096, 59) - 2048) & 4095)
                lift = tdiv((c + 4096) * -384, 8192)
                w.y = s32(state["base"] + lift * 65536)
            state["tick"] = s16(state["tick"] + 1)
            return 0
        return Task(7, step)

    def trail_step(t, age):
        if t["landed"]:
            was = t["count"]
            t["count"] = s16(was - 1)
            return was <= 1
        if t["spin"] != 0:
            t["yaw"] = s16(t["yaw"] + t["spin"])
            t["spin"] = s16(t["spin"] + (2 if t["spin"] > 0 else -2))
        d = aim(t["pitch"], t["yaw"], [0, 0, state["drop"]])
        p = t["pos"]
        t["pos"] = [s16(p[0] + d[0]), s16(p[1] + d[1]), s16(p[2] + d[2])]
        landed_now = False
        if t["pos"][1] >= FLOOR - 128:
            t["pos"][1] = FLOOR
            t["landed"] = 1
            landed_now = True
        if t["pos"][1] >= state["floor"] and pmode > 3 and w.dist_to_player_model(t["pos"]) <= 319:
            if not t["landed"]:
                landed_now = True
            t["landed"] = 1
            state["hit_flag"] = 1
            w.hit = True
        if landed_now and len(state["landings"]) < 8:
            state["landings"].append(list(t["pos"]))
        t["count"] = min(8, t["count"] + 1)
        return False

    def emitter():
        state["phase"] = 0
        state["cooldown"] = 0
        plist = Particles(10, trail_step)

        def step(age):
            if state["done"]:
                return 2
            if not (pmode_boss() and w.prev <= 34 and w.cur > 5):
                return 0
            was = state["cooldown"]
            state["cooldown"] = s16(was - 1)
            if was > 0:
                return 0
            phase = state["phase"]
            if state["pattern"] == 1:
                d = -(w.rand() & 63)
                pitches, drop, size = (d - 800, d - 640), 128, 16
            elif state["pattern"] == 2:
                d = (phase & 3) * 24
                pitches, drop, size = (d - 960, d - 672), 128, 32
            else:
                pitch = ((phase >> 2) - 24) * 32
                pitches, drop, size = (pitch, pitch), phase * 2 + 128, (phase * 64) & 255
            state["drop"] = s16(drop)
            for k in range(2):
                sz = size if k == 0 else -size
                if plist.take({"pos": list(hands[k]), "pitch": s16(pitches[k]), "yaw": s16(sz * 4 + w.rot),
                               "spin": s16(sz), "landed": 0, "count": 0}) is None:
                    break
            state["phase"] = s16(phase + 1)
            state["cooldown"] = 6
            return 0
        return Task(0, step, plist)

    def pmode_boss():
        return True  # the boss plays its swing (mode 11) throughout

    def landing():
        return drain_task(1, state, "landings", 10, 15)

    def hits():
        return flag_task(2, state, 4, 15)

    def glow():
        return spawn_task(3, state, 6, 15, lambda: w.cur <= 34 and w.cur % 8 == 0, 2)

    script = [(2, 7, 0), (4, 1, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (0, 0, 0)]
    w = World(q, script, {7: controller, 0: emitter, 1: landing, 2: hits, 3: glow})
    w.pmode = pmode
    configure()
    return w.run(0, lambda r: r["pos"])


# ------------------------------------------------------------------ sweep

STEPS = [(0, 13, 19, 56, -1390, -1280), (63, 80, 86, 119, 1309, 1280)]


def sweep(q, setting=TEST_WORLD):
    _, _, _, _, _, loops, side, rot, last = q
    loops = max(0, min(loops, 5000))
    side = 1 if side != 0 else 0
    st = {"loops": loops, "side": side, "divisor": 6 * loops + 6, "contact": 14 if side == 0 else 82,
          "done": 0, "in_contact": 0, "in_window": 0, "started": 0, "landings": [], "hit_flag": 0, "step": 0,
          "turn": 0, "target": 0, "delay": 0}
    if setting.tip is None:
        j22 = joint(22)
        tip = (j22[0], j22[1], j22[2] - 384)
    else:
        tip = setting.tip
    w = None

    def controller():
        st.update(in_contact=0, done=0, in_window=0, started=0, landings=[], hit_flag=0, step=0)
        st["floor"] = w.floor - 384

        def step(age):
            start, loop_start, loop_end, end, scale, offset = STEPS[st["side"]]
            f = w.cur
            if f == 0:
                w.set_frame(start)
                g = (geo.ratan2(s32((w.boss[0] - w.player[0]) << 16), s32((w.boss[2] - w.player[1]) << 16)) - w.rot) & 4095
                if st["side"] == 0:
                    st["turn"] = s16((g >> 6) - 64 if g >= 2048 else 0)
                else:
                    st["turn"] = s16(g >> 6 if g <= 2048 else 0)
            else:
                if f >= end:
                    st["done"] = 1
                    return 1
                if f >= loop_end and st["loops"] > 0:
                    w.set_frame(loop_start)
                    st["loops"] -= 1
            if f >= loop_start:
                st["started"] = 1
            st["in_window"] = 1 if loop_start <= f <= loop_end else 0
            st["in_contact"] = 1 if w.prev < st["contact"] <= w.cur else 0
            if w.cur < loop_start:
                pass
            elif w.cur > loop_end:
                st["turn"] = s16(st["turn"] >> 1)
            else:
                twist = tdiv(scale * st["step"], st["divisor"])
                st["target"] = s16(w.rot + offset + twist)
                st["step"] = s16(st["step"] + 1)
            w.rot = s16(w.rot + st["turn"])
            return 0
        return Task(7, step)

    def arcs():
        plist = Particles(5, lambda r, age: age >= 15)

        def step(age):
            if st["started"]:
                return 2
            if age % 4 == 0:
                plist.take({})
            return 0
        return Task(5, step, plist)

    def drop_step(d, age):
        if d["n"] != 0:
            was = d["n"]
            d["n"] = s16(was + 1)
            return was > 7
        p = d["pos"]
        d["pos"] = [s16(p[0] + d["v"][0]), s16(p[1] + d["v"][1]), s16(p[2] + d["v"][2])]
        if d["pos"][1] >= w.floor:
            d["pos"][1] = w.floor
            d["n"] = 1
            if len(st["landings"]) < 12:
                st["landings"].append(list(d["pos"]))
        if not d["touched"] and d["pos"][1] >= st["floor"] and w.dist_to_player_model(d["pos"]) < 128:
            d["touched"] = 1
            st["hit_flag"] = 1
            w.hit = True
        return False

    def drops():
        plist = Particles(40, drop_step)

        def spawn(pitch, yaw):
            plist.take({"pos": list(tip), "v": aim(pitch, yaw, [0, 0, -192]), "n": 0, "touched": 0})

        def step(age):
            if st["done"]:
                return 2
            e = w.elevation(tip)
            if not st["in_contact"]:
                return 0
            h = max(384, min(768, e & 4095))
            width = h - 256
            for k in range(6):
                a = k * 4096 // 6
                spawn(h + tdiv(cos(a) * 160, 4096), st["target"] + tdiv(sin(a) * width, 4096) + 2048)
            for k in range(4):
                a = k * 1024
                spawn(h + tdiv(cos(a) * 96, 4096), st["target"] + tdiv(sin(a) * tdiv(width, 2), 4096) + 2048)
            return 0
        return Task(0, step, plist)

    def splashes():
        return drain_task(1, st, "landings", 40, 15)

    def hit_sparks():
        return flag_task(2, st, 4, 7)

    def rising():
        st["delay"] = 0
        plist = Particles(12, lambda r, age: age >= 31)

        def step(age):
            if st["done"]:
                return 2
            if not st["in_window"]:
                return 0
            was = st["delay"]
            st["delay"] = s16(was - 1)
            if was > 0:
                return 0
            if plist.take({}) is not None:
                st["delay"] = 2
            return 0
        return Task(3, step, plist)

    def flashes():
        return spawn_task(4, st, 4, 15, lambda: st["in_contact"], 1)

    script = [(2, 7, 0), (2, 5, 0), (4, 1, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (2, 4, 0), (0, 0, 0)]
    w = World(q, script, {7: controller, 5: arcs, 0: drops, 1: splashes, 2: hit_sparks, 3: rising, 4: flashes},
              setting)
    return w.run(0, lambda r: r["pos"])


def sweep_done(loops, side, first):
    """The sweep's controller alone, on a boss whose animation shows frame
    `first` at its first step and moves on one frame a frame: the step (0
    for the first) in which it ends the sweep."""
    loops = max(0, loops)
    start, loop_start, loop_end, end, _, _ = STEPS[1 if side else 0]
    f = first
    for k in range(1000):
        if f == 0:
            f = start
        else:
            if f >= end:
                return k
            if f >= loop_end and loops > 0:
                f = loop_start
                loops -= 1
        f += 1
    raise SystemExit("the sweep never ends")


# ------------------------------------------------------------------- sway

def sway(q):
    _, _, _, _, _, repeat, rot, last = q
    st = {"repeat": s16(repeat), "done": 0, "timer": 0, "step": 0, "cooldown": 0, "hits": [None, None],
          "animation": 15, "frame": 0, "frame_1A": 0, "pointer": 0}
    j25, j36 = joint(25), joint(36)
    points = [(j25[0], j25[1], j25[2] - 304), (j36[0], j36[1], j36[2] - 304)]
    w = None

    def throws():
        return st["frame"] > 3 and st["frame_1A"] <= 3

    def controller():
        st.update(done=0, timer=0, cooldown=0, hits=[None, None])

        def step(age):
            st["frame"], st["frame_1A"] = w.cur, w.prev
            if st["frame"] >= last - 1:
                st["done"] = 1
                return 1
            if st["frame"] > 21:
                was = st["repeat"]
                st["repeat"] = s16(was - 1)
                if was > 0:
                    w.set_frame(0)
                test = was != 1
            else:
                test = st["repeat"] != 0 and st["frame"] > 14
            if test and st["frame_1A"] <= 14:
                pm = w.player_model()
                a = geo.vec_to_angle([pm[0] << 16, pm[1] << 16, pm[2] << 16],
                                     [BOSS[0] << 16, BOSS[1] << 16, BOSS[2] << 16])
                st["timer"] = 8
                st["step"] = 32 if ((a - w.rot) & 2048) == 0 else -32
            if st["timer"] != 0:
                w.rot = s16(w.rot + tdiv(sin((st["timer"] * 128) & 3968) * st["step"], 4096))
                st["timer"] -= 1
            if st["cooldown"] != 0:
                st["cooldown"] -= 1
            return 0
        return Task(7, step)

    def pointers():
        st["pointer"] = 0
        plist = Particles(6, lambda r, age: age >= 15)

        def step(age):
            if st["pointer"]:
                return 2
            if st["frame"] >= 25:
                st["pointer"] = 1
                return 2
            if age % 8 == 0:
                plist.take({})
                plist.take({})
            return 0
        return Task(4, step, plist)

    def shard_step(sh, age):
        side = sh["side"]
        if sh["state"] == 0 and st["cooldown"] == 0 and sh["pos"][1] >= FLOOR - 575 and \
                w.dist_to_player_model(sh["pos"]) <= 127:
            sh["state"] = 1
            w.hit = True
            st["hits"][side] = 2
            st["cooldown"] = 40
            return True
        p = sh["pos"]
        sh["pos"] = [s16(p[0] + sh["v"][0]), s16(p[1] + sh["v"][1]), s16(p[2] + sh["v"][2])]
        if sh["pos"][1] >= FLOOR:
            st["hits"][side] = 3
            return True
        return False

    def shards():
        plist = Particles(4, shard_step)

        def step(age):
            if st["done"]:
                return 2
            if throws():
                for side in range(2):
                    pitch = max(256, min(640, (w.elevation(points[side]) & 4095) - 48))
                    if plist.take({"pos": list(points[side]), "v": aim(pitch, w.rot, [0, 0, -96]), "side": side,
                                   "state": 0}) is None:
                        break
            return 0
        return Task(0, step, plist)

    def grounds():
        return spawn_task(1, st, 4, 31, throws, 2)

    def ring_step(r, n):
        if 1 <= n <= 24 and not r["hit"] and st["cooldown"] == 0:
            radius = tdiv(sin((n * 2048 // 40) & 4095), 16) + 128
            if w.dist_to_player_model(r["pos"]) <= radius:
                r["hit"] = 1
                w.hit = True
                st["cooldown"] = 40
        return n >= 39

    def rings():
        plist = Particles(4, ring_step)

        def step(age):
            if st["done"]:
                return 2
            for side in range(2):
                bits = st["hits"][side]
                if bits is None or not bits & 1:
                    continue
                if plist.take({"pos": list(st["pos"][side]), "hit": 0}) is None:
                    break
                st["hits"][side] = bits & ~1
            return 0
        return Task(2, step, plist)

    def bursts():
        plist = Particles(24, lambda r, age: age >= 35)

        def step(age):
            if st["done"]:
                return 2
            for side in range(2):
                bits = st["hits"][side]
                if bits is None or not bits & 2:
                    continue
                for _ in range(6):
                    if plist.take({}) is None:
                        break
                    st["hits"][side] = bits & ~2
            return 0
        return Task(3, step, plist)

    # The shards' ends are kept with their request bits.
    orig_shard_step = shard_step

    def shard_step_keep(sh, age):
        done = orig_shard_step(sh, age)
        if done:
            st.setdefault("pos", [None, None])[sh["side"]] = list(sh["pos"])
        return done

    script = [(2, 7, 0), (2, 4, 0), (4, 1, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (0, 0, 0)]
    w = World(q, script, {7: controller, 4: pointers, 0: shards, 1: grounds, 2: rings, 3: bursts})

    def shards_keeping():
        t = shards()
        t.list.step = shard_step_keep
        return t
    w.factories[0] = shards_keeping
    return w.run(0, lambda r: r["pos"])


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        kind, args = words[0], [int(v) for v in words[1:]]
        if kind == "choice":
            print(choose(*args))
        elif kind == "hover":
            print(" ".join(str(v) for v in hover(*args)))
        elif kind == "trail":
            print("\n".join(hand_trail(args)))
        elif kind == "sweep":
            print("\n".join(sweep(args)))
        elif kind == "sway":
            print("\n".join(sway(args)))
        else:
            raise SystemExit("unknown question: " + line)


if __name__ == "__main__":
    main()
