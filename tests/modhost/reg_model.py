#!/usr/bin/env python3
"""An independent model of the content registry: what the mods' declarations
and submissions return while they start, and what the seal then decides for
every batch and publishes per domain.

It generates random registries (mods on, off or failing, batches with
requirements, entries with references, stable ordinals and limits crossed),
runs them through the model and writes, per registry, the description the
C++ driver replays through the real mod host and the lines it must observe:

  registry <n>
  mod <id> <label> <on> <init result> <all mods on> <requirement>...
  op <op#> <mod#> as <owner or ~>     (registrations as that owner from now)
  op <op#> <mod#> batch <name> <required> <requirements or ~>...
  op <op#> <mod#> submit <batch> <entry: E or ~> <domain> <key> <size>
        <data: d or n> <schema> <slot> <nrefs> <refs: r or n> (<domain> <key> <schema>)...
  expect <line>        (see expectations() for the lines: "r" every op's
                        result, "-" when it never ran; "b" every batch's
                        verdict; "avail"; per domain "n" the count, "c" the
                        canonical view, "k" the key view with owner, size,
                        schema and the op that staged it, "x" the other keys
                        submitted there, not found)
  end

Texts are written as "~" (NULL) or "=" followed by the text with every byte
outside [a-zA-Z0-9./_:-] as %XX, so that any text stays one word.

Usage: reg_model.py --seed S --count N --out FILE [--vary]
  --vary   run every registry under each reading of the rules the behaviour
           leaves open and print how many registries each reading changes.
"""

import argparse
import random
import re
import sys

# ---------------------------------------------------------------- the rules

DOMAINS = 4
DOMAIN_NAME = ["content", "effect", "catalog", "shop"]
# owner entries, owner bytes, domain entries, domain bytes
LIMITS = [
    (256, 65536, 1024, 262144),
    (64, 16384, 256, 65536),
    (128, 16384, 512, 65536),
    (256, 32768, 1024, 131072),
]
MAX_OWNERS = 32
MAX_OWNER_BATCHES = 16
MAX_BATCHES = 512
MAX_ENTRIES = 2816
MAX_REFS = 8
MAX_REQS = 16
WHY_BYTES = 96

OK, PENDING, UNAVAILABLE, INACTIVE = 0, 1, 2, 3
WRONG_PHASE, BAD_ARGUMENT, DUPLICATE_ID, CAPACITY = 5, 7, 8, 9
MISSING_REFERENCE, REQUIRES_FAILED, CYCLE = 14, 15, 16

KEY_CHARS = set("abcdefghijklmnopqrstuvwxyz0123456789-./_")
BATCH_CHARS = set("abcdefghijklmnopqrstuvwxyz0123456789-_")

# Readings of the rules where the behaviour is open; the defaults are the
# ones the model predicts with (see --vary).
READINGS = {
    # A submission refused because an over flag is already set still adds its
    # bytes and count to the counters.
    "count_when_over": True,
    # Stable ordinal conflicts are visited pair by pair in staging order.
    "ordinal_pairs_in_staging_order": True,
    # A submission refused for a limit also refuses its batch at once with
    # "cannot stage required entry <key>". Off: the batch stays pending and
    # the seal gives the limit's own reason ("its mod is over the <domain>
    # limit", "the <domain> domain is over its limit"); "cannot stage" and
    # "cannot copy" are then only the allocation failures of the copy.
    "limit_refuses_batch_at_submit": False,
}


def valid_key(key):
    return key is not None and 1 <= len(key) <= 47 and all(c in KEY_CHARS for c in key)


def valid_batch_name(name):
    return name is not None and 1 <= len(name) <= 31 and all(c in BATCH_CHARS for c in name)


def entry_cost(key, size, refs):
    return len(key) + size + 1 + sum(len(r[1]) + 2 for r in refs)


class Owner:
    def __init__(self, mod_id):
        self.id = mod_id
        self.count = [0] * DOMAINS
        self.bytes = [0] * DOMAINS
        self.over = [False] * DOMAINS
        self.nbatches = 0


class Batch:
    def __init__(self, owner, name, required, reqs):
        self.owner = owner
        self.name = name
        self.required = 1 if required else 0
        self.reqs = list(reqs)
        self.req_at = [-1] * len(self.reqs)
        self.tried = [False] * DOMAINS
        self.result = PENDING
        self.why = ""


