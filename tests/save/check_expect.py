#!/usr/bin/env python3
"""Compares a saved-game block, as tools/check_save.py reads it, with what a
test expects of it; prints every difference and exits 1 when there is one.

    check_expect.py BLOCK [--expect JSON_FILE] [--state STATE_FILE --vblank N]
                          [--title SLOT_LETTER] [--ex] [--header-built] [--icon]

  --expect FILE     a JSON object whose every key must be in check_save.py's
                    output with the same value (objects compared key by key,
                    so a test names only what it set)
  --state FILE      the headless program's standard output; the state line
                    whose "vblanks" is N gives the play times, the scene code,
                    the field flags and the script variables the block holds
  --title LETTER    the title must be the one made from the block's own
                    play seconds, story variable 74 and scene code for the
                    slot of that letter, with the demo pack's location names
                    (--ex: the EX format with location 15)
  --header-built    the record's story day and map number must be those of
                    the tail's story variable 74 and scene code
  --icon            the palette and icon must be the demo pack's save icon
  --new-game-name   the player's name window must hold the demo pack's
                    default name (system text 30), ended by its 0xFF

Exit status: 0 all as expected; 1 a difference (each printed); 2 the block
was refused by check_save.py or a file could not be read.
"""

import argparse
import functools
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "mkdisc"))

import resident  # noqa: E402  (the demo pack's tables)

TITLE_BYTES = 64
BASE32 = "0123456789abcdefghiklmnoprstuvwy"
SHIFTS = (27, 22, 17, 12, 7, 2)
FORMAT_LONG = "ＶＮ−%d／%d：%d：%d／ＤＡＹ%D　%s".encode("shift_jis")
FORMAT_SHORT = "ＶＮ−%d／%d：%d：%d／%s".encode("shift_jis")


@functools.lru_cache(maxsize=None)
def pack_tables():
    return resident.tables()


def story_day(v):
    for day, limit in enumerate((128, 312, 432, 536, 723), start=1):
        if v < limit:
            return day
    return 6


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def s16(v):
    v &= 0xFFFF
    return v - (1 << 16) if v & 0x8000 else v


def map_number(scene_code):
    chars = [BASE32[(scene_code >> s) & 31].upper() for s in SHIFTS]
    return 100 * (ord(chars[2]) - 48) + 10 * (ord(chars[3]) - 48) + (ord(chars[4]) - 48)


def location_name(map_no):
    t = pack_tables()
    if map_no < 0:
        location = resident.LOCATION_COUNT - 1
    elif map_no < len(t["mapLocations"]):
        location = t["mapLocations"][map_no]
    else:
        location = 0
    return None if location <= 0 else t["locationNames"][location]


