#!/usr/bin/env python3
"""An independent model of the payout preview, in exact rational arithmetic.

  payout_model.py SEED COUNT

prints COUNT random cases, one a line:

  nominal remainder final_factor n  (code add factor) x n  result junk remainder

A modifier's code is what it returns (0 for a contribution); the result is
the preview's result code, junk and remainder its output (0 0 unless the
result is 0).

The payout is nominal/10000 Junk plus every modifier's whole Junk, times the
sum of the modifiers' factor changes (in 1/10000) and, when given, the final
factor (in 1/10000); the carried remainder (1/100,000,000 Junk) is added after
the factors, and the result keeps whole Junk and a new remainder, rounding
down. Guards refuse what the host cannot hold in 64 bits.
"""

import random
import sys
from fractions import Fraction

U64 = (1 << 64) - 1
JUNK = 100_000_000  # one Junk in the result's scale
CAP = 9_999_899_999_999  # above this the payout is the most the counter holds


def preview(nominal, remainder, final, modifiers):
    """modifiers: [(code, add, factor)] in the order the host calls them."""
    n = Fraction(nominal, 10000)  # Junk
    change = 0  # the factors' summed change, in 1/10000
    for code, add, factor in modifiers:
        if code != 0:
            return code, 0, 0
        if add > 65535 or factor > 40000:
            return 7, 0, 0
        n += add
        change += factor - 10000
    f = 10000 + change
    if f < 0:
        return 12, 0, 0
    if f == 0:
        return 0, 0, remainder
    # In the result's scale (1/100,000,000 Junk): the guards of the host's
    # 64-bit arithmetic.
    m = n * f * 10000
    assert m.denominator == 1
    m = int(m)
    if m + remainder > U64:
        return 12, 0, 0
    if final:
        if m // 10000 > (U64 - remainder) // 2 // final:
            return 12, 0, 0
        value = Fraction(m * final, 10000)
    else:
        value = Fraction(m)
    t = int(value) + remainder  # rounding down (value is not negative)
    if t > CAP:
        return 0, 99999, 0
    return 0, t // JUNK, t % JUNK


def pick(rng, small, big, edge):
    r = rng.random()
    if r < 0.15:
        return rng.choice(edge)
    return rng.randint(0, small) if r < 0.7 else rng.randint(0, big)


def case(rng):
    nominal = pick(rng, 2_000_000, 0xFFFFFFFF, [0, 1, 9999, 10000, 0xFFFFFFFF])
    remainder = pick(rng, 1000, 99_999_999, [0, 1, 99_999_999])
    r = rng.random()
    final = 0 if r < 0.4 else pick(rng, 40000, 0xFFFFFFFF, [1, 9999, 10000, 0xFFFFFFFF, 1 << 31])
    modifiers = []
    for _ in range(rng.randint(0, 16)):
        code = 0
        if rng.random() < 0.02:
            code = rng.choice([2, 5, 11, 12])
        add = pick(rng, 50, 65535, [0, 65535, 65536])
        factor = pick(rng, 20000, 40000, [0, 5000, 10000, 15000, 40000, 40001])
        modifiers.append((code, add, factor))
    return nominal, remainder, final, modifiers


def main(argv):
    seed, count = int(argv[1]), int(argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        nominal, remainder, final, modifiers = case(rng)
        result = preview(nominal, remainder, final, modifiers)
        words = [nominal, remainder, final, len(modifiers)]
        for m in modifiers:
            words.extend(m)
        words.extend(result)
        out.append(" ".join(str(w) for w in words))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
