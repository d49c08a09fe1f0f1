"""An independent model of what each arrange row sorts.

The arrange lists of the bag and of the two storage screens call the bag,
workshop-storage and special-storage sorts; a storage sort also sorts the
bag after it. The sorts leave their tables and stat indexes behind, and a
later sort that does not choose them uses those: the type rank table, the
stat the weapon run sorts by and the stat the armour run sorts by. This
model follows that state through a run of arrange steps and checks each
list the game left: the same entries, in an order the sort may give (the
order itself is checked by sort_model.py beside the item tests), the bag's
entries past its length and the lists no sort touched unchanged, and the
equipped weapon and armour still on their items.

One query per input line on standard input, one answer line on standard
output:

  start TYPE WSTAT ASTAT
      the sort state before a run of steps: TYPE A or B is the type rank
      table last chosen, - none yet; WSTAT and ASTAT (0-2) the stats the
      weapon and armour runs sort by. Prints "ok".
  arrange VIEW ROW PICK LEN WEAPON ARMOUR BAG... WORK... SPECIAL...
          BAG'... WORK'... SPECIAL'... WEAPON' ARMOUR'
      one arrange step: VIEW 0 is the bag's arrange list, 1 and 2 those of
      the workshop and special storage screens; ROW the arrange row picked;
      PICK the row of the list it opened (-1 when it opened none); LEN the
      bag's length; WEAPON and ARMOUR the equipped slots (-1 none). Then the
      50 bag, 100 workshop and 82 special storage entries before the step,
      each CODE:KIND:BYTE14:ID:S1:S2:S3 as sort_model.py reads them, the
      codes of the three lists after it and the equipped slots after it.
      Prints "ok", or what is wrong.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "items"))

import sort_model  # noqa: E402

BAG, WORKSHOP, SPECIAL = 50, 100, 82


class State:
    def __init__(self, typ, wstat, astat):
        self.rank = None
        self.type = typ
        self.wstat = wstat
        self.astat = astat

    def call(self, name, count):
        # A sort with no table chosen yet takes table A and type table A.
        return (name, count, self.rank or "A", self.type or "A", self.wstat, self.astat)


def sorts(state, view, row, pick, length):
    """The sorts one arrange step runs, in order: (list, entries, rank
    table, type table, weapon stat, armour stat)."""
    calls = []

    def bag(mode, stat):
        if mode == 0:
            state.astat, state.rank = stat, "C"
        elif mode == 1:
            state.wstat, state.rank = stat, "A"
        elif mode == 2:
            state.rank, state.type = "D", ("A" if stat else "B")
        calls.append(state.call("bag", length))

    def workshop(choice):
        state.rank, state.type = ("A", "A") if choice else ("B", "B")
        calls.append(state.call("workshop", WORKSHOP))
        bag(2, choice)

    def special(mode, stat):
        if mode:
            state.wstat, state.rank = stat, "A"
        else:
            state.astat, state.rank = stat, "B"
        state.type = "A"
        calls.append(state.call("special", SPECIAL))
        bag(mode, stat)

    if view == 0:
        # Rows 0 and 1: weapons or armour by a stat; row 2: by type.
        if row == 2:
            bag(2, pick)
        else:
            bag(1 if row == 0 else 0, pick)
    elif view == 1:
        workshop(row)
    else:
        special(1 if row == 0 else 0, pick)
    return calls


def equipped_after(slot, length, before, after, slot_after, what):
    if 0 <= slot < length and before[slot][0] != 0:
        code = before[slot][0]
        if not 0 <= slot_after < length or after[slot_after] != code:
            return "the equipped %s (code %d) is not at slot %d" % (what, code, slot_after)
        return None
    if slot_after != -1:
        return "the %s slot %d held no item; it is %d after the sort" % (what, slot, slot_after)
    return None


def arrange(state, words):
    view, row, pick, length, weapon, armour = (int(w) for w in words[:6])
    at = 6
    lists = {}
    for name, n in (("bag", BAG), ("workshop", WORKSHOP), ("special", SPECIAL)):
        lists[name] = [tuple(int(x) for x in w.split(":")) for w in words[at:at + n]]
        at += n
    after = {}
    for name, n in (("bag", BAG), ("workshop", WORKSHOP), ("special", SPECIAL)):
        after[name] = [int(w) for w in words[at:at + n]]
        at += n
    weapon_after, armour_after = int(words[at]), int(words[at + 1])
    if at + 2 != len(words):
        return "malformed query"

    calls = sorts(state, view, row, pick, length)
    sorted_lists = {c[0] for c in calls}
    for name in ("bag", "workshop", "special"):
        codes = [e[0] for e in lists[name]]
        if name not in sorted_lists and after[name] != codes:
            return "%s: changed although no sort of this row takes it" % name
    for name, count, rank, typ, wstat, astat in calls:
        before, now = lists[name], after[name]
        if now[count:] != [e[0] for e in before[count:]]:
            return "%s: entries past its %d changed" % (name, count)
        if sorted(now[:count]) != sorted(e[0] for e in before[:count]):
            return "%s: not the same entries" % name
        by_code = {}
        for e in before[:count]:
            by_code.setdefault(e[0], e)
        wrong = sort_model.check([by_code[c] for c in now[:count]], rank, typ, wstat, astat)
        if wrong:
            return "%s sorted with tables %s %s, stats %d %d: %s" % (name, rank, typ, wstat, astat, wrong)
    for slot, slot_after, what in ((weapon, weapon_after, "weapon"), (armour, armour_after, "armour")):
        wrong = equipped_after(slot, length, lists["bag"], after["bag"], slot_after, what)
        if wrong:
            return wrong
    return "ok"


def main():
    state = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "start" and len(words) == 4:
            state = State(None if words[1] == "-" else words[1], int(words[2]), int(words[3]))
            print("ok")
        elif words[0] == "arrange" and state is not None:
            print(arrange(state, words[1:]))
        else:
            print("unknown query")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
