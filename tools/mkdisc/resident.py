"""The resident data pack of the demo disc, written from Python tables.

The pack starts with a directory of twelve s32 byte offsets (`reserved`,
`text`, `glyphDescriptors`, `itemBaseData`, `statGrowth`, `levelStats`,
`levelExp`, `saveIcon`, `vorlaneSpells`, `mapLocationIds`, `glyphMetrics`,
`locationNames`); each table runs up to the next one, the last to the pack's
end. Texts, glyphs and locations are made up by small formulas; the items, the
growth and level tables, the EXP table and the spells are a small but
consistent game (every item kind, levels the spells unlock at). A check can
rebuild the same tables (`tables()`) and compare them with what the engine
reads.

Run as a script it prints the tables as JSON (`--json`) or writes the pack
(`--out FILE`).
"""
import argparse
import json
import struct
import sys

PACK_BYTES = 32772          # the engine's pack
DISC_BYTES = 16 * 2048      # what the disc range holds (16 sectors)
DIRECTORY_NAMES = ("reserved", "text", "glyphDescriptors", "itemBaseData", "statGrowth", "levelStats",
                   "levelExp", "saveIcon", "vorlaneSpells", "mapLocationIds", "glyphMetrics", "locationNames")
TEXT_TABLE_KEYS = (0, 4, 8, 12, 16)   # text-area byte of each table's offset
TEXT_END = 0xFF
ITEM_RECORD_BYTES = 32
GROWTH_CATEGORIES = 7
GROWTH_THRESHOLDS = 128
LEVEL_ROWS = 99
SPELL_COUNT = 20
SAVE_ICON_BYTES = 192
MAP_COUNT = 451             # map numbers 0 to 450
LOCATION_COUNT = 16         # locations 1 to 15 (15 is the one of a negative map)
LOCATION_TEXT_BASE = 127    # misc text of location n is n + 127
LEVEL_STATS_FIELDS = ("hp", "offense", "defense", "battleStat22", "inventoryCapacity", "battleMaxAtk",
                      "battleAtbRate", "battleAtbStep", "statusStep3C", "statusStep3E")
LEVEL_STATS_FORMAT = "<HHHBBiiiHH"
GLYPH_FIELDS = ("u", "v", "clut", "width", "height", "mode", "reserved")
GLYPH_FORMAT = "<BBHBBBB"
TEXT_COUNTS = {0: 3, 4: 119, 8: 255, 12: 60, 16: LOCATION_TEXT_BASE + LOCATION_COUNT + 4}


def game_text(table, index):
    """A short game text: letter codes below the two-byte codes (251-254) and the end mark."""
    length = 1 + (table + index) % 9
    return bytes((0x20 + (table * 31 + index * 7 + i * 13) % 200) for i in range(length))


# The player's default name (system text 30 of table 4): letters of the
# dialogue font ("Nyra" in its font codes), so a dialogue that inserts the
# name can draw it.
DEFAULT_NAME_TABLE, DEFAULT_NAME_INDEX = 4, 30
DEFAULT_NAME = bytes([29, 72, 65, 48])


# ---- The save and load screens' system texts -----------------------------------
#
# Game letters (message.py's font codes). A text with a new line carries the
# stretch escape NEW_LINE_STRETCH there: a mod that answers that stretch with
# the new-line letter splits the box's line at it; without one it is a break
# no one asks for and the text stays on one line.
NEW_LINE_STRETCH = 1
NEW_LINE = object()
SAVE_TEXTS = {
    11: ("Day",),
    20: ("Card 1",),
    21: ("Card 2",),
    60: ("Could not format.",),
    61: ("Could not save", NEW_LINE, "the game."),
    62: ("Could not load.",),
    63: ("Check the card.",),
    64: ("Formatting...",),
    65: ("Empty",),
    66: ("has no saves.",),
    67: ("is full.",),
    68: ("Overwrite this save?",),
    69: ("Saving...",),
    70: ("Loading...",),
    71: ("Card 1",),
    72: ("Card 2",),
    73: ("is not formatted.",),
    74: ("Format it?",),
    75: ("was not formatted.",),
    76: ("Checking the card...",),
    77: ("Please wait.",),
    78: ("Insert a card.",),
    79: ("Choose a card.",),
    80: ("Do not remove the card.",),
    81: ("Please wait.",),
    82: ("Formatted.",),
    83: ("Saved.",),
    84: ("Loaded.",),
    85: ("This save", NEW_LINE, "cannot be loaded."),
    86: ("It is damaged.",),
    87: ("Choose an EX save.",),
    88: ("Save to start",),
    89: ("an EX game.",),
    90: ("Slot",),
    91: ("Choose a save.",),
    92: ("Choose a slot.",),
    93: ("Card",),
    94: ("Slot",),
    95: ("Save",),
    96: ("EX save",),
    108: ("Yes",),
    109: ("No",),
    118: ("Not usable",),
}
SAVE_TEXT_TABLE = 4