class Entry:
    def __init__(self, batch, domain, key, size, schema, slot, refs, op):
        self.batch = batch
        self.domain = domain
        self.key = key
        self.size = size
        self.schema = schema
        self.slot = slot
        self.refs = refs  # (domain, key, schema)
        self.ref_at = [-1] * len(refs)
        self.op = op


class Registry:
    """The registry's state through COLLECT and SEAL."""

    def __init__(self, readings):
        self.r = readings
        self.owners = []
        self.owner_overflow = False
        self.unavailable = False
        self.batches = []
        self.entries = []
        self.dom_count = [0] * DOMAINS
        self.dom_bytes = [0] * DOMAINS
        self.dom_over = [False] * DOMAINS
        self.views_key = [[] for _ in range(DOMAINS)]
        self.views_canon = [[] for _ in range(DOMAINS)]

    # -- collecting
    def owner_of(self, mod_id):
        for i, o in enumerate(self.owners):
            if o.id == mod_id:
                return i, OK
        if len(mod_id) >= 48:
            return -1, BAD_ARGUMENT
        if len(self.owners) >= MAX_OWNERS:
            self.owner_overflow = True
            return -1, CAPACITY
        self.owners.append(Owner(mod_id))
        return len(self.owners) - 1, OK

    def refuse(self, b, code, why):
        if b.result != PENDING:
            return
        b.result = code
        b.why = why.encode()[: WHY_BYTES - 1].decode()

    def batch(self, current, name, required, reqs):
        if current is None:
            return WRONG_PHASE
        o, code = self.owner_of(current)
        if code != OK:
            return code
        if not valid_batch_name(name):
            return BAD_ARGUMENT
        reqs = reqs or []
        if len(reqs) > MAX_REQS or any(len(q) >= 80 for q in reqs):
            return BAD_ARGUMENT
        if any(b.owner == o and b.name == name for b in self.batches):
            return DUPLICATE_ID
        if self.owners[o].nbatches >= MAX_OWNER_BATCHES or len(self.batches) >= MAX_BATCHES:
            return CAPACITY
        self.batches.append(Batch(o, name, required, reqs))
        self.owners[o].nbatches += 1
        return OK

    def submit(self, current, batch_name, e, op):
        """`e` is None (no entry) or a dict: domain, key, size, data (bool),
        schema, slot, nrefs, refs (list or None)."""
        if current is None:
            return WRONG_PHASE
        o, code = self.owner_of(current)
        if code != OK:
            return code
        if batch_name is None or e is None:
            return BAD_ARGUMENT
        d = e["domain"]
        if d >= DOMAINS or e["size"] > LIMITS[d][1] or not valid_key(e["key"]):
            return BAD_ARGUMENT
        if not e["data"] and e["size"] != 0:
            return BAD_ARGUMENT
        if e["nrefs"] > MAX_REFS or (e["nrefs"] > 0 and e["refs"] is None):
            return BAD_ARGUMENT
        owner = self.owners[o]
        key = e["key"]
        if not key.startswith(owner.id + "/") or len(key) <= len(owner.id) + 1:
            return BAD_ARGUMENT
        refs = e["refs"][: e["nrefs"]] if e["nrefs"] else []
        if any(rd >= DOMAINS or not valid_key(rk) for rd, rk, _ in refs):
            return BAD_ARGUMENT
        b = next((x for x in self.batches if x.owner == o and x.name == batch_name), None)
        if b is None:
            return BAD_ARGUMENT
        b.tried[d] = True
        was_over = owner.over[d] or self.dom_over[d]
        if not was_over or self.r["count_when_over"]:
            cost = entry_cost(key, e["size"], refs)
            owner.count[d] += 1
            owner.bytes[d] += cost
            self.dom_count[d] += 1
            self.dom_bytes[d] += cost
            lim = LIMITS[d]
            if owner.count[d] > lim[0] or owner.bytes[d] > lim[1]:
                owner.over[d] = True
            if self.dom_count[d] > lim[2] or self.dom_bytes[d] > lim[3]:
                self.dom_over[d] = True
        if owner.over[d] or self.dom_over[d] or len(self.entries) >= MAX_ENTRIES:
            if self.r["limit_refuses_batch_at_submit"]:
                self.refuse(b, CAPACITY, "cannot stage required entry %s" % key)
            return CAPACITY
        self.entries.append(Entry(self.batches.index(b), d, key, e["size"], e["schema"], e["slot"], refs, op))
        return PENDING

    # -- sealing
    def seal(self, running):
        batches, entries = self.batches, self.entries
        # 2
        if self.owner_overflow or self.unavailable:
            self.unavailable = True
            why = "more than 32 mods registered" if self.owner_overflow else "registry staging unavailable"
            for b in batches:
                self.refuse(b, CAPACITY, why)
        # 3
        for b in batches:
            for d in range(DOMAINS):
                if not b.tried[d]:
                    continue
                if self.dom_over[d]:
                    self.refuse(b, CAPACITY, "the %s domain is over its limit" % DOMAIN_NAME[d])
                elif self.owners[b.owner].over[d]:
                    self.refuse(b, CAPACITY, "its mod is over the %s limit" % DOMAIN_NAME[d])
        # 4
        for b in batches:
            if self.owners[b.owner].id not in running:
                self.refuse(b, INACTIVE, "its mod is not running")
        # 5
        if entries:
            order = sorted(range(len(entries)), key=lambda i: (entries[i].domain, entries[i].key.encode()))
            for a, c in zip(order, order[1:]):
                ea, ec = entries[a], entries[c]
                if ea.domain == ec.domain and ea.key == ec.key:
                    self.refuse(batches[ea.batch], DUPLICATE_ID, "%s is declared twice" % ea.key)
                    self.refuse(batches[ec.batch], DUPLICATE_ID, "%s is declared twice" % ec.key)
            where = {}
            for i, e in enumerate(entries):
                where.setdefault((e.domain, e.key), []).append(i)
            for e in entries:
                for k, (rd, rk, _) in enumerate(e.refs):
                    hits = where.get((rd, rk), [])
                    e.ref_at[k] = hits[0] if len(hits) == 1 else -1
        # 6
        for b in batches:
            for k, text in enumerate(b.reqs):
                if ":" in text:
                    owner_id, name = text.split(":", 1)
                else:
                    owner_id, name = self.owners[b.owner].id, text
                at = next((i for i, x in enumerate(batches)
                           if self.owners[x.owner].id == owner_id and x.name == name), -1)
                b.req_at[k] = at
                if at < 0:
                    self.refuse(b, REQUIRES_FAILED, "requires %s, which nobody declared" % text)
        # 7
        remaining = set(range(len(batches)))
        while True:
            aside = []
            for i in remaining:
                needs = any(at in remaining for at in batches[i].req_at if at >= 0)
                needed = any(i in batches[j].req_at for j in remaining)
                if not needs or not needed:
                    aside.append(i)
            if not aside:
                break
            remaining.difference_update(aside)
        for i in sorted(remaining):
            self.refuse(batches[i], CYCLE, "batch requirements form a cycle")
        # 8
        pairs = []
        for i, a in enumerate(entries):
            if a.slot == 0:
                continue
            for j in range(i + 1, len(entries)):
                c = entries[j]
                if (c.slot == a.slot and c.schema == a.schema and c.domain == a.domain
                        and batches[a.batch].owner == batches[c.batch].owner):
                    pairs.append((i, j))
        if not self.r["ordinal_pairs_in_staging_order"]:
            pairs.sort(key=lambda p: (entries[p[0]].domain, entries[p[0]].key, entries[p[1]].key))
        for i, j in pairs:
            a, c = entries[i], entries[j]
            self.refuse(batches[a.batch], DUPLICATE_ID, "duplicate stable ordinal %s" % a.key)
            self.refuse(batches[c.batch], DUPLICATE_ID, "duplicate stable ordinal %s" % c.key)
        # 9
        by_batch = [[] for _ in batches]
        for e in entries:
            by_batch[e.batch].append(e)
        changed = True
        while changed:
            changed = False
            for bi, b in enumerate(batches):
                if b.result != PENDING:
                    continue
                for k, at in enumerate(b.req_at):
                    if at >= 0 and batches[at].result != PENDING:
                        self.refuse(b, REQUIRES_FAILED, "requires %s, which failed" % b.reqs[k])
                        break
                if b.result == PENDING:
                    for e in by_batch[bi]:
                        bad = None
                        for k, (rd, rk, rs) in enumerate(e.refs):
                            at = e.ref_at[k]
                            if (at < 0 or batches[entries[at].batch].result != PENDING
                                    or (rs != 0 and rs != entries[at].schema)):
                                bad = rk
                                break
                        if bad is not None:
                            self.refuse(b, MISSING_REFERENCE, "%s needs %s, not ready" % (e.key, bad))
                            break
                if b.result == PENDING:
                    for x in batches:
                        if x.owner == b.owner and x.required and x.result != PENDING:
                            self.refuse(b, REQUIRES_FAILED, "its mod's base batch %s failed" % x.name)
                            break
                if b.result != PENDING:
                    changed = True
        # 10
        for b in batches:
            if b.result == PENDING:
                b.result = OK
        # 11
        if not self.unavailable:
            for d in range(DOMAINS):
                acc = [e for e in entries if e.domain == d and batches[e.batch].result == OK]
                self.views_key[d] = sorted(acc, key=lambda e: e.key.encode())
                self.views_canon[d] = sorted(acc, key=lambda e: (
                    self.owners[batches[e.batch].owner].id.encode(), batches[e.batch].name.encode(),
                    e.key.encode()))


