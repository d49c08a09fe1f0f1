#!/usr/bin/env python3
"""An independent model of the phone call pick: which calls fit a phone, the
story and the heard record, and which one is picked for a given roll.

Usage: phone_pick_model.py SEED COUNT. Prints COUNT random cases:
  case N
  call key tone weight once day_from day_to story_from story_to priority after needs rooms
  ...            (after/needs/rooms "-" for none; needs names joined by "+", rooms by ",")
  ctx room story day tone_mask roll
  rec last,... heard,...   ("-" when empty)
  want INDEX     (index into the calls, -1 for none)
"""
import random
import sys

HOLDING = {"c0", "c1"}


def fnv(data):
    h = 2166136261
    for b in data:
        h ^= b
        h = (h * 16777619) & 0xFFFFFFFF
    return h


def key_hash(key):
    h = fnv((key or "").encode())
    v = (h >> 16) ^ (h & 0xFFFF)
    return v if v else 1


def heard(rec, key):
    h = key_hash(key)
    return h in rec["heard"] or h in rec["last"]


def fits(c, ctx, rec):
    if c["tone"] not in (0, 1) or not (ctx["mask"] >> c["tone"]) & 1:
        return False
    if c["day_from"]:
        to = c["day_to"] or c["day_from"]
        if not c["day_from"] <= ctx["day"] <= to:
            return False
    if c["story_from"]:
        if not c["story_from"] <= ctx["story"] <= c["story_to"]:
            return False
    elif c["story_to"] and ctx["story"] > c["story_to"]:
        return False
    if c["rooms"] and ctx["room"] not in c["rooms"]:
        return False
    if c["after"] and not heard(rec, c["after"]):
        return False
    if c["once"] and key_hash(c["key"]) in rec["heard"]:
        return False
    for name in c["needs"]:
        if len(name) > 31 or name not in HOLDING:
            return False
    return True


def pick(calls, ctx, rec, roll):
    fit = [i for i, c in enumerate(calls) if fits(c, ctx, rec)][:128]
    best = None
    for i in fit:
        c = calls[i]
        if c["priority"] > 0 and not heard(rec, c["key"]):
            if best is None or c["priority"] > calls[best]["priority"]:
                best = i
    if best is not None:
        return best
    rest = [i for i in fit if calls[i]["priority"] <= 0]
    last = rec["last"]
    passes = [
        [i for i in rest if key_hash(calls[i]["key"]) not in last],
        [i for i in rest if not last or key_hash(calls[i]["key"]) != last[0]],
        rest,
    ]
    pool = next((p for p in passes if p), [])
    if not pool:
        return -1
    weights = [max(1, calls[i]["weight"]) for i in pool]
    r = roll % sum(weights)
    for i, w in zip(pool, weights):
        if w > r:
            return i
        r -= w
    return pool[-1]


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rnd = random.Random(seed)
    out = []
    for n in range(count):
        keys = ["p/%d" % i for i in range(rnd.randint(1, 12))] + ["q/A", "q/a"]
        calls = []
        for i in range(rnd.randint(0, 12)):
            story_from = rnd.choice([0, 0, 0, 0, rnd.randint(1, 300)])
            calls.append({
                "key": keys[i] if i < len(keys) else "z/%d" % i,
                "tone": rnd.choice([0, 0, 0, 1, 1, 1, 2]),
                "weight": rnd.choice([0, 1, 1, 2, 5, 1000]),
                "once": rnd.randint(0, 1),
                "day_from": rnd.choice([0, 0, 0, 0, rnd.randint(1, 6)]),
                "day_to": rnd.choice([0, rnd.randint(1, 6)]),
                "story_from": story_from,
                "story_to": rnd.choice([0, 0, 0, story_from + rnd.randint(0, 200)]),
                "priority": rnd.choice([0, 0, 0, -1, rnd.randint(1, 13)]),
                "after": rnd.choice([None, None, None, None, rnd.choice(keys)]),
                "needs": rnd.choice([[], [], [], [], [], ["c0"], ["c0", "c1"], ["c2"], ["c1", "c" * 32]]),
                "rooms": rnd.choice([[], [], [], [], [42], [42, 59], [59]]),
            })
        rec = {
            "last": [key_hash(rnd.choice(keys)) for _ in range(rnd.randint(0, 5))],
            "heard": [key_hash(rnd.choice(keys)) for _ in range(rnd.randint(0, 16))],
        }
        ctx = {"room": rnd.choice([42, 59, 97]), "story": rnd.randint(0, 400), "day": rnd.randint(1, 6),
               "mask": rnd.choice([0, 1, 2] + [3] * 9), "roll": rnd.getrandbits(32)}
        out.append("case %d" % n)
        for c in calls:
            out.append("call %s %d %d %d %d %d %d %d %d %s %s %s" % (
                c["key"], c["tone"], c["weight"], c["once"], c["day_from"], c["day_to"], c["story_from"],
                c["story_to"], c["priority"], c["after"] or "-", "+".join(c["needs"]) or "-",
                ",".join(str(r) for r in c["rooms"]) or "-"))
        out.append("ctx %d %d %d %d %d" % (ctx["room"], ctx["story"], ctx["day"], ctx["mask"], ctx["roll"]))
        out.append("rec %s %s" % (",".join(map(str, rec["last"])) or "-", ",".join(map(str, rec["heard"])) or "-"))
        out.append("want %d" % pick(calls, ctx, rec, ctx["roll"]))
    print("\n".join(out))


if __name__ == "__main__":
    main()
