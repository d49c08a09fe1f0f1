#!/usr/bin/python3
"""Differential test of the GPU renderer against the software rasterizer.

Generates seeded random command streams with the generator of raster_diff.py,
leaving out what the GPU renderer does not emulate (the mask-bit settings,
horizontal grids other than 1:1, the reset record, whose state reset the GPU
backend does not share, drawing offsets outside 0..1023 x 0..511, which the
GPU renderer keeps modulo 1024 and 512, and inverted drawing areas, for which
it keeps its last scissor), runs each stream through swraster_run and through
gpuraster_run (drawn per record, and batched), and compares the final video
memories bit for bit, mask bit included. On a mismatch it finds the first
record after which the two differ by running prefixes of the stream, and
prints it with the differing pixels.

Exit status 0 when every stream gives identical video memory.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raster_diff  # noqa: E402
import ref_raster as ref  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)


def sign_extend11(v):
    v &= 0x7FF
    return v - 0x800 if v & 0x400 else v


class GpuGenerator(raster_diff.Generator):
    """The stream generator without mask settings, other grids or resets.

    The GPU renderer keeps the drawing offset modulo 1024 and 512 where the
    software rasterizer reads it as 11-bit two's complement, so offsets are
    given as the values both agree on (x 0..1023, y 0..511). It also keeps
    its scissor when the drawing area is inverted (the software rasterizer
    then draws nothing), so the area's end is never above or left of its
    start."""

    def emit(self, op, args):
        if op == 8:
            args = [0, 0]
        elif op == 7:
            args = [1, 1]
        elif op == 6:
            args = [sign_extend11(args[0]) % 1024, sign_extend11(args[1]) % 512]
        elif op == 5:
            x0, y0 = self.rast.area_start_xy
            args = [max(args[0], x0), max(args[1], y0)]
        elif op == 0:
            return
        super().emit(op, args)


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def vram(path):
    with open(path, "rb") as f:
        return raster_diff.vram_of(f.read())


def first_difference(sw, gpu, stream, records, workdir, mode):
    """Bisects for the first record whose prefix gives different memory."""
    lo, hi = 0, len(records)  # prefix lo agrees, prefix hi differs
    a, b = os.path.join(workdir, "sw.bin"), os.path.join(workdir, "gpu.bin")
    while hi - lo > 1:
        mid = (lo + hi) // 2
        run([sw, stream, a, "--limit", str(mid)])
        run([gpu, stream, b, "--limit", str(mid)] + mode)
        if np.array_equal(vram(a), vram(b)):
            lo = mid
        else:
            hi = mid
    run([sw, stream, a, "--limit", str(hi)])
    run([gpu, stream, b, "--limit", str(hi)] + mode)
    return hi - 1, vram(a), vram(b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sw-runner", required=True)
    ap.add_argument("--gpu-runner", required=True)
    ap.add_argument("--primitives", type=int, default=2000)
    ap.add_argument("--per-stream", type=int, default=400)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="directory to keep a failing stream in")
    ap.add_argument("--display-file", help="file holding the X display to draw on (else DISPLAY)")
    args = ap.parse_args()
    # --primitives is the full count; the test build runs a quarter of it.
    args.primitives = long_runs.cases(max(1, args.primitives // 4), args.primitives)
    if args.display_file:
        try:
            with open(args.display_file) as f:
                os.environ["DISPLAY"] = f.read().strip()
        except OSError as e:
            print("gpu_diff: no X display: %s" % e)
            return 1
    if not os.environ.get("DISPLAY"):
        print("gpu_diff: no X display (set DISPLAY or pass --display-file)")
        return 1
    for runner in (args.sw_runner, args.gpu_runner):
        if not os.access(runner, os.X_OK):
            print("gpu_diff: runner %r not found" % runner)
            return 1

    rng = random.Random(args.seed)
    n_streams = max(1, (args.primitives + args.per_stream - 1) // args.per_stream)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="gpu_diff") as workdir:
        for idx in range(n_streams):
            count = min(args.per_stream, args.primitives - idx * args.per_stream)
            gen = GpuGenerator(random.Random(rng.getrandbits(64)), ref.Raster())
            records = gen.stream(count)
            stream = os.path.join(workdir, "stream%d.bin" % idx)
            with open(stream, "wb") as f:
                f.write(ref.encode_stream(records))
            sw_out = os.path.join(workdir, "sw%d.bin" % idx)
            done = run([args.sw_runner, stream, sw_out])
            if done.returncode != 0:
                print("stream %d: swraster_run failed (%d): %s" % (idx, done.returncode, done.stderr))
                failures += 1
                continue
            want = vram(sw_out)
            for mode in ([], ["--batched"]):
                gpu_out = os.path.join(workdir, "gpu%d.bin" % idx)
                done = run([args.gpu_runner, stream, gpu_out] + mode)
                label = "batched" if mode else "per record"
                if done.returncode != 0:
                    print("stream %d (%s): gpuraster_run failed (%d): %s" % (idx, label, done.returncode,
                                                                            done.stderr))
                    failures += 1
                    continue
                got = vram(gpu_out)
                if np.array_equal(got, want):
                    continue
                failures += 1
                print("stream %d (%s, seed %d): video memory differs (%d pixels)" % (
                    idx, label, args.seed, int(np.count_nonzero(got != want))))
                first, a, b = first_difference(args.sw_runner, args.gpu_runner, stream, records, workdir, mode)
                print("  first differing record %d of %d: %s" % (
                    first, len(records), raster_diff.describe_record(*records[first])))
                ys, xs = np.nonzero(a != b)
                for x, y in list(zip(xs, ys))[:30]:
                    print("    (%d, %d) software 0x%04X gpu 0x%04X" % (x, y, a[y, x], b[y, x]))
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    keep = os.path.join(args.keep, "stream%d.bin" % idx)
                    with open(stream, "rb") as src, open(keep, "wb") as dst:
                        dst.write(src.read())
                    print("  stream kept in %s" % keep)
    print("gpu_diff: %d streams, %d failing runs" % (n_streams, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