def save_text(index):
    """System text `index` of the save screens as game text (without its end mark)."""
    import message  # the message writer's font codes, beside this module
    out = bytearray()
    for part in SAVE_TEXTS[index]:
        out += message.stretch(NEW_LINE_STRETCH).data if part is NEW_LINE else message.letter_codes(part)
    return bytes(out)


def text_entry(table, index):
    if (table, index) == (DEFAULT_NAME_TABLE, DEFAULT_NAME_INDEX):
        return DEFAULT_NAME
    if table == SAVE_TEXT_TABLE and index in SAVE_TEXTS:
        return save_text(index)
    return game_text(table, index)


def location_name(n):
    """Location 0 has an empty name; the others a few letters."""
    return b"" if n == 0 else b"Loc%02d" % n


# ---- Items -------------------------------------------------------------------
#
# A 32-byte item record: iconId, tailCapacity, two reserved bytes, itemId,
# flags, kind, three base stats (the third is a weapon's or an ammunition
# record's capacity), ammo (u16, loaded rounds or a count), reserveAmmo (u16),
# three s16 bonus stats, tailCount and eleven modification bytes (low five
# bits the effect kind, bits 5-7 a level). The record of item id n is record
# n - 1 of the table.
ITEM_COUNT = 255
ITEM_RECORD_FORMAT = "<BB2sBBB3BHH3hB11s"
FIELD_USE, BATTLE_USE, CUSTOM_NAME, NO_STORAGE, LOCKED, STEALABLE = 0x01, 0x02, 0x10, 0x20, 0x40, 0x80
SPELL_BASE_ITEM = 236       # spell n has the base record of item 236 + n
AMMO_RECORD_BASE_ITEM = 40  # the first item of kind 19: loose ammunition of category 0


def item(icon, kind, flags=0, stats=(0, 0, 0), ammo=0, reserve=0, bonus=(0, 0, 0), tail=(), slots=None):
    """One base item's fields; `slots` is the modification capacity (the tail's length when not given)."""
    return dict(icon=icon, kind=kind, flags=flags, stats=stats, ammo=ammo, reserve=reserve, bonus=bonus,
                tail=tuple(tail), slots=len(tail) if slots is None else slots)


def level_mod(effect, level):
    """A modification code: effect kind in the low five bits, the level above."""
    return (level << 5) | effect


# The battle room's weapon (item id, base stats: attack, reach stat, magazine;
# modification codes).
TEST_WEAPON_ITEM = 34
TEST_WEAPON_STATS = (60, 30, 15)
TEST_WEAPON_TAIL = (2, 15)

