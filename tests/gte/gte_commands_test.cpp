// Command arithmetic: the projection's division and clamps, the flag bits the
// game reads, the FIFOs, and the fast projection paths against the general
// handlers.
#include <gtest/gtest.h>

#include <cmath>

#include "gte_state.h"
#include "lumo/gte.h"
#include "lumo/gte_commands.h"

namespace {

constexpr uint32_t kRtps = 0x01;
constexpr uint32_t kRtpt = 0x30;
// With this bit set the sums are shifted right by 12 before they are stored in MAC1 to MAC3;
// without it the raw sums are kept.
constexpr uint32_t kSf = 1u << 19;
// With this bit set the lower limit of IR1 to IR3 is 0 instead of -0x8000.
constexpr uint32_t kLm = 1u << 10;

class GteCommands : public ::testing::Test {
protected:
    // The register state is global, so every test starts from a reset and sets only what it needs.
    void SetUp() override { gte_test::ResetAll(); }
    // Rotation zero and translation (x, y, z): with sf = 1, IR1 = x, IR2 = y
    // and the depth is z, so each case sets exactly what it tests.
    static void Translation(int32_t x, int32_t y, int32_t z) {
        // Control registers 5 to 7 are added to the sums shifted left by 12, so the shift by 12 of
        // sf = 1 gives the written value back exactly.
        Lumo_GteCtrlWrite(5, static_cast<uint32_t>(x));
        Lumo_GteCtrlWrite(6, static_cast<uint32_t>(y));
        Lumo_GteCtrlWrite(7, static_cast<uint32_t>(z));
    }
    // DQA = 1, DQB = 0 make MAC0 the division result.
    static void DivisionInMac0() {
        Lumo_GteCtrlWrite(27, 1);
        Lumo_GteCtrlWrite(28, 0);
    }
};

// The division adds 0x101 to an entry to get its first reciprocal guess, so the seeds run from
// 0x200 at index 0 down to 0x101. Index 256 is checked because a normalised depth of 0xFFFF
// reaches it: (0xFFFF - 0x7FC0) >> 7 = 256. The table therefore needs 257 entries.
TEST_F(GteCommands, UnrTableMatchesItsDefinition) {
    const uint8_t first[] = {255, 253, 251, 249};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unr_table[i], first[i]);
    EXPECT_EQ(unr_table[253], 1);
    EXPECT_EQ(unr_table[254], 0);
    EXPECT_EQ(unr_table[256], 0);
}

struct ProjectionCase {
    const char* what;
    uint32_t h;
    int32_t depth_sum;  // sum_3 >> 12 through TRZ
    uint16_t sz3;
    // Read from MAC0, where DivisionInMac0 makes the quotient appear unchanged with 16 fraction
    // bits.
    uint32_t result;
    uint32_t flag;
};

TEST_F(GteCommands, ProjectionDepthAndDivisionEdges) {
    // The division overflows when H is at least twice the clamped depth; this also covers 0
    // against 0, and the result is then 0x1FFFF. In the flags, 0x20000 is the overflow, 0x40000
    // the clamped depth and 0x400000 the saturated IR3, which does not raise the summary bit
    // 0x80000000. That is why depth 0xFFFF, beyond IR3's 0x7FFF but within 16 bits, expects
    // 0x00400000 alone.
    const ProjectionCase cases[] = {
        {"H = 2 SZ3: overflow", 1000, 500, 500, 0x1FFFF, 0x80020000},
        {"negative depth", 1000, -1, 0, 0x1FFFF, 0x80060000},
        {"depth beyond 16 bits: H itself", 1000, 0x10000, 0xFFFF, 1000, 0x80440000},  // IR3 too
        {"zero depth", 0, 0, 0, 0x1FFFF, 0x80020000},
        {"depth 0xFFFF divides", 1000, 0xFFFF, 0xFFFF, 1000, 0x00400000},
        {"depth equal to H", 300, 300, 300, 0x10000, 0},
    };
    for (const ProjectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own reset, which also clears the division setup, so DivisionInMac0
        // has to follow it.
        gte_test::ResetAll();
        DivisionInMac0();
        Lumo_GteCtrlWrite(26, c.h);
        Translation(0, 0, c.depth_sum);
        Lumo_GteCommand(kSf | kRtps);
        EXPECT_EQ(gte_sz3, c.sz3);
        EXPECT_EQ(static_cast<uint32_t>(gte_mac0), c.result);
        EXPECT_EQ(gte_flag, c.flag);
    }
}

TEST_F(GteCommands, DivisionRunsJustAboveTheOverflowLimit) {
    DivisionInMac0();
    Lumo_GteCtrlWrite(26, 1000);
    // 501 is the smallest depth that divides for H = 1000, since 2 x 501 = 1002 is above H. The
    // quotient is about 130810, just under the 0x1FFFF that an overflow returns.
    Translation(0, 0, 501);
    Lumo_GteCommand(kSf | kRtps);
    EXPECT_EQ(gte_flag & GTE_FLAG_DIVIDE, 0u);
    EXPECT_NEAR(gte_mac0, 1000.0 * 65536 / 501, 1.0);
}

