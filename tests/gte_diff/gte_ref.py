"""Reference model of the geometry coprocessor, for the differential test.

Every register holds one numpy int64 array with one element per machine
state, so a batch of independent states runs through a command at once.
Values are kept in their register's own type: signed 16 bits as -0x8000..0x7FFF,
unsigned 16 bits as 0..0xFFFF, 32-bit words as 0..0xFFFFFFFF, signed 32 bits
as -0x80000000..0x7FFFFFFF.  Data and control register moves take and give
unsigned 32-bit words, as the C++ interface does.

This model is written on its own, from the register and command rules, so that
a fault shared by it and the emulator is unlikely.
"""

import numpy as np

MASK32 = 0xFFFFFFFF
SUMMARY_MASK = 0x7F87E000
MAC_LIMIT = 1 << 43

# FLAG bits
F_MAC_POS = (1 << 30, 1 << 29, 1 << 28)
F_MAC_NEG = (1 << 27, 1 << 26, 1 << 25)
F_IR = (1 << 24, 1 << 23, 1 << 22)
F_COLOUR = (1 << 21, 1 << 20, 1 << 19)
F_SZ_OTZ = 1 << 18
F_DIVIDE = 1 << 17
F_MAC0_POS = 1 << 16
F_MAC0_NEG = 1 << 15
F_SX = 1 << 14
F_SY = 1 << 13
F_IR0 = 1 << 12


def s16(x):
    return ((x & 0xFFFF) ^ 0x8000) - 0x8000


def s32(x):
    return ((x & MASK32) ^ 0x80000000) - 0x80000000


def u32(x):
    return x & MASK32


def bit_length(x):
    """Bit length of non-negative values below 2^53."""
    x = np.asarray(x, dtype=np.int64)
    _, e = np.frexp(x.astype(np.float64))
    return np.where(x == 0, 0, e).astype(np.int64)


def make_unr_table():
    return np.array([max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101) for i in range(257)],
                    dtype=np.int64)


UNR_TABLE = make_unr_table()
assert list(UNR_TABLE[:4]) == [255, 253, 251, 249]
assert list(UNR_TABLE[-4:]) == [1, 0, 0, 0]


def divide(h, sz3):
    """The projection's division of H by SZ3 (both 0..0xFFFF).

    Returns (result, overflow) where overflow marks the states that set the
    divide-overflow bit."""
    h = np.asarray(h, dtype=np.int64)
    sz3 = np.asarray(sz3, dtype=np.int64)
    overflow = h >= 2 * sz3
    safe = np.where(overflow, 1, sz3)          # keep the table path defined
    z = 16 - bit_length(safe)                  # leading zeros as a 16-bit value
    n = h << z
    d = safe << z
    u = UNR_TABLE[(d - 0x7FC0) >> 7] + 0x101
    d = (0x2000080 - d * u) >> 8
    d = (0x80 + d * u) >> 8
    result = np.minimum(0x1FFFF, (n * d + 0x8000) >> 16)
    return np.where(overflow, 0x1FFFF, result), overflow


def leading_count(v):
    """LZCR for LZCS = v: leading bits equal to bit 31."""
    v = u32(np.asarray(v, dtype=np.int64))
    x = np.where(v & 0x80000000, v ^ MASK32, v)
    return 32 - bit_length(x)


