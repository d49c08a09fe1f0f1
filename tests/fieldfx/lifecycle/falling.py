"""Lifecycles of the item and status effects (programs 85-91): when their
emitters end, how many particles they make and when those end, and every
random number they take, in order. Positions and colours are left out:
they decide nothing about lifetimes and take no random numbers.

A particle that "ends when its age reaches its duration" is done on the
step that would bring its age to the duration (its last draw is at age
duration - 1); one that ends "after age n" is done on its step at age
n + 1; one that ends "at age n" on its step at age n.
"""

# Bytes a list of `count` particles of `stride` data bytes takes behind the
# record: a 16-byte head and an 8-byte head per particle.
def _list_bytes(stride, count):
    return 16 + count * (((stride + 7) & ~7) + 8)


class _Bouncing:
    """A falling, scatter or bouncing-spin sprite: only its duration matters."""

    def __init__(self, env, duration):
        self.env = env
        self.duration = duration

    def step(self):
        return 1 if self.env.age + 1 >= self.duration else 0

    def draw(self):
        pass


class FallingSprite(_Bouncing):
    pass


class ScatterBurstSprite(_Bouncing):
    pass


class BouncingSpinSprite(_Bouncing):
    pass


class FallingSpriteEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(16)
        return _list_bytes(16, 16)

    def _make(self):
        env = self.env
        env.rand()                       # speed
        env.rand()                       # upward speed
        duration = 26 + (env.rand() & 3)
        env.rand()                       # spin
        self.angle += 512
        return FallingSprite(env, duration)

    def step(self):
        if self.env.age <= 7:
            self.list.acquire(self._make)
        return 1 if self.env.age >= 40 else 0

    def draw(self):
        pass


class RotatingEffect:
    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        return 1 if self.env.age > 23 else 0

    def draw(self):
        pass


class PulsingStarFan:
    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        return 1 if self.env.age >= 20 else 0

    def draw(self):
        pass


class ScatterBurstEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(12)
        return _list_bytes(16, 12)

    def _make(self):
        env = self.env
        env.rand()                       # speed
        env.rand()                       # upward speed
        duration = 17 + (env.rand() & 3)
        env.rand()                       # spin
        self.angle += 2389
        return ScatterBurstSprite(env, duration)

    def step(self):
        if self.env.age <= 5:
            for _ in range(2):
                self.list.acquire(self._make)
        return 1 if self.env.age > 23 else 0

    def draw(self):
        pass


class CosineEffectB:
    def __init__(self, env, duration):
        self.env = env
        self.duration = duration

    def step(self):
        return 1 if self.env.age >= self.duration else 0

    def draw(self):
        pass


class CosineSparkEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.radius = 0
        self.angle = self.env.rand()
        self.list = self.env.new_list(24)
        return _list_bytes(8, 24)

    def _make(self):
        env = self.env
        duration = 12 + (env.rand() & 3)
        self.angle += 2218 + (env.rand() & 31)
        return CosineEffectB(env, duration)

    def step(self):
        if 4 <= self.env.age <= 10:
            for _ in range(3):
                self.list.acquire(self._make)
        return 1 if self.env.age > 31 else 0

    def draw(self):
        pass


class RisingSprite:
    def __init__(self, env):
        self.env = env

    def step(self):
        self.env.rand()                  # the upward speed's slowing
        return 1 if self.env.age > 23 else 0

    def draw(self):
        pass


class RisingSpriteEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        # The sound takes no random number.
        self.list = self.env.new_list(8)
        return _list_bytes(16, 8)

    def _make(self):
        env = self.env
        env.rand()                       # x offset
        env.rand()                       # z offset
        env.rand()                       # y offset
        env.rand()                       # speed
        env.rand()                       # upward speed
        env.rand()                       # spin
        self.angle += 2389
        return RisingSprite(env)

    def step(self):
        if self.env.age <= 7:
            self.list.acquire(self._make)
        return 1 if self.env.age >= 30 else 0

    def draw(self):
        pass


class SpiralSprite:
    def __init__(self, env):
        self.env = env

    def step(self):
        return 1 if self.env.age > 23 else 0

    def draw(self):
        self.env.rand()                  # its height this frame


class SpiralEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.list = self.env.new_list(24)
        return _list_bytes(16, 24)

    def _make(self):
        self.env.rand()                  # phase
        return SpiralSprite(self.env)

    def step(self):
        if self.env.age == 0:
            for _angle in range(0, 4080, 170):
                if not self.list.acquire(self._make):
                    break
        return 1 if self.env.age > 23 else 0

    def draw(self):
        # The spinning model (when loaded) takes no random number.
        pass


class RingPulse:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.random = self.env.rand()
        return 0

    def step(self):
        return 1 if self.env.age >= 32 else 0

    def draw(self):
        pass


class BouncingSpinEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.angle = self.env.rand()
        self.list = self.env.new_list(24)
        return _list_bytes(16, 24)

    def _make(self):
        env = self.env
        self.angle += 2389 + (env.rand() & 31)
        env.rand()                       # speed
        env.rand()                       # upward speed
        duration = 26 + (env.rand() & 7)
        env.rand()                       # spin
        return BouncingSpinSprite(env, duration)

    def step(self):
        if self.env.age <= 7:
            for _ in range(3):
                if not self.list.acquire(self._make):
                    break
        return 1 if self.env.age >= 40 else 0

    def draw(self):
        pass


EMITTERS = {
    "FieldFx_FallingSpriteEmitter": FallingSpriteEmitter,
    "FieldFx_RotatingEffect": RotatingEffect,
    "FieldFx_PulsingStarFan": PulsingStarFan,
    "FieldFx_ScatterBurstEmitter": ScatterBurstEmitter,
    "FieldFx_CosineSparkEmitter": CosineSparkEmitter,
    "FieldFx_RisingSpriteEmitter": RisingSpriteEmitter,
    "FieldFx_SpiralEmitter": SpiralEmitter,
    "FieldFx_RingPulse": RingPulse,
    "FieldFx_BouncingSpinEmitter": BouncingSpinEmitter,
}
