"""Lifecycle model of the weapon glow classes 0-3 (GlowEffect, GlowEffectB,
GlowEffectC, FourLayerGlow): per slot handler the init, update and draw
steps that decide how long a slot lives and which random numbers it takes.
Positions and drawing are left out; nothing here draws a random number.

Handler ids: 0 owner, 1 thrown particle, 2 flare layers, 3 core / point /
twin glow, 4 ground glow, 5 halo (which ids a class has follows its script).
"""

START_BRIGHTNESS = 127
FADED_OUT = 19  # a fading glow ends once its brightness falls to this


# ---- 0: the owner. The anchor is taken once per shot; the slot ends in its
# first update.
def owner_init(obj, data):
    obj.state["anchored"] = obj.state.get("anchored", 0) + 1


def owner_update(obj, data):
    return True


def owner_draw(obj, data):
    pass


# ---- 1: the thrown particle. Three random numbers in this order: x (mod
# 3), y (mod 3), z (mod 5). It lives 21 updates: the lifetime of 20 counts
# down, and the update that finds it at 0 ends it.
def particle_init(obj, data):
    rx = obj.rand() % 3
    ry = obj.rand() % 3
    rz = obj.rand() % 5
    data["velocity"] = (-9 - rx, -9 - ry, rz - 2)
    data["age"] = 0
    data["lifetime"] = 20


def particle_update(obj, data):
    data["age"] += 1
    if data["lifetime"] == 0:
        return True
    data["lifetime"] -= 1
    return False


def particle_draw(obj, data):
    pass


# ---- Fading glows: brightness 127 falls by a step each update; the update
# whose result is 19 or less ends the slot.
def fading(step):
    def init(obj, data):
        data["brightness"] = START_BRIGHTNESS

    def update(obj, data):
        data["brightness"] -= step
        if data["brightness"] <= FADED_OUT:
            data["brightness"] = 0
            return True
        return False

    def draw(obj, data):
        pass

    return (init, update, draw)


OWNER = (owner_init, owner_update, owner_draw)
PARTICLE = (particle_init, particle_update, particle_draw)
FLARE = fading(20)  # drawn at 127, 107, 87, 67, 47, 27
GLOW = fading(8)  # core, point, twin, ground glow and halo: 14 draws

CLASSES = {
    "GlowEffect": {0: OWNER, 1: PARTICLE, 2: FLARE, 3: GLOW, 4: GLOW, 5: GLOW},
    "GlowEffectB": {0: OWNER, 1: PARTICLE, 2: FLARE, 3: GLOW},
    "GlowEffectC": {0: OWNER, 1: PARTICLE, 2: FLARE},
    "FourLayerGlow": {0: OWNER, 1: PARTICLE, 2: FLARE, 3: GLOW, 4: GLOW, 5: GLOW},
}


if __name__ == "__main__":
    # The slots' lives in updates, for a look by eye.
    class Obj:
        def __init__(self):
            self.state = {}
            self.n = 0

        def rand(self):
            self.n += 1
            return self.n * 7919 % 32768

    for name, handlers in CLASSES.items():
        lives = {}
        for hid, (init, update, draw) in handlers.items():
            obj, data = Obj(), {}
            init(obj, data)
            updates = 1
            while not update(obj, data):
                updates += 1
            lives[hid] = updates
        print(name, lives)
