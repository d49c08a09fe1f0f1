// The sound processor's reverb unit. It runs at half the output rate, the
// right channel on even phases and the left on odd ones, behind a 39-tap
// half-band filter that takes each side down to 22050 Hz and back up. The
// work area is a ring at the top of sound RAM; addresses that fall below its
// start are folded back above it.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// ---- A run of steps -----------------------------------------------------
//
// Over a run the registers stay put, so the two filters, which touch nothing
// but their histories, are taken out of the step: the inputs of the whole
// run are known before it, and the outputs are filtered after it. Each side's
// history is laid out in time order (the 64 steps before the run, then the
// run's own) so that a filter is a plain convolution, worked on eight steps
// at a time. Only the channel stays a step at a time, as it reads what
// earlier steps wrote into the work area.

constexpr int kHist = 64;
constexpr int kMaxRun = 256;
// Room for eight whole steps past the last one.
constexpr int kLine = kHist + kMaxRun + 8;

// Sums of the filter's taps over one side's history ending at each of eight
// steps from `at`: `even` over taps 0, 2 .. 38, `centre` over tap 19 alone
// (the filter's only odd tap).
struct Sums8 {
    int32_t even[8], centre[8];
};

#if defined(__SSE2__)
// Taps k and k + 2 side by side, the lower in the low half, as one multiply-
// add takes them against the history at t - k and t - k - 2.
constexpr int32_t TapPair(int k) {
    const int16_t hi = k + 2 < 39 ? reverb_fir[k + 2] : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(reverb_fir[k])) |
                                static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

inline void PairSums(const int16_t* at, int k, int32_t pair, __m128i& lo, __m128i& hi) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - k - 2));
    const __m128i w = _mm_set1_epi32(pair);
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
}

inline void Convolve8(const int16_t* at, Sums8& s) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    PairSums(at, 0, TapPair(0), lo, hi);
    PairSums(at, 4, TapPair(4), lo, hi);
    PairSums(at, 8, TapPair(8), lo, hi);
    PairSums(at, 12, TapPair(12), lo, hi);
    PairSums(at, 16, TapPair(16), lo, hi);
    PairSums(at, 20, TapPair(20), lo, hi);
    PairSums(at, 24, TapPair(24), lo, hi);
    PairSums(at, 28, TapPair(28), lo, hi);
    PairSums(at, 32, TapPair(32), lo, hi);
    PairSums(at, 36, TapPair(36), lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.even), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.even + 4), hi);
    // Tap 21 is zero: the pair is the centre tap alone.
    lo = _mm_setzero_si128();
    hi = _mm_setzero_si128();
    PairSums(at, 19, TapPair(19), lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.centre), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.centre + 4), hi);
}
#else
inline void Convolve8(const int16_t* at, Sums8& s) {
    for (int i = 0; i < 8; i++) {
        int32_t e = 0;
        for (int k = 0; k < 39; k += 2) e += reverb_fir[k] * at[i - k];
        s.even[i] = e;
        s.centre[i] = reverb_fir[19] * at[i - 19];
    }
}
#endif

// A step's work-area addresses, one per tap, in this order: the reads, then
// the writes, then two unused lanes so that a step's row is four vectors.
enum Tap {
    kSameIn, kDiffIn, kSameBack, kDiffBack, kComb1, kComb2, kComb3, kComb4, kApf1In, kApf2In,
    kSameOut, kDiffOut, kApf1Out, kApf2Out, kTaps = 16
};

inline uint32_t Bytes(uint16_t offset) { return static_cast<uint32_t>(offset) * 8; }

// One side's taps as byte offsets from the cursor (before the wrap).
struct SideTaps {
    alignas(16) uint32_t bytes[kTaps];
};

SideTaps TapsOf(const SpuReverbRegs& rv, int ch) {
    const bool l = ch == 0;
    const uint16_t m_same = l ? rv.mLSAME : rv.mRSAME, m_diff = l ? rv.mLDIFF : rv.mRDIFF;
    const uint16_t m_apf1 = l ? rv.mLAPF1 : rv.mRAPF1, m_apf2 = l ? rv.mLAPF2 : rv.mRAPF2;
    SideTaps t{};
    t.bytes[kSameIn] = Bytes(l ? rv.dLSAME : rv.dRSAME);
    t.bytes[kDiffIn] = Bytes(l ? rv.dRDIFF : rv.dLDIFF);
    // The history reads sit one sample behind the cursor.
    t.bytes[kSameBack] = Bytes(m_same) - 2;
    t.bytes[kDiffBack] = Bytes(m_diff) - 2;
    t.bytes[kComb1] = Bytes(l ? rv.mLCOMB1 : rv.mRCOMB1);
    t.bytes[kComb2] = Bytes(l ? rv.mLCOMB2 : rv.mRCOMB2);
    t.bytes[kComb3] = Bytes(l ? rv.mLCOMB3 : rv.mRCOMB3);
    t.bytes[kComb4] = Bytes(l ? rv.mLCOMB4 : rv.mRCOMB4);
    t.bytes[kApf1In] = Bytes(static_cast<uint16_t>(m_apf1 - rv.dAPF1));
    t.bytes[kApf2In] = Bytes(static_cast<uint16_t>(m_apf2 - rv.dAPF2));
    t.bytes[kSameOut] = Bytes(m_same);
    t.bytes[kDiffOut] = Bytes(m_diff);
    t.bytes[kApf1Out] = Bytes(m_apf1);
    t.bytes[kApf2Out] = Bytes(m_apf2);
    return t;
}

