"""What the player's stats, the experience review and the item messages come
to on the demo pack's tables, worked out here from the rules of the stats and
the item messages (not from the engine), for a check against the engine.

    items_disc_model.py QUERY...

Each query is one word of comma-separated fields; one answer line each:

    recalc,P0..P6,M0..M6
        max_hp offense defense maxAtk atbRate atbStep status3C status3E
        stat22 capacity bag
    review,EXP,LEVEL,POOL,BONUS,GAIN,BONUSGAIN,P0..P6
        reviewLevel targetLevel targetBonus poolAfter L0..L6 pointGain targetMaxHp
    ammobase
        the id of the first base item of kind 19
    message,ITEM,MODE,VARIANT
        the message's bytes before its end mark ("-" when empty)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import resident  # noqa: E402

T = resident.tables()
TOP_LEVEL = 98
ROW_FIELDS = {name: i for i, name in enumerate(resident.LEVEL_STATS_FIELDS)}
KIND_OFFSET = 6
MESSAGE_BYTES = 32


def search(value, table):
    """The level a value reaches in a 128-entry ascending table; entries the
    table lacks can never be reached."""
    t = list(table) + [float("inf")] * (128 - len(table))
    index, step = 64, 32
    for _ in range(6):
        if value < t[index]:
            if value >= t[index - 1]:
                break
            index -= step
        else:
            index += step
        step //= 2
    return min(index - 1, TOP_LEVEL)


def row(level):
    return T["levelStats"][min(max(level, 0), TOP_LEVEL)]


def field(level, name):
    return row(level)[ROW_FIELDS[name]]


def category_level(c, points):
    return search(points, T["statGrowth"][c])


def scaled_max_hp(level, m0):
    return (m0 + 20) * field(level, "hp") // 20


def recalc(p, m):
    lv = [category_level(c, p[c]) for c in range(7)]
    capacity = field(lv[6], "inventoryCapacity")
    return [scaled_max_hp(lv[0], m[0]),
            field(lv[1] + m[1], "offense"), field(lv[2] + m[2], "defense"),
            field(lv[3] + m[3], "battleMaxAtk"), field(lv[3] + m[3], "battleAtbRate"),
            field(lv[3] + m[3], "battleAtbStep"),
            field(lv[4] + m[4], "statusStep3C"), field(lv[4] + m[4], "statusStep3E"),
            field(lv[5] + m[5], "battleStat22"), capacity, min(capacity, 50)]


def review(exp, level, pool, bonus, gain, bonus_gain, p):
    exp_table = T["levelExp"]
    review_level = search(exp, exp_table)
    target_level = search(exp + gain, exp_table)
    pool = (pool + bonus_gain) & 0xFFFF
    target_bonus = bonus
    if target_level > level:
        target_bonus = min(target_bonus + pool, 99999)
        pool = 0
    point_gain = (target_level - level) * 10
    levels = [category_level(c, p[c]) for c in range(7)]
    target_hp = scaled_max_hp(category_level(0, p[0] + point_gain), 0)
    return [review_level, target_level, target_bonus, pool] + levels + [point_gain, target_hp]


def ammo_base():
    return next(i + 1 for i, r in enumerate(T["items"]) if r[KIND_OFFSET] == 19)


def message(item, mode, variant):
    system, names = T["texts"][4], T["texts"][8]

    def text(table, i):
        return table[i] if 0 <= i < len(table) else None

    if item == 0:
        parts = [text(system, 19)]
    elif mode > 1:
        parts = [text(system, 18)]
    elif variant != 0:
        parts = [text(system, 16 + mode), text(names, item - 1)]
    else:
        parts = [text(names, item - 1), text(system, 16 + mode)]
    if any(p is None for p in parts):
        return b""
    whole = b"".join(parts)
    return whole if len(whole) + 1 <= MESSAGE_BYTES else b""


def answer(query):
    words = query.split(",")
    args = [int(w) for w in words[1:]]
    if words[0] == "recalc":
        return recalc(args[:7], args[7:14])
    if words[0] == "review":
        return review(*args[:6], args[6:13])
    if words[0] == "ammobase":
        return [ammo_base()]
    if words[0] == "message":
        return list(message(*args)) or ["-"]
    raise SystemExit("unknown query: " + query)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    for q in sys.argv[1:]:
        print(" ".join(str(v) for v in answer(q)))


if __name__ == "__main__":
    main()
