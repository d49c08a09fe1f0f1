"""Runs the headless program on a disc image and reads its state line, for the
end-to-end tests of the synthetic disc's rooms."""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MKDISC = os.path.join(ROOT, "tools", "mkdisc", "mkdisc.py")
# The disc form the end-to-end runs use: one is enough, the disc layer's own
# tests read every form alike (ISO, BIN/CUE, CHD). BIN/CUE, as it plays the
# title's movie and its sound. Tests that compare forms compare the ones here.
FORMS = (".cue",)


# The title, which every run on disc 1 passes the way a player does: the logo
# (480 blanks), title movie 1 (played from a BIN/CUE or a CHD; an ISO holds
# no raw sectors, so it is left out there), the title picture and its
# press-Start prompt, Start, the list, the confirm held on its new-game row,
# the fade to black, and room 431. TITLE_PADS are the presses (vertical
# blank, console frame buttons: Start 0x8; Cross 0x4000 is the button the
# title takes as its confirm):
# - Start at 492 skips the movie at its fourth frame, where it plays: the
#   game then leaves the title at the same blank and with the same draw
#   buffer on every form (each movie frame shown turns the draw buffer over:
#   skipped at an odd frame the field draws into the other buffer, and a
#   movie played to its end also leaves the title a blank earlier). On an
#   ISO the title has just started then and takes no Start before its
#   prompt shows.
# - Start at 650: the prompt is more than half shown from 632 on a BIN/CUE
#   or a CHD (from 527 on an ISO).
# - Cross held at 760: the list has settled (its end at row 200) at 750.
# Each press is held four blanks (two frames of the title).
# TITLE_BLANKS is what the title adds to a run's vertical blanks on each
# form: room 431's frame 0 comes at 773 instead of 3, so a test's own
# vertical blanks, counted as if the first room started the run, are moved on
# by it. Every program run of the tests takes both from here (title_command).
START, CONFIRM = 0x0008, 0x4000
TITLE_PADS = ((492, START), (496, 0), (650, START), (654, 0), (760, CONFIRM), (764, 0))
TITLE_BLANKS = {".iso": 770, ".cue": 770, ".chd": 770}
# When the game goes back to the title (a soft reset), the logo is not shown
# again: the presses of that pass, counted from the first stop (every other
# blank) that shows the title, skip the movie at its fourth frame again, press
# Start once the prompt shows (from 152 on a BIN/CUE or a CHD) and hold the
# confirm once the list has settled.
TITLE_AGAIN_PADS = ((12, START), (16, 0), (170, START), (174, 0), (280, CONFIRM), (284, 0))
# What the title's movie leaves in the state lines differs between the forms
# until another movie plays: the frame it got to (0 on an ISO), and the
# timer that stands still while a movie plays.
TITLE_MOVIE = 1
TITLE_SCENE = 0xA9400048
MOVIE_PAUSED_TIMER = 1
# The switches whose value is a vertical blank of the run (--pad-at and
# --diagnostic-hp-at start with one).
BLANK_SWITCHES = ("--frame-limit", "--control-at", "--test-save-after", "--test-crash-after", "--test-abort-after")
BLANK_PREFIXED_SWITCHES = ("--pad-at", "--diagnostic-hp-at")


def disc_form(disc):
    """The form (".iso", ".cue" or ".chd") of the image `disc`; a BIN is read
    through its CUE sheet."""
    ext = os.path.splitext(disc)[1].lower()
    return ".cue" if ext == ".bin" else ext


def buttons_at(pads, vblank):
    """The buttons the schedule `pads` ((vertical blank, buttons) in order)
    holds at `vblank`."""
    held = 0
    for v, b in pads:
        if v <= vblank:
            held = b
    return held


