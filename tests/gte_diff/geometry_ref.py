#!/usr/bin/env python3
"""The game's geometry routines written again over the coprocessor model of
gte_ref.py, and a stream of random cases for the C++ routines to be held to.

Each routine is its register sequence: the same register writes, commands and
reads the C++ routine makes, run on a batch of independent coprocessor states
at once. ApplyMatrixLV's result is the exact product instead, floor(M v / 4096)
in whole Python integers, kept to 32 bits (its registers follow its passes).

The stream (standard output, little-endian 32-bit words) is a series of
blocks, each a header of 12 words: a name (32 bytes, NUL-padded), a count N,
and three sizes A, B and C. The block "pool" carries N register states of 64
words each (data 0..31, control 0..31; loaded control first, as the
differential runner does). A routine's block follows its pool and runs case i
on state i: the header names the routine, then come C column numbers (0..63,
the registers the routine changed in any case), then per case A argument
words, the C changed registers expected afterwards and B expected output
words; every other register must read back as before the routine. The block
"end" closes the stream.

Records in argument and output words are their memory images: a matrix is 8
words (m00|m01<<16, m02|m10<<16, m11|m12<<16, m20|m21<<16, m22|pad<<16, t0,
t1, t2), a short vector 2, a long vector 4. An output that the routine may
leave alone comes with its previous contents among the arguments.

Usage: geometry_ref.py [--cases N] [--seed S] [--only NAME]
"""

import argparse
import copy
import os
import queue
import sys
import threading

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gte_diff  # noqa: E402  (the register-state generator)
import gte_ref  # noqa: E402
from gte_ref import MASK32, s16, s32, u32  # noqa: E402

# Command words.
MVMVA_RT_IR_SF = 0x49E012
MVMVA_RT_IR = 0x41E012
MVMVA_RT_V0_SF = 0x486012
RTPT = 0x280030
NCLIP = 0x1400006
AVSZ3 = 0x158002D
GPF = 0x190003D
GPF_SF = 0x198003D
GPL = 0x1A0003E
GPL_SF = 0x1A8003E


def pack(lo, hi):
    return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16)


def halves(words):
    """Memory words to (low, high) signed halfwords."""
    return s16(words), s16(words >> 16)


class Matrix:
    """A batch of matrix records from their 8 memory words (n, 8)."""

    def __init__(self, words):
        e = []
        for k in range(4):
            lo, hi = halves(words[:, k])
            e += [lo, hi]
        e.append(s16(words[:, 4]))
        self.m = [[e[3 * i + j] for j in range(3)] for i in range(3)]
        self.words = words

    def rotation_words(self):
        """The five control words: the first four as in memory, the fifth m22."""
        return [self.words[:, k] for k in range(4)] + [self.m[2][2] & 0xFFFF]


def short_vector(words):
    """(x, y, z) of short-vector records (n, 2)."""
    x, y = halves(words[:, 0])
    return x, y, s16(words[:, 1])


def with_halfwords(words, k, values):
    """The memory words with halfword k (0..) replaced."""
    out = words.copy()
    w, hi = divmod(k, 2)
    shift = 16 * hi
    out[:, w] = (out[:, w] & ~(0xFFFF << shift) & MASK32) | ((values & 0xFFFF) << shift)
    return out


def store_matrix(words, m):
    """The 8 words of a record whose nine elements become m (pad and t kept)."""
    out = words
    for i in range(3):
        for j in range(3):
            out = with_halfwords(out, 3 * i + j, m[i][j])
    return out


# ---- random arguments ------------------------------------------------------

class Args:
    def __init__(self, rng, n):
        self.rng = rng
        self.n = n

    def s16(self, *shape):
        return gte_diff.gen16(self.rng, (self.n,) + shape)

    def word(self, *shape):
        return gte_diff.gen32(self.rng, (self.n,) + shape) & MASK32

    def matrix(self):
        """Half the matrices in the usual 4.12 range, half anywhere."""
        n = self.n
        small = self.rng.integers(-0x1000, 0x1001, (n, 9))
        e = np.where(self.rng.random((n, 1)) < 0.5, small, self.s16(9))
        w = np.zeros((n, 8), dtype=np.int64)
        for k in range(4):
            w[:, k] = pack(e[:, 2 * k], e[:, 2 * k + 1])
        w[:, 4] = pack(e[:, 8], self.s16())
        w[:, 5:8] = self.word(3)
        return w

    def short_vector(self):
        v = self.s16(4)
        return np.stack([pack(v[:, 0], v[:, 1]), pack(v[:, 2], v[:, 3])], axis=1)

    def long_vector(self):
        return self.word(4)

    def scale(self):
        """Interpolation factors: mostly 0..4096 or tiny, sometimes any word."""
        pick = self.rng.random(self.n)
        unit = self.rng.integers(0, 0x1001, self.n)
        tiny = self.rng.integers(0, 17, self.n)
        return np.where(pick < 0.4, unit, np.where(pick < 0.6, tiny, self.word()))

    def byte_word(self):
        edge = self.rng.choice(np.array([0, 1, 0x7F, 0x80, 0xFE, 0xFF]), (self.n, 4))
        b = np.where(self.rng.random((self.n, 4)) < 0.3, edge, self.rng.integers(0, 256, (self.n, 4)))
        return b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16) | (b[:, 3] << 24)


