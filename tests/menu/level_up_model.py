#!/usr/bin/env python3
"""The EXP review and the level-up result, frame by frame.

Tables (as the test builds them): level l needs 100 * l + 7 EXP (99 rows);
stat category c has the thresholds 30 * i + c; the level row l has 100 + 13 * l
HP; power n is learned at level 2 + 3 * n.

Usage: level_up_model.py SEED COUNT
Prints for each case a line "case ..." with its inputs, one line "frame ..."
for every frame run and a line "record ..." with what was written.
"""
import random
import sys

MAX_LEVEL = 98
EXP_ROWS = 99
BANNER = 60
LEVEL_STEP = 31
BAR_FULL = 128
BAR_STEP = 2
WIDTH = 48
SETTLE = 4
MAX_POINTS = 99999
FRAMES = 800
FORCED = 700


def exp_of(level):
    return 100 * level + 7


def threshold(c, i):
    return 30 * i + c


def search(value, table):
    index, step = 64, 32
    for _ in range(6):
        if value < table[index]:
            if value >= table[index - 1]:
                break
            index -= step
        else:
            index += step
        step //= 2
    return index


def exp_level(exp):
    table = [exp_of(i) if i < EXP_ROWS else 2**31 - 1 for i in range(128)]
    return min(search(exp, table) - 1, MAX_LEVEL)


def exp_to_next(exp):
    level = exp_level(exp)
    if level >= MAX_LEVEL or level + 1 >= EXP_ROWS:
        return 0
    return exp_of(level + 1) - exp


def stat_level(c, value):
    table = [threshold(c, i) for i in range(128)]
    return min(search(value, table) - 1, MAX_LEVEL)


def distance_and_sub(c, value):
    level = stat_level(c, value)
    lo, hi = threshold(c, level), threshold(c, level + 1)
    return hi - value, (value - lo) * 49 // (hi - lo)


def hp_of(level):
    return 100 + 13 * level


def power_of_level(level):
    if level >= 2 and (level - 2) % 3 == 0 and (level - 2) // 3 < 20:
        return (level - 2) // 3
    return None


