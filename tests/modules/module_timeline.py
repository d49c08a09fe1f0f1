"""The field-effect task runtime as the small room modules' timeline models
read it, in plain integers: a task script of (operation, id, argument)
triplets (1 set a variable, 2 spawn a task, 4 wait id frames or, with
argument 1, until variable id is non-zero, 5 hold the owner, 0 end once no
task is live), up to eight tasks stepped in slot order with their ages and
results (1 ends the task, 2 ends it once its particle list is empty),
particle lists (the first free record is taken; each record steps after
its task, ends on a true result and otherwise ages by one), the draw pass
before each frame's update, and the owner's counter (1 when held, one lower
each frame above 1, the hit's value after a hit, 0 at the end). It has its
own copy of the console's random generator.

A program is a dict: "script", "callbacks" (one function per task id,
called with (world, task, mode) for mode "create" (returns the particle
list's length), "step" (returns the result) and "draw"), "particle"
((world, task, record) -> True when the record ends) and, for programs whose
particle draws draw random numbers, "draw_particle" ((world, task, record),
called after the task's draw for each live record at its age). Records are
dicts.
"""


class Rng:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


FLOOR = -64


def joint(k, x=0, y=0, z=0):
    """The attack tests' owner: joint k at (1200 + 10k, -300 - 20k, -2400 + 15k), turned by nothing."""
    return (1200 + 10 * k + x, -300 - 20 * k + y, -2400 + 15 * k + z)


class World:
    def __init__(self, program, seed, archive, player=(-2800, 2800)):
        self.program = program
        self.script = program["script"]
        self.rand = Rng(seed)
        self.archive = archive
        self.px, self.pz = player
        self.pc, self.delay, self.vars = 0, 0, [0] * 7
        self.link, self.counter, self.action = False, 0, 1
        self.tasks = [None] * 8
        self.words = [0] * 10
        self.hit, self.sounds, self.ended = False, [], False
        self.age = 0
        self.reach = 0

    # ---- what the callbacks use
    def sound(self, sid):
        if self.archive:
            self.sounds.append(sid)

    def try_hit(self, value=17):
        if self.link and self.counter == 1:
            self.counter = value
            self.hit = True
            return True
        return False

    def within(self, point, r):
        return (self.px - point[0]) ** 2 + (self.pz - point[2]) ** 2 < (r + self.reach) ** 2

    def launch(self):
        if self.link and self.action == 1:
            self.action = 2

    def take(self, t, p):
        for i, e in enumerate(t["list"]):
            if e is None:
                t["list"][i] = [p, 0]
                return p
        return None

    def has_free(self, t):
        return any(e is None for e in t["list"])

    def burst(self, t, record):
        """Sixteen particles, as far as the list holds them, each a copy of
        `record` with counter 0, a random angle and a random radius from 512
        to 1023 (drawn in that order): a glow burst's."""
        for _ in range(16):
            if not self.has_free(t):
                break
            angle = s16(self.rand())
            self.take(t, dict(record, counter=0, angle=angle, radius=(self.rand() & 511) | 512))

    # ---- the runtime
    def spawn(self, cb):
        for i in range(8):
            if self.tasks[i] is None:
                t = {"cb": cb, "age": 0, "list": []}
                self.tasks[i] = t
                self.age = 0
                t["list"] = [None] * self.program["callbacks"][cb](self, t, "create")
                return

    def step_script(self):
        if self.delay != 0:
            self.delay -= 1
            if self.delay != 0:
                return
        while True:
            op, i, v = self.script[self.pc]
            if op == 0:
                if all(t is None for t in self.tasks):
                    self.ended = True
                    if self.link:
                        self.counter = 0
                return
            self.pc += 1
            if op == 1:
                self.vars[i] = v
            elif op == 2:
                self.spawn(i)
            elif op == 4:
                if v == 1:
                    if self.vars[i] != 0:
                        continue
                    self.pc -= 1
                    return
                self.delay = i
                return
            elif op == 5:
                self.link = True
                self.counter = 1

    def step_tasks(self):
        for i in range(8):
            t = self.tasks[i]
            if t is None:
                continue
            self.age = t["age"]
            result = self.program["callbacks"][t["cb"]](self, t, "step")
            visited = 0
            for k, e in enumerate(t["list"]):
                if e is None:
                    continue
                visited += 1
                self.age = e[1]
                if self.program["particle"](self, t, e[0]):
                    t["list"][k] = None
                else:
                    e[1] += 1
            t["age"] += 1
            if result == 1 or (result == 2 and visited == 0):
                self.tasks[i] = None

    def draw_tasks(self):
        draw_particle = self.program.get("draw_particle")
        for t in self.tasks:
            if t is not None:
                self.age = t["age"]
                self.program["callbacks"][t["cb"]](self, t, "draw")
                for e in t["list"] if draw_particle else ():
                    if e is not None:
                        self.age = e[1]
                        draw_particle(self, t, e[0])

    def run_frame(self):
        self.hit, self.sounds = False, []
        self.draw_tasks()
        self.step_script()
        if self.ended:
            return
        if self.link and self.counter >= 2:
            self.counter -= 1
        self.step_tasks()

    # ---- what a line shows
    def ids(self):
        return ",".join(str(t["cb"]) for t in self.tasks if t is not None) or "-"

    def records(self):
        return [e[0] for t in self.tasks if t is not None for e in t["list"] if e is not None]

    def sounds_text(self):
        return ",".join(str(s) for s in self.sounds) or "-"


def run(world, frames, before, line):
    """Frames until the process ends (its line included, then "end F") or
    `frames` have run ("end -1"); before(world, f) runs ahead of frame f."""
    out = []
    for f in range(frames):
        before(world, f)
        world.run_frame()
        out.append(line(world, f))
        if world.ended:
            out.append("end %d" % f)
            return out
    out.append("end -1")
    return out
