"""The synthetic disc's movies, boot display pictures and boot audio.

Movies (mkstr.py): disc 1 carries \\FMV1\\FMV000.STR (movie 0: 150 frames of
64 x 48, numbered 1 to 150, so its last sixteen frames fade the audio out)
and \\FMV1\\FMV001.STR; disc 2 carries \\FMV2\\FMV018.STR (movie 21). Their
audio is a stereo tone (mkstr.TONE_LEFT_HZ left, TONE_RIGHT_HZ right), file 1
channel 0, lasting longer than the video at 15 frames a second.

The boot display block gets a 4-bit font TIM of 256 x 256 pixels at 0x5B2C
(its magic is the block's marker 16; it ends exactly where the pictures may
begin), 31 pictures of 160 x 128 in version 3 after it, and the path of the
boot audio file \\VNBOOT.XA: two stereo tones on file 1, channel 0 and 1,
interleaved sector by sector.

A 2048-byte image cannot hold raw sectors: there each of these files is a
placeholder of the same size.
"""

import functools
import glob
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mkstr  # noqa: E402
import xa  # noqa: E402

MOVIE_WIDTH, MOVIE_HEIGHT = 64, 48
MOVIE_QSCALE = 2
MOVIE_FRAMES_PER_SECOND = 15  # how long the audio lasts: the slowest pace a movie is shown at


class Movie:
    def __init__(self, path, frames, seed):
        self.path = path          # (folder, name) on the disc
        self.frames = frames      # frames 1..frames
        self.seed = seed          # the pictures' motion starts here

    @property
    def audio_sectors(self):
        seconds = self.frames / MOVIE_FRAMES_PER_SECOND
        return int(seconds * 37800 / xa.STEREO_FRAMES) + 2


MOVIES = {
    1: (Movie(("FMV1", "FMV000.STR"), 150, 0), Movie(("FMV1", "FMV001.STR"), 12, 40)),
    2: (Movie(("FMV2", "FMV018.STR"), 12, 80),),
}


def movies_of(disc):
    """The movies of disc 1, 2 or "both"."""
    return [m for d in (1, 2) if disc in (d, "both") for m in MOVIES[d]]


def movie_picture(movie, number):
    """The source picture of frame `number` (1-based) of a movie."""
    return mkstr.test_picture(MOVIE_WIDTH, MOVIE_HEIGHT, movie.seed + number)


# Encoding the movies' frames and the boot display's pictures is most of a
# disc's making, and every disc encodes the same ones. cached_build() names
# the disc cache, the folder the disc is being made in and the key of the
# builder's sources here: pictures encoded for the disc are kept in its
# folder (PICTURE_PREFIX files, which become part of the cache's entry when
# the disc is made whole and are never copied out), and a disc made later
# reads them from any entry that holds them. None: encoded afresh (a build()
# of its own checks the encoder as it stands).
PICTURE_PREFIX = ".pictures-"
_picture_store = None


def use_picture_store(cache, work, key):
    """Reads encoded pictures of `key` from the entries of `cache` and keeps
    those it encodes in `work` (cache None: neither)."""
    global _picture_store
    _picture_store = (cache, work, key) if cache else None


def _read_pictures(path):
    with open(path, "rb") as f:
        data = f.read()
    pictures, at = [], 0
    while at < len(data):
        if at + 4 > len(data):
            return None
        (size,) = struct.unpack_from("<I", data, at)
        at += 4
        if at + size > len(data):
            return None
        pictures.append(bytes(data[at:at + size]))
        at += size
    return tuple(pictures)


def _stored_pictures(name, make):
    """make()'s tuple of encoded pictures, read from an entry of the disc cache
    that holds them, else encoded and kept with the disc being made."""
    if _picture_store is None:
        return make()
    cache, work, key = _picture_store
    file_name = "%s%s-%s" % (PICTURE_PREFIX, name, key)
    for path in sorted(glob.glob(os.path.join(glob.escape(cache), "*", glob.escape(file_name)))):
        try:
            pictures = _read_pictures(path)
        except OSError:
            continue
        if pictures:
            return pictures
    pictures = make()
    with open(os.path.join(work, file_name), "wb") as f:
        f.write(b"".join(struct.pack("<I", len(p)) + p for p in pictures))
    return pictures


def movie_frames(path):
    movie = next(m for d in MOVIES.values() for m in d if m.path == path)
    return _movie_frames(movie.path, _picture_store)


@functools.lru_cache(maxsize=None)
def _movie_frames(path, store):
    movie = next(m for d in MOVIES.values() for m in d if m.path == path)
    return _stored_pictures(
        "movie-%s-%s" % path,
        lambda: tuple(mkstr.encode_picture(movie_picture(movie, n), MOVIE_WIDTH, MOVIE_HEIGHT, MOVIE_QSCALE, 3)
                      for n in range(1, movie.frames + 1)))


