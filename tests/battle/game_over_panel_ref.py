#!/usr/bin/env python3
"""Reference of the game-over end panel, frame by frame.

Usage: game_over_panel_ref.py FADE_FRAMES

From the first frame of the opening line (timer 30) to the frame on which the
closing fades are found over, one line per frame: the panel's four corners
(top left, top right, bottom left, bottom right, x y each) and its colour
(red, green, blue), as queued that frame. FADE_FRAMES is the number of frames
on which the player's or the scene's closing fade is still found running.

The panel:
- the line: with d = timer * 4 (timer 30 down to 0), colour 120 - d, left
  100 - d, right 220 + d, top 122, bottom 124; after timer 0, timer 80;
- opening upwards: left 100, right 220, bottom 124; while the timer is above
  25 the top is 122 - (c * 11 >> 11) with c the console cosine (4.12 fixed
  point, 4096ths of a turn) of (timer - 16) * 16, else 100; after timer 0 the
  closing fades start with timer 60;
- closing: while a fade runs the colour is timer * 2 (the timer counting down
  to 0); the first frame without a running fade ends it.
"""

import math
import sys


def rcos(angle):
    return round(4096 * math.cos(2 * math.pi * (abs(angle) % 4096) / 4096))


def frames(fade_frames):
    left, right, top, bottom, colour = 0, 0, 0, 0, 0
    for timer in range(30, -1, -1):
        d = timer * 4
        left, right, top, bottom, colour = 100 - d, 220 + d, 122, 124, 120 - d
        yield left, right, top, bottom, colour
    for timer in range(80, -1, -1):
        left, right, bottom = 100, 220, 124
        top = 122 - (rcos((timer - 16) * 16) * 11 >> 11) if timer > 25 else 100
        yield left, right, top, bottom, colour
    timer = 60
    for _ in range(fade_frames):
        colour = timer * 2
        timer = max(timer - 1, 0)
        yield left, right, top, bottom, colour
    yield left, right, top, bottom, colour


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: game_over_panel_ref.py FADE_FRAMES\n")
        return 2
    for left, right, top, bottom, colour in frames(int(sys.argv[1])):
        print(left, top, right, top, left, bottom, right, bottom, colour, colour, colour)
    return 0


if __name__ == "__main__":
    sys.exit(main())
