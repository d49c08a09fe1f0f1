#!/usr/bin/env python3
"""Definition records and instance ledgers of the mod host, written and read
with Python's own struct, independently of the host's C++.

  vn_defs.py cases             the registration cases: one JSON array of
                               {name, kind, key, batch, hex, add, seal, found}
  vn_defs.py ledger FILE       reads a companion file (.vnx) and prints its
                               "vn_host/content" ledger as JSON
  vn_defs.py seeds DIR         writes ledgers and discovery tables for the
                               fuzz target's corpus

Records are little-endian; text fields are NUL-padded.
"""

import json
import os
import struct
import sys

API = 1
CONTENT_SIZE, EFFECT_SIZE, CATALOG_SIZE, OFFER_SIZE = 148, 128, 176, 176

# Exclusivity groups of the game's effects (gun 0-20, armour 0-15).
GUN_GROUPS = [0, 1, 1, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 3, 3]
ARMOR_GROUPS = [0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 0, 0, 0, 0, 0]


def group_of(armor, effect):
    table = ARMOR_GROUPS if armor else GUN_GROUPS
    return table[effect] if 0 <= effect < len(table) else 0


def text(s, size):
    b = s.encode() if isinstance(s, str) else bytes(s)
    return b[:size].ljust(size, b"\0")


def header(size, version=API):
    return struct.pack("<II", version, size)


def content(key, name="Item", revision=1, kind=1, native_item=1, base=(10, 20, 30), capacity=3, count=0,
            effects=(), bonus=(0, 0, 0), version=API, size=CONTENT_SIZE):
    e = bytes(effects).ljust(10, b"\0")
    body = struct.pack("<48s64sHBB3sBB10sx3hxx", text(key, 48), text(name, 64), revision, kind, native_item,
                       bytes(base), capacity, count, e, *bonus)
    out = header(size, version) + body
    assert len(out) == CONTENT_SIZE
    return out


def effect(key, name="Effect", revision=1, armor=0, native_effect=1, group=None, removable=1, version=API,
           size=EFFECT_SIZE):
    if group is None:
        group = group_of(armor, native_effect)
    out = header(size, version) + struct.pack("<48s64sHBBBBxx", text(key, 48), text(name, 64), revision, armor,
                                              native_effect, group, removable)
    assert len(out) == EFFECT_SIZE
    return out


def catalog(key, effect_key, name="Entry", ordinal=0, junk_price=100, version=API, size=CATALOG_SIZE):
    out = header(size, version) + struct.pack("<48s64s48sHxxI", text(key, 48), text(name, 64), text(effect_key, 48),
                                              ordinal, junk_price)
    assert len(out) == CATALOG_SIZE
    return out


def offer(key, target, name="Offer", junk_price=100, stock=0, kind=1, version=API, size=OFFER_SIZE):
    out = header(size, version) + struct.pack("<48s64s48sIHBx", text(key, 48), text(name, 64), text(target, 48),
                                              junk_price, stock, kind)
    assert len(out) == OFFER_SIZE
    return out


def effect_byte(armor, number):
    return group_of(armor, number) * 32 + number


# ---- The registration cases ----------------------------------------------------

OWNER = "probe"
BASE_EFFECT = OWNER + "/fx"      # an accepted gun effect (Rate of Fire 2)
BASE_ITEM = OWNER + "/item"      # an accepted gun
BASE_ENTRY = OWNER + "/entry"    # an accepted catalog entry of the effect


