"""An independent model of how the bag and the storages are sorted.

One query per input line on standard input, one answer line on standard
output:

  c TABLE TYPE WSTAT ASTAT N ENTRIES... -- OUT...
      TABLE A-D is the kind rank table, TYPE A or B the type rank table,
      WSTAT and ASTAT the stats (0-2) the weapon and armour runs sort by.
      Each entry is CODE:KIND:BYTE14:ID:S1:S2:S3 (KIND -1 for a code without
      a record; CODE 0 is empty); ENTRIES is the list before the sort and
      OUT the codes the game left. Prints "ok", or what is wrong.

Entries equal under the sort keys may come in any order (an equal entry may
even end a run early), so the answer checks the game's order for inversions
instead of comparing it with one sorted order.
"""
import sys

RANKS = {
    # kinds 1-8, 9, 10-13, 14-15, 16-23, 0
    "A": (0, 1, 2, 3, 4, 0),
    "B": (1, 0, 3, 2, 4, 0),
    "C": (3, 0, 1, 2, 4, 0),
    "D": (2, 3, 0, 1, 4, 0),
}


def kind_rank(table, kind):
    weapons, armour, tools, parts, rest, none = RANKS[table]
    if kind == 0:
        return none
    if 1 <= kind <= 8:
        return weapons
    if kind == 9:
        return armour
    if 10 <= kind <= 13:
        return tools
    if kind in (14, 15):
        return parts
    return rest


def type_rank(table, value):
    value &= 15
    if table == "A":
        return 1 if value == 1 else 0
    return 0 if value in (0, 1) else 1


def item_key(e, table, typ):
    code, kind, byte14, item_id = e[0], e[1], e[2], e[3]
    if code == 0:
        return (2,)
    if kind < 0 or kind >= 24:
        return (1,)
    return (0, kind_rank(table, kind), type_rank(typ, byte14), item_id)


def stat_key(e, stat):
    if e[0] == 0 or e[1] < 0:
        return (1,)
    return (0, -e[4 + stat], e[3])


def run(order, lo, hi):
    """The first run of kinds lo..hi before the first empty entry."""
    i = 0
    while i < len(order) and order[i][0] != 0 and not lo <= order[i][1] <= hi:
        i += 1
    if i >= len(order) or order[i][0] == 0:
        return (i, i)
    end = i
    while end < len(order) and order[end][0] != 0 and lo <= order[end][1] <= hi:
        end += 1
    return (i, end)


def check(order, table, typ, wstat, astat):
    """None when `order` is sorted: item keys never fall, the first weapon
    run and the first armour run (each taken as one block, its item keys
    from its smallest to its largest) included, and each run's stat keys
    never fall. Else what is wrong."""
    blocks = []
    runs = {}
    for lo, hi, stat in ((1, 8, wstat), (9, 9, astat)):
        a, b = run(order, lo, hi)
        if a < b:
            runs[a] = (b, stat)
    i = 0
    while i < len(order):
        if i in runs:
            b, stat = runs[i]
            stat_keys = [stat_key(e, stat) for e in order[i:b]]
            for k in range(i + 1, b):
                if stat_keys[k - i] < stat_keys[k - i - 1]:
                    return "entry %d: code %d out of the stat order" % (k, order[k][0])
            item_keys = [item_key(e, table, typ) for e in order[i:b]]
            blocks.append((i, min(item_keys), max(item_keys)))
            i = b
        else:
            k = item_key(order[i], table, typ)
            blocks.append((i, k, k))
            i += 1
    for (_, _, high), (at, low, _) in zip(blocks, blocks[1:]):
        if low < high:
            return "entry %d: code %d out of the item order" % (at, order[at][0])
    return None


def answer(words):
    table, typ, wstat, astat, n = words[0], words[1], int(words[2]), int(words[3]), int(words[4])
    entries = [tuple(int(x) for x in w.split(":")) for w in words[5:5 + n]]
    out_codes = [int(x) for x in words[5 + n + 1:]]
    by_code = {}
    for e in entries:
        by_code.setdefault(e[0], e)
    if sorted(out_codes) != sorted(e[0] for e in entries):
        return "the codes changed"
    wrong = check([by_code[c] for c in out_codes], table, typ, wstat, astat)
    return wrong or "ok"


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] != "c":
            print("unknown query")
            continue
        print(answer(words[1:]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
