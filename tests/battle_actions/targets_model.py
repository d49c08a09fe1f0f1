#!/usr/bin/env python3
"""An independent model of the battle's target list and highlight pulse.

Input lines:
  list PX PZ N then N actors "X Z HP FLAGS CORE" in actor-list order:
      answers "COUNT" then "INDEX:DIST" for each listed target in list order.
  pulse LEVEL STEP FRAMES:
      answers the level after each frame, space separated.
"""
import math
import sys

MAX_TARGETS = 7


def eligible(hp, flags, core):
    if not core:
        return False
    if flags & 0x40 and not flags & 0x2000:
        return False
    if flags & 0x4000:
        return False
    return hp > 0


def quicksort(v, left, right):
    # Middle element as pivot; strictly nearer entries move before it.
    if left >= right:
        return
    mid = (left + right) // 2
    v[left], v[mid] = v[mid], v[left]
    last = left
    for i in range(left + 1, right + 1):
        if v[i][1] < v[left][1]:
            last += 1
            v[last], v[i] = v[i], v[last]
    v[left], v[last] = v[last], v[left]
    quicksort(v, left, last - 1)
    quicksort(v, last + 1, right)


def target_list(px, pz, actors):
    found = []
    for index, (x, z, hp, flags, core) in enumerate(actors):
        if len(found) >= MAX_TARGETS:
            break
        if eligible(hp, flags, core):
            found.append((index, math.isqrt((x - px) ** 2 + (z - pz) ** 2)))
    if len(found) >= 2:
        quicksort(found, 0, len(found) - 1)
    return found


def pulse(level, step, frames):
    out = []
    for _ in range(frames):
        if level <= 64:
            step = 8
            level += 8
        elif level < 192:
            level += step
        else:
            step = -8
            level -= 8
        out.append(level)
    return out


def main():
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "list":
            px, pz, n = int(w[1]), int(w[2]), int(w[3])
            vals = [int(v) for v in w[4:]]
            actors = [tuple(vals[5 * i:5 * i + 5]) for i in range(n)]
            found = target_list(px, pz, actors)
            out.append(" ".join([str(len(found))] + ["%d:%d" % f for f in found]))
        elif w[0] == "pulse":
            out.append(" ".join(str(v) for v in pulse(int(w[1]), int(w[2]), int(w[3]))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
