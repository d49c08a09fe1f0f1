// Register moves: widths, sign extension, the held-apart SXYP, the 16.16
// screen offsets, LZCR, and the opcodes that do nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "gte_state.h"
#include "libgpu/libgpu_prim.h"
#include "lumo/gte.h"
#include "lumo/gte_commands.h"

namespace {

// These tests write the coprocessor's data and control registers through the Lumo_Gte calls, then
// check what comes back from reads, from the global registers such as gte_m and gte_mac0, or from
// stores into primitives and vectors. Values are chosen so that a wrong width, a wrong sign
// extension or a stray write gives a different number. The registers are globals shared by all
// tests, so each test starts from ResetAll, and several expectations rely on the zeros it leaves.
class GteRegs : public ::testing::Test {
protected:
    void SetUp() override { gte_test::ResetAll(); }
};

struct RoundTrip {
    bool ctrl;
    unsigned idx;
    uint32_t written;
    uint32_t read;
};

// Rows run one after another without a reset, but each is read straight after its own write. The
// row for data register 31 expects 0 because ResetAll clears gte_lzcr after its loop and no row
// here writes register 30, which would leave a count there.
TEST_F(GteRegs, WritesReadBackWithTheRegisterWidth) {
    const RoundTrip cases[] = {
        {false, 0, 0x8001FFFF, 0x8001FFFF},  // VXY0: two halves
        {false, 1, 0x1234FFFE, 0xFFFFFFFE},  // VZ0 sign-extended
        {false, 5, 0x00017FFF, 0x00007FFF},
        {false, 6, 0x11223344, 0x11223344},  // RGBC whole
        {false, 7, 0xFFFF8000, 0x00008000},  // OTZ zero-extended
        {false, 8, 0x0000F000, 0xFFFFF000},  // IR0 sign-extended
        {false, 11, 0x00017FFF, 0x00007FFF},
        {false, 12, 0x0002FFFF, 0x0002FFFF},  // sx = -1 not spread into the high half
        {false, 17, 0xABCD9000, 0x00009000},  // SZ1 zero-extended
        {false, 22, 0xDEADBEEF, 0xDEADBEEF},
        {false, 23, 0xCAFEF00D, 0xCAFEF00D},
        {false, 24, 0x80000000, 0x80000000},
        {false, 27, 0x12345678, 0x12345678},
        {false, 28, 0x00007FFF, 0},  // IRGB not kept
        {false, 29, 0x12345678, 0},  // ORGB not kept
        {false, 31, 0x12345678, 0},  // LZCR written: ignored
        {false, 32, 0x12345678, 0},
        {true, 0, 0x8001FFFF, 0x8001FFFF},
        {true, 4, 0x1234F000, 0xFFFFF000},  // RT33 sign-extended
        {true, 12, 0x00018000, 0xFFFF8000},
        {true, 20, 0x00007FFF, 0x00007FFF},
        {true, 7, 0x80000001, 0x80000001},
        {true, 15, 0xFFFFFFF0, 0xFFFFFFF0},
        {true, 24, 0x00A00000, 0x00A00000},  // 160 in 16.16
        {true, 25, 0x00A08000, 0x00A00000},  // the fraction is not held
        {true, 24, 0xFF9C0000, 0xFF9C0000},  // -100
        {true, 26, 0x1234FFFF, 0x0000FFFF},  // H zero-extended
        {true, 27, 0x0000FFFF, 0xFFFFFFFF},  // DQA sign-extended
        {true, 28, 0x80000000, 0x80000000},
        {true, 29, 0x00008000, 0xFFFF8000},
        {true, 30, 0x00000100, 0x00000100},
        {true, 31, 0x00000FFF, 0x00000FFF},  // FLAG as written
        {true, 40, 0x12345678, 0},
    };
    // The trace names the bank and register, since a failed EXPECT_EQ alone would not tell which
    // row it came from.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ctrl ? "ctrl " : "data ") << c.idx);
        if (c.ctrl) {
            Lumo_GteCtrlWrite(c.idx, c.written);
            EXPECT_EQ(Lumo_GteCtrlRead(c.idx), c.read);
        } else {
            Lumo_GteDataWrite(c.idx, c.written);
            EXPECT_EQ(Lumo_GteDataRead(c.idx), c.read);
        }
    }
}

