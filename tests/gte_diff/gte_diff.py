#!/usr/bin/env python3
"""Differential test of the geometry coprocessor.

For every command (each opcode with sf and lm both ways, MVMVA with every
matrix, vector and translation selector) random register states, biased
towards edge values, go through the emulator (the gte_run program) and the
independent Python model in gte_ref.py; every register read back, FLAG
included, must be identical.

Usage: gte_diff.py --runner PATH [--states N] [--jobs J] [--seed S] [--only TEXT]
"""

import argparse
import os
import subprocess
import sys
import threading
import time

# numpy's large temporaries are several times faster when the allocator
# keeps freed memory instead of returning it to the system each time.
MALLOC_SETTINGS = {"MALLOC_MMAP_THRESHOLD_": "4000000000",
                   "MALLOC_TRIM_THRESHOLD_": "4000000000",
                   "MALLOC_TOP_PAD_": "268435456"}


def _restart(python):
    env = dict(os.environ)
    env.update(MALLOC_SETTINGS)
    os.execve(python, [python] + sys.argv, env)


try:
    import numpy as np
except ImportError:  # the distribution's interpreter carries numpy
    if __name__ == "__main__" and os.path.exists("/usr/bin/python3") and \
            os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        _restart("/usr/bin/python3")
    raise
if __name__ == "__main__" and any(os.environ.get(k) != v for k, v in MALLOC_SETTINGS.items()):
    _restart(sys.executable)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gte_ref  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import long_runs  # noqa: E402  (how many cases: VN_LONG_RUNS)

DATA_NAMES = [
    "VXY0", "VZ0", "VXY1", "VZ1", "VXY2", "VZ2", "RGBC", "OTZ",
    "IR0", "IR1", "IR2", "IR3", "SXY0", "SXY1", "SXY2", "SXYP",
    "SZ0", "SZ1", "SZ2", "SZ3", "RGB0", "RGB1", "RGB2", "RES1",
    "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR",
]
CTRL_NAMES = [
    "RT11RT12", "RT13RT21", "RT22RT23", "RT31RT32", "RT33", "TRX", "TRY", "TRZ",
    "L11L12", "L13L21", "L22L23", "L31L32", "L33", "RBK", "GBK", "BBK",
    "LR1LR2", "LR3LG1", "LG2LG3", "LB1LB2", "LB3", "RFC", "GFC", "BFC",
    "OFX", "OFY", "H", "DQA", "DQB", "ZSF3", "ZSF4", "FLAG",
]
NAMES = DATA_NAMES + CTRL_NAMES

COMMANDS = [
    ("RTPS", 0x01), ("RTPS", 0x00), ("NCLIP", 0x06), ("OP", 0x0C), ("DPCS", 0x10),
    ("INTPL", 0x11), ("MVMVA", 0x12), ("NCDS", 0x13), ("CDP", 0x14), ("NCDT", 0x16),
    ("DCPL", 0x29), ("DCPL", 0x1A), ("NCCS", 0x1B), ("CC", 0x1C), ("NCS", 0x1E),
    ("NCT", 0x20), ("SQR", 0x28), ("DPCT", 0x2A), ("AVSZ3", 0x2D), ("AVSZ4", 0x2E),
    ("RTPT", 0x30), ("GPF", 0x3D), ("GPL", 0x3E), ("NCCT", 0x3F),
]
NAMED_OPCODES = {op for _, op in COMMANDS}
NOOP_OPCODES = [op for op in range(64) if op not in NAMED_OPCODES]

# Bits no command looks at; MVMVA alone reads the selector bits 13-18.
IGNORED_BITS = 0xFFF01BC0
SELECTOR_BITS = 0x0007E000

# Consecutive commands run on the same random states, which saves making
# and encoding them for each command.
JOBS_PER_POOL = 8

# ---- random register states ---------------------------------------------

