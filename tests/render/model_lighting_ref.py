#!/usr/bin/env python3
"""Reference for the model lighting tests: random models with the colours
their vertices must get, computed here on their own.

Usage: model_lighting_ref.py console|dynamic OUT SEED

console: the geometry unit's lighting, through the coprocessor model of
tests/gte_diff/gte_ref.py (light matrix = the view's light directions x part
rotation by three MVMVA column products, then NCCT of each vertex triple).
dynamic: the floating-point model (numpy float64, rounding halves to even),
plus single colour evaluations with edge inputs.

OUT is a text file of records, one a line:
  case SHADE POS NEG TR TG TB FADE L00..L22 PARTS VERTICES
  part START COUNT VISIBLE R00..R22 [precise: P00..P22 T0 T1 T2]
  vertex PAD COLOUR
  view KIND M00..M22            (dynamic; KIND 0 = no view matrix)
  clut V0 V1 ...                (VERTICES + 3 words: tables after lighting)
  work V0 V1 ...
  eval B00..B22 KIND M00..M22 NX NY NZ AMBIENT PR PG PB NR NG NB RGBC EXPECTED
Floats are written so that they read back exactly. Tables start as
CLUT_SENTINEL + i and WORK_SENTINEL + i.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gte_diff"))
import gte_ref  # noqa: E402

CLUT_SENTINEL = 0x11000000
WORK_SENTINEL = 0x22000000
NORMAL_COUNT = 240
STANDARD_LIGHT = [[0, 4096, 0], [0, -4096, 0], [0, 0, 0]]

MVMVA_LIGHT_V0 = 0x12 | 1 << 19 | 1 << 17 | 3 << 13
NCCT = 0x0118043F


def read_normals():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "data",
                        "render_normals.tsv")
    rows = []
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            text = line.split("#", 1)[0].split()
            if text:
                rows.append([int(v) for v in text[1:4]])
    assert len(rows) == NORMAL_COUNT
    return np.array(rows, dtype=np.int64)


NORMALS = read_normals()


def normal_index(pad):
    """A vertex's normal number; numbers outside the table take normal 0."""
    index = pad & 0xFFFF
    return index if index < NORMAL_COUNT else 0


def pair(lo, hi):
    return (np.asarray(lo, dtype=np.int64) & 0xFFFF) | ((np.asarray(hi, dtype=np.int64) & 0xFFFF) << 16)


def level(shade, light):
    return min(shade + light, 255)


# ---- random models ----------------------------------------------------------

def random_rotation(rng):
    a, b, c = rng.uniform(0, 2 * np.pi, 3)
    rx = np.array([[1, 0, 0], [0, np.cos(a), -np.sin(a)], [0, np.sin(a), np.cos(a)]])
    ry = np.array([[np.cos(b), 0, np.sin(b)], [0, 1, 0], [-np.sin(b), 0, np.cos(b)]])
    rz = np.array([[np.cos(c), -np.sin(c), 0], [np.sin(c), np.cos(c), 0], [0, 0, 1]])
    return ry @ rx @ rz