def across_forms(state):
    """`state` as compared between the disc forms: without what the title's
    movie left in it (the movie's frame count while it is the last movie
    played, and the count of the timer that stood still while it played)."""
    state = dict(state)
    if state.get("movie") == TITLE_MOVIE:
        state.pop("movie_frame", None)
    if "timers" in state:
        timers = [dict(t) for t in state["timers"]]
        timers[MOVIE_PAUSED_TIMER].pop("current", None)
        state["timers"] = timers
    return state


def title_blanks(disc):
    """The vertical blanks the title adds to a run on the image `disc`."""
    return TITLE_BLANKS[disc_form(disc)]


def command_disc(command):
    """The disc 1 image of a program command (the value of --disc)."""
    return command[command.index("--disc") + 1]


def title_pad_switches():
    """The --pad-at switches of the title's presses."""
    return [s for v, b in TITLE_PADS for s in ("--pad-at", "%d:%#x" % (v, b))]


def title_command(command):
    """`command` (the program and its switches, every vertical blank in them
    counted as if the first room started the run) made to pass the title: the
    title's presses scheduled before the command's own, and the vertical
    blanks of the timed switches moved on by the title's blanks."""
    shift = title_blanks(command_disc(command))
    out, pads, k = [command[0]], title_pad_switches(), 1
    while k < len(command):
        switch = command[k]
        if switch in BLANK_SWITCHES and k + 1 < len(command):
            out += [switch, str(int(command[k + 1], 0) + shift)]
            k += 2
        elif switch in BLANK_PREFIXED_SWITCHES and k + 1 < len(command):
            vblank, rest = command[k + 1].split(":", 1)
            event = [switch, "%d:%s" % (int(vblank, 0) + shift, rest)]
            if switch == "--pad-at":
                pads += event
            else:
                out += event
            k += 2
        else:
            out.append(switch)
            k += 1
    return out + pads


def after_title(state, disc):
    """A state line of a run on `disc` with its vertical blanks counted as if
    the first room started the run (the title's blanks taken off)."""
    return dict(state, vblanks=state["vblanks"] - title_blanks(disc))


def field_output(text, disc, title=True):
    """A run's standard output on `disc` as the tests compare it between
    forms and runs: without the title's lines (its "title_input" lines and
    the state lines of stops in it, which follow the form's movie), every
    line's vertical blank counted as after_title counts it (`title` false: a
    run without the title, whose blanks stay) and its state as across_forms
    gives it."""
    shift = title_blanks(disc) if title else 0
    kept = []
    for line in text.splitlines(True):
        if line.startswith("{"):
            record = json.loads(line)
            if record.get("event") == "title_input" or record.get("scene") == TITLE_SCENE:
                continue
            for key in ("vblanks", "vblank"):
                if key in record:
                    record[key] -= shift
            record = across_forms(record)
            line = json.dumps(record, separators=(",", ":")) + ("\n" if line.endswith("\n") else "")
        kept.append(line)
    return "".join(kept)


def audio_frames_before(vblank):
    """The stereo frames an audio dump holds before vertical blank `vblank`:
    each blank mixes its share of 44100 a second at 59.94 blanks a second,
    the remainder carried."""
    return vblank * 44144100 // 60000


def title_audio_frames(disc):
    """The stereo frames the title adds to the start of an audio dump of a
    run on `disc`."""
    return audio_frames_before(title_blanks(disc))


def headless_env(work, name):
    """A headless run's environment, deterministic, with its own
    configuration home named after the run."""
    home = os.path.join(work, "home-" + name)
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home)


def state_at_every_frame(program, disc, work, name, frames, title=True):
    """The state line at the end of each of the first `frames` field frames
    (two vertical blanks each) of a headless run (of a program without the
    title when `title` is false)."""
    blanks = [2 * (k + 1) for k in range(frames)]
    stops = run_with_stops([program, "--headless", "--disc", disc], headless_env(work, name), blanks,
                           lambda state: None, timeout=300, title=title)
    return [state for state, _ in stops]


