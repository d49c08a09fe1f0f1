"""Frame-by-frame timelines of event scenes E18 (the shell, pulse and wave
programs) and E20 (the hover orb), in plain integers, written from the
scenes' description alone on the task runtime of module_timeline.py.

Reads one run per line on standard input:
  shell|pulse|wave SEED BYTES PARTS NEAR MODE7 ARCHIVE FRAMES
  orb SEED NEAR FADE ARCHIVE FRAMES COMMANDS
SEED seeds the random generator, BYTES the random byte table (filled
from it as the tests fill it), PARTS is the owner's model's part count,
NEAR 1 puts the player by the owner (E18: 150 units from its model and
field position; E20: on the commanded spot), MODE7 the frame from which the
owner is in mode 7 (-1 never), FADE the frame from which the owner's command
value is 400000 (-1 never; 600000 before), ARCHIVE 1 when a room archive
holds the scenes' sounds (0: none, no sound is sent). The owner's animation frame goes
up by one before every frame and its `action` byte is 12. COMMANDS are
initialize commands sent before a frame, "F:COMMAND:INDEX:VALUE:Z" joined
by commas ("-" for none). Writes, for each frame the process ran,
  E18: f F t IDS h HIT c COUNTER s SOUNDS a ACTION n ANIM g FLANK/RINGS/STOP sh SHELL p PARTICLES
  E20: f F t IDS h HIT c COUNTER s SOUNDS o PHASE/TIMER/ALPHA/DURATION x X,Y,Z e X,Y,Z k COOLDOWN
       p PARTICLES
and then "end F" (-1 when the process ran past FRAMES). Particles: B a
blade (brightness/leader), E an expanding ring (size/scale), P a pulse ring
(size/radius/testing), R a rising spark (x,y,z), W a wave ring
(size/brightness/x,y,z); F a flash (timer), G a glow (timer@x,y,z), S a
spark (timer@x,y,z).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "roomlib"))
import actor_classes_model as geo  # noqa: E402
from m273_model import RandomBytes  # noqa: E402
from module_timeline import FLOOR, World, joint, run, s16, tdiv  # noqa: E402

geo.load_tables()
rsin, rcos, isqrt = geo.rsin, geo.rcos, geo.isqrt

# The owner: its model position (model matrix) and its field position.
OWNER_MODEL = (1000, -150, -1800)
OWNER_FIELD = (1000, -1800)
OWNER_ACTION = 12
OWNER_TARGET = (1200, -300, -2400)  # the render object's target point
NEAR_OFFSET = 150
FAR_PLAYER = (-2800, 2800)
PLAYER_RADIUS = 20                  # the player's hit cylinder


class Scene(World):
    def __init__(self, program, seed, player, bytes_seed=0, parts=0, archive=1):
        World.__init__(self, program, seed, archive, player)
        self.rb = RandomBytes(bytes_seed)
        self.parts = parts
        self.anim, self.mode = 0, 2
        self.flank_rem = self.ring_rem = self.stop = 0
        self.slots = [dict(pos=(0, 0, 0), target=(0, 0, 0), duration=0, pending=0) for _ in range(4)]
        self.argument = None
        self.cooldown = 0
        self.command_value = 600000
        self.forced_durations = []

    def hit_scene(self):
        self.hit = True

    def joint_of(self, value):
        return joint(value % self.parts) if self.parts > 0 else OWNER_MODEL

    def run_frame(self):
        World.run_frame(self)
        # The script's end lets the owner's action go.
        if self.ended and self.link:
            self.action = 4


# ---------------------------------------------------------------- E18

def shell(w, t, mode):
    if mode == "create":
        t.update(width=1024, height=0, wg=0, hg=64, angle=0, turn=-512, bright=0)
        return 0
    if mode != "step":
        return 0
    w.launch()
    if w.mode == 7 and (w.anim & 0xFFFF) >= OWNER_ACTION - 1:
        w.action = 4
        return 1
    t["angle"] = s16(t["angle"] + t["turn"])
    if w.age > 8:
        t["turn"] = s16(t["turn"] - 8)
    t["width"] = s16(max(t["width"] + t["wg"], 64))
    if w.age > 8:
        t["wg"] = s16(t["wg"] - 2)
    t["height"] = s16(t["height"] + t["hg"])
    t["hg"] = s16(t["hg"] + 6)
    if w.age < 16:
        t["bright"] = s16(t["bright"] + 8)
    elif w.age > 18:
        t["bright"] = max(t["bright"] - 5, 0)
    return 0


def flank(w, t, mode):
    if mode == "create":
        w.flank_rem = 4
        t.update(count=0, delay=0)
        return 4
    if mode != "step":
        return 0
    if t["count"] > 3:
        return 1 if w.flank_rem == 0 else 0
    t["delay"] += 1
    if t["delay"] <= 5 or not w.has_free(t):
        return 0
    w.take(t, {"kind": "B", "angle": 0, "turn": 128 if t["count"] & 1 else -128, "w": 512, "h": 512, "wg": 0,
               "hg": 0, "b": 192, "leader": 1 if t["count"] == 0 else 0})
    if t["count"] == 0:
        w.sound(1476)
        w.sound(1477)
    t["delay"], t["count"] = 0, t["count"] + 1
    return 0


def expanding(w, t, mode):
    if mode == "create":
        t.update(count=0, delay=0)
        w.ring_rem = 4
        return 4
    if mode != "step":
        return 0
    if t["count"] > 3:
        return 1 if w.ring_rem == 0 else 0
    t["delay"] += 1
    if t["delay"] <= 5 or not w.has_free(t):
        return 0
    w.take(t, {"kind": "E", "frame": 512, "speed": 0, "size": 640})
    t["count"], t["delay"] = t["count"] + 1, 0
    return 0


def pulse(w, t, mode):
    if mode == "create":
        t.update(stage=0, ticks=0)
        return 4
    if mode != "step":
        return 0
    if t["stage"] > 3:
        return 2
    t["ticks"] += 1
    if t["ticks"] < 2 or not w.has_free(t):
        return 0
    if t["stage"] == 0:
        w.sound(1475)
    t["stage"], t["ticks"] = t["stage"] + 1, 0
    s = t["stage"]
    if s < 4:
        w.take(t, {"kind": "P", "size": 32 * s + 64, "shrink": 8, "radius": 0, "active": 0, "last": 0})
    else:
        w.take(t, {"kind": "P", "size": 256, "shrink": 8, "radius": 0, "active": 1, "last": 1})
    return 0


def rising(w, t, mode):
    if mode == "create":
        w.sound(1350)
        t.update(count=0, delay=60)
        w.stop = 0
        return 10
    if mode != "step":
        return 0
    if w.stop:
        return 2
    was = t["delay"]
    t["delay"] = s16(t["delay"] - 1)
    if was > 0 or not w.has_free(t):
        return 0
    size = 32 * t["count"] + 2048
    x = w.joint_of(w.rb())[0]
    y = w.joint_of(w.rb())[1]
    z = w.joint_of(w.rb())[2]
    y -= ((w.rb() & 127) * size) >> 13
    d = ((size >> 1) * (w.rand() % 96 + 64)) >> 12
    c = rcos(w.rand())
    s = rsin(w.rand())
    x += (s * d) >> 12
    z += (c * d) >> 12
    w.take(t, {"kind": "R", "x": s16(x), "y": s16(y), "z": s16(z), "speed": 0})
    t["count"] += 1
    t["delay"] = 4
    w.sound(1533)
    return 0


def wave(w, t, mode):
    if mode == "create":
        t.update(count=0, delay=0)
        return 8
    if mode != "step":
        return 0
    if t["count"] > 23:
        w.stop = 1
        return 2
    was = t["delay"]
    t["delay"] = s16(t["delay"] - 1)
    if was == 0 and w.has_free(t):
        r = w.rand()
        at = w.joint_of(r >> 2)
        t["delay"] = (r & 7) + 12
        t["count"] += 1
        r2 = w.rand()
        w.take(t, {"kind": "W", "pos": tuple(s16(v) for v in at), "b": 128, "size": 0,
                   "amp": s16(t["count"] * 2048)})
    if w.anim >= OWNER_ACTION:
        w.anim = 3
    return 0


def e18_particle(w, t, p):
    k = p["kind"]
    if k == "B":
        p["angle"] = s16(p["angle"] + p["turn"])
        p["w"], p["h"] = s16(p["w"] + p["wg"]), s16(p["h"] + p["hg"])
        p["wg"], p["hg"] = s16(p["wg"] + 48), s16(p["hg"] + 32)
        if p["leader"]:
            dx, dz = w.pmx - OWNER_MODEL[0], w.pmz - OWNER_MODEL[2]
            if isqrt(dx * dx + dz * dz) < tdiv(p["w"], 4):
                w.hit_scene()
                p["leader"] = 0
        p["b"] -= 10
        if p["b"] <= 9:
            w.flank_rem -= 1
            return True
        return False
    if k == "E":
        p["size"] -= 32
        p["frame"] = s16(p["frame"] + p["speed"])
        p["speed"] = s16(p["speed"] + 48)
        if p["size"] < 32:
            w.ring_rem = (w.ring_rem - 1) & 0xFFFF
            return True
        return False
    if k == "P":
        w.launch()
        p["size"] -= p["shrink"]
        if p["size"] <= 7:
            if p["active"]:
                w.action = 4
            return True
        p["radius"] = rsin(min(24 * (w.age + 1), 1024))
        if p["last"]:
            dx, dz = w.px - OWNER_FIELD[0], w.pz - OWNER_FIELD[1]
            if isqrt(dx * dx + dz * dz) < (3 * p["radius"]) >> 3:
                w.hit_scene()
                p["last"] = 0
            if p["size"] < 64:
                p["last"] = 0
        return False
    if k == "R":
        if w.age > 15:
            return True
        p["y"] = s16(p["y"] - p["speed"])
        p["speed"] = s16(p["speed"] + 1)
        return False
    # W
    p["size"] = s16((rsin(16 * w.age) * p["amp"]) >> 12)
    if w.age > 7:
        p["b"] -= 8
        if p["b"] <= 15:
            return True
    return False


E18 = {
    "shell": {"script": [(4, 16, 0), (2, 0, 0), (4, 4, 0), (2, 1, 0), (2, 2, 0), (0, 0, 0)],
              "callbacks": [shell, flank, expanding], "particle": e18_particle},
    "pulse": {"script": [(4, 30, 0), (2, 0, 0), (0, 0, 0)], "callbacks": [pulse], "particle": e18_particle},
    "wave": {"script": [(5, 0, 0), (4, 8, 0), (2, 0, 0), (4, 60, 0), (2, 1, 0), (0, 0, 0)],
             "callbacks": [rising, wave], "particle": e18_particle},
}


def describe_e18(p):
    k = p["kind"]
    if k == "B":
        return "B%d/%d" % (p["b"], p["leader"])
    if k == "E":
        return "E%d/%d" % (p["size"], p["frame"])
    if k == "P":
        return "P%d/%d/%d" % (p["size"], p["radius"], p["last"])
    if k == "R":
        return "R%d,%d,%d" % (p["x"], p["y"], p["z"])
    return "W%d/%d/%d,%d,%d" % ((p["size"], p["b"]) + p["pos"])


def e18_line(w, f):
    shells = [t for t in w.tasks if t is not None and t["cb"] == 0 and w.program is E18["shell"]]
    sh = "%d/%d/%d" % (shells[0]["bright"], shells[0]["width"], shells[0]["height"]) if shells else "-"
    return "f %d t %s h %d c %d s %s a %d n %d g %d/%d/%d sh %s p %s" % (
        f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(), w.action, w.anim, w.flank_rem, w.ring_rem, w.stop, sh,
        " ".join(describe_e18(r) for r in w.records()))


# ---------------------------------------------------------------- E20

E20_SCRIPT = [(5, 0, 0), (1, 6, 103), (4, 2, 0), (2, 0, 0), (0, 0, 0)]


def mix(a, b, s):
    """(a x (4096 - s) + b x s) / 4096 as the geometry unit's interpolation
    gives it: each product shifted down on its own, the sum saturated."""
    return tuple(max(-32768, min(32767, ((x * (4096 - s)) >> 12) + ((y * s) >> 12))) for x, y in zip(a, b))


def ease(timer, duration):
    return rsin(tdiv(1024 * timer, max(duration, 1)))


def command(w, cmd, index, value, z):
    if not 0 <= index <= 3:
        w.argument = None
        return
    s = w.slots[index]
    s["pending"] = 1
    if cmd in (1, 3):
        s["target"] = (s16(value), s16(FLOOR - 600 - (w.rand() & 511)), s16(z))
        if cmd == 1:
            s["pending"] = 0
    elif cmd == 2:
        s["pos"] = (s16(value), s16(FLOOR), s16(z))
    elif cmd == 4:
        s["duration"] = value
    w.argument = index


def player(w):
    return (w.px, FLOOR, w.pz)


def set_phase(t, phase):
    t["phase"], t["timer"] = phase, 0


def orb(w, t, mode):
    slot = w.slots[w.argument] if w.argument is not None else None
    if mode == "create":
        t.update(phase=0, timer=0, alpha=128, pos=OWNER_TARGET, prev=OWNER_TARGET, target=OWNER_TARGET,
                 end=OWNER_TARGET, cend=OWNER_TARGET, pend=OWNER_TARGET, duration=1)
        if slot is not None:
            slot["pending"] = 0
        return 32
    if mode != "step":
        return 0
    ph = t["phase"]
    if ph == 0:
        if slot is None:
            t["end"] = player(w)
        else:
            slot["pending"] = 0
            x = (w.rand() & 2047) - 1024
            y = FLOOR - 600 - (w.rand() & 511)
            z = (w.rand() & 2047) - 1024
            t["target"] = (x, y, z)
            t["end"] = player(w)
            t["duration"] = (w.rand() & 15) + 6
            if w.forced_durations:
                # A course whose wander durations are given (the disc run's
                # come from the game's own random numbers).
                t["duration"] = w.forced_durations.pop(0)
            set_phase(t, 1)
    elif ph == 1:
        t["timer"] += 1
        if t["timer"] == 1 and w.rand() & 1:
            w.sound(1535)
        t["pos"] = mix(t["prev"], t["target"], ease(t["timer"], t["duration"]))
        t["end"] = player(w)
        if t["timer"] >= t["duration"]:
            set_phase(t, 2)
    elif ph == 2:
        t["timer"] += 1
        t["end"] = player(w)
        if t["timer"] >= 4:
            t["prev"] = t["pos"]
            set_phase(t, 0)
            if slot is not None and slot["pending"]:
                slot["pending"] = 0
                set_phase(t, 3)
                t["target"], t["cend"], t["pend"] = slot["target"], slot["pos"], t["end"]
                t["duration"] = s16(slot["duration"])
    elif ph == 3:
        t["timer"] += 1
        if t["timer"] == 1:
            w.sound(1535)
        s = ease(t["timer"], t["duration"])
        t["pos"] = mix(t["prev"], t["target"], s)
        t["end"] = mix(t["pend"], t["cend"], s)
        if t["timer"] >= t["duration"]:
            t["prev"] = t["pos"]
            set_phase(t, 4)
    elif ph == 4:
        t["timer"] += 1
        if t["timer"] == 1:
            w.take(t, {"kind": "F", "timer": 0})
            w.sound(1536)
        if t["timer"] >= 4:
            set_phase(t, 5)
            w.take(t, {"kind": "G", "timer": 0, "pos": t["end"]})
            for _ in range(12):
                if not w.has_free(t):
                    continue
                v = (w.rand() % 70 - 35, -(w.rand() % 70), w.rand() % 70 - 35)
                w.take(t, {"kind": "S", "timer": 0, "pos": t["end"], "v": v})
    elif ph == 5:
        t["timer"] += 1
        ex, _, ez = t["end"]
        reach = 66 + PLAYER_RADIUS
        if w.cooldown == 0 and (w.px - ex) ** 2 + (w.pz - ez) ** 2 < reach * reach:
            w.try_hit(47)
            w.cooldown = 116
        if t["timer"] > 7:
            set_phase(t, 0)
    elif ph == 6:
        t["timer"] += 1
        t["alpha"] = 96 - 3 * t["timer"]
        if t["timer"] >= 32:
            return 1
    if t["phase"] != 6:
        t["alpha"] = tdiv(rsin(32 * w.age), 128) + 128
    if w.command_value <= 499999 and t["phase"] != 6:
        set_phase(t, 6)
    if w.cooldown > 0:
        w.cooldown -= 1
    return 0


def e20_particle(w, t, p):
    p["timer"] += 1
    if p["kind"] != "S":
        return p["timer"] > 15
    p["pos"] = tuple(s16(a + b) for a, b in zip(p["pos"], p["v"]))
    vx, vy, vz = p["v"]
    vy = s16(vy + 1) if p["pos"][1] < FLOOR else s16(-(vy + 1))
    p["v"] = (s16(tdiv(vx * 59, 60)), vy, s16(tdiv(vz * 59, 60)))
    return p["timer"] > 19


E20 = {"script": E20_SCRIPT, "callbacks": [orb], "particle": e20_particle}


def describe_e20(p):
    if p["kind"] == "F":
        return "F%d" % p["timer"]
    return "%s%d@%d,%d,%d" % ((p["kind"], p["timer"]) + p["pos"])


def e20_line(w, f):
    orbs = [t for t in w.tasks if t is not None]
    if orbs:
        t = orbs[0]
        o = "o %d/%d/%d/%d x %d,%d,%d e %d,%d,%d" % ((t["phase"], t["timer"], t["alpha"], t["duration"])
                                                     + t["pos"] + t["end"])
    else:
        o = "o -"
    return "f %d t %s h %d c %d s %s %s k %d p %s" % (f, w.ids(), 1 if w.hit else 0, w.counter, w.sounds_text(), o,
                                                      w.cooldown, " ".join(describe_e20(r) for r in w.records()))


# ---------------------------------------------------------------- runs

def e18_world(name, seed, bytes_seed, parts, near, mode7, archive=1):
    px, pz = (OWNER_FIELD[0] + NEAR_OFFSET, OWNER_FIELD[1]) if near else FAR_PLAYER
    w = Scene(E18[name], seed, (px, pz), bytes_seed, parts, archive)
    w.pmx, w.pmz = px, pz
    w.mode7 = mode7
    return w


def e18_before(w, f):
    w.anim += 1
    if w.mode7 >= 0 and f >= w.mode7:
        w.mode = 7


def parse_commands(text):
    if text == "-":
        return []
    return [tuple(int(v) for v in item.split(":")) for item in text.split(",")]


def e20_world(seed, near, fade, commands, spot=(-300, 500), archive=1):
    w = Scene(E20, seed, spot if near else FAR_PLAYER, archive=archive)
    w.fade, w.commands = fade, commands
    return w


def e20_before(w, f):
    if w.fade >= 0 and f >= w.fade:
        w.command_value = 400000
    for (at, cmd, index, value, z) in w.commands:
        if at == f:
            command(w, cmd, index, value, z)


def main():
    for raw in sys.stdin:
        parts = raw.split()
        if not parts:
            continue
        if parts[0] == "orb":
            seed, near, fade, archive, frames = (int(v) for v in parts[1:6])
            w = e20_world(seed, near, fade, parse_commands(parts[6]), archive=archive)
            lines = run(w, frames, e20_before, e20_line)
        else:
            seed, bytes_seed, count, near, mode7, archive, frames = (int(v) for v in parts[1:8])
            w = e18_world(parts[0], seed, bytes_seed, count, near, mode7, archive)
            lines = run(w, frames, e18_before, e18_line)
        for text in lines:
            print(text)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
