#!/usr/bin/env python3
"""An independent model of an object-script effect run frame by frame.

Reads one line per effect from standard input:

  case <seed> <status> <frames> <size x8> <init_missing_mask> <var x9>
       <word_count> <word ...>

and writes, for each of its frames, one line:

  <frame> <result> <pc> <wait> <halted> <data_next> <slot_count> <reg x16>
  <var x9> S <slot:handler_id,flag,counter,offset ...> I <slot:id:offset ...>

The effect's owner has status <status> (starts need 3, 4 or 5; a refused start
sets register 14). A frame is the
update pass (each live slot's update, then done slots freed) followed by the
script. Handlers decide from a hash of (seed, frame, slot) shared with the
test: an update handler ends its slot when hash(..., 1) % 6 is 0, an init
handler when hash(..., 2) % 13 is 0. "I" lists the init handlers called that
frame; ids whose bit is set in <init_missing_mask> have none. "S" lists the
slots that are not all zeros.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_ints import s16, s32  # noqa: E402

SLOTS = 64
RING = 2060
FREE, LIVE, DONE = 0, 1, 2
M32 = 0xFFFFFFFF


def mix(seed, frame, slot, salt):
    x = (seed * 2654435761 + frame * 40503 + slot * 97 + salt * 7919) & M32
    x ^= x >> 13
    x = (x * 0x5BD1E995) & M32
    x ^= x >> 15
    return x


class Effect:
    def __init__(self, seed, status, sizes, init_missing, variables, words):
        self.seed = seed
        self.status = status
        self.sizes = sizes
        self.init_missing = init_missing
        self.words = words
        self.wait = 0
        self.pc = 0
        self.data_next = 0
        self.count = 0
        self.halted = 0
        self.regs = [0] * 16
        self.vars = list(variables)
        # handler id, flag, counter, data offset
        self.slots = [[0, FREE, 0, 0] for _ in range(SLOTS)]
        self.frame = 0
        self.inits = []

    # -- slots --

    def free(self, i):
        slot = self.slots[i]
        if slot[1] == FREE or self.count <= 0:
            return 0
        slot[1] = FREE
        self.count -= 1
        return -1 if (self.count == 0 and self.halted) else 0

    def free_all(self):
        r = 0
        for i in range(SLOTS):
            if self.slots[i][1] != FREE:
                r |= self.free(i)
        return r

    def start(self, hid):
        size = self.sizes[hid]
        if size > RING or self.data_next > RING:
            return
        taken = [i for i in range(SLOTS) if self.slots[i][1] == FREE]
        if not taken:
            self.regs[14] = 1
            return
        i = taken[0]
        if self.status not in (3, 4, 5):
            # Refused for the owner: answered as a full table.
            self.regs[14] = 1
            return
        # Where the block would go: the ring wraps when it would reach byte 2060.
        where = 0 if self.data_next + size >= RING else self.data_next
        if size:
            for other in self.slots:
                if other[1] == FREE:
                    continue
                span = self.sizes[other[0]]
                if span and where < other[3] + span and other[3] < where + size:
                    self.regs[14] = 1
                    return
        if self.count >= SLOTS:
            return
        self.slots[i] = [hid, LIVE, 0, where]
        self.data_next = size if where == 0 and self.data_next + size >= RING else self.data_next + size
        self.count += 1
        if not (self.init_missing >> hid) & 1:
            self.inits.append("%d:%d:%d" % (i, hid, where))
            if mix(self.seed, self.frame, i, 2) % 13 == 0:
                self.slots[i][1] = DONE

    # -- passes --

    def update(self):
        r = 0
        for i in range(SLOTS):
            slot = self.slots[i]
            if slot[1] == LIVE:
                if mix(self.seed, self.frame, i, 1) % 6 == 0:
                    slot[1] = DONE
                slot[2] = (slot[2] + 1) & 0xFFFF
            if slot[1] == DONE:
                r |= self.free(i)
        return r

    def ended(self, gathered):
        self.halted = 1
        return -1 if self.count == 0 else gathered

    def script(self):
        if self.wait:
            self.wait = s16(self.wait - 1)
            return 0
        gathered = 0
        while True:
            if not 0 <= self.pc < len(self.words):
                return self.ended(gathered)
            w = self.words[self.pc]
            top = w >> 16
            low = w & 0xFFFF
            value = s16(low)
            step = 1
            if w == 0xFFFFFFFF:
                return self.ended(gathered)
            elif w == 0xFFFFFFFE:
                pass
            elif w == 0xFFFFFFFD:
                gathered |= self.free_all()
            elif top == 1:
                self.start(low & 0xFF)
            elif top == 2:
                self.wait = value
                self.pc = s16(self.pc + 1)
                return gathered
            elif 0x10 <= top <= 0x5F:
                op, r = top >> 4, top & 0xF
                if op == 1:
                    self.regs[r] = value
                elif op == 2:
                    self.regs[r] = s32(self.regs[r] + value)
                elif op == 3:
                    self.regs[r] = s32(self.regs[r] - value)
                elif op == 4:
                    self.regs[r] = s32(self.vars[low] & M32) if low < 9 else 0
                elif op == 5:
                    if low < 9:
                        self.vars[low] = self.regs[r]
            elif w >> 28 in (1, 2, 3):
                kind = w >> 28
                r = (w >> 24) & 0xF
                dd = (w >> 16) & 0xFF
                dd = dd - 256 if dd & 0x80 else dd
                if kind == 3 or (kind == 1 and self.regs[r] == value) or (kind == 2 and self.regs[r] != value):
                    step += dd
            self.pc = s16(self.pc + step)

    def run_frame(self, frame):
        self.frame = frame
        self.inits = []
        result = self.update() | self.script()
        fields = [frame, result, self.pc, self.wait, self.halted, self.data_next, self.count]
        fields += self.regs + self.vars
        line = " ".join(str(v) for v in fields)
        line += " S" + "".join(" %d:%d,%d,%d,%d" % ((i,) + tuple(s)) for i, s in enumerate(self.slots) if any(s))
        line += " I" + "".join(" " + x for x in self.inits)
        return line


def main():
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts or parts[0] != "case":
            continue
        nums = [int(p, 0) for p in parts[1:]]
        seed, status, frames = nums[0], nums[1], nums[2]
        sizes = nums[3:11]
        init_missing = nums[11]
        variables = nums[12:21]
        n = nums[21]
        words = [v & M32 for v in nums[22:22 + n]]
        effect = Effect(seed, status, sizes, init_missing, variables, words)
        for frame in range(frames):
            out.append(effect.run_frame(frame))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
