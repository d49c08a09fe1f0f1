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
    uint16_t next() {
        const uint32_t w = words[pos / 2];
        const uint16_t h = static_cast<uint16_t>(w >> (16 * (pos % 2)));
        ++pos;
        return h;
    }
    uint16_t peek() const { return static_cast<uint16_t>(words[pos / 2] >> (16 * (pos % 2))); }
};

constexpr uint16_t kEndOfBlock = 0xFE00;

int SignExtend10(uint16_t h) { return static_cast<int>(h & 0x3FF) - ((h & 0x200) ? 0x400 : 0); }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One IDCT pass: out[y][x] from in[u][y], so two passes give the 2-D inverse
// transform in natural orientation. 32 bits are exact: coefficients are
// clamped to 11 bits and scale entries are at most 4096 in size, so a first
// pass sum stays below 2^25 and its results below 4098; a second pass sum
// then stays below 2^27. The eight outputs of a row are summed side by side.
void IdctPass(const int32_t* in, int32_t* out, const int32_t* scale) {
    for (int y = 0; y < 8; ++y) {
        int32_t sum[8] = {};
        for (int u = 0; u < 8; ++u) {
            const int32_t a = in[u * 8 + y];
            const int32_t* row = scale + u * 8;
            for (int x = 0; x < 8; ++x) sum[x] += a * row[x];
        }
        // Floor division by 8192 after the bias (arithmetic shift rounds down).
        for (int x = 0; x < 8; ++x) out[y * 8 + x] = (sum[x] + 4095) >> 13;
    }
}

// 1 decoded, 0 no more data before the block, -1 data ended inside it.
int DecodeBlock(HalfwordReader& src, int32_t* block, const uint8_t* quant, const int32_t* scale) {
    while (!src.at_end() && src.peek() == kEndOfBlock) src.next();
    if (src.at_end()) return 0;
    const uint16_t first = src.next();
    const int q = first >> 10;
    int64_t coef[64] = {};
    const int dc = SignExtend10(first);
    if (q != 0) {
        coef[mdec_scan[0]] = Clamp(static_cast<int64_t>(dc) * quant[0], -1024, 1023);
    } else {
        coef[0] = Clamp(static_cast<int64_t>(dc) * 2, -1024, 1023);
    }
    int k = 0;
    while (k < 63) {
        if (src.at_end()) return -1;
        const uint16_t h = src.next();
        k += (h >> 10) + 1;
        if (k > 63) break;
        const int n = SignExtend10(h);
        if (q != 0) {
            const int64_t v = (static_cast<int64_t>(q) * n * quant[k] + 4) >> 3;
            coef[mdec_scan[k]] = Clamp(v, -1024, 1023);
        } else {
            coef[k] = Clamp(static_cast<int64_t>(n) * 2, -1024, 1023);
        }
    }
    if (s_coefficientHook) s_coefficientHook(coef);
    int32_t in[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<int32_t>(coef[i]);
    int32_t tmp[64];
    int32_t out[64];
    IdctPass(in, tmp, scale);
    IdctPass(tmp, out, scale);
    for (int i = 0; i < 64; ++i) {
        const int32_t low = static_cast<int32_t>(out[i] & 0x1FF);
        block[i] = (low ^ 0x100) - 0x100;
    }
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

uint16_t Channel5(int v, bool is_signed) {
    const int c = v < -128 ? -128 : (v > 127 ? 127 : v);
    const int u = c + 128;
    int five = u > 251 ? 31 : (u + 4) >> 3;
    if (is_signed) five ^= 0x10;
    return static_cast<uint16_t>(five);
}

void WriteMonochrome(uint8_t* dst, const int32_t* y, int depth, bool is_signed) {
    if (depth == 1) {
        for (int i = 0; i < 64; ++i) dst[i] = Clamp8(y[i], is_signed);
        return;
    }
    for (int i = 0; i < 32; ++i) {
        const uint8_t a = Clamp8(y[2 * i], is_signed) >> 4;
        const uint8_t b = Clamp8(y[2 * i + 1], is_signed) >> 4;
        dst[i] = static_cast<uint8_t>(a | (b << 4));
    }
}

// blocks: Cr, Cb, Y1 (top left), Y2 (top right), Y3 (bottom left), Y4.
void WriteColour(uint8_t* dst, const int32_t (*blocks)[64], int depth, bool is_signed, bool mask_bit) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int32_t* luma = blocks[2 + (y / 8) * 2 + (x / 8)];
            const int lum = luma[(y % 8) * 8 + (x % 8)];
            const int c = (y / 2) * 8 + (x / 2);
            const int cr = blocks[0][c];
            const int cb = blocks[1][c];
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

void Decode(const uint32_t* data, size_t words) {
    const int depth = static_cast<int>((mdec.command >> 27) & 3);
    const bool is_signed = (mdec.command >> 26) & 1;
    const bool mask_bit = (mdec.command >> 25) & 1;
    const bool colour = depth >= 2;
    static constexpr size_t kBytes[4] = {32, 64, 768, 512};
    const size_t bytes = kBytes[depth];

    int32_t scale[64];
    for (int i = 0; i < 64; ++i) scale[i] = mdec.env.dct[i] >> 3;

    HalfwordReader src{data, 0, words * 2};
    const uint8_t* iq_y = mdec.env.iq_y;
    const uint8_t* iq_c = mdec.env.iq_c;
    int32_t blocks[6][64];
    for (;;) {
        const int first = DecodeBlock(src, blocks[0], colour ? iq_c : iq_y, scale);
        if (first == 0) return;
        if (first < 0) {
            mdec.error = -1;
            return;
        }
        if (colour) {
            for (int b = 1; b < 6; ++b) {
                if (DecodeBlock(src, blocks[b], b == 1 ? iq_c : iq_y, scale) != 1) {
                    mdec.error = -1;
                    return;
                }
            }
        }
        if (!Reserve(bytes)) return;
        uint8_t* dst = mdec.output + mdec.length;
        if (colour) {
            WriteColour(dst, blocks, depth, is_signed, mask_bit);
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
