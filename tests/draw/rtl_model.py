#!/usr/bin/env python3
"""A plain model of the right-to-left ordering rules, checked against fribidi.

Usage: rtl_model.py TABLES COUNT SEED

Makes COUNT random lines of 1 to 40 letters (Latin, Hebrew, Arabic letters
and digits, European digits, space and a few separators and brackets), orders
each with the model and with `fribidi --rtl --vtol` in one run, and prints
the lines where the two differ. Exits 0 when all agree, 1 when some differ,
2 when fribidi cannot be run.
"""
import random
import subprocess
import sys

L, R, AL, EN, ES, ET, AN, CS, NSM, WS, ON = range(11)

ALPHABET = ([chr(c) for c in range(ord("a"), ord("z") + 1)] + [chr(c) for c in range(ord("A"), ord("Z") + 1)] +
            [chr(c) for c in range(0x05D0, 0x05EB)] + [chr(c) for c in range(0x0621, 0x063B)] +
            [chr(c) for c in range(0x0641, 0x064B)] + [chr(c) for c in range(0x0660, 0x066A)] +
            list("0123456789") + [" "] * 4 + list("+-%$,./:!()[]"))


def load(path):
    classes, mirrors = [], {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            w = line.split("#", 1)[0].split()
            if not w:
                continue
            if w[0] == "class":
                classes.append((int(w[3], 16), int(w[4], 16), int(w[2])))
            elif w[0] == "mirror":
                a, b = int(w[1], 16), int(w[2], 16)
                mirrors[a], mirrors[b] = b, a
    return classes, mirrors


class Model:
    def __init__(self, path):
        self.classes, self.mirrors = load(path)
        self.known = {}

    def bidi_class(self, cp):
        c = self.known.get(cp)
        if c is None:
            c = next((c for lo, hi, c in self.classes if lo <= cp <= hi), L)
            self.known[cp] = c
        return c

    def order(self, text):
        cps = [ord(c) for c in text][:160]
        n = len(cps)
        own = [self.bidi_class(c) for c in cps]
        t = list(own)
        for i in range(n):
            if t[i] == NSM:
                t[i] = R if i == 0 else t[i - 1]
        strong = R
        for i in range(n):
            if t[i] in (L, R, AL):
                strong = t[i]
            elif t[i] == EN and strong == AL:
                t[i] = AN
        t = [R if c == AL else c for c in t]
        for i in range(1, n - 1):
            if t[i] == ES and t[i - 1] == EN == t[i + 1]:
                t[i] = EN
            elif t[i] == CS and t[i - 1] == t[i + 1] and t[i - 1] in (EN, AN):
                t[i] = t[i - 1]
        i = 0
        while i < n:
            if t[i] != ET:
                i += 1
                continue
            j = i
            while j < n and t[j] == ET:
                j += 1
            if (i > 0 and t[i - 1] == EN) or (j < n and t[j] == EN):
                t[i:j] = [EN] * (j - i)
            i = j
        t = [ON if c in (ES, ET, CS) else c for c in t]
        strong = R
        for i in range(n):
            if t[i] in (L, R):
                strong = t[i]
            elif t[i] == EN and strong == L:
                t[i] = L
        # Brackets.
        openers = {"(": ")", "[": "]", "{": "}"}
        closers = {v: k for k, v in openers.items()}
        stack, pairs = [], []
        for i in range(n):
            ch = chr(cps[i])
            if t[i] != ON:
                continue
            if ch in openers:
                if len(stack) == 63:
                    break
                stack.append((ch, i))
            elif ch in closers:
                for s in range(len(stack) - 1, -1, -1):
                    if stack[s][0] == closers[ch]:
                        pairs.append((stack[s][1], i))
                        del stack[s:]
                        break

        def direction(c):
            return L if c == L else (R if c in (R, EN, AN) else None)

        for o, c in sorted(pairs):
            inside = [direction(x) for x in t[o + 1:c]]
            if R in inside:
                t[o] = t[c] = R
            elif L in inside:
                ctx = R
                for x in reversed(t[:o]):
                    if direction(x) is not None:
                        ctx = direction(x)
                        break
                t[o] = t[c] = ctx
        i = 0
        while i < n:
            if t[i] not in (WS, ON):
                i += 1
                continue
            j = i
            while j < n and t[j] in (WS, ON):
                j += 1
            left = direction(t[i - 1]) if i > 0 else R
            right = direction(t[j]) if j < n else R
            t[i:j] = [L if left == right == L else R] * (j - i)
            i = j
        level = [1 if c == R else 2 for c in t]
        for i in range(n - 1, -1, -1):
            if own[i] != WS:
                break
            level[i] = 1
        order = list(range(n))
        i = 0
        while i < n:
            if level[i] != 2:
                i += 1
                continue
            j = i
            while j < n and level[j] == 2:
                j += 1
            order[i:j] = order[i:j][::-1]
            i = j
        order.reverse()
        mirrored = [1 if level[k] == 1 and cps[k] in self.mirrors else 0 for k in order]
        return order, mirrored


def fribidi_orders(lines):
    """fribidi's visual-to-logical maps of the lines, one run for all."""
    text = "".join(line + "\n" for line in lines).encode("utf-8")
    out = subprocess.run(["fribidi", "--rtl", "--nopad", "--nobreak", "--vtol", "--novisual"],
                         input=text, capture_output=True, check=True).stdout.decode()
    maps = [[int(x) for x in row.split()] for row in out.split("\n")[:len(lines)]]
    if len(maps) != len(lines):
        raise RuntimeError("fribidi gave %d maps for %d lines" % (len(maps), len(lines)))
    return maps


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    model = Model(sys.argv[1])
    count, rng = int(sys.argv[2]), random.Random(int(sys.argv[3]))
    lines = ["".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, 40))) for _ in range(count)]
    try:
        maps = fribidi_orders(lines)
    except (OSError, subprocess.CalledProcessError, RuntimeError) as e:
        print("fribidi could not be run: %s" % e)
        return 2
    bad = 0
    for line, want in zip(lines, maps):
        got = model.order(line)[0]
        if got != want:
            bad += 1
            if bad <= 10:
                print("differ: %r (%s)\n  model   %s\n  fribidi %s" %
                      (line, " ".join("%04X" % ord(c) for c in line), got, want))
    print("%d of %d lines agree" % (count - bad, count))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
