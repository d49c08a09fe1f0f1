#!/usr/bin/env python3
"""End to end: an HD background pack in room 430, and the pack commands.

  hd_background_test.py PROGRAM WORKDIR DISPLAY_FILE

Builds the demo disc into WORKDIR and, with tools/hdpack.py, a pack folder for
room 430: the room key and the static layer's entry key computed from the
room's description (gamedata.py), that entry's atlas (every cell magenta art
over a reference equal to the tile's texels in video memory, so the renderer
shows the art wherever the game's tile is intact), an "under" file and a
"wide" file with a backdrop and a front layer: one row of cyan tiles across
the whole background and beyond it, in front of the room's tiles.

One run of the program on the CHD image, with the GPU renderer on a hidden
window (--headless-gpu, --widescreen 1, internal resolution 2) on the X
display named in DISPLAY_FILE and VN_HD_BACKGROUNDS naming the folder:
  - standard error names the room key Python computes;
  - at a stop in room 430 the rendered frame shows the magenta art over much
    of the 4:3 middle, and the cyan front row as one band 16 game rows high
    that reaches into both widescreen side bands;
  - the control command "backgrounds 0 FOLDER" brings back the game's tiles:
    at the next stop no magenta or cyan pixel is left.

Then the one-shot commands against the loopback pack server of tests/hd:
"--download-backgrounds" prints its progress lines and the installed message
and exits 0, "--verify-backgrounds" accepts the pack (exit 0), and after a
one-byte change in an installed file rejects it (exit 1).
"""
import json
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
for sub in (("tests", "mkdisc"), ("tools", "mkdisc"), ("tools",)):
    sys.path.insert(0, os.path.join(ROOT, *sub))

from headless_run import numpy_or_system_python  # noqa: E402

np = numpy_or_system_python()

import background_view_test as bv  # noqa: E402
import gamedata  # noqa: E402
import hdpack  # noqa: E402
from headless_run import after_title, display_run_setup, read_ppm, title_command  # noqa: E402

CELL = 68
SCALE = 2
MAGENTA = (255, 0, 255)
CYAN = (0, 255, 255)
FRONT_ROW_Y = 96  # background row of the front layer
STOP = bv.stop_blank(0, 23)
AFTER = STOP + 16  # the control point after "backgrounds" settles, with room to spare


def write_png(path, rgba):
    """An 8-bit RGBA PNG of the array `rgba` (height x width x 4)."""
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].tobytes() for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                 chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


# The renderer takes atlases at most 16 cells wide.
COLUMNS = 16


def solid(cells, colour):
    """An atlas of at least `cells` cells, art and reference alike."""
    rows = (cells + COLUMNS - 1) // COLUMNS
    img = np.zeros((2 * CELL * rows, CELL * COLUMNS, 4), dtype=np.uint8)
    img[..., :3] = colour
    img[..., 3] = 255
    return img


def vram_of(page):
    vram = np.zeros((512, 1024), dtype=np.uint16)
    for x, y, w, h, pixels in page:
        vram[y:y + h, x:x + w] = pixels
    return vram


def expand5(v):
    return (v << 3) | (v >> 2)


