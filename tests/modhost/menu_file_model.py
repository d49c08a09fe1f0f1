#!/usr/bin/env python3
"""An independent model of the settings file vn_mods.ini: what the saved
table holds after loading a file, and the exact bytes a save then writes when
no row changes anything.

The grammar, as the program must read it:
  - the file is split at line feeds; a last line without one still counts;
  - only the first 255 bytes of a line are looked at (the rest is carried);
  - a line whose first byte is "#" is a comment, whole; a line with no "="
    in the bytes looked at is skipped;
  - otherwise the key is everything before the last "=" of those bytes, up
    to its first NUL, cut to 191 bytes; the value is the decimal number at
    the start of the text after that "=": leading blanks (space, tab, VT,
    FF, CR) and one sign may come first, the first other byte ends it, no
    digits give 0, and a number past the 32-bit range stops at its limit;
  - the table takes 1024 entries; setting lines after that are not read;
  - a UTF-8 byte-order mark at the start is no part of the first line, and a
    first line that is the header (with or without a carriage return) is the
    header, not a comment.
A save with no value changed keeps the file: the mark when there was one,
the header (as the file had it, else "# Mods panel settings
(page/label=value)"), then every other line of the file as it was, in its
place, each ending in one line feed.

It generates random files and writes, per file, three blobs:
  case <n>
  in <length>\\n<the file's bytes>\\n
  table <length>\\n<per entry: key, NUL, value in decimal, line feed>\\n
  saved <length>\\n<the bytes the save writes>\\n

Usage: menu_file_model.py --seed S --count N --out FILE
"""

import argparse
import random
import re

LOOKED_AT = 255
KEY_BYTES = 191
TABLE = 1024
HEADER = b"# Mods panel settings (page/label=value)"
MARK = b"\xef\xbb\xbf"
INT_MIN, INT_MAX = -(2 ** 31), 2 ** 31 - 1
NUMBER = re.compile(rb"[ \t\v\f\r]*([+-]?)([0-9]*)")


def read_value(text):
    sign, digits = NUMBER.match(text).groups()
    if not digits:
        return 0
    value = int(digits) * (-1 if sign == b"-" else 1)
    return max(INT_MIN, min(INT_MAX, value))


def load(data):
    """The table (key, value) of a file's bytes, and the bytes a save with no
    value changed writes."""
    mark = data.startswith(MARK)
    if mark:
        data = data[len(MARK):]
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()  # the split after a final line feed, not a line
    header = HEADER
    if lines and lines[0] in (HEADER, HEADER + b"\r"):
        header = lines.pop(0)
    table = []
    for line in lines:
        seen = line[:LOOKED_AT]
        if seen.startswith(b"#") or b"=" not in seen or len(table) == TABLE:
            continue
        cut = seen.rindex(b"=")
        key = seen[:cut].split(b"\0", 1)[0][:KEY_BYTES]
        table.append((key, read_value(seen[cut + 1:])))
    saved = (MARK if mark else b"") + b"".join(line + b"\n" for line in [header] + lines)
    return table, saved


def dump(table):
    return b"".join(key + b"\0" + str(value).encode() + b"\n" for key, value in table)


# ---- Random files -------------------------------------------------------

PAGES = [b"Manage mods", b"Cheats", b"Quick save", b"DU Devidizadido/Movement", b"Economy/Payouts"]
LABELS = [b"All mods", b"God mode", b"Slot", b"Always run", b"Run speed", b"Junk rate"]


def some_bytes(rng, n, alphabet=None):
    if alphabet is None:
        return bytes(rng.choice([rng.randrange(32, 127), rng.randrange(128, 256), 0, 9, 13])
                     for _ in range(n))
    return bytes(rng.choice(alphabet) for _ in range(n))


def key(rng, keys):
    if keys and rng.random() < 0.3:
        return rng.choice(keys)  # repeated
    k = rng.choice(PAGES) + b"/" + rng.choice(LABELS)
    roll = rng.random()
    if roll < 0.1:
        k += b" "  # a blank before "="
    elif roll < 0.15:
        k += b"=" + rng.choice(LABELS)  # several "="
    elif roll < 0.2:
        k += some_bytes(rng, rng.randrange(1, 8))  # NUL, CR, non-UTF-8
    elif roll < 0.25:
        k += b"x" * rng.randrange(150, 260)  # past 191 bytes, or 255
    keys.append(k)
    return k


def value_text(rng):
    roll = rng.random()
    if roll < 0.5:
        return str(rng.randrange(-20, 100)).encode()
    choices = [b"", b"+7", b"-0", b"  -12", b"\t3", b"\r4", b"\v\f5", b"12abc", b"- 5", b"+-3", b"--1",
               b"abc", b"0x10", b"007", b"2147483647", b"2147483648", b"-2147483648", b"-2147483649",
               b"99999999999999999999999", b"1 2", b"5\0" + b"9", b"\x80\xff1", b"3=4"]
    return rng.choice(choices)


def line(rng, keys):
    roll = rng.random()
    if roll < 0.6:
        return key(rng, keys) + b"=" + value_text(rng)
    if roll < 0.65:
        return b""
    if roll < 0.7:
        return b"# " + some_bytes(rng, rng.randrange(0, 40))
    if roll < 0.74:
        # A comment longer than the bytes looked at, with a setting's look
        # past them.
        return b"#" + b"c" * rng.randrange(250, 300) + b"Cheats/God mode=1"
    if roll < 0.78:
        return some_bytes(rng, rng.randrange(1, 60), b"abc /\t\r\x00\x90")  # no "="
    if roll < 0.84:
        # A long line: its "=" before, at or after byte 255, digits across it.
        head = b"k" * rng.randrange(200, 300)
        return head[:rng.randrange(0, len(head))] + b"=" + head + b"=" + b"7" * rng.randrange(1, 20)
    if roll < 0.87:
        return b"=" + value_text(rng)
    if roll < 0.9:
        return b"\0" + key(rng, keys) + b"=1"
    if roll < 0.93:
        return b" #" + key(rng, keys) + b"=2"  # not a comment: "#" is not first
    return some_bytes(rng, rng.randrange(1, 80)) + b"=" + some_bytes(rng, rng.randrange(0, 10))


def random_file(rng):
    keys = []
    roll = rng.random()
    if roll < 0.03:
        count = 0
    elif roll < 0.04:
        count = rng.randrange(1020, 1200)  # past the table's size
    else:
        count = rng.randrange(1, 40)
    lines = [line(rng, keys) for _ in range(count)]
    end = b"\r\n" if rng.random() < 0.15 else b"\n"
    if lines and rng.random() < 0.1:
        lines[0] = HEADER  # as this program writes it
    data = end.join(lines)
    if lines and rng.random() < 0.8:
        data += end  # else: no final line feed
    if rng.random() < 0.05:
        data = MARK + data  # put there by an editor
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        data = b"#" + data  # UTF-16 text is no settings file
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "wb") as out:
        for n in range(args.count):
            data = random_file(rng)
            table, saved = load(data)
            out.write(b"case %d\n" % n)
            for name, blob in ((b"in", data), (b"table", dump(table)), (b"saved", saved)):
                out.write(name + b" %d\n" % len(blob) + blob + b"\n")


if __name__ == "__main__":
    main()
