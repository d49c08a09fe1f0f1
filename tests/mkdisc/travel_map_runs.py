"""The travel map's end-to-end runs, shared by the software and the GPU tests.

Each run starts a new game on a travel room set's disc (tools/mkdisc
--rooms travel, travel-open or travel-intro): room 431's script sets script
words 1, 3 and 74 and asks for the travel map (scene m0000i) in room frame
30. A driver reads the state line at every stop and answers with the next
"advance" (its buttons held for those vertical blanks) or "quit", so a run is
the same on every form as long as the program's state lines are. The
switches of the program (--control-at, --pad-at, --frame-limit) and the
driver's answers are fixed by the run and by the state lines alone.

Buttons are in the console's frame order (Cross confirms; the soft-reset
chord is L1, L2, R1, R2, select and start).
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import TITLE_AGAIN_PADS, after_title, buttons_at, field_output, title_command  # noqa: E402

MAP = gamedata.TRAVEL_MAP_SCENE
START_ROOM = gamedata.room_scene_code(gamedata.TRAVEL_START_ROOM)
ROOM_46, ROOM_374 = (gamedata.room_scene_code(n) for n in gamedata.TRAVEL_DESTINATION_ROOMS)
TITLE = 0xA9400048
INTRO_NEXT = 0xA80650C8  # where the introductory flight leaves to (story word 128)
IDLE_ACTOR = gamedata.DRIVER_TYPE  # the destination rooms' one actor

CONFIRM, RIGHT = 0x4000, 0x20
CHORD = 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x0001 | 0x0008
CHORD_FIELD_BITS = 0x0F000006

LEFT_WORD = 999       # script word 1 once the map's end sequence has run
MAP_LINES, FIELD_LINES = 240, 224
INTRO_TICKS, EXIT_FRAMES, END_WAIT = 1200, 15, 30

# The map's scene is asked for by the room's script in room frame 30, well
# after this vertical blank: every run's driver starts looking here.
FIRST_STOP = 40


def word1(state):
    return state["script_variables"][1]


def lines(state):
    return state["display"]["h"]


class Driver:
    """Decides a run's next step from its state lines; `stops` holds them."""

    def __init__(self):
        self.stops = []
        self.entered = None  # vertical blank of the first stop in the map

    def see(self, state):
        """(frames, buttons) of the next advance, or None to quit."""
        self.stops.append(state)
        if self.entered is None and state["scene"] == MAP:
            self.entered = state["vblanks"]
        return self.step(state)

    def step(self, state):
        raise NotImplementedError

    def in_room(self):
        """Whether the room after the map has run a few frames: the room
        frame counter moved on from the one the map left behind."""
        left = [s for s in self.stops if s["scene"] not in (MAP, START_ROOM)]
        return len([s for s in left if s["game_frame"] != left[0]["game_frame"]]) >= 3


class ConfirmTwice(Driver):
    """Word 1 = 431 puts the cursor on destination 7: confirm (its approach
    starts), confirm again 20 map frames later (the exit), every stop two
    vertical blanks apart, until room 46 has run a few frames."""
    rooms = "travel"
    switches = ["--pad-at", "1:0"]  # the control stream's buttons count only with a pad schedule
    limit = 600
    first_press, second_press = 40, 80  # vertical blanks after the map is entered

    def step(self, state):
        if self.entered is not None:
            since = state["vblanks"] - self.entered
            if since in (self.first_press, self.second_press):
                return 2, CONFIRM
        if self.in_room():
            return None
        return 2, 0


class RightConfirmTwice(Driver):
    """Every destination enabled: right (destination 8), confirm, confirm, all
    from the pad schedule before the first control point; then stops every
    two vertical blanks until room 374 has run a few frames."""
    rooms = "travel-open"
    # Room 431 asks for the map at vertical blank 64 (the other runs find it
    # there); a press that missed the map would not lead to room 374.
    schedule = ((120, RIGHT), (122, 0), (150, CONFIRM), (152, 0), (190, CONFIRM), (192, 0))
    switches = [s for v, b in schedule for s in ("--pad-at", "%d:%#x" % (v, b))]
    control_at = 192
    limit = 600

    def step(self, state):
        return None if self.in_room() else (2, 0)


