#!/usr/bin/env python3
"""An independent model of the travel map's scene graph and its drawing, from
their rules: the nodes built at the scene's start from the blocks and the
destination records, then per frame the fourteen drawing steps (biases,
level-of-detail ranges, mirroring, tints, culling by the view planes,
drifting nodes, the craft's alternating kinds) and the night shade and the
screen fade. The tint starts at 0 and stays from one frame to the next
until the route markers set it. Each frame's packets are built with the model drawers of
tests/fieldfx/travel_models_model.py, the view planes come from
tests/fieldfx/travel_camera_model.py, and the frame is drawn with
tests/raster_diff/ref_raster.py over a video memory holding the pattern
((31 x + 17 y) & 0x7FFF) | 0x0421, inside the frame's 320 x 240.

Reads from standard input a line "files TEXTURE MODELS OUT_PREFIX": the
blocks of image ranges 76 and 77 (night) or 78 (day), and where to write;
then one line "dest K X Y Z SUBTYPE TYPE VARIANT ROTATION FAR NEAR" per
destination, then one line per frame:

  frame F view (9 rotation, 3 translation) eye X Y Z target X Y Z
        craft (x y z ax ay az) x6 mode M night N playing P reflections R
        fade V used U geom OFX OFY H

F counts the frames since the graph was built, fade is the screen fade's
value as the frame drew it (0 none), used the bytes the frame's packet
buffer held before the scene's nodes, geom the geometry unit's screen
offset and distance as the nodes met them. Frame F's video memory is written to
OUT_PREFIX F.vram (1024 x 512 little-endian halfwords); prints "ok".
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "fieldfx"))
sys.path.insert(0, os.path.join(ROOT, "tests", "raster_diff"))
import numpy as np  # noqa: E402
import travel_camera_model as cam  # noqa: E402
import travel_models_model as tmm  # noqa: E402

ROOM = 18000
MIRROR = [[4096, 0, 0], [0, -4096, 0], [0, 0, 4096]]
DRIFT_START = [(-13000, 7000, -6000), (-2000, 9000, 2000), (5000, 6000, 4000), (10000, 7000, 3000)]
DRIFT_SPEED = [10, 2, 40, 30]
ROUTE_DEPTHS = [(12000, 4500), (12000, 5500), (12000, 5500), (11000, 4500), (12000, 5500), (11000, 4500),
                (12000, 5500), (12000, 5500), (16000, 7500)]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def rot_matrix(ax, ay, az):
    """The rotation of three angles: x, then y, then z applied last."""
    sx, cx = cam.sin_cos(ax)
    sy, cy = cam.sin_cos(ay)
    sz, cz = cam.sin_cos(az)
    m = lambda a, b: (a * b) >> 12
    a, b = m(-sy, cz), m(-sy, sz)
    rows = [[m(cy, cz), (-(cy * sz)) >> 12, sy],
            [m(cx, sz) - m(sx, a), m(sx, b) + m(cx, cz), (-(sx * cy)) >> 12],
            [m(cx, a) + m(sx, sz), m(sx, cz) - m(cx, b), m(cx, cy)]]
    return [[s16(v) for v in r] for r in rows]


def product(a, v):
    """The coprocessor's matrix-vector step in 4.12: (mac, ir)."""
    mac = [s32(sum(a[i][j] * v[j] for j in range(3)) >> 12) for i in range(3)]
    return mac, [max(-32768, min(32767, x)) for x in mac]


def mul(a, b):
    out = [[0] * 3 for _ in range(3)]
    for j in range(3):
        _, ir = product(a, [b[0][j], b[1][j], b[2][j]])
        for i in range(3):
            out[i][j] = ir[i]
    return out


def compose(view, rot, t):
    """The view matrix applied after a placement."""
    vr, vt = view
    mac, _ = product(vr, [s16(x) for x in t])
    return mul(vr, rot), [s32(mac[i] + vt[i]) for i in range(3)]


class Node:
    def __init__(self, kinds, margin, far=0, near=0, at=(0, 0, 1000)):
        self.kinds = kinds  # (near, middle, far); a transform node's kind is kinds[2]
        self.margin = margin
        self.far, self.near = far, near
        self.t = list(at)
        self.seed = [0, 0, 0]


