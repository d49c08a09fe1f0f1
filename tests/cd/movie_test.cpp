// The movie decoder: run-length blocks in, pixels out, with the console's
// completion callbacks and error state. Arithmetic is checked three ways: hand
// cases at the edges, a second model of the decoder on random streams, and an
// outside decoder on the same frames.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "file_text.h"
#include "libetc/libetc.h"
#include "libpress/libpress.h"
#include "scratch_dir.h"

namespace {

using Halves = std::vector<uint16_t>;
using Words = std::vector<uint32_t>;

constexpr uint32_t kDecode = 0x20000000u;
constexpr uint32_t kDepth4 = 0u << 27, kDepth8 = 1u << 27, kDepth24 = 2u << 27, kDepth15 = 3u << 27;
constexpr uint32_t kSigned = 1u << 26, kBit15 = 1u << 25;
constexpr uint16_t kEob = 0xFE00;

uint16_t First(int q, int dc) { return static_cast<uint16_t>(q << 10 | (dc & 0x3FF)); }
uint16_t Ac(int run, int value) { return static_cast<uint16_t>(run << 10 | (value & 0x3FF)); }

// A decode request: the command word (its count filled in) and the halfwords.
Words Request(uint32_t command, Halves halves) {
    if (halves.size() % 2) halves.push_back(kEob);
    Words w{command | static_cast<uint32_t>(halves.size() / 2)};
    for (size_t i = 0; i < halves.size(); i += 2) w.push_back(halves[i] | uint32_t(halves[i + 1]) << 16);
    return w;
}

Halves Concat(std::initializer_list<Halves> parts) {
    Halves out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Everything decoded and not yet handed out, in 32-byte slices.
std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    uint32_t slice[8];
    while (!(MDEC_status() & 0x80000000u)) {
        MDEC_out(slice, 8);
        if (MDEC_out_sync() != 0) break;
        const auto* b = reinterpret_cast<const uint8_t*>(slice);
        out.insert(out.end(), b, b + 32);
    }
    return out;
}

std::vector<uint8_t> Decode(uint32_t command, const Halves& halves) {
    Words w = Request(kDecode | command, halves);
    MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
    return Drain();
}

int g_completions[2];
void CountIn(int32_t) { ++g_completions[0]; }
void CountOut(int32_t) { ++g_completions[1]; }

std::vector<std::vector<int64_t>> g_blocks;
void Collect(const int64_t* c) { g_blocks.emplace_back(c, c + 64); }

class MovieDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(std::begin(mdec_iq), std::end(mdec_iq), iq_);
        std::copy(std::begin(mdec_coef), std::end(mdec_coef), coef_);
        Lumo_LibetcResetForTest();
        Lumo_MdecSetReallocForTest(nullptr);
        Lumo_MdecSetCoefficientHookForTest(nullptr);
        Lumo_MdecAllowWideVectorsForTest(true);
        Lumo_MdecReleaseForTest();
        MDEC_reset(0);
        g_completions[0] = g_completions[1] = 0;
        g_blocks.clear();
    }
    void TearDown() override {
        std::copy(std::begin(iq_), std::end(iq_), mdec_iq);
        std::copy(std::begin(coef_), std::end(coef_), mdec_coef);
        Lumo_MdecSetReallocForTest(nullptr);
        Lumo_MdecSetCoefficientHookForTest(nullptr);
        Lumo_MdecAllowWideVectorsForTest(true);
        Lumo_LibetcResetForTest();
        MDEC_reset(0);
    }
    void Count() {
        DecDCTinCallback(CountIn);
        DecDCToutCallback(CountOut);
    }

private:
    uint32_t iq_[33];
    uint32_t coef_[33];
};

// ---------------------------------------------------------------- tables

TEST_F(MovieDecoder, DefaultTablesMatchTheDocumentedValues) {
    DECDCTENV env;
    std::memset(&env, 0xAA, sizeof env);
    ASSERT_EQ(DecDCTGetEnv(&env), &env);
    const uint8_t head[8] = {2, 16, 16, 19, 16, 19, 22, 22};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(env.iq_y[i], head[i]) << i;
        EXPECT_EQ(env.iq_c[i], head[i]) << i;
    }
    // The last zigzag entry is the matrix's bottom-right weight.
    EXPECT_EQ(env.iq_y[63], 83);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(env.dct[x], 23170) << x;
    EXPECT_EQ(env.dct[8], 32138);
    EXPECT_EQ(env.dct[9], 27245);
    EXPECT_EQ(env.dct[10], 18204);
    // Rounding is floor, also for negative entries: row 1 is odd-symmetric
    // around its middle, one less in magnitude on the negative side.
    EXPECT_EQ(env.dct[15], -32139);
    EXPECT_EQ(mdec_iq[0], 0x40000001u);
    EXPECT_EQ(mdec_coef[0], 0x60000000u);

    const uint8_t scan_head[16] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(mdec_scan[k], scan_head[k]) << k;
    EXPECT_EQ(mdec_scan[62], 62);
    EXPECT_EQ(mdec_scan[63], 63);
    std::vector<int> sorted(mdec_scan.begin(), mdec_scan.end());
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(sorted[i], i);
}

// ---------------------------------------------------------------- coefficients

struct CoefficientCase {
    const char* name;
    Halves block;
    std::map<int, int64_t> expected;  // natural index -> value; all others 0
};