class Intro(Driver):
    """Story word 128: the introductory flight, untouched; stops while the
    four captions are up, around the end of its 1200 ticks, and in the end
    sequence's wait (the code it names is not a room of this disc)."""
    rooms = "travel-intro"
    switches = []
    limit = 2 * (INTRO_TICKS + 200)
    caption_frames = {11: 150, 12: 400, 13: 640, 14: 880}

    def step(self, state):
        if self.entered is None:
            return 2, 0
        since = state["vblanks"] - self.entered
        marks = sorted(2 * f for f in self.caption_frames.values()) + [2 * INTRO_TICKS - 2]
        later = [m for m in marks if m > since]
        if later:
            return later[0] - since, 0
        if state["scene"] == INTRO_NEXT and len([s for s in self.stops if s["scene"] == INTRO_NEXT]) >= 5:
            return None
        return 2, 0


class Chord(Driver):
    """The soft-reset chord held for one map frame, once the map shows; then
    stops every two vertical blanks, passing the title as a player does
    again, until the restarted game is back in the map."""
    rooms = "travel"
    switches = ["--pad-at", "1:0"]
    limit = 800
    press = 40

    def __init__(self):
        super().__init__()
        self.title = None  # vertical blank of the first stop in the title after the chord

    def step(self, state):
        if self.entered is None:
            return 2, 0
        since = state["vblanks"] - self.entered
        if since == self.press:
            return 2, CHORD
        if since > self.press and state["scene"] == MAP and any(s["scene"] == TITLE for s in self.stops):
            return None
        if since > self.press and state["scene"] == TITLE and self.title is None:
            self.title = state["vblanks"]
        if self.title is not None:
            return 2, buttons_at(TITLE_AGAIN_PADS, state["vblanks"] - self.title)
        return 2, 0


class FrameLimit(Driver):
    """No control point: the frame limit alone stops the run in the map."""
    rooms = "travel"
    switches = []
    control_at = None
    limit = 200

    def step(self, state):
        return None


RUNS = {"confirm": ConfirmTwice, "right": RightConfirmTwice, "intro": Intro, "chord": Chord, "limit": FrameLimit}


def run(program, disc, mode, env, driver_class, timeout=600, title=True):
    """Runs the program under a fresh driver; (driver, the run's standard output).
    `title` false: `program` starts the new game without the title."""
    driver = driver_class()
    control_at = getattr(driver_class, "control_at", FIRST_STOP)
    command = [program, mode, "--disc", disc, "--frame-limit", str(driver_class.limit)] + driver_class.switches
    if control_at is not None:
        command += ["--control-at", str(control_at)]
    if title:
        command = title_command(command)
    child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    out = []
    for line in child.stdout:
        out.append(line)
        if not line.startswith("{"):
            continue
        state = json.loads(line)
        if state.get("event") not in ("control", "frame_limit"):
            continue
        step = driver.see(after_title(state, disc) if title else state)
        if state["event"] != "control":
            continue
        child.stdin.write("quit\n" if step is None else "advance %d %#x\n" % step)
        child.stdin.flush()
    err = child.stderr.read()
    status = child.wait(timeout=timeout)
    if status != 0:
        raise SystemExit("%s stopped with %d:\n%s" % (" ".join(command), status, err[-3000:]))
    return driver, field_output("".join(out), disc, title)


def describe(state):
    return "vblank %d: scene %08x, word 1 %d, display %r, room frame %d, actors %r" % (
        state["vblanks"], state["scene"], word1(state), state["display"], state["game_frame"],
        [(a["type"], a["player"]) for a in state["actors"]])


def map_stops(driver):
    """The stops from the map's entry until it leaves."""
    stops = driver.stops
    k = next(i for i, s in enumerate(stops) if s["scene"] == MAP)
    end = next((i for i in range(k, len(stops)) if stops[i]["scene"] != MAP), len(stops))
    return stops[k:end], stops[end:]


