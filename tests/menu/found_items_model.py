#!/usr/bin/env python3
"""Reference model of the found-items screen's bag row.

  found_items_model.py < cases   one case a line: "limit count s0 s1 ... s49"
                                 (the bag's slot limit, the number of found
                                 items, then 1 for a filled slot, 0 for an
                                 empty one); prints the row the bag list
                                 scrolls to, -1 for none

The row is the last slot of the first run of empty slots as long as the
found list (a list of none counts as one), else the first empty slot + 7,
kept within the bag's rows; with no empty slot the list stays where it is.
"""
import sys


def row(limit, count, filled):
    need, run = max(count, 1), 0
    for i in range(limit):
        run = run + 1 if not filled[i] else 0
        if run == need:
            return min(i - need + 1 + count - 1, limit - 1) if limit else -1
    for i in range(limit):
        if not filled[i]:
            return min(i + 7, limit - 1)
    return -1


def main():
    for line in sys.stdin:
        v = [int(x) for x in line.split()]
        if len(v) < 2:
            continue
        print(row(v[0], v[1], v[2:]))


if __name__ == "__main__":
    main()
