"""Frame-by-frame timelines of the museum room's task programs (room 256),
in plain integers, written from the programs' description alone on the task
runtime of module_timeline.py: the scatter (drops sprayed from joint 4 that
fall, skid and splash, and sparks swirling out of it) and the trail program
(a pulse at the head, then two homing trails that land and burst). The
geometry unit's tables, rotation and arctangent come from the actor
classes' model, its table root from the mirror's.

Reads one run per line on standard input:
  PROGRAM SEED ARCHIVE PX PZ TURN YAW HALF PARTS FRAMES
PROGRAM is scatter or trail; TURN the turn scale sent to the trail program
with its initialize command (the scatter's is unused). The player stands at
(PX, floor height, PZ). The owner's model has PARTS joints (a missing
joint's point and look angles read zero), each turned by YAW about y; the
floor polygon is the square of corners (+-HALF, +-HALF), none for HALF 0. Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s SOUNDS p PARTICLES
with SOUNDS the table sounds of the frame and PARTICLES kind:x:y:z of each
live particle in task and record order: the drops as d<type> (0 falling,
1 skidding, 2 splash, 3 mist, 4 glint), the swirl sparks as s<state>, the
trail records as t<kind> (0 launch, 1 flight, 2 spark, 3 spine, 4 launch
flash, 5 impact), the pulse's particles as q<counter> (with the angle and
radius in place of the position); then
  end F
with the frame the process ended in, -1 when it ran on past FRAMES.

The world is the attack tests': joint k at (1200 + 10k, -300 - 20k,
-2400 + 15k), the floor at -64, the player without a collision radius. The end-to-
end run puts the effect elsewhere through Place (joint points and look
angles, floor height and polygon, the player's height and reach).

Where the description leaves a choice open, the model takes: a spark's
"+-1 at random" is +1 for an odd draw; the ease toward the player never
goes past the target (a factor above 4096 eases by 4096); a list that is
full makes no particle and draws nothing for it.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402  (the sine table, the arctangent, the YXZ rotation)
import mirror_model  # noqa: E402  (the table square root)
import module_timeline  # noqa: E402
from module_timeline import World, run, s16, tdiv  # noqa: E402

geo.load_tables()
rsin, rcos = geo.rsin, geo.rcos

HIT_COUNTER = 25
SCATTER_SCRIPT = [(5, 0, 0), (1, 6, 46), (2, 1, 0), (4, 50, 0), (2, 0, 0), (0, 0, 0)]
TRAIL_SCRIPT = [(5, 0, 0), (1, 6, 47), (4, 33, 0), (2, 1, 0), (4, 16, 0), (1, 0, 0), (2, 0, 0), (4, 16, 0),
                (1, 0, 2), (2, 0, 0), (0, 0, 0)]
FALLING, SKIDDING, SPLASH, MIST, GLINT = range(5)
LAUNCH, FLIGHT, SPARK, SPINE, FLASH, IMPACT = range(6)


class Place:
    """Where the effect runs: joint k's translation and rotation (None: a
    joint the owner's model lacks, whose point and angles read zero), the
    floor's height and its polygon's corners (x, z), the player's height
    and collision radius."""

    def __init__(self, joints, floor, corners, player_y, reach=0):
        self.joints, self.floor, self.corners = joints, floor, corners
        self.player_y, self.reach = player_y, reach

    def point(self, k, local):
        j = self.joints(k)
        if j is None:
            return (0, 0, 0)
        m, t = j
        v = geo.apply(m, local)
        return tuple(s16(v[i] + t[i]) for i in range(3))

    def angles(self, k):
        j = self.joints(k)
        if j is None:
            return (0, 0, 0)
        return look_angles((0, 0, 0), geo.apply(j[0], [0, 0, -16384]))

    def on_floor(self, x, z):
        """Whether (x, z) lies inside the floor polygon (crossings of a ray
        along +x)."""
        inside, n = False, len(self.corners)
        for i in range(n):
            (x0, z0), (x1, z1) = self.corners[i], self.corners[(i + 1) % n]
            if (z0 > z) != (z1 > z) and x < x0 + (x1 - x0) * (z - z0) / (z1 - z0):
                inside = not inside
        return inside


def attack_world(yaw, half, parts):
    turn = geo.rot_y(yaw)
    corners = ((-half, -half), (half, -half), (half, half), (-half, half)) if half else ()
    return Place(lambda k: (turn, module_timeline.joint(k)) if k < parts else None, module_timeline.FLOOR, corners,
                 module_timeline.FLOOR)


# ---- the geometry services, as the effects read them

def root(v):
    return mirror_model.square_root0(v) if v <= 0x7FFFFFFF else geo.isqrt(v)


def look_angles(frm, to):
    dx, dy, dz = (to[i] - frm[i] for i in range(3))
    horizontal = root(dx * dx + dz * dz)
    return ((-geo.ratan2(dy, horizontal)) & 4095, (1024 - geo.ratan2(dz, dx)) & 4095, 0)


def along(angles, length):
    """The vector of that length along the angles' pitch and yaw."""
    v = geo.apply(geo.rot_yxz([angles[0], angles[1], 0]), [0, 0, s16(length)])
    return tuple(s16(c) for c in v)


