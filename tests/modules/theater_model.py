"""Frame-by-frame timelines of the theater rooms' attack programs (rooms 5
and 23), in plain integers.

Written from the programs' description alone: the task script and its waits
(a wait on variable 0 looks again each frame), task ages and results 0, 1
and 2, particle lists (the first free record is taken, a full list takes
nothing and draws no random number), the busy mark and the owner's counter
(set to 1, lowered by one a frame above 1, 17 after a hit), the draw pass
that runs before each frame's update, and each callback's own counts. It has
its own copy of the console's random generator.

Reads one run per line on standard input:
  PROGRAM SEED SEND NEAR ARCHIVE FRAMES
(PROGRAM m005 or m023; SEND the frame before which the room script sends
command 1, -1 for never; NEAR 1 when the player stands inside the beacons'
band, 0 when far away; ARCHIVE 1 with a room archive) and writes, for each
frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS w WORDS p KINDS
with IDS the live tasks' callback ids in slot order, SOUNDS the table sounds
sent that frame, WORDS the record words the room script reads (2-4 and 6-8
in room 5, 0-2 in room 23), and KINDS the live particles' kinds in task and
record order (room 5: a spark's phase, 9 a drift ray; room 23: 0 ray, 1
pulse); then
  end F
with the frame the process ended in (its line shows the owner let go) (-1 when it ran on past FRAMES).

The world is the attack tests': an owner whose joint k lies at
(1200 + 10k, -300 - 20k, -2400 + 15k), turned by nothing.
"""
import sys


class Rng:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def joint(k, x, y, z):
    return (1200 + 10 * k + x, -300 - 20 * k + y, -2400 + 15 * k + z)


OWNER = joint(0, 0, 0, 0)

M005_SCRIPT = [(5, 0, 0), (1, 6, 32), (1, 0, 0), (2, 0, 0), (4, 0, 1), (4, 11, 0), (2, 1, 0), (4, 35, 0),
               (2, 2, 0), (0, 0, 0)]
M023_SCRIPT = [(5, 0, 0), (1, 6, 33), (1, 1, 4), (1, 0, 0), (2, 0, 0), (1, 0, 1), (2, 0, 0), (4, 12, 0),
               (1, 1, 2), (1, 0, 0), (2, 1, 0), (1, 0, 1), (2, 1, 0), (4, 38, 0), (1, 1, 1), (1, 0, 0),
               (2, 2, 0), (1, 0, 1), (2, 2, 0), (1, 1, 0), (0, 0, 0)]


class World:
    def __init__(self, program, seed, send, near, archive):
        self.program = program
        self.script = M005_SCRIPT if program == "m005" else M023_SCRIPT
        self.rand = Rng(seed)
        self.send, self.near, self.archive = send, near, archive
        self.pc, self.delay, self.vars = 0, 0, [0] * 7
        self.link, self.counter, self.action = False, 0, 1
        self.tasks = [None] * 8
        self.words = [0] * 10
        self.hit, self.sounds, self.ended = False, [], False

    def sound(self, sid):
        if self.archive:
            self.sounds.append(sid)

    def try_hit(self):
        if self.link and self.counter == 1:
            self.counter = 17
            self.hit = True
            return True
        return False

    def take(self, t, p):
        for i, e in enumerate(t["list"]):
            if e is None:
                t["list"][i] = [p, 0]
                return p
        return None

    def has_free(self, t):
        return any(e is None for e in t["list"])

    def spawn(self, cb):
        for i in range(8):
            if self.tasks[i] is None:
                t = {"cb": cb, "age": 0, "list": []}
                self.tasks[i] = t
                t["list"] = [None] * CALLBACKS[self.program][cb](self, t, "create")
                return

    def step_script(self):
        if self.delay != 0:
            self.delay -= 1
            if self.delay != 0:
                return
        while True:
            op, i, v = self.script[self.pc]
            if op == 0:
                if all(t is None for t in self.tasks):
                    self.ended = True
                    self.counter = 0
                return
            self.pc += 1
            if op == 1:
                self.vars[i] = v
            elif op == 2:
                self.spawn(i)
            elif op == 4:
                if v == 1:
                    if self.vars[i] != 0:
                        continue
                    self.pc -= 1
                    return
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
            result = CALLBACKS[self.program][t["cb"]](self, t, "step")
            visited = 0
            for k, e in enumerate(t["list"]):
                if e is None:
                    continue
                visited += 1
                self.age = e[1]
                if PARTICLE[self.program](self, t, e[0]):
                    t["list"][k] = None
                else:
                    e[1] += 1
            t["age"] += 1
            if result == 1 or (result == 2 and visited == 0):
                self.tasks[i] = None

    def draw_tasks(self):
        for t in self.tasks:
            if t is not None:
                self.age = t["age"]
                CALLBACKS[self.program][t["cb"]](self, t, "draw")

    def run_frame(self, f):
        self.hit, self.sounds = False, []
        if f == self.send:
            self.vars[0] = 1  # command 1 of the initialize setter
        self.draw_tasks()
        self.step_script()
        if self.ended:
            return
        if self.link and self.counter >= 2:
            self.counter -= 1
        self.step_tasks()

    def line(self, f):
        ids = [str(t["cb"]) for t in self.tasks if t is not None]
        kinds = [str(e[0]["kind"]) for t in self.tasks if t is not None for e in t["list"] if e is not None]
        words = self.words[2:5] + self.words[6:9] if self.program == "m005" else self.words[0:3]
        return "f %d t %s h %d c %d s %s w %s p %s" % (
            f, ",".join(ids) or "-", 1 if self.hit else 0, self.counter,
            ",".join(str(s) for s in self.sounds) or "-", ",".join(str(w) for w in words), " ".join(kinds))


