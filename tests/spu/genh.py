#!/usr/bin/env python3
"""Encodes a test signal as the console's 16-byte ADPCM blocks behind a
generic "GENH" header (mono, interleave 16, codec 0) for a general-purpose
decoder to read back.

Usage: genh.py OUT FILTER BLOCKS RATE

Every block uses prediction filter FILTER (0-4) and the range (0-12) that
encodes it best; flags are 0 except 2 on the last block (never 7, which a
decoder may take as the end). The signal is a sum of two sines at about a
fifth of full scale, so no decoded sample is clamped.
"""
import math
import struct
import sys

POS = [0, 60, 115, 98, 122]
NEG = [0, 0, -52, -55, -60]
HEADER = 0x40


def signal(count):
    return [int(5000 * math.sin(n * 0.071) + 2500 * math.sin(n * 0.31 + 1.0)) for n in range(count)]


def encode_block(samples, f, h1, h2, rng):
    """Nibbles and the decoded block for one range; decoded with the history."""
    shift = 12 - rng
    nibbles, out = [], []
    for x in samples:
        pred = ((h1 * POS[f]) >> 6) + ((h2 * NEG[f]) >> 6)
        t = round((x - pred) / (1 << shift))
        t = max(-8, min(7, t))
        s = t * (1 << shift) + pred
        if not -32768 <= s <= 32767:
            return None
        nibbles.append(t & 15)
        out.append(s)
        h2, h1 = h1, s
    return nibbles, out, h1, h2


def encode(samples, f, blocks):
    h1 = h2 = 0
    data = bytearray()
    for b in range(blocks):
        chunk = samples[b * 28:(b + 1) * 28]
        best = None
        for rng in range(13):
            got = encode_block(chunk, f, h1, h2, rng)
            if got is None:
                continue
            err = sum((a - c) ** 2 for a, c in zip(chunk, got[1]))
            if best is None or err < best[0]:
                best = (err, rng, got)
        _, rng, (nibbles, _, h1, h2) = best
        flags = 2 if b == blocks - 1 else 0
        data.append(f << 4 | rng)
        data.append(flags)
        for k in range(14):
            data.append(nibbles[2 * k] | nibbles[2 * k + 1] << 4)
    return bytes(data)


def genh_header(rate, data_bytes):
    samples = data_bytes // 16 * 28
    head = b"GENH" + struct.pack("<IIIIIIII", 1, 16, rate, 0, samples, 0, HEADER, HEADER)
    return head + bytes(HEADER - len(head))


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    out, f, blocks, rate = argv[1], int(argv[2]), int(argv[3]), int(argv[4])
    if not 0 <= f <= 4:
        raise SystemExit("filter must be 0-4")
    data = encode(signal(blocks * 28), f, blocks)
    with open(out, "wb") as fh:
        fh.write(genh_header(rate, len(data)))
        fh.write(data)


if __name__ == "__main__":
    main(sys.argv)