def cases():
    """Each case: what is registered and what the host must answer at add time
    (add) and for its batch at the seal (seal), and whether the key reads back
    (found). A case without bytes registers NULL."""
    out = []

    def add(name, kind, record, result, seal=None, found=None, key=None, batch=None):
        if seal is None:
            seal = 0  # a batch holding no staged entry is accepted
        if found is None:
            found = result == 1 and seal == 0
        if batch is None:
            # A mod declares at most 16 batches: refused adds share one, accepted
            # entries another, and each entry the seal refuses has its own.
            batch = "refused" if result != 1 else "ok" if seal == 0 else "c%d" % len(out)
        out.append({"name": name, "kind": kind, "key": key or "", "batch": batch,
                    "hex": record.hex() if record is not None else "", "add": result, "seal": seal,
                    "found": 1 if found else 0})

    k = lambda name: OWNER + "/" + name  # noqa: E731
    # The base batch the references lean on.
    add("base effect", "effect", effect(BASE_EFFECT), 1, key=BASE_EFFECT, batch="base")
    add("base item", "content", content(BASE_ITEM, native_item=1), 1, key=BASE_ITEM, batch="base")
    add("base entry", "catalog", catalog(BASE_ENTRY, BASE_EFFECT, ordinal=0), 1, key=BASE_ENTRY, batch="base")

    # Content: header, texts, then the kind's own fields in order.
    add("content accepted", "content", content(k("c-ok"), count=2, capacity=3,
                                               effects=(effect_byte(0, 1), effect_byte(0, 6)), bonus=(0, 999, 5)),
        1, key=k("c-ok"))
    add("content NULL", "content", None, 7)
    add("content version 2", "content", content(k("c-v2"), version=2), 6, key=k("c-v2"))
    add("content size 147", "content", content(k("c-147"), size=147), 6, key=k("c-147"))
    add("content bad version beats empty key", "content", content("", version=0), 6)
    add("content empty key", "content", content(""), 7)
    add("content key fills 48 bytes", "content", content(k("a" * 42)), 7)
    add("content empty name", "content", content(k("c-noname"), name=""), 7, key=k("c-noname"))
    add("content name fills 64 bytes", "content", content(k("c-longname"), name="n" * 64), 7, key=k("c-longname"))
    add("content revision 0", "content", content(k("c-rev0"), revision=0), 7, key=k("c-rev0"))
    add("content native item 0", "content", content(k("c-nat0"), native_item=0), 7, key=k("c-nat0"))
    add("content kind 0", "content", content(k("c-kind0"), kind=0), 7, key=k("c-kind0"))
    add("content kind 10", "content", content(k("c-kind10"), kind=10), 7, key=k("c-kind10"))
    add("content armor kind 9", "content", content(k("c-armor"), kind=9, native_item=2), 1, key=k("c-armor"))
    add("content capacity 11", "content", content(k("c-cap11"), capacity=11), 7, key=k("c-cap11"))
    add("content count 3 capacity 2", "content", content(k("c-cnt3"), capacity=2, count=3,
                                                          effects=(1, 0, 0)), 7, key=k("c-cnt3"))
    add("content count 10 capacity 10", "content", content(k("c-ten"), capacity=10, count=10,
                                                           effects=(effect_byte(0, 9),) * 1 + (0,) * 9),
        1, key=k("c-ten"))
    add("content effect 21", "content", content(k("c-e21"), count=1, effects=(21,)), 11, key=k("c-e21"))
    add("content armor effect 16", "content", content(k("c-a16"), kind=9, count=1, effects=(16,)), 11,
        key=k("c-a16"))
    add("content armor effect 17", "content", content(k("c-a17"), kind=9, count=1, effects=(17,)), 1,
        key=k("c-a17"))
    add("content gun effect 16 in its group", "content", content(k("c-g16"), count=1, effects=(effect_byte(0, 16),)),
        1, key=k("c-g16"))
    add("content effect without its group", "content", content(k("c-nogrp"), count=1, effects=(1,)), 12,
        key=k("c-nogrp"))
    add("content effect in another group", "content", content(k("c-badgrp"), count=1, effects=(2 * 32 + 9,)), 12,
        key=k("c-badgrp"))
    add("content empty slot with group bits", "content", content(k("c-0grp"), count=1, effects=(0x20,)), 12,
        key=k("c-0grp"))
    add("content byte past count", "content", content(k("c-past"), count=1, effects=(effect_byte(0, 1), 9)), 7,
        key=k("c-past"))
    add("content 11 in slot 0 before 12 in slot 1", "content",
        content(k("c-11-12"), count=2, effects=(21, 1)), 11, key=k("c-11-12"))
    add("content 12 in slot 0 before 11 in slot 1", "content",
        content(k("c-12-11"), count=2, effects=(1, 21)), 12, key=k("c-12-11"))
    add("content 12 before a byte past count", "content",
        content(k("c-12-7"), count=1, effects=(1, 9)), 12, key=k("c-12-7"))
    add("content bonus 1000", "content", content(k("c-b1000"), bonus=(0, 0, 1000)), 7, key=k("c-b1000"))
    add("content bonus -1", "content", content(k("c-bneg"), bonus=(-1, 0, 0)), 7, key=k("c-bneg"))
    add("content effect checked before bonus", "content",
        content(k("c-e-b"), count=1, effects=(21,), bonus=(1000, 0, 0)), 11, key=k("c-e-b"))
    add("content key of another mod", "content", content("vn_economy/x"), 7)
    add("content key with capitals", "content", content(k("Item")), 7)

    # Effects.
    add("effect accepted", "effect", effect(k("e-ok"), native_effect=19), 1, key=k("e-ok"))
    add("effect armor accepted", "effect", effect(k("e-armor"), armor=1, native_effect=9), 1, key=k("e-armor"))
    add("effect NULL", "effect", None, 7)
    add("effect size 176", "effect", effect(k("e-size"), size=176), 6, key=k("e-size"))
    add("effect revision 0", "effect", effect(k("e-rev0"), revision=0), 7, key=k("e-rev0"))
    add("effect armor 2", "effect", effect(k("e-arm2"), armor=2), 7, key=k("e-arm2"))
    add("effect group 8", "effect", effect(k("e-grp8"), group=8), 7, key=k("e-grp8"))
    add("effect removable 2", "effect", effect(k("e-rem2"), removable=2), 7, key=k("e-rem2"))
    add("effect armor 2 before native 0", "effect", effect(k("e-7-11"), armor=2, native_effect=0, group=0), 7,
        key=k("e-7-11"))
    add("effect native 0", "effect", effect(k("e-nat0"), native_effect=0), 11, key=k("e-nat0"))
    add("effect native 21", "effect", effect(k("e-nat21"), native_effect=21, group=0), 11, key=k("e-nat21"))
    add("effect armor native 16", "effect", effect(k("e-a16"), armor=1, native_effect=16, group=0), 11,
        key=k("e-a16"))
    add("effect armor native 20", "effect", effect(k("e-a20"), armor=1, native_effect=20, group=0), 1,
        key=k("e-a20"))
    add("effect group not the effect's", "effect", effect(k("e-grp"), native_effect=1, group=0), 12, key=k("e-grp"))

    # Catalog entries.
    add("catalog accepted", "catalog", catalog(k("a-ok"), BASE_EFFECT, ordinal=5, junk_price=99999), 1, key=k("a-ok"))
    add("catalog NULL", "catalog", None, 7)
    add("catalog version 0", "catalog", catalog(k("a-v0"), BASE_EFFECT, ordinal=6, version=0), 6, key=k("a-v0"))
    add("catalog empty effect key", "catalog", catalog(k("a-noeff"), "", ordinal=7), 7, key=k("a-noeff"))
    add("catalog effect key fills 48 bytes", "catalog", catalog(k("a-longeff"), "x" * 48, ordinal=8), 7,
        key=k("a-longeff"))
    add("catalog ordinal 128", "catalog", catalog(k("a-o128"), BASE_EFFECT, ordinal=128), 7, key=k("a-o128"))
    add("catalog ordinal 127", "catalog", catalog(k("a-o127"), BASE_EFFECT, ordinal=127), 1, key=k("a-o127"))
    add("catalog price 100000", "catalog", catalog(k("a-p"), BASE_EFFECT, ordinal=9, junk_price=100000), 7,
        key=k("a-p"))
    add("catalog effect nobody accepted", "catalog", catalog(k("a-miss"), k("nofx"), ordinal=10), 1, seal=14,
        key=k("a-miss"))
    add("catalog ordinal 20 twice (first)", "catalog", catalog(k("a-dup1"), BASE_EFFECT, ordinal=20), 1, seal=8,
        key=k("a-dup1"))
    add("catalog ordinal 20 twice (second)", "catalog", catalog(k("a-dup2"), BASE_EFFECT, ordinal=20), 1, seal=8,
        key=k("a-dup2"))
    add("catalog naming a content key", "catalog", catalog(k("a-wrong"), BASE_ITEM, ordinal=11), 1, seal=14,
        key=k("a-wrong"))

    # Shop offers.
    add("offer of content accepted", "offer", offer(k("s-ok"), BASE_ITEM, stock=2), 1, key=k("s-ok"))
    add("offer of catalog entry accepted", "offer", offer(k("s-cat"), BASE_ENTRY, kind=2), 1, key=k("s-cat"))
    add("offer NULL", "offer", None, 7)
    add("offer size 148", "offer", offer(k("s-size"), BASE_ITEM, size=148), 6, key=k("s-size"))
    add("offer empty target", "offer", offer(k("s-notgt"), ""), 7, key=k("s-notgt"))
    add("offer target fills 48 bytes", "offer", offer(k("s-longtgt"), "t" * 48), 7, key=k("s-longtgt"))
    add("offer price 100000", "offer", offer(k("s-p"), BASE_ITEM, junk_price=100000), 7, key=k("s-p"))
    add("offer kind 0", "offer", offer(k("s-k0"), BASE_ITEM, kind=0), 7, key=k("s-k0"))
    add("offer kind 3", "offer", offer(k("s-k3"), BASE_ITEM, kind=3), 7, key=k("s-k3"))
    add("offer kind 2 naming a content key", "offer", offer(k("s-k2c"), BASE_ITEM, kind=2), 1, seal=14,
        key=k("s-k2c"))
    add("offer kind 1 naming a catalog key", "offer", offer(k("s-k1a"), BASE_ENTRY, kind=1), 1, seal=14,
        key=k("s-k1a"))
    add("offer of a refused entry", "offer", offer(k("s-miss"), k("a-miss"), kind=2), 1, seal=14, key=k("s-miss"))
    return out


