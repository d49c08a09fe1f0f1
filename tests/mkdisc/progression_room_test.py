#!/usr/bin/env python3
"""End to end: the level-up result panel a script opens with bonus points,
then the name entry for the player's name, driven by the pad, on the CHD form.

  progression_room_test.py PROGRAM WORKDIR

Builds the progression disc (tools/mkdisc, --rooms progression) into WORKDIR
and runs the headless program on its CHD, stopping every few vertical blanks;
the pad is chosen at each stop from the state line, one press and one release
at a time. The room's script grants PROGRESSION_POINTS bonus points through
the level-up result panel (command 1118), then opens the name entry:

- confirms finish the panel's count and write the record: the state line's
  "bonus_points" is the new game's plus the grant and "stat_allocation" is
  the new game's, as computed here;
- in the name entry, cancel takes the default name's letters back one by one
  (the next one finds the name empty), confirm types the grid's first
  letter, right and confirm twice its second (the letters are system text
  117 of the disc's pack: the player's name is in window 1, which has no page
  list), start goes to OK and start again keeps the name: the menus close
  and the script goes on;
- then the pad opens the menu, takes its bonus-point row and spends two steps
  on the first energy stat (each 100 points, the stat raised to the next
  threshold of the disc's growth table): "bonus_points" and
  "stat_allocation" are then what this test computes from the record before;
- a test save after that holds the typed name in the player's name window
  (tools/check_save.py's "ilkaName").
"""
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
import resident  # noqa: E402
from headless_run import build_disc, headless_env, program_run_setup, run_with_stops  # noqa: E402
from menu_course import StepCourse, selection  # noqa: E402

# Buttons in the console's frame order.
CROSS, CIRCLE, START, MENU = 0x4000, 0x2000, 0x0008, 0x1000
RIGHT, DOWN = 0x0020, 0x0040
STEP = 4             # vertical blanks between stops: a press is held one step, released the next
FIRST_STOP = 40
RUN_BLANKS = 340
SAVE_AFTER = 280     # the test save, at the first free field frame from here
LEVEL_UP_PANEL, NAME_GRID, NAME_OK = 21, 17, 25
TOP, ENERGY_STATS, SPEND_DIALOG = 0, 48, 9
TOP_BONUS_ROW = 7    # every action allowed, and escape only in a battle: the eighth row
SPEND_STAT = 5       # the first energy stat
SPEND_STEPS = 2
STEP_COST = 100
TOP_LEVEL = 98
LEVEL_UP_CONFIRMS = 6  # at most: the first finishes the count, the next writes the record
LETTER_PAGE = 117
DEFAULT_NAME = resident.text_entry(resident.DEFAULT_NAME_TABLE, resident.DEFAULT_NAME_INDEX)
MAX_BONUS_POINTS = 99999


def letters(text):
    """The letters of a game text: a lead byte 251-254 before a byte below
    250 makes a two-byte letter."""
    out, i = [], 0
    while i < len(text):
        n = 2 if 251 <= text[i] <= 254 and i + 1 < len(text) and text[i + 1] < 250 else 1
        out.append(bytes(text[i:i + n]))
        i += n
    return out


PAGE = letters(resident.text_entry(4, LETTER_PAGE))
TYPED = PAGE[0] + PAGE[1] + PAGE[1]


class Driver(StepCourse):
    """The course, noting the character's record when it starts and when the
    name entry first shows."""

    def at_stop(self, state):
        if "first" not in self.notes:
            self.notes["first"] = state["character"]
        if selection(state) == NAME_GRID and "after_panel" not in self.notes:
            self.notes["after_panel"] = state["character"]
        return self.press(state)


def course(d):
    in_panel = lambda s: selection(s) == LEVEL_UP_PANEL  # noqa: E731
    in_grid = lambda s: selection(s) == NAME_GRID  # noqa: E731
    for k in range(LEVEL_UP_CONFIRMS):
        d.step("level-up confirm %d" % k, in_panel, lambda s: CROSS, needed=lambda: "after_panel" not in d.notes)
    for k in range(len(letters(DEFAULT_NAME)) + 1):  # the last one finds the name empty
        d.step("delete %d" % k, in_grid, lambda s: CIRCLE)
    d.step("first letter", in_grid, lambda s: CROSS)
    d.step("right", in_grid, lambda s: RIGHT)
    d.step("second letter", lambda s: in_grid(s) and s["menu"]["cursor"] == [1, 0], lambda s: CROSS)
    d.step("second letter again", in_grid, lambda s: CROSS)
    d.step("to OK", in_grid, lambda s: START)
    d.step("keep the name", lambda s: selection(s) == NAME_OK, lambda s: START)

    # The top menu's bonus points: two steps on the first energy stat.
    def open_menu(s):
        d.notes["before_spend"] = s["character"]
        return MENU

    d.step("menu", lambda s: selection(s) is None and s["script_variables"][gamedata.PROGRESSION_DONE_VARIABLE] == 1,
           open_menu)
    for k in range(TOP_BONUS_ROW):
        d.step("down %d" % k, lambda s, k=k: selection(s) == TOP and s["menu"]["cursor"][1] == k, lambda s: DOWN)
    d.step("bonus points", lambda s: selection(s) == TOP and s["menu"]["cursor"][1] == TOP_BONUS_ROW,
           lambda s: CROSS)
    d.step("energy stat", lambda s: selection(s) == ENERGY_STATS and s["menu"]["cursor"] == [0, 0],
           lambda s: CROSS)
    for k in range(SPEND_STEPS):
        d.step("step %d" % k, lambda s: selection(s) == SPEND_DIALOG, lambda s: DOWN)
    d.step("keep the steps", lambda s: selection(s) == SPEND_DIALOG, lambda s: CROSS)
    d.step("leave the points", lambda s: selection(s) == ENERGY_STATS, lambda s: CIRCLE)
    d.step("close the menu", lambda s: selection(s) == TOP, lambda s: CIRCLE)