# ---------------------------------------------------------------- the host's start


def run(reg, readings):
    """Runs one described registry through the start and the seal; returns
    the op results (None when the op never ran) and the sealed registry."""
    mods, ops = reg["mods"], reg["ops"]
    r = Registry(readings)
    results = [None] * len(ops)
    by_mod = [[] for _ in mods]
    for k, op in enumerate(ops):
        by_mod[op["mod"]].append(k)
    inited, running, tried = [], [], set()
    progress = True
    while progress:
        progress = False
        for i, m in enumerate(mods):
            if i in tried:
                continue
            if m["requires"] and not all(q in inited for q in m["requires"]):
                continue
            tried.add(i)
            progress = True
            current = m["id"]
            for k in by_mod[i]:
                op = ops[k]
                if op["kind"] == "as":
                    # The test seam: registrations as another owner.
                    current = op["owner"] if op["owner"] is not None else m["id"]
                    results[k] = 0
                elif op["kind"] == "batch":
                    results[k] = r.batch(current, op["name"], op["required"], op["reqs"])
                else:
                    results[k] = r.submit(current, op["batch"], op["entry"], k)
            if m["init"] != 0:
                continue
            inited.append(m["id"])
            if not reg["all_on"]:
                continue
            if not m["on"]:
                continue
            if any(q not in running for q in m["requires"]):
                continue
            running.append(m["id"])
    r.seal(set(running))
    return results, r


