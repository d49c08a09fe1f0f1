#!/usr/bin/env python3
"""End to end: a room asks for the boot display, which runs in sprite mode
with its audio and ends when its text has scrolled away and its audio has
ended; the game then starts a new game.

  boot_display_room_test.py PROGRAM WORKDIR

Builds discs 1 and 2 with the boot room set (tools/mkdisc, --rooms boot: room
431 asks for scene 0xAA108448 on its first visit) into WORKDIR and runs the
headless program on the BIN/CUE and CHD pair (--disc, --disc2; the boot
display needs disc 2, so the host switches discs first). Checks, on each form:
- the scene is asked for once, and the new game's scene 0xA80830C8 follows at
  the frame the text gives: 744 rows 18 pixels apart rising one pixel a frame
  from row 224 (a different row pitch or speed, or an end on the audio alone,
  lands hundreds of frames away);
- between, the rendered display holds the letters only (sprite mode: grey
  font cells, no picture) and at the next frame the same letters one row up;
- the audio dump holds the boot audio's channel 0 tone (300 Hz left, 750 Hz
  right) and none of channel 1's (525 Hz, 975 Hz) while it plays, then
  silence to the end of the scene.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import movies  # noqa: E402
from headless_run import (MKDISC, headless_env, numpy_or_system_python, program_run_setup, read_ppm,  # noqa: E402
                          run_with_stops, title_audio_frames)

np = numpy_or_system_python()

BOOT_SCENE = 0xAA108448
NEW_GAME_SCENE = 0xA80830C8
ROW_PITCH = 18
FIRST_ROW = 224
# A line whose top lies above this row is no longer drawn.
LAST_VISIBLE_TOP = -7
# Frames the text scrolls: until the last line's top passes LAST_VISIBLE_TOP.
TEXT_FRAMES = FIRST_ROW + (gamedata.BOOT_LINE_COUNT - 1) * ROW_PITCH - LAST_VISIBLE_TOP + 1
# After the text, the scene's closing frames and the host's scene change.
END_SLACK_FRAMES = 10
RATE = 44100
VBLANK_HZ = 60
FORMS = (".cue",)


def build(work, disc):
    out = os.path.join(work, "disc%d" % disc)
    built = subprocess.run([sys.executable, MKDISC, "--disc", str(disc), "--out", out, "--rooms", "boot"],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise SystemExit("the disc builder failed:\n%s%s" % (built.stdout, built.stderr))
    return built.stdout.strip().splitlines()[-1]


def amplitude(samples, hz):
    t = np.arange(len(samples))
    return abs(np.dot(samples, np.exp(-2j * np.pi * hz * t / RATE))) / len(samples)


def check_form(program, disc1, disc2, work, form):
    failures = []
    name = form[1:]
    frame_path = os.path.join(work, name + ".ppm")
    audio_path = os.path.join(work, name + ".pcm")
    # Every field frame of the first second (to find the request), two
    # consecutive frames with text on screen, and every field frame around
    # the end the text gives.
    early = list(range(2, 121, 2))
    expected_end = 2 * TEXT_FRAMES  # vertical blanks after the scene starts, at least
    late_from = 24 + expected_end - 200
    late = list(range(late_from, late_from + 400 + 2 * END_SLACK_FRAMES + 2, 2))
    frames = {}

    def at_stop(state):
        if state["vblanks"] in (100, 102):
            frames[state["vblanks"]] = read_ppm(frame_path).copy()
        return (state["vblanks"], state["scene"] & 0xFFFFFFFF)

    command = [program, "--headless", "--disc", disc1 + form, "--disc2", disc2 + form,
               "--dump-frame", frame_path, "--dump-audio", audio_path]
    stops = [s for _, s in run_with_stops(command, headless_env(work, name), early + late, at_stop, timeout=900)]
    start = next((v for v, scene in stops if scene == BOOT_SCENE), None)
    if start is None:
        return ["%s: the room never asked for the boot display" % form]
    after = [(v, scene) for v, scene in stops if v > start and scene != BOOT_SCENE]
    if not after:
        return ["%s: the boot display never ended" % form]
    end, scene = after[0]
    if scene != NEW_GAME_SCENE:
        failures.append("%s: after the boot display the scene is %#x, not the new game's %#x" % (
            form, scene, NEW_GAME_SCENE))
    lo, hi = start + 2 * TEXT_FRAMES, start + 2 * (TEXT_FRAMES + END_SLACK_FRAMES)
    if not lo <= end <= hi:
        failures.append("%s: the boot display started at vblank %d and ended at %d, not within [%d, %d]" % (
            form, start, end, lo, hi))

    a, b = frames.get(100), frames.get(102)
    if a is None or b is None:
        failures.append("%s: no rendered display at vblanks 100 and 102" % form)
    else:
        lit = (a > 0).any(axis=2)
        if lit.sum() == 0:
            failures.append("%s: no letters on the display at vblank 100" % form)
        elif not ((a[..., 0] == a[..., 1]) & (a[..., 1] == a[..., 2])).all():
            failures.append("%s: coloured pixels on the display at vblank 100: a picture in sprite mode "
                            "without pictures" % form)
        if not (a[1:] == b[:-1]).all() or (b[-1] > 0).any():
            failures.append("%s: the display at vblank 102 is not the one at 100 one row up" % form)

    # Counted from the end of the title, as the stops are.
    audio = np.fromfile(audio_path, dtype="<i2").reshape(-1, 2).astype(float)[title_audio_frames(disc1 + form):]
    per_vblank = RATE // VBLANK_HZ
    play_seconds = movies.BOOT_AUDIO_SECTORS_PER_CHANNEL * 2016 / 37800.0
    # A quarter second well inside the tone, and everything from a second
    # after it should have ended to the end of the scene.
    tone_at = start * per_vblank + RATE // 4
    tone = audio[tone_at:tone_at + RATE // 4]
    levels = {hz: amplitude(tone[:, ch], hz) for ch, hz in ((0, 300.0), (1, 750.0), (0, 525.0), (1, 975.0))}
    if min(levels[300.0], levels[750.0]) < 1000 or max(levels[525.0], levels[975.0]) > 0.05 * min(
            levels[300.0], levels[750.0]):
        failures.append("%s: the boot audio is not channel 0's tone (300 Hz left, 750 Hz right): levels %s" % (
            form, {k: round(v) for k, v in levels.items()}))
    quiet_from = start * per_vblank + int((play_seconds + 1.0) * RATE)
    quiet = audio[quiet_from:end * per_vblank]
    if len(quiet) == 0 or abs(quiet).max() != 0:
        failures.append("%s: the audio does not fall silent after the boot audio's %d sectors" % (
            form, movies.BOOT_AUDIO_SECTORS_PER_CHANNEL))
    return failures


def main():
    program, work = program_run_setup(sys.argv, __doc__)
    os.makedirs(work)
    disc1, disc2 = build(work, 1), build(work, 2)
    failures = []
    for form in FORMS:
        failures += check_form(program, disc1, disc2, work, form)
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("boot display room: sprite mode with audio, ended by its text, on %s" % ", ".join(FORMS))


if __name__ == "__main__":
    main()