class Gte:
    """The register file of n independent coprocessor states."""

    def __init__(self, n):
        self.n = n
        z = lambda *shape: np.zeros(shape + (n,), dtype=np.int64)
        self.v = z(3, 3)            # V0..V2, components x y z (s16)
        self.rgbc = z()             # u32 word: r g b code in bytes 0..3
        self.otz = z()              # u16
        self.ir = z(4)              # IR0..IR3 (s16)
        self.sx = z(3)              # SXY0..SXY2 (s16)
        self.sy = z(3)
        self.sxp = z()              # SXYP (s16 each)
        self.syp = z()
        self.sz = z(4)              # SZ0..SZ3 (u16)
        self.mac = z(4)             # MAC0..MAC3 (s32)
        self.rgb = z(3)             # RGB0..RGB2 (u32 words)
        self.res1 = z()             # u32
        self.lzcs = z()             # u32
        self.lzcr = np.full(n, 32, dtype=np.int64)
        self.mat = z(3, 3, 3)       # RT, L, LR (s16 elements)
        self.trans = z(3, 3)        # TR, BK, FC (s32)
        self.ofx = z()              # whole pixels (s32 >> 16)
        self.ofy = z()
        self.h = z()                # u16
        self.dqa = z()              # s16
        self.dqb = z()              # s32
        self.zsf3 = z()             # s16
        self.zsf4 = z()
        self.flag = z()             # u32

    # ---- register moves -------------------------------------------------

    def data_write(self, idx, v):
        v = u32(np.asarray(v, dtype=np.int64))
        if idx in (0, 2, 4):
            k = idx // 2
            self.v[k][0] = s16(v)
            self.v[k][1] = s16(v >> 16)
        elif idx in (1, 3, 5):
            self.v[idx // 2][2] = s16(v)
        elif idx == 6:
            self.rgbc = v.copy()
        elif idx == 7:
            self.otz = v & 0xFFFF
        elif 8 <= idx <= 11:
            self.ir[idx - 8] = s16(v)
        elif 12 <= idx <= 14:
            self.sx[idx - 12] = s16(v)
            self.sy[idx - 12] = s16(v >> 16)
        elif idx == 15:
            self.sxp = s16(v)
            self.syp = s16(v >> 16)
        elif 16 <= idx <= 19:
            self.sz[idx - 16] = v & 0xFFFF
        elif 20 <= idx <= 22:
            self.rgb[idx - 20] = v.copy()
        elif idx == 23:
            self.res1 = v.copy()
        elif 24 <= idx <= 27:
            self.mac[idx - 24] = s32(v)
        elif idx == 30:
            self.lzcs = v.copy()
            self.lzcr = leading_count(v)
        # 28 IRGB, 29 ORGB, 31 LZCR and anything above 31: ignored

    def data_read(self, idx):
        if idx in (0, 2, 4):
            k = idx // 2
            r = (self.v[k][0] & 0xFFFF) | ((self.v[k][1] & 0xFFFF) << 16)
        elif idx in (1, 3, 5):
            r = self.v[idx // 2][2]
        elif idx == 6:
            r = self.rgbc
        elif idx == 7:
            r = self.otz
        elif 8 <= idx <= 11:
            r = self.ir[idx - 8]
        elif 12 <= idx <= 14:
            r = (self.sx[idx - 12] & 0xFFFF) | ((self.sy[idx - 12] & 0xFFFF) << 16)
        elif idx == 15:
            r = (self.sxp & 0xFFFF) | ((self.syp & 0xFFFF) << 16)
        elif 16 <= idx <= 19:
            r = self.sz[idx - 16]
        elif 20 <= idx <= 22:
            r = self.rgb[idx - 20]
        elif idx == 23:
            r = self.res1
        elif 24 <= idx <= 27:
            r = self.mac[idx - 24]
        elif idx == 30:
            r = self.lzcs
        elif idx == 31:
            r = self.lzcr
        else:
            r = np.zeros(self.n, dtype=np.int64)
        return u32(r)

    def _matrix_flat(self, m):
        return [self.mat[m][e // 3][e % 3] for e in range(9)]

    def ctrl_write(self, idx, v):
        v = u32(np.asarray(v, dtype=np.int64))
        if idx < 24 and idx % 8 < 5:
            m = idx // 8
            k = idx % 8
            if k < 4:
                e = 2 * k
                self.mat[m][e // 3][e % 3] = s16(v)
                self.mat[m][(e + 1) // 3][(e + 1) % 3] = s16(v >> 16)
            else:
                self.mat[m][2][2] = s16(v)
        elif idx < 24:
            self.trans[idx // 8][idx % 8 - 5] = s32(v)
        elif idx == 24:
            self.ofx = s32(v) >> 16
        elif idx == 25:
            self.ofy = s32(v) >> 16
        elif idx == 26:
            self.h = v & 0xFFFF
        elif idx == 27:
            self.dqa = s16(v)
        elif idx == 28:
            self.dqb = s32(v)
        elif idx == 29:
            self.zsf3 = s16(v)
        elif idx == 30:
            self.zsf4 = s16(v)
        elif idx == 31:
            self.flag = v.copy()

    def ctrl_read(self, idx):
        if idx < 24 and idx % 8 < 5:
            m = idx // 8
            k = idx % 8
            flat = self._matrix_flat(m)
            if k < 4:
                r = (flat[2 * k] & 0xFFFF) | ((flat[2 * k + 1] & 0xFFFF) << 16)
            else:
                r = flat[8]
        elif idx < 24:
            r = self.trans[idx // 8][idx % 8 - 5]
        elif idx == 24:
            r = self.ofx << 16
        elif idx == 25:
            r = self.ofy << 16
        elif idx == 26:
            r = self.h
        elif idx == 27:
            r = self.dqa
        elif idx == 28:
            r = self.dqb
        elif idx == 29:
            r = self.zsf3
        elif idx == 30:
            r = self.zsf4
        elif idx == 31:
            r = self.flag
        else:
            r = np.zeros(self.n, dtype=np.int64)
        return u32(r)

    # ---- state as words -------------------------------------------------

    def load_words(self, words):
        """words: int array (n, 64): data 0..31 then control 0..31.  Control
        registers are written first, then data registers, each in order."""
        columns = np.ascontiguousarray(np.asarray(words, dtype=np.int64).T)
        for i in range(32):
            self.ctrl_write(i, columns[32 + i])
        for i in range(32):
            self.data_write(i, columns[i])

    def read_words(self):
        """The registers read back, (n, 64): data 0..31 then control 0..31."""
        out = np.empty((64, self.n), dtype=np.int64)
        for i in range(32):
            out[i] = self.data_read(i)
            out[32 + i] = self.ctrl_read(i)
        return np.ascontiguousarray(out.T)

    # ---- shared machinery -----------------------------------------------

    def _set(self, cond, bit):
        self.flag = self.flag | np.where(cond, bit, 0)

    def _mac_overflow(self, i, value):
        self._set(value >= MAC_LIMIT, F_MAC_POS[i])
        self._set(value < -MAC_LIMIT, F_MAC_NEG[i])

    def _saturate_ir(self, i, value, lower, flagged=None):
        """IR(i+1) = value saturated to [lower, 0x7FFF]; the flag follows
        the saturation unless a separate condition is given."""
        out = (value < lower) | (value > 0x7FFF)
        self._set(out if flagged is None else flagged, F_IR[i])
        self.ir[i + 1] = np.clip(value, lower, 0x7FFF)

    def _mac_ir(self, i, total, shift, lower):
        """MAC(i+1) = low 32 bits of total >> shift, IR from it."""
        mac = s32(total >> shift)
        self.mac[i + 1] = mac
        self._saturate_ir(i, mac, lower)

    def mat_vec(self, shift, lower, m, vec, t):
        """Matrix-vector step; m is (3, 3, n), vec (3, n), t (3, n) or None."""
        vec = [np.array(c, copy=True) for c in vec]
        for i in range(3):
            total = m[i][0] * vec[0] + m[i][1] * vec[1] + m[i][2] * vec[2]
            if t is not None:
                total = total + (t[i] << 12)
            self._mac_overflow(i, total)
            self._mac_ir(i, total, shift, lower)

    def _push_colour(self):
        code = (self.rgbc >> 24) & 0xFF
        word = code << 24
        for i in range(3):
            m = self.mac[i + 1]
            self._set((m < 0) | (m > 4095), F_COLOUR[i])
            word = word | (np.clip(m >> 4, 0, 255) << (8 * i))
        self.rgb[0] = self.rgb[1]
        self.rgb[1] = self.rgb[2]
        self.rgb[2] = word

    def _finish(self):
        self._set((self.flag & SUMMARY_MASK) != 0, 0x80000000)

    def _channels(self, word):
        return [(word >> (8 * i)) & 0xFF for i in range(3)]

    def _depth_cue_towards_far(self, c, shift, lower):
        """MAC = c + IR0 (FC - c), for the three products c (unshifted,
        in 12-bit fraction units of the far colour)."""
        ir0 = self.ir[0].copy()
        for i in range(3):
            diff = (self.trans[2][i] << 12) - c[i]
            self._mac_overflow(i, diff)
            t_mac = s32(diff >> shift)
            self._set((t_mac < -0x8000) | (t_mac > 0x7FFF), F_IR[i])
            t = np.clip(t_mac, -0x8000, 0x7FFF)
            self._mac_ir(i, c[i] + ir0 * t, shift, lower)

    def _colour_products(self):
        """R x 16 x IR1, G x 16 x IR2, B x 16 x IR3 from RGBC."""
        ch = self._channels(self.rgbc)
        return [ch[i] * 16 * self.ir[i + 1] for i in range(3)]

    # ---- projection -----------------------------------------------------

    def _project(self, vec, shift, lower, depth_cue=True):
        rt, tr = self.mat[0], self.trans[0]
        vec = [np.array(c, copy=True) for c in vec]
        totals = []
        for i in range(3):
            total = (tr[i] << 12) + rt[i][0] * vec[0] + rt[i][1] * vec[1] + rt[i][2] * vec[2]
            totals.append(total)
            self._mac_overflow(i, total)
            mac = s32(total >> shift)
            self.mac[i + 1] = mac
            if i < 2:
                self._saturate_ir(i, mac, lower)
            else:
                depth = total >> 12
                self._saturate_ir(i, mac, lower,
                                  flagged=(depth < -0x8000) | (depth > 0x7FFF))
        depth = totals[2] >> 12
        self.sz[0] = self.sz[1]
        self.sz[1] = self.sz[2]
        self.sz[2] = self.sz[3]
        self.sz[3] = np.clip(depth, 0, 0xFFFF)
        self._set((depth < 0) | (depth > 0xFFFF), F_SZ_OTZ)

        result, overflow = divide(self.h, self.sz[3])
        result = np.where(depth > 0xFFFF, self.h, result)
        overflow = np.where(depth > 0xFFFF, False, overflow)
        result = np.where(depth < 0, 0x1FFFF, result)
        overflow = overflow | (depth < 0)
        self._set(overflow, F_DIVIDE)

        sx = ((self.ir[1] * result) >> 16) + self.ofx
        sy = ((self.ir[2] * result) >> 16) + self.ofy
        for s, bit in ((sx, F_SX), (sy, F_SY)):
            self._set(s > 0x7FFF, F_MAC0_POS)
            self._set(s < -0x8000, F_MAC0_NEG)
            self._set((s < -1024) | (s > 1023), bit)
        sx = np.clip(sx, -1024, 1023)
        sy = np.clip(sy, -1024, 1023)
        self.sx[0] = self.sx[1]
        self.sy[0] = self.sy[1]
        self.sx[1] = self.sx[2]
        self.sy[1] = self.sy[2]
        self.sx[2] = sx
        self.sy[2] = sy
        self.sxp = sx.copy()
        self.syp = sy.copy()
        if not depth_cue:
            return

        mac0 = result * self.dqa + self.dqb
        high = mac0 > 0x7FFFFFFF
        low = mac0 < -0x80000000
        self.mac[0] = s32(mac0)
        m = self.mac[0]
        big = u32(m) > 0x1000000
        ir0 = np.where(big, np.where(m < 0, 0, 4096), m >> 12)
        ir0 = np.where(high, 4096, np.where(low, 0, ir0))
        self._set(high, F_MAC0_POS)
        self._set(low, F_MAC0_NEG)
        self._set(high | low | big, F_IR0)
        self.ir[0] = ir0

    # ---- commands -------------------------------------------------------

    def command(self, cmd):
        """Runs one command word per state; all states must share the opcode."""
        cmd = u32(np.asarray(cmd, dtype=np.int64)) * np.ones(self.n, dtype=np.int64)
        ops = np.unique(cmd & 0x3F)
        assert len(ops) <= 1, "one opcode per batch"
        if len(ops) == 0:
            return
        handler = OPS.get(int(ops[0]))
        if handler is None:
            return                          # NOOP: nothing changes, FLAG included
        sf = (cmd >> 19) & 1
        lm = (cmd >> 10) & 1
        shift = sf * 12
        lower = np.where(lm == 1, 0, -0x8000)
        self.flag = np.zeros(self.n, dtype=np.int64)
        handler(self, cmd, shift, lower)
        self._finish()

    def RTPS(self, cmd, shift, lower):
        self._project(self.v[0], shift, lower)

    def RTPT(self, cmd, shift, lower):
        # Depth cueing belongs to the last vertex only: the first two
        # neither compute it nor flag it.
        for k in range(3):
            self._project(self.v[k], shift, lower, depth_cue=k == 2)

    def NCLIP(self, cmd, shift, lower):
        sx, sy = self.sx, self.sy
        a = sx[0] * (sy[1] - sy[2])
        b = sx[1] * (sy[2] - sy[0])
        c = sx[2] * (sy[0] - sy[1])
        for part in (a + b, a + b + c):
            self._set(part > 0x7FFFFFFF, F_MAC0_POS)
            self._set(part < -0x80000000, F_MAC0_NEG)
        self.mac[0] = s32(a + b + c)

    def OP(self, cmd, shift, lower):
        d = [self.mat[0][i][i] for i in range(3)]
        ir = [self.ir[i].copy() for i in range(4)]
        vals = (d[1] * ir[3] - d[2] * ir[2],
                d[2] * ir[1] - d[0] * ir[3],
                d[0] * ir[2] - d[1] * ir[1])
        for i in range(3):
            self._mac_ir(i, s32(vals[i]), shift, lower)

    def _dpcs_from(self, word, shift, lower):
        ch = self._channels(word)
        self._depth_cue_towards_far([c << 16 for c in ch], shift, lower)
        self._push_colour()

    def DPCS(self, cmd, shift, lower):
        self._dpcs_from(self.rgbc, shift, lower)

    def DPCT(self, cmd, shift, lower):
        for _ in range(3):
            self._dpcs_from(self.rgb[0].copy(), shift, lower)

    def INTPL(self, cmd, shift, lower):
        self._depth_cue_towards_far([self.ir[i + 1] << 12 for i in range(3)], shift, lower)
        self._push_colour()

    def MVMVA(self, cmd, shift, lower):
        cv = (cmd >> 13) & 3
        vsel = (cmd >> 15) & 3
        mx = (cmd >> 17) & 3
        n = self.n
        r = self.rgbc & 0xFF
        rt = self.mat[0]
        garbage = np.array([
            [-r * 16, r * 16, self.ir[0]],
            [rt[0][2], rt[0][2], rt[0][2]],
            [rt[1][1], rt[1][1], rt[1][1]],
        ])
        m = np.where(mx == 0, self.mat[0],
                     np.where(mx == 1, self.mat[1],
                              np.where(mx == 2, self.mat[2], garbage)))
        vec = np.where(vsel == 0, self.v[0],
                       np.where(vsel == 1, self.v[1],
                                np.where(vsel == 2, self.v[2], self.ir[1:4])))
        t = np.where(cv == 0, self.trans[0],
                     np.where(cv == 1, self.trans[1], np.zeros((3, n), dtype=np.int64)))
        far = cv == 2
        for i in range(3):
            first = m[i][0] * vec[0]
            rest = m[i][1] * vec[1] + m[i][2] * vec[2]
            total = np.where(far, rest, (t[i] << 12) + first + rest)
            # The far-colour form computes FC plus the first term and drops
            # it: only its MAC overflow and its IR saturation (after the
            # shift, as a 32-bit word) remain, in FLAG.
            probe = np.where(far, (self.trans[2][i] << 12) + first, 0)
            self._mac_overflow(i, probe)
            dropped = s32(probe >> shift)
            self._set(far & ((dropped < lower) | (dropped > 0x7FFF)), F_IR[i])
            self._mac_overflow(i, total)
            self._mac_ir(i, total, shift, lower)

    def _light(self, vec, shift, lower):
        self.mat_vec(shift, lower, self.mat[1], vec, None)
        self.mat_vec(shift, lower, self.mat[2], self.ir[1:4], self.trans[1])

    # The lighting commands: a front (normal through the light matrices, once
    # per vertex, or the light-colour step alone from IR) and a tail.
    def _plain_tail(self, shift, lower):
        self._push_colour()

    def _colour_tail(self, shift, lower):
        c = self._colour_products()
        for i in range(3):
            self._mac_ir(i, c[i], shift, lower)
        self._push_colour()

    def _depth_tail(self, shift, lower):
        self._depth_cue_towards_far(self._colour_products(), shift, lower)
        self._push_colour()

    def _lit(tail, vertices):
        def handler(self, cmd, shift, lower):
            for k in range(vertices):
                self._light(self.v[k], shift, lower)
                tail(self, shift, lower)
        return handler

    def _from_ir(tail):
        def handler(self, cmd, shift, lower):
            self.mat_vec(shift, lower, self.mat[2], self.ir[1:4], self.trans[1])
            tail(self, shift, lower)
        return handler

    NCS = _lit(_plain_tail, 1)
    NCT = _lit(_plain_tail, 3)
    NCCS = _lit(_colour_tail, 1)
    NCCT = _lit(_colour_tail, 3)
    NCDS = _lit(_depth_tail, 1)
    NCDT = _lit(_depth_tail, 3)
    CC = _from_ir(_colour_tail)
    CDP = _from_ir(_depth_tail)

    def DCPL(self, cmd, shift, lower):
        self._depth_tail(shift, lower)

    def SQR(self, cmd, shift, lower):
        ir = [self.ir[i + 1].copy() for i in range(3)]
        for i in range(3):
            self._mac_ir(i, s32(ir[i] * ir[i]), shift, lower)

    def GPF(self, cmd, shift, lower):
        ir0 = self.ir[0].copy()
        ir = [self.ir[i + 1].copy() for i in range(3)]
        for i in range(3):
            self._mac_ir(i, s32(ir0 * ir[i]), shift, lower)
        self._push_colour()

    def GPL(self, cmd, shift, lower):
        ir0 = self.ir[0].copy()
        ir = [self.ir[i + 1].copy() for i in range(3)]
        for i in range(3):
            mac = self.mac[i + 1].copy()
            wide = (mac << 12) + ir0 * ir[i]
            narrow = s32(mac + ir0 * ir[i])
            sf = shift == 12
            self._set(sf & (wide >= MAC_LIMIT), F_MAC_POS[i])
            self._set(sf & (wide < -MAC_LIMIT), F_MAC_NEG[i])
            value = np.where(sf, s32(wide >> 12), narrow)
            self.mac[i + 1] = value
            self._saturate_ir(i, value, lower)
        self._push_colour()

    def _average(self, scale, depths):
        mac0 = s32(scale * sum(depths))
        self.mac[0] = mac0
        inside = u32(mac0) < 0x10000000
        self.otz = np.where(inside, mac0 >> 12, np.where(mac0 < 0, 0, 0xFFFF))
        self.flag = np.where(inside, self.flag, 0x80040000)

    def AVSZ3(self, cmd, shift, lower):
        self._average(self.zsf3, [self.sz[1], self.sz[2], self.sz[3]])

    def AVSZ4(self, cmd, shift, lower):
        self._average(self.zsf4, [self.sz[0], self.sz[1], self.sz[2], self.sz[3]])


OPS = {
    0x00: Gte.RTPS, 0x01: Gte.RTPS, 0x06: Gte.NCLIP, 0x0C: Gte.OP,
    0x10: Gte.DPCS, 0x11: Gte.INTPL, 0x12: Gte.MVMVA, 0x13: Gte.NCDS,
    0x14: Gte.CDP, 0x16: Gte.NCDT, 0x1A: Gte.DCPL, 0x1B: Gte.NCCS,
    0x1C: Gte.CC, 0x1E: Gte.NCS, 0x20: Gte.NCT, 0x28: Gte.SQR,
    0x29: Gte.DCPL, 0x2A: Gte.DPCT, 0x2D: Gte.AVSZ3, 0x2E: Gte.AVSZ4,
    0x30: Gte.RTPT, 0x3D: Gte.GPF, 0x3E: Gte.GPL, 0x3F: Gte.NCCT,
}


def run(words, cmd):
    """words: (n, 64) input registers; cmd: command word(s).  Returns the
    (n, 64) registers read back after the command."""
    words = np.asarray(words, dtype=np.int64)
    g = Gte(words.shape[0])
    g.load_words(words)
    g.command(cmd)
    return g.read_words()


# ---- checks of the model itself --------------------------------------------

def _one(ctrl=None, data=None):
    g = Gte(1)
    for i, v in sorted((ctrl or {}).items()):
        g.ctrl_write(i, np.array([v]))
    for i, v in sorted((data or {}).items()):
        g.data_write(i, np.array([v]))
    return g


def _identity_projection(h, trz, trx=0, ofx=0):
    return _one(ctrl={0: 0x1000, 2: 0x1000, 4: 0x1000, 5: trx, 7: trz & MASK32,
                      24: ofx & MASK32, 26: h})


def self_test():
    """The worked cases of the register and command rules; a failure here is
    a fault of this model, not of the emulator."""
    def eq(got, want, what):
        got = int(np.asarray(got).reshape(-1)[0])
        assert got == want, "%s: got 0x%X, want 0x%X" % (what, got, want)

    g = _one(data={12: 0x11112222, 13: 0x33334444, 14: 0x55556666, 15: 0x77778888})
    eq(g.data_read(14), 0x55556666, "SXYP leaves SXY2")
    eq(g.data_read(15), 0x77778888, "SXYP stored")
    g = _one(ctrl={24: 0x00A00000, 25: 0x00A08000, 26: 0xFFFF, 27: 0xFFFF, 31: 0xFFF})
    eq(g.ctrl_read(24), 0x00A00000, "OFX")
    eq(g.ctrl_read(25), 0x00A00000, "OFY drops its fraction")
    eq(g.ctrl_read(26), 0xFFFF, "H zero-extended")
    eq(g.ctrl_read(27), 0xFFFFFFFF, "DQA sign-extended")
    eq(g.ctrl_read(31), 0xFFF, "FLAG as written")
    g.command(0x02)
    eq(g.ctrl_read(31), 0xFFF, "NOOP keeps FLAG")
    g.command(0x06)
    eq(g.ctrl_read(31), 0, "a command clears FLAG")
    g = _one(data={28: 5, 29: 6})
    eq(g.data_read(28), 0, "IRGB reads 0")
    eq(g.data_read(29), 0, "ORGB reads 0")
    eq(g.data_read(40), 0, "no register 40")
    for v, n in ((0xFFFF, 16), (0xFFFF0000, 16), (0, 32), (MASK32, 32), (1, 31),
                 (0x80000000, 1)):
        eq(_one(data={30: v}).data_read(31), n, "LZCR of 0x%X" % v)
    eq(_one(data={12: 0x0002FFFF}).data_read(12), 0x0002FFFF, "SXY0 not sign-extended")

    rtps = 0x00080001
    g = _identity_projection(1000, 500)
    g.command(rtps)
    eq(g.flag & F_DIVIDE, F_DIVIDE, "H >= 2 SZ3 overflows")
    g = _identity_projection(1000, 501)
    g.command(rtps)
    eq(g.flag & F_DIVIDE, 0, "depth 501 divides")
    g = _identity_projection(1000, -1)
    g.command(rtps)
    eq(g.sz[3], 0, "negative depth clamps")
    eq(g.flag & (F_SZ_OTZ | F_DIVIDE), F_SZ_OTZ | F_DIVIDE, "negative depth flags")
    g = _identity_projection(0x1234, 0x10000, trx=0x400)
    g.command(rtps)
    eq(g.sz[3], 0xFFFF, "deep depth clamps")
    eq(g.flag & (F_SZ_OTZ | F_DIVIDE), F_SZ_OTZ, "deep depth flags")
    eq(g.sx[2], (0x400 * 0x1234) >> 16, "deep depth divides to H")
    g = _identity_projection(0xFFFF, 0x10000, ofx=1500 << 16)
    g.command(rtps)
    eq(g.sx[2], 1023, "screen x 1500")
    eq(g.flag & (F_SX | F_MAC0_POS), F_SX, "screen x 1500 flags")
    g = _identity_projection(0xFFFF, 0x10000)
    g.ofx = np.array([40000])     # beyond the register's range on purpose
    g.command(rtps)
    eq(g.flag & (F_SX | F_MAC0_POS), F_SX | F_MAC0_POS, "screen x 40000 flags")
    g = _identity_projection(1000, 0x9000)
    g.command(rtps)
    eq(g.ir[3], 0x7FFF, "IR3 saturates")
    eq(g.flag & F_IR[2], F_IR[2], "IR3 flag with depth 0x9000")
    g = _identity_projection(1000, 0)
    g.trans[0][2] = np.array([0]); g.v[0][2] = np.array([9])   # sum_3 = 0x9000
    g.command(0x00000001)
    eq(g.ir[3], 0x7FFF, "IR3 saturates, sf = 0")
    eq(g.flag & F_IR[2], 0, "no IR3 flag for depth 9")
    g = _one(ctrl={29: 341}, data={17: 0xFFFF, 18: 0xFFFF, 19: 0xFFFF})
    g.command(0x2D)
    eq(g.otz, 16367, "AVSZ3")
    g = _one(data={6: 0xAA000000, 8: 0, 20: 0x00030201, 21: 0x00060504, 22: 0x00090807})
    g.command(0x0008002A)
    eq(g.rgb[0], 0xAA030201, "DPCT keeps the FIFO order")
    eq(g.rgb[2], 0xAA090807, "DPCT third")
    g = _one(ctrl={0: 0x1000, 21: 0x1000, 22: 0x1000}, data={0: 0x00050007})
    g.command(0x00080012 | (2 << 13))
    eq(g.mac[1], 0, "MVMVA far colour drops FC and the first column")
    far_sf = 0x00080012 | (2 << 13)
    g = _one(ctrl={21: 0x8000})
    g.command(far_sf)
    eq(g.flag, 0x81000000, "MVMVA far colour: the dropped stage saturates IR1")
    eq(g.ir[1], 0, "MVMVA far colour: IR1 from the kept result")
    for lm, want in ((0, 0), (1, 0x80800000)):
        g = _one(ctrl={22: MASK32})      # FC green -1: below 0 only with lm
        g.command(far_sf | (lm << 10))
        eq(g.flag, want, "MVMVA far colour: dropped stage -1, lm = %d" % lm)
    g = _one(data={12: pack(0, 0), 13: pack(10, 0), 14: pack(0, 10)})
    g.command(0x06)
    a = int(g.mac[0][0])
    g = _one(data={12: pack(0, 0), 13: pack(0, 10), 14: pack(10, 0)})
    g.command(0x06)
    assert a * int(g.mac[0][0]) < 0 and int(g.flag[0]) == 0, "NCLIP winding"


def pack(x, y):
    return (x & 0xFFFF) | ((y & 0xFFFF) << 16)