_PLAIN = re.compile(r"[A-Za-z0-9./_:-]*")


def enc(s):
    if s is None:
        return "~"
    if _PLAIN.fullmatch(s):
        return "=" + s
    out = ["="]
    for ch in s.encode():
        c = chr(ch)
        out.append(c if (c.isascii() and (c.isalnum() or c in "./_:-")) else "%%%02X" % ch)
    return "".join(out)


def expectations(reg, results, r):
    """The lines the driver must observe, in order."""
    lines = ["r" + "".join(" " + ("-" if res is None else str(res)) for res in results)]
    for b in r.batches:
        lines.append("b %s %s %d %s" % (enc(r.owners[b.owner].id), enc(b.name), b.result, enc(b.why)))
    lines.append("avail %d" % (0 if r.unavailable else 1))
    for d in range(DOMAINS):
        lines.append("n %d %d" % (d, len(r.views_canon[d])))
        for i, e in enumerate(r.views_canon[d]):
            lines.append("c %d %d %s" % (d, i, enc(e.key)))
        accepted = set()
        for e in r.views_key[d]:
            owner = r.owners[r.batches[e.batch].owner].id
            lines.append("k %d %s %s %d %d %d" % (d, enc(e.key), enc(owner), e.size, e.schema, e.op))
            accepted.add(e.key)
        # Every other key submitted in the domain is not found.
        others = sorted({op["entry"]["key"] for op in reg["ops"]
                         if op["kind"] == "submit" and op["entry"] is not None
                         and op["entry"]["domain"] == d and op["entry"]["key"] is not None}
                        - accepted, key=lambda s: s.encode())
        for key in others:
            lines.append("x %d %s" % (d, enc(key)))
    lines.append("heap after reset 0")
    return lines