TEST_F(GteRegs, PackedMatrixWordsMapToElementsInRowOrder) {
    // Each word carries two elements, the lower-numbered one in the low half. For w = 1 it is 3 <<
    // 16 | 2, so m[0][2] becomes 2 and m[1][0] becomes 3. For w = 4 the low half is element 8 and
    // the high half, 9, has no element to go to.
    for (unsigned w = 0; w < 5; ++w) Lumo_GteCtrlWrite(w, (2 * w + 1) << 16 | (2 * w));
    // The 0x100 bias keeps these values distinct from the ones in gte_m, so a word sent to the
    // wrong matrix shows up.
    for (unsigned w = 0; w < 5; ++w) Lumo_GteCtrlWrite(16 + w, (0x100 + 2 * w + 1) << 16 | (0x100 + 2 * w));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(gte_m.m[i / 3][i % 3], i);
        EXPECT_EQ(gte_l2.m[i / 3][i % 3], 0x100 + i);
    }
    // The last word was 9 << 16 | 8, so storing it whole would leave 9 here.
    EXPECT_EQ(gte_m.pad, 0) << "RT33's word leaves the pad halfword alone";
    Lumo_GteCtrlWrite(13, 0x111);
    Lumo_GteCtrlWrite(23, 0x222);
    EXPECT_EQ(gte_l1.t[0], 0x111);
    EXPECT_EQ(gte_l2.t[2], 0x222);
}

TEST_F(GteRegs, VectorMovesLeaveThePadAlone) {
    gte_v1.pad = 0x5A5A;
    Lumo_GteDataWrite(2, 0x00030002);
    // The high half is 0xFFFF, so a full 32-bit store would turn the pad into -1.
    Lumo_GteDataWrite(3, 0xFFFF0004);
    EXPECT_EQ(gte_v1.vx, 2);
    EXPECT_EQ(gte_v1.vy, 3);
    EXPECT_EQ(gte_v1.vz, 4);
    EXPECT_EQ(gte_v1.pad, 0x5A5A);
}

TEST_F(GteRegs, SxypWriteLeavesTheFifoInPlace) {
    Lumo_GteDataWrite(12, 0x00010001);
    Lumo_GteDataWrite(13, 0x00020002);
    Lumo_GteDataWrite(14, 0x00030003);
    // If this write pushed the FIFO, register 12 would then read 0x00020002 instead of its own
    // value.
    Lumo_GteDataWrite(15, 0x00090009);
    EXPECT_EQ(Lumo_GteDataRead(12), 0x00010001u);
    EXPECT_EQ(Lumo_GteDataRead(13), 0x00020002u);
    EXPECT_EQ(Lumo_GteDataRead(14), 0x00030003u);
    EXPECT_EQ(Lumo_GteDataRead(15), 0x00090009u);
}

// The sign bit counts itself, so the result runs from 1 to 32. 0xC0000000 starts with two ones and
// gives 2, while 0x40000000 has a single zero before its first one and gives 1.
TEST_F(GteRegs, LzcrCountsLeadingBitsEqualToTheSign) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x0000FFFF, 16},
        {0xFFFF0000, 16}, {0x7FFFFFFF, 1}, {0x40000000, 1}, {0xBFFFFFFF, 1}, {0xC0000000, 2},
    };
    for (auto [lzcs, lzcr] : cases) {
        Lumo_GteDataWrite(30, lzcs);
        EXPECT_EQ(Lumo_GteDataRead(30), lzcs);
        EXPECT_EQ(Lumo_GteDataRead(31), lzcr) << std::hex << lzcs;
    }
}

TEST_F(GteRegs, FlagWrittenIsClearedByTheNextCommand) {
    Lumo_GteCtrlWrite(31, 0x00000FFF);
    EXPECT_EQ(Lumo_GteCtrlRead(31), 0x00000FFFu);
    // ResetAll left all three screen points at zero, so the command has no overflow of its own to
    // report and FLAG must end at 0.
    Lumo_GteCommand(0x06);  // NCLIP of a zero triangle
    EXPECT_EQ(Lumo_GteCtrlRead(31), 0u);
}

