#!/usr/bin/python3
"""Reference rasterizer: a second, independent drawing of the console's GP0
primitives into a 1024 x 512 video memory of 16-bit pixels, written with numpy
so that a whole triangle or rectangle is computed at once. The differential
test (raster_diff.py) runs it next to the C++ software rasterizer on the same
command streams and compares the two video memories bit for bit.

Command stream format (shared with swraster_run.cpp): a file of little-endian
u32 records `op, nargs, args[nargs]`, one backend operation each:

   op  operation         args
   0   reset             -
   1   push_prim         the packet's 32-bit words, command word first; the
                         runner puts each into the low 32 bits of a 64-bit
                         slot and passes available = nargs; the result must
                         equal nargs
   2   texpage_mode      word (the 0xE1 draw-mode word)
   3   texture_window    mask_x, mask_y, off_x, off_y
   4   area_start        x, y
   5   area_end          x, y
   6   offset            x, y (raw 11-bit fields)
   7   horizontal_grid   source, target
   8   mask              set, check
   9   clear_image       x, y, w, h, r, g, b
   10  load_image        x, y, w, h, then w * h pixels, one per u32
   11  store_image       (not used in streams)
   12  move_image        x, y, w, h, dst_x, dst_y

Rectangle fields and destinations are the low 16 bits of their u32 read as
signed. The host dithering setting is taken as on.

A textured primitive that would sample texels or colour-table entries it also
draws over gives a result that depends on the order the pixels are visited in,
which the drawing rules leave open; the reference refuses such a primitive
with OrderDependent before drawing any of it, and the stream generator drops
it.

Usage: ref_raster.py STREAM OUT [--limit N] [--crc]
  the same command line as swraster_run: OUT receives the final video memory
  (1 MiB, little-endian), --limit runs the first N records, --crc prints
  "record crc32" after every record.
"""

import struct
import sys

import numpy as np

VRAM_W = 1024
VRAM_H = 512

DITHER = np.array([[-4, 0, -3, 1],
                   [2, -2, 3, -1],
                   [-3, 1, -4, 0],
                   [3, -1, 2, -2]], dtype=np.int64)

POLYLINE_END = 0x55555555

OP_NAMES = {0: "reset", 1: "push_prim", 2: "texpage_mode", 3: "texture_window",
            4: "area_start", 5: "area_end", 6: "offset", 7: "horizontal_grid",
            8: "mask", 9: "clear_image", 10: "load_image", 11: "store_image",
            12: "move_image"}


class OrderDependent(Exception):
    """The primitive reads pixels it writes; its result depends on pixel order."""


