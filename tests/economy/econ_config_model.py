#!/usr/bin/env python3
"""An independent model of playstyle configurations and the stored state:
validation, the built-in playstyle with equal effective settings, the
160-byte encoding and state validation, over random configurations and
states.

  econ_config_model.py SEED CASES

Prints one line per case:
  STATE => VALIDATE MATCH STATE_VALIDATE ENCODED
with STATE the 156-byte state as it lies in memory (configuration at 0,
progress at 80, initialized at 152) in hex, VALIDATE the validation of its
configuration, MATCH the built-in index whose effective settings are equal
(-1 for none), STATE_VALIDATE the state's validation and ENCODED the 160
bytes of its encoding in hex.
"""
import random
import struct
import sys

NUMBERS = ("flags", "price_pct", "income", "boss_income", "payment_chance", "item_chance", "item_guarantee",
           "super_chance", "duper_chance", "super_value", "duper_value", "performance_pct", "steal_junk")
BUILTINS = (("vn.enhanced", 0, 0, 0, 0, 0, 0), ("vn.vanilla_drops", 1, 0, 0, 0, 0, 0),
            ("vn.light", 1, 0x31, 1, 3, 0, 0), ("vn.steady", 1, 0x01, 3, 10, 0, 0),
            ("vn.treasure", 1, 0x02, 0, 0, 1000, 10))
KEY_CHARS = set(b"-./_0123456789abcdefghijklmnopqrstuvwxyz")


def builtin(i):
    key, engine, flags, income, boss, chance, guarantee = BUILTINS[i]
    c = dict.fromkeys(NUMBERS, 0)
    c.update(engine=engine, route=0, algorithm=1, reserved=0, flags=flags, price_pct=100, income=income,
             boss_income=boss, payment_chance=10000, item_chance=chance, item_guarantee=guarantee, super_value=10,
             duper_value=20, key=key.encode().ljust(48, b"\0"))
    return c


def key_ok(key):
    if 0 not in key:
        return False
    n = key.index(0)
    if any(key[n:]):
        return False
    if n == 0:
        return True
    k = key[:n]
    if any(ch not in KEY_CHARS for ch in k):
        return False
    sep = k.find(b"/")
    if sep < 0:
        sep = k.find(b".")
    return sep > 0 and sep != n - 1


def settings(c):
    f = c["flags"]
    if c["route"] > 1:
        return 2
    if f >= 256:
        return 3
    if c["price_pct"] not in (75, 100, 125):
        return 4
    if max(c["payment_chance"], c["item_chance"], c["super_chance"], c["duper_chance"]) > 10000:
        return 5
    if c["super_chance"] + c["duper_chance"] > 10000:
        return 6
    if c["route"] == 1:
        if f & (0x01 | 0x10 | 0x20 | 0x40 | 0x80):
            return 7
    else:
        if (f & 0x10 and c["super_value"] == 0) or (f & 0x20 and c["duper_value"] == 0):
            return 8
        if f & 0x80 and c["steal_junk"] == 0:
            return 9
        if f & 0x40 and not f & 0x01:
            return 10
        if f & (0x40 | 0x01) and (c["payment_chance"] == 0 or (c["income"] == 0 and c["boss_income"] == 0)):
            return 11
    if (f & 0x02 and c["item_chance"] == 0 and c["item_guarantee"] == 0) or (f & 0x04 and c["super_chance"] == 0) \
            or (f & 0x08 and c["duper_chance"] == 0):
        return 11
    if c["route"] == 0 and f & 0x40 and c["performance_pct"] == 0:
        return 11
    return 0


def validate(c):
    if c["engine"] >= 2:
        return 1
    if not key_ok(c["key"]):
        return 13
    if c["engine"] == 0:
        return 0
    if c["algorithm"] != 1 or c["reserved"] != 0:
        return 12
    return settings(c)


def effective(c):
    e = dict(c)
    e["price_pct"] = 0
    e["key"] = bytes(48)
    if e["engine"] == 0:
        return {k: (bytes(48) if k == "key" else 0) for k in e}
    f = e["flags"]
    for bit, fields in ((0x01, ("income", "boss_income", "payment_chance")), (0x02, ("item_chance", "item_guarantee")),
                        (0x04, ("super_chance",)), (0x08, ("duper_chance",)), (0x10, ("super_value",)),
                        (0x20, ("duper_value",)), (0x40, ("performance_pct",)), (0x80, ("steal_junk",))):
        if not f & bit:
            for name in fields:
                e[name] = 0
    return e


def match(c):
    for i in range(5):
        if effective(builtin(i)) == effective(c):
            return i
    return -1


def state_validate(s):
    c, p = s["config"], s["progress"]
    if s["initialized"] >= 2:
        return 15
    if s["initialized"] == 0:
        return 0 if not any(pack_config(c)) and not any(pack_progress(p)) else 15
    r = validate(c)
    if r:
        return r
    if c["algorithm"] != 1 or c["reserved"] != 0:
        return 12
    r = settings(c)
    if r:
        return r
    if p["remainder"] >= 100000000 or p["next_sequence"] == 0 or 0 in (p["rng_payment"], p["rng_item"], p["rng_bundle"]):
        return 15
    for slot, e in enumerate(p["pending"]):
        if e[0] == 0:
            if any(e):
                return 15
            continue
        if e[0] not in ((1, 2, 3), (4,), (5,))[slot]:
            return 15
        if e[2] or e[4] or e[6] == 0 or e[6] >= p["next_sequence"]:
            return 15
        if e[0] == 5 and not 1 <= e[5] <= 99999:
            return 15
    return 0


