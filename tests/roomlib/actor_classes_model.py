#!/usr/bin/env python3
"""Integer model of the room library's actor-control classes A (shove of the
player), B (leap), C (hop), D (looping swoop) and E (glide), written
independently of the C++ classes so that a replay test can compare both frame
by frame.

Usage:
  actor_classes_model.py run [--tables FILE] < config.json   one JSON line per frame
  actor_classes_model.py random SEED N CLASS                  N configurations (CLASS: A, B, C, D or E)

Configuration (one JSON object; every position is 16.16, angles 1/4096 turns):
  class        "A" | "B" | "C" | "D" | "E"
  frames       number of frames to run
  actor        {"pos": [x, y, z], "rot": [rx, ry, rz], "mode": m, "flags": f,
                "anim": a, "anim_prev": p, "action": last_frame, "anim_speed": s,
                "base": [x, y, z], "has_state": true, "core_flags": c,
                "action_byte": b or null (null: the state has no action-state pointer)}
               after the slot pass of each frame the world advances the actor's
               animation: anim_prev = anim; anim += anim_speed.
  player       {"pos": [x, y, z], "mode": m, "rot": [rx, ry, rz], "flags": f}
  others       [{"type": t, "sub": s, "flags": f, "pos": [x, y, z]}, ...]  actors that
               ops 0 and 21 search, in list order
  signal_init  initial value of the script word that op 25 links (default 0)
  sends        [{"frame": k, "op": op, "query": 0|1, "args": [a, b, c]}, ...]
               frame -1: right after initialize, before the first frame; frame k >= 0:
               after the slot pass of frame k (the script runs after the secondary
               slots). For op 25 the script word is the signal word whatever a is.
               For op 19/24 queries the replies are reported in the frame's "replies",
               each {"op", "a" or "b": the value the class writes to *a or *b}, and
               "reply_sends" gives, for each reply, the index of its send in "sends";
               a query the class ignores reports nothing.
  events       [{"frame": k, "set": {...}}, ...] before the slot pass of frame k:
               "mode", "flags_or", "flags_clear", "core_flags_or", "core_flags_clear",
               "anim", "anim_prev", "player_y", "player_mode", "player_flags_or",
               "signal" (the script
               writes the signal word), "other_pos": [index, [x, y, z]]
  stop_at      frame k: the script stops the process (op 151) after the slot pass
               of frame k (the slot is freed at once)

Output line per frame: {"frame", "pos": [x, y, z], "status": [byte0, byte1],
  "state", "signal", "rot": [rx, ry, rz], "anim", "flags", "core_flags",
  "action_byte", "replies", "reply_sends", "player": {"pos", "rot_y", "flags"}}.  "rot" angles
  and the player's "rot_y" are reported masked to 12 bits.

Class A moves the player, not the actor: initialize sets stop flags 3, turn
rate 0 and the arm mode -1 (not armed); op 4 (speed, deceleration, heading),
op 10 (arm mode; the step becomes the re-arm gate), op 25 and op 28 (turn
target, turn rate) are its only ops.  The main step starts the shove only while
the player's mode is 3 or less; with the player busy an armed shove (arm mode
0 or more) goes back to the re-arm gate, which hands over again once the
actor's mode equals the arm mode, and one not armed tries again next frame.  The scripts always send op 4 before the
shove runs (initialize does not set speed or heading).

The sine, cosine, arctangent and square-root tables are read from a JSON file
({"sincos": [[s, c] x 4096], "ratan": [1025], "sqrt": [192]}) given with
--tables or VN_GTE_TABLES; without one they come from the program's own table
source (lumo/lib/libgte/libgte_tables.cpp).  The arctangent table cannot be
derived from its definition alone (which entries are one above the rounded
angle is a free choice), so it is always taken from outside.
"""

import json
import os
import random
import re
import sys

# ---------------------------------------------------------------- integers

S32_MIN, S32_MAX = -(1 << 31), (1 << 31) - 1


class Overflow(Exception):
    """A value left the 32-bit range where the console's code keeps a word."""


def s32(v):
    if v < S32_MIN or v > S32_MAX:
        raise Overflow(v)
    return v


def wrap(v, bits):
    m = 1 << bits
    v &= m - 1
    return v - m if v >= m >> 1 else v


def s8(v):
    return wrap(v, 8)


def s16(v):
    return wrap(v, 16)


