#!/usr/bin/env python3
"""An independent model of the model viewer: posing, fitting and the
depth-buffered rasterizer, in numpy single precision.

    model_view_model.py CASEDIR SLOT OUTDIR "w h yaw frame silhouette" ...

reads the room blobs of CASEDIR with roomblob.py, and for each request i
writes OUTDIR/i.rgba (w x h x 4 bytes) and OUTDIR/i.edge (one byte per pixel:
1 where the pixel centre lies within one pixel of a drawn triangle's edge).
"""

import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mkdisc"))

import roomblob  # noqa: E402

F = np.float32
SILHOUETTE = (0x08, 0x08, 0x10)


def cs(a):
    t = a * (2.0 * 3.14159265358979323846 / 4096.0)
    return F(math.cos(t)), F(math.sin(t))


def mul(a, b):
    return [[a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] for j in range(3)] for i in range(3)]


def apply(r, v):
    return [r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2] for i in range(3)]


def identity():
    return [[F(1) if i == j else F(0) for j in range(3)] for i in range(3)], [F(0)] * 3


def pose(m, frame):
    parts, verts = m["parts"], m["verts"]
    root, angles = roomblob.frame_values(m["anim"], len(parts), frame)
    mats = [identity() for _ in parts]
    stack, cur = [], identity()
    for op in m["commands"]:
        if op == -1:
            if len(stack) < 32:
                stack.append(cur)
        elif op == -2:
            if stack:
                cur = stack.pop()
        elif 0 <= op < len(parts):
            ax, ay, az = angles[op]
            cx, sx = cs(ax)
            cy, sy = cs(ay)
            cz, sz = cs(az)
            z, o = F(0), F(1)
            ry = [[cy, z, sy], [z, o, z], [-sy, z, cy]]
            rx = [[o, z, z], [z, cx, -sx], [z, sx, cx]]
            rz = [[cz, -sz, z], [sz, cz, z], [z, z, o]]
            r = mul(mul(ry, rx), rz)
            t = [F(root[0]), F(root[1]), F(root[2])] if op == 0 else [F(0), F(0), F(parts[op]["offset_z"])]
            moved = apply(cur[0], t)
            cur = (mul(cur[0], r), [moved[i] + cur[1][i] for i in range(3)])
            mats[op] = cur
    world = [[F(0)] * 3 for _ in verts]
    for p, part in enumerate(parts):
        for k in range(part["vertex_count"]):
            v = part["vertex_start"] + k
            if v >= len(verts):
                break
            out = apply(mats[p][0], [F(c) for c in verts[v]])
            world[v] = [out[i] + mats[p][1][i] for i in range(3)]
    return world


def shown_vertices(m):
    parts = m["parts"]
    any_visible = any(p["visible"] for p in parts)
    shown = [False] * len(m["verts"])
    for p in parts:
        if any_visible and not p["visible"]:
            continue
        for k in range(p["vertex_count"]):
            v = p["vertex_start"] + k
            if v >= len(shown):
                break
            shown[v] = True
    return shown


def fit(m):
    world, shown = pose(m, 0), shown_vertices(m)
    pts = [world[v] for v in range(len(world)) if shown[v]]
    xs, ys, zs = [p[0] for p in pts], [p[1] for p in pts], [p[2] for p in pts]
    cx, cz = (min(xs) + max(xs)) / F(2), (min(zs) + max(zs)) / F(2)
    radius = F(0)
    for p in pts:
        dx, dz = p[0] - cx, p[2] - cz
        radius = max(radius, F(np.sqrt(dx * dx + dz * dz)))
    y0, y1 = min(ys), max(ys)
    return cx, cz, radius if radius > 0 else F(1), y0, y1 if y0 < y1 else y0 + F(1)


