// Vertical-blank cadence, pad frames and the small console library entries.
#include <array>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libetc/libetc.h"
#include "pacing_fake.h"

using fakes::FakeClock;
using ::testing::NiceMock;

namespace {

class LibetcTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_LibetcResetForTest();
        FakeClock::Reset();
        fakes::ClearLog();
    }
    void TearDown() override {
        Lumo_LibetcResetForTest();
        FakeClock::Reset();
    }
    static int Presents() {
        int n = 0;
        for (const auto& c : fakes::CallLog()) n += c == "Lumo_VideoVSync(0)";
        return n;
    }
};

TEST_F(LibetcTest, VSyncTwoKeepsTheCadenceAfterALongFrame) {
    VSync(2);
    ASSERT_EQ(FakeClock::Count(), 2u);
    // The frame's work took a blank and a half: the next VSync(2) ends at the
    // next blank of the two-blank cadence, not two blanks later.
    FakeClock::AdvanceBlanks(1.5);
    ASSERT_EQ(FakeClock::Count(), 3u);
    fakes::ClearLog();
    VSync(2);
    EXPECT_EQ(FakeClock::Count(), 4u);
    EXPECT_EQ(Presents(), 1);
}

TEST_F(LibetcTest, VSyncTwoAfterAFrameLongerThanTheCadenceWaitsOneBlank) {
    VSync(2);
    FakeClock::AdvanceBlanks(5.2);  // count 7: the cadence point 4 has passed
    ASSERT_EQ(FakeClock::Count(), 7u);
    VSync(2);
    EXPECT_EQ(FakeClock::Count(), 8u);
    // The cadence restarts from there.
    fakes::ClearLog();
    VSync(2);
    EXPECT_EQ(FakeClock::Count(), 10u);
    EXPECT_EQ(Presents(), 2);
}

// The host stalls while VSync(mode) waits, so the count passes the cadence
// point by `stall` blanks. Short of a whole cadence the next VSync still ends
// on the cadence; a stall of `mode` blanks or more restarts the cadence from
// where the wait ended, so the next VSync waits its full `mode` blanks.
TEST_F(LibetcTest, VSyncStallDuringTheWaitKeepsOrRestartsTheCadence) {
    struct Case {
        int mode;
        uint32_t stall;
        uint32_t ends_at;
        uint32_t next_ends_at;
    };
    const Case cases[] = {
        {2, 0, 4, 6}, {2, 1, 5, 6}, {2, 2, 6, 8}, {2, 3, 7, 9}, {3, 2, 8, 9}, {3, 3, 9, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "VSync(" << c.mode << ") stalled " << c.stall << " blanks");
        Lumo_LibetcResetForTest();
        FakeClock::Reset();
        VSync(c.mode);
        ASSERT_EQ(FakeClock::Count(), static_cast<uint32_t>(c.mode));
        // The frame's work: the wait starts one blank before the cadence point.
        FakeClock::AdvanceBlanks(c.mode - 0.5);
        ASSERT_EQ(FakeClock::Count(), static_cast<uint32_t>(2 * c.mode - 1));
        FakeClock::stall_blanks = c.stall;
        VSync(c.mode);
        EXPECT_EQ(FakeClock::Count(), c.ends_at);
        VSync(c.mode);
        EXPECT_EQ(FakeClock::Count(), c.next_ends_at);
    }
}

TEST_F(LibetcTest, VSyncZeroWaitsExactlyOneBlankAndQueriesNeverWait) {
    FakeClock::AdvanceBlanks(10.4);
    const uint32_t before = FakeClock::Count();
    VSync(0);
    EXPECT_EQ(FakeClock::Count(), before + 1);

    fakes::ClearLog();
    EXPECT_EQ(VSync(-1), static_cast<int>(before + 1));
    VSync(1);
    EXPECT_EQ(Presents(), 0);
    EXPECT_EQ(FakeClock::Count(), before + 1);
}

TEST_F(LibetcTest, VSyncReturnsTheTimeSinceTheLastFrameInUnitsOf64Microseconds) {
    VSync(0);
    FakeClock::AdvanceUs(6400);
    EXPECT_EQ(VSync(1), 100);
    EXPECT_EQ(VSync(0), 100);  // taken at entry
}

