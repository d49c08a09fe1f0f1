#!/usr/bin/env python3
"""An independent model of the effect model draw: the packets one draw leaves
in the draw slot's packet buffer and ordering table, on the coprocessor model
of tests/gte_diff/gte_ref.py.

Reads one query per line from standard input:

  draw <view: m00..m22 t0 t1 t2> <h> <ofx> <ofy> <zsf3>
       <placement: m00..m22 t0 t1 t2> <tpage> <clut> <semi> <bias> <offset>
       <model bytes in hex>
  blob
  check <model bytes in hex>
  picture <out file> <n>   (the next n lines are draws of one frame)

and answers each with one line. A draw's answer is the packet cursor after
the draw, the number of packets, then each packet in the order the ordering
table is read (entry 4095 down to 0, the last linked first in an entry):
entry, offset in the packet buffer, word count and the command words. "blob"
answers with the synthetic disc's start-up blob in hex, "check" with "ok" or
"bad": whether the disc checks (tests/mkdisc/disc_checks.py, written from the
format alone) accept the bytes as a whole model record. "picture" runs its n
draws into one ordering table (each draw's cursor is where the previous one
left it), draws the table with the reference rasterizer
(tests/raster_diff/ref_raster.py) over a video memory holding the disc's two
effect images at (896, 256) and (832, 256) and a colour table at (0, 480)
(image 1's first 16 words), into the drawing area (0, 0)-(511, 255), writes
the video memory (1024 x 512 little-endian halfwords) to the file and
answers "ok".

The draw as the model states it: the placement composed with the view
(rotation products and the view's rotation of the placement's translation
cut to halfwords, through the coprocessor as the console library does);
the groups flat triangles, shaded triangles, flat quads, shaded quads; for
each face the first three vertices projected together, the normal clip
value (faces at 0 or less are skipped), the average depth plus the bias
(only 1-4095 is linked), then the packet bytes from the 57344-byte buffer
(a face that does not fit is skipped and takes nothing) and for a quad its
fourth vertex projected alone.
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gte_diff"))
sys.path.insert(0, os.path.join(ROOT, "tools", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "mkdisc"))
sys.path.insert(0, os.path.join(ROOT, "tests", "raster_diff"))
import disc_checks  # noqa: E402
import gte_ref  # noqa: E402

RTPS, RTPT, NCLIP, AVSZ3 = 0x180001, 0x280030, 0x1400006, 0x158002D
MVMVA_RT_V0_SF = 0x486012
BUFFER_BYTES = 57344
FIRST_ENTRY, LAST_ENTRY = 1, 4095
M32 = 0xFFFFFFFF

# Packet bytes and command codes: flat triangle, shaded triangle, flat quad, shaded quad.
SIZES = (48, 56, 56, 64)
CODES = (0x24, 0x34, 0x2C, 0x3C)


def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


class Model:
    def __init__(self, data):
        self.data = data
        counts = struct.unpack_from("<4H", data, 0)
        self.groups = []
        at = 16
        for kind, count in enumerate(counts):
            corners = 3 if kind < 2 else 4
            faces = []
            for _ in range(count):
                vertex = struct.unpack_from("<%dH" % corners, data, at)
                uv = struct.unpack_from("<%dH" % corners, data, at + 2 * corners)
                faces.append((vertex, uv))
                at += 4 * corners
            self.groups.append(faces)

    def vertex(self, offset):
        x, y, z, color = struct.unpack_from("<3hH", self.data, offset)
        return (x, y, z), self.data[color:color + 3]


def load_matrix(g, rotation, translation=None):
    m = rotation
    words = [(m[0][0] & 0xFFFF) | (m[0][1] & 0xFFFF) << 16, (m[0][2] & 0xFFFF) | (m[1][0] & 0xFFFF) << 16,
             (m[1][1] & 0xFFFF) | (m[1][2] & 0xFFFF) << 16, (m[2][0] & 0xFFFF) | (m[2][1] & 0xFFFF) << 16,
             m[2][2] & 0xFFFF]
    for k, w in enumerate(words):
        g.ctrl_write(k, np.array(w, dtype=np.int64))
    if translation is not None:
        for k in range(3):
            g.ctrl_write(5 + k, np.array([t & M32 for t in translation[k]], dtype=np.int64))


def lanes(values):
    return np.array(values, dtype=np.int64)


def compose(cases):
    """view x placement for every case, through the coprocessor."""
    n = len(cases)
    g = gte_ref.Gte(n)
    view = [[[lanes([c["view"][0][i][j] for c in cases]) for j in range(3)] for i in range(3)]]
    load_matrix(g, view[0])
    rotation = [[None] * 3 for _ in range(3)]
    for j in range(3):
        column = [lanes([c["place"][0][k][j] for c in cases]) for k in range(3)]
        g.data_write(0, (column[0] & 0xFFFF) | (column[1] & 0xFFFF) << 16)
        g.data_write(1, column[2] & 0xFFFF)
        g.command(MVMVA_RT_V0_SF)
        for i in range(3):
            rotation[i][j] = gte_ref.s16(g.data_read(9 + i))
    t = [lanes([c["place"][1][k] for c in cases]) for k in range(3)]
    g.data_write(0, (t[0] & 0xFFFF) | (t[1] & 0xFFFF) << 16)
    g.data_write(1, t[2] & 0xFFFF)
    g.command(MVMVA_RT_V0_SF)
    translation = []
    for i in range(3):
        mac = gte_ref.s32(g.data_read(25 + i))
        translation.append([s32(int(mac[c]) + cases[c]["view"][1][i]) for c in range(n)])
    return [([[int(rotation[i][j][c]) for j in range(3)] for i in range(3)], [translation[i][c] for i in range(3)])
            for c in range(n)]


def project(cases, composed):
    """Per case and face: (mac0, otz, four screen words)."""
    faces = []  # (case, group, index, four vertex positions)
    for ci, c in enumerate(cases):
        model = c["model"]
        for gi, group in enumerate(model.groups):
            for fi, (vertex, _) in enumerate(group):
                points = [model.vertex(v)[0] for v in vertex]
                if len(points) == 3:
                    points.append(points[0])
                faces.append((ci, gi, fi, points))
    if not faces:
        return {}
    g = gte_ref.Gte(len(faces))
    rot = [[lanes([composed[f[0]][0][i][j] for f in faces]) for j in range(3)] for i in range(3)]
    load_matrix(g, rot, [[composed[f[0]][1][k] for f in faces] for k in range(3)])
    g.ctrl_write(24, lanes([(cases[f[0]]["ofx"] << 16) & M32 for f in faces]))
    g.ctrl_write(25, lanes([(cases[f[0]]["ofy"] << 16) & M32 for f in faces]))
    g.ctrl_write(26, lanes([cases[f[0]]["h"] & 0xFFFF for f in faces]))
    g.ctrl_write(29, lanes([cases[f[0]]["zsf3"] & 0xFFFF for f in faces]))
    for k in range(3):
        g.data_write(2 * k, lanes([(f[3][k][0] & 0xFFFF) | (f[3][k][1] & 0xFFFF) << 16 for f in faces]))
        g.data_write(2 * k + 1, lanes([f[3][k][2] & 0xFFFF for f in faces]))
    g.command(RTPT)
    xy = [g.data_read(12 + k).copy() for k in range(3)]
    g.command(NCLIP)
    mac0 = gte_ref.s32(g.data_read(24)).copy()
    g.command(AVSZ3)
    otz = g.data_read(7).copy()
    g.data_write(0, lanes([(f[3][3][0] & 0xFFFF) | (f[3][3][1] & 0xFFFF) << 16 for f in faces]))
    g.data_write(1, lanes([f[3][3][2] & 0xFFFF for f in faces]))
    g.command(RTPS)
    xy.append(g.data_read(14).copy())
    out = {}
    for k, f in enumerate(faces):
        out[f[:3]] = (int(mac0[k]), int(otz[k]), [int(xy[j][k]) for j in range(4)])
    return out


def rgb(color):
    return color[0] | color[1] << 8 | color[2] << 16


def packet_words(kind, colors, xy, uv, clut, tpage, semi):
    code = CODES[kind] | (2 if semi else 0)
    head = rgb(colors[0]) | code << 24
    tex = [(uv[k] & 0xFFFF) for k in range(len(uv))]
    tex[0] |= clut << 16
    tex[1] |= tpage << 16
    shaded = kind in (1, 3)
    words = [head]
    for k in range(len(uv)):
        if shaded and k > 0:
            words.append(rgb(colors[k]))
        words += [xy[k], tex[k]]
    return words


def draw(case, projected, ci):
    offset, linked = link(case, projected, ci, case["offset"])
    linked.sort(key=lambda p: (-p[0], -p[1]))
    out = [offset, len(linked)]
    for entry, _, at, words in linked:
        out += [entry, at, len(words)] + words
    return " ".join(str(v) for v in out)


def link(case, projected, ci, offset, linked=None):
    """The packets one draw links, appended to `linked` as (entry, order,
    offset, words); the cursor after it."""
    model = case["model"]
    linked = [] if linked is None else linked
    for gi, group in enumerate(model.groups):
        for fi, (vertex, uv) in enumerate(group):
            mac0, otz, xy = projected[(ci, gi, fi)]
            if mac0 <= 0:
                continue
            entry = otz + case["bias"]
            if not FIRST_ENTRY <= entry <= LAST_ENTRY:
                continue
            size = SIZES[gi]
            if offset < 0 or offset > BUFFER_BYTES or size > BUFFER_BYTES - offset:
                continue
            colors = [model.vertex(v)[1] for v in vertex]
            words = packet_words(gi, colors, xy[:len(vertex)], uv, case["clut"], case["tpage"], case["semi"])
            linked.append((entry, len(linked), offset, words))
            offset += size
    return offset, linked


def effect_vram():
    """Video memory with the disc's effect images and the colour table."""
    import effects
    import gamedata
    import ref_raster
    blob = gamedata.startup_blob()
    rast = ref_raster.Raster()
    images = []
    for key in effects.IMAGE_KEYS:
        at, size = disc_checks.keyed(blob, key)
        images.append(np.frombuffer(blob[at:at + size], dtype="<u2").reshape(256, 64))
    rast.vram[256:512, 896:960] = images[0]
    rast.vram[256:512, 832:896] = images[1]
    rast.vram[480, 0:16] = images[1][0, 0:16]
    return rast


