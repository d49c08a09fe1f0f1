"""Lifecycle model of the target bursts (classes 4-6: BurstEffectB,
BurstEffect, BurstEffectC) and the status flash (class 7: PointSprite):
per slot handler the init, update and draw steps that decide how long a
slot lives and which random numbers it takes. Positions are kept only where
a random number is drawn for them; nothing is drawn, and no draw step takes
a random number.

The target step (slot 0 of the bursts) walks variable 1, a list of target
ids ending with None (or None for no list): register 13 is the index of the
next entry, register 14 is set once the walk is over. A None entry ends the
walk at once and keeps the last target; the walk also ends on the eighth
entry (index 7), and the entry after the current one is looked at only
before that.
"""

FULL = 127
LAST_INDEX = 7
FEWER_SPARKS_ACTION = 3


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


# ---- Slot 0 of the bursts: take the next target; the slot ends in its
# first update.
def target_init(obj, data):
    index = obj.reg[13]
    targets = obj.var[1]
    entry = targets[index] if isinstance(targets, list) else None
    if entry is None:
        obj.reg[14] = 1
        return
    if index >= LAST_INDEX or targets[index + 1] is None:
        obj.reg[14] = 1
    obj.reg[13] = index + 1 if index < LAST_INDEX else LAST_INDEX
    obj.state["target"] = entry


def ends_at_once(obj, data):
    return True


def nothing(obj, data):
    pass


# ---- Class 4, slot 1: the spark cluster. Displacement x (mod 201) and y
# (mod 101), then for each of the 8 sparks its velocity x and y (mod 50 each).
# The brightness byte falls by 16 per update; the slot ends once it reads
# 15 or less as a signed byte.
def cluster_init(obj, data):
    data["displacement"] = (obj.rand() % 201 - 100, obj.rand() % 101 - 50)
    sparks = []
    for _ in range(8):
        vx = obj.rand() % 50 - 25
        vy = obj.rand() % 50 - 25
        sparks.append((vx, vy))
    data["sparks"] = sparks
    data["brightness"] = FULL
    data["scale_step"] = 0


def cluster_update(obj, data):
    data["scale_step"] = (data["scale_step"] + 12) & 0xFF
    data["brightness"] = (data["brightness"] - 16) & 0xFF
    return s8(data["brightness"]) <= 15


# ---- Class 4, slot 2: the rising spark point. Displacement as the cluster's.
# Each update rises, fades by 3 and drifts sideways by a random -5..5; it
# ends once the brightness byte reads 2 or less as a signed byte.
def spark_point_init(obj, data):
    data["displacement"] = (obj.rand() % 201 - 100, obj.rand() % 101 - 50)
    data["brightness"] = FULL


def spark_point_update(obj, data):
    data["brightness"] = (data["brightness"] - 3) & 0xFF
    data["drift"] = obj.rand() % 11 - 5
    return s8(data["brightness"]) <= 2


# ---- Class 5, slot 1: the ground glow, fading by 10; at 19 or less it ends.
def ground_glow_init(obj, data):
    data["brightness"] = FULL


def ground_glow_update(obj, data):
    data["brightness"] -= 10
    return data["brightness"] <= 19


# ---- Class 5, slot 2: the spark pairs: two velocities (x then y, mod 50
# each, first pair then second). Ends when its age passes 7.
def pairs_init(obj, data):
    velocities = []
    for _ in range(2):
        vx = obj.rand() % 50 - 25
        vy = obj.rand() % 50 - 25
        velocities.append((vx, vy))
    data["velocities"] = velocities
    data["age"] = 0


def pairs_update(obj, data):
    data["age"] += 1
    return data["age"] > 7


# ---- Class 5, slot 3: the rising spark: offset x (mod 201), y (mod 101).
# Each update fades by 8 and drifts by a random -5..5; ends at 7 or less.
def rising_init(obj, data):
    data["offset"] = (obj.rand() % 201 - 100, obj.rand() % 101 - 50)
    data["brightness"] = FULL


def rising_update(obj, data):
    data["brightness"] -= 8
    data["drift"] = obj.rand() % 11 - 5
    return data["brightness"] <= 7


# ---- Class 6, slot 1: the timed spark: offsets x, y, z (mod 80 each). The
# update that finds its age at 5 ends it.
def timed_init(obj, data):
    data["offset"] = tuple(obj.rand() % 80 - 40 for _ in range(3))
    data["age"] = 0


def timed_update(obj, data):
    found = data["age"]
    data["age"] += 1
    return found == 5


# ---- Class 7. Every slot fades from 127 by its own step and ends below its
# own floor (or at 1 or less for the particle groups).
def fading(step, done):
    def init(obj, data):
        data["brightness"] = FULL

    def update(obj, data):
        data["brightness"] -= step
        return done(data["brightness"])

    return init, update


def below(floor):
    return lambda b: b < floor


def at_most(floor):
    return lambda b: b <= floor


# Slot 0: the rising streak, placed by a random x (mod 201), then z (mod 201).
def streak_init(obj, data):
    data["offset"] = (obj.rand() % 201 - 100, obj.rand() % 201 - 100)
    data["brightness"] = FULL


_, streak_update = fading(2, below(30))


# Slot 1: the radial sparks, 8 for action 3 else 16, no random numbers.
def radial_init(obj, data):
    data["count"] = 8 if obj.action_id == FEWER_SPARKS_ACTION else 16
    data["brightness"] = FULL


_, radial_update = fading(2, at_most(1))
ring_init, ring_update = fading(2, below(30))
flash_init, flash_update = fading(6, below(30))


# Slot 4: the fountain, 4 particles for action 3 else 16; each takes its
# sideways velocities x then z (mod 11), then its rise (AND 15).
def fountain_init(obj, data):
    count = 4 if obj.action_id == FEWER_SPARKS_ACTION else 16
    particles = []
    for _ in range(count):
        vx = obj.rand() % 11 - 5
        vz = obj.rand() % 11 - 5
        rise = obj.rand() & 15
        particles.append((vx * 256, -(20 + rise) * 256, vz * 256))
    data["particles"] = particles
    data["brightness"] = FULL


_, fountain_update = fading(2, at_most(1))
oriented_init, oriented_update = fading(8, below(20))


CLASSES = {
    "BurstEffectB": {
        0: (target_init, ends_at_once, nothing),
        1: (cluster_init, cluster_update, nothing),
        2: (spark_point_init, spark_point_update, nothing),
    },
    "BurstEffect": {
        0: (target_init, ends_at_once, nothing),
        1: (ground_glow_init, ground_glow_update, nothing),
        2: (pairs_init, pairs_update, nothing),
        3: (rising_init, rising_update, nothing),
        4: (nothing, ends_at_once, nothing),
    },
    "BurstEffectC": {
        0: (target_init, ends_at_once, nothing),
        1: (timed_init, timed_update, nothing),
    },
    "PointSprite": {
        0: (streak_init, streak_update, nothing),
        1: (radial_init, radial_update, nothing),
        2: (ring_init, ring_update, nothing),
        3: (flash_init, flash_update, nothing),
        4: (fountain_init, fountain_update, nothing),
        5: (oriented_init, oriented_update, nothing),
    },
}
