#!/usr/bin/env python3
"""An independent model of the inventory actions and their instance ledger.

  ledger_model.py SEED STEPS

plays STEPS random operations on a small inventory (a bag of 10 slots, the
128 equipment records, the workshop and special storage) and prints one line
a step:

  <operation and its words> | <result words> | <ledger hex> | <records hex>

The operations are the mods' (grant KEY, adopt CODE, destroy ID, apply ID KEY
SLOT, remove ID SLOT, inspect ID) and the game's or another mod's (edit POOL
BYTE VALUE, record POOL HEX, bag SLOT CODE, equip GUN ARMOR, save N, load N).
The result words are the result code and, for grant and adopt, the id; for
inspect, the state.

What the host knows (the test mod registers the same): content "probe/gun"
(a gun on base item 1, three slots, two in use) and "probe/armor" (armour on
base item 2, three slots, all in use); gun effects "probe/rof2" (Rate of
Fire 2), "probe/heat", "probe/fixed" (not removable); armour effect
"probe/resist". Base item n (1, 2) has icon n + 1, item id n, flags 3,
one slot, first stat 1 and 6 rounds. The economy mod does not run.
"""

import random
import struct
import sys

FNV_BASIS, FNV_PRIME, M32 = 0x811C9DC5, 16777619, 0xFFFFFFFF
BAG, LIMIT, STORAGE, SPECIAL = 50, 10, 100, 82

GUN_GROUPS = [0, 1, 1, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 3, 3]
ARMOR_GROUPS = [0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 0, 0, 0, 0, 0]

CONTENT = {  # key: (kind, native item, capacity, count)
    "probe/gun": (1, 1, 3, 2),
    "probe/armor": (9, 2, 3, 3),
}
EFFECTS = {  # key: (armor, effect, removable)
    "probe/rof2": (0, 1, 1),
    "probe/heat": (0, 9, 1),
    "probe/fixed": (0, 11, 0),
    "probe/resist": (1, 1, 1),
}


def group(armor, effect):
    table = ARMOR_GROUPS if armor else GUN_GROUPS
    return table[effect] if 0 <= effect < len(table) else 0


def fingerprint(r):
    h = FNV_BASIS
    for at in (2, 3, 4, 6, 1, 7, 8, 9):
        h = ((h ^ r[at]) * FNV_PRIME) & M32
    return h


def stamp(records):
    h = FNV_BASIS
    for r in records:
        h = ((((h ^ r[0]) * FNV_PRIME) & M32) ^ fingerprint(r)) * FNV_PRIME & M32
    return h


def base_item(n):
    r = bytearray(32)
    r[0], r[1], r[4], r[5], r[6], r[7] = n + 1, 1, n, 3, CONTENT_KIND_OF_BASE[n], 1
    struct.pack_into("<H", r, 10, 6)
    return r


CONTENT_KIND_OF_BASE = {1: 1, 2: 9}