def cdiv(a, b):
    """C division: truncates toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def cmod(a, b):
    return a - b * cdiv(a, b)


def two_digits(v):
    return bytes((0x82, (0x4F + cmod(cdiv(v, 10), 10)) & 0xFF, 0x82, (0x4F + cmod(v, 10)) & 0xFF))


def expand(fmt, args):
    out = bytearray()
    i = 0
    slot = iter(args)
    while i < len(fmt):
        c = fmt[i]
        if c == 0x25 and i + 1 < len(fmt):
            d = fmt[i + 1]
            if d == ord("d"):
                out += two_digits(next(slot))
            elif d == ord("D"):
                out += bytes((0x82, (0x4F + cmod(next(slot), 10)) & 0xFF))
            elif d == ord("s"):
                text = next(slot)
                out += text or b""
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def cut(title):
    """At most 64 bytes of whole characters (a Shift-JIS lead byte takes the next one with it)."""
    out = bytearray()
    i = 0
    while i < len(title):
        width = 2 if (0x81 <= title[i] <= 0x9F or 0xE0 <= title[i] <= 0xFC) and i + 1 < len(title) else 1
        if len(out) + width > TITLE_BYTES:
            break
        out += title[i:i + width]
        i += width
    return bytes(out)


def expected_title(slot_letter, seconds, variable74, scene_code, ex):
    chapter = ord(slot_letter) - 64
    hours = cdiv(seconds, 3600)
    minutes = cdiv(seconds, 60) - hours * 60
    secs = cmod(seconds, 60)
    if ex:
        return cut(expand(FORMAT_SHORT, (chapter, hours, minutes, secs, location_name(-1))))
    day = story_day(variable74)
    return cut(expand(FORMAT_LONG, (chapter, hours, minutes, secs, day,
                                    location_name(s16(map_number(scene_code))))))


def subset(expected, actual, path, problems):
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            problems.append("%s: expected an object, found %r" % (path, actual))
            return
        for key, value in expected.items():
            if key not in actual:
                problems.append("%s.%s: missing" % (path, key))
            else:
                subset(value, actual[key], "%s.%s" % (path, key), problems)
    elif expected != actual:
        problems.append("%s: expected %r, found %r" % (path, expected, actual))


def state_line(path, vblank):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            state = json.loads(line)
            if state.get("vblanks") == vblank:
                return state
    return None


def main(argv):
    # The titles in the messages are Japanese text whatever the locale says.
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    p = argparse.ArgumentParser()
    p.add_argument("block")
    p.add_argument("--expect")
    p.add_argument("--state")
    p.add_argument("--vblank", type=int)
    p.add_argument("--title")
    p.add_argument("--ex", action="store_true")
    p.add_argument("--header-built", action="store_true")
    p.add_argument("--icon", action="store_true")
    p.add_argument("--new-game-name", action="store_true")
    a = p.parse_args(argv[1:])

    checker = os.path.join(TOP, "tools", "check_save.py")
    run = subprocess.run([sys.executable, checker, a.block], capture_output=True, text=True)
    if run.returncode != 0:
        print("check_save.py refused the block (exit %d): %s%s" % (run.returncode, run.stdout, run.stderr))
        return 2
    block = json.loads(run.stdout)
    record, tail = block["record"], block["tail"]
    problems = []

    if a.expect:
        with open(a.expect, encoding="utf-8") as f:
            subset(json.load(f), block, "block", problems)

    if a.state:
        state = state_line(a.state, a.vblank)
        if state is None:
            print("no state line at vblank %s in %s" % (a.vblank, a.state))
            return 2
        timers = state["timers"]
        # Unsigned division of the timer's value, as the header build does.
        want = {
            "record.playTimeMinutes": s32((timers[2]["current"] & 0xFFFFFFFF) // 60),
            "record.gameTimeMinutes": s32((timers[0]["current"] & 0xFFFFFFFF) // 60),
            "tail.sceneCode": state["scene"] & 0xFFFFFFFF,
            "tail.fieldFlags": state["flags"],
            "tail.moveLock": state["move_lock"] & 0xFFFFFFFF,
        }
        got = {
            "record.playTimeMinutes": record["playTimeMinutes"],
            "record.gameTimeMinutes": record["gameTimeMinutes"],
            "tail.sceneCode": tail["sceneCode"],
            "tail.fieldFlags": tail["fieldFlags"],
            "tail.moveLock": tail["moveLock"],
        }
        for key in want:
            if want[key] != got[key]:
                problems.append("%s: the state line says %r, the block holds %r" % (key, want[key], got[key]))
        if state["script_variables"] != tail["scriptVariables"]:
            diff = [i for i, (x, y) in enumerate(zip(state["script_variables"], tail["scriptVariables"])) if x != y]
            problems.append("tail.scriptVariables differ from the state line at %s" % diff[:20])

    if a.title:
        want = expected_title(a.title, record["playTimeMinutes"], tail["scriptVariables"][74],
                              tail["sceneCode"], a.ex)
        if want.hex() != block["header"]["titleHex"]:
            problems.append("header.title: expected %s (%s), found %s (%s)" % (
                want.hex(), want.decode("shift_jis", "replace"), block["header"]["titleHex"],
                block["header"]["title"]))

    if a.header_built:
        day = story_day(tail["scriptVariables"][74])
        map_no = s16(map_number(tail["sceneCode"]))
        if record["playTimeClass"] != day:
            problems.append("record.playTimeClass: expected %d, found %d" % (day, record["playTimeClass"]))
        if record["currentMapNumber"] != map_no:
            problems.append("record.currentMapNumber: expected %d, found %d" % (map_no, record["currentMapNumber"]))

    if a.icon:
        icon = pack_tables()["saveIcon"]
        palette = [icon[20 + 2 * i] | icon[21 + 2 * i] << 8 for i in range(16)]
        if block["header"]["palette"] != palette:
            problems.append("header.palette: expected %s, found %s" % (palette, block["header"]["palette"]))
        if block["header"]["iconHex"] != icon[64:192].hex():
            problems.append("header.iconHex: expected %s, found %s" % (icon[64:192].hex(), block["header"]["iconHex"]))

    if a.new_game_name:
        name = list(pack_tables()["texts"][4][30])[:12]
        if record["ilkaName"] != name or not record["ilkaNameTerminated"]:
            problems.append("record.ilkaName: expected %s ended by 0xFF, found %s (ended: %s)" % (
                name, record["ilkaName"], record["ilkaNameTerminated"]))

    for problem in problems:
        print(problem)
    if not problems:
        print("ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