def texel(vram, f, u, t):
    px, py, mode = (f["tpage"] & 15) * 64, ((f["tpage"] >> 4) & 1) * 256, (f["tpage"] >> 7) & 3
    row = py + (t & 255)
    if mode == 0:
        word = vram[row, px + ((u >> 2) & 63)]
        return vram.flat[(f["clut"] & 0x7FFF) * 16 + ((word >> ((u & 3) * 4)) & 15)]
    if mode == 1:
        word = vram[row, (px + u // 2) & 1023]
        index = (word >> ((u & 1) * 8)) & 255
        return vram[(f["clut"] >> 6) & 511, ((f["clut"] * 16) + index) & 1023]
    return vram[row, (px + (u & 255)) & 1023]


def render(m, vram, fitted, w, h, yaw, frame, silhouette):
    cx, cz, radius, y0, y1 = fitted
    image = np.zeros((h, w, 4), np.uint8)
    edge = np.zeros((h, w), np.uint8)
    depth = np.full((h, w), F(1e30), np.float32)
    frames = max(1, m["anim"][2] if len(m["anim"]) >= 12 else 1)
    world = pose(m, (frames + frame % frames) % frames)
    shown = shown_vertices(m)
    scale = min(F(h) * F(0.92) / (y1 - y0), F(w) * F(0.92) / (F(2) * radius))
    c, s = cs(yaw)
    mid = (y0 + y1) / F(2)
    screen = []
    for p in world:
        dx, dz = p[0] - cx, p[2] - cz
        screen.append(((c * dz - s * dx) * scale + F(w) / F(2), (p[1] - mid) * scale + F(h) / F(2),
                       -(dz * s + dx * c)))
    ys, xs = np.mgrid[0:h, 0:w]
    pxs, pys = xs.astype(np.float32) + F(0.5), ys.astype(np.float32) + F(0.5)
    for f in m["faces"]:
        n = 4 if f["quad"] else 3
        if not all(shown[f["v"][k]] for k in range(n)):
            continue
        for ia, ib, ic in ((0, 1, 2), (1, 3, 2)) if f["quad"] else ((0, 1, 2),):
            A, B, C = screen[f["v"][ia]], screen[f["v"][ib]], screen[f["v"][ic]]
            den = (A[1] - C[1]) * (C[0] - B[0]) + (A[0] - C[0]) * (B[1] - C[1])
            if abs(den) < F(1e-6):
                continue
            grey = 0
            if not f["textured"] and not silhouette:
                wa, wb, wc = world[f["v"][ia]], world[f["v"][ib]], world[f["v"][ic]]
                e1 = [wb[i] - wa[i] for i in range(3)]
                e2 = [wc[i] - wa[i] for i in range(3)]
                nv = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
                length = F(np.sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]))
                grey = 80 if length == 0 else int(F(80) + F(150) * abs(nv[0]) / length)
            y_lo, y_hi = max(0, math.floor(min(A[1], B[1], C[1]))), min(h - 1, math.ceil(max(A[1], B[1], C[1])))
            x_lo, x_hi = max(0, math.floor(min(A[0], B[0], C[0]))), min(w - 1, math.ceil(max(A[0], B[0], C[0])))
            if y_lo > y_hi or x_lo > x_hi:
                continue
            sl = (slice(y_lo, y_hi + 1), slice(x_lo, x_hi + 1))
            px, py = pxs[sl], pys[sl]
            la = ((B[1] - C[1]) * (px - C[0]) + (C[0] - B[0]) * (py - C[1])) / den
            lb = ((C[1] - A[1]) * (px - C[0]) + (A[0] - C[0]) * (py - C[1])) / den
            lc = F(1) - la - lb
            # Within a pixel of an edge: where single-precision rounding may
            # decide a pixel either way.
            for lam, (P, Q) in ((la, (B, C)), (lb, (C, A)), (lc, (A, B))):
                span = math.hypot(float(P[0] - Q[0]), float(P[1] - Q[1])) or 1.0
                near = np.abs(lam.astype(np.float64) * float(den)) / span < 1.0
                edge[sl] |= near.astype(np.uint8)
            inside = (la >= 0) & (lb >= 0) & (lc >= 0)
            z = la * A[2] + lb * B[2] + lc * C[2]
            for yy, xx in zip(*np.nonzero(inside)):
                zz = z[yy, xx]
                gy, gx = y_lo + yy, x_lo + xx
                if depth[gy, gx] <= zz:
                    continue
                if f["textured"]:
                    u = int(la[yy, xx] * F(f["u"][ia]) + lb[yy, xx] * F(f["u"][ib]) + lc[yy, xx] * F(f["u"][ic]))
                    t = int(la[yy, xx] * F(f["t"][ia]) + lb[yy, xx] * F(f["t"][ib]) + lc[yy, xx] * F(f["t"][ic]))
                    colour = int(texel(vram, f, u, t))
                    if colour == 0:
                        continue
                    rgb = SILHOUETTE if silhouette else ((colour & 31) * 8, ((colour >> 5) & 31) * 8,
                                                        ((colour >> 10) & 31) * 8)
                else:
                    rgb = SILHOUETTE if silhouette else (grey, grey, grey)
                image[gy, gx] = (rgb[0], rgb[1], rgb[2], 255)
                depth[gy, gx] = zz
    return image, edge


def main(argv):
    casedir, slot, outdir = argv[0], int(argv[1]), argv[2]
    blobs = {n: open(os.path.join(casedir, n + ".bin"), "rb").read() for n in ("scratch", "texture", "data")}
    m = roomblob.read_room(blobs["data"], blobs["texture"], blobs["scratch"], slot)
    vram = np.array(m["vram"], dtype=np.uint16).reshape(512, 1024)
    fitted = fit(m)
    for i, request in enumerate(argv[3:]):
        w, h, yaw, frame, silhouette = (int(x) for x in request.split())
        image, edge = render(m, vram, fitted, w, h, yaw, frame, silhouette)
        with open(os.path.join(outdir, "%d.rgba" % i), "wb") as f:
            f.write(image.tobytes())
        with open(os.path.join(outdir, "%d.edge" % i), "wb") as f:
            f.write(edge.tobytes())
    print(" ".join(repr(float(v)) for v in fitted))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
