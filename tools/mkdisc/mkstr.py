"""Pictures to the console's movie frames, and STR movie files.

A picture (rows of (red, green, blue) bytes) goes through the stages the
console's movie decoder undoes: colour conversion to Y, Cb, Cr (the
decoder's own matrix, chroma averaged over 2 x 2 pixels), 16 x 16
macroblocks taken column by column (top to bottom, then the next column to
the right: the decoder hands out 16-pixel-wide slices), each as six 8 x 8
blocks Cr, Cb, Y1 (top left), Y2 (top right), Y3 (bottom left), Y4 (bottom
right); a float orthonormal DCT; quantisation with the decoder's default
matrix (first entry 2) and a frame scale; zigzag order; run-length pairs.
mdec_vlc.py turns the pairs into the bitstream (version 2: raw DC,
version 3: DC size codes and predictors).

Coefficient scales, as the decoder reads them back: a DC value n gives the
coefficient 2 n, so n = F00 / 2 (version 3 stores F00 / 8 and the decoder
writes it times 4); an AC value n at zigzag position k with scale q gives
(q n quant[k] + 4) / 8, so n = 8 F / (q quant[k]).

STR files: each frame is cut into 2016-byte payloads behind a 32-byte
StHEADER in raw Form 1 data sectors (submode 0x48), and Form 2 XA audio
sectors (xa.py) are spread evenly between them.

    python3 tools/mkdisc/mkstr.py demo OUT.STR

writes a small movie (64 x 48, with audio) starting at disc sector 0.
"""

import functools
import math
import os
from operator import mul
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cdsector  # noqa: E402
import xa  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
QUANT_FILE = os.path.join(os.path.dirname(HERE), "data", "mdec_intra_quant.txt")

# Entry k is the natural index (row x 8 + column) of the k-th coefficient.
ZIGZAG = (0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63)


def read_quant_natural(path=QUANT_FILE):
    values = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            values += [int(w) for w in line.split("#", 1)[0].split()]
    if len(values) != 64:
        raise SystemExit("mkstr: %s holds %d values, 64 expected" % (path, len(values)))
    return values


def quant_zigzag():
    """The decoder's quantiser table in zigzag order, its first entry 2."""
    natural = read_quant_natural()
    table = [natural[ZIGZAG[k]] for k in range(64)]
    table[0] = 2
    return table


QUANT = quant_zigzag()

