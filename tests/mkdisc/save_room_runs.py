"""Runs of the headless program on the save room's disc, shared by the save
room's end-to-end tests.

The save point opens the memory-card dialog by itself; the pad then walks the
dialog. How many frames the card scan, the write and the boxes take is the
game's business, so a first run finds the course: it stops at every field
frame and presses the next button once the menu's current node (one that
takes input) has changed and then stayed the same for SETTLE frames (a press
is held HOLD vertical blanks). The presses it made, at the vertical blanks it made them, become a
plain `--pad-at` schedule for the runs under test, which the program then
follows on its own; the runs being deterministic, they take the same course.
A control point ends a schedule (input after it comes from the control
stream), so the state at a vertical blank of the course is the last line of
a run whose frame limit is that vertical blank.
"""
import json
import os
import subprocess

from headless_run import after_title, headless_env, run_with_stops, title_command

# Buttons in the console's frame order (Cross confirms, Circle cancels).
CROSS, CIRCLE, LEFT = 0x4000, 0x2000, 0x0080
HOLD = 4           # vertical blanks a press is held
SETTLE = 30       # field frames the current node stays before a press (the card is known by then)
MAX_VBLANKS = 1600
CARD_FOLDER = ("memory-cards", "bu00")
PROGRESS_PANEL = 39
SLOT_A = "DAZADE-073150000000A"
PLAY_SECOND = 60   # the play timer counts vertical blanks
# The block is built two menu frames after the confirm is taken: the confirm
# is pressed where the play timer stays in the same second until then.
CONFIRM_ROOM = 16

# The courses: for each step the buttons pressed, one after the other, on the
# node the menu settles on. A save into an empty slot 1: card 1, slot 1,
# dismiss "saved", leave the list, leave the dialog. Over a save in slot 1:
# the overwrite question comes after the slot, its answer moved to yes.
SAVE_NEW = (("card 1", (CROSS,)), ("slot 1", (CROSS,)), ("saved", (CROSS,)), ("slot list", (CIRCLE,)),
            ("port dialog", (CIRCLE,)))
SAVE_OVER = (("card 1", (CROSS,)), ("slot 1", (CROSS,)), ("overwrite", (LEFT, CROSS)), ("saved", (CROSS,)),
             ("slot list", (CIRCLE,)), ("port dialog", (CIRCLE,)))
# The step whose last press starts the save, and the step of "saved".
WRITE_STEP = {SAVE_NEW: 1, SAVE_OVER: 2}
SAVED_STEP = {SAVE_NEW: 2, SAVE_OVER: 3}


def takes_input(current):
    """A list, or a panel that answers input itself (after an overwrite the
    slot list's panel has the input back, not its list); never the
    progress panel, which swallows every input while a block moves."""
    return current is not None and current[0] in (1, 2) and current[1] != PROGRESS_PANEL


def node(state):
    menu = state.get("menu")
    return None if menu is None else (menu["mode"], menu["selection"])


