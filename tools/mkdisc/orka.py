"""The sound driver's data blocks, written from Python descriptions: instrument
banks with their ADPCM sample data, music sequence blocks and effect blocks.
Every block begins with the tag "ORKA"; all values are little-endian.

Instrument bank block: the tag, 12 bytes not read, then at +16 the
sound-memory address of the sample data, +20 its size, +24 the first slot F,
+28 the end slot E (exclusive), 32 bytes not read, the 64-byte instrument
records for slots F to E - 1 from +64, then the sample data. The driver
refuses a bank unless F < E <= 256, the address is at least 0x1010, address
+ size stays within the 512 KiB of sound memory and 64 + 64 (E - F) + size
bytes fit in the block; `bank()` checks the same before it writes one.

Sample data is the sound processor's ADPCM: 16-byte blocks of 28 samples,
a header byte (prediction filter in bits 4-6, range in bits 0-3), a flag byte
(1 loop end, 2 repeat, 4 loop start) and 14 bytes of 4-bit samples, low
nibble first.

Byte code is written in the assembler's text form (tools/orka_asm.py).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import orka_asm  # noqa: E402

TAG = b"ORKA"
SAMPLE_RATE = 44100
SOUND_MEMORY_BYTES = 0x80000
FIRST_FREE_ADDRESS = 0x1010   # below it: the sound processor's capture buffers
BANK_HEADER_BYTES = 64
RECORD_BYTES = 64
BLOCK_SAMPLES = 28
ADPCM_BLOCK_BYTES = 16
FLAG_LOOP_END = 1
FLAG_REPEAT = 2
FLAG_LOOP_START = 4
# The pitch register value that plays a sample at 44100 Hz.
UNIT_PITCH = 0x1000

# Envelope modes in the sound library's numbering.
MODE_LINEAR_INCREASE = 1
MODE_LINEAR_DECREASE = 3
MODE_EXPONENTIAL_INCREASE = 5
MODE_EXPONENTIAL_DECREASE = 7

# Prediction filters of the sound processor's ADPCM, in 1/64 units.
POS = (0, 60, 115, 98, 122)
NEG = (0, 0, -52, -55, -60)


class BlockError(Exception):
    pass


# --- ADPCM ----------------------------------------------------------------------


def decode_block(block, h1, h2):
    """The 28 samples of one 16-byte block as the sound processor decodes
    them (each product shifted on its own, clamped to 16 bits), with the
    history after it."""
    shift = 12 - (block[0] & 15) if (block[0] & 15) <= 12 else 9
    f = min((block[0] >> 4) & 7, 4)
    out = []
    for k in range(BLOCK_SAMPLES):
        nibble = (block[2 + k // 2] >> (4 * (k & 1))) & 15
        t = nibble - 16 if nibble >= 8 else nibble
        s = (t << shift) + ((h1 * POS[f]) >> 6) + ((h2 * NEG[f]) >> 6)
        s = max(-32768, min(32767, s))
        out.append(s)
        h2, h1 = h1, s
    return out, h1, h2


def _encode_block(samples, f, rng, h1, h2):
    shift = 12 - rng
    nibbles = []
    for x in samples:
        pred = ((h1 * POS[f]) >> 6) + ((h2 * NEG[f]) >> 6)
        t = max(-8, min(7, int(round((x - pred) / float(1 << shift)))))
        s = max(-32768, min(32767, (t << shift) + pred))
        nibbles.append(t & 15)
        h2, h1 = h1, s
    return nibbles, h1, h2


def encode(samples, loop=True, first_filter=0):
    """ADPCM blocks of `samples` (a whole number of 28-sample blocks). Each
    block takes the filter and range that decode it best; the first block is
    held to `first_filter` so that it decodes the same whatever history a
    loop brings into it. A looping sample is marked loop start on its first
    block and loop end with repeat on its last; a one-shot sample ends with
    loop end alone."""
    if len(samples) % BLOCK_SAMPLES or not samples:
        raise BlockError("a sample is a whole number of %d-sample blocks, not %d samples"
                         % (BLOCK_SAMPLES, len(samples)))
    count = len(samples) // BLOCK_SAMPLES
    h1 = h2 = 0
    data = bytearray()
    for b in range(count):
        chunk = samples[b * BLOCK_SAMPLES:(b + 1) * BLOCK_SAMPLES]
        best = None
        for f in ((first_filter,) if b == 0 else range(5)):
            for rng in range(13):
                nibbles, n1, n2 = _encode_block(chunk, f, rng, h1, h2)
                header = bytes([f << 4 | rng, 0])
                body = bytes(nibbles[2 * k] | nibbles[2 * k + 1] << 4 for k in range(14))
                decoded, _, _ = decode_block(header + body, h1, h2)
                err = sum((a - c) ** 2 for a, c in zip(chunk, decoded))
                if best is None or err < best[0]:
                    best = (err, f << 4 | rng, body, n1, n2)
        _, header, body, h1, h2 = best
        flags = 0
        if loop and b == 0:
            flags |= FLAG_LOOP_START
        if b == count - 1:
            flags |= FLAG_LOOP_END | (FLAG_REPEAT if loop else 0)
        data += bytes([header, flags]) + body
    return bytes(data)


def sine(frequency, samples, amplitude):
    """`samples` samples of a sine at 44100 Hz starting at phase 0."""
    return [int(round(amplitude * math.sin(2 * math.pi * frequency * n / SAMPLE_RATE))) for n in range(samples)]


# --- instrument banks ---------------------------------------------------------------


class Sample:
    """ADPCM data; `loop_block` is the block the loop starts at."""

    def __init__(self, data, loop_block=0):
        self.data = bytes(data)
        self.loop_block = loop_block


def sine_sample(frequency, samples, amplitude=12000):
    """A sine that loops over all its `samples` (a whole number of periods and of blocks)."""
    return Sample(encode(sine(frequency, samples, amplitude)))


class Instrument:
    """One slot: a sample, its envelope (rates and modes in the driver's
    record form) and the pitch register of each semitone of octave 6
    (notes 72 to 83), from `pitch` for note 72 in equal temperament."""

    def __init__(self, sample, pitch=UNIT_PITCH, attack=40, decay=15, sustain_level=15, sustain_rate=0x7F,
                 release=10, attack_mode=MODE_LINEAR_INCREASE, sustain_mode=MODE_LINEAR_INCREASE,
                 release_mode=MODE_LINEAR_DECREASE):
        self.sample = sample
        self.pitch = pitch
        self.attack, self.decay, self.sustain_level = attack, decay, sustain_level
        self.sustain_rate, self.release = sustain_rate, release
        self.attack_mode, self.sustain_mode, self.release_mode = attack_mode, sustain_mode, release_mode

    def pitches(self):
        return [min(0x3FFF, int(round(self.pitch * 2 ** (i / 12.0)))) for i in range(12)]

    def record(self, start, loop):
        for value, high, what in ((self.attack, 127, "attack rate"), (self.decay, 15, "decay rate"),
                                  (self.sustain_level, 15, "sustain level"), (self.sustain_rate, 127, "sustain rate"),
                                  (self.release, 31, "release rate")):
            if not 0 <= value <= high:
                raise BlockError("%s %d outside 0..%d" % (what, value, high))
        return (struct.pack("<II8B", start, loop, self.attack, self.decay, self.sustain_level, self.sustain_rate,
                            self.release, self.attack_mode, self.sustain_mode, self.release_mode)
                + struct.pack("<12I", *self.pitches()))


def bank(address, first_slot, instruments, end_slot=None, pad_to=0):
    """An instrument bank block: `instruments` fill slots first_slot on (end
    slot first_slot + their count unless given; 256 is written as 0); each
    distinct sample is stored once, in order, and the records hold absolute
    addresses from `address`, which the streamed uploads move as a whole.
    `pad_to` pads the block with zeros to that many bytes."""
    end = first_slot + len(instruments) if end_slot is None else end_slot
    if not 0 <= first_slot < end <= 256 or end - first_slot != len(instruments):
        raise BlockError("slots %d to %d for %d instruments" % (first_slot, end, len(instruments)))
    placed, data = {}, bytearray()
    for instrument in instruments:
        if id(instrument.sample) not in placed:
            placed[id(instrument.sample)] = len(data)
            data += instrument.sample.data
    if address < FIRST_FREE_ADDRESS or address % 8 or address + len(data) > SOUND_MEMORY_BYTES:
        raise BlockError("sample data of %d bytes at 0x%X leaves the free sound memory" % (len(data), address))
    records = b""
    for instrument in instruments:
        start = address + placed[id(instrument.sample)]
        records += instrument.record(start, start + instrument.sample.loop_block * ADPCM_BLOCK_BYTES)
    header = TAG + bytes(12) + struct.pack("<IIII", address, len(data), first_slot, end & 0xFF)
    block = header + bytes(BANK_HEADER_BYTES - len(header)) + records + bytes(data)
    if pad_to:
        if len(block) > pad_to:
            raise BlockError("the bank has %d bytes, more than the %d it is padded to" % (len(block), pad_to))
        block += bytes(pad_to - len(block))
    return block


def bank_problems(block):
    """What the driver would refuse in an instrument bank block (empty when it takes it)."""
    if len(block) < BANK_HEADER_BYTES or block[:4] != TAG:
        return ["no tag"]
    address, size, first, end = struct.unpack_from("<IIII", block, 16)
    end = end or 256
    problems = []
    if not first < end <= 256:
        problems.append("slots %d to %d" % (first, end))
    if address < FIRST_FREE_ADDRESS or address + size > SOUND_MEMORY_BYTES:
        problems.append("sample data 0x%X + %d outside sound memory" % (address, size))
    if first < end and BANK_HEADER_BYTES + RECORD_BYTES * (end - first) + size > len(block):
        problems.append("records and %d bytes of sample data do not fit in %d bytes" % (size, len(block)))
    return problems


# --- sequences and effects ------------------------------------------------------


def code(text):
    """The byte code of `text` in the assembler's form."""
    try:
        return orka_asm.assemble(text)[0]
    except orka_asm.AsmError as error:
        raise BlockError("byte code: %s" % error)


