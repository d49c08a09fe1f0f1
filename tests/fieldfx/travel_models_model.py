#!/usr/bin/env python3
"""An independent model of the travel map's model drawers: the packets one
draw leaves in a frame's packet buffer and ordering table, and the frame's
error, on the coprocessor model of tests/gte_diff/gte_ref.py.

Reads one query per line from standard input:

  draw <mode> <rotation m00..m22> <t0 t1 t2> <h> <ofx> <ofy> <zsf3> <zsf4>
       <bias> <tint word> <room> <kind> <resource bytes in hex>
  picture <out file> <n>   (the next n lines are draws of one frame)

mode is lit, flat, tinted or poly; bias is the depth bias (lit, flat,
tinted) or the depth base (poly); room is the bytes free in the packet
buffer; kind is ignored by poly. Each draw starts on an empty ordering table
with its buffer's error 0, and answers one line: the error, the bytes used,
the number of packets, then each packet in the order the ordering table is
read (entry 4095 down to 0, the last linked first within an entry): entry,
offset in the packet buffer, word count and the command words.
"picture" runs its n draws into one table and buffer (each starts where the
previous one left the buffer; a draw after an error draws nothing), draws the
table with tests/raster_diff/ref_raster.py over a video memory holding the
pattern ((31 x + 17 y) & 0x7FFF) | 0x0421 into the area (0, 0)-(1023, 511),
writes the video memory (1024 x 512 little-endian
halfwords) to the file and answers "ok".

The draws as the model states them. A model resource is a table of s32
offsets, one per kind; a model and the polygon resource begin with counts
(u16[8]) and group offsets (s32[8]), from the model's or the resource's
start. Groups 0-7 are flat, gouraud, textured and gouraud-textured
triangles and quadrilaterals (in the order F3, F4, G3, G4, FT3, FT4, GT3,
GT4). Every primitive is projected (perspective transform of each corner);
its normal clip is that of its first three screen points (0 or less:
skipped); its depth z is the average of the three first depths for the
model groups 3-7 and the city's groups 4 and 5, else of all its corners.
A packet needs its own size of room before it is written (error -1 and the
draw stops); an index out of the table where an error is due is -2 and
stops. Rules by mode, with s = z + bias and index = s >> 2:
  lit:    groups 0, 1 when 1 <= s <= 4095; group 2 when 1 <= index <= 4095;
          groups 3-7 when s > 0, index above 4095 is -2; the room test
          comes before the projection (a back-facing primitive too).
  tinted: groups 0-2 when 1 <= index <= 4095; group 3 when 1 <= s <= 4095;
          groups 4-7 when index >= 1, above 4095 -2; textured packets take
          the tint's colour in their first colour word (keeping the
          record's command byte), the whole tint word in the others.
  flat:   every facing primitive at index bias; bias outside 0-4095 is -2.
  poly:   index = (z + base) >> 2, depth tests before the room test.
          Groups 0-3 when z > 0; groups 4, 5 when 4 * index - base > 0;
          an index outside 0-4095 for groups 0-5 is -2. Groups 6, 7 when
          1 <= index <= 4095, else skipped. A textured triangle at index
          500 or more is one packet with texture set 0 (index <= 509),
          1 (<= 700) or 2; a quadrilateral likewise from index 501. Nearer,
          it is split into four with set 0's coordinates halved along the
          edges (192 or 224 bytes of room needed).
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gte_diff"))
sys.path.insert(0, os.path.join(ROOT, "tests", "raster_diff"))
import gte_ref  # noqa: E402

RTPS, NCLIP, AVSZ3, AVSZ4 = 0x180001, 0x1400006, 0x158002D, 0x168002E
M32 = 0xFFFFFFFF
FULL, DEPTH = -1, -2

CORNERS = (3, 4, 3, 4, 3, 4, 3, 4)
GOURAUD = (False, False, True, True, False, False, True, True)
TEXTURED = (False, False, False, False, True, True, True, True)
MODEL_RECORD = (28, 36, 36, 48, 40, 48, 48, 60)
POLY_RECORD = (28, 36, 36, 48, 64, 72, 60, 76)


def packet_bytes(words):
    return 16 + (4 * words + 7) // 8 * 8


def vec(data, at):
    return struct.unpack_from("<3h", data, at)


def read_model_record(data, at, g):
    """(colour words, texture words, corners)."""
    n = CORNERS[g]
    ncol = n if GOURAUD[g] else 1
    colors = list(struct.unpack_from("<%dI" % ncol, data, at))
    at += 4 * ncol
    tex = []
    if TEXTURED[g]:
        a, b, c = struct.unpack_from("<3I", data, at)
        tex = [a, b, c] if n == 3 else [a, b, c, c >> 16]
        at += 12
    return colors, tex, [vec(data, at + 8 * k) for k in range(n)]


def read_set(data, at):
    uv0, clut, uv1, tpage, u2, v2, u3, v3 = struct.unpack_from("<HHHHBBBB", data, at)
    return {"uv": [(uv0 & 0xFF, uv0 >> 8), (uv1 & 0xFF, uv1 >> 8), (u2, v2), (u3, v3)], "clut": clut,
            "tpage": tpage, "words": list(struct.unpack_from("<3I", data, at))}


def read_poly_record(data, at, g):
    """(colour words, texture sets, corners)."""
    n = CORNERS[g]
    ncol = n if GOURAUD[g] else 1
    colors = list(struct.unpack_from("<%dI" % ncol, data, at))
    at += 4 * ncol
    sets = []
    if g in (4, 5):
        sets = [read_set(data, at + 12 * k) for k in range(3)]
        at += 36
    elif g == 6:
        sets = [read_set(data, at)]
        at += 24
    elif g == 7:
        sets = [read_set(data, at)]
        at += 28
    return colors, sets, [vec(data, at + 8 * k) for k in range(n)]


def header(data, at):
    return struct.unpack_from("<8H", data, at), struct.unpack_from("<8i", data, at + 16)


def mid(a, b):
    return tuple((x + y) >> 1 for x, y in zip(a, b))


def primitives(q):
    """Every primitive of the draw in order: dict with group, record and
    the points to project (corners, then a city split's midpoints)."""
    data = q["data"]
    out = []
    if q["mode"] == "poly":
        base = 0
        reader, sizes = read_poly_record, POLY_RECORD
    else:
        base = struct.unpack_from("<i", data, 4 * q["kind"])[0]
        reader, sizes = read_model_record, MODEL_RECORD
    counts, offsets = header(data, base)
    for g in range(8):
        for i in range(counts[g]):
            colors, extra, corners = reader(data, base + offsets[g] + i * sizes[g], g)
            p = {"g": g, "colors": colors, "extra": extra, "corners": corners, "mids": []}
            if q["mode"] == "poly" and g == 4:
                c = corners
                p["mids"] = [mid(c[0], c[1]), mid(c[1], c[2]), mid(c[0], c[2])]
            elif q["mode"] == "poly" and g == 5:
                c = corners
                m01, m02, m13, m23 = mid(c[0], c[1]), mid(c[0], c[2]), mid(c[1], c[3]), mid(c[2], c[3])
                p["mids"] = [m01, m02, m13, m23, mid(m02, m13)]
            out.append(p)
    return out


def lanes(v):
    return np.array(v, dtype=np.int64)


def project_all(queries):
    """Screen word and depth of every point, nclip and z of every primitive."""
    points = []  # (query, point)
    for qi, q in enumerate(queries):
        for p in q["prims"]:
            for v in p["corners"] + p["mids"]:
                points.append((qi, v))
    if not points:
        return
    g = gte_ref.Gte(len(points))
    rot = [[lanes([queries[qi]["rot"][i][j] for qi, _ in points]) for j in range(3)] for i in range(3)]
    words = [(rot[0][0] & 0xFFFF) | (rot[0][1] & 0xFFFF) << 16, (rot[0][2] & 0xFFFF) | (rot[1][0] & 0xFFFF) << 16,
             (rot[1][1] & 0xFFFF) | (rot[1][2] & 0xFFFF) << 16, (rot[2][0] & 0xFFFF) | (rot[2][1] & 0xFFFF) << 16,
             rot[2][2] & 0xFFFF]
    for k, w in enumerate(words):
        g.ctrl_write(k, w)
    for k in range(3):
        g.ctrl_write(5 + k, lanes([queries[qi]["t"][k] & M32 for qi, _ in points]))
    g.ctrl_write(24, lanes([(queries[qi]["ofx"] << 16) & M32 for qi, _ in points]))
    g.ctrl_write(25, lanes([(queries[qi]["ofy"] << 16) & M32 for qi, _ in points]))
    g.ctrl_write(26, lanes([queries[qi]["h"] & 0xFFFF for qi, _ in points]))
    g.data_write(0, lanes([(v[0] & 0xFFFF) | (v[1] & 0xFFFF) << 16 for _, v in points]))
    g.data_write(1, lanes([v[2] & 0xFFFF for _, v in points]))
    g.command(RTPS)
    xy = [int(w) for w in g.data_read(14)]
    sz = [int(w) for w in g.data_read(19)]
    k = 0
    prims = []
    for q in queries:
        for p in q["prims"]:
            n = len(p["corners"]) + len(p["mids"])
            p["xy"], p["sz"] = xy[k:k + n], sz[k:k + n]
            k += n
            prims.append((q, p))
    # Normal clip of the first three screen points; average depths.
    g = gte_ref.Gte(len(prims))
    for j in range(3):
        g.data_write(12 + j, lanes([p["xy"][j] for _, p in prims]))
    g.command(NCLIP)
    nclip = [int(v) for v in gte_ref.s32(g.data_read(24))]
    g = gte_ref.Gte(len(prims))
    g.ctrl_write(29, lanes([q["zsf3"] & 0xFFFF for q, _ in prims]))
    g.ctrl_write(30, lanes([q["zsf4"] & 0xFFFF for q, _ in prims]))
    three = [by_three(q, p) for q, p in prims]
    for j in range(4):
        g.data_write(16 + j, lanes([p["sz"][j - 1] if (j > 0 and three[i]) else p["sz"][j] if not three[i] else 0
                                    for i, (_, p) in enumerate(prims)]))
    g.command(AVSZ3)
    z3 = [int(v) for v in g.data_read(7)]
    g.command(AVSZ4)
    z4 = [int(v) for v in g.data_read(7)]
    for i, (_, p) in enumerate(prims):
        p["nclip"] = nclip[i]
        p["z"] = z3[i] if three[i] else z4[i]


def by_three(q, p):
    """Whether the depth is the average of the first three corners only."""
    if len(p["corners"]) == 3:
        return True
    if q["mode"] == "poly":
        return p["g"] in (4, 5)
    return p["g"] >= 3


def words_of(colors, xy, tex, gouraud):
    out = []
    for k in range(len(xy)):
        if k == 0 or gouraud:
            out.append(colors[k])
        out.append(xy[k] & M32)
        if tex:
            out.append(tex[k] & M32)
    return out


class Frame:
    def __init__(self, room):
        self.room = room
        self.used = 0
        self.error = 0
        self.linked = []  # (entry, order, offset, words)

    def fits(self, nbytes):
        return self.room - self.used >= nbytes

    def link(self, entry, words):
        self.linked.append((entry, len(self.linked), self.used, words))
        self.used += packet_bytes(len(words))


def model_index(mode, g, z, bias):
    """index, None to skip, or DEPTH."""
    s = z + bias
    index = s >> 2
    if mode == "flat":
        return bias if 0 <= bias <= 4095 else DEPTH
    if mode == "lit":
        if g <= 1:
            return index if 1 <= s <= 4095 else None
        if g == 2:
            return index if 1 <= index <= 4095 else None
        if s <= 0:
            return None
        return DEPTH if index > 4095 else index
    if g <= 2:
        return index if 1 <= index <= 4095 else None
    if g == 3:
        return index if 1 <= s <= 4095 else None
    if index < 1:
        return None
    return DEPTH if index > 4095 else index


def draw_model(q, f):
    for p in q["prims"]:
        g = p["g"]
        n = len(p["corners"])
        nwords = 1 + n + (n - 1 if GOURAUD[g] else 0) + (n if TEXTURED[g] else 0)
        if not f.fits(packet_bytes(nwords)):
            f.error = FULL
            return
        if p["nclip"] <= 0:
            continue
        index = model_index(q["mode"], g, p["z"], q["bias"])
        if index is None:
            continue
        if index == DEPTH:
            f.error = DEPTH
            return
        colors = list(p["colors"])
        if q["mode"] == "tinted" and TEXTURED[g]:
            colors[0] = (q["tint"] & 0xFFFFFF) | (colors[0] & 0xFF000000)
            for k in range(1, len(colors)):
                colors[k] = q["tint"]
        f.link(index, words_of(colors, p["xy"][:n], p["extra"], GOURAUD[g]))


def split_words(color, xy, uv, s):
    out = [color]
    for k in range(len(xy)):
        t = uv[k][0] | uv[k][1] << 8
        if k == 0:
            t |= s["clut"] << 16
        if k == 1:
            t |= s["tpage"] << 16
        out += [xy[k] & M32, t]
    return out


def muv(a, b):
    return ((a[0] + b[0]) >> 1, (a[1] + b[1]) >> 1)


def draw_poly(q, f):
    base = q["bias"]
    for p in q["prims"]:
        g = p["g"]
        n = len(p["corners"])
        if p["nclip"] <= 0:
            continue
        z = p["z"]
        index = (z + base) >> 2
        if g <= 3 and z <= 0:
            continue
        if g in (4, 5) and 4 * index - base <= 0:
            continue
        if g >= 6 and not 1 <= index <= 4095:
            continue
        if not 0 <= index <= 4095:
            f.error = DEPTH
            return
        xy = p["xy"]
        if g in (4, 5):
            s0 = p["extra"][0]
            whole_from = 500 if g == 4 else 501
            if index < whole_from:
                if not f.fits(4 * packet_bytes(1 + 2 * n)):
                    f.error = FULL
                    return
                m = xy[n:]
                uv = s0["uv"]
                if g == 4:
                    mu = [muv(uv[0], uv[1]), muv(uv[1], uv[2]), muv(uv[0], uv[2])]
                    parts = [((xy[0], m[0], m[2]), (uv[0], mu[0], mu[2])),
                             ((m[0], xy[1], m[1]), (mu[0], uv[1], mu[1])),
                             ((m[0], m[1], m[2]), (mu[0], mu[1], mu[2])),
                             ((m[1], xy[2], m[2]), (mu[1], uv[2], mu[2]))]
                else:
                    m01, m02, m13, m23 = muv(uv[0], uv[1]), muv(uv[0], uv[2]), muv(uv[1], uv[3]), muv(uv[2], uv[3])
                    c = muv(m02, m13)
                    mu = [m01, m02, m13, m23, c]
                    parts = [((xy[0], m[0], m[1], m[4]), (uv[0], mu[0], mu[1], mu[4])),
                             ((m[0], xy[1], m[4], m[2]), (mu[0], uv[1], mu[4], mu[2])),
                             ((m[1], m[4], xy[2], m[3]), (mu[1], mu[4], uv[2], mu[3])),
                             ((m[4], m[2], m[3], xy[3]), (mu[4], mu[2], mu[3], uv[3]))]
                for corners, uvs in parts:
                    f.link(index, split_words(p["colors"][0], corners, uvs, s0))
                continue
            s = p["extra"][0 if index <= 509 else 1 if index <= 700 else 2]
        elif g >= 6:
            s = p["extra"][0]
        else:
            s = None
        tex = []
        if s is not None:
            tex = list(s["words"])
            if n == 4:
                u3, v3 = s["uv"][3]
                tex.append(u3 | v3 << 8)
        words = words_of(p["colors"], xy[:n], tex, GOURAUD[g])
        if not f.fits(packet_bytes(len(words))):
            f.error = FULL
            return
        f.link(index, words)


def run(q, f):
    if f.error:
        return
    if q["mode"] == "poly":
        draw_poly(q, f)
    else:
        draw_model(q, f)


def ordered(f):
    return sorted(f.linked, key=lambda p: (-p[0], -p[1]))


def answer(f):
    out = [f.error, f.used, len(f.linked)]
    for entry, _, at, words in ordered(f):
        out += [entry, at, len(words)] + words
    return " ".join(str(v) for v in out)


def parse(fields):
    v = [int(x) for x in fields[1:-1]]
    return {"mode": fields[0], "rot": [v[0:3], v[3:6], v[6:9]], "t": v[9:12], "h": v[12], "ofx": v[13],
            "ofy": v[14], "zsf3": v[15], "zsf4": v[16], "bias": v[17], "tint": v[18] & M32, "room": v[19],
            "kind": v[20], "data": bytes.fromhex(fields[-1])}


def prepare(queries):
    for q in queries:
        q["prims"] = primitives(q)
    project_all(queries)


def picture(queries, out):
    import ref_raster
    prepare(queries)
    f = Frame(queries[0]["room"])
    for q in queries:
        run(q, f)
    rast = ref_raster.Raster()
    y, x = np.mgrid[0:512, 0:1024]
    rast.vram[:, :] = ((31 * x + 17 * y) & 0x7FFF) | 0x0421
    rast.area_start(0, 0)
    rast.area_end(1023, 511)
    rast.offset(0, 0)
    for _, _, _, words in ordered(f):
        assert rast.push_prim(words) == len(words)
    with open(out, "wb") as fh:
        fh.write(rast.vram.astype("<u2").tobytes())


def main():
    lines = [line.split() for line in sys.stdin if line.strip()]
    if lines and lines[0][0] == "picture":
        n = int(lines[0][2])
        picture([parse(q[1:]) for q in lines[1:1 + n]], lines[0][1])
        print("ok")
        return
    queries = []
    for q in lines:
        if q[0] != "draw":
            raise SystemExit("unknown query %r" % q[0])
        queries.append(parse(q[1:]))
    prepare(queries)
    for q in queries:
        f = Frame(q["room"])
        run(q, f)
        print(answer(f))


if __name__ == "__main__":
    main()
