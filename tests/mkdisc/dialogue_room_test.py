#!/usr/bin/env python3
"""End to end: the dialogue room's textboxes, driven by the pad, show the
states and the pictures dialogue_ref.py computes on its own.

  dialogue_room_test.py PROGRAM WORKDIR

Builds the disc with the dialogue room set into WORKDIR and runs the
program (LUMO_HEADLESS=1, LUMO_AUDIO_CLOCK=video, VN_TEST_TEXTBOX_LAYOUT=1, a
fresh configuration home) on its ISO, BIN/CUE and CHD. The room's driver
sets the backdrop, shows three pages one after another, each until it
closes, reads the choice while its box is open and after it, and leaves.
The pad (--pad-at, buttons in the console's frame order: Cross is the
confirm button) confirms the first page's wait and end, the second page's
end after its timed pause, moves the choice cursor down three times (it
stops at the last of three options) and up once, and confirms the second
option.

A short first run finds the vertical blank of the room's frame 0; then each
group of stops is a run whose pad schedule holds the presses before its
first stop. At each stop in room frame F the state line shows the boxes
after frame F's scripts and textboxes ran (the stop comes while that frame
waits for its vertical blanks, before its packets are drawn): the entries'
states and pages, and with the layout switch
their styles, backdrop flags and control words, as the reference predicts;
the script's variables hold the choice as the reference reads it; the draw
buffer the state line names holds frame F-2 and the other frame F-1, each
equal to the reference's picture (the stops lie after the room-start fade).
Video memory holds the dialogue font picture (the game's letters drawn
from a real font, as the field resources' TIM), the image chain's pages, its
palettes and the cursor where the disc puts them, and the three forms give
the same dumps. At the last stop
the game has gone on to the exit room.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc")):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import dialogue_ref  # noqa: E402
import disc_checks  # noqa: E402
import gamedata  # noqa: E402
import resident  # noqa: E402
import vram_compare  # noqa: E402
from headless_run import FORMS, build_disc, program_run_setup, run_with_stops  # noqa: E402

ROOM, EXIT_ROOM = gamedata.DIALOGUE_ROOM, gamedata.DIALOGUE_EXIT_ROOM
DRAW_AREAS = ((0, 0), (0, dialogue_ref.SCREEN_H))  # draw buffers 0 and 1
FADE_FRAMES = 15
# Buttons in the console's frame order, and the field-pad bits they set
# (Circle and Cross are swapped: Cross confirms).
CROSS, DOWN, UP = 0x4000, 0x40, 0x10
FIELD_BITS = {CROSS: dialogue_ref.PAD_CONFIRM, DOWN: dialogue_ref.PAD_DOWN, UP: dialogue_ref.PAD_UP}
# Room frames in which a button is newly pressed (held for that frame only).
PRESSES = ((22, CROSS), (30, CROSS), (58, CROSS), (66, DOWN), (68, DOWN), (70, DOWN), (76, UP), (82, CROSS))
# Stops (room frames), and the one after the room has been left.
STOPS = (20, 28, 40, 56, 64, 74, 80, 88)
AFTER_LEAVING = 130
PROBE_BLANKS = (10, 12)  # inside the room on any course of its dialogue
# Fewer lit pixels than this in the reference's picture of a shown box: it
# shows too little to test.
MIN_LIT_PIXELS = 300


def read_disc(base):
    """The driver's script and the room's message block as the disc carries them."""
    m = disc_checks.mounted_disc(base, "dialogue")
    start, counts = m.rooms[ROOM - 1]
    first = start + (counts & 0xFF) + (counts >> 8 & 0xFFF)
    block = m.image[first * disc_checks.SECTOR:(first + (counts >> 20)) * disc_checks.SECTOR]
    slots = {}
    for r in disc_checks.records(block, 32, 8):
        at, size = disc_checks.le32(r, 4) & 0xFFFFFF, disc_checks.le32(r, 0) & 0xFFFFFF
        slots[r[7]] = block[at:at + size]
    if sorted(slots) != [0, 1] or slots[0] != slots[1] or slots[0] != gamedata.dialogue_block():
        raise SystemExit("room %d's field-resource slots 0 and 1 do not both hold the message block gamedata.py "
                         "writes: %r" % (ROOM, sorted(slots)))
    task = disc_checks.records(block, 20, 12)[0]
    tasks = block[disc_checks.le32(task, 4) & 0xFFFFFF:]
    script = tasks[disc_checks.le32(tasks, 8 + 4 * gamedata.DRIVER_TYPE):]
    return script, slots[0]


# ---- the reference ----------------------------------------------------------------

def reference(script, block, frames):
    name = resident.tables()["texts"][resident.DEFAULT_NAME_TABLE][resident.DEFAULT_NAME_INDEX]
    room = dialogue_ref.Dialogue(script, block, name, gamedata.DIALOGUE_FONT_PAGES)
    pressed = {f: FIELD_BITS[button] for f, button in PRESSES}
    return dialogue_ref.run(room, pressed, frames)


def check_reference(frames, pictures):
    """The course of the dialogue the stops are placed around, and pictures
    that show something and differ where the dialogue does."""
    failures = []
    states = [s["entries"][0]["state"] for _, s in frames]
    pages = [s["entries"][0]["page"] for _, s in frames]
    for frame in STOPS[:-1]:
        if states[frame] != 2:
            failures.append("the reference shows no box at the stop in frame %d" % frame)
    if pages[STOPS[-1]] != gamedata.DIALOGUE_PAGE_CHOICE or states[STOPS[-1]] != 0:
        failures.append("the reference's last box is not closed by the stop in frame %d" % STOPS[-1])
    leaves = frames[-1][1]["left"]
    if leaves is None or not STOPS[-1] < leaves < AFTER_LEAVING - 4:
        failures.append("the reference's room leaves in frame %r, not between the last stops" % leaves)
    seen = {}
    for (area, frame), picture in sorted(pictures.items()):
        lit = int(np.count_nonzero(picture))
        if states[frame] == 2 and lit < MIN_LIT_PIXELS:
            failures.append("the reference's frame %d lights %d pixels: too few to test" % (frame, lit))
        seen.setdefault(picture.tobytes(), set()).add(repr(frames[frame][0]))
    alike = [packets for packets in seen.values() if len(packets) > 1]
    if alike:
        failures.append("the reference draws %d different frames alike: the picture misses what differs" % len(alike))
    return failures


# ---- the program --------------------------------------------------------------

def environment(work, name):
    home = os.path.join(work, "home-" + name)
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_CONFIG_HOME=home,
                VN_TEST_TEXTBOX_LAYOUT="1")


def room_start(program, disc, work, name):
    """The vertical blank of the room's frame 0: a run without presses."""
    stops = run_with_stops([program, "--headless", "--disc", disc], environment(work, name + "-probe"),
                           list(PROBE_BLANKS), lambda state: None, timeout=120)
    state = stops[0][0]
    if state["scene"] != gamedata.room_scene_code(ROOM):
        raise SystemExit("%s: the new game is not in room %d at blank %d" % (disc, ROOM, PROBE_BLANKS[0]))
    return state["vblanks"] - 2 * state["game_frame"]