class World:
    def __init__(self):
        self.bag = [0] * BAG
        self.storage = [0] * STORAGE
        self.special = [0] * SPECIAL
        self.gun_slot = -1
        self.armor_slot = -1
        self.records = [bytearray(32) for _ in range(128)]
        self.ledger = None  # unused: all zero
        self.saves = []

    # ---- the ledger ----
    def used(self):
        return self.ledger is not None

    def start(self):
        if self.ledger is None:
            self.ledger = {"next": 1, "stamp": 0, "dict": [], "inst": [], "eff": []}

    def next_id(self):
        if not self.used():
            return 1
        n = self.ledger["next"]
        return 0 if n in (0, M32) else n

    def inst(self):
        return self.ledger["inst"] if self.used() else []

    def effs(self):
        return self.ledger["eff"] if self.used() else []

    def dicts(self):
        return self.ledger["dict"] if self.used() else []

    def find_dict(self, key, revision, kind):
        for i, d in enumerate(self.dicts()):
            if d == [key, revision, kind]:
                return i
        return -1

    def add_dict(self, key, revision, kind):
        i = self.find_dict(key, revision, kind)
        if i >= 0:
            return i
        self.ledger["dict"].append([key, revision, kind])
        return len(self.ledger["dict"]) - 1

    def restamp(self):
        self.ledger["stamp"] = stamp(self.records)

    def pack(self):
        out = bytearray(2048)
        if self.ledger is None:
            return out
        L = self.ledger
        struct.pack_into("<4sIIBBBB", out, 0, b"VNC1", L["next"], L["stamp"], len(L["dict"]), len(L["inst"]),
                         len(L["eff"]), 0)
        for i, (key, rev, kind) in enumerate(L["dict"]):
            struct.pack_into("<48sHBx", out, 16 + 52 * i, key.encode(), rev, kind)
        for i, n in enumerate(L["inst"]):
            struct.pack_into("<IBBBBI4x", out, 640 + 16 * i, n["id"], n["dict"], n["pool"], n["state"], n["flags"],
                             n["fp"])
        for i, e in enumerate(L["eff"]):
            struct.pack_into("<IBBBB24x", out, 1152 + 32 * i, e["id"], e["dict"], e["slot"], e["byte"], e["removable"])
        return out

    # ---- the mods' operations ----
    def preview(self, key):
        if key not in CONTENT:
            return 2, None
        kind, native, capacity, count = CONTENT[key]
        if native not in CONTENT_KIND_OF_BASE or CONTENT_KIND_OF_BASE[native] != kind:
            return 11, None
        r = base_item(native)
        r[1] = capacity
        r[2], r[3] = native, 0
        r[7:10] = bytes([10, 20, 30])
        struct.pack_into("<3h", r, 14, 0, 0, 0)
        r[20] = count
        r[21:32] = bytes(11)
        return 0, r

    def grant(self, key):
        code, record = self.preview(key)
        if code:
            return [code, 0]
        if len(self.inst()) >= 32:
            return [9, 0]
        if self.find_dict(key, 1, 1) < 0 and len(self.dicts()) >= 12:
            return [9, 0]
        new = self.next_id()
        if new == 0:
            return [9, 0]
        owned = {n["pool"] for n in self.inst()}
        bag = next((i for i in range(LIMIT) if self.bag[i] == 0), -1)
        pool = next((i for i in range(128) if self.records[i][0] == 0 and i not in owned), -1)
        if bag < 0 or pool < 0:
            return [9, 0]
        self.start()
        d = self.add_dict(key, 1, 1)
        self.ledger["inst"].append({"id": new, "dict": d, "pool": pool, "state": 1, "flags": 0,
                                    "fp": fingerprint(record)})
        self.records[pool] = bytearray(record)
        self.bag[bag] = 256 + pool
        self.ledger["next"] = new + 1
        self.restamp()
        return [0, new]

    def adopt(self, code):
        if not 256 <= code <= 383:
            return [7, 0]
        pool = code - 256
        r = self.records[pool]
        if r[0] == 0 or not 1 <= r[6] <= 9 or r[1] > 10 or r[20] > 10:
            return [11, 0]
        for n in self.inst():
            if n["pool"] == pool:
                return [0, n["id"]]
        if code not in self.bag and code not in self.storage and code not in self.special:
            return [2, 0]
        key = "vn_host/native-%02x" % r[4]
        new = self.next_id()
        if new == 0 or len(self.inst()) >= 32 or (self.find_dict(key, 1, 1) < 0 and len(self.dicts()) >= 12):
            return [9, 0]
        self.start()
        d = self.add_dict(key, 1, 1)
        self.ledger["inst"].append({"id": new, "dict": d, "pool": pool, "state": 1, "flags": 1, "fp": fingerprint(r)})
        self.ledger["next"] = new + 1
        self.restamp()
        return [0, new]

    def inspect(self, iid):
        if iid == 0:
            return [7, 0]
        n = next((n for n in self.inst() if n["id"] == iid), None)
        if n is None:
            return [2, 0]
        r = self.records[n["pool"]]
        state = n["state"]
        if r[0] == 0:
            state = 4
        elif fingerprint(r) != n["fp"]:
            state = 3
        elif state == 1 and not n["flags"] and self.dicts()[n["dict"]][0] not in CONTENT:
            state = 2
        return [0, state]

    def active(self, iid):
        code, state = self.inspect(iid)
        if code:
            return code, None
        if state != 1:
            return 2, None
        return 0, next(n for n in self.inst() if n["id"] == iid)

    def destroy(self, iid):
        code, n = self.active(iid)
        if code:
            return [code]
        c = 256 + n["pool"]
        for slot in (self.gun_slot, self.armor_slot):
            if 0 <= slot < BAG and self.bag[slot] == c:
                return [12]
        for lst in (self.bag, self.storage, self.special):
            for i, v in enumerate(lst):
                if v == c:
                    lst[i] = 0
        self.records[n["pool"]] = bytearray(32)
        self.ledger["inst"].remove(n)
        self.ledger["eff"] = [e for e in self.ledger["eff"] if e["id"] != iid]
        self.restamp()
        return [0]

    def apply(self, iid, key, slot):
        code, n = self.active(iid)
        if code:
            return [code]
        if key not in EFFECTS:
            return [2]
        armor, effect, removable = EFFECTS[key]
        r = self.records[n["pool"]]
        if slot < 0 or slot >= r[20] or slot > 9:
            return [7]
        if armor != (r[6] == 9):
            return [7]
        if r[21 + slot] & 31:
            return [12]
        if armor:
            if effect > 16:
                return [2]
            if effect in (8, 9, 10):
                return [11]
        g = group(armor, effect)
        for i in range(min(r[20], 10)):
            b = r[21 + i]
            if (b & 31) == effect or (b >> 5 != 0 and b >> 5 == g):
                return [12]
        if len(self.effs()) >= 16 or (self.find_dict(key, 1, 2) < 0 and len(self.dicts()) >= 12):
            return [9]
        d = self.add_dict(key, 1, 2)
        byte = g * 32 + effect
        self.ledger["eff"].append({"id": iid, "dict": d, "slot": slot, "byte": byte, "removable": removable})
        r[21 + slot] = byte
        return [0]

    def remove(self, iid, slot):
        code, n = self.active(iid)
        if code:
            return [code]
        if not 0 <= slot <= 9:
            return [7]
        e = next((e for e in self.effs() if e["id"] == iid and e["slot"] == slot), None)
        if e is None:
            return [12]
        key = self.dicts()[e["dict"]][0]
        r = self.records[n["pool"]]
        if key not in EFFECTS or not EFFECTS[key][2] or r[21 + slot] != e["byte"]:
            return [2]
        r[21 + slot] = 0
        self.ledger["eff"].remove(e)
        return [0]

    # ---- saves and loads ----
    def save(self):
        if self.used():
            self.restamp()
        self.saves.append(self.snapshot())
        return len(self.saves) - 1

    def snapshot(self):
        import copy
        return copy.deepcopy((self.bag, self.storage, self.special, self.gun_slot, self.armor_slot, self.records,
                              self.ledger))

    def load(self, n):
        import copy
        (self.bag, self.storage, self.special, self.gun_slot, self.armor_slot, self.records,
         self.ledger) = copy.deepcopy(self.saves[n])
        if self.used():
            now = stamp(self.records)
            for i in self.ledger["inst"]:
                r = self.records[i["pool"]]
                if r[0] == 0:
                    i["state"] = 4
                elif now != self.ledger["stamp"] or fingerprint(r) != i["fp"]:
                    i["state"] = 3


