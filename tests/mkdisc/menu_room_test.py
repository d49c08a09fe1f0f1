#!/usr/bin/env python3
"""End to end: the in-game menu, opened and driven by the pad in the menu
room, on every disc form.

  menu_room_test.py PROGRAM WORKDIR

Builds the menu disc (tools/mkdisc, --rooms menu) once into WORKDIR and runs
the headless program on its ISO, BIN/CUE and CHD, one run a form, stopping
where the pad changes and where a step is checked (the pad comes from the
control stream). The room's script has set the feature mask, so the top
list's third row is the configuration. One run:

- opens the menu with the menu button; the state line's "menu" shows the top
  list with its cursor on row 0, then on rows 1 and 2 as the pad moves down,
  and the confirm opens the configuration (descriptor 32);
- screen position: up three times and down once move the picture's screen y
  from 8 to 7, 6, 5 and 6, the confirm keeps 6; opened again, two steps up
  and the cancel put it back to 6;
- window colour: red held up stops at 232, green held down at 32, blue three
  steps up gives 64 + 6; the confirm (twice: into the options, then "keep")
  keeps it; opened again, a step and the cancel put it back; the scheduled
  test save after the menu is closed holds 0x4620E8 (tools/check_save.py),
  with the screen position, the feature mask and the sound output chosen;
- sound output: the room's effect at pan 64 (hard left) gives a louder left
  than right channel in the audio dump before the menu opens (a new game
  plays in stereo); after mono is chosen and the menu closed the two
  channels are equal sample for sample; after stereo is chosen again they
  differ as before;
- the bag (the top list's first row): every item the room gave is in it;
  an armour's details ask whether to discard it, with the cursor on "no";
  "yes" empties its slot; another armour's move marks it, and a confirm on
  the cell before it swaps the two codes in the state line's "inventory".

The menu's steps, the bag and the save are the same on every form.
"""
import array
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import (FORMS, audio_frames_before, build_disc, buttons_at, headless_env,  # noqa: E402
                          program_run_setup, run_with_stops, title_audio_frames)

# Buttons in the console's frame order: Triangle is the menu button (field
# pad bit 0x80), Cross confirms, Circle cancels.
MENU, CROSS, CIRCLE = 0x1000, 0x4000, 0x2000
UP, RIGHT, DOWN, LEFT = 0x0010, 0x0020, 0x0040, 0x0080
PRESS = 4   # vertical blanks a press is held
GAP = 6     # vertical blanks between a release and the next press
# Descriptor ids of the screens the steps land on.
TOP, CONFIG, SOUND_OUTPUT, COLOUR_CHANNELS, COLOUR_OPTIONS, SCREEN_POSITION = 0, 32, 33, 46, 49, 56
BAG, ITEM_ACTIONS_FEW, DISCARD = 1, 3, 41
# The bag's cells the bag steps work on: the second armour given is
# discarded, the first is moved onto the gun before it.
DISCARDED_CELL = 10
MOVED_CELLS = (9, 8)
NEW_GAME_SCREEN_Y = 8
NEW_GAME_CHANNEL = 0x40
CHANNEL_MIN, CHANNEL_MAX, CHANNEL_STEP = 32, 232, 2
# Long enough for the repeat to take a channel to its bound from 64: red
# needs 84 steps, green 16.
RED_HOLD, GREEN_HOLD = 300, 100
BLUE_STEPS = 3
EXPECTED_COLOUR = (NEW_GAME_CHANNEL + BLUE_STEPS * CHANNEL_STEP) << 16 | CHANNEL_MIN << 8 | CHANNEL_MAX
# The screens open on a menu frame: the menu is checked this many vertical
# blanks after a press starts.
SETTLE = PRESS + GAP - 2
# The room plays its effect once a second while the menu is closed: a
# window of two seconds holds at least one whole effect.
LISTEN = 120
MENU_OPENS = 140    # after the first listening window (the room starts at vertical blank 3)
RUN_SECONDS = 300


def menu_at(selection, row, column=0):
    return {"selection": selection, "cursor": [column, row]}


def closed():
    return None


