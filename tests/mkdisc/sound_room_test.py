#!/usr/bin/env python3
"""End to end: a room's script sets the positional sound settings, plays a
positional room effect and a room effect hard left and starts a disc music
track, on every disc form.

  sound_room_test.py PROGRAM WORKDIR

Builds the sound disc (tools/mkdisc, --rooms sound) into WORKDIR and runs the
headless program on its ISO, BIN/CUE and CHD with the sound trace of the state
line (VN_TEST_SOUND_TRACE=1: the data-image reads and the messages queued for
the sound driver) and the audio dump (--dump-audio). Checks that the track's
100-sector instrument bank is read in chunks of 33, 33, 33 and 1 sectors, that
the positional effect was queued with the pan and volume the positional
formula gives for the actor's position and the room effect with pan 64 and
volume 127, and that the three forms give the same trace. The dump is checked
by tests/orka/sound_check.py (numpy, under /usr/bin/python3): silence before
the first key-on, the music alone on the right and the effect alone on the
left, each equal to the sound processor's model from its measured onset, at
its frequency and level; the dumps are the same on every form and in a second
run. A run that never reaches its frame limit (for example a music start
waiting for a driver that never takes its messages) fails.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import orka  # noqa: E402
from headless_run import FORMS, after_title, build_disc, program_run_setup, title_audio_frames, title_command  # noqa: E402

# Long enough for the effect and the music to end and release: the room
# starts within the first second, the music lasts 384 steps of 1/240 s.
FRAME_LIMIT = 240
RUN_SECONDS = 120
NUMPY_PYTHON = "/usr/bin/python3"
SOUND_CHECK = os.path.join(os.path.dirname(HERE), "orka", "sound_check.py")
CHUNK_SECTORS = 33           # the field loaders' chunk limit
EFFECT_MESSAGE = 0x24        # start an effect from a block

# The room's camera as the position goes through it: the tiny rooms carry no
# camera of their own, so the view is the zero rotation and translation.
# Rotation 4096 is 1.0. The effect starts in the room's first frame, whose
# scripts run before the camera's first follow: the screen offset is still
# the 0 of the camera's restart at room start.
CAMERA_ROTATION = ((0, 0, 0), (0, 0, 0), (0, 0, 0))
CAMERA_TRANSLATION = (0, 0, 0)
PROJECTION_DISTANCE = 0
SCREEN_OFFSET_X = 0


def trunc_div(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def project(position):
    """(screen x, depth) of a world position through the camera, as the
    geometry coprocessor gives them: a depth of 0 leaves the point at the
    screen offset, the quotient saturating against a zero x."""
    view = [sum(CAMERA_ROTATION[r][c] * position[c] for c in range(3)) // 4096 + CAMERA_TRANSLATION[r]
            for r in range(3)]
    depth = max(0, min(view[2], 0xFFFF))
    if depth == 0 or 2 * PROJECTION_DISTANCE >= depth * 2 ** 17:
        quotient = 0x1FFFF
    else:
        quotient = (PROJECTION_DISTANCE * 0x20000 // depth + 1) // 2
    screen_x = SCREEN_OFFSET_X + ((view[0] * quotient) >> 16)
    return max(-1024, min(screen_x, 1023)), depth // 4


def expected_pan_volume(position, near, far, near_volume, far_volume):
    """The pan and volume of the positional formula."""
    screen_x, depth = project(position)
    pan = trunc_div((screen_x + 40) * 128, 400) + 64
    if pan > 255 or pan < 0:
        pan = 255
    d = min(max(depth, near), far)
    volume = far_volume + trunc_div(trunc_div((far - d) ** 2, far - near) * (near_volume - far_volume), far - near)
    if volume > 127 or volume < 0:
        volume = 127
    return pan, volume


def bank_sectors():
    """The first sector of the track's bank, relative to the data image, and its count."""
    image = gamedata.DataImage(gamedata.ROOM_SETS["sound"])
    first = image.sound_base + image.sound_boundaries[gamedata.SOUND_BANK_ASSET]
    count = image.sound_boundaries[gamedata.SOUND_BANK_ASSET + 1] - image.sound_boundaries[gamedata.SOUND_BANK_ASSET]
    return first, count


def expected_chunks(first, count):
    chunks = []
    while count > 0:
        n = min(CHUNK_SECTORS, count)
        chunks.append([first, n])
        first += n
        count -= n
    return chunks


