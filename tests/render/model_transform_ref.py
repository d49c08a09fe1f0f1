"""Reference of a model's per-frame geometry for the transform tests: world
matrices from the matrix command list, bound-point entries, reference points
and the projection of the vertices, with the coprocessor model of
tests/gte_diff/gte_ref.py doing every product the geometry unit does.

Usage: model_transform_ref.py cases.json  (a list of cases; see the test).
Prints, per case, lines "<case> <key> <values...>".
"""

import json
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gte_diff"))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))

import gte_ref  # noqa: E402
import model as model_writer  # noqa: E402

ROT_V0 = 0x486012
RTPS = 0x0180001
RTPT = 0x0280030


def s16(v):
    return ((int(v) + 0x8000) & 0xFFFF) - 0x8000


def s32(v):
    return ((int(v) + 0x80000000) & 0xFFFFFFFF) - 0x80000000


class Mat:
    def __init__(self, r, t):
        self.r = [[int(x) for x in row] for row in r]
        self.t = [int(x) for x in t]


def unit(n=1):
    return gte_ref.Gte(n)


def col_products(parent, rot):
    """parent.r x rot, one MVMVA (rotation x V0, shifted) per column."""
    g = unit(3)
    for i in range(3):
        for j in range(3):
            g.mat[0][i][j] = np.full(3, parent.r[i][j])
    for j in range(3):
        for k in range(3):
            g.v[0][k][j] = rot[k][j]
    g.command(ROT_V0)
    return [[int(g.ir[1 + i][j]) for j in range(3)] for i in range(3)]


