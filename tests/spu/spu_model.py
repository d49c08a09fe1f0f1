#!/usr/bin/env python3
"""A second, independent model of the sound processor and its reverb.

Usage:
  spu_model.py run GAUSS SCRIPT OUT   run a register script, write the frames
                                      (s16 pairs) and then the 512 KiB RAM
  spu_model.py peak RAW RATE          print the strongest frequency (Hz) of
                                      the left channel of s16 stereo frames

Script lines:
  cdsrc                 the CD input delivers the test pattern (below)
  ram ADDR HEX          bytes into sound RAM
  w REG VALUE           a register write through the write entry point
  d REG VALUE           a direct store into the register image
  run N                 N output frames
Numbers are hexadecimal.

CD test pattern: frame n (counting every frame the source hands out) is
left = (n * 1237) % 30001 - 15000, right = (n * 2311) % 28001 - 14000; each
pull hands out at most 700 frames.
"""
import sys

import numpy as np

RAM_SIZE = 0x80000
POS = [0, 60, 115, 98, 122]
NEG = [0, 0, -52, -55, -60]
FIR = np.array([-1, 0, 2, 0, -10, 0, 35, 0, -103, 0, 266, 0, -616, 0, 1332, 0, -2960, 0, 10246, 16384,
                10246, 0, -2960, 0, 1332, 0, -616, 0, 266, 0, -103, 0, 35, 0, -10, 0, 2, 0, -1], dtype=np.int64)
ATTACK, DECAY, SUSTAIN, RELEASE, OFF = range(5)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def sat(v):
    return max(-32768, min(32767, v))


def vol(reg):
    # Sweep mode is not emulated: silent. Otherwise the 15-bit value doubled.
    if reg & 0x8000:
        return 0
    return s16(reg << 1)


class Voice:
    def __init__(self):
        self.active = False
        self.pending_on = False
        self.off_req = 0
        self.cur = 0
        self.rep = 0
        self.h1 = 0
        self.h2 = 0
        self.buf = [0] * 28
        self.flags = 0
        self.idx = 28
        self.need = False
        self.pos = 0
        self.step = 0
        self.win = [0, 0, 0, 0]
        self.wp = 0
        self.noise = False
        self.vol_now = (0, 0)
        self.env = 0
        self.cnt = 0
        self.state = OFF
        self.delay = 0
        self.a_lo = 0
        self.a_hi = 0


