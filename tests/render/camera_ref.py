#!/usr/bin/env python3
"""Differential test of the field camera.

A random run of room views, scroll bounds, followed world points, cuts,
scripted scrolls (linear and eased, of 0, 1 and more frames, and the
30-frame default of a scroll to a point), the camera switched off and on,
clamps and opened bounds goes through the real camera code (the camera_run
program) and through the model of the camera written here on its own; every
answer must be identical: return codes, scroll position, screen offsets,
camera offset, scroll state, the exact (sub-pixel) track bit for bit, and the
renderer's sub-pixel shift.

The model projects through the coprocessor model of tests/gte_diff/gte_ref.py
(RTPS); the sine table is the geometry library's documented one,
round(4096 cos(2 pi i / 4096)).

Usage: camera_ref.py --runner PATH [--frames N] [--seed S]
The number of frames defaults to VN_LONG_RUNS's count (10000 quick).
"""

import argparse
import math
import os
import random
import struct
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import numpy as np
except ImportError:  # the distribution's interpreter carries numpy
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.access(SYSTEM_PYTHON, os.X_OK):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "gte_diff"))
sys.path.insert(0, os.path.dirname(HERE))
import gte_ref  # noqa: E402
import long_runs  # noqa: E402

COS = [int(math.floor(4096 * math.cos(2 * math.pi * i / 4096) + 0.5)) for i in range(4096)]

ACTIVE = 0x40
CUT = 0x80
EASED = 0x08
RTPS = 0x00080001  # sf = 1, lm = 0
DEFAULT_SEED = 20260549


def s16(v):
    return ((v & 0xFFFF) ^ 0x8000) - 0x8000


def u16(v):
    return v & 0xFFFF


