// The movie decoder. The game's players turn the movie bitstream into
// run-length halfwords themselves; here each fed stream is decoded at once
// into a byte buffer that the caller drains slice by slice. Nothing is ever in
// flight, so the syncs only report the error state, and completions run inside
// the feeding and draining calls.
#include "libpress/libpress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "lumo/kernel.h"

namespace {

constexpr std::array<uint8_t, 64> MakeScan() {
    // The standard zigzag walk over the anti-diagonals, alternating direction.
    std::array<uint8_t, 64> scan{};
    int k = 0;
    for (int s = 0; s <= 14; ++s) {
        const int lo = s > 7 ? s - 7 : 0;
        const int hi = s < 7 ? s : 7;
        if (s % 2 == 1) {
            for (int row = lo; row <= hi; ++row) scan[k++] = static_cast<uint8_t>(row * 8 + (s - row));
        } else {
            for (int row = hi; row >= lo; --row) scan[k++] = static_cast<uint8_t>(row * 8 + (s - row));
        }
    }
    return scan;
}

}  // namespace

const std::array<uint8_t, 64> mdec_scan = MakeScan();

namespace {

std::array<uint32_t, 33> MakeIqBlock() {
    std::array<uint32_t, 33> block{};
    block[0] = MDEC_CMD_SET_IQ;
    uint8_t table[64];
    for (int k = 0; k < 64; ++k) table[k] = mdec_intra_quant_natural[mdec_scan[k]];
    // The DC coefficient of an intra block is scaled by 2 whatever the matrix
    // says; the decoder applies entry 0 to the DC value directly.
    table[0] = 2;
    for (int i = 0; i < 128; ++i) {
        const uint8_t b = table[i % 64];
        block[1 + i / 4] |= static_cast<uint32_t>(b) << (8 * (i % 4));
    }
    return block;
}

std::array<uint32_t, 33> MakeCoefBlock() {
    std::array<uint32_t, 33> block{};
    block[0] = MDEC_CMD_SET_SCALE;
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u) {
        const double cu = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
        for (int x = 0; x < 8; ++x) {
            const double v = std::floor(cu * std::cos((2 * x + 1) * u * pi / 16.0) * 32768.0);
            const uint16_t h = static_cast<uint16_t>(static_cast<int16_t>(v));
            const int i = u * 8 + x;
            block[1 + i / 2] |= static_cast<uint32_t>(h) << (16 * (i % 2));
        }
    }
    return block;
}

}  // namespace

uint32_t mdec_iq[33];
uint32_t mdec_coef[33];

