#!/usr/bin/env python3
"""The title's two blenders against a model of their own, written from how
they are meant to draw: random pictures and node images, intensities 0, 128
and 256 (and random ones), the EX row at every progress from 0 to 84, plain
nodes of every width (whole words a row or not) anywhere on the screen and
the page's last-turn rectangle joined in. The overlay bytes title_blend_run
writes must equal the model's, byte for byte.

Usage: title_blend_model.py --runner PATH [--seed N]"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)

BASE = 16996
OFFSETS = 4
PRESETS = 252680
OVERLAY_BYTES = 81920
PICTURE_W, PICTURE_H, PICTURE_TOP = 320, 204, 20
EX_W, EX_H = 84, 24


def random_image(rng, width, height):
    """width x height RGB bytes, with about one word in six all zero."""
    data = bytearray(rng.getrandbits(8) for _ in range(width * height * 3))
    for w in range(len(data) // 4):
        if rng.random() < 0.17:
            data[w * 4:w * 4 + 4] = b"\0\0\0\0"
    return bytes(data)


def build_title(rng):
    """The title block (offsets, images 0-7, a minimal logo, presets) and the
    images' pixel sizes and bytes by index."""
    sizes = {0: (PICTURE_W, PICTURE_H), 6: (EX_W, EX_H)}
    for kind in (1, 2, 3, 4, 5, 7):
        # Widths of whole words a row and not (odd units too).
        sizes[kind] = (rng.choice([4, 8, 12, 36, 64, 100]) + rng.choice([0, 0, 1, 2, 3]), rng.randint(1, 30))
    block = bytearray(BASE + PRESETS + 9 * 12)
    at = 64
    pixels = {}
    for index in range(8):
        w, h = sizes[index]
        pixels[index] = random_image(rng, w, h)
        struct.pack_into("<i", block, BASE + OFFSETS + index * 4, at)
        header = bytes(16) + struct.pack("<hh", w * 3 // 2 + (1 if w * 3 % 2 else 0), h)
        block[BASE + at:BASE + at + 20] = header
        block[BASE + at + 20:BASE + at + 20 + len(pixels[index])] = pixels[index]
        at += 20 + (len(pixels[index]) + 3) // 4 * 4
    # Logo: an 8-byte header and two empty blocks.
    struct.pack_into("<i", block, BASE + OFFSETS + 8 * 4, at)
    block[BASE + at:BASE + at + 8] = struct.pack("<II", 0x10, 0x08)
    block[BASE + at + 8:BASE + at + 32] = struct.pack("<IhhhhIhhhh", 12, 0, 480, 0, 0, 12, 512, 256, 0, 0)
    assert at + 32 < PRESETS
    return bytes(block), sizes, pixels


def node_width(width):
    """A node's width: the stored 16-bit units x 2 / 3."""
    units = width * 3 // 2 + (1 if width * 3 % 2 else 0)
    return units * 2 // 3


def model(picture, nodes, dirty, sizes, pixels):
    """The overlay rectangle and bytes for one redraw."""
    boxes = []
    for n in nodes:
        if n["blend"] == "r":
            boxes.append((n["x"], n["y"], EX_W, n["height"]))
        else:
            boxes.append((n["x"], n["y"], node_width(sizes[n["kind"]][0]), sizes[n["kind"]][1]))
    if dirty[2] > 0 and dirty[3] > 0:
        boxes.append(dirty)
    # The box keeps to 4-pixel columns, so that rows are whole words.
    x0 = min(b[0] for b in boxes) // 4 * 4
    y0 = min(b[1] for b in boxes)
    x1 = (max(b[0] + b[2] for b in boxes) + 3) // 4 * 4
    y1 = max(b[1] + b[3] for b in boxes)
    bw, bh = x1 - x0, y1 - y0
    assert bw * bh * 3 <= OVERLAY_BYTES and 0 <= x0 and x1 <= 320 and 20 <= y0 and y1 <= 224
    # The box rebuilt from the picture: box-wide rows.
    pic = np.frombuffer(picture, dtype=np.uint8).reshape(PICTURE_H, PICTURE_W * 3)
    out = bytearray(pic[y0 - PICTURE_TOP:y1 - PICTURE_TOP, x0 * 3:x1 * 3].tobytes())

    def lighten(at, intensity, byte):
        faded = intensity * byte // 256
        if faded > out[at]:
            out[at] = faded

    for n in nodes:
        dest = ((n["y"] - y0) * bw + (n["x"] - x0)) * 3
        intensity = n["intensity"]
        src = pixels[n["kind"]]
        if n["blend"] == "p":
            # Each row: width x 3 / 4 words of the picture, a zero word left
            # out, drawn from the start of the node's row on the screen.
            w, h = node_width(sizes[n["kind"]][0]), sizes[n["kind"]][1]
            words = w * 3 // 4
            s = 0
            for r in range(h):
                d = dest + r * bw * 3
                for _ in range(words):
                    word = src[s:s + 4]
                    if word != b"\0\0\0\0":
                        for b in range(4):
                            lighten(d + b, intensity, word[b])
                    s += 4
                    d += 4
        else:
            p = n["progress"]
            stride = bw * 3 // 4 * 4

            def px(row, col):
                return src[(row * EX_W + col) * 3:(row * EX_W + col) * 3 + 3]

            row0 = dest + (60 - p) * stride if p <= 60 else dest
            for i in range(EX_H):
                for c in range(min(p + EX_H - i, EX_W)):
                    for ch, byte in enumerate(px(i, c)):
                        lighten(row0 + i * stride + c * 3 + ch, intensity, byte)
            if p < EX_W:
                a = EX_W - p
                top = dest + p * 3
                for k in range(a):
                    for j in range(min(a - k, EX_H)):
                        for ch, byte in enumerate(px(EX_H - 1 - j, EX_W - 1 - k)):
                            lighten(top + k * stride + j * 3 + ch, intensity, byte)
    return (x0, y0, bw, bh), bytes(out)


def ex_place(p):
    return (140, EX_H) if p > 60 else (p + 80, EX_W - p)


def rolled_cases(rng, sizes):
    """The EX row at every progress and the three intensities, now alone, now
    with a plain node or the last turn widening the box."""
    cases = []
    for intensity in (0, 128, 256):
        for p in range(0, 85):
            y, h = ex_place(p)
            x = rng.randint(0, 320 - EX_W)
            nodes = [{"kind": 6, "blend": "r", "x": x, "y": y, "height": h, "intensity": intensity, "progress": p}]
            dirty = (0, 0, 0, 0)
            extra = rng.random()
            if extra < 0.4:
                # A plain node within the row's lines, before or after it.
                kind = rng.choice([1, 2, 3, 4, 5, 7])
                w, kh = node_width(sizes[kind][0]), sizes[kind][1]
                if kh <= h:
                    nodes.insert(rng.randint(0, 1), {"kind": kind, "blend": "p", "x": rng.randint(0, 320 - w),
                                                     "y": rng.randint(y, y + h - kh), "height": -1,
                                                     "intensity": rng.choice((0, 128, 256)), "progress": 0})
            elif extra < 0.7:
                dx = rng.randint(0, 300)
                dirty = (dx, y, rng.randint(1, 320 - dx), rng.randint(1, h))
            cases.append((nodes, dirty))
    return cases


def plain_cases(rng, sizes, count):
    """Plain nodes (one to five, overlapping) in a band of the screen the
    overlay holds, at the three intensities and random ones."""
    cases = []
    for _ in range(count):
        top = rng.randint(20, 224 - 80)
        nodes = []
        for _ in range(rng.randint(1, 5)):
            kind = rng.choice([1, 2, 3, 4, 5, 7])
            w, h = node_width(sizes[kind][0]), sizes[kind][1]
            intensity = rng.choice((0, 128, 256, rng.randint(0, 256)))
            nodes.append({"kind": kind, "blend": "p", "x": rng.randint(0, 320 - w), "y": rng.randint(top, top + 80 - h),
                          "height": -1, "intensity": intensity, "progress": 0})
        dirty = (0, 0, 0, 0)
        if rng.random() < 0.5:
            dx = rng.randint(0, 310)
            dirty = (dx, rng.randint(top, top + 70), rng.randint(1, 320 - dx), rng.randint(1, 10))
        cases.append((nodes, dirty))
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seed", type=int, default=61)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    failures = 0
    for title_round in range(2):
        block, sizes, pixels = build_title(rng)
        cases = rolled_cases(rng, sizes) + plain_cases(rng, sizes, long_runs.cases(300, 20000))
        with tempfile.NamedTemporaryFile(suffix=".title") as f:
            f.write(block)
            f.flush()
            script = []
            for nodes, dirty in cases:
                script.append("page %d %d %d %d" % dirty)
                for n in nodes:
                    script.append("node %d %s %d %d %d %d %d" % (n["kind"], n["blend"], n["x"], n["y"], n["height"],
                                                                 n["intensity"], n["progress"]))
                script.append("draw")
            run = subprocess.run([args.runner, f.name], input=("\n".join(script) + "\n").encode(),
                                 stdout=subprocess.PIPE, check=False)
        if run.returncode != 0:
            print("title_blend_run ended with %d" % run.returncode, file=sys.stderr)
            return 1
        out = run.stdout
        at = 0
        for number, (nodes, dirty) in enumerate(cases):
            rect, want = model(pixels[0], nodes, dirty, sizes, pixels)
            got_rect = struct.unpack_from("<hhhh", out, at)
            at += 8
            got = out[at:at + got_rect[2] * got_rect[3] * 3]
            at += len(got)
            if tuple(got_rect) != rect or got != want:
                failures += 1
                if failures <= 5:
                    first = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), None)
                    print("round %d case %d: nodes %s, last turn %s: overlay %s, model %s; first byte apart: %s"
                          % (title_round, number, nodes, dirty, got_rect, rect, first), file=sys.stderr)
        if at != len(out):
            print("title_blend_run wrote %d bytes more than the cases" % (len(out) - at), file=sys.stderr)
            return 1
        print("round %d: %d cases" % (title_round, len(cases)))
    if failures:
        print("%d cases where the overlay is not the model's" % failures, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