EDGE16 = np.array([0, 1, -1, 2, -2, 0x7FFF, -0x8000, 0x7FFE, -0x7FFF, 0x1000, -0x1000,
                   0xFFF, 0x800, 0x100, 0xFF, 0x80, 0x7F, 0x4000, -0x4000, 1023, -1024,
                   1024, -1025, 0x10, -0x10], dtype=np.int64)
EDGE32 = np.array([0, 1, -1, 2, 0x7FFFFFFF, -0x80000000, 0x7FFFFFFE, -0x7FFFFFFF,
                   0xFFFF, 0x10000, 0x7FFF, 0x8000, -0x8000, -0x8001, 0x1000, -0x1000,
                   0xFFF, 0xFFFFFF, 0x1000000, 0x1000001, -0x1000000, 0x10000000,
                   0xFFFFFFF, -0x10000000, 0x7FFFF, 0x80000, -0x80000, 0x3FF0000,
                   -0x4000000, 0x7FFF0000, -0x80000000 + 0x10000], dtype=np.int64)
EDGE_U16 = np.array([0, 1, 2, 0xFFFF, 0xFFFE, 0x7FFF, 0x8000, 0x8001, 0x100, 0xFF,
                     1000, 500, 501, 0x4000], dtype=np.int64)
EDGE_H = np.array([0, 1, 2, 0xFFFF, 0xFFFE, 0x8000, 0x7FFF, 1000, 320, 256, 0x100, 0x3FF],
                  dtype=np.int64)
SCALES = np.array([341, 1024, 0x1000, 0x7FFF, -0x8000, 0, 1, -1, 0x155, 0x100, 0x400],
                  dtype=np.int64)


def pick(rng, shape, choices):
    """One value per element from a list of (weight, generator) pairs; every
    generator makes a whole array of the shape, the choice selects."""
    weights = np.array([w for w, _ in choices], dtype=np.float64)
    which = rng.choice(len(choices), size=shape, p=weights / weights.sum())
    out = np.zeros(shape, dtype=np.int64)
    for k, (_, gen) in enumerate(choices):
        np.copyto(out, gen(shape), where=which == k)
    return out


def gen16(rng, shape):
    return pick(rng, shape, [
        (3, lambda sh: rng.choice(EDGE16, sh)),
        (3, lambda sh: rng.integers(-0x8000, 0x8000, sh)),
        (2, lambda sh: rng.integers(-16, 17, sh)),
        (3, lambda sh: rng.integers(-0x1000, 0x1001, sh)),
    ])


def gen32(rng, shape):
    return pick(rng, shape, [
        (3, lambda sh: rng.choice(EDGE32, sh)),
        (3, lambda sh: rng.integers(0, 1 << 32, sh)),
        (2, lambda sh: rng.integers(-16, 17, sh)),
        (2, lambda sh: rng.integers(-0x8000, 0x8000, sh)),
        (1, lambda sh: rng.integers(-0x100000, 0x100000, sh)),
        # translations whose (t << 12) sits at the 44-bit limit
        (1, lambda sh: rng.choice([1, -1], sh) * (0x7FFFFFFF - rng.integers(0, 1 << 20, sh))),
    ])


def gen_u16(rng, shape):
    return pick(rng, shape, [
        (3, lambda sh: rng.choice(EDGE_U16, sh)),
        (3, lambda sh: rng.integers(0, 0x10000, sh)),
        (2, lambda sh: rng.integers(0, 64, sh)),
    ])


def high_noise(rng, shape):
    """Random upper halves for registers that keep only their low 16 bits."""
    return np.where(rng.random(shape) < 0.5, 0, rng.integers(0, 0x10000, shape) << 16)


def pack16(lo, hi):
    return (lo & 0xFFFF) | ((hi & 0xFFFF) << 16)