_COS = [[(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
         for x in range(8)] for u in range(8)]

SECTOR_PAYLOAD = 2016
ST_HEADER_BYTES = 32
ST_MAGIC = 0x80010160
VIDEO_SUBMODE = 0x48  # data, real time
DATA_OFFSET = cdsector.DATA_OFFSET

MAX_LEVEL = 511
MIN_LEVEL = -512
MAX_DC_V2 = 510  # a raw DC of 511 (0x1FF) is the frame's end code


# ---- colour ---------------------------------------------------------------

def rgb_to_ycc(r, g, b):
    """Full-range Y, Cb, Cr of a pixel, centred on 0 (-128..127 for Y)."""
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return y - 128.0, (b - y) / 1.772, (r - y) / 1.402


def ycc_to_rgb(y, cb, cr):
    """The decoder's colour step on signed samples: bytes red, green, blue."""
    def clamp(v):
        v = -128 if v < -128 else (127 if v > 127 else v)
        return v + 128
    return (clamp(y + (359 * cr + 128) // 256),
            clamp(y + (-88 * cb - 183 * cr + 128) // 256),
            clamp(y + (454 * cb + 128) // 256))


def planes(picture, width, height):
    """Y (width x height) and Cb, Cr (half size) of a picture whose size is a
    multiple of 16; picture[y][x] = (r, g, b)."""
    ys = [[0.0] * width for _ in range(height)]
    cbs = [[0.0] * (width // 2) for _ in range(height // 2)]
    crs = [[0.0] * (width // 2) for _ in range(height // 2)]
    for y in range(height):
        row = picture[y]
        for x in range(width):
            luma, cb, cr = rgb_to_ycc(*row[x])
            ys[y][x] = luma
            cbs[y // 2][x // 2] += cb / 4
            crs[y // 2][x // 2] += cr / 4
    return ys, cbs, crs


def pad_picture(picture, width, height):
    """The picture grown to whole macroblocks by repeating its last column and row."""
    w16, h16 = (width + 15) // 16 * 16, (height + 15) // 16 * 16
    rows = [list(picture[min(y, height - 1)][:width]) for y in range(h16)]
    for row in rows:
        row += [row[width - 1]] * (w16 - width)
    return rows, w16, h16


# ---- transform and quantisation ---------------------------------------------

_C = [0.5 * math.cos(k * math.pi / 16) for k in range(8)]
_C0 = 0.5 * math.sqrt(0.5)


def _dct8(x0, x1, x2, x3, x4, x5, x6, x7):
    """Orthonormal 8-point DCT, split into its even and odd halves."""
    c1, c2, c3, c4, c5, c6, c7 = _C[1], _C[2], _C[3], _C[4], _C[5], _C[6], _C[7]
    s07, s16, s25, s34 = x0 + x7, x1 + x6, x2 + x5, x3 + x4
    d07, d16, d25, d34 = x0 - x7, x1 - x6, x2 - x5, x3 - x4
    e0, e1, e2, e3 = s07 + s34, s16 + s25, s07 - s34, s16 - s25
    return (_C0 * (e0 + e1),
            c1 * d07 + c3 * d16 + c5 * d25 + c7 * d34,
            c2 * e2 + c6 * e3,
            c3 * d07 - c7 * d16 - c1 * d25 - c5 * d34,
            c4 * (e0 - e1),
            c5 * d07 - c1 * d16 + c7 * d25 + c3 * d34,
            c6 * e2 - c2 * e3,
            c7 * d07 - c5 * d16 + c3 * d25 - c1 * d34)


def fdct(block):
    """Orthonormal 2-D DCT of 64 samples (natural order): F[u * 8 + v], u the row frequency."""
    rows = [_dct8(*block[y * 8:y * 8 + 8]) for y in range(8)]  # rows[y][v]
    columns = [_dct8(*column) for column in zip(*rows)]       # columns[v][u]
    return [value for row in zip(*columns) for value in row]


def idct(coefficients):
    """The inverse of fdct (floats), for checks."""
    cols = [[sum(coefficients[u * 8 + v] * _COS[u][y] for u in range(8)) for v in range(8)] for y in range(8)]
    return [sum(cols[y][v] * _COS[v][x] for v in range(8)) for y in range(8) for x in range(8)]


def _round(v):
    return int(math.floor(v + 0.5))


def _clamp_level(n):
    return MIN_LEVEL if n < MIN_LEVEL else (MAX_LEVEL if n > MAX_LEVEL else n)


def quantise(coefficients, qscale, version):
    """(dc, levels) of one block: dc the 10-bit value the decoder writes (version 2:
    at most 510, since 511 ends the frame; version 3: a multiple of 4), levels
    the 63 AC values in zigzag order 1..63."""
    if version >= 3:
        dc = max(-128, min(127, _round(coefficients[0] / 8))) * 4
    else:
        dc = max(MIN_LEVEL, min(MAX_DC_V2, _round(coefficients[0] / 2)))
    levels = []
    for natural, factor in zip(_AC_NATURAL, _ac_factors(qscale)):
        n = math.floor(coefficients[natural] * factor + 0.5)
        levels.append(MIN_LEVEL if n < MIN_LEVEL else (MAX_LEVEL if n > MAX_LEVEL else n))
    return dc, levels


_AC_NATURAL = ZIGZAG[1:]


@functools.lru_cache(maxsize=None)
def _ac_factors(qscale):
    return tuple(8.0 / (qscale * QUANT[k]) for k in range(1, 64))


def dequantise(dc, levels, qscale):
    """The coefficients (natural order) the decoder rebuilds from (dc, levels)."""
    out = [0] * 64
    out[ZIGZAG[0]] = dc * QUANT[0]
    for k in range(1, 64):
        n = levels[k - 1]
        if n:
            out[ZIGZAG[k]] = max(-1024, min(1023, (qscale * n * QUANT[k] + 4) // 8))
    return out


def run_length(levels):
    """(run, level) pairs of the 63 AC values: run = zeros skipped before the value."""
    pairs, run = [], 0
    for n in levels:
        if n == 0:
            run += 1
        else:
            pairs.append((run, n))
            run = 0
    return pairs


def levels_of(pairs):
    """The inverse of run_length."""
    levels = []
    for run, n in pairs:
        levels += [0] * run + [n]
    if len(levels) > 63:
        raise ValueError("run-length pairs past coefficient 63")
    return levels + [0] * (63 - len(levels))


# ---- macroblocks ----------------------------------------------------------

def _block(plane, x0, y0):
    return [plane[y0 + y][x0 + x] for y in range(8) for x in range(8)]


def macroblock_origins(width, height):
    """Top-left pixels of the macroblocks in the decoder's order (columns)."""
    return [(x, y) for x in range(0, width, 16) for y in range(0, height, 16)]


def picture_blocks(picture, width, height, qscale, version):
    """[[(dc, pairs)] * 6 per macroblock] of a picture, in the decoder's order."""
    rows, w16, h16 = pad_picture(picture, width, height)
    ys, cbs, crs = planes(rows, w16, h16)
    macroblocks = []
    for x, y in macroblock_origins(w16, h16):
        samples = [_block(crs, x // 2, y // 2), _block(cbs, x // 2, y // 2),
                   _block(ys, x, y), _block(ys, x + 8, y), _block(ys, x, y + 8), _block(ys, x + 8, y + 8)]
        blocks = []
        for s in samples:
            dc, levels = quantise(fdct(s), qscale, version)
            blocks.append((dc, run_length(levels)))
        macroblocks.append(blocks)
    return macroblocks


def encode_picture(picture, width, height, qscale=2, version=3):
    """The frame bitstream (header and VLC data) of a picture."""
    import mdec_vlc  # the bitstream's own module
    return mdec_vlc.encode_frame(picture_blocks(picture, width, height, qscale, version), version, qscale)


# ---- STR files --------------------------------------------------------------

def st_header(sec_count, n_sectors, frame_count, frame_size, width, height):
    """The 32-byte StHEADER of one video sector."""
    return struct.pack("<IHHIIHHIII", ST_MAGIC, sec_count, n_sectors, frame_count, frame_size,
                       width, height, 0, 0, 0)


def video_payloads(frame, frame_count, width, height):
    """The 2048-byte data parts of one frame's video sectors."""
    frame = bytes(frame) + b"\0" * (-len(frame) % 4)
    count = max(1, (len(frame) + SECTOR_PAYLOAD - 1) // SECTOR_PAYLOAD)
    if count > 65:
        raise ValueError("a frame of %d bytes needs more than 65 sectors" % len(frame))
    out = []
    for s in range(count):
        chunk = frame[s * SECTOR_PAYLOAD:(s + 1) * SECTOR_PAYLOAD]
        out.append(st_header(s, count, frame_count, len(frame), width, height) + chunk +
                   b"\0" * (SECTOR_PAYLOAD - len(chunk)))
    return out


def interleave(video, audio):
    """True where the sector is audio: `audio` of `video + audio` sectors, spread
    evenly (Bresenham), the first sector video."""
    total = video + audio
    if audio == 0:
        return [False] * total
    return [((i + 1) * audio // total) > (i * audio // total) for i in range(total)]


# A tone whose cycle fits a sector exactly (2016 frames at 37800 Hz: multiples
# of 18.75 Hz), so one sector's payload repeats: each channel's first unit in a
# sector predicts nothing, so a sector decodes the same after any other.
TONE_LEFT_HZ = 450.0
TONE_RIGHT_HZ = 600.0
TONE_AMPLITUDE = 8000


@functools.lru_cache(maxsize=None)
def tone_payload(left_hz=TONE_LEFT_HZ, right_hz=TONE_RIGHT_HZ, amplitude=TONE_AMPLITUDE):
    """The 2304 sound-group bytes of one stereo XA sector of two tones."""
    per_sector_units = xa.SOUND_GROUPS * 8
    enc = xa.Encoder(True, plan=lambda u: (0, None) if u % per_sector_units < 2 else (None, None))
    left = xa.tone(xa.STEREO_FRAMES, 37800, [(left_hz, amplitude)])
    right = xa.tone(xa.STEREO_FRAMES, 37800, [(right_hz, amplitude)])
    return enc.payload(left, right)


def movie_sectors(frames, width, height, audio_sectors, first_lba=0, file_=1, channel=0, first_frame=1,
                  tone=None):
    """({lba: raw sector}, sector count, audio payload) of an STR file: the
    frames' video sectors in order, numbered from first_frame, with
    audio_sectors stereo tone sectors spread among them."""
    video = []
    for i, frame in enumerate(frames):
        video += video_payloads(frame, first_frame + i, width, height)
    payload = tone if tone is not None else tone_payload()
    layout = interleave(len(video), audio_sectors)
    encoder = cdsector.Mode2Form1Encoder()
    sectors, v = {}, 0
    for i, is_audio in enumerate(layout):
        lba = first_lba + i
        if is_audio:
            sectors[lba] = xa.form2_sector(lba, file_, channel, xa.CODING_STEREO, payload)
        else:
            sectors[lba] = encoder.sector(lba, bytes([file_, channel, VIDEO_SUBMODE, 0]), video[v])
            v += 1
    return sectors, len(layout)


def str_bytes(sectors):
    """The raw file of {lba: sector} (consecutive sectors)."""
    return b"".join(sectors[lba] for lba in sorted(sectors))


def placeholder(sector_count, name):
    """The file's bytes in a 2048-byte image, which cannot hold Form 2 sectors."""
    text = b"MOVIE %s: RAW SECTORS ON RAW IMAGES ONLY\n" % name.encode("ascii")
    size = sector_count * cdsector.USER_DATA_BYTES
    return (text * (size // len(text) + 1))[:size]


# ---- test pictures --------------------------------------------------------

def test_picture(width, height, seed=0):
    """A smooth colour picture that moves with seed: gradients and a bright disc."""
    cx = (seed * 3) % width
    cy = height // 2 + int(round(height / 4 * math.sin(seed / 7.0)))
    radius2 = (min(width, height) // 4) ** 2
    blue = [120 + int(60 * math.sin((d + seed) / 9.0)) for d in range(width + height)]
    reds = [40 + (180 * x) // max(1, width - 1) for x in range(width)]
    rows = []
    for y in range(height):
        g = 50 + (150 * y) // max(1, height - 1)
        row = [(reds[x], g, blue[x + y]) for x in range(width)]
        for x in range(width):
            if (x - cx) ** 2 + (y - cy) ** 2 < radius2:
                row[x] = (235, 220, 90)
        rows.append(row)
    return rows


def demo_movie(frame_count=24, width=64, height=48, audio_sectors=None, first_lba=0):
    frames = [encode_picture(test_picture(width, height, i), width, height) for i in range(frame_count)]
    if audio_sectors is None:
        audio_sectors = max(1, frame_count // 4)
    return movie_sectors(frames, width, height, audio_sectors, first_lba)


def main(argv):
    if len(argv) == 3 and argv[1] == "demo":
        sectors, _ = demo_movie()
        with open(argv[2], "wb") as f:
            f.write(str_bytes(sectors))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