namespace {

struct MdecState {
    DECDCTENV env{};
    uint8_t* output = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    size_t cursor = 0;
    uint32_t command = 0;
    int error = 0;
};

MdecState mdec;
LumoMdecRealloc s_realloc = nullptr;
LumoMdecCoefficientHook s_coefficientHook = nullptr;

// 64 bytes from 16 words, little-endian within each word. (Plain loops: a
// conditional choice between two arrays as the indexed lvalue is miscompiled
// by the sanitizing compiler in use.)
void UnpackBytes(const uint32_t* words, uint8_t* out) {
    for (int i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

void PackBytes(const uint8_t* in, uint32_t* words) {
    for (int i = 0; i < 16; ++i) {
        words[i] = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(in[4 * i + 2]) << 16 | static_cast<uint32_t>(in[4 * i + 3]) << 24;
    }
}

void EnvFromBlocks(DECDCTENV* env, const uint32_t* iq, const uint32_t* coef) {
    UnpackBytes(iq + 1, env->iq_y);
    UnpackBytes(iq + 17, env->iq_c);
    for (int i = 0; i < 64; ++i) env->dct[i] = static_cast<int16_t>(coef[1 + i / 2] >> (16 * (i % 2)));
}

// The default blocks and the decoder's power-on tables, before any caller runs.
struct Defaults {
    Defaults() {
        const auto iq = MakeIqBlock();
        const auto coef = MakeCoefBlock();
        std::copy(iq.begin(), iq.end(), mdec_iq);
        std::copy(coef.begin(), coef.end(), mdec_coef);
        EnvFromBlocks(&mdec.env, mdec_iq, mdec_coef);
    }
};
const Defaults s_defaults;

void LoadDefaultEnv() {
    const auto iq = MakeIqBlock();
    const auto coef = MakeCoefBlock();
    EnvFromBlocks(&mdec.env, iq.data(), coef.data());
}

// Halfwords of the data words, in little-endian order within each word.
struct HalfwordReader {
    const uint32_t* words;
    size_t pos;  // halfword index
    size_t end;
    bool at_end() const { return pos >= end; }
    uint16_t next() { return at(pos++); }
    uint16_t peek() const { return at(pos); }
    uint16_t at(size_t i) const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint16_t h;
        std::memcpy(&h, reinterpret_cast<const uint8_t*>(words) + 2 * i, sizeof h);
        return h;
#else
        return static_cast<uint16_t>(words[i / 2] >> (16 * (i % 2)));
#endif
    }
};

constexpr uint16_t kEndOfBlock = 0xFE00;

int SignExtend10(uint16_t h) { return static_cast<int>(h & 0x3FF) - ((h & 0x200) ? 0x400 : 0); }
int Clamp11(int v) { return v < -1024 ? -1024 : (v > 1023 ? 1023 : v); }

// Coefficients and samples of one 8x8 block, row by row, aligned for whole-row
// vector loads.
struct alignas(16) Block {
    int16_t v[64];
};

// Eight plain stores: the compiler turns a loop or a memset of this size into
// a string instruction, whose start-up alone costs more than a typical block.
inline void ClearBlock(Block& b) {
#if defined(__SSE2__)
    __m128i* rows = reinterpret_cast<__m128i*>(b.v);
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(rows + 0, zero);
    _mm_store_si128(rows + 1, zero);
    _mm_store_si128(rows + 2, zero);
    _mm_store_si128(rows + 3, zero);
    _mm_store_si128(rows + 4, zero);
    _mm_store_si128(rows + 5, zero);
    _mm_store_si128(rows + 6, zero);
    _mm_store_si128(rows + 7, zero);
#else
    std::memset(b.v, 0, sizeof b.v);
#endif
}

// Where the k-th coefficient of a block lands: its natural index, and the
// pair of rows (bit row / 2) and pair of columns (bit 4 + column / 2) it makes
// non-zero; the transform works on rows two at a time.
struct Place {
    uint8_t at;
    uint8_t pairs;
};

constexpr std::array<Place, 64> MakePlaces(bool zigzag) {
    const std::array<uint8_t, 64> scan = MakeScan();
    std::array<Place, 64> places{};
    for (int k = 0; k < 64; ++k) {
        const int at = zigzag ? scan[k] : k;
        places[k] = {static_cast<uint8_t>(at), static_cast<uint8_t>(1u << (at >> 4) | 0x10u << ((at & 7) >> 1))};
    }
    return places;
}

constexpr std::array<Place, 64> kZigzagPlaces = MakePlaces(true);
constexpr std::array<Place, 64> kNaturalPlaces = MakePlaces(false);

// A block with q = 0 stores n x 2 in natural order, which is the quantised
// formula floor((q x n x quant + 4) / 8) with q = 1 and quant = 16.
constexpr std::array<uint8_t, 64> kFlatQuant = [] {
    std::array<uint8_t, 64> t{};
    for (auto& v : t) v = 16;
    return t;
}();

// The inverse transform: two passes of out[y][x] = floor((sum over u of
// in[u][y] x S[u][x] + 4095) / 8192) with S the scale table shifted right by 3,
// the second pass reading the first one's result. 32-bit sums are exact here:
// coefficients are clamped to 11 bits and S entries are at most 4096 in size,
// so a first-pass sum stays within 2^25 and its results within 4096 (16 bits);
// a second-pass sum stays within 2^27 and its results within 16384. A row u of
// zeros adds nothing to any sum, so its products are skipped, two rows at a
// time; the second pass's input row v is zero wherever column v of the
// coefficients is. The last pass keeps the low 9 bits of each sample,
// sign-extended.
//
// Colour, for a whole macroblock from the blocks Cr, Cb, Y1 (top left), Y2
// (top right), Y3 (bottom left), Y4: each chroma sample serves a 2x2 square of
// pixels; R = Y + floor((359 Cr + 128) / 256), G = Y + floor((-88 Cb - 183 Cr
// + 128) / 256), B = Y + floor((454 Cb + 128) / 256), each clamped to
// -128..127, then as bytes (24-bit) or five bits a channel (15-bit).
//
// Both come in 128-bit vector form (every x86-64 processor), in 256-bit form
// chosen at run time where the processor has it, and in plain form elsewhere.
struct Scale {
#if defined(__SSE2__)
    // For each pair of rows, S[2p][x] and S[2p + 1][x] side by side, for
    // columns 0-3 and 4-7: one multiply-add sums both rows' products for four
    // columns. `wide` holds each twice over, for the 256-bit form.
    __m128i pair[4][2];
    alignas(32) int16_t wide[4][2][16];
#else
    int32_t s[64];
#endif
};

Scale MakeScale(const int16_t* dct) {
    Scale s;
#if defined(__SSE2__)
    for (int p = 0; p < 4; ++p) {
        const __m128i a = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dct + 16 * p)), 3);
        const __m128i b = _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dct + 16 * p + 8)), 3);
        s.pair[p][0] = _mm_unpacklo_epi16(a, b);
        s.pair[p][1] = _mm_unpackhi_epi16(a, b);
        for (int h = 0; h < 2; ++h) {
            _mm_store_si128(reinterpret_cast<__m128i*>(s.wide[p][h]), s.pair[p][h]);
            _mm_store_si128(reinterpret_cast<__m128i*>(s.wide[p][h] + 8), s.pair[p][h]);
        }
    }