def ease(target, angles, speed):
    """Pitch and yaw moved toward the target's by speed / 4096 of the
    shortest difference."""
    out = list(angles)
    for i in range(2):
        a, t = out[i] & 4095, target[i] & 4095
        d = abs(a - t)
        direction = 1 if t < a else -1
        if d > 2048:
            direction, d = -direction, 4096 - d
        out[i] = s16(out[i] - direction * (d * speed // 4096))
    return tuple(out)


def jitter(w, mask, centre):
    return (w.rand() & mask) - centre


def move(p):
    p["x"], p["y"], p["z"] = s16(p["x"] + p["vx"]), s16(p["y"] + p["vy"]), s16(p["z"] + p["vz"])


def damp(p, num, den):
    p["vx"], p["vz"] = s16(tdiv(p["vx"] * num, den)), s16(tdiv(p["vz"] * num, den))


def record(tag, at, v=(0, 0, 0), **more):
    p = {"tag": tag, "x": at[0], "y": at[1], "z": at[2], "vx": v[0], "vy": v[1], "vz": v[2]}
    p.update(more)
    return p


# ---- the scatter

def drop_emitter(w, t, mode):
    if mode == "create":
        t["spawned"] = 0
        w.launch()
        return 50
    if mode != "step":
        return 0
    if w.age & 1 and w.age < 110 and w.has_free(t):
        at = w.place.point(4, [0, 0, -30])
        look = w.place.angles(4)
        length = (w.rand() & 7) + 55
        angles = (s16(look[0] - 220), s16(look[1] + jitter(w, 31, 16)), look[2])
        w.take(t, record("d", at, along(angles, length), type=FALLING, counter=0, can_hit=t["spawned"] & 1))
        t["spawned"] += 1
    return 2 if w.age >= 2 else 0


def drop_step(w, t, d):
    floor = w.place.floor
    d["counter"] += 1
    if d["type"] in (FALLING, SKIDDING):
        if d["type"] == FALLING:
            radius = 410
            move(d)
            d["x"], d["y"], d["z"] = (s16(d[k] + jitter(w, 31, 16)) for k in ("x", "y", "z"))
            if d["y"] >= floor - 16 or d["counter"] > 23:
                d["type"], d["y"], d["vy"] = SKIDDING, s16(floor - 16), 0
            if d["counter"] & 1:
                at = (d["x"], d["y"], d["z"])
                if w.rand() & 7 == 0 and w.has_free(t):
                    v = [s16(tdiv(d[k], 2) + jitter(w, 31, 16)) for k in ("vx", "vy", "vz")]
                    w.take(t, record("d", at, v, type=SPLASH, counter=0, can_hit=0))
                if w.rand() & 7 == 1 and w.has_free(t):
                    vx, vz, vy = (jitter(w, 31, 16) for _ in range(3))
                    w.take(t, record("d", at, (vx, vy, vz), type=MIST, counter=0, can_hit=0))
                if w.rand() & 15 == 2 and w.has_free(t):
                    vx, vz = jitter(w, 31, 16), jitter(w, 31, 16)
                    w.take(t, record("d", at, (vx, jitter(w, 31, 24), vz), type=GLINT, counter=0, can_hit=0))
        else:
            radius = 620
            move(d)
            d["x"] = s16(d["x"] + jitter(w, 31, 16))
            d["z"] = s16(d["z"] + jitter(w, 31, 16))
        if d["can_hit"] and w.within((d["x"], d["y"], d["z"]), radius):
            w.try_hit(HIT_COUNTER)
        return not w.place.on_floor(d["x"], d["z"]) or d["counter"] >= 32
    move(d)
    damp(d, *{SPLASH: (127, 128), MIST: (511, 512), GLINT: (31, 32)}[d["type"]])
    d["vy"] = s16(d["vy"] - (2 if d["type"] == SPLASH else 3))
    if d["y"] >= floor:
        d["vy"] = s16(-d["vy"])
    return d["counter"] >= 16


def spark_emitter(w, t, mode):
    if mode == "create":
        t["counter"] = 0
        w.sound(1447)
        w.sound(1471)
        return 32
    if mode != "step":
        return 0
    if w.age <= 110:
        at = w.place.point(4, [0, 0, -70])
        look = w.place.angles(4)
        c = t["counter"]
        if w.has_free(t):
            if c == 1:
                turn = (w.rand() & 127) + 960
            elif c == 2:
                turn = -((w.rand() & 127) + 960)
            else:
                turn = (w.rand() & 127) - 64
            speed = (w.rand() & 15) + 10 if c else (w.rand() & 7) + 14
            v = along((look[0], s16(look[1] + turn), look[2]), speed)
            w.take(t, record("s", at, v, state=0, small=0, spin=0, timer=0))
        if w.has_free(t):
            byte = w.rand() & 255
            turn = -byte - 896 if c & 1 else byte + 896
            v = along((look[0], s16(look[1] + turn), look[2]), (w.rand() & 15) | 16)
            w.take(t, record("s", at, v, state=1, small=w.rand() & 1, spin=0, timer=0))
        t["counter"] = (c + 1) % 3
    return 2 if w.age >= 2 else 0


def spark_step(w, t, s):
    s["timer"] += 1
    move(s)
    floor = s["y"] >= w.place.floor
    if s["state"] == 0:
        damp(s, 31, 32)
        s["vy"] = s16(1 - s["vy"] if floor else s["vy"] - 1)
        s["x"] = s16(s["x"] + (1 if w.rand() & 1 else -1))
        s["z"] = s16(s["z"] + (1 if w.rand() & 1 else -1))
        return s["timer"] >= 8
    damp(s, 511, 512)
    s["vy"] = s16(2 - s["vy"] if floor else s["vy"] - 2)
    s["spin"] = s16(s["spin"] + 256)
    s["x"] = s16(s["x"] + tdiv(rsin(s["spin"] * 256), 1024))
    s["z"] = s16(s["z"] + tdiv(rcos(s["spin"] * 256), 1024))
    return s["timer"] >= 16


def scatter_particle(w, t, p):
    return drop_step(w, t, p) if p["tag"] == "d" else spark_step(w, t, p)


def scatter_draw(w, t, p):
    # A falling drop lights a star fan one time in four.
    if p["tag"] == "d" and p["type"] == FALLING:
        w.rand()


# ---- the pulse and the trails

def model_pulse(w, t, mode):
    if mode == "create":
        t["brightness"] = 0
        return 16
    if mode != "step":
        return 0
    if t["brightness"] <= 127:
        t["brightness"] += 4
    if w.age == 1:
        w.burst(t, {"tag": "q"})
    return 2 if w.age >= 15 else 0


def trail_emitter(w, t, mode):
    if mode == "create":
        t["index"] = w.vars[0]
        w.launch()
        return 32
    if mode != "step":
        return 0
    if w.age == 1:
        if w.has_free(t):
            w.take(t, record("t", (0, 0, 0), kind=LAUNCH, index=t["index"], frame=0, ending=0, speed=0, angle=0))
        w.sound(1470)
    return 2 if w.age >= 8 else 0


def history(w, index):
    return w.histories[index] if 0 <= index < 3 else None


def trail_flight(w, t, r):
    floor = w.place.floor
    r["frame"] += 1
    h = history(w, r["index"])
    if r["ending"] == 0:
        desired = look_angles((r["x"], r["y"], r["z"]), (w.px, w.place.player_y, w.pz))
        if r["speed"] > 26:
            r["angle"] = s16(min(r["angle"] + 80, 2048))
        factor = min(max(tdiv(rsin(r["angle"]) * w.turn, 4096), 0), 4096)
        r["vx"], r["vy"], r["vz"] = ease(desired, (r["vx"], r["vy"], r["vz"]), factor)
        if r["speed"] <= 49:
            r["speed"] = s16(r["speed"] + 6)
        step = along((r["vx"], r["vy"], r["vz"]), tdiv(r["speed"] * r["speed"], 16))
        r["x"], r["y"], r["z"] = (s16(r[k] + step[i]) for i, k in enumerate(("x", "y", "z")))
    else:
        r["ending"] += 1
        if r["ending"] >= 16:
            return True
    now = (r["x"], r["y"], r["z"])
    if h is not None:
        h.insert(0, now)
        del h[17:]
    if r["y"] >= floor - 514 and w.within(now, 100):
        w.try_hit(HIT_COUNTER)
    if r["ending"]:
        return False
    if t["age"] % 3 == 0 and w.has_free(t):
        w.take(t, record("t", now, (s16(r["vx"] + 2048), r["vy"], r["vz"]), kind=SPINE, frame=0))
    if w.has_free(t):
        base = h[w.rand() & 3] if h is not None else now
        at = [s16(base[i] + jitter(w, 127, 64)) for i in range(3)]
        v = [s16(w.rand() % 60 - 30) for _ in range(3)]
        w.take(t, record("t", at, v, kind=SPARK, frame=0))
    if r["y"] >= floor or w.age >= 81:
        if w.has_free(t):
            w.take(t, record("t", (r["x"], floor, r["z"]), kind=IMPACT, frame=0))
        r["ending"] = 1
    return False


def trail_particle(w, t, r):
    if r["tag"] == "q":
        r["counter"] += 1
        r["angle"] = s16(r["angle"] + 8)
        return r["counter"] >= 16
    kind = r["kind"]
    if kind == LAUNCH:
        at = w.place.point(2, [0, 0, -10])
        look = w.place.angles(0)
        r.update(ending=0, kind=FLIGHT, frame=0, x=at[0], y=at[1], z=at[2])
        r["vx"] = s16(look[0] + 512)
        r["vy"] = s16(look[1] + 512 * r["index"] - 512 + 2048)
        r["vz"] = look[2]
        h = history(w, r["index"])
        if h is not None:
            h[:16] = [at] * 16
        r["angle"], r["speed"] = 0, (w.rand() & 7) | 8
        if w.has_free(t):
            w.take(t, record("t", at, kind=FLASH, frame=0))
        return False
    if kind == FLIGHT:
        return trail_flight(w, t, r)
    if kind == SPARK:
        move(r)
        r["frame"] += 1
        damp(r, 63, 64)
        if r["y"] >= w.place.floor:
            r["vy"] = s16(-r["vy"])
        return r["frame"] >= 16
    if kind == SPINE:
        r["frame"] += 1
        return r["frame"] >= 10
    if kind == FLASH:
        r["frame"] += 1
        return r["frame"] >= 16
    if r["frame"] < 16 and w.within((r["x"], r["y"], r["z"]), 180):
        w.try_hit(HIT_COUNTER)
    r["frame"] += 1
    return r["frame"] >= 24


def trail_draw(w, t, r):
    # A flight lights its second star fan at a random one of its eight
    # newest history points.
    if r["tag"] == "t" and r["kind"] == FLIGHT and history(w, r["index"]) is not None:
        w.rand()


PROGRAMS = {
    "scatter": {"script": SCATTER_SCRIPT, "callbacks": [drop_emitter, spark_emitter],
                "particle": scatter_particle, "draw_particle": scatter_draw},
    "trail": {"script": TRAIL_SCRIPT, "callbacks": [trail_emitter, model_pulse],
              "particle": trail_particle, "draw_particle": trail_draw},
}


def describe(r):
    if r["tag"] == "q":
        return "q%d:%d:%d" % (r["counter"], r["angle"], r["radius"])
    kind = r["type"] if r["tag"] == "d" else r["state"] if r["tag"] == "s" else r["kind"]
    return "%s%d:%d:%d:%d" % (r["tag"], kind, r["x"], r["y"], r["z"])


def line(w, f):
    return "f %d t %s h %d c %d s %s p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(),
                                             " ".join(describe(r) for r in w.records()))


def world(name, seed, archive, player, turn, place):
    """A run's world: the program, the seeded generator, the player's
    place, the turn scale as the initialize command leaves it (at least
    512) and the trails' three histories as the module's reset leaves them."""
    w = World(PROGRAMS[name], seed, archive, player)
    w.place, w.reach = place, place.reach
    w.turn = max(turn, 512)
    w.histories = [[(0, 0, 0)] * 17 for _ in range(3)]
    return w


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        seed, archive, px, pz, turn, yaw, half, joints, frames = (int(v) for v in parts[1:10])
        w = world(parts[0], seed, archive, (px, pz), turn, attack_world(yaw, half, joints))
        for text in run(w, frames, lambda world_, f: None, line):
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
