#!/usr/bin/env python3
"""Differential test of menu cursor and page stepping, linked lists and the
input pipeline.

Random layouts (menu_model.random_layout) run through the real menu frame
(the menu_run program) and through the independent model in menu_model.py;
the per-frame traces (current node, every list's cursor, scroll, scroll
animation, mark, rows and bar, the frame's result, repeat step, callback calls
and cues) must be identical. Both sides report one CRC-32 per layout; on the
first layout whose digests differ both run it again with full traces and the
first differing frame is printed with the layout.

Usage: menu_diff.py --runner PATH [--layouts N] [--frames F] [--seed S]
                    [--jobs J] [--keep FILE]
"""

import argparse
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

# No byte-code cache in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import menu_model  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)


def make_layouts(count, seed, frames):
    out = []
    for i in range(count):
        rng = random.Random(seed * 1000003 + i)
        out.append(menu_model.random_layout(rng, "L%d" % i, frames))
    return out


def _model_chunk(args):
    text, frames = args
    result = []
    for layout in menu_model.parse_layouts(text):
        result.append((layout["name"], "%08x" % menu_model.digest(menu_model.run_layout(layout, frames))))
    return result


def first_difference(runner, layout, frames):
    text = menu_model.format_layout(layout)
    done = subprocess.run([runner, "--full", "--frames", str(frames)], input=text, capture_output=True,
                          text=True, check=False)
    real = [line for line in done.stdout.splitlines() if not line.startswith("layout ")]
    model = menu_model.run_layout(layout, frames)
    print("layout that differs:\n" + text)
    if done.returncode != 0:
        print("runner failed (%d): %s" % (done.returncode, done.stderr[-4000:]))
    for f in range(max(len(real), len(model))):
        a = real[f] if f < len(real) else "<none>"
        b = model[f] if f < len(model) else "<none>"
        if a != b:
            print("first differing frame %d" % f)
            if f > 0:
                print("  both  : %s" % model[f - 1])
            print("  runner: %s" % a)
            print("  model : %s" % b)
            return
    print("full traces agree; the digests differ")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--layouts", type=int, default=10000)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="also write the layouts to this file")
    args = parser.parse_args()
    # --layouts is the full count; the test build runs a tenth of it.
    args.layouts = long_runs.cases(1000, args.layouts)

    start = time.time()
    layouts = make_layouts(args.layouts, args.seed, args.frames)
    texts = [menu_model.format_layout(layout) for layout in layouts]
    if args.keep:
        with open(args.keep, "w") as f:
            f.writelines(texts)

    # The runner is split like the model: on a two-core machine the four
    # processes share the cores evenly instead of one runner being the tail.
    parts = max(1, args.jobs)
    size = (len(texts) + parts - 1) // parts
    paths = []
    runners = []
    try:
        for k in range(parts):
            with tempfile.NamedTemporaryFile("w", suffix=".layouts", delete=False) as f:
                f.writelines(texts[k * size:(k + 1) * size])
                paths.append(f.name)
            runners.append(subprocess.Popen([args.runner, "--layouts", f.name, "--frames", str(args.frames)],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        # Read the runners' output on threads so that neither blocks on a
        # full pipe while the model works.
        outputs = [None] * parts

        def collect(k):
            outputs[k] = runners[k].communicate()

        threads = [threading.Thread(target=collect, args=(k,)) for k in range(parts)]
        for t in threads:
            t.start()
        chunk = 50
        work = [("".join(texts[i:i + chunk]), args.frames) for i in range(0, len(texts), chunk)]
        with multiprocessing.Pool(args.jobs) as pool:
            model = [d for part in pool.map(_model_chunk, work) for d in part]
        for t in threads:
            t.join()
    finally:
        for path in paths:
            os.unlink(path)
    out = ""
    for runner, (part_out, err) in zip(runners, outputs):
        if runner.returncode != 0:
            print("runner failed (%d):\n%s" % (runner.returncode, err[-4000:]))
            return 1
        out += part_out
    real = [tuple(line.split()) for line in out.splitlines()]
    if len(real) != len(model):
        print("runner gave %d digests for %d layouts" % (len(real), len(model)))
        return 1
    bad = [i for i, (a, b) in enumerate(zip(real, model)) if a != b]
    elapsed = time.time() - start
    if bad:
        print("%d of %d layouts differ (%.1f s)" % (len(bad), len(layouts), elapsed))
        first_difference(args.runner, layouts[bad[0]], args.frames)
        return 1
    print("%d layouts x %d frames agree (%.1f s)" % (len(layouts), args.frames, elapsed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