// The division's steps written out: seed from unr_table, two refinements,
// rounding. Every depth, with H just below the overflow limit and at the
// depth itself.
TEST_F(GteCommands, DivisionFollowsTheSeededRefinementForEveryDepth) {
    DivisionInMac0();
    // Shifts the depth until bit 15 is set and H by the same amount, which leaves the quotient
    // unchanged. For h = sz = 300, z is 7, d starts as 0x9600 and the table index is 44; the
    // result is 0x10000. The depth must not be 0, for which __builtin_clz is undefined.
    auto divide = [](uint32_t h, uint32_t sz) {
        const int z = __builtin_clz(sz) - 16;
        const uint32_t n = h << z;
        uint32_t d = sz << z;
        const uint32_t u = unr_table[(d - 0x7FC0) >> 7] + 0x101u;
        d = (0x2000080u - d * u) >> 8;
        d = (0x80u + d * u) >> 8;
        // The product of n and d can pass 32 bits, so it is formed in 64 bits before rounding and
        // the cap at 0x1FFFF.
        return static_cast<uint32_t>(std::min<uint64_t>(0x1FFFF, (uint64_t{n} * d + 0x8000) >> 16));
    };
    for (uint32_t sz = 1; sz <= 0xFFFF; ++sz) {
        // The three values of H are the largest that does not overflow, the depth itself and about
        // 1.4 times the depth. They are capped at 0xFFFF because H has 16 bits.
        for (uint32_t h : {std::min<uint32_t>(2 * sz - 1, 0xFFFF), sz, std::min<uint32_t>(sz * 7 / 5, 0xFFFF)}) {
            if (h >= 2 * sz) continue;
            Lumo_GteCtrlWrite(26, h);
            Translation(0, 0, static_cast<int32_t>(sz));
            // Calls the fast handler directly instead of going through the command word, which
            // keeps the walk over all depths short. It stands for sf = 1 and lm = 0, as the
            // comparison with the general handler below shows.
            Lumo_GteRtps();
            ASSERT_EQ(static_cast<uint32_t>(gte_mac0), divide(h, sz)) << "h " << h << " sz " << sz;
        }
    }
}

// The reciprocal seed and two refinement steps stay within a few parts in
// 100000 of the quotient.
TEST_F(GteCommands, DivisionIsCloseToTheExactQuotient) {
    DivisionInMac0();
    // The fixed seed makes a failing pair of H and depth come back on every run.
    std::mt19937 rng(11);
    for (int k = 0; k < 20000; ++k) {
        const uint32_t sz = 1 + rng() % 0xFFFF;
        // The remainder keeps H below twice the depth and within 16 bits, so no draw may raise the
        // divide flag.
        const uint32_t h = rng() % std::min<uint32_t>(2 * sz, 0x10000);
        Lumo_GteCtrlWrite(26, h);
        Translation(0, 0, static_cast<int32_t>(sz));
        Lumo_GteCommand(kSf | kRtps);
        const double exact = std::min(h * 65536.0 / sz, double{0x1FFFF});
        // One unit allows for rounding and the second term for the error of the refinement, which
        // grows with the quotient: near 0x1FFFF the total tolerance is about 4.3.
        ASSERT_NEAR(gte_mac0, exact, 1.0 + exact / 40000) << "h " << h << " sz " << sz;
        ASSERT_EQ(gte_flag & GTE_FLAG_DIVIDE, 0u);
    }
}

struct ScreenCase {
    int32_t ir;     // IR1 (or IR2) through the translation
    int32_t ofs;    // OFX (or OFY) in whole pixels
    int16_t coord;  // SX2 (or SY2)
    uint32_t flag;  // for x; y uses bit 13 in place of bit 14
};

// The coordinate is the offset plus IR times the quotient, shifted right by 16 and limited to
// -1024..1023. IR = 100 gives 199.998 and so 199; IR = -600 rounds down to -1200 before it is
// limited. MAC0 holds the sum before the shift, so its own overflow starts only at coordinates
// around 32768, which the cases with 40000 pass.
TEST_F(GteCommands, ScreenCoordinatesSaturateAndReportOverflow) {
    // Depth 100 against H = 1000 gives the division result 0x1FFFF (bit 17):
    // the screen coordinate is 2 IR - 1 for positive IR.
    const ScreenCase cases[] = {
        {100, 0, 199, 0},
        {750, 1, 1023, GTE_FLAG_SX2},  // 1500: saturated only
        {-600, 0, -1024, GTE_FLAG_SX2},                      // -1200
        {20000, 1, 1023, GTE_FLAG_SX2 | GTE_FLAG_MAC0_POS},  // 40000
        {-20000, 0, -1024, GTE_FLAG_SX2 | GTE_FLAG_MAC0_NEG},
        {0, -1024, -1024, 0},
        {0, 1023, 1023, 0},
    };
    for (const ScreenCase& c : cases) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE(testing::Message() << "ir " << c.ir << " axis " << axis);
            gte_test::ResetAll();
            Lumo_GteCtrlWrite(26, 1000);
            // Control registers 24 and 25 are the x and y offsets. They have 16 fraction bits,
            // hence the shift of the whole pixels.
            Lumo_GteCtrlWrite(24 + axis, static_cast<uint32_t>(c.ofs) << 16);
            Translation(axis == 0 ? c.ir : 0, axis == 1 ? c.ir : 0, 100);
            Lumo_GteCommand(kSf | kRtps);
            // Only the saturation bit depends on the axis. The MAC0 overflow bits are shared, so
            // they pass through unchanged for y.
            const uint32_t sat = axis == 0 ? c.flag : (c.flag & ~GTE_FLAG_SX2) | (c.flag & GTE_FLAG_SX2 ? GTE_FLAG_SY2 : 0);
            // H = 1000 is at least twice the depth of 100 in every case, so the divide bit always
            // belongs to the expected flags.
            uint32_t expect = sat | GTE_FLAG_DIVIDE;
            if (expect & GTE_FLAG_ERROR_MASK) expect |= GTE_FLAG_ERROR;
            EXPECT_EQ(axis == 0 ? gte_sx2 : gte_sy2, c.coord);
            // Reading the fourth coordinate register gives the newest entry of the FIFO.
            EXPECT_EQ(axis == 0 ? gte_sxp : gte_syp, c.coord);
            EXPECT_EQ(gte_flag, expect);
        }
    }
}

