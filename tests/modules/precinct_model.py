"""Frame-by-frame timelines of the precinct room's programs (room 123), in
plain integers, written from the programs' description alone on the task
runtime of module_timeline.py.

Reads one run per line on standard input:
  PROGRAM SEED ARCHIVE NEAR A FRAMES
PROGRAM is joint (the triangle, glow burst, beacon and swirl), pulse (the
pulse rings) or wave; NEAR 1 when the player stands halfway along the
beacon's beam, 0 when far from everything; A the value the initialize
command sends (the waves rise from joint 34 when it is not 0, else from
joint 40). Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS w WORD0 p KINDS
with SOUNDS the table sounds of the frame, WORD0 record word 0 (the glow
burst's brightness) and KINDS the live particles in task and record order:
T0 a triangle, T1:P a runner at outline position P, G:A:R a glow-burst
particle and S:A:R a swirl particle with their angles and radii, R:X:Y:Z a
pulse ring and W:X:Y:Z a wave at their positions; then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from module_timeline import FLOOR, World, joint, run, s16, tdiv  # noqa: E402

# The owner's field position in the attack tests' world (whole units).
OWNER_FIELD = (1200, FLOOR, -2400)

JOINT_SCRIPT = [(5, 0, 0), (1, 6, 43), (2, 0, 0), (2, 1, 0), (4, 34, 0), (2, 2, 0), (2, 3, 0), (0, 0, 0)]
PULSE_SCRIPT = [(5, 0, 0), (1, 6, 58), (4, 16, 0), (2, 0, 0), (0, 0, 0)]
WAVE_SCRIPT = [(1, 6, 59), (4, 16, 0), (2, 0, 0), (0, 0, 0)]


def triangle_emitter(w, t, mode):
    if mode != "step":
        return 16 if mode == "create" else 0
    if w.age % 6 != 0:
        return 0
    if w.age >= 40:
        return 2
    for start in (0, 4096, 8192):
        w.take(t, {"kind": "T1", "counter": 0, "position": start})
    if w.age < 25:
        w.take(t, {"kind": "T0", "counter": 0})
    return 0


def glow_burst(w, t, mode):
    if mode == "create":
        t["brightness"] = 0
        return 16
    if mode == "draw":
        w.words[0] = t["brightness"]
        return 0
    if t["brightness"] <= 127:
        t["brightness"] += 4
    if w.age == 1:
        w.burst(t, {"kind": "G"})
        w.sound(1469)
    return 2 if w.age >= 32 else 0


def beacon(w, t, mode):
    if mode == "create":
        t.update(phase=0, counter=0, flag=1)
        w.launch()
        return 0
    if mode != "step":
        return 0
    result = 0
    t["counter"] += 1
    limit = {0: 8, 1: 32}.get(t["phase"])
    if limit is not None:
        if t["counter"] >= limit:
            t["phase"], t["counter"] = t["phase"] + 1, 0
    elif t["counter"] >= 16:
        result = 1
    if t["flag"] and w.near:
        t["flag"] = 0
        w.try_hit(17)
    return result


def swirl(w, t, mode):
    if mode != "step":
        return 24 if mode == "create" else 0
    w.swirl_speed = 4096 if w.age < 50 else 4096 - tdiv((w.age - 50) * 4096, 30)
    count = 24 if w.age == 1 else (1 if 2 <= w.age < 80 else 0)
    for i in range(count):
        if not w.has_free(t):
            break
        radius = (w.rand() & 63) | 64
        w.take(t, {"kind": "S", "counter": i * 64 // 24 if w.age == 1 else 0, "radius": radius,
                   "angle": s16(w.rand())})
    return 2 if w.age >= 80 else 0


def pulse(w, t, mode):
    if mode == "create":
        w.launch()
        w.sound(1410)
        w.sound(1457)
        return 8
    if mode != "step":
        return 0
    if w.age < 32 and w.age % 6 == 0:
        w.take(t, {"kind": "R", "counter": 0, "at": OWNER_FIELD})
    if w.age == 32:
        w.try_hit(33)
    return 2 if w.age >= 8 else 0


def wave(w, t, mode):
    if mode != "step":
        return 24 if mode == "create" else 0
    if w.age < 32 and w.has_free(t):
        origin = joint(34 if w.a else 40, 0, 0, -110)
        at = [s16(origin[k] + (w.rand() & 255) - 128) for k in range(3)]
        w.take(t, {"kind": "W", "counter": 0, "at": at})
    return 2 if w.age >= 8 else 0


def particle(w, t, p):
    p["counter"] += 1
    if p["kind"] == "T1":
        p["position"] = (p["position"] + 512) % 12288
    if p["kind"] == "G":
        p["angle"] = s16(p["angle"] + 16)
        return p["counter"] >= 48
    if p["kind"] == "S":
        p["angle"] = s16(p["angle"] + tdiv(w.swirl_speed * 24, 4096))
        return p["counter"] > 23
    if p["kind"] == "W":
        p["at"][1] = s16(p["at"][1] - 3)
    return p["counter"] >= 24


def describe(p):
    if p["kind"] == "T1":
        return "T1:%d" % p["position"]
    if p["kind"] in ("G", "S"):
        return "%s:%d:%d" % (p["kind"], p["angle"], p["radius"])
    if p["kind"] in ("R", "W"):
        return "%s:%d:%d:%d" % ((p["kind"],) + tuple(p["at"]))
    return p["kind"]


PROGRAMS = {
    "joint": {"script": JOINT_SCRIPT, "callbacks": [triangle_emitter, glow_burst, beacon, swirl],
              "particle": particle},
    "pulse": {"script": PULSE_SCRIPT, "callbacks": [pulse], "particle": particle},
    "wave": {"script": WAVE_SCRIPT, "callbacks": [wave], "particle": particle},
}


def line(w, f):
    return "f %d t %s h %d c %d s %s w %d p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(),
                                                  w.words[0], " ".join(describe(r) for r in w.records()))


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        seed, archive, near, a, frames = (int(v) for v in parts[1:6])
        w = World(PROGRAMS[parts[0]], seed, archive)
        w.near, w.a = near, a
        for text in run(w, frames, lambda world, f: None, line):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
