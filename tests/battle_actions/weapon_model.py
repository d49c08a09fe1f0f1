#!/usr/bin/env python3
"""An independent model of the battle's weapon action builder.

Each input line: kind ammo base0 base1 base2 bonus0 bonus1 bonus2 followed by
the modification bytes of the weapon's tail (only those counted by the
record). Each output line: attack range kind attackWord turnWord, the
numbers the builder writes into the action record.
"""
import math
import sys

SHOTS = [1, 2, 3, 5, 7, 10]  # shots per command of codes 0 to 5
STAT_CAP = 999


def category(kind):
    if 1 <= kind <= 5:
        return 1
    if kind == 6:
        return 2
    if kind == 7:
        return 3
    if kind > 18:
        return (kind - 18) % 4
    return 0


def build(kind, ammo, base, bonus, tail):
    stat = [base[i] + bonus[i] for i in range(3)]
    shots, slots, mode, hit_state, flags = 1, 1, 0, 0, 0
    for byte in tail:
        code = byte & 0x1F
        if 1 <= code <= 5:
            shots = SHOTS[code]
        elif code in (6, 7, 8):
            mode = {6: 1, 7: 2, 8: 3}[code]
        elif 9 <= code <= 13:
            flags |= 1 << (code - 1)       # affinity A, B, instant kill, poison, stun
        elif code == 14:
            flags |= 1 << 15               # counter-attack
        elif code == 15:
            flags |= 1 << 16               # first strike
        elif code in (16, 17):
            hit_state = code - 15
        elif code == 18:
            flags |= 1 << 17               # close-range accuracy
        elif code in (19, 20):
            slots = code - 17
    attack = min(stat[0], STAT_CAP)
    if hit_state == 1:
        attack //= 2
    reach = math.isqrt(max(min(stat[1], STAT_CAP), 0) * 22500)
    power = min(stat[2], STAT_CAP)
    attack_word = (ammo & 0x3FF) | (power & 0x3FF) << 10 | category(kind) << 20
    turn_word = shots | slots << 4 | mode << 6 | flags | hit_state << 13
    return attack & 0xFFFF, reach, kind, attack_word, turn_word


def main():
    out = []
    for line in sys.stdin:
        words = [int(w) for w in line.split()]
        if not words:
            continue
        kind, ammo = words[0], words[1]
        answer = build(kind, ammo, words[2:5], words[5:8], words[8:])
        out.append(" ".join(str(v) for v in answer))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
