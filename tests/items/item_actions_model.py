"""An independent model of the item screens' modification check, tool action
and ammunition moves.

One query per input line on standard input, one answer line on standard
output. Every query carries the whole state it needs:

  STATE = LENGTH WEAPON ARMOUR BAG[50] KINDS[50] STORAGE_TOOL STORAGE_KIND
          A[32] B[32] IA IB LOOSE_AMMO[9] LOOSE_CAP[9]

LENGTH is the bag's length, WEAPON and ARMOUR the equipped bag slots (-1
none), BAG the bag's codes and KINDS their kinds (0 for empty), STORAGE_TOOL
the workshop storage index holding a tool (-1 none) of kind STORAGE_KIND, A
and B the bytes of the two items' records, held in bag slots IA and IB and
remembered as selections 0 and 1, and the loose ammunition records 1..9.

  c WHICH M STATE            the check's status
  t WHICH M FLAGS COST STATE result, A[32], B[32], loose ammo[9], weapon,
                             armour, bag[50], whether the storage tool is left
  a N AMT[N] SIDE RESERVE BYTE STATE
                             the move from A (left) to B (right): the screen
                             sets RESERVE and BYTE on copy SIDE (0 left, 1
                             right) before the N amounts; prints each amount's
                             result, the commit's result, A[32], B[32], loose
                             ammo[9]
"""
import sys

MAX = 999


class Record:
    def __init__(self, raw):
        self.raw = list(raw)

    def u16(self, at):
        return self.raw[at] | self.raw[at + 1] << 8

    def set_u16(self, at, v):
        self.raw[at] = v & 0xFF
        self.raw[at + 1] = (v >> 8) & 0xFF

    def s16(self, at):
        v = self.u16(at)
        return v - 0x10000 if v >= 0x8000 else v

    kind = property(lambda s: s.raw[6])
    base3 = property(lambda s: s.raw[9])
    ammo = property(lambda s: s.u16(10), lambda s, v: s.set_u16(10, v))
    reserve = property(lambda s: s.u16(12), lambda s, v: s.set_u16(12, v))
    tail_count = property(lambda s: min(s.raw[20], 10))

    def bonus(self, i):
        return self.s16(14 + 2 * i)

    def set_bonus(self, i, v):
        self.set_u16(14 + 2 * i, v & 0xFFFF)

    def tail(self, i):
        return self.raw[21 + i]

    def set_tail(self, i, v):
        self.raw[21 + i] = v

    def stat3(self):
        return max(0, min(self.base3 + self.bonus(2), MAX))


def category(kind):
    """Loose-ammunition record of a firearm: kinds 1-4 record 1, 5-7 kind - 4."""
    if 1 <= kind <= 4:
        return 1
    if 5 <= kind <= 7:
        return kind - 4
    return 0


def slots_of_code(code):
    return {8: 1, 9: 2, 10: 4}.get(code & 31, 0)


def bag_slots(rec):
    for i in range(rec.tail_count):
        n = slots_of_code(rec.tail(i))
        if n:
            return n
    return 0


def place(target, code):
    """A levelled code replaces one of its family (bits 5-7) first, else the
    first free slot (low 5 bits 0); None without a place."""
    if code >= 32:
        for i in range(target.tail_count):
            if target.tail(i) & 0xE0 == code & 0xE0:
                return i
    for i in range(target.tail_count):
        if target.tail(i) & 31 == 0:
            return i
    return None


class State:
    def __init__(self, words):
        it = iter(words)
        take = lambda n: [next(it) for _ in range(n)]
        self.length, self.weapon, self.armour = take(3)
        self.bag = take(50)
        self.kinds = take(50)
        self.storage_tool, self.storage_kind = take(2)
        self.rec = [Record(take(32)), Record(take(32))]
        self.at = take(2)
        self.loose_ammo = [0] + take(9)
        self.loose_cap = [0] + take(9)

    def free(self):
        return sum(1 for i in range(self.length) if self.bag[i] == 0)

    def room_to_lose(self, n):
        return n <= 0 or self.free() >= n

    def equipped_armour(self, s):
        return self.armour >= 0 and self.at[s] == self.armour

    def equipped_weapon(self, s):
        return self.weapon >= 0 and self.at[s] == self.weapon

    def add_loose(self, n, rounds):
        if n <= 0 or rounds <= 0:
            return
        self.loose_ammo[n] = min(self.loose_ammo[n] + rounds, self.loose_cap[n])

    def compact(self, pending):
        p = min(pending, self.length)
        while p > 0:
            frm = self.length - p
            empties = [i for i in range(self.length) if self.bag[i] == 0]
            if empties:
                to = empties[0]
                self.bag[to], self.kinds[to] = self.bag[frm], self.kinds[frm]
                self.bag[frm], self.kinds[frm] = 0, 0
                if self.weapon == frm:
                    self.weapon = to
                if self.armour == frm:
                    self.armour = to
            p -= 1


