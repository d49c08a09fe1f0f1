"""Checks the end-to-end view tests share on a video-memory dump (a numpy
array of 1024 x 512 halfwords): rectangles that must hold the disc's pictures,
and the two draw buffers against the frames a reference draws."""
import numpy as np


def region_failures(vram, regions, what, where):
    """Each (x, y, w, h, pixels) of regions must hold exactly pixels."""
    failures = []
    for x, y, w, h, pixels in regions:
        wrong = np.argwhere(vram[y:y + h, x:x + w] != pixels)
        if len(wrong):
            j, i = wrong[0]
            failures.append("%s: %d %s pixels of (%d, %d, %d, %d) are not the disc's, first at (%d, %d)" % (
                where, len(wrong), what, x, y, w, h, x + i, y + j))
    return failures


def dialogue_font_failures(vram, where):
    """The dialogue font's pages must hold the disc's font picture and images."""
    import gamedata
    regions = [(x, y, w, h, np.frombuffer(data, dtype="<u2", count=w * h).reshape(h, w))
               for x, y, w, h, data in gamedata.dialogue_font_picture() + gamedata.font_images()]
    return region_failures(vram, regions, "dialogue-font", where)


def draw_area_failures(vram, areas, size, draw_slot, frame, pictures, draw, where):
    """At a stop in `frame` with `draw_slot` being drawn, the buffer at
    areas[draw_slot] shows frame - 2 and the other frame - 1. draw(area,
    shown) gives the reference's picture of the frame shown in the area
    (size = (width, height)), kept in `pictures` by (area, shown)."""
    failures = []
    width, height = size
    for slot, area in enumerate(areas):
        shown = frame - 2 if slot == draw_slot else frame - 1
        key = (area, shown)
        if key not in pictures:
            pictures[key] = draw(area, shown)
        want = pictures[key]
        x0, y0 = area
        got = vram[y0:y0 + height, x0:x0 + width]
        wrong = np.argwhere(got != want)
        if len(wrong):
            y, x = wrong[0]
            failures.append("%s, frame %d in the draw area at y %d: %d pixels differ from the reference, first at "
                            "(%d, %d): %#06x, not %#06x" % (where, shown, y0, len(wrong), x, y, got[y, x], want[y, x]))
    return failures