TEST_F(MovieDecoder, CoefficientEdgesTable) {
    const std::vector<CoefficientCase> cases = {
        // q = 0: n x 2 in natural order, no zigzag, no quantisation.
        {"q0 natural order", {First(0, 5), Ac(1, 7), kEob}, {{0, 10}, {2, 14}}},
        {"q0 negative", {First(0, -3), Ac(7, -100), kEob}, {{0, -6}, {8, -200}}},
        // DC 0x3FF is -1; with q = 1 and quant[0] = 2 it gives -2.
        {"dc minus one", {First(1, 0x3FF), kEob}, {{0, -2}}},
        // AC n = -1, q = 1, quant 16: floor(-12 / 8) = -2 at zigzag 1 = natural 1.
        {"ac floor", {First(1, 0), Ac(0, -1), kEob}, {{1, -2}}},
        // zigzag 2 is natural 8 (first column, second row), quant 16.
        {"ac zigzag", {First(2, 0), Ac(1, 3), kEob}, {{8, 12}}},
        // Positive rounding: q 3, n 5, quant 19 -> floor((285 + 4) / 8) = 36.
        {"ac round", {First(3, 0), Ac(2, 5), kEob}, {{16, 36}}},
        // Exactly half way rounds up: q 2, n 1, quant 22 -> floor(48 / 8) = 6
        // at zigzag 6 = natural 3.
        {"ac half", {First(2, 0), Ac(5, 1), kEob}, {{3, 6}}},
        // Stored values clamp to -1024..1023.
        {"clamp high", {First(63, 511), Ac(0, 511), kEob}, {{0, 1022}, {1, 1023}}},
        {"clamp low", {First(0, -512), Ac(62, -512), kEob}, {{0, -1024}, {63, -1024}}},
        // Coefficient 63 reached: the block ends without an end code.
        {"ends at 63", {First(0, 1), Ac(62, 4)}, {{0, 2}, {63, 8}}},
        // A run passing 63 ends the block and is not stored anywhere.
        {"run past 63", {First(0, 1), Ac(10, 4), Ac(60, 9)}, {{0, 2}, {11, 8}}},
        // Padding in front of a block is skipped.
        {"padding", {kEob, kEob, kEob, First(0, 2), kEob}, {{0, 4}}},
    };
    Lumo_MdecSetCoefficientHookForTest(Collect);
    for (const auto& c : cases) {
        g_blocks.clear();
        Decode(kDepth8, c.block);
        ASSERT_EQ(MDEC_in_sync(), 0) << c.name;
        ASSERT_EQ(g_blocks.size(), 1u) << c.name;
        for (int i = 0; i < 64; ++i) {
            const auto it = c.expected.find(i);
            EXPECT_EQ(g_blocks[0][i], it == c.expected.end() ? 0 : it->second) << c.name << " index " << i;
        }
    }
}

TEST_F(MovieDecoder, ColourBlocksUseTheirOwnQuantTables) {
    // q = 8 and n = 1 make each coefficient equal to the quant entry in use.
    uint32_t iq[33] = {0x40000001u};
    for (int i = 0; i < 64; ++i) iq[1 + i / 4] |= uint32_t(i == 1 ? 50 : 1) << (8 * (i % 4));
    for (int i = 64; i < 128; ++i) iq[1 + i / 4] |= uint32_t(i == 65 ? 90 : 1) << (8 * (i % 4));
    MDEC_in(iq, 32);
    ASSERT_EQ(MDEC_in_sync(), 0);
    Lumo_MdecSetCoefficientHookForTest(Collect);
    const Halves block = {First(8, 0), Ac(0, 1), kEob};
    Decode(kDepth24, Concat({block, block, block, block, block, block}));
    ASSERT_EQ(g_blocks.size(), 6u);
    const int64_t want[6] = {90, 90, 50, 50, 50, 50};  // Cr, Cb chroma; Y1-Y4 luma
    for (int b = 0; b < 6; ++b) EXPECT_EQ(g_blocks[b][1], want[b]) << b;

    // Luma only: the chroma table stays.
    uint32_t luma[17] = {0x40000000u};
    for (int i = 0; i < 64; ++i) luma[1 + i / 4] |= uint32_t(i == 1 ? 7 : 1) << (8 * (i % 4));
    MDEC_in(luma, 16);
    g_blocks.clear();
    Decode(kDepth24, Concat({block, block, block, block, block, block}));
    ASSERT_EQ(g_blocks.size(), 6u);
    EXPECT_EQ(g_blocks[0][1], 90);
    EXPECT_EQ(g_blocks[2][1], 7);
}

// ---------------------------------------------------------------- pixels

// A colour macroblock whose luma is 128 everywhere (clamped to 127) and
// chroma 0: every channel at its top.
Halves WhiteMacroblock() {
    const Halves grey = {First(0, 0), kEob};
    const Halves bright = {First(0, 511), kEob};
    return Concat({grey, grey, bright, bright, bright, bright});
}

struct PixelCase {
    uint32_t flags;
    std::vector<uint8_t> first_bytes;
    size_t size;
};

TEST_F(MovieDecoder, WhitePixelInEveryFormat) {
    const std::vector<PixelCase> cases = {
        {kDepth15, {0xFF, 0x7F}, 512},
        {kDepth15 | kBit15, {0xFF, 0xFF}, 512},
        // Signed: channel 31 XOR 0x10 = 15 -> 0x3DEF.
        {kDepth15 | kSigned, {0xEF, 0x3D}, 512},
        {kDepth24, {0xFF, 0xFF, 0xFF}, 768},
        {kDepth24 | kBit15, {0xFF, 0xFF, 0xFF}, 768},
        {kDepth24 | kSigned, {0x7F, 0x7F, 0x7F}, 768},
    };
    for (const auto& c : cases) {
        const auto out = Decode(c.flags, WhiteMacroblock());
        ASSERT_EQ(out.size(), c.size) << std::hex << c.flags;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], c.first_bytes[i % c.first_bytes.size()]) << std::hex << c.flags << " byte " << std::dec << i;
        }
    }
}

struct MonoCase {
    const char* name;
    Halves block;
    uint32_t flags;
    std::vector<uint8_t> row;  // every row of the block is the same
};

