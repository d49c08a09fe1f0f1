"""Writes the scene_data fuzz program's seeds that carry the travel map's
blocks from the disc builder (tools/mkdisc/travelmap.py): the input's 10-byte
header (byte 0 the loader and the night bit, bytes 1-9 the sector counts of
image ranges 70 to 78), then the data image, ranges one after the other.

  travel-map-blocks        the travel map's load: its image tables (72-75),
                           the texture block (76) and the night and day model
                           blocks (77, 78)
  travel-map-blocks-night  the same with script word 3's night bit
  title-block              the title's load: the builder's title block
                           (tools/mkdisc/title.py) as range 70, whose images
                           and presets the title's nodes then draw

Run this again when the header or the builder's blocks change.

Usage: python3 tests/fuzz/scene_data_seeds.py [corpus folder]
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gamedata  # noqa: E402
import title  # noqa: E402
import travelmap  # noqa: E402

SECTOR = 2048
FIRST_RANGE, RANGES = 70, 9
TRAVEL_MAP_LOADER, NIGHT_BIT = 1, 4
TITLE_LOADER = 2


def padded(data):
    return data + bytes(-len(data) % SECTOR) if data else b""


def seed(night):
    ranges = [b"", b""] + [padded(gamedata.range_contents(k)) for k in range(72, 76)]
    ranges += [padded(travelmap.texture_block()), padded(travelmap.night_block()), padded(travelmap.day_block())]
    assert len(ranges) == RANGES
    counts = [len(r) // SECTOR for r in ranges]
    assert all(c < 256 for c in counts)
    header = bytes([TRAVEL_MAP_LOADER | (NIGHT_BIT if night else 0)] + counts)
    return header + b"".join(ranges)


def title_seed():
    block = padded(title.title_block())
    count = len(block) // SECTOR
    assert count < 256
    return bytes([TITLE_LOADER, count] + [0] * (RANGES - 1)) + block


def main(argv):
    folder = argv[1] if len(argv) > 1 else os.path.join(HERE, "corpus", "scene_data")
    for name, night in (("travel-map-blocks", False), ("travel-map-blocks-night", True)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed(night))
    with open(os.path.join(folder, "title-block"), "wb") as f:
        f.write(title_seed())


if __name__ == "__main__":
    main(sys.argv)
