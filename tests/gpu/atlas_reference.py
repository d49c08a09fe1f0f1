#!/usr/bin/env python3
"""What an HD sprite atlas's cells must look like in the atlas texture.

  atlas_reference.py IN.rgba W H MATTE OUT.bin

IN.rgba is the stacked atlas image (art above reference, W x H x 4 bytes).
MATTE is "none", "static", or "selective:HEX" (the second form's bitmap).
OUT.bin gets, per cell in row-major order, the 68 x 68 art texels and then
the 68 x 68 reference texels (RGBA), followed by one flag byte per cell.
"""
import collections
import sys

import numpy as np

CELL = 68


def bleed(art: np.ndarray) -> np.ndarray:
    """Alpha-0 texels take the colour of a drawn or already filled neighbour,
    once, in four sweeps: rows left to right and back, then columns down and
    back up. Alpha stays as it was."""
    art = art.copy()
    filled = np.zeros((CELL, CELL), dtype=bool)

    def take(dst, src):
        # dst / src: index tuples selecting one column (or row) of texels.
        want = (art[dst][:, 3] == 0) & ~filled[dst] & ((art[src][:, 3] > 0) | filled[src])
        rows = art[dst]
        rows[want, :3] = art[src][want, :3]
        art[dst] = rows
        f = filled[dst]
        f[want] = True
        filled[dst] = f

    every = slice(None)
    for x in range(1, CELL):
        take((every, x), (every, x - 1))
    for x in range(CELL - 2, -1, -1):
        take((every, x), (every, x + 1))
    for y in range(1, CELL):
        take((y, every), (y - 1, every))
    for y in range(CELL - 2, -1, -1):
        take((y, every), (y + 1, every))
    return art


def witness(ref: np.ndarray) -> np.ndarray:
    """The reference with its alpha replaced by the witness map."""
    ref = ref.copy()
    centres = ref[4:4 + 64:4, 4:4 + 64:4, :3]  # block (by, bx) at texel (4 + 4 bx, 4 + 4 by)
    lit = (centres > 4).any(axis=2).reshape(256)
    name = [b if lit[b] else -1 for b in range(256)]
    queue = collections.deque(b for b in range(256) if lit[b])
    while queue:
        b = queue.popleft()
        bx, by = b % 16, b // 16
        for nx, ny in ((bx, by - 1), (bx, by + 1), (bx - 1, by), (bx + 1, by)):
            if 0 <= nx < 16 and 0 <= ny < 16 and name[ny * 16 + nx] < 0:
                name[ny * 16 + nx] = name[b]
                queue.append(ny * 16 + nx)
    block = np.clip((np.arange(CELL) - 2) // 4, 0, 15)
    names = np.array([max(n, 0) for n in name], dtype=np.uint8).reshape(16, 16)
    ref[:, :, 3] = names[block[:, None], block[None, :]] if lit.any() else 0
    return ref


def main(argv):
    if len(argv) != 6:
        raise SystemExit(__doc__)
    width, height = int(argv[2]), int(argv[3])
    image = np.fromfile(argv[1], dtype=np.uint8).reshape(height, width, 4)
    columns, rows = width // CELL, height // (2 * CELL)
    cells = columns * rows
    matte = argv[4]
    marks = [False] * cells
    if matte.startswith("selective:"):
        bits = bytes.fromhex(matte.split(":", 1)[1])
        marks = [bool(bits[k // 8] >> (k % 8) & 1) for k in range(cells)]
    out = bytearray()
    flags = bytearray()
    for k in range(cells):
        c, r = k % columns, k // columns
        art = image[CELL * r:CELL * (r + 1), CELL * c:CELL * (c + 1)]
        ref = image[height // 2 + CELL * r:height // 2 + CELL * (r + 1), CELL * c:CELL * (c + 1)]
        authored = bool((art[:, :, 3] < 255).any())
        flags.append((1 if authored else 0) | (2 if marks[k] else 0))
        if matte == "static" or marks[k]:
            ref = witness(ref)
        out += bleed(art).tobytes() + ref.tobytes()
    with open(argv[5], "wb") as f:
        f.write(bytes(out) + bytes(flags))


if __name__ == "__main__":
    main(sys.argv)
