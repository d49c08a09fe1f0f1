#!/usr/bin/env python3
"""End to end: in widescreen the GPU renderer shows room 430's picture beyond
the 4:3 screen, as far as the room's tiles really reach.

  widescreen_view_test.py PROGRAM WORKDIR DISPLAY_FILE

Builds the demo disc into WORKDIR and runs the program with the GPU renderer
on a hidden window (--headless-gpu) on the X display named in DISPLAY_FILE,
with --widescreen 1, stopping at control points inside room 430 and dumping
video memory and the rendered frame at each. At every stop:
  - the two picture records the game published (the state line's
    graphics.widescreen: display row, left and right column) must be the
    spans tests/render/cover_ref.py computes from the tiles
    background_ref.py links into that buffer's frame in widescreen (tiles up
    to 112 columns beyond each side), measured in the dumped video memory's
    texture page;
  - the rendered frame is wider than 4:3, and its side bands, beyond the 4:3
    middle, show the room's picture: most of their pixels are lit, where a
    picture of 320 columns would leave them black.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tests", "render")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import background_view_test as bv  # noqa: E402
import cover_ref  # noqa: E402
import vram_compare  # noqa: E402
from headless_run import display_run_setup, read_ppm, run_with_stops  # noqa: E402

# Stops (visit, room frame) after the room-start fade: during the eased scroll
# and after the layer commands.
STOPS = ((0, 23), (0, 29))
# Share of a side band's pixels that must be lit.
BAND_LIT = 0.9


def run(program, disc, work, display):
    """[(state, (video memory, rendered frame))] of every stop."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    vram_path, frame_path = os.path.join(work, "vram.bin"), os.path.join(work, "frame.ppm")
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", VN_CONFIG_HOME=home, DISPLAY=display)
    env.pop("LUMO_HEADLESS", None)

    def read_dumps(_):
        with open(vram_path, "rb") as fh:
            vram = np.frombuffer(fh.read(), dtype="<u2").reshape(512, 1024)
        return vram, read_ppm(frame_path)

    command = [program, "--headless-gpu", "--widescreen", "1", "--disc", disc, "--dump-vram", vram_path,
               "--dump-frame", frame_path]
    return run_with_stops(command, env, [bv.stop_blank(v, f) for v, f in STOPS], read_dumps)


def tiles_of(packets):
    """The background tiles of a frame's packets, each with the page word
    linked in front of it."""
    tiles, page = [], None
    for packet in packets:
        if packet[0] == "page":
            page = packet[1]
        elif packet[0] == "sprite":
            words = packet[1]
            x, y = words[1] & 0xFFFF, words[1] >> 16
            x, y = x - 0x10000 if x & 0x8000 else x, y - 0x10000 if y & 0x8000 else y
            tiles.append(cover_ref.Tile(x, y, words[2] >> 16, words[2] & 0xFF, (words[2] >> 8) & 0xFF, page))
    return tiles


def check_spans(state, vram, frame, packets, where):
    failures = []
    records = {y: (left, right) for y, left, right in state["graphics"]["widescreen"]}
    for slot, (_, area_y) in enumerate(bv.DRAW_AREAS):
        shown = frame - 2 if slot == state["draw_slot"] else frame - 1
        want = cover_ref.picture_span(vram, None, tiles_of(packets[shown]))
        got = records.get(area_y)
        if got != tuple(want):
            failures.append("%s: the picture of frame %d (display row %d) spans %r, not %r" % (
                where, shown, area_y, got, tuple(want)))
        if want == (0, 320):
            failures.append("%s: the reference's frame %d reaches no further than the screen" % (where, shown))
    return failures


def check_bands(picture, where):
    h, w, _ = picture.shape
    middle = h * 4 // 3
    if w < middle + 16:
        return ["%s: the rendered frame is %dx%d, not wider than 4:3" % (where, w, h)]
    band = (w - middle) // 2
    # Leave out the rows of the display's bars above and below the 224 lines
    # and a few columns next to the middle.
    rows = slice(h // 10, h - h // 10)
    failures = []
    for name, cols in (("left", slice(0, band - 4)), ("right", slice(w - band + 4, w))):
        lit = float((picture[rows, cols].max(axis=2) > 0).mean())
        if lit < BAND_LIT:
            failures.append("%s: the %s side band is only %.0f%% lit" % (where, name, 100 * lit))
    return failures


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    description, script, other_script, page = bv.read_disc(base)
    packets = bv.reference_frames(description, script, other_script, widescreen=True)
    failures = []
    for (visit, frame), (state, (vram, picture)) in zip(STOPS, run(program, base + ".cue", work, display)):
        where = "visit %d, stop in frame %d" % (visit + 1, frame)
        failures += bv.check_state(state, visit, frame, where)
        failures += vram_compare.region_failures(vram, page, "texture-page", where)
        failures += check_spans(state, vram, frame, {f: packets[(visit, f)] for f in (frame - 2, frame - 1)},
                                where)
        failures += check_bands(picture, where)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d's widescreen picture spans what its tiles cover at %d stops" % (bv.ROOM, len(STOPS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