def sequence(song, tracks, reverb=4, priority=0, fixed=0):
    """A music sequence block: song id, the sound processor's reverb mode for
    the song, then the body: the track mask, the priority and fixed-voice
    masks, one offset word per track (counted from the end of the word) and
    the tracks' code. `tracks` maps track numbers 0 to 23 to code text."""
    numbers = sorted(tracks)
    if not numbers or numbers[0] < 0 or numbers[-1] > 23:
        raise BlockError("tracks %r: one or more of 0 to 23" % numbers)
    mask = sum(1 << n for n in numbers)
    codes = [code(tracks[n]) for n in numbers]
    words_at = 16
    body_code = bytearray()
    words = b""
    code_start = words_at + 2 * len(numbers)
    for i, c in enumerate(codes):
        word_end = words_at + 2 * i + 2
        words += struct.pack("<H", code_start + len(body_code) - word_end)
        body_code += c
    body = struct.pack("<IIII", mask, priority, fixed, 0) + words + bytes(body_code)
    return TAG + struct.pack("<HHHHHH", song, 0, reverb, 0, 0, 0) + body


def effect(first=None, second=None):
    """An effect block: the offsets of its two parts' code from byte 8
    (0xFFFF: no such part), then the code."""
    parts = [code(t) if t is not None else None for t in (first, second)]
    offsets, body = [], b""
    for p in parts:
        if p is None:
            offsets.append(0xFFFF)
        else:
            offsets.append(len(body))
            body += p
    return TAG + struct.pack("<HH", *offsets) + body