def groups():
    """The stops in runs: a press between two stops starts a new run."""
    out, current = [], []
    for frame in STOPS + (AFTER_LEAVING,):
        if current and any(current[-1] <= f < frame for f, _ in PRESSES):
            out.append(current)
            current = []
        current.append(frame)
    return out + [current]


def pad_schedule(start, before):
    """--pad-at switches that press each button for its frame and let go
    after it, for the presses before frame `before`."""
    switches = []
    for frame, button in PRESSES:
        if frame < before:
            switches += ["--pad-at", "%d:%#x" % (start + 2 * frame - 1, button),
                         "--pad-at", "%d:0" % (start + 2 * frame + 1)]
    return switches


def run(program, disc, work, name):
    """{room frame: (state, video-memory dump)} of every stop."""
    start = room_start(program, disc, work, name)
    dump = os.path.join(work, name + ".vram")

    def read_dump(_):
        with open(dump, "rb") as fh:
            return fh.read()

    out = {}
    for k, group in enumerate(groups()):
        command = [program, "--headless", "--disc", disc, "--dump-vram", dump] + pad_schedule(start, group[0])
        blanks = [start + 2 * f for f in group]
        if len(blanks) == 1:
            blanks.append(blanks[0] + 2)  # the frame limit, just after the one stop
        stops = run_with_stops(command, environment(work, "%s-%d" % (name, k)), blanks, read_dump, timeout=120)
        for frame, (state, vram) in zip(group, stops):
            out[frame] = (state, vram)
    return out