int s_hostCallbacks;
void CountHostCallback() { ++s_hostCallbacks; }

TEST_F(LibetcTest, EveryElapsedBlankRunsTheHostCallbackAndCopiesThePads) {
    std::array<uint8_t, 34> a{}, b{};
    ASSERT_EQ(InitPAD(a.data(), 34, b.data(), 8), 1);
    uint8_t frame[34] = {0x00, 0x41, 0xFF, 0xBF};  // Cross held
    for (int i = 4; i < 34; ++i) frame[i] = static_cast<uint8_t>(i);
    Lumo_PadsSet(0, frame, 34);
    uint8_t frame1[34] = {0x00, 0x73, 0xF7, 0xFF};
    Lumo_PadsSet(1, frame1, 34);

    s_hostCallbacks = 0;
    Lumo_SetVSyncCb(CountHostCallback);
    FakeClock::AdvanceBlanks(0.5);
    VSync(2);  // the count goes 0 -> 2: two blanks elapse
    Lumo_SetVSyncCb(nullptr);
    EXPECT_EQ(s_hostCallbacks, 2);
    EXPECT_EQ(0, std::memcmp(a.data(), frame, 34));
    EXPECT_EQ(0, std::memcmp(b.data(), frame1, 8));
    EXPECT_EQ(b[8], 0);  // only the registered length is copied
}

TEST_F(LibetcTest, HostInputIsPolledOncePerVerticalBlank) {
    NiceMock<fakes::PacingMock> pacing;
    EXPECT_CALL(pacing, Lumo_PadsPoll()).Times(2);
    uint8_t dst[34];
    Lumo_PadsGet(0, dst, 34);
    Lumo_PadsGet(1, dst, 34);
    PadRead(0);
    VSync(0);
    Lumo_PadsGet(0, dst, 34);
    EXPECT_EQ(PAD_dr(1, dst), 34);
}

TEST_F(LibetcTest, PadFramesStoredByTheHostAreNotOverwrittenByAPoll) {
    NiceMock<fakes::PacingMock> pacing;
    EXPECT_CALL(pacing, Lumo_PadsPoll()).Times(0);
    const uint8_t frame[4] = {0x00, 0x41, 0xF7, 0xFF};
    Lumo_PadsSet(0, frame, 4);
    EXPECT_EQ(PadRead(0), 1u << 11);  // Start
}

struct PadReadCase {
    const char* name;
    std::array<uint8_t, 4> port0;
    std::array<uint8_t, 4> port1;
    uint32_t expected;
};
void PrintTo(const PadReadCase& c, std::ostream* os) { *os << c.name; }

class PadReadTest : public LibetcTest, public ::testing::WithParamInterface<PadReadCase> {};

TEST_P(PadReadTest, MapsFramesToButtonBits) {
    const PadReadCase& c = GetParam();
    Lumo_PadsSet(0, c.port0.data(), 4);
    Lumo_PadsSet(1, c.port1.data(), 4);
    EXPECT_EQ(PadRead(0), c.expected) << c.name;
}