TEST_F(MovieDecoder, MonochromeRowsTable) {
    // Coefficient 400 at natural index 1 (horizontal cosine): samples
    // 69, 59, 39, 14, -14, -39, -59, -69 along each row.
    const Halves wave = {First(0, 0), Ac(0, 200), kEob};
    // DC 1022 plus 1023 at index 1: 305, 278 wrap to -207, -234 (9 bits),
    // which clamp low instead of high.
    const Halves wrap = {First(63, 511), Ac(0, 511), kEob};
    const std::vector<MonoCase> cases = {
        {"8-bit", wave, kDepth8, {197, 187, 167, 142, 114, 89, 69, 59}},
        {"8-bit signed", wave, kDepth8 | kSigned, {0x45, 0x3B, 0x27, 0x0E, 0xF2, 0xD9, 0xC5, 0xBB}},
        {"4-bit", wave, kDepth4, {0xBC, 0x8A, 0x57, 0x34}},
        {"4-bit signed", wave, kDepth4 | kSigned, {0x34, 0x02, 0xDF, 0xBC}},
        {"9-bit wrap", wrap, kDepth8, {0, 0, 255, 255, 220, 155, 105, 78}},
    };
    for (const auto& c : cases) {
        const auto out = Decode(c.flags, c.block);
        ASSERT_EQ(out.size(), c.row.size() * 8) << c.name;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], c.row[i % c.row.size()]) << c.name << " byte " << i;
    }
}

TEST_F(MovieDecoder, ColourPixelPlacement) {
    // Each luma block at its own flat level, rising Y1 (top left), Y2 (top
    // right), Y3 (bottom left), Y4 (bottom right); chroma 0 keeps R = G = B.
    const Halves grey = {First(0, 0), kEob};
    auto luma = [](int dc) { return Halves{First(0, dc), kEob}; };
    // DC 2n gives n x 2896^2 / 8192^2 ~ n / 8 after both passes.
    const auto out = Decode(kDepth24, Concat({grey, grey, luma(80), luma(160), luma(240), luma(320)}));
    ASSERT_EQ(out.size(), 768u);
    auto at = [&](int x, int y) { return out[(y * 16 + x) * 3]; };
    EXPECT_LT(at(0, 0), at(15, 0));
    EXPECT_LT(at(15, 0), at(0, 15));
    EXPECT_LT(at(0, 15), at(15, 15));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* p = &out[(y * 16 + x) * 3];
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            EXPECT_EQ(p[0], at(x < 8 ? 0 : 15, y < 8 ? 0 : 15));
        }
}

TEST_F(MovieDecoder, ChromaFormulaTable) {
    // Luma 0; Cr or Cb a flat level c (DC 2n -> c as below) gives each
    // channel Y + floor((k x c + 128) / 256).
    struct Case {
        int cr_dc, cb_dc;
        int r, g, b;  // signed channel values
    };
    // DC n=40: coefficient 80, pass 1 floor((80 x 2896 + 4095) / 8192) = 28,
    // pass 2 floor((28 x 2896 + 4095) / 8192) = 10. n=-40: -28, then -10.
    const std::vector<Case> cases = {
        {40, 0, 14, -7, 0},  // floor, not truncation: -6.6 -> -7
        {0, 40, 0, -3, 18},
        {-40, -40, -14, 11, -18},
    };
    const Halves zero = {First(0, 0), kEob};
    for (const auto& c : cases) {
        const auto out = Decode(kDepth24 | kSigned, Concat({{First(0, c.cr_dc), kEob}, {First(0, c.cb_dc), kEob}, zero, zero, zero, zero}));
        ASSERT_EQ(out.size(), 768u);
        EXPECT_EQ(int8_t(out[0]), c.r) << c.cr_dc << "," << c.cb_dc;
        EXPECT_EQ(int8_t(out[1]), c.g) << c.cr_dc << "," << c.cb_dc;
        EXPECT_EQ(int8_t(out[2]), c.b) << c.cr_dc << "," << c.cb_dc;
    }
}

// ---------------------------------------------------------------- requests

Halves MonoBlock(int dc) { return {First(1, dc), Ac(0, 3), kEob}; }
Halves ColourMacroblock(int dc) {
    return Concat({MonoBlock(dc), MonoBlock(dc), MonoBlock(dc), MonoBlock(dc), MonoBlock(dc), MonoBlock(dc)});
}

struct StreamCase {
    const char* name;
    uint32_t flags;
    Halves stream;
    int error;
    size_t bytes;  // decoded, when no error
};

TEST_F(MovieDecoder, StreamEndsTable) {
    const Halves mb = ColourMacroblock(5);
    const Halves half_mb(mb.begin(), mb.begin() + 9);  // Cr, Cb, Y1 and no more
    const std::vector<StreamCase> cases = {
        {"two macroblocks", kDepth24, Concat({mb, mb}), 0, 1536},
        {"padding between and after", kDepth15, Concat({mb, {kEob, kEob}, mb, {kEob, kEob, kEob}}), 0, 1024},
        {"empty stream", kDepth24, {}, 0, 0},
        {"padding only", kDepth24, {kEob, kEob}, 0, 0},
        {"ends inside a colour macroblock", kDepth24, Concat({mb, half_mb}), -1, 0},
        {"ends inside a block", kDepth8, Concat({MonoBlock(1), {First(1, 2), Ac(0, 1), Ac(0, 2)}}), -1, 0},
        {"mono blocks", kDepth4, Concat({MonoBlock(1), MonoBlock(2), MonoBlock(3)}), 0, 96},
    };
    Count();
    for (const auto& c : cases) {
        g_completions[0] = 0;
        Words w = Request(kDecode | c.flags, c.stream);
        MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
        EXPECT_EQ(MDEC_in_sync(), c.error) << c.name;
        EXPECT_EQ(DecDCTinSync(0), c.error) << c.name;
        EXPECT_EQ(g_completions[0], c.error == 0 ? 1 : 0) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(Drain().size(), c.bytes) << c.name;
        }
    }
}