#else
    for (int i = 0; i < 64; ++i) s.s[i] = dct[i] >> 3;
#endif
    return s;
}

using IdctPassFn = void (*)(const int16_t* in, int16_t* out, const Scale& scale);
using ColourFn = void (*)(uint8_t* dst, const Block* blocks, int depth, bool is_signed, bool mask_bit);

// A pass for every set of row pairs that may hold non-zero values.
struct Kernels {
    std::array<IdctPassFn, 16> first;
    std::array<IdctPassFn, 16> last;
    ColourFn colour;
};

template <template <unsigned, bool> class Pass, bool kLast, unsigned... kPairs>
constexpr std::array<IdctPassFn, 16> PassTable(std::integer_sequence<unsigned, kPairs...>) {
    return {Pass<kPairs, kLast>::Run...};
}

template <template <unsigned, bool> class Pass>
constexpr Kernels MakeKernels(ColourFn colour) {
    return {PassTable<Pass, false>(std::make_integer_sequence<unsigned, 16>()),
            PassTable<Pass, true>(std::make_integer_sequence<unsigned, 16>()), colour};
}

#if defined(__SSE2__)

// ---- 128 bits

template <unsigned kPairs, bool kLast>
struct IdctPass128 {
    // Output row Y: in[2p][Y] and in[2p + 1][Y] broadcast against both rows'
    // scale entries.
    template <int Y>
    static void Row(const __m128i (&in)[4][2], int16_t* out, const Scale& scale) {
        const __m128i bias = _mm_set1_epi32(4095);
        __m128i lo = bias;
        __m128i hi = bias;
        for (int p = 0; p < 4; ++p) {
            if (!(kPairs >> p & 1u)) continue;
            const __m128i a = _mm_shuffle_epi32(in[p][Y >> 2], (Y & 3) * 0x55);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(a, scale.pair[p][0]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(a, scale.pair[p][1]));
        }
        __m128i row = _mm_packs_epi32(_mm_srai_epi32(lo, 13), _mm_srai_epi32(hi, 13));
        if (kLast) row = _mm_srai_epi16(_mm_slli_epi16(row, 7), 7);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * Y), row);
    }
    template <int... Y>
    static void Rows(const __m128i (&in)[4][2], int16_t* out, const Scale& scale, std::integer_sequence<int, Y...>) {
        (Row<Y>(in, out, scale), ...);
    }
    static void Run(const int16_t* in, int16_t* out, const Scale& scale) {
        // Rows 2p and 2p + 1 interleaved: 32-bit lane y of half y / 4 holds
        // in[2p][y] and in[2p + 1][y].
        __m128i pairs[4][2] = {};
        for (int p = 0; p < 4; ++p) {
            if (!(kPairs >> p & 1u)) continue;
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16 * p));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16 * p + 8));
            pairs[p][0] = _mm_unpacklo_epi16(a, b);
            pairs[p][1] = _mm_unpackhi_epi16(a, b);
        }
        Rows(pairs, out, scale, std::make_integer_sequence<int, 8>());
    }
};

// floor((a x ka + b x kb + 128) / 256) for the eight pairs (a, b), as 16 bits.
inline __m128i ChromaTerm(__m128i a, __m128i b, __m128i k) {
    const __m128i bias = _mm_set1_epi32(128);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), bias), 8);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), bias), 8);
    return _mm_packs_epi32(lo, hi);
}

// The three chroma terms of one row of chroma samples: multiplier pairs for
// (Cr, 1), (Cb, Cr) and (Cb, 1).
struct ChromaRow {
    __m128i r, g, b;
};

inline ChromaRow ChromaTerms(const Block* blocks, int cy) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i kr = _mm_set1_epi32(359);
    const __m128i kg = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(-183)) << 16 |
                                                       static_cast<uint16_t>(-88)));
    const __m128i kb = _mm_set1_epi32(454);
    const __m128i cr = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks[0].v + 8 * cy));
    const __m128i cb = _mm_load_si128(reinterpret_cast<const __m128i*>(blocks[1].v + 8 * cy));
    return {ChromaTerm(cr, one, kr), ChromaTerm(cb, cr, kg), ChromaTerm(cb, one, kb)};
}