# ---- The instance ledger -----------------------------------------------------------

LEDGER_SIZE = 2048
DICT_AT, INSTANCES_AT, EFFECTS_AT, UNUSED_AT = 16, 640, 1152, 1664
FNV_BASIS, FNV_PRIME = 0x811C9DC5, 16777619


def fingerprint(record):
    h = FNV_BASIS
    for at in (2, 3, 4, 6, 1, 7, 8, 9):
        h = ((h ^ record[at]) * FNV_PRIME) & 0xFFFFFFFF
    return h


def stamp(records):
    """The inventory stamp over 128 records of 32 bytes."""
    h = FNV_BASIS
    for i in range(128):
        r = records[i * 32:(i + 1) * 32]
        h = (((h ^ r[0]) * FNV_PRIME) & 0xFFFFFFFF ^ fingerprint(r)) * FNV_PRIME & 0xFFFFFFFF
    return h


def pack_ledger(ledger):
    """ledger: {next_id, stamp, dict: [(key, revision, kind)], instances: [(id, dict, pool, state, flags,
    fingerprint)], effects: [(instance, dict, slot, effect, removable)]}; None packs the unused ledger."""
    out = bytearray(LEDGER_SIZE)
    if ledger is None:
        return bytes(out)
    struct.pack_into("<4sIIBBBB", out, 0, b"VNC1", ledger["next_id"], ledger["stamp"], len(ledger["dict"]),
                     len(ledger["instances"]), len(ledger["effects"]), 0)
    for i, (key, revision, kind) in enumerate(ledger["dict"]):
        struct.pack_into("<48sHBx", out, DICT_AT + 52 * i, text(key, 48), revision, kind)
    for i, inst in enumerate(ledger["instances"]):
        struct.pack_into("<IBBBBI4x", out, INSTANCES_AT + 16 * i, *inst)
    for i, eff in enumerate(ledger["effects"]):
        struct.pack_into("<IBBBB24x", out, EFFECTS_AT + 32 * i, *eff)
    return bytes(out)