// IR3 is limited from the value selected by sf and lm, but its flag tests the sum shifted by 12,
// against -0x8000..0x7FFF, whatever the two bits say. With sf = 0 the raw 0x900 x 0x10 = 0x9000 is
// cut to 0x7FFF, yet the depth is 9 and no flag is set. With lm = 1 a depth of -5 becomes 0, also
// without a flag.
TEST_F(GteCommands, Ir3FlagFollowsTheDepthNotTheLimit) {
    struct Case {
        const char* what;
        uint32_t mode;
        int32_t trz;
        int16_t rt33, vz;
        int16_t ir3;
        uint32_t ir3_flag;
    };
    const Case cases[] = {
        {"sf 1: depth 0x9000", kSf, 0x9000, 0, 0, 0x7FFF, GTE_FLAG_IR1 >> 2},
        {"sf 0: raw 0x9000, depth 9", 0, 0, 0x900, 0x10, 0x7FFF, 0},
        {"sf 1, lm 1: depth -5", kSf | kLm, -5, 0, 0, 0, 0},
        {"sf 1: depth -0x9000", kSf, -0x9000, 0, 0, -0x8000, GTE_FLAG_IR1 >> 2},
        {"sf 0, lm 1: raw -0x9000", kLm, 0, -0x900, 0x10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gte_test::ResetAll();
        Lumo_GteCtrlWrite(26, 1000);
        Translation(0, 0, c.trz);
        // The cast to 16 bits first keeps the sign of a negative element out of the upper half of
        // the register.
        Lumo_GteCtrlWrite(4, static_cast<uint16_t>(c.rt33));
        Lumo_GteDataWrite(1, static_cast<uint16_t>(c.vz));
        Lumo_GteCommand(c.mode | kRtps);
        EXPECT_EQ(gte_ir3, c.ir3);
        // Only IR3's bit is compared, because the depths also raise division and depth clamp bits
        // that differ from case to case.
        EXPECT_EQ(gte_flag & (GTE_FLAG_IR1 >> 2), c.ir3_flag);
    }
}

// MAC0 is DQA times the quotient plus DQB, and IR0 is that sum shifted right by 12 and limited to
// 0..0x1000. 0x800000 gives 0x800. 0x1000001 would shift to exactly 0x1000 but still flags IR0, so
// the limit is tested before the low bits are dropped.
TEST_F(GteCommands, DepthCueLimitsIr0) {
    struct Case {
        int16_t dqa;
        int32_t dqb;
        int16_t ir0;
        uint32_t flag;  // beyond the division's own bits
    };
    // Division result 0x10000 (H = depth = 300).
    const Case cases[] = {
        {0, 0x800000, 0x800, 0},
        {0, 0x1000000, 0x1000, 0},
        {0, 0x1000001, 0x1000, GTE_FLAG_IR0},
        {0, -1, 0, GTE_FLAG_IR0},
        {0x7FFF, 0x7FFFFFFF, 0x1000, GTE_FLAG_IR0 | GTE_FLAG_MAC0_POS},
        {-0x8000, INT32_MIN, 0, GTE_FLAG_IR0 | GTE_FLAG_MAC0_NEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dqa << " " << c.dqb);
        gte_test::ResetAll();
        Lumo_GteCtrlWrite(26, 300);
        Translation(0, 0, 300);
        Lumo_GteCtrlWrite(27, static_cast<uint16_t>(c.dqa));
        Lumo_GteCtrlWrite(28, static_cast<uint32_t>(c.dqb));
        Lumo_GteCommand(kSf | kRtps);
        EXPECT_EQ(gte_ir0, c.ir0);
        // The sum is formed in 64 bits and cut to its low 32. The last case adds -0x80000000
        // twice, so MAC0 reads 0 although the negative overflow is flagged.
        EXPECT_EQ(gte_mac0, static_cast<int32_t>(int64_t{c.dqa} * 0x10000 + c.dqb));
        uint32_t expect = c.flag;
        // The error bit summarises the bits in the mask, so it is derived here and left out of the
        // table.
        if (expect & GTE_FLAG_ERROR_MASK) expect |= GTE_FLAG_ERROR;
        EXPECT_EQ(gte_flag, expect);
    }
}

TEST_F(GteCommands, ProjectionPushesTheFifos) {
    // Depths near 100 against H = 1000 give the division result 0x1FFFF:
    // sx = 2 k - 1 and sy = -2 k.
    Lumo_GteCtrlWrite(26, 1000);
    // Puts a recognisable value in first. After four projections nothing of it may remain, and
    // register 15 must read the same as register 14.
    Lumo_GteDataWrite(15, 0x00770077);
    // The depth FIFO has four entries and the coordinate FIFO three, so four runs replace both.
    // The oldest coordinate left is that of k = 2, with sx = 3, while the oldest depth is still
    // that of k = 1.
    for (int k = 1; k <= 4; ++k) {
        Translation(k, -k, 100 + k);
        Lumo_GteCommand(kSf | kRtps);
    }
    EXPECT_EQ(gte_sz0, 101);
    EXPECT_EQ(gte_sz3, 104);
    EXPECT_EQ(gte_sx0, 3);
    EXPECT_EQ(gte_sx1, 5);
    EXPECT_EQ(gte_sy2, -8);
    EXPECT_EQ(Lumo_GteDataRead(15), Lumo_GteDataRead(14));

    // RTPT: SZ0 takes the old SZ3, the rest are the three new vertices.
    Lumo_GteCtrlWrite(4, 0x1000);  // RT33 = 1.0: depth = TRZ + vz
    // The depths become 300 + 10, 300 + 20 and 300 + 30, so each new entry tells which vertex it
    // came from.
    Translation(0, 0, 300);
    Lumo_GteDataWrite(1, 10);
    Lumo_GteDataWrite(3, 20);
    Lumo_GteDataWrite(5, 30);
    Lumo_GteCommand(kSf | kRtpt);
    EXPECT_EQ(gte_sz0, 104);
    EXPECT_EQ(gte_sz1, 310);
    EXPECT_EQ(gte_sz2, 320);
    EXPECT_EQ(gte_sz3, 330);
}

// The fast handlers must leave exactly what the general ones leave.
TEST_F(GteCommands, FastProjectionsMatchTheGeneralHandlers) {
    std::mt19937 rng(2024);
    // Turned on so that both handlers fill pgxp_fifo, whose entries are compared below.
    Lumo_PgxpSetActive(1);
    for (int k = 0; k < 40000; ++k) {
        gte_test::RandomState(rng);
        const auto start = gte_test::Snapshot();
        const bool triple = k & 1;
        if (triple) Lumo_GteRtpt(); else Lumo_GteRtps();
        const auto fast = gte_test::Snapshot();
        // Copied now because the general handler pushes its own entries over these.
        PgxpSxyEntry fast_fifo[3];
        std::memcpy(fast_fifo, pgxp_fifo, sizeof fast_fifo);
        ASSERT_EQ(Lumo_GteRestoreNumericState(start.data(), start.size()), 0);
        if (triple) gte_rtpt_general(kSf | kRtpt); else gte_rtps_general(kSf | kRtps);
        // Compares the whole register snapshot, flags included, so any register the fast path
        // forgets to update is caught.
        ASSERT_EQ(gte_test::Snapshot(), fast) << (triple ? "RTPT" : "RTPS") << " state " << k;
        for (int e = 0; e < 3; ++e) {
            if (!triple && e < 2) continue;  // the single form shifts entries of the previous run
            ASSERT_EQ(pgxp_fifo[e].sxy, fast_fifo[e].sxy);
            ASSERT_EQ(pgxp_fifo[e].x, fast_fifo[e].x);
            ASSERT_EQ(pgxp_fifo[e].y, fast_fifo[e].y);
            ASSERT_EQ(pgxp_fifo[e].w, fast_fifo[e].w);
        }
    }
}

// The three-vertex command must leave the same registers as its single form run once per vertex.
// The single form reads only V0, so each vertex is moved there in turn. The flags are compared
// apart, because each command starts them anew.
TEST_F(GteCommands, ThreeVertexFormsEqualThreeSingleCommands) {
    struct Pair {
        const char* name;
        uint32_t triple, single;
    };
    const Pair pairs[] = {
        {"RTPT", 0x30, 0x01}, {"NCT", 0x20, 0x1E}, {"NCCT", 0x3F, 0x1B}, {"NCDT", 0x16, 0x13},
    };
    std::mt19937 rng(5);
    for (const Pair& p : pairs) {
        for (uint32_t mode : {0u, kSf, kLm, kSf | kLm}) {
            for (int k = 0; k < 300; ++k) {
                SCOPED_TRACE(testing::Message() << p.name << " mode " << std::hex << mode << " state " << std::dec << k);
                gte_test::RandomState(rng);
                const auto start = gte_test::Snapshot();
                Lumo_GteCommand(mode | p.triple);
                const uint32_t triple_flag = gte_flag;
                // Cleared in both snapshots, so that the differing flags do not spoil the register
                // comparison.
                gte_flag = 0;
                const auto triple = gte_test::Snapshot();
                ASSERT_EQ(Lumo_GteRestoreNumericState(start.data(), start.size()), 0);
                // Copied before the loop, which overwrites V0 and would otherwise lose the first
                // vertex.
                const SVECTOR v[3] = {gte_v0, gte_v1, gte_v2};
                for (int i = 0; i < 3; ++i) {
                    gte_v0.vx = v[i].vx;
                    gte_v0.vy = v[i].vy;
                    gte_v0.vz = v[i].vz;
                    Lumo_GteCommand(mode | p.single);
                }
                // The three-vertex form leaves V0 alone, so the first vertex has to go back before
                // the snapshots can match.
                gte_v0 = v[0];
                const uint32_t last_flag = gte_flag;
                gte_flag = 0;
                ASSERT_EQ(gte_test::Snapshot(), triple);
                // The triple form accumulates the flags of all three.
                ASSERT_EQ(triple_flag & last_flag, last_flag);
            }
        }
    }
}

// MAC0 is the scale factor times the sum of the depths, and OTZ is that product shifted right by
// 12 and limited to 0..0xFFFF. For 341 and three depths of 0xFFFF the product is 67042305, which
// gives 16367. The limit follows the full product and not the wrapped MAC0, or a wrapped value
// could be taken for a valid depth.
TEST_F(GteCommands, AverageDepth) {
    struct Case {
        bool four;
        int16_t zsf;
        uint16_t sz;  // every SZ
        uint16_t otz;
        uint32_t flag;
    };
    const Case cases[] = {
        {false, 341, 0xFFFF, 16367, 0},
        {false, 0x7FFF, 0xFFFF, 0xFFFF, 0x80040000},  // wraps to a large positive MAC0
        {false, -1, 0x1000, 0, 0x80040000},
        {true, 256, 0x1000, 0x400, 0},
        {true, 0x4000, 0x4000, 0xFFFF, 0x80040000},  // 0x40000000 is beyond 28 bits
    };
    for (const Case& c : cases) {
        gte_test::ResetAll();
        Lumo_GteCtrlWrite(c.four ? 30 : 29, static_cast<uint16_t>(c.zsf));
        // All four depth registers get the same value, so the expected sum is simply three or four
        // times it.
        for (unsigned r = 16; r < 20; ++r) Lumo_GteDataWrite(r, c.sz);
        Lumo_GteCommand(c.four ? 0x2E : 0x2D);
        EXPECT_EQ(gte_otz, c.otz) << c.zsf;
        EXPECT_EQ(gte_flag, c.flag) << c.zsf;
        const uint32_t sum = (c.four ? 4u : 3u) * c.sz;
        // Multiplied as unsigned numbers, so a product beyond 32 bits wraps as MAC0 does instead
        // of overflowing a signed type.
        EXPECT_EQ(gte_mac0, static_cast<int32_t>(static_cast<uint32_t>(int32_t{c.zsf}) * sum));
    }
}

// Each of the three steps takes the oldest colour and pushes its result, so after three steps the
// FIFO is back in its original order. The colours differ in every byte, which would expose a step
// that read the wrong entry.
TEST_F(GteCommands, DpctInterpolatesTheFifoInOrder) {
    Lumo_GteDataWrite(6, 0x3C000000);  // code byte of the pushes
    Lumo_GteDataWrite(20, 0x001E140A);
    Lumo_GteDataWrite(21, 0x003C3228);
    Lumo_GteDataWrite(22, 0x005A5046);
    Lumo_GteCommand(kSf | 0x2A);  // IR0 = 0: no move towards the far colour
    EXPECT_EQ(gte_rgb0, 0x3C1E140Au);
    EXPECT_EQ(gte_rgb1, 0x3C3C3228u);
    EXPECT_EQ(gte_rgb2, 0x3C5A5046u);
    EXPECT_EQ(gte_flag, 0u);

    // 4096 is 1.0 in this format. Red is the lowest byte, so the far colour 0x80, 0x40, 0x20 reads
    // back as 0x204080 below the code byte.
    gte_ir0 = 4096;  // all the way: every entry becomes the far colour
    SetFarColor(0x80, 0x40, 0x20);
    Lumo_GteCommand(kSf | 0x2A);
    for (uint32_t rgb : {gte_rgb0, gte_rgb1, gte_rgb2}) EXPECT_EQ(rgb, 0x3C204080u);
}

TEST_F(GteCommands, ColourPushSaturatesEachChannel) {
    Lumo_GteDataWrite(6, 0x2C000000);
    // With IR0 at 1.0 and sf = 1 the products equal IR1 to IR3, so the comments beside the next
    // lines give the channel values directly. Red is limited up to 0 and green down to 255, and
    // both are flagged; blue is 255 already and is not.
    gte_ir0 = 4096;
    gte_ir1 = -16;   // -1 after >> 4
    gte_ir2 = 4096;  // 256
    gte_ir3 = 4095;  // 255
    Lumo_GteCommand(kSf | 0x3D);  // GPF
    EXPECT_EQ(gte_rgb2, 0x2CFFFF00u);
    EXPECT_EQ(gte_flag, GTE_FLAG_COLOR_R | (GTE_FLAG_COLOR_R >> 1));

    // MAC1 keeps -16 while IR1 is limited to 0, which shows that lm acts only on the step into IR.
    gte_ir1 = -16;
    Lumo_GteCommand(kSf | kLm | 0x3D);  // lm: IR1 limited to 0
    EXPECT_EQ(gte_mac1, -16);
    EXPECT_EQ(gte_ir1, 0);
    EXPECT_EQ(gte_flag & (GTE_FLAG_ERROR | GTE_FLAG_IR1), GTE_FLAG_ERROR | GTE_FLAG_IR1);
}

TEST_F(GteCommands, MvmvaSelectsMatrixVectorAndTranslation) {
    // Matrix elements and vectors chosen so that each selection gives
    // different sums; sf = 0 keeps the raw sums in MAC1..3.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            gte_m.m[i][j] = static_cast<int16_t>(1 + 3 * i + j);
            gte_l1.m[i][j] = static_cast<int16_t>(10 * (1 + 3 * i + j));
            gte_l2.m[i][j] = static_cast<int16_t>(-(1 + 3 * i + j));
        }
        gte_m.t[i] = 1 + i;
        gte_l1.t[i] = 100 + i;
        gte_l2.t[i] = 7;
    }
    // Unit vectors pick out one column each: multiplying by vector v leaves element v of every
    // row, which the expectation below looks up.
    gte_v0 = {1, 0, 0, 0};
    gte_v1 = {0, 1, 0, 0};
    gte_v2 = {0, 0, 1, 0};
    const MATRIX* mats[3] = {&gte_m, &gte_l1, &gte_l2};
    for (uint32_t mx = 0; mx < 3; ++mx) {
        for (uint32_t v = 0; v < 3; ++v) {
            // Selection 2, the far colour, is left out because it drops part of the sum and has
            // tests of its own below. Selection 3 adds no translation.
            for (uint32_t cv : {0u, 1u, 3u}) {
                gte_ir1 = 5;
                Lumo_GteCommand(gte_word::Mvmva(0, mx, v, cv, 0));
                const int32_t* t = cv == 0 ? gte_m.t : cv == 1 ? gte_l1.t : nullptr;
                for (int i = 0; i < 3; ++i) {
                    // The translation enters shifted left by 12 and sf = 0 keeps it so. For mx 0,
                    // v 1, cv 1 the first row is 100 x 4096 + 2 = 409602.
                    const int32_t expect = (t ? t[i] * 4096 : 0) + mats[mx]->m[i][v];
                    const int32_t mac = i == 0 ? gte_mac1 : i == 1 ? gte_mac2 : gte_mac3;
                    EXPECT_EQ(mac, expect) << "mx " << mx << " v " << v << " cv " << cv << " row " << i;
                }
            }
        }
    }
    // v = 3 multiplies IR1..IR3.
    gte_ir1 = 0;
    gte_ir2 = 0;
    // Only the third component is set, so the results are twice the last column, whose elements
    // are 3 and 9 in rows one and three.
    gte_ir3 = 2;
    Lumo_GteCommand(gte_word::Mvmva(0, 0, 3, 3, 0));
    EXPECT_EQ(gte_mac1, 2 * 3);
    EXPECT_EQ(gte_mac3, 2 * 9);
}