# ---- the routines ----------------------------------------------------------

def load_rotation(g, m):
    for k, w in enumerate(m.rotation_words()):
        g.ctrl_write(k, w)


def load_vertex(g, reg, words):
    g.data_write(reg, words[:, 0])
    g.data_write(reg + 1, words[:, 1] & 0xFFFF)


def read_short(g, reg):
    return s16(g.data_read(reg))


def apply_matrix_sv(g, a):
    m, v, out = Matrix(a[:, 0:8]), a[:, 8:10], a[:, 10:12]
    load_rotation(g, m)
    load_vertex(g, 0, v)
    g.command(MVMVA_RT_V0_SF)
    r = out
    for k in range(3):
        r = with_halfwords(r, k, read_short(g, 9 + k))
    return [r, np.ones((g.n, 1), dtype=np.int64)]


def rotation_times_columns(g, right):
    prod = [[None] * 3 for _ in range(3)]
    for j in range(3):
        for i in range(3):
            g.data_write(9 + i, right.m[i][j] & 0xFFFF)
        g.command(MVMVA_RT_IR_SF)
        for i in range(3):
            prod[i][j] = read_short(g, 9 + i)
    return prod


def mul_matrix0(g, a):
    left, right, out = Matrix(a[:, 0:8]), Matrix(a[:, 8:16]), a[:, 16:24]
    load_rotation(g, left)
    return [store_matrix(out, rotation_times_columns(g, right)), np.ones((g.n, 1), dtype=np.int64)]


def mul_rot_matrix(g, a):
    right = Matrix(a[:, 0:8])
    return [store_matrix(a[:, 0:8], rotation_times_columns(g, right)), np.ones((g.n, 1), dtype=np.int64)]


def interpolate(g, first, second, p0, p1, shift):
    g.data_write(8, p0)
    for i, c in enumerate(first):
        g.data_write(9 + i, c)
    g.command(GPF_SF if shift else GPF)
    g.data_write(8, p1)
    for i, c in enumerate(second):
        g.data_write(9 + i, c)
    g.command(GPL_SF if shift else GPL)


def load_average_long(shift):
    def routine(g, a):
        first = [a[:, k] for k in range(3)]
        second = [a[:, 4 + k] for k in range(3)]
        interpolate(g, first, second, a[:, 8], a[:, 9], shift)
        out = a[:, 10:14].copy()
        for k in range(3):
            out[:, k] = u32(read_short(g, 9 + k))
        return [out]
    return routine


def load_average_short(shift):
    def routine(g, a):
        f, s = short_vector(a[:, 0:2]), short_vector(a[:, 2:4])
        interpolate(g, [c & 0xFFFF for c in f], [c & 0xFFFF for c in s], a[:, 4], a[:, 5], shift)
        out = a[:, 6:8]
        for k in range(3):
            out = with_halfwords(out, k, read_short(g, 9 + k))
        return [out]
    return routine


def load_average_bytes(count):
    def routine(g, a):
        first = [(a[:, 0] >> (8 * k)) & 0xFF for k in range(count)]
        second = [(a[:, 1] >> (8 * k)) & 0xFF for k in range(count)]
        interpolate(g, first, second, a[:, 2], a[:, 3], False)
        out = a[:, 4].copy()
        for k in range(count):
            byte = (s32(g.data_read(25 + k)) >> 12) & 0xFF
            out = (out & ~(0xFF << (8 * k)) & MASK32) | (byte << (8 * k))
        return [out[:, None]]
    return routine


