#!/usr/bin/env python3
"""Checks of the sound driver's output on the real sound processor, against
numpy models of the voice driver's volume and pitch arithmetic and of the
sound processor's sample path (ADPCM, interpolation, envelope, volumes).

  sound_check.py blocks DIR NOTE PAN
      Writes DIR/bank.bin (slot 0: a 700-sample 441 Hz sine looping whole,
      pitch 0x1000 at note 72, linear attack 40, decay 15, sustain level 15
      held, linear release 10, at sound-memory address 0x1040) and
      DIR/song.bin (song 1: track 0 plays NOTE at pan byte PAN, a note of 192
      steps tied to another of 192).

  sound_check.py analyse PCM --note N --pan P [--mode M] [--scale S]
                 --on FRAME [--off FRAME]
      Reads 44100 Hz interleaved s16 stereo PCM (the voice's output alone)
      and checks it: silence before the key-on, the frequency of the note
      within 0.2 %, and for stereo mode with the interpolation rows the model
      knows: every frame equal to the model (the envelope's four silent
      frames after the key-on, +14 a frame, flat, -16 a frame from the
      key-off), the sustained level within 1 % of the voice driver's volume,
      a silent side below -60 dB (mode 1, pan 64 or 191); for mode 4 a
      left/right correlation below -0.99. FRAME values are the first frame mixed after the tick that wrote
      the key-on or key-off register. Prints what it measured; exits 1 with
      the reasons when a check fails.

  sound_check.py discbanks DIR
      Writes the disc's instrument banks (tools/mkdisc): DIR/resident.bin,
      DIR/track.bin (the sound room's music bank) and DIR/asset_N.bin for the
      sound assets that carry data.

  sound_check.py room PCM
      Checks the sound room's audio dump: the music alone on the right and
      the room effect alone on the left, each equal to the model from its
      measured onset and end, at its frequency and level.

The model follows the written rules of the voice driver and the sound
processor only; it shares nothing with the C++.
"""
import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))
import orka  # noqa: E402

RATE = 44100
SINE_HZ = 441.0
SINE_SAMPLES = 700
BANK_ADDRESS = 0x1040
UNIT_PITCH = 0x1000
ATTACK, DECAY, SUSTAIN_LEVEL, SUSTAIN_RATE, RELEASE = 40, 15, 15, 0x7F, 10
SONG = 1
REVERB_MODE = 4           # the mode the driver's start-up sets: no reverb switch
MAIN_VOLUME_REGISTER = 0x3FFF
KEY_ON_DELAY = 4          # silent frames after the key-on frame

# The two interpolation rows the notes here need (sample steps of 1/2, 1, 2):
# row 0 and row 128 of the sound processor's Gaussian table.
GAUSS_ROWS = {0: (4807, 22963, 4871, -1), 128: (412, 15855, 15948, 424)}


# --- the bank and the song --------------------------------------------------------


def test_sample():
    return orka.sine_sample(SINE_HZ, SINE_SAMPLES)


def test_bank():
    instrument = orka.Instrument(test_sample(), pitch=UNIT_PITCH, attack=ATTACK, decay=DECAY,
                                 sustain_level=SUSTAIN_LEVEL, sustain_rate=SUSTAIN_RATE, release=RELEASE)
    return orka.bank(BANK_ADDRESS, 0, [instrument])


