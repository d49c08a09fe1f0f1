#!/usr/bin/env python3
"""End to end: a driver steers the headless program through the automation
harness on every form of the demo disc.

  harness_run_test.py PROGRAM WORKDIR

Builds the demo disc into WORKDIR and runs the program (LUMO_HEADLESS=1,
LUMO_AUDIO_CLOCK=video) on its ISO, BIN/CUE and CHD with a frame limit, a
control point, a scheduled pad event and the video-memory and audio dumps.
At the first control point the driver sends "advance 30 0x10", at the second
"quit"; a second run closes standard input at the second point instead. Every
line on standard output must be JSON; the output and the dumps must be the same
on the three forms and in two runs; the two state lines must show the demo's
two rooms (the game moves on between them); the audio dump holds exactly the
frames of the vertical blanks run. Room 431's modelled actor must keep its
model: it is listed with a model and its animation at the second point, and
no run says that an actor was spawned without its model.
"""
import hashlib
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
from headless_run import (FORMS, build_disc, field_output, program_run_setup, title_audio_frames,  # noqa: E402
                          title_blanks, title_command)

# The demo rooms alternate every 31 field frames: a new game starts in room
# 431, is in room 430 at the first control point and back in 431 thirty
# vertical blanks later.
CONTROL_AT = 110
ADVANCE = 30
FRAME_LIMIT = 400
PAD_AT = "20:0x10"
# The actor flag of an actor drawn without a model.
ACTOR_NO_MODEL = 0x40
DROPPED_MODEL = "spawned without its model"


def drive(program, disc, dumps, close_instead_of_quit):
    """Runs one steered run; returns (exit status, standard output lines)."""
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1")
    command = title_command([program, "--headless", "--disc", disc, "--frame-limit", str(FRAME_LIMIT),
                             "--control-at", str(CONTROL_AT), "--pad-at", PAD_AT,
                             "--dump-vram", dumps["vram"], "--dump-audio", dumps["audio"]])
    run = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    lines = []
    for line in run.stdout:
        lines.append(line)
        event = json.loads(line).get("event")
        if event != "control":
            continue
        controls = sum(1 for l in lines if json.loads(l).get("event") == "control")
        if controls == 1:
            run.stdin.write("advance %d 0x10\n" % ADVANCE)
            run.stdin.flush()
        elif close_instead_of_quit:
            run.stdin.close()
        else:
            run.stdin.write("quit\n")
            run.stdin.flush()
    err = run.stderr.read()
    status = run.wait(timeout=120)
    return status, field_output("".join(lines), disc).splitlines(True), err


def digest(path, skip=0):
    """The digest of the file past its first `skip` bytes."""
    with open(path, "rb") as fh:
        return hashlib.sha256(fh.read()[skip:]).hexdigest()


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "demo")
    first_room = gamedata.room_scene_code(431)
    second_room = gamedata.room_scene_code(430)
    failures, outcomes = [], {}
    for form in FORMS:
        for attempt, close in (("quit", False), ("again", False), ("closed", True)):
            dumps = {k: os.path.join(work, "%s-%s.%s" % (form[1:], attempt, k)) for k in ("vram", "audio")}
            status, lines, err = drive(program, base + form, dumps, close)
            if status != 0:
                failures.append("%s %s: exit status %d\n%s" % (form, attempt, status, err))
                continue
            events = [json.loads(l) for l in lines]
            if [e["event"] for e in events] != ["control", "control"]:
                failures.append("%s %s: events %r" % (form, attempt, [e["event"] for e in events]))
                continue
            if [e["vblanks"] for e in events] != [CONTROL_AT, CONTROL_AT + ADVANCE]:
                failures.append("%s %s: stops at %r" % (form, attempt, [e["vblanks"] for e in events]))
            if [e["scene"] for e in events] != [second_room, first_room]:
                failures.append("%s %s: scenes %r, not the two rooms in turn" % (form, attempt,
                                                                                  [e["scene"] for e in events]))
            modelled = [a for a in events[-1].get("actors", []) if a["type"] == gamedata.MODEL_ACTOR_TYPE]
            if len(modelled) != 1 or modelled[0]["flags"] & ACTOR_NO_MODEL:
                failures.append("%s %s: room 431's modelled actor is not there with its model: %r" % (
                    form, attempt, [(a["type"], a["flags"]) for a in events[-1].get("actors", [])]))
            elif modelled[0]["animation"]["last_frame"] != gamedata.MODEL_ACTOR_FRAMES - 1:
                failures.append("%s %s: the modelled actor does not run its %d-frame animation: %r" % (
                    form, attempt, gamedata.MODEL_ACTOR_FRAMES, modelled[0]["animation"]))
            if DROPPED_MODEL in err:
                failures.append("%s %s: an actor lost its model:\n%s" % (
                    form, attempt, "\n".join(l for l in err.splitlines() if DROPPED_MODEL in l)))
            if os.path.getsize(dumps["vram"]) != 1024 * 512 * 2:
                failures.append("%s %s: the video-memory dump has %d bytes" % (form, attempt,
                                                                               os.path.getsize(dumps["vram"])))
            # Each vertical blank mixes its share of 44100 frames a second at
            # 59.94 blanks a second, the remainder carried: 4-byte frames.
            blanks = events[-1]["vblanks"] + title_blanks(base + form)
            want = 4 * (blanks * 44144100 // 60000)
            if os.path.getsize(dumps["audio"]) != want:
                failures.append("%s %s: the audio dump has %d bytes for %d blanks, not %d" % (
                    form, attempt, os.path.getsize(dumps["audio"]), blanks, want))
            # The title's sound (its movie's too, where the form plays it)
            # comes first; the runs are compared from its end.
            outcomes[(form, attempt)] = ("".join(lines), digest(dumps["vram"]),
                                         digest(dumps["audio"], 4 * title_audio_frames(base + form)))
    if not failures:
        reference = outcomes[(FORMS[0], "quit")]
        for key, outcome in outcomes.items():
            if outcome != reference:
                failures.append("%s %s: output or dumps differ from %s quit" % (key[0], key[1], FORMS[0]))
    if failures:
        raise SystemExit("\n".join(failures))
    print("the steered run gives the same lines and dumps on every form and every run")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
