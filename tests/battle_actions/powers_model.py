#!/usr/bin/env python3
"""An independent model of what an energy power or a recovery item does in a
battle, for the differential test of the battle's powers.

Each input line is one case:
  P power flags hp max_hp energy max_energy saver target_status lock seed
  I item  flags hp max_hp energy max_energy saver target_status lock seed
flags is the player's state word, energies are 16.16, saver 1 when the armour
has the power saving, target_status the target enemy's affinity word, lock
the field movement lock, seed the console generator's state before.
Each output line:
  flags hp energy target_core target_stopped scan_state lock haste_timer next_random
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_rand import Rand  # noqa: E402

COSTS = [60, 120, 500, 100, 600, 0, 0, 50, 90, 200, 150, 400, 1000, 0, 0, 0, 0, 0, 1300, 0]
CONFUSED = 0x10


def pair(word, shift):
    return (word >> shift) & 3


def set_pair(word, shift, value):
    return (word & ~(3 << shift)) | (value << shift)


def cure_all(s):
    flags, lock = s["flags"], s["lock"]
    for shift in (0, 2, 4, 6):
        if pair(flags, shift) != 3:
            flags = set_pair(flags, shift, 0)
            if shift == 2:
                lock &= ~CONFUSED
    s["flags"], s["lock"] = flags & ~0x1000, lock


def takes(status, shift, rand):
    v = pair(status, shift)
    if v == 2:
        return True
    if v == 0:
        return rand.next() % 2 == 0
    return False


def power(s, n, rand):
    cost = COSTS[n]
    if n in (0, 1, 2):
        s["hp"] += (30, 60, 280)[n]
    elif n == 3:
        if pair(s["flags"], 0) != 3:
            s["flags"] = set_pair(s["flags"], 0, 0)
    elif n == 4:
        cure_all(s)
    elif n == 5:
        s["flags"] |= 0x200
        cost = (s["max_energy"] // 65536) // 3
    elif n == 7:
        st = s["status"]
        word = 75 | 1 << 8
        if pair(st, 6) == 2:
            word |= 1 << 10
        for i, shift in enumerate((0, 2, 4, 14, 16, 12, 10)):
            if pair(st, shift) == 2:
                word |= 1 << (12 + i)
        s["scan"] = word
    elif n == 8:
        if takes(s["status"], 8, rand):
            s["core"] |= 1
    elif n == 9:
        s["flags"] |= 0x100
        s["haste"] = 450
        if pair(s["flags"], 6) in (1, 2):
            s["flags"] = set_pair(s["flags"], 6, 0)
    elif n == 10:
        if takes(s["status"], 10, rand):
            s["core"] = (s["core"] & ~0xE) | ((3 + rand.next() % 3) << 1)
            s["stopped"] = 1
    elif n == 11:
        s["flags"] |= 0x400
    elif n == 12:
        s["flags"] |= 0x800
    elif n == 18:
        s["hp"] = s["max_hp"]
        cure_all(s)
    elif n == 19:
        s["flags"] = (s["flags"] | 0x80000) & ~0x200000
    s["hp"] = min(s["hp"], s["max_hp"])
    if s["saver"]:
        cost = 2 * cost // 3
    s["energy"] -= cost * 65536


def item(s, n):
    if 6 <= n <= 9:
        s["hp"] += (45, 90, 180, 400)[n - 6]
    elif n == 10:
        s["hp"] = s["max_hp"]
    elif n == 11:
        s["energy"] += s["max_energy"] // 4
    elif n == 12:
        s["energy"] += s["max_energy"] // 2
    elif 13 <= n <= 16:
        shift = {13: 0, 14: 4, 15: 2, 16: 6}[n]
        v = pair(s["flags"], shift)
        if v in (1, 2):
            s["flags"] = set_pair(s["flags"], shift, 0)
            if shift == 2:
                s["lock"] &= ~CONFUSED
        elif v == 0:
            s["flags"] = set_pair(s["flags"], shift, 3)
    elif n == 17:
        cure_all(s)
    s["hp"] = min(s["hp"], s["max_hp"])


def main():
    for line in sys.stdin:
        cells = line.split()
        if not cells:
            continue
        kind = cells[0]
        n, flags, hp, max_hp, energy, max_energy, saver, status, lock, seed = (int(c) for c in cells[1:])
        s = dict(flags=flags, hp=hp, max_hp=max_hp, energy=energy, max_energy=max_energy, saver=saver,
                 status=status, lock=lock, core=0, stopped=0, scan=0, haste=0)
        rand = Rand(seed)
        if kind == "P":
            power(s, n, rand)
        else:
            item(s, n)
        print(s["flags"] & 0xFFFFFFFF, s["hp"], s["energy"], s["core"], s["stopped"], s["scan"], s["lock"],
              s["haste"], rand.next())


if __name__ == "__main__":
    main()
