"""Reference model of the room background's layers for the layer differential.

A room is described by plain values (views, controllers with their slots,
layers with their tiles); the model starts it as the room start does and then
takes the same commands and frames as the game's code, printing each frame in
the runner's format (see layer_run.cpp). It is written from the behaviour of
the background, not from the game's code.
"""

MIN_DEPTH, MAX_DEPTH = 8, 4088
WIDE_MARGIN = 112
BEYOND_TABLE = 0x1FF0

VISIBLE, WRAPS, PARALLAX = 0x02, 0x04, 0x08
C_RESET, C_ENABLED, C_RUNNING, C_KEEPS, C_WRAPS = 0x01, 0x02, 0x04, 0x10, 0x20
VIEW_CHANGED = 0x80
DARKENING, DARKENED = 0x400, 0x800
DIM_APPLY, DIMMED, DIM_FIRST, DIM_SECOND = 0x1000, 0x2000, 0x4000, 0x8000


def s8(v):
    return ((v + 0x80) & 0xFF) - 0x80


def u8(v):
    return v & 0xFF


def s16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def u16(v):
    return v & 0xFFFF


def s32(v):
    return ((v + 0x80000000) & 0xFFFFFFFF) - 0x80000000


def u32(v):
    return v & 0xFFFFFFFF


