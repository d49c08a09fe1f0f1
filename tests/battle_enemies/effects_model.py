#!/usr/bin/env python3
"""An independent model of what an enemy attack does to the player besides
its damage: statuses with the armour's resistances and the protection pairs,
HP cuts, buff loss, and thefts from the bag and the loose ammunition.

One case per input line (whitespace-separated integers, named in FIELDS);
one answer line per case (names in ANSWER). No mod changes a loss here.

The bag holds base items 1 to 12 and equipment codes 256 + i; `stealable`
has bit id - 1 for a base item that may be stolen and bit 12 + i for piece
i; `weapon` is the equipped weapon slot (-1 none). The item generator's next
two bytes are b1 and b2 (its index starts at 0). The item message of base
item c is "I<c>" followed by "S16"; of item 0, "S19"; a piece of equipment
is named by its record as the bag names it: piece i holds item i + 1, so its
message is "I<i + 1>S16". (Recorded again when the message stopped reading a
piece's code as an item name past the 255 names, which left it empty.)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_ints import s16, s32  # noqa: E402
from console_rand import Rand  # noqa: E402

BAG = 10
FIELDS = (
    "seed type armour state hp mirror t40 t42 t44 t46 sstep scount speriod haste lock "
    "level duration loot aux b1 b2 A B C base weapon stealable"
).split() + ["bag%d" % i for i in range(BAG)]
ANSWER = (
    "state hp mirror t40 t42 t44 t46 sstep scount speriod haste lock loot aux type "
    + " ".join("bag%d" % i for i in range(BAG))
    + " A B C strip message bytes_used next_random"
)


class Bytes:
    """The item generator's next bytes, as the case gives them."""

    def __init__(self, values):
        self.values = list(values)
        self.used = 0

    def next(self):
        v = self.values[self.used]
        self.used += 1
        return v


def message(item):
    if item == 0:
        return "S19"
    return "I%dS16" % (item if item <= 255 else item - 256 + 1)


def stealable(c, code):
    bit = code - 1 if code < 256 else 12 + code - 256
    return c["stealable"] >> bit & 1


def run(c):
    rnd = Rand(c["seed"])
    gen = Bytes([c["b1"], c["b2"]])
    p = dict(c)
    p["strip"] = 0
    p["message"] = "none"
    p["type_after"] = c["type"]
    bag = [c["bag%d" % i] for i in range(BAG)]
    loose = [0, c["A"], c["B"], c["C"]]
    armour = c["armour"]

    def pair(shift):
        return (p["state"] >> shift) & 3

    def set_pair(shift, value):
        p["state"] = (p["state"] & ~(3 << shift)) | (value << shift)

    # A status pair already at its affliction value is left alone; at 3 its
    # protection is used up instead; otherwise the armour may resist.
    def lands(shift, value, also_none, bit, percent):
        now = pair(shift)
        if now == value or now in also_none:
            return False
        if now == 3:
            set_pair(shift, 0)
            return False
        if armour & bit and rnd.next() % 100 < percent:
            return False
        set_pair(shift, value)
        return True

    def lose(loss):
        # A loss cannot take HP below 0.
        if loss > 0:
            p["hp"] = max(0, p["hp"] - loss)

    def drop_buffs():
        p["state"] &= ~0xF00
        p["haste"] = 0

    def theft():
        if not armour & 0x10:
            return None
        r = rnd.next()
        return r if r % 100 >= 60 else None

    t = c["type"]
    if t == 1:
        if lands(0, 1, (), 0x1, 70):
            p["t40"] = 9000
            p["sstep"] = c["level"]
            p["scount"] = 0
            p["speriod"] = c["duration"]
    elif t == 2:
        drop_buffs()
    elif t == 3:
        if lands(2, 1, (), 0x2, 60):
            p["lock"] |= 0x10
            p["state"] = (p["state"] & ~(3 << 17)) | ((rnd.next() & 3) << 17)
            p["t42"] = 9000
    elif t == 4:
        if lands(4, 1, (), 0x4, 60):
            p["t44"] = 9000
    elif t in (5, 6):
        ok = lands(6, 2, (), 0x8, 50) if t == 5 else lands(6, 1, (2,), 0x8, 70)
        if ok:
            p["state"] &= ~0x100
            p["t46"] = 9000
    elif t == 7:
        p["state"] |= 0x1000
    elif t in (8, 16):
        if not p["state"] & 0x200 and p["hp"] >= 2:
            hp = p["hp"]
            lose(hp - hp // 2 if t == 8 else hp - 3 * hp // 4)
    elif t == 9:
        drop_buffs()
        if p["hp"] > 1:
            lose(p["hp"] - 1)
        elif p["hp"] == 1:
            lose(2)
    elif t in (10, 11):
        r = theft()
        if r is not None:
            candidates = [
                i for i in range(BAG)
                if i != c["weapon"] and bag[i] != 0 and stealable(c, bag[i])
            ]
            item = 0
            if candidates:
                item = bag[candidates[(gen.next() * len(candidates)) >> 8]]
            p["loot"] = item
            p["type_after"] = 0
            if item != 0:
                bag[bag.index(item)] = 0
            p["strip"] = 1
            p["message"] = message(item)
    elif t in (12, 13):
        if theft() is not None:
            cat, amount = p["loot"], p["aux"]
            a, b, cc = (loose[k] != 0 for k in (1, 2, 3))
            go = True
            if cat == 0:
                if not (a or b or cc):
                    go = False
                else:
                    if not a and not b:
                        n = 1
                    elif a and b:
                        n = 3 if cc else 2
                    else:
                        n = 2 if cc else 1
                    cat = ((n * gen.next()) >> 8) + 1
            if go and 1 <= cat <= 3:
                count = loose[cat]
                if amount == 0:
                    amount = (count * gen.next()) >> 8
                elif amount < 0:
                    amount = count * -amount // 100
                amount = min(amount, count)
                loose[cat] = count - amount
            p["loot"], p["aux"] = cat, s16(amount)
            p["type_after"] = 0
            p["strip"] = 1
            p["message"] = message(c["base"] + cat - 1 if 1 <= cat <= 3 else 0)

    out = [s32(p["state"]), p["hp"], p["mirror"], p["t40"], p["t42"], p["t44"], p["t46"], p["sstep"],
           p["scount"], p["speriod"], p["haste"], p["lock"], p["loot"], p["aux"], p["type_after"]]
    out += bag + loose[1:]
    out += [p["strip"], '"%s"' % p["message"], gen.used, rnd.next()]
    return " ".join(str(v) for v in out)


def main():
    for line in sys.stdin:
        values = [int(v) for v in line.split()]
        if not values:
            continue
        print(run(dict(zip(FIELDS, values))))


if __name__ == "__main__":
    main()