class Model:
    def __init__(self, c):
        self.c = c
        self.total = c["exp"]
        self.level = c["level"]
        self.max_hp = c["max_hp"]
        self.points = c["points"]
        self.pool = c["pool"] + c["bonus"]
        self.stats = list(c["stats"])
        self.spells = c["spells"]
        target = self.total + c["gain"]
        self.shown = self.total
        self.target = target
        self.review_level = exp_level(self.total)
        self.level_value = self.level
        self.level_target = exp_level(target)
        self.hp_value = self.max_hp
        self.points_value = self.points
        self.points_target = self.points
        if self.level_target > self.level:
            self.points_target = min(self.points + self.pool, MAX_POINTS)
            self.pool = 0
        gain = (self.level_target - self.level) * 10
        self.gains = [gain] * 7
        self.hp_target = hp_of(stat_level(0, self.stats[0] + gain))
        self.timer = 0
        self.screen = "review"
        self.banner = False
        self.progress = 0
        self.active = 0
        self.widths = [0] * 8
        self.settle = [0] * 8
        self.result = 0

    def unlock(self, level):
        n = power_of_level(level)
        if n is None:
            return False
        self.spells |= 1 << n
        return True

    def open_result(self):
        self.screen = "result"
        self.settle = [0] * 8
        self.timer = 0
        self.progress = 0
        self.active = 1

    def go_on(self):
        self.screen = "done"
        self.result = 1000

    def confirm(self):
        if self.screen == "review":
            if self.shown < self.target:
                self.shown = self.target
            else:
                self.banner = False
                self.timer = 0
                if exp_level(self.target) != self.level:
                    self.open_result()
                else:
                    self.go_on()
            self.total = self.shown
        elif self.screen == "result":
            if self.active:
                self.progress = BAR_FULL
                self.hp_value = self.hp_target
                self.points_value = self.points_target
                while self.level_value < self.level_target:
                    self.level_value += 1
                    if self.unlock(self.level_value):
                        break
            else:
                for i in range(7):
                    self.stats[i] = self.stats[i] + self.gains[i]
                self.level = self.level_value
                self.points = self.points_value
                self.max_hp = self.hp_value
                self.go_on()

    def value(self, stat):
        return self.stats[stat] + self.gains[stat] * self.progress // BAR_FULL

    def bar(self, stat):
        distance, sub = distance_and_sub(stat, self.value(stat))
        width = max(0, min(sub, WIDTH))
        shown = self.widths[stat]
        if width < shown:
            if shown < WIDTH:
                self.widths[stat] = WIDTH
                self.settle[stat] = SETTLE
            elif self.settle[stat] > 0:
                self.settle[stat] -= 2
                if self.settle[stat] <= 0:
                    self.settle[stat] = 0
                    self.widths[stat] = width
            else:
                self.widths[stat] = width
        else:
            self.widths[stat] = shown + (width - shown + 1) // 2

    def frame(self):
        if self.screen == "review":
            if self.shown < self.target:
                self.shown += 1
            level = exp_level(self.shown)
            if self.timer > 0:
                self.timer -= 1
                if self.timer == 0:
                    self.banner = False
            if level > self.review_level:
                self.review_level = level
                self.timer = BANNER
                self.banner = True
        elif self.screen == "result":
            counting = False
            if self.level_value < self.level_target:
                self.timer += 1
                if self.timer >= LEVEL_STEP:
                    self.timer = 0
                    self.level_value += 1
                    self.unlock(self.level_value)
                counting = self.level_value < self.level_target
            for name, target in (("hp_value", self.hp_target), ("points_value", self.points_target)):
                v = getattr(self, name)
                v += (v < target) - (v > target)
                setattr(self, name, v)
                counting = counting or v != target
            if self.active:
                if self.progress < BAR_FULL:
                    self.progress = min(self.progress + BAR_STEP, BAR_FULL)
                if self.progress >= BAR_FULL and not counting:
                    self.active = 0
            for stat in range(1, 7):
                self.bar(stat)

    def line(self):
        return "frame %s %d %d %d %d %d %d %d %s %s %d" % (
            self.screen, self.shown, int(self.banner), self.level_value, self.hp_value, self.points_value,
            self.progress, self.active, ",".join(map(str, self.widths[1:7])), ",".join(map(str, self.settle[1:7])),
            self.spells)


def make_case(rng):
    level = rng.randint(0, 40)
    exp = exp_of(level) + rng.randint(0, 99)
    gain = rng.choice([0, rng.randint(1, 99), rng.randint(1, 500)])
    stats = [rng.randint(0, 900) for _ in range(7)]
    c = {
        "level": level, "exp": exp, "gain": gain, "bonus": rng.randint(0, 300), "pool": rng.randint(0, 200),
        "points": rng.choice([rng.randint(0, 500), MAX_POINTS - rng.randint(0, 100)]),
        "stats": stats, "spells": rng.randint(0, 0xFFFFF),
    }
    c["max_hp"] = hp_of(stat_level(0, stats[0]))
    confirms = sorted(rng.sample(range(0, FORCED), rng.randint(0, 3)))
    c["confirms"] = confirms + [FORCED + k for k in range(6)]
    return c


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        c = make_case(rng)
        print("case %d %d %d %d %d %d %d %d %s %s" % (
            c["level"], c["exp"], c["gain"], c["bonus"], c["pool"], c["points"], c["max_hp"], c["spells"],
            ",".join(map(str, c["stats"])), ",".join(map(str, c["confirms"]))))
        m = Model(c)
        for f in range(FRAMES):
            if f in c["confirms"]:
                m.confirm()
            if m.screen == "done":
                break
            m.frame()
            print(m.line())
        print("record %d %d %d %d %d %s %d" % (m.total, m.level, m.max_hp, m.points, m.pool,
                                                ",".join(map(str, m.stats)), m.result))


if __name__ == "__main__":
    main()