def entry_atlas(layer, vram, columns=COLUMNS):
    """Magenta art over references equal to the tiles' own texels."""
    n = len(layer.tiles)
    rows = (n + columns - 1) // columns
    img = np.zeros((2 * CELL * rows, CELL * columns, 4), dtype=np.uint8)
    img[:CELL * rows, :, :3] = MAGENTA
    img[:CELL * rows, :, 3] = 255
    img[CELL * rows:, :, 3] = 255
    for i, t in enumerate(layer.tiles):
        (page_x, page_y), (clut_x, clut_row) = t.page, t.clut
        words = vram[page_y + t.v:page_y + t.v + 16, page_x + t.u // 2:page_x + t.u // 2 + 8]
        indices = np.stack([words & 0xFF, words >> 8], axis=2).reshape(16, 16)
        colours = vram[clut_row, clut_x:clut_x + 256][indices]
        rgb = np.stack([expand5(colours & 31), expand5((colours >> 5) & 31), expand5((colours >> 10) & 31)],
                       axis=2).astype(np.uint8)
        block = np.repeat(np.repeat(rgb, 4, axis=0), 4, axis=1)
        cx, cy = (i % columns) * CELL, CELL * rows + (i // columns) * CELL
        img[cy + 2:cy + 66, cx + 2:cx + 66, :3] = block
    return img


def make_pack(folder, description, vram):
    os.makedirs(folder)
    layers = description.layers
    key = hdpack.room_key(layers)
    static = hdpack.entry_key(key, gamedata.BG_STATIC)
    write_png(os.path.join(folder, "%016x.png" % static), entry_atlas(layers[gamedata.BG_STATIC], vram))
    under_key, wide_key, front_key = 0x11, 0x22, 0x33
    write_png(os.path.join(folder, "%016x.png" % under_key), solid(4, (0, 0, 255)))
    write_png(os.path.join(folder, "%016x.png" % wide_key), solid(4, (0, 255, 0)))
    xs = list(range(-128, 640 + 128, 16))
    write_png(os.path.join(folder, "%016x.png" % front_key), solid(len(xs), CYAN))
    under = hdpack.layout(1, [{"group": 0, "key": under_key, "span": [0, 640, 0, 288],
                               "tiles": [[0, 0], [16, 0], [32, 0], [48, 0]]}])
    wide = hdpack.layout(2, [
        {"group": 0, "key": wide_key, "span": [-128, 768, 0, 288], "kind": 0,
         "tiles": [[-128, 0], [-112, 0], [640, 0], [656, 0]]},
        {"group": 0, "key": front_key, "span": [-128, 768, 0, 288], "kind": 1,
         "tiles": [[x, FRONT_ROW_Y] for x in xs], "depths": [1] * len(xs)},
    ])
    for suffix, data in (("under", under), ("wide", wide)):
        with open(os.path.join(folder, "%016x-%s.bin" % (key, suffix)), "wb") as fh:
            fh.write(data)
    return key


def colour_mask(picture, colour):
    return (picture == np.array(colour, dtype=np.uint8)).all(axis=2)


def run_room(program, disc, work, display, pack):
    """Standard error and the rendered frame at the two stops."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    frame_path = os.path.join(work, "frame.ppm")
    env = dict(os.environ, LUMO_AUDIO_CLOCK="video", VN_CONFIG_HOME=home, DISPLAY=display,
               VN_HD_BACKGROUNDS=pack)
    env.pop("LUMO_HEADLESS", None)
    command = title_command([program, "--headless-gpu", "--widescreen", "1", "--internal-resolution", "2",
                             "--disc", disc, "--dump-frame", frame_path, "--frame-limit", str(AFTER + 2),
                             "--control-at", str(STOP)])
    child = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    frames, states = [], []
    for line in child.stdout:
        if not line.startswith("{"):
            continue
        state = json.loads(line)
        if state.get("event") not in ("control", "frame_limit"):
            continue
        states.append(after_title(state, disc))
        frames.append(read_ppm(frame_path).copy())
        if state["event"] == "control" and len(frames) == 1:
            child.stdin.write("backgrounds 0 %s\n" % pack)
            child.stdin.flush()
        elif state["event"] == "control":
            child.stdin.write("advance 2 0\n")
            child.stdin.flush()
    err = child.stderr.read()
    status = child.wait(timeout=300)
    if status != 0:
        raise SystemExit("%s stopped with %d:\n%s" % (" ".join(command), status, err[-4000:]))
    return err, states, frames


def check_room(err, key, states, frames):
    failures = []
    line = "HD background geometry %016x (%d entries)" % (key, len(gamedata.background_geometry().layers))
    if line not in err:
        failures.append("standard error does not name the room key: %r not in\n%s" % (line, err[-2000:]))
    if len(frames) < 2:
        return failures + ["%d stops, not 2" % len(frames)]
    if states[0]["scene"] != gamedata.room_scene_code(bv.ROOM):
        failures.append("the first stop is in scene %#x, not room %d" % (states[0]["scene"], bv.ROOM))
    shown = frames[0]
    h, w, _ = shown.shape
    middle = h * 4 // 3
    if w < middle + 16:
        return failures + ["the rendered frame is %dx%d, not wider than 4:3" % (w, h)]
    band = (w - middle) // 2
    magenta = colour_mask(shown, MAGENTA)
    share = float(magenta[:, band:band + middle].mean())
    if share < 0.25:
        failures.append("the HD tiles cover only %.0f%% of the 4:3 middle" % (100 * share))
    cyan = colour_mask(shown, CYAN)
    rows = np.nonzero(cyan.any(axis=1))[0]
    if len(rows) == 0:
        failures.append("the front layer is not shown")
    else:
        if rows[-1] - rows[0] + 1 != 16 * SCALE or len(rows) != 16 * SCALE:
            failures.append("the front layer covers rows %d..%d (%d rows), not one band of %d" % (
                rows[0], rows[-1], len(rows), 16 * SCALE))
        for name, cols in (("left", slice(0, band)), ("right", slice(w - band, w))):
            if not cyan[:, cols].any():
                failures.append("the front layer does not reach into the %s side band" % name)
    after = frames[1]
    if colour_mask(after, MAGENTA).any() or colour_mask(after, CYAN).any():
        failures.append("after \"backgrounds 0\" the frame still shows HD art (%d magenta, %d cyan pixels)" % (
            colour_mask(after, MAGENTA).sum(), colour_mask(after, CYAN).sum()))
    return failures


def run_commands(program, work):
    """The one-shot download and verification against the loopback server."""
    failures = []
    home, served = os.path.join(work, "pack-home"), os.path.join(work, "served")
    os.makedirs(served)
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "hd", "hd_server.py"), served],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        origin = "http://127.0.0.1:%d" % int(server.stdout.readline())
        hdpack.case("good", home, served, origin)
        env = dict(os.environ, VN_CONFIG_HOME=home, VN_HD_SERVER=origin)
        env.pop("VN_HD_BACKGROUNDS", None)
        got = subprocess.run([program, "--download-backgrounds"], env=env, capture_output=True, text=True,
                             timeout=300)
        lines = got.stdout.splitlines()
        progress = [l for l in lines if l.startswith("Background pack: ")]
        if got.returncode != 0 or not progress or lines[-1] != "Installed. Choose 2x or higher in Graphics.":
            failures.append("--download-backgrounds: exit %d, output:\n%s%s" % (got.returncode, got.stdout,
                                                                               got.stderr[-2000:]))
        verify = subprocess.run([program, "--verify-backgrounds"], env=env, capture_output=True, text=True,
                                timeout=300)
        if verify.returncode != 0 or verify.stdout.splitlines()[-1:] != ["Installed pack verified."]:
            failures.append("--verify-backgrounds on the fresh pack: exit %d, output:\n%s" % (
                verify.returncode, verify.stdout))
        with open(os.path.join(home, "mods", "upscale", "active.json")) as fh:
            folder = json.load(fh)["directory"]
        path = os.path.join(folder, "title.png")
        with open(path, "rb") as fh:
            data = bytearray(fh.read())
        data[0] ^= 1
        with open(path, "wb") as fh:
            fh.write(data)
        verify = subprocess.run([program, "--verify-backgrounds"], env=env, capture_output=True, text=True,
                                timeout=300)
        if verify.returncode != 1 or verify.stdout.splitlines()[-1:] != ["Verification failed. Download a fresh copy."]:
            failures.append("--verify-backgrounds after a changed byte: exit %d, output:\n%s" % (
                verify.returncode, verify.stdout))
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    return failures


def main(argv):
    program, work, display, base = display_run_setup(argv, __doc__)
    description, _, _, page = bv.read_disc(base)
    pack = os.path.join(work, "pack")
    key = make_pack(pack, description, vram_of(page))
    err, states, frames = run_room(program, base + ".chd", work, display, pack)
    failures = check_room(err, key, states, frames)
    failures += run_commands(program, work)
    if failures:
        raise SystemExit("\n".join(failures))
    print("room %d shows its HD pack (key %016x) and the pack commands work" % (bv.ROOM, key))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
