#!/usr/bin/env python3
"""Reference model of the field's walking and turning script opcodes.

Reads one JSON document on standard input:
  {"sincos": [[sin, cos], ...4096],          the console's sine/cosine table
   "atan": [...1025],                         the console's arctangent table
   "cases": [case, ...]}
and writes one line per case: the frame in which the instruction completed
(-1 when it never did) followed by pos_x, pos_z and rot_y of the walker after
every frame.

A case:
  op        68, 219, 97, 54, 75, 184 or 118
  operands  the instruction's three operand values
  frames    number of frames to simulate
  walker    {type, sub, pos_x, pos_z, rot_y, motion_x, motion_z,
             move_factor, move_speed}
  other     null or {type, sub, serial, pos_x, pos_z, motion_x, motion_z}
  hook      null, or the speed the step hook hands back on every walking frame
  kill_at   -1, or the frame after which the other actor dies
  reserial_at, new_serial
            -1, or the frame after which the other actor's serial id changes

Each frame the walker's script runs first (the walker heads the actor list),
then the walker's motion is added to its position, then the other actor's.
All arithmetic is that of the console's 32-bit registers, so every value that
the console keeps in a 32-bit or 16-bit cell is wrapped accordingly.
"""

import json
import sys

WORD = 1 << 32


def s32(v):
    v &= WORD - 1
    return v - WORD if v >= 1 << 31 else v


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def u16(v):
    return v & 0xFFFF


class Geometry:
    """The console geometry library's angle functions."""

    def __init__(self, sincos, atan):
        self.sin = [row[0] for row in sincos]
        self.cos = [row[1] for row in sincos]
        self.atan = list(atan)

    def rsin(self, a):
        if a >= 0:
            return self.sin[a & 0xFFF]
        return -self.sin[(-a) & 0xFFF]

    def rcos(self, a):
        return self.cos[abs(a) & 0xFFF]

    def ratan2(self, dx, dy):
        # The sine side is dx, the cosine side dy.
        if dx == 0 and dy == 0:
            return 0
        x, y = abs(dx), abs(dy)
        high = 0x7FE00000  # bits 21 to 30
        if x < y:
            q = x // (y >> 10) if x & high else x * 1024 // y
            a = self.atan[q]
        else:
            q = y // (x >> 10) if y & high else y * 1024 // x
            a = 1024 - self.atan[q]
        if dy < 0:
            a = 2048 - a
        if dx < 0:
            a = -a
        return a


def fixed_mul(a, b):
    """16.16 product: the 64-bit product, shifted right 16, kept to 32 bits."""
    return s32((a * b) >> 16)


class Actor:
    def __init__(self, d, is_player):
        self.type = d["type"]
        self.sub = d["sub"]
        self.serial = d.get("serial", 0)
        self.pos_x = d["pos_x"]
        self.pos_z = d["pos_z"]
        self.rot_y = d.get("rot_y", 0)
        self.motion_x = d.get("motion_x", 0)
        self.motion_z = d.get("motion_z", 0)
        self.move_factor = d.get("move_factor", 0)
        self.move_speed = d.get("move_speed", 0)
        self.dead = False
        self.is_player = is_player


class Thread:
    def __init__(self):
        self.marked = False  # thread flag 0x20
        self.t14 = 0
        self.t18 = 0  # a coordinate or an actor
        self.t1c = 0
        self.t20 = 0