def apply(m, v):
    """m x v + m.t, each product floored over 4096 (32-bit result)."""
    return [s32(sum(m.r[i][k] * int(v[k]) for k in range(3)) // 4096 + m.t[i]) for i in range(3)]


def compose(parent, rot, t):
    return Mat(col_products(parent, rot), apply(parent, t))


def pcompose(parent, source, t):
    pr, sr = np.array(parent[0], dtype=float), np.array(source[0], dtype=float)
    rot = pr @ sr / 4096.0
    trans = pr @ np.array(t, dtype=float) / 4096.0 + np.array(parent[1], dtype=float)
    return (rot, trans)


def precise_of(m):
    return (np.array(m.r, dtype=float), np.array(m.t, dtype=float))


def load_unit(g, m, h, ofx, ofy):
    for i in range(3):
        for j in range(3):
            g.mat[0][i][j] = np.full(g.n, m.r[i][j])
        g.trans[0][i] = np.full(g.n, m.t[i])
    g.h = np.full(g.n, h)
    g.ofx = np.full(g.n, ofx)
    g.ofy = np.full(g.n, ofy)


def rtps(m, v, case):
    g = unit()
    load_unit(g, m, case["h"], case["ofx"], case["ofy"])
    for k in range(3):
        g.v[0][k] = np.array([s16(v[k])])
    g.command(RTPS)
    return int(g.sx[2][0]), int(g.sy[2][0])


def float_projection(rot, trans, v, sx, sy, case):
    """The precise record of one projected vertex (sf = 1, lm = 0)."""
    f = rot @ np.array(v, dtype=float) + trans
    ir1 = min(max(f[0], -32768.0), 32767.0)
    ir2 = min(max(f[1], -32768.0), 32767.0)
    h = case["h"]
    if f[2] < 0:
        z, scale = 0.0, 0x1FFFF / 65536.0
    else:
        z = min(f[2], 65535.0)
        scale = 0x1FFFF / 65536.0 if h >= 2 * z else h / z
    x = min(max(case["ofx"] + ir1 * scale, -1024.0), 1023.0)
    y = min(max(case["ofy"] + ir2 * scale, -1024.0), 1023.0)
    if abs(x - (sx + 0.5)) > 16 or abs(y - (sy + 0.5)) > 16 or sx in (-1024, 1023) or sy in (-1024, 1023):
        x, y = sx + 0.5, sy + 0.5
    return x, y, (z if z > 1 else 1.0)


def run_case(n, case, out):
    desc = case["model"]
    data = model_writer.build_model(desc)
    layout = model_writer.model_layout(desc)
    parts = desc["parts"]
    part_count = len(parts)
    commands = desc.get("commands", list(range(part_count)))
    bounds = [tuple(p.get("bound", (0, 0, 0, 0))) for p in parts]

    def emit(key, *values):
        out.append("%d %s %s" % (n, key, " ".join(repr(v) if isinstance(v, float) else str(v) for v in values)))

    model = Mat(case["model_matrix"]["r"], case["model_matrix"]["t"])
    pmodel = precise_of(model)
    if "model_precise" in case:
        pmodel = (np.array(case["model_precise"]["r"], dtype=float), np.array(case["model_precise"]["t"], dtype=float))
    source = [Mat(m["r"], m["t"]) for m in case.get("source", [])]
    sid = case.get("source_id", 0)
    state = case.get("state", 0)
    locals_ = [Mat(m["r"], m["t"]) for m in case.get("locals", [])]

    if state == 1:
        model, pmodel = source[sid], precise_of(source[sid])
    elif state == 4:
        s = source[sid]
        pmodel = pcompose(precise_of(s), pmodel, pmodel[1])
        model = compose(s, model.r, model.t)
    emit("model", *[x for row in model.r for x in row], *model.t)

    world = {}
    pworld = {}
    identity = Mat([[4096, 0, 0], [0, 4096, 0], [0, 0, 4096]], [0, 0, 0])
    # The pose lives where the outputs go: matrix c is read before output
    # number `outputs` is written.
    pose = {i: m for i, m in enumerate(locals_)}
    ppose = {i: precise_of(m) for i, m in enumerate(locals_)}
    if state == 3:
        if case.get("flags", 0) & 0x0400:
            world[1] = model
            pworld[1] = pmodel
        else:
            world[0] = world[1] = source[sid]
            pworld[0] = pworld[1] = precise_of(source[sid])
    else:
        cur, pcur = model, pmodel
        stack = []
        outputs = 0
        entry_limit = sum(1 for p in parts if p.get("visible", 1) == 1 and p.get("entry", -1) >= 0)
        entries = []
        for c in commands:
            if outputs >= part_count:
                break
            if c == -1:
                stack.append((cur, pcur))
                continue
            if c == -2:
                if stack:
                    cur, pcur = stack.pop()
                continue
            if c < 0 or c >= part_count:
                continue
            if locals_:
                local, plocal = pose[c], ppose[c]
            else:
                local, plocal = identity, precise_of(identity)
            t = local.t if c == 0 else [0, 0, parts[c].get("translation_z", 0)]
            pt = plocal[1] if c == 0 else t
            cur = compose(cur, local.r, t)
            pcur = pcompose(pcur, plocal, pt)
            world[outputs] = cur
            pworld[outputs] = pcur
            pose[outputs] = cur
            ppose[outputs] = pcur
            outputs += 1
            p = parts[c]
            if p.get("visible", 1) == 1 and p.get("entry", -1) >= 0 and len(entries) < entry_limit:
                entries.append([s16(x) for x in apply(cur, bounds[c][:3])])
        for k, e in enumerate(entries):
            emit("entry", k, *e)
    for i in sorted(world):
        m = world[i]
        emit("world", i, *[x for row in m.r for x in row], *m.t)
        r, t = pworld[i]
        emit("precise", i, *[float(x) for x in r.reshape(-1)], *[float(x) for x in t])

    if state == 3:
        return
    # Reference points.
    all_world = dict(world)
    for i in range(part_count):
        all_world.setdefault(i, pose.get(i, identity))
        pworld.setdefault(i, ppose.get(i, precise_of(all_world[i])))
    anchor = desc.get("anchor_matrix_index", 0)
    emit("hit_cylinder", *[s16(x) for x in apply(all_world[anchor], (0, desc.get("anchor_y", 0), 0))])
    base = desc.get("section14", (0, 0, 0, 0))
    hb = case.get("hit_body", (0, 0, 0))
    emit("hit_body", *[s16(x) for x in apply(all_world[0], [hb[k] + base[k] for k in range(3)])])
    ti = case.get("table_index", 1)
    emit("target", *[s16(x) for x in apply(all_world[ti], bounds[ti][:3])])
    view = Mat(case["view"]["r"], case["view"]["t"])
    origin = desc.get("origin", (0, 0, 0, 0))
    emit("projected", *rtps(compose(view, all_world[0].r, all_world[0].t), origin[:3], case))
    emit("projected_target", *rtps(compose(view, all_world[ti].r, all_world[ti].t), bounds[ti][:3], case))

    # Projection of the visible parts, whole triples, later parts winning.
    screen = {}
    vbase = layout["vertices"]
    for i, p in enumerate(parts):
        vm = compose(view, all_world[i].r, all_world[i].t)
        if p.get("visible", 1) != 1:
            continue
        pr, ptr = pworld[i]
        vr = np.array(view.r, dtype=float)
        rot = vr @ pr / 16777216.0
        trans = vr @ ptr / 4096.0 + np.array(view.t, dtype=float)
        start, count = p["vertex_start"], p["vertex_count"]
        for v in range(start, start + count, 3):
            g = unit()
            load_unit(g, vm, case["h"], case["ofx"], case["ofy"])
            verts = [struct.unpack_from("<hhh", data, vbase + 8 * (v + k)) for k in range(3)]
            for k in range(3):
                for a in range(3):
                    g.v[k][a] = np.array([verts[k][a]])
            g.command(RTPT)
            for k in range(3):
                sx, sy = int(g.sx[k][0]), int(g.sy[k][0])
                fx, fy, fw = float_projection(rot, trans, verts[k], sx, sy, case)
                screen[v + k] = (gte_ref.pack(sx, sy), int(g.sz[1 + k][0]), fx, fy, fw)
    for v in sorted(screen):
        emit("screen", v, *screen[v])

    bi = case.get("bound_instance")
    if bi:
        ti = bi["table_index"]
        w = apply(all_world[ti], bounds[ti][:3])
        emit("bi_point", *[s16(x) for x in w])
        vm = compose(view, all_world[ti].r, all_world[ti].t)
        pt = bi["point"]
        emit("bi_projected_target", *rtps(vm, pt, case))
        emit("bi_projected", *rtps(vm, (pt[0] + bi["radius"], pt[1], pt[2]), case))


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    out = []
    for n, case in enumerate(cases):
        run_case(n, case, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
