// Register moves: widths, sign extension, the held-apart SXYP, the 16.16
// screen offsets, LZCR, and the opcodes that do nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "gte_state.h"
#include "lumo/gte.h"
#include "lumo/gte_commands.h"

namespace {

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
    for (unsigned w = 0; w < 5; ++w) Lumo_GteCtrlWrite(w, (2 * w + 1) << 16 | (2 * w));
    for (unsigned w = 0; w < 5; ++w) Lumo_GteCtrlWrite(16 + w, (0x100 + 2 * w + 1) << 16 | (0x100 + 2 * w));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(gte_m.m[i / 3][i % 3], i);
        EXPECT_EQ(gte_l2.m[i / 3][i % 3], 0x100 + i);
    }
    EXPECT_EQ(gte_m.pad, 0) << "RT33's word leaves the pad halfword alone";
    Lumo_GteCtrlWrite(13, 0x111);
    Lumo_GteCtrlWrite(23, 0x222);
    EXPECT_EQ(gte_l1.t[0], 0x111);
    EXPECT_EQ(gte_l2.t[2], 0x222);
}

TEST_F(GteRegs, VectorMovesLeaveThePadAlone) {
    gte_v1.pad = 0x5A5A;
    Lumo_GteDataWrite(2, 0x00030002);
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
    Lumo_GteDataWrite(15, 0x00090009);
    EXPECT_EQ(Lumo_GteDataRead(12), 0x00010001u);
    EXPECT_EQ(Lumo_GteDataRead(13), 0x00020002u);
    EXPECT_EQ(Lumo_GteDataRead(14), 0x00030003u);
    EXPECT_EQ(Lumo_GteDataRead(15), 0x00090009u);
}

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
        Lumo_GteCtrlWrite(31, 0x7FFFF000);
        const auto before = gte_test::Snapshot();
        Lumo_GteCommand(0xFFF80000u | op);  // every field bit set as well
        EXPECT_EQ(gte_test::Snapshot(), before) << "opcode " << op;
    }
    EXPECT_EQ(noops, 40);
}

TEST_F(GteRegs, DispatchUsesOnlyTheLowSixBits) {
    // 0x40 | 0x06 is NCLIP: bits above the opcode do not select a handler.
    Lumo_GteDataWrite(12, 0);
    Lumo_GteDataWrite(13, 10);
    Lumo_GteDataWrite(14, 10u << 16);
    Lumo_GteCommand(0x7FF00046u);
    EXPECT_EQ(gte_mac0, 100);
}

}  // namespace