def track_code(note, pan):
    # The byte-code pan adds 64 to its argument.
    return "inst #0 oct #%d pan #%d n%d/0 ~/0 end" % (note // 12, pan - 64, note % 12)


def write_blocks(folder, note, pan):
    with open(os.path.join(folder, "bank.bin"), "wb") as f:
        f.write(test_bank())
    with open(os.path.join(folder, "song.bin"), "wb") as f:
        f.write(orka.sequence(SONG, {0: track_code(note, pan)}, reverb=REVERB_MODE))


# --- the voice driver's arithmetic -----------------------------------------------------


def pan_table():
    t = []
    for i in range(256):
        if i <= 64:
            t.append(219 if i == 6 else 6 * i * i)
        elif i < 128:
            t.append((24576 * 63 - (i - 64) * 7158) // 63)
        elif i < 192:
            t.append((17418 * 63 - (i - 128) * 17418) // 63)
        else:
            t.append(0)
    return t


def music_volumes(pan, mode, track=0, expression=0x3FFF, volume=127, music_volume=127):
    """The left and right volume registers of a music track (both & 0x7FFF)."""
    table = pan_table()
    vol = (expression * volume) >> 7
    amp = (vol * (music_volume & 0x7F)) >> 7
    if mode in (1, 4):
        left, right = amp * table[pan] >> 15, amp * table[pan ^ 0xFF] >> 15
    else:
        left = right = amp * table[128] >> 15
    if mode == 4:
        if (1 << track) & 0xAAAAAA:
            right = ~right
        else:
            left = ~left
    return left & 0x7FFF, right & 0x7FFF


def effect_volumes(pan, volume, expression=0x3200, track_volume=110):
    """The volume registers of an effect track started at `pan` and `volume`."""
    table = pan_table()
    vol = (expression * track_volume) >> 7
    effect_volume = ((volume << 8) & 0x7F00) >> 8
    amp = (vol * (effect_volume - 256 if effect_volume > 127 else effect_volume)) >> 7
    return (amp * table[pan] >> 15) & 0x7FFF, (amp * table[pan ^ 0xFF] >> 15) & 0x7FFF


def pitch_register(note, scale=0, base=UNIT_PITCH):
    """The pitch register of `note` with the instrument's equal-tempered
    octave-6 table and the global pitch scale byte."""
    n = note & 0xFF
    octave = n // 12
    p = min(0x3FFF, int(round(base * 2 ** ((n % 12) / 12.0))))
    if n >= 84:
        p <<= octave - 6
    elif n <= 71:
        p >>= 6 - octave
    p &= 0xFFFF
    s = scale & 0xFF
    if s > 127:
        p = (p * s) >> 8
    elif s:
        p = p + ((p * s) >> 7)
    return p & 0x3FFF


# --- the sound processor's sample path ---------------------------------------------------


def volume_gain(register):
    """A voice or main volume register as the s16 factor the mix uses."""
    v = register & 0x7FFF
    if register & 0x8000:
        return 0
    v = v - 0x8000 if v & 0x4000 else v
    return v * 2


def sample_stream(data, count):
    """`count` samples of a looping sample: decoded on and on, the history
    running through the loop."""
    out, h1, h2 = [], 0, 0
    while len(out) < count:
        for at in range(0, len(data), 16):
            block, h1, h2 = orka.decode_block(data[at:at + 16], h1, h2)
            out += block
    return np.array(out[:count], dtype=np.int64)


def interpolated(stream, frames, pitch):
    """The voice's interpolated samples from its first sounding frame on:
    frame j has taken (0x40000 + j x step) >> 16 samples and reads the last
    four with row ((0x40000 + j x step) >> 8) & 0xFF."""
    step = min(pitch, 0x3FFF) * 16
    j = np.arange(frames, dtype=np.int64)
    position = 0x40000 + j * step
    taken = position >> 16
    rows = (position >> 8) & 0xFF
    unknown = set(np.unique(rows).tolist()) - set(GAUSS_ROWS)
    if unknown:
        raise ValueError("interpolation rows %s are not modelled" % sorted(unknown)[:4])
    table = np.zeros((256, 4), dtype=np.int64)
    for r, row in GAUSS_ROWS.items():
        table[r] = row
    coefficients = table[rows]
    window = np.stack([stream[taken - 4 + k] for k in range(4)], axis=1)
    acc = (window * coefficients).sum(axis=1)
    return np.where(acc < -0x40000000, -32768, np.minimum(acc >> 15, 32767))


def envelope(frames, off=None):
    """The envelope level each sounding frame is mixed with (before that
    frame's step): +14 a frame from 0, 0x7FFF when it passes 0x7FFE, flat
    through decay to sustain level 15 and the held sustain, then from the
    frame after the key-off is taken -16 a frame down to 0. `off` counts from
    the first sounding frame."""
    j = np.arange(frames, dtype=np.int64)
    attack_step = 7 << (11 - (ATTACK >> 2))          # +14
    level = attack_step * j
    level = np.where(level > 0x7FFE, 0x7FFF, level)
    # The last attack step clamps to 0x7FFF; the level before it is whatever it reached.
    top = np.where(attack_step * j > 0x7FFE)[0]
    if len(top):
        level[top[0]:] = 0x7FFF
    if off is not None and off < frames:
        release_step = 8 << (11 - RELEASE)               # 16
        start = level[off] if off >= 0 else 0
        k = j - (off + 1)
        released = np.maximum(start - release_step * k, 0)
        level = np.where(j > off, released, level)
    return level


def voice_output(frames, on, off, pitch, left_register, right_register, stream):
    """The stereo frames of one voice keyed on at frame `on` (its key-on
    frame) and off at `off` (the first frame mixed after the key-off write),
    through the main volume 0x3FFF; None for the frames before `on`."""
    left = np.zeros(frames, dtype=np.int64)
    right = np.zeros(frames, dtype=np.int64)
    first = on + 1 + KEY_ON_DELAY
    count = frames - first
    if count <= 0:
        return left, right
    s = interpolated(stream, count, pitch)
    env = envelope(count, None if off is None else off - first)
    e = (s * env) >> 15
    e = ((e + 0x8000) & 0xFFFF) - 0x8000
    main = volume_gain(MAIN_VOLUME_REGISTER)
    for out, register in ((left, left_register), (right, right_register)):
        dry = np.clip((volume_gain(register) * e) >> 15, -32768, 32767)
        out[first:] = (dry * main) >> 15
    return left, right


# --- measurements ----------------------------------------------------------------------


def frequency(x):
    """The strongest frequency of x, from a zero-padded Hann spectrum with a
    parabola through the peak's log magnitudes."""
    x = np.asarray(x, dtype=np.float64)
    x = x - x.mean()
    n = len(x)
    pad = 8 * (1 << int(np.ceil(np.log2(n))))
    spectrum = np.abs(np.fft.rfft(x * np.hanning(n), pad))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * RATE / pad


def rms(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sqrt(np.mean(x * x))) if len(x) else 0.0


def db(ratio):
    return 20 * np.log10(max(ratio, 1e-12))


def sustain_span(on, off, frames):
    """Frames of the held sustain: after the attack (0x7FFF / 14 frames) and
    before the key-off."""
    start = on + 1 + KEY_ON_DELAY + 0x7FFF // 14 + 64
    end = off if off is not None else frames
    return start, end


def read_pcm(path):
    raw = np.fromfile(path, dtype="<i2").astype(np.int64)
    if len(raw) % 2:
        raise SystemExit("%s: not whole stereo frames" % path)
    return raw[0::2], raw[1::2]


def check_note(left, right, note, pan, mode, scale, on, off, problems, report, label=""):
    """The checks of one note of track 0 in `left`/`right`."""
    frames = len(left)
    pitch = pitch_register(note, scale)
    want_hz = SINE_HZ * pitch / UNIT_PITCH
    first = on + 1 + KEY_ON_DELAY
    if np.any(left[:first + 1]) or np.any(right[:first + 1]):
        problems.append("%ssound before the first sounding frame %d" % (label, first + 1))
    start, end = sustain_span(on, off, frames)
    if end - start < 4096:
        problems.append("%sonly %d sustained frames to measure" % (label, end - start))
        return
    left_register, right_register = music_volumes(pan, mode)
    loud = left if rms(left[start:end]) >= rms(right[start:end]) else right
    hz = frequency(loud[start:end])
    report.append("%sfrequency %.3f Hz (want %.3f)" % (label, hz, want_hz))
    if abs(hz / want_hz - 1) > 0.002:
        problems.append("%sfrequency %.3f Hz, not %.3f Hz within 0.2 %%" % (label, hz, want_hz))
    if mode == 4:
        c = float(np.corrcoef(left[start:end], right[start:end])[0, 1])
        report.append("%sleft/right correlation %.5f" % (label, c))
        if not c < -0.99:
            problems.append("%sleft/right correlation %.5f, not below -0.99" % (label, c))
    try:
        stream = sample_stream(test_sample().data, (frames * max(pitch, 1) * 16 >> 16) + 64)
        model_left, model_right = voice_output(frames, on, off, pitch, left_register, right_register, stream)
    except ValueError as error:
        report.append("%sno sample model: %s" % (label, error))
        return
    for name, got, want in (("left", left, model_left), ("right", right, model_right)):
        # The level: the sustained part against the voice driver's volume.
        if rms(want[start:end]) > 0:
            ratio = rms(got[start:end]) / rms(want[start:end])
            report.append("%s%s level %.5f of the model's" % (label, name, ratio))
            if abs(ratio - 1) > 0.01:
                problems.append("%s%s level %.4f of the voice driver's volume, not within 1 %%" % (label, name, ratio))
        # Frame by frame: the delay, the envelope's rates and the release.
        diff = np.abs(got - want)
        worst = int(np.argmax(diff))
        report.append("%s%s largest difference from the model %d at frame %d" % (label, name, diff[worst], worst))
        if diff[worst] > 2:
            problems.append("%s%s differs from the model by %d at frame %d (got %d, model %d; key-on frame %d)"
                            % (label, name, diff[worst], worst, got[worst], want[worst], on))
    if mode == 1 and pan in (64, 191):
        quiet, loud_side = (right, left) if pan == 64 else (left, right)
        level = db(rms(quiet[start:end]) / max(rms(loud_side[start:end]), 1e-9))
        report.append("%ssilent side at %.1f dB" % (label, level))
        if level >= -60:
            problems.append("%sthe silent side is at %.1f dB, not below -60 dB" % (label, level))
    if off is not None:
        # The release: the voice is silent once 0x7FFF / 16 frames have passed.
        gone = off + 1 + 0x7FFF // 16 + 2
        if gone < frames and (np.any(left[gone:]) or np.any(right[gone:])):
            problems.append("%ssound after the release ended at frame %d" % (label, gone))


def analyse(argv):
    p = argparse.ArgumentParser(prog="sound_check.py analyse")
    p.add_argument("pcm")
    p.add_argument("--note", type=int, required=True)
    p.add_argument("--pan", type=int, required=True)
    p.add_argument("--mode", type=int, default=1)
    p.add_argument("--scale", type=int, default=0)
    p.add_argument("--on", type=int, required=True)
    p.add_argument("--off", type=int)
    a = p.parse_args(argv)
    left, right = read_pcm(a.pcm)
    problems, report = [], []
    check_note(left, right, a.note, a.pan, a.mode, a.scale, a.on, a.off, problems, report)
    print("\n".join(report))
    if problems:
        print("FAILED:\n" + "\n".join(problems))
        return 1
    return 0


def fit_voice(got, sample, pitch, register, label, problems, report):
    """The key-on and key-off frames of the one voice channel `got` holds
    (its volume register `register`, the other side's 0), found as those
    whose model matches it best from the measured onset and end; then the
    same checks as for a note of the driver alone. None when it is silent."""
    frames = len(got)
    sounding = np.nonzero(got)[0]
    if not len(sounding):
        problems.append("%sthe channel is silent" % label)
        return None
    first, last = int(sounding[0]), int(sounding[-1])
    stream = sample_stream(sample.data, (frames * pitch * 16 >> 16) + 64)
    gain, main = volume_gain(register), volume_gain(MAIN_VOLUME_REGISTER)

    def samples(on, upto):
        start = on + 1 + KEY_ON_DELAY
        return interpolated(stream, max(upto - start, 0), pitch)

    def model(on, off, upto=frames, s=None):
        out = np.zeros(upto, dtype=np.int64)
        start = on + 1 + KEY_ON_DELAY
        if s is None:
            s = samples(on, upto)
        e = (s * envelope(upto - start, None if off is None else off - start)) >> 15
        e = ((e + 0x8000) & 0xFFFF) - 0x8000
        out[start:] = (np.clip((gain * e) >> 15, -32768, 32767) * main) >> 15
        return out

    # The onset: the key-on lies at least the delay and one silent frame
    # before the first sounding frame; the first frames of a sine from
    # phase 0 under a rising envelope may round to 0 as well.
    end = min(frames, first + 8000)
    best = min((int(np.abs(got[:end] - model(on, None, end)).max()), on)
               for on in range(max(0, first - 80), first - KEY_ON_DELAY - 1))
    on = best[1]
    # The key-off: the release takes 0x7FFF / 16 frames to silence.
    release = 0x7FFF // 16
    candidates = range(max(on + 1, last - release - 64), max(on + 2, last - release + 8))
    held = samples(on, frames)
    best = min((int(np.abs(got - model(on, off, s=held)).max()), off) for off in candidates)
    worst, off = best
    want = model(on, off, s=held)
    report.append("%skey-on at frame %d, key-off at frame %d; largest difference from the model %d"
                  % (label, on, off, worst))
    if worst > 2:
        at = int(np.argmax(np.abs(got - want)))
        problems.append("%sdiffers from the model by %d at frame %d (got %d, model %d)"
                        % (label, worst, at, got[at], want[at]))
    start, stop = sustain_span(on, off, frames)
    if stop - start < 4096:
        problems.append("%sonly %d sustained frames to measure" % (label, stop - start))
        return None
    hz = frequency(got[start:stop])
    report.append("%sfrequency %.3f Hz" % (label, hz))
    ratio = rms(got[start:stop]) / max(rms(want[start:stop]), 1e-9)
    report.append("%slevel %.5f of the voice driver's volume" % (label, ratio))
    if abs(ratio - 1) > 0.01:
        problems.append("%slevel %.4f of the voice driver's volume, not within 1 %%" % (label, ratio))
    return on, off, hz


def room(argv):
    """The sound room's dump: the music alone on the right (pan byte 191),
    the room effect alone on the left (pan byte 64), each as its model from
    the measured onset, at its frequency and level."""
    import gamedata  # the disc's own description of the room
    if len(argv) != 1:
        raise SystemExit(__doc__)
    left, right = read_pcm(argv[0])
    problems, report = [], []
    voices = (
        ("music (right): ", right, gamedata.SINE_441, 441.0, music_volumes(191, 1)[1]),
        ("effect (left): ", left, gamedata.SINE_1102, 1102.5,
         effect_volumes(gamedata.SOUND_EFFECT_PAN, gamedata.SOUND_EFFECT_VOLUME)[0]),
    )
    onsets = []
    for label, channel, sample, want_hz, register in voices:
        got = fit_voice(channel, sample, pitch_register(72), register, label, problems, report)
        if got is None:
            continue
        on, _, hz = got
        onsets.append(on)
        if abs(hz / want_hz - 1) > 0.002:
            problems.append("%sfrequency %.3f Hz, not %.3f Hz within 0.2 %%" % (label, hz, want_hz))
    if onsets and (np.any(left[:min(onsets)]) or np.any(right[:min(onsets)])):
        problems.append("sound before the first key-on at frame %d" % min(onsets))
    print("\n".join(report))
    if problems:
        print("FAILED:\n" + "\n".join(problems))
        return 1
    return 0


def write_disc_banks(folder):
    """The instrument banks the disc carries, as the disc builder writes them."""
    import gamedata
    banks = {"resident.bin": gamedata.sound_memory_image(), "track.bin": gamedata.sound_bank_asset()}
    for i in gamedata.SOUND_ASSETS_WITH_DATA:
        banks["asset_%d.bin" % i] = gamedata.sound_asset(i)
    for name, block in banks.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(block)


def main(argv):
    if len(argv) == 3 and argv[1] == "discbanks":
        write_disc_banks(argv[2])
        return 0
    if len(argv) >= 2 and argv[1] == "room":
        return room(argv[2:])
    if len(argv) >= 2 and argv[1] == "blocks" and len(argv) == 5:
        write_blocks(argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) >= 2 and argv[1] == "analyse":
        return analyse(argv[2:])
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
