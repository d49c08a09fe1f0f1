#!/usr/bin/env python3
"""Writes the travel map's destination defaults and next-scene rules as C++.

Usage: gen_travel_map_tables.py INPUT OUTPUT

INPUT (tools/data/travel_map_tables.txt) holds two sections, described in the
file itself: [destinations], ten lines in destination order, and [exits], the
rules that pick the next scene code, first match first. A story list (a,b)
becomes one rule per value. Every number is checked against the field it
fills, so a typing slip fails the build with the file and line rather than
wrapping silently. The build runs this at build time.
"""
import sys

DESTINATIONS = 10
PATHS = 80


def fail(path, at, message):
    raise SystemExit("%s:%d: %s" % (path, at, message))


def number(path, at, text, low, high, what):
    try:
        value = int(text, 0)
    except ValueError:
        fail(path, at, "%s is not a number: %r" % (what, text))
    if not low <= value <= high:
        fail(path, at, "%s %d outside %d..%d" % (what, value, low, high))
    return value


def numbers(path, at, text, count, low, high, what):
    cells = text.split(",")
    if len(cells) != count:
        fail(path, at, "%s needs %d values: %r" % (what, count, text))
    return [number(path, at, c, low, high, what) for c in cells]


def read_sections(path):
    sections = {}
    current = None
    with open(path, encoding="utf-8") as fh:
        for at, line in enumerate(fh, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            if text.startswith("[") and text.endswith("]"):
                current = text[1:-1]
                if current in sections:
                    fail(path, at, "section [%s] twice" % current)
                sections[current] = []
                continue
            if current is None:
                fail(path, at, "a line before any section")
            sections[current].append((at, text.split()))
    for name in ("destinations", "exits"):
        if name not in sections:
            raise SystemExit("%s: no [%s] section" % (path, name))
    return sections


S16 = (-32768, 32767)
S32 = (-2**31, 2**31 - 1)


def destinations(path, lines):
    rows = []
    for at, cells in lines:
        if len(cells) != 15:
            fail(path, at, "%d cells, 15 expected" % len(cells))
        if number(path, at, cells[0], 0, DESTINATIONS - 1, "destination") != len(rows):
            fail(path, at, "destination %s out of order (%d expected)" % (cells[0], len(rows)))
        row = {
            # Paths outside the path table would be sampled from no path.
            "motion": numbers(path, at, cells[1], 4, 0, PATHS - 1, "path"),
            "frames": number(path, at, cells[2], 1, S32[1], "approach length"),
            "kinds": numbers(path, at, cells[3], 3, 0, 84, "model kind"),
            "rotation": number(path, at, cells[4], 0, 4095, "rotation"),
            "near": number(path, at, cells[5], 0, S16[1], "near depth"),
            "far": number(path, at, cells[6], 0, S16[1], "far depth"),
            "left": number(path, at, cells[7], 0, 255, "left link"),
            "right": number(path, at, cells[8], 0, 255, "right link"),
            "bit": number(path, at, cells[9], 0, 31, "enable bit"),
            "page": number(path, at, cells[10], 0, 255, "caption page"),
            "fade": number(path, at, cells[11], *S16, "reflection frame"),
            "value10": number(path, at, cells[12], *S32, "value10"),
            "value28": number(path, at, cells[13], *S32, "value28"),
            "value2c": number(path, at, cells[14], *S32, "value2c"),
        }
        rows.append(row)
    if len(rows) != DESTINATIONS:
        raise SystemExit("%s: %d destinations, %d expected" % (path, len(rows), DESTINATIONS))
    return rows


def exits(path, lines):
    rules = []
    for at, cells in lines:
        if len(cells) != 5:
            fail(path, at, "%d cells, 5 expected" % len(cells))
        exit_text, story_text, night_text, code_text, music_text = cells
        exit_value = -1 if exit_text == "any" else number(path, at, exit_text, 0, DESTINATIONS - 1, "exit")
        if story_text == "any":
            stories = [(S32[0], S32[1])]
        elif "," in story_text:
            stories = [(v, v) for v in (number(path, at, c, *S32, "story") for c in story_text.split(","))]
        elif ".." in story_text:
            low_text, high_text = story_text.split("..", 1)
            low = S32[0] if low_text == "" else number(path, at, low_text, *S32, "story")
            high = number(path, at, high_text, *S32, "story")
            if low > high:
                fail(path, at, "empty story range %r" % story_text)
            stories = [(low, high)]
        else:
            v = number(path, at, story_text, *S32, "story")
            stories = [(v, v)]
        night = -1 if night_text == "any" else number(path, at, night_text, 0, 1, "night")
        if not code_text.lower().startswith("0x"):
            fail(path, at, "scene code not in hex: %r" % code_text)
        code = number(path, at, code_text, 0, 2**32 - 1, "scene code")
        if music_text not in ("stops", "plays"):
            fail(path, at, "music must be stops or plays: %r" % music_text)
        for low, high in stories:
            rules.append((exit_value, low, high, night, code, 1 if music_text == "plays" else 0))
    if not rules:
        raise SystemExit("%s: no exit rules" % path)
    return rules


def s32(v):
    return "INT32_MIN" if v == S32[0] else str(v)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: gen_travel_map_tables.py INPUT OUTPUT")
    source, out = sys.argv[1], sys.argv[2]
    sections = read_sections(source)
    rows = destinations(source, sections["destinations"])
    rules = exits(source, sections["exits"])
    lines = [
        "// Generated by tools/gen_travel_map_tables.py from tools/data/travel_map_tables.txt.",
        "#include <cstdint>",
        "",
        '#include "fx_common/fx_scene_tables.h"',
        "",
        "const FxCommonDestinationDefault kFxCommonDestinationDefaults[kFxCommonDestinationCount] = {",
    ]
    for r in rows:
        lines.append(
            "    {.motionIndices = {%s}, .frames = %d, .subtype = %d, .type = %d, .variant = %d, .rotation = %d,"
            % (", ".join(map(str, r["motion"])), r["frames"], *r["kinds"], r["rotation"]))
        lines.append(
            "     .nearDepth = %d, .farDepth = %d, .left = %d, .right = %d, .enableBit = %d, .page = %d,"
            % (r["near"], r["far"], r["left"], r["right"], r["bit"], r["page"]))
        lines.append("     .reflectionFrame = %d, .value10 = %d, .value28 = %d, .value2c = %d},"
                     % (r["fade"], r["value10"], r["value28"], r["value2c"]))
    lines.append("};")
    lines.append("")
    lines.append("const FxCommonExitRule kFxCommonExitRules[] = {")
    for exit_value, low, high, night, code, plays in rules:
        lines.append("    {%d, %s, %s, %d, 0x%08Xu, %d}," % (exit_value, s32(low), s32(high), night, code, plays))
    lines.append("};")
    lines.append("const int kFxCommonExitRuleCount = %d;" % len(rules))
    with open(out, "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
