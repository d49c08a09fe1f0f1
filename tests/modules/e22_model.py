"""Frame-by-frame timelines of event scene E22's six programs, in plain
integers, written from the programs' description alone on the task runtime
of module_timeline.py.

Reads one run per line on standard input:
  PROGRAM SEED ARCHIVE FRAMES NEAR MOVE LAND
PROGRAM is swirl (the swirl bolt), linkA, linkB, drift (the ember drift),
column (the ember column) or ring (the ring burst and its gate). NEAR 1 when
the player stands within the swirl bolt's radius when its quake tests, else
0. MOVE is unused by the model (the frame the test moves the player; NEAR
already tells where it ends up). LAND is the frame before which the test
raises the player's touch-attack flag, -1 for never. Writes, for each frame
the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS a ACTION st STUN k SHAKE p KINDS
with SOUNDS the sounds sent straight to the scene archive, ACTION the
owner's action byte, STUN 1 while the player is stunned, SHAKE 1 when a
step of the screen shake ran in the frame ("-" for none) and KINDS the live
particles in task and record order, each as its task id and kind; then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_timeline import World, run  # noqa: E402

SWIRL_SCRIPT = [(5, 0, 0), (1, 6, 77), (4, 32, 0), (2, 0, 0), (4, 14, 0), (2, 1, 0), (4, 50, 0), (2, 2, 0),
                (4, 40, 0), (2, 3, 0), (0, 0, 0)]
LINK_A_SCRIPT = [(1, 6, 64), (1, 0, 0), (2, 1, 0), (4, 17, 0), (1, 0, 1), (2, 1, 0), (0, 0, 0)]
LINK_B_SCRIPT = [(1, 6, 78), (1, 0, 1), (2, 1, 0), (4, 17, 0), (1, 0, 0), (2, 1, 0), (0, 0, 0)]
DRIFT_SCRIPT = [(5, 0, 0), (1, 6, 65), (4, 20, 0), (2, 0, 0), (0, 0, 0)]
COLUMN_SCRIPT = [(5, 0, 0), (1, 6, 66), (4, 20, 0), (2, 0, 0), (0, 0, 0)]
RING_SCRIPT = [(1, 6, 80), (1, 1, 0), (2, 2, 0), (4, 1, 1), (2, 0, 0), (0, 0, 0)]


class E22World(World):
    """The runtime of module_timeline.py; an owner held to the end is let go
    with its action byte at 4 (finished)."""

    def step_script(self):
        link = self.link
        World.step_script(self)
        if self.ended and link:
            self.action = 4


def spawn(w, t, kind, draws, **fields):
    """A particle of `kind` with `draws` random values, when the list has room."""
    if not w.has_free(t):
        return False
    for _ in range(draws):
        w.rand()
    p = {"kind": kind, "timer": 0}
    p.update(fields)
    w.take(t, p)
    return True


def halt(w):
    w.stunned = True


def release(w):
    w.stunned = False


# ---- The swirl bolt: four stages on one timeline.

def swirl_ring(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0)
        w.sound(1494)
        w.sound(1495)
        return 40
    if mode != "step":
        return 0
    t["timer"] += 1
    if t["state"] == 0:
        if t["timer"] <= 8:
            for _ in range(4):
                spawn(w, t, "G", 7)  # offset (3), radius, heading (3)
        if t["timer"] == 30:
            t["state"], t["timer"] = 1, 0
            for _ in range(8):
                spawn(w, t, "R", 3)
        return 0
    return 1 if t["timer"] >= 20 else 0


def twist(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0)
        return 24
    if mode != "step":
        return 0
    if t["state"] == 0:
        if t["timer"] + 1 > 15:
            t["state"], t["timer"] = 1, 0
        else:
            t["timer"] += 1
        return 0
    if t["state"] == 1:
        t["timer"] += 1
        spawn(w, t, "T", 2)
        if t["timer"] > 15:
            t["state"], t["timer"] = 2, 0
        return 0
    return 2


def sweep(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0)
        w.launch()
        return 32
    if mode != "step":
        return 0
    t["timer"] += 1
    if t["state"] == 0:
        spawn(w, t, "T", 2)
        if t["timer"] > 15:
            t["state"], t["timer"] = 1, 0
            w.sound(1496)
            w.sound(1497)
        return 0
    halt(w)
    if t["timer"] <= 8:
        w.shake = 1
    if t["timer"] <= 12:
        spawn(w, t, "C", 2)
    if 4 <= t["timer"] <= 8:
        for _ in range(2):
            spawn(w, t, "S", 3)
    if t["timer"] > 23:
        release(w)
        return 1
    return 0


def quake(w, t, mode):
    if mode == "create":
        t.update(timer=0)
        w.sound(1498)
        return 32
    if mode != "step":
        return 0
    t["timer"] += 1
    if t["timer"] == 6 and w.near:
        w.try_hit(33)
    if t["timer"] <= 6:
        for _ in range(4):
            spawn(w, t, "D", 4)
    return 1 if t["timer"] >= 40 else 0


# ---- The link beams.

def link_beam(w, t, mode):
    if mode == "create":
        t.update(timer=0)
        return 8
    if mode != "step":
        return 0
    t["timer"] += 1
    if t["timer"] <= 32:
        spawn(w, t, "L", 0)
    return 0 if t["timer"] < 32 else 2


# ---- The ember drift.

def drift(w, t, mode):
    if mode == "create":
        t.update(state=0, timer=0)
        w.launch()
        return 40
    if mode != "step":
        return 0
    if t["state"] == 0 or (t["state"] == 1 and t["timer"] <= 23):
        halt(w)
    t["timer"] += 1
    if t["state"] == 0:
        if t["timer"] > 15:
            t["state"], t["timer"] = 1, 0
        return 0
    if t["state"] == 1:
        spawn(w, t, "K", 3)
        if t["timer"] % 2 == 1:
            spawn(w, t, "E", 6)
        if t["timer"] % 6 == 0:
            spawn(w, t, "O", 0)
        if t["timer"] == 24:
            release(w)
        if t["timer"] == 25:
            w.try_hit(25)
        if t["timer"] >= 32:
            t["state"], t["timer"] = 2, 0
        return 0
    return 1 if t["timer"] > 23 else 0


# ---- The ember column.

def column(w, t, mode):
    if mode == "create":
        w.launch()
        return 60
    if mode != "step":
        return 0
    age = w.age
    if age < 28:
        halt(w)
    if age <= 16:
        for _ in range(2):
            spawn(w, t, "W", 3)
    if age <= 32:
        spawn(w, t, "G", 3)
        if age % 2 == 1:
            spawn(w, t, "F", 3)
        if age == 28:
            release(w)
        if age == 29:
            w.try_hit(25)
    return 0 if age < 32 else 2


# ---- The player gate and the ring burst.

def gate(w, t, mode):
    if mode == "create":
        w.vars[1] = w.vars[2] = 0
        w.landed = False
        return 0
    if mode != "step":
        return 0
    if w.landed:
        w.vars[1] = w.vars[2] = 1
        return 1
    if w.age < 100:
        return 0
    w.vars[1], w.vars[2] = 1, 0
    return 1


def ring_burst(w, t, mode):
    if mode == "create":
        return 24
    if mode != "step":
        return 0
    if w.vars[2] == 0:
        return 1
    if w.age <= 2:
        for _ in range(2):
            spawn(w, t, "K", 3)
        for _ in range(5):
            spawn(w, t, "Q", 4)
        for _ in range(5):
            spawn(w, t, "B", 4)
    return 1 if w.age > 27 else 0


LIFE = { "R": 11, "T": None, "C": None, "S": 15, "D": None, "L": 7, "K": 23, "E": 15, "O": 23,
        "W": 31, "F": 7, "Q": 23, "B": 7}


def particle(w, t, p):
    p["timer"] += 1
    k = p["kind"]
    if k == "T":
        return p["timer"] >= 32
    if k == "C":
        return False  # nothing sets the cracks' stop flag
    if k == "D":
        return p["timer"] >= 32
    if k == "G":
        # the swirl ring's converging glows and the column's glows
        return p["timer"] > (15 if w.program is PROGRAMS["column"] else 23)
    if k == "K" and w.program is PROGRAMS["ring"]:
        return p["timer"] > 15
    return p["timer"] > LIFE[k]


PROGRAMS = {
    "swirl": {"script": SWIRL_SCRIPT, "callbacks": [swirl_ring, twist, sweep, quake], "particle": particle},
    "linkA": {"script": LINK_A_SCRIPT, "callbacks": [None, link_beam], "particle": particle},
    "linkB": {"script": LINK_B_SCRIPT, "callbacks": [None, link_beam], "particle": particle},
    "drift": {"script": DRIFT_SCRIPT, "callbacks": [drift], "particle": particle},
    "column": {"script": COLUMN_SCRIPT, "callbacks": [column], "particle": particle},
    "ring": {"script": RING_SCRIPT, "callbacks": [ring_burst, None, gate], "particle": particle},
}

# The kinds as the C++ records number them, by program.
NUMBER = {"G": 1, "R": 0, "T": 0, "C": 1, "S": 2, "D": 0, "L": 0, "K": 1, "E": 0, "O": 2, "W": 0, "F": 2, "Q": 0,
          "B": 2}


def kinds(w):
    out = []
    for t in w.tasks:
        if t is None:
            continue
        for e in t["list"]:
            if e is not None:
                out.append("%d%d" % (t["cb"], NUMBER[e[0]["kind"]]))
    return " ".join(out)


def line(w, f):
    return "f %d t %s h %d c %d s %s a %d st %d k %s p %s" % (
        f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(), w.action, 1 if w.stunned else 0,
        "-" if w.shake is None else str(w.shake), kinds(w))


def timeline(program, seed, archive, frames, near, land):
    """One run's lines: PROGRAM's frames with the player inside the swirl
    bolt's radius or not (near) and the touch landing before frame `land`
    (-1: never), then "end F"."""
    w = E22World(PROGRAMS[program], seed, archive)
    w.near, w.stunned, w.landed = near, False, False

    def before(world, f):
        world.shake = None
        if f == land:
            world.landed = True

    return run(w, frames, before, line)


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        seed, archive, frames, near, _move, land = (int(v) for v in parts[1:7])
        for text in timeline(parts[0], seed, archive, frames, near, land):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