def gen_colour(rng, shape):
    b = pick(rng, shape + (4,), [(1, lambda sh: rng.choice([0, 1, 0x7F, 0x80, 0xFE, 0xFF], sh)),
                                 (3, lambda sh: rng.integers(0, 256, sh))])
    return b[..., 0] | (b[..., 1] << 8) | (b[..., 2] << 16) | (b[..., 3] << 24)


# Register words by how their bits are used (indices into the 64 words:
# data 0..31, control 32..63).
PACKED = [0, 2, 4, 12, 13, 14, 15] + [32 + 8 * m + k for m in range(3) for k in range(4)]
LOW16 = [1, 3, 5, 8, 9, 10, 11, 36, 44, 52, 59]
LOW_U16 = [7, 16, 17, 18, 19]
COLOURS = [6, 20, 21, 22]
WORDS = [23, 24, 25, 26, 27, 30, 60] + [32 + 8 * m + k for m in range(3) for k in range(5, 8)]
UNUSED = [28, 29, 31, 63]
OFFSETS = [56, 57]
SCALE_REGS = [61, 62]
H_REG = 58


def gen_states(rng, n):
    """(n, 64) register words: data 0..31 then control 0..31."""
    w = np.zeros((n, 64), dtype=np.int64)
    w[:, PACKED] = pack16(gen16(rng, (n, len(PACKED))), gen16(rng, (n, len(PACKED))))
    w[:, LOW16] = (gen16(rng, (n, len(LOW16))) & 0xFFFF) | high_noise(rng, (n, len(LOW16)))
    w[:, LOW_U16] = gen_u16(rng, (n, len(LOW_U16))) | high_noise(rng, (n, len(LOW_U16)))
    w[:, COLOURS] = gen_colour(rng, (n, len(COLOURS)))
    w[:, WORDS] = gen32(rng, (n, len(WORDS)))
    w[:, UNUSED] = rng.integers(0, 1 << 32, (n, len(UNUSED)))
    w[:, OFFSETS] = pick(rng, (n, 2), [
        (2, lambda sh: gen16(rng, sh) << 16),
        (1, lambda sh: rng.integers(0, 1 << 32, sh)),
        (1, lambda sh: (rng.integers(-1024, 1024, sh) << 16) | rng.integers(0, 0x10000, sh))])
    w[:, H_REG] = pick(rng, n, [(2, lambda sh: rng.choice(EDGE_H, sh)),
                                (2, lambda sh: rng.integers(0, 0x10000, sh)),
                                (1, lambda sh: rng.integers(0, 0x400, sh))]) | high_noise(rng, n)
    w[:, SCALE_REGS] = pick(rng, (n, 2), [(1, lambda sh: rng.choice(SCALES, sh)),
                                          (2, lambda sh: gen16(rng, sh))]) & 0xFFFF \
        | high_noise(rng, (n, 2))
    overlay_projection(rng, w)
    overlay_lighting(rng, w)
    return w & gte_ref.MASK32