def pack_config(c):
    return struct.pack("<4B13H", c["engine"], c["route"], c["algorithm"], c["reserved"],
                       *[c[n] for n in NUMBERS]) + c["key"]


def pack_progress(p):
    b = struct.pack("<3IH2B2I", p["rng_payment"], p["rng_item"], p["rng_bundle"], p["dry"], p["effect"],
                    p["permit"], p["remainder"], p["next_sequence"])
    for e in p["pending"]:
        b += struct.pack("<2B3H2I", *e)
    return b


def pack_state(s):
    return pack_config(s["config"]) + bytes(2) + pack_progress(s["progress"]) + bytes([s["initialized"]]) + bytes(3)


def encode(s):
    if s["initialized"] == 0:
        return bytes(160)
    c, p = s["config"], s["progress"]
    key = c["key"]
    length = key.index(0) if 0 in key else 48
    b = struct.pack("<2B13H", c["engine"], c["route"], *[c[n] for n in NUMBERS])
    b += bytes([length, c["algorithm"]]) + bytes(2) + key
    b += pack_progress(p)
    b += struct.pack("<2I", 1, 0)
    assert len(b) == 160
    return b


def rand_key(rng):
    roll = rng.random()
    if roll < 0.3:
        return bytes(48)
    if roll < 0.6:
        text = rng.choice([b"mine/style", b"a.b", b"x_y-z/9", b"/ab", b"ab/", b"Ab/c", b"abc", b"a b/c", b".a/b"])
        return text.ljust(48, b"\0")
    if roll < 0.7:
        return bytes(rng.randint(97, 122) for _ in range(48))
    k = bytearray(b"ok/key".ljust(48, b"\0"))
    k[rng.randint(7, 47)] = rng.randint(1, 255)
    return bytes(k)


def pick(rng, common, low, high):
    return rng.choice(common) if rng.random() < 0.6 else rng.randint(low, high)


def rand_config(rng):
    if rng.random() < 0.15:
        c = builtin(rng.randint(0, 4))
        c["price_pct"] = rng.choice((75, 100, 125))
        if rng.random() < 0.5:
            c[rng.choice(NUMBERS)] = rng.randint(0, 300)
        return c
    c = {"engine": pick(rng, (0, 1, 1, 1), 0, 3), "route": pick(rng, (0, 0, 1), 0, 2),
         "algorithm": pick(rng, (1, 1, 1, 0), 0, 3), "reserved": pick(rng, (0, 0, 0, 0), 0, 2),
         "flags": pick(rng, (0, 1, 2, 0x31, 0x41, 0x81, 0xFF), 0, 300),
         "price_pct": pick(rng, (75, 100, 125), 0, 200), "key": rand_key(rng)}
    for n in NUMBERS[2:]:
        c[n] = pick(rng, (0, 1, 10, 5000, 10000), 0, 10001 if "chance" in n else 65535)
    return c


def rand_progress(rng, sequence):
    pending = []
    for slot in range(3):
        roll = rng.random()
        if roll < 0.5:
            pending.append((0, 0, 0, 0, 0, 0, 0))
            continue
        kind = rng.choice(((1, 2, 3), (4,), (5,))[slot]) if roll < 0.9 else rng.randint(0, 6)
        e = [kind, rng.choice((0, 0, 3)), pick(rng, (0,), 0, 2), rng.randint(0, 60), pick(rng, (0,), 0, 2),
             pick(rng, (1, 300), 0, 100000), pick(rng, (1, max(1, sequence - 1)), 0, sequence + 1)]
        pending.append(tuple(e))
    return {"rng_payment": pick(rng, (1, 0xDEADBEEF), 0, 0xFFFFFFFF), "rng_item": pick(rng, (7,), 0, 0xFFFFFFFF),
            "rng_bundle": pick(rng, (9,), 0, 0xFFFFFFFF), "dry": rng.randint(0, 65535), "effect": rng.randint(0, 255),
            "permit": rng.randint(0, 255), "remainder": pick(rng, (0, 99999999, 100000000), 0, 120000000),
            "next_sequence": sequence, "pending": pending}


def zero_progress():
    return {"rng_payment": 0, "rng_item": 0, "rng_bundle": 0, "dry": 0, "effect": 0, "permit": 0, "remainder": 0,
            "next_sequence": 0, "pending": [(0,) * 7] * 3}


def main(argv):
    seed, cases = int(argv[1]), int(argv[2])
    rng = random.Random(seed)
    for _ in range(cases):
        init = pick(rng, (1, 1, 1, 0), 0, 2)
        if init == 0 and rng.random() < 0.7:
            s = {"config": {**dict.fromkeys(NUMBERS, 0), "engine": 0, "route": 0, "algorithm": 0, "reserved": 0,
                            "key": bytes(48)}, "progress": zero_progress(), "initialized": 0}
            if rng.random() < 0.3:
                s["progress"]["dry"] = 1
        else:
            s = {"config": rand_config(rng), "progress": rand_progress(rng, pick(rng, (1, 5, 100), 0, 200)),
                 "initialized": init}
        c = s["config"]
        print(pack_state(s).hex(), "=>", validate(c), match(c), state_validate(s), encode(s).hex())


if __name__ == "__main__":
    main(sys.argv)
