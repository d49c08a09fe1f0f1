#!/usr/bin/env python3
"""End to end: the storage, weapon and full-bag screens in the storage room,
driven by the pad, on the BIN/CUE form.

  storage_room_test.py PROGRAM WORKDIR

Builds the storage disc (tools/mkdisc, --rooms storage) into WORKDIR and runs
the headless program on its BIN/CUE, stopping every few vertical blanks;
the pad is chosen at each stop from the state line, one press and one
release at a time. The room's script opens the special storage screen:

- a gun of the bag side is moved into the special storage (the bag side's
  row, its actions, "move", right into the storage, confirm), the screen is
  left; the state line's "inventory" then holds the gun in the storage and
  the storage's entry in the bag slot, as computed here from the bag before;
- the weapon screen, opened from the top menu (its second row), equips
  another gun: "weapon_slot" becomes that gun's bag slot;
- the script fills the bag and opens the full-bag screen; one usable item is
  given up: the script's answer is that item's code and the waiting item
  takes its slot.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
import resident  # noqa: E402
from headless_run import build_disc, headless_env, program_run_setup, run_with_stops  # noqa: E402
from menu_course import StepCourse, selection  # noqa: E402

MENU, CROSS, CIRCLE = 0x1000, 0x4000, 0x2000
UP, RIGHT, DOWN, LEFT = 0x0010, 0x0020, 0x0040, 0x0080
STEP = 8            # vertical blanks between stops: a press is held one step, released the next
RUN_BLANKS = 5000
SPECIAL_KINDS = 0x3803FE
TOP, BAG, STORAGE_MENU, STORAGE_BAG, STORAGE = 0, 1, 50, 51, 52
EQUIPPED, CANDIDATES, ITEM_ACTIONS = 5, 7, 2


# The equipment records of the last state seen (bytes, hex in the state line).
RECORDS = [b""]
AMMO_RECORD_FIRST = 512


def kind(code):
    """The kind of a bag code: an equipment record's own, a loose
    ammunition record's (19 to 21), a base item's."""
    if 256 <= code < 384:
        record = RECORDS[0][32 * (code - 256):32 * (code - 255)]
        return record[6] if len(record) == 32 else 0
    if AMMO_RECORD_FIRST <= code <= AMMO_RECORD_FIRST + 8:
        return 19 + (code - AMMO_RECORD_FIRST) % 3
    item = resident.ITEMS.get(code)
    return item["kind"] if item else 0


def is_gun(code):
    return 1 <= kind(code) <= 7


class Driver(StepCourse):
    """The course, reading the equipment records at every control point."""

    def at_stop(self, state):
        RECORDS[0] = bytes.fromhex(state["inventory"]["equipment_records"])
        return self.press(state)


def cursor_row(state):
    return state["menu"]["cursor"][1]


def course(d):
    inv = lambda s: s["inventory"]  # noqa: E731

    # ---- The special storage screen: a gun to the storage ----
    def remember(s):
        slots = list(inv(s)["slots"])
        weapon = inv(s)["weapon_slot"]
        rows = [i for i, c in enumerate(slots) if c and (SPECIAL_KINDS >> kind(c) & 1)]
        rows += [i for i, c in enumerate(slots) if c == 0]
        special = list(inv(s)["special_storage"])
        # A gun not equipped, beside an empty storage entry (the storage
        # keeps its ammunition records).
        row = next(r for r, slot in enumerate(rows) if is_gun(slots[slot]) and slot != weapon and special[r] == 0)
        d.notes.update(before=slots, special=special, row=row, bag_slot=rows[row])
        return CROSS

    d.step("into the bag side", lambda s: selection(s) == STORAGE_MENU, remember)
    for k in range(8):
        d.step("down %d" % k, lambda s, k=k: selection(s) == STORAGE_BAG and cursor_row(s) == k, lambda s: DOWN,
               needed=lambda k=k: k < d.notes["row"])
    d.step("actions", lambda s: selection(s) == STORAGE_BAG and cursor_row(s) == d.notes["row"], lambda s: CROSS)
    d.step("move", lambda s: selection(s) == ITEM_ACTIONS and cursor_row(s) == 1, lambda s: CROSS)
    d.step("into the storage", lambda s: selection(s) == STORAGE_BAG, lambda s: RIGHT)
    d.step("swap", lambda s: selection(s) == STORAGE, lambda s: CROSS)
    d.step("back to the rows", lambda s: selection(s) == STORAGE, lambda s: CIRCLE)

    def after_storage(s):
        d.notes["after_storage"] = {k: list(inv(s)[k]) for k in ("slots", "special_storage")}
        return CIRCLE

    d.step("leave", lambda s: selection(s) == STORAGE_MENU, after_storage)

    # ---- The weapon screen: another gun ----
    def open_menu(s):
        d.notes["closed"] = {k: list(inv(s)[k]) for k in ("slots", "special_storage")}
        return MENU

    d.step("menu", lambda s: selection(s) is None and "after_storage" in d.notes, open_menu)
    d.step("down to the weapons", lambda s: selection(s) == TOP and cursor_row(s) == 0, lambda s: DOWN)
    d.step("weapons", lambda s: selection(s) == TOP and cursor_row(s) == 1, lambda s: CROSS)
    d.step("candidates", lambda s: selection(s) == EQUIPPED, lambda s: CROSS)

    def pick(s):
        slots, weapon = inv(s)["slots"], inv(s)["weapon_slot"]
        candidates = [i for i, c in enumerate(slots) if 1 <= kind(c) <= 8]
        target = next(r for r, slot in enumerate(candidates) if slot != weapon)
        d.notes.update(candidate_row=target, new_weapon=candidates[target], old_weapon=weapon)
        return 0

    d.step("choose", lambda s: selection(s) == CANDIDATES, pick)
    for k in range(8):
        d.step("candidate down %d" % k, lambda s, k=k: selection(s) == CANDIDATES and cursor_row(s) == k,
               lambda s: DOWN, needed=lambda k=k: k < d.notes["candidate_row"])
    d.step("equip", lambda s: selection(s) == CANDIDATES and cursor_row(s) == d.notes["candidate_row"],
           lambda s: CROSS)

    def equipped(s):
        d.notes["weapon_slot"] = inv(s)["weapon_slot"]
        return CIRCLE

    d.step("close the screen", lambda s: selection(s) == EQUIPPED, equipped)
    d.step("close the menu", lambda s: selection(s) == TOP, lambda s: CIRCLE)

    # ---- The full-bag screen: a usable item given up ----
    def give_up(s):
        slots = list(inv(s)["slots"])
        limit = len([1 for c in slots[:inv(s)["capacity"]]])
        cell = max(i for i in range(limit) if kind(slots[i]) == 10)
        d.notes.update(full=slots, given_cell=cell, given_code=slots[cell])
        d.notes["moves"] = [RIGHT] * (cell % 2) + [DOWN] * (cell // 2)
        return 0

    d.step("full bag", lambda s: selection(s) == BAG and "full" not in d.notes, give_up)
    for k in range(32):
        d.step("to the item %d" % k, lambda s: selection(s) == BAG, lambda s, k=k: d.notes["moves"][k],
               needed=lambda k=k: k < len(d.notes["moves"]))
    d.step("give up", lambda s: selection(s) == BAG, lambda s: CROSS)


def expected_after_storage(notes):
    slots, special = list(notes["before"]), list(notes["special"])
    slot, row = notes["bag_slot"], notes["row"]
    slots[slot], special[row] = special[row], slots[slot]
    return {"slots": slots, "special_storage": special}


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    disc = build_disc(work, "storage") + ".cue"
    env = headless_env(work, "cue")
    d = Driver()
    course(d)
    blanks = list(range(200, RUN_BLANKS, STEP))
    stops = run_with_stops([program, "--headless", "--disc", disc], env, blanks, lambda state: None, timeout=600,
                           buttons=d.at_stop)
    final = stops[-1][0]
    failures = []
    n = d.notes
    if d.steps:
        failures.append("the course stopped before %r; done: %r" % (d.steps[0][0], d.log[-5:]))
    if "after_storage" in n:
        want = expected_after_storage(n)
        if n["after_storage"] != want:
            failures.append("after the storage move: %r, expected %r" % (n["after_storage"], want))
    if "weapon_slot" in n and n["weapon_slot"] != n["new_weapon"]:
        failures.append("weapon_slot %r after the equip, expected %r" % (n["weapon_slot"], n["new_weapon"]))
    if "given_code" in n:
        variables = final["script_variables"]
        answer, done = variables[gamedata.STORAGE_RESULT_VARIABLE], variables[gamedata.STORAGE_DONE_VARIABLE]
        if done != 1 or answer != n["given_code"]:
            failures.append("the full-bag answer %r (done %r), expected %r" % (answer, done, n["given_code"]))
        if final["inventory"]["slots"][n["given_cell"]] != gamedata.STORAGE_HELD_ITEM:
            failures.append("slot %d holds %r, not the waiting item %d" % (
                n["given_cell"], final["inventory"]["slots"][n["given_cell"]], gamedata.STORAGE_HELD_ITEM))
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("the storage move, the weapon equip and the full bag pass on the BIN/CUE form")
    return 0


if __name__ == "__main__":
    sys.exit(main())