def overlay_projection(rng, w):
    """A third of the states get a plain projection set-up: identity rotation,
    vertices near the eye and depths at the division's edges."""
    n = w.shape[0]
    idx = np.nonzero(rng.random(n) < 1 / 3)[0]
    m = idx.size
    if not m:
        return
    c = 32
    one = np.where(rng.random(m) < 0.8, 0x1000, rng.integers(-0x1000, 0x1001, m))
    w[idx, c + 0] = pack16(one, np.where(rng.random(m) < 0.7, 0, gen16(rng, m)))
    w[idx, c + 1] = pack16(np.where(rng.random(m) < 0.7, 0, gen16(rng, m)), 0)
    w[idx, c + 2] = pack16(one, 0)
    w[idx, c + 3] = 0
    w[idx, c + 4] = one & 0xFFFF
    h = rng.choice(EDGE_H, m)
    w[idx, c + 26] = h
    depth = pick(rng, m, [
        (2, lambda k: rng.choice([-2, -1, 0, 1, 2, 3, 0xFFFF, 0x10000, 0x10001, 0x8000,
                                  0x7FFF, -0x8000, -0x8001, 0x7FFFF], k)),
        (2, lambda k: rng.integers(0, 64, k)),
        (1, lambda k: rng.integers(-0x20000, 0x20000, k)),
    ])
    # depths at H / 2, where the division begins
    at_half = rng.random(m) < 0.3
    depth = np.where(at_half, (h >> 1) + rng.integers(-1, 2, m), depth)
    w[idx, c + 7] = depth & gte_ref.MASK32
    for k in range(3):
        w[idx, 2 * k + 1] = rng.choice([0, 0, 1, 0xFFFF, 2], m)
        w[idx, 2 * k] = pack16(rng.integers(-0x400, 0x400, m), rng.integers(-0x400, 0x400, m))
    w[idx, c + 5] = rng.integers(-0x400, 0x400, m) & gte_ref.MASK32
    w[idx, c + 6] = rng.integers(-0x400, 0x400, m) & gte_ref.MASK32
    # depth cueing as the game sets it up: fog that grows with depth
    cue = idx[rng.random(m) < 0.5]
    w[cue, c + 27] = rng.integers(-0x200, 1, cue.size) & 0xFFFF
    w[cue, c + 28] = rng.integers(0, 0x1800000, cue.size)


def overlay_lighting(rng, w):
    """A quarter of the states light unit normals with moderate matrices and
    colours, so that most results stay inside their ranges."""
    n = w.shape[0]
    idx = np.nonzero(rng.random(n) < 1 / 4)[0]
    m = idx.size
    if not m:
        return
    unit = lambda: rng.integers(-0x1000, 0x1001, m)
    for k in range(3):
        w[idx, 2 * k] = pack16(unit(), unit())
        w[idx, 2 * k + 1] = unit() & 0xFFFF
    for reg in (40, 48):           # light and light-colour matrices
        for k in range(4):
            w[idx, reg + k] = pack16(unit(), unit())
        w[idx, reg + 4] = unit() & 0xFFFF
    for reg in (45, 46, 47, 53, 54, 55):   # background and far colours
        w[idx, reg] = rng.integers(0, 0x1000, m)
    for reg in (8, 9, 10, 11):     # IR0 as an interpolation factor, IR1..IR3
        w[idx, reg] = rng.integers(0, 0x1001, m)
    w[idx, 6] = gen_colour(rng, (m,))


def command_words(rng, base, noise_mask, n):
    noise = rng.integers(0, 1 << 32, n) & noise_mask
    return np.where(rng.random(n) < 0.5, 0, noise) | base


# ---- text exchange with the runner ---------------------------------------

# Two hex digits of each byte value, as they lie in memory.
HEX_PAIRS = np.frombuffer(b"".join(b"%02x" % v for v in range(256)), dtype="<u2")
HEX_VALUE = np.full(256, 255, dtype=np.uint8)
for _i, _c in enumerate(b"0123456789abcdef"):
    HEX_VALUE[_c] = _i
for _i, _c in enumerate(b"ABCDEF"):
    HEX_VALUE[_c] = 10 + _i


def encode_rows(words):
    """(n, k) words to (n, 9 k) text bytes: 8 hex digits and a space each,
    the line's last space replaced by a newline."""
    n, k = words.shape
    be = np.ascontiguousarray(words).astype(">u4").view(np.uint8).reshape(n, k, 4)
    out = np.empty((n, k, 9), dtype=np.uint8)
    out[:, :, :8] = HEX_PAIRS[be].view(np.uint8).reshape(n, k, 8)
    out[:, :, 8] = ord(" ")
    out[:, -1, 8] = ord("\n")
    return out.reshape(n, 9 * k)


