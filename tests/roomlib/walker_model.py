#!/usr/bin/env python3
"""The floor walker's turn off a floor edge, worked from the angle of the
edge alone: the edge's line direction (either way along it, so folded into
half a turn) and the heading mirrored on it, in 1/4096 turns.

Reads lines "reflect DX DZ ANGLE" and answers one heading per line."""
import math
import sys


def line_direction(dx, dz):
    # Heading of the edge measured from +z toward +x, whichever way it runs.
    return round(math.atan2(dx, dz) * 2048 / math.pi) % 2048


def reflect(dx, dz, angle):
    return (2 * line_direction(dx, dz) - angle) % 4096


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] != "reflect" or len(words) != 4:
            sys.exit("walker_model: cannot read the query %r; need 'reflect DX DZ ANGLE'" % line.strip())
        dx, dz, angle = (int(w) for w in words[1:])
        print(reflect(dx, dz, angle))


if __name__ == "__main__":
    main()