ITEMS = {
    # Firearms, kinds 1 to 7 (ammunition category 0 for kinds 1-5, 1 for 6, 2 for 7);
    # stat 3 is the magazine, `ammo` the rounds loaded.
    1: item(1, 1, STEALABLE, (24, 30, 15), ammo=15, tail=(1,), slots=3),
    2: item(2, 2, 0, (40, 22, 8), ammo=8, slots=4),
    3: item(3, 3, 0, (18, 45, 30), ammo=30, tail=(2, level_mod(3, 1)), slots=5),
    4: item(4, 4, 0, (70, 15, 6), ammo=6, reserve=6, slots=2),
    5: item(5, 5, 0, (32, 36, 20), ammo=20, slots=4),
    6: item(6, 6, 0, (95, 10, 4), ammo=4, slots=6),
    7: item(7, 7, 0, (12, 60, 100), ammo=100, tail=(4, 5, level_mod(6, 2)), slots=10),
    # The battle room's weapon: a firearm with rounds loaded that fires three
    # shots a command (code 2) and may strike first (code 15); of kind 7, so
    # that the inventory command 1120 equips it (the bag's first kind-7 item).
    TEST_WEAPON_ITEM: item(34, 7, 0, TEST_WEAPON_STATS, ammo=15, tail=TEST_WEAPON_TAIL, slots=3),
    # A melee weapon: equipped as a weapon, no ammunition.
    8: item(8, 8, STEALABLE, (20, 50, 0), slots=2),
    # Armour, kind 9: the first bag modification (effect 8, 9, 10) adds 1, 2 or 4 bag slots;
    # effect 14 lowers the spells' energy cost.
    9: item(9, 9, 0, (40, 30, 84), slots=2),
    10: item(10, 9, 0, (55, 35, 85), tail=(8,), slots=3),
    11: item(11, 9, 0, (70, 45, 120), tail=(1, level_mod(9, 2)), slots=4),
    12: item(12, 9, 0, (90, 60, 208), tail=(10, 8, 11), slots=6),
    13: item(13, 9, 0, (120, 80, 250), bonus=(0, 0, 750), tail=(14, level_mod(5, 3), 13), slots=8),
    # Usable items, kind 10: byte 14 (the low byte of bonus stat 1) is the use effect.
    14: item(14, 10, FIELD_USE | BATTLE_USE | STEALABLE, bonus=(1, 0, 0)),
    15: item(15, 10, FIELD_USE | BATTLE_USE | STEALABLE, bonus=(2, 0, 0)),
    16: item(16, 10, FIELD_USE | BATTLE_USE, bonus=(3, 0, 0)),
    17: item(17, 10, FIELD_USE | BATTLE_USE | STEALABLE, bonus=(4, 0, 0)),
    18: item(18, 10, BATTLE_USE, bonus=(5, 0, 0)),
    19: item(19, 10, BATTLE_USE | STEALABLE, bonus=(6, 0, 0)),
    20: item(20, 10, FIELD_USE, bonus=(7, 0, 0)),
    21: item(21, 10, FIELD_USE | BATTLE_USE, bonus=(8, 0, 0)),
    # Key items, kind 11: never added to the bag; kept out of storage and never discarded.
    22: item(22, 11, NO_STORAGE | LOCKED),
    23: item(23, 11, NO_STORAGE | LOCKED),
    24: item(24, 11, LOCKED),
    25: item(25, 11, NO_STORAGE | LOCKED),
    # Tools and other items held as base codes, kinds 12 to 15.
    26: item(26, 12, LOCKED),
    27: item(27, 13, LOCKED | NO_STORAGE),
    28: item(28, 14, 0),
    29: item(29, 15, STEALABLE),
    # Ammunition items, kinds 16 to 18: merged into the loose ammunition of
    # category kind - 16 on arrival; `ammo` is the count.
    30: item(30, 16, STEALABLE, (0, 0, 0), ammo=30),
    31: item(31, 17, STEALABLE, ammo=8),
    32: item(32, 18, 0, ammo=50),
    33: item(33, 16, 0, ammo=90),
    # Loose-ammunition record items, kinds 19 to 21 (categories 0 to 2): the
    # first kind-19 id is the ammunition category base.
    40: item(40, 19, NO_STORAGE, (0, 0, 250), slots=0),
    41: item(41, 20, NO_STORAGE, (0, 0, 60), slots=0),
    42: item(42, 21, NO_STORAGE, (0, 0, 250), bonus=(0, 0, 750), slots=0),
    # A later copy of the category-0 record: the base is the first one.
    120: item(120, 19, NO_STORAGE, (0, 0, 99), slots=0),
}
# Spells: byte 14 is 1 for the powers that may be cast outside a battle.
FIELD_SPELLS = (0, 3, 8, 14)
for _s in range(20):
    ITEMS[SPELL_BASE_ITEM + _s] = item(200 + _s, 11, FIELD_USE | BATTLE_USE if _s in FIELD_SPELLS else BATTLE_USE,
                                       bonus=(1 if _s in FIELD_SPELLS else 0x100 + _s, 0, 0))


