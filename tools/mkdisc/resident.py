"""The resident data pack of the demo disc, written from Python tables.

The pack starts with a directory of twelve s32 byte offsets (`reserved`,
`text`, `glyphDescriptors`, `itemBaseData`, `statGrowth`, `levelStats`,
`levelExp`, `saveIcon`, `vorlaneSpells`, `mapLocationIds`, `glyphMetrics`,
`locationNames`); each table runs up to the next one, the last to the pack's
end. The contents are made up by small formulas, so a check can rebuild the
same tables (`tables()`) and compare them with what the engine reads.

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
TEXT_COUNTS = {0: 3, 4: 40, 8: 255, 12: 60, 16: LOCATION_TEXT_BASE + LOCATION_COUNT + 4}


def game_text(table, index):
    """A short game text: letter codes below the two-byte codes (251-254) and the end mark."""
    length = 1 + (table + index) % 9
    return bytes((0x20 + (table * 31 + index * 7 + i * 13) % 200) for i in range(length))


def location_name(n):
    """Location 0 has an empty name; the others a few letters."""
    return b"" if n == 0 else b"Loc%02d" % n


def tables():
    """Every table of the pack as plain Python values."""
    return {
        "texts": {k: [game_text(k, i) for i in range(TEXT_COUNTS[k])] for k in TEXT_TABLE_KEYS},
        "glyphs": [(i % 16 * 16, i // 16 * 16, 0x7800 + i, 8 + i % 8, 12 + i % 4, i % 3, 0) for i in range(96)],
        "glyphMetrics": bytes(((4 + i % 12) << 4) | (i % 4) for i in range(224)),
        "items": [bytes((i * 11 + j * 3) & 0xFF for j in range(ITEM_RECORD_BYTES)) for i in range(255)],
        "statGrowth": [[c * 1000 + t * 37 - 500 for t in range(GROWTH_THRESHOLDS)] for c in range(GROWTH_CATEGORIES)],
        "levelStats": [(100 + 5 * n, 10 + n, 8 + n, n % 7, 20 + n // 10, 1000 * n - 7, 64 + n, -n, 3 * n, 4 * n)
                       for n in range(LEVEL_ROWS)],
        "levelExp": [n * n * 25 for n in range(LEVEL_ROWS)],
        "spells": [(0x100 + 3 * s, 5 + s) for s in range(SPELL_COUNT)],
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
