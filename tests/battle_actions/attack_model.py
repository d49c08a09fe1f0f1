#!/usr/bin/env python3
"""An independent model of one shot at one enemy: the evasion roll and, on a
hit, the damage with its flinch and knockback.

One case per input line (whitespace-separated integers, named in FIELDS);
one answer line per case (names in ANSWER).
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_ints import s16, s32, tdiv  # noqa: E402
from console_rand import Rand  # noqa: E402

FIELDS = (
    "seed px pz facing state off lvl cur_vn max_vn "
    "power reach kind attack turn "
    "tx tz eflags core pairs defense hp ekind base_action motion_phase resume_phase record_state "
    "ex ez emode eframe eprev estep attack_type targets relative sin cos"
).split()
ANSWER = "status reaction hp core pairs eflags emode ex ez amplitude frames angle resume saved_mode saved_interp saved_frame saved_prev saved_step next_random"


def pair(word, shift):
    return (word >> shift) & 3


BOOSTED = 0x100000
TRANSFORM = 0x80000


def evasion(c, rnd):
    """Returns (status, reaction)."""
    if c["eflags"] & 0x4000:
        return -1, 0
    if c["state"] & BOOSTED:
        return 1, 2
    reach = 200 if pair(c["state"], 4) == 1 else c["reach"]
    dist = math.isqrt((c["tx"] - c["px"]) ** 2 + (c["tz"] - c["pz"]) ** 2)
    # No reach: the target is beyond it at any distance.
    d = dist * 1000 // reach if reach > 0 else None
    r = rnd.next() % 100
    if d is None:
        crit = 5
    elif d > 800:
        crit = 5
    elif d <= 500:
        crit = 50
    else:
        crit = 20
    if c["turn"] & (1 << 17):
        crit += 20
    far = d is None
    if c["kind"] == 8:
        if far or d > 1000:
            return 0, 0
        return 1, 3 if r < crit else 0
    if c["attack_type"] != 0 and c["kind"] == 6:
        t = c["attack_type"]
        return 1, 1 if t == 2 else 2 if t == 3 else 4
    if far or d > 1800:
        return 0, 0
    if d > 1500:
        return (1, 1) if r <= 24 else (0, 0)
    if d > 1200:
        return (1, 1) if r < 50 else (0, 0)
    if d > 1000:
        return (1, 1) if r < 80 else (0, 0)
    return 1, 3 if r < crit else 2


PERCENT = {1: 100, 2: 60, 3: 41, 5: 25, 7: 18, 10: 13}


def damage(c, e, rnd):
    """The damage of the hit on enemy state e (a dict, changed in place)."""
    st = c["state"]
    off, lvl, dfn = c["off"], c["lvl"], c["defense"]
    # These two have no least damage, but a hit never heals: at most the
    # defence is taken away.
    if st & TRANSFORM:
        return max(int(float((off + lvl) * 6 - 150) * (1 + (c["targets"] - 1) * 0.1) / 7) - dfn, 0)
    base = c["power"] + tdiv(off, 5)
    if st & BOOSTED:
        mx = c["max_vn"] >> 16
        extra = tdiv(base * ((lvl * 7 + 120) // 160) * (c["cur_vn"] >> 16), mx) if mx > 0 else 0
        return max(base + extra - dfn, 0)
    reaction = (e["core"] >> 15) & 7
    category = (e["core"] >> 18) & 3
    least = 2 if reaction == 3 else 1
    shots = c["turn"] & 0xF
    dmg = tdiv(base * PERCENT.get(shots, 0), 100)
    dmg -= dfn if c["kind"] == 8 else dfn // max(shots, 1)
    if dmg <= 0:
        if category == 3:
            e["pairs"] |= 1 << 24
        return least
    if reaction == 1:
        dmg = dmg * 3 // 10
    elif reaction == 3:
        dmg = dmg * 3 // 2
    elif reaction == 4:
        dmg = dmg // 10
    if category in (2, 3):
        if category == 3:
            e["pairs"] |= 1 << 24
        if reaction in (1, 4) and dmg == 0:
            dmg = 1
        return dmg
    turn, pairs = c["turn"], e["pairs"]

    def takes(p):
        return p == 2 or (p == 0 and rnd.next() % 2 == 0)

    if turn & (1 << 10) and takes(pair(pairs, 0)):
        e["core"] |= 0x400
        return dmg
    if e["core"] & 0x400:
        return dmg
    a, b = pair(pairs, 14), pair(pairs, 16)
    factor = (1, 1)
    if turn & (1 << 8) and a == 2:
        factor = (3, 2)
    elif turn & (1 << 9):
        factor = {1: (1, 5), 2: (3, 2)}.get(b, (1, 1))
    elif turn & (1 << 8) and a == 1:
        factor = (1, 5)
    if turn & (1 << 11) and takes(pair(pairs, 2)):
        e["core"] = (e["core"] | 0x10) & ~0x3E0
    if turn & (1 << 12) and takes(pair(pairs, 4)):
        e["core"] |= 3 << 11
        e["eflags"] |= 0x1000
        if c["ekind"] != 0:
            start_action(e, c["base_action"])
    dmg = dmg * factor[0] // factor[1]
    if dmg == 0:
        if category == 3:
            e["pairs"] |= 1 << 24
        return least
    return dmg


def start_action(e, action):
    """An action starts from its first frame without interpolation."""
    e["emode"] = action
    e["eframe"] = e["eprev"] = 0
    e["eflags"] &= ~0x200


def flinch(c, e):
    if c["ekind"] != 0 or e["core"] & 0xE:
        return
    transforming = bool(c["state"] & TRANSFORM)
    record = (e["core"] >> 21) & 7
    active = record <= 5 and c["record_state"] == 1
    if not (transforming and active) and e["resume"] == 1:
        e["saved"] = (e["emode"], 1 if e["eflags"] & 0x200 else 0, e["eframe"], e["eprev"], e["estep"])
        e["resume"] = 2
    rel = c["relative"]
    start_action(e, 1 if 1025 <= rel <= 3071 else 0)
    e["estep"] = 65536
    e["eflags"] |= 0x1000
    if transforming or not (e["core"] & (1 << 20)):
        return
    phase = c["motion_phase"]
    if phase == 1:
        e["amplitude"] = 400
    elif phase == 2:
        e["amplitude"], e["frames"] = 70, 2
    elif phase == 3:
        e["amplitude"], e["frames"] = 20, 5
    else:
        return
    e["angle"] = s16(c["facing"] + 2048)
    e["ex"] = s32(e["ex"] + e["amplitude"] * c["sin"] * 16)
    e["ez"] = s32(e["ez"] + e["amplitude"] * c["cos"] * 16)


def run(c):
    rnd = Rand(c["seed"])
    status, reaction = evasion(c, rnd)
    e = {
        "hp": c["hp"], "core": c["core"], "pairs": c["pairs"], "eflags": c["eflags"], "emode": c["emode"],
        "ex": c["ex"], "ez": c["ez"], "amplitude": 0, "frames": 0, "angle": 0, "resume": c["resume_phase"],
        "saved": (0, 0, 0, 0, 65536), "eframe": c["eframe"], "eprev": c["eprev"], "estep": c["estep"],
    }
    if status == 1:
        category = (c["attack"] >> 20) & 3
        e["core"] = (e["core"] & ~(0x7F << 13)) | 1 << 13 | (reaction & 7) << 15 | category << 18
        dmg = damage(c, e, rnd)
        e["hp"] = s32(e["hp"] - dmg)
        if not c["state"] & TRANSFORM:
            flinch(c, e)
        e["core"] = (e["core"] & ~(3 << 13)) | 2 << 13
    out = [status, reaction, e["hp"], e["core"], e["pairs"], e["eflags"], e["emode"], e["ex"], e["ez"],
           e["amplitude"], e["frames"], e["angle"], e["resume"], *e["saved"], rnd.next()]
    return " ".join(str(v) for v in out)


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        values = [int(v) for v in line.split()]
        if len(values) != len(FIELDS):
            print("error: %d fields, %d expected" % (len(values), len(FIELDS)))
            continue
        print(run(dict(zip(FIELDS, values))))


if __name__ == "__main__":
    main()
