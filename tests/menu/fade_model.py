#!/usr/bin/env python3
"""Reference model of the encounter background fade's arithmetic.

  fade_model.py gamma < pairs     one "a limit" pair a line in; one line out
                                  each: the ramp's entries, space-separated
  fade_model.py pixels OUT t r..  writes to OUT, for each ramp value r in
                                  turn, the tint of all 65536 16-bit pixels at
                                  tint t (little-endian u16), then prints the
                                  clear-colour channel of each r on one line
"""
import sys

import numpy as np


def gamma(a, limit):
    lut = [0]
    v = 0
    while True:
        v = ((v * (256 - a) + a * 256) >> 8) & 0xFF
        lut.append(v)
        if v >= limit or len(lut) >= 16:
            return lut


def pixels(t, r):
    # Every 16-bit pixel: the three 5-bit channels tinted, the top bit kept,
    # and 0 (transparent) left alone; 0x8000 is not 0, so it is tinted.
    px = np.arange(65536, dtype=np.int64)
    out = px & 0x8000
    for shift in (0, 5, 10):
        c = (px >> shift) & 0x1F
        v = (c * 65536 + t * r * 32 - c * r * (256 + t)) >> 16
        out |= (v & 0x1F) << shift
    out[0] = 0
    return out.astype("<u2")


def main():
    if sys.argv[1] == "gamma":
        for line in sys.stdin:
            if line.strip():
                a, limit = map(int, line.split())
                print(" ".join(map(str, gamma(a, limit))))
    elif sys.argv[1] == "pixels":
        path, t = sys.argv[2], int(sys.argv[3])
        ramp = [int(x) for x in sys.argv[4:]]
        with open(path, "wb") as f:
            for r in ramp:
                f.write(pixels(t, r).tobytes())
        print(" ".join(str((t * r * 32) >> 13 & 0xFF) for r in ramp))
    else:
        sys.exit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()