def tdiv(a, b):
    """Integer division truncating toward zero, as in C."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def s16(v):
    v = int(v) & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s11(v):
    v = int(v) & 0x7FF
    return v - 0x800 if v & 0x400 else v


class Plan:
    """The pixels of one triangle, rectangle or point, computed before any is
    written: positions (already inside the drawing area and video memory),
    per-pixel u, v and colour, and how to shade and blend them."""

    def __init__(self, xs, ys, u, v, r, g, b, textured, raw, semi, dither, abr,
                 tpage, clut):
        self.xs, self.ys = xs, ys
        self.u, self.v = u, v
        self.r, self.g, self.b = r, g, b
        self.textured, self.raw, self.semi = textured, raw, semi
        self.dither, self.abr = dither, abr
        self.tpage, self.clut = tpage, clut


class Raster:
    def __init__(self):
        self.vram = np.zeros((VRAM_H, VRAM_W), dtype=np.uint16)
        self.host_dither = True
        self._scratch = np.zeros(VRAM_W * VRAM_H, dtype=bool)
        self.full_reset()

    # -- state operations ------------------------------------------------

    def full_reset(self):
        self.vram[:] = 0
        self.reset()
        self.twin_and_x = self.twin_and_y = 0xFF
        self.twin_or_x = self.twin_or_y = 0
        self.grid_source = self.grid_target = 1
        self.dither_enabled = False

    def reset(self):
        self.cur_tpage = 0
        self.draw_offset = (0, 0)
        self.area_start_xy = (0, 0)
        self.area_end_xy = (1023, 511)
        self.set_mask_bit = False
        self.preserve_masked = False

    def texpage_mode(self, word):
        self.cur_tpage = word & 0x1FF
        self.dither_enabled = bool((word >> 9) & 1)

    def texture_window(self, mask_x, mask_y, off_x, off_y):
        self.twin_and_x = ~(mask_x * 8) & 0xFF
        self.twin_and_y = ~(mask_y * 8) & 0xFF
        self.twin_or_x = ((off_x & mask_x) * 8) & 0xFF
        self.twin_or_y = ((off_y & mask_y) * 8) & 0xFF

    def area_start(self, x, y):
        self.area_start_xy = (x, y)

    def area_end(self, x, y):
        self.area_end_xy = (x, y)

    def offset(self, x, y):
        self.draw_offset = (s11(x), s11(y))

    def horizontal_grid(self, source, target):
        if source == 0 or target == 0:
            return -1
        self.grid_source, self.grid_target = source, target
        return 0

    def mask(self, set_bit, check):
        self.set_mask_bit = set_bit != 0
        self.preserve_masked = check != 0

    def reset_buffer(self):
        pass

    def flush_buffer(self):
        pass

    def exeque_sync(self):
        return 0

    # -- image transfers ---------------------------------------------------

    def clear_image(self, x, y, w, h, r, g, b):
        y0, y1 = min(max(y, 0), VRAM_H), min(max(y + h, 0), VRAM_H)
        x0, x1 = min(max(x, 0), VRAM_W), min(max(x + w, 0), VRAM_W)
        if y0 >= y1 or x0 >= x1:
            return
        colour = (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10
        if self.set_mask_bit:
            colour |= 0x8000
        block = self.vram[y0:y1, x0:x1]
        if self.preserve_masked:
            block[(block & 0x8000) == 0] = colour
        else:
            block[:] = colour

    def load_image(self, x, y, w, h, pixels):
        if w < 1 or h < 1:
            return
        src = np.asarray(pixels, dtype=np.uint16).reshape(h, w)
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, VRAM_W), min(y + h, VRAM_H)
        if x0 >= x1 or y0 >= y1:
            return
        self.vram[y0:y1, x0:x1] = src[y0 - y:y1 - y, x0 - x:x1 - x]

    def store_image(self, x, y, w, h):
        if w < 1 or h < 1:
            return np.zeros(0, dtype=np.uint16)
        out = np.zeros((h, w), dtype=np.uint16)
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, VRAM_W), min(y + h, VRAM_H)
        if x0 < x1 and y0 < y1:
            out[y0 - y:y1 - y, x0 - x:x1 - x] = self.vram[y0:y1, x0:x1]
        return out.reshape(-1)

    def move_image(self, x, y, w, h, dst_x, dst_y):
        if w < 0 or h < 0:
            return
        sx, sy = min(max(x, 0), 1023), min(max(y, 0), 511)
        dx, dy = min(max(dst_x, 0), 1023), min(max(dst_y, 0), 511)
        width = min(w, VRAM_W - max(sx, dx))
        height = min(h, VRAM_H - max(sy, dy))
        if width == 0 or height == 0:
            return
        # Row by row from the top: an overlapping copy downwards repeats the
        # first rows.
        for j in range(height):
            self.vram[dy + j, dx:dx + width] = self.vram[sy + j, sx:sx + width].copy()

    # -- primitives ----------------------------------------------------------

    def vertex(self, word, colour):
        x, y = s11(word), s11(word >> 16)
        if self.grid_source == self.grid_target:
            sx = self.draw_offset[0] + x
        else:
            sx = self.draw_offset[0] + tdiv(self.grid_target * x, self.grid_source)
        return [sx, self.draw_offset[1] + y, 0, 0,
                colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF]

    def push_prim(self, words):
        max_len = len(words)
        if max_len < 1:
            return 0
        c = (words[0] >> 24) & 0xFF
        kind = (c >> 5) & 3
        if kind == 0:
            return 1
        if kind == 1:
            return self._polygon(words, c)
        if kind == 2:
            return self._line(words, c)
        return self._rectangle(words, c)

    def _run(self, plans):
        """Checks every plan for self-sampling, then draws them in order."""
        for p in plans:
            if p is not None and p.textured:
                self._check_order(p)
        for p in plans:
            if p is not None:
                self._shade_and_write(p)

    def _polygon(self, words, c):
        nv = 4 if c & 0x08 else 3
        textured = bool(c & 0x04)
        raw = textured and bool(c & 0x01)
        gouraud = bool(c & 0x10)
        semi = bool(c & 0x02)
        need = (2 if textured else 1) * nv + 1 + (nv - 1 if gouraud else 0)
        if len(words) < need:
            return len(words)
        colour = words[0] & 0xFFFFFF
        pos = 1
        verts = []
        clut = tpage = 0
        for i in range(nv):
            if gouraud and i > 0:
                colour = words[pos] & 0xFFFFFF
                pos += 1
            vtx = self.vertex(words[pos], colour)
            pos += 1
            if textured:
                tw = words[pos]
                pos += 1
                vtx[2], vtx[3] = tw & 0xFF, (tw >> 8) & 0xFF
                if i == 0:
                    clut = (tw >> 16) & 0xFFFF
                elif i == 1:
                    tpage = (tw >> 16) & 0xFFFF
            verts.append(vtx)
        if not textured:
            tpage = self.cur_tpage
        tris = [(0, 1, 2)] + ([(1, 2, 3)] if nv == 4 else [])
        plans = [self._triangle(verts[i], verts[j], verts[k], textured, raw, semi,
                                gouraud, tpage, clut, False) for i, j, k in tris]
        self._run(plans)
        return need

    def _line(self, words, c):
        points = max(((c >> 2) & 3) + 1, 2)
        gouraud = bool(c & 0x10)
        semi = bool(c & 0x02)
        poly = bool(c & 0x0C)
        need = points + (points - 1 if gouraud else 0) + 1 + (1 if poly else 0)
        if len(words) < need:
            return len(words)
        if poly and (c & 0x08) and not (c & 0x01) and words[need - 1] != POLYLINE_END:
            return need
        colour = words[0] & 0xFFFFFF
        pos = 1
        pts = []
        for i in range(points):
            if gouraud and i > 0:
                colour = words[pos] & 0xFFFFFF
                pos += 1
            pts.append(self.vertex(words[pos], colour))
            pos += 1
        for i in range(1, points):
            self._run(self._segment(pts[i - 1], pts[i], semi))
        return need

    def _segment(self, A, B, semi):
        abr = (self.cur_tpage >> 5) & 3
        if A[0] == B[0] and A[1] == B[1]:
            return [self._point(A, semi, abr)]
        dx, dy = abs(B[0] - A[0]), abs(B[1] - A[1])
        if (B[1] < A[1]) if dx < dy else (B[0] < A[0]):
            # Built from A as it stands, a line running left or up would
            # lose A and gain a pixel beyond B, against "both end points are
            # drawn"; drawn from B to A it covers exactly A to B.
            A, B = B, A
        if dx < dy:
            bp = [B[0], B[1] - 1 if B[1] < A[1] else B[1] + 1]
            cp = [bp[0] + 1, bp[1]]
            dp = [A[0] + 1, A[1]]
        else:
            bp = [B[0] - 1 if B[0] < A[0] else B[0] + 1, B[1]]
            cp = [bp[0], bp[1] + 1]
            dp = [A[0], A[1] + 1]
        Bp = bp + [0, 0] + B[4:7]
        Cp = cp + [0, 0] + B[4:7]
        Dp = dp + [0, 0] + A[4:7]
        tpage = self.cur_tpage
        return [self._triangle(A, Bp, Cp, False, False, semi, True, tpage, 0, True),
                self._triangle(A, Cp, Dp, False, False, semi, True, tpage, 0, True)]

    def _point(self, A, semi, abr):
        x, y = A[0], A[1]
        if not self._inside(x, y):
            return None
        one = lambda v: np.array([v], dtype=np.int64)
        return Plan(one(x), one(y), one(0), one(0), one(A[4]), one(A[5]), one(A[6]),
                    False, False, semi, False, abr, self.cur_tpage, 0)

    def _inside(self, x, y):
        (ax0, ay0), (ax1, ay1) = self.area_start_xy, self.area_end_xy
        return (ax0 <= x <= ax1 and ay0 <= y <= ay1
                and 0 <= x < VRAM_W and 0 <= y < VRAM_H)

    def _limits(self):
        (ax0, ay0), (ax1, ay1) = self.area_start_xy, self.area_end_xy
        return max(ax0, 0), max(ay0, 0), min(ax1, VRAM_W - 1), min(ay1, VRAM_H - 1)

    def _rectangle(self, words, c):
        size = (c >> 3) & 3
        textured = bool(c & 0x04)
        raw = textured and bool(c & 0x01)
        semi = bool(c & 0x02)
        need = 2 + (1 if textured else 0) + (1 if size == 0 else 0)
        if len(words) < need:
            return len(words)
        colour = words[0] & 0xFFFFFF
        org = self.vertex(words[1], colour)
        U = V = clut = 0
        if textured:
            tw = words[2]
            U, V, clut = tw & 0xFF, (tw >> 8) & 0xFF, (tw >> 16) & 0xFFFF
        if size == 0:
            sw = words[need - 1]
            w, h = s16(sw), s16(sw >> 16)
        else:
            w = h = (1, 8, 16)[size - 1]
        dw = w if self.grid_source == self.grid_target else \
            tdiv(self.grid_target * w, self.grid_source)
        lx0, ly0, lx1, ly1 = self._limits()
        i0, i1 = max(0, lx0 - org[0]), min(dw - 1, lx1 - org[0])
        j0, j1 = max(0, ly0 - org[1]), min(h - 1, ly1 - org[1])
        if i0 > i1 or j0 > j1:
            return need
        J, I = np.meshgrid(np.arange(j0, j1 + 1, dtype=np.int64),
                           np.arange(i0, i1 + 1, dtype=np.int64), indexing="ij")
        I, J = I.reshape(-1), J.reshape(-1)
        n = I.size
        full = lambda v: np.full(n, v, dtype=np.int64)
        u = U + (I * w) // dw if textured else full(0)
        v = V + J if textured else full(0)
        plan = Plan(org[0] + I, org[1] + J, u, v, full(org[4]), full(org[5]), full(org[6]),
                    textured, raw, semi, False, (self.cur_tpage >> 5) & 3,
                    self.cur_tpage, clut)
        self._run([plan])
        return need

    def _triangle(self, a, b, c, textured, raw, semi, gouraud, tpage, clut, centered):
        area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        if area == 0:
            return None
        if a[0] < b[0] and a[0] <= c[0]:
            anchor = a
        elif a[0] >= b[0] and b[0] < c[0]:
            anchor = b
        else:
            anchor = c
        if area < 0:
            b, c = c, b
            area = -area
        lx0, ly0, lx1, ly1 = self._limits()
        x0 = max(min(a[0], b[0], c[0]), lx0)
        x1 = min(max(a[0], b[0], c[0]), lx1)
        y0 = max(min(a[1], b[1], c[1]), ly0)
        y1 = min(max(a[1], b[1], c[1]), ly1)
        if x0 > x1 or y0 > y1:
            return None
        Y, X = np.meshgrid(np.arange(y0, y1 + 1, dtype=np.int64),
                           np.arange(x0, x1 + 1, dtype=np.int64), indexing="ij")
        X, Y = X.reshape(-1), Y.reshape(-1)
        half = 1 if centered else 0
        PX, PY = 2 * X + half, 2 * Y + half
        covered = np.ones(X.size, dtype=bool)
        edge = {}
        for name, s, t in (("ab", a, b), ("bc", b, c), ("ca", c, a)):
            E = (PX - 2 * s[0]) * (t[1] - s[1]) - (PY - 2 * s[1]) * (t[0] - s[0])
            if t[1] < s[1] or (t[1] == s[1] and t[0] > s[0]):
                covered &= E <= 0
            else:
                covered &= E < 0
            edge[name] = E
        if not covered.any():
            return None
        X, Y = X[covered], Y[covered]
        for k in edge:
            edge[k] = edge[k][covered]
        attrs = []
        for k in range(2, 7):
            if centered:
                num = -(edge["bc"] * a[k] + edge["ca"] * b[k] + edge["ab"] * c[k])
                attrs.append(num // (2 * area))
            else:
                dab, dac = b[k] - a[k], c[k] - a[k]
                sx = tdiv((dab * (c[1] - a[1]) - dac * (b[1] - a[1])) * 4096, area)
                sy = tdiv((dac * (b[0] - a[0]) - dab * (c[0] - a[0])) * 4096, area)
                val = (sx * (X - anchor[0]) + sy * (Y - anchor[1])
                       + anchor[k] * 4096 + 2048) >> 12
                attrs.append(val & 0xFF)
        u, v, r, g, bl = attrs
        if not gouraud:
            r = np.full(X.size, a[4], dtype=np.int64)
            g = np.full(X.size, a[5], dtype=np.int64)
            bl = np.full(X.size, a[6], dtype=np.int64)
        on = self.dither_enabled and self.host_dither
        dither = on and not raw if textured else on and gouraud
        return Plan(X, Y, u, v, r, g, bl, textured, raw, semi, dither,
                    (tpage >> 5) & 3, tpage, clut)

    # -- texels and pixels -----------------------------------------------------

    def _texel_addr(self, u, v, tpage):
        """Flat video-memory index of the word holding each texel."""
        tx = (u & self.twin_and_x) | self.twin_or_x
        ty = (v & self.twin_and_y) | self.twin_or_y
        px = (tpage & 0xF) * 64
        py = ((tpage >> 4) & 1) * 256
        depth = (tpage >> 7) & 3
        row = py + ty
        if depth == 0:
            col = px + tx // 4
        elif depth == 1:
            col = (px + tx // 2) & 0x3FF
        else:
            col = (px + tx) & 0x3FF
        return row * VRAM_W + col, tx, depth

    def _clut_span(self, tpage, clut):
        depth = (tpage >> 7) & 3
        row = (clut >> 6) & 0x1FF
        base = (clut & 0x3F) * 16
        if depth == 0:
            return row * VRAM_W + base + np.arange(16)
        if depth == 1:
            return row * VRAM_W + ((base + np.arange(256)) & 0x3FF)
        return np.zeros(0, dtype=np.int64)

    def _check_order(self, p):
        writes = p.ys * VRAM_W + p.xs
        addr, _, _ = self._texel_addr(p.u, p.v, p.tpage)
        reads = np.concatenate([addr, self._clut_span(p.tpage, p.clut)])
        s = self._scratch
        s[writes] = True
        hit = s[reads].any()
        s[writes] = False
        if hit:
            raise OrderDependent()

    def _sample(self, u, v, tpage, clut):
        flat = self.vram.reshape(-1)
        addr, tx, depth = self._texel_addr(u, v, tpage)
        word = flat[addr].astype(np.int64)
        row = ((clut >> 6) & 0x1FF) * VRAM_W
        base = (clut & 0x3F) * 16
        if depth == 0:
            index = (word >> ((tx & 3) * 4)) & 0xF
            return flat[row + base + index].astype(np.int64)
        if depth == 1:
            index = (word >> ((tx & 1) * 8)) & 0xFF
            return flat[row + ((base + index) & 0x3FF)].astype(np.int64)
        return word

    def _shade_and_write(self, p):
        xs, ys = p.xs, p.ys
        r, g, b = p.r, p.g, p.b
        if p.textured:
            texel = self._sample(p.u, p.v, p.tpage, p.clut)
            keep = texel != 0
            texel, xs, ys = texel[keep], xs[keep], ys[keep]
            r, g, b = r[keep], g[keep], b[keep]
            if p.raw:
                colour = texel
            else:
                d = DITHER[ys & 3, xs & 3] if p.dither else None
                out = texel & 0x8000
                for shift, c in ((0, r), (5, g), (10, b)):
                    t = (texel >> shift) & 0x1F
                    if d is None:
                        ch = np.minimum((t * c) >> 7, 31)
                    else:
                        ch = np.clip((np.minimum((t * c) >> 4, 255) + d) >> 3, 0, 31)
                    out = out | (ch << shift)
                colour = out
            semi = (texel & 0x8000) != 0 if p.semi else np.zeros(xs.size, dtype=bool)
        else:
            if p.dither:
                d = DITHER[ys & 3, xs & 3]
                r, g, b = r + d, g + d, b + d
            colour = (np.clip(r >> 3, 0, 31) | np.clip(g >> 3, 0, 31) << 5
                      | np.clip(b >> 3, 0, 31) << 10)
            semi = np.full(xs.size, p.semi, dtype=bool)
        self._write(xs, ys, colour, semi, p.abr)

    def _write(self, xs, ys, colour, semi, abr):
        dest = self.vram[ys, xs].astype(np.int64)
        ok = np.ones(xs.size, dtype=bool)
        if self.preserve_masked:
            ok = (dest & 0x8000) == 0
        out = colour.copy()
        if semi.any():
            B, F = dest[semi], colour[semi]
            blended = F & 0x8000
            for shift in (0, 5, 10):
                bc, fc = (B >> shift) & 0x1F, (F >> shift) & 0x1F
                if abr == 0:
                    ch = (bc + fc) >> 1
                elif abr == 1:
                    ch = bc + fc
                elif abr == 2:
                    ch = bc - fc
                else:
                    ch = bc + (fc >> 2)
                blended = blended | (np.clip(ch, 0, 31) << shift)
            out[semi] = blended
        if self.set_mask_bit:
            out = out | 0x8000
        self.vram[ys[ok], xs[ok]] = out[ok].astype(np.uint16)


# -- command streams -------------------------------------------------------------


def parse_stream(data):
    words = np.frombuffer(data, dtype="<u4")
    records = []
    i = 0
    while i < words.size:
        op, n = int(words[i]), int(words[i + 1])
        records.append((op, words[i + 2:i + 2 + n].tolist()))
        i += 2 + n
    return records


def encode_stream(records):
    parts = []
    for op, args in records:
        parts.append(struct.pack("<II", op, len(args)))
        parts.append(np.asarray(args, dtype="<u4").tobytes())
    return b"".join(parts)


def apply(rast, op, args):
    """Runs one stream record; returns push_prim's result, else None."""
    if op == 0:
        rast.reset()
    elif op == 1:
        return rast.push_prim(args)
    elif op == 2:
        rast.texpage_mode(int(args[0]))
    elif op == 3:
        rast.texture_window(*args[:4])
    elif op == 4:
        rast.area_start(*args[:2])
    elif op == 5:
        rast.area_end(*args[:2])
    elif op == 6:
        rast.offset(*args[:2])
    elif op == 7:
        rast.horizontal_grid(*args[:2])
    elif op == 8:
        rast.mask(*args[:2])
    elif op == 9:
        x, y, w, h = (s16(a) for a in args[:4])
        rast.clear_image(x, y, w, h, args[4] & 0xFF, args[5] & 0xFF, args[6] & 0xFF)
    elif op == 10:
        x, y, w, h = (s16(a) for a in args[:4])
        rast.load_image(x, y, w, h, args[4:])
    elif op == 12:
        x, y, w, h, dx, dy = (s16(a) for a in args[:6])
        rast.move_image(x, y, w, h, dx, dy)
    else:
        raise ValueError("unknown stream op %d" % op)
    return None