// Matrix selection 3 builds its rows from other registers. The first is minus red x 16, red x 16
// and IR0, here -32, 32 and 5; the second repeats one element of the rotation matrix three times
// and the third another. With the vector 1, 2, 3 a repeated element is multiplied by 6.
TEST_F(GteCommands, MvmvaUndefinedMatrixRows) {
    gte_rgbc.r = 2;
    gte_ir0 = 5;
    gte_m.m[0][2] = 7;
    gte_m.m[1][1] = 9;
    gte_v0 = {1, 2, 3, 0};
    Lumo_GteCommand(gte_word::Mvmva(0, 3, 0, 3, 0));
    EXPECT_EQ(gte_mac1, -32 * 1 + 32 * 2 + 5 * 3);
    EXPECT_EQ(gte_mac2, 7 * 6);
    EXPECT_EQ(gte_mac3, 9 * 6);
}

TEST_F(GteCommands, MvmvaFarColourIgnoresFcAndTheFirstColumn) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) gte_m.m[i][j] = static_cast<int16_t>(0x100 * (1 + j));
    // Negative only in row 2, where it pushes the sum with the smallest far colour below the
    // 44-bit range.
    gte_m.m[1][0] = -0x100;
    gte_v0 = {0x10, 0x20, 0x30, 0};
    gte_l2.t[0] = 0x1000;
    gte_l2.t[1] = INT32_MIN;  // FC << 12 plus the first column overflows downwards
    gte_l2.t[2] = 0;
    Lumo_GteCommand(gte_word::Mvmva(1, 0, 0, 2, 0));
    // Only the second and third columns reach the result: 0x4000 + 0x9000 = 0xD000, shifted to 13.
    // All three rows share these columns, so the differing far colours must leave no trace in MAC.
    const int32_t rest = (0x200 * 0x20 + 0x300 * 0x30) >> 12;
    EXPECT_EQ(gte_mac1, rest);
    EXPECT_EQ(gte_mac2, rest);
    EXPECT_EQ(gte_mac3, rest);
    // The dropped stage of row 2 is below -2^43 and, shifted and cut to 32
    // bits, 0x7FFFFFFF: IR2 saturates too.
    EXPECT_EQ(gte_flag, GTE_FLAG_ERROR | (GTE_FLAG_MAC1_NEG >> 1) | (GTE_FLAG_IR1 >> 1));
}

