#!/usr/bin/env python3
"""The effects' angle functions on the 4096-per-turn scale, written from their
rules, over every pair of angles 0..4095, summed up row by row.

Input: one line of turn steps. Output: for each table (the angle distance,
the turn direction with its distance, then the turn toward a target for each
step) 4096 lines, one per first argument, each the row's weighted sum: the sum
over the second argument j of (result mod 2^32) x W(j), modulo 2^64, with
W(j) the splitmix64 value of j.
"""

import sys

import numpy as np

N = 4096
MASK64 = (1 << 64) - 1


def splitmix64(j):
    z = (j + 1) * 0x9E3779B97F4A7C15 & MASK64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9 & MASK64
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB & MASK64
    return z ^ (z >> 31)


WEIGHTS = np.array([splitmix64(j) for j in range(N)], dtype=np.uint64)


def s16(v):
    v = v & 0xFFFF
    return np.where(v & 0x8000, v - 0x10000, v)


def angle_distance(lhs, rhs):
    # The difference as 16 bits, made positive, the short way round.
    d = s16(lhs - rhs)
    d = np.abs(d)
    return np.where(d <= 2048, d, 4096 - d)


def turn_direction(frm, to):
    # +1 when the target lies below, -1 above, swapped past half a turn.
    f = frm & 0xFFF
    t = to & 0xFFF
    a = np.abs(f - t)
    direction = np.where(t < f, 1, -1)
    far = a > 2048
    direction = np.where(far, -direction, direction)
    distance = np.where(far, 4096 - a, a)
    return (direction + 1) * 8192 + distance


def turn_toward(current, target, step):
    d = s16((target & 0xFFF) - (current & 0xFFF))
    size = np.abs(d)
    sign = np.where(d < 0, -1, 1)
    moved = np.where(size <= 2048, current + sign * step, current - sign * step) & 0xFFF
    return np.where(size <= step, target, moved)


def rows(table):
    """Row sums of a (rows, N) table."""
    values = (table.astype(np.int64) & 0xFFFFFFFF).astype(np.uint64)
    with np.errstate(over="ignore"):
        return (values * WEIGHTS[np.newaxis, :]).sum(axis=1, dtype=np.uint64)


def main():
    steps = [int(s) for s in sys.stdin.readline().split()]
    tables = [angle_distance, turn_direction] + [
        (lambda step: (lambda a, b: turn_toward(a, b, step)))(s) for s in steps]
    out = []
    second = np.arange(N, dtype=np.int64)[np.newaxis, :]
    block = 256
    for fn in tables:
        for start in range(0, N, block):
            first = np.arange(start, start + block, dtype=np.int64)[:, np.newaxis]
            out.extend(str(int(v)) for v in rows(fn(first, second)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
