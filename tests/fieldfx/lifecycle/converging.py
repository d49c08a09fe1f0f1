"""Lifecycles of the converging, settling, flash and fade emitters
(programs 105-107): when each emitter and particle lives and ends, and every
random number they draw, steps and draws alike. Positions and colours are
left out except where a random number or a lifetime hangs on them.

A particle takes its random values only once its list gave it a place (the
list is asked first), so a full list draws no numbers.
"""


# ---- Program 105 ----

class StarFanRingGlow:
    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        return 1 if self.env.age >= 64 else 0

    def draw(self):
        pass


class ConvergingSprite:
    """Glides 52 frames, then flickers 12 frames at its own point and 12 at
    each of three random points near the anchor."""

    def __init__(self, env):
        self.env = env
        self.phase = 0
        self.count = 0
        self.repeat = 0

    def step(self):
        self.count += 1
        return 1 if self.phase > 1 else 0

    def draw(self):
        if self.phase == 0:
            if self.count > 51:
                self.phase, self.count, self.repeat = 1, 0, 0
        elif self.phase == 1:
            self.env.rand()  # the blue byte of the flicker colour
            if self.count > 11:
                self.repeat += 1
                if self.repeat > 3:
                    self.phase = 2
                else:
                    for _ in range(3):  # the jump around the anchor, x y z
                        self.env.rand()
                    self.count = 0


class ConvergingEmitter:
    def __init__(self, env):
        self.env = env
        self.list = None

    def create(self):
        self.list = self.env.new_list(24)
        return 16 + 24 * 24

    def step(self):
        age = self.env.age
        if age % 2 == 1 and age <= 48:
            def make():
                for _ in range(3):  # x offset, z offset, wobble
                    self.env.rand()
                return ConvergingSprite(self.env)
            self.list.acquire(make)
        return 1 if age >= 140 else 0

    def draw(self):
        pass


# ---- Program 106 ----

class SettlingSprite:
    """Settles 28 frames, jumps, jitters 8 frames."""

    def __init__(self, env):
        self.env = env
        self.phase = 0
        self.count = 0

    def step(self):
        self.count += 1
        return 1 if self.phase > 1 else 0

    def draw(self):
        if self.phase == 0:
            if self.count > 27:
                self.phase, self.count = 1, 0
                for _ in range(3):  # the jump, x y z
                    self.env.rand()
        elif self.phase == 1:
            for _ in range(3):  # the jitter, x y z
                self.env.rand()
            if self.count > 7:
                self.phase = 2


class SettlingEmitter:
    def __init__(self, env):
        self.env = env
        self.list = None

    def create(self):
        self.list = self.env.new_list(32)
        return 16 + 32 * 24

    def step(self):
        age = self.env.age
        if age <= 66:
            def make():
                for _ in range(4):  # x, y, z offsets, wobble
                    self.env.rand()
                return SettlingSprite(self.env)
            self.list.acquire(make)
        return 1 if age > 85 else 0

    def draw(self):
        pass


class FlashBurst:
    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        return 1 if self.env.age > 24 else 0

    def draw(self):
        pass


class SpinGlow:
    def __init__(self, env):
        self.env = env

    def step(self):
        return 1 if self.env.age >= 32 else 0

    def draw(self):
        pass


class GlowFountain:
    def __init__(self, env):
        self.env = env
        self.list = None

    def create(self):
        self.env.rand()  # the angle
        self.list = self.env.new_list(32)
        return 16 + 32 * 24

    def step(self):
        age = self.env.age
        if age <= 15:
            for _ in range(2):
                def make():
                    # velocity x y z, position x y z, intensity, spin
                    for _ in range(8):
                        self.env.rand()
                    return SpinGlow(self.env)
                self.list.acquire(make)
        return 1 if age > 47 else 0

    def draw(self):
        pass


# ---- Program 107 ----

class FadeParticle:
    """Kind 0 a joint glow (never ends by itself, sheds every 4 frames of
    its age), 1 a drift (16 steps), 2 a spark (24 steps)."""

    def __init__(self, env, kind, owner_list):
        self.env = env
        self.kind = kind
        self.count = 0
        self.list = owner_list

    def shed(self):
        env = self.env

        def make():
            if env.rand() % 3 == 0:
                for _ in range(3):  # velocity
                    env.rand()
                return FadeParticle(env, 2, self.list)
            for _ in range(6):  # offset x y z, velocity x y z
                env.rand()
            return FadeParticle(env, 1, self.list)
        self.list.acquire(make)

    def step(self):
        if self.kind == 0:
            self.count += 1
            if self.env.age % 4 == 0:
                self.shed()
            return 0
        if self.kind == 1:
            for _ in range(3):  # the wander, x y z
                self.env.rand()
            self.count += 1
            return 1 if self.count > 15 else 0
        self.count += 1
        return 1 if self.count > 23 else 0

    def draw(self):
        pass


class FadeEmitter:
    def __init__(self, env):
        self.env = env
        self.list = None
        self.count = 0
        self.intensity = 160

    def create(self):
        self.list = self.env.new_list(32)
        return 16 + 32 * 32

    def step(self):
        age = self.env.age
        if age % 4 == 0 and self.count < 8:
            if self.list.acquire(lambda: FadeParticle(self.env, 0, self.list)):
                self.count += 1
        if age >= 32:
            self.intensity -= 2
        if self.intensity <= 0:
            self.intensity = 0
            return 1
        return 0

    def draw(self):
        pass


EMITTERS = {
    "FieldFx_StarFanRingGlow": StarFanRingGlow,
    "FieldFx_ConvergingEmitter": ConvergingEmitter,
    "FieldFx_SettlingEmitter": SettlingEmitter,
    "FieldFx_FlashBurst": FlashBurst,
    "FieldFx_GlowFountain": GlowFountain,
    "FieldFx_FadeEmitter": FadeEmitter,
}