def parse_ledger(data):
    if len(data) != LEDGER_SIZE:
        raise ValueError("a ledger is 2048 bytes, not %d" % len(data))
    if data[:4] != b"VNC1":
        return None if not any(data) else {"invalid": "no magic"}
    magic, next_id, stamp_, nd, ni, ne, reserved = struct.unpack_from("<4sIIBBBB", data, 0)
    led = {"next_id": next_id, "stamp": stamp_, "reserved": reserved, "dict": [], "instances": [], "effects": []}
    for i in range(min(nd, 12)):
        key, revision, kind, res = struct.unpack_from("<48sHBB", data, DICT_AT + 52 * i)
        led["dict"].append({"key": key.split(b"\0")[0].decode("latin-1"), "revision": revision, "kind": kind})
    for i in range(min(ni, 32)):
        iid, d, pool, state, flags, fp = struct.unpack_from("<IBBBBI", data, INSTANCES_AT + 16 * i)
        led["instances"].append({"id": iid, "dict": d, "pool": pool, "state": state, "flags": flags,
                                 "fingerprint": fp})
    for i in range(min(ne, 16)):
        inst, d, slot, eff, removable = struct.unpack_from("<IBBBB", data, EFFECTS_AT + 32 * i)
        led["effects"].append({"instance": inst, "dict": d, "slot": slot, "effect": eff, "removable": removable})
    return led