// Frame bytes: status, kind, then the active-low buttons: byte 2 Select, L3,
// R3, Start, Up, Right, Down, Left (bit 0 first); byte 3 L2, R2, L1, R1,
// Triangle, Circle, Cross, Square.
constexpr std::array<uint8_t, 4> kNone = {0x00, 0x41, 0xFF, 0xFF};
INSTANTIATE_TEST_SUITE_P(
    Cases, PadReadTest,
    ::testing::Values(
        PadReadCase{"nothing held", kNone, kNone, 0},
        PadReadCase{"L2 and Square", {0x00, 0x41, 0xFF, 0x7E}, kNone, 0x0081},
        PadReadCase{"Select, Start, Up", {0x00, 0x41, 0xE6, 0xFF}, kNone, 0x1900},
        PadReadCase{"left and right cancel on port 1", {0x00, 0x41, 0x5F, 0xFF}, kNone, 0},
        PadReadCase{"up and down cancel, left stays", {0x00, 0x41, 0x2F, 0xFF}, kNone, 0x8000},
        PadReadCase{"analog pad counts", {0x00, 0x73, 0xFF, 0xBF}, kNone, 0x0040},
        PadReadCase{"analog stick counts", {0x00, 0x53, 0xFF, 0xBF}, kNone, 0x0040},
        PadReadCase{"a mouse reads as nothing", {0x00, 0x12, 0x00, 0x00}, kNone, 0},
        PadReadCase{"a bad status reads as nothing", {0xFF, 0x41, 0x00, 0x00}, kNone, 0},
        PadReadCase{"port 2 in the high half, no cancel", kNone, {0x00, 0x41, 0x5F, 0xFE}, 0xA0010000u},
        PadReadCase{"port 2 alone when port 1 does not count",
                    {0xFF, 0x41, 0x00, 0x00}, {0x00, 0x41, 0xF7, 0xFF}, 0x08000000u}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(LibetcTest, PadKindsStartAsOneDigitalPadPerPort) {
    EXPECT_EQ(Lumo_PadsSetKind(0, 0, LUMO_CTRL_QUERY_KIND), LUMO_CTRL_DIGITAL_PAD);
    EXPECT_EQ(Lumo_PadsSetKind(1, 3, LUMO_CTRL_QUERY_KIND), LUMO_CTRL_DISCONNECTED);
    EXPECT_EQ(Lumo_PadsSetKind(0, 0, LUMO_CTRL_ANALOG_PAD), LUMO_CTRL_DIGITAL_PAD);
    EXPECT_EQ(Lumo_PadsSetKind(0, 0, LUMO_CTRL_QUERY_KIND), LUMO_CTRL_ANALOG_PAD);
    EXPECT_EQ(Lumo_PadsSetKind(2, 0, LUMO_CTRL_ANALOG_PAD), LUMO_CTRL_ERROR);
    EXPECT_EQ(Lumo_PadsSetKind(0, 4, LUMO_CTRL_ANALOG_PAD), LUMO_CTRL_ERROR);
}

TEST_F(LibetcTest, BadPadArgumentsChangeNothing) {
    uint8_t dst[34] = {};
    EXPECT_EQ(PAD_dr(2, dst), 0);
    EXPECT_EQ(PAD_dr(0, nullptr), 0);
    const uint8_t frame[4] = {0x00, 0x41, 0xF7, 0xFF};
    Lumo_PadsSet(0, frame, 0);
    Lumo_PadsSet(-1, frame, 4);
    Lumo_PadsSet(0, nullptr, 4);
    EXPECT_EQ(PadRead(0), 0u);
    EXPECT_EQ(InitPAD(nullptr, 34, nullptr, 34), 1);  // warns, still succeeds
}

TEST_F(LibetcTest, ConsoleRandomGeneratorFromItsInitialState) {
    EXPECT_EQ(Lumo_RandState(), 1u);
    EXPECT_EQ(Lumo_Rand(), 16838);
    Lumo_Srand(1);
    EXPECT_EQ(Lumo_Rand(), 16838);
    for (int i = 0; i < 1000; ++i) {
        const int v = Lumo_Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

std::vector<int> s_dmaOrder;
void Dma2Completes1(int32_t arg) {
    s_dmaOrder.push_back(2 * 10 + arg);
    Lumo_DmaComplete(1);  // only marked: the running dispatch picks it up
    s_dmaOrder.push_back(-2);
}
void Dma1(int32_t arg) { s_dmaOrder.push_back(1 * 10 + arg); }

TEST_F(LibetcTest, DmaCompletionCallbacksNeverNest) {
    s_dmaOrder.clear();
    EXPECT_EQ(DMACallback(1, Dma1), nullptr);
    EXPECT_EQ(DMACallback(2, Dma2Completes1), nullptr);
    EXPECT_EQ(DMACallback(7, Dma1), nullptr);
    Lumo_DmaComplete(2);
    EXPECT_EQ(s_dmaOrder, (std::vector<int>{21, -2, 11}));
    EXPECT_EQ(DMACallback(1, nullptr), Dma1);
}

TEST_F(LibetcTest, VideoModeSetterReturnsThePrevious) {
    EXPECT_EQ(GetVideoMode(), 0);
    EXPECT_EQ(SetVideoMode(1), 0);
    EXPECT_EQ(GetVideoMode(), 1);
}

}  // namespace