def rot_average_nclip3(g, a):
    load_vertex(g, 0, a[:, 0:2])
    load_vertex(g, 2, a[:, 2:4])
    load_vertex(g, 4, a[:, 4:6])
    g.command(RTPT)
    flag = g.ctrl_read(31)
    g.command(NCLIP)
    area = s32(g.data_read(24))
    front = area > 0
    sxy = [np.where(front, g.data_read(12 + k), a[:, 6 + k]) for k in range(3)]
    p = np.where(front, g.data_read(8), a[:, 9])
    # AVSZ3 runs for the front-facing triangles only: its registers are
    # taken from a run over all of them where the triangle faces front.
    before = g.read_words()
    g.command(AVSZ3)
    otz = np.where(front, g.data_read(7), a[:, 10])
    after = g.read_words()
    registers = np.where(front[:, None], after, before)
    outs = np.stack(sxy + [p, otz, flag, u32(area)], axis=1)
    return [outs], registers


def tdiv(a, b):
    """Integer division truncating toward zero (b never 0)."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def set_fog_near_far(g, a):
    near, far, h = s32(a[:, 0]), s32(a[:, 1]), s32(a[:, 2])
    rng = s32(far - near)
    apply = (rng >= 100) & (h != 0)
    safe_rng = np.where(apply, rng, 1)
    safe_h = np.where(apply, h, 1)
    cue = s32(tdiv(s32(s32(tdiv(s32(-s32(near * far)), safe_rng)) << 8), safe_h))
    dqa = np.clip(cue, -32768, 32767)
    dqb = s32(s32(tdiv(s32(far << 12), safe_rng)) << 12)
    g.ctrl_write(27, np.where(apply, u32(dqa), g.ctrl_read(27)))
    g.ctrl_write(28, np.where(apply, u32(dqb), g.ctrl_read(28)))
    return []


def writes(kind, regs):
    """A routine that writes its arguments to the registers, in order."""
    def routine(g, a):
        write = g.data_write if kind == "data" else g.ctrl_write
        for k, reg in enumerate(regs):
            write(reg, a[:, k])
        return []
    return routine


def set_vertices(regs):
    def routine(g, a):
        for k, reg in enumerate(regs):
            load_vertex(g, reg, a[:, 2 * k:2 * k + 2])
        return []
    return routine


def apply_matrix_lv(g, a):
    m = Matrix(a[:, 0:8])
    v = [s32(a[:, 8 + k]) for k in range(3)]
    # The result: the exact product, floored, cut to 32 bits.
    exact = [sum(m.m[i][j] * v[j] for j in range(3)) // 4096 for i in range(3)]
    out = a[:, 12:16].copy()
    for i in range(3):
        out[:, i] = u32(exact[i])
    # The registers: the passes over the magnitude's parts (the widest only
    # for components of 2^30 or more; every register it touches is written
    # again by the next pass).
    sign = [np.where(c < 0, -1, 1) for c in v]
    mag = [np.abs(c) for c in v]
    parts = [[sign[k] * (mag[k] >> 30) for k in range(3)],
             [sign[k] * ((mag[k] >> 15) & 0x7FFF) for k in range(3)],
             [sign[k] * (mag[k] & 0x7FFF) for k in range(3)]]
    load_rotation(g, m)
    for part, cmd in zip(parts, (MVMVA_RT_IR, MVMVA_RT_IR, MVMVA_RT_IR_SF)):
        for k in range(3):
            g.data_write(9 + k, u32(part[k]))
        g.command(cmd)
    return [out, np.ones((g.n, 1), dtype=np.int64)]


def args_apply_matrix_lv(r):
    # Mostly |m| <= 4096 and |v| < 2^30; a fifth of the vectors anywhere.
    w = r.matrix()
    small = r.rng.integers(-(1 << 30) + 1, 1 << 30, (r.n, 4))
    v = np.where(r.rng.random((r.n, 1)) < 0.8, small, s32(r.long_vector())) & MASK32
    return [w, v, r.long_vector()]


# name: (argument words, output words, argument maker, routine)
ROUTINES = {
    "ApplyMatrixSV": (12, 3, lambda r: [r.matrix(), r.short_vector(), r.short_vector()], apply_matrix_sv),
    "MulMatrix0": (24, 9, lambda r: [r.matrix(), r.matrix(), r.matrix()], mul_matrix0),
    "MulRotMatrix": (8, 9, lambda r: [r.matrix()], mul_rot_matrix),
    "LoadAverage0": (14, 4, lambda r: [r.long_vector(), r.long_vector(), r.scale()[:, None],
                                       r.scale()[:, None], r.long_vector()], load_average_long(False)),
    "LoadAverage12": (14, 4, lambda r: [r.long_vector(), r.long_vector(), r.scale()[:, None],
                                        r.scale()[:, None], r.long_vector()], load_average_long(True)),
    "LoadAverageShort0": (8, 2, lambda r: [r.short_vector(), r.short_vector(), r.scale()[:, None],
                                           r.scale()[:, None], r.short_vector()], load_average_short(False)),
    "LoadAverageShort12": (8, 2, lambda r: [r.short_vector(), r.short_vector(), r.scale()[:, None],
                                            r.scale()[:, None], r.short_vector()], load_average_short(True)),
    "LoadAverageByte": (5, 1, lambda r: [r.byte_word()[:, None], r.byte_word()[:, None], r.scale()[:, None],
                                         r.scale()[:, None], r.byte_word()[:, None]], load_average_bytes(2)),
    "LoadAverageCol": (5, 1, lambda r: [r.byte_word()[:, None], r.byte_word()[:, None], r.scale()[:, None],
                                        r.scale()[:, None], r.byte_word()[:, None]], load_average_bytes(3)),
    "Vn1_RotAverageNclip3": (12, 7, None, rot_average_nclip3),
    "SetFogNearFar": (3, 0, None, set_fog_near_far),
    "SetDQA": (1, 0, lambda r: [r.word(1)], writes("ctrl", [27])),
    "SetDQB": (1, 0, lambda r: [r.word(1)], writes("ctrl", [28])),
    "SetRii": (3, 0, lambda r: [r.word(3)], writes("ctrl", [0, 2, 4])),
    "SetIR0": (1, 0, lambda r: [r.word(1)], writes("data", [8])),
    "SetIR123": (3, 0, lambda r: [r.word(3)], writes("data", [9, 10, 11])),
    "SetMAC123": (3, 0, lambda r: [r.word(3)], writes("data", [25, 26, 27])),
    "SetData32": (1, 0, lambda r: [r.word(1)], writes("data", [30])),
    "SetRGBfifo": (3, 0, lambda r: [r.word(3)], writes("data", [20, 21, 22])),
    "SetSXSYfifo": (3, 0, lambda r: [r.word(3)], writes("data", [12, 13, 14])),
    "SetSZfifo3": (3, 0, lambda r: [r.word(3)], writes("data", [17, 18, 19])),
    "SetSZfifo4": (4, 0, lambda r: [r.word(4)], writes("data", [16, 17, 18, 19])),
    "SetVertex0": (2, 0, lambda r: [r.short_vector()], set_vertices([0])),
    "SetVertex1": (2, 0, lambda r: [r.short_vector()], set_vertices([2])),
    "SetVertex2": (2, 0, lambda r: [r.short_vector()], set_vertices([4])),
    "SetVertexTri": (6, 0, lambda r: [r.short_vector(), r.short_vector(), r.short_vector()],
                     set_vertices([0, 2, 4])),
    "ApplyMatrixLV": (16, 5, args_apply_matrix_lv, apply_matrix_lv),
}


def args_nclip3(r):
    """Triangles: half near the eye of the projection set-ups the state pool
    carries (so that both windings and the clamps occur), half anywhere."""
    n = r.n
    verts = []
    for _ in range(3):
        near = pack(r.rng.integers(-0x200, 0x200, n), r.rng.integers(-0x200, 0x200, n))
        any_ = r.short_vector()
        close = r.rng.random(n) < 0.5
        xy = np.where(close, near, any_[:, 0])
        z = np.where(close, r.rng.integers(-0x40, 0x40, n) & 0xFFFF, any_[:, 1])
        verts += [xy, z]
    return [np.stack(verts, axis=1), r.word(6)]


def args_fog(r):
    n = r.n
    near = r.rng.integers(0, 4000, n)
    span = np.where(r.rng.random(n) < 0.3, r.rng.integers(95, 106, n), r.rng.integers(0, 60000, n))
    h = r.rng.choice(np.array([0, 1, -1, 256, 512, 1000, 0x7FFF, 0xFFFF]), n)
    typical = np.stack([near, near + span, h], axis=1)
    wild = r.word(3)
    return [np.where(r.rng.random((n, 1)) < 0.5, typical, wild) & MASK32]


def camera_states(rng, n):
    """Register states of which three quarters look at the scene as the game
    sets it up: a turn about y, the eye some way off, a screen distance, an
    offset, fog and a depth scale; the rest stay random."""
    w = gte_diff.gen_states(rng, n)
    idx = np.nonzero(rng.random(n) < 0.75)[0]
    m = idx.size
    angle = rng.random(m) * 2 * np.pi
    c = np.round(4096 * np.cos(angle)).astype(np.int64)
    s = np.round(4096 * np.sin(angle)).astype(np.int64)
    control = 32
    w[idx, control + 0] = pack(c, 0)
    w[idx, control + 1] = pack(s, 0)
    w[idx, control + 2] = pack(4096, 0)
    w[idx, control + 3] = pack(-s, 0)
    w[idx, control + 4] = c & 0xFFFF
    w[idx, control + 5] = rng.integers(-200, 201, m) & MASK32
    w[idx, control + 6] = rng.integers(-200, 201, m) & MASK32
    w[idx, control + 7] = rng.integers(300, 3001, m)
    w[idx, control + 24] = (rng.integers(-160, 161, m) << 16) & MASK32
    w[idx, control + 25] = (rng.integers(-120, 121, m) << 16) & MASK32
    w[idx, control + 26] = rng.integers(200, 1201, m)
    w[idx, control + 27] = rng.integers(-0x200, 1, m) & 0xFFFF
    w[idx, control + 28] = rng.integers(0, 0x1800000, m)
    w[idx, control + 29] = rng.integers(0, 1025, m)
    return w & MASK32


# Routines that get a pool of their own, and how it is made.
POOLS = {"Vn1_RotAverageNclip3": camera_states}

ARGS_SPECIAL = {"Vn1_RotAverageNclip3": args_nclip3, "SetFogNearFar": args_fog}


def cases(name, pool, before, rng):
    """The C changed columns and the (n, A + C + B) words of one routine's
    cases on a copy of the pool's coprocessor states."""
    n_args, n_outs, make, routine = ROUTINES[name]
    make = ARGS_SPECIAL.get(name, make)
    n = pool.n
    a = np.concatenate(make(Args(rng, n)), axis=1).astype(np.int64) & MASK32
    assert a.shape == (n, n_args), (name, a.shape)
    g = copy.deepcopy(pool)
    result = routine(g, a)
    if isinstance(result, tuple):
        outs, registers = result
    else:
        outs, registers = result, g.read_words()
    o = np.concatenate(outs, axis=1) if outs else np.zeros((n, 0), dtype=np.int64)
    assert o.shape == (n, n_outs), (name, o.shape)
    changed = np.nonzero((registers != before).any(axis=0))[0]
    return changed, np.concatenate([a, registers[:, changed], o], axis=1) & MASK32