// Pixels as R, G, B, 0 bytes in four 32-bit lanes -> their twelve colour bytes
// at the bottom, zeros above.
inline __m128i Pack12(__m128i p) {
    // In each 64-bit half: pixel 0 stays, pixel 1 moves down one byte onto
    // pixel 0's empty top byte.
    const __m128i low = _mm_and_si128(p, _mm_set_epi32(0, -1, 0, -1));
    const __m128i high = _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set_epi32(-1, static_cast<int>(0xFF000000u), -1,
                                                                             static_cast<int>(0xFF000000u)));
    const __m128i six = _mm_or_si128(low, high);  // bytes 0-5 and 8-13
    return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_srli_si128(six, 8), 6));
}

// Sixteen pixels of clamped bytes -> 48 bytes R, G, B per pixel.
inline void Store24(uint8_t* dst, __m128i r, __m128i g, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g);
    const __m128i rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i b_lo = _mm_unpacklo_epi8(b, zero);
    const __m128i b_hi = _mm_unpackhi_epi8(b, zero);
    const __m128i d0 = Pack12(_mm_unpacklo_epi16(rg_lo, b_lo));
    const __m128i d1 = Pack12(_mm_unpackhi_epi16(rg_lo, b_lo));
    const __m128i d2 = Pack12(_mm_unpacklo_epi16(rg_hi, b_hi));
    const __m128i d3 = Pack12(_mm_unpackhi_epi16(rg_hi, b_hi));
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out, _mm_or_si128(d0, _mm_slli_si128(d1, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(d1, 4), _mm_slli_si128(d2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(d2, 8), _mm_slli_si128(d3, 4)));
}

// A channel value -> its five bits: u = clamped value + 128, (u + 4) >> 3 and
// at most 31 (u above 251 gives 31).
inline __m128i Channel5(__m128i v) {
    const __m128i c = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
    return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(c, _mm_set1_epi16(132)), 3), _mm_set1_epi16(31));
}

// flip: 0x10 in each channel for signed output; top: bit 15 when asked for.
inline __m128i Pixel15(__m128i r, __m128i g, __m128i b, __m128i flip, __m128i top) {
    const __m128i px =
        _mm_or_si128(Channel5(r), _mm_or_si128(_mm_slli_epi16(Channel5(g), 5), _mm_slli_epi16(Channel5(b), 10)));
    return _mm_or_si128(_mm_xor_si128(px, flip), top);
}

void WriteColour128(uint8_t* dst, const Block* blocks, int depth, bool is_signed, bool mask_bit) {
    const __m128i flip8 = _mm_set1_epi8(static_cast<char>(is_signed ? 0 : 0x80));
    const __m128i flip15 = _mm_set1_epi16(is_signed ? 0x4210 : 0);
    const __m128i top15 = _mm_set1_epi16(static_cast<int16_t>(mask_bit ? 0x8000 : 0));
    for (int cy = 0; cy < 8; ++cy) {
        const ChromaRow t = ChromaTerms(blocks, cy);
        // Each chroma sample twice along the row: pixels 0-7 and 8-15.
        const __m128i r0 = _mm_unpacklo_epi16(t.r, t.r), r1 = _mm_unpackhi_epi16(t.r, t.r);
        const __m128i g0 = _mm_unpacklo_epi16(t.g, t.g), g1 = _mm_unpackhi_epi16(t.g, t.g);
        const __m128i b0 = _mm_unpacklo_epi16(t.b, t.b), b1 = _mm_unpackhi_epi16(t.b, t.b);
        for (int ly = 2 * cy; ly < 2 * cy + 2; ++ly) {
            const Block* luma = blocks + (ly < 8 ? 2 : 4);
            const __m128i y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(luma[0].v + 8 * (ly & 7)));
            const __m128i y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(luma[1].v + 8 * (ly & 7)));
            if (depth == 2) {
                // Signed saturation to bytes is the clamp to -128..127.
                const __m128i r = _mm_xor_si128(_mm_packs_epi16(_mm_add_epi16(y0, r0), _mm_add_epi16(y1, r1)), flip8);
                const __m128i g = _mm_xor_si128(_mm_packs_epi16(_mm_add_epi16(y0, g0), _mm_add_epi16(y1, g1)), flip8);
                const __m128i b = _mm_xor_si128(_mm_packs_epi16(_mm_add_epi16(y0, b0), _mm_add_epi16(y1, b1)), flip8);
                Store24(dst + ly * 48, r, g, b);
            } else {
                __m128i* out = reinterpret_cast<__m128i*>(dst + ly * 32);
                _mm_storeu_si128(out, Pixel15(_mm_add_epi16(y0, r0), _mm_add_epi16(y0, g0), _mm_add_epi16(y0, b0),
                                              flip15, top15));
                _mm_storeu_si128(out + 1, Pixel15(_mm_add_epi16(y1, r1), _mm_add_epi16(y1, g1),
                                                  _mm_add_epi16(y1, b1), flip15, top15));
            }
        }
    }
}

