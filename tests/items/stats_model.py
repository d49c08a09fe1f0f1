"""An independent model of the player's stats: the threshold search over the
growth and EXP tables, the stat recalculation and the armour's attributes.

It reads the same tables the resident pack is written from
(tools/mkdisc/resident.py `tables()`), then answers one query per input line
on standard input with one line on standard output, so a single process
answers many queries:

  q C V          category C, value V: level, sub-level (level query),
                 distance, sub-level (distance query), overflow, and the
                 plain search's level
  x V            the level of an EXP total V in the level EXP table
  r P0..P6 M0..M6 LEVEL CURHP MIRROR CURRENT CORE
                 recalculation for points P, modifiers M, the record's level
                 and current HP, the core's current and shown HP, CORE 0/1
                 whether the player has a battle core; prints max_hp,
                 current_hp, the bag size, then with a core maxHP curHP
                 hpMirror stat1E stat20 maxAtk atbRate atbStep statusStep3C
                 statusStep3E stat22 stat26 rank kind step divisor
  a WORD B1 B2 B3 S1 S2 S3 N T1..TN
                 armour with base stats B, bonus stats S and N modification
                 codes T, starting from parameter word WORD: prints the
                 parameter word and the effect flags
  third V        the third armour field of stat 3 = V

Every answer is a line of decimal numbers.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mkdisc"))
import resident  # noqa: E402

TOP_LEVEL = 98
TOP_SUB_LEVEL = 48
SUB_LEVEL_STEPS = 49
SEARCH_ENTRIES = 128
INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1
BAG_SLOTS = 50
HP_SCALE = 20


def trunc_div(a, b):
    """Division rounding toward zero, as integer division does on the console."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def saturate32(x):
    """A result that a 32-bit answer cannot hold is pinned to its nearest end."""
    return max(INT32_MIN, min(INT32_MAX, x))


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def search_index(v, t):
    """The six-step search: the index it stops at."""
    index, step = 64, 32
    for _ in range(6):
        if v < t[index]:
            if v >= t[index - 1]:
                break
            index -= step
        else:
            index += step
        step //= 2
    return index


def plain_level(v, t):
    return min(search_index(v, t) - 1, TOP_LEVEL)


def at_top(index):
    return index - 1 > TOP_LEVEL or index == TOP_LEVEL + 1


def sub_level(v, t, level):
    span = t[level + 1] - t[level]
    if span == 0:
        return 0
    return trunc_div((v - t[level]) * SUB_LEVEL_STEPS, span)


def queries(v, t):
    index = search_index(v, t)
    if at_top(index):
        level, sub, distance, sub2 = TOP_LEVEL, TOP_SUB_LEVEL, 0, TOP_SUB_LEVEL
        overflow = v - t[TOP_LEVEL - 1]
    else:
        level = index - 1
        sub2 = sub_level(v, t, level)
        sub = min(sub2, TOP_SUB_LEVEL)
        distance = t[level + 1] - v
        overflow = 0 if index <= 1 else v - t[level - 1]
    return [level, saturate32(sub), saturate32(distance), saturate32(sub2), saturate32(overflow),
            plain_level(v, t)]


class Model:
    def __init__(self, tables):
        self.growth = tables["statGrowth"]
        self.rows = [dict(zip(resident.LEVEL_STATS_FIELDS, r)) for r in tables["levelStats"]]
        exp = list(tables["levelExp"])
        # The search reads 128 entries; levels the pack's shorter table does
        # not list can never be reached.
        self.exp = exp + [INT32_MAX] * (SEARCH_ENTRIES - len(exp))

    def row(self, level):
        return self.rows[max(0, min(TOP_LEVEL, level))]

    def level_of(self, category, points):
        return plain_level(points, self.growth[category])

    def recalc(self, p, m, level, cur_hp, mirror, current, core):
        row_hp = self.row(self.level_of(0, p[0]))
        max_hp = trunc_div((m[0] + HP_SCALE) * row_hp["hp"], HP_SCALE) & 0xFFFF
        if not core:
            return [max_hp, current]
        current = min(current, max_hp)
        cur_hp = min(cur_hp, max_hp)
        mirror = min(mirror, max_hp)

        def row_of(i):
            return self.row(self.level_of(i, p[i]) + m[i])

        energy = row_of(3)
        status = row_of(4)
        capacity = self.row(self.level_of(6, p[6]))["inventoryCapacity"]
        return [max_hp, current, min(capacity, BAG_SLOTS),
                max_hp, cur_hp, mirror,
                s16(row_of(1)["offense"]), s16(row_of(2)["defense"]),
                energy["battleMaxAtk"], energy["battleAtbRate"], energy["battleAtbStep"],
                status["statusStep3C"], status["statusStep3E"],
                row_of(5)["battleStat22"], capacity,
                (level + 1) & 0xFF, 0,
                energy["battleAtbStep"], energy["battleAtbRate"]]


def armor_third(v):
    if v >= 1000:
        return 159
    if v > 84:
        return trunc_div(trunc_div(v * 249, 208) + 402, 10)
    # A stat below zero has no square root; it counts as none.
    return math.isqrt(max(0, v * 3000)) // 10


MOD_BITS = {1: 0x1, 2: 0x2, 3: 0x4, 4: 0x8, 5: 0x10, 6: 0x4000, 7: 0x8000, 11: 0x800, 12: 0x2000,
            13: 0x10000, 14: 0x200, 15: 0x20000, 16: 0x400, 17: 0x1000}
EXCLUSIVE_BITS = {8: 0x20, 9: 0x40, 10: 0x80}


def armor(word, base, bonus, codes):
    stat = [b + s for b, s in zip(base, bonus)]
    first = min(stat[0], 999) & 0x3FF
    second = min(stat[1], 999) & 0x3FF
    third = armor_third(stat[2]) & 0xFF
    word = (word & 0xF0000000) | first | second << 10 | third << 20
    flags = 0
    for code in codes:
        c = code & 0x1F
        if c in MOD_BITS:
            flags |= MOD_BITS[c]
        elif c in EXCLUSIVE_BITS:
            flags = (flags & ~0xE0) | EXCLUSIVE_BITS[c]
    return [word, flags]


def answer(model, words):
    op, args = words[0], [int(w) for w in words[1:]]
    if op == "q":
        return queries(args[1], model.growth[args[0]])
    if op == "x":
        return [plain_level(args[0], model.exp)]
    if op == "r":
        return model.recalc(args[0:7], args[7:14], *args[14:19])
    if op == "a":
        n = args[7]
        return armor(args[0], args[1:4], args[4:7], args[8:8 + n])
    if op == "third":
        return [armor_third(args[0])]
    raise ValueError("unknown query %r" % op)


def main():
    model = Model(resident.tables())
    out = []
    for line in sys.stdin:
        words = line.split()
        if words:
            out.append(" ".join(str(x) for x in answer(model, words)))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