def tdiv(a, b):
    """C division: the quotient truncated toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v, low, high):
    if v < low:
        return low
    if v > high:
        return high
    return v


def rcos(a):
    return COS[abs(a) & 0xFFF]


def f32_bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


def f64_bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


class View:
    def __init__(self, h, rotation, translation, width, height):
        self.h = h
        self.m = [[s16(rotation[3 * r + k]) for k in range(3)] for r in range(3)]
        self.t = list(translation)
        self.width = width
        self.height = height

    def line(self):
        values = [self.h] + [v for row in self.m for v in row] + self.t + [self.width, self.height]
        return "view " + " ".join(str(v) for v in values)


def project_all(views, points, batch=100000):
    """RTPS of every (view index, x, y, z) in points through the coprocessor
    model, a batch at a time: {key: (sx, sy)}."""
    keys = sorted(set(points))
    found = {}
    for at in range(0, len(keys), batch):
        found.update(project_batch(views, keys[at:at + batch]))
    return found


def project_batch(views, keys):
    n = len(keys)
    g = gte_ref.Gte(n)
    col = lambda f: np.array([f(k) for k in keys], dtype=np.int64)  # noqa: E731
    for i in range(4):
        e = 2 * i
        g.ctrl_write(i, col(lambda k: (views[k[0]].m[e // 3][e % 3] & 0xFFFF)
                            | ((views[k[0]].m[(e + 1) // 3][(e + 1) % 3] & 0xFFFF) << 16)))
    g.ctrl_write(4, col(lambda k: views[k[0]].m[2][2] & 0xFFFF))
    for i in range(3):
        g.ctrl_write(5 + i, col(lambda k: views[k[0]].t[i] & 0xFFFFFFFF))
    g.ctrl_write(24, np.full(n, 160 << 16, dtype=np.int64))
    g.ctrl_write(25, np.full(n, 112 << 16, dtype=np.int64))
    g.ctrl_write(26, col(lambda k: views[k[0]].h))
    g.data_write(0, col(lambda k: (k[1] & 0xFFFF) | ((k[2] & 0xFFFF) << 16)))
    g.data_write(1, col(lambda k: k[3] & 0xFFFF))
    g.command(RTPS)
    return {k: (int(g.sx[2][i]), int(g.sy[2][i])) for i, k in enumerate(keys)}


class Camera:
    """The camera record, the exact track and the view table, as the game
    keeps them, changed by the same commands as the runner's."""

    def __init__(self, projections):
        self.projections = projections
        self.views = []
        self.room = []
        self.flags = 0
        self.x = self.y = 0
        self.screen_x = self.screen_y = 0
        self.camera_x = self.camera_y = 0
        self.start = [0, 0]
        self.target = [0, 0]
        self.elapsed = self.duration = 0
        self.bounds = [0, 0, 0, 0]
        self.saved_bounds = [0, 0, 0, 0]
        self.group = 0
        self.focus = 384
        self.view = None
        self.view_index = 0
        # The exact track.
        self.offset = [0.0, 0.0]
        self.exact_target = [0.0, 0.0]
        self.game = [0, 0]
        self.position = [0, 0]
        self.screen = [0, 0]
        self.tracking = 0
        self.fresh = 0
        self.seen = {}  # what the run went through, by name

    def note(self, what):
        self.seen[what] = self.seen.get(what, 0) + 1

    def project(self, x, y, z):
        return self.projections[(self.view_index, s16(x), s16(y), s16(z))]

    def half_size(self):
        if self.group < len(self.room):
            v = self.room[self.group]
            return v.width // 2, v.height // 2
        return 0, 0

    # ---- commands --------------------------------------------------------

    def start_room(self):
        self.room = list(self.views)
        self.flags = 0x70
        self.x = self.y = 0
        self.screen_x = self.screen_y = 0
        self.start = [0, 0]
        self.target = [0, 0]
        self.elapsed = self.duration = 0
        self.bounds = [0, 0, 0, 0]
        self.camera_x = self.camera_y = 0
        self.group = 0
        self.focus = 384
        self.load(0)

    def load(self, i):
        if 0 <= i < len(self.room):
            self.view = self.room[i]
            self.view_index = i
            self.flags |= CUT
            self.group = i
        return 0

    def scroll(self, x, y, frames, mode):
        if not self.flags & ACTIVE:
            return -19
        self.start = [u16(self.x), u16(self.y)]
        self.target = [u16(x), u16(y)]
        self.elapsed = 1
        self.duration = u16(frames)
        self.flags = (self.flags & ~0xF) | (9 if mode == 8 else 1)
        return 0

    def point(self, p, frames, mode):
        if not self.flags & ACTIVE:
            return -21
        self.start = [u16(self.x), u16(self.y)]
        sx, sy = self.project(p[0] >> 16, (p[1] >> 16) - self.focus, p[2] >> 16)
        hw, hh = self.half_size()
        b = self.bounds
        self.target = [u16(clamp(sx + hw - 160, b[0], b[1])), u16(clamp(sy + hh - 112, b[2], b[3]))]
        self.duration = u16(30 if frames == -1 else frames)
        self.elapsed = 1
        if mode == -1:
            self.flags &= ~7
        else:
            self.flags = (self.flags & ~0xF) | (mode & 0xF)
        self.flags |= 3
        return 0

    def clamp_position(self, x, y):
        if self.flags & ACTIVE:
            b = self.bounds
            self.x = s16(clamp(x, b[0], b[1]))
            self.y = s16(clamp(y, b[2], b[3]))
        return 0

    def open_bounds(self):
        self.saved_bounds = list(self.bounds)
        self.bounds = [-32768, 32767, -32768, 32767]
        return 0

    def restore_bounds(self):
        self.bounds = list(self.saved_bounds)
        return 0

    def step(self):
        if not self.flags & ACTIVE:
            return -20
        state = self.flags & 7
        if not 1 <= state <= 3:
            return 0
        t, n = self.elapsed, self.duration
        steps = n if n else 1
        eased = self.flags & EASED
        now = []
        for axis in range(2):
            a, b = s16(self.start[axis]), s16(self.target[axis])
            d = b - a
            if eased:
                c = rcos(t * 2048 // steps + 2048)
                now.append(a + tdiv(d * (c + 4096), 8192))
            else:
                now.append(a + tdiv(d * t, steps))
        self.x, self.y = s16(now[0]), s16(now[1])
        hw, hh = self.half_size()
        self.screen_x = u16(hw - self.x + 160)
        self.screen_y = u16(hh - self.y + 112)
        if state == 1:
            state = 2
        self.elapsed = u16(t + 1)
        self.note("eased step" if eased else "linear step")
        if n == 0:
            self.note("step of a scroll of 0 frames")
        if t + 1 > n:
            self.note("scroll ended in state %d" % (4 if state == 2 else 0))
            state = 4 if state == 2 else 0
            self.flags |= CUT
        self.flags = (self.flags & ~7) | state
        return 0

    def follow(self, p):
        if self.flags & 7:
            return -23
        if not self.flags & ACTIVE:
            return -24
        sx, sy = self.project(p[0] >> 16, p[1] >> 16, p[2] >> 16)
        v = self.view
        world = [p[0] / 65536.0, p[1] / 65536.0, p[2] / 65536.0]
        c = [(float(v.m[i][0]) * world[0] + float(v.m[i][1]) * world[1] + float(v.m[i][2]) * world[2]) / 4096.0
             + float(v.t[i]) for i in range(3)]
        ex, ey = float(sx), float(sy)
        if c[2] >= 1.0:
            h = float(v.h)
            x = c[0] * h / c[2] + 160.0
            y = c[1] * h / c[2] + 112.0
            if abs(x - sx) <= 2.0 and abs(y - sy) <= 2.0:
                ex, ey = x, y
            else:
                self.note("exact point off by more than 2 pixels")
        else:
            self.note("point behind the camera")
        if self.flags & CUT:
            self.note("follow after a cut")
            prev, prev_exact = (sx, sy), (ex, ey)
        else:
            prev = (self.camera_x, self.camera_y)
            if self.tracking and self.game == [self.camera_x, self.camera_y]:
                self.note("exact track goes on")
                prev_exact = tuple(self.offset)
            else:
                prev_exact = (float(prev[0]), float(prev[1]))
        ax, ay = tdiv(prev[0] + sx, 2), tdiv(prev[1] + sy, 2)
        exact = ((prev_exact[0] + ex) / 2, (prev_exact[1] + ey) / 2)
        hw, hh = self.half_size()
        px, py = ax + hw - 160, ay + hh - 112
        b = self.bounds

        def offset(p_, a_, half, low, high, full, centre):
            if low <= p_ <= high:
                return full - a_
            bound = low if p_ < low else high
            self.note("follow at a bound")
            return half - (bound - centre)

        screen_x = u16(offset(px, ax, hw, b[0], b[1], 320, 160))
        screen_y = u16(offset(py, ay, hh, b[2], b[3], 224, 112))
        self.exact_target = [clamp(float(hw - 160) + exact[0], float(b[0]), float(b[1])),
                             clamp(float(hh - 112) + exact[1], float(b[2]), float(b[3]))]
        self.position = [s16(clamp(px, b[0], b[1])), s16(clamp(py, b[2], b[3]))]
        self.offset = list(exact)
        self.tracking = 1
        self.fresh = 1
        self.x, self.y = self.position
        self.screen_x, self.screen_y = screen_x, screen_y
        self.camera_x, self.camera_y = s16(ax), s16(ay)
        self.game = [self.camera_x, self.camera_y]
        self.screen = [screen_x, screen_y]
        return 0

    def subpixel(self):
        fresh = self.fresh
        self.fresh = 0
        if not fresh or self.position != [self.x, self.y] or self.screen != [self.screen_x, self.screen_y]:
            if fresh:
                self.note("sub-pixel read after the camera moved")
            return 0, 0.0, 0.0, self.x
        self.note("sub-pixel shift")
        dx = clamp(float(self.position[0]) - self.exact_target[0], -2.0, 2.0)
        dy = clamp(float(self.position[1]) - self.exact_target[1], -2.0, 2.0)
        return 1, dx, dy, self.x

    # ---- one command a line ----------------------------------------------

    def run(self, line):
        words = line.split()
        name, args = words[0], [int(w) for w in words[1:]]
        result = ""
        if name == "view":
            self.views.append(View(args[0], args[1:10], args[10:13], args[13], args[14]))
        elif name == "room":
            self.start_room()
        elif name == "load":
            result = str(self.load(args[0]))
        elif name == "bounds":
            self.bounds = [s16(v) for v in args]
        elif name == "scroll":
            result = str(self.scroll(*args))
        elif name == "point":
            result = str(self.point(args[0:3], args[3], args[4]))
        elif name == "focus":
            self.focus = s16(args[0])
        elif name == "cut":
            self.flags |= CUT
        elif name == "off":
            self.flags &= ~0xC0
        elif name == "on":
            self.flags |= 0xC0
        elif name == "end":
            self.flags = (self.flags & ~0x47) | CUT
        elif name == "release":
            self.flags = (self.flags & ~7) | CUT
        elif name == "clamp":
            result = str(self.clamp_position(*args))
        elif name == "open":
            result = str(self.open_bounds())
        elif name == "restore":
            result = str(self.restore_bounds())
        elif name == "frame":
            stepped = self.step()
            followed = self.follow(args[0:3])
            self.flags &= ~CUT
            result = "%d %d" % (stepped, followed)
            self.note("frame: step %d, follow %d" % (stepped, followed))
            if args[3]:
                result += " " + self.read()
        elif name == "read":
            result = self.read()
        else:
            raise ValueError("unknown command " + line)
        return result + " " + self.state()

    def read(self):
        shifted, dx, dy, camera_x = self.subpixel()
        return "%d %08x %08x %d" % (shifted, f32_bits(dx), f32_bits(dy), camera_x)

    def state(self):
        b = self.bounds
        record = [self.flags, self.x, self.y, self.screen_x, self.screen_y, self.camera_x, self.camera_y,
                  self.start[0], self.start[1], self.target[0], self.target[1], self.elapsed, self.duration,
                  b[0], b[1], b[2], b[3], self.group]
        exact = ["%016x" % f64_bits(v) for v in self.offset + self.exact_target]
        exact += [str(v) for v in self.game + self.position + self.screen + [self.tracking, self.fresh]]
        return "| " + " ".join(str(v) for v in record) + " | " + " ".join(exact)


# ---- the random run ---------------------------------------------------------

def random_view(rng):
    """A camera looking down at the floor around the origin from a few
    thousand units away, turned about the vertical axis."""
    pitch = rng.uniform(0.1, 0.9)
    yaw = rng.uniform(-math.pi, math.pi)
    cp, sp, cy, sy = math.cos(pitch), math.sin(pitch), math.cos(yaw), math.sin(yaw)
    rows = [[cy, 0.0, -sy], [sp * sy, cp, sp * cy], [cp * sy, -sp, cp * cy]]
    rotation = [int(round(4096 * v)) for row in rows for v in row]
    translation = [rng.randint(-400, 400), rng.randint(-300, 300), rng.randint(1500, 7000)]
    width = rng.choice([320, 320, 384, 512, 640, 1024, rng.randint(0, 2000)])
    height = rng.choice([224, 240, 320, 480, rng.randint(0, 1000)])
    return View(rng.randint(150, 900), [v & 0xFFFF for v in rotation], translation, width, height)


def random_bounds(rng, view):
    hw, hh = view.width // 2, view.height // 2
    kind = rng.random()
    if kind < 0.15:  # pinned to the centre
        return [hw, hw, hh, hh]
    if kind < 0.2:   # crossed: the minimum above the maximum
        return [hw + 20, hw - 20, hh + 10, hh - 10]
    min_x = rng.randint(hw - 300, hw)
    min_y = rng.randint(hh - 200, hh)
    return [min_x, min_x + rng.randint(0, 2 * hw + 200), min_y, min_y + rng.randint(0, 2 * hh + 200)]


def fixed(v):
    return int(round(v * 65536))  # 16.16


def scenario(rng, frames):
    """The command lines and every point the model may project."""
    views = [random_view(rng) for _ in range(rng.randint(2, 5))]
    lines = [v.line() for v in views]
    lines.append("room")
    current = 0
    lines.append("bounds " + " ".join(str(v) for v in random_bounds(rng, views[current])))
    points = []
    walker = [0.0, 0.0, 0.0]
    focus = 384
    done = 0
    while done < frames:
        r = rng.random()
        if r < 0.02:
            index = rng.choice([rng.randrange(len(views))] * 8 + [len(views), -1, 255])
            lines.append("load %d" % index)
            if 0 <= index < len(views):
                current = index
                lines.append("bounds " + " ".join(str(v) for v in random_bounds(rng, views[current])))
        elif r < 0.03:
            lines.append("bounds " + " ".join(str(v) for v in random_bounds(rng, views[current])))
        elif r < 0.045:
            frames_ = rng.choice([0, 0, 1, 2, 5, 17, 30, 60, rng.randint(0, 300)])
            x = rng.randint(-100, views[current].width + 100)
            y = rng.randint(-100, views[current].height + 100)
            lines.append("scroll %d %d %d %d" % (x, y, frames_, rng.choice([0, 8, 8, rng.randint(0, 15)])))
        elif r < 0.06:
            p = [fixed(rng.uniform(-2000, 2000)), fixed(rng.uniform(-800, 400)), fixed(rng.uniform(-2000, 2000))]
            frames_ = rng.choice([0, -1, -1, 1, 10, 45, rng.randint(0, 200)])
            mode = rng.choice([0, 8, -1, rng.randint(0, 15)])
            lines.append("point %d %d %d %d %d" % (p[0], p[1], p[2], frames_, mode))
            points.append((current, p[0] >> 16, (p[1] >> 16) - focus, p[2] >> 16))
        elif r < 0.07:
            lines.append("cut")
        elif r < 0.073:
            lines.append("off")
        elif r < 0.093:
            lines.append("on")
        elif r < 0.113:
            lines.append("release")
        elif r < 0.115:
            lines.append("end")
        elif r < 0.125:
            lines.append("read")
        elif r < 0.13:
            lines.append("clamp %d %d" % (rng.randint(-500, 1500), rng.randint(-500, 1000)))
        elif r < 0.133:
            lines.append("open")
        elif r < 0.136:
            lines.append("restore")
        elif r < 0.139:
            focus = rng.choice([0, 384, rng.randint(-2000, 2000)])
            lines.append("focus %d" % focus)
        elif r < 0.141:
            lines.append("room")
            current = 0
            focus = 384
        else:
            kind = rng.random()
            if kind < 0.03:    # a jump
                walker = [rng.uniform(-2500, 2500), rng.uniform(-1000, 500), rng.uniform(-2500, 2500)]
            elif kind < 0.04:  # far off or behind the camera
                walker = [rng.uniform(-30000, 30000), rng.uniform(-30000, 30000), rng.uniform(-30000, 30000)]
            else:
                walker = [w + rng.uniform(-12, 12) for w in walker]
            walker = [max(-32000.0, min(32000.0, w)) for w in walker]
            p = [fixed(w) for w in walker]
            lines.append("frame %d %d %d %d" % (p[0], p[1], p[2], rng.random() < 0.9))
            points.append((current, p[0] >> 16, p[1] >> 16, p[2] >> 16))
            done += 1
    keys = [(i, s16(x), s16(y), s16(z)) for (i, x, y, z) in points]
    return views, lines, keys


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runner", required=True)
    parser.add_argument("--frames", type=int, default=None)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    frames = args.frames if args.frames is not None else long_runs.cases(10000, 1000000)
    seed = args.seed if args.seed is not None else DEFAULT_SEED
    rng = random.Random(seed)
    views, lines, keys = scenario(rng, frames)
    model = Camera(project_all(views, keys))
    run = subprocess.run([args.runner], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if run.returncode != 0:
        print("camera_run failed (%d): %s" % (run.returncode, run.stderr.strip()[-2000:]), file=sys.stderr)
        return 1
    answers = run.stdout.split("\n")
    for number, line in enumerate(lines):
        want = model.run(line)
        got = answers[number] if number < len(answers) else "(no answer)"
        if got != want:
            print("seed %d, line %d: %s" % (seed, number + 1, line), file=sys.stderr)
            for before in lines[max(0, number - 8):number]:
                print("  after: %s" % before, file=sys.stderr)
            print("  camera: %s\n  model:  %s" % (got, want), file=sys.stderr)
            return 1
    print("%d commands over %d frames agree (seed %d)" % (len(lines), frames, seed))
    for what in sorted(model.seen):
        print("  %6d %s" % (model.seen[what], what))
    return 0


if __name__ == "__main__":
    sys.exit(main())