TEST_F(MovieDecoder, RequestErrorsTable) {
    struct Case {
        const char* name;
        Words words;
        int32_t size;
    };
    Words iq(33, 0x01010101u);
    iq[0] = 0x40000001u;
    Words iq_luma(17, 0x01010101u);
    iq_luma[0] = 0x40000000u;
    Words scale(33, 0);
    scale[0] = 0x60000000u;
    Words decode = Request(kDecode | kDepth8, MonoBlock(1));
    const std::vector<Case> cases = {
        {"null buffer", {}, 4},
        {"negative size", decode, -1},
        {"word count beyond the size", decode, static_cast<int32_t>(decode.size() - 2)},
        {"both quant tables short", iq, 31},
        {"luma quant table short", iq_luma, 15},
        {"scale table short", scale, 31},
    };
    Count();
    Lumo_MdecSetCoefficientHookForTest(Collect);
    for (const auto& c : cases) {
        g_completions[0] = 0;
        MDEC_in(c.words.empty() ? nullptr : c.words.data(), c.size);
        EXPECT_EQ(MDEC_in_sync(), -1) << c.name;
        EXPECT_EQ(g_completions[0], 0) << c.name;
    }
    // Nothing was loaded or decoded: a later request decodes with the
    // default tables (zigzag 1 weight 16, q 1, n 3 -> 6) and clears the error.
    g_blocks.clear();
    Decode(kDepth8, MonoBlock(1));
    EXPECT_EQ(MDEC_in_sync(), 0);
    ASSERT_EQ(g_blocks.size(), 1u);
    EXPECT_EQ(g_blocks[0][1], 6);
    EXPECT_EQ(g_completions[0], 1);

    // Unknown commands complete and change nothing.
    for (uint32_t command : {0x00000000u, 0x80000000u, 0xE0000000u}) {
        g_completions[0] = 0;
        const uint32_t word = command;
        MDEC_in(&word, 0);
        EXPECT_EQ(MDEC_in_sync(), 0);
        EXPECT_EQ(g_completions[0], 1);
    }
}

TEST_F(MovieDecoder, OutHandsOutSlicesAndRefusesOverreach) {
    Count();
    Words w = Request(kDecode | kDepth8, Concat({MonoBlock(1), MonoBlock(2)}));
    MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));  // 128 bytes
    uint32_t buf[40];
    std::fill(std::begin(buf), std::end(buf), 0xDEADBEEFu);
    DecDCTout(buf, 0);  // nothing at all
    EXPECT_EQ(DecDCToutSync(0), 0);
    EXPECT_EQ(g_completions[1], 0);
    DecDCTout(buf, 16);
    EXPECT_EQ(DecDCToutSync(0), 0);
    EXPECT_EQ(g_completions[1], 1);
    EXPECT_NE(buf[0], 0xDEADBEEFu);
    // 16 words remain: 17 fails and copies nothing.
    std::fill(std::begin(buf), std::end(buf), 0xDEADBEEFu);
    DecDCTout(buf, 17);
    EXPECT_EQ(DecDCToutSync(0), -1);
    EXPECT_EQ(g_completions[1], 1);
    for (uint32_t v : buf) ASSERT_EQ(v, 0xDEADBEEFu);
    // Absurd sizes and null buffers fail the same way.
    DecDCTout(buf, INT32_MAX);
    DecDCTout(buf, -5);
    DecDCTout(nullptr, 4);
    EXPECT_EQ(DecDCToutSync(0), -1);
    EXPECT_EQ(g_completions[1], 1);
    for (uint32_t v : buf) ASSERT_EQ(v, 0xDEADBEEFu);
}

TEST_F(MovieDecoder, StatusWordTable) {
    struct Case {
        uint32_t flags;
        uint32_t field;  // bits 23-26
    };
    const std::vector<Case> cases = {
        {kDepth4, 0x0}, {kDepth8 | kSigned, 0x6}, {kDepth24 | kBit15, 0x9}, {kDepth15 | kSigned | kBit15, 0xF},
    };
    for (const auto& c : cases) {
        Words w = Request(kDecode | c.flags, c.flags >= kDepth24 ? ColourMacroblock(1) : MonoBlock(1));
        MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
        const uint32_t busy = MDEC_status();
        EXPECT_EQ(busy & 0xFFFFu, 0xFFFFu);
        EXPECT_EQ((busy >> 16) & 7u, 4u);
        EXPECT_EQ((busy >> 23) & 0xFu, c.field) << std::hex << c.flags;
        EXPECT_EQ(busy >> 27, 0x5u) << std::hex << busy;  // bits 29 and 27: busy, output ready
        Drain();
        const uint32_t done = MDEC_status();
        EXPECT_EQ(done >> 27, 0x10u) << std::hex << done;  // bit 31 alone
        EXPECT_EQ((done >> 23) & 0xFu, c.field);
    }
}

size_t g_allocations;
size_t g_fail_from_allocation;
void* CountingRealloc(void* old, size_t bytes) {
    if (++g_allocations >= g_fail_from_allocation) return nullptr;
    return std::realloc(old, bytes);
}

TEST_F(MovieDecoder, BufferGrowsAndNeverShrinks) {
    g_allocations = 0;
    g_fail_from_allocation = SIZE_MAX;
    Lumo_MdecSetReallocForTest(CountingRealloc);
    ASSERT_EQ(Lumo_MdecCapacityForTest(), 0u);
    Halves stream;
    for (int i = 0; i < 6; ++i) stream = Concat({stream, ColourMacroblock(i)});
    Decode(kDepth24, stream);  // 4608 bytes
    ASSERT_EQ(MDEC_in_sync(), 0);
    const size_t after = Lumo_MdecCapacityForTest();
    EXPECT_EQ(after, 8192u);  // 4096 for the first macroblock, twice that for the sixth
    EXPECT_EQ(g_allocations, 2u);
    Decode(kDepth8, MonoBlock(1));
    EXPECT_EQ(Lumo_MdecCapacityForTest(), after);
    // One request larger than twice the buffer grows it to exactly the need.
    Halves big;
    const size_t mbs = after / 768 * 3;
    for (size_t i = 0; i < mbs; ++i) big = Concat({big, ColourMacroblock(1)});
    const size_t before = Lumo_MdecCapacityForTest();
    EXPECT_EQ(Decode(kDepth24, big).size(), mbs * 768);
    EXPECT_GE(Lumo_MdecCapacityForTest(), std::max(before * 2, mbs * 768));
}

