#!/usr/bin/env python3
"""Differential test of the window primitives.

Random cases of every operation (rectangle outlines, point-list outlines with
up to 13 points, outlines over given vertices, frames, fills, whole windows
and gauges, with random places, sizes, widths, modes, colours, vertical-blank
counts, gauge counts and room left in the arena) go through the game's code
(the window_run program) and the independent model in window_ref.py; the
cursor, the colours, the vertex list, the bytes taken and every linked packet
(offset, count, words, link order) must be identical.

Usage: window_diff.py --runner PATH [--cases N] [--seed S]
"""

import argparse
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_ref  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)

OPS = ["rect", "poly", "wipe", "frame", "fill", "whole", "gauge"]


def pick(rng, common, rare, share=0.2):
    return rng.choice(rare) if rng.random() < share else rng.choice(common)


def coord(rng):
    return pick(rng, [rng.randint(-40, 360)], [rng.randint(-40000, 40000), 32767, -32768, 32766])


def size(rng):
    return pick(rng, [rng.randint(0, 300)], [rng.randint(-40, 4), rng.randint(-70000, 70000), 4, 3])


def mode(rng):
    return pick(rng, [0, 1], [-1, 2, 3, rng.randint(-5, 9)], 0.1)


def colour(rng):
    return pick(rng, [rng.getrandbits(24)], [rng.getrandbits(32), 0, 0xFFFFFF, 0x0000FF])


def edge_list(rng):
    out = []
    for _ in range(2):
        for _ in range(rng.randint(0, 6)):
            a = pick(rng, [rng.randint(0, 11)], [rng.randint(12, 0x7F)], 0.1)
            b = pick(rng, [rng.randint(0, 11), rng.randint(0, 11) | 0x80], [rng.randint(12, 0xFF)], 0.1)
            out += [a, b]
        out.append(rng.randint(0x80, 0xFF))
    return out


def point_list(rng):
    pts = []
    for _ in range(rng.randint(0, 13)):
        pts += [rng.randint(0, 0xFE), rng.randint(0, 0xFF)]
    return pts + [0xFF] + edge_list(rng)


def left(rng):
    return pick(rng, [16384, rng.randint(300, 16384)], [rng.randint(-20, 720), 0, 16385, 20000], 0.4)


def int32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def make_case(rng, op):
    state = dict(left=left(rng), skew=0, cx=coord(rng), cy=coord(rng), window=colour(rng), prim=colour(rng),
                 shaded=colour(rng), dimmed=pick(rng, [0, 1], [rng.randint(-3, 3)]),
                 blanks=pick(rng, [rng.randint(0, 200)], [rng.getrandbits(32) - (1 << 31)]),
                 base=pick(rng, [0, rng.getrandbits(24)], [rng.getrandbits(32) - (1 << 31)]),
                 saved=colour(rng), battle=rng.randint(0, 1))
    if op == "rect":
        args = [size(rng), size(rng), mode(rng)]
        text = "%d %d %d" % tuple(args)
    elif op == "poly":
        data = point_list(rng)
        args = [data]
        text = bytes(data).hex()
    elif op == "wipe":
        verts = [(coord(rng), coord(rng)) for _ in range(12)]
        edges = edge_list(rng)
        args = [mode(rng), verts, edges]
        text = "%d %s %s" % (args[0], ";".join("%d,%d" % v for v in verts), bytes(edges).hex())
    elif op == "frame":
        data = point_list(rng) if rng.random() < 0.4 else None
        args = [size(rng), size(rng), pick(rng, [0, 1], [rng.randint(-3, 3)]), data]
        text = "%d %d %d %s" % (args[0], args[1], args[2], bytes(data).hex() if data else "-")
    elif op == "fill":
        args = [size(rng), size(rng), pick(rng, [0, 1], [rng.randint(-3, 3)])]
        text = "%d %d %d" % tuple(args)
    elif op == "whole":
        args = [size(rng), size(rng), mode(rng), pick(rng, [0, 1], [rng.randint(-3, 3)])]
        text = "%d %d %d %d" % tuple(args)
    else:
        mx = pick(rng, [rng.randint(1, 9999)], [0, -rng.randint(1, 99), 0x7FFFFFFF, rng.randint(1, 3)])
        value = pick(rng, [rng.randint(0, max(mx, 1))], [-rng.randint(1, 99), mx + rng.randint(1, 99),
                                                          0x7FFFFFFF, -0x80000000])
        args = [int32(value), mx]
        text = "%d %d" % tuple(args)
        state["skew"] = pick(rng, [0], [rng.randint(1, 7)], 0.15)
        state["left"] = pick(rng, [state["left"]], [rng.randint(140, 170)], 0.3)
    line = "%d %d %d %d %d %d %d %d %d %d %d %d %s %s" % (
        state["left"], state["skew"], state["cx"], state["cy"], state["window"], state["prim"], state["shaded"],
        state["dimmed"], state["blanks"], state["base"], state["saved"], state["battle"], op, text)
    return state, args, line


def expected(state, op, args):
    st = window_ref.State(**state)
    return window_ref.run(st, op, args)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runner", required=True, help="path of the window_run program")
    ap.add_argument("--cases", type=int, default=100000, help="random cases per operation")
    ap.add_argument("--seed", type=int, default=20261216)
    ap.add_argument("--max-report", type=int, default=5)
    opts = ap.parse_args()
    # --cases is the full count; the test build runs a hundredth of it.
    cases = long_runs.cases(max(1, opts.cases // 100), opts.cases)
    if not os.access(opts.runner, os.X_OK):
        print("window_diff: the runner %s is not an executable program" % opts.runner, file=sys.stderr)
        return 2
    rng = random.Random(opts.seed)
    work = []
    for op in OPS:
        for _ in range(cases):
            work.append((op,) + make_case(rng, op))
    lines = "".join(w[3] + "\n" for w in work)
    run = subprocess.run([opts.runner], input=lines, capture_output=True, text=True, check=False)
    if run.returncode != 0:
        print("window_diff: the runner failed with status %d:\n%s" % (run.returncode, run.stderr), file=sys.stderr)
        return 1
    got = run.stdout.splitlines()
    if len(got) != len(work):
        print("window_diff: %d cases sent, %d lines came back" % (len(work), len(got)), file=sys.stderr)
        return 1
    bad = {}
    for (op, state, args, line), out in zip(work, got):
        want = expected(state, op, args)
        if out != want:
            bad.setdefault(op, []).append((line, want, out))
    for op in OPS:
        n = len(bad.get(op, []))
        print("%-6s %d cases, %d differ" % (op, cases, n))
        for line, want, out in bad.get(op, [])[:opts.max_report]:
            print("  case:  %s\n  model: %s\n  game:  %s" % (line, want, out))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
