"""Frame-by-frame timelines of the theater rooms' attack programs (rooms 5
and 23), in plain integers.

Written from the programs' description alone, on the task runtime of
module_timeline.py (a full particle list takes nothing and draws no random
number).

Reads one run per line on standard input:
  PROGRAM SEED SEND NEAR ARCHIVE FRAMES
(PROGRAM m005 or m023; SEND the frame before which the room script sends
command 1, -1 for never; NEAR 1 when the player stands inside the beacons'
band, 0 when far away; ARCHIVE 1 with a room archive) and writes, for each
frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS w WORDS p KINDS
with IDS the live tasks' callback ids in slot order, SOUNDS the table sounds
sent that frame, WORDS the record words the room script reads (2-4 and 6-8
in room 5, 0-2 in room 23), and KINDS the live particles in task and record
order as kind:x:y:z (room 5: a spark's phase and position, 9 and a drift
ray's angles; room 23: 0 and a ray's angles, 1 and a pulse's position);
then
  end F
with the frame the process ended in (its line shows the owner let go), -1
when it ran on past FRAMES.

The world is the attack tests': an owner whose joint k lies at
(1200 + 10k, -300 - 20k, -2400 + 15k), turned by nothing. The sine table
comes from the actor classes' model.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402  (the sine table)
from module_timeline import World, joint, run, s16, tdiv  # noqa: E402

geo.load_tables()

OWNER = joint(0)

M005_SCRIPT = [(5, 0, 0), (1, 6, 32), (1, 0, 0), (2, 0, 0), (4, 0, 1), (4, 11, 0), (2, 1, 0), (4, 35, 0),
               (2, 2, 0), (0, 0, 0)]
M023_SCRIPT = [(5, 0, 0), (1, 6, 33), (1, 1, 4), (1, 0, 0), (2, 0, 0), (1, 0, 1), (2, 0, 0), (4, 12, 0),
               (1, 1, 2), (1, 0, 0), (2, 1, 0), (1, 0, 1), (2, 1, 0), (4, 38, 0), (1, 1, 1), (1, 0, 0),
               (2, 2, 0), (1, 0, 1), (2, 2, 0), (1, 1, 0), (0, 0, 0)]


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
        angle = s16(w.rand())
        y = s16(OWNER[1] - 256 + (w.rand() & 511))
        radius = 256 + (w.rand() & 255)
        w.take(t, {"kind": 0, "counter": 0, "angle": angle, "radius": radius, "x": 0, "y": y, "z": 0})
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
        ax, ay = (w.rand() & 1023) - 512, (w.rand() & 1023) - 512
        vx, vy = (w.rand() & 7) - 3, (w.rand() & 7) - 3
        w.take(t, {"kind": 9, "x": ax, "y": ay, "z": 0, "v": (vx, vy, 0)})
    result = 0
    t["counter"] += 1
    if t["phase"] == 0:
        if t["counter"] >= 5:
            t["phase"], t["counter"] = 1, 0
    elif t["counter"] > 7:
        result = 2
    if w.near:
        w.try_hit(17)
    return result


def drift(p, times):
    for k, axis in enumerate(("x", "y", "z")):
        p[axis] = s16(p[axis] + times * p["v"][k])


def blend(a, b, wa, wb):
    """(a x wa + b x wb) / 4096 as the geometry unit forms it: each product
    shifted down by 12 on its own, the sum held to 16 bits."""
    return max(-32768, min(32767, ((a * wa) >> 12) + ((b * wb) >> 12)))


def m005_particle(w, t, p):
    if p["kind"] == 9:
        drift(p, 1)
        return w.age >= 5
    if p["kind"] == 0:
        p["y"] = s16(p["y"] + tdiv(geo.rsin(w.age * 64), 512))
        p["x"] = s16(tdiv(p["radius"] * geo.rcos(p["angle"]), 4096) + w.words[2])
        p["z"] = s16(tdiv(p["radius"] * geo.rsin(p["angle"]), 4096) + w.words[4])
        p["angle"] = s16(p["angle"] + 24)
        if w.vars[0] == 1:
            p["kind"] = 1
        return False
    p["counter"] += 1
    c = 128 * p["counter"]
    for k, axis in enumerate(("x", "y", "z")):
        p[axis] = blend(p[axis], w.words[6 + k], 4096 - c, c)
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
        at, kind = ((w.rand() & 2047) - 1024, s16(w.rand()), 0), 0
    else:
        at, kind = OWNER, 1
    v = tuple(w.rand() % 70 - 35 for _ in range(3))
    w.take(t, {"kind": kind, "x": at[0], "y": at[1], "z": at[2], "v": v})
    return 0


def picked_joint(w):
    return 8 if w.vars[0] == 0 else 16


def m023_glow(w, t, mode):
    if mode == "create":
        if w.vars[0] == 0:
            # 1454 plays at the owner, not from the table: the line leaves it out.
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
    if w.near and t["flag"] and w.try_hit(17):
        t["flag"] = 0
    return result


def m023_particle(w, t, p):
    drift(p, 2 if p["kind"] == 0 else 1)
    return w.age >= (3 if p["kind"] == 0 else 7)


def with_joint(create):
    def callback(w, t, mode):
        if mode == "create":
            t["joint"] = picked_joint(w)
        return create(w, t, mode)
    return callback


PROGRAMS = {
    "m005": {"script": M005_SCRIPT, "callbacks": [m005_orbiter, m005_flare, m005_beacon], "particle": m005_particle},
    "m023": {"script": M023_SCRIPT, "callbacks": [with_joint(m023_scatter), m023_glow, m023_beacon],
             "particle": m023_particle},
}


def line(w, f):
    words = w.words[2:5] + w.words[6:9] if w.name == "m005" else w.words[0:3]
    return "f %d t %s h %d c %d s %s w %s p %s" % (
        f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(), ",".join(str(v) for v in words),
        " ".join("%d:%d:%d:%d" % (r["kind"], r["x"], r["y"], r["z"]) for r in w.records()))


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        name = parts[0]
        seed, send, near, archive, frames = (int(v) for v in parts[1:6])
        w = World(PROGRAMS[name], seed, archive)
        w.name, w.near = name, near

        def before(world, f):
            if f == send:
                world.vars[0] = 1  # command 1 of the initialize setter

        for text in run(w, frames, before, line):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
