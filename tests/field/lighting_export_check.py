#!/usr/bin/env python3
"""Checks a lighting export against a second computation of it.

Usage: lighting_export_check.py MODEL_JSON EXPORT

MODEL_JSON describes the model the test built: the actor position (16.16),
the parts, vertices, vertex colours, bone matrices, the normal table and the
primitives of the four groups (textured quads, textured triangles, flat quads,
flat triangles) with the texture values their packets carry. The positions and
normals are computed here with numpy, the drawn faces chosen from the parts'
visibility, and the export is compared with them value by value and then as
text. Exits 0 when they agree, 1 with the differences otherwise.
"""
import json
import sys

import numpy as np

NORMAL_COUNT = 240
CORNERS = (4, 3, 4, 3)
TEXTURED = (True, True, False, False)


def owning_parts(parts, vertex_count):
    """The first part whose range holds each vertex; part 0 when none does."""
    owner = np.zeros(vertex_count, dtype=np.int64)
    for i in range(vertex_count):
        for p, (start, count, _visible) in enumerate(parts):
            if start <= i < start + count:
                owner[i] = p
                break
    return owner


def expected_model(model):
    vertices = np.array(model["vertices"], dtype=np.int64)
    count = len(vertices)
    owner = owning_parts(model["parts"], count)
    rot = np.array([m["rotation"] for m in model["matrices"]], dtype=np.int64)
    trans = np.array([m["translation"] for m in model["matrices"]], dtype=np.int64)
    normals = np.array(model["normals"], dtype=np.int64)
    assert normals.shape == (NORMAL_COUNT, 3)
    origin = np.array(model["position"], dtype=np.float64) / 65536.0

    m = rot[owner]  # one 3 x 3 matrix per vertex
    xyz = vertices[:, :3]
    positions = np.einsum("vij,vj->vi", m, xyz).astype(np.float64) / 4096.0 + trans[owner] - origin

    selector = vertices[:, 3] & 0xFFFF  # the fourth value as an unsigned index
    in_table = selector < NORMAL_COUNT
    picked = normals[np.where(in_table, selector, 0)]
    rotated = np.einsum("vij,vj->vi", m, picked).astype(np.float64) / 16777216.0
    up = np.array([0.0, -1.0, 0.0])
    normal_out = np.where(in_table[:, None], rotated, up)

    visible = [part[2] == 1 for part in model["parts"]]
    faces = []
    for g, group in enumerate(model["groups"]):
        for prim in group:
            indices = prim["indices"][: CORNERS[g]]
            if not all(i < count and visible[owner[i]] for i in indices):
                continue
            if TEXTURED[g]:
                uv = [list(t) for t in prim["uv"][: CORNERS[g]]]
                page, clut = prim["page"], prim["clut"]
            else:
                uv = [[0, 0]] * CORNERS[g]
                page, clut = -1, 0
            colours = [list(model["colours"][i][:3]) for i in indices]
            faces.append({"indices": indices, "uv": uv, "page": page, "clut": clut, "colors": colours})
    return origin, positions, normal_out, faces


def expected_text(origin, positions, normals, faces):
    g = lambda x: "%.8g" % x
    out = ['{"format":1,"origin":[%s],"vertices":[' % ",".join(g(x) for x in origin)]
    out.append(",".join("[%s]" % ",".join(g(x) for x in list(p) + list(n)) for p, n in zip(positions, normals)))
    out.append('],"faces":[')
    texts = []
    for f in faces:
        texts.append(
            '{"indices":[%s],"uv":[%s],"page":%d,"clut":%u,"colors":[%s]}'
            % (
                ",".join("%u" % i for i in f["indices"]),
                ",".join("[%u,%u]" % tuple(t) for t in f["uv"]),
                f["page"],
                f["clut"],
                ",".join("[%u,%u,%u]" % tuple(c) for c in f["colors"]),
            )
        )
    out.append(",".join(texts))
    out.append("]}\n")
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        model = json.load(f)
    with open(sys.argv[2], encoding="utf-8", newline="") as f:
        text = f.read()

    origin, positions, normals, faces = expected_model(model)
    errors = []
    try:
        got = json.loads(text)
    except ValueError as e:
        print("the export is not JSON: %s" % e)
        return 1
    if got.get("format") != 1:
        errors.append("format %r" % got.get("format"))
    if not np.allclose(got.get("origin"), origin, rtol=1e-7, atol=0):
        errors.append("origin %r, expected %r" % (got.get("origin"), origin.tolist()))
    rows = np.array(got.get("vertices"), dtype=np.float64)
    if rows.shape != (len(positions), 6):
        errors.append("vertices of shape %r, expected %r" % (rows.shape, (len(positions), 6)))
    else:
        for i in range(len(positions)):
            if not np.allclose(rows[i, :3], positions[i], rtol=1e-7, atol=1e-9):
                errors.append("vertex %d at %r, expected %r" % (i, rows[i, :3].tolist(), positions[i].tolist()))
            if not np.allclose(rows[i, 3:], normals[i], rtol=1e-7, atol=1e-9):
                errors.append("vertex %d normal %r, expected %r" % (i, rows[i, 3:].tolist(), normals[i].tolist()))
    if got.get("faces") != faces:
        errors.append("faces %r,\n expected %r" % (got.get("faces"), faces))
    if not errors:
        want = expected_text(origin, positions, normals, faces)
        if text != want:
            at = next((k for k in range(min(len(text), len(want))) if text[k] != want[k]), min(len(text), len(want)))
            errors.append("text differs at byte %d: %r, expected %r" % (at, text[at : at + 60], want[at : at + 60]))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