def item_record(item_id, fields):
    """The 32 bytes of base item `item_id`; ids without an item are kind 0 (nothing)."""
    if fields is None:
        return struct.pack(ITEM_RECORD_FORMAT, 0, 0, b"", item_id, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, b"")
    tail = fields["tail"]
    assert len(tail) <= fields["slots"] <= 10 and fields["kind"] <= 23
    return struct.pack(ITEM_RECORD_FORMAT, fields["icon"], fields["slots"], b"", item_id, fields["flags"],
                       fields["kind"], *fields["stats"], fields["ammo"], fields["reserve"], *fields["bonus"],
                       len(tail), bytes(tail))


# ---- Glyphs (sprites) ---------------------------------------------------------------
#
# {u, v, clut, width, height, mode, reserved} on texture page 7. Glyphs 0 to
# 95 follow a formula; the save screens' own sprites above them have sizes of
# their own (the rest a formula too). The screens also draw glyphs 76 (HP
# separator), 83 (level), 84 (HP) and 85 (time) from the formula's range.
GLYPH_COUNT = 151
SAVE_SPRITES = {
    # index: (u, v, width, height), 4-bit
    98: (0, 160, 16, 16),      # exit row
    104: (0, 208, 72, 2),      # separator under a port row
    0x82: (16, 160, 14, 12),   # a progress block still to move
    0x83: (32, 160, 14, 12),   # a kilobyte moved
    132: (48, 160, 16, 16),    # card 1
    133: (64, 160, 16, 16),    # card 2
    149: (80, 160, 8, 10),     # "E" of an EX-game save
    150: (88, 160, 8, 10),     # "X"
}


