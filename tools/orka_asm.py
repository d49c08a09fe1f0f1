#!/usr/bin/env python3
"""Assembles sequence byte code from a small text form.

Usage: orka_asm.py [-e TEXT | FILE | -]    prints the bytes as hex, one line

Tokens are separated by white space; ";" starts a comment.
  c/0 c#/3 db/1 ... b/10   a note: semitone name (c c# db d d# eb e f f# gb
                           g g# ab a a# bb b) or n0 to n11, then the length
                           index 0-10 into the note length table
                           (192 96 48 24 12 6 3 32 16 8 4)
  ~/i                      a tie (0x84 + i)
  r/i                      a rest that ends legato (0x8F + i, i 0-10)
  R/i                      a rest that keeps legato (0x9A + i, i 0-5)
  A3 fc 0x40               a byte: two hex digits, or 0x followed by hex
  #12 #-3                  a byte in decimal (negative: two's complement)
  w#300 w0x1234            a little-endian 16-bit word
  name:                    a label at this point
  @name                    a signed 16-bit offset to a label, counted from the
                           end of the offset itself (as every jump reads it)
  a mnemonic               the opcode bytes below; its arguments follow as
                           separate tokens
The mnemonics are longer than two characters so that they never read as bytes.
"""
import re
import sys

SEMITONES = {"c": 0, "c#": 1, "db": 1, "d": 2, "d#": 3, "eb": 3, "e": 4, "f": 5, "f#": 6,
             "gb": 6, "g": 7, "g#": 8, "ab": 8, "a": 9, "a#": 10, "bb": 10, "b": 11}

MNEMONICS = {
    "end": [0xA0], "inst": [0xA1], "len": [0xA2], "vol": [0xA3], "bend": [0xA4],
    "oct": [0xA5], "oct+": [0xA6], "oct-": [0xA7], "expr": [0xA8], "exprslide": [0xA9],
    "pan": [0xAA], "panslide": [0xAB], "noiseclock": [0xAC],
    "plfo": [0xB4], "plfodepth": [0xB5], "plfooff": [0xB6],
    "vlfo": [0xB8], "vlfodepth": [0xB9], "vlfooff": [0xBA],
    "panlfo": [0xBC], "panlfodepth": [0xBD], "panlfooff": [0xBE],
    "transpose": [0xC0], "transpose+": [0xC1],
    "reverb": [0xC2], "noreverb": [0xC3], "noise": [0xC4], "nonoise": [0xC5],
    "fm": [0xC6], "nofm": [0xC7],
    "loop": [0xC8], "next": [0xC9], "again": [0xCA], "reset": [0xCB],
    "legato": [0xCC], "nolegato": [0xCD], "nop": [0xD0], "detune": [0xD8], "detune+": [0xD9],
    "porta": [0xDA], "noporta": [0xDB], "fixlen": [0xDC], "holdstop": [0xE0],
    "tempo": [0xFC, 0x00], "temposlide": [0xFC, 0x01], "depth": [0xFC, 0x02],
    "drum": [0xFC, 0x04], "nodrum": [0xFC, 0x05], "jump": [0xFC, 0x06],
    "jumpif": [0xFC, 0x07], "jumpcount": [0xFC, 0x08], "jumppop": [0xFC, 0x09],
    "silentinst": [0xFC, 0x0A], "effects": [0xFC, 0x0B], "skip2": [0xFC, 0x0C],
    "sfxvol": [0xFC, 0x0E], "sfxvolslide": [0xFC, 0x0F], "release": [0xFC, 0x10],
    "norelease": [0xFC, 0x11], "volslide": [0xFC, 0x12], "split": [0xFC, 0x14],
    "beats": [0xFC, 0x15], "measure": [0xFC, 0x16], "send": [0xFC, 0x17], "sendslide": [0xFC, 0x18],
}

HEXBYTE = re.compile(r"^[0-9A-Fa-f]{2}$")
NOTE = re.compile(r"^(n(?:1[01]|[0-9])|[a-g](?:#|b)?|~|r|R)/(\d+)$")


class AsmError(Exception):
    pass


def number(text, low, high, what):
    try:
        value = int(text, 0)
    except ValueError:
        raise AsmError("not a number: %r" % text)
    if not low <= value <= high:
        raise AsmError("%s out of range: %r" % (what, text))
    return value


def note_byte(name, index):
    if name == "~":
        if index > 10:
            raise AsmError("tie length index %d out of 0-10" % index)
        return 0x84 + index
    if name == "r":
        if index > 10:
            raise AsmError("rest length index %d out of 0-10" % index)
        return 0x8F + index
    if name == "R":
        if index > 5:
            raise AsmError("legato rest index %d out of 0-5" % index)
        return 0x9A + index
    semitone = int(name[1:]) if name.startswith("n") else SEMITONES.get(name)
    if semitone is None:
        raise AsmError("not a note name: %r" % name)
    if index > 10:
        raise AsmError("note length index %d out of 0-10" % index)
    return semitone * 11 + index


def assemble(text):
    """The bytes of `text`, and its labels as offsets."""
    out = []
    labels = {}
    fixups = []  # (position of the offset field, label)
    for line in text.splitlines():
        for token in line.split(";", 1)[0].split():
            if token.endswith(":") and len(token) > 1 and not NOTE.match(token):
                name = token[:-1]
                if name in labels:
                    raise AsmError("label %r given twice" % name)
                labels[name] = len(out)
                continue
            if token.startswith("@"):
                fixups.append((len(out), token[1:]))
                out += [0, 0]
                continue
            if token in MNEMONICS:
                out += MNEMONICS[token]
                continue
            m = NOTE.match(token)
            if m:
                out.append(note_byte(m.group(1), int(m.group(2))))
                continue
            if HEXBYTE.match(token):
                out.append(int(token, 16))
                continue
            if token.startswith("0x"):
                out.append(number(token, 0, 0xFF, "byte"))
                continue
            if token.startswith("#"):
                out.append(number(token[1:], -128, 255, "byte") & 0xFF)
                continue
            if token.startswith("w"):
                body = token[1:]
                value = number(body[1:] if body.startswith("#") else body, -0x8000, 0xFFFF, "word") & 0xFFFF
                out += [value & 0xFF, value >> 8]
                continue
            raise AsmError("unknown token: %r" % token)
    for at, name in fixups:
        if name not in labels:
            raise AsmError("unknown label: %r" % name)
        offset = labels[name] - (at + 2)
        if not -0x8000 <= offset <= 0x7FFF:
            raise AsmError("label %r too far" % name)
        out[at] = offset & 0xFF
        out[at + 1] = (offset >> 8) & 0xFF
    return bytes(out), labels


def main(argv):
    if len(argv) == 3 and argv[1] == "-e":
        text = argv[2]
    elif len(argv) == 2 and argv[1] != "-":
        with open(argv[1], encoding="utf-8") as fh:
            text = fh.read()
    elif len(argv) == 1 or (len(argv) == 2 and argv[1] == "-"):
        text = sys.stdin.read()
    else:
        raise SystemExit(__doc__)
    try:
        code, _ = assemble(text)
    except AsmError as error:
        raise SystemExit("orka_asm: %s" % error)
    print(code.hex())


if __name__ == "__main__":
    main(sys.argv)