# ---------------------------------------------------------------- the generator

WORDS = ["sword", "gem", "potion", "a", "b.c", "x_y", "long-name", "k1", "ore", "z"]
BATCH_NAMES = ["base", "items", "fx", "shop", "cat", "extra", "b1", "b-2"]
BAD_BATCH_NAMES = ["", "Base", "a b", "x" * 32, "x.y", "a:b", None]


def gen_registry(rng, n):
    mode = rng.choices(
        ["plain", "owner_limit", "domain_bytes", "domain_entries", "batch_cap", "all_off",
         "many_mods", "cycles", "ordinals", "refs", "owners"],
        weights=[50, 7, 4, 1, 3, 2, 1, 12, 10, 10, 2])[0]
    nmods = 32 if mode == "many_mods" else rng.randint(1, 6)
    if mode in ("domain_bytes", "domain_entries"):
        nmods = max(nmods, 5)
    pool = ["m%d" % i for i in range(40)] + ["m.x", "m_y", "m-z", "m1x", "mod" + "a" * 40]
    ids = rng.sample(pool, nmods)
    if nmods > 1 and rng.random() < 0.03:
        ids[rng.randrange(nmods)] = "Mu"  # its keys can never be valid
    mods = []
    for i, mid in enumerate(ids):
        requires = []
        if rng.random() < 0.08 and nmods > 1:
            requires = [rng.choice([x for x in ids if x != mid])]
        elif rng.random() < 0.01:
            requires = ["ghost"]
        mods.append({"id": mid, "label": "Mod %s" % mid, "on": rng.random() < 0.85,
                     "init": 1 if rng.random() < 0.04 else 0, "requires": requires})
    reg = {"n": n, "mods": mods, "ops": [], "all_on": mode != "all_off"}

    # Plan batches per mod first, so requirements can name them.
    plans = []
    for i, m in enumerate(mods):
        if mode == "batch_cap" and i == 0:
            names = ["b%d" % k for k in range(17)]
        else:
            k = rng.randint(0, 4) if mode != "many_mods" else rng.randint(1, 2)
            names = rng.sample(BATCH_NAMES, k)
            if names and rng.random() < 0.05:
                names.append(rng.choice(names))  # declared twice
            if rng.random() < 0.04:
                names.append(rng.choice(BAD_BATCH_NAMES))
        plans.append(names)

    def pick_req(i):
        me = mods[i]["id"]
        roll = rng.random()
        if roll < 0.45 and plans[i]:
            return rng.choice([x for x in plans[i] if x is not None] or ["ghost"])
        if roll < 0.8:
            j = rng.randrange(len(mods))
            if plans[j]:
                return "%s:%s" % (mods[j]["id"], rng.choice([x for x in plans[j] if x is not None] or ["ghost"]))
        return rng.choice(["ghost", "%s:ghost" % me, "ghost:base", "a:b:c", "x" * 79, ""])

    keys_planned = []  # (domain, key, schema) of every entry planned, for references

    def gen_key(mid):
        roll = rng.random()
        if roll < 0.95:
            return "%s/%s" % (mid, rng.choice(WORDS))
        return rng.choice([None, "", "%s/" % mid, mid, "%s/UP" % mid, "%s/a b" % mid,
                           "%s/%s" % (rng.choice(ids), rng.choice(WORDS)),
                           ("%s/" % mid + "a" * 47)[:47], ("%s/" % mid + "a" * 48)[:48],
                           "zz/%s" % rng.choice(WORDS)])

    def gen_entry(mid, domain=None, size=None):
        d = domain if domain is not None else rng.choice([0, 0, 1, 2, 3])
        if domain is None and rng.random() < 0.01:
            d = rng.choice([4, 200])
        if size is None:
            roll = rng.random()
            if roll < 0.2:
                size = 0
            elif roll < 0.9:
                size = rng.randint(1, 32)
            elif roll < 0.98:
                size = rng.randint(100, 3000)
            else:
                lim = LIMITS[d % DOMAINS][1]
                size = rng.choice([lim, lim + 1])
        data = True
        if size == 0 and rng.random() < 0.5:
            data = False
        elif size > 0 and rng.random() < 0.02:
            data = False
        schema = rng.choice([0, 1, 2, 7])
        slot = 0 if rng.random() < 0.8 else rng.randint(1, 3)
        if mode == "ordinals" and rng.random() < 0.5:
            slot, schema = rng.randint(1, 2), rng.choice([1, 2])
        e = {"domain": d, "key": gen_key(mid), "size": size, "data": data, "schema": schema,
             "slot": slot, "nrefs": 0, "refs": None}
        keys_planned.append((d, e["key"], schema))
        return e

    batch_ops = []  # (mod index, op) in planned order per mod
    for i, m in enumerate(mods):
        mid = m["id"]
        ops = []
        for bi, name in enumerate(plans[i]):
            reqs = None
            roll = rng.random()
            if mode == "cycles" or roll < 0.35:
                reqs = [pick_req(i) for _ in range(rng.randint(1, 3))]
                if mode == "cycles" and name is not None and rng.random() < 0.15:
                    reqs.append(name)  # itself
            elif roll < 0.4:
                reqs = []
            elif roll < 0.41:
                reqs = ["r%d" % k for k in range(17)]
            elif roll < 0.42:
                reqs = ["x" * 80]
            ops.append({"kind": "batch", "mod": i, "name": name, "required": 1 if (bi == 0 and rng.random() < 0.25) else 0,
                        "reqs": reqs})
            count = rng.randint(0, 4)
            for _ in range(count):
                ops.append({"kind": "submit", "mod": i, "batch": name, "entry": gen_entry(mid)})
        # Limits crossed.
        if mode == "owner_limit" and i == 0 and plans[i]:
            name = plans[i][0]
            roll = rng.random()
            if roll < 0.3:
                # One entry whose counted bytes (key, data, references) land
                # just under, on or just over the owner's effect byte limit.
                e = gen_entry(mid, domain=1, size=0)
                e["key"] = "%s/edge" % mid
                e["data"] = True
                ref_key = "%s/%s" % (mid, rng.choice(WORDS))
                e["refs"], e["nrefs"], e["fixed"] = [(0, ref_key, 0)], 1, True
                e["size"] = LIMITS[1][1] - entry_cost(e["key"], 0, e["refs"]) + rng.choice([-1, 0, 1])
                at = 1 if ops and ops[0]["kind"] == "batch" else 0
                ops.insert(at, {"kind": "submit", "mod": i, "batch": ops[0]["name"] if at else name, "entry": e})
            elif roll < 0.65:
                for _ in range(66):
                    ops.append({"kind": "submit", "mod": i, "batch": name,
                                "entry": gen_entry(mid, domain=1, size=rng.randint(0, 8))})
            else:
                for _ in range(5):
                    ops.append({"kind": "submit", "mod": i, "batch": name,
                                "entry": gen_entry(mid, domain=1, size=4000)})
            for _ in range(2):
                ops.append({"kind": "submit", "mod": i, "batch": rng.choice(plans[i]),
                            "entry": gen_entry(mid, domain=1, size=4)})
        if mode == "domain_bytes" and plans[i]:
            for _ in range(4):
                ops.append({"kind": "submit", "mod": i, "batch": rng.choice(plans[i]),
                            "entry": gen_entry(mid, domain=2, size=3400)})
        if mode == "domain_entries" and plans[i]:
            for _ in range(55):
                ops.append({"kind": "submit", "mod": i, "batch": rng.choice(plans[i]),
                            "entry": gen_entry(mid, domain=1, size=rng.randint(0, 4))})
        # More owners than mods, through the test seam: past 32 the registry
        # is unavailable; below it the extra owners are not running mods.
        if mode == "owners" and i == 0:
            for j in range(rng.choice([2, 31, 32, 33])):
                owner = "o%d" % j
                ops.append({"kind": "as", "mod": i, "owner": owner})
                ops.append({"kind": "batch", "mod": i, "name": "base", "required": 0, "reqs": None})
                ops.append({"kind": "submit", "mod": i, "batch": "base", "entry": gen_entry(owner)})
            ops.append({"kind": "as", "mod": i, "owner": None})
        # Stray submissions.
        if rng.random() < 0.03:
            ops.append({"kind": "submit", "mod": i, "batch": rng.choice([None, "nosuch"]),
                        "entry": gen_entry(mid)})
        if rng.random() < 0.01 and plans[i]:
            ops.append({"kind": "submit", "mod": i, "batch": plans[i][0], "entry": None})
        # Now and then a submission before its batch is declared.
        if len(ops) > 2 and rng.random() < 0.1:
            k = next((x for x in range(len(ops)) if ops[x]["kind"] == "submit"), None)
            if k is not None and k > 0:
                ops.insert(0, ops.pop(k))
        batch_ops.append(ops)

    # References, once every key is planned.
    good = [p for p in keys_planned if p[1] is not None and valid_key(p[1]) and p[0] < DOMAINS]
    for ops in batch_ops:
        for op in ops:
            e = op.get("entry")
            if op["kind"] != "submit" or e is None or e.get("fixed"):
                continue
            p = 0.6 if mode == "refs" else 0.25
            if rng.random() >= p:
                continue
            refs = []
            for _ in range(rng.randint(1, 3)):
                roll = rng.random()
                if roll < 0.8 and good:
                    d, k, s = rng.choice(good)
                    sr = rng.random()
                    refs.append((d, k, 0 if sr < 0.6 else (s if sr < 0.9 else s + 100)))
                elif roll < 0.93:
                    refs.append((rng.randrange(DOMAINS), "%s/nothing" % rng.choice(ids), 0))
                elif roll < 0.97:
                    refs.append((0, "Bad", 0))
                else:
                    refs.append((5, "%s/gem" % rng.choice(ids), 0))
            e["refs"] = refs
            e["nrefs"] = len(refs)
            roll = rng.random()
            if roll < 0.03:
                e["refs"] = [(0, "%s/gem" % ids[0], 0)] * 9
                e["nrefs"] = 9
            elif roll < 0.05:
                e["refs"] = None
    for ops in batch_ops:
        reg["ops"].extend(ops)
    return reg