# ---- the checks ------------------------------------------------------------------

def u32(v):
    return v & 0xFFFFFFFF


def check_state(state, frame, predicted, where):
    failures = []
    if state["scene"] != gamedata.room_scene_code(ROOM):
        return ["%s: scene %#x, not room %d" % (where, state["scene"], ROOM)]
    if state["game_frame"] != frame:
        failures.append("%s: room frame %d, not %d" % (where, state["game_frame"], frame))
    entries = predicted["entries"]
    want = [{"state": e["state"], "page": e["page"]} for e in entries]
    if state.get("dialogue") != want:
        failures.append("%s: dialogue %r, not %r" % (where, state.get("dialogue"), want))
    layout = [{"style": e["style"], "background": e["background"], "flags": e["flags"], "rect": None}
              for e in entries]
    if state.get("dialogue_layout") != layout:
        failures.append("%s: dialogue layout %r, not %r" % (where, state.get("dialogue_layout"), layout))
    variables = state["script_variables"]
    for index, value in sorted(predicted["variables"].items()):
        if variables[index] != u32(value):
            failures.append("%s: script variable %d is %d, not %d" % (where, index, variables[index], u32(value)))
    return failures


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    if min(STOPS) - 2 <= FADE_FRAMES:
        raise SystemExit("the first stop must show frames after the room-start fade")
    base = build_disc(work, "dialogue")
    script, block = read_disc(base)
    frames = reference(script, block, AFTER_LEAVING)
    failures, dumps, pictures = [], {}, {}
    for form in FORMS:
        stops = run(program, base + form, work, form[1:])
        for frame in STOPS:
            state, dump = stops[frame]
            where = "%s, stop in room frame %d" % (form, frame)
            vram = np.frombuffer(dump, dtype="<u2").reshape(512, 1024)
            failures += vram_compare.dialogue_font_failures(vram, where)
            failures += check_state(state, frame, frames[frame][1], where)
            failures += vram_compare.draw_area_failures(
                vram, DRAW_AREAS, (dialogue_ref.SCREEN_W, dialogue_ref.SCREEN_H), state["draw_slot"], frame,
                pictures, lambda area, shown: dialogue_ref.draw(vram, area, frames[shown][0]), where)
            dumps[(form, frame)] = dump
        last = stops[AFTER_LEAVING][0]
        if last["scene"] != gamedata.room_scene_code(EXIT_ROOM):
            failures.append("%s: scene %#x after the dialogue, not room %d" % (form, last["scene"], EXIT_ROOM))
    for frame in STOPS:
        for form in FORMS[1:]:
            if dumps[(form, frame)] != dumps[(FORMS[0], frame)]:
                failures.append("%s, stop in room frame %d: the dump differs from %s's" % (form, frame, FORMS[0]))
    failures += check_reference(frames, pictures)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d's dialogue shows the reference's states and pictures at %d stops on every form" % (
        ROOM, len(STOPS)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