def read_companion_section(path, key):
    """The bytes of section `key` of a companion file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"VNEX":
        raise ValueError("not a companion file")
    count = struct.unpack_from("<H", data, 16)[0]
    for i in range(count):
        at = 96 + 64 * i
        name = data[at:at + 48].split(b"\0")[0].decode()
        offset, size = struct.unpack_from("<II", data, at + 52)
        if name == key:
            return data[offset:offset + size]
    return None


# ---- Fuzz seeds ----------------------------------------------------------------------

def discovery_table(records, size, record_count):
    out = bytearray(size)
    for i, (key, tail) in enumerate(records[:record_count]):
        out[i * 50:i * 50 + 48] = text(key, 48)
        out[i * 50 + 48:i * 50 + 50] = bytes(tail)
    return bytes(out)


def seeds():
    gun = bytearray(32)
    gun[0], gun[1], gun[4], gun[6] = 1, 3, 7, 1
    used = {"next_id": 3, "stamp": 0x12345678,
            "dict": [("probe/item", 1, 1), ("probe/fx", 1, 2)],
            "instances": [(1, 0, 4, 1, 0, fingerprint(gun)), (2, 0, 9, 3, 1, 7)],
            "effects": [(1, 1, 0, effect_byte(0, 1), 1)]}
    out = {
        "ledger-unused": b"\0" + pack_ledger(None),
        "ledger-used": b"\0" + pack_ledger(used),
        "ledger-full": b"\0" + pack_ledger({"next_id": 40, "stamp": 1,
                                            "dict": [("probe/k%02d" % i, 1, 1 + (i >= 11)) for i in range(12)],
                                            "instances": [(i + 1, 0, i, 1, 0, 0) for i in range(32)],
                                            "effects": [(i + 1, 11, i % 10, 1, 0) for i in range(16)]}),
        "catalog-table": b"\1" + discovery_table([("probe/a", (1, 0)), ("probe/b", (3, 0))], 1024, 20),
        "stock-table": b"\2" + discovery_table([("probe/s", (2, 0)), ("probe/t", (0, 1))], 512, 10),
    }
    return out


def main(argv):
    if len(argv) >= 2 and argv[1] == "cases":
        json.dump(cases(), sys.stdout)
        sys.stdout.write("\n")
        return 0
    if len(argv) == 3 and argv[1] == "ledger":
        data = read_companion_section(argv[2], "vn_host/content")
        if data is None:
            print("no vn_host/content section", file=sys.stderr)
            return 1
        json.dump(parse_ledger(data), sys.stdout)
        sys.stdout.write("\n")
        return 0
    if len(argv) == 3 and argv[1] == "seeds":
        os.makedirs(argv[2], exist_ok=True)
        for name, data in seeds().items():
            with open(os.path.join(argv[2], name), "wb") as f:
                f.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
