#!/usr/bin/env python3
"""An independent model of the voice composition of the sound driver and of
its dirty-register writes, for the differential test
(tests/orka/regs/voice_compose_diff_test.cpp).

    voice_model.py < cases     one JSON line of answers for each JSON line of
                               case on standard input
    voice_model.py --pan       the 256 pan-law entries, one a line

The game's arithmetic is 32-bit two's complement and wraps; fields are
stored into their u16/s16 widths. A case line is one JSON object:

  "case": [kind (0 music, 1 effect), slot in its group, bit, playback mode,
           global pitch scale word, the track's bank's music volume word,
           voice, image ADSR low word, image ADSR high word]
  "track": the TRACK_FIELDS in order; the three *_pos fields index "wave"
  "prev_pitch": the preceding record's pitch (unused for slot 0)
  "wave": the wave the three LFOs read (values, then a 0, 0, k marker)

Its answer is one JSON array: the OUT_FIELDS, then 1, left, right of the send
record (or 0, 0, 0 when the track has none), then the number of register writes
and each write's byte offset and value, in write order.
"""
import json
import sys

TRACK_FIELDS = [
    "flags", "update_flags", "expression_value", "volume_base",
    "pitch_lfo_counter", "pitch_lfo_phase", "pitch_lfo_duration", "pitch_lfo_depth", "pitch_lfo_value",
    "pitch_lfo_pos",
    "volume_lfo_counter", "volume_lfo_phase", "volume_lfo_duration", "volume_lfo_target", "volume_lfo_value",
    "volume_lfo_pos",
    "aux_lfo_phase", "aux_lfo_duration", "aux_lfo_target", "aux_lfo_value", "aux_lfo_pos",
    "panpot", "pan_target", "key_on_mask", "pitch_base", "voice_mask_a", "pitch_offset",
    "voice_index", "pitch_slide_current", "pitch",
    "volume_left", "volume_right",
    "start_address", "loop_address", "adsr_attack_mode", "adsr_sustain_mode", "adsr_release_mode",
    "adsr_attack_rate", "adsr_decay_rate", "adsr_sustain_level", "adsr_sustain_rate", "adsr_release_rate",
]

OUT_FIELDS = [
    "volume_left", "volume_right", "pitch", "update_flags",
    "pitch_lfo_value", "volume_lfo_value", "aux_lfo_value",
    "pitch_lfo_phase", "volume_lfo_phase", "aux_lfo_phase",
    "pitch_lfo_pos", "volume_lfo_pos", "aux_lfo_pos",
]

MUSIC, EFFECT = 0, 1


def s32(x):
    x &= 0xFFFFFFFF
    return x - 0x100000000 if x & 0x80000000 else x


def u16(x):
    return x & 0xFFFF


def s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x & 0x8000 else x


def s8(x):
    x &= 0xFF
    return x - 0x100 if x & 0x80 else x


def hb(x):
    """The high byte of a 16-bit value."""
    return (x >> 8) & 0xFF


def pan_table():
    """The pan law as written: 6 i^2 to 64 (entry 6 is 219), two floored
    straight falls, then zeros."""
    t = []
    for i in range(256):
        if i <= 64:
            v = 219 if i == 6 else 6 * i * i
        elif i <= 127:
            v = (24576 * 63 - (i - 64) * 7158) // 63
        elif i <= 191:
            v = (17418 * 63 - (i - 128) * 17418) // 63
        else:
            v = 0
        t.append(v)
    return t


PAN = pan_table()


def take_entry(wave, pos):
    """Following a 0, 0, k marker first, the entry at the position and the
    position after it."""
    if wave[pos] == 0 and wave[pos + 1] == 0:
        pos += wave[pos + 2]
    return wave[pos], pos + 1


def gains(amp, pan, mode, bit):
    if mode in (1, 4):
        left = s32(amp * PAN[pan & 0xFF]) >> 15
        right = s32(amp * PAN[(pan ^ 0xFF) & 0xFF]) >> 15
        if mode == 4:
            if bit & 0xAAAAAA:
                right = ~right
            else:
                left = ~left
        return left, right
    g = s32(amp * PAN[128]) >> 15
    return g, g


