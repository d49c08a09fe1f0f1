"""Frame-by-frame timelines of the park rooms' programs (rooms 86 and 89),
in plain integers, written from the programs' description alone on the task
runtime of module_timeline.py; it reads the geometry unit's sine table and
the rotation builder of the room library's models.

Reads one run per line on standard input:
  PROGRAM SEED ARCHIVE PX PZ A B C D E FRAMES
PROGRAM is glint or seeker (room 86) or pulse (room 89). The seeker's
A B C D E are the size, speed and spacing sent with command 1, the fan count
sent with command 2 (-1: no command 2) and the height of the owner's joint 7;
the pulse's A B C the anchor sent with command 1; the glints' are unused.
The player stands at (PX, PZ). Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS p PARTICLES
with SOUNDS the table sounds of the frame and PARTICLES kind:x:y:z of each
live glint or seeker particle (glint kinds 0 spark, 1 bouncer; seeker
kinds 0 seeker, 1 flash, 2 debris) or, for the pulse, s<phase>:x:y:z for a
spiral's head and r<kind>:x:y:z for a swirl sprite (0 ring sprite and its
position, 1 ray and its rotation); then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES.

The world is the attack tests': joint k at (1200 + 10k, -300 - 20k,
-2400 + 15k) turned by nothing, so joint 0 looks along -z (angles 0, 2048,
0) and turns the bomb's launch velocity by nothing; the floor at -64.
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
BURST_ABOVE = 514

GLINT_SCRIPT = [(1, 6, 36), (4, 5, 0), (2, 0, 0), (0, 0, 0)]
SEEKER_SCRIPT = [(5, 0, 0), (1, 6, 35), (4, 41, 0), (2, 0, 0), (0, 0, 0)]
PULSE_SCRIPT = [(5, 0, 0), (1, 6, 34), (2, 1, 0), (2, 0, 0), (4, 29, 0), (2, 2, 0), (0, 0, 0)]


def aim(speed, angle):
    return s16(tdiv(speed * rcos(angle), 4096)), s16(tdiv(speed * rsin(angle), 4096))


def particle(kind, at, **more):
    p = {"kind": kind, "x": at[0], "y": at[1], "z": at[2], "vx": 0, "vy": 0, "vz": 0, "counter": 0}
    p.update(more)
    return p


def bounce(p):
    p["x"], p["y"], p["z"] = s16(p["x"] + p["vx"]), s16(p["y"] + p["vy"]), s16(p["z"] + p["vz"])
    p["vx"], p["vz"] = s16(tdiv(p["vx"] * 31, 32)), s16(tdiv(p["vz"] * 31, 32))
    p["vy"] = s16(p["vy"] + 4 if p["y"] < FLOOR else -p["vy"] - 4)


# ---- Room 86: glints

def glint_emitter(w, t, mode):
    if mode == "create":
        j = joint(7, 0, 0, -30)
        t["origin"] = (j[0], FLOOR, j[2])
        return 24
    if mode != "step":
        return 0
    age, origin = w.age, t["origin"]
    if 1 <= age <= 22:
        start = w.rand()
        if age == 1:
            for i in range(6):
                if not w.has_free(t):
                    break
                vx, vz = aim((w.rand() & 15) + 7, start + 682 * i)
                w.take(t, particle(0, origin, vx=vx, vz=vz, vy=s16(-14 - (w.rand() & 15))))
        if 2 <= age <= 4:
            for i in range(2):
                if not w.has_free(t):
                    break
                vx, vz = aim((w.rand() & 31) + 24, start + 2730 * i)
                vy = s16(-24 - (w.rand() & 31))
                w.rand()  # variant
                w.take(t, particle(1, origin, vx=vx, vz=vz, vy=vy))
        if age >= 2 and w.has_free(t):
            x = origin[0] + (w.rand() & 255) - 128
            z = origin[2] + (w.rand() & 255) - 128
            if age & 1:
                speed = (w.rand() & 15) + 7
                vy = -30 - (w.rand() & 31)
            else:
                speed = ((w.rand() & 15) + 7) // 2
                vy = -8 - (w.rand() & 15)
            vx, vz = aim(speed, start)
            w.rand()  # variant
            w.take(t, particle(0, (x, origin[1], z), vx=vx, vz=vz, vy=s16(vy)))
    return 1 if age >= 69 else 0


def glint_particle(w, t, p):
    p["counter"] += 1
    if p["kind"] == 0:
        p["x"], p["y"], p["z"] = s16(p["x"] + p["vx"]), s16(p["y"] + p["vy"]), s16(p["z"] + p["vz"])
        p["vy"] = s16(p["vy"] + 1)
        return p["counter"] >= 24
    bounce(p)
    return p["counter"] >= 32


# ---- Room 86: the seeker bomb

def seeker_controller(w, t, mode):
    if mode == "create":
        j = joint(7, 0, 0, -30)
        # The launch velocity (0, 0, -41) turned by nothing, then 24 upward.
        t.update(x=j[0], y=w.hand_y, z=j[2], vx=0, vy=-24, vz=-41, phase=0, counter=0)
        w.launch()
        return 14
    if mode != "step":
        return 0
    t["counter"] += 1
    if t["phase"] == 0:
        t["x"], t["y"], t["z"] = s16(t["x"] + t["vx"]), s16(t["y"] + t["vy"]), s16(t["z"] + t["vz"])
        t["vx"], t["vz"] = s16(tdiv(t["vx"] * 31, 32)), s16(tdiv(t["vz"] * 31, 32))
        t["vy"] = s16(t["vy"] + 5)
        now = (t["x"], t["y"], t["z"])
        if w.age == 1:
            for _ in range(6):
                if not w.has_free(t):
                    break
                dx, dy, dz = ((w.rand() & 127) - 64 for _ in range(3))
                w.take(t, particle(1, (s16(now[0] + dx), s16(now[1] + dy), s16(now[2] + dz))))
        if t["y"] >= FLOOR - BURST_ABOVE:
            start = w.rand()
            for i in range(6):
                if not w.has_free(t):
                    break
                vx, vz = aim((w.rand() & 31) + 16, start + 682 * i)
                w.take(t, particle(2, now, vx=vx, vz=vz, vy=s16(-8 - (w.rand() & 15))))
            n = w.count
            for i in range(n):
                if not w.has_free(t):
                    break
                angles = (s16(LOOK[0] - 200), s16(LOOK[1] - tdiv(n * w.spacing, 2) + i * w.spacing), LOOK[2])
                w.take(t, particle(0, now, angles=angles))
            t["phase"], t["counter"] = 1, 0
        return 0
    if t["phase"] == 1:
        if t["counter"] >= 7:
            t["phase"], t["counter"] = 2, 0
        return 0
    return 1 if t["counter"] >= 64 else 0


def seeker_particle(w, t, p):
    p["counter"] += 1
    if p["kind"] == 0:
        m = geo.rot_yxz(p["angles"])
        v = geo.apply(m, [0, 0, s16(w.speed)])
        p["x"], p["y"], p["z"] = s16(p["x"] + v[0]), s16(p["y"] + v[1]), s16(p["z"] + v[2])
        flash = p["y"] >= FLOOR
        s = tdiv(w.size, 8)
        if p["y"] >= FLOOR - BURST_ABOVE and w.within((p["x"], p["y"], p["z"]), tdiv(s * 41, 512)):
            w.try_hit(17)
            flash = True
        if flash:
            p["kind"], p["counter"] = 1, 0
        return False
    if p["kind"] == 1:
        p["y"] = s16(p["y"] - 6)
        return p["counter"] >= 8
    bounce(p)
    return p["counter"] >= 32


# ---- Room 89: the pulse

def spiral_emitter(w, t, mode):
    if mode != "step":
        return 8 if mode == "create" else 0
    if w.age <= 8 and w.has_free(t):
        angle = s16(w.rand())
        radius = (w.rand() & 1023) | 1024
        speed = 428 + (w.rand() & 127)
        # The description leaves the sign's draw open: an odd draw turns
        # the spiral the other way.
        if w.rand() & 1:
            speed = -speed
        height = 1500 + (w.rand() & 1023)
        w.take(t, {"kind": "s0", "counter": 0, "x": 0, "y": 0, "z": 0, "angle": angle, "radius": radius,
                   "speed": speed, "height": height})
    if w.age == 9:
        w.sound(1467)
        w.sound(1468)
    return 1 if w.age >= 35 else 0


def spin_model(w, t, mode):
    if mode == "create":
        t["counter"], t["stage"] = 0, 0
        return 0
    if mode == "step":
        t["counter"] += 1
        return 1 if t["stage"] > 1 else 0
    if t["stage"] <= 1 and t["counter"] >= 16:
        t["stage"], t["counter"] = t["stage"] + 1, 0
    return 0


def model_pulse(w, t, mode):
    if mode == "create":
        w.launch()
        return 24
    if mode != "step":
        return 0
    if w.age == 1:
        for i in range(16):
            if not w.has_free(t):
                break
            angle = s16(256 * i + (w.rand() & 127))
            radius = 500 + (w.rand() & 255)
            w.take(t, {"kind": "r0", "x": 0, "y": 0, "z": 0, "angle": angle, "radius": radius})
    if w.age & 1 and w.age <= 55 and w.has_free(t):
        rx = (w.rand() & 127) | 512
        w.take(t, {"kind": "r1", "x": rx, "y": s16(w.rand()), "z": 0})
    if w.age <= 39 and w.within(w.anchor, 240):
        w.try_hit(41)
    return 2 if w.age >= 63 else 0


def pulse_particle(w, t, p):
    ax, ay, az = w.anchor
    if p["kind"] == "r0":
        reach = tdiv(p["radius"] * w.age, 64)
        p["x"] = s16(ax + tdiv(reach * rcos(p["angle"]), 4096))
        p["y"] = s16(ay - tdiv(rsin(w.age * 32) * 120, 4096))
        p["z"] = s16(az + tdiv(reach * rsin(p["angle"]), 4096))
        p["angle"] = s16(p["angle"] + 12)
        return w.age >= 64
    if p["kind"] == "r1":
        p["x"] = s16(p["x"] + 32)
        return w.age >= 5
    p["counter"] += 1
    if p["kind"] == "s0":
        c = p["counter"]
        r = p["radius"] - tdiv(c * p["radius"], 16)
        p["x"] = s16(ax + tdiv(r * rcos(p["angle"]), 4096))
        p["y"] = s16(ay + tdiv(c * p["height"], 16) - p["height"])
        p["z"] = s16(az + tdiv(r * rsin(p["angle"]), 4096))
        p["angle"] = s16(p["angle"] + p["speed"])
        if c >= 16:
            p["kind"], p["counter"] = "s1", 0
        return False
    p["x"], p["y"], p["z"] = ax, ay, az
    return p["counter"] >= 8


PROGRAMS = {
    "glint": {"script": GLINT_SCRIPT, "callbacks": [glint_emitter], "particle": glint_particle},
    "seeker": {"script": SEEKER_SCRIPT, "callbacks": [seeker_controller], "particle": seeker_particle},
    "pulse": {"script": PULSE_SCRIPT, "callbacks": [spiral_emitter, spin_model, model_pulse],
              "particle": pulse_particle},
}


def line(w, f):
    parts = ["%s:%d:%d:%d" % (r["kind"], r["x"], r["y"], r["z"]) for r in w.records()]
    return "f %d t %s h %d c %d s %s p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(),
                                             " ".join(parts))


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        name = parts[0]
        seed, archive, px, pz, a, b, c, d, e, frames = (int(v) for v in parts[1:11])
        w = World(PROGRAMS[name], seed, archive, (px, pz))
        w.name = name
        # What the setters keep: the seeker's block (command 2 only when
        # sent), the pulse's anchor.
        w.size, w.speed, w.spacing, w.count, w.hand_y = a, b, c, max(d, 0), e
        w.anchor = (s16(a), s16(b), s16(c))
        for text in run(w, frames, lambda world, f: None, line):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
