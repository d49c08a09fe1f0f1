#!/usr/bin/env python3
"""Differential test of the room background's layers.

Random rooms (views, layers of tiles, some sharing their tile data, animation
controllers) are written as loaded geometry blocks and run through the game's
background code by the runner (layer_run) with random layer and controller
commands, camera moves, dimming, darkening and frames, widescreen on and off;
the reference model in layer_ref.py takes the same room and commands. Every
line the runner prints (each frame's camera flags, layers, controllers and
ordering table) must equal the model's.

Usage: layer_diff.py --runner PATH [--rooms N] [--seed S] [--keep FILE]
The number of rooms defaults to what VN_LONG_RUNS asks for (tests/long_runs.py).
"""

import argparse
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layer_ref  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)

QUICK_ROOMS, FULL_ROOMS = 600, 100000
FRAMES = 40

# ---- random rooms ---------------------------------------------------------


def pick(rng, *choices):
    """One of the choices; a callable choice is called."""
    c = rng.choice(choices)
    return c() if callable(c) else c


def coordinate(rng):
    small = lambda: rng.randint(-50, 50)
    return pick(rng, small, small, small, small, lambda: rng.randint(-400, 400), lambda: rng.randint(-32768, 32767))


def random_room(rng):
    views = []
    for _ in range(rng.randint(1, 3)):
        min_x, min_y = rng.randint(-200, 200), rng.randint(-200, 200)
        views.append({"bounds": (min_x, min_x + rng.randint(-20, 400), min_y, min_y + rng.randint(-20, 300)),
                      "size": (rng.randint(0, 1000), rng.randint(0, 600))})
    layers = []
    for i in range(rng.randint(1, 6)):
        flags = 0
        if rng.random() < 0.85:
            flags |= layer_ref.VISIBLE
        if rng.random() < 0.35:
            flags |= layer_ref.WRAPS
        if rng.random() < 0.25:
            flags |= layer_ref.PARALLAX
        if rng.random() < 0.1:
            flags |= rng.randint(0, 255)
        depth = pick(rng, lambda: rng.randint(0, 64), lambda: rng.randint(0, 4095), 0, 0)
        head = flags | depth << 8 | pick(rng, 0, 0, lambda: rng.randint(0, 4095)) << 20
        modulus = lambda: pick(rng, 0, 16, 64, 200, 320, 333, 334, 335, 336, 400, 500, 558, 559, 560, 600, 1024,
                               lambda: rng.randint(1, 2000), 65535)
        speed = lambda: pick(rng, *[lambda: rng.randint(-600, 600)] * 4, lambda: rng.randint(-32768, 32767))
        layer_mod = (modulus(), modulus())
        share = None
        if layers and rng.random() < 0.2:
            share = rng.randrange(len(layers))
        if share is not None:
            source = layers[share]
            tiles = source["tiles"][:rng.randint(0, len(source["tiles"]))]
        else:
            tiles = []
            # A wrapping layer's tiles spread over its period.
            span_x = layer_mod[0] if flags & layer_ref.WRAPS and 0 < layer_mod[0] <= 1024 else 341
            span_y = layer_mod[1] if flags & layer_ref.WRAPS and 0 < layer_mod[1] <= 1024 else 241
            for _ in range(rng.randint(0, 24)):
                x = pick(rng, lambda: rng.randrange(span_x), lambda: 16 * rng.randrange(span_x // 16 + 1),
                         lambda: rng.randint(0, 1023))
                y = pick(rng, lambda: rng.randrange(span_y), lambda: 16 * rng.randrange(span_y // 16 + 1),
                         lambda: rng.randint(0, 1023))
                d = pick(rng, lambda: rng.randint(0, 64), lambda: rng.randint(0, 4095))
                tiles.append((min(x, 1023) << 22 | min(y, 1023) << 12 | d, rng.getrandbits(32), rng.getrandbits(32)))
        layers.append({
            "head": head, "mod": layer_mod, "base": (coordinate(rng), coordinate(rng)),
            "scr": (coordinate(rng), coordinate(rng)),
            "bounds": tuple(rng.randint(-32768, 32767) for _ in range(4)),
            "speed": (speed(), speed()),
            "frac": (pick(rng, lambda: rng.randint(0, 255), lambda: rng.randint(-32768, 32767)),
                     pick(rng, lambda: rng.randint(0, 255), lambda: rng.randint(-32768, 32767))),
            "group": pick(rng, 0, 0, lambda: rng.randrange(len(views)), lambda: rng.randint(0, 3)),
            "tiles": tiles, "share": share,
        })
    controllers = []
    for _ in range(rng.randint(0, 4)):
        count = pick(rng, lambda: rng.randint(1, 5), 0, lambda: rng.randint(1, 3))
        slots = [(rng.randrange(len(layers)), pick(rng, lambda: rng.randint(0, 4), lambda: rng.randint(-2, 4)))
                 for _ in range(max(count, 1))]
        group = pick(rng, 0, 0, lambda: rng.randrange(len(views)), lambda: rng.randint(0, 3))
        controllers.append({
            "head": count << 8 | rng.randint(0, 255), "position": group | rng.getrandbits(24) << 8,
            "step": rng.randint(-32768, 32767), "elapsed": rng.randint(0, 65535), "slots": slots,
        })
    # Mostly an origin that puts the layers on screen from the first view's
    # starting point, and base depths inside the table.
    start = [layer_ref.tdiv(views[0]["bounds"][0] + views[0]["bounds"][1], 2),
             layer_ref.tdiv(views[0]["bounds"][2] + views[0]["bounds"][3], 2)]
    header = {
        "field26": pick(rng, lambda: rng.randint(0, 200), lambda: rng.randint(0, 200), lambda: rng.randint(0, 200),
                        lambda: rng.randint(3900, 4100), lambda: rng.randint(0, 65535)),
        "depth_offset": pick(rng, 0, 0, 0, lambda: rng.randint(0, 65535)),
        "clip_offset": pick(rng, (0, 0), (0, 0), lambda: (rng.randint(0, 65535), rng.randint(0, 65535))),
        "disp_src": (pick(rng, *[lambda: start[0] - 160 + rng.randint(-60, 60)] * 4, lambda: rng.randint(-300, 300),
                          lambda: rng.randint(-32768, 32767)),
                     pick(rng, *[lambda: start[1] - 112 + rng.randint(-40, 40)] * 4, lambda: rng.randint(-300, 300),
                          lambda: rng.randint(-32768, 32767))),
        "clip": pick(rng, (-32768, 32767, -32768, 32767), lambda: tuple(rng.randint(-1000, 1000) for _ in range(4))),
        "start": start,
    }
    return {"views": views, "layers": layers, "controllers": controllers, "header": header}


def encode(room):
    """The room as the loaded geometry block: header, view table,
    controllers and their slots, tile data, then the native layer entries."""
    views, layers, ctrls, h = room["views"], room["layers"], room["controllers"], room["header"]
    at = 64
    views_at = at
    at += 52 * len(views)
    at = (at + 3) & ~3
    ctrl_at = at
    at += 16 * len(ctrls)
    slots_at = []
    for c in ctrls:
        slots_at.append(at)
        at += 2 * len(c["slots"])
    at = (at + 3) & ~3
    data_at = []
    for layer in layers:
        if layer["share"] is None:
            n = len(layer["tiles"])
            data_at.append((at, at + 4 * n))
            at += 12 * n
        else:
            data_at.append(data_at[layer["share"]])
    entries_at = (at + 7) & ~7
    total = entries_at + 64 * len(layers)
    b = bytearray(total)
    pad08 = struct.pack("<HHI", 0, len(views), 0)
    struct.pack_into("<IHH8siiIiIHHHHHHhhhhhh", b, 0, total, len(ctrls), len(layers), pad08, ctrl_at, entries_at, 0,
                     views_at, 0, h["depth_offset"], h["field26"], h["clip_offset"][0], h["clip_offset"][1],
                     h["disp_src"][0] & 0xFFFF, h["disp_src"][1] & 0xFFFF, *h["clip"], 0, 0)
    for i, v in enumerate(views):
        struct.pack_into("<H9H3i8xHH4h", b, views_at + 52 * i, 300, 4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 0, 0, 0,
                         *v["size"], *v["bounds"])
    for i, c in enumerate(ctrls):
        struct.pack_into("<IIhHi", b, ctrl_at + 16 * i, c["head"], c["position"], c["step"], c["elapsed"],
                         slots_at[i] - (ctrl_at + 16 * i))
        for s, (entry, duration) in enumerate(c["slots"]):
            struct.pack_into("<Bb", b, slots_at[i] + 2 * s, entry, duration)
    for i, layer in enumerate(layers):
        pos, tex = data_at[i]
        if layer["share"] is None:
            for t, (word, tex0, tex1) in enumerate(layer["tiles"]):
                struct.pack_into("<I", b, pos + 4 * t, word)
                struct.pack_into("<II", b, tex + 8 * t, tex0, tex1)
        e = entries_at + 64 * i
        struct.pack_into("<IHHHHHH4hHHhhhhBBHiiQQ", b, e, layer["head"], layer["mod"][0], layer["mod"][1],
                         layer["base"][0] & 0xFFFF, layer["base"][1] & 0xFFFF, layer["scr"][0] & 0xFFFF,
                         layer["scr"][1] & 0xFFFF, *layer["bounds"], 0, 0, *layer["speed"], *layer["frac"],
                         layer["group"], 0, len(layer["tiles"]), pos - e, tex - e, 0, 0)
    return bytes(b)


def random_commands(rng, room):
    """Commands and frames: (op, args) with op "frame" for a frame."""
    n_layers, n_ctrls, n_views = len(room["layers"]), len(room["controllers"]), len(room["views"])
    layer = lambda: pick(rng, lambda: rng.randrange(n_layers), lambda: rng.randrange(n_layers), -1, n_layers,
                         lambda: rng.randint(-100000, 100000))
    ctrl = lambda: pick(rng, lambda: rng.randrange(max(n_ctrls, 1)), lambda: rng.randrange(max(n_ctrls, 1)), -1,
                        n_ctrls, lambda: rng.randint(-100000, 100000))
    slot = lambda: pick(rng, lambda: rng.randint(0, 5), -1, lambda: rng.randint(-1000, 1000))
    x0, y0 = room["header"]["start"]
    makers = [
        (6, lambda: ("vis", (layer(), rng.randint(0, 1)))),
        (3, lambda: ("scr", (layer(), rng.randint(0, 1), rng.randint(-0x40000, 0x40000),
                             rng.randint(-0x40000, 0x40000)))),
        (3, lambda: ("mir", (layer(), rng.randint(0, 1), rng.randint(0, 0x20000), rng.randint(0, 0x20000)))),
        (2, lambda: ("pos", (layer(), pick(rng, lambda: rng.randint(-60, 60), lambda: coordinate(rng)),
                             pick(rng, lambda: rng.randint(-60, 60), lambda: coordinate(rng))))),
        (2, lambda: ("xf", (rng.randrange(n_layers), rng.randint(-100, 100), rng.randint(-100, 100),
                            pick(rng, lambda: rng.randint(0, 64), lambda: rng.randint(0, 4095))))),
        (1, lambda: ("clip", (x0 - 160 + rng.randint(-60, 60), y0 - 112 + rng.randint(-40, 40),
                              pick(rng, lambda: rng.randint(-100, 300), lambda: rng.randint(-100, 5000))))),
        (3, lambda: ("lim", (ctrl(), slot()))),
        (4, lambda: ("flag", (ctrl(), pick(rng, 0, 1, 1, 1)))),
        (3, lambda: ("step", (ctrl(), pick(rng, lambda: rng.randint(-0x30000, 0x30000),
                                            lambda: rng.randint(-2**31, 2**31 - 1))))),
        (1, lambda: ("fill", (ctrl(), pick(rng, lambda: rng.randint(-3, 5), lambda: rng.randint(-500, 500))))),
        (2, lambda: ("sval", (ctrl(), slot(), rng.randint(-3, 5)))),
        (2, lambda: ("setf", (ctrl(), rng.randint(0, 255)))),
        (1, lambda: ("clrf", (ctrl(), rng.randint(0, 255)))),
        (3, lambda: ("play", (ctrl(), slot(), slot()))),
        (2, lambda: ("get", (ctrl(),))),
        (1, lambda: ("dim", ())),
        (1, lambda: ("fade", (pick(rng, lambda: rng.randint(-2, 6), lambda: rng.randint(0, 400)),))),
        (5, lambda: ("cam", (x0 + rng.randint(-60, 60), y0 + rng.randint(-40, 40)))),
        (1, lambda: ("cam", (x0 + rng.randint(-300, 300), y0 + rng.randint(-200, 200)))),
        (1, lambda: ("cam", (rng.randint(-32768, 32767), rng.randint(-32768, 32767)))),
        (1, lambda: ("view", (rng.randint(-1, n_views),))),
        (1, lambda: ("tint", (rng.randint(-128, 127),))),
        (1, lambda: ("modes", (pick(rng, 0, 0, 0, 0x2, 0x4, 0x100),))),
        (1, lambda: ("gs", (pick(rng, 0, 0, 0x400000, 0x800000, 0xC00000),))),
    ]
    weights = [w for w, _ in makers]
    # Most controllers start playing with the room, some keep animating or
    # wrap around.
    out = []
    for c in range(n_ctrls):
        if rng.random() < 0.7:
            out.append(("flag", (c, 1)))
        if rng.random() < 0.5:
            out.append(("setf", (c, rng.choice((0x10, 0x20, 0x30)))))
    for _ in range(FRAMES):
        for _ in range(pick(rng, 0, 0, 1, 1, 2, 3)):
            out.append(rng.choices(makers, weights)[0][1]())
        out.append(("frame", ()))
    return out


# ---- the model's side -------------------------------------------------------


def expected(room, wide, commands):
    m = layer_ref.Model(room, wide)
    m.out.append("wide %d" % wide)
    m.start()
    for op, args in commands:
        if op == "frame":
            m.frame()
        else:
            m.command(op, args)
    return m.out


def script(room, wide, commands):
    # The field mode and game state flags outlive a room in the runner.
    lines = ["wide %d" % wide, "modes 0", "gs 0", "room " + encode(room).hex(), "start"]
    for op, args in commands:
        lines.append(" ".join([op] + [str(a) for a in args]))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--runner", required=True)
    ap.add_argument("--rooms", type=int, default=0)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--keep", help="write the runner's input here")
    args = ap.parse_args()
    rooms = args.rooms or long_runs.cases(QUICK_ROOMS, FULL_ROOMS)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    rng = random.Random(seed)
    print("layer differential: %d rooms, seed %d" % (rooms, seed), flush=True)

    cases = []
    lines = []
    for i in range(rooms):
        room = random_room(rng)
        wide = i & 1
        commands = random_commands(rng, room)
        cases.append((room, wide, commands))
        lines.extend(script(room, wide, commands))
    text = "\n".join(lines) + "\n"
    if args.keep:
        with open(args.keep, "w") as fh:
            fh.write(text)
    run = subprocess.run([args.runner], input=text, capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        print("the runner %s ended with status %d" % (args.runner, run.returncode), file=sys.stderr)
        return 1
    got = run.stdout.splitlines()
    at = 0
    for n, (room, wide, commands) in enumerate(cases):
        want = expected(room, wide, commands)
        part = got[at:at + len(want)]
        for k, (w, g) in enumerate(zip(want, part)):
            if w != g:
                frame = sum(1 for line in want[:k] if line.startswith("frame "))
                print("room %d (seed %d, widescreen %d), frame %d, line %d differs:\n  model:  %s\n  runner: %s"
                      % (n, seed, wide, frame, k, w, g), file=sys.stderr)
                for line in want[max(0, k - 8):k]:
                    print("    " + line, file=sys.stderr)
                return 1
        if len(part) < len(want):
            print("room %d (seed %d): the runner stopped after %d of %d lines" % (n, seed, len(part), len(want)),
                  file=sys.stderr)
            return 1
        at += len(want)
    if at != len(got):
        print("the runner printed %d lines more than the model" % (len(got) - at), file=sys.stderr)
        return 1
    tiles = sum(1 for line in got if line.startswith("T "))
    print("layer differential: %d rooms, %d lines, %d linked tiles: all equal" % (rooms, len(got), tiles))
    return 0


if __name__ == "__main__":
    sys.exit(main())