constexpr Kernels kKernels128 = MakeKernels<IdctPass128>(WriteColour128);

// ---- 256 bits

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMO_MDEC_WIDE 1
// Compiled for 256-bit vectors whatever the build's target; called only where
// the processor has them.
#define WIDE __attribute__((target("avx2")))

template <unsigned kPairs, bool kLast>
struct IdctPass256 {
    // Output rows Y (low half) and Y + 4 (high half) at once.
    template <int Y>
    WIDE static void Row(const __m256i (&in)[4], int16_t* out, const Scale& scale) {
        const __m256i bias = _mm256_set1_epi32(4095);
        __m256i lo = bias;
        __m256i hi = bias;
        for (int p = 0; p < 4; ++p) {
            if (!(kPairs >> p & 1u)) continue;
            const __m256i a = _mm256_shuffle_epi32(in[p], Y * 0x55);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(scale.wide[p][0]))));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(scale.wide[p][1]))));
        }
        __m256i rows = _mm256_packs_epi32(_mm256_srai_epi32(lo, 13), _mm256_srai_epi32(hi, 13));
        if (kLast) rows = _mm256_srai_epi16(_mm256_slli_epi16(rows, 7), 7);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * Y), _mm256_castsi256_si128(rows));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * (Y + 4)), _mm256_extracti128_si256(rows, 1));
    }
    WIDE static void Run(const int16_t* in, int16_t* out, const Scale& scale) {
        // Rows 2p and 2p + 1 interleaved, columns 0-3 in the low half and 4-7
        // in the high half.
        __m256i pairs[4] = {};
        for (int p = 0; p < 4; ++p) {
            if (!(kPairs >> p & 1u)) continue;
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16 * p));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 16 * p + 8));
            pairs[p] = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
        }
        Row<0>(pairs, out, scale);
        Row<1>(pairs, out, scale);
        Row<2>(pairs, out, scale);
        Row<3>(pairs, out, scale);
    }
};

// Byte j of output chunk c (16 bytes) is channel (16c + j) % 3 of pixel
// (16c + j) / 3; a table entry picks it from that channel's bytes (0x80: none).
struct Spread24 {
    alignas(16) uint8_t m[3][3][16];
};
constexpr Spread24 kSpread24 = [] {
    Spread24 s{};
    for (int c = 0; c < 3; ++c)
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 16; ++j) {
                const int i = 16 * c + j;
                s.m[c][ch][j] = static_cast<uint8_t>(i % 3 == ch ? i / 3 : 0x80);
            }
    return s;
}();

WIDE inline __m256i Channel5x16(__m256i v) {
    const __m256i c = _mm256_max_epi16(_mm256_min_epi16(v, _mm256_set1_epi16(127)), _mm256_set1_epi16(-128));
    return _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(c, _mm256_set1_epi16(132)), 3), _mm256_set1_epi16(31));
}

WIDE void WriteColour256(uint8_t* dst, const Block* blocks, int depth, bool is_signed, bool mask_bit) {
    const __m128i flip8 = _mm_set1_epi8(static_cast<char>(is_signed ? 0 : 0x80));
    const __m256i flip15 = _mm256_set1_epi16(is_signed ? 0x4210 : 0);
    const __m256i top15 = _mm256_set1_epi16(static_cast<int16_t>(mask_bit ? 0x8000 : 0));
    const auto spread = [](int c, int ch) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread24.m[c][ch]));
    };
    for (int cy = 0; cy < 8; ++cy) {
        const ChromaRow t = ChromaTerms(blocks, cy);
        // Each chroma sample twice along the row of sixteen pixels.
        const __m256i r = _mm256_set_m128i(_mm_unpackhi_epi16(t.r, t.r), _mm_unpacklo_epi16(t.r, t.r));
        const __m256i g = _mm256_set_m128i(_mm_unpackhi_epi16(t.g, t.g), _mm_unpacklo_epi16(t.g, t.g));
        const __m256i b = _mm256_set_m128i(_mm_unpackhi_epi16(t.b, t.b), _mm_unpacklo_epi16(t.b, t.b));
        for (int ly = 2 * cy; ly < 2 * cy + 2; ++ly) {
            const Block* luma = blocks + (ly < 8 ? 2 : 4);
            const __m256i y = _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(luma[1].v + 8 * (ly & 7))),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(luma[0].v + 8 * (ly & 7))));
            const __m256i rs = _mm256_add_epi16(y, r);
            const __m256i gs = _mm256_add_epi16(y, g);
            const __m256i bs = _mm256_add_epi16(y, b);
            if (depth == 2) {
                // Signed saturation to bytes is the clamp to -128..127.
                const __m128i r8 = _mm_xor_si128(
                    _mm_packs_epi16(_mm256_castsi256_si128(rs), _mm256_extracti128_si256(rs, 1)), flip8);
                const __m128i g8 = _mm_xor_si128(
                    _mm_packs_epi16(_mm256_castsi256_si128(gs), _mm256_extracti128_si256(gs, 1)), flip8);
                const __m128i b8 = _mm_xor_si128(
                    _mm_packs_epi16(_mm256_castsi256_si128(bs), _mm256_extracti128_si256(bs, 1)), flip8);
                __m128i* out = reinterpret_cast<__m128i*>(dst + ly * 48);
                for (int c = 0; c < 3; ++c) {
                    _mm_storeu_si128(out + c, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r8, spread(c, 0)),
                                                                        _mm_shuffle_epi8(g8, spread(c, 1))),
                                                           _mm_shuffle_epi8(b8, spread(c, 2))));
                }
            } else {
                const __m256i px = _mm256_or_si256(
                    Channel5x16(rs),
                    _mm256_or_si256(_mm256_slli_epi16(Channel5x16(gs), 5), _mm256_slli_epi16(Channel5x16(bs), 10)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + ly * 32),
                                    _mm256_or_si256(_mm256_xor_si256(px, flip15), top15));
            }
        }
    }
}