def random_model(rng, dynamic):
    m = {}
    if rng.random() < 0.08:
        m["shade"], m["pos"], m["neg"] = 0, 0, 0
    else:
        m["shade"], m["pos"], m["neg"] = (int(v) for v in rng.integers(0, 256, 3))
        if rng.random() < 0.3:
            m["neg"] = m["pos"]
        if dynamic and rng.random() < 0.1:
            # levels whose 0.9 x lands on a half: 5 -> 4.5, 15 -> 13.5
            m["shade"], m["pos"], m["neg"] = int(rng.choice([5, 15, 25])), 0, 0
    m["tint"] = [255, 255, 255] if rng.random() < 0.3 else [int(v) for v in rng.integers(0, 256, 3)]
    if rng.random() < 0.5:
        m["fade"] = 0x808080
    else:
        m["fade"] = int(rng.integers(0, 1 << 32))
    if dynamic or rng.random() < 0.5:
        m["light"] = STANDARD_LIGHT
    else:
        span = int(rng.choice([4096, 32767]))
        m["light"] = rng.integers(-span, span + 1, (3, 3)).tolist()

    parts = []
    start = 0
    for _ in range(int(rng.integers(1, 5))):
        count = int(rng.integers(0, 41)) if rng.random() < 0.95 else 0
        visible = 1 if rng.random() < 0.85 else int(rng.choice([0, 2]))
        if rng.random() < 0.5:
            rot = np.rint(random_rotation(rng) * 4096).astype(np.int64).tolist()
        else:
            rot = rng.integers(-4096, 4097, (3, 3)).tolist()
        part = {"start": start, "count": count, "visible": visible, "rot": rot}
        if dynamic:
            r = rng.random()
            if r < 0.05:
                part["precise_rot"] = [[0.0] * 3 for _ in range(3)]
            elif r < 0.7:
                part["precise_rot"] = (random_rotation(rng) * 4096 * rng.uniform(0.5, 1.5)).tolist()
            else:
                part["precise_rot"] = (rng.uniform(-4096, 4096, (3, 3))).tolist()
            part["precise_trans"] = rng.uniform(-1000, 1000, 3).tolist()
        parts.append(part)
        start += count
    vertex_count = start + int(rng.integers(0, 3))
    if vertex_count == 0:
        vertex_count = 1
    m["parts"] = parts
    pads = rng.integers(0, NORMAL_COUNT, vertex_count)
    odd = rng.random(vertex_count)
    pads = np.where(odd < 0.05, rng.integers(NORMAL_COUNT, 400, vertex_count), pads)
    pads = np.where((odd >= 0.05) & (odd < 0.08), rng.integers(-100, 0, vertex_count), pads)
    colours = rng.integers(0, 1 << 32, vertex_count)
    colours = np.where(rng.random(vertex_count) < 0.45, colours & 0xFFFFFF, colours)
    m["pads"] = [int(v) for v in pads]
    m["colours"] = [int(v) for v in colours]
    if dynamic:
        r = rng.random()
        if r < 0.15:
            m["view"] = None
        elif r < 0.25:
            v = rng.integers(-4096, 4097, (3, 3))
            v[0][0] = v[1][1] = v[2][2] = 0
            m["view"] = v.tolist()
        elif r < 0.6:
            m["view"] = np.rint(random_rotation(rng) * 4096).astype(np.int64).tolist()
        else:
            m["view"] = rng.integers(-4096, 4097, (3, 3)).tolist()
    return m


def triples(m, part):
    """(first vertex, [three normal numbers], colour word or None) of every
    vertex triple of a part."""
    count = len(m["pads"])
    out = []
    for v in range(part["start"], part["start"] + part["count"], 3):
        normals, colour = [], None
        for k in range(3):
            if v + k >= count:
                normals.append(normals[-1])
                continue
            normals.append(normal_index(m["pads"][v + k]))
            c = m["colours"][v + k]
            if colour is None and (c >> 24) != 0:
                colour = c
        out.append((v, normals, colour))
    return out


# ---- the geometry unit's path ----------------------------------------------

def colour_matrix(m):
    p = level(m["shade"], m["pos"]) * 16
    n = level(m["shade"], m["neg"]) * 16
    return [[t * p >> 8, t * n >> 8, 0] for t in m["tint"]]