def movie_sectors(movie, first_lba):
    """({lba: raw sector}, sector count) of a movie placed at first_lba."""
    return mkstr.movie_sectors(list(movie_frames(movie.path)), MOVIE_WIDTH, MOVIE_HEIGHT, movie.audio_sectors,
                               first_lba)


def movie_sector_count(movie):
    return sum(max(1, -(-(len(f) + (-len(f) % 4)) // mkstr.SECTOR_PAYLOAD)) for f in movie_frames(movie.path)) \
        + movie.audio_sectors


# ---- boot display -------------------------------------------------------------

BOOT_AUDIO_NAME = "VNBOOT.XA"
BOOT_AUDIO_PATH = b"\\VNBOOT.XA;1"
BOOT_AUDIO_SECTORS_PER_CHANNEL = 16
BOOT_AUDIO_TONES = ((300.0, 750.0), (525.0, 975.0))  # (left, right) Hz of channels 0 and 1: multiples of 18.75

BOOT_PICTURE_WIDTH, BOOT_PICTURE_HEIGHT = 160, 128
BOOT_PICTURE_QSCALE = 2
BOOT_PICTURE_COUNT = 31
BOOT_FONT_AT = 0x5B2C
BOOT_FONT_WIDTH = 256     # pixels, 4 bits each
BOOT_FONT_HEIGHT = 256
BOOT_FONT_IMAGE_AT = (896, 256)  # video memory: halfword column, row
BOOT_FONT_CLUT_AT = (0, 480)


def boot_picture(i):
    return mkstr.test_picture(BOOT_PICTURE_WIDTH, BOOT_PICTURE_HEIGHT, 17 * i + 3)


def boot_pictures():
    return _boot_pictures(_picture_store)


@functools.lru_cache(maxsize=None)
def _boot_pictures(store):
    return _stored_pictures(
        "boot", lambda: tuple(mkstr.encode_picture(boot_picture(i), BOOT_PICTURE_WIDTH, BOOT_PICTURE_HEIGHT,
                                                   BOOT_PICTURE_QSCALE, 3) for i in range(BOOT_PICTURE_COUNT)))


def font_index(x, y):
    """The 4-bit palette index of font pixel (x, y): each 16 x 16 cell holds a
    frame and a diagonal in a colour of its own; 0 (nothing) elsewhere."""
    cell = (y // 16) * 16 + x // 16
    i, j = x % 16, y % 16
    if 2 <= i <= 13 and 2 <= j <= 13 and (i in (2, 13) or j in (2, 13) or i == j):
        return 1 + cell % 15
    return 0


def boot_font_tim():
    """The font TIM: magic 16, 4-bit with a palette of 16 greys (entry 0 black)."""
    clut = b"".join(struct.pack("<H", 0 if i == 0 else (2 * i + 1) * 0x421) for i in range(16))
    pixels = bytearray()
    for y in range(BOOT_FONT_HEIGHT):
        for x in range(0, BOOT_FONT_WIDTH, 2):
            pixels.append(font_index(x, y) | font_index(x + 1, y) << 4)

    def block(at, width, height, data):
        return struct.pack("<IHHHH", 12 + len(data), at[0], at[1], width, height) + bytes(data)

    return (struct.pack("<II", 16, 0x8) + block(BOOT_FONT_CLUT_AT, 16, 1, clut) +
            block(BOOT_FONT_IMAGE_AT, BOOT_FONT_WIDTH // 4, BOOT_FONT_HEIGHT, pixels))


def boot_audio_sectors(first_lba):
    """({lba: raw sector}, sector count) of the boot audio file: channel 0 and
    1 alternating, each a tone whose sector repeats."""
    sectors = {}
    payloads = [mkstr.tone_payload(left, right) for left, right in BOOT_AUDIO_TONES]
    for i in range(2 * BOOT_AUDIO_SECTORS_PER_CHANNEL):
        lba = first_lba + i
        sectors[lba] = xa.form2_sector(lba, 1, i % 2, xa.CODING_STEREO, payloads[i % 2])
    return sectors, len(sectors)


def raw_files(disc):
    """[(path, sector count, sectors(first_lba))] of the files that need raw sectors."""
    files = [((BOOT_AUDIO_NAME,), 2 * BOOT_AUDIO_SECTORS_PER_CHANNEL, boot_audio_sectors)]
    for movie in movies_of(disc):
        files.append((movie.path, movie_sector_count(movie),
                      functools.partial(movie_sectors, movie)))
    return files