TEST_F(MovieDecoder, FailedGrowthSetsTheError) {
    Halves stream;
    const size_t mbs = Lumo_MdecCapacityForTest() / 768 + 2;
    for (size_t i = 0; i < mbs; ++i) stream = Concat({stream, ColourMacroblock(1)});
    g_allocations = 0;
    g_fail_from_allocation = 1;
    Lumo_MdecSetReallocForTest(CountingRealloc);
    Count();
    Words w = Request(kDecode | kDepth24, stream);
    MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
    EXPECT_EQ(DecDCTinSync(0), -1);
    EXPECT_EQ(g_completions[0], 0);
    uint32_t slice[8];
    DecDCTout(slice, 8);
    EXPECT_EQ(g_completions[1], 0);
    // With memory back, the same request succeeds.
    Lumo_MdecSetReallocForTest(nullptr);
    EXPECT_EQ(Decode(kDepth24, stream).size(), mbs * 768);
    EXPECT_EQ(MDEC_in_sync(), 0);
}

// ---------------------------------------------------------------- library calls

TEST_F(MovieDecoder, DecDCTinSetsTheFormatBitsTable) {
    struct Case {
        uint32_t before;
        int mode;
        uint32_t after;  // bits 25-28 of the first word
    };
    const std::vector<Case> cases = {
        {kDepth24, 0, kDepth15}, {kDepth15, 1, kDepth24}, {kDepth24 | kBit15, 1, kDepth24},
        {kDepth24, 2, kDepth15 | kBit15}, {kDepth15, 3, kDepth24 | kBit15}, {kDepth24 | kSigned, 3, kDepth24 | kSigned | kBit15},
        // Monochrome streams only toggle bit 27: 8-bit for mode 0, 4-bit for mode 1.
        {kDepth4, 0, kDepth8}, {kDepth8, 1, kDepth4},
    };
    for (const auto& c : cases) {
        const bool colour = c.before >= kDepth24;
        Words w = Request(kDecode | c.before, colour ? ColourMacroblock(1) : MonoBlock(1));
        DecDCTin(w.data(), c.mode);
        EXPECT_EQ(w[0] & 0x1E000000u, c.after) << std::hex << c.before << " mode " << c.mode;
        EXPECT_EQ(w[0] & 0xE000FFFFu, kDecode | (w.size() - 1));
        EXPECT_EQ((MDEC_status() >> 23) & 0xFu, c.after >> 25);
        EXPECT_EQ(DecDCTinSync(0), 0);
        const size_t per[4] = {32, 64, 768, 512};
        EXPECT_EQ(Drain().size(), per[(c.after >> 27) & 3]);
    }
}

TEST_F(MovieDecoder, PutEnvLoadsQuantTablesAndTheDefaultScale) {
    Lumo_MdecSetCoefficientHookForTest(Collect);
    // A scale table of zeros makes every sample 0: proof the scale loads.
    uint32_t zero_scale[33] = {0x60000000u};
    MDEC_in(zero_scale, 32);
    DECDCTENV env;
    DecDCTGetEnv(&env);
    env.iq_y[1] = 40;
    env.iq_c[1] = 60;
    for (auto& d : env.dct) d = 0;  // ignored: the library's own scale table is fed
    Count();
    EXPECT_EQ(DecDCTPutEnv(&env), &env);
    EXPECT_EQ(g_completions[0], 2);
    const Halves block = {First(8, 0), Ac(0, 1), kEob};
    const auto out = Decode(kDepth24 | kSigned, Concat({block, block, block, block, block, block}));
    ASSERT_EQ(g_blocks.size(), 6u);
    EXPECT_EQ(g_blocks[0][1], 60);
    EXPECT_EQ(g_blocks[2][1], 40);
    ASSERT_EQ(out.size(), 768u);
    EXPECT_NE(std::count(out.begin(), out.end(), 0), 768);
    // The library's tables now hold the put ones; a mode-0 reset restores the
    // decoder's defaults but not the library's table.
    DECDCTENV again;
    DecDCTGetEnv(&again);
    EXPECT_EQ(again.iq_y[1], 40);
    EXPECT_EQ(again.iq_c[1], 60);
    DecDCTReset(1);
    g_blocks.clear();
    Decode(kDepth8, block);
    EXPECT_EQ(g_blocks.at(0)[1], 40);
    MDEC_reset(0);
    g_blocks.clear();
    Decode(kDepth8, block);
    EXPECT_EQ(g_blocks.at(0)[1], 16);
}

TEST_F(MovieDecoder, ResetModes) {
    Words w = Request(kDecode | kDepth8, MonoBlock(1));
    MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
    ASSERT_EQ(MDEC_status() >> 31, 0u);
    MDEC_reset(2);  // refused: only the error changes
    EXPECT_EQ(MDEC_in_sync(), -1);
    EXPECT_EQ(MDEC_status() >> 31, 0u);
    MDEC_reset(1);
    EXPECT_EQ(MDEC_in_sync(), 0);
    EXPECT_EQ(MDEC_status(), 0x8004FFFFu);  // command 0, everything handed out
}