def matrix_words(mat):
    flat = [mat[e // 3][e % 3] for e in range(9)]
    return [pair(flat[0], flat[1]), pair(flat[2], flat[3]), pair(flat[4], flat[5]), pair(flat[6], flat[7]),
            np.asarray(flat[8], dtype=np.int64) & 0xFFFF]


def light_products(jobs):
    """jobs: (light directions, part rotation); returns the products as the
    unit computes them, one MVMVA per rotation column."""
    g = gte_ref.Gte(len(jobs))
    lights = np.array([j[0] for j in jobs], dtype=np.int64)     # (n, 3, 3)
    rots = np.array([j[1] for j in jobs], dtype=np.int64)
    out = np.zeros((len(jobs), 3, 3), dtype=np.int64)
    for c in range(3):
        words = matrix_words(np.moveaxis(lights, 0, -1))
        for k, w in enumerate(words):
            g.ctrl_write(8 + k, w)
        g.data_write(0, pair(rots[:, 0, c], rots[:, 1, c]))
        g.data_write(1, rots[:, 2, c])
        g.command(MVMVA_LIGHT_V0)
        for r in range(3):
            out[:, r, c] = gte_ref.s16(g.data_read(9 + r))
    return out


def ncct(jobs):
    """jobs: (light matrix, colour matrix, background, [3 normal numbers],
    rgbc); returns the three colour words of each."""
    n = len(jobs)
    g = gte_ref.Gte(n)
    light = np.moveaxis(np.array([j[0] for j in jobs], dtype=np.int64), 0, -1)
    colour = np.moveaxis(np.array([j[1] for j in jobs], dtype=np.int64), 0, -1)
    for k, w in enumerate(matrix_words(light)):
        g.ctrl_write(8 + k, w)
    for k, w in enumerate(matrix_words(colour)):
        g.ctrl_write(16 + k, w)
    back = np.array([j[2] for j in jobs], dtype=np.int64)
    for k in range(3):
        g.ctrl_write(13 + k, back)
    normals = NORMALS[np.array([j[3] for j in jobs], dtype=np.int64)]   # (n, 3, 3)
    for k in range(3):
        g.data_write(2 * k, pair(normals[:, k, 0], normals[:, k, 1]))
        g.data_write(2 * k + 1, normals[:, k, 2])
    g.data_write(6, np.array([j[4] for j in jobs], dtype=np.int64))
    g.command(NCCT)
    return np.stack([g.data_read(20 + k) for k in range(3)], axis=1)


def console_expected(models):
    products = light_products([(m["light"], p["rot"]) for m in models for p in m["parts"] if p["visible"] == 1])
    writes, jobs = [], []
    at = 0
    for mi, m in enumerate(models):
        lr = colour_matrix(m)
        for p in m["parts"]:
            if p["visible"] != 1:
                continue
            light = products[at]
            at += 1
            for v, normals, colour in triples(m, p):
                writes.append((mi, "clut", v))
                jobs.append((light, lr, m["shade"] * 16, normals, m["fade"]))
                if colour is not None:
                    writes.append((mi, "work", v))
                    jobs.append((light, lr, m["shade"] * 16, normals, colour))
    words = ncct(jobs) if jobs else []
    tables = [fresh_tables(len(m["pads"])) for m in models]
    for (mi, name, v), w in zip(writes, words):
        tables[mi][name][v:v + 3] = [int(x) for x in w]
    return tables


def fresh_tables(count):
    n = count + 3
    return {"clut": [CLUT_SENTINEL + i for i in range(n)], "work": [WORK_SENTINEL + i for i in range(n)]}


# ---- the floating-point path ------------------------------------------------

def dynamic_colours(bone, view, normal, ambient, pos, neg, rgbc):
    """Vectorised over the first axis. bone (n, 3, 3) float; view (n, 3, 3)
    int with has_view (n,) bool folded in as view None -> zeros; normal
    (n, 3) int; ambient (n,); pos, neg (n, 3); rgbc (n,)."""
    bone = np.asarray(bone, dtype=np.float64)
    view = np.asarray(view, dtype=np.float64)
    nrm = np.asarray(normal, dtype=np.float64) / 4096.0
    w = [(bone[:, i, 0] * nrm[:, 0] + bone[:, i, 1] * nrm[:, 1] + bone[:, i, 2] * nrm[:, 2]) / 4096.0
         for i in range(3)]
    length = np.sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2])
    has_w = length > 1e-6
    safe = np.where(has_w, length, 1.0)
    w = [np.where(has_w, w[i] / safe, [0.0, 1.0, 0.0][i]) for i in range(3)]
    has_view = (view[:, 0, 0] != 0) | (view[:, 1, 1] != 0) | (view[:, 2, 2] != 0)
    e = [(view[:, i, 0] * w[0] + view[:, i, 1] * w[1] + view[:, i, 2] * w[2]) / 4096.0 for i in range(3)]
    el = np.sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2])
    el_safe = np.where(el > 0, el, 1.0)
    e = [np.where(has_view, np.where(el > 0, e[i] / el_safe, e[i]), w[i]) for i in range(3)]
    wy = w[1]
    c = np.where(wy > 0, 0.4 * wy, 0.0)
    d = np.where(wy < 0, -0.4 * wy, 0.0)
    f = -0.48 * e[0] - 0.42 * e[1] - 0.77 * e[2]
    a = 0.16 * f + 0.92
    s = -0.28 * e[0] - 0.25 * e[1] - 0.927 * e[2]
    s2 = s * s
    s4 = s2 * s2
    c = np.where(f > 0, c + 0.65 * f, c)
    c = np.where((f > 0) & (s > 0), c + 0.22 * (s4 * s4), c)
    d = np.where(f < 0, d + -0.25 * f, d)
    fixed = ~has_w & ~has_view
    c = np.where(fixed, 0.4, c)
    d = np.where(fixed, 0.105, d)
    a = np.where(fixed, 0.8528, a)

    rgbc = np.asarray(rgbc, dtype=np.int64)
    pos = np.asarray(pos, dtype=np.float64)
    neg = np.asarray(neg, dtype=np.float64)
    amb = np.asarray(ambient, dtype=np.float64)
    out = rgbc & 0xFF000000
    for ch in range(3):
        lv = np.clip(pos[:, ch] * c + amb * a + neg[:, ch] * d, 0.0, 2047.9375)
        base = ((rgbc >> (8 * ch)) & 0xFF).astype(np.float64) / 256.0
        value = np.clip(np.rint(base * lv), 0, 255).astype(np.int64)
        out = out | (value << (8 * ch))
    return out