// One row's dropped stage, tried in each of the three rows; the other rows stay zero.
struct FarColourCase {
    const char* what;
    uint32_t sf, lm;
    int32_t fc;  // far colour of the tested row
    int16_t m0;  // its first-column element
    int16_t x;
    bool saturates;
};

// The dropped stage FC << 12 + M[i][0] x still flags the IR saturation of its
// value after the shift; the kept result stays M[i][1] y + M[i][2] z.
TEST_F(GteCommands, MvmvaFarColourDroppedStageFlagsIrSaturation) {
    // The pairs sit on either side of the limits. With the shift, 0x7FFF << 12 plus 0xFFF still
    // gives 0x7FFF, while adding 0x1000 carries to 0x8000 and saturates. Without it, the value is
    // first cut to 32 bits, so 0x100000 << 12 = 2^32 counts as 0.
    const FarColourCase cases[] = {
        {"sf: 0x8000 above the limit", 1, 0, 0x8000, 0, 0, true},
        {"sf: 0x7FFF at the limit", 1, 0, 0x7FFF, 0, 0, false},
        {"sf: the column's fraction stays below", 1, 0, 0x7FFF, 1, 0xFFF, false},
        {"sf: the column carries it over", 1, 0, 0x7FFF, 1, 0x1000, true},
        {"sf: -0x8000 at the limit", 1, 0, -0x8000, 0, 0, false},
        {"sf: -0x8001 below", 1, 0, -0x8000, 1, -1, true},
        {"sf lm: -1 below 0", 1, 1, -1, 0, 0, true},
        {"sf lm: 0 at 0", 1, 1, 0, 0, 0, false},
        {"sf: -1 inside without lm", 1, 0, -1, 0, 0, false},
        {"no shift: FC 8 is 0x8000", 0, 0, 8, 0, 0, true},
        {"no shift: the column alone", 0, 0, 0, 0x100, 0x80, true},
        {"no shift: -0x8000 at the limit", 0, 0, 0, -0x100, 0x80, false},
        {"no shift: -0x8100 below", 0, 0, 0, -0x100, 0x81, true},
        {"no shift lm: the column below 0", 0, 1, 0, -1, 1, true},
        {"no shift: 2^32 cut to 32 bits is 0", 0, 0, 0x100000, 0, 0, false},
    };
    for (const FarColourCase& c : cases) {
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << c.what << ", row " << row);
            gte_test::ResetAll();
            gte_m.m[row][0] = c.m0;
            // This element and y = 3 give the kept sum 0x3000, or 3 after the shift, which cannot
            // saturate. Any IR flag must therefore come from the dropped stage.
            gte_m.m[row][1] = 0x1000;
            // The large third component meets a zero column, so it would show up only if the wrong
            // element were read.
            gte_v0 = {c.x, 3, 0x7FFF, 0};
            gte_l2.t[row] = c.fc;
            Lumo_GteCommand(gte_word::Mvmva(c.sf, 0, 0, 2, c.lm));
            // IR3's bit is the one IR bit outside the summary.
            const uint32_t ir_bit = GTE_FLAG_IR1 >> row;
            const uint32_t summary = row < 2 ? GTE_FLAG_ERROR : 0u;
            EXPECT_EQ(gte_flag, c.saturates ? summary | ir_bit : 0u);
            const int32_t kept = c.sf ? 3 : 0x3000;
            const int32_t macs[3] = {gte_mac1, gte_mac2, gte_mac3};
            const int16_t irs[3] = {gte_ir1, gte_ir2, gte_ir3};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(macs[i], i == row ? kept : 0);
                // The flagged saturation must not reach the register: IR still holds the kept sum.
                EXPECT_EQ(irs[i], i == row ? kept : 0);
            }
        }
    }
}

