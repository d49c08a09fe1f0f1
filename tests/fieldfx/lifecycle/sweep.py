"""Lifecycles of the sweep, orbit and spinning-model emitters (programs 92-99).

Only what decides what lives when: the emitters' spawn ages and ends, the
particles' ends, the second lists (embers and trail points) the sprites fill
through the list their emitter published last, and every random number in
its place. Positions, colours and sizes are left out.

An emitter or particle that lasts "until age n" ends at its step of age n.
A particle's own random fields are drawn only when its list had room (the
factory form of acquire); an emitter's angle steps and a spark's ember
chance are drawn every time.
"""


class Particle:
    """A particle that only ends: at its step of age `last`."""

    def __init__(self, env, last):
        self.env = env
        self.last = last

    def step(self):
        return 1 if self.env.age >= self.last else 0

    def draw(self):
        pass


def trail_point(env, last):
    # Moved by (rand AND 7) - 3 on x, y and z.
    env.rand()
    env.rand()
    env.rand()
    return Particle(env, last)


# ---- Fan sweep (92-95) ----

class EmberSpark(Particle):
    def step(self):
        self.env.rand()  # x
        self.env.rand()  # y
        self.env.rand()  # z
        return super().step()


class FanSweepSpark(Particle):
    def step(self):
        # One step in eight leaves an ember in the published list.
        if self.env.rand() & 7 == 0:
            self.env.fan_sweep_pool.acquire(EmberSpark(self.env, 17))
        return super().step()


class FanSweep:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.sparks = self.env.new_list(24)
        self.embers = self.env.new_list(18)
        return 1

    def step(self):
        age = self.env.age
        if age % 2 == 1 and age < 32:
            self.sparks.acquire(FanSweepSpark(self.env, 35))
        self.embers.update()
        self.env.fan_sweep_pool = self.embers
        return 1 if age >= 70 else 0

    def draw(self):
        self.embers.draw()


# ---- Ground glow (93-96) ----

class FanSweepGlow:
    def __init__(self, env):
        self.env = env

    def create(self):
        return 0

    def step(self):
        return 1 if self.env.age >= 60 else 0

    def draw(self):
        pass


# ---- Arcing sparks (94) ----

class ArcingSparkEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.sparks = self.env.new_list(24)
        return 1

    def step(self):
        env = self.env
        if env.age <= 50:
            def spark():
                env.rand()  # vertical speed
                return Particle(env, 23)
            self.sparks.acquire(spark)
            env.rand()  # angle += 2218 + (rand AND 31)
        return 1 if env.age >= 73 else 0

    def draw(self):
        pass


# ---- Orbiting sprites (95) and their burst (96) ----

class OrbitingSprite(Particle):
    def step(self):
        env = self.env
        # Program 96 (variant 11) leaves a point every frame, 95 every third.
        if env.age % 3 == 0 or env.var6 == 11:
            env.orbit_pool.acquire(lambda: trail_point(env, 5))
        return super().step()


class OrbitingSpriteEmitter:
    sprites_count, trail_count = 12, 32

    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.sprites = self.env.new_list(self.sprites_count)
        self.trail = self.env.new_list(self.trail_count)
        return 1

    def spawn(self):
        env = self.env
        if env.age % 3 == 0 and env.age <= 43:
            def sprite():
                env.rand()  # y = player y + (rand AND 511) - 655
                return OrbitingSprite(env, 35)
            self.sprites.acquire(sprite)

    def done(self):
        return self.env.age >= 70

    def step(self):
        self.spawn()
        self.trail.update()
        self.env.orbit_pool = self.trail
        return 1 if self.done() else 0

    def draw(self):
        self.trail.draw()


class OrbitingSpriteBurst(OrbitingSpriteEmitter):
    sprites_count, trail_count = 3, 18

    def spawn(self):
        if self.env.age == 1:
            for _ in range(3):
                self.sprites.acquire(OrbitingSprite(self.env, 35))

    def done(self):
        return self.env.age >= 42


# ---- Rising rings (96) ----

class VerticalEffectEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.rings = self.env.new_list(14)
        return 1

    def step(self):
        env = self.env
        if env.age % 2 == 1 and env.age < 32:
            def ring():
                env.rand()  # angle
                return Particle(env, 23)
            self.rings.acquire(ring)
        return 1 if env.age >= 50 else 0

    def draw(self):
        pass


# ---- Helical sprites (97) ----

class HelicalSprite(Particle):
    def step(self):
        env = self.env
        if env.age % 2 == 0:
            env.helical_pool.acquire(lambda: trail_point(env, 11))
        return super().step()


class HelicalSpriteEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.sprites = self.env.new_list(4)
        self.trail = self.env.new_list(32)
        return 1

    def step(self):
        if self.env.age <= 1:
            self.sprites.acquire(HelicalSprite(self.env, 35))
            self.sprites.acquire(HelicalSprite(self.env, 35))
        self.trail.update()
        self.env.helical_pool = self.trail
        return 1 if self.env.age >= 70 else 0

    def draw(self):
        self.trail.draw()


# ---- Damped sparks (97) ----

class DampedSpark(Particle):
    def step(self):
        self.env.rand()  # x jitter
        self.env.rand()  # y jitter
        return super().step()

    def draw(self):
        # Past age 18 the colour flickers: yellow one frame in four.
        if self.env.age >= 19:
            self.env.rand()


class DampedSparkEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.sparks = self.env.new_list(24)
        return 1

    def step(self):
        env = self.env
        if env.age <= 11:
            for _ in range(2):
                def spark():
                    env.rand()  # speed 43 + (rand AND 7)
                    env.rand()  # velocity y
                    return DampedSpark(env, 40)
                self.sparks.acquire(spark)
        return 1 if env.age >= 69 else 0

    def draw(self):
        pass


# ---- Spinning-model flares (98, 99) ----

class ModelFlare(Particle):
    def __init__(self, env, flares, copy):
        super().__init__(env, 3 if copy else 23)
        self.flares = flares
        self.copy = copy

    def step(self):
        if not self.copy and self.env.age % 2 == 1:
            self.flares.acquire(ModelFlare(self.env, self.flares, True))
        return super().step()


class SpinningModelEmitter:
    def __init__(self, env):
        self.env = env

    def create(self):
        self.env.rand()  # angle
        self.flares = self.env.new_list(24)
        return 1

    def step(self):
        env = self.env
        if env.age < 40 and env.age % 6 == 0:
            self.flares.acquire(ModelFlare(env, self.flares, False))
            env.rand()  # angle -= 1365 + (rand AND 255)
        return 1 if env.age >= 70 else 0

    def draw(self):
        pass


# ---- Rising (98) and descending (99) spin sprites ----

class SpinSpriteEmitter:
    last_spawn = 32

    def __init__(self, env):
        self.env = env

    def create(self):
        self.sprites = self.env.new_list(12)
        return 1

    def step(self):
        env = self.env
        if env.age % 2 == 1 and env.age < self.last_spawn:
            def sprite():
                env.rand()  # x offset
                env.rand()  # z offset
                env.rand()  # vertical speed
                return Particle(env, 23)
            self.sprites.acquire(sprite)
        return 1 if env.age >= 70 else 0

    def draw(self):
        pass


class DescendingSpriteEmitter(SpinSpriteEmitter):
    last_spawn = 40


EMITTERS = {
    "FieldFx_FanSweep": FanSweep,
    "FieldFx_FanSweepGlow": FanSweepGlow,
    "FieldFx_ArcingSparkEmitter": ArcingSparkEmitter,
    "FieldFx_OrbitingSpriteEmitter": OrbitingSpriteEmitter,
    "FieldFx_OrbitingSpriteBurst": OrbitingSpriteBurst,
    "FieldFx_VerticalEffectEmitter": VerticalEffectEmitter,
    "FieldFx_HelicalSpriteEmitter": HelicalSpriteEmitter,
    "FieldFx_DampedSparkEmitter": DampedSparkEmitter,
    "FieldFx_PointEmitter": SpinningModelEmitter,
    "FieldFx_SpinningModelEmitterB": SpinningModelEmitter,
    "FieldFx_RisingSpinEmitter": SpinSpriteEmitter,
    "FieldFx_DescendingSpriteEmitter": DescendingSpriteEmitter,
}