def compose(kind, slot, bit, mode, pitch_scale, music_volume, t, prev_pitch, wave):
    """Orka_SetVoiceKeyOff (music) or Orka_SetVoiceKeyOn (effect) on the
    record t (a dict, changed in place). Returns the send record (a dict with
    its volumes, t itself when the track is its own send voice) or None."""
    f = t["flags"]
    has_prev = slot > 0
    music = kind == MUSIC
    persistent = (not music) and (t["key_on_mask"] & 0x2000000) != 0
    # 1. level
    vol = s32(s16(t["expression_value"] >> 16) * hb(t["volume_base"])) >> 7

    def step(prefix):
        phase = u16(t[prefix + "_phase"] - 1)
        t[prefix + "_phase"] = phase
        if phase != 0:
            return None
        t[prefix + "_phase"] = t[prefix + "_duration"]
        entry, t[prefix + "_pos"] = take_entry(wave, t[prefix + "_pos"])
        return entry

    # 2. pitch LFO
    if (f & 1) and not (music and t["pitch_lfo_counter"] != 0):
        e = step("pitch_lfo")
        if e is not None:
            v = s32(t["pitch_lfo_depth"] * e) >> 16
            if v != t["pitch_lfo_value"]:
                t["pitch_lfo_value"] = s16(2 * v if v >= 0 else v)
                t["update_flags"] |= 0x10
    # 3. volume LFO
    if (f & 2) and not (music and t["volume_lfo_counter"] != 0):
        e = step("volume_lfo")
        if e is not None:
            depth = s32(s32(vol * hb(t["volume_lfo_target"])) * 512) >> 16
            v = s32(e * depth) >> 15
            if v != t["volume_lfo_value"]:
                t["volume_lfo_value"] = s16(v)
                t["update_flags"] |= 0x3
    # 4. pan LFO (no delay)
    if f & 4:
        e = step("aux_lfo")
        if e is not None:
            v = s32(hb(t["aux_lfo_target"]) * e) >> 15
            if v != t["aux_lfo_value"]:
                t["aux_lfo_value"] = s16(v)
                t["update_flags"] |= 0x3
    # 5. level from the preceding record's pitch
    if (f & 0x20) and has_prev:
        vol = s32(s16(prev_pitch << 1) * hb(t["volume_base"])) >> 7
        t["update_flags"] |= 0x3
    # 6. volumes
    send = None
    if music and (f & 0x800) and t["voice_index"] < 24:
        # The send record is the record of track voice_index of the same
        # group; it may be this very record. Unless written it stays as it was
        # (the other records start silent).
        send = t if t["voice_index"] == slot else {"volume_left": 0, "volume_right": 0}
    if t["update_flags"] & 0x3:
        if music:
            amp = s32(s32(vol + t["volume_lfo_value"]) * ((music_volume >> 16) & 0x7F)) >> 7
            pan = (t["aux_lfo_value"] + hb(t["panpot"])) & 0xFF
        elif persistent:
            amp = s32(vol + t["volume_lfo_value"])
            pan = 128
        else:
            amp = s32(s32(vol + t["volume_lfo_value"]) * s8(hb(t["pan_target"]))) >> 7
            pan = (t["aux_lfo_value"] + hb(t["panpot"])) & 0xFF
        left, right = gains(amp, pan, mode, bit)
        if send is not None:
            send["volume_left"], send["volume_right"] = s16(left), s16(right)
            own_l, own_r = gains(t["pitch_slide_current"] >> 1, pan, mode, bit)
            t["volume_left"], t["volume_right"] = s16(own_l), s16(own_r)
            send["volume_left"] = s16(send["volume_left"] - t["volume_left"])
            send["volume_right"] = s16(send["volume_right"] - t["volume_right"])
        else:
            t["volume_left"], t["volume_right"] = s16(left), s16(right)
    # 7. pitch
    extra = s32(t["pitch_lfo_value"] + s16(t["voice_mask_a"] >> 16))
    p = None
    if (f & 0x10) and has_prev:
        p = s32(prev_pitch + extra)
        t["update_flags"] |= 0x10
    elif t["update_flags"] & 0x10:
        p = s32(t["pitch_base"] + extra)
    if p is not None:
        if music:
            s = (pitch_scale >> 16) & 0xFF
        else:
            s = 0 if persistent else (t["pitch_offset"] >> 8) & 0xFF
        if s > 127:
            p = s32(p * s) >> 8
        elif s > 0:
            p = s32(p + (s32(p * s) >> 7))
        t["pitch"] = p & 0x3FFF
    return send


