#!/usr/bin/env python3
"""An independent model of the built-in effects' lifecycles, frame by frame.

What lives when: the live tasks and particles of a task program (classes
85-107) and the live slots of an object-script class (0-7), with every
random number drawn where the effects draw it, so that the generator's
state (and with it every later lifetime) follows the game's. Nothing is
drawn. The emitters and handlers themselves are modelled per group in
lifecycle/<group>.py; this file holds what they run on: the random
generator, the task runtime with its particle lists, the object-script
machine and the frame's order (every process's draw pass, then its update
pass).

Reads one case per line from standard input:

  program <class> <seed> <frames> <action id> <player 0|1> <missing models> [<set ...>] [state]
  object <class> <seed> <frames> <action id> <player 0|1> <targets> <send ...>

where <missing models> is a comma-separated list of effect model names that
are absent (or "-"), and each <send> is "frame:variable:value" sent before
that frame runs, the value "T" meaning the target list (the first <targets>
of the seven enemies, then null); each <set> is "name:frame", a shared flag
of the programs (env.flags[name]) set to 1 before that frame runs; with
"state" each line of a program ends with the generator's 32-bit state after
that frame, which holds every random number to its place even where no
lifetime hangs on it. For every frame of a case it writes one
line: for a program "<tasks> <particles>", for an object the live slots as
"id:count" pairs ascending by id, or "-" when none; then one line "end".
A case whose emitters or handlers have no model yet writes "unmodelled
<name>" instead.

  lifecycle_model.py --selftest GROUP   runs each program or class of a
                                        group for 200 frames and prints its
                                        counts.

Model interface (lifecycle/<group>.py):
  EMITTERS = {callback name: class}; an emitter is made as cls(env) and has
  create() -> bytes behind the record (0: no list, < 0: refused), step() ->
  0 go on, 1 done, 2 done once its particle list is empty, draw(). The
  first list it makes in create() with env.new_list(count) is the one
  behind its record, which the runtime steps after each step() and draws
  after each draw(); any further list it steps and draws itself
  (L.update(), L.draw()). L.acquire(p) takes the first free entry and
  returns True, or False when the list is full; when p is a callable
  without a step method it is called (only on success) to make the
  particle, so that the random numbers a particle's fields take are drawn
  only when it is made. L.has_free() tells whether one would succeed.
  env.rand() is the generator, env.age what the effect code sees as the
  current age at that moment, env.var6 task variable 6, env.action_id the
  player's action id (1-7), env.player whether there is a player, and
  env.has_model(name) whether an effect model is loaded; env.flags holds
  the flags programs share with the game (set by a case or by an effect).
  A group that models programs outside the built-in table gives them as
  PROGRAMS = {class: ([callback names], [(op, id, arg), ...])}.

  CLASSES = {class name: {handler id: (init, update, draw)}}; each handler
  takes (obj, data) where data is the slot's own dict; update returns True
  to end its slot. obj.rand(), obj.reg (16 registers), obj.var (9
  variables; variable 1 of a burst class is a list of target ids ending
  with None), obj.counter (the slot's updates so far), obj.action_id,
  obj.player, obj.state (a dict for the object's own statics).
"""
import glob
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from object_model import Effect, FREE, LIVE, DONE, SLOTS  # noqa: E402

sys.path.insert(0, os.path.join(HERE, os.pardir, "battle"))
from console_rand import Rand  # noqa: E402

DATA = os.path.join(HERE, os.pardir, os.pardir, "tools", "data", "builtin_effects.txt")

CLASS_NAMES = ["GlowEffect", "GlowEffectB", "GlowEffectC", "FourLayerGlow",
               "BurstEffectB", "BurstEffect", "BurstEffectC", "PointSprite"]
# Slot-data bytes per handler id, as each class reserves them.
CLASS_SIZES = {
    "GlowEffect": [0, 24, 48, 16, 16, 48],
    "GlowEffectB": [0, 24, 48, 16],
    "GlowEffectC": [0, 24, 48],
    "FourLayerGlow": [0, 24, 48, 24, 16, 48],
    "BurstEffectB": [0, 112, 16],
    "BurstEffect": [0, 16, 48, 16, 0],
    "BurstEffectC": [0, 12],
    "PointSprite": [12, 294, 12, 12, 200, 12],
}
# The owner status the machine gates starts on: the player owns classes
# 0-6 (5); class 7 counts as a special owner (4).
PLAYER_STATUS, SPECIAL_STATUS = 5, 4
TASK_SLOTS = 8
TASK_VARIABLES = 7


def read_data():
    scripts, programs = {}, {}
    with open(DATA, encoding="utf-8") as fh:
        for line in fh:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "script":
                scripts[words[1][2:-len("Script")]] = [int(w, 16) for w in words[2:]]
            elif words[0] == "program":
                bar = words.index("|")
                callbacks = [w.split(":")[0] for w in words[2:bar]]
                ops = [tuple(int(v) for v in t.split(",")) for t in words[bar + 1:]]
                programs[int(words[1])] = (callbacks, ops)
    return scripts, programs