def course_on_every_form(program, rooms, work, run, check_course):
    """Builds the room set's disc, runs `run(program, disc, work, name)` on
    each form and checks each course with `check_course(states)`; the forms'
    state lines must also be the same. Returns the failures."""
    base = build_disc(work, rooms)
    failures, lines = [], {}
    for form in FORMS:
        states = run(program, base + form, work, form[1:])
        failures += ["%s: %s" % (form, f) for f in check_course(states)]
        lines[form] = states
    for form in FORMS[1:]:
        for a, b in zip(lines[FORMS[0]], lines[form]):
            a, b = across_forms(a), across_forms(b)
            if a != b:
                keys = [k for k in a if a.get(k) != b.get(k)]
                failures.append("%s: the state line at vblank %d differs from %s's in %s" % (
                    form, b["vblanks"], FORMS[0], ", ".join(keys)))
                break
    return failures


def build_disc(work, rooms):
    """Builds disc 1 with the room set `rooms` into `work`; returns the images' base path."""
    built = subprocess.run([sys.executable, MKDISC, "--disc", "1", "--out", work, "--rooms", rooms],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    return built.stdout.strip().splitlines()[-1]


SYSTEM_PYTHON = "/usr/bin/python3"


def numpy_or_system_python():
    """numpy, which the picture references need. The system interpreter
    carries it; CTest may start a test with another one, so the test is then
    run again under the system interpreter."""
    try:
        import numpy
        return numpy
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.access(SYSTEM_PYTHON, os.X_OK):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        raise SystemExit("numpy is needed by the picture reference (package python3-numpy for %s)" % SYSTEM_PYTHON)


def read_ppm(path):
    """The (height, width, 3) pixels of the binary PPM of 8-bit samples at
    `path` (as --dump-frame writes it)."""
    np = numpy_or_system_python()
    with open(path, "rb") as fh:
        data = fh.read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        parts.append(data[at:end])
        at = end
    at += 1
    if parts[0] != b"P6" or parts[3] != b"255":
        raise SystemExit("%s is not a binary PPM of 8-bit samples" % path)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data, dtype=np.uint8, count=w * h * 3, offset=at).reshape(h, w, 3)


def program_run_setup(argv, usage):
    """The arguments of a test that runs the program: (program, work folder),
    the work folder emptied."""
    if len(argv) != 3:
        raise SystemExit(usage)
    program, work = argv[1], argv[2]
    if not os.access(program, os.X_OK):
        raise SystemExit("no program at %s" % program)
    shutil.rmtree(work, ignore_errors=True)
    return program, work


def display_run_setup(argv, usage):
    """The arguments of a test that runs the program on a virtual display:
    (program, work folder, display, base path of a fresh demo disc built in
    the emptied work folder)."""
    if len(argv) != 4:
        raise SystemExit(usage)
    program, work, display_file = argv[1:]
    with open(display_file) as f:
        display = f.read().strip()
    shutil.rmtree(work, ignore_errors=True)
    return program, work, display, build_disc(work, "demo")


def windowed_env(work, display, first_launch=False):
    """The environment of the program run in its window on `display`: its
    files in the work folder, video-clocked audio, no leak check (the program
    ends with the GL driver still holding what no suppression can name). An
    empty options file is there unless `first_launch`, so that the setup
    window of a first start stays closed."""
    home = os.path.join(work, "config")
    os.makedirs(home)
    if not first_launch:
        os.makedirs(os.path.join(home, "Vorlane Nyra"))
        open(os.path.join(home, "Vorlane Nyra", "vorlane-nyra.toml"), "w").close()
    env = dict(os.environ, DISPLAY=display, LUMO_AUDIO_CLOCK="video", XDG_CONFIG_HOME=home,
               XDG_DATA_HOME=os.path.join(work, "data"), HOME=work)
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    env.pop("LUMO_HEADLESS", None)
    env.pop("VN_CONFIG_HOME", None)
    return env


