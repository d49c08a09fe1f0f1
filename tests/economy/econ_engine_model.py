#!/usr/bin/env python3
"""An independent model of the battle payout engine: random configurations,
progress and battles, each battle's expected output and progress.

  econ_engine_model.py SEED CASES BATTLES

Prints one line per battle:
  CONFIG PROGRESS IN REFUSE => JUNK NOTIFY PAUSED FAILED NOMINAL OPERATION PROGRESS'
with CONFIG (78 bytes) and PROGRESS (72 bytes) in hex as the records lie in
memory (little-endian), IN as 15 decimal fields (exp, wallet_room, generation,
hits, held_super_tool, held_permits, held_tools, boss, has_list, scavenger,
lucky_find, tool_kit, econ_missing, econ_guarantee, permit_guarantee) and
REFUSE 1 when the pricing refuses. The pricing pays the nominal amount
(scaled by the final factor when there is one) plus the carried remainder,
in 1/100,000,000 Junk, at most 99999 Junk.
"""
import random
import struct
import sys

M32 = 0xFFFFFFFF
TOOL_CHANCE = (85, 65, 40, 20, 10)
ECON_WEIGHT = (1, 2, 4, 3)
BOOSTER_BASE = (29, 33, 37, 41, 45, 49)
CONFIG_FIELDS = ("flags", "price_pct", "income", "boss_income", "payment_chance", "item_chance",
                 "item_guarantee", "super_chance", "duper_chance", "super_value", "duper_value",
                 "performance_pct", "steal_junk")


def xorshift(x):
    if x == 0:
        x = 1
    x ^= (x << 13) & M32
    x ^= x >> 17
    x ^= (x << 5) & M32
    return x


class Streams:
    def __init__(self, p):
        self.p = p

    def draw(self, name, n):
        limit = M32 - (M32 % n)
        v = xorshift(self.p[name])
        if v >= limit:
            v = xorshift(v)
        self.p[name] = v
        return v % n

    def draw_repeating(self, name, n):
        limit = M32 - (M32 % n)
        v = self.p[name]
        while True:
            v = xorshift(v)
            if v < limit:
                break
        self.p[name] = v
        return v % n


def pricing(nominal, remainder, factor):
    if factor:
        total = nominal * factor + remainder
    else:
        total = nominal * 10000 + remainder
    junk = total // 100000000
    if junk > 99999:
        return 99999, 0
    return junk, total % 100000000


