#!/usr/bin/env python3
"""End to end: the game starts from its title screen, driven by scheduled pad
input (--pad-at) with a fresh configuration home for every run, on the ISO,
the BIN/CUE and the CHD.

  title_screen_test.py PROGRAM WORKDIR

On the demo disc (tools/mkdisc, --rooms demo):
- New game: the logo, on the BIN/CUE and the CHD title movie 1 (its frame
  counting in the state line) skipped with Start, Start at the prompt and
  the confirm held on the new-game row: the trace's last line has the
  cursor at 160, the game starts in room 431 (the host's new-game kind 1
  asks for that room, kind 3 for room 353), and the play timers restart at
  the title's end and run.
- On the ISO's new-game run an unused button toggles every frame: every
  "title_input" line parses as JSON, one comes every frame, and a model of
  the image nodes and the list input (title_ref.py) predicts each one from
  the pads alone. A stop on the settled list dumps the rendered frame
  (--dump-frame): rows 20-223 equal the title picture with the nodes blended
  over it by the model's numpy blends.
- Tutorial: two downs to the row at 200 (both cards are present, since the
  host's card folders always are) and the confirm: room 353.
On the save disc (--rooms save), with the save the save room makes
(save_room_runs) in card 1:
- Continue: down to 180 and the confirm; the load dialog's course (card 1,
  slot 1, the "loaded" notice) is found once on the ISO as the save room's
  is. While the notice waits, the state line holds the saving run's scene,
  move lock, script variables, bag and character, and the play times the
  save holds; the game goes on in the saved room with both timers running
  on from the load.
- EX: the same save renamed as an EX-game save (a style character other
  than '0' in the card file's name): the EX row unrolls (the trace and the
  model; on the ISO the frames shown half unrolled and unrolled are dumped
  and must be the model's rolled blend), up to 140 and the confirm; the load
  dialog, which lists only saves of the style the title chose, loads it,
  and play timer 2 restarts at the title's end while the game timer runs
  on.
Every run's "title_input" lines are checked against the model.
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

from headless_run import (CONFIRM, FORMS, START, TITLE_MOVIE, TITLE_PADS, build_disc, headless_env,  # noqa: E402
                          numpy_or_system_python, program_run_setup, read_ppm)

np = numpy_or_system_python()

import gamedata  # noqa: E402
import movies  # noqa: E402
import save_room_runs as save_runs  # noqa: E402
import title  # noqa: E402
import title_ref as ref  # noqa: E402

# Buttons in the console's frame order (Start and the confirm as headless_run
# names them), and the list input's word for each.
# L2 is a button the title does not use.
UP, DOWN, L2 = 0x10, 0x40, 0x0100
MENU_WORD = {START: ref.PAD_START, UP: ref.PAD_UP, DOWN: ref.PAD_DOWN, CONFIRM: ref.PAD_CONFIRM, L2: 0x0001}
HOLD = 4  # vertical blanks a press is held

ROOM_431 = gamedata.room_scene_code(431)
ROOM_353 = gamedata.room_scene_code(353)
# An EX-game save: the card file name's style character (after the game's
# prefix and the save's number) is not '0'.
EX_STYLE_AT = 18


class Pads:
    """A pad schedule: presses held for a few vertical blanks and an
    unused button toggled every title frame (two vertical blanks), as
    --pad-at switches."""

    def __init__(self):
        self.presses = []   # (from, to, buttons)

    def press(self, buttons, at, hold=HOLD):
        self.presses.append((at, at + hold, buttons))
        return self

    def toggle(self, buttons, first, last):
        for v in range(first, last, 4):
            self.presses.append((v, v + 2, buttons))
        return self

    def held(self, v):
        bits = 0
        for a, b, buttons in self.presses:
            if a <= v < b:
                bits |= buttons
        return bits

    def changes(self):
        """The vertical blanks where the held buttons change."""
        points = sorted({p for a, b, _ in self.presses for p in (a, b)})
        out, last = [], 0
        for v in points:
            if self.held(v) != last:
                out.append(v)
                last = self.held(v)
        return out

    def switches(self, before):
        """The --pad-at switches of the changes before vertical blank
        `before` (the program takes no scheduled pad at or past its first
        control point)."""
        # The first event, at vertical blank 1, makes the run one of scheduled
        # pads even when nothing is pressed before the first control point.
        changes = [1] + [v for v in self.changes() if 1 < v < before]
        return [s for v in changes for s in ("--pad-at", "%d:%#x" % (v, self.held(v)))]


def menu_word(bits):
    word = 0
    for button, menu in MENU_WORD.items():
        if bits & button:
            word |= menu
    return word


class Run:
    """A headless run to the vertical blanks `stops` (control points, the
    last the frame limit): the state line of every stop, every "title_input"
    line, and the rendered frame at the stops in `dump_at`. The pads change
    before the first stop by --pad-at switches, after it by the control
    stream, with a control point at every change; or, with `buttons`, each
    advance holds what `buttons(state)` gives."""

    def __init__(self, program, disc, work, name, pads, stops, dump_at=(), home=None, mode="--headless",
                 extra_env=None, buttons=None):
        self.name = name
        home = home or os.path.join(work, "home-" + name)
        os.makedirs(home, exist_ok=True)
        env = dict(headless_env(work, name), VN_CONFIG_HOME=home, **(extra_env or {}))
        if mode != "--headless":
            env.pop("LUMO_HEADLESS", None)
        picture = os.path.join(work, name + ".ppm")
        points = sorted(set(stops) | {v for v in pads.changes() if stops[0] < v < stops[-1]})
        command = [program, mode, "--disc", disc, "--frame-limit", str(points[-1])]
        if len(points) > 1:
            command += ["--control-at", str(points[0])]
        if dump_at:
            command += ["--dump-frame", picture]
        command += pads.switches(points[0] if len(points) > 1 else points[-1] + 1)
        child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        self.states, self.trace, self.frames, self.bad_lines, seen = [], [], {}, [], []
        for line in child.stdout:
            if not line.startswith("{"):
                if "title_input" in line:
                    self.bad_lines.append(line.rstrip("\n"))
                continue
            try:
                record = json.loads(line)
            except ValueError:
                self.bad_lines.append(line.rstrip("\n"))
                continue
            event = record.get("event")
            if event == "title_input":
                self.trace.append(record)
                continue
            if event not in ("control", "frame_limit"):
                continue
            v = record["vblanks"]
            seen.append(v)
            if v in stops:
                self.states.append(record)
            if v in dump_at:
                pixels = read_ppm(picture)  # as rows of bytes
                self.frames[v] = pixels.reshape(pixels.shape[0], -1)
            if event == "control" and len(seen) < len(points):
                held = buttons(record) if buttons is not None else pads.held(v)
                child.stdin.write("advance %d %#x\n" % (points[len(seen)] - v, held))
                child.stdin.flush()
        self.stderr = child.stderr.read()
        status = child.wait(timeout=600)
        if status != 0:
            raise SystemExit("%s: the program stopped with %d:\n%s" % (name, status, self.stderr[-3000:]))
        if seen != points:
            raise SystemExit("%s: stops at %r, not %r" % (name, seen, points))

    def at(self, v):
        return next(s for s in self.states if s["vblanks"] == v)


def check_trace(run, plan, data, every_frame=False, until=None):
    """The failures of the run's "title_input" lines against the model (with
    the plan's card and save), with the title's first frame near where the
    plan put it, and
    the model after the last line, with `model.drawn_at`: the nodes each
    frame drew, by the frame's vertical blank. Frames without a line held
    the previous pad; with `every_frame` (an unused button toggles over the
    whole title) every frame must have its line. With `until`, the model
    runs on after the last line to that vertical blank. The model is None
    when the lines and the model part (the checks that need it are left out
    then)."""
    failures = ["%s: a title_input line is not JSON: %s" % (run.name, l) for l in run.bad_lines]
    lines = run.trace
    if not lines:
        return failures + ["%s: no title_input line" % run.name], None
    pads = plan.pads
    model = ref.TitleModel(data, card=plan.model.card, ex_save=plan.model.ex_save)
    model.drawn_at = {}

    def step(pad, v):
        shown = model.frame(pad)
        model.drawn_at[v] = model.drawn
        return shown

    # No input comes before the first line, so its timer counts the frames
    # since the pass began.
    silent = lines[0]["timer"] - model.timer
    if silent < 0 or (every_frame and silent > 1):
        return failures + ["%s: the first title_input line has timer %d" % (run.name, lines[0]["timer"])], None
    # The schedule presses SLACK frames after what it waits for, so the
    # title may start up to half of that (SLACK vertical blanks) off
    # TITLE_FIRST_FRAME; the model follows the pads the lines show.
    first = lines[0]["vblank"] - 2 * silent
    if abs(first - plan.first) > SLACK:
        return failures + ["%s: the title's first frame comes at vblank %d, not near %d (TITLE_FIRST_FRAME)" % (
            run.name, first, plan.first)], None
    pad = 0
    for k in range(silent):
        step(pad, lines[0]["vblank"] - 2 * (silent - k))
    for k, line in enumerate(lines):
        where = "%s: title_input line %d (vblank %d)" % (run.name, k, line["vblank"])
        if k:
            gap = line["vblank"] - lines[k - 1]["vblank"]
            if gap % 2 or gap <= 0 or (every_frame and gap != 2):
                failures.append("%s: %d vertical blanks after the previous line" % (where, gap))
                break
            for j in range(1, gap // 2):
                step(pad, lines[k - 1]["vblank"] + 2 * j)
        want_pad = menu_word(pads.held(line["vblank"]))
        if line["pad"] != want_pad:
            failures.append("%s: pad %#x, the schedule holds %#x" % (where, line["pad"], want_pad))
            break
        if line["pad"] == pad:
            failures.append("%s: printed without a change of the pad (%#x)" % (where, pad))
            break
        pad = line["pad"]
        nodes, timer = step(pad, line["vblank"])
        got = {"timer": line["timer"], "nodes": line["nodes"]}
        want = {"timer": timer, "nodes": nodes}
        if got != want:
            failures.append("%s: the title shows %s, the model %s" % (where, json.dumps(got), json.dumps(want)))
            break
    else:
        v = lines[-1]["vblank"] + 2
        while until is not None and v <= until and model.confirmed is None:
            step(pad, v)
            v += 2
    return failures, None if failures else model


def check_choice(run, model, row):
    """The trace's last line is the confirm on `row`, and nothing follows it."""
    if model is None:
        return []
    last = run.trace[-1]
    cursor = [n["y"] for n in last["nodes"] if n["kind"] == ref.CURSOR]
    if model.confirmed != row or cursor != [row] or not last["pad"] & ref.PAD_CONFIRM:
        return ["%s: the title's last input is %s, not the confirm on row %d" % (run.name, json.dumps(last), row)]
    return []


