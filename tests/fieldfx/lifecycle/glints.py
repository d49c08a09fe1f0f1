"""Lifecycles of the battle action glint programs (classes 108-114): when
each effect and particle lives and ends, and every random number they draw.
Positions and colours are left out: no lifetime hangs on them.

A particle takes its random values only once its list gave it a place (the
list is asked first), so a full list draws no numbers; an effect that emits
a batch stops at the first refusal.

Two flags are shared between the programs: the cross flash raises one every
update and class 114 consumes it; the battle's stop word ends the cross
flash. A case sets the stop word with "cross_stop:<frame>" (before that
frame runs).
"""

# Task scripts as the programs carry them: (op, id, argument).
_SCRIPT_ONE = [(4, 2, 0), (2, 0, 0), (0, 0, 0)]
_SCRIPT_TWO = [(4, 2, 0), (2, 0, 0), (2, 1, 0), (0, 0, 0)]
_SCRIPT_THREE = [(2, 2, 0), (4, 5, 0), (2, 0, 0), (2, 1, 0), (0, 0, 0)]
_BURSTS = ["MenuCard_GlintBurstController", "MenuCard_SpinBurstController"]
PROGRAMS = {
    108: (["MenuCard_RingBurstController"], [(1, 6, 23)] + _SCRIPT_ONE),
    109: (["MenuCard_CrossFlashController"], [(1, 6, 24)] + _SCRIPT_ONE),
    110: (_BURSTS, [(1, 6, 25)] + _SCRIPT_TWO),
    111: (_BURSTS + ["MenuCard_LinkEffect"], [(1, 6, 26)] + _SCRIPT_THREE),
    112: (_BURSTS + ["MenuCard_TrailEffect"], [(1, 6, 27)] + _SCRIPT_THREE),
    113: (_BURSTS + ["MenuCard_SineTrailEffect"], [(1, 6, 28)] + _SCRIPT_THREE),
    114: (["MenuCard_ConsumeCrossFlashFlag"], [(1, 6, 29), (2, 0, 0), (0, 0, 0)]),
}


class Aging:
    """A particle that counts its steps and ends at `life` of them."""

    def __init__(self, env, life):
        self.env = env
        self.life = life
        self.count = 0

    def step(self):
        self.count += 1
        return self.count >= self.life

    def draw(self):
        pass


def _draw(env, n):
    for _ in range(n):
        env.rand()


# ---- Class 108 ----

class RingBurst:
    """Gathers for 24 steps, then bursts into 50 drift glows (velocities x,
    y, z each) and ends 48 steps later."""

    def __init__(self, env):
        self.env = env
        self.phase = 0
        self.count = 0

    def create(self):
        self.list = self.env.new_list(50)
        return 1

    def step(self):
        self.count += 1
        if self.phase == 0:
            if self.count > 23:
                self.phase, self.count = 1, 0
                for _ in range(50):
                    if not self.list.acquire(lambda: (_draw(self.env, 3), Aging(self.env, 43))[1]):
                        break
            return 0
        return 1 if self.count > 47 else 0

    def draw(self):
        pass


# ---- Class 109 ----

class Ember:
    """Kind 0 and 2 only age; kind 1 jitters sideways by a random step every
    update."""

    def __init__(self, env, kind):
        self.env = env
        self.kind = kind
        self.count = 0

    def step(self):
        if self.kind == 1:
            self.env.rand()
        self.count += 1
        return self.count >= (17 if self.kind == 2 else 15)

    def draw(self):
        pass


class CrossFlash:
    def __init__(self, env):
        self.env = env
        self.count = 0

    def create(self):
        self.env.flags["cross_stop"] = 0
        self.list = self.env.new_list(36)
        return 1

    def step(self):
        env = self.env
        env.flags["raised"] = 1
        self.count += 1
        if env.flags.get("cross_stop"):
            return 2
        if self.count % 3 in (0, 2):  # a rising ember: its rise
            self.list.acquire(lambda: (_draw(env, 1), Ember(env, 1))[1])
        # a hand ember: velocities x, y, z and the depth offset
        self.list.acquire(lambda: (_draw(env, 4), Ember(env, 0))[1])
        if self.count % 8 == 0:
            self.list.acquire(lambda: Ember(env, 2))
        return 0

    def draw(self):
        pass


# ---- Classes 110-113 ----

class GlintBurst:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(22)
        return 1

    def step(self):
        env, age = self.env, self.env.age
        if age == 3:  # six glints of kind 1: velocities
            for _ in range(6):
                if not self.list.acquire(lambda: (_draw(env, 3), Aging(env, 23))[1]):
                    break
        if age <= 4:  # four of kind 0: scatter, then velocities
            for _ in range(4):
                if not self.list.acquire(lambda: (_draw(env, 6), Aging(env, 23))[1]):
                    break
        return 2 if age >= 8 else 0

    def draw(self):
        pass


class SpinBurst:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(40)
        return 1

    def slivers(self):
        env = self.env
        for _ in range(6):  # x offset, z offset, spin
            if not self.list.acquire(lambda: (_draw(env, 3), Aging(env, 32))[1]):
                break

    def step(self):
        env, age = self.env, self.env.age
        if age == 2:
            self.list.acquire(lambda: Aging(env, 40))
            self.slivers()
            self.list.acquire(lambda: Aging(env, 32))
        if age == 8:
            self.list.acquire(lambda: Aging(env, 40))
            self.slivers()
        return 2 if age >= 8 else 0

    def draw(self):
        pass


class Link:
    """A pulse image on odd counts up to 22; ends (when its pulses are gone)
    from count 22."""

    def __init__(self, env):
        self.env = env
        self.count = 0

    def create(self):
        self.list = self.env.new_list(22)
        return 1

    def step(self):
        self.count += 1
        if self.count <= 22 and self.count % 2 == 1:
            self.list.acquire(lambda: Aging(self.env, 15))
        return 2 if self.count >= 22 else 0

    def draw(self):
        pass


class Trail:
    """An after-image on odd counts up to 32; ends (when they are gone) from
    count 32. The plain and the sine trail live alike."""

    def __init__(self, env):
        self.env = env
        self.count = 0

    def create(self):
        self.list = self.env.new_list(24)
        return 1

    def step(self):
        self.count += 1
        if self.count <= 32 and self.count % 2 == 1:
            self.list.acquire(lambda: Aging(self.env, 11))
        return 2 if self.count >= 32 else 0

    def draw(self):
        pass


# ---- Class 114 ----

class ConsumeCrossFlashFlag:
    """Runs while the cross flash raises the flag every update; with the flag
    clear it ends at once."""

    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        if not self.env.flags.get("raised"):
            return 1
        self.env.flags["raised"] = 0
        return 0

    def draw(self):
        pass


EMITTERS = {
    "MenuCard_RingBurstController": RingBurst,
    "MenuCard_CrossFlashController": CrossFlash,
    "MenuCard_GlintBurstController": GlintBurst,
    "MenuCard_SpinBurstController": SpinBurst,
    "MenuCard_LinkEffect": Link,
    "MenuCard_TrailEffect": Trail,
    "MenuCard_SineTrailEffect": Trail,
    "MenuCard_ConsumeCrossFlashFlag": ConsumeCrossFlashFlag,
}