#undef WIDE

constexpr Kernels kKernels256 = MakeKernels<IdctPass256>(WriteColour256);
#endif

#else

// ---- plain

template <unsigned kPairs, bool kLast>
struct IdctPassPlain {
    static void Run(const int16_t* in, int16_t* out, const Scale& scale) {
        for (int y = 0; y < 8; ++y) {
            int32_t sum[8] = {};
            for (int u = 0; u < 8; ++u) {
                if (!(kPairs >> (u / 2) & 1u)) continue;
                const int32_t a = in[u * 8 + y];
                const int32_t* row = scale.s + u * 8;
                for (int x = 0; x < 8; ++x) sum[x] += a * row[x];
            }
            // Floor division by 8192 after the bias (arithmetic shift rounds down).
            for (int x = 0; x < 8; ++x) {
                const int32_t v = (sum[x] + 4095) >> 13;
                out[y * 8 + x] = static_cast<int16_t>(kLast ? ((v & 0x1FF) ^ 0x100) - 0x100 : v);
            }
        }
    }
};

uint8_t Clamp8(int v, bool is_signed);

uint16_t Channel5(int v, bool is_signed) {
    const int c = v < -128 ? -128 : (v > 127 ? 127 : v);
    const int u = c + 128;
    int five = u > 251 ? 31 : (u + 4) >> 3;
    if (is_signed) five ^= 0x10;
    return static_cast<uint16_t>(five);
}

void WriteColourPlain(uint8_t* dst, const Block* blocks, int depth, bool is_signed, bool mask_bit) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const Block& luma = blocks[2 + (y / 8) * 2 + (x / 8)];
            const int lum = luma.v[(y % 8) * 8 + (x % 8)];
            const int c = (y / 2) * 8 + (x / 2);
            const int cr = blocks[0].v[c];
            const int cb = blocks[1].v[c];
            const int r = lum + ((359 * cr + 128) >> 8);
            const int g = lum + ((-88 * cb - 183 * cr + 128) >> 8);
            const int b = lum + ((454 * cb + 128) >> 8);
            const int p = y * 16 + x;
            if (depth == 2) {
                dst[p * 3 + 0] = Clamp8(r, is_signed);
                dst[p * 3 + 1] = Clamp8(g, is_signed);
                dst[p * 3 + 2] = Clamp8(b, is_signed);
            } else {
                uint16_t px = static_cast<uint16_t>(Channel5(r, is_signed) | Channel5(g, is_signed) << 5 |
                                                    Channel5(b, is_signed) << 10);
                if (mask_bit) px |= 0x8000;
                dst[p * 2 + 0] = static_cast<uint8_t>(px);
                dst[p * 2 + 1] = static_cast<uint8_t>(px >> 8);
            }
        }
    }
}

constexpr Kernels kKernels128 = MakeKernels<IdctPassPlain>(WriteColourPlain);

#endif

bool s_wideAllowed = true;

const Kernels& ActiveKernels() {
#if defined(LUMO_MDEC_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && s_wideAllowed) return kKernels256;
#endif
    return kKernels128;
}