def battle(c, p, i, refuse):
    out = {"junk": 0, "notify": 0, "paused": 0, "failed": 0, "nominal": 0, "operation": 0}
    s = Streams(p)
    stop = M32
    # Step 1.
    w = p["pending"][2]
    if w["kind"] == 5:
        if i["wallet_room"] < w["amount"]:
            out["paused"] = 1
        else:
            out["junk"] = w["amount"]
            p["pending"][2] = empty()
    else:
        income = c["boss_income"] if i["boss"] else c["income"]
        if c["flags"] & 1 and income and p["next_sequence"] != stop:
            saved = p["rng_payment"]
            hit = True
            if c["payment_chance"] < 10000:
                hit = s.draw("rng_payment", 10000) < c["payment_chance"]
            if hit:
                nominal = income * 10000
                if c["flags"] & 0x40 and i["hits"] < 4:
                    nominal += c["performance_pct"] * (4 - i["hits"]) * income * 25
                nominal = min(nominal, M32)
                out["nominal"] = nominal
                out["operation"] = p["next_sequence"]
                if refuse:
                    out["failed"] = 1
                    p["rng_payment"] = saved
                else:
                    junk, p["remainder"] = pricing(nominal, p["remainder"], 15000 if i["scavenger"] else 0)
                    if junk:
                        if i["wallet_room"] < junk:
                            p["pending"][2] = {"kind": 5, "origin": 0, "flags": 0, "content": 0, "reserved": 0,
                                               "amount": junk, "sequence": p["next_sequence"]}
                            out["paused"] = 1
                        else:
                            out["junk"] = junk
                        p["next_sequence"] += 1
                        out["notify"] = 1
    # Step 2.
    if p["pending"][0]["kind"] == 0 and c["flags"] & 2 and i["has_list"] and p["next_sequence"] != stop:
        hit = c["item_guarantee"] != 0 and p["dry"] + 1 >= c["item_guarantee"]
        if not hit and c["item_chance"]:
            hit = s.draw("rng_item", 10000) < c["item_chance"]
        if not hit:
            p["dry"] = min(65535, p["dry"] + (2 if i["lucky_find"] else 1))
        else:
            p["dry"] = 0
            choice = 4
            missing = i["econ_missing"]
            if missing and ((i["econ_guarantee"] and p["effect_progress"] + 1 >= i["econ_guarantee"])
                            or s.draw("rng_item", 100) < 15):
                choice = 0
            elif i["held_super_tool"] == 0 and s.draw("rng_item", 100) < 6:
                choice = 1
            elif i["held_permits"] < 2 and ((i["permit_guarantee"] and p["permit_progress"] + 1 >= i["permit_guarantee"])
                                            or s.draw("rng_item", 100) < 15):
                choice = 2
            elif not i["tool_kit"] and i["held_tools"] <= 4 and s.draw("rng_item", 100) < TOOL_CHANCE[i["held_tools"]]:
                choice = 3
            if missing:
                p["effect_progress"] = 0 if choice == 0 else min(250, p["effect_progress"] + 1)
            if i["held_permits"] < 2:
                p["permit_progress"] = 0 if choice == 2 else min(250, p["permit_progress"] + 1)
            e = {"kind": 1, "origin": 0, "flags": 0, "content": 0, "reserved": 0, "amount": 1,
                 "sequence": p["next_sequence"]}
            if choice == 0:
                total = sum(ECON_WEIGHT[b] for b in range(4) if missing >> b & 1)
                v = s.draw_repeating("rng_item", total)
                for b in range(4):
                    if not missing >> b & 1:
                        continue
                    if v < ECON_WEIGHT[b]:
                        e["kind"], e["content"] = 2, b
                        break
                    v -= ECON_WEIGHT[b]
            elif choice == 1:
                e["content"] = 54
            elif choice == 2:
                e["kind"], e["content"] = 3, 55
            elif choice == 3:
                e["content"] = 22
            else:
                exp = i["exp"]
                grade = 0 if exp < 20 else 1 if exp < 60 else 2 if exp < 150 else 3
                e["content"] = BOOSTER_BASE[s.draw("rng_item", 6)] + grade
            p["pending"][0] = e
            p["next_sequence"] += 1
    # Step 3.
    super_on, duper_on = c["flags"] & 4, c["flags"] & 8
    if super_on or duper_on:
        sup = c["super_chance"] if super_on else 0
        dup = c["duper_chance"] if duper_on else 0
        if p["pending"][1]["kind"] == 0 and sup + dup and i["has_list"] and p["next_sequence"] != stop:
            r = s.draw("rng_bundle", 10000)
            content = 11 if r < sup else 12 if r < sup + dup else 0
            if content:
                p["pending"][1] = {"kind": 4, "origin": 0, "flags": 0, "content": content, "reserved": 0,
                                   "amount": 1, "sequence": p["next_sequence"]}
                p["next_sequence"] += 1
    return out


def empty():
    return {"kind": 0, "origin": 0, "flags": 0, "content": 0, "reserved": 0, "amount": 0, "sequence": 0}


def pack_config(c):
    key = c["key"].encode().ljust(48, b"\0")
    return struct.pack("<4B13H", c["engine"], c["route"], c["algorithm"], 0,
                       *[c[f] for f in CONFIG_FIELDS]) + key


def pack_progress(p):
    b = struct.pack("<3IH2B2I", p["rng_payment"], p["rng_item"], p["rng_bundle"], p["dry"],
                    p["effect_progress"], p["permit_progress"], p["remainder"], p["next_sequence"])
    for e in p["pending"]:
        b += struct.pack("<2B3H2I", e["kind"], e["origin"], e["flags"], e["content"], e["reserved"],
                         e["amount"], e["sequence"])
    return b


def pick(rng, choices, low, high):
    return rng.choice(choices) if rng.random() < 0.5 else rng.randint(low, high)


