#!/usr/bin/python3
"""Differential test of the software rasterizer against the Python reference.

Generates seeded random command streams (random video memory uploaded first,
then thousands of primitives of every kind between random changes of the
drawing state), runs each stream through the C++ rasterizer (swraster_run)
and through ref_raster.py, and compares the two video memories. On a mismatch
it names the first stream record after which the two differ (both sides
checksum their video memory after every record) and prints it with
the drawing state and the differing pixels (x, y, expected, got).

Command stream format (see ref_raster.py and swraster_run.cpp): little-endian
u32 records `op, nargs, args[nargs]`; op 0 reset, 1 push_prim (the packet's
words, available = nargs), 2 texpage_mode, 3 texture_window, 4 area_start,
5 area_end, 6 offset, 7 horizontal_grid, 8 mask, 9 clear_image, 10 load_image
(x, y, w, h, w * h pixels), 12 move_image.

Exit status 0 when every stream gives identical video memory.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ref_raster as ref  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)

POLYLINE_END = ref.POLYLINE_END


# -- stream generation -------------------------------------------------------


class Generator:
    def __init__(self, rng, rast):
        self.rng = rng
        self.rast = rast
        self.records = []
        self.crcs = []  # of the reference's video memory after each record
        self.primitives = 0
        self.dropped = 0

    # Records are applied to the reference as they are made, so the
    # generator can aim at the current drawing area and offset.
    def emit(self, op, args):
        ref.apply(self.rast, op, args)
        self.records.append((op, args))
        self.crcs.append(vram_crc(self.rast.vram))

    def try_prim(self, words):
        try:
            ref.apply(self.rast, 1, words)
        except ref.OrderDependent:
            return False
        self.records.append((1, words))
        self.crcs.append(vram_crc(self.rast.vram))
        self.primitives += 1
        return True

    # -- random values --

    def coord(self, axis):
        """A screen coordinate near the drawing area, sometimes far off."""
        rng = self.rng
        lo = self.rast.area_start_xy[axis]
        hi = self.rast.area_end_xy[axis]
        k = rng.random()
        if k < 0.8:
            a, b = min(lo, hi), max(lo, hi)
            return rng.randint(a - 16, b + 16)
        if k < 0.9:
            return rng.randint(-1100, 2100)
        return rng.choice([-1024, -1023, -1, 0, 1, 1022, 1023, 1024, 2047, -2048])

    def vertex_word(self, sx, sy):
        """The 11-bit vertex word that lands on screen (sx, sy), allowing for
        the offset (and ignoring the grid), with garbage in the unused bits."""
        x = (sx - self.rast.draw_offset[0]) & 0x7FF
        y = (sy - self.rast.draw_offset[1]) & 0x7FF
        word = x | y << 16
        if self.rng.random() < 0.2:
            word |= self.rng.getrandbits(5) << 11 | self.rng.getrandbits(5) << 27
        return word

    def colour(self):
        rng = self.rng
        k = rng.random()
        if k < 0.3:
            c = 0x808080
        elif k < 0.4:
            c = rng.choice([0, 0xFFFFFF, 0x404040, 0xFF00FF])
        else:
            c = rng.getrandbits(24)
        return c | (rng.getrandbits(8) << 24 if rng.random() < 0.3 else 0)

    def shape(self, n):
        """n screen points: a cluster of random size around a point."""
        rng = self.rng
        cx, cy = self.coord(0), self.coord(1)
        size = rng.choice([0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 600, 1100])
        pts = []
        for _ in range(n):
            pts.append((cx + rng.randint(-size, size), cy + rng.randint(-size, size)))
        k = rng.random()
        if k < 0.04 and n >= 3:  # collinear
            dx, dy = rng.randint(-20, 20), rng.randint(-20, 20)
            pts = [(cx + i * dx, cy + i * dy) for i in range(n)]
        elif k < 0.07:  # repeated points
            pts = [pts[0]] * n
        elif k < 0.12 and n == 4:  # an axis-aligned quad, as sprites are drawn
            w, h = rng.randint(0, 64), rng.randint(0, 64)
            pts = [(cx, cy), (cx + w, cy), (cx, cy + h), (cx + w, cy + h)]
        return pts

    def tpage(self):
        rng = self.rng
        t = rng.getrandbits(9)
        if rng.random() < 0.3:
            t |= rng.getrandbits(7) << 9  # bits the rasterizer must ignore
        return t

    def clut(self):
        rng = self.rng
        k = rng.random()
        if k < 0.5:
            return rng.getrandbits(16)
        # Near the right and bottom edges, where 8-bit tables wrap.
        x = rng.choice([0, 63, 62, 48, rng.randint(0, 63)])
        y = rng.choice([0, 511, 480, rng.randint(0, 511)])
        return x | y << 6

    def uv(self):
        rng = self.rng
        if rng.random() < 0.5:
            return rng.getrandbits(8), rng.getrandbits(8)
        return rng.randint(0, 64), rng.randint(0, 64)

    # -- records --

    def polygon(self):
        rng = self.rng
        c = 0x20 | rng.getrandbits(5)
        nv = 4 if c & 0x08 else 3
        textured, gouraud = bool(c & 0x04), bool(c & 0x10)
        pts = self.shape(nv)
        words = [c << 24 | self.colour() & 0xFFFFFF]
        for i, (x, y) in enumerate(pts):
            if gouraud and i > 0:
                words.append(self.colour())
            words.append(self.vertex_word(x, y))
            if textured:
                u, v = self.uv()
                if i == 0:
                    hi = self.clut()
                elif i == 1:
                    hi = self.tpage()
                else:
                    hi = rng.getrandbits(16)
                words.append(u | v << 8 | hi << 16)
        return self.maybe_truncate(words)

    def line(self):
        rng = self.rng
        c = 0x40 | rng.getrandbits(5)
        points = max(((c >> 2) & 3) + 1, 2)
        gouraud = bool(c & 0x10)
        if rng.random() < 0.5:
            pts = self.shape(points)
        else:  # mostly short segments, with steep, flat and diagonal ones
            x, y = self.coord(0), self.coord(1)
            pts = [(x, y)]
            for _ in range(points - 1):
                d = rng.choice([0, 1, 3, 10, 40, 200])
                x += rng.randint(-d, d)
                y += rng.randint(-d, d)
                pts.append((x, y))
        words = [c << 24 | self.colour() & 0xFFFFFF]
        for i, (x, y) in enumerate(pts):
            if gouraud and i > 0:
                words.append(self.colour())
            words.append(self.vertex_word(x, y))
        if c & 0x0C:
            k = rng.random()
            if k < 0.85:
                words.append(POLYLINE_END)
            elif k < 0.95:
                words.append(rng.getrandbits(32))
            else:
                words.append(0x55555554)
        return self.maybe_truncate(words)

    def rectangle(self):
        rng = self.rng
        c = 0x60 | rng.getrandbits(5)
        x, y = self.coord(0), self.coord(1)
        if rng.random() < 0.1:  # hanging over an edge of video memory
            x = rng.choice([-12, -1, 1016, 1020, 1023])
            y = rng.choice([-12, -1, 500, 505, 511, rng.randint(0, 511)])
        words = [c << 24 | self.colour() & 0xFFFFFF, self.vertex_word(x, y)]
        if c & 0x04:
            u, v = self.uv()
            words.append(u | v << 8 | self.clut() << 16)
        if (c >> 3) & 3 == 0:
            k = rng.random()
            if k < 0.6:
                w, h = rng.randint(0, 40), rng.randint(0, 40)
            elif k < 0.8:
                w, h = rng.randint(0, 400), rng.randint(0, 300)
            elif k < 0.9:
                w, h = rng.randint(-5, 2), rng.randint(-5, 2)
            else:
                w, h = rng.randint(-32768, 32767), rng.randint(-32768, 32767)
            words.append((w & 0xFFFF) | (h & 0xFFFF) << 16)
        return self.maybe_truncate(words)

    def maybe_truncate(self, words):
        if len(words) > 1 and self.rng.random() < 0.03:
            return words[:self.rng.randint(1, len(words) - 1)]
        return words

    def rect_args(self, big):
        rng = self.rng
        if rng.random() < 0.15:
            return [rng.randint(-1200, 1200) & 0xFFFF for _ in range(4)]
        w = rng.randint(0, big)
        h = rng.randint(0, big)
        x = rng.randint(-w // 2 - 8, 1023 + 8)
        y = rng.randint(-h // 2 - 8, 511 + 8)
        return [x & 0xFFFF, y & 0xFFFF, w & 0xFFFF, h & 0xFFFF]

    def random_vram(self, style):
        rng = self.rng
        nrng = np.random.default_rng(rng.getrandbits(32))
        pix = nrng.integers(0, 0x8000, size=(512, 1024), dtype=np.uint32)
        if style >= 1:
            pix |= (nrng.random((512, 1024)) < (0.1 if style == 1 else 0.5)).astype(np.uint32) << 15
        pix[nrng.random((512, 1024)) < 0.08] = 0
        self.emit(10, np.concatenate([np.array([0, 0, 1024, 512], dtype=np.uint32),
                                      pix.reshape(-1)]))

    def upload(self):
        rng = self.rng
        x, y = rng.randint(-40, 1030), rng.randint(-40, 520)
        w, h = rng.randint(-2, 48), rng.randint(-2, 48)
        count = max(w, 0) * max(h, 0)
        pix = [rng.getrandbits(16) if rng.random() < 0.9 else 0 for _ in range(count)]
        self.emit(10, [x & 0xFFFF, y & 0xFFFF, w & 0xFFFF, h & 0xFFFF] + pix)

    def state_change(self):
        rng = self.rng
        k = rng.randint(0, 9)
        if k <= 2:
            self.emit(2, [rng.getrandbits(16)])
        elif k == 3:
            if rng.random() < 0.4:
                self.emit(3, [0, 0, 0, 0])
            else:
                self.emit(3, [rng.getrandbits(5) for _ in range(4)])
        elif k == 4:
            if rng.random() < 0.4:
                self.emit(4, [0, 0])
                self.emit(5, [1023, 511])
            else:
                x0, y0 = rng.randint(0, 1023), rng.randint(0, 1023 if rng.random() < 0.1 else 511)
                x1, y1 = rng.randint(0, 1023), rng.randint(0, 511)
                if rng.random() < 0.85:
                    x0, x1 = min(x0, x1), max(x0, x1)
                    y0, y1 = min(y0, y1), max(y0, y1)
                self.emit(4, [x0, y0])
                self.emit(5, [x1, y1])
        elif k == 5:
            if rng.random() < 0.5:
                self.emit(6, [0, 0])
            elif rng.random() < 0.7:
                self.emit(6, [rng.randint(-64, 512) & 0x7FF, rng.randint(-64, 256) & 0x7FF])
            else:
                self.emit(6, [rng.getrandbits(11), rng.getrandbits(11)])
        elif k == 6:
            self.emit(8, [rng.getrandbits(1), rng.getrandbits(1)])
        elif k == 7:
            if rng.random() < 0.08:
                self.emit(7, rng.choice([[0, 320], [320, 0]]))
            elif rng.random() < 0.5:
                self.emit(7, [1, 1])
            else:
                self.emit(7, rng.choice([[320, 426], [4, 3], [3, 4], [256, 256], [640, 320]]))
        elif k == 8:
            self.emit(0, [])
        else:
            self.emit(8, [0, 0])

    def stream(self, n_prims):
        rng = self.rng
        self.random_vram(rng.randint(0, 2))
        for _ in range(rng.randint(0, 4)):
            self.upload()
        target = self.primitives + n_prims
        while self.primitives < target:
            k = rng.random()
            if k < 0.12:
                self.state_change()
            elif k < 0.14:
                args = self.rect_args(300) + [rng.getrandbits(8) for _ in range(3)]
                self.emit(9, args)
            elif k < 0.16:
                args = self.rect_args(200)
                args += [rng.randint(-20, 1040) & 0xFFFF, rng.randint(-20, 530) & 0xFFFF]
                if rng.random() < 0.3:  # overlapping, one or two rows apart
                    args[4], args[5] = args[0], (args[1] + rng.choice([-2, -1, 1, 2])) & 0xFFFF
                self.emit(12, args)
            elif k < 0.17:
                self.upload()
            else:
                kind = rng.random()
                make = self.polygon if kind < 0.5 else self.line if kind < 0.7 else self.rectangle
                for _attempt in range(6):
                    if self.try_prim(make()):
                        break
                    self.dropped += 1
        return self.records


# -- running and comparing -------------------------------------------------------


def vram_crc(vram):
    return zlib.crc32(vram.astype("<u2").tobytes())


def vram_of(raw):
    return np.frombuffer(raw, dtype="<u2").reshape(512, 1024)


def run_runner(runner, stream_path, out_path, extra=()):
    return subprocess.run([runner, stream_path, out_path, *extra],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def describe_record(op, args):
    name = ref.OP_NAMES.get(op, "op%d" % op)
    if op == 10:
        return "%s x=%d y=%d w=%d h=%d (%d pixels)" % (
            name, *(ref.s16(int(a)) for a in args[:4]), len(args) - 4)
    if op in (9, 12):
        return "%s %s" % (name, [ref.s16(int(a)) for a in args[:6]] + [int(a) for a in args[6:]])
    if op == 1:
        return "push_prim command 0x%02X, %d words: %s" % (
            (int(args[0]) >> 24) & 0xFF if len(args) else 0, len(args),
            " ".join("%08X" % int(a) for a in args))
    return "%s %s" % (name, [int(a) for a in args])


def describe_state(r):
    return ("tpage=0x%03X dither=%d offset=%s area=%s..%s window and=(%02X,%02X) or=(%02X,%02X) "
            "mask set=%d check=%d grid=%d:%d" % (
                r.cur_tpage, r.dither_enabled, r.draw_offset, r.area_start_xy, r.area_end_xy,
                r.twin_and_x, r.twin_and_y, r.twin_or_x, r.twin_or_y,
                r.set_mask_bit, r.preserve_masked, r.grid_source, r.grid_target))


def first_difference(stdout, crcs):
    """The first record after which the rasterizer's video memory differs
    from the reference's, by the CRCs both computed after every record."""
    got = {}
    for line in stdout.strip().splitlines():
        k, v = line.split()
        got[int(k)] = int(v, 16)
    for k, want in enumerate(crcs):
        if got.get(k) != want:
            return k
    return None