// 1 decoded, 0 no more data before the block, -1 data ended inside it.
int DecodeBlock(HalfwordReader& src, Block& block, const uint8_t* quant, const Scale& scale, const Kernels& kernels) {
    while (!src.at_end() && src.peek() == kEndOfBlock) src.next();
    if (src.at_end()) return 0;
    const uint16_t first = src.next();
    int q = first >> 10;
    Block coef;
    ClearBlock(coef);
    // The DC's natural index is 0 in both orders.
    coef.v[0] = static_cast<int16_t>(Clamp11(SignExtend10(first) * (q != 0 ? quant[0] : 2)));
    const Place* places = kZigzagPlaces.data();
    if (q == 0) {
        q = 1;
        quant = kFlatQuant.data();
        places = kNaturalPlaces.data();
    }
    unsigned pairs = 0x11;  // the DC's row and column
    int k = 0;
    while (k < 63) {
        if (src.at_end()) return -1;
        const uint16_t h = src.next();
        k += (h >> 10) + 1;
        if (k > 63) break;
        const Place place = places[k];
        coef.v[place.at] = static_cast<int16_t>(Clamp11((q * SignExtend10(h) * quant[k] + 4) >> 3));
        pairs |= place.pairs;
    }
    if (s_coefficientHook) {
        int64_t wide[64];
        for (int i = 0; i < 64; ++i) wide[i] = coef.v[i];
        s_coefficientHook(wide);
    }
    Block tmp;
    kernels.first[pairs & 15u](coef.v, tmp.v, scale);
    kernels.last[pairs >> 4](tmp.v, block.v, scale);
    return 1;
}

bool Reserve(size_t need) {
    if (mdec.capacity - mdec.length >= need) return true;
    size_t cap = mdec.capacity ? mdec.capacity * 2 : 4096;
    cap = std::max(cap, mdec.length + need);
    void* grown = s_realloc ? s_realloc(mdec.output, cap) : std::realloc(mdec.output, cap);
    if (grown == nullptr) {
        mdec.error = -1;
        return false;
    }
    mdec.output = static_cast<uint8_t*>(grown);
    mdec.capacity = cap;
    return true;
}

uint8_t Clamp8(int v, bool is_signed) {
    const int c = v < -128 ? -128 : (v > 127 ? 127 : v);
    return static_cast<uint8_t>(c) ^ (is_signed ? 0 : 0x80);
}

void WriteMonochrome(uint8_t* dst, const Block& y, int depth, bool is_signed) {
    if (depth == 1) {
        for (int i = 0; i < 64; ++i) dst[i] = Clamp8(y.v[i], is_signed);
        return;
    }
    for (int i = 0; i < 32; ++i) {
        const uint8_t a = Clamp8(y.v[2 * i], is_signed) >> 4;
        const uint8_t b = Clamp8(y.v[2 * i + 1], is_signed) >> 4;
        dst[i] = static_cast<uint8_t>(a | (b << 4));
    }
}

void Decode(const uint32_t* data, size_t words) {
    const int depth = static_cast<int>((mdec.command >> 27) & 3);
    const bool is_signed = (mdec.command >> 26) & 1;
    const bool mask_bit = (mdec.command >> 25) & 1;
    const bool colour = depth >= 2;
    static constexpr size_t kBytes[4] = {32, 64, 768, 512};
    const size_t bytes = kBytes[depth];

    const Scale scale = MakeScale(mdec.env.dct);
    const Kernels& kernels = ActiveKernels();

    HalfwordReader src{data, 0, words * 2};
    const uint8_t* iq_y = mdec.env.iq_y;
    const uint8_t* iq_c = mdec.env.iq_c;
    Block blocks[6];
    for (;;) {
        const int first = DecodeBlock(src, blocks[0], colour ? iq_c : iq_y, scale, kernels);
        if (first == 0) return;
        if (first < 0) {
            mdec.error = -1;
            return;
        }
        if (colour) {
            for (int b = 1; b < 6; ++b) {
                if (DecodeBlock(src, blocks[b], b == 1 ? iq_c : iq_y, scale, kernels) != 1) {
                    mdec.error = -1;
                    return;
                }
            }
        }
        if (!Reserve(bytes)) return;
        uint8_t* dst = mdec.output + mdec.length;
        if (colour) {
            kernels.colour(dst, blocks, depth, is_signed, mask_bit);
        } else {
            WriteMonochrome(dst, blocks[0], depth, is_signed);
        }
        mdec.length += bytes;
    }
}

}  // namespace

void MDEC_reset(int mode) {
    if (mode > 1) {
        mdec.error = -1;
        return;
    }
    mdec.command = 0;
    mdec.error = 0;
    mdec.length = 0;
    mdec.cursor = 0;
    if (mode == 0) LoadDefaultEnv();
}