def tdiv(a, b):
    """Division rounding towards zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def tmod(a, b):
    """The remainder of tdiv: it takes the sign of a."""
    return a - b * tdiv(a, b)


def clamp(v, lo, hi):
    if v < lo:
        return lo
    if v > hi:
        return hi
    return v


def clut_id(x, y):
    return ((x >> 4) & 0x3F) | u16(y << 6)


def tpage(depth, blend, x, y):
    return u16((depth & 3) << 7 | (blend & 3) << 5 | ((y >> 4) & 0x10) | ((x >> 6) & 0xF) | ((y << 2) & 0x800))


class Tile:
    def __init__(self, word, tex0, tex1):
        self.x = word >> 22
        self.y = (word >> 12) & 0x3FF
        self.depth = word & 0xFFF
        self.row = tex0 & 0x1FF
        self.u = tex1 & 0xFF
        self.v = tex0 >> 24
        self.clut = clut_id(((tex0 >> 9) & 0x3F) * 16, self.row)
        page = tpage(1, (tex0 >> 22) & 3, ((tex0 >> 16) & 0xF) * 64, ((tex0 >> 15) & 1) * 256)
        self.page = (page & 0x9FF) | 0xE1000600
        self.code = 0x7E if tex1 & (1 << 28) else 0x7C


class Layer:
    def __init__(self, d):
        self.head = d["head"]
        self.mod_x, self.mod_y = d["mod"]
        self.base_x, self.base_y = u16(d["base"][0]), u16(d["base"][1])
        self.scr_x, self.scr_y = u16(d["scr"][0]), u16(d["scr"][1])
        self.bounds = list(d["bounds"])
        self.disp_x = self.disp_y = 0
        self.speed_x, self.speed_y = d["speed"]
        self.frac_x, self.frac_y = d["frac"]
        self.group = d["group"]
        self.tiles = [Tile(*t) for t in d["tiles"]]
        # r = g = b of each tile packet per draw buffer; None before the
        # room start built them.
        self.colour = None


class Controller:
    def __init__(self, d):
        self.head = d["head"]
        self.position = d["position"]
        self.step = d["step"]
        self.elapsed = d["elapsed"]
        self.count = d["head"] >> 8
        self.slots = [list(s) for s in d["slots"]]  # [layer, duration]

    def frame(self):
        return self.position >> 16


class Model:
    def __init__(self, room, wide):
        self.wide = wide
        self.views = room["views"]
        self.layers = [Layer(d) for d in room["layers"]]
        self.ctrls = [Controller(d) for d in room["controllers"]]
        h = room["header"]
        self.field26 = h["field26"]
        self.depth_offset = h["depth_offset"]
        self.clip_offset = h["clip_offset"]
        self.disp_src = [u16(v) for v in h["disp_src"]]
        self.clip = h["clip"]  # min x, max x, min y, max y
        self.out_disp = [0, 0]
        self.flags = 0
        self.x = self.y = 0
        self.saved = [0, 0]
        self.origin = [0, 0]
        self.group_select = 0
        self.tint_level = 96
        self.dark_count = self.dark_counter = 0
        self.otz = 0
        self.modes = 0
        self.game_flags = 0
        self.slot = 0
        self.out = []

    # ---- room start ----

    def start(self):
        self.flags = 0x70
        self.x = self.y = 0
        self.saved = [0, 0]
        self.tint_level = 96
        self.group_select = 0
        self.otz = 0
        self.origin = [0, 0]
        self.slot = 0
        self.select_view(0)
        v = self.views[self.group_select]
        self.x = s16(tdiv(v["bounds"][0] + v["bounds"][1], 2))
        self.y = s16(tdiv(v["bounds"][2] + v["bounds"][3], 2))
        self.origin = [self.x, self.y]
        self.update_origin()
        used = 0
        for layer in self.layers:
            layer.disp_x = u16(self.out_disp[0] + s16(layer.scr_x))
            layer.disp_y = u16(self.out_disp[1] + s16(layer.scr_y))
            layer.colour = [[128] * len(layer.tiles), [128] * len(layer.tiles)]
            layer.bounds = [-32768, 32767, -32768, 32767]
            if layer.tiles:
                self.otz = max(self.otz, max(t.row for t in layer.tiles) - 479)
            used += 144 * len(layer.tiles)
        self.flags &= ~(DARKENING | DARKENED)
        self.dark_count = self.dark_counter = 0
        for c in self.ctrls:
            c.step = 256
            c.elapsed = 0
            c.head = (c.head & ~0xFF) | C_RESET
            c.position &= 0xFF
            self.show(c.slots[0][0], True)
        self.out.append("start 0 %d %d %d %d" % (used, self.otz, self.x, self.y))

    def select_view(self, index):
        if 0 <= index < len(self.views):
            self.flags |= VIEW_CHANGED
            self.group_select = index

    def update_origin(self):
        self.out_disp = [s16(s16(self.disp_src[0]) - self.x + 160), s16(s16(self.disp_src[1]) - self.y + 112)]

    def show(self, index, on):
        if index < len(self.layers):
            if on:
                self.layers[index].head |= VISIBLE
            else:
                self.layers[index].head &= ~VISIBLE

    # ---- commands ----

    def layer(self, i):
        return self.layers[i] if 0 <= i < len(self.layers) else None

    def ctrl(self, i):
        return self.ctrls[i] if 0 <= i < len(self.ctrls) else None

    def command(self, op, args):
        getattr(self, "do_" + op)(*args)

    def do_vis(self, i, on):
        layer = self.layer(i)
        if layer:
            layer.head = (layer.head | VISIBLE) if on else (layer.head & ~VISIBLE)

    def do_scr(self, i, on, sx, sy):
        layer = self.layer(i)
        if not layer:
            return
        if not on:
            layer.head &= ~WRAPS
            return
        layer.head |= WRAPS
        layer.speed_x, layer.speed_y = s16(sx >> 8), s16(sy >> 8)

    def do_mir(self, i, on, fx, fy):
        layer = self.layer(i)
        if not layer:
            return
        if not on:
            layer.head &= ~PARALLAX
            return
        layer.head |= PARALLAX
        layer.speed_x, layer.speed_y = s16((0x10000 - fx) >> 8), s16((0x10000 - fy) >> 8)

    def do_pos(self, i, x, y):
        layer = self.layer(i)
        if layer:
            layer.base_x = layer.scr_x = u16(x)
            layer.base_y = layer.scr_y = u16(y)
            self.flags |= VIEW_CHANGED

    def do_xf(self, i, x, y, depth):
        layer = self.layer(i)
        if not layer:
            return
        b = layer.bounds
        layer.scr_x = u16(clamp(s16(layer.base_x) + x, b[0], b[1]))
        layer.scr_y = u16(clamp(s16(layer.base_y) + y, b[2], b[3]))
        d = (depth + (layer.head >> 20)) & 0xFFF
        layer.head = (layer.head & ~0xFFF00) | d << 8

    def do_clip(self, x, y, z):
        self.disp_src[0] = u16(clamp(x + s16(self.clip_offset[0]), self.clip[0], self.clip[1]))
        self.disp_src[1] = u16(clamp(y + s16(self.clip_offset[1]), self.clip[2], self.clip[3]))
        self.field26 = u16(z + self.depth_offset)

    def do_lim(self, i, n):
        c = self.ctrl(i)
        if c and 0 <= n < c.count:
            c.position = (c.position & 0xFF) | n << 16
            c.head |= C_ENABLED
            c.elapsed = 0

    def do_flag(self, i, on):
        c = self.ctrl(i)
        if c:
            c.head = (c.head | C_ENABLED | C_RUNNING) if on else (c.head & ~(C_ENABLED | C_RUNNING))

    def do_step(self, i, v):
        c = self.ctrl(i)
        if c:
            c.step = s16(v >> 8)

    def do_fill(self, i, v):
        c = self.ctrl(i)
        if c:
            for s in c.slots[:c.count]:
                s[1] = s8(v)

    def do_sval(self, i, slot, v):
        c = self.ctrl(i)
        if c and 0 <= slot < c.count:
            c.slots[slot][1] = s8(v)

    def do_setf(self, i, bits):
        c = self.ctrl(i)
        if c:
            c.head |= u32(bits) & 0x30

    def do_clrf(self, i, bits):
        c = self.ctrl(i)
        if c:
            c.head &= ~(u32(bits) & 0x30)

    def do_play(self, i, start, stop):
        c = self.ctrl(i)
        if not c or not (0 <= start < c.count) or not (0 <= stop < c.count):
            return
        c.elapsed = 0
        c.head |= C_ENABLED | C_RUNNING
        c.position = (c.position & 0xFF) | start << 16
        c.slots[stop][1] = -1
        if (stop > start and c.step < 0) or (stop < start and c.step > 0):
            c.step = s16(-c.step)

    def do_get(self, i):
        c = self.ctrl(i)
        self.out.append("get %d" % (c.frame() if c else -1))

    def do_dim(self):
        if self.flags & DIMMED:
            self.flags = (self.flags & ~DIMMED) | DIM_APPLY
        else:
            self.flags |= DIM_APPLY | DIMMED
        self.flags = (self.flags & ~DIM_SECOND) | DIM_FIRST

    def do_fade(self, n):
        self.dark_count = clamp(n, 2, 255)
        self.dark_counter = 0
        self.flags = (self.flags & ~DARKENED) | DARKENING

    def do_cam(self, x, y):
        self.x, self.y = s16(x), s16(y)

    def do_view(self, v):
        self.select_view(v)

    def do_tint(self, v):
        self.tint_level = s8(v)

    def do_modes(self, v):
        self.modes = u32(v)

    def do_gs(self, v):
        self.game_flags = u32(v)

    # ---- the frame ----

    def frozen(self):
        return self.modes & (0x04 | 0x100)

    def animate(self):
        if self.frozen() or ((self.game_flags >> 22) & 3) == 2:
            return
        for c in self.ctrls:
            flags = c.head & 0xFF
            if not (flags & C_ENABLED) or not (flags & (C_RUNNING | C_KEEPS)):
                continue
            if (c.position & 0xFF) != self.group_select or c.count == 0 or c.frame() >= c.count:
                continue
            for s in c.slots[:c.count]:
                self.show(s[0], False)
            slot = c.slots[c.frame()]
            self.show(slot[0], True)
            if slot[1] < 0:
                slot[1] = 0
                c.head &= ~C_RUNNING
                c.elapsed = 0
                return
            c.elapsed = u16(c.elapsed + 1)
            if c.elapsed < slot[1]:
                continue
            c.elapsed = 0
            ring = 256 * c.count
            p = (c.position >> 8) + c.step
            if p < 0:
                # The position goes round the ring (Python's % is already
                # the non-negative one), else it stops at the last slot.
                p = p % ring if flags & C_WRAPS else 256 * (c.count - 1)
                c.head &= ~C_RUNNING
            elif p >= ring:
                p = p % ring if flags & C_WRAPS else 0
                c.head &= ~C_RUNNING
            c.position = u32((c.position & 0xFF) | p << 8)

    def scroll(self):
        if self.frozen():
            return
        for layer in self.layers:
            if layer.head & WRAPS:
                vx = s16(layer.scr_x) * 256 + (layer.frac_x & 0xFF) + layer.speed_x
                vy = s16(layer.scr_y) * 256 + (layer.frac_y & 0xFF) + layer.speed_y
                layer.frac_x, layer.frac_y = vx & 0xFF, vy & 0xFF
                layer.scr_x = u16(tmod(vx >> 8, layer.mod_x) if layer.mod_x else vx >> 8)
                layer.scr_y = u16(tmod(vy >> 8, layer.mod_y) if layer.mod_y else vy >> 8)
            if layer.head & PARALLAX:
                vx = (self.x - self.origin[0]) * layer.speed_x + s16(layer.base_x) * 256
                vy = (self.y - self.origin[1]) * layer.speed_y + s16(layer.base_y) * 256
                layer.frac_x, layer.frac_y = vx & 0xFF, vy & 0xFF
                layer.scr_x, layer.scr_y = u16(vx >> 8), u16(vy >> 8)
        if self.flags & VIEW_CHANGED:
            self.flags &= ~VIEW_CHANGED
            self.saved = [self.x, self.y]

    def draw(self, index, table):
        layer = self.layers[index]
        margin = WIDE_MARGIN if self.wide else 0
        f = s16(layer.scr_x) + self.out_disp[0]
        g = s16(layer.scr_y) + self.out_disp[1]
        base = self.field26 + ((layer.head >> 8) & 0xFFF)
        kept = []
        if layer.head & WRAPS:
            w, h = layer.mod_x, layer.mod_y
            if tdiv(w - 335, 2) <= margin:
                margin = 0 if w < 334 else tdiv(w - 335, 2)
            if w:
                f = tmod(w + f - 320, w) - w + 320
            if h:
                g = tmod(h + g - 224, h) - h + 224
            left, right = -margin - 15, margin + 319
            for i, t in enumerate(layer.tiles):
                x = t.x + f
                if w and x > right:
                    x -= w
                elif w and x < left:
                    x += w
                y = t.y + g
                if h and y >= 224:
                    y -= h
                elif h and y < -15:
                    y += h
                if left <= x <= right and -15 <= y <= 223:
                    kept.append((i, x, y))
        else:
            top, bottom = (-31, 239) if self.wide else (-15, 223)
            for i, t in enumerate(layer.tiles):
                x, y = t.x + f, t.y + g
                if u16(x + (margin | 15)) <= 2 * margin + 334 and top <= y <= bottom:
                    kept.append((i, x, y))
        for i, x, y in kept:
            depth = base + layer.tiles[i].depth
            if MIN_DEPTH <= depth <= MAX_DEPTH:
                table.setdefault(depth, []).insert(0, (index, i, s16(x), s16(y)))
        layer.disp_x, layer.disp_y = u16(f), u16(g)

    def paint(self, level):
        for layer in self.layers:
            if layer.colour is not None:
                layer.colour[self.slot] = [level] * len(layer.tiles)

    def darken(self):
        if not self.flags & DARKENING:
            return
        count = max(self.dark_count, 2)
        self.paint(clamp(128 - tdiv(self.dark_counter * 128, count - 1), 0, 128))
        following = self.dark_counter + 1
        self.dark_counter = u8(following)
        if following >= count:
            self.flags = (self.flags & ~DARKENING) | DARKENED
            self.field26 = BEYOND_TABLE

    def dim(self):
        if not self.flags & DIM_APPLY:
            return
        self.paint(u8(self.tint_level) if self.flags & DIMMED else 128)
        if self.flags & DIM_FIRST:
            self.flags = (self.flags & ~DIM_FIRST) | DIM_SECOND
        elif self.flags & DIM_SECOND:
            self.flags &= ~(DIM_APPLY | DIM_SECOND)

    def frame(self):
        self.animate()
        self.scroll()
        self.update_origin()
        table = {}
        for i, layer in enumerate(self.layers):
            if layer.head & VISIBLE and layer.group == self.group_select:
                self.draw(i, table)
        self.darken()
        self.dim()
        self.print_frame(table)
        self.slot ^= 1

    def print_frame(self, table):
        out = self.out
        out.append("frame %d" % self.slot)
        out.append("K %d %d %d %d %d %d %d %d %d %d" % (
            s32(self.flags), s16(self.saved[0]), s16(self.saved[1]), self.field26, self.out_disp[0],
            self.out_disp[1], s16(self.disp_src[0]), s16(self.disp_src[1]), self.dark_count, self.dark_counter))
        for i, layer in enumerate(self.layers):
            out.append("L %d %d %d %d %d %d %d %d" % (
                i, layer.head, s16(layer.scr_x), s16(layer.scr_y), s16(layer.disp_x), s16(layer.disp_y),
                layer.frac_x, layer.frac_y))
        for i, c in enumerate(self.ctrls):
            out.append(" ".join(["C %d %d %d %d %d" % (i, c.head, c.position, c.step, c.elapsed)] +
                                ["%d" % s[1] for s in c.slots[:c.count]]))
        for depth in sorted(table, reverse=True):
            for k, (layer, i, x, y) in enumerate(table[depth]):
                t = self.layers[layer].tiles[i]
                level = self.layers[layer].colour[self.slot][i]
                out.append("T %d %d %d %d %d %d %d %d %d %d %d %d %d %d" % (
                    depth, k, layer, i, x, y, t.u, t.v, t.clut, t.page, level, level, level, t.code))
        out.append("end")
