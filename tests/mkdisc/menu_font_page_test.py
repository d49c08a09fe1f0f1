#!/usr/bin/env python3
"""End to end: the dialogue font page stays the disc's while the in-game
menu runs.

  menu_font_page_test.py PROGRAM WORKDIR

Builds the menu disc (tools/mkdisc, --rooms menu) into WORKDIR and runs the
headless program on its ISO through the menu room's whole course (the pad
steps of menu_room_test.py: the top list, the configuration and its screens,
the bag), with a video-memory dump at the room's first stops and at every
step of the course. At every dump the dialogue font picture (its 4-bit page
at (320, 0) and its palette) and the image chain's font pages hold the
disc's pixels. The sound output screen opens at vertical blank 870 of the
room: its two-column list is wider than the screen from where its window
puts it (x 48 to 353), and the list's clip and cursor bar must not reach
past the screen's right edge into the font page beside it.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import menu_room_test  # noqa: E402
from headless_run import (build_disc, buttons_at, headless_env, numpy_or_system_python,  # noqa: E402
                          program_run_setup, run_with_stops)

np = numpy_or_system_python()

import vram_compare  # noqa: E402  (numpy: after the switch to a Python that has it)

# The room's first frames, before the menu opens.
FIRST_STOPS = (8, 60)
# The sound output screen: its list is drawn from this vertical blank on.
SOUND_OUTPUT_SHOWN = 870


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    disc = build_disc(work, "menu") + ".iso"
    course = menu_room_test.menu_course()
    blanks = sorted(set(FIRST_STOPS) | {v for v, _ in course.pads} |
                    {at for at, *_ in course.checks + course.bag_checks} | {course.now})
    if not any(b > SOUND_OUTPUT_SHOWN for b in blanks):
        print("FAIL the course has no stop after vertical blank %d" % SOUND_OUTPUT_SHOWN)
        return 1
    env = headless_env(work, "iso")
    dump = os.path.join(work, "iso.vram")

    def check(state):
        vram = np.fromfile(dump, dtype="<u2").reshape(512, 1024)
        return vram_compare.dialogue_font_failures(vram, "vblank %d" % state["vblanks"])

    stops = run_with_stops([program, "--headless", "--disc", disc, "--dump-vram", dump], env, blanks, check,
                           timeout=menu_room_test.RUN_SECONDS,
                           buttons=lambda state: buttons_at(course.pads, state["vblanks"]))
    failures = [f for _, found in stops for f in found]
    for f in failures[:20]:
        print("FAIL " + f)
    if failures:
        return 1
    print("the dialogue font pages hold the disc's pixels at all %d stops of the menu course" % len(stops))
    return 0


if __name__ == "__main__":
    sys.exit(main())