def describe(rec):
    """One stream record as a line of text."""
    op, args = rec
    if op == 1:
        return "prim " + " ".join("%08X" % (a & 0xFFFFFFFF) for a in args)
    return "%s %s" % (OP_NAMES.get(op, str(op)), " ".join(str(a) for a in args))


def first_stream_difference(got, want):
    """Where two record lists first differ, as text; None when they are equal."""
    for i, (g, w) in enumerate(zip(got, want)):
        if (g[0], list(g[1])) != (w[0], list(w[1])):
            return "record %d:\n  driver: %s\n  rules:  %s" % (i, describe(g), describe(w))
    if len(got) != len(want):
        return "the driver drew %d records, the rules %d" % (len(got), len(want))
    return None


def draw(records):
    """The video memory after the records, drawn from an empty one."""
    r = Raster()
    for op, args in records:
        apply(r, op, args)
    return r.vram


def main(argv):
    import argparse
    import zlib
    ap = argparse.ArgumentParser()
    ap.add_argument("stream")
    ap.add_argument("out")
    ap.add_argument("--limit", type=int)
    ap.add_argument("--crc", action="store_true")
    args = ap.parse_args(argv[1:])
    with open(args.stream, "rb") as f:
        records = parse_stream(f.read())
    if args.limit is not None:
        records = records[:args.limit]
    rast = Raster()
    for k, (op, a) in enumerate(records):
        apply(rast, op, a)
        if args.crc:
            print("%d %08x" % (k, zlib.crc32(rast.vram.astype("<u2").tobytes())))
    with open(args.out, "wb") as f:
        f.write(rast.vram.astype("<u2").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