def saved_block(home):
    files = glob.glob(os.path.join(home, "memory-cards", "bu00", "*"))
    if len(files) != 1:
        return None, "the test save left %r in the card folder" % files
    run = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "check_save.py"), files[0]],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, "tools/check_save.py refuses the save: %s" % run.stdout
    return json.loads(run.stdout), None


def expected_after_panel(first):
    """The record after the level-up panel: the grant added to the new game's
    points (at most what the record holds), the stats as they were."""
    return {"bonus_points": min(first["bonus_points"] + gamedata.PROGRESSION_POINTS, MAX_BONUS_POINTS),
            "stat_allocation": list(first["stat_allocation"])}


def next_threshold(stat, value):
    """The value an energy stat rises to in one step: the first threshold of
    its growth table above the value, or the value itself at the top level
    (98)."""
    table = [resident.growth_threshold(stat, k) for k in range(resident.GROWTH_THRESHOLDS)]
    level = max(k for k in range(TOP_LEVEL + 1) if table[k] <= value) if table[0] <= value else 0
    return value if level >= TOP_LEVEL else table[level + 1]


def expected_after_spend(before):
    """The record after SPEND_STEPS steps on SPEND_STAT: each costs STEP_COST
    points and raises the stat to its next threshold."""
    points, stats = before["bonus_points"], list(before["stat_allocation"])
    for _ in range(SPEND_STEPS):
        if points < STEP_COST:
            break
        raised = next_threshold(SPEND_STAT, stats[SPEND_STAT])
        if raised == stats[SPEND_STAT]:
            break
        stats[SPEND_STAT], points = raised, points - STEP_COST
    return {"bonus_points": points, "stat_allocation": stats}


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    disc = build_disc(work, "progression") + ".chd"
    env = headless_env(work, "chd")
    d = Driver()
    course(d)
    blanks = list(range(FIRST_STOP, RUN_BLANKS + 1, STEP))
    stops = run_with_stops([program, "--headless", "--disc", disc, "--test-save-after", str(SAVE_AFTER)], env,
                           blanks, lambda state: None, timeout=300, buttons=d.at_stop)
    final = stops[-1][0]
    failures = []
    if d.steps:
        failures.append("the course stopped before %r; done: %r" % (d.steps[0][0], d.log[-5:]))
    n = d.notes
    if "after_panel" not in n:
        failures.append("the name entry never opened")
    else:
        want = expected_after_panel(n["first"])
        got = {k: n["after_panel"][k] for k in want}
        if got != want:
            failures.append("after the level-up panel the record holds %r, expected %r" % (got, want))
    if "before_spend" not in n:
        failures.append("the menu never opened after the name entry")
    else:
        want = expected_after_spend(n["before_spend"])
        got = {k: final["character"][k] for k in want}
        if got != want or got["bonus_points"] != n["before_spend"]["bonus_points"] - SPEND_STEPS * STEP_COST:
            failures.append("after %d steps on stat %d the record holds %r, expected %r" % (
                SPEND_STEPS, SPEND_STAT, got, want))
    variables = final["script_variables"]
    if variables[gamedata.PROGRESSION_DONE_VARIABLE] != 1 or final.get("menu") is not None:
        failures.append("the script did not go on after the name entry (done %r, menu %r)" % (
            variables[gamedata.PROGRESSION_DONE_VARIABLE], final.get("menu")))
    if variables[gamedata.PROGRESSION_RESULT_VARIABLE] != 1000:
        failures.append("the level-up panel's result is %r, not 1000" % variables[gamedata.PROGRESSION_RESULT_VARIABLE])
    block, why = saved_block(env["VN_CONFIG_HOME"])
    if block is None:
        failures.append(why)
    elif bytes(block["record"]["ilkaName"]) != TYPED:
        failures.append("the save's player name is %r, typed %r" % (bytes(block["record"]["ilkaName"]), TYPED))
    for f in failures:
        print("FAIL " + f)
    if failures:
        print("course: %r" % d.log)
        return 1
    print("the level-up panel's points and the typed name pass on the CHD form (name %s)" % TYPED.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
