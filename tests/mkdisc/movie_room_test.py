#!/usr/bin/env python3
"""End to end: the movie room plays scene movie 0 and the game goes back to
the field after it.

  movie_room_test.py PROGRAM WORKDIR

Builds the movie disc (tools/mkdisc, --rooms movie) into WORKDIR. Room 431
sends a new game to room 430, whose script starts movie 0 (opcode 53), waits
while it plays and sends the game back to 431. On the BIN/CUE and the CHD the
state lines, stopped every few vertical blanks, show the movie playing
(`video_state` 2) with `movie_frame` counting up without a step back to the
movie's last frame, the movie ending, and only then the return to 431; both
forms give the same lines. Pictures dumped (--dump-frame) while the movie
plays hold, in the display's top left corner, the frame before the one just
decoded (the player shows one page while it fills the other) within 30 dB
PSNR of what the console's decoder arithmetic makes of the frame the disc
builder encoded (mkstr_test.rebuild; numpy). The displayed picture is one
movie page of video memory exactly (--dump-vram), and that page, each 5-bit
channel read back as c x 8, is within 35 dB of ffmpeg's decode of the same
movie's sectors (about 40 dB measured). The PSNR against the encoder's
source picture is printed too: qscale 2 alone costs some frames down to
30 dB and the 15-bit display another dB or two. The audio dump
(--dump-audio, 44100 Hz) holds the movie's tone while it plays, its left
frequency on the left and its right one on the right (Goertzel), at a steady
level, and then fades it out (not cut) to silence. The ISO has no raw sectors, so the movie is left
out with exactly one warning and the game goes back to 431 all the same.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import gamedata  # noqa: E402
import mkstr  # noqa: E402
import movies  # noqa: E402
from mkstr_test import ffmpeg_planes, planes_to_rgb, rebuild, require_ffmpeg  # noqa: E402
from headless_run import (after_title, build_disc, headless_env, numpy_or_system_python,  # noqa: E402
                          program_run_setup, run_with_frame_stops, run_with_stops, title_audio_frames,
                          title_command)

MOVIE_FRAMES = movies.MOVIES[1][gamedata.MOVIE_NUMBER].frames
MOVIE_ROOM = gamedata.room_scene_code(gamedata.MOVIE_ROOM)
START_ROOM = gamedata.room_scene_code(gamedata.MOVIE_START_ROOM)
# Stops every 4 vertical blanks (one movie frame at its pace) up to a point
# after the return to room 431 and before its second visit asks for the boot
# display, which lives on the second disc.
RAW_STOPS = list(range(20, 701, 4))
# Without the movie the return comes within a hundred vertical blanks.
ISO_LIMIT = 88
# Stops inside the movie for the picture check, and the least PSNR.
PICTURE_STOPS = [120, 204, 402, 600]
MIN_PSNR_DB = 30.0
# The least PSNR of a frame in video memory against ffmpeg's decode of the
# same file (about 40 dB measured: 15-bit colour and the two inverse
# transforms); a wrong block or colour step falls far below. As shown, the
# display's round(c x 255 / 31) against the decoder's rounding to c x 8 costs
# about 6 dB more, so the shown picture is held to the decoder model alone.
MIN_FFMPEG_PSNR_DB = 35.0
# The audio run: to after the movie's end; the steady part of the tone and the
# part that holds the fade, in seconds of the dump (60 vertical blanks a second).
AUDIO_LIMIT = 690
AUDIO_RATE = 44100
STEADY_SECONDS = (2.0, 9.0)
FADE_SECONDS = (9.0, 11.0)
SKIP_WARNING = "Scene movie %d did not start from the disc image" % gamedata.MOVIE_NUMBER


def check_raw_course(states):
    """The failures of a run on a raw image."""
    failures = []
    in_movie = [s for s in states if s["scene"] == MOVIE_ROOM]
    playing = [s for s in in_movie if s["video_state"] == 2]
    if not playing:
        return ["the movie room never showed the movie playing (video_state 2)"]
    frames = [s["movie_frame"] for s in playing]
    if any(b < a for a, b in zip(frames, frames[1:])):
        failures.append("movie_frame stepped back while the movie played: %r" % frames)
    if len(set(frames)) < MOVIE_FRAMES // 2:
        failures.append("movie_frame took only %d values in %d stops" % (len(set(frames)), len(frames)))
    last_playing = states.index(playing[-1])
    after = states[last_playing + 1:]
    ended = [s for s in after if s["scene"] == MOVIE_ROOM and s["video_state"] == 0]
    if not ended or ended[0]["movie_frame"] != MOVIE_FRAMES:
        failures.append("the movie did not end at its frame %d: %r" % (
            MOVIE_FRAMES, [(s["video_state"], s["movie_frame"]) for s in after[:3]]))
    back = [s for s in states if s["scene"] == START_ROOM and states.index(s) > last_playing]
    if not back:
        failures.append("the game did not go back to room %d after the movie" % gamedata.MOVIE_START_ROOM)
    if any(s["scene"] != MOVIE_ROOM for s in states[states.index(in_movie[0]):last_playing + 1]):
        failures.append("the game left the movie room while the movie played")
    return failures


def ppm_pixels(np, data):
    """The (height, width, 3) pixels of a binary PPM file's bytes."""
    magic, width, height, depth, pixels = data.split(maxsplit=4)
    if magic != b"P6" or depth != b"255":
        raise SystemExit("the frame dump is not an 8-bit binary PPM")
    return np.frombuffer(pixels, np.uint8).reshape(int(height), int(width), 3)