TEST_F(GteRegs, OpcodesWithoutAHandlerChangeNothing) {
    std::mt19937 rng(7);
    const unsigned handled[] = {0x00, 0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1A, 0x1B,
                                0x1C, 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
    int noops = 0;
    for (unsigned op = 0; op < 64; ++op) {
        if (std::find(std::begin(handled), std::end(handled), op) != std::end(handled)) {
            EXPECT_NE(gte_ops[op], &NOOP) << op;
            continue;
        }
        ++noops;
        gte_test::RandomState(rng);
        // RandomState does not write FLAG. A handled command clears it, so a nonzero value here
        // shows that an unhandled opcode skips even that step.
        Lumo_GteCtrlWrite(31, 0x7FFFF000);
        const auto before = gte_test::Snapshot();
        Lumo_GteCommand(0xFFF80000u | op);  // every field bit set as well
        EXPECT_EQ(gte_test::Snapshot(), before) << "opcode " << op;
    }
    // There are 64 opcodes and 24 in the handled list, which leaves 40.
    EXPECT_EQ(noops, 40);
}

TEST_F(GteRegs, DispatchUsesOnlyTheLowSixBits) {
    // 0x40 | 0x06 is NCLIP: bits above the opcode do not select a handler.
    Lumo_GteDataWrite(12, 0);
    // The points are (0,0), (10,0) and (0,10), with y in the high half. The cross product is 10 *
    // 10 - 0 * 0 = 100.
    Lumo_GteDataWrite(13, 10);
    Lumo_GteDataWrite(14, 10u << 16);
    Lumo_GteCommand(0x7FF00046u);
    EXPECT_EQ(gte_mac0, 100);
}

TEST_F(GteRegs, PolygonStoresFillTheirFields) {
    Lumo_GteDataWrite(12, 0x00020001);
    // The low half is x = 3 and the high half is y = 0xFFFC, which is -4 as a signed halfword.
    Lumo_GteDataWrite(13, 0xFFFC0003);
    Lumo_GteDataWrite(14, 0x00060005);
    // Red is the lowest byte, 0x33, and the top byte, 0x30, lands in the primitive's code field.
    Lumo_GteDataWrite(20, 0x30112233);
    Lumo_GteDataWrite(21, 0x00445566);
    Lumo_GteDataWrite(22, 0x00778899);
    POLY_GT3 gt3{};
    // Texture fields lie between the vertex fields, so preset values reveal a store that writes
    // more than the coordinates.
    gt3.u0 = 9;
    gt3.clut = 0x1234;
    Lumo_GteStsxy3Gt3(&gt3);
    EXPECT_EQ(gt3.x0, 1);
    EXPECT_EQ(gt3.y1, -4);
    EXPECT_EQ(gt3.x2, 5);
    EXPECT_EQ(gt3.y2, 6);
    EXPECT_EQ(gt3.u0, 9);
    EXPECT_EQ(gt3.clut, 0x1234);
    POLY_G3 g3{};
    Lumo_GteStsxy3G3(&g3);
    EXPECT_EQ(g3.x1, 3);
    EXPECT_EQ(g3.y0, 2);
    POLY_G4 g4{};
    g4.r3 = 0xAB;
    Lumo_GteStRgb3G4(&g4);
    EXPECT_EQ(g4.r0, 0x33);
    EXPECT_EQ(g4.code, 0x30);
    EXPECT_EQ(g4.g1, 0x55);
    EXPECT_EQ(g4.b2, 0x77);
    EXPECT_EQ(g4.r3, 0xAB) << "the fourth colour stays";
    POLY_GT4 gt4{};
    gt4.tpage = 0x55;
    Lumo_GteStRgb3Gt4(&gt4);
    EXPECT_EQ(gt4.r1, 0x66);
    EXPECT_EQ(gt4.tpage, 0x55);
}

TEST_F(GteRegs, LoadAndStoreMacros) {
    const SVECTOR v[3] = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}};
    Lumo_GteLdv3c(v);
    EXPECT_EQ(gte_v2.vz, 9);
    EXPECT_EQ(gte_v2.pad, 0);
    // The first and third components do not fit in 16 bits. The matrix diagonal keeps only their
    // low halves: 0x12345 becomes 0x2345 and 0x10003 becomes 3.
    const VECTOR big{0x12345, -2, 0x10003, 0};
    Lumo_GteLdopv1(&big);
    EXPECT_EQ(gte_m.m[0][0], 0x2345);
    EXPECT_EQ(gte_m.m[1][1], -2);
    EXPECT_EQ(gte_m.m[2][2], 3);
    Lumo_GteLdopv2(&big);
    EXPECT_EQ(gte_ir3, 3);
    // A column is every third halfword, so elements 0, 3 and 6 go to IR1, IR2 and IR3. The store
    // uses the same stride and leaves the rest of the array alone.
    const int16_t column[9] = {11, 0, 0, 22, 0, 0, 33, 0, 0};
    Lumo_GteLdClmv(column);
    int16_t out[9] = {};
    Lumo_GteStClmv(out);
    EXPECT_EQ(out[3], 22);
    EXPECT_EQ(out[6], 33);
    EXPECT_EQ(out[1], 0);
    const CVECTOR c[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    Lumo_GteLdRgb3c(c);
    EXPECT_EQ(gte_rgb1, 0x08070605u);
    EXPECT_EQ(gte_rgbc.cd, 12);
    // The last depth is cut to 16 bits, 0xFFFF, and the OTZ store below gives a quarter of it:
    // 0xFFFF >> 2 = 0x3FFF.
    Lumo_GteLdSz4(1, 2, 3, 0x1FFFF);
    uint32_t sz[4];
    Lumo_GteStsz4c(sz);
    EXPECT_EQ(sz[0], 1u);
    EXPECT_EQ(sz[3], 0xFFFFu);
    uint32_t otz;
    Lumo_GteStszotz(&otz);
    EXPECT_EQ(otz, 0x3FFFu);
    // IR still holds the column loaded above, so the colour and depth loads in between must not
    // disturb it.
    VECTOR ir;
    Lumo_GteStlvl(&ir);
    EXPECT_EQ(ir.vx, 11) << "IR1 from the column load";
    EXPECT_EQ(ir.vy, 22);
}