def describe(reg):
    lines = ["registry %d" % reg["n"]]
    for m in reg["mods"]:
        lines.append("mod %s %s %d %d %d %s" % (enc(m["id"]), enc(m["label"]), 1 if m["on"] else 0, m["init"],
                                               1 if reg["all_on"] else 0,
                                               " ".join(enc(q) for q in m["requires"])))
    for k, op in enumerate(reg["ops"]):
        if op["kind"] == "as":
            lines.append("op %d %d as %s" % (k, op["mod"], enc(op["owner"])))
        elif op["kind"] == "batch":
            reqs = "~" if op["reqs"] is None else " ".join([str(len(op["reqs"]))] + [enc(q) for q in op["reqs"]])
            lines.append("op %d %d batch %s %d %s" % (k, op["mod"], enc(op["name"]), op["required"], reqs))
        else:
            e = op["entry"]
            if e is None:
                lines.append("op %d %d submit %s ~" % (k, op["mod"], enc(op["batch"])))
                continue
            refs = e["refs"] or []
            words = ["op", str(k), str(op["mod"]), "submit", enc(op["batch"]), "E", str(e["domain"]), enc(e["key"]),
                     str(e["size"]), "d" if e["data"] else "n", str(e["schema"]), str(e["slot"]), str(e["nrefs"]),
                     "r" if e["refs"] is not None else "n", str(len(refs))]
            for rd, rk, rs in refs:
                words += [str(rd), enc(rk), str(rs)]
            lines.append(" ".join(words))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--out", default="-")
    ap.add_argument("--vary", action="store_true")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout if args.out == "-" else open(args.out, "w")
    changed = {name: 0 for name in READINGS}
    for n in range(args.count):
        reg = gen_registry(random.Random(rng.getrandbits(64)), n)
        results, r = run(reg, READINGS)
        exp = expectations(reg, results, r)
        if args.vary:
            for name in READINGS:
                other = dict(READINGS)
                other[name] = not other[name]
                res2, r2 = run(reg, other)
                if expectations(reg, res2, r2) != exp:
                    changed[name] += 1
            continue
        for line in describe(reg):
            out.write(line + "\n")
        for line in exp:
            out.write("expect " + line + "\n")
        out.write("end\n")
    if args.vary:
        for name, c in changed.items():
            print("%s: %d of %d registries change" % (name, c, args.count))
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
