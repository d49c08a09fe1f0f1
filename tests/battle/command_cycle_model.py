#!/usr/bin/env python3
"""A model of the player's command cycle, the action queue and the rolls of
escape, first strike and counter-attack, written from the rules alone.

Reads queries from standard input, one a line, and answers each on standard
output (one line per answer):

  escape SEED LEVEL HP MAXHP FAILS [ELEVEL ALIVE BLOCKS]...
      -> RESULT FAILS_AFTER MESSAGE RANDSTATE
         (MESSAGE 0 none, 1 "escape impossible", 2 "escape failed")
  counter SEED LEVEL ELEVEL ALIVE BONUS
      -> COUNTERED RANDSTATE
  first SEED TURNWORD SPEED
      -> GAUGE RANDSTATE
  battle SEED ACTIONS SLOTS MODE KIND TARGETS MENU PLAYERACTION
  frame PRESSED MENURESULT CYCLEINDEX WIDGETOPEN      (any number)
      -> one state line per frame (see Cycle.state_line)
  end

RANDSTATE is the console generator's 32-bit state after the query, so that a
roll drawn once too often or too seldom shows.
"""
import sys

from console_rand import M32, Rand


def s8(v):
    v &= 0xFF
    return v - 256 if v >= 128 else v


# ---- Escape, counter-attack, first strike ----

def escape(rand, level, hp, maxhp, fails, enemies):
    """enemies: (level, alive, blocks) in list order."""
    for lvl, alive, blocks in enemies:
        if alive and blocks:
            return -1, min(fails + 1, 5), 1
    top = max([lvl for lvl, alive, _ in enemies if alive], default=0)
    d = s8(level - top)
    if d >= 2:
        chance = 80
    elif d in (0, 1):
        chance = 40
    elif d == -1:
        chance = 25
    else:
        chance = 15
    if hp * 10 < maxhp:
        chance = chance * 3 // 2
    factor = {1: (3, 2), 2: (2, 1), 3: (3, 1), 4: (4, 1)}.get(fails)
    if factor:
        chance = chance * factor[0] // factor[1]
    draw = rand.next() % 100
    if fails == 5 or draw < chance:
        return 1, fails, 0
    return 0, min(fails + 1, 5), 2


def counter(rand, level, elevel, alive, bonus):
    if not alive:
        return 0
    d = level - elevel
    if d > 0:
        divisor = 10
    elif d == 0:
        divisor, bonus = 50, bonus * 3
    elif d == -1:
        divisor, bonus = 100, bonus * 3
    else:
        divisor = 50
    return 1 if (rand.next() % 100) * divisor < bonus else 0


def first_strike(rand, turnword, speed):
    if turnword & (1 << 16) and rand.next() % 100 < speed:
        return 9000
    return 0


# ---- The command cycle ----

CONFIRM, BACK, CANCEL, ITEM = 0x200, 0x400, 0x2000, 0x80
PLAYER, NOBODY = -2, -1          # queue entry actors besides target positions
QUEUE = 45
TARGET_POWERS = {393: 4, 394: 5, 395: 6, 397: 7}