def run_program(program, disc, vblanks, extra=()):
    """The state line the program prints when the frame limit `vblanks` ends
    its run (past the title: `vblanks` and the switches `extra` are counted,
    and the state line's vertical blanks given, as title_command counts them)."""
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1")
    command = title_command([program, "--headless", "--frame-limit", str(vblanks), "--disc", disc, *extra])
    out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("%s stopped with %d at %d vblanks:\n%s" % (program, out.returncode, vblanks, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit:
        raise SystemExit("no state line at %d vblanks:\n%s" % (vblanks, out.stdout))
    return after_title(limit[-1], disc)


def first_request(program, disc, scene, max_vblanks, extra=()):
    """The state lines at the first (even) frame limit at which `scene` is asked
    for and one field frame before it; None when it is not asked for within
    `max_vblanks`. The scene must stay asked for once it is (the search halves
    the range)."""
    if run_program(program, disc, max_vblanks, extra)["scene"] != scene:
        return None
    low, high = 0, max_vblanks // 2  # in field frames of two vertical blanks
    while high - low > 1:
        mid = (low + high) // 2
        if run_program(program, disc, 2 * mid, extra)["scene"] == scene:
            high = mid
        else:
            low = mid
    return run_program(program, disc, 2 * high, extra), run_program(program, disc, 2 * high - 2, extra)


def run_with_vram_stops(program, disc, work, name, blanks, timeout=120):
    """A headless run stopped at the vertical blanks `blanks`: the state line
    and video-memory dump of every stop, in order."""
    env = headless_env(work, name)
    dump = os.path.join(work, name + ".vram")

    def read_dump(_):
        with open(dump, "rb") as fh:
            return fh.read()

    return run_with_stops([program, "--headless", "--disc", disc, "--dump-vram", dump], env, blanks, read_dump,
                          timeout=timeout)


def run_with_frame_stops(program, disc, work, name, blanks, timeout=120):
    """A headless run stopped at the vertical blanks `blanks`: the state line
    and the rendered display (the bytes of its PPM file) of every stop, in order."""
    env = headless_env(work, name)
    picture = os.path.join(work, name + ".ppm")

    def read_picture(_):
        with open(picture, "rb") as fh:
            return fh.read()

    return run_with_stops([program, "--headless", "--disc", disc, "--dump-frame", picture], env, blanks,
                          read_picture, timeout=timeout)


def run_with_stops(command, env, blanks, at_stop, timeout=300, buttons=None, title=True):
    """Runs `command` (the program with its switches, without the stops) to
    the vertical blanks `blanks` in order: a control point at the first, an
    advance to each next one, the frame limit at the last. `at_stop(state)`
    is called at every stop, while the program waits, with the parsed state
    line; returns [(state, what at_stop returned)]. With `buttons`, each
    advance holds the buttons `buttons(state)` gives (console frame order;
    they count only when the command schedules pad input, --pad-at). The run
    passes the title first: `blanks`, the command's switches and the state
    lines count vertical blanks as title_command does (unless `title` is
    false: a test program whose title gives its result at once)."""
    disc = command_disc(command)
    command = list(command) + ["--frame-limit", str(blanks[-1]), "--control-at", str(blanks[0])]
    if title:
        command = title_command(command)
    child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    stops = []
    for line in child.stdout:
        if not line.startswith("{"):
            continue
        state = json.loads(line)
        if state.get("event") not in ("control", "frame_limit"):
            continue
        if title:
            state = after_title(state, disc)
        stops.append((state, at_stop(state)))
        if state["event"] == "control" and len(stops) < len(blanks):
            held = buttons(state) if buttons is not None else 0
            child.stdin.write("advance %d %#x\n" % (blanks[len(stops)] - state["vblanks"], held))
            child.stdin.flush()
    err = child.stderr.read()
    status = child.wait(timeout=timeout)
    if status != 0:
        raise SystemExit("%s stopped with %d:\n%s" % (" ".join(command), status, err))
    if [s["vblanks"] for s, _ in stops] != list(blanks):
        raise SystemExit("%s: stops at %r, not %r" % (" ".join(command), [s["vblanks"] for s, _ in stops], blanks))
    return stops