def dynamic_levels(m):
    p = level(m["shade"], m["pos"])
    n = level(m["shade"], m["neg"])
    if m["pos"] == m["neg"]:
        p = min(int(round(p * 1.08)), 255)     # round(): halves to even
        n = min(int(round(n * 0.9)), 255)
    return [p * t // 256 for t in m["tint"]], [n * t // 256 for t in m["tint"]]


def dynamic_expected(models):
    rows, writes = [], []
    for mi, m in enumerate(models):
        pos, neg = dynamic_levels(m)
        view = m["view"] if m["view"] is not None else [[0] * 3] * 3
        for p in m["parts"]:
            if p["visible"] != 1:
                continue
            for v, normals, colour in triples(m, p):
                for name, rgbc in (("clut", m["fade"]), ("work", colour)):
                    if rgbc is None:
                        continue
                    for k in range(3):
                        writes.append((mi, name, v + k))
                        rows.append((p["precise_rot"], view, NORMALS[normals[k]], m["shade"], pos, neg, rgbc))
    tables = [fresh_tables(len(m["pads"])) for m in models]
    if rows:
        cols = list(zip(*rows))
        words = dynamic_colours(*[np.array(c) for c in cols])
        for (mi, name, v), w in zip(writes, words):
            tables[mi][name][v] = int(w)
    return tables


def eval_cases(rng, count):
    cases = []
    for i in range(count):
        kind = i % 6
        bone = random_rotation(rng) * 4096 * rng.uniform(0.2, 2.0)
        if kind == 1:
            bone = np.zeros((3, 3))
        view = np.rint(random_rotation(rng) * 4096).astype(np.int64)
        has_view = 1
        if kind in (1, 2):
            has_view = 0
            view = np.zeros((3, 3), dtype=np.int64)
        if kind == 3:
            view[0][0] = view[1][1] = view[2][2] = 0
        normal = NORMALS[int(rng.integers(0, NORMAL_COUNT))]
        if kind == 4:
            levels = rng.integers(-500, 3000, 7)    # past both ends of the clamp
        else:
            levels = rng.integers(0, 256, 7)
        rgbc = int(rng.integers(0, 1 << 32))
        cases.append((bone, has_view, view, normal, levels, rgbc))
    got = dynamic_colours(np.array([c[0] for c in cases]), np.array([c[2] for c in cases]),
                          np.array([c[3] for c in cases]), np.array([c[4][0] for c in cases]),
                          np.array([c[4][1:4] for c in cases]), np.array([c[4][4:7] for c in cases]),
                          np.array([c[5] for c in cases]))
    return [(c, int(g)) for c, g in zip(cases, got)]


# ---- output -----------------------------------------------------------------

def flat(mat):
    return [mat[r][c] for r in range(3) for c in range(3)]


def write_models(out, models, tables, dynamic):
    for m, t in zip(models, tables):
        fields = [m["shade"], m["pos"], m["neg"]] + m["tint"] + [m["fade"]] + flat(m["light"])
        fields += [len(m["parts"]), len(m["pads"])]
        out.append("case " + " ".join(str(int(v)) for v in fields))
        for p in m["parts"]:
            line = "part %d %d %d " % (p["start"], p["count"], p["visible"]) + " ".join(str(int(v)) for v in
                                                                                         flat(p["rot"]))
            if dynamic:
                line += " " + " ".join(repr(float(v)) for v in flat(p["precise_rot"]) + p["precise_trans"])
            out.append(line)
        for pad, colour in zip(m["pads"], m["colours"]):
            out.append("vertex %d %d" % (pad, colour))
        if dynamic:
            kind = 0 if m["view"] is None else 1
            view = flat(m["view"]) if m["view"] is not None else [0] * 9
            out.append("view %d " % kind + " ".join(str(int(v)) for v in view))
        out.append("clut " + " ".join(str(v) for v in t["clut"]))
        out.append("work " + " ".join(str(v) for v in t["work"]))


def main(argv):
    if len(argv) != 4 or argv[1] not in ("console", "dynamic"):
        raise SystemExit(__doc__)
    dynamic = argv[1] == "dynamic"
    rng = np.random.default_rng(int(argv[3]))
    models = [random_model(rng, dynamic) for _ in range(250)]
    out = []
    if dynamic:
        write_models(out, models, dynamic_expected(models), True)
        for (bone, has_view, view, normal, levels, rgbc), want in eval_cases(rng, 600):
            fields = [repr(float(v)) for v in flat(bone)] + [str(has_view)] + [str(int(v)) for v in flat(view)]
            fields += [str(int(v)) for v in normal] + [str(int(v)) for v in levels] + [str(rgbc), str(want)]
            out.append("eval " + " ".join(fields))
    else:
        write_models(out, models, console_expected(models), False)
    with open(argv[2], "w", encoding="utf-8") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)
