"""Writes the mdec fuzz program's seeds: frames from the disc builder's
encoder (tools/mkdisc/mdec_vlc.py), each behind the control byte (the
per-call limit in 32-bit words).

  version2            raw DC values, short codes, an escape
  version3            DC differences of every size, long codes, escapes
  version3-limit      the same, decoded 3 words a call as well
  version3-cut        the same cut inside its last block
  empty               a frame of no blocks

Run this again when the encoder or the frame format changes.

Usage: python3 tests/fuzz/mdec_seeds.py [corpus folder]
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import mdec_vlc  # noqa: E402


def version2():
    blocks = [(dc, pairs) for dc, pairs in
              [(-512, [(0, 1), (1, -1)]), (510, []), (0, [(0, 3), (40, 2)]), (17, [(0, 100)]),
               (-1, [(2, 1), (0, -2)]), (255, [(16, 1)])]]
    return mdec_vlc.encode_frame([blocks, blocks[::-1]], 2, 1)


def version3():
    # DC predictors move by differences of sizes 0 to 8 in turn.
    sizes = [0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2]
    predictors, macroblocks = [0, 0, 0], []
    pairs = [[(0, 16), (1, -18)], [(31, 1)], [(0, 40), (0, -1)], [(5, 300)], [], [(27, 1), (0, 2)]]
    for m in range(2):
        blocks = []
        for b in range(6):
            size = sizes[(6 * m + b) % len(sizes)]
            kind = min(b, 2)
            step = 1 << (size - 1) if size else 0  # the least difference of that size
            predictors[kind] += step if predictors[kind] + step <= 127 else -step
            blocks.append((4 * predictors[kind], pairs[b]))
        macroblocks.append(blocks)
    return mdec_vlc.encode_frame(macroblocks, 3, 2)


def seeds():
    v3 = version3()
    return {
        "version2": b"\x00" + version2(),
        "version3": b"\x00" + v3,
        "version3-limit": b"\x03" + v3,
        "version3-cut": b"\x00" + v3[:len(v3) - 8],
        "empty": b"\x00" + mdec_vlc.encode_frame([], 3, 0),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus", "mdec")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as fh:
            fh.write(data)


if __name__ == "__main__":
    main()