# ---- Room 5

def m005_orbiter(w, t, mode):
    if mode == "create":
        t["phase"], t["counter"] = 0, 0
        return 24
    if mode == "draw":
        w.words[2:5] = list(OWNER)
        w.words[6:9] = list(joint(20, 0, 0, -60))
        return 0
    if w.age == 7:
        w.sound(1451)
        w.sound(1452)
    if w.age <= 24 and w.has_free(t):
        w.rand()  # angle
        w.rand()  # height
        w.rand()  # radius
        w.take(t, {"kind": 0, "counter": 0})
    if t["phase"] == 0:
        if w.vars[0] != 0:
            t["phase"] = 1
        return 0
    t["counter"] += 1
    return 2 if t["counter"] > 31 else 0


def m005_flare(w, t, mode):
    if mode == "create":
        w.sound(1528)
        w.sound(1529)
        return 0
    if mode == "step":
        return 1 if w.age >= 34 else 0
    return 0


def m005_beacon(w, t, mode):
    if mode == "create":
        t["phase"], t["counter"] = 0, 0
        if w.link and w.action == 1:
            w.action = 2
        return 8
    if mode == "draw":
        return 0
    if w.age <= 9 and w.has_free(t):
        for _ in range(4):
            w.rand()
        w.take(t, {"kind": 9})
    result = 0
    t["counter"] += 1
    if t["phase"] == 0:
        if t["counter"] >= 5:
            t["phase"], t["counter"] = 1, 0
    elif t["counter"] > 7:
        result = 2
    if w.near:
        w.try_hit()
    return result


def m005_particle(w, t, p):
    if p["kind"] == 9:
        return w.age >= 5
    if p["kind"] == 0:
        if w.vars[0] == 1:
            p["kind"] = 1
        return False
    p["counter"] += 1
    return p["counter"] >= 32


# ---- Room 23

def m023_scatter(w, t, mode):
    if mode == "create":
        t["counter"] = 0
        return 12
    if mode == "draw":
        w.words[0:3] = list(joint(t["joint"], 0, 0, -70))
        return 0
    t["counter"] += 1
    if w.vars[1] == 0:
        return 2
    if t["counter"] <= w.vars[1]:
        return 0
    t["counter"] = 0
    if not w.has_free(t):
        return 0
    if w.rand() & 1 == 0:
        w.rand()
        w.rand()
        kind = 0
    else:
        kind = 1
    for _ in range(3):
        w.rand()
    w.take(t, {"kind": kind})
    return 0


def picked_joint(w):
    return 8 if w.vars[0] == 0 else 16


def m023_glow(w, t, mode):
    if mode == "create":
        if w.vars[0] == 0:
            w.sound(1454)
            w.sound(1455)
        t["counter"], t["stage"] = 0, 0
        return 0
    if mode == "step":
        t["counter"] += 1
        return 1 if t["stage"] > 2 else 0
    limit = {0: 7, 1: 31, 2: 7}.get(t["stage"])
    if limit is not None and t["counter"] > limit:
        t["stage"], t["counter"] = t["stage"] + 1, 0
    return 0


def m023_beacon(w, t, mode):
    if mode == "create":
        t["phase"], t["counter"], t["flag"] = 0, 0, 1
        if w.link and w.action == 1:
            w.action = 2
        return 0
    if mode == "draw":
        return 0
    result = 0
    t["counter"] += 1
    limits = {0: 5, 1: 8, 2: 32}
    if t["phase"] in limits:
        if t["counter"] >= limits[t["phase"]]:
            t["phase"], t["counter"] = t["phase"] + 1, 0
    elif t["counter"] > 15:
        result = 1
    if w.near and t["flag"] and w.try_hit():
        t["flag"] = 0
    return result


def m023_particle(w, t, p):
    return w.age >= (3 if p["kind"] == 0 else 7)


def with_joint(create):
    def callback(w, t, mode):
        if mode == "create":
            t["joint"] = picked_joint(w)
        return create(w, t, mode)
    return callback


CALLBACKS = {
    "m005": [m005_orbiter, m005_flare, m005_beacon],
    "m023": [with_joint(m023_scatter), m023_glow, m023_beacon],
}
PARTICLE = {"m005": m005_particle, "m023": m023_particle}


def run(program, seed, send, near, archive, frames):
    w = World(program, seed, send, near, archive)
    out = []
    for f in range(frames):
        w.run_frame(f)
        out.append(w.line(f))
        if w.ended:
            out.append("end %d" % f)
            return out
    out.append("end -1")
    return out


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        program = parts[0]
        seed, send, near, archive, frames = (int(v) for v in parts[1:6])
        for line in run(program, seed, send, near, archive, frames):
            print(line)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