def header(name, count, a, b, c):
    raw = name.encode().ljust(32, b"\0")
    return raw + np.array([count, a, b, c], dtype="<u4").tobytes()


def words(x):
    return np.ascontiguousarray(x).astype("<u4").tobytes()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cases", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=20260326)
    ap.add_argument("--only", default="")
    opts = ap.parse_args()
    gte_ref.self_test()
    # A thread writes while the next routine is worked out, so that the
    # reader and this process run side by side.
    blobs = queue.Queue(maxsize=2)
    broken = []

    def writer():
        out = sys.stdout.buffer
        while True:
            blob = blobs.get()
            if blob is None:
                break
            if broken:
                continue              # the reader is gone: drain and finish
            try:
                out.write(blob)
                out.flush()
            except OSError as e:
                broken.append(e)

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        rng = np.random.default_rng(opts.seed)
        pool = None
        last = None
        for index, name in enumerate(ROUTINES):
            if opts.only and opts.only != name:
                continue
            # A fresh pool of register states every few routines, and one of
            # its own for a routine that needs a particular set-up.
            if pool is None or index % 6 == 0 or name in POOLS or last in POOLS:
                states = POOLS.get(name, gte_diff.gen_states)(rng, opts.cases)
                pool = gte_ref.Gte(opts.cases)
                pool.load_words(states)
                before = pool.read_words()
                blobs.put(header("pool", opts.cases, 64, 0, 0) + words(states))
            changed, rows = cases(name, pool, before, rng)
            n_args, n_outs = ROUTINES[name][:2]
            blobs.put(header(name, rows.shape[0], n_args, n_outs, changed.size) + words(changed) + words(rows))
            last = name
        blobs.put(header("end", 0, 0, 0, 0))
    finally:
        blobs.put(None)
        thread.join()
    if broken:
        print("geometry_ref: the reader stopped: %s" % broken[0], file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    # numpy's large temporaries: the allocator settings of the differential
    # test make this run several times faster.
    if any(os.environ.get(k) != v for k, v in gte_diff.MALLOC_SETTINGS.items()):
        gte_diff._restart(sys.executable)
    sys.exit(main())