def trace_run(program, disc, audio):
    """The state line at the frame limit, or a failure text; the audio goes to `audio`."""
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", LUMO_HEADLESS="1", VN_TEST_SOUND_TRACE="1")
    command = title_command([program, "--headless", "--frame-limit", str(FRAME_LIMIT), "--disc", disc,
                             "--dump-audio", audio])
    try:
        out = subprocess.run(command, env=env, capture_output=True, text=True, timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        return None, "the run did not reach its frame limit of %d vblanks within %d s" % (FRAME_LIMIT, RUN_SECONDS)
    if out.returncode != 0:
        return None, "exit status %d:\n%s" % (out.returncode, out.stderr)
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit or "sound_trace" not in limit[-1]:
        return None, "no state line with a sound trace:\n%s" % out.stdout[:2000]
    if not os.path.isfile(audio):
        return None, "no audio dump at %s" % audio
    # The room's sound is what is checked: the title's, before it, is cut off.
    with open(audio, "rb") as fh:
        room = fh.read()[4 * title_audio_frames(disc):]
    with open(audio, "wb") as fh:
        fh.write(room)
    return after_title(limit[-1], disc), None


def bank_problems():
    """What the driver would refuse in the disc's instrument banks."""
    banks = [("resident bank", gamedata.sound_memory_image()), ("track bank", gamedata.sound_bank_asset())]
    banks += [("sound asset %d" % i, gamedata.sound_asset(i)) for i in gamedata.SOUND_ASSETS_WITH_DATA]
    return ["%s: %s" % (name, "; ".join(orka.bank_problems(block)))
            for name, block in banks if orka.bank_problems(block)]


def audio_problems(dump):
    """The numpy checks of one dump, or a failure text."""
    try:
        out = subprocess.run([NUMPY_PYTHON, SOUND_CHECK, "room", dump], capture_output=True, text=True,
                             timeout=RUN_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as error:
        return ["the audio check could not run: %s" % error]
    print(out.stdout.strip())
    if out.returncode != 0:
        return ["the audio check failed (%d):\n%s%s" % (out.returncode, out.stdout, out.stderr)]
    return []


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(argv):
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "sound")
    first, count = bank_sectors()
    want_chunks = expected_chunks(first, count)
    if [n for _, n in want_chunks] != [33, 33, 33, 1]:
        raise SystemExit("the disc's bank has %d sectors, not the 100 this test is about" % count)
    pan, volume = expected_pan_volume(gamedata.SOUND_ACTOR_POSITION, gamedata.SOUND_NEAR, gamedata.SOUND_FAR,
                                      gamedata.SOUND_NEAR_VOLUME, gamedata.SOUND_FAR_VOLUME)
    want_effects = [[EFFECT_MESSAGE, 0, 0, pan, volume],
                    [EFFECT_MESSAGE, 0, 0, gamedata.SOUND_EFFECT_PAN, gamedata.SOUND_EFFECT_VOLUME]]
    failures, traces, dumps = bank_problems(), {}, {}
    for form in FORMS:
        dump = os.path.join(work, "audio%s.pcm" % form)
        line, failure = trace_run(program, base + form, dump)
        if failure:
            failures.append("%s: %s" % (form, failure))
            continue
        trace = line["sound_trace"]
        bank_reads = [r for r in trace["disc_reads"] if first <= r[0] < first + count]
        if bank_reads != want_chunks:
            failures.append("%s: the bank's reads are %r, not %r" % (form, bank_reads, want_chunks))
        effects = [m for m in trace["driver_queue"] if m[0] == EFFECT_MESSAGE]
        if effects != want_effects:
            failures.append("%s: effect messages %r, not %r" % (form, effects, want_effects))
        for variable in (gamedata.SOUND_EFFECT_RESULT_VARIABLE, gamedata.SOUND_PANNED_EFFECT_RESULT_VARIABLE):
            handle = line["script_variables"][variable]
            if handle < 0:
                failures.append("%s: an effect's start returned %d" % (form, handle))
        traces[form] = (trace, line["script_variables"])
        dumps[form] = read(dump)
        print("%s: bank reads %r, effect messages %r, %d audio frames" % (form, bank_reads, effects,
                                                                         len(dumps[form]) // 4))
    if len(traces) == len(FORMS) and any(t != traces[FORMS[0]] for t in traces.values()):
        failures.append("the sound traces differ between the forms")
    if dumps:
        reference_form = sorted(dumps)[0]
        failures += audio_problems(os.path.join(work, "audio%s.pcm" % reference_form))
        if any(d != dumps[reference_form] for d in dumps.values()):
            failures.append("the audio dumps differ between the forms")
        again = os.path.join(work, "again%s.pcm" % reference_form)
        _, failure = trace_run(program, base + reference_form, again)
        if failure:
            failures.append("second %s run: %s" % (reference_form, failure))
        elif read(again) != dumps[reference_form]:
            failures.append("the audio dump of a second %s run differs from the first" % reference_form)
    if failures:
        raise SystemExit("\n".join(failures))
    print("the bank read in 33, 33, 33 and 1 sectors, the effects queued at pan %d, volume %d and pan %d, "
          "volume %d, the music and the effect heard as modelled, the same on every form and in every run"
          % (pan, volume, gamedata.SOUND_EFFECT_PAN, gamedata.SOUND_EFFECT_VOLUME))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
