#!/usr/bin/env python3
"""Map numbers of scene codes, worked out apart from the game's code.

A scene code holds six characters of a 32-letter alphabet, five bits each, the
first at bit 27 and the last at bit 2. The characters are upper-cased and the
map number is the decimal reading of the third to fifth characters (a letter
there reads as its character value less 48, as the game does).

Usage: scene_code_model.py CODE...  (each code in hex); prints one map number
a line, in the order given.
"""
import sys

ALPHABET = "0123456789abcdefghiklmnoprstuvwy"


def characters(code):
    return "".join(ALPHABET[(code >> (27 - 5 * i)) & 31] for i in range(6)).upper()


def map_number(code):
    c = characters(code)
    return 100 * (ord(c[2]) - 48) + 10 * (ord(c[3]) - 48) + (ord(c[4]) - 48)


def main(args):
    if not args:
        print("usage: scene_code_model.py CODE...", file=sys.stderr)
        return 2
    for a in args:
        print(map_number(int(a, 16) & 0xFFFFFFFF))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