TEST_F(MovieDecoder, CallbacksBufSizeAndVlc) {
    EXPECT_EQ(DecDCTinCallback(CountIn), nullptr);
    EXPECT_EQ(DecDCTinCallback(CountIn), CountIn);
    EXPECT_EQ(DecDCToutCallback(CountOut), nullptr);
    EXPECT_EQ(DecDCToutCallback(CountOut), CountOut);
    // The DMA channels are 0 (in) and 1 (out).
    Lumo_DmaComplete(0);
    Lumo_DmaComplete(1);
    EXPECT_EQ(g_completions[0], 1);
    EXPECT_EQ(g_completions[1], 1);
    const uint32_t bs[2] = {0x3800'0123u, 0};
    EXPECT_EQ(DecDCTBufSize(bs), 0x123);
    uint32_t out[4] = {};
    EXPECT_EQ(DecDCTvlc(const_cast<uint32_t*>(bs), out), -1);
    EXPECT_EQ(out[0], 0u);
}

TEST_F(MovieDecoder, GarbageStreamsStayInBounds) {
    // Random halfwords of every length and format: the sanitizers watch the
    // reads and writes; each request either decodes or reports -1.
    std::mt19937 rng(1234);
    for (int i = 0; i < 300; ++i) {
        Halves h(rng() % 200);
        for (auto& v : h) v = static_cast<uint16_t>(rng() % 4 == 0 ? 0xFE00 : rng());
        const uint32_t flags = (rng() % 4) << 27 | (rng() % 2) * kSigned | (rng() % 2) * kBit15;
        Words w = Request(kDecode | flags, h);
        MDEC_in(w.data(), static_cast<int32_t>(w.size() - 1));
        const int err = MDEC_in_sync();
        ASSERT_TRUE(err == 0 || err == -1);
        const size_t per[4] = {32, 64, 768, 512};
        if (err == 0) {
            ASSERT_EQ(Drain().size() % per[flags >> 27], 0u);
        }
    }
}

// ---------------------------------------------------------------- transform

// The inverse transform as stated, with nothing skipped: both passes over all
// 64 products in 64 bits, then the low 9 bits sign-extended.
std::vector<int> FullTransform(const std::vector<int>& coef, const int16_t* dct) {
    auto pass = [&](const std::vector<int64_t>& in) {
        std::vector<int64_t> out(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                int64_t sum = 0;
                for (int u = 0; u < 8; ++u) sum += in[u * 8 + y] * (dct[u * 8 + x] >> 3);
                const int64_t biased = sum + 4095;
                out[y * 8 + x] = biased >= 0 ? biased / 8192 : -((-biased + 8191) / 8192);
            }
        return out;
    };
    const auto out = pass(pass(std::vector<int64_t>(coef.begin(), coef.end())));
    std::vector<int> samples(64);
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<int>(((out[i] & 0x1FF) ^ 0x100) - 0x100);
    return samples;
}

// A q = 0 block holding exactly the given natural-order coefficients (even
// values, n x 2).
Halves NaturalBlock(const std::vector<int>& coef) {
    Halves h = {First(0, coef[0] / 2)};
    int last = 0;
    for (int i = 1; i < 64; ++i) {
        if (coef[i] == 0) continue;
        h.push_back(Ac(i - last - 1, coef[i] / 2));
        last = i;
    }
    if (last < 63) h.push_back(kEob);
    return h;
}

TEST_F(MovieDecoder, ZeroRowsSkippedLikeTheFullProductTable) {
    // Which coefficients are non-zero: whole zero rows and columns of every
    // kind, alone and in pairs, at either end, and the full block.
    struct Case {
        const char* name;
        bool (*held)(int row, int column);
    };
    const std::vector<Case> cases = {
        {"none", [](int, int) { return false; }},
        {"dc only", [](int r, int c) { return r == 0 && c == 0; }},
        {"top row", [](int r, int) { return r == 0; }},
        {"bottom row", [](int r, int) { return r == 7; }},
        {"rows 1 and 6, each without its neighbour", [](int r, int) { return r == 1 || r == 6; }},
        {"even rows", [](int r, int) { return r % 2 == 0; }},
        {"last column", [](int, int c) { return c == 7; }},
        {"columns 2 and 5", [](int, int c) { return c == 2 || c == 5; }},
        {"top left 2x2", [](int r, int c) { return r < 2 && c < 2; }},
        {"bottom right corner", [](int r, int c) { return r == 7 && c == 7; }},
        {"everything", [](int, int) { return true; }},
    };
    std::mt19937 rng(77);
    // The default scale table, and one of any values (extremes included).
    uint32_t random_scale[33] = {0x60000000u};
    for (int i = 1; i < 33; ++i) random_scale[i] = rng();
    random_scale[1] = 0x80008000u;  // S[0][0] = S[0][1] = -32768
    for (const bool wide : {true, false}) {
        Lumo_MdecAllowWideVectorsForTest(wide);
        for (const bool default_scale : {true, false}) {
            MDEC_reset(0);
            if (!default_scale) MDEC_in(random_scale, 32);
            ASSERT_EQ(MDEC_in_sync(), 0);
            DECDCTENV env;
            DecDCTGetEnv(&env);
            int16_t dct[64];
            for (int i = 0; i < 64; ++i) {
                dct[i] = default_scale ? env.dct[i]
                                       : static_cast<int16_t>(random_scale[1 + i / 2] >> (16 * (i % 2)));
            }
            for (const auto& c : cases) {
                for (int trial = 0; trial < 4; ++trial) {
                    std::vector<int> coef(64, 0);
                    for (int i = 0; i < 64; ++i) {
                        // Moderate values keep most samples inside the clamp;
                        // the last trial uses the extremes.
                        const int n = trial == 3 ? (rng() % 2 ? 511 : -512) : static_cast<int>(rng() % 151) - 75;
                        if (c.held(i / 8, i % 8)) coef[i] = n == 0 ? 2 : 2 * n;
                    }
                    const auto out = Decode(kDepth8 | kSigned, NaturalBlock(coef));
                    ASSERT_EQ(out.size(), 64u) << c.name;
                    const auto want = FullTransform(coef, dct);
                    for (int i = 0; i < 64; ++i) {
                        ASSERT_EQ(static_cast<int8_t>(out[i]), std::clamp(want[i], -128, 127))
                            << c.name << (wide ? " wide" : " narrow") << (default_scale ? " default" : " random")
                            << " scale, trial " << trial << " sample " << i;
                    }
                }
            }
        }
    }
}

Halves RandomStream(std::mt19937& rng, int blocks);

TEST_F(MovieDecoder, WideAndNarrowVectorsHandOutTheSameBytes) {
    // Every output format and flag, with default and random tables: the
    // processor's 256-bit code and the 128-bit code agree byte for byte.
    std::mt19937 rng(4242);
    int compared = 0;
    for (int i = 0; i < 120; ++i) {
        if (i % 20 == 0) {
            MDEC_reset(0);
            if (i % 40 == 20) {
                Words scale(33);
                scale[0] = 0x60000000u;
                for (size_t j = 1; j < scale.size(); ++j) scale[j] = rng();
                MDEC_in(scale.data(), 32);
                Words iq(33);
                iq[0] = 0x40000001u;
                for (size_t j = 1; j < iq.size(); ++j) iq[j] = rng() | 0x01010101u;
                MDEC_in(iq.data(), 32);
            }
        }
        const uint32_t flags = static_cast<uint32_t>(i % 4) << 27 | (rng() % 2) * kSigned | (rng() % 2) * kBit15;
        const bool colour = (flags >> 27) >= 2;
        const Halves stream = RandomStream(rng, static_cast<int>(rng() % 8 + 1) * (colour ? 6 : 1));
        std::vector<uint8_t> out[2];
        int error[2];
        for (int wide = 0; wide < 2; ++wide) {
            Lumo_MdecAllowWideVectorsForTest(wide == 1);
            out[wide] = Decode(flags, stream);
            error[wide] = MDEC_in_sync();
        }
        ASSERT_EQ(error[0], error[1]) << "stream " << i;
        ASSERT_EQ(out[0], out[1]) << "stream " << i << " flags " << std::hex << flags;
        if (error[0] == 0 && !out[0].empty()) ++compared;
    }
    EXPECT_GT(compared, 60);
}

// ---------------------------------------------------------------- second model

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("VN_SOURCE_DIR");
    return std::string(root ? root : "") + "/" + relative;
}