TEST_F(GteCommands, MacOverflowBitsOfTheMatrixStep) {
    // (T << 12) alone reaches 2^43 - 4096; adding 0x7FFF * 0x7FFF passes 2^43.
    gte_m.t[0] = INT32_MAX;
    gte_m.m[0][0] = 0x7FFF;
    gte_m.t[1] = INT32_MIN;
    gte_m.m[1][0] = -0x7FFF;
    gte_v0 = {0x7FFF, 0, 0, 0};
    Lumo_GteCommand(gte_word::Mvmva(1, 0, 0, 0, 0));
    // The mask keeps the overflow bits of MAC1 to MAC3 in both directions. Row 1 must overflow
    // upwards, row 2 downwards and row 3 not at all.
    EXPECT_EQ(gte_flag & 0x7E000000u, GTE_FLAG_MAC1_POS | (GTE_FLAG_MAC1_NEG >> 1));
    EXPECT_TRUE(gte_flag & GTE_FLAG_ERROR);
}

TEST_F(GteCommands, NclipSignAndOverflow) {
    // Sets the three coordinate entries directly instead of pushing them, so the order of the
    // vertices is exactly that of the arguments.
    auto nclip = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
        gte_sx0 = x0, gte_sy0 = y0, gte_sx1 = x1, gte_sy1 = y1, gte_sx2 = x2, gte_sy2 = y2;
        Lumo_GteCommand(0x06);
        return gte_mac0;
    };
    const int32_t cw = nclip(0, 0, 100, 0, 0, 100);
    EXPECT_EQ(gte_flag, 0u);
    const int32_t ccw = nclip(0, 0, 0, 100, 100, 0);
    EXPECT_EQ(gte_flag, 0u);
    EXPECT_GT(cw, 0);
    EXPECT_EQ(ccw, -cw);
    // The result is twice the signed area, so two legs of 2047 across the whole coordinate range
    // give 2047 squared without overflow.
    EXPECT_EQ(nclip(-1024, -1024, 1023, -1024, 1023, 1023), 2047 * 2047);
    EXPECT_EQ(gte_flag, 0u);
    // The first two terms leave the 32-bit range, the whole sum does not.
    EXPECT_EQ(nclip(-32768, 0, 32767, 32767, -32768, -32768), -2147450880);
    EXPECT_EQ(gte_flag, GTE_FLAG_ERROR | GTE_FLAG_MAC0_NEG);
}