def report(runner, records, first, stream_path, workdir):
    """Prints the first differing record with the drawing state before it
    and the differing pixels."""
    rast = ref.Raster()
    for op, args in records[:first]:
        ref.apply(rast, op, args)
    before = describe_state(rast)
    ref.apply(rast, *records[first])
    out = os.path.join(workdir, "prefix.bin")
    run_runner(runner, stream_path, out, ["--limit", str(first + 1)])
    with open(out, "rb") as f:
        got = vram_of(f.read())
    exp = rast.vram
    ys, xs = np.nonzero(exp != got)
    print("  first differing record %d of %d: %s" % (first, len(records), describe_record(*records[first])))
    print("  state before it: %s" % before)
    print("  %d differing pixels (x, y, expected, got):" % len(xs))
    for x, y in list(zip(xs, ys))[:40]:
        print("    (%d, %d) expected 0x%04X got 0x%04X" % (x, y, exp[y, x], got[y, x]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runner", required=True, help="path of swraster_run")
    ap.add_argument("--primitives", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--per-stream", type=int, default=400)
    ap.add_argument("--keep", help="directory to keep the failing stream in")
    args = ap.parse_args()
    # --primitives is the full count; the test build runs a quarter of it.
    args.primitives = long_runs.cases(max(1, args.primitives // 4), args.primitives)

    if not args.runner or not os.access(args.runner, os.X_OK):
        print("raster_diff: runner %r not found (is the software rasterizer built?)" % args.runner)
        return 1

    rng = random.Random(args.seed)
    n_streams = max(1, (args.primitives + args.per_stream - 1) // args.per_stream)
    failures = 0
    total = dropped = 0
    with tempfile.TemporaryDirectory(prefix="raster_diff") as workdir:
        pending = None  # (index, generator, stream path, out path, process)

        def finish(job):
            nonlocal failures
            idx, gen, path, out, proc = job
            records, exp = gen.records, gen.rast.vram
            stdout, err = proc.communicate()
            ok = True
            if proc.returncode not in (0, 3):
                print("stream %d: swraster_run failed (status %d):\n%s" % (idx, proc.returncode, err))
                failures += 1
                return
            if proc.returncode == 3:
                print("stream %d: push_prim results differ from the packet lengths:\n%s" % (idx, err))
                ok = False
            with open(out, "rb") as f:
                got = vram_of(f.read())
            first = first_difference(stdout, gen.crcs)
            if first is not None or not np.array_equal(got, exp):
                print("stream %d (seed %d): video memory differs (%d pixels at the end)" % (
                    idx, args.seed, int(np.count_nonzero(got != exp))))
                if first is not None:
                    report(args.runner, records, first, path, workdir)
                ok = False
            if not ok:
                failures += 1
                if args.keep:
                    os.makedirs(args.keep, exist_ok=True)
                    keep = os.path.join(args.keep, "stream%d.bin" % idx)
                    with open(path, "rb") as src, open(keep, "wb") as dst:
                        dst.write(src.read())
                    print("  stream kept in %s" % keep)

        for idx in range(n_streams):
            count = min(args.per_stream, args.primitives - idx * args.per_stream)
            rast = ref.Raster()
            gen = Generator(random.Random(rng.getrandbits(64)), rast)
            records = gen.stream(count)
            total += gen.primitives
            dropped += gen.dropped
            path = os.path.join(workdir, "stream%d.bin" % idx)
            out = os.path.join(workdir, "out%d.bin" % idx)
            with open(path, "wb") as f:
                f.write(ref.encode_stream(records))
            proc = subprocess.Popen([args.runner, path, out, "--crc"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            if pending:
                finish(pending)
            pending = (idx, gen, path, out, proc)
        if pending:
            finish(pending)

    print("raster_diff: %d streams, %d primitives (%d self-sampling ones dropped), %d failing" % (
        n_streams, total, dropped, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
