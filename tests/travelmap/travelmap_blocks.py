"""Writes the travel map's blocks as the disc builder makes them
(tools/mkdisc/travelmap.py) to a folder: texture.bin, night.bin and day.bin,
the contents of image ranges 76, 77 and 78 before their padding to whole
sectors. The corruption test damages copies of them.

Usage: python3 tests/travelmap/travelmap_blocks.py FOLDER
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "mkdisc"))

import travelmap  # noqa: E402


def main(argv):
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, block in (("texture", travelmap.texture_block()), ("night", travelmap.night_block()),
                        ("day", travelmap.day_block())):
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(block)


if __name__ == "__main__":
    main(sys.argv)