TEST_F(GteCommands, OuterProductAndSquare) {
    // The command takes the diagonal of the rotation matrix as its first vector. (1, 0, 0) crossed
    // with IR = (0, 1, 0) gives (0, 0, 1), with 4096 standing for 1.
    gte_m.m[0][0] = 4096;
    gte_m.m[1][1] = 0;
    gte_m.m[2][2] = 0;
    gte_ir1 = 0;
    gte_ir2 = 4096;
    gte_ir3 = 0;
    Lumo_GteCommand(kSf | 0x0C);
    EXPECT_EQ(gte_mac1, 0);
    EXPECT_EQ(gte_mac2, 0);
    EXPECT_EQ(gte_mac3, 4096);
    EXPECT_EQ(gte_flag, 0u);

    // The square of -0x8000 is 0x40000000, which fits MAC1 but not IR1. 0x100 squared is 0x10000,
    // also above 0x7FFF, while 9 passes unchanged.
    gte_ir1 = -0x8000;
    gte_ir2 = 0x100;
    gte_ir3 = -3;
    Lumo_GteCommand(0x28);  // SQR, sf = 0
    EXPECT_EQ(gte_mac1, 0x40000000);
    EXPECT_EQ(gte_ir1, 0x7FFF);
    EXPECT_EQ(gte_ir2, 0x7FFF);
    EXPECT_EQ(gte_ir3, 9);
    EXPECT_EQ(gte_flag, GTE_FLAG_ERROR | GTE_FLAG_IR1 | (GTE_FLAG_IR1 >> 1));
}