// Every tap's address of a step, as Area::Address folds it, from the
// step's cursor: four lanes at a time (masked, every address is below 2^19,
// so a signed compare serves).
void StepAddresses(uint32_t cur, uint32_t start, const SideTaps& taps, uint32_t* out) {
#if defined(__SSE2__)
    const __m128i curv = _mm_set1_epi32(static_cast<int32_t>(cur));
    const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(kRamMask));
    const __m128i startv = _mm_set1_epi32(static_cast<int32_t>(start));
    for (int i = 0; i < kTaps; i += 4) {
        const __m128i off = _mm_load_si128(reinterpret_cast<const __m128i*>(taps.bytes + i));
        __m128i a = _mm_and_si128(_mm_add_epi32(curv, off), mask);
        const __m128i below = _mm_cmpgt_epi32(startv, a);
        a = _mm_and_si128(_mm_add_epi32(a, _mm_and_si128(below, startv)), mask);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), a);
    }
#else
    for (int i = 0; i < kTaps; i++) {
        uint32_t a = (cur + taps.bytes[i]) & kRamMask;
        if (a < start) a = (a + start) & kRamMask;
        out[i] = a;
    }
#endif
}

inline int16_t ReadAt(uint32_t a) {
    // Below the last byte the two bytes sit side by side (one 16-bit load).
    if (__builtin_expect(a != kRamMask, 1)) {
        uint16_t v;
        std::memcpy(&v, spu.ram + a, 2);
        return static_cast<int16_t>(v);
    }
    return static_cast<int16_t>(spu.ram[a] | (spu.ram[0] << 8));
}

inline void WriteAt(uint32_t a, int32_t value) {
    if (__builtin_expect(a != kRamMask, 1)) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(spu.ram + a, &v, 2);
        return;
    }
    spu.ram[a] = static_cast<uint8_t>(value);
    spu.ram[0] = static_cast<uint8_t>(value >> 8);
}

// What ProcessChannel does, on a filtered input x, with the registers taken
// once for the run and the step's addresses worked out ahead.
template <bool kWrites>
inline int Channel(const SpuReverbRegs& rv, int32_t v_in, const uint32_t* a, int x) {
    if (kWrites) {
        const int64_t in = P(x, v_in);
        const int ia = H(in + P(ReadAt(a[kSameIn]), rv.vWALL));
        const int ib = H(in + P(ReadAt(a[kDiffIn]), rv.vWALL));
        const int pa = ReadAt(a[kSameBack]);
        const int pb = ReadAt(a[kDiffBack]);
        const int alpha = rv.vIIR;
        const auto history = [alpha](int p) -> int64_t {
            if (alpha == -32768) return p == -32768 ? 0 : -4 * static_cast<int64_t>(p);
            return P(p, 0x8000 - alpha);
        };
        WriteAt(a[kSameOut], H(P(ia, alpha) + history(pa)));
        WriteAt(a[kDiffOut], H(P(ib, alpha) + history(pb)));
    }
    const int64_t acc = P(ReadAt(a[kComb1]), rv.vCOMB1) + P(ReadAt(a[kComb2]), rv.vCOMB2) +
                        P(ReadAt(a[kComb3]), rv.vCOMB3) + P(ReadAt(a[kComb4]), rv.vCOMB4);
    const int a1 = ReadAt(a[kApf1In]);
    const int a2 = ReadAt(a[kApf2In]);
    const int x1 = H(P(a1, Neg(rv.vAPF1)) + acc);
    const int x2 = Clamp16(((P(x1, rv.vAPF1) + P(a2, Neg(rv.vAPF2))) >> 1) + a1);
    if (kWrites) {
        WriteAt(a[kApf1Out], x1);
        WriteAt(a[kApf2Out], x2);
    }
    return Clamp16(a2 + ((static_cast<int64_t>(rv.vAPF2) * x2) >> 15));
}