class Schedule:
    """The pad schedule and what each step leaves in the state line: the
    steps follow one another from MENU_OPENS on, each a press (held PRESS
    vertical blanks, or `hold`) and a gap."""

    def __init__(self, start):
        self.now = start
        self.pads = []
        self.checks = []   # (vertical blank, what, expected menu or None, expected screen y or None)
        self.windows = []  # (first vertical blank, end, sound output expected: "stereo" or "mono")
        self.save_at = None
        self.bag_checks = []  # (vertical blank, what, expected menu, expected slots from those before)
        self.bag_opens = None

    def press(self, what, button, menu=None, screen_y=None, hold=PRESS, check_menu=True, bag=None):
        """A press and what it leaves; `bag`: (name, change) of a bag step,
        the change a function of the bag's slots before the bag opened."""
        self.pads += [(self.now, button), (self.now + hold, 0)]
        at = self.now + hold + GAP - 2
        if bag is None:
            self.checks.append((at, what, menu, check_menu, screen_y))
        else:
            self.bag_checks.append((at, what, menu, bag))
        self.now += hold + GAP

    def listen(self, output):
        self.windows.append((self.now, self.now + LISTEN, output))
        self.now += LISTEN


def menu_course():
    s = Schedule(MENU_OPENS)
    s.windows.append((8, MENU_OPENS - 8, "stereo"))
    # The top list and its cursor.
    s.press("open", MENU, menu_at(TOP, 0))
    s.press("down", DOWN, menu_at(TOP, 1))
    s.press("down", DOWN, menu_at(TOP, 2))
    s.press("configuration", CROSS, menu_at(CONFIG, 0))
    # Screen position (row 3): steps up and down, then kept.
    for _ in range(3):
        s.press("down", DOWN, None, check_menu=False)
    s.press("screen position", CROSS, menu_at(SCREEN_POSITION, 0, 1), screen_y=8)
    for y in (7, 6, 5):
        s.press("up", UP, menu_at(SCREEN_POSITION, 0, 1), screen_y=y)
    s.press("down", DOWN, menu_at(SCREEN_POSITION, 0, 1), screen_y=6)
    s.press("keep", CROSS, menu_at(CONFIG, 3), screen_y=6)
    # Opened again, moved and cancelled: back where it was.
    s.press("screen position", CROSS, menu_at(SCREEN_POSITION, 0, 1), screen_y=6)
    s.press("up", UP, screen_y=5, check_menu=False)
    s.press("up", UP, screen_y=4, check_menu=False)
    s.press("cancel", CIRCLE, menu_at(CONFIG, 3), screen_y=6)
    # Window colour (row 2).
    s.press("up", UP, menu_at(CONFIG, 2))
    s.press("window colour", CROSS, menu_at(COLOUR_CHANNELS, 0))
    s.press("red up", UP, menu_at(COLOUR_CHANNELS, 0), hold=RED_HOLD)
    s.press("green", RIGHT, menu_at(COLOUR_CHANNELS, 0, 1))
    s.press("green down", DOWN, menu_at(COLOUR_CHANNELS, 0, 1), hold=GREEN_HOLD)
    s.press("blue", RIGHT, menu_at(COLOUR_CHANNELS, 0, 2))
    for _ in range(BLUE_STEPS):
        s.press("blue up", UP, menu_at(COLOUR_CHANNELS, 0, 2))
    s.press("options", CROSS, menu_at(COLOUR_OPTIONS, 0))
    s.press("keep", CROSS, menu_at(CONFIG, 2))
    # Opened again, a channel stepped and cancelled: the kept colour comes back.
    s.press("window colour", CROSS, menu_at(COLOUR_CHANNELS, 0))
    s.press("red down", DOWN, menu_at(COLOUR_CHANNELS, 0))
    s.press("cancel", CIRCLE, menu_at(CONFIG, 2))
    # Sound output (row 0): mono is its first column.
    s.press("up", UP, menu_at(CONFIG, 1))
    s.press("up", UP, menu_at(CONFIG, 0))
    s.press("sound output", CROSS, menu_at(SOUND_OUTPUT, 0))
    s.press("mono", CROSS, menu_at(CONFIG, 0))
    s.press("back", CIRCLE, menu_at(TOP, 2))
    s.press("close", CIRCLE, closed())
    s.save_at = s.now
    s.listen("mono")
    # Stereo again.
    s.press("open", MENU, menu_at(TOP, 0))
    s.press("down", DOWN, menu_at(TOP, 1))
    s.press("down", DOWN, menu_at(TOP, 2))
    s.press("configuration", CROSS, menu_at(CONFIG, 0))
    s.press("sound output", CROSS, menu_at(SOUND_OUTPUT, 0))
    s.press("stereo column", RIGHT, menu_at(SOUND_OUTPUT, 0, 1))
    s.press("stereo", CROSS, menu_at(CONFIG, 0))
    s.press("back", CIRCLE, menu_at(TOP, 2))
    s.press("close", CIRCLE, closed())
    s.listen("stereo")
    bag_course(s)
    return s