def check_in_map(driver):
    """Inside the map the harness kept stopping where asked, and the state
    lines show the map's scene, word 1 as the room set it and, once the map
    has put up its first frame, a 240-line display of the buffer of the draw
    slot."""
    failures = []
    if driver.entered is None:
        return ["the game never reaches the travel map (%08x); last stop %s" % (MAP, describe(driver.stops[-1]))]
    inside, _ = map_stops(driver)
    shown = next((i for i, s in enumerate(inside) if lines(s) == MAP_LINES), None)
    if shown is None or shown > 4:
        return ["the map puts up no 240-line display in its first stops: %s" % "; ".join(map(describe, inside[:5]))]
    for s in inside[shown:]:
        d = s["display"]
        if (d["w"], d["h"], d["x"], d["y"]) != (320, MAP_LINES, 0, MAP_LINES * s["draw_slot"]):
            failures.append("in the map the display is not the 320 x 240 buffer of draw slot %d: %s" % (
                s["draw_slot"], describe(s)))
            break
    if any(word1(s) != gamedata.TRAVEL_START_ROOM for s in inside):
        failures.append("in the map word 1 is not %d" % gamedata.TRAVEL_START_ROOM)
    if len({s["draw_slot"] for s in inside[shown:]}) != 2:
        failures.append("in the map the draw slot does not alternate")
    return failures


# From a press at an even vertical blank to the first stop (even too) that
# shows the scene the map asked for: the press is read by the map frame that
# starts at the next vertical blank, the code is set after the frame that asks
# for it and shows from that frame's second vertical blank.
PRESS_TO_STOP = 4


def check_leaving(driver, room, pressed, frames):
    """The map leaves to `room` `frames` map frames (two vertical blanks
    each) after the press at vertical blank `pressed`: the end sequence's
    wait shows the
    room's code, word 1 = 999 and the field's first display, with no field
    frame run; the next stop is in the room, with its one actor."""
    inside, after = map_stops(driver)
    failures = []
    if not after or after[0]["scene"] != room:
        return ["the map leaves to %s, not %08x" % (describe(after[0]) if after else "nowhere", room)]
    left = after[0]["vblanks"]
    if left != pressed + 2 * frames + PRESS_TO_STOP:
        failures.append("the map leaves %d vertical blanks after the press, not %d (%d frames)" % (
            left - pressed, 2 * frames + PRESS_TO_STOP, frames))
    wait = [s for s in after if s["game_frame"] == after[0]["game_frame"]]
    if not all(s["scene"] == room and word1(s) == LEFT_WORD and lines(s) == FIELD_LINES for s in wait):
        failures.append("during the end sequence's wait the state lines do not show %08x, word 1 = %d and "
                        "the field's display: %s" % (room, LEFT_WORD, "; ".join(map(describe, wait))))
    if not END_WAIT <= 2 * len(wait) <= END_WAIT + 8:
        failures.append("the end sequence's wait lasts %d stops, not about %d vertical blanks" % (len(wait),
                                                                                                   END_WAIT))
    if len(wait) == len(after):
        return failures + ["the room never starts after the map; last stop %s" % describe(after[-1])]
    first = after[len(wait)]
    if [(a["type"], a["player"]) for a in first["actors"]] != [(IDLE_ACTOR, False)]:
        failures.append("the stop after the wait does not hold the room's one actor: %s" % describe(first))
    if first["scene"] != room:
        failures.append("after the wait the scene is not %08x: %s" % (room, describe(first)))
    return failures


def check_confirm(driver):
    failures = check_in_map(driver)
    if failures:
        return failures
    inside, _ = map_stops(driver)
    last = inside[-1]["vblanks"] - driver.entered
    if last < ConfirmTwice.second_press:
        failures.append("the first confirm left the map (last map stop %d vertical blanks in)" % last)
    return failures + check_leaving(driver, ROOM_46, driver.entered + ConfirmTwice.second_press, EXIT_FRAMES)


