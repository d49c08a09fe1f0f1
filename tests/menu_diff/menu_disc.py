#!/usr/bin/env python3
"""The menu on the demo disc, in all three disc forms.

Builds disc 1 with the disc builder as ISO, BIN/CUE and CHD, mounts each
with the menu runner (menu_run --disc) and checks:
- the 65 panel and 65 grid descriptors the engine mounted are the builder's
  tables (tools/mkdisc/menu.py) value for value;
- a scripted session on the disc's demo window and its two linked lists
  (scrolling, wrap, moving across the link and back, page keys, long holds
  with their repeat steps, marks, confirm and cancel) traces, frame by
  frame, exactly what the independent model (menu_model.py) predicts for the
  same geometry;
- the three forms trace alike.
The first difference is printed and the exit status is non-zero. A missing
tool (the builder, xorriso or chdman for the images) fails the test.

Usage: menu_disc.py --runner PATH --mkdisc PATH [--keep DIR]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # leave no cache folder in the source tree
sys.path.insert(0, HERE)
import menu_model  # noqa: E402

FRAMES = 300
FORMS = (("iso", ".iso"), ("bin", ".cue"), ("chd", ".chd"))

# Field pad bits of the buttons the script presses.
UP, DOWN, LEFT, RIGHT = 0x8, 0x20, 0x40, 0x10
TRIANGLE, CONFIRM, CANCEL, SQUARE = 0x10000000, 0x20000000, 0x40000000, 0x80000000
L1, R1 = 0x4000000, 0x8000000

# Row counts of the two lists: odd (a short last row) and more rows than
# either shows at once (both get scroll bars).
LEFT_COUNT = 21   # 11 rows
RIGHT_COUNT = 15  # 8 rows

# Callbacks the runner and the model define alike: itemAction, refreshItems,
# selectionAvailable.
ALL_CALLBACKS = 1 | 2 | 4


def tap(bits, hold=1, gap=1):
    return [(bits, hold), (0, gap)]


def taps(bits, n):
    return [step for _ in range(n) for step in tap(bits)]


def pad_script():
    """(field pad word, frames) steps: the session the test plays, 291 frames."""
    s = [(0, 3)]                         # input turns active on an empty frame
    # Left list (wrap, fast repeat): down past the 8 rows shown, scrolling.
    s += taps(DOWN, 9)
    s += taps(UP, 2)
    # Right into the second column, then across the link into the right list
    # at the same screen row.
    s += taps(RIGHT, 2)
    # Right list: page down twice (the second finds the last row) and up,
    # then a hold down to the bottom, where down is passed on.
    s += tap(R1) + tap(R1) + tap(L1)
    s += [(DOWN, 20), (0, 2)]
    # Mark a cell, move off it and confirm (press, then the release that
    # counts): the marked item moves to the cursor cell.
    s += tap(SQUARE) + taps(UP, 2)
    s += tap(CONFIRM, hold=3, gap=3)
    # A fresh mark, then back left across the link: confirm in the left list
    # reaches the right list's mark.
    s += tap(SQUARE) + tap(LEFT) + tap(LEFT)
    s += tap(CONFIRM)
    # A mark in the left list cancelled (the cursor jumps back to it), then a
    # cancel with nothing marked reaches the window.
    s += tap(SQUARE) + taps(DOWN, 3) + tap(CANCEL) + tap(CANCEL)
    # Up to the top and past it: wrap to the last row. Triangle twice
    # switches to the other list and back.
    s += taps(UP, 6) + taps(TRIANGLE, 2)
    # A move the item action refuses (cells 18 and 20 of list 10 add up to a
    # multiple of 3): error cue, the mark stays until cancelled.
    s += tap(SQUARE) + tap(UP) + tap(CONFIRM) + tap(CANCEL)
    # A long hold on the wrapping fast list: repeats every second frame, every
    # frame from the 53rd, then the long-hold step 8; a held cancel does not
    # repeat.
    s += [(DOWN, 160), (0, 2), (CANCEL, 12), (0, 2)]
    # Confirm with nothing marked: the window reports the cursor cell.
    s += tap(CONFIRM)
    return s


def layout_text(menu):
    """The layout: the demo window with its two lists, linked both ways,
    with menu.py's geometry written inline for the model."""
    panels = menu.simple_descriptors()
    grids = menu.grid_descriptors()
    p = menu.DEMO_PANEL
    left, right = menu.DEMO_LISTS
    lines = ["layout disc-demo", "mode 0"]
    # panel id x y w h modal fast parent
    lines.append("panel %d %s 0 0 -1" % (p, " ".join(str(v) for v in panels[p])))
    # list id x y gw vr yl cw rh flags panel count fast draw cb mem mx my ms markx marky
    for gid, count, fast in ((left, LEFT_COUNT, 1), (right, RIGHT_COUNT, 0)):
        lines.append("list %d %s 0 %d %d 1 %d 0 0 0 0 -1 -1"
                     % (gid, " ".join(str(v) for v in grids[gid]), count, fast, ALL_CALLBACKS))
    lines.append("link 1 2 2")
    lines.append("link 2 1 1")
    lines.append("current 1")
    lines.append("pad " + " ".join("%x %d" % (bits, hold) for bits, hold in pad_script()))
    lines.append("end")
    return "\n".join(lines) + "\n"


