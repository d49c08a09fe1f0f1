"""Lifecycles of the wave, diamond, jitter and tilting emitters (programs
100-104): when each emitter makes its particles, how long each lives, and
every random number in the order the effects draw it.

Read with tests/fieldfx/lifecycle_model.py, which runs the task programs and
walks the list behind each emitter's record after its step and its draw.
Positions are kept where they decide nothing about lifetimes only as far as
the random numbers they take.

A particle's random numbers are taken only when the list has room for it
(the list hands out the particle first, then its fields are drawn); the
angle of the cosine, sine and tilting emitters moves on every spawning frame
whether or not a particle was made.
"""


def spread(env):
    """The next angle of the cosine, sine and tilting emitters."""
    return 2218 + (env.rand() & 31)


def jittered(env):
    """x, y and z each moved by -256 to 255, drawn in that order."""
    dx = (env.rand() & 511) - 256
    dy = (env.rand() & 511) - 256
    dz = (env.rand() & 511) - 256
    return dx, dy, dz


def wander(env):
    """x then z by -3 to +4."""
    env.rand()
    env.rand()


# ---- Program 100 ----

class CosineEffect:
    """An orbit point: lives until its age reaches its duration."""

    def __init__(self, env, amplitude, duration):
        self.env = env
        self.amplitude = amplitude
        self.duration = duration

    def step(self):
        return 1 if self.env.age == self.duration else 0

    def draw(self):
        pass


class CosineEmitter:
    def __init__(self, env):
        self.env = env
        self.angle = 0

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(24)
        return 16 + 24 * 16

    def step(self):
        env = self.env
        age = env.age
        if age <= 50:
            def make():
                amplitude = 500 + (env.rand() & 255)
                duration = 22 + (env.rand() & 3)
                return CosineEffect(env, amplitude, duration)
            self.list.acquire(make)
            self.angle += spread(env)
        return 1 if age > 79 else 0

    def draw(self):
        pass


class SineSweepTriangle:
    def __init__(self, env):
        self.env = env

    def step(self):
        return 1 if self.env.age == 64 else 0

    def draw(self):
        pass


class SineEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(16)
        return 16 + 16 * 24

    def step(self):
        env = self.env
        age = env.age
        if age <= 16:
            def make():
                env.rand()                      # rotation z
                env.rand()                      # tilt
                env.rand()                      # turn
                return SineSweepTriangle(env)
            self.list.acquire(make)
            self.angle += spread(env)
        return 1 if age > 72 else 0

    def draw(self):
        pass


# ---- Program 101 ----

class DiamondParticle:
    def __init__(self, env, made_at):
        self.env = env
        self.made_at = made_at  # the time of its colour

    def step(self):
        return 1 if self.env.age > 7 else 0

    def draw(self):
        pass


class DiamondEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(10)
        return 16 + 10 * 24

    def step(self):
        age = self.env.age
        if age <= 24:
            self.list.acquire(lambda: DiamondParticle(self.env, age))
        return 1 if age > 71 else 0

    def draw(self):
        pass


# ---- Program 102 ----

SPARK_PHASE = [0]  # the ring flashes' shared angle (no random numbers)


class RingFlash:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = SPARK_PHASE[0]
        SPARK_PHASE[0] += 1365
        return 0

    def step(self):
        return 1 if self.env.age > 7 else 0

    def draw(self):
        pass


class JitterSprite:
    def __init__(self, env):
        self.env = env

    def step(self):
        wander(self.env)
        self.env.rand()                         # y
        return 1 if self.env.age == 32 else 0

    def draw(self):
        pass


class JitterSpriteEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(20)
        return 16 + 20 * 16

    def step(self):
        env = self.env
        age = env.age
        if age <= 20:
            def make():
                jittered(env)
                return JitterSprite(env)
            self.list.acquire(make)
        return 1 if age > 52 else 0

    def draw(self):
        pass


# ---- Program 103 ----

class TwinModelEffect:
    """Draws its models only when they are loaded; lives the same either way."""

    def __init__(self, env):
        self.env = env

    def create(self):
        self.phase = 0
        self.count = 0
        self.spin = self.env.rand()
        return 0

    def step(self):
        self.count += 1
        return 1 if self.env.age == 64 else 0

    def draw(self):
        self.spin += 16
        if self.phase == 0 and self.count > 23:
            self.phase, self.count = 1, 0
        elif self.phase == 1 and self.count > 11:
            self.phase, self.count = 2, 0


class RisingJitterSprite:
    def __init__(self, env):
        self.env = env

    def step(self):
        wander(self.env)
        self.env.rand()                         # rise
        return 1 if self.env.age > 13 else 0

    def draw(self):
        pass


class RisingJitterEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(20)
        return 16 + 20 * 16

    def step(self):
        env = self.env
        age = env.age
        if age <= 39:
            def make():
                jittered(env)
                return RisingJitterSprite(env)
            self.list.acquire(make)
        return 1 if age > 52 else 0

    def draw(self):
        pass


# ---- Program 104 ----

class DriftingEffect:
    def __init__(self, env):
        self.env = env

    def step(self):
        wander(self.env)
        self.env.rand()                         # rise
        return 1 if self.env.age == 32 else 0

    def draw(self):
        pass


class DriftingEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(20)
        return 16 + 20 * 16

    def step(self):
        env = self.env
        age = env.age
        if age % 2 == 1 and age <= 32:
            def make():
                env.rand() % 800                # x
                env.rand() % 400                # y
                env.rand() % 800                # z
                return DriftingEffect(env)
            self.list.acquire(make)
        return 1 if age == 60 else 0

    def draw(self):
        pass


class TiltingSprite:
    def __init__(self, env):
        self.env = env

    def step(self):
        return 1 if self.env.age == 64 else 0

    def draw(self):
        pass


class TiltingSpriteEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(16)
        return 16 + 16 * 24

    def step(self):
        env = self.env
        age = env.age
        if age <= 16:
            def make():
                env.rand()                      # tilt
                env.rand()                      # rotation z
                env.rand()                      # turn
                return TiltingSprite(env)
            self.list.acquire(make)
            self.angle += spread(env)
        return 1 if age > 72 else 0

    def draw(self):
        pass


EMITTERS = {
    "FieldFx_CosineEmitter": CosineEmitter,
    "FieldFx_SineEmitter": SineEmitter,
    "FieldFx_DiamondEmitter": DiamondEmitter,
    "FieldFx_RingFlash": RingFlash,
    "FieldFx_JitterSpriteEmitter": JitterSpriteEmitter,
    "FieldFx_TwinModelEffect": TwinModelEffect,
    "FieldFx_RisingJitterEmitter": RisingJitterEmitter,
    "FieldFx_DriftingEmitter": DriftingEmitter,
    "FieldFx_TiltingSpriteEmitter": TiltingSpriteEmitter,
}
