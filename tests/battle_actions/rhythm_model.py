#!/usr/bin/env python3
"""An independent model of the shot rhythm: the frames at which the player
aims, fires, moves on to the next target and the hits land, for a queue of
weapon shots, from the weapon kind's table of delays and hit frames.

Input: one case per line:
  seed kind mode shots ammo range aim_last shot_last frames capacity stock
  count then `count` queue entries "target command" and, per enemy (up to 3),
  "x z rise hp" after the word "enemies".
Output: one line per case: the events "frame:event" separated by spaces.
A reload fills the weapon up to its capacity from the stock of loose rounds.
Events: aN the player's action became N; sN sound N; iN the queue index
became N; hE.R enemy E was hit with reaction R; mE enemy E was missed.

The player stands at the origin; each animation holds at its last frame, and
every frame first moves it on by one frame, then the battle runs.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "battle"))
from console_rand import Rand  # noqa: E402

# Per weapon kind: initial delay, between shots, added per shot, added per new
# target, hit frame.
KIND_TABLE = {
    0: (0, 0, 0, 0, 0), 1: (0, 0, 5, 10, 2), 2: (5, 0, 0, 10, 4), 3: (0, 0, 0, 10, 2),
    4: (10, 7, 0, 10, 4), 5: (0, 0, 5, 15, 3), 6: (0, 0, 20, 30, 3), 7: (0, 0, 5, 10, 2),
    8: (0, 0, 0, 0, 5),
}
IDLE, RELOAD = 4, 12
AIM = (6, 8, 10)
SHOT = (7, 9, 11)
SOUND_SWING, SOUND_EMPTY, SOUND_READY_SHOT, SOUND_READY_RELOAD = 1132, 1134, 9000, 9001


class Battle:
    def __init__(self, c):
        self.c = c
        self.rand = Rand(c["seed"])
        delays = KIND_TABLE[c["kind"]]
        self.anim_mode = list(delays[:4])
        self.hit_trigger = delays[4]
        self.delays = list(self.anim_mode)
        self.ammo = c["ammo"]
        self.stock = c["stock"]
        self.queue = c["queue"]
        self.count = len(self.queue)
        self.index = 0
        self.pending = 0
        self.timer = 0
        self.remaining = 0
        self.fresh = True
        self.mode, self.frame, self.prev = IDLE, 0, 0
        self.events = []
        self.now = 0

    def last(self, mode):
        if mode in AIM:
            return self.c["aim_last"]
        if mode in SHOT:
            return self.c["shot_last"]
        return 20

    def start(self, mode, at_last=False):
        self.mode, self.frame, self.prev = mode, 0, 0
        if at_last:
            self.frame = self.last(mode)

    def alive(self, e):
        return e is not None and self.c["enemies"][e]["hp"] > 0

    def elevation(self, e):
        en = self.c["enemies"][e]
        dist = math.isqrt(en["x"] ** 2 + en["z"] ** 2)
        angle = math.atan2(en["rise"], dist) * 4096 / (2 * math.pi)
        return 0 if angle < -171 else 1 if angle < 228 else 2

    def aim(self, e):
        self.start(AIM[self.elevation(e)])

    def sound(self, s):
        self.events.append("%d:s%d" % (self.now, s))

    def entry(self, i):
        return self.queue[i] if i < 45 and i < len(self.queue) else (None, 0)

    # Firing.
    def fire(self):
        if self.c["kind"] == 8:
            self.pending = 1
            self.sound(SOUND_SWING)
        elif self.ammo > 0:
            self.pending = 1
            self.sound(SOUND_READY_SHOT)
            self.ammo -= 1
        else:
            self.pending = 0
            self.sound(SOUND_EMPTY)

    def reload(self):
        loaded = min(self.stock, max(self.c["capacity"] - self.ammo, 0))
        self.ammo += loaded
        self.stock -= loaded
        if loaded > 0:
            self.start(RELOAD)
            self.sound(SOUND_READY_RELOAD)
        return loaded

    def go_idle(self):
        self.start(IDLE)

    def rhythm(self, target, command):
        if self.mode in AIM:
            if self.frame != self.last(self.mode):
                return 0
            for i in (0, 1):
                if self.delays[i]:
                    self.delays[i] -= 1
                    return 0
            self.timer = 0
            self.delays[1] = self.anim_mode[1]
            self.start(SHOT[self.elevation(target)])
            self.remaining = self.c["shots"]
            self.fire()
            return 0
        if self.mode in SHOT:
            if self.prev != self.last(self.mode):
                return 0
            if self.pending and 0 < self.hit_trigger <= 255:
                return 0  # the shot's hit has not landed yet
            if self.c["mode"] == 3 and self.remaining > 1:
                if self.ammo > 0 and self.alive(target):
                    self.remaining -= 1
                    self.fire()
                    return 0
                if not self.alive(target):
                    self.go_idle()
                    self.fresh = True
                    self.remaining = self.c["shots"]
                    return 1
                if self.reload() > 0:
                    return 0
                # nothing could be loaded: no shot is left
            nxt, ncmd = self.entry(self.index + 1)
            if self.index + 1 >= self.count or ncmd not in (1, 2):
                self.go_idle()
                self.fresh = True
                self.delays = list(self.anim_mode)
                return 1
            if self.alive(nxt):
                if self.ammo > 0:
                    self.start(AIM[self.elevation(target)], at_last=True)
                    self.delays[1] = (self.delays[1] + self.delays[2]) & 0xFF
                    self.remaining = self.c["shots"]
                else:
                    self.reload()
                return 1
            self.go_idle()
            self.index += 1
            self.fresh = True
            return 1
        self.index += 1
        return 0

    def play_entry(self):
        target, command = self.queue[self.index]
        if self.mode == RELOAD:
            if self.prev == self.last(RELOAD):
                self.aim(target)
            return
        if self.fresh and self.alive(target):
            self.aim(target)
            self.fresh = False
        if self.rhythm(target, command) != 1:
            return
        nxt, _ = self.entry(self.index + 1)
        if nxt != target or not self.alive(target):
            self.delays[1] = (self.delays[1] + self.delays[3]) & 0xFF
        self.index += 1

    def dispatch(self):
        if self.index >= self.count:
            self.index = self.count = 0
            return
        if self.mode < 4:
            return
        self.play_entry()

    # The hit.
    def roll(self, e, attack_type):
        en = self.c["enemies"][e]
        reach = self.c["range"]
        d = math.isqrt(en["x"] ** 2 + en["z"] ** 2) * 1000 // reach
        r = self.rand.next() % 100
        crit = 5 if d > 800 else 50 if d <= 500 else 20
        if self.c["kind"] == 8:
            return (1, 3 if r < crit else 0) if d <= 1000 else (0, 0)
        if attack_type and self.c["kind"] == 6:
            return 1, {2: 1, 3: 2}.get(attack_type, 4)
        if d > 1800:
            return 0, 0
        if d > 1500:
            return (1, 1) if r <= 24 else (0, 0)
        if d > 1200:
            return (1, 1) if r < 50 else (0, 0)
        if d > 1000:
            return (1, 1) if r < 80 else (0, 0)
        return 1, 3 if r < crit else 2

    def mark(self, e, attack_type):
        status, reaction = self.roll(e, attack_type)
        if status == 1:
            self.events.append("%d:h%d.%d" % (self.now, e, reaction))
            if self.c["kind"] == 8:
                self.sound(1133)
        else:
            self.events.append("%d:m%d" % (self.now, e))
        return status, reaction

    def resolve(self):
        self.timer = (self.timer + 1) & 0xFF
        if self.timer != self.hit_trigger:
            return
        target = self.entry(self.index)[0] if self.index < 45 else None
        if target is not None:
            status, reaction = self.mark(target, 0)
            if self.c["kind"] == 6 and status == 1:
                for e in range(len(self.c["enemies"])):
                    if e != target and self.alive(e):
                        self.mark(e, reaction)
        self.pending = 0
        self.timer = 0

    def run(self):
        for f in range(self.c["frames"]):
            self.now = f
            mode, index = self.mode, self.index
            self.prev = self.frame
            if self.frame < self.last(self.mode):
                self.frame += 1
            if self.count:
                self.dispatch()
                if self.pending:
                    self.resolve()
            if self.mode != mode:
                self.events.insert(len(self.events), "%d:a%d" % (f, self.mode))
            if self.index != index:
                self.events.append("%d:i%d" % (f, self.index))
        by_frame = {}
        for ev in self.events:
            f, what = ev.split(":")
            by_frame.setdefault(int(f), []).append(what)
        return " ".join("%d:%s" % (f, ",".join(sorted(by_frame[f]))) for f in sorted(by_frame))


def parse(line):
    v = line.split()
    names = "seed kind mode shots ammo range aim_last shot_last frames capacity stock count".split()
    c = {n: int(x) for n, x in zip(names, v)}
    at = len(names)
    c["queue"] = []
    for _ in range(c["count"]):
        c["queue"].append((int(v[at]), int(v[at + 1])))
        at += 2
    assert v[at] == "enemies"
    at += 1
    c["enemies"] = []
    while at < len(v):
        x, z, rise, hp = (int(t) for t in v[at:at + 4])
        c["enemies"].append({"x": x, "z": z, "rise": rise, "hp": hp})
        at += 4
    return c


def main():
    for line in sys.stdin:
        if line.strip():
            print(Battle(parse(line)).run())


if __name__ == "__main__":
    main()