def load_models():
    emitters, classes, programs = {}, {}, {}
    for path in sorted(glob.glob(os.path.join(HERE, "lifecycle", "*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        if name.startswith("_"):
            continue
        spec = importlib.util.spec_from_file_location("lifecycle_" + name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        emitters.update(getattr(module, "EMITTERS", {}))
        classes.update(getattr(module, "CLASSES", {}))
        programs.update(getattr(module, "PROGRAMS", {}))
    return emitters, classes, programs


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


# ---- Task programs ----

class ParticleList:
    def __init__(self, env, count):
        self.env = env
        self.entries = [None] * count  # [age, particle] or None
        self.ages = [0] * count

    def has_free(self):
        return any(e is None for e in self.entries)

    def acquire(self, particle):
        for i, e in enumerate(self.entries):
            if e is None:
                if callable(particle) and not hasattr(particle, "step"):
                    self.entries[i] = [0, None]
                    made = particle()
                    self.entries[i][1] = made
                else:
                    self.entries[i] = [0, particle]
                return True
        return False

    def live(self):
        return sum(1 for e in self.entries if e is not None)

    def _walk(self, stepping):
        saved = self.env.age
        visited = 0
        for i in range(len(self.entries)):
            e = self.entries[i]
            if e is None:
                continue
            visited += 1
            self.env.age = e[0]
            if stepping:
                if e[1].step():
                    self.entries[i] = None
                else:
                    e[0] = s16(e[0] + 1)
            else:
                e[1].draw()
        self.env.age = saved
        return visited

    def update(self):
        return self._walk(True)

    def draw(self):
        return self._walk(False)


class TaskEnv:
    def __init__(self, rand, action_id, player, missing):
        self.rand = rand
        self.age = 0
        self.var6 = 0
        self.action_id = action_id
        self.player = player
        self.missing = missing
        self.making = None  # the task whose create() runs
        self.flags = {}

    def has_model(self, name):
        return name not in self.missing

    def new_list(self, count):
        lst = ParticleList(self, count)
        if self.making is not None:
            self.making["lists"].append(lst)
        return lst


class Program:
    def __init__(self, cls, env, emitters, programs):
        self.callbacks, ops = programs[cls]
        self.script = ops
        self.env = env
        self.emitters = emitters
        self.pc = 0
        self.delay = 0
        self.variables = [0] * TASK_VARIABLES
        self.tasks = [None] * TASK_SLOTS
        self.count = 0
        self.ended = False

    def spawn(self, ident):
        if ident >= len(self.callbacks):
            return
        free = [i for i in range(TASK_SLOTS) if self.tasks[i] is None]
        if not free:
            return
        task = {"age": 0, "lists": [], "emitter": None}
        self.tasks[free[0]] = task
        self.count += 1
        self.env.making = task
        task["emitter"] = self.emitters[self.callbacks[ident]](self.env)
        extra = task["emitter"].create()
        self.env.making = None
        if extra < 0:
            self.tasks[free[0]] = None
            self.count -= 1
        elif extra == 0:
            task["lists"] = []
        task["primary"] = task["lists"][0] if extra > 0 and task["lists"] else None

    def step_script(self):
        if self.delay != 0:
            self.delay -= 1
            if self.delay != 0:
                return
        while True:
            op, ident, arg = self.script[self.pc]
            if op == 0:
                if self.count == 0:
                    self.ended = True
                return
            self.pc += 1
            if op == 1:
                self.variables[ident] = s16(arg)
                self.env.var6 = self.variables[6]
            elif op == 2:
                self.spawn(ident)
            elif op == 4:
                self.delay = ident
                return

    def draw(self):
        for task in self.tasks:
            if task is None:
                continue
            self.env.age = task["age"]
            task["emitter"].draw()
            if task["primary"] is not None:
                task["primary"].draw()

    def update(self):
        self.step_script()
        for i in range(TASK_SLOTS):
            task = self.tasks[i]
            if task is None:
                continue
            self.env.age = task["age"]
            result = task["emitter"].step()
            if task["primary"] is not None:
                if result == 2:
                    active = task["primary"].update()
                    task["age"] += 1
                    if active == 0:
                        self.tasks[i] = None
                        self.count -= 1
                    continue
                task["primary"].update()
            task["age"] += 1
            if result == 1:
                self.tasks[i] = None
                self.count -= 1

    def counts(self):
        tasks = [t for t in self.tasks if t is not None]
        return "%d %d" % (len(tasks), sum(lst.live() for t in tasks for lst in t["lists"]))


def run_program(cls, seed, frames, action_id, player, missing, emitters, programs, sets=(), state=False):
    if cls not in programs:
        return ["unmodelled program %d" % cls]
    names = [n for n in programs[cls][0] if n not in emitters]
    if names:
        return ["unmodelled " + names[0]]
    rand = Rand(seed)
    env = TaskEnv(rand.next, action_id, player, missing)
    tail = (lambda: " %d" % rand.state) if state else (lambda: "")
    program = Program(cls, env, emitters, programs)
    out = []
    for frame in range(frames):
        for name, at in sets:
            if at == frame:
                env.flags[name] = 1
        if program.ended:
            out.append("0 0" + tail())
            continue
        program.draw()
        program.update()
        out.append(program.counts() + tail())
    return out


# ---- Object-script classes ----

class ClassObject(Effect):
    def __init__(self, name, rand, action_id, player, words, handlers):
        status = SPECIAL_STATUS if name == "PointSprite" else PLAYER_STATUS
        sizes = CLASS_SIZES[name] + [0] * (8 - len(CLASS_SIZES[name]))
        # Every init comes from the handlers below, never from the base
        # machine's own stand-in.
        super().__init__(0, status, sizes, 0xFF, [0] * 9, words)
        self.rand = rand
        self.handlers = handlers
        self.action_id = action_id
        self.player = player
        self.reg = self.regs
        self.var = self.vars
        self.state = {}
        self.datas = [None] * SLOTS
        self.counter = 0
        self.closed = False

    def start(self, hid):
        before = [s[1] for s in self.slots]
        super().start(hid)
        for i in range(SLOTS):
            if before[i] == FREE and self.slots[i][1] != FREE:
                self.datas[i] = {}
                self.counter = 0
                self.handlers[hid][0](self, self.datas[i])
                return

    def update(self):
        r = 0
        for i in range(SLOTS):
            slot = self.slots[i]
            if slot[1] == LIVE:
                self.counter = slot[2]
                if self.handlers[slot[0]][1](self, self.datas[i]):
                    slot[1] = DONE
                slot[2] = (slot[2] + 1) & 0xFFFF
            if slot[1] == DONE:
                r |= self.free(i)
        return r

    def draw(self):
        for i in range(SLOTS):
            slot = self.slots[i]
            if slot[1] == LIVE:
                self.counter = slot[2]
                self.handlers[slot[0]][2](self, self.datas[i])

    def run_frame(self):
        if self.closed:
            return
        self.draw()
        r1 = self.update()
        r2 = self.script()
        if (r1 | r2) == -1:
            self.closed = True

    def counts(self):
        if self.closed:
            return "-"
        counts = {}
        for slot in self.slots:
            if slot[1] != FREE:
                counts[slot[0]] = counts.get(slot[0], 0) + 1
        return " ".join("%d:%d" % (k, counts[k]) for k in sorted(counts)) or "-"


def run_object(cls, seed, frames, action_id, player, targets, sends, classes, scripts):
    name = CLASS_NAMES[cls]
    if name not in classes:
        return ["unmodelled " + name]
    target_list = list(range(targets)) + [None] * (8 - targets)
    obj = ClassObject(name, Rand(seed).next, action_id, player, scripts[name], classes[name])
    out = []
    for frame in range(frames):
        for at, var, value in sends:
            if at == frame:
                obj.vars[var] = list(target_list) if value == "T" else int(value)
        obj.run_frame()
        out.append(obj.counts())
    return out


def answer(words, emitters, classes, scripts, programs):
    kind = words[0]
    cls, seed, frames, action_id, player = (int(w, 0) for w in words[1:6])
    if kind == "program":
        missing = set() if words[6] == "-" else set(words[6].split(","))
        sets = [(w.split(":")[0], int(w.split(":")[1])) for w in words[7:] if ":" in w]
        return run_program(cls, seed, frames, action_id, player, missing, emitters, programs, sets,
                           "state" in words[7:])
    targets = int(words[6])
    sends = []
    for item in words[7:]:
        at, var, value = item.split(":")
        sends.append((int(at), int(var), value))
    return run_object(cls, seed, frames, action_id, player, targets, sends, classes, scripts)


def selftest(group, emitters, classes, scripts, programs):
    path = os.path.join(HERE, "lifecycle", group + ".py")
    spec = importlib.util.spec_from_file_location("lifecycle_self", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    own = set(getattr(module, "EMITTERS", {}))
    for cls in sorted(programs):
        if own & set(programs[cls][0]):
            lines = run_program(cls, 1, 200, 3, 1, set(), emitters, programs)
            print("program %d: %s" % (cls, " | ".join(lines[:: 10])))
    for name in getattr(module, "CLASSES", {}):
        cls = CLASS_NAMES.index(name)
        sends = [(0, 1, "T"), (0, 0, "1"), (40, 0, "1"), (100, 0, "2")]
        lines = run_object(cls, 1, 200, 3, 1, 3, sends, classes, scripts)
        print("class %s: %s" % (name, " | ".join(lines[:: 10])))


def main():
    scripts, programs = read_data()
    emitters, classes, more = load_models()
    programs.update(more)
    if len(sys.argv) == 3 and sys.argv[1] == "--selftest":
        selftest(sys.argv[2], emitters, classes, scripts, programs)
        return
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] not in ("program", "object"):
            continue
        out.extend(answer(words, emitters, classes, scripts, programs))
        out.append("end")
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