class Scene:
    def __init__(self, texture, models, dests):
        table_at = struct.unpack_from("<I", texture, 8)[0]
        self.paths = cam.Table(texture[table_at:])
        self.models_at, city_at = struct.unpack_from("<2I", models, 0)
        self.models = models[self.models_at:]
        self.city = models[city_at:]
        node = lambda kind: Node((kind, kind, kind), self.margin(kind))
        lod = lambda n, m, f, far, near: Node((n, m, f), self.margin(n), far, near)
        self.markers, self.echoes = [], []
        for (x, y, z, subtype, kind, variant, rotation, far, near) in dests:
            mk = lod(subtype, variant, kind, far, near)
            mk.t, mk.seed[1] = [x, y, z], rotation
            ec = lod(subtype, variant, kind, 1000, 500)
            ec.t, ec.seed[0] = [x, y, z], 2048
            self.markers.append(mk)
            self.echoes.append(ec)
        self.type81 = node(81)
        self.landmarks = [node(40 + k) for k in range(11)]
        self.type37 = node(37)
        self.type37.t = [0, 1880, 0]
        self.type84 = node(84)
        self.craft = [node(82), node(82), node(82), node(82), node(35), node(35)]
        self.lights = [node(83), node(83)]
        self.water = [node(33), node(33)]
        self.drift = [node(38) for _ in range(4)]
        for n, at in zip(self.drift, DRIFT_START):
            n.t = list(at)
        self.lods = [lod(34, 32, 32, 10000, 8000), lod(34, 32, 32, 20, 10)]
        self.paired = [lod(34, 32, 32, 10000, 8000), lod(34, 32, 32, 20, 10)]
        for n, y in zip(self.paired, (20, -20)):
            n.t, n.seed[1] = [820, y, -4000], 200
        self.tint = 0
        self.route = []
        for g in range(1, 10):
            count, points = self.paths.path(g)
            assert 0 <= count <= (132 - len(self.route)) // 2, "route group %d" % g
            near = 51 + 3 * (g - 1)
            for p in points:
                a = lod(near, near + 1, near + 2, *ROUTE_DEPTHS[g - 1])
                b = lod(near, near + 1, near + 2, 2000, 500)
                a.t, b.t = list(p), list(p)
                b.seed[0] = 2048
                self.route += [a, b]

    def margin(self, kind):
        off = struct.unpack_from("<i", self.models, 4 * kind)[0]
        return s16(struct.unpack_from("<i", self.models, off + 48)[0])


class Painter:
    """One frame's drawing: the queries for the model drawers in order."""

    def __init__(self, view, planes, geom):
        self.view = view
        self.geom = geom
        self.planes = planes
        self.queries = []
        self.bias = 0
        self.tint = 0

    def seen(self, t, margin, count):
        answer = cam.visible(self.planes + list(t) + [margin]).split()
        return answer[2 if count == 2 else 3] == "1"

    def draw(self, mode, rot, t, kind, data=None, bias=None):
        q = {"mode": mode, "rot": rot, "t": t, "h": self.geom[2], "ofx": self.geom[0], "ofy": self.geom[1], "zsf3": 341, "zsf4": 256,
             "bias": self.bias if bias is None else bias, "tint": self.tint, "room": ROOM, "kind": kind,
             "data": data}
        self.queries.append(q)

    def transform(self, scene, n, flat=False, force=True, mirrored=False, bias=None):
        if bias is not None:
            self.bias = bias
        if not force and not self.seen(n.t, n.margin, 4):
            return
        rot = rot_matrix(*n.seed)
        if mirrored:
            rot = mul(MIRROR, rot)
            n.t[1] = -n.t[1]
        r, t = compose(self.view, rot, n.t)
        mode = "flat" if flat else ("tinted" if mirrored else "lit")
        self.draw(mode, r, t, n.kinds[2], scene.models)

    def lod(self, scene, n, force, mode):
        rot = rot_matrix(*n.seed)
        if mode == 2:
            rot = mul(MIRROR, rot)
        r, t = compose(self.view, rot, n.t)
        if not force and not self.seen(n.t, n.margin, 2):
            return
        d = t[2]
        if d < n.near:
            if d <= 384:
                return
            rng = 0
        elif d < n.far:
            rng = 1
        else:
            rng = 2
        if mode == 0:
            self.draw("lit", r, t, n.kinds[rng], scene.models)
        elif mode == 1 or (mode == 2 and rng != 1):
            self.draw("tinted", r, t, n.kinds[rng], scene.models)


