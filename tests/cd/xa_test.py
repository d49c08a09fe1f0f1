"""Checks of the XA encoder (tools/mkdisc/xa.py) against an independent
decoder, ffmpeg's, and of the sectors it writes.

ffmpeg recognises a file of raw 2352-byte sectors by its content and decodes
them at 37800 Hz. With filter 0 its samples equal the encoder's own decode
(which the engine's decoder must match); with filters 1-3 ffmpeg floors the
prediction where the engine truncates and keeps the clamped history, so the
two drift apart by a few dozen steps, but each ffmpeg sample must still be
the nibble shifted plus the prediction from ffmpeg's own previous samples.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import cdsector  # noqa: E402
import xa  # noqa: E402


def ffmpeg_decode(raws, stereo):
    """ffmpeg's decode of the sectors: an (n, channels) array of samples."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "stream.bin")
        with open(path, "wb") as f:
            f.write(b"".join(raws))
        result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path,
                                 "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    samples = np.frombuffer(result.stdout, dtype="<i2").astype(np.int64)
    channels = 2 if stereo else 1
    expected = len(raws) * (xa.STEREO_FRAMES if stereo else xa.MONO_FRAMES) * channels
    # ffmpeg reports the end of a file of bare sectors as an input error; only
    # the samples count.
    if len(samples) != expected:
        raise AssertionError("ffmpeg gave %d samples, not %d: %s" % (len(samples), expected,
                                                                     result.stderr.decode("utf-8", "replace")))
    return samples.reshape(-1, channels)


def ours(frames, stereo):
    a = np.array(frames, dtype=np.int64)
    return a if stereo else a[:, :1]


def unit_params(raws, stereo):
    """Per channel, per sample: (filter, shift, nibble value) as the sectors code them."""
    out = [[] for _ in range(2 if stereo else 1)]
    for raw in raws:
        data = raw[24:24 + xa.SOUND_GROUPS * xa.GROUP_BYTES]
        for g in range(xa.SOUND_GROUPS):
            params, units = xa.unpack_group(data[g * xa.GROUP_BYTES:(g + 1) * xa.GROUP_BYTES])
            if stereo:
                # Frames g x 112 + s x 28 + j: units 2s and 2s + 1 side by side.
                for s in range(4):
                    for u in (2 * s, 2 * s + 1):
                        p = params[u]
                        out[u % 2] += [((p >> 4) & 3, xa.shift_of(p & 15), n - 16 if n >= 8 else n)
                                       for n in units[u]]
            else:
                for u in range(8):
                    p = params[u]
                    out[0] += [((p >> 4) & 3, xa.shift_of(p & 15), n - 16 if n >= 8 else n) for n in units[u]]
    return out


class AgainstFfmpeg(unittest.TestCase):
    def test_filter_0_decodes_identically(self):
        for stereo in (True, False):
            # Filter 0 with the encoder's free choice of range.
            raws, frames = xa.stream(3, stereo, plan=lambda u: (0, None), seed=2)
            np.testing.assert_array_equal(ffmpeg_decode(raws, stereo), ours(frames, stereo),
                                          "stereo" if stereo else "mono")

    def test_filters_1_to_3_follow_the_prediction_of_ffmpegs_own_samples(self):
        # Every filter 1-3 with every range 0-12 (and filter 0 between them).
        for stereo in (True, False):
            raws, frames = xa.stream(2, stereo, plan=xa.sweep_plan, seed=1)
            got = ffmpeg_decode(raws, stereo)
            mine = ours(frames, stereo)
            self.assertLess(int(np.abs(mine).max()), 32767, "the signal must stay clear of the clamp")
            drift = int(np.abs(got - mine).max())
            self.assertGreater(drift, 0, "filters 1-3 round differently: some drift is expected")
            self.assertLess(drift, 128)
            for ch, params in enumerate(unit_params(raws, stereo)):
                e = got[:, ch]
                for n in range(2, len(params)):
                    f, shift, t = params[n]
                    pred = (xa.XA_POS[f] * e[n - 1] + xa.XA_NEG[f] * e[n - 2]) / 64.0
                    residual = e[n] - t * (1 << shift) - pred
                    self.assertLess(abs(residual), 2, "channel %d sample %d" % (ch, n))
            coded = {(f, 12 - s) for ps in unit_params(raws, stereo) for f, s, _ in ps}
            self.assertEqual(coded, {(f, r) for f in range(4) for r in range(13)},
                             "the sweep covers every filter with every range")

    def test_the_encoder_follows_its_signal(self):
        for stereo in (True, False):
            raws, frames = xa.stream(2, stereo, seed=3)
            per = xa.STEREO_FRAMES if stereo else xa.MONO_FRAMES
            left = np.array(xa.tone(2 * per, 37800, [(220 + 120, 6000), (1375 + 270, 2500), (4100, 700)]))
            decoded = np.array(frames)[:, 0]
            noise = np.sqrt(np.mean((decoded - left) ** 2))
            signal = np.sqrt(np.mean(left.astype(np.float64) ** 2))
            self.assertGreater(20 * np.log10(signal / noise), 30, "stereo" if stereo else "mono")


class SectorFormat(unittest.TestCase):
    def test_raw_form_2_audio_sectors(self):
        for stereo, coding in ((True, 1), (False, 0)):
            raws, _ = xa.stream(2, stereo, file_=3, channel=5, first_lba=4500 - 150, spacing=8)
            for i, raw in enumerate(raws):
                self.assertEqual(len(raw), 2352)
                self.assertEqual(raw[:12], cdsector.SYNC)
                # Sector 4350 + 8i is at 01:00:00 + 8i frames; mode 2.
                self.assertEqual(raw[12:16], bytes([0x01, 0x00, 8 * i, 2]))
                self.assertEqual(raw[16:20], bytes([3, 5, 0x64, coding]))
                self.assertEqual(raw[16:20], raw[20:24])
                self.assertEqual(raw[24 + 2304:2348], bytes(20), "the Form 2 tail past the sound groups")
                self.assertEqual(int.from_bytes(raw[2348:2352], "little"), cdsector.edc(raw[16:2348]))
                for g in range(xa.SOUND_GROUPS):
                    group = raw[24 + g * 128:24 + (g + 1) * 128]
                    self.assertEqual(group[0:4], group[4:8])
                    self.assertEqual(group[12:16], group[8:12])

    def test_the_discs_xa_file_interleaves_two_channels(self):
        sectors, decodes = xa.disc_file(1000)
        self.assertEqual(sorted(sectors), list(range(1000, 1000 + xa.DISC_FILE_SECTORS)))
        for lba, raw in sectors.items():
            channel = (lba - 1000) % 2
            self.assertEqual(raw[16:20], bytes([1, channel, 0x64, 1 if channel == 0 else 0]), lba)
        self.assertEqual(len(decodes[0]), xa.DISC_FILE_SECTORS_PER_CHANNEL * xa.STEREO_FRAMES)
        self.assertEqual(len(decodes[1]), xa.DISC_FILE_SECTORS_PER_CHANNEL * xa.MONO_FRAMES)
        self.assertEqual(len(xa.disc_placeholder()), xa.DISC_FILE_SECTORS * 2048)


if __name__ == "__main__":
    unittest.main()