def picture(cases, out):
    projected = project(cases, compose(cases))
    linked = []
    offset = cases[0]["offset"]
    for ci, case in enumerate(cases):
        offset, linked = link(case, projected, ci, offset, linked)
    linked.sort(key=lambda p: (-p[0], -p[1]))
    rast = effect_vram()
    rast.area_start(0, 0)
    rast.area_end(511, 255)
    rast.offset(0, 0)
    for _, _, _, words in linked:
        assert rast.push_prim(words) == len(words)
    with open(out, "wb") as fh:
        fh.write(rast.vram.astype("<u2").tobytes())


def matrix(values):
    return [values[0:3], values[3:6], values[6:9]], values[9:12]


def parse(fields):
    v = [int(x) for x in fields[:-1]]
    return {"view": matrix(v[0:12]), "h": v[12], "ofx": v[13], "ofy": v[14], "zsf3": v[15],
            "place": matrix(v[16:28]), "tpage": v[28], "clut": v[29], "semi": v[30], "bias": v[31],
            "offset": v[32], "model": Model(bytes.fromhex(fields[-1]))}


def main():
    queries = [line.split() for line in sys.stdin if line.strip()]
    if queries and queries[0][0] == "picture":
        n = int(queries[0][2])
        picture([parse(q[1:]) for q in queries[1:1 + n]], queries[0][1])
        print("ok")
        return
    cases = [parse(q[1:]) for q in queries if q[0] == "draw"]
    composed = compose(cases) if cases else []
    projected = project(cases, composed) if cases else {}
    ci = 0
    for q in queries:
        if q[0] == "draw":
            print(draw(cases[ci], projected, ci))
            ci += 1
        elif q[0] == "check":
            data = bytes.fromhex(q[1]) if len(q) > 1 else b""
            print("bad" if disc_checks.effect_model_problem(data) else "ok")
        elif q[0] == "blob":
            import gamedata
            print(gamedata.startup_blob().hex())
        else:
            raise SystemExit("unknown query %r" % q[0])


if __name__ == "__main__":
    main()