// The channel step by step over the run: out_line[ch] gets each step's
// result at its own side, 0 at the other. The cursor's path and so every
// address are known before the first step (only the data depends on earlier
// steps), so they are worked out first.
template <bool kWrites>
void Channels(const int16_t (&x)[kMaxRun + 8], int16_t (*out_line)[kLine], int ticks, uint32_t c0,
              ReverbStepDone after, void* ctx) {
    const SpuReverbRegs rv = spu_RXX.reverb;
    const uint32_t start = static_cast<uint32_t>(spu_RXX.rev_work_addr) * 8;
    const SideTaps side[2] = {TapsOf(rv, 0), TapsOf(rv, 1)};
    const int32_t v_in[2] = {rv.vLIN, rv.vRIN};
    alignas(16) uint32_t address[kMaxRun][kTaps];
    uint32_t cur = spu.reverb_cur;
    for (int t = 0; t < ticks; t++) {
        const uint32_t c = (c0 + static_cast<uint32_t>(t)) & 63;
        StepAddresses(cur, start, side[(c & 1) ? 0 : 1], address[t]);
        if (!(c & 1)) {
            cur = (cur + 2) & kRamMask;
            if (cur < start) cur = start;
        }
    }
    for (int t = 0; t < ticks; t++) {
        const uint32_t c = (c0 + static_cast<uint32_t>(t)) & 63;
        const int ch = (c & 1) ? 0 : 1;
        out_line[ch][kHist + t] = static_cast<int16_t>(Channel<kWrites>(rv, v_in[ch], address[t], kWrites ? x[t] : 0));
        out_line[ch ^ 1][kHist + t] = 0;
        // The caller's own writes of the tick come after the unit's, as in
        // a tick taken alone.
        if (after) after(ctx, t);
    }
    spu.reverb_cur = cur;
}

void RunSteps(const int16_t (*in)[2], int16_t (*out)[2], int ticks, ReverbStepDone after, void* ctx) {
    const bool writes = (spu_RXX.spucnt & SPU_CNT_REVERB_WRITE) != 0;
    const bool need[2] = {spu_RXX.rev_vol.left != 0, spu_RXX.rev_vol.right != 0};
    const uint32_t c0 = spu.reverb_phase;

    alignas(16) int16_t in_line[2][kLine];
    alignas(16) int16_t out_line[2][kLine];
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < kHist; i++) {
            in_line[ch][i] = spu.reverb_input[ch][(c0 + static_cast<uint32_t>(i)) & 63];
            out_line[ch][i] = spu.reverb_output[ch][(c0 + static_cast<uint32_t>(i)) & 63];
        }
        for (int t = 0; t < ticks; t++) in_line[ch][kHist + t] = in[t][ch];
        for (int t = ticks; t < kMaxRun + 8; t++) in_line[ch][kHist + t] = out_line[ch][kHist + t] = 0;
    }

    // The input filter, for each step's own side only.
    alignas(16) int16_t x[kMaxRun + 8];
    if (writes) {
        for (int t = 0; t < ticks; t += 8) {
            Sums8 sums[2];
            Convolve8(in_line[0] + kHist + t, sums[0]);
            Convolve8(in_line[1] + kHist + t, sums[1]);
            for (int i = 0; i < 8; i++) {
                const int ch = ((c0 + static_cast<uint32_t>(t + i)) & 1) ? 0 : 1;
                x[t + i] = static_cast<int16_t>(Clamp16((sums[ch].even[i] + sums[ch].centre[i]) >> 15));
            }
        }
        Channels<true>(x, out_line, ticks, c0, after, ctx);
    } else {
        Channels<false>(x, out_line, ticks, c0, after, ctx);
    }

    // The output filter: at a side's own steps its even taps, at the others
    // the centre tap alone (the only one that meets a step of its own).
    for (int ch = 0; ch < 2; ch++) {
        if (!need[ch]) {
            for (int t = 0; t < ticks; t++) out[t][ch] = 0;
            continue;
        }
        for (int t = 0; t < ticks; t += 8) {
            Sums8 sums;
            Convolve8(out_line[ch] + kHist + t, sums);
            const int n = ticks - t < 8 ? ticks - t : 8;
            for (int i = 0; i < n; i++) {
                const bool own = (((c0 + static_cast<uint32_t>(t + i)) & 1) ? 0 : 1) == ch;
                out[t + i][ch] = static_cast<int16_t>(Clamp16((own ? sums.even[i] : sums.centre[i]) >> 14));
            }
        }
    }

    // The histories as the steps one by one leave them.
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < kHist; i++) {
            const uint32_t c = (c0 + static_cast<uint32_t>(ticks + i)) & 63;
            spu.reverb_input[ch][c] = in_line[ch][ticks + i];
            spu.reverb_output[ch][c] = out_line[ch][ticks + i];
        }
    }
    spu.reverb_phase = (c0 + static_cast<uint32_t>(ticks)) & 63;
}

}  // namespace

void reverb_run_for_mix(const int16_t (*in)[2], int16_t (*out)[2], int ticks, ReverbStepDone after, void* ctx) {
    if (!g_shortcuts) {
        for (int t = 0; t < ticks; t++) {
            reverb_tick(in[t][0], in[t][1], &out[t][0], &out[t][1]);
            if (after) after(ctx, t);
        }
        return;
    }
    for (int done = 0; done < ticks;) {
        const int n = ticks - done < kMaxRun ? ticks - done : kMaxRun;
        RunSteps(in + done, out + done, n, after, ctx);
        done += n;
    }
}

bool Lumo_SpuSetReverbShortcutsForTest(bool enabled) {
    LumoAudioGuard guard;
    const bool old = g_shortcuts;
    g_shortcuts = enabled;
    return old;
}
