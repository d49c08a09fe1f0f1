#!/usr/bin/env python3
"""An independent sampler of effect colour tracks and colour ramps.

Reads one question per line from standard input:

  track <key count> <r g b frames ...> <time ...> ;
      keys (the last one with frames 0 ends the track), then the times at
      which the same track is sampled in turn
  ramp <entry count> <r g b frames ...> <step>

and answers one line each:

  track: <duration> <timed keys> <length start per timed key ...> | <r g b per time ...>
  ramp:  <r g b>

A track's timing is laid out from the keys' frame counts: each timed key
starts where the previous ones end. A sample at time t (at most the total)
mixes the last key starting at or before t with the next key, by the part of
the key's length already gone, in 4096ths: (a x (4096 - w) + b x w) >> 12.
A ramp walks its entries until the step falls inside one and mixes that
entry (weight w of what is left of it) with the next; an entry of 255 frames
ends it and gives the final colour.
"""
import sys

ONE = 4096


def track(keys, times):
    timing = []
    total = 0
    for r, g, b, frames in keys:
        if frames == 0:
            break
        timing.append((frames, total))
        total += frames
    colours = []
    for time in times:
        t = min(time, total)
        k = len(timing) - 1
        while k > 0 and timing[k][1] > t:
            k -= 1
        length, start = timing[k]
        w = (t - start) * ONE // length
        a, b = keys[k], keys[k + 1]
        colours.append(tuple(((a[c] * (ONE - w) + b[c] * w) >> 12) & 0xFF for c in range(3)))
    head = [str(total), str(len(timing))] + ["%d %d" % lt for lt in timing]
    return " ".join(head) + " | " + " ".join("%d %d %d" % c for c in colours)


def ramp(entries, step):
    if entries[0][3] == 255:
        return entries[0][:3]
    total = 0
    i = 0
    while True:
        total += entries[i][3]
        if step < total:
            break
        if entries[i + 1][3] == 255:
            return entries[i + 1][:3]
        i += 1
    w = (total - step) * ONE // entries[i][3]
    return tuple((w * entries[i][c] + (ONE - w) * entries[i + 1][c]) // ONE for c in range(3))


def groups(numbers, n):
    return [tuple(numbers[4 * k:4 * k + 4]) for k in range(n)]


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "track":
            n = int(words[1])
            numbers = [int(w) for w in words[2:2 + 4 * n]]
            times = [int(w) for w in words[2 + 4 * n:] if w != ";"]
            print(track(groups(numbers, n), times))
        elif words[0] == "ramp":
            n = int(words[1])
            numbers = [int(w) for w in words[2:2 + 4 * n]]
            print("%d %d %d" % ramp(groups(numbers, n), int(words[2 + 4 * n])))
        else:
            raise SystemExit("unknown question: " + words[0])


if __name__ == "__main__":
    main()
