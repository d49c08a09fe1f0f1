// The sound processor's reverb unit. It runs at half the output rate, the
// right channel on even phases and the left on odd ones, behind a 39-tap
// half-band filter that takes each side down to 22050 Hz and back up. The
// work area is a ring at the top of sound RAM; addresses that fall below its
// start are folded back above it.
#include <cstdint>

#include "lumo/spu.h"
#include "platform/audio.h"

constexpr int16_t reverb_fir[39] = {
    -1,   0, 2,     0, -10,  0, 35,   0, -103, 0, 266,   0, -616, 0, 1332, 0, -2960, 0, 10246, 16384,
    10246, 0, -2960, 0, 1332, 0, -616, 0, 266,  0, -103, 0, 35,   0, -10,  0, 2,     0, -1,
};

namespace {

constexpr uint32_t kRamMask = SPU_RAM_SIZE - 1;

inline int Clamp16(int64_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int>(v)); }
// A coefficient product in 1/16384 units.
inline int64_t P(int64_t x, int64_t k) { return (x * k) >> 14; }
inline int H(int64_t v) { return Clamp16(v >> 1); }
// Negating -32768 does not fit; the unit saturates it.
inline int Neg(int k) { return k == -32768 ? 32767 : -k; }

struct Side {
    int16_t vIN;
    uint16_t dSAME, dDIFF_other, mSAME, mDIFF, mCOMB1, mCOMB2, mCOMB3, mCOMB4, mAPF1, mAPF2;
};

// The filter as 64 rows of 64 coefficients, one row per phase c, lined up
// with the history ring: row c holds reverb_fir[(c - j) & 63] at j (0 for the
// zero-padded taps 39 to 63), so a step is a plain dot product of the ring
// with one row that the compiler turns into 16-bit multiply-adds. A sum never
// leaves 32 bits: all taps' magnitudes together are 47526, times 32768. The
// second set leaves out the centre tap 19 (an output history holds values
// only at its own side's phases, where the centre tap meets none).
struct FilterRows {
    alignas(64) int16_t full[64][64];
    alignas(64) int16_t even[64][64];
};

constexpr FilterRows MakeFilterRows() {
    FilterRows rows{};
    for (int c = 0; c < 64; c++) {
        for (int j = 0; j < 64; j++) {
            const int k = (c - j) & 63;
            const int16_t tap = k < 39 ? reverb_fir[k] : 0;
            rows.full[c][j] = tap;
            rows.even[c][j] = k == 19 ? 0 : tap;
        }
    }
    return rows;
}

constexpr FilterRows kFilterRows = MakeFilterRows();

inline int Dot64(const int16_t* history, const int16_t* row) {
    int acc = 0;
    for (int j = 0; j < 64; j++) acc += history[j] * row[j];
    return acc;
}

int Filter(const int16_t* history, uint32_t c) { return Dot64(history, kFilterRows.full[c]); }

// An output history holds values only at the phases its side is processed
// (left odd, right even), so at the other phases only the centre tap meets one.
int UpFilter(const int16_t* history, uint32_t c, bool own_phase) {
    if (own_phase) return Dot64(history, kFilterRows.even[c]);
    return reverb_fir[19] * history[(c - 19) & 63];
}

// The work area as one step sees it: the cursor, the area's start and the
// write bit stay put through the step, so they are taken once rather than
// again after every byte written.
struct Area {
    uint32_t cur, start;
    bool write_on;

    uint32_t Address(uint16_t offset, int32_t extra_bytes) const {
        uint32_t a = (cur + static_cast<uint32_t>(offset) * 8 + static_cast<uint32_t>(extra_bytes)) & kRamMask;
        if (a < start) a = (a + start) & kRamMask;
        return a;
    }
    int16_t Read(uint16_t offset, int32_t extra_bytes) const {
        const uint32_t a = Address(offset, extra_bytes);
        // Below the last byte the two bytes sit side by side (one 16-bit load).
        if (__builtin_expect(a != kRamMask, 1)) return static_cast<int16_t>(spu.ram[a] | (spu.ram[a + 1] << 8));
        return static_cast<int16_t>(spu.ram[a] | (spu.ram[0] << 8));
    }
    void Write(uint16_t offset, int32_t value) const {
        if (!write_on) return;
        const uint32_t a = Address(offset, 0);
        spu.ram[a] = static_cast<uint8_t>(value);
        spu.ram[(a + 1) & kRamMask] = static_cast<uint8_t>(value >> 8);
    }
};

Area CurrentArea() {
    return Area{spu.reverb_cur, static_cast<uint32_t>(spu_RXX.rev_work_addr) * 8,
                (spu_RXX.spucnt & SPU_CNT_REVERB_WRITE) != 0};
}