TEST_F(GteCommands, InterpolationTowardsTheFarColour) {
    gte_ir1 = 0x100;
    gte_ir2 = 0x100;
    gte_ir3 = 0x100;
    // 2048 is one half. The first channel goes from 0x100 halfway to 0x300, the second is already
    // at its target, and the third goes halfway to -0x100 and lands on 0.
    gte_ir0 = 2048;
    gte_l2.t[0] = 0x300;
    gte_l2.t[1] = 0x100;
    gte_l2.t[2] = -0x100;
    Lumo_GteCommand(kSf | 0x11);  // INTPL: halfway
    EXPECT_EQ(gte_mac1, 0x200);
    EXPECT_EQ(gte_mac2, 0x100);
    EXPECT_EQ(gte_mac3, 0);
    // The pushed colour is MAC shifted right by 4, so 0x200, 0x100 and 0 become the bytes 0x20,
    // 0x10 and 0 from the lowest up.
    EXPECT_EQ(gte_rgb2 & 0xFFFFFF, 0x001020u);
}

TEST_F(GteCommands, GplAccumulatesIntoMac) {
    gte_mac1 = 0x100;
    gte_mac2 = -0x100;
    gte_mac3 = 0;
    gte_ir0 = 2;
    gte_ir1 = 0x10;
    gte_ir2 = 0x10;
    gte_ir3 = 0x10;
    Lumo_GteCommand(0x3E);  // sf = 0: MAC + IR0 IR
    EXPECT_EQ(gte_mac1, 0x120);
    EXPECT_EQ(gte_mac2, -0xE0);
    // IR1 now holds 0x120 from the first command, so the added product is 2 x 0x120 = 0x240. That
    // is below 0x1000 and vanishes in the shift, which leaves MAC1 at 0x120.
    Lumo_GteCommand(kSf | 0x3E);  // sf = 1: ((MAC << 12) + IR0 IR) >> 12
    EXPECT_EQ(gte_mac1, 0x120);
    EXPECT_EQ(gte_mac3, 0x20);
}

TEST_F(GteCommands, LightingWithoutDepthCueEqualsColourOnly) {
    // With IR0 = 0 the depth-cued forms leave the plain colour: registers other
    // than FLAG must agree with the colour-only form.
    struct Pair {
        uint32_t depth, plain;
    };
    const Pair pairs[] = {{0x13, 0x1B}, {0x14, 0x1C}};  // NCDS/NCCS, CDP/CC
    std::mt19937 rng(9);
    for (const Pair& p : pairs) {
        for (int k = 0; k < 500; ++k) {
            gte_test::RandomState(rng);
            // Set after the random state, which would overwrite it, and before the snapshot, so
            // that both forms start with it.
            gte_ir0 = 0;
            const uint32_t mode = (rng() & 1 ? kSf : 0) | (rng() & 1 ? kLm : 0);
            const auto start = gte_test::Snapshot();
            Lumo_GteCommand(mode | p.depth);
            // The depth step may raise flags that the plain form has no step for, so the flags are
            // cleared on both sides before comparing.
            gte_flag = 0;
            const auto depth = gte_test::Snapshot();
            ASSERT_EQ(Lumo_GteRestoreNumericState(start.data(), start.size()), 0);
            Lumo_GteCommand(mode | p.plain);
            gte_flag = 0;
            ASSERT_EQ(gte_test::Snapshot(), depth) << std::hex << p.depth << " state " << k;
        }
    }
}

}  // namespace