class Course:
    """The discovery run's pad: presses each step's buttons on the node the
    menu settles on after the previous step."""

    def __init__(self, steps):
        self.steps = steps
        self.step = 0           # the step whose node is awaited
        self.press = 0          # the next press of that step
        self.last = None        # the node at the last stop
        self.since = 0          # the vertical blank it became current
        self.stable = 0         # stops it has stayed
        self.changed = True     # the node changed since the step's last press
        self.hold_until = 0     # the held press lasts to this vertical blank
        self.writing = False    # the held press is the one that starts the save
        self.events = []        # (vblank, buttons): the schedule
        self.nodes = []         # (step, node) where each step pressed
        self.confirm = None     # vertical blank the save's confirm was released
        self.saved = None       # vertical blank the "saved" box became current

    def done(self):
        return self.step >= len(self.steps)

    def __call__(self, state):
        v, current = state["vblanks"], node(state)
        if current != self.last:
            self.last, self.since, self.stable, self.changed = current, v, 0, True
        else:
            self.stable += 1
        if v < self.hold_until:
            return self.events[-1][1]
        if self.events and self.events[-1][1] != 0:
            self.events.append((v, 0))  # the press ends: released here
            if self.writing:
                self.confirm, self.writing = v, False
        if self.done() or not takes_input(current) or not self.changed or self.stable < SETTLE:
            return 0
        buttons = self.steps[self.step][1][self.press]
        last_press = self.press + 1 == len(self.steps[self.step][1])
        writing = self.step == WRITE_STEP[self.steps] and last_press
        if writing and (v + HOLD) % PLAY_SECOND >= PLAY_SECOND - CONFIRM_ROOM:
            return 0  # the block would be built in the next second of play
        if self.press == 0:
            self.nodes.append((self.steps[self.step][0], current))
            if self.step == SAVED_STEP[self.steps]:
                self.saved = self.since
        self.events.append((v, buttons))
        self.hold_until, self.writing = v + HOLD, writing
        if last_press:
            self.step, self.press, self.changed = self.step + 1, 0, False
        else:
            self.press += 1
            self.stable = 0
        return buttons


def pad_switches(events):
    return [s for v, b in events for s in ("--pad-at", "%d:%#x" % (v, b))]


def discover(program, disc, work, name, steps, title=True):
    """Runs the course `steps` on `disc` with the configuration home
    work/home-NAME (which may hold saves already): the Course, with its
    schedule, the confirm's and the notice's vertical blanks and the nodes.
    `title` false: `program` starts the new game without the title."""
    course = Course(steps)
    blanks = list(range(2, MAX_VBLANKS + 1, 2))
    stops = run_with_stops([program, "--headless", "--disc", disc, "--pad-at", "1:0"],
                           headless_env(work, name), blanks, lambda state: None, timeout=900, buttons=course,
                           title=title)
    if not course.done():
        raise SystemExit("%s: the course stopped at step %r (pressed on %r; menu %r at the end)" % (
            name, steps[course.step][0] if course.step < len(steps) else None, course.nodes,
            stops[-1][0].get("menu")))
    course.end = course.events[-1][0] + 4 * HOLD
    return course


def run_schedule(program, disc, work, name, events, limit, title=True):
    """A run following the schedule `events` to the frame limit `limit`
    (a control point would end the schedule there): the state line the
    limit prints, also written to work/NAME-LIMIT.out for the save checks.
    `title` false: `program` starts the new game without the title."""
    command = [program, "--headless", "--disc", disc, "--frame-limit", str(limit)]
    command += pad_switches([(v, b) for v, b in events if v < limit])
    if title:
        command = title_command(command)
    run = subprocess.run(command, env=headless_env(work, name), capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise SystemExit("%s stopped with %d at %d vblanks:\n%s" % (name, run.returncode, limit, run.stderr[-3000:]))
    lines = [l for l in run.stdout.splitlines() if l.startswith("{") and '"event":"frame_limit"' in l]
    if len(lines) != 1:
        raise SystemExit("%s: %d frame-limit lines at %d vblanks" % (name, len(lines), limit))
    # The line is kept with its vertical blanks counted as the schedule's are.
    state = json.loads(lines[0])
    if title:
        state = after_title(state, disc)
    path = os.path.join(work, "%s-%d.out" % (name, limit))
    with open(path, "w") as out:
        out.write(json.dumps(state, separators=(",", ":")) + "\n")
    return state, path


def card_folder(work, name):
    return os.path.join(work, "home-" + name, *CARD_FOLDER)


def check_save(path):
    """tools/check_save.py's JSON of the file, or None when it refuses it."""
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    run = subprocess.run(["/usr/bin/python3", os.path.join(top, "tools", "check_save.py"), path],
                         capture_output=True, text=True)
    return json.loads(run.stdout) if run.returncode == 0 else None