def random_config(rng):
    c = {"engine": 1, "route": rng.randint(0, 1), "algorithm": 1, "key": "",
         "flags": rng.randint(0, 255)}
    c["price_pct"] = rng.choice((75, 100, 125))
    c["income"] = pick(rng, (0, 1, 3, 65535), 0, 200)
    c["boss_income"] = pick(rng, (0, 10, 65535), 0, 200)
    c["payment_chance"] = pick(rng, (0, 9999, 10000), 0, 10000)
    c["item_chance"] = pick(rng, (0, 1000, 10000), 0, 10000)
    c["item_guarantee"] = pick(rng, (0, 1, 10), 0, 300)
    c["super_chance"] = pick(rng, (0, 6000, 10000), 0, 10000)
    c["duper_chance"] = pick(rng, (0, 4000), 0, 10000 - c["super_chance"])
    c["super_value"] = rng.randint(0, 500)
    c["duper_value"] = rng.randint(0, 500)
    c["performance_pct"] = pick(rng, (0, 100, 65535), 0, 65535)
    c["steal_junk"] = rng.randint(0, 20)
    return c


def random_progress(rng):
    p = {"rng_payment": pick(rng, (0, 1), 0, M32), "rng_item": pick(rng, (0,), 0, M32),
         "rng_bundle": pick(rng, (0,), 0, M32), "dry": pick(rng, (0, 9, 65535), 0, 400),
         "effect_progress": pick(rng, (0, 249, 250), 0, 250), "permit_progress": pick(rng, (0, 250), 0, 250),
         "remainder": rng.randint(0, 99999999)}
    p["next_sequence"] = pick(rng, (1, M32, M32 - 1, M32 - 2), 1, 1000)
    p["pending"] = [empty(), empty(), empty()]
    if rng.random() < 0.2:
        p["pending"][0] = {"kind": rng.randint(1, 3), "origin": 0, "flags": 0, "content": 22, "reserved": 0,
                           "amount": 1, "sequence": 1}
    if rng.random() < 0.2:
        p["pending"][1] = {"kind": 4, "origin": 0, "flags": 0, "content": 11, "reserved": 0, "amount": 1,
                           "sequence": 1}
    if rng.random() < 0.2:
        p["pending"][2] = {"kind": 5, "origin": 0, "flags": 0, "content": 0, "reserved": 0,
                           "amount": rng.randint(1, 99999), "sequence": 1}
    return p


def random_input(rng):
    return {"exp": pick(rng, (0, 19, 20, 59, 60, 149, 150), 0, 100000),
            "wallet_room": pick(rng, (0, 99999), 0, 99999), "generation": rng.randint(0, 9),
            "hits": pick(rng, (0, 1, 3, 4), 0, 10), "held_super_tool": rng.randint(0, 1),
            "held_permits": rng.randint(0, 3), "held_tools": rng.randint(0, 6), "boss": rng.randint(0, 1),
            "has_list": int(rng.random() < 0.85), "scavenger": rng.randint(0, 1), "lucky_find": rng.randint(0, 1),
            "tool_kit": rng.randint(0, 1), "econ_missing": rng.randint(0, 15), "econ_guarantee": rng.randint(0, 4),
            "permit_guarantee": rng.randint(0, 4)}


INPUT_FIELDS = ("exp", "wallet_room", "generation", "hits", "held_super_tool", "held_permits", "held_tools", "boss",
                "has_list", "scavenger", "lucky_find", "tool_kit", "econ_missing", "econ_guarantee",
                "permit_guarantee")


def main(argv):
    seed, cases, battles = (int(a) for a in argv[1:4])
    rng = random.Random(seed)
    for _ in range(cases):
        c = random_config(rng)
        p = random_progress(rng)
        for _ in range(battles):
            i = random_input(rng)
            refuse = int(rng.random() < 0.1)
            before = pack_progress(p)
            out = battle(c, p, i, refuse)
            print(pack_config(c).hex(), before.hex(), " ".join(str(i[f]) for f in INPUT_FIELDS), refuse, "=>",
                  out["junk"], out["notify"], out["paused"], out["failed"], out["nominal"], out["operation"],
                  pack_progress(p).hex())


if __name__ == "__main__":
    main(sys.argv)