void WriteFile(const std::string& path, const void* data, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// A random run-length stream: mostly well-formed blocks with every kind of
// q, DC, run and level, some padding, some blocks without an end code, and
// now and then a stream cut short.
Halves RandomStream(std::mt19937& rng, int blocks) {
    Halves h;
    for (int b = 0; b < blocks; ++b) {
        if (rng() % 6 == 0) h.insert(h.end(), rng() % 3 + 1, kEob);
        const int q = rng() % 5 == 0 ? 0 : static_cast<int>(rng() % 64);
        h.push_back(First(q, static_cast<int>(rng() % 1024)));
        int k = 0;
        const int n = static_cast<int>(rng() % 12);
        bool ended = false;
        for (int i = 0; i < n; ++i) {
            const int run = rng() % 8 == 0 ? static_cast<int>(rng() % 64) : static_cast<int>(rng() % 6);
            const int level = rng() % 3 == 0 ? static_cast<int>(rng() % 1024) : static_cast<int>(rng() % 21) - 10;
            h.push_back(Ac(run, level));
            k += run + 1;
            if (k >= 63) {
                ended = true;
                break;
            }
        }
        if (!ended) h.push_back(kEob);
    }
    if (rng() % 8 == 0 && !h.empty()) h.resize(rng() % h.size());
    return h;
}

TEST_F(MovieDecoder, MatchesTheSecondModelOnRandomStreams) {
    testenv::ScratchDir dir("movie-model");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(20240611);
    std::vector<Words> requests;
    std::vector<int32_t> sizes;
    for (int i = 0; i < 160; ++i) {
        const int kind = static_cast<int>(rng() % 10);
        Words w;
        int32_t size;
        if (kind == 0) {  // quant tables, sometimes luma only, sometimes short
            const bool both = rng() % 2;
            w.assign(both ? 33 : 17, 0);
            w[0] = 0x40000000u | (both ? 1u : 0u);
            for (size_t j = 1; j < w.size(); ++j) w[j] = rng() | 0x01010101u;
            size = static_cast<int32_t>(w.size() - 1) - (rng() % 6 == 0 ? 1 : 0);
        } else if (kind == 1) {  // scale table of any values
            w.assign(33, 0);
            w[0] = 0x60000000u;
            for (size_t j = 1; j < w.size(); ++j) w[j] = rng();
            size = rng() % 8 == 0 ? 31 : 32;
        } else if (kind == 2 && rng() % 2) {  // back to the defaults
            w = {0x40000001u};
            w.insert(w.end(), mdec_iq + 1, mdec_iq + 33);
            size = 32;
            requests.push_back(w);
            sizes.push_back(size);
            w.assign(mdec_coef, mdec_coef + 33);
        } else {
            const uint32_t flags = (rng() % 4) << 27 | (rng() % 2) * kSigned | (rng() % 2) * kBit15;
            const bool colour = (flags >> 27) >= 2;
            w = Request(kDecode | flags, RandomStream(rng, static_cast<int>(rng() % 8 + 1) * (colour ? 6 : 1)));
            size = static_cast<int32_t>(w.size() - 1) - (rng() % 12 == 0 ? 1 : 0);
        }
        if (kind == 2 && w[0] == 0x60000000u) size = 32;
        requests.push_back(w);
        sizes.push_back(size);
    }
    std::vector<uint8_t> blob;
    auto put32 = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b) blob.push_back(static_cast<uint8_t>(v >> (8 * b)));
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        // The model reads exactly size + 1 words; pad the request to that.
        Words w = requests[i];
        w.resize(static_cast<size_t>(sizes[i]) + 1, 0);
        put32(static_cast<uint32_t>(sizes[i]));
        for (uint32_t v : w) put32(v);
    }
    WriteFile(dir / "in.bin", blob.data(), blob.size());
    const auto run = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(SourcePath("tests/cd/movie_model.py")) + " " +
                                  testcmd::Quote(SourcePath("tools/data/mdec_intra_quant.txt")) + " " +
                                  testcmd::Quote(dir / "in.bin") + " " + testcmd::Quote(dir / "out.bin"));
    ASSERT_TRUE(testcmd::Succeeded(run));
    const auto expected = testenv::ReadBytes(dir / "out.bin");

    size_t at = 0;
    int decodes = 0, failures = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        ASSERT_LE(at + 8, expected.size()) << "model output ends at request " << i;
        int32_t err;
        uint32_t n;
        std::memcpy(&err, &expected[at], 4);
        std::memcpy(&n, &expected[at + 4], 4);
        at += 8;
        ASSERT_LE(at + n, expected.size()) << "model output ends at request " << i;
        const std::vector<uint8_t> want(expected.begin() + static_cast<long>(at), expected.begin() + static_cast<long>(at + n));
        at += n;
        MDEC_in(requests[i].data(), sizes[i]);
        ASSERT_EQ(MDEC_in_sync(), err) << "request " << i << " command " << std::hex << requests[i][0];
        if ((requests[i][0] >> 29) != 1) continue;
        if (err != 0) {
            ++failures;
            continue;
        }
        ++decodes;
        const auto got = Drain();
        ASSERT_EQ(got.size(), want.size()) << "request " << i;
        for (size_t b = 0; b < got.size(); ++b) ASSERT_EQ(got[b], want[b]) << "request " << i << " byte " << b;
    }
    EXPECT_EQ(at, expected.size());
    // The random mix exercises both outcomes.
    EXPECT_GT(decodes, 40);
    EXPECT_GT(failures, 3);
}