// The channel's result; with writes off, only the part that reaches it (the
// input, the same-side and diffusion stages end in writes alone).
int ProcessChannel(const Side& s, const int16_t* input_history, uint32_t c, bool writes) {
    // Copies: the stores into sound RAM would otherwise make every
    // coefficient be fetched again.
    const SpuReverbRegs rv = spu_RXX.reverb;
    const Area area = CurrentArea();
    const auto reverb_read = [&area](uint16_t offset, int32_t extra_bytes) { return area.Read(offset, extra_bytes); };
    const auto reverb_write = [&area](uint16_t offset, int32_t value) { area.Write(offset, value); };
    if (writes) {
        const int x = Clamp16(static_cast<int64_t>(Filter(input_history, c)) >> 15);
        int64_t in = P(x, s.vIN);
        int ia = H(in + P(reverb_read(s.dSAME, 0), rv.vWALL));
        int ib = H(in + P(reverb_read(s.dDIFF_other, 0), rv.vWALL));
        int pa = reverb_read(s.mSAME, -2);
        int pb = reverb_read(s.mDIFF, -2);
        int alpha = rv.vIIR;
        auto history = [alpha](int p) -> int64_t {
            if (alpha == -32768) return p == -32768 ? 0 : -4 * static_cast<int64_t>(p);
            return P(p, 0x8000 - alpha);
        };
        int na = H(P(ia, alpha) + history(pa));
        int nb = H(P(ib, alpha) + history(pb));
        reverb_write(s.mSAME, na);
        reverb_write(s.mDIFF, nb);
    }
    int64_t acc = P(reverb_read(s.mCOMB1, 0), rv.vCOMB1) + P(reverb_read(s.mCOMB2, 0), rv.vCOMB2) +
                  P(reverb_read(s.mCOMB3, 0), rv.vCOMB3) + P(reverb_read(s.mCOMB4, 0), rv.vCOMB4);
    int a1 = reverb_read(static_cast<uint16_t>(s.mAPF1 - rv.dAPF1), 0);
    int a2 = reverb_read(static_cast<uint16_t>(s.mAPF2 - rv.dAPF2), 0);
    int x1 = H(P(a1, Neg(rv.vAPF1)) + acc);
    int x2 = Clamp16(((P(x1, rv.vAPF1) + P(a2, Neg(rv.vAPF2))) >> 1) + a1);
    if (writes) {
        reverb_write(s.mAPF1, x1);
        reverb_write(s.mAPF2, x2);
    }
    return Clamp16(a2 + ((static_cast<int64_t>(rv.vAPF2) * x2) >> 15));
}

}  // namespace

int16_t reverb_read(uint16_t offset, int32_t extra_bytes) { return CurrentArea().Read(offset, extra_bytes); }

void reverb_write(uint16_t offset, int32_t value) { CurrentArea().Write(offset, value); }

namespace {

bool g_shortcuts = true;

// One step. With writes false (work-area writes off) the channel leaves out
// what only the writes use; a side whose output is not needed gives 0.
// Histories, cursor and phase move the same either way.
void Step(int16_t in_left, int16_t in_right, int16_t* out_left, int16_t* out_right, bool writes, bool need_left,
          bool need_right) {
    const uint32_t c = spu.reverb_phase;
    spu.reverb_input[0][c] = in_left;
    spu.reverb_input[1][c] = in_right;
    spu.reverb_output[0][c] = 0;
    spu.reverb_output[1][c] = 0;

    const int ch = (c & 1) ? 0 : 1;
    const SpuReverbRegs& rv = spu_RXX.reverb;
    Side side = ch == 0 ? Side{rv.vLIN, rv.dLSAME, rv.dRDIFF, rv.mLSAME, rv.mLDIFF, rv.mLCOMB1, rv.mLCOMB2,
                               rv.mLCOMB3, rv.mLCOMB4, rv.mLAPF1, rv.mLAPF2}
                        : Side{rv.vRIN, rv.dRSAME, rv.dLDIFF, rv.mRSAME, rv.mRDIFF, rv.mRCOMB1, rv.mRCOMB2,
                               rv.mRCOMB3, rv.mRCOMB4, rv.mRAPF1, rv.mRAPF2};
    spu.reverb_output[ch][c] = static_cast<int16_t>(ProcessChannel(side, spu.reverb_input[ch], c, writes));

    if (!(c & 1)) {
        uint32_t b = static_cast<uint32_t>(spu_RXX.rev_work_addr) * 8;
        spu.reverb_cur = (spu.reverb_cur + 2) & kRamMask;
        if (spu.reverb_cur < b) spu.reverb_cur = b;
    }

    *out_left = need_left ? static_cast<int16_t>(
                                Clamp16(static_cast<int64_t>(UpFilter(spu.reverb_output[0], c, ch == 0)) >> 14))
                          : 0;
    *out_right = need_right ? static_cast<int16_t>(
                                  Clamp16(static_cast<int64_t>(UpFilter(spu.reverb_output[1], c, ch == 1)) >> 14))
                            : 0;
    spu.reverb_phase = (c + 1) & 63;
}

}  // namespace

void reverb_tick(int16_t in_left, int16_t in_right, int16_t* out_left, int16_t* out_right) {
    Step(in_left, in_right, out_left, out_right, true, true, true);
}

void reverb_tick_for_mix(int16_t in_left, int16_t in_right, int16_t* out_left, int16_t* out_right) {
    if (!g_shortcuts) {
        reverb_tick(in_left, in_right, out_left, out_right);
        return;
    }
    Step(in_left, in_right, out_left, out_right, (spu_RXX.spucnt & SPU_CNT_REVERB_WRITE) != 0,
         spu_RXX.rev_vol.left != 0, spu_RXX.rev_vol.right != 0);
}

bool Lumo_SpuSetReverbShortcutsForTest(bool enabled) {
    LumoAudioGuard guard;
    const bool old = g_shortcuts;
    g_shortcuts = enabled;
    return old;
}