def write_params(voice, t, adsr):
    """Orka_WriteVoiceParam: the register writes in order, each as
    (register byte offset, value); `adsr` is the register image's
    [low, high] ADSR words, updated as they are written."""
    writes = []
    left = t["update_flags"]
    if left == 0:
        return writes
    base = voice * 16
    t["update_flags"] = 0
    # Each step writes when any of its bits is dirty; the writes stop as soon
    # as no dirty bit is left.
    if left & 0x10:
        left &= ~0x10
        writes.append((base + 4, t["pitch"] & 0xFFFF))
        if not left:
            return writes
    if left & 0x3:
        left &= ~0x3
        writes.append((base + 0, t["volume_left"] & 0x7FFF))
        writes.append((base + 2, t["volume_right"] & 0x7FFF))
        if not left:
            return writes
    if left & 0x80:
        left &= ~0x80
        writes.append((base + 6, (t["start_address"] >> 3) & 0xFFFF))
        if not left:
            return writes
    if left & 0x10000:
        left &= ~0x10000
        writes.append((base + 14, (t["loop_address"] >> 3) & 0xFFFF))
        if not left:
            return writes
    if left & 0x2200:
        left &= ~0x2200
        adsr[1] = ((adsr[1] & 0x3F) | t["adsr_sustain_rate"] << 6 | ((t["adsr_sustain_mode"] >> 1) << 14)) & 0xFFFF
        writes.append((base + 10, adsr[1]))
        if not left:
            return writes
    if left & 0x900:
        left &= ~0x900
        adsr[0] = ((adsr[0] & 0xFF) | t["adsr_attack_rate"] << 8 | ((t["adsr_attack_mode"] >> 2) << 15)) & 0xFFFF
        writes.append((base + 8, adsr[0]))
        if not left:
            return writes
    if left & 0x4400:
        left &= ~0x4400
        adsr[1] = ((adsr[1] & 0xFFC0) | t["adsr_release_rate"] | ((t["adsr_release_mode"] >> 2) << 5)) & 0xFFFF
        writes.append((base + 10, adsr[1]))
        if not left:
            return writes
    if left & 0x9000:
        adsr[0] = ((adsr[0] & 0xFF0F) | t["adsr_decay_rate"] << 4) & 0xFFFF
        writes.append((base + 8, adsr[0]))
        adsr[0] = ((adsr[0] & 0xFFF0) | t["adsr_sustain_level"]) & 0xFFFF
        writes.append((base + 8, adsr[0]))
    return writes


def run_case(case):
    """One input line's answer: the OUT_FIELDS, then 1, left, right for a
    send record (0, 0, 0 for none), then the number of writes and each write's
    register and value."""
    kind, slot, bit, mode, pitch_scale, music_volume, voice, adsr_low, adsr_high = case["case"]
    t = dict(zip(TRACK_FIELDS, case["track"]))
    send = compose(kind, slot, bit, mode, pitch_scale, music_volume, t, case["prev_pitch"], case["wave"])
    result = [t[k] for k in OUT_FIELDS]
    result += [1, send["volume_left"], send["volume_right"]] if send is not None else [0, 0, 0]
    writes = write_params(voice, t, [adsr_low, adsr_high])
    result.append(len(writes))
    for r, v in writes:
        result.append(r)
        result.append(v)
    return result


def main(argv):
    if len(argv) == 2 and argv[1] == "--pan":
        print("\n".join(str(v) for v in PAN))
        return 0
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out = []
    for line in sys.stdin:
        if line.strip():
            out.append(json.dumps(run_case(json.loads(line)), separators=(",", ":")))
    sys.stdout.write("\n".join(out))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