TEST_F(GteRegs, FixedCommandMacros) {
    // 4096 is 1.0 in the matrix format, so rotation returns the vector unchanged and only the
    // translation can alter the result.
    gte_m = MATRIX{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {100, 200, 300}};
    gte_v1 = {-5, 6, 7, 0};
    Lumo_GteRtv1();
    VECTOR out;
    Lumo_GteStlvnl(&out);
    EXPECT_EQ(out.vx, -5) << "no translation";
    Lumo_GteLdv0(&gte_v1);
    // This one adds the translation: -5 + 100 = 95 and 7 + 300 = 307.
    Lumo_GteRt();
    Lumo_GteStlvnl(&out);
    EXPECT_EQ(out.vx, 95);
    EXPECT_EQ(out.vz, 307);
    Lumo_GteCtrlWrite(31, 0x1000);
    Lumo_GteRtir();
    EXPECT_EQ(Lumo_GteReadflg(), 0u) << "FLAG cleared first";

    // NCCS with lm = 1: negative light limits IR to 0.
    gte_l1 = MATRIX{{{-4096, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {}};
    // The first light row gives -4096 * 4096 >> 12 = -4096, which is limited to 0. The
    // light-colour matrix and background are still zero, so MAC1 ends at 0 either way and the FLAG
    // bit is what shows the limit was applied.
    gte_v0 = {4096, 0, 0, 0};
    Lumo_GteNccs();
    EXPECT_EQ(gte_mac1, 0);
    EXPECT_EQ(Lumo_GteReadflg() & GTE_FLAG_IR1, GTE_FLAG_IR1);
}

}  // namespace