def unchanged(slots):
    return list(slots)


def emptied(index):
    def change(slots):
        out = list(slots)
        out[index] = 0
        return out
    return change


def discarded_then_swapped(emptied_index, a, b):
    def change(slots):
        out = emptied(emptied_index)(slots)
        out[a], out[b] = out[b], out[a]
        return out
    return change


def bag_course(s):
    """The bag (the top list's first row, two columns: cell = row x 2 +
    column), filled by the room's gives in order: cell 10 (row 5, column 0)
    holds the second armour given, cell 9 (row 4, column 1) the first, cell
    8 a gun. The armour's actions are move and details; details opens the
    discard question with its cursor on "no". The second armour is
    discarded; then the first is moved onto cell 8 and the two swap."""
    s.press("open", MENU, menu_at(TOP, 0), bag=unchanged)
    s.bag_opens = s.now - GAP
    s.press("bag", CROSS, menu_at(BAG, 0), bag=unchanged)
    for row in range(1, 6):
        s.press("down", DOWN, menu_at(BAG, row), bag=unchanged)
    s.press("item actions", CROSS, menu_at(ITEM_ACTIONS_FEW, 0), bag=unchanged)
    s.press("details", DOWN, menu_at(ITEM_ACTIONS_FEW, 1), bag=unchanged)
    s.press("discard?", CROSS, menu_at(DISCARD, 0, 1), bag=unchanged)
    s.press("yes", LEFT, menu_at(DISCARD, 0, 0), bag=unchanged)
    s.press("discard", CROSS, menu_at(BAG, 5), bag=emptied(DISCARDED_CELL))
    s.press("up", UP, menu_at(BAG, 4), bag=emptied(DISCARDED_CELL))
    s.press("right", RIGHT, menu_at(BAG, 4, 1), bag=emptied(DISCARDED_CELL))
    s.press("item actions", CROSS, menu_at(ITEM_ACTIONS_FEW, 0), bag=emptied(DISCARDED_CELL))
    s.press("move", CROSS, menu_at(BAG, 4, 1), bag=emptied(DISCARDED_CELL))
    s.press("left", LEFT, menu_at(BAG, 4, 0), bag=emptied(DISCARDED_CELL))
    swapped = discarded_then_swapped(DISCARDED_CELL, *MOVED_CELLS)
    s.press("swap", CROSS, menu_at(BAG, 4, 0), bag=swapped)
    s.press("back", CIRCLE, menu_at(TOP, 0), bag=swapped)
    s.press("close", CIRCLE, closed(), bag=swapped)


def menu_of(state):
    menu = state.get("menu")
    return None if menu is None else {"selection": menu["selection"], "cursor": menu["cursor"]}


def check_gives(state):
    """Every item the room gave went into the bag."""
    added = state["script_variables"][gamedata.MENU_GIVES_VARIABLE]
    if added != len(gamedata.MENU_GIVEN_ITEMS):
        return ["the room's script added %d of its %d items" % (added, len(gamedata.MENU_GIVEN_ITEMS))]
    return []


def check_steps(course, by_blank):
    failures = []
    for at, what, menu, check_menu, screen_y in course.checks:
        state = by_blank[at]
        if check_menu and menu_of(state) != menu:
            failures.append("vblank %d, after %s: menu %r, expected %r" % (at, what, state.get("menu"), menu))
        if screen_y is not None and state["display"].get("screen_y") != screen_y:
            failures.append("vblank %d, after %s: screen y %r, expected %d" % (
                at, what, state["display"].get("screen_y"), screen_y))
    return failures


