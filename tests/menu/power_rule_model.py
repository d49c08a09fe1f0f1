#!/usr/bin/env python3
"""Which energy power the power screen lets the player use.

Usage: power_rule_model.py SEED COUNT
Prints one line a case: power avail max hp maxhp flag escape kind ammo
loose0 loose1 loose2 expected. Power n costs 4 * n + 3 (the test's table);
the test's mod turns power 3 off through the availability hook.
"""
import random
import sys

HOOK_OFF = 3
KINDS = [-1, 1, 2, 3, 4, 5, 6, 7, 8, 19, 20, 21, 9]


def category(kind):
    if 1 <= kind <= 5 or kind == 19:
        return 1
    if kind in (6, 20):
        return 2
    if kind in (7, 21):
        return 3
    return 0


def usable(c):
    power, avail, mx = c["power"], c["avail"], c["max"]
    flag = c["flag"]
    if power == 5:
        ok = avail >= mx // 3 and not c["escape"]
    elif power == 6:
        kind = c["kind"]
        cat = category(kind)
        weapon = kind >= 0 and kind != 8 and cat in (1, 3) and c["loose"][cat - 1] + c["ammo"] > 0
        ok = avail > 0 and not flag and weapon
    elif power == 19:
        ok = avail >= mx and not flag
    else:
        ok = avail >= 4 * power + 3
        if power in (0, 1, 2, 18) and c["hp"] >= c["maxhp"]:
            ok = False
        if flag and power in (7, 8, 10):
            ok = False
    if power == HOOK_OFF:
        ok = False
    return int(bool(ok))


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        mx = rng.randint(1, 120)
        maxhp = rng.randint(1, 500)
        c = {
            "power": rng.randint(0, 19), "avail": rng.randint(0, mx), "max": mx,
            "hp": rng.choice([maxhp, rng.randint(0, maxhp)]), "maxhp": maxhp,
            "flag": rng.randint(0, 1), "escape": rng.randint(0, 1), "kind": rng.choice(KINDS),
            "ammo": rng.choice([0, 0, rng.randint(1, 30)]), "loose": [rng.choice([0, 0, rng.randint(1, 99)]) for _ in range(3)],
        }
        print(c["power"], c["avail"], c["max"], c["hp"], c["maxhp"], c["flag"], c["escape"], c["kind"], c["ammo"],
              *c["loose"], usable(c))


if __name__ == "__main__":
    main()
