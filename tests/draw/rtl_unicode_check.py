#!/usr/bin/env python3
"""Checks the compiled right-to-left tables against Python's unicodedata.

Usage: rtl_unicode_check.py DUMP

DUMP is what the test wrote from the compiled tables, one record a line:
  class FIRST LAST NAME     BidiClass over every code point, in runs (hex)
  form LETTER ALONE FORMS   a row of kArabicForms
  lamalef ALEF LIGATURE     a row of kLamAlef
Every Arabic row must name the isolated form of its letter, with the final,
initial and medial forms at +1, +2, +3 as far as FORMS reaches, and the form
after the last one must not be another form of the letter. Every class must
equal unicodedata.bidirectional for assigned code points, except where a
rule below says the table reads a range differently on purpose. Prints the
findings; exits 0 when all hold, 1 otherwise.
"""
import sys
import unicodedata

R_BLOCKS = [(0x0590, 0x05FF), (0xFB1D, 0xFB4F)]
AL_BLOCKS = [(0x0600, 0x06FF), (0x0750, 0x077F), (0x08A0, 0x08FF), (0xFB50, 0xFDFF), (0xFE70, 0xFEFE)]


def within(cp, blocks):
    return any(lo <= cp <= hi for lo, hi in blocks)


# Where the table differs from the full Unicode classes on purpose: each rule
# names the difference and says which (code point, ours, unicode's) it covers.
BY_DESIGN = [
    ("unlisted code points from U+00C0 are L",
     lambda cp, ours, uni: ours == "L" and cp >= 0xC0 and cp != 0x200E),
    ("the Hebrew blocks are R as a whole, marks aside",
     lambda cp, ours, uni: ours == "R" and within(cp, R_BLOCKS)),
    ("the Arabic blocks are AL as a whole, the listed marks and numbers aside",
     lambda cp, ours, uni: ours == "AL" and within(cp, AL_BLOCKS)),
    ("controls and format characters below U+00C0 are ON, tab is WS",
     lambda cp, ours, uni: cp < 0xC0 and uni in ("B", "S", "BN", "WS") and ours == ("WS" if cp == 9 else "ON")),
    ("superscript digits are ON",
     lambda cp, ours, uni: cp in (0xB2, 0xB3, 0xB9) and ours == "ON"),
    ("U+2031-U+205E, U+3001-U+303F and U+FF01-U+FF0F are ON as a whole",
     lambda cp, ours, uni: ours == "ON" and within(cp, [(0x2031, 0x205E), (0x3001, 0x303F), (0xFF01, 0xFF0F)])),
]

FORM_NAMES = ["<isolated>", "<final>", "<initial>", "<medial>"]


def decomposition(cp):
    return unicodedata.decomposition(chr(cp)).split()


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    runs, forms, lamalefs = [], [], []
    with open(sys.argv[1], encoding="utf-8") as fh:
        for line in fh:
            w = line.split()
            if w and w[0] == "class":
                runs.append((int(w[1], 16), int(w[2], 16), w[3]))
            elif w and w[0] == "form":
                forms.append((int(w[1], 16), int(w[2], 16), int(w[3])))
            elif w and w[0] == "lamalef":
                lamalefs.append((int(w[1], 16), int(w[2], 16)))
    problems = []

    if len(forms) != 42:
        problems.append("%d Arabic rows, 42 expected" % len(forms))
    for letter, alone, n in forms:
        for k in range(n):
            want = [FORM_NAMES[k], "%04X" % letter]
            if decomposition(alone + k) != want:
                problems.append("U+%04X: U+%04X is %s, %s expected" %
                                (letter, alone + k, decomposition(alone + k), " ".join(want)))
        following = decomposition(alone + n)
        if len(following) == 2 and following[1] == "%04X" % letter:
            problems.append("U+%04X: has more than %d forms (U+%04X is %s)" % (letter, n, alone + n, following))
    if len(lamalefs) != 4:
        problems.append("%d lam-alef rows, 4 expected" % len(lamalefs))
    for alef, lig in lamalefs:
        for k in range(2):
            want = [FORM_NAMES[k], "0644", "%04X" % alef]
            if decomposition(lig + k) != want:
                problems.append("lam + U+%04X: U+%04X is %s, %s expected" % (alef, lig + k, decomposition(lig + k), want))

    covered = 0
    explained = [0] * len(BY_DESIGN)
    unexplained = []
    for first, last, ours in runs:
        if first != covered:
            problems.append("class runs leave a gap at U+%04X" % covered)
        covered = last + 1
        for cp in range(first, last + 1):
            if unicodedata.category(chr(cp)) == "Cn":
                continue
            uni = unicodedata.bidirectional(chr(cp))
            if uni == ours:
                continue
            for k, (_, rule) in enumerate(BY_DESIGN):
                if rule(cp, ours, uni):
                    explained[k] += 1
                    break
            else:
                unexplained.append("U+%04X: table %s, unicodedata %s" % (cp, ours, uni))
    if covered != 0x110000:
        problems.append("class runs end at U+%04X" % covered)
    problems += unexplained[:40]
    if len(unexplained) > 40:
        problems.append("... %d class differences in all" % len(unexplained))

    for (name, _), count in zip(BY_DESIGN, explained):
        print("by design: %s (%d code points)" % (name, count))
    for p in problems:
        print("PROBLEM: " + p)
    print("unicodedata %s" % unicodedata.unidata_version)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