def cdiv(a, b):
    """C division: truncates toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


# ---------------------------------------------------------------- tables

TABLES = {}


def _parse_cpp_tables(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()

    def block(name):
        m = re.search(name + r"\[[^=]*=\s*\{(.*?)\n\};", text, re.S)
        return [int(v) for v in re.findall(r"-?\d+", m.group(1))]

    sc = block("rcossin_tbl")
    return {"sincos": [sc[i:i + 2] for i in range(0, len(sc), 2)],
            "ratan": block("ratan_tbl"), "sqrt": block("SQRT")}


def load_tables(path=None):
    path = path or os.environ.get("VN_GTE_TABLES")
    if path:
        with open(path, encoding="utf-8") as f:
            t = json.load(f)
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        t = _parse_cpp_tables(os.path.join(here, "..", "..", "lumo", "lib", "libgte", "libgte_tables.cpp"))
    assert len(t["sincos"]) == 4096 and len(t["ratan"]) == 1025 and len(t["sqrt"]) == 192
    TABLES.clear()
    TABLES.update(t)


def rsin(a):
    if a >= 0:
        return TABLES["sincos"][a & 0xFFF][0]
    return -TABLES["sincos"][(-a) & 0xFFF][0]


def rcos(a):
    return TABLES["sincos"][abs(a) & 0xFFF][1]


def _sc16(a):
    """Sine and cosine of a 16-bit angle as the rotation-matrix builders take it."""
    a &= 0xFFFF
    if a & 0x8000:
        n = (-a) & 0xFFF
        return -TABLES["sincos"][n][0], TABLES["sincos"][n][1]
    return TABLES["sincos"][a & 0xFFF][0], TABLES["sincos"][a & 0xFFF][1]


def ratan2(dx, dy):
    s32(dx)
    s32(dy)
    if dx == 0 and dy == 0:
        return 0
    neg, mirror = dx < 0, dy < 0
    x, y = abs(dx), abs(dy)
    tbl = TABLES["ratan"]
    if x < y:
        q = x // (y >> 10) if x & 0x7FE00000 else (x * 1024) // y
        a = tbl[q]
    else:
        q = y // (x >> 10) if y & 0x7FE00000 else (y * 1024) // x
        a = 1024 - tbl[q]
    if mirror:
        a = 2048 - a
    return -a if neg else a


def isqrt(v):
    if v <= 0:
        return 0
    r = int(v ** 0.5)
    while r * r > v:
        r -= 1
    while (r + 1) * (r + 1) <= v:
        r += 1
    return r


def rot_y(angle):
    """RotMatrixY applied to the identity: [c 0 s; 0 4096 0; -s 0 c]."""
    s, c = _sc16(angle)
    return [[c, 0, s], [0, 4096, 0], [-s, 0, c]]


def rot_yxz(ang):
    sx, cx = _sc16(ang[0])
    sy, cy = _sc16(ang[1])
    sz, cz = _sc16(ang[2])
    p, q = (sx * sy) >> 12, (sx * cy) >> 12
    return [[((cy * cz) >> 12) + ((sz * p) >> 12), ((cz * p) >> 12) - ((cy * sz) >> 12), (cx * sy) >> 12],
            [(cx * sz) >> 12, (cx * cz) >> 12, -sx],
            [((sz * q) >> 12) - ((sy * cz) >> 12), ((cz * q) >> 12) + ((sy * sz) >> 12), (cx * cy) >> 12]]


def apply(m, v):
    return [(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]) >> 12 for i in range(3)]


# ------------------------------------------- field-effect runtime services
# These are the neighbour services the classes call; the comments say how
# this model reads each one.

def wide_ratan2(a, b):
    # Differences of two 16.16 positions may exceed a word: both are halved
    # until they fit, which keeps the angle.
    while not (S32_MIN <= a <= S32_MAX and S32_MIN <= b <= S32_MAX):
        a >>= 1
        b >>= 1
    return ratan2(a, b)


def vec_to_angle(frm, to):
    return s16(wide_ratan2(to[0] - frm[0], to[2] - frm[2]))


def turn_toward(cur, target, step):
    d = s16((target & 0xFFF) - (cur & 0xFFF))
    size = abs(d)
    if size <= step:
        return target & 0xFFF
    toward = -step if d < 0 else step
    return (cur + toward if size <= 2048 else cur - toward) & 0xFFF


def whole_diff(a, b):
    return (a - b) >> 16


def fixed_distance_3d(a, b):
    h = isqrt(whole_diff(a[0], b[0]) ** 2 + whole_diff(a[2], b[2]) ** 2)
    return isqrt(h * h + whole_diff(a[1], b[1]) ** 2)


def fixed_look_angles(frm, to):
    h = isqrt(whole_diff(frm[0], to[0]) ** 2 + whole_diff(frm[2], to[2]) ** 2)
    pitch = wide_ratan2(frm[1] - to[1], h * 65536) & 0xFFF
    yaw = wide_ratan2(to[0] - frm[0], to[2] - frm[2]) & 0xFFF
    return [pitch, yaw, 0]


# ---------------------------------------------------------------- world

class Actor:
    def __init__(self, cfg):
        self.pos = list(cfg.get("pos", [0, 0, 0]))
        self.rot = list(cfg.get("rot", [0, 0, 0]))
        self.mode = cfg.get("mode", 2)
        self.flags = cfg.get("flags", 0)
        self.anim = cfg.get("anim", 0)
        self.anim_prev = cfg.get("anim_prev", 0)
        self.action = cfg.get("action", 1000)
        self.anim_speed = cfg.get("anim_speed", 0)
        self.base = list(cfg.get("base", self.pos))
        self.has_state = cfg.get("has_state", True)
        self.core_flags = cfg.get("core_flags", 0)
        self.action_byte = cfg.get("action_byte", None)
        self.type = cfg.get("type", 0)
        self.sub = cfg.get("sub", 0)


class World:
    def __init__(self, cfg):
        self.actor = Actor(cfg.get("actor", {}))
        p = cfg.get("player", {})
        self.player = Actor({"pos": p.get("pos", [0, 0, 0]), "mode": p.get("mode", 0),
                             "rot": p.get("rot", [0, 0, 0]), "flags": p.get("flags", 0)})
        self.others = [Actor(o) for o in cfg.get("others", [])]
        self.signal_word = cfg.get("signal_init", 0)

    def find(self, typ, sub):
        for o in self.others:
            if o.type == typ and o.sub == sub and not o.flags & 0x10:
                return o
        return None


STOP_MODE, STOP_80000, STOP_40000 = 4, 2, 1


def owner_busy(stop_flags, a):
    """The stop conditions; the two actor signal flags are consumed."""
    # With the mode condition on, the mode alone decides: the signal flags
    # and the hurt bits are not looked at (and not consumed).
    if stop_flags & STOP_MODE:
        return a.mode < 2
    if stop_flags & STOP_80000 and a.flags & 0x80000:
        a.flags &= ~0x80000
        return True
    if stop_flags & STOP_40000 and a.flags & 0x40000:
        a.flags &= ~0x40000
        return True
    return a.has_state and (a.core_flags & 0xFFFF & 0x180E) != 0


# ---------------------------------------------------------------- classes

class Slot:
    """A secondary slot: header bytes and the class state."""

    def __init__(self, world, cls):
        self.w = world
        self.cls = cls
        self.state = 1
        self.status0 = 0
        self.status = 1
        self.ticks = 0
        self.signal = False
        self.active = 0
        self.variant = -1
        self.option_b = -1
        self.option_c = s8(255)
        self.started = 0
        self.step = "main"
        self.pending_finish = False
        a = world.actor
        if cls == "A":
            self.flags = 3
            self.turn = 0
            self.arm_mode = -1
            # Never set by initialize; the scripts always send op 4 first.
            self.speed = self.decel = 0
            self.heading = 0
            self.turn_target = 0
            self.matrix = rot_y(0)
        elif cls == "B":
            self.flags = 7
            self.gravity = 0x10000
            self.offset = [0, 0, 0]
            self.speed = self.largest = self.accel = 0
            self.vspeed = 0
            self.hv = [0, 0]
            self.target = [0, 0, 0]
            self.target_link = self.face_link = None
            self.dir_offset = 0
            self.apex = 0
            self.turn = 0
            self.face = [0, 0]
            self.finished = 0
            self.floor_y = 0
            self.matrix = rot_y(0)
        elif cls == "C":
            self.flags = 7
            self.gravity = 0x10000
            self.hop = 16
            self.offset = [0, 0, 0]
            self.target_link = self.face_link = None
            self.turn = 0
            self.target = [0, 0, 0]
            self.land = [0, 0, 0]
            self.face = [0, 0]
            self.vspeed = 0
            self.hv = [0, 0]
            self.apex = 0
            self.finished = 0
        elif cls == "D":
            self.flags = 3
            self.sideways = 1024
            self.radius = self.radius_change = 0
            self.motion = [0, 0, 0]
            self.toffset = [0, 0, 0]
            self.target = [0, 0, 0, 0]
            self.progress = self.speed = 0
            self.reaim = [0, 0, 0]
            self.end_angle = 0
            self.turn = 0
            self.duration = 256
            self.target_link = self.face_link = None
            self.face = [0, 0]
            self.anchor = [0, 0, 0]
            self.angles = [0, 0, 0]
            self.matrix = rot_yxz([0, 0, 0])
            self.mirror = self.reverse = self.lock_facing = self.keep_height = self.action_only_1 = 0
        elif cls == "E":
            self.flags = 3
            self.speed = 0x10000
            self.offset = [0, 0, 0]
            self.turn = 0
            self.mirror = 0
            self.copies = 0
            self.frame = 0
            self.phase = 0
            self.lags = [0, 0, 0, 0]
            self.keep_height = 0
            self.write_base = 0
            self.target_link = self.face_link = None
            # Never set by initialize; the scripts always configure them.
            self.duration = 0
            self.eased = 0
            self.target = [0, 0, 0]
            self.face = [0, 0]
            self.start = [0, 0, 0]
            self.delta = [0, 0, 0]
            self.heading = 0
        if cls in "BC":
            a.motion = [0, 0, 0]

    # -- shared pieces

    def write_signal(self, v):
        if self.signal:
            self.w.signal_word = v

    def link_owner(self):
        a = self.w.actor
        if self.active != 0 and a.has_state:
            a.core_flags = (a.core_flags | 0x40000000) & 0xFFFFFFFF

    def finish(self):
        a = self.w.actor
        self.status = 0
        self.state = 4
        if self.active != 0 and a.has_state and a.action_byte is not None:
            if not (self.cls == "D" and self.action_only_1) or a.action_byte == 1:
                a.action_byte = 4
        self.write_signal(0)

    def loop_animation(self):
        a = self.w.actor
        if self.active != 0 and (a.anim_prev >> 16) >= a.action:
            a.anim = s8(self.option_c)
            if self.active != -1:
                self.active = s16(self.active - 1)

    def face_point(self):
        if self.turn <= 0:
            return
        a = self.w.actor
        if self.face_link is not None:
            self.face = [self.face_link.pos[0], self.face_link.pos[2]]
        pt = [self.face[0], 0, self.face[1]]
        a.rot[1] = turn_toward(a.rot[1], vec_to_angle(pt, a.pos), self.turn)

    def arm_gate(self):
        a = self.w.actor
        if self.cls in "DE" and self.mirror:
            self.facing()
        if self.variant >= 0 and self.variant != a.mode:
            return
        if self.option_b >= 0:
            cur, prev = a.anim >> 16, a.anim_prev >> 16
            crossed = prev < self.option_b if self.cls == "B" else prev <= self.option_b
            if not (cur >= self.option_b and crossed):
                return
        self.step = "main"

    def facing(self):
        if self.cls == "D":
            self.d_notify()
        else:
            self.face_point()

    def landing_point(self, target):
        a = self.w.actor
        h = vec_to_angle(a.pos, target) & 0xFFF
        r = apply(rot_y(h), [self.offset[0] >> 12, 0, self.offset[2] >> 12])
        return [s32(target[0] + (r[0] << 12)), target[1], s32(target[2] + (r[2] << 12))]

    def target_point(self):
        if self.target_link is not None:
            return list(self.target_link.pos)
        return list(self.target[:3])

    # -- execute

    def execute(self):
        a = self.w.actor
        if self.cls == "A":
            if self.step == "gate":
                if self.arm_mode == a.mode:
                    self.step = "main"
            elif self.step == "shove":
                self.shove()
            else:
                self.main_A()
            return
        if self.cls in "DE":
            if owner_busy(self.flags, a):
                self.finish()
                return
            if a.mode <= 1:
                return
        if self.step == "gate":
            self.arm_gate()
        elif self.step == "phase":
            pass
        elif self.step == "arc":
            self.arc()
        else:
            getattr(self, "main_" + self.cls)()
        if self.pending_finish and self.state != 4:
            self.finish()
        self.pending_finish = False

    def interrupted(self):
        a = self.w.actor
        if not self.finished and owner_busy(self.flags, a):
            self.finished = 1
            self.hv = [0, 0]
            self.write_signal(2)
            return True
        return False

    # -- A

    def main_A(self):
        a, p = self.w.actor, self.w.player
        if p.mode > 3:
            # The player is busy: an armed shove waits at the gate for the arm
            # mode again; one not armed tries again next frame.
            if self.arm_mode >= 0:
                self.step = "gate"
            return
        p.flags &= ~0xC0000
        self.step = "shove"
        self.write_signal(2)
        if self.heading == 0xFFFF:
            self.heading = vec_to_angle(a.pos, p.pos) & 0xFFFF
        if self.turn_target == 0xFFFF:
            self.turn_target = (self.heading + 2048) & 0xFFFF
        self.matrix = rot_y(self.heading)

    def shove(self):
        p = self.w.player
        if p.mode > 3 or p.flags & 0xC0000:
            p.flags &= ~0xC0000
            self.finish()
            return
        r = apply(self.matrix, [0, 0, self.speed >> 12])
        p.pos[0] = s32(p.pos[0] + r[0] * 4096)
        p.pos[2] = s32(p.pos[2] + r[2] * 4096)
        self.speed = s32(self.speed - self.decel)
        if self.speed < 0:
            self.finish()
            return
        if self.turn != 0:
            p.rot[1] = turn_toward(p.rot[1], self.turn_target, self.turn)

    def main_B(self):
        a = self.w.actor
        if not self.started:
            self.started, self.finished = 1, 0
            a.flags = (a.flags & ~0xC0000) | 0x2
            self.link_owner()
            self.matrix = rot_y((self.dir_offset + a.rot[1] + 2048) & 0xFFF)
            self.floor_y = s16(self.w.player.pos[1] >> 16)
        if self.interrupted():
            return
        if a.mode <= 1:
            return
        y = a.pos[1]
        ny = s32(y - self.vspeed)
        step = 0 if self.finished else self.speed
        landed = False
        if self.vspeed < 0 and (ny >> 16) >= self.floor_y:
            landed = True
            ny = self.floor_y << 16
            step = cdiv(s32(step * ((y - ny) >> 12)), self.vspeed >> 12)
        a.pos[1] = ny
        r = apply(self.matrix, [0, 0, step >> 12])
        a.pos[0] = s32(a.pos[0] + r[0] * 4096)
        a.pos[2] = s32(a.pos[2] + r[2] * 4096)
        old = self.vspeed
        self.vspeed = s32(self.vspeed - self.gravity)
        if self.apex and (old ^ self.vspeed) < 0:
            self.started = 0
            self.step = "phase"
            self.status = 2
        if not self.finished:
            self.speed = s32(self.speed + self.accel)
            if self.largest != 0 and self.speed > self.largest:
                self.speed = self.largest
        self.face_point()
        self.loop_animation()
        if landed:
            self.pending_finish = True

    def main_C(self):
        a = self.w.actor
        if not self.started:
            self.started, self.finished = 1, 0
            a.flags = (a.flags & ~0xC0000) | 0x2
            self.link_owner()
            self.vspeed = s32((self.hop - 1) * self.gravity) >> 1
            t = self.target_point()
            if self.target_link is None and t[1] == -1:
                t[1] = self.w.player.pos[1]
            self.land = self.landing_point(t)
            self.hv = [cdiv(s32(self.land[0] - a.pos[0]), self.hop), cdiv(s32(self.land[2] - a.pos[2]), self.hop)]
        if self.interrupted():
            return
        if a.mode <= 1:
            return
        a.pos[0] = s32(a.pos[0] + self.hv[0])
        a.pos[1] = s32(a.pos[1] - self.vspeed)
        a.pos[2] = s32(a.pos[2] + self.hv[1])
        old = self.vspeed
        self.vspeed = s32(self.vspeed - self.gravity)
        if self.apex and (old ^ self.vspeed) < 0:
            self.started = 0
            self.step = "phase"
            self.offset = [0, 0, 0]
            self.status = 2
        landed = False
        if self.vspeed < 0 and (a.pos[1] >> 16) >= (self.land[1] >> 16):
            a.pos[1] = self.land[1]
            landed = True
        self.face_point()
        self.loop_animation()
        if landed:
            self.pending_finish = True

    def arc(self):
        a = self.w.actor
        if not self.started:
            self.started, self.finished = 1, 0
            land = self.landing_point(self.target_point())
            if self.cls == "B":
                self.target = land
            else:
                self.land = land
            y, v, n = a.pos[1], self.vspeed, 0
            while True:
                y = s32(y + v)
                v = s32(v + self.gravity)
                n += 1
                if y >= land[1] or n >= 1024:
                    break
            self.hv = [cdiv(s32(land[0] - a.pos[0]), n), cdiv(s32(land[2] - a.pos[2]), n)]
        self.interrupted()
        if a.mode <= 1:
            return
        land = self.target if self.cls == "B" else self.land
        a.pos[0] = s32(a.pos[0] + self.hv[0])
        a.pos[1] = s32(a.pos[1] + self.vspeed)
        a.pos[2] = s32(a.pos[2] + self.hv[1])
        self.vspeed = s32(self.vspeed + self.gravity)
        if (a.pos[1] >> 16) >= (land[1] >> 16):
            if self.cls == "B":
                a.pos = list(land[:3])
            else:
                a.pos[1] = land[1]
            self.finish()

    # -- D

    def d_target(self):
        t = self.target_point()
        if self.target[3] != 0:
            dist = self.target[3] >> 16
            h = vec_to_angle(self.anchor, t)
            t[0] = s32(self.anchor[0] + ((dist * rsin(h)) << 4))
            t[2] = s32(self.anchor[2] + ((dist * rcos(h)) << 4))
        h = vec_to_angle(self.anchor, t) & 0xFFF
        r = apply(rot_y(h), self.toffset)
        return [s32(t[i] + (r[i] << 16)) for i in range(3)]

    def d_notify(self):
        if self.lock_facing:
            return
        a = self.w.actor
        if self.reverse and self.progress > 0x7FFFFFF:
            self.turn = 0
            self.duration = 0
        if self.turn > 0:
            self.face_point()
        else:
            a.rot = fixed_look_angles(a.pos, a.base)

    def main_D(self):
        a = self.w.actor
        if not self.started:
            self.started = 1
            self.ticks = 0
            a.flags &= ~0xC0000
            self.link_owner()
            self.anchor = list(a.pos)
            t = self.d_target()
            n = fixed_distance_3d(self.anchor, t) + (s32(self.radius_change * 112) >> 21)
            n = max(n, 328)
            self.speed = s32(cdiv(0x5160000, n) << 8)
            self.progress = self.speed >> 3
            self.angles = fixed_look_angles(self.anchor, t)
            self.matrix = rot_yxz(self.angles)
        ang = ((self.progress + 0x8000) >> 16) - 1024
        r = apply(rot_y(ang), [0, 0, self.radius >> 12])
        self.motion[0] = s32(self.motion[0] + r[0] * 4096)
        self.motion[2] = s32(self.motion[2] + r[2] * 4096)
        if self.progress > 0x8000000:
            self.status = 2
        if r[2] < 0:
            rv = self.radius
            self.radius = s32(self.radius - self.radius_change)
        else:
            self.radius = s32(self.radius + self.radius_change)
            rv = self.radius
        self.progress = s32(self.progress + (s32((self.speed >> 12) * ((rv + 0x8000) >> 16)) >> 8 << 12))
        if (self.progress >> 16) > 3072 and self.motion[0] <= 0:
            o = [0, 0, 0]
            self.pending_finish = True
        else:
            o = apply(self.matrix, [s32(((self.motion[0] + 0x8000) >> 16) * self.sideways) >> 12, 0,
                                    (self.motion[2] + 0x8000) >> 16])
        if self.end_angle != 0 and (self.progress >> 16) > self.end_angle:
            self.pending_finish = True
        a.pos[0] = s32(self.anchor[0] + (o[0] << 16))
        a.pos[2] = s32(self.anchor[2] + (o[2] << 16))
        if not self.keep_height:
            a.pos[1] = s32(self.anchor[1] + (o[1] << 16))
        rate, first, last = self.reaim
        if rate != 0 and r[2] >= 0 and self.ticks >= first and (last == 0 or self.ticks <= last):
            t = self.d_target()
            new = fixed_look_angles(self.anchor, t)
            self.angles[1] = turn_toward(self.angles[1], new[1], rate)
            self.matrix = rot_yxz(self.angles)
        self.d_notify()
        self.loop_animation()

    # -- E

    def main_E(self):
        a = self.w.actor
        if not self.started:
            self.started = 1
            self.phase = 1
            a.flags &= ~0xC0000
            self.link_owner()
            self.start = list(a.pos)
            if self.target_link is not None:
                self.target = list(self.target_link.pos)
            h = vec_to_angle(self.start, self.target) & 0xFFF
            r = apply(rot_y(h), [self.offset[0] >> 12, 0, self.offset[2] >> 12])
            self.target = [s32(self.target[0] + (r[0] << 12)), self.target[1], s32(self.target[2] + (r[2] << 12))]
            if self.duration == 0:
                d = fixed_distance_3d(self.start, self.target)
                self.duration = s16(cdiv(s32(d * 0x10000), self.speed) + 1)
                if self.duration < 1:
                    self.duration = 1
            self.delta = [s32(self.target[i] - self.start[i] + 2048) >> 12 for i in range(3)]
            self.heading = s16(ratan2(self.delta[0], self.delta[2]))
        lag = self.lags[self.frame]
        remain = min(max(self.phase - lag, 0), self.duration)
        pos = list(a.pos)
        for i in range(3):
            if i == 1 and self.keep_height:
                continue
            if self.eased:
                s = 4096 - rcos((remain * 2048 // self.duration) & 0xFFF)
                pos[i] = s32(self.start[i] + ((s32(self.delta[i] * s + 4096) >> 13) * 4096))
            else:
                pos[i] = s32(self.start[i] + cdiv(s32(remain * self.delta[i]), self.duration) * 4096)
        a.pos = pos
        if self.write_base:
            a.base = list(pos)
        if remain < self.duration or self.frame < self.copies:
            self.frame += 1
            if self.frame > self.copies:
                self.frame = 0
                self.phase = s16(self.phase + 1)
        else:
            self.pending_finish = True
        self.face_point()
        self.loop_animation()

    # -- send

    def send(self, op, query, args):
        a0, b0, c0 = (list(args) + [0, 0, 0])[:3]
        w, cls = self.w, self.cls
        replies = []
        if op == 25:
            if query == 1:
                self.signal = True
                w.signal_word = 1
            return replies
        if cls == "A":
            if op == 4:
                self.speed, self.decel, self.heading = a0, b0, c0 & 0xFFFF
            elif op == 10:
                self.arm_mode, self.step = s16(a0), "gate"
            elif op == 28:
                self.turn_target, self.turn = a0 & 0xFFFF, s16(b0)
            return replies
        if op == 0:
            self.target_link = w.find(a0, b0)
        elif op == 2 and cls == "B":
            self.accel = a0
        elif op == 2 and cls == "D":
            self.radius_change = a0
        elif op == 3 and cls == "D":
            self.sideways, self.end_angle = a0, s16(b0)
            if c0 > 0:
                self.duration = s16(c0)
        elif op == 4 and cls == "B":
            self.speed, self.largest = a0, b0
        elif op == 4 and cls == "D":
            self.radius = a0
        elif op == 4 and cls == "E":
            self.speed, self.eased, self.duration = max(a0, 1), s16(b0), 0
        elif op == 6 and cls in "BCE":
            self.offset = [a0, b0, c0]
        elif op == 6 and cls == "D":
            self.toffset = [s16(a0 >> 16), s16(b0 >> 16), s16(c0 >> 16)]
        elif op == 10:
            if cls == "C" and self.status != 1:
                return replies
            self.variant, self.active, self.step = s8(a0), s16(b0), "gate"
            if cls in "DE":
                self.mirror = c0
        elif op == 11:
            if cls == "C" and self.status != 1:
                return replies
            self.option_b, self.option_c = s8(a0), s8(b0)
        elif op == 12 and cls == "B":
            self.vspeed = a0
        elif op == 13 and cls in "BC":
            self.gravity = a0
        elif op == 14 and cls == "B":
            self.dir_offset = s16(b0)
        elif op == 15 and cls == "C":
            self.hop = max(s16(a0), 1)
        elif op == 15 and cls == "E":
            self.duration, self.eased = max(s16(a0), 1), s16(b0)
        elif op == 16 and cls in "BC":
            self.apex = s16(a0)
        elif op == 17:
            y = w.player.pos[1] if b0 == -1 else b0
            self.target[0:3] = [a0, y, c0]
            self.target_link = None
        elif op == 18 and cls in "BC":
            if self.status == 2:
                self.vspeed, self.step, self.status = a0, "arc", 3
        elif op == 19:
            if query == 1:
                replies.append({"op": 19, "a": self.status})
                if cls == "D":
                    replies.append({"op": 19, "b": self.progress >> 16})
            else:
                self.status = a0 & 0xFF
        elif op == 20 and cls == "D":
            self.reaim = [s16(a0), s16(b0), s16(c0)]
        elif op in (21, 22):
            if op == 21:
                self.face_link = w.find(a0, b0)
            else:
                self.face = [a0, b0]
            if cls == "D":
                self.turn = s16(c0 & 0xFFF)
                self.reverse = 1 if c0 & 0x80000000 else 0
            else:
                self.turn = s16(c0)
        elif op == 23:
            self.flags = int(a0 != 0) | int(b0 != 0) << 1 | int(c0 != 0) << 2
        elif op == 24 and cls == "E":
            if query == 1:
                replies.append({"op": 24, "a": self.heading})
        elif op == 26 and cls == "D":
            self.target = [a0, w.actor.pos[1], b0, c0]
            self.target_link = None
        elif op == 27 and cls == "E":
            self.lags[1:4] = [s16(a0), s16(b0), s16(c0)]
            self.copies = 0 if a0 == -1 else 1 if b0 == -1 else 2 if c0 == -1 else 3
        elif op == 30 and cls == "D":
            self.lock_facing = a0
        elif op == 31 and cls == "D":
            self.keep_height, self.action_only_1 = a0, b0
        elif op == 31 and cls == "E":
            self.keep_height = a0
        elif op == 32 and cls == "E":
            self.write_base = a0
        return replies


# ---------------------------------------------------------------- run

def simulate(cfg):
    """Yields one record per frame."""
    if not TABLES:
        load_tables()
    w = World(cfg)
    slot = Slot(w, cfg["class"])
    sends = cfg.get("sends", [])
    events = cfg.get("events", [])
    stop_at = cfg.get("stop_at")
    for s in sends:
        if s["frame"] < 0:
            slot.send(s["op"], s.get("query", 0), s.get("args", []))
    live = True
    for f in range(cfg["frames"]):
        a = w.actor
        for e in events:
            if e["frame"] != f:
                continue
            st = e["set"]
            if "mode" in st:
                a.mode = st["mode"]
            a.flags |= st.get("flags_or", 0)
            a.flags &= ~st.get("flags_clear", 0)
            a.core_flags |= st.get("core_flags_or", 0)
            a.core_flags &= ~st.get("core_flags_clear", 0)
            if "anim" in st:
                a.anim = st["anim"]
            if "anim_prev" in st:
                a.anim_prev = st["anim_prev"]
            if "player_y" in st:
                w.player.pos[1] = st["player_y"]
            if "player_mode" in st:
                w.player.mode = st["player_mode"]
            w.player.flags |= st.get("player_flags_or", 0)
            if "signal" in st:
                w.signal_word = st["signal"]
            if "other_pos" in st:
                w.others[st["other_pos"][0]].pos = list(st["other_pos"][1])
        replies, reply_sends = [], []
        if live:
            if slot.state == 4:
                slot.state = 5
            elif slot.state == 5:
                live = False
                slot.state = 0
            elif slot.state in (1, 2):
                if slot.state == 1:
                    slot.state = 2
                slot.execute()
                slot.ticks += 1
        a.anim_prev = a.anim
        a.anim = s32(a.anim + a.anim_speed)
        if live:
            for i, s in enumerate(sends):
                if s["frame"] == f:
                    got = slot.send(s["op"], s.get("query", 0), s.get("args", []))
                    replies += got
                    reply_sends += [i] * len(got)
            if stop_at == f:
                slot.finish()
                slot.state = 0
                live = False
        yield {"frame": f, "pos": list(a.pos), "status": [slot.status0, slot.status if live else 0],
               "state": slot.state if live else 0, "signal": w.signal_word,
               "rot": [r & 0xFFF for r in a.rot], "anim": a.anim, "flags": a.flags,
               "core_flags": a.core_flags, "action_byte": a.action_byte, "replies": replies,
               "reply_sends": reply_sends, "player": {"pos": list(w.player.pos), "rot_y": w.player.rot[1] & 0xFFF, "flags": w.player.flags}}


# ---------------------------------------------------------------- random

U = 0x10000


def random_config(rng, cls):
    """A configuration that stays within the ranges the room scripts use."""
    frames = rng.randint(60, 400)
    pos = [rng.randint(-2000, 2000) * U + rng.randint(0, U - 1), rng.randint(-400, 0) * U,
           rng.randint(-2000, 2000) * U + rng.randint(0, U - 1)]
    player = [rng.randint(-2000, 2000) * U, rng.randint(-50, 50) * U, rng.randint(-2000, 2000) * U]
    others = [{"type": rng.randint(0, 2), "sub": rng.randint(0, 2), "flags": rng.choice([0, 0, 0x10]),
               "pos": [rng.randint(-3000, 3000) * U + rng.randint(0, U - 1), rng.randint(-300, 100) * U,
                       rng.randint(-3000, 3000) * U + rng.randint(0, U - 1)]} for _ in range(rng.randint(0, 3))]
    actor = {"pos": pos, "rot": [0, rng.randint(0, 4095), 0], "mode": rng.choice([2, 2, 3, 1]),
             "anim": rng.randint(0, 20) * U, "anim_prev": 0, "action": rng.randint(5, 40),
             "anim_speed": rng.choice([0, U, U // 2, 3 * U]), "base": [pos[0] + rng.randint(-500, 500) * U,
                                                                      pos[1], pos[2] + rng.randint(-500, 500) * U],
             "has_state": True, "core_flags": 0, "action_byte": rng.choice([None, 1, 2])}
    sends, events = [], []

    def send(frame, op, *args, query=0):
        sends.append({"frame": frame, "op": op, "query": query, "args": list(args)})

    if rng.random() < 0.8:
        send(-1, 25, 0, query=1)
    if rng.random() < 0.3:
        send(-1, 0, rng.randint(0, 2), rng.randint(0, 2))
    if rng.random() < 0.5:
        send(-1, 17, rng.randint(-2000, 2000) * U, rng.choice([-1, rng.randint(-100, 50) * U]),
             rng.randint(-2000, 2000) * U)
    if rng.random() < 0.3:
        send(-1, 21 if rng.random() < 0.5 else 22, rng.randint(-2000, 2000) * U if rng.random() < 0.5 else 1,
             rng.randint(-2000, 2000) * U if rng.random() < 0.5 else 1, rng.randint(1, 300))
    if rng.random() < 0.3:
        send(-1, 23, rng.randint(0, 1), rng.randint(0, 1), rng.randint(0, 1))
    if rng.random() < 0.3:
        send(-1, 10, rng.choice([-1, 2, 3]), rng.choice([0, 1, 2, -1]), rng.randint(0, 1))
        send(-1, 11, rng.choice([-1, rng.randint(0, 30)]), rng.choice([255, 0, 3]))
    player_cfg = {"pos": player, "mode": 0}
    if cls == "A":
        player_cfg = {"pos": player, "mode": rng.choice([0, 0, 2, 3, 4, 5]), "rot": [0, rng.randint(0, 4095), 0],
                      "flags": rng.choice([0, 0, 0x40000, 0x80000])}
        send(-1, 4, rng.randint(0, 40) * 4096 + rng.randint(0, 4095), rng.randint(0, 4 * 4096),
             rng.choice([0xFFFF, -1, rng.randint(0, 4095)]))
        if rng.random() < 0.6:
            send(-1, 28, rng.choice([0xFFFF, -1, rng.randint(0, 4095)]), rng.choice([0, rng.randint(1, 300)]))
        if rng.random() < 0.3:
            send(-1, 10, rng.choice([1, 2, 3]))
        for _ in range(rng.randint(0, 3)):
            f = rng.randint(0, frames - 1)
            r = rng.random()
            if r < 0.4:
                events.append({"frame": f, "set": {"player_mode": rng.choice([0, 2, 3, 4, 5])}})
            elif r < 0.7:
                events.append({"frame": f, "set": {"player_flags_or": rng.choice([0x40000, 0x80000])}})
            else:
                events.append({"frame": f, "set": {"mode": rng.choice([1, 2, 3])}})
    elif cls == "B":
        send(-1, 4, rng.randint(0, 40) * 4096, rng.choice([0, rng.randint(1, 60) * 4096]))
        send(-1, 2, rng.randint(-200, 800))
        send(-1, 12, rng.randint(2 * U, 12 * U))
        send(-1, 13, rng.randint(U // 4, 2 * U))
        send(-1, 14, 0, rng.randint(0, 4095))
        if rng.random() < 0.6:
            send(-1, 16, 1)
            f = rng.randint(5, 40)
            send(f, 18, -rng.randint(0, 10 * U))
        if rng.random() < 0.5:
            send(-1, 6, rng.randint(-200, 200) * U, 0, rng.randint(-200, 200) * U)
    elif cls == "C":
        send(-1, 15, rng.randint(2, 48))
        send(-1, 13, rng.randint(U // 4, 2 * U))
        if rng.random() < 0.5:
            send(-1, 6, rng.randint(-200, 200) * U, 0, rng.randint(-200, 200) * U)
        if rng.random() < 0.5:
            send(-1, 16, 1)
            f = rng.randint(5, 40)
            send(f, 18, -rng.randint(0, 10 * U))
    elif cls == "D":
        send(-1, 4, rng.randint(0, 400) * U)
        send(-1, 2, rng.randint(-U // 2, U // 2))
        send(-1, 3, rng.randint(512, 8192), rng.choice([0, 0, rng.randint(1000, 3000)]), rng.randint(0, 300))
        if rng.random() < 0.5:
            send(-1, 6, rng.randint(-100, 100) * U, rng.randint(-100, 100) * U, rng.randint(-100, 100) * U)
        if rng.random() < 0.5:
            send(-1, 20, rng.randint(1, 64), rng.randint(0, 20), rng.choice([0, rng.randint(20, 100)]))
        if rng.random() < 0.3:
            send(-1, 31, rng.randint(0, 1), rng.randint(0, 1))
        if rng.random() < 0.2:
            send(-1, 30, 1)
        if rng.random() < 0.3:
            send(-1, 22, rng.randint(-2000, 2000) * U, rng.randint(-2000, 2000) * U,
                 wrap(rng.randint(1, 200) | (0x80000000 if rng.random() < 0.5 else 0), 32))
        if any(s["op"] == 30 for s in sends):
            # Whether "no facing update" also silences the facing while waiting
            # to be armed is not settled; keep the two apart.
            for s in sends:
                if s["op"] == 10:
                    s["args"][2] = 0
    elif cls == "E":
        if rng.random() < 0.5:
            send(-1, 4, rng.randint(U // 2, 40 * U), rng.randint(0, 1))
        else:
            send(-1, 15, rng.randint(1, 120), rng.randint(0, 1))
        if rng.random() < 0.5:
            send(-1, 6, rng.randint(-200, 200) * U, 0, rng.randint(-200, 200) * U)
        if rng.random() < 0.6:
            k = rng.randint(1, 3)
            lags = [rng.randint(1, 12) for _ in range(k)] + [-1] * (3 - k)
            send(-1, 27, *lags)
        if rng.random() < 0.3:
            send(-1, 31, 1)
        if rng.random() < 0.3:
            send(-1, 32, 1)
        if rng.random() < 0.2:
            send(rng.randint(0, 30), 24, 0, query=1)
    # Mid-run script traffic and world changes.
    for _ in range(rng.randint(0, 4)):
        f = rng.randint(0, frames - 1)
        r = rng.random()
        if r < 0.25:
            send(f, 19, 0, query=1)
        elif r < 0.35:
            send(f, 19, rng.randint(1, 3))
        elif r < 0.5:
            events.append({"frame": f, "set": {"flags_or": rng.choice([0x40000, 0x80000])}})
        elif r < 0.6:
            events.append({"frame": f, "set": {"mode": rng.choice([1, 2, 3])}})
        elif r < 0.7:
            events.append({"frame": f, "set": {"signal": rng.randint(0, 5)}})
        elif r < 0.75:
            events.append({"frame": f, "set": {"core_flags_or": 0x2}})
        elif r < 0.85 and others:
            i = rng.randrange(len(others))
            events.append({"frame": f, "set": {"other_pos": [i, [rng.randint(-2000, 2000) * U, 0,
                                                                 rng.randint(-2000, 2000) * U]]}})
    if rng.random() < 0.1:
        cfg_stop = rng.randint(0, frames - 1)
    else:
        cfg_stop = None
    cfg = {"class": cls, "frames": frames, "actor": actor, "player": player_cfg,
           "others": others, "signal_init": 0, "sends": sends, "events": events}
    if cfg_stop is not None:
        cfg["stop_at"] = cfg_stop
    return cfg


def random_configs(seed, n, cls):
    rng = random.Random(seed)
    out = []
    while len(out) < n:
        cfg = random_config(rng, cls)
        try:
            for _ in simulate(cfg):
                pass
        except Overflow:
            continue  # outside what a script can ask for: draw another
        out.append(cfg)
    return out


def main(argv):
    args = argv[1:]
    tables = None
    if "--tables" in args:
        i = args.index("--tables")
        tables = args[i + 1]
        del args[i:i + 2]
    load_tables(tables)
    if args and args[0] == "run":
        cfg = json.load(sys.stdin)
        try:
            for rec in simulate(cfg):
                print(json.dumps(rec, separators=(",", ":")))
        except Overflow as e:
            sys.stderr.write("actor_classes_model.py: configuration from standard input needs a value "
                             "outside 32 bits (%d); keep positions and speeds within the script ranges\n" % e.args[0])
            return 1
        return 0
    if len(args) == 4 and args[0] == "random" and args[3] in ("A", "B", "C", "D", "E"):
        for cfg in random_configs(int(args[1]), int(args[2]), args[3]):
            print(json.dumps(cfg, separators=(",", ":")))
        return 0
    sys.stderr.write("usage: actor_classes_model.py run [--tables FILE] < config.json | "
                     "random SEED N CLASS (CLASS: A, B, C, D or E)\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