def check_right(driver):
    """The pad schedule's presses all fall in the map, before the first stop."""
    if driver.stops[0]["scene"] != MAP or lines(driver.stops[0]) != MAP_LINES:
        return ["the first stop (after the pad schedule) is not in the map: %s" % describe(driver.stops[0])]
    return check_in_map(driver) + check_leaving(driver, ROOM_374, RightConfirmTwice.schedule[-2][0], EXIT_FRAMES)


def check_intro(driver):
    failures = check_in_map(driver)
    if failures:
        return failures
    inside, after = map_stops(driver)
    for page, frame in sorted(Intro.caption_frames.items()):
        at = [s for s in inside if s["vblanks"] - driver.entered == 2 * frame]
        if not at or page not in [d["page"] for d in at[0]["dialogue"]]:
            failures.append("caption page %d is not open %d frames into the flight: %s" % (
                page, frame, describe(at[0]) if at else "no stop"))
    last = inside[-1]["vblanks"] - driver.entered
    if last < 2 * INTRO_TICKS - 2:
        failures.append("the flight ends before its %d ticks, %d vertical blanks in" % (INTRO_TICKS, last))
    if not after or after[0]["scene"] != INTRO_NEXT:
        return failures + ["the flight does not leave to %08x: %s" % (
            INTRO_NEXT, describe(after[0]) if after else "it never leaves")]
    left = after[0]["vblanks"] - driver.entered
    if left > 2 * (INTRO_TICKS + EXIT_FRAMES + 8):
        failures.append("the flight leaves %d vertical blanks in, long after its %d ticks" % (left, INTRO_TICKS))
    if any(word1(s) != LEFT_WORD or lines(s) != FIELD_LINES for s in after):
        failures.append("in the end sequence's wait word 1 is not %d or the display not the field's: %s" % (
            LEFT_WORD, describe(after[0])))
    return failures


def check_chord(driver):
    failures = check_in_map(driver)
    if failures:
        return failures
    inside, after = map_stops(driver)
    if inside[-1]["vblanks"] - driver.entered != Chord.press:
        return ["the chord did not leave the map at once: its last stop is %d vertical blanks in, pressed at %d"
                % (inside[-1]["vblanks"] - driver.entered, Chord.press)]
    first = after[0]
    if first["scene"] != TITLE or word1(first) != MAP or first["pad"] & CHORD_FIELD_BITS != CHORD_FIELD_BITS:
        failures.append("the stop after the chord does not hold it and show the title with word 1 = %08x: %s"
                        % (MAP, describe(first)))
    if any(word1(s) == LEFT_WORD for s in driver.stops):
        failures.append("word 1 became %d: the end sequence ran" % LEFT_WORD)
    if any(s["scene"] not in (TITLE, START_ROOM, MAP) for s in after):
        failures.append("after the chord the game goes elsewhere than the title, room %d and the map" %
                        gamedata.TRAVEL_START_ROOM)
    back = [s["scene"] for s in after]
    if START_ROOM not in back or back[-1] != MAP or back.index(START_ROOM) < back.index(TITLE):
        failures.append("the game does not restart through the title, room %d and back into the map: %s" % (
            gamedata.TRAVEL_START_ROOM, " ".join("%08x" % c for c in dict.fromkeys(back))))
    return failures


def check_limit(driver):
    """One state line, at the frame limit, in the map's shown frames."""
    if [s["event"] for s in driver.stops] != ["frame_limit"]:
        return ["the run prints %r, not one state line at the frame limit" % [s["event"] for s in driver.stops]]
    s = driver.stops[0]
    if (s["vblanks"], s["scene"], lines(s), word1(s)) != (FrameLimit.limit, MAP, MAP_LINES,
                                                          gamedata.TRAVEL_START_ROOM):
        return ["the frame limit's state line is not in the map at vertical blank %d: %s" % (FrameLimit.limit,
                                                                                           describe(s))]
    return []


CHECKS = {"confirm": check_confirm, "right": check_right, "intro": check_intro, "chord": check_chord,
          "limit": check_limit}