void MDEC_in(const uint32_t* buf, int32_t size) {
    mdec.error = 0;
    if (buf == nullptr || size < 0) {
        mdec.error = -1;
        return;
    }
    mdec.command = buf[0];
    const uint32_t* data = buf + 1;
    const size_t have = static_cast<size_t>(size);
    switch (mdec.command >> 29) {
    case 1: {
        mdec.length = 0;
        mdec.cursor = 0;
        const size_t count = mdec.command & 0xFFFF;
        if (have < count) {
            mdec.error = -1;
            return;
        }
        Decode(data, count);
        if (mdec.error == 0) Lumo_DmaComplete(0);
        return;
    }
    case 2: {
        const bool both = mdec.command & 1;
        if (have < (both ? 32u : 16u)) {
            mdec.error = -1;
            return;
        }
        UnpackBytes(data, mdec.env.iq_y);
        if (both) UnpackBytes(data + 16, mdec.env.iq_c);
        Lumo_DmaComplete(0);
        return;
    }
    case 3:
        if (have < 32) {
            mdec.error = -1;
            return;
        }
        for (int i = 0; i < 64; ++i) mdec.env.dct[i] = static_cast<int16_t>(data[i / 2] >> (16 * (i % 2)));
        Lumo_DmaComplete(0);
        return;
    default:
        Lumo_DmaComplete(0);
        return;
    }
}

void MDEC_out(uint32_t* buf, int32_t size) {
    if (size == 0) return;
    const size_t bytes = size > 0 ? static_cast<size_t>(size) * 4 : 0;
    if (buf == nullptr || size < 0 || mdec.error != 0 || mdec.length - mdec.cursor < bytes) {
        mdec.error = -1;
        return;
    }
    std::memcpy(buf, mdec.output + mdec.cursor, bytes);
    mdec.cursor += bytes;
    Lumo_DmaComplete(1);
}

int MDEC_in_sync() { return mdec.error; }
int MDEC_out_sync() { return mdec.error; }

uint32_t MDEC_status() {
    uint32_t status = 0xFFFFu | (4u << 16) | (((mdec.command >> 25) & 0xFu) << 23);
    if (mdec.cursor >= mdec.length) {
        status |= 1u << 31;
    } else {
        status |= (1u << 29) | (1u << 27);
    }
    return status;
}

void DecDCTReset(int mode) {
    if (mode == 0) ResetCallback();
    MDEC_reset(mode);
}

DECDCTENV* DecDCTGetEnv(DECDCTENV* env) {
    if (env != nullptr) EnvFromBlocks(env, mdec_iq, mdec_coef);
    return env;
}

DECDCTENV* DecDCTPutEnv(DECDCTENV* env) {
    if (env == nullptr) return env;
    PackBytes(env->iq_y, mdec_iq + 1);
    PackBytes(env->iq_c, mdec_iq + 17);
    MDEC_in(mdec_iq, 32);
    MDEC_in(mdec_coef, 32);
    return env;
}

void DecDCTin(uint32_t* buf, int mode) {
    if (buf == nullptr) {
        MDEC_in(nullptr, 0);
        return;
    }
    if (mode & 1) {
        buf[0] &= ~(1u << 27);
    } else {
        buf[0] |= 1u << 27;
    }
    if (mode & 2) {
        buf[0] |= 1u << 25;
    } else {
        buf[0] &= ~(1u << 25);
    }
    MDEC_in(buf, static_cast<int32_t>(buf[0] & 0xFFFF));
}

void DecDCTout(uint32_t* buf, int32_t size) { MDEC_out(buf, size); }

int DecDCTinSync(int) { return MDEC_in_sync(); }
int DecDCToutSync(int) { return MDEC_out_sync(); }

LumoDmaCallback DecDCTinCallback(LumoDmaCallback func) { return DMACallback(0, func); }
LumoDmaCallback DecDCToutCallback(LumoDmaCallback func) { return DMACallback(1, func); }

int32_t DecDCTBufSize(const uint32_t* bs) {
    if (bs == nullptr) return 0;
    return static_cast<int32_t>(bs[0] & 0xFFFF);
}

int DecDCTvlc(uint32_t*, uint32_t*) { return -1; }

void Lumo_MdecSetReallocForTest(LumoMdecRealloc fn) { s_realloc = fn; }
size_t Lumo_MdecCapacityForTest() { return mdec.capacity; }
void Lumo_MdecReleaseForTest() {
    std::free(mdec.output);
    mdec.output = nullptr;
    mdec.capacity = 0;
    mdec.length = 0;
    mdec.cursor = 0;
}
void Lumo_MdecSetCoefficientHookForTest(LumoMdecCoefficientHook fn) { s_coefficientHook = fn; }
void Lumo_MdecAllowWideVectorsForTest(bool allow) { s_wideAllowed = allow; }
