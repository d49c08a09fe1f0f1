#!/usr/bin/env python3
"""Spending bonus points on the two energy stats, step by step.

A step down costs 100 points and raises the stat to its next level's
threshold (there is none from level 98 on); a step up gives the 100 points
back and lowers it to the largest threshold below it, never below the value
the stat had when the dialog opened. A step that cannot be taken plays the
error cue and changes nothing. Confirming stores the value; ending the
allocation writes it and the points left into the record.

Usage: bonus_points_model.py SEED COUNT
Prints for each case "case STAT VALUE POINTS PRESSES T0 .. T127", then one
line "down|up VALUE POINTS CUE" per press and "record VALUE POINTS".
"""
import random
import sys

MAX_LEVEL = 98
STEP = 100
MOVE, ERROR = 1102, 1103


def table(rng):
    t = [0]
    for _ in range(127):
        t.append(t[-1] + rng.choice([1, 2, 5, rng.randint(1, 40), rng.randint(20, 200)]))
    return t


def next_threshold(t, v):
    above = [x for x in t[:MAX_LEVEL + 1] if x > v]
    return min(above) if above else None


def threshold_below(t, v):
    below = [x for x in t if x < v]
    return max(below) if below else v


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        stat = rng.choice([5, 6])
        t = table(rng)
        while t[-1] > 60000:
            t = table(rng)
        shape = rng.random()
        if shape < 0.2:
            value = t[rng.randint(90, 100)] + rng.randint(0, 3)
        elif shape < 0.4:
            value = t[rng.randint(0, 20)]
        else:
            value = rng.randint(0, t[MAX_LEVEL] + 10)
        points = rng.choice([0, 50, 99, 100, 150, 250, rng.randint(0, 2000)])
        presses = [rng.choice(["down", "down", "up"]) for _ in range(rng.randint(0, 14))]
        out.append("case %d %d %d %d %s" % (stat, value, points, len(presses), " ".join(map(str, t))))
        floor, v, p = value, value, points
        for d in presses:
            cue = ERROR
            if d == "down":
                n = next_threshold(t, v)
                if p >= STEP and n is not None:
                    v, p, cue = n, p - STEP, MOVE
            elif v > floor:
                v, p, cue = max(threshold_below(t, v), floor), p + STEP, MOVE
            out.append("%s %d %d %d" % (d, v, p, cue))
        out.append("record %d %d" % (v, p))
    print("\n".join(out))


if __name__ == "__main__":
    main()
