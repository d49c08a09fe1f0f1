"""Frame-by-frame timelines of room 318's eight effect programs, in plain
integers.

Written from the programs' description alone, on the task runtime of
module_timeline.py (a full particle list takes nothing and draws no random
number); particle draws are modelled too, since the fan sweep's sparks move
through their phases in their draw.

Reads one run per line on standard input:
  PROGRAM SEED NEAR ARCHIVE FRAMES A B C D EVENT
PROGRAM one of burst, fountain, column, flash, fan, shake, shakeburst,
ribbon; NEAR 1 when the player stands on the owner's model position, 0 when
far away; ARCHIVE 1 with a room archive. A, B, C, D are the program's
values: the column's duration, height, offset and descend (sent as command
0 and command 1); the flash's time limit; the star flares' phase at the
start. EVENT is the frame before which something happens, -1 for never:
the player's flag 0x10000000 goes up (flash), the ribbons' stop is sent
(ribbon). Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS a ACTION p KINDS x EXTRA
with IDS the live tasks' callback ids in slot order, SOUNDS the table sounds
of that frame, ACTION the owner's action byte, KINDS the live particles'
states in task and record order (0 for particles without one), and EXTRA
what the program shows besides: the burst's state and timer, the column's
height, the flash's task variables 0 and 1, the fan sweep's live trail
points, the star flares' phase; then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_timeline import FLOOR, World, run, s16, tdiv  # noqa: E402


class SkyWorld(World):
    """The runtime with particle draws (after each task's draw its live
    records are drawn, each with its own age) and the owner's action byte
    at 4 once a process that held it ends."""

    def step_script(self):
        World.step_script(self)
        if self.ended and self.link:
            self.action = 4  # the owner is let go

    def draw_tasks(self):
        for t in self.tasks:
            if t is None:
                continue
            self.age = t["age"]
            self.program["callbacks"][t["cb"]](self, t, "draw")
            pdraw = self.program.get("pdraw")
            if pdraw is None:
                continue
            for e in t["list"]:
                if e is not None:
                    self.age = e[1]
                    pdraw(self, t, e[0])


def draws(w, n):
    for _ in range(n):
        w.rand()


def spawn(w, t, record, n):
    """A particle taken from the task's list, its n random draws made only
    when a record was free."""
    if not w.has_free(t):
        return None
    draws(w, n)
    return w.take(t, record)


def table_sounds(w, first, second):
    if w.archive:
        w.sounds += [first, second]


# ---- Ember burst

def burst(w, t, mode):
    if mode == "create":
        t["state"], t["timer"] = 0, 0
        return 40
    if mode == "draw":
        return 0
    t["timer"] += 1
    if t["state"] == 0:
        if t["timer"] == 16:
            t["state"], t["timer"] = 1, 0
        return 0
    if t["state"] == 1:
        if t["timer"] < 25:
            spawn(w, t, {"state": 1, "timer": 0}, 7)
        if t["timer"] & 1:
            spawn(w, t, {"state": 0, "timer": 0}, 6)
        else:
            spawn(w, t, {"state": 2, "timer": 0}, 3)
        if t["timer"] >= 32:
            t["state"], t["timer"] = 2, 0
        return 0
    return 1 if t["timer"] > 23 else 0


def ember_particle(puff_life):
    def step(w, t, p):
        p["timer"] += 1
        if p["state"] == 0:
            return p["timer"] > 15
        if p["state"] == 1:
            return p["timer"] > 23
        return p["timer"] > puff_life
    return step


# ---- Ember fountain and spiral

def fountain(w, t, mode):
    if mode == "create":
        t["timer"] = 0
        return 40
    if mode == "draw":
        return 0
    t["timer"] += 1
    if t["timer"] < 134:
        spawn(w, t, {"state": 1, "timer": 0}, 7)
        if t["timer"] & 1:
            spawn(w, t, {"state": 0, "timer": 0}, 6)
        if t["timer"] % 4 == 0:
            spawn(w, t, {"state": 2, "timer": 0}, 3)
    return 1 if t["timer"] > 140 else 0


def spiral(w, t, mode):
    if mode == "create":
        t["timer"] = 0
        table_sounds(w, 1517, 1518)
        w.launch()
        return 40
    if mode == "draw":
        return 0
    t["timer"] += 1
    if t["timer"] < 25:
        spawn(w, t, {"state": 1, "timer": 0}, 5)
        if t["timer"] & 1:
            spawn(w, t, {"state": 0, "timer": 0}, 6)
        spawn(w, t, {"state": 2, "timer": 0}, 3)
    if w.near:
        w.try_hit(25)
    return 0 if t["timer"] < 24 else 2


# ---- Rising column

def column(w, t, mode):
    if mode == "create":
        t["timer"], t["y"] = 0, None
        return 32
    if mode == "draw":
        return 0
    duration, height, offset, descend = w.values
    d = max(duration, 1)
    t["timer"] += 1
    base = FLOOR - s16(offset)
    travel = tdiv(height * t["timer"], d)
    t["y"] = s16(base - travel if descend != 0 else base - height + travel)
    if t["timer"] <= d:
        if t["timer"] % 4 == 0:
            spawn(w, t, {"state": 0, "timer": 0}, 0)
        spawn(w, t, {"state": 1, "timer": 0}, 5)
    return 1 if t["timer"] > d + 7 else 0


def column_particle(w, t, p):
    p["timer"] += 1
    return p["timer"] > (15 if p["state"] == 0 else 23)


# ---- Flash

def gate(w, t, mode):
    if mode == "create":
        w.vars[0] = w.vars[1] = 0
        w.flag = False
        return 0
    if mode == "draw":
        return 0
    if w.flag:
        w.vars[0] = w.vars[1] = 1
        return 1
    if w.age < w.values[0]:
        return 0
    w.vars[0], w.vars[1] = 1, 0
    return 1


def flash_burst(w, t, mode):
    if mode == "create":
        return 16
    if mode == "draw":
        return 0
    if w.vars[1] == 0:
        return 1
    if w.age == 2:
        table_sounds(w, 1511, 1512)
    if w.age == 3:
        for _ in range(3):
            if spawn(w, t, {"state": 1, "timer": 0}, 3) is None:
                break
    if w.age <= 4:
        for _ in range(2):
            if spawn(w, t, {"state": 0, "timer": 0}, 7) is None:
                break
    return 0 if w.age < 8 else 2


def flash_particle(w, t, p):
    p["timer"] += 1
    return p["timer"] > 23


def cross_flash(w, t, mode):
    if mode == "create":
        return 40
    if mode == "draw":
        return 0
    if w.vars[1] == 0:
        return 1
    if w.age in (2, 8):
        spawn(w, t, {"state": 0, "timer": 0}, 0)
        for _ in range(4):
            if spawn(w, t, {"state": 1, "timer": 0}, 3) is None:
                break
    return 0 if w.age < 8 else 2


def cross_particle(w, t, p):
    p["timer"] += 1
    return p["timer"] >= (32 if p["state"] == 0 else 40)


# ---- Fan sweep and spiral drop

def fan_sweep(w, t, mode):
    if mode == "create":
        w.rand()  # the sweep's angle
        t["trail"] = [None] * 18
        return 24
    if mode == "draw":
        return 0
    if w.age & 1 and w.age < 32:
        spawn(w, t, {"state": 0, "timer": 0}, 0)
    if w.age >= 70:
        return 1
    age = w.age
    for k, e in enumerate(t["trail"]):
        if e is None:
            continue
        w.age = e[1]
        draws(w, 3)
        if w.age > 17:
            t["trail"][k] = None
        else:
            e[1] += 1
    w.age = age
    w.pool = t
    return 0


def spiral_drop(w, t, mode):
    if mode == "create":
        w.rand()  # the drop's angle
        return 24
    if mode == "draw":
        return 0
    if w.age <= 50:
        spawn(w, t, {"state": 0}, 1)
        w.rand()  # the next angle
    return 1 if w.age > 73 else 0


def fan_particle(w, t, p):
    if t["cb"] == 1:
        return w.age > 23
    p["timer"] += 1
    if w.rand() & 7 == 0 and w.pool is not None:
        trail = w.pool["trail"]
        for k, e in enumerate(trail):
            if e is None:
                trail[k] = [{}, 0]
                break
    return w.age > 35


def fan_draw(w, t, p):
    if t["cb"] != 0:
        return
    if p["state"] in (0, 1) and p["timer"] > 11:
        p["state"], p["timer"] = p["state"] + 1, 0


# ---- Shake sweep and arcing sparks

def shake_sweep(w, t, mode):
    if mode == "create":
        w.rand()  # the sweep's angle
        table_sounds(w, 1519, 1520)
        w.launch()
        return 24
    if mode == "draw":
        return 0
    if w.age <= 36 and w.age % 6 == 0:
        spawn(w, t, {"state": 0}, 0)
        w.rand()  # the next blade's angle
    if w.age == 44:
        w.try_hit(25)
    return 1 if w.age >= 64 else 0


def arcing(w, t, mode):
    if mode == "create":
        return 12
    if mode == "draw":
        return 0
    if w.age & 1 and w.age < 40:
        spawn(w, t, {"state": 0}, 3)
    return 1 if w.age >= 70 else 0


def shake_particle(w, t, p):
    if t["cb"] == 1:
        return w.age > 23
    if p["state"] == 0:
        if w.age & 1:
            spawn(w, t, {"state": 1}, 0)
        return w.age > 23
    return w.age > 3


# ---- Shake burst and star flares

def star_flare(w, t, mode):
    if mode == "create":
        w.values[0] += 1365
        return 0
    if mode == "step":
        return 1 if w.age > 7 else 0
    return 0


def shake_burst(w, t, mode):
    if mode == "create":
        w.launch()
        table_sounds(w, 1521, 1522)
        return 20
    if mode == "draw":
        return 0
    if w.age <= 20:
        spawn(w, t, {"state": 0}, 3)
    if w.age == 40:
        w.try_hit(25)
    return 1 if w.age > 52 else 0


def shake_burst_particle(w, t, p):
    draws(w, 3)
    return w.age >= 32


# ---- Twin ribbon

def ribbon(w, t, mode):
    if mode == "create":
        t["timer"] = 0
        return 16
    if mode == "draw":
        return 0
    t["timer"] += 1
    if w.stop:
        return 2
    spawn(w, t, {"state": 0, "age": 0}, 0)
    return 0


def pulse(w, t, p):
    p["age"] += 1
    draws(w, 3)
    return p["age"] > 5


def alive_trail(w):
    return sum(1 for t in w.tasks if t is not None and t["cb"] == 0 for e in t["trail"] if e is not None)


PROGRAMS = {
    "burst": {"script": [(1, 6, 86), (4, 8, 0), (2, 0, 0), (0, 0, 0)], "callbacks": [burst],
              "particle": ember_particle(15),
              "extra": lambda w: ",".join("%d,%d" % (t["state"], t["timer"]) for t in w.tasks if t) or "-"},
    "fountain": {"script": [(1, 6, 88), (2, 0, 0), (4, 141, 0), (5, 0, 0), (2, 1, 0), (0, 0, 0)],
                 "callbacks": [fountain, spiral], "particle": ember_particle(23), "extra": lambda w: "-"},
    "column": {"script": [(1, 6, 87), (4, 8, 0), (2, 0, 0), (0, 0, 0)], "callbacks": [column],
               "particle": column_particle,
               "extra": lambda w: ",".join(str(t["y"]) for t in w.tasks if t and t["y"] is not None) or "-"},
    "flash": {"script": [(1, 6, 89), (1, 1, 0), (2, 2, 0), (4, 0, 1), (2, 0, 0), (2, 1, 0), (0, 0, 0)],
              "callbacks": [flash_burst, cross_flash, gate],
              "particle": lambda w, t, p: (flash_particle if t["cb"] == 0 else cross_particle)(w, t, p),
              "extra": lambda w: "%d,%d" % (w.vars[0], w.vars[1])},
    "fan": {"script": [(1, 6, 9), (2, 0, 0), (4, 3, 0), (2, 1, 0), (0, 0, 0)], "callbacks": [fan_sweep, spiral_drop],
            "particle": fan_particle, "pdraw": fan_draw, "extra": lambda w: str(alive_trail(w))},
    "shake": {"script": [(5, 0, 0), (1, 6, 84), (2, 0, 0), (4, 4, 0), (2, 1, 0), (0, 0, 0)],
              "callbacks": [shake_sweep, arcing], "particle": shake_particle, "extra": lambda w: "-"},
    "shakeburst": {"script": [(5, 0, 0), (1, 6, 85), (2, 0, 0), (4, 5, 0), (2, 0, 0), (4, 5, 0), (2, 0, 0),
                              (2, 1, 0), (0, 0, 0)],
                   "callbacks": [star_flare, shake_burst],
                   "particle": lambda w, t, p: shake_burst_particle(w, t, p),
                   "extra": lambda w: str(s32(w.values[0]))},
    "ribbon": {"script": [(1, 6, 90), (2, 0, 0), (0, 0, 0)], "callbacks": [ribbon], "particle": pulse,
               "extra": lambda w: "-"},
}


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def line(w, f):
    kinds = " ".join(str(r["state"]) for r in w.records())
    return "f %d t %s h %d c %d s %s a %d p %s x %s" % (
        f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(), w.action, kinds, w.program["extra"](w))


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        name = parts[0]
        seed, near, archive, frames, a, b, c, d, event = (int(v) for v in parts[1:10])
        w = SkyWorld(PROGRAMS[name], seed, archive)
        w.near, w.values, w.flag, w.stop, w.pool = near, [a, b, c, d], False, 0, None

        def before(world, f):
            if f == event:
                if name == "flash":
                    world.flag = True
                elif name == "ribbon":
                    world.stop = 1

        for text in run(w, frames, before, line):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