def check_bag(course, by_blank):
    """The bag's steps: the menu, and the bag's slots against those before
    the bag opened (the room's gives). A step that goes wrong leaves the
    rest of the course elsewhere: only the first is reported."""
    before = by_blank[course.bag_opens]["inventory"]["slots"]
    failures = []
    wanted = [code for code in before[MOVED_CELLS[1]:DISCARDED_CELL + 1]]
    if 0 in wanted or len(set(wanted)) != len(wanted):
        failures.append("the bag holds %r before the bag steps: cells %d to %d are not all filled" % (
            before, MOVED_CELLS[1], DISCARDED_CELL))
    for at, what, menu, change in course.bag_checks:
        state = by_blank[at]
        if menu_of(state) != menu:
            failures.append("vblank %d, after %s in the bag: menu %r, expected %r" % (
                at, what, state.get("menu"), menu))
        slots, expected = state["inventory"]["slots"], change(before)
        if slots != expected:
            failures.append("vblank %d, after %s in the bag: slots %r, expected %r" % (at, what, slots, expected))
        if failures:
            break
    return failures


def channels(dump, disc, first, end):
    """The left and right samples of the audio dump between two vertical
    blanks of the room (the title's audio comes first)."""
    skip = title_audio_frames(disc)
    a, b = audio_frames_before(first) + skip, audio_frames_before(end) + skip
    with open(dump, "rb") as fh:
        fh.seek(4 * a)
        samples = array.array("h", fh.read(4 * (b - a)))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2], samples[1::2]


def energy(samples):
    return sum(v * v for v in samples)


def check_output(dump, disc, first, end, output):
    left, right = channels(dump, disc, first, end)
    if energy(left) == 0:
        return ["vblanks %d-%d: no effect heard on the left" % (first, end)]
    difference = energy([l - r for l, r in zip(left, right)])
    if output == "mono" and difference != 0:
        return ["vblanks %d-%d: with mono chosen the channels differ (left energy %d, right %d)" % (
            first, end, energy(left), energy(right))]
    # Hard left in stereo: the right channel holds at most a trace of it.
    if output == "stereo" and not energy(right) * 10 < energy(left):
        return ["vblanks %d-%d: in stereo the effect at pan 64 is not on the left (left energy %d, right %d)" % (
            first, end, energy(left), energy(right))]
    return []


def saved_block(home):
    files = glob.glob(os.path.join(home, "memory-cards", "bu00", "*"))
    if len(files) != 1:
        return None, "the test save left %r in the card folder" % files
    run = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "check_save.py"), files[0]],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, "tools/check_save.py refuses the save: %s" % run.stdout
    return json.loads(run.stdout), None


def check_save(block):
    record = block["record"]
    expected = {"drawBlendColor": EXPECTED_COLOUR, "drawBaseY": 6, "menuClampValue": gamedata.MENU_FEATURE_MASK}
    found = {k: record[k] for k in expected}
    failures = [] if found == expected else ["the save holds %r, expected %r" % (found, expected)]
    if record["menuLayout"] & 3 != 0:
        failures.append("the save's sound output is %d, not mono (0)" % (record["menuLayout"] & 3))
    return failures


def run_form(program, disc, work, course):
    name = os.path.splitext(os.path.basename(disc))[1][1:]
    env = headless_env(work, name)
    dump = os.path.join(work, name + ".pcm")
    blanks = sorted({v for v, _ in course.pads} | {at for at, *_ in course.checks + course.bag_checks} |
                    {course.now})
    command = [program, "--headless", "--disc", disc, "--dump-audio", dump,
               "--test-save-after", str(course.save_at)]
    stops = run_with_stops(command, env, blanks, lambda state: None, timeout=RUN_SECONDS,
                           buttons=lambda state: buttons_at(course.pads, state["vblanks"]))
    by_blank = {state["vblanks"]: state for state, _ in stops}
    failures = check_steps(course, by_blank) + check_gives(by_blank[MENU_OPENS])
    for first, end, output in course.windows:
        failures += check_output(dump, disc, first, end, output)
    block, why = saved_block(env["VN_CONFIG_HOME"])
    failures += [why] if block is None else check_save(block)
    failures += check_bag(course, by_blank)
    seen = [(at, menu_of(by_blank[at]), by_blank[at]["display"], by_blank[at]["inventory"])
            for at, *_ in course.checks + course.bag_checks]
    return failures, seen


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    base = build_disc(work, "menu")
    course = menu_course()
    failures, seen = [], {}
    for form in FORMS:
        found, seen[form] = run_form(program, base + form, work, course)
        failures += ["%s: %s" % (form, f) for f in found]
    for form in FORMS[1:]:
        if seen[form] != seen[FORMS[0]]:
            failures.append("%s: the menu's steps differ from %s's" % (form, FORMS[0]))
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("the menu's course, its save and its sound output pass on %s" % ", ".join(FORMS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