// ---------------------------------------------------------------- outside decoder

std::vector<Words> ReadRequests(const std::string& path) {
    const auto bytes = testenv::ReadBytes(path);
    std::vector<Words> out;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        uint32_t n;
        std::memcpy(&n, &bytes[at], 4);
        at += 4;
        Words w(n);
        std::memcpy(w.data(), &bytes[at], 4 * n);
        at += 4 * n;
        out.push_back(std::move(w));
    }
    return out;
}

TEST_F(MovieDecoder, AgreesWithAnOutsideDecoder) {
    testenv::ScratchDir dir("movie-outside");
    ASSERT_TRUE(dir.ok());
    constexpr int kW = 64, kH = 48, kFrames = 6;
    const auto enc = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(SourcePath("tests/cd/movie_encode.py")) + " " +
                                  testcmd::Quote(dir.path()) + " " + std::to_string(kW) + " " + std::to_string(kH) +
                                  " " + std::to_string(kFrames) + " 7");
    ASSERT_TRUE(testcmd::Succeeded(enc));
    // The raw sectors are recognised by their contents; no input format is named.
    const auto dec = testcmd::Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + testcmd::Quote(dir / "movie.bin") +
                                  " -f rawvideo -pix_fmt yuvj420p -y " + testcmd::Quote(dir / "out.yuv"));
    ASSERT_TRUE(testcmd::Succeeded(dec));
    const auto yuv = testenv::ReadBytes(dir / "out.yuv");
    const size_t frame_bytes = kW * kH * 3 / 2;
    ASSERT_EQ(yuv.size(), frame_bytes * kFrames);
    auto colour = ReadRequests(dir / "colour.rl");
    auto mono = ReadRequests(dir / "mono.rl");
    ASSERT_EQ(colour.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(mono.size(), static_cast<size_t>(kFrames));
    constexpr int kMbH = kH / 16;

    int worst_rgb = 0, worst_y = 0;
    for (int f = 0; f < kFrames; ++f) {
        const uint8_t* Y = &yuv[f * frame_bytes];
        const uint8_t* Cb = Y + kW * kH;
        const uint8_t* Cr = Cb + kW * kH / 4;

        DecDCTin(mono[f].data(), 0);  // 8-bit
        ASSERT_EQ(DecDCTinSync(0), 0);
        const auto luma = Drain();
        ASSERT_EQ(luma.size(), static_cast<size_t>(kW * kH));
        for (size_t b = 0; b < luma.size() / 64; ++b) {
            const size_t mb = b / 4;
            const int x0 = static_cast<int>(mb / kMbH) * 16 + static_cast<int>(b % 2) * 8;
            const int y0 = static_cast<int>(mb % kMbH) * 16 + static_cast<int>(b % 4 / 2) * 8;
            for (int i = 0; i < 64; ++i) {
                const int theirs = Y[(y0 + i / 8) * kW + x0 + i % 8];
                worst_y = std::max(worst_y, std::abs(luma[b * 64 + i] - theirs));
            }
        }

        DecDCTin(colour[f].data(), 1);  // 24-bit
        ASSERT_EQ(DecDCTinSync(0), 0);
        const auto rgb = Drain();
        ASSERT_EQ(rgb.size(), static_cast<size_t>(kW * kH * 3));
        for (size_t mb = 0; mb < rgb.size() / 768; ++mb) {
            const int mx = static_cast<int>(mb / kMbH), my = static_cast<int>(mb % kMbH);
            for (int p = 0; p < 256; ++p) {
                const int x = mx * 16 + p % 16, y = my * 16 + p / 16;
                const int l = Y[y * kW + x];
                const int cr = Cr[(y / 2) * (kW / 2) + x / 2] - 128;
                const int cb = Cb[(y / 2) * (kW / 2) + x / 2] - 128;
                const int want[3] = {l + ((359 * cr + 128) >> 8), l + ((-88 * cb - 183 * cr + 128) >> 8),
                                     l + ((454 * cb + 128) >> 8)};
                for (int c = 0; c < 3; ++c) {
                    const int theirs = std::clamp(want[c], 0, 255);
                    worst_rgb = std::max(worst_rgb, std::abs(rgb[mb * 768 + p * 3 + c] - theirs));
                }
            }
        }
    }
    EXPECT_LE(worst_y, 2);
    EXPECT_LE(worst_rgb, 5);
}

}  // namespace