class Model:
    def __init__(self, gauss):
        self.g = gauss
        self.ram = np.zeros(RAM_SIZE, dtype=np.uint8)
        self.regs = [0] * 256
        self.v = [Voice() for _ in range(24)]
        self.xfer = 0
        self.cap = 0
        self.rcur = 0
        self.rphase = 0
        self.rin = np.zeros((2, 64), dtype=np.int64)
        self.rout = np.zeros((2, 64), dtype=np.int64)
        self.ntimer = 0
        self.nlevel = 0
        self.mvol = (0, 0)
        self.ring = [(0, 0)] * 4096
        self.ring_rd = 0
        self.rcount = 0
        self.cd_on = False
        self.cd_n = 0

    def reg(self, off):
        return self.regs[off >> 1]

    def put16(self, addr, value):
        self.ram[addr % RAM_SIZE] = value & 0xFF
        self.ram[(addr + 1) % RAM_SIZE] = (value >> 8) & 0xFF

    def get16(self, addr):
        return s16(int(self.ram[addr % RAM_SIZE]) | int(self.ram[(addr + 1) % RAM_SIZE]) << 8)

    # -- register writes --
    def write(self, off, value):
        if off == 0x1AE:
            return
        self.regs[off >> 1] = value
        if off in (0x188, 0x18A, 0x18C, 0x18E):
            base = 16 if off in (0x18A, 0x18E) else 0
            for bit in range(16 if base == 0 else 8):
                if value >> bit & 1:
                    if off < 0x18C:
                        self.v[base + bit].pending_on = True
                    else:
                        self.v[base + bit].off_req = 1
        elif off == 0x1A2:
            self.rcur = value * 8
        elif off == 0x1A6:
            self.xfer = value * 8
        elif off == 0x1A8:
            self.put16(self.xfer, value)
            self.xfer = (self.xfer + 2) % RAM_SIZE

    def bit(self, off, n):
        return (self.reg(off + 2 * (n // 16)) >> (n % 16)) & 1

    # -- CD source --
    def cd_pull(self, want):
        if not self.cd_on:
            return []
        out = []
        for _ in range(min(want, 700)):
            n = self.cd_n
            out.append(((n * 1237) % 30001 - 15000, (n * 2311) % 28001 - 14000))
            self.cd_n += 1
        return out

    # -- voices --
    def key_on(self, n):
        v = self.v[n]
        base = n * 16
        v.cur = self.reg(base + 6) * 8 % RAM_SIZE
        v.rep = self.reg(base + 14) * 8 % RAM_SIZE
        v.h1 = v.h2 = 0
        v.flags = 0
        v.idx = 28
        v.need = True
        v.win = [0, 0, 0, 0]
        v.wp = 0
        v.pos = 4 << 16
        v.step = min(self.reg(base + 4), 0x3FFF) << 4
        v.active = True
        v.pending_on = False
        v.a_lo = self.reg(base + 8)
        v.a_hi = self.reg(base + 10)
        v.env = 0
        v.cnt = 0
        v.state = ATTACK
        v.off_req = 0
        self.regs[(base + 12) >> 1] = 0
        v.delay = 4

    def decode(self, v):
        hdr = int(self.ram[v.cur % RAM_SIZE])
        v.flags = int(self.ram[(v.cur + 1) % RAM_SIZE])
        rng = hdr & 15
        sh = 12 - rng if rng <= 12 else 9
        f = min((hdr >> 4) & 7, 4)
        for j in range(28):
            byte = int(self.ram[(v.cur + 2 + j // 2) % RAM_SIZE])
            nib = (byte >> 4) if j & 1 else (byte & 15)
            if nib >= 8:
                nib -= 16
            val = nib * (1 << sh) + ((v.h1 * POS[f]) >> 6) + ((v.h2 * NEG[f]) >> 6)
            val = sat(val)
            v.buf[j] = val
            v.h2, v.h1 = v.h1, val
        if v.flags & 4:
            v.rep = v.cur
        v.cur = (v.cur + 16) % RAM_SIZE
        v.need = False

    def stop(self, v):
        v.active = False
        v.env = 0
        v.state = OFF

    def rate(self, v, r, down, expo):
        """The level change of one tick at 7-bit rate r (0 when it waits)."""
        if r == 0x7F:
            return 0
        sh, i = r >> 2, r & 3
        st = (-8 + i) if down else (7 - i)
        if r < 48:
            st = st * 2 ** (11 - sh)
        else:
            v.cnt += 0x8000 >> min(sh - 11, 15)
            if v.cnt < 0x8000:
                return 0
            v.cnt = 0
        return (st * v.env) >> 15 if (down and expo) else st

    def envelope(self, v):
        lo, hi = v.a_lo, v.a_hi
        if v.state == ATTACK:
            r = (lo >> 8) & 0x7F
            if lo & 0x8000 and v.env > 0x5FFF:
                r += 8
            v.env += self.rate(v, r, False, False)
            if v.env > 0x7FFE:
                v.env = 0x7FFF
                v.state = DECAY
        elif v.state == DECAY:
            v.env += self.rate(v, ((lo >> 4) & 15) * 4, True, True)
            if v.env < 0:
                v.env = 0
                v.state = SUSTAIN
            elif (lo & 15) >= ((v.env >> 11) & 15):
                v.state = SUSTAIN
        elif v.state == SUSTAIN:
            r = (hi >> 6) & 0x7F
            down = bool(hi & 0x4000)
            expo = bool(hi & 0x8000)
            if not down and expo and v.env > 0x5FFF:
                r += 8
            v.env = min(0x7FFF, max(0, v.env + self.rate(v, r, down, expo)))
        elif v.state == RELEASE:
            sh = hi & 31
            if sh == 31:
                return
            v.env += self.rate(v, sh * 4, True, bool(hi & 0x20))
            if v.env <= 0:
                v.env = 0
                v.state = OFF
                v.active = False

    # -- reverb --
    def rv(self, off, signed):
        x = self.reg(off)
        return s16(x) if signed else x

    def raddr(self, r, e):
        a = (self.rcur + r * 8 + e) % RAM_SIZE
        b = self.reg(0x1A2) * 8
        if a < b:
            a = (a + b) % RAM_SIZE
        return a

    def rread(self, r, e=0):
        return self.get16(self.raddr(r, e))

    def rwrite(self, r, value):
        if self.reg(0x1AA) & 0x80:
            self.put16(self.raddr(r, 0), value)

    def reverb(self, lin, rin):
        def P(x, k):
            return (x * k) >> 14

        def H(x):
            return sat(x >> 1)

        def neg(k):
            return 32767 if k == -32768 else -k

        c = self.rphase
        self.rin[0, c] = lin
        self.rin[1, c] = rin
        self.rout[0, c] = 0
        self.rout[1, c] = 0
        idx = (c - np.arange(39)) & 63
        ch = 1 if c % 2 == 0 else 0
        x = sat(int(np.dot(FIR, self.rin[ch, idx])) >> 15)
        L = ch == 0
        # Offsets of the reverb registers, for this side and the other.
        vin = 0x1FC if L else 0x1FE
        dsame = 0x1E0 if L else 0x1E2
        ddiff_other = 0x1F2 if L else 0x1F0
        msame = 0x1D4 if L else 0x1D6
        mdiff = 0x1E4 if L else 0x1E6
        combs = [0x1D8, 0x1DC, 0x1E8, 0x1EC] if L else [0x1DA, 0x1DE, 0x1EA, 0x1EE]
        mapf1 = 0x1F4 if L else 0x1F6
        mapf2 = 0x1F8 if L else 0x1FA
        vwall = self.rv(0x1CE, True)
        vin_ = P(x, self.rv(vin, True))
        ia = H(vin_ + P(self.rread(self.rv(dsame, False)), vwall))
        ib = H(vin_ + P(self.rread(self.rv(ddiff_other, False)), vwall))
        pa = self.rread(self.rv(msame, False), -2)
        pb = self.rread(self.rv(mdiff, False), -2)
        alpha = self.rv(0x1C4, True)

        def second(p):
            if alpha == -32768:
                return 0 if p == -32768 else -4 * p
            return P(p, 0x8000 - alpha)

        self.rwrite(self.rv(msame, False), H(P(ia, alpha) + second(pa)))
        self.rwrite(self.rv(mdiff, False), H(P(ib, alpha) + second(pb)))
        vcombs = [0x1C6, 0x1C8, 0x1CA, 0x1CC]
        acc = sum(P(self.rread(self.rv(m, False)), self.rv(k, True)) for m, k in zip(combs, vcombs))
        vapf1 = self.rv(0x1D0, True)
        vapf2 = self.rv(0x1D2, True)
        a1 = self.rread((self.rv(mapf1, False) - self.rv(0x1C0, False)) & 0xFFFF)
        a2 = self.rread((self.rv(mapf2, False) - self.rv(0x1C2, False)) & 0xFFFF)
        x1 = H(P(a1, neg(vapf1)) + acc)
        x2 = sat(((P(x1, vapf1) + P(a2, neg(vapf2))) >> 1) + a1)
        self.rwrite(self.rv(mapf1, False), x1)
        self.rwrite(self.rv(mapf2, False), x2)
        self.rout[ch, c] = sat(a2 + ((vapf2 * x2) >> 15))
        if c % 2 == 0:
            b = self.reg(0x1A2) * 8
            self.rcur = (self.rcur + 2) % RAM_SIZE
            if self.rcur < b:
                self.rcur = b
        ol = sat(int(np.dot(FIR, self.rout[0, idx])) >> 14)
        orr = sat(int(np.dot(FIR, self.rout[1, idx])) >> 14)
        self.rphase = (c + 1) & 63
        return ol, orr

    # -- one output frame --
    def tick(self):
        if self.rcount <= 1023:
            w = (self.ring_rd + self.rcount) % 4096
            got = self.cd_pull(min(4096 - self.rcount, 4096 - w))
            for k, fr in enumerate(got):
                self.ring[w + k] = fr
            self.rcount += len(got)
        cdl = cdr = 0
        if self.rcount:
            cdl, cdr = self.ring[self.ring_rd]
            self.ring_rd = (self.ring_rd + 1) % 4096
            self.rcount -= 1

        cnt = self.reg(0x1AA)
        self.ntimer -= 4 + ((cnt >> 8) & 3)
        if self.ntimer < 0:
            nl = self.nlevel
            par = ((nl >> 15) ^ (nl >> 12) ^ (nl >> 11) ^ (nl >> 10)) & 1
            self.nlevel = ((nl << 1) | (1 - par)) & 0xFFFF
            period = 0x20000 >> ((cnt >> 10) & 15)
            self.ntimer += period
            if self.ntimer < 0:
                self.ntimer += period

        main_prev = self.mvol
        self.mvol = (vol(self.reg(0x180)), vol(self.reg(0x182)))

        dl = dr = wl = wr = 0
        cap1 = cap3 = 0
        mod = 0
        for n in range(24):
            v = self.v[n]
            base = n * 16
            vprev = v.vol_now
            v.vol_now = (vol(self.reg(base)), vol(self.reg(base + 2)))
            m, mod = mod, 0
            if not v.active:
                if v.pending_on:
                    self.key_on(n)
                continue
            v.a_lo = self.reg(base + 8)
            v.a_hi = self.reg(base + 10)
            p = self.reg(base + 4)
            if n > 0 and self.bit(0x190, n):
                p = ((s16(p) * (m + 0x8000)) >> 15) & 0xFFFF
            if v.delay > 0:
                v.delay -= 1
                self.regs[(base + 12) >> 1] = 0
                if v.pending_on:
                    self.key_on(n)
                continue
            v.noise = bool(self.bit(0x194, n))
            v.step = min(p, 0x3FFF) * 16
            while v.pos >= 0x10000:
                if v.idx >= 28:
                    if not v.need and v.flags & 1:
                        if v.flags & 2 or v.noise:
                            v.cur = v.rep
                        else:
                            self.stop(v)
                            v.win[v.wp] = 0
                            v.wp = (v.wp + 1) % 4
                            v.pos = 0
                            break
                    v.need = True
                    v.idx = 0
                if v.need:
                    self.decode(v)
                v.win[v.wp] = v.buf[v.idx]
                v.wp = (v.wp + 1) % 4
                v.idx += 1
                v.pos -= 0x10000
            smp = 0
            if v.state != OFF:
                if v.flags & 3 == 1 and not v.noise and v.idx >= 22:
                    self.stop(v)
                else:
                    row = (v.pos >> 8) & 0xFF
                    w4 = [v.win[(v.wp + k) % 4] for k in range(4)]
                    taps = (self.g[255 - row], self.g[511 - row], self.g[256 + row], self.g[row])
                    acc = sum(a * b for a, b in zip(w4, taps))
                    smp = -32768 if acc < -0x40000000 else min(acc >> 15, 32767)
                    v.pos += v.step
                    if v.noise:
                        smp = s16(self.nlevel)
            if v.state != OFF:
                e = s16((smp * v.env) >> 15)
                left = (vprev[0] * e) >> 15
                right = (vprev[1] * e) >> 15
                dl += left
                dr += right
                if self.bit(0x198, n):
                    wl += left
                    wr += right
                mod = e
                if n == 1:
                    cap1 = e
                elif n == 3:
                    cap3 = e
            self.envelope(v)
            self.regs[(base + 12) >> 1] = v.env & 0xFFFF
            if v.off_req == 1:
                v.off_req = 2
                if v.state not in (RELEASE, OFF):
                    v.state = RELEASE
                    v.cnt = 0
            if v.pending_on:
                self.key_on(n)

        if cnt & 0x4000:
            rin_l, rin_r = sat(wl), sat(wr)
        else:
            dl = dr = 0
            rin_l = rin_r = 0
        rl, rr = self.reverb(rin_l, rin_r)
        outl = dl + ((rl * s16(self.reg(0x184))) >> 15)
        outr = dr + ((rr * s16(self.reg(0x186))) >> 15)
        if cnt & 1:
            outl += (s16(self.reg(0x1B0)) * cdl) >> 15
            outr += (s16(self.reg(0x1B2)) * cdr) >> 15
        frame = ((sat(outl) * main_prev[0]) >> 15, (sat(outr) * main_prev[1]) >> 15)
        for area, value in ((0, cdl), (0x400, cdr), (0x800, cap1), (0xC00, cap3)):
            self.put16(self.cap + area, value)
        self.cap = (self.cap + 2) % 0x400
        if self.cap % 0x200 == 0:
            self.regs[0x1AE >> 1] ^= 0x800
        return frame


def load_gauss(path):
    g = [int(line) for line in open(path, encoding="utf-8") if line.strip() and not line.startswith("#")]
    assert len(g) == 512, len(g)
    return g


def run(gauss_path, script_path, out_path):
    model = Model(load_gauss(gauss_path))
    frames = []
    for line in open(script_path, encoding="utf-8"):
        parts = line.split()
        if not parts:
            continue
        op = parts[0]
        if op == "cdsrc":
            model.cd_on = True
        elif op == "ram":
            addr = int(parts[1], 16)
            data = bytes.fromhex(parts[2])
            for k, b in enumerate(data):
                model.ram[(addr + k) % RAM_SIZE] = b
        elif op == "w":
            model.write(int(parts[1], 16), int(parts[2], 16))
        elif op == "d":
            model.regs[int(parts[1], 16) >> 1] = int(parts[2], 16)
        elif op == "run":
            for _ in range(int(parts[1], 16)):
                frames.append(model.tick())
        else:
            raise SystemExit("unknown script line: " + line)
    with open(out_path, "wb") as fh:
        fh.write(np.array(frames, dtype=np.int16).reshape(-1).tobytes())
        fh.write(model.ram.tobytes())


def peak(raw_path, rate):
    data = np.fromfile(raw_path, dtype="<i2").astype(np.float64)
    left = data[0::2]
    left = left - left.mean()
    spectrum = np.abs(np.fft.rfft(left * np.hanning(len(left))))
    freqs = np.fft.rfftfreq(len(left), 1.0 / rate)
    print("%.1f" % freqs[int(np.argmax(spectrum))])


def main(argv):
    if len(argv) == 5 and argv[1] == "run":
        run(argv[2], argv[3], argv[4])
    elif len(argv) == 4 and argv[1] == "peak":
        peak(argv[2], float(argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