def glyph(i):
    if i in SAVE_SPRITES:
        u, v, width, height = SAVE_SPRITES[i]
        return (u, v, 0x7800 + i, width, height, 0, 0)
    return (i % 16 * 16, i // 16 * 16, 0x7800 + i, 8 + i % 8, 12 + i % 4, i % 3, 0)


# ---- Growth, levels, experience and spells ---------------------------------------
#
# Ten stat points a level-up and category: the thresholds rise by about nine
# points a level, a little faster for the later categories, so 1000 points
# (the maximum-level set-up) reach level 98 in every category. All strictly
# ascending, as the threshold search needs.


def growth_threshold(category, k):
    return 9 * k + (category + 1) * k * k // 1000


def level_row(n):
    """hp, offense, defense, battleStat22, inventoryCapacity, battleMaxAtk (maximum energy),
    battleAtbRate (energy recovery divisor), battleAtbStep (recovery step), statusStep3C, statusStep3E."""
    return (300 + 25 * n, 12 + 3 * n, 10 + 2 * n, 16 + n // 3, 12 + 38 * n // 98, 60 + 10 * n,
            256 + 4 * n, 40 - n // 5, 200 + 3 * n, 100 + 2 * n)


def level_exp(n):
    return 40 * n * n + 60 * n


def spell_unlock_level(s):
    """Spell s is learned on reaching level 1 + 5 s (1 to 96)."""
    return 1 + 5 * s


SPELL_COSTS = (10, 15, 20, 25, 30, 0, 0, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 0)


def tables():
    """Every table of the pack as plain Python values."""
    return {
        "texts": {k: [text_entry(k, i) for i in range(TEXT_COUNTS[k])] for k in TEXT_TABLE_KEYS},
        "glyphs": [glyph(i) for i in range(GLYPH_COUNT)],
        "glyphMetrics": bytes(((4 + i % 12) << 4) | (i % 4) for i in range(224)),
        "items": [item_record(i + 1, ITEMS.get(i + 1)) for i in range(ITEM_COUNT)],
        "statGrowth": [[growth_threshold(c, t) for t in range(GROWTH_THRESHOLDS)] for c in range(GROWTH_CATEGORIES)],
        "levelStats": [level_row(n) for n in range(LEVEL_ROWS)],
        "levelExp": [level_exp(n) for n in range(LEVEL_ROWS)],
        "spells": [(spell_unlock_level(s), SPELL_COSTS[s]) for s in range(SPELL_COUNT)],
        "saveIcon": bytes((i * 5 + 1) & 0xFF for i in range(SAVE_ICON_BYTES)),
        # Maps 1 to 15 have locations 1 to 15, map 16 none, then they repeat.
        "mapLocations": bytes(m % 17 if m % 17 < LOCATION_COUNT else 0 for m in range(MAP_COUNT)),
        "locationNames": [location_name(n) for n in range(LOCATION_COUNT)],
    }


def text_area(texts):
    """Five offsets, then each table: u16 count, s16 offsets from the table's start, the texts."""
    area = bytearray(4 * len(TEXT_TABLE_KEYS))
    for k in TEXT_TABLE_KEYS:
        entries = texts[k]
        start = len(area)
        struct.pack_into("<i", area, k, start)
        head = 2 + 2 * len(entries)
        body = bytearray()
        offsets = []
        for text in entries:
            offsets.append(head + len(body))
            body += text + bytes([TEXT_END])
        area += struct.pack("<H", len(entries)) + b"".join(struct.pack("<h", o) for o in offsets) + body
        assert head + len(body) < 0x8000, "text table %d is too large for s16 offsets" % k
    return bytes(area)


def table_bytes(t):
    """The twelve tables' bytes in directory order (the last without its padding)."""
    return [
        b"",
        text_area(t["texts"]),
        b"".join(struct.pack(GLYPH_FORMAT, *g) for g in t["glyphs"]),
        b"".join(t["items"]),
        b"".join(struct.pack("<%di" % GROWTH_THRESHOLDS, *c) for c in t["statGrowth"]),
        b"".join(struct.pack(LEVEL_STATS_FORMAT, *row) for row in t["levelStats"]),
        struct.pack("<%di" % len(t["levelExp"]), *t["levelExp"]),
        t["saveIcon"],
        b"".join(struct.pack("<HH", *s) for s in t["spells"]),
        t["mapLocations"],
        t["glyphMetrics"],
        b"\0".join(t["locationNames"]) + b"\0",
    ]


def pack(t=None, size=DISC_BYTES):
    """The pack: directory, then the tables in directory order, zeros to `size`."""
    parts = table_bytes(t or tables())
    directory = bytearray(4 * len(parts))
    body = bytearray()
    for i, data in enumerate(parts):
        struct.pack_into("<i", directory, 4 * i, len(directory) + len(body))
        body += data
    data = bytes(directory + body)
    assert len(data) <= size <= PACK_BYTES, "the resident pack holds %d bytes, more than %d" % (len(data), size)
    return data + bytes(size - len(data))


def as_json(t=None):
    """The tables as JSON-friendly values (byte strings as lists of numbers)."""
    t = t or tables()
    return {
        "texts": {str(k): [list(s) for s in v] for k, v in t["texts"].items()},
        "glyphs": [dict(zip(GLYPH_FIELDS, g)) for g in t["glyphs"]],
        "glyphMetrics": list(t["glyphMetrics"]),
        "items": [list(r) for r in t["items"]],
        "statGrowth": t["statGrowth"],
        "levelStats": [dict(zip(LEVEL_STATS_FIELDS, row)) for row in t["levelStats"]],
        "levelExp": t["levelExp"],
        "spells": [{"unlockKey": k, "cost": c} for k, c in t["spells"]],
        "saveIcon": list(t["saveIcon"]),
        "mapLocations": list(t["mapLocations"]),
        "locationNames": [list(n) for n in t["locationNames"]],
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="write the pack to this file")
    parser.add_argument("--json", action="store_true", help="print the tables as JSON")
    args = parser.parse_args(argv)
    if args.out:
        with open(args.out, "wb") as fh:
            fh.write(pack())
    if args.json:
        json.dump(as_json(), sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
