"""Frame-by-frame timelines of room 350's boss attacks (hand sweep, orb
throw, turning area, drops, rush and body burst), in plain integers, written
from the attacks' description alone on the task runtime of
module_timeline.py (with the particles' draws: the hand sweep's traps test
the player while they draw). The floor quads are tested in exact integer
geometry: the cross product of (corner - player) and (previous corner -
player) on (x, z), starting with (corner 3, corner 0), none negative.

Reads one run per line on standard input:
  PROGRAM SEED RBSEED PX PZ PMODE MODE LAST A B C ACTOR FRAMES
PROGRAM is hand, orb, area, drop, rush or body; SEED seeds the console's
random generator, RBSEED the random byte table (filled as the tests fill
it); the player stands at (PX, PZ) in mode PMODE; the owner is in mode MODE
with an action of LAST frames after the first (its animation advances one
frame a field frame from frame 0); A B C are the values of the initialize
send (hand and orb: ACTOR 1 makes the search find the owner itself, 0 find
nothing; area: track, start yaw, spare; drop: passes; rush: repeats).
Writes, for each frame the process ran,
  f F t IDS h HIT c COUNTER s - a ACTION r ROTY fr FRAME l LISTS o X:Y:Z
(the owner's action byte, facing and animation frame after the frame, the
live particles of each task with a list as ID:LIVE in slot order, the
owner's field position in whole units); then "end F".

The world is the attack tests': the owner's joint k at (1200 + 10k,
-300 - 20k, -2400 + 15k) turned by nothing (it has joints 0 to 32: joint 33
gives the origin), its model position joint 0, its field position
(1200, -64, -2400); the player's model position and joint 0 at
(PX, -264, PZ); the floor at -64.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402
from m273_model import RandomBytes  # noqa: E402
from module_timeline import FLOOR, World, run, s16, tdiv  # noqa: E402

geo.load_tables()
rsin, rcos, isqrt = geo.rsin, geo.rcos, geo.isqrt

JOINTS = 33
OWNER_FIELD = (1200 << 16, FLOOR << 16, -2400 << 16)


def joint(k, x=0, y=0, z=0):
    if k >= JOINTS:
        return (0, 0, 0)
    return (s16(1200 + 10 * k + x), s16(-300 - 20 * k + y), s16(-2400 + 15 * k + z))


OWNER_MODEL = joint(0)


def turn_toward(cur, target, step):
    """The field effects' turn: at most `step` the shorter way, masked to
    12 bits; a target within the step is taken as it is."""
    d = s16((target & 0xFFF) - (cur & 0xFFF))
    if abs(d) <= step:
        return target
    toward = -step if d < 0 else step
    return (cur + toward if abs(d) <= 2048 else cur - toward) & 0xFFF


def inside_quad(p, corners):
    for i in range(4):
        prev, cur = corners[(i + 3) & 3], corners[i]
        cross = (cur[0] - p[0]) * (prev[2] - p[2]) - (prev[0] - p[0]) * (cur[2] - p[2])
        if cross < 0:
            return False
    return True


def yaw_turned(yaw, x, z, at):
    """(x, z) turned by rows (cos, 0, sin), (0, 4096, 0), (-sin, 0, cos) of
    `yaw` and moved to `at`."""
    c, s = rcos(yaw & 0xFFF), rsin(yaw & 0xFFF)
    return (s16(((c * x + s * z) >> 12) + at[0]), at[1], s16(((-s * x + c * z) >> 12) + at[2]))


class Boss(World):
    def __init__(self, program, seed, rbseed, player, pmode, mode, last):
        World.__init__(self, program, seed, 1, player)
        self.rb = RandomBytes(rbseed)
        self.pmode, self.mode, self.last = pmode, mode, last
        self.fr, self.pv, self.rot = 0, 0, 0
        self.pos = list(OWNER_FIELD)
        self.player_model = (self.px, FLOOR - 200, self.pz)
        self.player_field = (self.px << 16, FLOOR << 16, self.pz << 16)

    def register(self):
        self.hit = True

    def reached(self, at):
        return self.pv < at <= self.fr

    def advance(self):
        if self.action == 1:
            self.action = 2

    def restart(self, loop):
        self.fr = loop

    def turn_to_player(self, speed, offset):
        target = geo.vec_to_angle(self.player_model, OWNER_MODEL) + offset
        self.rot = s16(turn_toward(self.rot, target, speed))

    def scatter(self):
        for _ in range(4):
            self.rb()

    def run_pass(self, st, key, restart, past, loop, done):
        """One pass step: "going", "restarted" or "ended"."""
        if st[key] > 0:
            if (self.fr > restart) if past else (self.fr >= restart):
                self.restart(loop)
                st[key] -= 1
                return "restarted"
            return "going"
        if self.fr >= self.last - 1:
            self.action = 4
            st[done] = 1
            return "ended"
        return "going"


# ---- hand sweep

HAND_SCRIPT = [(2, 7, 0), (4, 1, 0), (2, 0, 0), (4, 4, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (2, 4, 0), (2, 5, 0),
               (0, 0, 0)]


def hand_ctl(w, t, mode):
    st = w.st
    if mode == "create":
        st.update(done=0, hit=0, repeats=3)
        return 0
    if mode != "step":
        return 0
    if not w.found:
        w.action = 4
        st["done"] = 1
        return 1
    w.advance()
    st["points"] = [joint(11, -112, 0, -80), joint(15, 112, 0, -80)]
    if w.mode != 11:
        return 0
    res = w.run_pass(st, "repeats", 40, False, 3, "done")
    if res == "ended":
        return 1
    if res == "going" and st["repeats"] > 0 and w.fr >= 28:
        w.turn_to_player(tdiv(rsin(((w.fr - 28) * 170) & 0xFFE), 32), 128 if st["repeats"] & 1 else -128)
    return 0


def hand_spark(w, t, mode):
    if mode == "create":
        return 64
    if mode != "step":
        return 0
    if w.age >= 32:
        return 2
    n = ((rcos((128 * w.age + 2048) & 0xFFF) + 4096) // 2048) * 2 + 2
    for _ in range(n):
        if not w.has_free(t):
            break
        w.scatter()
        w.take(t, {"life": 7})
    return 0


def hand_pulse(w, t, mode):
    if mode == "create":
        t["count"] = 0
        return 18
    if mode != "step":
        return 0
    if w.age >= 16:
        return 2
    for _ in range(2):
        if not w.has_free(t):
            break
        w.rb()
        w.rb()
        w.take(t, {"life": 15})
    t["count"] += 1
    return 0


def hand_glow(w, t, mode):
    if mode == "create":
        t["target"], t["level"] = 16384, 0
        return 6
    if mode != "step":
        return 0

    def glows():
        for _ in range(2):
            w.take(t, {"life": 15})

    if t["target"] != 0:
        if w.fr > 40:
            t["target"] = 0
        if w.age & 7 == 0:
            if t["level"] < t["target"]:
                t["level"] = min(t["level"] + 4096, t["target"])
            elif t["level"] > t["target"]:
                t["level"] = max(t["level"] - 4096, t["target"])
            if t["level"] != 0:
                glows()
        return 0
    if t["level"] <= 0:
        return 2
    if w.age & 7 == 0:
        t["level"] -= 4096
        if t["level"] != 0:
            glows()
    return 0


def hand_trap(w, t, mode):
    if mode == "create":
        return 2
    if mode != "step" or w.mode != 11:
        return 0
    if w.fr >= 50:
        return 2
    if w.reached(8):
        for i in range(2):
            w.take(t, {"life": 15, "trap": i, "done": 0})
    return 0


def trap_draw(w, t, p):
    if "trap" not in p:
        return
    st, age = w.st, w.age
    tt = age - 1
    pitch = -1280 - tdiv(608 * rsin(128 * min(tt, 8)), 4096)
    d = geo.apply(geo.rot_yxz((s16(pitch), w.rot, 1024)), [0, 0, 112])
    hand = st["points"][p["trap"]]
    q = list(hand)
    k = tt
    while q[1] < FLOOR and k < tt + 64:
        q = [s16(q[0] + d[0]), s16(q[1] + d[1]), s16(q[2] + d[2])]
        k += 1
    foot = tuple(q)
    length = isqrt((hand[0] - foot[0]) ** 2 + (hand[2] - foot[2]) ** 2)
    if p["done"] == 0 and w.pmode > 3:
        local = [(-128, 0), (128, 0), (128, s16(-length)), (-128, s16(-length))]
        corners = [yaw_turned(w.rot, x, z, foot) for x, z in local]
        if inside_quad(w.player_model, corners):
            w.register()
            st["hit"] = 1
            p["done"] = 1


def hand_hit(w, t, mode):
    if mode == "create":
        return 4
    if mode != "step":
        return 0
    if w.st["done"]:
        return 2
    if w.st["hit"] and w.has_free(t):
        w.take(t, {"life": 15})
        w.st["hit"] = 0
    return 0


def hand_flash(w, t, mode):
    if mode == "create":
        return 2
    if mode != "step" or w.mode != 11:
        return 0
    if w.reached(5):
        for _ in range(2):
            w.take(t, {"life": 15})
        return 0
    return 2 if w.fr > 40 else 0


# ---- orb throw

ORB_SCRIPT = [(2, 7, 0), (4, 1, 0), (2, 0, 0), (2, 1, 0), (4, 23, 0), (2, 2, 0), (2, 3, 0), (2, 4, 0), (2, 5, 0),
              (0, 0, 0)]
FLASH_ENTRIES = {7: 2, 8: 2, 9: 2, 10: 1, 11: 1, 12: 1}


def orb_ctl(w, t, mode):
    st = w.st
    if mode == "create":
        st.update(over=0, repeats=2, pointers=0, positions=0, active=0, spawn=(0, 0, 0))
        return 0
    if mode != "step":
        return 0
    if not w.found:
        w.action = 4
        st["over"] = 1
        return 1
    w.advance()
    st["spawn"] = joint(17, 0, -144, 128)
    if w.mode != 13:
        return 0
    res = w.run_pass(st, "repeats", 25, False, 6, "over")
    if res == "ended":
        return 1
    if res == "going" and st["repeats"] > 0 and w.fr >= 19:
        w.turn_to_player(tdiv(rsin(((w.fr - 19) * 341) & 0xFFF), 32), 0)
    return 0


def orb_hand_spark(w, t, mode):
    if mode == "create":
        return 64
    if mode != "step":
        return 0
    if w.age >= 40:
        return 2
    for _ in range(2):
        if not w.has_free(t):
            break
        w.scatter()
        for _ in range(3):
            w.rb()
        w.take(t, {"life": 7})
    return 0


def orb_burst(w, t, mode):
    if mode == "create":
        t["count"], t["delay"] = 0, 0
        return 4
    if mode != "step":
        return 0

    def burst():
        if w.has_free(t):
            w.take(t, {"life": 7})
            t["count"] -= 1
            t["delay"] = 1

    if w.mode == 13:
        if w.fr > 25:
            return 2
        if w.reached(8):
            t["count"] = 4
            burst()
            return 0
    if t["count"] > 0:
        before = t["delay"]
        t["delay"] -= 1
        if before <= 0:
            burst()
    return 0


def orb_emitter(w, t, mode):
    st = w.st
    if mode == "create":
        return 3
    if mode != "step":
        return 0
    if st["over"]:
        return 2
    if w.mode == 13 and w.reached(15) and w.has_free(t):
        x, y, z = st["spawn"]
        w.take(t, {"orb": True, "x": x, "y": y, "z": z, "pitch": 512, "yaw": w.rot, "speed": 100 - 20 * st["active"],
                   "frame": 0, "hit": 0})
        st["active"] += 1
    return 0


def mark(st):
    if st["pointers"] < 4:
        st["pointers"] += 1


def orb_particle(w, t, o):
    st, age = w.st, w.age
    if age >= 48:
        st["active"] -= 1
        return True
    if o["frame"] >= 48:
        return False
    if o["hit"] == 0:
        if o["pitch"] <= 0:
            toward = geo.vec_to_angle(w.player_model, OWNER_MODEL)
            yaw = turn_toward(o["yaw"], toward, tdiv(rsin(16 * (age & 255)), 4))
            o["yaw"] = s16(yaw + 80 - tdiv(rsin((age + 2048) & 0xFFF) * 160, 4096))
        else:
            o["pitch"] = s16(o["pitch"] - 64)
        v = geo.apply(geo.rot_yxz((o["pitch"], o["yaw"], 0)), [0, 0, s16(-o["speed"])])
        o["x"], o["y"], o["z"] = s16(o["x"] + v[0]), s16(o["y"] + v[1]), s16(o["z"] + v[2])
    if o["hit"] == 0 and w.pmode > 3:
        if isqrt((w.px - o["x"]) ** 2 + (w.pz - o["z"]) ** 2) < 128:
            w.register()
            o["hit"], o["speed"] = 1, 0
            o["frame"] = max(o["frame"], 40)
            if st["pointers"] <= 3:
                mark(st)
    if o["hit"] == 0 and o["frame"] > 35 and o["frame"] & 3 == 0 and st["pointers"] < 4:
        mark(st)
    if st["positions"] < 8:
        st["positions"] += 1
    o["frame"] += 1
    return False


def orb_marks(length, counter, most):
    """The impact and trail emitters: one particle (15 frames) per mark of
    `counter` (at most `most`), which then goes back to 0; they end once
    the throw is over and no orb is left."""
    def task(w, t, mode):
        st = w.st
        if mode == "create":
            return length
        if mode != "step":
            return 0
        if st["over"] and st["active"] == 0:
            return 2
        for _ in range(min(st[counter], most)):
            w.take(t, {"life": 15})
        st[counter] = 0
        return 0
    return task


def orb_table_flash(w, t, mode):
    if mode == "create":
        return 10
    if mode != "step":
        return 0
    if w.st["over"]:
        return 2
    for _ in range(FLASH_ENTRIES.get(w.fr, 0)):
        if not w.has_free(t):
            break
        w.take(t, {"life": 7})
    return 0


# ---- turning area

AREA_SCRIPT = [(2, 7, 0), (2, 0, 0), (4, 30, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (0, 0, 0)]
AREA_CORNERS = [(-128, 0), (128, 0), (160, -4096), (-160, -4096)]


def area_ctl(w, t, mode):
    st = w.st
    if mode == "create":
        st.update(repeats=4, done=0, inside=0, entered=0)
        return 0
    if mode != "step":
        return 0
    w.advance()
    if w.mode != 9:
        return 0
    return 1 if w.run_pass(st, "repeats", 21, True, 3, "done") == "ended" else 0


def area_spark(w, t, mode):
    if mode == "create":
        t["count"], t["fade"] = 0, 0
        return 18
    if mode != "step":
        return 0
    if w.st["done"]:
        angle = 64 * (t["fade"] + 16)
        t["fade"] += 1
        if angle > 2047:
            return 2
    if t["count"] < 16:
        for _ in range(2):
            if not w.has_free(t):
                break
            w.scatter()
            w.take(t, {"life": 7})
        t["count"] += 1
    return 0


def area_zone(w, t, mode):
    st, age = w.st, w.age
    if mode == "create":
        t.update(size=0, bright=0, speed=0, started=0, yaw=w.yaw0 * 256)
        return 0
    if mode != "step":
        return 0
    v = None
    if age < 16:
        v = tdiv(4096 - rsin((age & 63) * 64), 2) + 2048
    elif age <= 90:
        t["size"], t["bright"] = 682, 128
    else:
        v = tdiv(rcos(((age - 90) & 63) * 64), 2)
    if v is not None:
        t["size"] = s16(tdiv(v, 3))
        if t["size"] < 1:
            return 1
        t["bright"] = tdiv(v if v <= 2048 else 4096 - v, 16)
    if not t["started"]:
        if w.track == 0:
            t["speed"] = 0
        else:
            p, o = w.player_field, tuple(w.pos)
            d = isqrt(geo.whole_diff(p[0], o[0]) ** 2 + geo.whole_diff(p[2], o[2]) ** 2)
            a = geo.vec_to_angle(p, o)
            u = (a - tdiv(t["yaw"], 256)) & 0xFFF
            if u < 512:
                t["yaw"] -= 131072
                u = 3584 - u
            elif u <= 2048:
                pass
            elif u <= 3584:
                u = 4096 - u
            else:
                t["yaw"] += 131072
                u = 4608 - u
            e = d - 512
            k, m = 0, 1536
            if e >= 0:
                k = tdiv(e, 4) & 0xFFF
                m = 1024 if e > 1024 else 1536
            if rcos(k) * m > -4096:
                u += tdiv(rcos(k) * m, 4096)
            if (a - tdiv(t["yaw"], 256)) & 0x800:
                u = -u
            t["speed"] = s16(2 * u)
        t["started"] = 1
    t["yaw"] += t["speed"]
    if t["bright"] >= 64:
        yaw = tdiv(t["yaw"], 256)
        corners = [yaw_turned(yaw, x, z, OWNER_MODEL) for x, z in AREA_CORNERS]
        if not inside_quad(w.player_model, corners):
            st["inside"] = 0
        elif st["inside"] == 0:
            w.register()
            st["inside"] = st["entered"] = 1
    return 0


def area_droplet(w, t, mode):
    if mode == "create":
        return 16
    if mode != "step":
        return 0
    if w.age >= 106:
        return 2

    def droplet():
        if w.has_free(t):
            w.rb()
            w.rb()
            w.take(t, {"life": 15})

    if w.age & 1:
        droplet()
    if w.st["inside"]:
        droplet()
    return 0


def area_pulse(w, t, mode):
    st = w.st
    if mode == "create":
        return 2
    if mode != "step":
        return 0
    if st["done"]:
        return 2
    if st["entered"]:
        w.take(t, {"life": 7})
        st["entered"] = 0
    return 0


# ---- drops

DROP_SCRIPT = [(2, 7, 0), (4, 1, 0), (2, 5, 0), (4, 10, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0), (2, 3, 0), (2, 4, 0),
               (0, 0, 0)]
DROP_EVENTS = [(5, 0, 1), (5, 1, 1), (7, 5, 4), (16, 0, 1), (16, 1, 1), (18, 5, 4), (27, 0, 1), (27, 1, 1)]


def drop_ctl(w, t, mode):
    st = w.st
    if mode == "create":
        st.update(cues=[0] * 8, done=0, count=0, lunge=0, cooldown=0)
        t["index"] = 0
        return 0
    if mode != "step":
        return 0
    w.advance()
    if st["cooldown"]:
        st["cooldown"] -= 1
    if w.mode == 6:
        if w.reached(6):
            st["cues"][5] = 5
        return 0
    if st["passes"] <= 0 and w.fr >= w.last - 1:
        w.action = 4
        st["done"] = 1
        return 1
    if st["passes"] > 0 and w.fr > 30:
        w.restart(6)
        st["passes"] -= 1
    else:
        k = 15 - w.fr if 7 <= w.fr <= 14 else 27 - w.fr if 19 <= w.fr <= 26 else -1
        if k >= 0:
            w.turn_to_player(rsin(256 * k) >> 6, 0)
    for _ in range(8):
        f, cue, value = DROP_EVENTS[t["index"]]
        if not (w.pv < f <= w.fr):
            break
        st["cues"][cue] = value
        t["index"] = 2 if t["index"] + 1 > 7 else t["index"] + 1
    if st["lunge"] > 0:
        v = tdiv(rcos(((8 - st["lunge"]) & 31) * 128), 256)
        w.pos[2] += v << 16
        st["lunge"] -= 1
    return 0


def cue_task(cue, length, life):
    def task(w, t, mode):
        st = w.st
        if mode == "create":
            return length
        if mode != "step":
            return 0
        if st["done"]:
            return 2
        if st["cues"][cue]:
            if w.has_free(t):
                w.take(t, {"life": life})
                if cue == 0:
                    st["cues"][0] = 0
            if cue != 0:
                st["cues"][cue] = 0
        return 0
    return task


def drop_emitter(w, t, mode):
    st = w.st
    if mode == "create":
        return 4
    if mode != "step":
        return 0
    if st["done"]:
        return 2
    if st["cues"][1] == 0 or not w.has_free(t):
        return 0
    j, p = joint(7), w.player_model
    dist = isqrt((p[0] - j[0]) ** 2 + (p[2] - j[2]) ** 2)
    b = w.rb()
    pitch = (geo.ratan2(j[1] - p[1], dist) + tdiv(b - 256 if b > 127 else b, 2)) & 0xFFF
    pitch = max(pitch, 3328)
    b = w.rb()
    yaw = s16(w.rot + 2048 + (b - 256 if b > 127 else b))
    v = geo.apply(geo.rot_yxz((pitch, yaw, 0)), [0, 0, 128])
    w.take(t, {"drop": True, "x": j[0], "y": j[1], "z": j[2], "v": v, "landed": 0})
    st["cues"][1] = 0
    st["lunge"] = 8
    return 0


def drop_hits(w, d, radius):
    st = w.st
    if st["cooldown"] != 0 or d["y"] < FLOOR - 512:
        return False
    dx, dz = w.px - d["x"], w.pz - d["z"]
    if abs(dx) > radius or abs(dz) > radius or isqrt(dx * dx + dz * dz) > radius:
        return False
    w.register()
    st["cooldown"] = 30
    return True


def drop_particle(w, t, d):
    st = w.st
    if "drop" not in d:
        return w.age >= d["life"]
    if d["landed"]:
        return True
    v = d["v"]
    d["x"], d["y"], d["z"] = s16(d["x"] + v[0]), s16(d["y"] + v[1]), s16(d["z"] + v[2])
    if d["y"] > FLOOR:
        st["cues"][2] = st["cues"][3] = 1
        drop_hits(w, d, 200)
        return True
    if drop_hits(w, d, 80):
        st["cues"][3] = 1
        d["landed"] = 1
    elif st["count"] <= 3:
        st["count"] += 1
    return False


def drop_trail(w, t, mode):
    st = w.st
    if mode == "create":
        return 16
    if mode != "step":
        return 0
    if st["done"]:
        return 2
    for _ in range(min(st["count"], 4)):
        w.take(t, {"life": 4})
    st["count"] = 0
    return 0


def drop_burst(w, t, mode):
    st = w.st
    if mode == "create":
        return 16
    if mode != "step":
        return 0
    if st["done"]:
        return 2
    if st["cues"][5]:
        for _ in range(2):
            if not w.has_free(t):
                break
            w.scatter()
            w.take(t, {"life": 7})
        st["cues"][5] -= 1
    return 0


# ---- rush

RUSH_SCRIPT = [(2, 7, 0), (2, 2, 0), (4, 24, 0), (2, 0, 0), (0, 0, 0)]


def rush_ctl(w, t, mode):
    st = w.st
    if mode == "create":
        t.update(speed=0, target=0, rise=0, phase=0)
        st.update(complete=0, player_hit=0, marked=0)
        return 0
    if mode != "step" or w.mode != 9:
        return 0
    w.advance()
    frame = w.fr
    if st["repeats"] <= 0:
        if frame >= w.last - 1:
            w.action = 4
            st["complete"] = 1
            return 1
    elif frame > 29:
        w.restart(5)
        st["repeats"] -= 1
    bearing = geo.vec_to_angle(w.player_field, tuple(w.pos)) & 0xFFF
    if t["phase"] == 0:
        if t["speed"] <= 1280:
            w.rot = s16(turn_toward(w.rot, bearing, 80))
        if t["speed"] <= t["target"] and ((w.rot - bearing + 64) & 0xFFF) <= 256:
            t["phase"], t["target"] = 1, 1536
            st["player_hit"] = 0
    elif t["phase"] == 1:
        if t["speed"] <= t["target"] and ((bearing - w.rot - 1536) & 0xFFF) < 1024:
            t["phase"], t["target"] = 0, 512
    else:
        t["target"] = 0
    if t["speed"] < t["target"]:
        t["speed"] += 128
    elif t["speed"] > t["target"]:
        t["speed"] -= 32
    a = (w.rot + 2048) & 0xFFF
    w.pos[0] += ((rsin(a) * t["speed"]) >> 12) * 4096
    w.pos[2] += ((rcos(a) * t["speed"]) >> 12) * 4096
    if t["rise"] < 16:
        t["rise"] += 1
        w.pos[1] = (FLOOR + 128 - tdiv(4096 - rsin((t["rise"] & 63) * 64), 8)) * 65536
    elif frame > 30:
        t["phase"] = 2
        if (w.pos[1] >> 16) > FLOOR:
            w.pos[1] -= 16 * 65536
        else:
            w.pos[1] = FLOOR * 65536
    return 0


def rush_flare(w, t, mode):
    st = w.st
    if mode == "create":
        return 4
    if mode != "step":
        return 0
    if w.fr > 30:
        return 2
    if w.age & 1 == 0 and w.has_free(t):
        w.rb()
        w.take(t, {"life": 7})
    if st["player_hit"] == 0 and w.mode == 9:
        prev_marked = st["marked"]
        st["marked"] = 1
        # The owner's model rotation turns (256, 0, 0) by nothing here.
        end, opposite = (OWNER_MODEL[0] + 256, 0, OWNER_MODEL[2]), (OWNER_MODEL[0] - 256, 0, OWNER_MODEL[2])
        if prev_marked and inside_quad(w.player_model, [end, opposite, opposite, end]):
            st["player_hit"] = 1
            w.register()
    return 0


def rush_cloud(w, t, mode):
    if mode == "create":
        return 16
    if mode != "step":
        return 0
    if w.st["complete"]:
        return 2
    for _ in range(2):
        if not w.has_free(t):
            break
        w.scatter()
        w.rb()
        w.take(t, {"life": 7})
    return 0


# ---- body burst

BODY_SCRIPT = [(5, 0, 0), (4, 8, 0), (2, 0, 0), (4, 60, 0), (2, 1, 0), (0, 0, 0)]


def body_debris(w, t, mode):
    st = w.st
    if mode == "create":
        t["count"], t["delay"] = 0, 0
        st["body_done"] = 0
        return 10
    if mode != "step":
        return 0
    if st["body_done"]:
        return 2
    t["delay"] += 1
    if t["delay"] > 3 and w.has_free(t):
        w.rand()
        w.rb()
        for _ in range(3):
            w.rand()
        w.take(t, {"debris": True, "counter": 0})
        t["delay"] = 0
        t["count"] += 1
    return 0


def body_ring(w, t, mode):
    st = w.st
    if mode == "create":
        t["count"], t["delay"] = 0, 0
        return 8
    if mode != "step":
        return 0
    if t["count"] > 23:
        st["body_done"] = 1
        return 2
    if t["delay"] > 0:
        t["delay"] -= 1
        return 0
    if not w.has_free(t):
        return 0
    w.rb()
    w.take(t, {"ring": True, "bright": 128})
    t["count"] += 1
    t["delay"] = (w.rb() & 7) + 12
    w.rand()
    return 0


def body_particle(w, t, p):
    if "debris" in p:
        if p["counter"] > 15:
            return True
        p["counter"] += 1
        return False
    if w.age > 7:
        p["bright"] -= 8
        if p["bright"] <= 15:
            return True
    return False


def by_life(w, t, p):
    return w.age >= p["life"]


def particle_of(w, t, p):
    if "orb" in p:
        return orb_particle(w, t, p)
    if "drop" in p:
        return drop_particle(w, t, p)
    if "debris" in p or "ring" in p:
        return body_particle(w, t, p)
    return by_life(w, t, p)


def program(script, callbacks, draw=None):
    out = {"script": script, "callbacks": callbacks, "particle": particle_of}
    if draw is not None:
        out["draw_particle"] = draw
    return out


PROGRAMS = {
    "hand": program(HAND_SCRIPT, {7: hand_ctl, 0: hand_spark, 1: hand_pulse, 2: hand_glow, 3: hand_trap,
                                  4: hand_hit, 5: hand_flash}, trap_draw),
    "orb": program(ORB_SCRIPT, {7: orb_ctl, 0: orb_hand_spark, 1: orb_burst, 2: orb_emitter,
                                3: orb_marks(16, "pointers", 4), 4: orb_marks(50, "positions", 8),
                                5: orb_table_flash}),
    "area": program(AREA_SCRIPT, {7: area_ctl, 0: area_spark, 1: area_zone, 2: area_droplet, 3: area_pulse}),
    "drop": program(DROP_SCRIPT, {7: drop_ctl, 0: cue_task(0, 2, 3), 1: drop_emitter, 2: cue_task(2, 6, 15),
                                  3: cue_task(3, 4, 15), 4: drop_trail, 5: drop_burst}),
    "rush": program(RUSH_SCRIPT, {7: rush_ctl, 0: rush_flare, 2: rush_cloud}),
    "body": program(BODY_SCRIPT, {0: body_debris, 1: body_ring}),
}


def line(w, f):
    lists = ",".join("%d:%d" % (t["cb"], sum(1 for e in t["list"] if e is not None))
                     for t in w.tasks if t is not None and t["list"])
    return "f %d t %s h %d c %d s - a %d r %d fr %d l %s o %d:%d:%d" % (
        f, w.ids(), 1 if w.hit else 0, w.counter, w.action, w.rot, w.fr, lists or "-",
        w.pos[0] >> 16, w.pos[1] >> 16, w.pos[2] >> 16)


def main():
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        name = words[0]
        seed, rbseed, px, pz, pmode, mode, last, a, b, c, actor, frames = (int(v) for v in words[1:13])
        w = Boss(PROGRAMS[name], seed, rbseed, (px, pz), pmode, mode, last)
        w.found = actor != 0
        w.track, w.yaw0 = a & 0xFF, s16(b)
        w.st = {"passes": s16(a), "repeats": s16(a), "points": [(0, 0, 0), (0, 0, 0)], "spawn": (0, 0, 0)}

        def before(world, f):
            world.pv = world.fr
            world.fr = (world.fr + 1) & 0xFFFF

        for text in run(w, frames, before, line):
            print(text)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
