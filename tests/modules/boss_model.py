"""Frame-by-frame timelines of room 404's sinking drop and debris burst and
room 349's flare ring, in plain integers, written from the programs'
description alone on the task runtime of module_timeline.py (with the
particles' draws, which draw random numbers here); it reads the geometry
unit's sine table and the rotation builder of the room library's models.

Reads one run per line on standard input:
  PROGRAM SEED ARCHIVE PX PZ A B C D E FRAMES
PROGRAM is sink or debris (room 404) or flare (room 349).
- sink: A the drop's speed (the script argument), B the half width of the
  square floor polygon about the origin.
- debris: A B C D E unused.
- flare: the ring's sends in this order: command 1 (A, 0, B), command 0 (C),
  command 2 (D, E): centre (A, B), period C, radius D, last frame E.
The player stands at (PX, PZ). Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s - p PARTICLES
with PARTICLES kind:x:y:z of each live particle; then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES. The
programs' sounds are all played at the owner, which the lines leave out.

The world is the attack tests': joint k at (1200 + 10k, -300 - 20k,
-2400 + 15k) turned by nothing, so joint 0 looks along -z (angles 0, 2048,
0); the floor at -64; the owner's model position is joint 0.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402  (the sine table and the YXZ rotation)
from module_timeline import FLOOR, World, joint, run, s16, tdiv  # noqa: E402

geo.load_tables()
rsin, rcos = geo.rsin, geo.rcos

LOOK = (0, 2048, 0)
HIT_RADIUS = 110

SINK_SCRIPT = [(5, 0, 0), (1, 6, 48), (4, 24, 0), (2, 0, 0), (0, 0, 0)]
DEBRIS_SCRIPT = [(1, 6, 49), (2, 0, 0), (0, 0, 0)]
FLARE_SCRIPT = [(5, 0, 0), (1, 6, 37), (4, 62, 0), (1, 0, 1), (2, 0, 0), (0, 0, 0)]


def part(kind, x, y, z, vx=0, vy=0, vz=0, size=0, spin=0):
    return {"kind": kind, "x": s16(x), "y": s16(y), "z": s16(z), "vx": s16(vx), "vy": s16(vy), "vz": s16(vz),
            "size": s16(size), "spin": s16(spin), "timer": 0}


def move(p):
    p["x"], p["y"], p["z"] = s16(p["x"] + p["vx"]), s16(p["y"] + p["vy"]), s16(p["z"] + p["vz"])


def damp(p, num, den):
    p["vx"], p["vz"] = s16(tdiv(p["vx"] * num, den)), s16(tdiv(p["vz"] * num, den))


def on_floor(w, x, z):
    """Inside the square floor polygon: the even-odd test counts its low
    edges in and its high edges out."""
    h = w.half
    return -h <= x < h and -h <= z < h


# ---- Room 404: the sinking drop

def sink_task(w, t, mode):
    if mode == "create":
        w.launch()
        return 55
    if mode != "step":
        return 0
    if w.age == 1:
        p = joint(3, 0, 0, -30)
        v = geo.apply(geo.rot_yxz(LOOK), [0, 0, s16(w.speed)])
        w.take(t, part(0, p[0], p[1], p[2], v[0], v[1], v[2]))
    return 0 if w.age <= 1 else 2


def shed_splash(w, t, d):
    if not w.has_free(t):
        return
    vx = (w.rand() & 31) - 16
    vz = (w.rand() & 31) - 16
    w.take(t, part(2, d["x"], d["y"], d["z"], vx, 0, vz))


def sink_particle(w, t, d):
    k = d["kind"]
    if k == 0:
        d["timer"] += 1
        move(d)
        d["x"] = s16(d["x"] + (w.rand() & 15) - 8)
        d["y"] = s16(d["y"] + 64)
        d["z"] = s16(d["z"] + (w.rand() & 15) - 8)
        if not on_floor(w, d["x"], d["z"]):
            return True
        if d["y"] >= FLOOR - 16:
            d["vx"], d["vz"], d["vy"] = s16(d["vx"] * 2), s16(d["vz"] * 2), 0
            d["y"] = FLOOR - 16
            d["kind"] = 1
        if d["timer"] & 1:
            shed_splash(w, t, d)
        if d["y"] >= FLOOR - 514 and w.within((d["x"], d["y"], d["z"]), HIT_RADIUS):
            w.try_hit(61)
        return False
    if k == 1:
        d["timer"] += 1
        move(d)
        d["x"] = s16(d["x"] + (w.rand() & 31) - 16)
        d["z"] = s16(d["z"] + (w.rand() & 31) - 16)
        if d["timer"] & 1:
            shed_splash(w, t, d)
        if w.within((d["x"], d["y"], d["z"]), HIT_RADIUS):
            w.try_hit(25)
        return not on_floor(w, d["x"], d["z"]) or d["timer"] >= 32
    if k == 2:
        move(d)
        damp(d, 127, 128)
        d["vy"] = s16(d["vy"] - 1 if d["y"] < FLOOR else 1 - d["vy"])
        d["timer"] += 1
        if d["timer"] > 15:
            d["kind"], d["timer"], d["y"] = 4, 0, FLOOR
        return False
    if k == 3:
        move(d)
        damp(d, 511, 512)
        d["vy"] = s16(d["vy"] - 3 if d["y"] < FLOOR else 3 - d["vy"])
        d["timer"] += 1
        return d["timer"] > 11
    d["timer"] += 1
    if w.within((d["x"], d["y"], d["z"]), HIT_RADIUS):
        w.try_hit(25)
    if d["timer"] & 1 and (w.rand() & 15) == 0 and w.has_free(t):
        x = d["x"] + (w.rand() & 127) - 64
        y = d["y"] - (w.rand() & 63)
        z = d["z"] + (w.rand() & 127) - 64
        vx = (w.rand() & 31) - 16
        vy = -(w.rand() & 7)
        vz = (w.rand() & 31) - 16
        w.take(t, part(3, x, y, z, vx, vy, vz))
    return d["timer"] > 45


def sink_draw(w, t, d):
    # Kinds 0 and 1 and the puddles draw a star fan by chance.
    if d["kind"] in (0, 1, 4):
        w.rand()


# ---- Room 404: the debris burst

def debris_task(w, t, mode):
    if mode == "create":
        t["at"] = joint(0, 0, 0, 700)
        return 32
    if mode != "step":
        return 0
    if w.age <= 4:
        x, y, z = t["at"]
        for _ in range(6):
            if not w.has_free(t):
                break
            vx = w.rand() % 50 - 25
            vy = -(w.rand() % 39)
            vz = w.rand() % 50 - 25
            w.take(t, part(1, x, y, z, vx, vy, vz))
        for _ in range(2):
            if not w.has_free(t):
                break
            vx = w.rand() % 80 - 40
            vy = -(w.rand() % 80)
            vz = w.rand() % 80 - 40
            w.take(t, part(0, x, y, z, vx, vy, vz))
    return 0 if w.age <= 1 else 2


def debris_particle(w, t, p):
    move(p)
    if p["kind"] == 0:
        damp(p, 255, 256)
        p["vy"] = s16(p["vy"] + 1 if p["y"] < FLOOR else tdiv(-p["vy"] - 1, 4))
        p["timer"] += 1
        p["x"] = s16(p["x"] + tdiv(rcos(512 * p["timer"]), 512))
        p["z"] = s16(p["z"] + tdiv(rsin(512 * p["timer"]), 512))
        return p["timer"] >= 64
    damp(p, 127, 128)
    p["vy"] = s16(p["vy"] + 2 if p["y"] < FLOOR else -p["vy"] - 2)
    p["timer"] += 1
    return p["timer"] >= 32


# ---- Room 349: the flare ring

def period_of(w):
    return max(w.period, 2)


def ring_spark(w, t, kind):
    if not w.has_free(t):
        return
    ph = w.rand()
    d = tdiv(w.radius * (w.rand() & 255), 256)
    x = t["x"] + tdiv(rcos(ph) * d, 4096)
    y = t["y"] - (w.rand() & 31)
    z = t["z"] + tdiv(rsin(ph) * d, 4096)
    spin = w.rand()
    width = 32 if kind == 0 else 24
    vx = w.rand() % width - width // 2
    vy = -(w.rand() % width)
    vz = w.rand() % width - width // 2
    w.take(t, part(kind, x, y, z, vx, vy, vz, 0, spin))


def flare_task(w, t, mode):
    if mode == "create":
        t["x"], t["y"], t["z"] = w.cx, FLOOR, w.cz
        return 70
    if mode == "draw":
        w.rand()  # the glows' intensity
        return 0
    age = w.age
    if age <= w.last:
        period = period_of(w)
        if age % period == 0:
            ring_spark(w, t, 0)
        if age % period == period // 2:
            ring_spark(w, t, 1)
    if age & 1 == 0 and w.rand() & 1 == 0 and w.has_free(t):
        o = joint(0)
        x = o[0] + (w.rand() & 511) - 256
        y = o[1] + w.rand() % 800 - 400
        z = o[2] + (w.rand() & 511) - 256
        size = (w.rand() & 511) + 682
        spin = w.rand()
        vx = w.rand() % 24 - 12
        vy = -(w.rand() % 24)
        vz = w.rand() % 24 - 12
        w.take(t, part(2, x, y, z, vx, vy, vz, size, spin))
    return 0 if age < 16 else 2


def flare_particle(w, t, s):
    s["timer"] += 1
    move(s)
    damp(s, 63, 64)
    if s["kind"] == 2:
        if s["y"] >= FLOOR:
            s["vy"] = s16(-s["vy"])
        for key in ("x", "y", "z"):
            s[key] = s16(s[key] + (w.rand() & 7) - 3)
        s["spin"] = s16(s["spin"] + 8)
        return s["timer"] > 7
    rising = s["kind"] == 0
    pull = 1 if rising else 2
    s["vy"] = s16(s["vy"] - pull if s["y"] < FLOOR else pull - s["vy"])
    mask, centre = (15, 7) if rising else (7, 3)
    for key in ("vx", "vy", "vz"):
        s[key] = s16(s[key] + (w.rand() & mask) - centre)
    return s["timer"] >= (48 if rising else 32)


PROGRAMS = {
    "sink": {"script": SINK_SCRIPT, "callbacks": {0: sink_task}, "particle": sink_particle,
             "draw_particle": sink_draw},
    "debris": {"script": DEBRIS_SCRIPT, "callbacks": {0: debris_task}, "particle": debris_particle},
    "flare": {"script": FLARE_SCRIPT, "callbacks": {0: flare_task}, "particle": flare_particle},
}


def line(w, f):
    parts = ["%d:%d:%d:%d" % (r["kind"], r["x"], r["y"], r["z"]) for r in w.records()]
    return "f %d t %s h %d c %d s - p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, " ".join(parts))


def main():
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        name = words[0]
        seed, archive, px, pz, a, b, c, d, e, frames = (int(v) for v in words[1:11])
        w = World(PROGRAMS[name], seed, archive, (px, pz))
        w.speed, w.half = a, b
        # The ring's setter: command 1 sets the centre and the period (its
        # first value), command 0 the period, command 2 radius and last frame.
        w.cx, w.cz = s16(a), s16(b)
        w.period = max(c, 2)
        w.radius, w.last = d, e
        for text in run(w, frames, lambda world, f: None, line):
            print(text)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