def psnr_db(np, a, b):
    mse = ((a - b) ** 2).mean()
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def vram_pages(np, data):
    """The two movie pages (rows 0 and 240) of a video-memory dump as 8-bit
    channels: each 5-bit channel c times 8, the middle of the values the
    decoder's 15-bit step rounds to c (and the display's round(c x 255 / 31)
    beside it, which must equal the rendered picture of the page shown)."""
    words = np.frombuffer(data, "<u2").reshape(512, 1024)
    pages = []
    for top in (0, 240):
        page = words[top:top + movies.MOVIE_HEIGHT, :movies.MOVIE_WIDTH].astype(np.int64)
        channels = np.stack([page & 31, (page >> 5) & 31, (page >> 10) & 31], axis=-1)
        pages.append((channels * 8, (channels * 255 + 15) // 31))
    return pages


def run_with_picture_stops(program, disc, work, name, blanks):
    """A headless run stopped at `blanks` with the rendered display and video
    memory of every stop: [(state, (ppm bytes, video-memory bytes))]."""
    picture = os.path.join(work, name + ".ppm")
    vram = os.path.join(work, name + ".vram")

    def read_both(_):
        with open(picture, "rb") as fp, open(vram, "rb") as fv:
            return fp.read(), fv.read()

    return run_with_stops([program, "--headless", "--disc", disc, "--dump-frame", picture, "--dump-vram", vram],
                          headless_env(work, name), blanks, read_both, timeout=120)


def check_pictures(np, program, disc, work):
    """The failures of the dumped movie pictures against the decoder model and
    ffmpeg's decode of the same sectors."""
    failures = []
    movie = movies.MOVIES[1][gamedata.MOVIE_NUMBER]
    # ffmpeg decodes the movie's own sectors as an independent decoder.
    require_ffmpeg()
    str_path = os.path.join(work, "movie0.str")
    with open(str_path, "wb") as fh:
        fh.write(mkstr.str_bytes(movies.movie_sectors(movie, 0)[0]))
    by_ffmpeg = ffmpeg_planes(str_path, movies.MOVIE_WIDTH, movies.MOVIE_HEIGHT)
    for state, (data, vram) in run_with_picture_stops(program, disc, work, "pictures", PICTURE_STOPS):
        shown = state["movie_frame"] - 1
        if state["video_state"] != 2 or shown < 1:
            failures.append("at %d vblanks no movie frame is shown (video_state %d, movie_frame %d)" % (
                state["vblanks"], state["video_state"], state["movie_frame"]))
            continue
        rendered = ppm_pixels(np, data)[:movies.MOVIE_HEIGHT, :movies.MOVIE_WIDTH].astype(np.int64)
        # The display shows one page of video memory exactly; that page holds
        # the frame measured below.
        pages = [memory for memory, displayed in vram_pages(np, vram) if np.array_equal(displayed, rendered)]
        if len(pages) != 1:
            failures.append("at %d vblanks the display is not one movie page of video memory (%d match)" % (
                state["vblanks"], len(pages)))
            continue
        in_memory = pages[0].astype(np.float64)
        picture = rendered.astype(np.float64)
        source = movies.movie_picture(movie, shown)
        blocks = mkstr.picture_blocks(source, movies.MOVIE_WIDTH, movies.MOVIE_HEIGHT, movies.MOVIE_QSCALE, 3)
        decoded = np.array(rebuild(blocks, movies.MOVIE_WIDTH, movies.MOVIE_HEIGHT, movies.MOVIE_QSCALE), np.float64)
        psnr = psnr_db(np, picture, decoded)
        print("frame %d at %d vblanks: shown %.1f dB against the decoder's arithmetic; against the source %.1f dB "
              "shown, %.1f dB in video memory" % (shown, state["vblanks"], psnr, psnr_db(np, picture, np.array(
                  source, np.float64)), psnr_db(np, in_memory, np.array(source, np.float64))))
        if psnr < MIN_PSNR_DB:
            failures.append("frame %d at %d vblanks: PSNR %.1f dB, below %.0f" % (
                shown, state["vblanks"], psnr, MIN_PSNR_DB))
        rgb = planes_to_rgb(by_ffmpeg[shown - 1], movies.MOVIE_WIDTH, movies.MOVIE_HEIGHT)
        theirs = np.frombuffer(rgb, np.uint8).reshape(movies.MOVIE_HEIGHT, movies.MOVIE_WIDTH, 3).astype(np.float64)
        against_ffmpeg = psnr_db(np, in_memory, theirs)
        print("frame %d: %.1f dB in video memory against ffmpeg's decode (%.1f dB as shown)" % (
            shown, against_ffmpeg, psnr_db(np, picture, theirs)))
        if against_ffmpeg < MIN_FFMPEG_PSNR_DB:
            failures.append("frame %d at %d vblanks: PSNR %.1f dB in video memory against ffmpeg's decode, below %.0f" % (
                shown, state["vblanks"], against_ffmpeg, MIN_FFMPEG_PSNR_DB))
    return failures


def goertzel(np, samples, hz):
    """The amplitude of the `hz` component of `samples`."""
    n = np.arange(len(samples))
    return 2 * abs(np.dot(samples, np.exp(-2j * np.pi * hz * n / AUDIO_RATE))) / len(samples)


def check_audio(np, program, disc, work):
    """The failures of the movie's audio in a dump of the run."""
    dump = os.path.join(work, "movie.pcm")
    command = title_command([program, "--headless", "--frame-limit", str(AUDIO_LIMIT), "--disc", disc,
                             "--dump-audio", dump])
    out = subprocess.run(command, env=headless_env(work, "audio"), capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        return ["%s stopped with %d:\n%s" % (" ".join(command), out.returncode, out.stderr)]
    # Times are counted from the end of the title, whose sound comes first.
    pcm = np.fromfile(dump, "<i2").reshape(-1, 2).astype(np.float64)[title_audio_frames(disc):]
    window = AUDIO_RATE // 4
    failures, levels = [], []
    for at in range(int(STEADY_SECONDS[0] * AUDIO_RATE), int(STEADY_SECONDS[1] * AUDIO_RATE), window):
        part = pcm[at:at + window]
        left = [goertzel(np, part[:, 0], hz) for hz in (mkstr.TONE_LEFT_HZ, mkstr.TONE_RIGHT_HZ)]
        right = [goertzel(np, part[:, 1], hz) for hz in (mkstr.TONE_LEFT_HZ, mkstr.TONE_RIGHT_HZ)]
        if left[0] < 10 * left[1] or right[1] < 10 * right[0]:
            failures.append("at %.2f s the channels do not hold the tone (left %r, right %r)" % (
                at / AUDIO_RATE, left, right))
        levels += [left[0], right[1]]
    if not levels or min(levels) < 0.95 * max(levels) or max(levels) < 1000:
        return failures + ["the tone's level is not steady while the movie plays: %r" % levels]
    steady = max(levels)
    step = AUDIO_RATE // 10
    fade = []
    for at in range(int(FADE_SECONDS[0] * AUDIO_RATE), int(FADE_SECONDS[1] * AUDIO_RATE), step):
        fade.append(float(np.abs(pcm[at:at + step]).max()))
    peak = float(np.abs(pcm[int(STEADY_SECONDS[0] * AUDIO_RATE):int(STEADY_SECONDS[1] * AUDIO_RATE)]).max())
    if any(b > a * 1.02 + 1 for a, b in zip(fade, fade[1:])):
        failures.append("the level rises again at the movie's end: %r" % fade)
    if not any(0.2 * peak < f < 0.8 * peak for f in fade):
        failures.append("the tone is cut, not faded, at the movie's end: %r" % fade)
    if fade[-1] > 0.01 * peak:
        failures.append("the tone does not fade to silence: %r" % fade)
    print("tone at %.0f on both channels; fade %s" % (steady, [round(f) for f in fade]))
    return failures


def iso_run(program, disc, work):
    """The state line at ISO_LIMIT and the standard error of that run."""
    command = title_command([program, "--headless", "--frame-limit", str(ISO_LIMIT), "--disc", disc])
    out = subprocess.run(command, env=headless_env(work, "iso"), capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("%s stopped with %d:\n%s" % (" ".join(command), out.returncode, out.stderr))
    lines = [json.loads(l) for l in out.stdout.splitlines() if l.startswith("{")]
    limit = [l for l in lines if l.get("event") == "frame_limit"]
    if not limit:
        raise SystemExit("no state line at %d vblanks:\n%s" % (ISO_LIMIT, out.stdout))
    return after_title(limit[-1], disc), out.stderr


def main(argv):
    np = numpy_or_system_python()
    program, work = program_run_setup(argv, __doc__)
    base = build_disc(work, "movie")
    failures, lines = [], {}
    for form in (".cue", ".chd"):
        stops = run_with_stops([program, "--headless", "--disc", base + form], headless_env(work, form[1:]),
                               RAW_STOPS, lambda state: None)
        states = [s for s, _ in stops]
        lines[form] = states
        failures += ["%s: %s" % (form, f) for f in check_raw_course(states)]
    for a, b in zip(lines[".cue"], lines[".chd"]):
        keys = [k for k in a if a.get(k) != b.get(k)]
        if keys:
            failures.append(".chd: the state line at vblank %d differs from .cue's in %s" % (b["vblanks"], ", ".join(keys)))
            break
    failures += [".cue: %s" % f for f in check_pictures(np, program, base + ".cue", work)]
    failures += [".cue: %s" % f for f in check_audio(np, program, base + ".cue", work)]
    state, err = iso_run(program, base + ".iso", work)
    warnings = err.count(SKIP_WARNING)
    if warnings != 1:
        failures.append(".iso: %d skip warnings, not 1:\n%s" % (warnings, err))
    if state["scene"] != START_ROOM or state["video_state"] != 0:
        failures.append(".iso: at %d vblanks scene %08x video_state %d, not back in room %d without a movie" % (
            ISO_LIMIT, state["scene"], state["video_state"], gamedata.MOVIE_START_ROOM))
    if failures:
        raise SystemExit("\n".join(failures))
    print("movie %d played its %d frames and the game went back to the field; the ISO left it out once" % (
        gamedata.MOVIE_NUMBER, MOVIE_FRAMES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