def decode_rows(raw, k):
    """(n, 9 k) text bytes to (n, k) words; raises ValueError on bad text."""
    n = raw.shape[0]
    raw = raw.reshape(n, k, 9)
    seps = raw[:, :, 8]
    if (seps[:, :-1] != ord(" ")).any() or (seps[:, -1] != ord("\n")).any():
        raise ValueError("runner output is not %d words a line" % k)
    digits = HEX_VALUE[raw[:, :, :8]]
    if (digits == 255).any():
        raise ValueError("runner output holds a non-hex digit")
    be = (digits[:, :, 0::2] << 4) | digits[:, :, 1::2]
    return np.ascontiguousarray(be).view(">u4").reshape(n, k).astype(np.int64)


# ---- jobs ------------------------------------------------------------------

def make_jobs(states):
    jobs = []
    for name, op in COMMANDS:
        for sf in (0, 1):
            for lm in (0, 1):
                base = op | (sf << 19) | (lm << 10)
                if name == "MVMVA":
                    for mx in range(4):
                        for v in range(4):
                            for cv in range(4):
                                word = base | (mx << 17) | (v << 15) | (cv << 13)
                                label = "MVMVA(0x12) sf=%d lm=%d mx=%d v=%d cv=%d" % (
                                    sf, lm, mx, v, cv)
                                jobs.append((label, word, IGNORED_BITS, states))
                else:
                    label = "%s(0x%02X) sf=%d lm=%d" % (name, op, sf, lm)
                    jobs.append((label, base, IGNORED_BITS | SELECTOR_BITS, states))
    # Undefined opcodes change nothing, whatever the other bits say.
    for op in NOOP_OPCODES:
        jobs.append(("NOOP(0x%02X)" % op, op, 0xFFFFFFC0, max(1, states // 50)))
    return jobs


def describe(label, cmd, words, got, want, cols):
    lines = ["MISMATCH %s: command word 0x%08X" % (label, cmd)]
    lines.append("  input data:    " + " ".join("%08x" % x for x in words[:32]))
    lines.append("  input control: " + " ".join("%08x" % x for x in words[32:]))
    for col in cols:
        lines.append("  %-9s input %08x  emulator %08x  reference %08x" % (
            NAMES[col], words[col], got[col], want[col]))
    return "\n".join(lines)


def widen_pipe(f):
    """Larger pipe buffers mean fewer switches between this and the runner."""
    try:
        import fcntl
        fcntl.fcntl(f.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
    except (ImportError, AttributeError, OSError):
        pass


class Pool:
    """Register states shared by the commands of one task, with their text
    and the buffers every command of the task reuses."""

    def __init__(self, rng, n):
        self.words = gen_states(rng, n)
        self.text = np.empty((n, 65 * 9), dtype=np.uint8)
        self.text[:, :64 * 9] = encode_rows(self.words)
        self.text[:, 64 * 9 - 1] = ord(" ")
        self.answer = np.empty(n * 64 * 9 + 1, dtype=np.uint8)


def read_all(f, buf):
    """Reads f to its end into buf; returns the count, which is len(buf)
    when f had more."""
    view = memoryview(buf)
    got = 0
    while got < len(buf):
        n = f.readinto(view[got:])
        if not n:
            break
        got += n
    return got


def run_command(pool, rng, job, runner, max_report):
    label, base, noise_mask, n = job
    started = time.time()
    words = pool.words[:n]
    cmds = command_words(rng, base, noise_mask, n)
    text = pool.text[:n]
    text[:, 64 * 9:] = encode_rows(cmds[:, None])

    proc = subprocess.Popen([runner], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    widen_pipe(proc.stdin)
    widen_pipe(proc.stdout)
    result = {}

    # One thread feeds the runner and one drains it, each with a single
    # large call, while this one computes the expected registers.
    def feed():
        try:
            proc.stdin.write(text.data)
        except BrokenPipeError:
            pass                       # the runner's exit status tells why
        finally:
            proc.stdin.close()

    def drain_out():
        result["out"] = read_all(proc.stdout, pool.answer[:n * 64 * 9 + 1])
        proc.stdout.read()

    def drain_err():
        result["err"] = proc.stderr.read()

    threads = [threading.Thread(target=feed), threading.Thread(target=drain_out),
               threading.Thread(target=drain_err)]
    for t in threads:
        t.start()
    want = gte_ref.run(words, cmds)
    want_text = encode_rows(want)
    for t in threads:
        t.join()
    proc.wait()
    secs = lambda: time.time() - started
    if proc.returncode != 0:
        return label, n, -1, "RUNNER FAILED %s: exit %d\n%s" % (
            label, proc.returncode, result["err"].decode(errors="replace")[-4000:]), secs()
    if result["out"] != want_text.size:
        return label, n, -1, "RUNNER OUTPUT %s: %s bytes, expected %d" % (
            label, "more" if result["out"] > want_text.size else result["out"],
            want_text.size), secs()
    raw = pool.answer[:want_text.size]
    raw = raw.reshape(want_text.shape)
    bad = np.nonzero((raw != want_text).any(axis=1))[0]
    if not bad.size:
        return label, n, 0, "", secs()
    try:
        got = decode_rows(raw[bad[:max_report]], 64)
    except ValueError as e:
        return label, n, -1, "RUNNER OUTPUT %s: %s" % (label, e), secs()
    reports = []
    for row, got_row in zip(bad[:max_report], got):
        cols = np.nonzero(got_row != want[row])[0]
        reports.append(describe(label, int(cmds[row]), words[row], got_row, want[row], cols))
    return label, n, int(bad.size), "\n".join(reports), secs()


def run_task(args):
    """Runs a few consecutive commands on one pool of states."""
    index, jobs, runner, seed, max_report = args
    rng = np.random.default_rng([seed, index])
    pool = Pool(rng, max(job[3] for job in jobs))
    return [run_command(pool, rng, job, runner, max_report) for job in jobs]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runner", required=True, help="path of the gte_run program")
    ap.add_argument("--states", type=int, default=100000, help="random states per command")
    ap.add_argument("--jobs", type=int, default=0,
                    help="parallel workers (default: the cores, at most 4)")
    ap.add_argument("--seed", type=int, default=20261214)
    ap.add_argument("--only", default="", help="run only commands whose label contains this")
    ap.add_argument("--max-report", type=int, default=3, help="mismatches shown per command")
    ap.add_argument("--verbose", action="store_true")
    opts = ap.parse_args()
    # --states is the full count; the test build runs a fortieth of it.
    opts.states = long_runs.cases(max(1, opts.states // 40), opts.states)

    gte_ref.self_test()
    jobs = [j for j in make_jobs(opts.states) if opts.only in j[0]]
    if not jobs:
        print("no command matches --only %r" % opts.only)
        return 2
    # Each worker holds a few hundred megabytes of states and text.
    workers = opts.jobs or min(4, len(os.sched_getaffinity(0)))
    tasks = [(i, jobs[i:i + JOBS_PER_POOL], opts.runner, opts.seed, opts.max_report)
             for i in range(0, len(jobs), JOBS_PER_POOL)]
    started = time.time()
    failed = 0
    total = 0
    if workers > 1:
        import multiprocessing
        pool = multiprocessing.get_context("fork").Pool(workers)
        results = pool.imap_unordered(run_task, tasks)
    else:
        pool = None
        results = map(run_task, tasks)
    for task_results in results:
        for label, n, bad, report, secs in task_results:
            total += n
            if bad:
                failed += 1
                print(report, flush=True)
                if bad > 0:
                    print("  ... %d of %d states differ for %s" % (bad, n, label), flush=True)
            elif opts.verbose:
                print("ok %-44s %7d states %6.1fs" % (label, n, secs), flush=True)
    if pool:
        pool.close()
        pool.join()
    print("%d commands, %d states, %d commands differ, %.1fs (seed %d)" % (
        len(jobs), total, failed, time.time() - started, opts.seed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