# -- the picture ----------------------------------------------------------------

def shown_nodes(model, v):
    """The nodes of the picture shown at a stop at vertical blank `v`: the
    last frame's whose two vertical blanks have passed (a frame reads the pad
    at its vertical blank b, draws its page, waits for b + 1 and b + 2 and
    only then shows it)."""
    done = [b for b in model.drawn_at if b + 2 < v]
    return model.drawn_at[max(done)] if done else None


def check_shown_frame(run, model, data, v):
    """The rendered frame dumped at `v` against the model's picture: rows
    20-223 must be the title picture with the nodes of the frame shown then
    blended in."""
    nodes = shown_nodes(model, v)
    if nodes is None:
        return ["%s: no title frame was shown by the dump at vblank %d" % (run.name, v)]
    frame = run.frames[v]
    if frame.shape != (240, ref.SCREEN_W * 3):
        return ["%s: the rendered frame is %dx%d, not the title's 320x240" % (
            run.name, frame.shape[1] // 3, frame.shape[0])]
    want = ref.title_picture(np, data, nodes)
    rows = slice(ref.PICTURE_TOP, ref.PICTURE_TOP + ref.PICTURE_H)
    got, want = frame[rows].reshape(-1, ref.SCREEN_W, 3), want[rows].reshape(-1, ref.SCREEN_W, 3)
    off = (got != want).any(axis=2)
    if not off.any():
        return []
    ys, xs = np.nonzero(off)
    return ["%s: in the frame dumped at vblank %d, %d pixels of rows 20-223 (within columns %d-%d, rows %d-%d) "
            "differ from the picture with the nodes blended over it; first at (%d, %d): %r, expected %r" % (
                run.name, v, off.sum(), xs.min(), xs.max(), ys.min() + ref.PICTURE_TOP, ys.max() + ref.PICTURE_TOP,
                xs[0], ys[0] + ref.PICTURE_TOP, got[ys[0], xs[0]].tolist(), want[ys[0], xs[0]].tolist())]


# -- the schedules ----------------------------------------------------------------

# Start is pressed when the other runs press it (headless_run.TITLE_PADS):
# first while title movie 1 plays on the BIN/CUE and the CHD, which skips
# it, then at the prompt.
MOVIE_SKIP, PROMPT_START = [v for v, buttons in TITLE_PADS if buttons == START]
MOVIE_SHOWN = MOVIE_SKIP - 2   # a stop while the movie plays
MOVIE_SKIPPED = MOVIE_SKIP + 28
# The title's first frame on each form: on the ISO after the logo; on the
# BIN/CUE and the CHD after the logo, the movie skipped at MOVIE_SKIP and the
# 60 frames of card polling that follow a movie that played.
TITLE_FIRST_FRAME = {".iso": 489, ".cue": 559, ".chd": 559}
CONFIRM_HOLD = 8
EX_HALF = 40  # the EX row's progress (of 84) at a dump while it unrolls


SLACK = 4           # title frames between a state the model foresees and the press that needs it


class Plan:
    """A title pass planned on the model: presses at title frames, and the
    frames at which the model's list reaches a state (so a press can wait
    for it). `pads` is the schedule in vertical blanks on the disc's form."""

    def __init__(self, data, form, ex_save=False):
        self.first = TITLE_FIRST_FRAME[form]
        self.pads = Pads()
        if form != ".iso":
            self.pads.press(START, MOVIE_SKIP)
        self.model = ref.TitleModel(data, ex_save=ex_save)
        self.frame = 0

    def vblank(self, frame):
        return self.first + 2 * frame

    def press(self, buttons, frame, frames=2):
        """Holds `buttons` from title frame `frame` for `frames` frames; the
        model runs on past them."""
        self.pads.press(buttons, self.vblank(frame), 2 * frames)
        self.run_to(frame + frames)
        return frame

    def run_to(self, frame):
        while self.frame < frame and self.model.confirmed is None:
            self.model.frame(menu_word(self.pads.held(self.vblank(self.frame))))
            self.frame += 1

    def until(self, reached, limit=600):
        """The frame SLACK frames after the first whose input sees
        `reached(model)`."""
        while not reached(self.model):
            if self.frame >= limit or self.model.confirmed is not None:
                raise SystemExit("the model's title never reaches the state the schedule waits for")
            self.run_to(self.frame + 1)
        return self.frame + SLACK


def first_frame(plan, data, reached):
    """The first title frame of the plan's pads whose input sees
    `reached(model)` (on a model of its own)."""
    model = ref.TitleModel(data, card=plan.model.card, ex_save=plan.model.ex_save)
    frame = 0
    while not reached(model):
        if model.confirmed is not None:
            raise SystemExit("the model's title never reaches the state the dump waits for")
        model.frame(menu_word(plan.pads.held(plan.vblank(frame))))
        frame += 1
    return frame


def list_ready(model):
    end = model.find(ref.LIST_END)
    return end is not None and end.stepper is None


def list_settled(model):
    """The list end at 200 and the continue row fully shown (a card is in)."""
    end, card = model.find(ref.LIST_END), model.find(ref.CARD_ROW)
    return list_ready(model) and end.y == 200 and card.intensity >= 256


def ex_row_shown(model):
    ex = model.find(ref.EX_ROW)
    return list_settled(model) and ex.intensity == 256 and ex.target == 84


def ex_half_unrolled(model):
    ex = model.find(ref.EX_ROW)
    return ex is not None and ex.target == EX_HALF


def plan_choice(data, form, row):
    """Start, then the presses that bring the cursor to `row` and the confirm
    held there: (plan, frame of the confirm)."""
    plan = Plan(data, form, ex_save=row == ref.EX_GAME)
    plan.pads.press(START, PROMPT_START)
    if row == ref.EX_GAME:
        plan.press(UP, plan.until(ex_row_shown))
    else:
        for _ in range((row - ref.NEW_GAME) // 20):
            plan.press(DOWN, plan.until(list_settled))
    confirm = plan.press(CONFIRM, plan.until(list_settled), frames=CONFIRM_HOLD // 2)
    return plan, confirm


# -- the runs -------------------------------------------------------------------

# Stops in the field after the confirm (room 431 still shows then).
FIELD_STOPS = (30, 50)
TIMERS = ((0, "game timer"), (2, "play timer"))
# The load dialog's course: card 1, slot 1, then the "loaded" notice.
LOAD_STEPS = (("card 1", (save_runs.CROSS,)), ("slot 1", (save_runs.CROSS,)), ("loaded", (save_runs.CROSS,)))
save_runs.WRITE_STEP[LOAD_STEPS] = save_runs.SAVED_STEP[LOAD_STEPS] = -1  # nothing is written
LOAD_SEARCH = 1000
# What a save carries, as the state line shows it (the play times apart).
LOADED_KEYS = ("scene", "move_lock", "script_variables", "inventory", "character")  # vertical blanks the course may take after the confirm


def field_checks(run, confirm, scene, where):
    failures = []
    for v in (confirm + d for d in FIELD_STOPS):
        if run.at(v)["scene"] != scene:
            failures.append("%s: scene %08x at vblank %d, not %08x" % (where, run.at(v)["scene"], v, scene))
    return failures


def timers_restarted(run, confirm, which, where):
    """The timers `which` restarted at the title's end and run: their counts
    are below the blanks since the confirm and grow a blank a blank."""
    a, b = (run.at(confirm + d) for d in FIELD_STOPS)
    failures = []
    for index, name in TIMERS:
        if index not in which:
            continue
        t1, t2 = a["timers"][index], b["timers"][index]
        if not t1["flags"] & 1 or t2["current"] - t1["current"] != b["vblanks"] - a["vblanks"]:
            failures.append("%s: the %s does not run (%r then %r)" % (where, name, t1, t2))
        if t1["current"] > a["vblanks"] - confirm:
            failures.append("%s: the %s counts %d at vblank %d: it did not restart after the confirm at %d" % (
                where, name, t1["current"], a["vblanks"], confirm))
    return failures


def new_game_run(program, base, work, data, form):
    """New game on `form`: on the ISO with the trace toggled every frame and
    the settled list dumped, elsewhere with the movie skipped."""
    plan, confirm = plan_choice(data, form, ref.NEW_GAME)
    cv = plan.vblank(confirm)
    field = [cv + d for d in FIELD_STOPS]
    if form == ".iso":
        plan.pads.toggle(L2, 2, cv + CONFIRM_HOLD)
        dump = plan.vblank(confirm - 1)
        run = Run(program, base + form, work, "new-game" + form, plan.pads, [dump] + field, dump_at=[dump])
    else:
        run = Run(program, base + form, work, "new-game" + form, plan.pads, [MOVIE_SHOWN, MOVIE_SKIPPED] + field)
    where = run.name
    failures, model = check_trace(run, plan, data, every_frame=form == ".iso")
    failures += check_choice(run, model, ref.NEW_GAME)
    if form == ".iso" and model is not None:
        failures += check_shown_frame(run, model, data, dump)
    if form != ".iso":
        shown, after = run.at(MOVIE_SHOWN), run.at(MOVIE_SKIPPED)
        frames = movies.MOVIES[1][TITLE_MOVIE].frames
        if shown["movie"] != TITLE_MOVIE or shown["video_state"] != 2 or not 0 < shown["movie_frame"] < frames:
            failures.append("%s: title movie %d is not playing at vblank %d: movie %d, state %d, frame %d" % (
                where, TITLE_MOVIE, MOVIE_SHOWN, shown["movie"], shown["video_state"], shown["movie_frame"]))
        if after["video_state"] == 2 or after["movie_frame"] >= frames:
            failures.append("%s: Start at vblank %d did not skip the movie (state %d, frame %d of %d)" % (
                where, MOVIE_SKIP, after["video_state"], after["movie_frame"], frames))
    failures += field_checks(run, cv, ROOM_431, where)
    failures += timers_restarted(run, cv, (0, 2), where)
    return failures


def tutorial_run(program, base, work, data, form):
    plan, confirm = plan_choice(data, form, ref.TUTORIAL)
    cv = plan.vblank(confirm)
    run = Run(program, base + form, work, "tutorial" + form, plan.pads, [cv + d for d in FIELD_STOPS])
    failures, model = check_trace(run, plan, data)
    failures += check_choice(run, model, ref.TUTORIAL)
    return failures + field_checks(run, cv, ROOM_353, run.name)


def make_save(program, base, work):
    """The save room's save of slot 1 (save_room_runs): the block's path,
    its record and tail (tools/check_save.py), and the saving run's state
    line at the confirm."""
    course = save_runs.discover(program, base + ".iso", work, "saving", save_runs.SAVE_NEW)
    state, _ = save_runs.run_schedule(program, base + ".iso", work, "saving", course.events, course.confirm)
    path = os.path.join(save_runs.card_folder(work, "saving"), save_runs.SLOT_A)
    block = save_runs.check_save(path)
    if block is None:
        raise SystemExit("tools/check_save.py refuses the save room's save %s" % path)
    return path, block, state


def card_home(work, name, save, file_name):
    home = os.path.join(work, "home-" + name)
    folder = os.path.join(home, *save_runs.CARD_FOLDER)
    os.makedirs(folder)
    shutil.copyfile(save, os.path.join(folder, file_name))
    return home


def load_course(program, base, work, data, row, save, file_name):
    """The load dialog's presses after the confirm on `row`, found on the
    ISO as save_room_runs finds a course: [(vblanks after the confirm,
    buttons)]."""
    name = "course-%d" % row
    plan, confirm = plan_choice(data, ".iso", row)
    cv = plan.vblank(confirm)
    course = save_runs.Course(LOAD_STEPS)
    Run(program, base + ".iso", work, name, plan.pads, list(range(cv + CONFIRM_HOLD, cv + LOAD_SEARCH, 2)),
        home=card_home(work, name, save, file_name), buttons=course)
    if not course.done():
        raise SystemExit("%s: the load dialog's course stopped at %r (pressed on %r)" % (
            name, LOAD_STEPS[course.step][0], course.nodes))
    return [(v - cv, b) for v, b in course.events]


def load_run(program, base, work, data, form, row, save, file_name, presses, block, saving):
    """Continue (180) or EX (140) on `form`: the confirm, the load dialog's
    presses, and the game in the saved room with what the save carries."""
    name = ("continue" if row == ref.CONTINUE else "ex") + form
    plan, confirm = plan_choice(data, form, row)
    cv = plan.vblank(confirm)
    for after, buttons in presses:
        if buttons:
            plan.pads.press(buttons, cv + after, save_runs.HOLD)
    # The save is in place while the "loaded" notice waits for its press,
    # before the room's scripts run again.
    notice = cv + [after for after, buttons in presses if buttons][-1] - 2
    end = cv + presses[-1][0]
    stops = [notice] + [end + d for d in FIELD_STOPS]
    # On the ISO the EX row is dumped half unrolled, and unrolled with the
    # cursor on it.
    dump = []
    if row == ref.EX_GAME and form == ".iso":
        dump = [plan.vblank(first_frame(plan, data, ex_half_unrolled)),
                plan.vblank(confirm - 1)]
    run = Run(program, base + form, work, name, plan.pads, dump + stops, dump_at=dump,
              home=card_home(work, name, save, file_name))
    failures, model = check_trace(run, plan, data)
    failures += check_choice(run, model, row)
    for v in dump if model is not None else ():
        failures += check_shown_frame(run, model, data, v)
    loaded, a, b = (run.at(v) for v in stops)
    for key in LOADED_KEYS:
        if loaded[key] != saving[key]:
            if key == "script_variables":
                shown = ", ".join("word %d: %d, saved %d" % (i, x, y) for i, (x, y) in
                                  enumerate(zip(loaded[key], saving[key])) if x != y)
            else:
                shown = "%s, saved %s" % (json.dumps(loaded[key]), json.dumps(saving[key]))
            failures.append("%s: %s after the load differ: %s" % (name, key, shown[:300]))
    failures += field_checks(run, end, saving["scene"], name)
    record = block["record"]
    minutes = {0: record["gameTimeMinutes"], 2: record["playTimeMinutes"]}
    restarted = (2,) if row == ref.EX_GAME else ()
    for index, label in TIMERS:
        tn, ta, tb = (state["timers"][index]["current"] for state in (loaded, a, b))
        counts = "%s: the %s counts %d, %d and %d at vblanks %s (the save holds %d minutes)" % (
            name, label, tn, ta, tb, stops, minutes[index])
        if tb - ta != b["vblanks"] - a["vblanks"]:
            failures.append(counts + ": it does not run in the field")
        if not 0 <= tn - 60 * minutes[index] <= notice - cv:
            failures.append(counts + ": the load did not set it")
        if index in restarted and ta > a["vblanks"] - notice:
            failures.append(counts + ": the EX load does not restart it")
        if index not in restarted and ta - tn != a["vblanks"] - notice:
            failures.append(counts + ": it did not run on from the load")
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    os.makedirs(work)
    data = ref.TitleData(title.title_block())
    failures = []
    demo = build_disc(os.path.join(work, "demo"), "demo")
    for form in FORMS:
        failures += new_game_run(program, demo, work, data, form)
        failures += tutorial_run(program, demo, work, data, form)
    saves = build_disc(os.path.join(work, "save"), "save")
    ex_name = save_runs.SLOT_A[:EX_STYLE_AT] + "1" + save_runs.SLOT_A[EX_STYLE_AT + 1:]
    try:
        save, block, saving = make_save(program, saves, work)
        for row, file_name in ((ref.CONTINUE, save_runs.SLOT_A), (ref.EX_GAME, ex_name)):
            presses = load_course(program, saves, work, data, row, save, file_name)
            for form in FORMS:
                failures += load_run(program, saves, work, data, form, row, save, file_name, presses, block,
                                     saving)
    except SystemExit as stop:  # a save or a course that could not be made: the other runs' findings stand
        failures.append(str(stop.code))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the title starts a new game, the tutorial, a saved game and an EX game on every form")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
