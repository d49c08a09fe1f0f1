"""XA ADPCM audio: an encoder that writes raw 2352-byte Form 2 audio sectors,
and the decoder the engine's CD audio streaming uses, sample for sample.

A sector holds 18 sound groups of 128 bytes from byte 24. In a group, bytes
0-15 are the parameters of the eight sound units (byte 4 + u is unit u's:
range in bits 0-3, filter in bits 4-5; bytes 0-3 and 12-15 repeat units 0-3
and 4-7), and sample j of unit u is nibble u mod 2 (low first) of byte
16 + u div 2 + 4 j. Stereo sectors put the even units on the left channel and
the odd ones on the right; mono sectors play the eight units in order.

The decoder keeps the unclamped prediction sum as its history and divides
truncating toward zero; the encoder runs that very decoder as it chooses each
nibble, so what it writes decodes to exactly what it expected.

    python3 tools/mkdisc/xa.py fixture DIR

writes the test fixtures (raw sectors and their decodes) into DIR.
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cdsector  # noqa: E402

XA_POS = (0, 60, 115, 98)
XA_NEG = (0, 0, -52, -55)

SOUND_GROUPS = 18
GROUP_BYTES = 128
UNIT_SAMPLES = 28
STEREO_FRAMES = SOUND_GROUPS * 4 * UNIT_SAMPLES  # 2016
MONO_FRAMES = SOUND_GROUPS * 8 * UNIT_SAMPLES  # 4032
FORM2_DATA_BYTES = 2324
EDC_OFFSET = 2348  # EDC of bytes 16..2347

SUBMODE_AUDIO = 0x04
SUBMODE_FORM2 = 0x20
SUBMODE_REAL_TIME = 0x40
SUBMODE_XA_AUDIO = SUBMODE_REAL_TIME | SUBMODE_FORM2 | SUBMODE_AUDIO  # 0x64
CODING_STEREO = 0x01


def _clamp16(v):
    return -32768 if v < -32768 else (32767 if v > 32767 else v)


def _div64(v):
    """v / 64 truncated toward zero."""
    return -((-v) // 64) if v < 0 else v // 64


def shift_of(range_):
    return 12 - range_ if range_ <= 12 else 9


def decode_unit(param, nibbles, hist):
    """The 28 samples of one unit; hist is [old, older], updated in place."""
    shift = shift_of(param & 0x0F)
    pos, neg = XA_POS[(param >> 4) & 3], XA_NEG[(param >> 4) & 3]
    old, older = hist
    out = []
    for n in nibbles:
        t = n - 16 if n >= 8 else n
        s = t * (1 << shift) + _div64(pos * old + neg * older + 32)
        out.append(_clamp16(s))
        older, old = old, s
    hist[0], hist[1] = old, older
    return out


def _encode_with(samples, hist, filter_, range_):
    """Nibbles for one (filter, range), chosen sample by sample against the decoder."""
    shift = shift_of(range_)
    step = 1 << shift
    pos, neg = XA_POS[filter_], XA_NEG[filter_]
    old, older = hist
    nibbles = []
    error = 0
    for x in samples:
        pred = _div64(pos * old + neg * older + 32)
        t = int(math.floor((x - pred) / step + 0.5))
        t = -8 if t < -8 else (7 if t > 7 else t)
        s = t * step + pred
        error += (_clamp16(s) - x) ** 2
        nibbles.append(t & 0x0F)
        older, old = old, s
    return error, nibbles


def encode_unit(samples, hist, filter_=None, range_=None):
    """(param, nibbles) for 28 samples, continuing from hist ([old, older]),
    which is advanced as the decoder will. With filter_ or range_ given the
    choice is forced to it (to cover every filter and range); otherwise the
    pair with the least squared error wins."""
    filters = [filter_] if filter_ is not None else range(4)
    best = None
    for f in filters:
        if range_ is not None:
            ranges = [range_]
        else:
            # The smallest shift whose step still reaches the largest residual
            # of the plain prediction, and its neighbours.
            old, older = hist
            peak = 0
            for x in samples:
                pred = _div64(XA_POS[f] * old + XA_NEG[f] * older + 32)
                peak = max(peak, abs(x - pred))
                older, old = old, x
            shift = 0
            while shift < 12 and (7 << shift) < peak:
                shift += 1
            ranges = [12 - s for s in (shift - 1, shift, shift + 1) if 0 <= s <= 12]
        for r in ranges:
            error, nibbles = _encode_with(samples, hist, f, r)
            if best is None or error < best[0]:
                best = (error, f << 4 | r, nibbles)
    param, nibbles = best[1], best[2]
    decode_unit(param, nibbles, hist)
    return param, nibbles


def pack_group(params, units):
    """A 128-byte sound group from eight parameters and eight 28-nibble lists."""
    group = bytearray(GROUP_BYTES)
    group[0:4] = bytes(params[0:4])
    group[4:12] = bytes(params)
    group[12:16] = bytes(params[4:8])
    for u in range(8):
        for j, n in enumerate(units[u]):
            group[16 + u // 2 + 4 * j] |= (n & 0x0F) << (4 * (u & 1))
    return bytes(group)


def unpack_group(group):
    """(params, units) of a 128-byte sound group, as the decoder reads them."""
    params = [group[4 + u] for u in range(8)]
    units = [[(group[16 + u // 2 + 4 * j] >> (4 * (u & 1))) & 0x0F for j in range(UNIT_SAMPLES)]
             for u in range(8)]
    return params, units


class Encoder:
    """One stream's encoder: the prediction histories carry over from sector to
    sector, as the decoder's do. `plan(unit_index)` may force (filter, range)
    per unit (either may be None); units are counted over the whole stream."""

    def __init__(self, stereo, plan=None):
        self.stereo = stereo
        self.plan = plan
        self.hist_l = [0, 0]
        self.hist_r = [0, 0]
        self.units = 0

    def _unit(self, samples, hist):
        f = r = None
        if self.plan:
            f, r = self.plan(self.units)
        self.units += 1
        return encode_unit(samples, hist, f, r)

    def payload(self, left, right=None):
        """2304 bytes of sound groups for 2016 stereo frames (left and right
        lists) or 4032 mono samples (left)."""
        if self.stereo:
            if len(left) != STEREO_FRAMES or len(right) != STEREO_FRAMES:
                raise ValueError("a stereo sector holds 2016 frames")
        elif len(left) != MONO_FRAMES:
            raise ValueError("a mono sector holds 4032 samples")
        out = bytearray()
        for g in range(SOUND_GROUPS):
            params, units = [], []
            for u in range(8):
                if self.stereo:
                    base = g * 112 + (u // 2) * UNIT_SAMPLES
                    src, hist = (left, self.hist_l) if u % 2 == 0 else (right, self.hist_r)
                else:
                    base = g * 224 + u * UNIT_SAMPLES
                    src, hist = left, self.hist_l
                p, n = self._unit(src[base:base + UNIT_SAMPLES], hist)
                params.append(p)
                units.append(n)
            out += pack_group(params, units)
        return bytes(out)


class Decoder:
    """The engine's decode of one stream: frames (left, right) at 37800 Hz."""

    def __init__(self):
        self.hist_l = [0, 0]
        self.hist_r = [0, 0]

    def sector(self, raw):
        data = raw[24:24 + SOUND_GROUPS * GROUP_BYTES]
        stereo = (raw[19] & 3) == 1
        frames = [None] * (STEREO_FRAMES if stereo else MONO_FRAMES)
        for g in range(SOUND_GROUPS):
            params, units = unpack_group(data[g * GROUP_BYTES:(g + 1) * GROUP_BYTES])
            for u in range(8):
                if stereo:
                    hist = self.hist_l if u % 2 == 0 else self.hist_r
                    samples = decode_unit(params[u], units[u], hist)
                    base = g * 112 + (u // 2) * UNIT_SAMPLES
                    for j, s in enumerate(samples):
                        f = frames[base + j] or [0, 0]
                        f[u % 2] = s
                        frames[base + j] = f
                else:
                    samples = decode_unit(params[u], units[u], self.hist_l)
                    base = g * 224 + u * UNIT_SAMPLES
                    for j, s in enumerate(samples):
                        frames[base + j] = [s, s]
        return [tuple(f) for f in frames]


def form2_sector(lba, file_, channel, coding, payload):
    """A raw Form 2 audio sector at disc sector `lba` (real-time, audio)."""
    sub = bytes([file_, channel, SUBMODE_XA_AUDIO, coding])
    sector = bytearray(cdsector.RAW_SECTOR_BYTES)
    sector[0:12] = cdsector.SYNC
    sector[12:15] = cdsector.msf_of_lba(lba)
    sector[15] = 2
    sector[16:20] = sub
    sector[20:24] = sub
    sector[24:24 + len(payload)] = payload
    struct.pack_into("<I", sector, EDC_OFFSET, cdsector.edc(memoryview(sector)[16:EDC_OFFSET]))
    return bytes(sector)


def tone(count, rate, parts, offset=0):
    """Integer samples of a sum of sines: parts are (frequency, amplitude)."""
    return [int(round(sum(a * math.sin(2 * math.pi * f * (n + offset) / rate) for f, a in parts)))
            for n in range(count)]


def sweep_plan(unit):
    """Every filter with every range 0-12, one after the other."""
    return unit % 4, (unit // 4) % 13


def stream(sectors, stereo, plan=None, file_=1, channel=0, first_lba=0, spacing=1, seed=0):
    """Raw sectors of one test stream (tones, different per channel and seed)
    and its decode. Sector i sits at first_lba + i * spacing."""
    enc = Encoder(stereo, plan)
    dec = Decoder()
    raws, frames = [], []
    per = STEREO_FRAMES if stereo else MONO_FRAMES
    for i in range(sectors):
        off = i * per
        left = tone(per, 37800, [(220 + 40 * seed, 6000), (1375 + 90 * seed, 2500), (4100, 700)], off)
        if stereo:
            right = tone(per, 37800, [(330 + 25 * seed, 5000), (2900, 1800)], off)
            payload = enc.payload(left, right)
        else:
            payload = enc.payload(left)
        raw = form2_sector(first_lba + i * spacing, file_, channel, CODING_STEREO if stereo else 0, payload)
        raws.append(raw)
        frames += dec.sector(raw)
    return raws, frames


def frames_bytes(frames):
    return b"".join(struct.pack("<hh", l, r) for l, r in frames)


FIXTURES = {
    # name: (sectors, stereo, plan)
    "stereo_auto": (3, True, None),
    "mono_auto": (2, False, None),
    "stereo_sweep": (2, True, sweep_plan),
    "mono_sweep": (2, False, sweep_plan),
}


# The XA file of the synthetic disc: two channels of file 1 interleaved sector
# by sector, channel 0 stereo and channel 1 mono.
DISC_FILE_NAME = "VNXA.XA"
DISC_FILE_SECTORS_PER_CHANNEL = 6
DISC_FILE_SECTORS = 2 * DISC_FILE_SECTORS_PER_CHANNEL
DISC_PLACEHOLDER = b"XA AUDIO: FORM 2 SECTORS ON RAW IMAGES ONLY\n"


def disc_placeholder():
    """The file's bytes in a 2048-byte image, which cannot hold Form 2 sectors."""
    size = DISC_FILE_SECTORS * cdsector.USER_DATA_BYTES
    return (DISC_PLACEHOLDER * (size // len(DISC_PLACEHOLDER) + 1))[:size]


def disc_file(first_lba):
    """({lba: raw sector}, [channel 0 frames, channel 1 frames]) of the XA file
    placed at disc sector first_lba."""
    sectors = {}
    decodes = []
    for channel, stereo in ((0, True), (1, False)):
        raws, frames = stream(DISC_FILE_SECTORS_PER_CHANNEL, stereo, file_=1, channel=channel,
                              first_lba=first_lba + channel, spacing=2, seed=channel)
        for i, raw in enumerate(raws):
            sectors[first_lba + channel + 2 * i] = raw
        decodes.append(frames)
    return sectors, decodes


def write_fixtures(out):
    """NAME.bin (raw sectors, file 1 channel 0, from disc sector 0) and
    NAME.s16 (the decode: interleaved 16-bit left/right frames) per fixture."""
    os.makedirs(out, exist_ok=True)
    for name, (sectors, stereo, plan) in FIXTURES.items():
        raws, frames = stream(sectors, stereo, plan)
        for ext, data in ((".bin", b"".join(raws)), (".s16", frames_bytes(frames))):
            with open(os.path.join(out, name + ext + ".part"), "wb") as f:
                f.write(data)
            os.replace(os.path.join(out, name + ext + ".part"), os.path.join(out, name + ext))


def main(argv):
    if len(argv) == 3 and argv[1] == "fixture":
        write_fixtures(argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
