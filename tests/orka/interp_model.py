#!/usr/bin/env python3
"""A reference model of the sequence interpreter, for differential tests.

Usage: interp_model.py SEED COUNT STEPS

Makes COUNT random well-formed music tracks from SEED and runs each for up to
STEPS bank steps as the bank step does: both lengths count down, at length 0
the track's code runs to its next note, tie or rest, and a gate reaching 0
keys the note off. It prints, for every track:

  case N
  cond V                 the bank's condition value
  code HEX               the track's byte code
  S nl pd on off alloc cur pbase phase sstep ssteps active   (one per step)
  end

The model covers note bytes, lengths and gates, legato, ties, rests,
portamento and pitch bends, loops (C8, C9, CA, FC 06 to 09), A1, A2, A4, A5 to
A7, C0, C1, CC, CD, D1, D8, D9, DA, DB, DC and A0. It is written from the
driver's rules, not from its code; the instrument pitches follow the fixture
rule pitch(slot, semitone) = 0x400 + 53 x slot + 97 x semitone, which the
test's instrument table also follows. The track's bit is 1, its voice 3.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import orka_asm  # noqa: E402

LENGTHS = [192, 96, 48, 24, 12, 6, 3, 32, 16, 8, 4]
MAIN_LEN = {0xA0: 0, 0xA1: 2, 0xA2: 2, 0xA4: 3, 0xA5: 2, 0xA6: 1, 0xA7: 1, 0xC0: 2, 0xC1: 2,
            0xC8: 1, 0xC9: 0, 0xCA: 0, 0xCC: 1, 0xCD: 0, 0xD1: 0, 0xD8: 2, 0xD9: 2, 0xDA: 2,
            0xDB: 0, 0xDC: 2, 0xA3: 2}
EXT_LEN = {0x06: 0, 0x07: 0, 0x08: 0, 0x09: 0}
BIT = 1
# Opcodes one step, or one look-ahead scan, may pass before the step ends the
# track and the scan answers as at an end (a loop whose notes cannot be
# reached would otherwise never finish).
SCAN_BOUND = 1024


def pitch_table(slot, semitone):
    return 0x400 + 53 * slot + 97 * semitone


def s8(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


def div_trunc(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def count_of(byte):
    return byte if byte else 256


def lookup_pitch(slot, note, detune):
    n = note & 0xFF
    octave = n // 12
    p = pitch_table(slot & 0xFF, n % 12)
    if detune:
        p = (p + (s32(detune * p) >> 7)) & 0xFFFFFFFF
    if n >= 84:
        p = (p << (octave - 6)) & 0xFFFFFFFF
    elif n <= 71:
        p >>= 6 - octave
    return p & 0xFFFF


class Track:
    def __init__(self, code, cond):
        self.code = code
        self.cond = cond
        self.pc = 0
        self.stack = [0, 0, 0, 0]
        self.index = 0
        self.counters = [0, 0, 0, 0]
        self.note_length = 1
        self.gate = 1
        self.default_length = 0
        self.fixed_length = 0
        self.legato = 0  # bit 0 on, bit 1 slurred, bit 2 (never set)
        self.glide = 0  # portamento length
        self.last_note = 0
        self.last_transpose = 0
        self.bend_steps = 0
        self.bend = 0
        self.current = 0
        self.transpose = 0
        self.detune = 0
        self.octave = 0
        self.slot = 0
        self.pitch_base = 0
        self.accum = 0
        self.slide_step = 0
        self.slide_steps = 0
        self.key_on = 0
        self.key_off = 0
        self.allocated = 0
        self.voice = 3
        self.active = True

    def byte(self, at):
        return self.code[at]

    def rel(self, at):
        v = self.code[at] | self.code[at + 1] << 8
        return at + 2 + (v - 0x10000 if v >= 0x8000 else v)

    def clear_legato(self):
        self.legato &= ~5
        self.glide = 0

    # The look-ahead: what follows the note, without moving the real pc.
    def look_ahead(self):
        p = self.pc
        index = self.index
        for _ in range(SCAN_BOUND):
            b = self.code[p]
            if b <= 0x8E:
                return b
            if b <= 0x99:
                self.clear_legato()
                return b
            if b <= 0x9F:
                return 0xA0
            if b == 0xFC:
                x = self.code[p + 1]
                if x == 0x06:
                    p = self.rel(p + 2)
                elif x == 0x07:
                    p = self.rel(p + 3) if self.cond >= self.code[p + 2] else p + 5
                elif x in (0x08, 0x09):
                    if self.counters[index] + 1 == count_of(self.code[p + 2]):
                        p = self.rel(p + 3)
                        if x == 0x09:
                            index = (index - 1) & 3
                    else:
                        p += 5
                else:
                    raise ValueError("extended opcode %02X not modelled" % x)
                continue
            length = MAIN_LEN[b]
            if length:
                p += length
            elif b == 0xC9:
                if self.counters[index] + 1 == count_of(self.code[p + 1]):
                    index = (index - 1) & 3
                    p += 2
                else:
                    p = self.stack[index]
            elif b == 0xCA:
                p = self.stack[index]
            elif b in (0xCD, 0xD1, 0xDB):
                self.clear_legato()
                p += 1
            else:  # A0
                self.clear_legato()
                return 0xA0
        # a scan that meets no note within the bound ends as at A0
        self.clear_legato()
        return 0xA0

    def note(self, b):
        key, li = divmod(b, 11)
        nxt = self.look_ahead()
        is_tie = 0x84 <= nxt <= 0x8E
        legato = self.legato & 5
        if self.fixed_length or self.note_length:
            if self.fixed_length:
                self.note_length = self.fixed_length & 0xFFFF
                self.gate = self.fixed_length & 0xFFFF
            if not (nxt <= 0x8E and (is_tie or legato)):
                self.gate = (self.gate - 2) & 0xFFFF
        else:
            self.note_length = LENGTHS[li]
            self.gate = LENGTHS[li] if (is_tie or legato) else LENGTHS[li] - 2
        self.default_length = self.note_length
        if key >= 13:  # rest
            if (self.allocated & BIT) and self.voice <= 23:
                self.key_off |= BIT
            self.legato &= ~2
            self.glide = 0
            return
        if key < 12:
            note = key + 12 * self.octave
            if not self.legato & 2:
                self.key_on |= BIT
                if (self.allocated & BIT) and self.voice <= 23:
                    self.key_off |= BIT
                self.slide_steps = 0
            if self.glide and self.last_note:
                last = self.last_note + self.last_transpose
                self.bend_steps = self.glide
                self.bend = s16((note + self.transpose) - last)
                self.current = s16(last - self.transpose)
                self.pitch_base = lookup_pitch(self.slot, last, self.detune)
            else:
                self.current = s16(note)
                self.pitch_base = lookup_pitch(self.slot, note + self.transpose, self.detune)
            self.allocated |= BIT
            self.accum = 0
        # ties and notes
        self.legato = (self.legato & ~2) | ((self.legato & 1) << 1)
        if self.bend:
            self.current = s16(self.current + self.bend)
            target = lookup_pitch(self.slot, self.current + self.transpose, self.detune)
            self.slide_steps = self.bend_steps
            span = s32((target << 16) - ((self.pitch_base << 16) + self.accum))
            self.slide_step = div_trunc(span, self.bend_steps)
            self.bend = 0
        self.last_note = self.current & 0xFFFF
        self.last_transpose = self.transpose

    def end(self):
        self.active = False
        if (self.allocated & BIT) and self.voice <= 23:
            self.key_off |= BIT

    def run(self):
        for _ in range(SCAN_BOUND):
            b = self.code[self.pc]
            self.pc += 1
            if b < 0xA0:
                self.note(b)
                return
            if b == 0xFC:
                x = self.code[self.pc]
                self.pc += 1
                arg = self.pc
                if x == 0x06:
                    self.pc = self.rel(arg)
                elif x == 0x07:
                    self.pc = self.rel(arg + 1) if self.cond >= self.code[arg] else arg + 3
                elif x in (0x08, 0x09):
                    if self.counters[self.index] + 1 == count_of(self.code[arg]):
                        self.pc = self.rel(arg + 1)
                        if x == 0x09:
                            self.index = (self.index - 1) & 3
                    else:
                        self.pc = arg + 3
                else:
                    raise ValueError("extended opcode %02X not modelled" % x)
                continue
            arg = self.code[self.pc] if MAIN_LEN[b] >= 2 or b == 0xC9 else None
            if b == 0xA0:
                self.end()
                return
            if b == 0xA1:
                if self.slot != 255:
                    old, new = pitch_table(self.slot, 0), pitch_table(arg, 0)
                    self.pitch_base = self.pitch_base * new // old
                self.slot = arg
            elif b == 0xA2:
                self.note_length = self.gate = self.default_length = arg
                self.fixed_length = 0
            elif b == 0xA3:
                pass  # volume: not observed here
            elif b == 0xA4:
                self.bend_steps = count_of(arg)
                self.bend = s8(self.code[self.pc + 1])
            elif b == 0xA5:
                self.octave = arg
            elif b == 0xA6:
                self.octave = (self.octave + 1) & 15
            elif b == 0xA7:
                self.octave = (self.octave - 1) & 15
            elif b == 0xC0:
                self.transpose = s8(arg)
            elif b == 0xC1:
                self.transpose = s16(self.transpose + s8(arg))
            elif b == 0xC8:
                self.index = (self.index + 1) & 3
                self.stack[self.index] = self.pc
                self.counters[self.index] = 0
            elif b == 0xC9:
                self.pc += 1
                self.counters[self.index] += 1
                if self.counters[self.index] == count_of(arg):
                    self.index = (self.index - 1) & 3
                else:
                    self.pc = self.stack[self.index]
                continue
            elif b == 0xCA:
                self.counters[self.index] += 1
                self.pc = self.stack[self.index]
                continue
            elif b == 0xCC:
                self.legato |= 1
            elif b in (0xCD, 0xD1):
                pass
            elif b == 0xD8:
                self.detune = s8(arg)
            elif b == 0xD9:
                self.detune = s16(self.detune + s8(arg))
            elif b == 0xDA:
                self.legato |= 1
                self.glide = count_of(arg)
                self.last_note = 0
                self.last_transpose = 0
            elif b == 0xDB:
                self.glide = 0
            elif b == 0xDC:
                x = s8(arg)
                self.fixed_length = 0 if x == 0 else max(1, min(self.default_length + x, 255))
            else:
                raise ValueError("opcode %02X not modelled" % b)
            self.pc += max(MAIN_LEN[b] - 1, 0)
        # a step that meets no note within the bound ends the track as A0 does;
        # a note byte right at the bound still plays
        b = self.code[self.pc]
        if b < 0xA0:
            self.pc += 1
            self.note(b)
        else:
            self.end()

    def step(self):
        self.key_on = 0
        self.key_off = 0
        self.note_length = (self.note_length - 1) & 0xFFFF
        self.gate = (self.gate - 1) & 0xFFFF
        if self.note_length == 0:
            self.run()
        elif self.gate == 0:
            self.key_off |= BIT
            self.allocated &= ~BIT


class Generator:
    """Random well-formed tracks: every loop holds a note, jumps go forward
    or to a loop's end, loops nest at most three deep."""

    def __init__(self, rng):
        self.rng = rng
        self.labels = 0

    def label(self):
        self.labels += 1
        return "L%d" % self.labels

    def note(self):
        r = self.rng
        li = r.choice([3, 4, 5, 6, 7, 8, 9, 10, 3, 4, 5, 8, 9, 10, 2, 1])
        kind = r.random()
        if kind < 0.70:
            return "n%d/%d" % (r.randrange(12), li)
        if kind < 0.82:
            return "~/%d" % li
        if kind < 0.94:
            return "r/%d" % li
        return "R/%d" % r.randrange(6)

    def opcode(self):
        r = self.rng
        pick = r.randrange(19)
        if pick == 0:
            return "len #%d" % r.randint(1, 40)
        if pick == 1:
            return "oct #%d" % r.randint(2, 8)
        if pick == 2:
            return r.choice(["oct+", "oct-"])
        if pick == 3:
            return "transpose #%d" % r.randint(-12, 12)
        if pick == 4:
            return "transpose+ #%d" % r.randint(-5, 5)
        if pick == 5:
            return "detune #%d" % r.randint(-40, 40)
        if pick == 6:
            return "detune+ #%d" % r.randint(-10, 10)
        if pick == 7:
            return "inst #%d" % r.randrange(8)
        if pick in (8, 9):
            return "legato"
        if pick == 10:
            return r.choice(["nolegato", "D1"])
        if pick == 11:
            return "noporta"
        if pick == 12:
            return "porta #%d" % r.choice([0, 1, 2, 5, 9, 20])
        if pick == 13:
            return "fixlen #%d" % r.choice([0, 0, -3, -1, 1, 2, 5, 100, -100])
        if pick == 14:
            return "bend #%d #%d" % (r.choice([0, 1, 3, 8]), r.randint(-7, 7))
        if pick == 15:
            end = self.label()
            return "jump @%s end D1 n3/0 %s:" % (end, end)
        if pick == 16:
            end = self.label()
            return "jumpif #%d @%s n%d/9 %s:" % (r.randint(0, 4), end, r.randrange(12), end)
        if pick == 17:
            return "vol #%d" % r.randrange(128)
        return self.note()

    def body(self, depth, size):
        items = []
        has_note = False
        for _ in range(size):
            r = self.rng.random()
            if r < 0.5:
                items.append(self.note())
                has_note = True
            elif r < 0.85 or depth >= 3:
                items.append(self.opcode())
            else:
                items.append(self.loop(depth + 1))
                has_note = True
        if not has_note:
            items.append("n%d/%d" % (self.rng.randrange(12), self.rng.choice([4, 5, 9, 10])))
        return items

    def loop(self, depth):
        r = self.rng
        count = r.choice([1, 2, 3, 4])
        inner = self.body(depth, r.randint(1, 5))
        after = self.label()
        skip = self.label()
        extra = []
        choice = r.random()
        if choice < 0.2:
            # leave early on the given pass, popping the loop level
            extra = ["jumppop #%d @%s" % (r.randint(1, count), after)]
        elif choice < 0.4:
            # skip the loop's tail on the given pass
            inner = inner + ["jumpcount #%d @%s" % (r.randint(1, count), skip), self.note(), "%s:" % skip]
        at = r.randint(0, len(inner))
        inner = inner[:at] + extra + inner[at:]
        if not any("/" in item for item in inner[at + len(extra):] + inner[:at]):
            inner.append("n0/9")
        return " ".join(["loop"] + inner + ["next #%d" % count, "%s:" % after])

    def track(self):
        r = self.rng
        items = ["oct #%d" % r.randint(3, 7)] + self.body(0, r.randint(3, 14))
        if r.random() < 0.3:
            items += ["loop"] + self.body(1, r.randint(1, 4)) + ["again"]
        else:
            items.append("end")
        return " ".join(items)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    seed, count, steps = int(argv[1]), int(argv[2]), int(argv[3])
    rng = random.Random(seed)
    out = []
    for case in range(count):
        text = Generator(rng).track()
        code, _ = orka_asm.assemble(text)
        cond = rng.randint(0, 4)
        track = Track(code, cond)
        out.append("case %d" % case)
        out.append("cond %d" % cond)
        out.append("code %s" % code.hex())
        for _ in range(steps):
            if not track.active:
                break
            track.step()
            out.append("S %d %d %d %d %d %d %d %d %d %d %d" % (
                track.note_length, track.gate, track.key_on, track.key_off, track.allocated,
                track.current, track.pitch_base, track.legato & 0xFFFF, s32(track.slide_step),
                track.slide_steps, int(track.active)))
        out.append("end")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