class World:
    def __init__(self, geo, case):
        self.geo = geo
        self.hook = case["hook"]
        w = case["walker"]
        self.walker = Actor(w, w["type"] == 0)
        self.other = Actor(case["other"], case["other"]["type"] == 0) if case["other"] else None
        # Actor list order: the walker first, then the other actor.
        self.actors = [self.walker] + ([self.other] if self.other else [])
        self.player = next((a for a in self.actors if a.is_player), None)

    def select(self, type_id, sub_id):
        if type_id == 0:
            return self.player
        for a in self.actors:
            if not a.dead and a.type == type_id and a.sub == sub_id:
                return a
        return None

    # ---- what the movement opcodes share ----

    def speed(self, a):
        factor = a.move_factor
        if a.is_player:
            factor = fixed_mul(factor, 0x50000)  # five times for the player
        return fixed_mul(factor, a.move_speed << 4)

    def motion_along(self, a, angle, speed):
        # -speed x sin: the product of speed and the 16.16 sine, negated.
        a.motion_x = s32(-fixed_mul(speed, self.geo.rsin(angle) << 4))
        a.motion_z = s32(-fixed_mul(speed, self.geo.rcos(angle) << 4))

    def direction(self, a, x, z):
        return (5120 - self.geo.ratan2(s32(a.pos_z - z), s32(a.pos_x - x))) & 4095

    @staticmethod
    def turned(c, t, s):
        """Turning rule: facing c toward t by at most s; None when nothing turns."""
        c &= 4095
        if t == c:
            return None
        up = (t - c) & 4095
        down = (c - t) & 4095
        if up == down:  # half a turn apart
            go_up = t < c
        else:
            go_up = up < down
        remaining = up if go_up else down
        if remaining <= s:
            return t
        return (c + s) & 4095 if go_up else (c - s) & 4095

    def turn(self, a, t, s):
        r = self.turned(a.rot_y, t, s)
        if r is not None:
            a.rot_y = r

    # ---- walking ----

    def walk(self, th, a, x, z, turn, own_rule):
        """One walking frame toward (x, z); True when arrived."""
        speed = self.speed(a)
        if self.hook is not None:
            speed = self.hook
        d = self.direction(a, x, z)
        if own_rule:
            self.motion_along(a, d, speed)
            self.turn_plain(a, d, turn)
        elif turn != 0:
            self.turn(a, d, turn)
            self.motion_along(a, a.rot_y, speed)
        else:
            self.motion_along(a, d, speed)
        sx, sz = a.motion_x >> 16, a.motion_z >> 16
        rx, rz = (x >> 16) - (a.pos_x >> 16), (z >> 16) - (a.pos_z >> 16)
        if sx * sx + sz * sz < rx * rx + rz * rz:
            return False
        a.pos_x, a.pos_z = x, z
        a.motion_x = a.motion_z = 0
        th.marked = False
        return True

    @staticmethod
    def turn_plain(a, t, s):
        """Opcode 219's facing: s per frame the short way round, only while s
        is below the plain difference of the two angles; then AND 4095."""
        c = a.rot_y
        if s < abs(t - c):
            up = (t - c) & 4095
            down = (c - t) & 4095
            go_up = (t < c) if up == down else up < down
            c = c + s if go_up else c - s
        a.rot_y = s16(c & 4095)

    # ---- the opcodes; each returns True when the instruction is done ----

    def op68(self, th, ops):
        a = self.walker
        if not th.marked:
            th.t14, th.t18, th.t1c = ops
            th.marked = True
            if a.pos_x == th.t14 and a.pos_z == th.t18:
                th.marked = False
                return True
        return self.walk(th, a, th.t14, th.t18, th.t1c, False)

    def op219(self, th, ops):
        a = self.walker
        if not th.marked:
            if a.rot_y < 0:
                a.rot_y &= 4095
            th.t14, th.t18, th.t1c = ops
            th.marked = True
            if a.pos_x == th.t14 and a.pos_z == th.t18:
                th.marked = False
                return True
        return self.walk(th, a, th.t14, th.t18, th.t1c, True)

    def op97(self, th, ops):
        a = self.walker
        if not th.marked:
            th.t18 = s32(a.pos_x + ops[0])
            th.t1c = s32(a.pos_z + ops[1])
            th.t14 = ops[2]
            th.marked = True
        return self.walk(th, a, th.t18, th.t1c, th.t14, False)

    def op54(self, th, ops):
        a = self.walker
        if not th.marked:
            target = self.select(ops[0], ops[1])
            if target is None:
                return True
            th.t18, th.t1c, th.t20 = target, ops[2], target.serial
            th.marked = True
        target = th.t18
        if target.dead or target.serial != th.t20:
            # The walk ends on the spot.
            a.motion_x = a.motion_z = 0
            th.marked = False
            return True
        if a.pos_x == target.pos_x and a.pos_z == target.pos_z:
            th.marked = False
            return True
        return self.walk(th, a, target.pos_x, target.pos_z, th.t1c, False)

    def op75(self, th, ops):
        a = self.walker
        if not th.marked:
            target = self.select(ops[0], ops[1])
            if target is None:
                return True
            th.t18, th.t14 = target, ops[2]
            th.marked = True
        target = th.t18
        if target.dead:
            th.marked = False
            return True
        t = self.direction(a, target.pos_x, target.pos_z)
        self.turn(a, t, th.t14)
        if a.rot_y & 4095 == t:
            th.marked = False
            return True
        return False

    def op184(self, th, ops):
        a = self.walker
        if not th.marked:
            th.t14, th.t18, th.t1c = ops
            th.marked = True
        x, z = th.t14, th.t18
        if a.pos_x >> 16 == x >> 16 and a.pos_z >> 16 == z >> 16:
            th.marked = False
            return True
        t = self.direction(a, x, z)
        self.turn(a, t, th.t1c)
        if a.rot_y & 4095 == t:
            th.marked = False
            return True
        return False

    def op118(self, th, ops):
        a = self.walker
        if not th.marked:
            t = ops[0] & 4095
            c = a.rot_y & 4095
            up = (t - c) & 4095
            down = (c - t) & 4095
            # Short way round; at exactly half a turn upward when the target
            # is the larger angle (the opposite of the turning rule).
            go_up = (t > c or t == c) if up == down else up < down
            th.t14 = s32(ops[1]) if go_up else s32(-ops[1])
            th.t18 = t
            th.marked = True
        step, t = th.t14, th.t18
        r = a.rot_y & 4095
        if step >= 0:
            reaches = (t - r) & 4095 <= step
        else:
            reaches = (r - t) & 4095 <= -step
        if reaches:
            a.rot_y = t
            th.marked = False
            return True
        a.rot_y = s16(r + step)
        return False


def run_case(geo, case):
    world = World(geo, case)
    handler = getattr(world, "op%d" % case["op"])
    ops = case["operands"]
    th = Thread()
    done_at = -1
    trace = []
    for frame in range(case["frames"]):
        if done_at < 0 and handler(th, ops):
            done_at = frame
        for a in world.actors:
            a.pos_x = s32(a.pos_x + a.motion_x)
            a.pos_z = s32(a.pos_z + a.motion_z)
        w = world.walker
        trace.extend((w.pos_x, w.pos_z, w.rot_y))
        if world.other is not None:
            if frame == case["kill_at"]:
                world.other.dead = True
            if frame == case["reserial_at"]:
                world.other.serial = u16(case["new_serial"])
    return done_at, trace


def main():
    doc = json.load(sys.stdin)
    geo = Geometry(doc["sincos"], doc["atan"])
    out = []
    for case in doc["cases"]:
        done_at, trace = run_case(geo, case)
        out.append(" ".join(str(v) for v in [done_at] + trace))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
