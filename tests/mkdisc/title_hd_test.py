#!/usr/bin/env python3
"""End to end: with an HD pack's title picture, the title screen on the GPU
renderer's hidden window shows the HD picture, and over it the game's own
pixels wherever they differ from the title picture.

  title_hd_test.py PROGRAM WORKDIR DISPLAY_FILE

Builds the demo disc into WORKDIR, writes a 640 x 480 title.png (a pattern
unlike the game's picture) into a folder named by VN_HD_BACKGROUNDS and runs
the program with --headless-gpu on the X display named in DISPLAY_FILE, on
the ISO, through the logo and Start to the settled list, where it dumps the
rendered frame (--dump-frame). The frame must be 640 x 480: each game pixel
a 2 x 2 block, which is the HD picture's where the game's pixel (the title
picture with the image nodes blended over it by title_ref.py's model, black
in the bands above and below) equals the title picture (black in the bands),
and the game's pixel elsewhere.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

from headless_run import display_run_setup, numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import title  # noqa: E402
import title_ref as ref  # noqa: E402
import title_screen_test as flow  # noqa: E402

# The HD picture is twice the game's 320 x 240, so it is shown at its own
# size (its linear scaling then keeps every pixel) and each game pixel is a
# 2 x 2 block.
SCALE = 2


def write_png(path, rgb):
    """An 8-bit RGB PNG of the array `rgb` (height x width x 3)."""
    h, w, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                 chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def hd_picture():
    """Stripes and a checker in colours the game's gradient does not reach
    next to them: a frame showing the game's picture cannot pass for it."""
    y, x = np.mgrid[0:240 * SCALE, 0:320 * SCALE]
    rgb = np.zeros((240 * SCALE, 320 * SCALE, 3), dtype=np.uint8)
    rgb[..., 0] = np.where((x // 16 + y // 16) % 2, 230, 20)
    rgb[..., 1] = (x * 255 // (320 * SCALE - 1)).astype(np.uint8)
    rgb[..., 2] = np.where((y // 8) % 2, 200, 40)
    return rgb


def expected(game, reference, hd):
    """The composed frame: the HD picture, with every game pixel that
    differs from the reference as a SCALE x SCALE block."""
    game = game.reshape(240, 320, 3)
    reference = reference.reshape(240, 320, 3)
    differs = (game != reference).any(axis=2)
    blocks = np.repeat(np.repeat(game, SCALE, axis=0), SCALE, axis=1)
    mask = np.repeat(np.repeat(differs, SCALE, axis=0), SCALE, axis=1)
    return np.where(mask[..., None], blocks, hd), mask


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    data = ref.TitleData(title.title_block())
    pack = os.path.join(work, "hd")
    os.makedirs(pack)
    hd = hd_picture()
    write_png(os.path.join(pack, "title.png"), hd)
    # Start, and a stop on the settled list where the confirm would come.
    plan, confirm = flow.plan_choice(data, ".iso", ref.NEW_GAME)
    settled = plan.vblank(confirm - 1)
    env = {"DISPLAY": display, "VN_HD_BACKGROUNDS": pack}
    run = flow.Run(program, base + ".iso", work, "hd", plan.pads, [settled], dump_at=[settled],
                   mode="--headless-gpu", extra_env=env)
    failures, model = flow.check_trace(run, plan, data, until=settled)
    nodes = flow.shown_nodes(model, settled) if model is not None else None
    if nodes is None:
        raise SystemExit("\n".join(failures or ["no title frame was shown by the dump at vblank %d" % settled]))
    game = ref.title_picture(np, data, nodes)
    reference = np.zeros_like(game)
    reference[ref.PICTURE_TOP:ref.PICTURE_TOP + ref.PICTURE_H] = data.picture(np)
    want, drawn = expected(game, reference, hd)
    frame = run.frames[settled]
    if frame.shape != (240 * SCALE, 320 * SCALE * 3):
        failures.append("the rendered frame is %dx%d, not the HD picture's %dx%d" % (
            frame.shape[1] // 3, frame.shape[0], 320 * SCALE, 240 * SCALE))
    else:
        frame = frame.reshape(240 * SCALE, 320 * SCALE, 3)
        off = (frame != want).any(axis=2)
        if off.any():
            ys, xs = np.nonzero(off)
            failures.append("%d of %d pixels differ from the HD picture with the game's nodes over it; first at "
                            "(%d, %d): %r, expected %r" % (off.sum(), off.size, xs[0], ys[0],
                                                           frame[ys[0], xs[0]].tolist(),
                                                           want[ys[0], xs[0]].tolist()))
        if not drawn.any():
            failures.append("no game pixel differs from the title picture: the nodes were not drawn")
    if failures:
        raise SystemExit("\n".join(failures))
    print("the title shows the HD picture (%d game pixels over it)" % (drawn.sum() // SCALE // SCALE))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