class Cycle:
    """One command menu, opened with a full gauge and run frame by frame."""

    def __init__(self, seed, actions, slots, mode, kind, targets, menu, player_action):
        self.rand = Rand(seed)
        self.actions, self.mode, self.kind = actions, mode, kind
        self.targets = targets            # entries of the target list
        self.player_action = player_action
        # Opening the menu: the queue is empty, the cycle starts from the weapon.
        self.queue = [(NOBODY, 0, 0)] * QUEUE
        self.count = 0
        self.index = 0                    # nothing plays while the menu is open
        self.slot = slots
        self.shots = actions
        self.menu = menu
        self.target = 0
        self.cycle_mode = 0
        self.pending = 0
        self.cancel_pending = 0
        self.transform_step = 5
        self.idle = 4
        self.gauge = 9000
        self.fresh = 0
        self.frozen = 0
        self.latch = 1
        self.warned = False
        self.cues, self.calls = [], []

    # -- small pieces --
    def cue(self, n):
        self.cues.append(n)

    def call(self, name):
        self.calls.append(name)

    def end_highlight(self):
        self.call("Battle_MarkActiveEntities(%d)" % self.target)

    def pulse(self):
        self.call("Battle_InitFadeVars")

    def append(self, actor, command):
        if self.count >= QUEUE:
            self.warned = True
            return
        self.queue[self.count] = (actor, command, self.slot)
        self.count += 1

    def target_cycle(self, mode, index):
        self.call("Battle_CycleTarget(%d)" % mode)
        self.target = index

    def target_actor(self, i):
        return i if i < self.targets else NOBODY

    def remove_run(self, generation):
        while self.count and self.queue[self.count - 1][2] == generation:
            self.count -= 1

    # -- commit --
    def commit(self, target_handling):
        first = self.queue[0][1]
        if 3 <= first <= 406 and self.player_action > 3:
            self.frozen = 1
        if first < 387 or first > 407:
            if any(c in (1, 2) for _, c, _ in self.queue[:self.count]):
                self.call("Battle_DispatchEntityEffect")
        self.latch = 0
        self.fresh = 1
        self.gauge = 0
        self.call("BattleCmd_ResetTableCursor")
        if target_handling:
            self.end_highlight()
            self.cue(1100)

    # -- queueing shots --
    def fill(self, entry):
        if self.mode == 3:
            for i in range(self.targets):
                self.append(i, 2)
            return 0
        if self.mode == 1:
            if self.actions == 0:
                return 0
            for _ in range(self.actions * 3 // 2):
                self.append(self.rand.next() % self.targets, 2)
            return 0
        self.append(entry, 1)
        return self.shots - 1

    # -- undo --
    def undo(self):
        self.target = 0
        if self.count:
            _, command, generation = self.queue[self.count - 1]
            if command == 1:
                if self.shots == self.actions:
                    # Nothing of the current command: the one before reopens.
                    self.slot += 1
                    if self.cancel_pending:
                        self.cancel_pending = 0
                    else:
                        self.remove_run(generation)
                else:
                    self.remove_run(generation)
                self.shots = self.actions
            elif command == 2:
                # Only what the burst queued: a full queue may have cut it short.
                self.slot += 1
                self.remove_run(self.slot)
                self.shots = self.actions
            elif 3 <= command <= 406:
                self.slot += 1
                if self.cancel_pending:
                    self.cancel_pending = 0
                else:
                    self.call("BattleCmd_UndoPending")
                    self.remove_run(generation)
                self.shots = self.actions
        self.queue = [(NOBODY, 0, 0) if g == self.slot else (a, c, g) for a, c, g in self.queue]

    # -- the menu's and the power target's steps --
    def menu_result(self, result):
        self.cancel_pending = 0
        if result == 0:
            return 1
        if result == -1:
            return 0
        if 3 <= result <= 386 or (387 <= result <= 405 and result not in TARGET_POWERS):
            self.append(PLAYER, result)
            self.slot -= 1
            nxt = 0
        elif result in TARGET_POWERS:
            self.cycle_mode = TARGET_POWERS[result]
            self.pending = result
            self.pulse()
            self.cue(1100)
            return 2
        elif result == 406:
            if self.targets == 0:
                # Nothing to transform against: the energy comes back, the
                # slot stays open.
                self.call("BattleCmd_UndoPending")
                self.cycle_mode = 0
                self.cue(1101)
                return 0
            self.transform_step = 0
            self.pulse()
            for _ in range(7):
                self.append(self.rand.next() % self.targets, 406)
            self.slot -= 1
            nxt = 0
        elif result in (407, 408):
            self.append(PLAYER, result)
            self.slot = 0
            if result == 408:
                self.call("Battle_SyncEnemyAttributes")
            else:
                self.call("Battle_CopyPadStateToRecord")
                self.call("Battle_SetupEnemyAnims")
                self.idle = 13
            nxt = -1
        elif result >= 409:
            self.append(PLAYER, result)
            self.slot = 0
            nxt = -1
        else:
            return 1
        self.cycle_mode = 0
        self.cue(1100)
        self.pending = result
        return nxt

    def power_target(self, pressed, index):
        self.target_cycle(self.cycle_mode, index)
        if pressed & CONFIRM:
            self.append(self.target_actor(self.target), self.pending)
            self.slot -= 1
            self.cycle_mode = 0
            self.cue(1100)
            return 0
        if pressed & BACK:
            self.call("BattleCmd_UndoPending")
            self.target = 0
            self.cycle_mode = 0
            self.cue(1101)
            return 0
        return 2

    # -- one frame --
    def frame(self, pressed, result, index, widget_open):
        self.cues, self.calls = [], []
        ret = self.step(pressed, result, index, widget_open)
        return self.state_line(ret)

    def step(self, pressed, result, index, widget_open):
        if self.slot == 0:
            self.shots = 0
            self.commit(True)
            return 0
        cancelled = False
        if pressed & CANCEL and self.menu != 2 and not widget_open:
            if self.shots == self.actions:
                self.cancel_pending = 1
            if self.menu == 1:
                self.call("MenuWidget_InitPool")
                self.menu = 0
            self.slot -= 1
            if self.slot == 0:
                self.commit(True)
                return 0
            self.shots = self.actions
            self.cue(1100)
            cancelled = True
        if self.menu == 0:
            overlay = 3 if self.kind == 8 else {1: 1, 3: 2}.get(self.mode, 0)
            self.target_cycle(overlay, index)
            if cancelled:
                return 1
            if pressed & CONFIRM:
                self.cancel_pending = 0
                if self.targets > 0:
                    self.shots = self.fill(self.target_actor(self.target))
                    if self.shots == 0:
                        self.slot -= 1
                        self.shots = self.actions
                self.cue(1100)
            if self.shots == self.actions and pressed & ITEM and self.slot > 0:
                self.menu = 1
                self.end_highlight()
                self.cue(1100)
                self.call("Inv_OpenIlkaItemList(1)")
                self.call("Render_BeginSceneLoad")
                return 1
            if pressed & BACK:
                self.end_highlight()
                if self.count:
                    self.undo()
                    self.pulse()
                    self.cue(1101)
                    return 1
                self.cue(1101)
                return 0
            return 1
        if self.menu == 1:
            nxt = self.menu_result(result)
        else:
            nxt = self.power_target(pressed, index)
        if nxt == -1:
            self.menu = 0
            self.commit(False)
            return 0
        if nxt == 0 and self.menu != 0:
            self.pulse()
        self.menu = nxt
        return 1

    def state_line(self, ret):
        entries = ["%d:%d:%d:%d" % (i, a, c, g) for i, (a, c, g) in enumerate(self.queue)
                   if (a, c, g) != (NOBODY, 0, 0)]
        return ("ret=%d cnt=%d idx=%d slot=%d shots=%d menu=%d tgt=%d cyc=%d pend=%d cancel=%d step=%d idle=%d "
                "atb=%d fresh=%d frozen=%d latch=%d warned=%d q=%s cues=%s calls=%s") % (
            ret, self.count, self.index, s8(self.slot), self.shots & 0xFF, self.menu, self.target, self.cycle_mode,
            self.pending & 0xFFFF, self.cancel_pending, self.transform_step, self.idle, self.gauge, self.fresh,
            self.frozen, self.latch, int(self.warned), ",".join(entries),
            ",".join(str(c) for c in self.cues), ";".join(self.calls))


def main():
    out = []
    cycle = None
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        kind, n = w[0], [int(x, 0) for x in w[1:]]
        if kind == "escape":
            seed, level, hp, maxhp, fails = n[:5]
            enemies = [tuple(n[i:i + 3]) for i in range(5, len(n), 3)]
            rand = Rand(seed)
            result, after, message = escape(rand, level, hp, maxhp, fails, enemies)
            out.append("%d %d %d %d" % (result, after, message, rand.state))
        elif kind == "counter":
            rand = Rand(n[0])
            out.append("%d %d" % (counter(rand, *n[1:]), rand.state))
        elif kind == "first":
            rand = Rand(n[0])
            out.append("%d %d" % (first_strike(rand, n[1], n[2]), rand.state))
        elif kind == "battle":
            cycle = Cycle(*n)
        elif kind == "frame":
            out.append(cycle.frame(*n))
        elif kind == "end":
            cycle = None
        else:
            sys.exit("unknown query %r" % kind)
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