def draw_scene(scene, p, st, frame):
    view_mode, night = st["mode"], st["night"]
    if view_mode != 0:
        p.transform(scene, scene.type84, flat=True, bias=4001)
    p.transform(scene, scene.type37, flat=True, bias=4000)
    for n in scene.drift:
        p.transform(scene, n, flat=True, bias=3999)
    for n, v in zip(scene.drift, DRIFT_SPEED):
        n.t[0] += v
        if n.t[0] >= 28385:
            n.t[0] = -25384
    lm = scene.landmarks
    p.bias = 1000
    p.transform(scene, lm[1])
    p.transform(scene, lm[3])
    p.transform(scene, lm[0], flat=True, bias=3899)
    p.transform(scene, lm[2], flat=True, bias=3899)
    p.transform(scene, lm[4], flat=True, bias=3898)
    p.transform(scene, lm[5], flat=True, bias=3897)
    p.bias = 0
    for k in range(6, 11):
        p.transform(scene, lm[k])
    p.transform(scene, scene.type81)
    craft = scene.craft
    for k in range(6):
        craft[k].t = list(st["craft"][k][0:3])
        craft[k].seed = list(st["craft"][k][3:6])
    kind = 36 if frame % 2 == 0 else 82
    for k in range(4):
        craft[k].kinds = (kind, kind, kind)
    from_craft = view_mode == 2
    p.transform(scene, craft[0], force=False, bias=0)
    if not from_craft:
        p.transform(scene, craft[2], force=False)
    p.transform(scene, craft[1], force=False, mirrored=True, bias=1000)
    if not from_craft:
        p.transform(scene, craft[3], force=False, mirrored=True)
    p.bias = 0
    p.lod(scene, scene.lods[0], True, 0)
    p.lod(scene, scene.paired[0], True, 0)
    p.bias = 1000
    p.lod(scene, scene.lods[1], True, 2)
    p.lod(scene, scene.paired[1], True, 2)
    p.transform(scene, craft[4], force=False, bias=0)
    p.transform(scene, craft[5], force=False)
    p.transform(scene, craft[4], force=False, mirrored=True, bias=10)
    p.transform(scene, craft[5], force=False, mirrored=True)
    p.transform(scene, scene.water[0], bias=0)
    p.transform(scene, scene.water[1], mirrored=True, bias=800)
    if night:
        for n in scene.lights:
            n.t, n.seed, n.kinds = list(craft[0].t), list(craft[0].seed), (83, 83, 83)
        p.transform(scene, scene.lights[0], force=False, bias=0)
        p.transform(scene, scene.lights[1], force=False, mirrored=True, bias=800)
    p.tint = (40 << 16 | 60 << 8 | 60) if night else (40 << 16 | 40 << 8 | 20)
    for pair in range(len(scene.route) // 2):
        p.bias = 0
        p.lod(scene, scene.route[2 * pair], False, 0)
        if st["reflections"] and pair % 4 != 0:
            p.bias = 800
            p.lod(scene, scene.route[2 * pair + 1], False, 1)
    for k in range(10):
        p.bias = 570 if k == 8 else 0
        p.lod(scene, scene.markers[k], False, 0)
    if st["reflections"]:
        p.bias = 800
        for k in range(1, 10):
            if k == 5 or st["playing"]:
                p.lod(scene, scene.echoes[k], False, 1)
    r, t = compose(p.view, rot_matrix(0, 0, 0), [0, 0, 0])
    p.draw("poly", r, t, 0, scene.city, bias=500)


def gouraud_quad(code, top, bottom):
    xy = [(0, 0), (320, 0), (0, 240), (320, 240)]
    cols = [top, top, bottom, bottom]
    words = []
    for k in range(4):
        r, g, b = cols[k]
        words.append(((code << 24) if k == 0 else 0) | b << 16 | g << 8 | r)
        words.append((xy[k][1] & 0xFFFF) << 16 | (xy[k][0] & 0xFFFF))
    return words


def frame_picture(scene, st, frame, out):
    planes = [int(v) for v in cam.cameras([st["eye"] + st["target"]])[0].split()]
    rot = [planes[0:3], planes[3:6], planes[6:9]]
    assert rot == st["view"][0] and planes[9:12] == st["view"][1], \
        "frame %d: the camera's view %s %s, the scene's %s" % (frame, rot, planes[9:12], st["view"])
    p = Painter(st["view"], planes[27:51], st["geom"])
    # The tint stays from the frame before until the route markers set it.
    p.tint = scene.tint
    draw_scene(scene, p, st, frame)
    scene.tint = p.tint
    f = tmm.Frame(ROOM)
    if st["night"]:
        f.linked.append((4095, -1, -1, gouraud_quad(0x38, (10, 24, 40), (5, 7, 15))))
    v = st["fade"]
    if v != 0:
        c = 255 if v > 254 else (v if v > 0 else (0 if v < -254 else (v - 1) & 0xFF))
        f.link(0, gouraud_quad(0x3A, (c, c, c), (c, c, c)))
        f.link(0, [0xE1000000 | 0x400 | (2 << 5)])
    f.used = st["used"]
    tmm.prepare(p.queries)
    for q in p.queries:
        tmm.run(q, f)
    assert f.error == 0, "frame %d: error %d" % (frame, f.error)
    import ref_raster
    rast = ref_raster.Raster()
    y, x = np.mgrid[0:512, 0:1024]
    rast.vram[:, :] = ((31 * x + 17 * y) & 0x7FFF) | 0x0421
    rast.area_start(0, 0)
    rast.area_end(319, 239)
    rast.offset(0, 0)
    for _, _, _, words in tmm.ordered(f):
        if words[0] >> 24 == 0xE1:
            rast.texpage_mode(words[0])
        else:
            assert rast.push_prim(words) == len(words)
    with open(out, "wb") as fh:
        fh.write(rast.vram.astype("<u2").tobytes())
    with open(out[:-len(".vram")] + ".packets", "w") as fh:
        for entry, _, _, words in tmm.ordered(f):
            fh.write(" ".join(str(v) for v in [entry] + list(words)) + "\n")


def parse_frame(w):
    v = [int(x) for x in w[w.index("view") + 1:w.index("eye")]]
    craft = [int(x) for x in w[w.index("craft") + 1:w.index("mode")]]
    st = {"view": ([v[0:3], v[3:6], v[6:9]], v[9:12]),
          "eye": [int(x) for x in w[w.index("eye") + 1:w.index("eye") + 4]],
          "target": [int(x) for x in w[w.index("target") + 1:w.index("target") + 4]],
          "craft": [craft[6 * k:6 * k + 6] for k in range(6)]}
    st["geom"] = [int(x) for x in w[w.index("geom") + 1:w.index("geom") + 4]]
    for key in ("mode", "night", "playing", "reflections", "fade", "used"):
        st[key] = int(w[w.index(key) + 1])
    return int(w[1]), st


def main():
    lines = [line.split() for line in sys.stdin if line.strip()]
    files = next(w for w in lines if w[0] == "files")
    texture = open(files[1], "rb").read()
    models = open(files[2], "rb").read()
    dests = [[int(x) for x in w[2:]] for w in lines if w[0] == "dest"]
    scene = Scene(texture, models, dests)
    done = 0
    for w in lines:
        if w[0] != "frame":
            continue
        frame, st = parse_frame(w)
        assert frame == done, "frames in order"
        frame_picture(scene, st, frame, files[3] + str(frame) + ".vram")
        done += 1
    print("ok")


if __name__ == "__main__":
    main()