def check_demo_pair(menu):
    """The session needs what the demo pair promises: two-column lists in the
    demo window, each with a short last row and more rows than it shows."""
    grids = menu.grid_descriptors()
    if tuple(menu.PANEL_LISTS.get(menu.DEMO_PANEL, ())) != tuple(menu.DEMO_LISTS):
        fail("lists %r are not the demo window %d's" % (menu.DEMO_LISTS, menu.DEMO_PANEL))
    for gid, count in zip(menu.DEMO_LISTS, (LEFT_COUNT, RIGHT_COUNT)):
        columns, visible = grids[gid][2], grids[gid][3]
        if columns != 2 or count % 2 == 0 or (count + 1) // 2 <= visible:
            fail("demo list %d (%r) gets no scroll bar or no short last row from %d cells" % (gid, grids[gid], count))
    if not grids[menu.DEMO_LISTS[0]][7] & menu.WRAP:
        fail("demo list %d does not wrap" % menu.DEMO_LISTS[0])


def fail(message):
    print("MenuDisc: FAIL: " + message)
    sys.exit(1)


def build_disc(mkdisc, out):
    try:
        done = subprocess.run([sys.executable, mkdisc, "--disc", "1", "--out", out, "--forms", "iso,bin,chd"],
                              capture_output=True, text=True, timeout=120)
    except OSError as e:
        fail("cannot run the disc builder %s: %s" % (mkdisc, e))
    if done.returncode != 0:
        fail("the disc builder failed (%d):\n%s%s" % (done.returncode, done.stdout, done.stderr))
    base = os.path.join(out, "vn-disc1")
    for _, suffix in FORMS:
        if not os.path.isfile(base + suffix):
            fail("the disc builder made no %s" % (base + suffix))
    return base


def run_form(runner, image, layouts):
    try:
        done = subprocess.run([runner, "--disc", image, "--layouts", layouts, "--frames", str(FRAMES), "--full"],
                              capture_output=True, text=True, timeout=120)
    except OSError as e:
        fail("cannot run %s: %s" % (runner, e))
    if done.returncode != 0:
        fail("%s on %s failed (%d):\n%s" % (runner, image, done.returncode, done.stderr))
    return done.stdout.splitlines()


def split_output(lines, image):
    """(descriptor lines, trace lines) of one runner output."""
    count = 2 * 65
    if len(lines) < count + 1 or lines[count] != "layout disc-demo":
        fail("%s: expected %d descriptor lines and a layout header, got %d lines" % (image, count, len(lines)))
    return lines[:count], lines[count + 1:]


def first_difference(want, got):
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else "<nothing>"
        g = got[i] if i < len(got) else "<nothing>"
        if w != g:
            return i, w, g
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runner", required=True)
    ap.add_argument("--mkdisc", required=True)
    ap.add_argument("--keep", help="build the images here and leave them")
    args = ap.parse_args()

    if not os.path.isfile(args.mkdisc):
        fail("no disc builder at %s" % args.mkdisc)
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.mkdisc)))
    import menu  # the builder's descriptor tables, beside the builder

    if menu.problems():
        fail("the builder's tables break their own rules: %s" % "; ".join(menu.problems()))
    check_demo_pair(menu)
    want_tables = ["panel %d %s" % (i, " ".join(str(v) for v in d)) for i, d in enumerate(menu.simple_descriptors())]
    want_tables += ["grid %d %s" % (i, " ".join(str(v) for v in g)) for i, g in enumerate(menu.grid_descriptors())]
    printed = subprocess.run([sys.executable, menu.__file__], capture_output=True, text=True).stdout.splitlines()
    diff = first_difference(want_tables, printed)
    if diff:
        fail("menu.py prints descriptor line %d as %r, its tables hold %r" % (diff[0], diff[2], diff[1]))

    text = layout_text(menu)
    layout = menu_model.parse_layouts(text)[0]
    want_trace = menu_model.run_layout(layout, FRAMES)

    work = args.keep or tempfile.mkdtemp(prefix="menu-disc-")
    try:
        os.makedirs(work, exist_ok=True)
        layouts = os.path.join(work, "layouts.txt")
        with open(layouts, "w") as fh:
            fh.write(text)
        base = build_disc(args.mkdisc, os.path.join(work, "disc"))
        traces = {}
        for name, suffix in FORMS:
            image = base + suffix
            tables, trace = split_output(run_form(args.runner, image, layouts), image)
            diff = first_difference(want_tables, tables)
            if diff:
                fail("%s: descriptor line %d: the builder has %r, the mount %r" % (name, diff[0], diff[1], diff[2]))
            diff = first_difference(want_trace, trace)
            if diff:
                fail("%s: trace line %d: the model has %r, the engine %r" % (name, diff[0], diff[1], diff[2]))
            traces[name] = trace
        for name, _ in FORMS[1:]:
            diff = first_difference(traces["iso"], traces[name])
            if diff:
                fail("iso and %s differ at trace line %d: %r / %r" % (name, diff[0], diff[1], diff[2]))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("MenuDisc: 130 descriptors and %d frames alike on %s" % (FRAMES, ", ".join(n for n, _ in FORMS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