def check(st, which, m):
    a, b = st.rec[which], st.rec[1 - which]
    if m >= a.tail_count:
        return 0
    code = 0
    if m >= 0:
        if b.raw[20] == 0:
            return 3
        code = a.tail(m)
        if any(b.tail(i) == code for i in range(b.tail_count)):
            return 4
        target = place(b, code)
        if target is None:
            return 3
    if st.equipped_armour(which):
        holder = next((i for i in range(a.tail_count) if slots_of_code(a.tail(i))), None)
        if holder is not None:
            if st.room_to_lose(slots_of_code(a.tail(holder))):
                return 1
            return 0 if holder == m else 5
    if m >= 0 and st.equipped_armour(1 - which):
        after = Record(b.raw)
        after.set_tail(target, code)
        return 1 if st.room_to_lose(bag_slots(b) - bag_slots(after)) else 0
    return 1


def tool(st, which, m, flags, cost):
    src, dst = st.rec[which], st.rec[1 - which]
    if m >= src.tail_count:
        return 0
    if m < 0:
        for i in range(3):
            dst.set_bonus(i, min(dst.bonus(i) + src.bonus(i), MAX))
            src.set_bonus(i, 0)
        if src.kind != 9 and src.ammo > src.base3:
            surplus = src.ammo - src.base3
            into = min(surplus, max(dst.stat3() - dst.ammo, 0))
            dst.ammo += into
            st.add_loose(category(src.kind), surplus - into)
            src.ammo = src.base3
    else:
        code = src.tail(m)
        t = place(dst, code)
        if t is None:
            return 0
        dst.set_tail(t, code)
        src.set_tail(m, 0)
    if cost <= 998:
        kind = 13 if flags & 1 else 12
        if flags & 2:
            if st.storage_tool >= 0 and st.storage_kind == kind:
                st.storage_tool = -2  # used up
        else:
            for i in range(st.length):
                if st.kinds[i] == kind:
                    st.bag[i], st.kinds[i] = 0, 0
                    break
    if not flags & 1:
        st.add_loose(category(src.kind), src.ammo)
        armour, weapon = st.equipped_armour(which), st.equipped_weapon(which)
        lose = bag_slots(src) if armour else 0
        i = st.at[which]
        st.bag[i], st.kinds[i] = 0, 0
        src.raw[0] = 0
        if armour:
            st.armour = -1
            st.compact(lose)
        if weapon:
            st.weapon = next((i for i in range(st.length) if st.kinds[i] == 8), -1)
    return 1


def spend(copies, amount):
    giver, receiver = (copies[0], copies[1]) if amount >= 0 else (copies[1], copies[0])
    move, result = abs(amount), 0
    if giver.ammo < move:
        move, result = giver.ammo, 1
    if receiver.ammo + move > receiver.stat3():
        move, result = max(receiver.stat3() - receiver.ammo, 0), 2
    receiver.ammo += move
    giver.ammo -= move
    if giver.ammo == 0:
        giver.ammo, giver.reserve = giver.reserve, 0
    return result


def commit(st, copies):
    left, right = st.rec
    if copies[0].ammo == left.ammo and copies[1].ammo == right.ammo:
        return 0
    w = copies[0] if copies[0].reserve != 0 else copies[1]
    reserve, byte = w.reserve, w.tail(10)
    if reserve != 0 and not 1 <= byte <= 9:
        return 0
    if reserve != 0:
        st.loose_ammo[byte] = min(st.loose_ammo[byte] + reserve, st.loose_cap[byte])
    st.rec = [Record(copies[0].raw), Record(copies[1].raw)]
    return 1


def answer(words):
    op = words[0]
    if op == "c":
        which, m = int(words[1]), int(words[2])
        return [check(State(map(int, words[3:])), which, m)]
    if op == "t":
        which, m, flags, cost = map(int, words[1:5])
        st = State(map(int, words[5:]))
        r = tool(st, which, m, flags, cost)
        return ([r] + st.rec[0].raw + st.rec[1].raw + st.loose_ammo[1:] + [st.weapon, st.armour] + st.bag +
                [1 if st.storage_tool >= 0 else 0])
    if op == "a":
        n = int(words[1])
        amounts = list(map(int, words[2:2 + n]))
        side, reserve, byte = map(int, words[2 + n:5 + n])
        st = State(map(int, words[5 + n:]))
        copies = [Record(r.raw) for r in st.rec]
        for c in copies:
            c.reserve = 0
            c.set_tail(10, 0)
        copies[side].reserve = reserve
        copies[side].set_tail(10, byte)
        results = [spend(copies, x) for x in amounts]
        r = commit(st, copies)
        return results + [r] + st.rec[0].raw + st.rec[1].raw + st.loose_ammo[1:]
    raise SystemExit("unknown query " + op)


def main():
    for line in sys.stdin:
        if line.strip():
            print(" ".join(str(x) for x in answer(line.split())))


if __name__ == "__main__":
    main()