def game_item(rng, kind):
    r = bytearray(32)
    r[0] = rng.randint(1, 200)
    r[1] = rng.choice([0, 2, 3, 11]) if rng.random() < 0.1 else 3
    r[4] = rng.randint(1, 8)
    r[6] = kind
    r[7] = rng.randint(0, 99)
    r[20] = rng.choice([0, 1, 2, 3])
    return r


def step(w, rng):
    ids = [n["id"] for n in w.inst()] + [rng.randint(0, (w.ledger or {"next": 1})["next"] + 1)]
    r = rng.random()
    if r < 0.16:
        key = rng.choice(["probe/gun", "probe/gun", "probe/armor", "probe/none"])
        return ["grant", key], w.grant(key)
    if r < 0.24:
        in_use = [i for i in range(128) if w.records[i][0]] or [0]
        code = 256 + rng.choice(in_use) if rng.random() < 0.85 else rng.choice([255, 384, 256 + rng.randint(0, 127)])
        return ["adopt", code], w.adopt(code)
    if r < 0.31:
        iid = rng.choice(ids)
        return ["destroy", iid], w.destroy(iid)
    if r < 0.45:
        iid, key, slot = rng.choice(ids), rng.choice(list(EFFECTS) + ["probe/none"]), rng.randint(-1, 3)
        return ["apply", iid, key, slot], w.apply(iid, key, slot)
    if r < 0.52:
        iid, slot = rng.choice(ids), rng.randint(-1, 3)
        return ["remove", iid, slot], w.remove(iid, slot)
    if r < 0.60:
        iid = rng.choice(ids)
        return ["inspect", iid], w.inspect(iid)
    if r < 0.66:
        in_use = [i for i in range(128) if w.records[i][0]] or [0]
        pool, byte = rng.choice(in_use), rng.choice([0, 4, 8, 12, 14, 21])
        value = rng.randint(0, 255) if byte != 0 else rng.choice([0, 0, 5])
        w.records[pool][byte] = value
        return ["edit", pool, byte, value], [0]
    if r < 0.74:
        free = [i for i in range(128) if w.records[i][0] == 0]
        pool = rng.choice(free[:6]) if free else 0
        w.records[pool] = game_item(rng, rng.choice([1, 1, 9, 16]))
        return ["record", pool, w.records[pool].hex()], [0]
    if r < 0.84:
        slot = rng.randint(0, LIMIT - 1)
        in_use = [i for i in range(128) if w.records[i][0]]
        code = rng.choice([0, 0, 5, 256 + rng.choice(in_use)] if in_use else [0, 5])
        where = rng.random()
        lst = w.bag if where < 0.7 else w.storage if where < 0.85 else w.special
        name = "bag" if lst is w.bag else "storage" if lst is w.storage else "special"
        lst[slot] = code
        return [name, slot, code], [0]
    if r < 0.90:
        w.gun_slot = rng.choice([-1, rng.randint(0, LIMIT - 1)])
        w.armor_slot = rng.choice([-1, rng.randint(0, LIMIT - 1)])
        return ["equip", w.gun_slot, w.armor_slot], [0]
    if r < 0.95 or not w.saves:
        return ["save", w.save()], [0]
    n = rng.randrange(len(w.saves))
    w.load(n)
    return ["load", n], [0]


def main(argv):
    seed, steps = int(argv[1]), int(argv[2])
    rng = random.Random(seed)
    w = World()
    lines = []
    for _ in range(steps):
        op, result = step(w, rng)
        records = b"".join(bytes(r) for r in w.records)
        lines.append("%s | %s | %s | %s" % (" ".join(str(x) for x in op), " ".join(str(x) for x in result),
                                          bytes(w.pack()).hex(), records.hex()))
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
