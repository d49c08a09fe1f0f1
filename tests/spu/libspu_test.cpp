// The sound library front end, checked through what it leaves in the sound
// processor's registers and sound RAM, and through the completion it reports
// (transfer callback or kernel event).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "libetc/libetc.h"
#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"

namespace {

// Counts completions reported through a callback. SetUp resets it to zero, so a test can compare
// it with an exact number instead of a difference.
int g_callbacks;
void CountCallback() { ++g_callbacks; }
void OtherCallback() {}

// What a transfer callback saw of the library when it ran.
int g_inTransferSeen;
// Records the flag at the moment of the call, which a check after the transfer returns could not
// show. SetUp seeds g_inTransferSeen with -1, so a callback that never ran cannot pass for a flag
// of 0 or 1.
void InTransferCallback() {
    ++g_callbacks;
    g_inTransferSeen = _spu_inTransfer;
}

// Offsets count from the start of the sound processor's register block. Voice v has sixteen bytes
// of registers from v * 16, so offset 4 of voice 3 is 0x34.
uint16_t Reg(uint32_t offset) { return Lumo_SpuRead(offset); }
uint16_t Cnt() { return Reg(0x1AA); }
uint8_t* Ram() { return Lumo_SpuGetRam(); }
// The reverb set is 32 halfwords from 0x1C0. Index 7, for example, reads offset 0x1CE. The presets
// are laid out in the same order, so one index serves both.
uint16_t ReverbReg(int index) { return Reg(0x1C0 + 2 * static_cast<uint32_t>(index)); }

// Register indexes within the reverb set.
enum : int { kVWALL = 7, kMLSAME = 10, kMRSAME = 11, kMLCOMB1 = 12, kDLSAME = 16, kMLAPF1 = 26, kMRAPF1 = 27 };

// Gives each test a freshly reset kernel, sound processor and library. The library keeps its state
// in globals, so without this one test's mode, callback or allocation list would leak into the
// next.
class LibSpu : public ::testing::Test {
protected:
    // The order matters: the kernel and the sound processor are reset first, then the library's
    // started flag is dropped, and only then does SpuInit run. With the flag still set, the
    // library would go on using an event handle from before the kernel reset.
    void SetUp() override {
        Lumo_KernelResetForTest(0);
        Lumo_LibetcResetForTest();
        Lumo_SpuInit();
        Lumo_SpuReset(0);
        // The kernel reset closed every event: the library must open its own
        // again.
        _spu_isCalled = 0;
        g_callbacks = 0;
        g_inTransferSeen = -1;
        SpuInit();
    }
    // The library quits while its event still exists in the kernel. The kernel reset comes after
    // that, so no event opened by a test survives it.
    void TearDown() override {
        SpuQuit();
        Lumo_KernelResetForTest(0);
    }

    // An allocation list of four records plus the terminator.
    std::array<SPU_MALLOC, 5> list_{};
    // The list is registered first and filled afterwards, because SpuInitMalloc writes its own
    // terminator into record 0. With the terminator pushed here, list_ has room for at most four
    // caller records. The vector is taken by value, so the push does not touch the case tables.
    void UseList(std::vector<SPU_MALLOC> records) {
        ASSERT_EQ(SpuInitMalloc(4, reinterpret_cast<char*>(list_.data())), 4);
        records.push_back({SPU_MALLOC_TERMINATOR | 0x1010, 0});
        for (size_t i = 0; i < records.size(); ++i) list_[i] = records[i];
    }
};

// ---- Start-up --------------------------------------------------------------

TEST_F(LibSpu, ColdStartLeavesTheSoundProcessorEnabledWithSilentVoices) {
    // The library is already up from SetUp. The state is dirtied here so that the second SpuInit
    // must visibly restore it; otherwise values left by the first call would satisfy the checks.
    std::vector<uint8_t> junk(16, 0x5A);
    Lumo_SpuMemWrite(0x1000, junk.data(), 16);
    Lumo_SpuWrite(0x1A2, 0x1234);
    Lumo_SpuWrite(0x184, 0x2000);
    _dma_dpcr = 0;
    _spu_voice_centerNote[3] = 1;
    SpuInit();

    EXPECT_EQ(Cnt(), 0xC000);
    // Four bits of this register belong to each DMA channel, and bits 16 to 19 are those of
    // channel 4, the sound channel. Only these are compared, so other channels' settings do not
    // matter.
    EXPECT_EQ(_dma_dpcr & 0xB0000u, 0xB0000u);
    for (uint32_t v = 0; v < 24; ++v) {
        EXPECT_EQ(Reg(v * 16 + 4), 0x3FFF) << "voice " << v;
        // Start addresses count in 8-byte units, so 0x200 is byte 0x1000. That is the 16-byte
        // block filled with junk above, which must read as zero afterwards.
        EXPECT_EQ(Reg(v * 16 + 6), 0x200) << "voice " << v;
        EXPECT_EQ(Reg(v * 16 + 0), 0) << "voice " << v;
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Ram()[0x1000 + i], 0) << i;
    // In 8-byte units 0xFFFE is byte 0x7FFF0, so the work area shrinks to the last 16 bytes of
    // sound RAM.
    EXPECT_EQ(Reg(0x1A2), 0xFFFE);
    EXPECT_EQ(Reg(0x184), 0);
    EXPECT_EQ(Reg(0x1AC), 4);
    EXPECT_EQ(_spu_voice_centerNote[3], 0xC000);
    // The flag reads 1 at rest. It reads 0 after a transfer started without a callback, as the
    // event test further down shows.
    EXPECT_EQ(_spu_inTransfer, 1);
    EXPECT_EQ(_spu_rev_offsetaddr, 0xFFFE);
    EXPECT_EQ(_spu_memList, nullptr);
    EXPECT_EQ(_spu_isCalled, 1);
    EXPECT_EQ(static_cast<uint32_t>(_spu_EVdma) & 0xFF000000u, 0xF1000000u);
}

// An argument of 1 to _SpuInit keeps the voice registers and centre notes, while the control
// register is still brought to 0xC000. SpuInit, in the test above, resets them.
TEST_F(LibSpu, HotStartKeepsVoicesAndCenterNotes) {
    Lumo_SpuWrite(3 * 16 + 4, 0x1234);
    _spu_voice_centerNote[3] = 1;
    _SpuInit(1);
    EXPECT_EQ(Reg(3 * 16 + 4), 0x1234);
    EXPECT_EQ(_spu_voice_centerNote[3], 1);
    EXPECT_EQ(Cnt(), 0xC000);
}

// A second SpuStart must keep the same handle, or the first event would stay open with nobody left
// to close it. Quit also drops the callback.
TEST_F(LibSpu, StartOpensTheCompletionEventOnceAndQuitClosesIt) {
    const int32_t event = _spu_EVdma;
    SpuStart();
    EXPECT_EQ(_spu_EVdma, event);
    SpuSetTransferCallback(CountCallback);
    SpuQuit();
    EXPECT_EQ(_spu_isCalled, 0);
    EXPECT_EQ(_spu_transferCallback, nullptr);
    // The slot is free again: the next event opened takes it.
    EXPECT_EQ(OpenEvent(0xF0000001, 1, 0x2000, nullptr), event);
}

// ---- Edge list -------------------------------------------------------------

struct EdgeCase {
    const char* name;
    // Runs inside the test body, after SetUp. The lambdas capture nothing, so they work through
    // the library's globals and the helpers above and cannot reach list_. A failed ASSERT leaves
    // only the lambda.
    std::function<void()> check;
};

// Gives the test framework a readable name to print in place of the raw bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class LibSpuEdge : public LibSpu, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(LibSpuEdge, Holds) { GetParam().check(); }

const EdgeCase kEdges[] = {
    {"TransferStartRoundsUp",
     [] {
         // The hardware address counts in 8-byte units, so 0x1011 moves up to 0x1018, and _spu_tsa
         // holds 0x203.
         EXPECT_EQ(SpuSetTransferStartAddr(0x1011), 0x1018u);
         EXPECT_EQ(_spu_tsa, 0x1018 / 8);
     }},
    {"TransferStartOutOfRange",
     [] {
         SpuSetTransferStartAddr(0x2000);
         // The lower limit is applied before rounding: 0x100F is refused although it would round
         // up to 0x1010.
         EXPECT_EQ(SpuSetTransferStartAddr(0x100F), 0u);
         EXPECT_EQ(SpuSetTransferStartAddr(0x80000), 0u);
         // This address lies inside sound RAM, but rounding up would give 0x80000, one past the
         // end. A refused address returns 0 and leaves the earlier start in place, and 0x7FFF8 is
         // the highest one accepted.
         EXPECT_EQ(SpuSetTransferStartAddr(0x7FFF9), 0u);
         EXPECT_EQ(_spu_tsa, 0x2000 / 8);
         EXPECT_EQ(SpuSetTransferStartAddr(0x7FFF8), 0x7FFF8u);
     }},
    {"OversizedWriteIsCut",
     [] {
         std::vector<uint8_t> src(0x80000);
         for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
         std::vector<uint8_t> low(Ram(), Ram() + 0x1010);
         SpuSetTransferStartAddr(0x1010);
         // From 0x1010 to the end of sound RAM there are 0x80000 - 0x1010 = 0x7EFF0 bytes. The
         // return value is the size after the cut, not the size asked for.
         EXPECT_EQ(SpuWrite(src.data(), src.size()), 0x7EFF0u);
         EXPECT_EQ(std::memcmp(Ram() + 0x1010, src.data(), 0x7EFF0), 0);
         // Nothing wrapped round to the start of sound RAM.
         EXPECT_EQ(std::memcmp(Ram(), low.data(), low.size()), 0);
     }},
    {"ReverbModeFivePreset",
     [] {
         // A depth other than zero is set first, so the two zero checks below prove that the mode
         // change cleared it.
         SpuSetReverbModeDepth(0x3000, 0x3000);
         ASSERT_EQ(SpuSetReverbModeType(5), 0);
         EXPECT_EQ(Reg(0x184), 0);
         EXPECT_EQ(Reg(0x186), 0);
         // Spelled out here rather than read from _spu_rev_param, so a wrong entry in the
         // library's own table cannot confirm itself.
         const uint16_t mode5[32] = {0x01A5, 0x0139, 0x6000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0xC000,
                                     0x6000, 0x5C00, 0x15BA, 0x11BB, 0x14C2, 0x10BD, 0x11BC, 0x0DC1,
                                     0x11C0, 0x0DC3, 0x0DC0, 0x09C1, 0x0BC4, 0x07C1, 0x0A00, 0x06CD,
                                     0x09C2, 0x05C1, 0x05C0, 0x041A, 0x0274, 0x013A, 0x8000, 0x8000};
         for (int i = 0; i < 32; ++i) EXPECT_EQ(ReverbReg(i), mode5[i]) << "register " << i;
         EXPECT_EQ(Reg(0x1A2), 0xEA44);
     }},
    {"DelayOfModeSeven",
     [] {
         ASSERT_EQ(SpuSetReverbModeType(7), 0);
         SpuReverbAttr attr{};
         attr.mask = SPU_REV_DELAYTIME;
         // The values fit delay * 8192 / 127 - 1 and delay * 4096 / 127 - 1, rounded down before
         // the 1 is taken off. For 64 that gives 4128 - 1 = 0x101F and 2064 - 1 = 0x080F.
         attr.delay = 64;
         EXPECT_EQ(SpuSetReverbModeParam(&attr), 0);
         EXPECT_EQ(ReverbReg(kMLSAME), 0x101F);
         EXPECT_EQ(ReverbReg(kMRSAME), 0x080F);
     }},
    {"NoiseClockClamps",
     [] {
         // The clock is a six-bit field from bit 8 up. Going from 63 to 0 and then to 5 also shows
         // that the old field is cleared before the new one is put in.
         EXPECT_EQ(SpuSetNoiseClock(70), 63);
         EXPECT_EQ(Cnt(), 0xC000 | 63 << 8);
         EXPECT_EQ(SpuSetNoiseClock(-4), 0);
         EXPECT_EQ(Cnt(), 0xC000);
         EXPECT_EQ(SpuSetNoiseClock(5), 5);
         EXPECT_EQ(Cnt(), 0xC000 | 5 << 8);
     }},
    {"MasterSweepCode",
     [] {
         SpuCommonAttr attr{};
         attr.mask = SPU_COMMON_MVOLL | SPU_COMMON_MVOLMODEL;
         attr.mvolmode.left = 3;
         // A sweep volume stops at 0x7F, so 200 becomes 0x7F. Mode 3 supplies the 0xA000 above it.
         attr.mvol.left = 200;
         SpuSetCommonAttr(&attr);
         EXPECT_EQ(Reg(0x180), 0xA07F);
     }},
};

INSTANTIATE_TEST_SUITE_P(List, LibSpuEdge, ::testing::ValuesIn(kEdges),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// ---- Transfers and their completion ----------------------------------------

TEST_F(LibSpu, WriteAndReadCompleteThroughTheCallback) {
    EXPECT_EQ(SpuSetTransferCallback(InTransferCallback), nullptr);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(SpuSetTransferStartAddr(0x2000), 0x2000u);
    EXPECT_EQ(SpuWrite(const_cast<uint8_t*>(data), 8), 8u);
    EXPECT_EQ(g_callbacks, 1);
    // With a callback registered the flag reads 1 while the callback runs. Compare the transfer
    // without a callback, where it reads 0 afterwards.
    EXPECT_EQ(g_inTransferSeen, 1);
    EXPECT_EQ(_spu_inTransfer, 1);
    EXPECT_EQ(std::memcmp(Ram() + 0x2000, data, 8), 0);
    EXPECT_EQ(Reg(0x1A6), 0x2000 / 8);
    // The callback took the completion: the event stays unraised.
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);

    uint8_t back[8] = {};
    // The start address is not set again: the read uses the one given before the write, so a
    // transfer leaves _spu_tsa where it was.
    EXPECT_EQ(SpuRead(back, 8), 8u);
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(std::memcmp(back, data, 8), 0);
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);

    EXPECT_EQ(SpuSetTransferCallback(nullptr), InTransferCallback);
}

TEST_F(LibSpu, WriteAndReadWithoutCallbackRaiseTheEvent) {
    // The game may wait on the completion with an event of its own as well.
    const int32_t gameEvent = OpenEvent(SPU_EVENT_CLASS, SPU_EVENT_SPEC, 0x2000, nullptr);
    ASSERT_NE(gameEvent, -1);
    // An event takes deliveries only once it is enabled. Completion is delivered by class and
    // spec, so the library's event and this one are both raised by a single transfer.
    EnableEvent(gameEvent);
    uint8_t data[4] = {9, 8, 7, 6};
    SpuSetTransferStartAddr(0x3000);
    EXPECT_EQ(SpuWrite(data, 4), 4u);
    EXPECT_EQ(_spu_inTransfer, 0);
    EXPECT_EQ(TestEvent(_spu_EVdma), 1);
    // Testing a raised event also consumes it, so the second look finds nothing. A caller that
    // polls must keep the first answer.
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);
    EXPECT_EQ(TestEvent(gameEvent), 1);

    uint8_t back[4] = {};
    SpuRead(back, 4);
    EXPECT_EQ(WaitEvent(_spu_EVdma), 1);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
}

// Completes channel 4 directly, with no transfer started, to show what the handler does alone. It
// clears bits 0x30 of the control register, then reports to the callback if there is one and to
// the event otherwise.
TEST_F(LibSpu, DmaCompletionHandlerClearsTransferBitsAndReports) {
    Lumo_SpuWrite(0x1AA, 0xC030);
    Lumo_DmaComplete(4);
    EXPECT_EQ(Cnt(), 0xC000);
    EXPECT_EQ(TestEvent(_spu_EVdma), 1);
    SpuSetTransferCallback(CountCallback);
    Lumo_DmaComplete(4);
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);
    // Without the library the channel has no handler.
    SpuQuit();
    Lumo_DmaComplete(4);
    EXPECT_EQ(g_callbacks, 1);
}

// The library keeps two values: _spu_trans_mode holds the argument as given, and _spu_transMode
// the mode in force, which is also the return value. Of the arguments tried only 1 selects
// register writes; 2 and -1 fall back to 0 but are still recorded raw.
struct TransferModeCase {
    int64_t mode;
    int64_t result;
};

TEST_F(LibSpu, TransferModeTable) {
    const TransferModeCase cases[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SpuSetTransferMode(c.mode), c.result) << c.mode;
        EXPECT_EQ(_spu_trans_mode, c.mode) << c.mode;
        EXPECT_EQ(_spu_transMode, c.result) << c.mode;
    }
}

TEST_F(LibSpu, RegisterWritesModeGoesThroughTheFifoWithoutCompletion) {
    // Sound RAM is filled with 0xFF so that the padding byte shows. 131 bytes make 65 halfwords
    // and one odd byte, so 66 halfwords go out: offset 131 becomes 0 and offset 132 keeps its
    // 0xFF.
    std::vector<uint8_t> fill(200, 0xFF);
    Lumo_SpuMemWrite(0x4000, fill.data(), 200);
    std::vector<uint8_t> src(131);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    SpuSetTransferCallback(CountCallback);
    ASSERT_EQ(SpuSetTransferMode(1), 1);
    SpuSetTransferStartAddr(0x4000);
    EXPECT_EQ(SpuWrite(src.data(), src.size()), 131u);
    EXPECT_EQ(std::memcmp(Ram() + 0x4000, src.data(), src.size()), 0);
    // The odd last byte goes out as a halfword with a zero high byte.
    EXPECT_EQ(Ram()[0x4000 + 131], 0);
    EXPECT_EQ(Ram()[0x4000 + 132], 0xFF);
    EXPECT_EQ(Cnt() & 0x30, 0);
    // Nothing reports the end of a transfer in this mode, so a caller must not wait for the
    // callback or the event after it.
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);
}

// ---- Common attributes -----------------------------------------------------

struct MasterCase {
    uint64_t mask;
    uint16_t mode;
    uint16_t volume;
    // The register that must hold the expected value. The other side's register must keep its
    // filler unless the mask is 0.
    uint32_t reg;
    uint16_t expected;
};

TEST_F(LibSpu, MasterVolumeTable) {
    // Modes 1 to 7 put 0x8000 + (mode - 1) * 0x1000 above a volume held between 0 and 0x7F. Mode 7
    // with 0x7F gives 0xE07F, and mode 6 with 5 gives 0xD005. The mode counts only if its own mask
    // bit is set or the mask is 0.
    const MasterCase cases[] = {
        {0x01, 3, 200, 0x180, 0x00C8},      // no mode bit: direct
        {0x05, 0, 0xFFFF, 0x180, 0x7FFF},   // mode 0: direct, sign bit dropped
        {0x05, 8, 0x1234, 0x180, 0x1234},   // above 7: direct
        {0x05, 1, 0xFFFB, 0x180, 0x8000},   // negative volume in a sweep: 0
        {0x05, 7, 0x7F, 0x180, 0xE07F},     //
        {0x05, 4, 128, 0x180, 0xB07F},      // 128 and above: 0x7F
        {0x0A, 2, 128, 0x182, 0x907F},      // right
        {0x02, 2, 0x4321, 0x182, 0x4321},   // right, no mode bit
        {0x00, 6, 5, 0x180, 0xD005},        // mask 0: modes apply
    };
    for (const auto& c : cases) {
        Lumo_SpuWrite(0x180, 0xAAAA);
        Lumo_SpuWrite(0x182, 0xAAAA);
        SpuCommonAttr attr{};
        attr.mask = c.mask;
        attr.mvol = {c.volume, c.volume};
        attr.mvolmode = {c.mode, c.mode};
        SpuSetCommonAttr(&attr);
        EXPECT_EQ(Reg(c.reg), c.expected) << "mask " << c.mask << " mode " << c.mode << " volume " << c.volume;
        const uint32_t other = c.reg == 0x180 ? 0x182 : 0x180;
        // A mask of 0 selects every attribute, so both sides are written and neither register is
        // left to compare with the filler.
        if (c.mask != 0) {
            EXPECT_EQ(Reg(other), 0xAAAA) << "mask " << c.mask;
        }
    }
}

TEST_F(LibSpu, InputVolumesAndSwitchesFollowTheMask) {
    struct Case {
        uint64_t mask;
        uint32_t reg;        // volume register written, or 0
        uint16_t cntBit;     // spucnt bit switched, or 0
    };
    // Each row sets a single mask bit and names the one effect it may have. A 0 in the register
    // column matches no volume register, so all six must then keep their filler.
    const Case cases[] = {
        {0x40, 0x1B0, 0}, {0x80, 0x1B2, 0}, {0x400, 0x1B4, 0}, {0x800, 0x1B6, 0},
        {0x100, 0, 0x04}, {0x200, 0, 0x01}, {0x1000, 0, 0x08}, {0x2000, 0, 0x02},
    };
    const uint32_t volumeRegs[] = {0x180, 0x182, 0x1B0, 0x1B2, 0x1B4, 0x1B6};
    for (const auto& c : cases) {
        for (uint32_t r : volumeRegs) Lumo_SpuWrite(r, 0x1111);
        Lumo_SpuWrite(0x1AA, 0xC000);
        SpuCommonAttr attr{};
        attr.mask = c.mask;
        attr.cd = {{0x2001, 0x2002}, 1, 1};
        attr.ext = {{0x2003, 0x2004}, 1, 1};
        SpuSetCommonAttr(&attr);
        for (uint32_t r : volumeRegs) {
            if (r == c.reg) {
                // The four input volumes are numbered in register order: 0x1B0 expects 0x2001 and
                // 0x1B6 expects 0x2001 + 3 = 0x2004. A swap of sides or of inputs therefore shows.
                EXPECT_EQ(Reg(r), static_cast<uint16_t>(0x2001 + (r - 0x1B0) / 2)) << "mask " << c.mask;
            } else {
                EXPECT_EQ(Reg(r), 0x1111) << "mask " << c.mask << " register " << r;
            }
        }
        EXPECT_EQ(Cnt(), 0xC000 | c.cntBit) << "mask " << c.mask;

        // And off again.
        attr.cd.reverb = attr.cd.mix = attr.ext.reverb = attr.ext.mix = 0;
        // Starts with the four switch bits set, so that clearing one shows and the other three
        // must stay. Mask 0x100, for example, must leave 0xC00B.
        Lumo_SpuWrite(0x1AA, 0xC00F);
        SpuSetCommonAttr(&attr);
        EXPECT_EQ(Cnt(), 0xC00F & ~c.cntBit) << "mask " << c.mask;
    }
}

TEST_F(LibSpu, CommonAttrMaskZeroSetsEverything) {
    SpuCommonAttr attr{};
    attr.mvol = {0x1000, 0x2000};
    attr.cd = {{0x3000, 0x3001}, 1, 0};
    attr.ext = {{0x3002, 0x3003}, 0, 1};
    // The four switches start on, so the expected 0xC006 needs two of them turned off as well as
    // two left on.
    Lumo_SpuWrite(0x1AA, 0xC00F);
    SpuSetCommonAttr(&attr);
    EXPECT_EQ(Reg(0x180), 0x1000);
    EXPECT_EQ(Reg(0x182), 0x2000);
    EXPECT_EQ(Reg(0x1B0), 0x3000);
    EXPECT_EQ(Reg(0x1B6), 0x3003);
    EXPECT_EQ(Cnt(), 0xC000 | 0x04 | 0x02);
}

// ---- Reverb presets and modes ----------------------------------------------

TEST_F(LibSpu, PresetCellsMatchTheTable) {
    struct Cell {
        int mode;
        int index;
        uint16_t value;
    };
    const Cell cells[] = {
        {1, 0, 0x007D},  {1, 31, 0x8000}, {2, 22, 0x01D2}, {3, 17, 0x05ED}, {4, 29, 0x00AA},
        {6, 2, 0x7E00},  {7, kVWALL, 0x8100}, {8, kVWALL, 0x0000}, {9, kVWALL, 0x8500}, {9, 28, 0x0028},
        {0, 15, 0x0000},
    };
    for (const auto& c : cells) {
        uint16_t regs[32];
        // Reads the preset as an array of 32 halfwords from dAPF1 on. This relies on the struct's
        // fields standing in register order without gaps.
        std::memcpy(regs, &_spu_rev_param[c.mode].dAPF1, sizeof regs);
        EXPECT_EQ(regs[c.index], c.value) << "mode " << c.mode << " register " << c.index;
    }
    // Starts and sizes count in 8-byte units. For mode 5 the start 0xEA44 plus 5564 units gives
    // 0x10000, the end of sound RAM.
    const uint32_t starts[10] = {0xFFFE, 0xFB28, 0xFC18, 0xF6F8, 0xF204, 0xEA44, 0xE128, 0xCFF8, 0xCFF8, 0xF880};
    const uint32_t sizes[10] = {2, 1240, 984, 2312, 3580, 5564, 7896, 12296, 12296, 1920};
    for (int m = 0; m < 10; ++m) {
        EXPECT_EQ(_spu_rev_startaddr[m], starts[m]) << m;
        EXPECT_EQ(_spu_rev_workareasize[m], sizes[m]) << m;
        EXPECT_EQ(_spu_rev_param[m].flags, 0u) << m;
    }
}

TEST_F(LibSpu, EveryModeWritesItsPresetAndWorkArea) {
    for (int m = 0; m < 10; ++m) {
        // The filler makes a register that the mode change skips stand out, including one whose
        // preset equals the value of the mode before.
        for (int i = 0; i < 32; ++i) Lumo_SpuWrite(0x1C0 + 2 * static_cast<uint32_t>(i), 0xBEEF);
        ASSERT_EQ(SpuSetReverbModeType(m), 0) << m;
        uint16_t regs[32];
        std::memcpy(regs, &_spu_rev_param[m].dAPF1, sizeof regs);
        for (int i = 0; i < 32; ++i) EXPECT_EQ(ReverbReg(i), regs[i]) << "mode " << m << " register " << i;
        EXPECT_EQ(Reg(0x1A2), static_cast<uint16_t>(_spu_rev_startaddr[m])) << m;
        EXPECT_EQ(_spu_rev_offsetaddr, static_cast<int>(_spu_rev_startaddr[m])) << m;
        SpuReverbAttr got{};
        got.mask = 0x77;
        SpuGetReverbModeParam(&got);
        EXPECT_EQ(got.mask, 0x77u);
        EXPECT_EQ(got.mode, m);
        // Modes 7 and 8 start from full delay, and only mode 7 from full feedback. The other modes
        // record 0 for both.
        EXPECT_EQ(got.delay, m == 7 || m == 8 ? 127 : 0) << m;
        EXPECT_EQ(got.feedback, m == 7 ? 127 : 0) << m;
    }
}

TEST_F(LibSpu, BadModeChangesNothing) {
    ASSERT_EQ(SpuSetReverbModeType(3), 0);
    // 0x10A is mode 10 with the clear bit added, so the range check must look at the mode without
    // that bit. A refused mode leaves the recorded mode, the work area start and the registers of
    // mode 3 in place.
    for (int64_t bad : {10, -1, 0x10A}) {
        EXPECT_EQ(SpuSetReverbModeType(bad), -1) << bad;
        EXPECT_EQ(_spu_rev_attr.mode, 3);
        EXPECT_EQ(Reg(0x1A2), 0xF6F8);
        EXPECT_EQ(ReverbReg(0), 0x00B1);
    }
}

TEST_F(LibSpu, ModeChangeKeepsReverbSwitchedOnAndZeroesDepth) {
    // Reverb goes on before the mode change, since the point is that bit 0x80 of the control
    // register is set again afterwards. Depth does not come back, so a caller must set it after
    // choosing the mode.
    ASSERT_EQ(SpuSetReverb(1), 1);
    SpuReverbAttr depth{};
    depth.mask = SPU_REV_DEPTHL | SPU_REV_DEPTHR;
    depth.depth = {0x3000, 0x2000};
    SpuSetReverbModeParam(&depth);
    EXPECT_EQ(Reg(0x184), 0x3000);
    EXPECT_EQ(_spu_rev_attr.depth.right, 0x2000);

    ASSERT_EQ(SpuSetReverbModeType(2), 0);
    EXPECT_EQ(Cnt() & 0x80, 0x80);
    EXPECT_EQ(Reg(0x184), 0);
    EXPECT_EQ(Reg(0x186), 0);
    EXPECT_EQ(_spu_rev_attr.depth.left, 0);

    // The direct depth setter leaves the recorded depth alone.
    SpuSetReverbModeDepth(0x1234, -2);
    EXPECT_EQ(Reg(0x184), 0x1234);
    EXPECT_EQ(Reg(0x186), 0xFFFE);
    EXPECT_EQ(_spu_rev_attr.depth.left, 0);
}

// The echo of modes 7 and 8 reworked by delay and feedback.
struct ReworkCase {
    const char* name;
    // With 0 no mode is chosen beforehand, and the library is as SpuInit left it. Otherwise the
    // tested call reworks a mode already in force.
    int firstMode;     // set first by SpuSetReverbModeType
    uint64_t mask;     // then this call
    int32_t mode;
    int32_t delay, feedback;
    // mLSAME mRSAME mLCOMB1 dLSAME mLAPF1 mRAPF1 vWALL
    std::array<uint16_t, 7> regs;
    // What the library must remember, which may differ from the arguments: a value whose mask bit
    // is clear is ignored, and the mode's own default is recorded instead.
    int32_t recordedDelay, recordedFeedback;
};

// Writing d for delay * 4096 / 127 rounded down, mRSAME is d - 1, mLCOMB1 and dLSAME d + 5, mLAPF1
// d + 4 and mRAPF1 d + 2. Delay 100 gives d = 3225, so 0x0C98, 0x0C9E, 0x0C9D and 0x0C9B. vWALL is
// feedback * 0x8100 / 127, so 64 gives 0x4102. Delay 0 takes 1 from zero, and 0xFFFF results.
const ReworkCase kReworks[] = {
    {"Mode7Plain", 0, 0x01, 7, 3, 3, {0x1FFF, 0x0FFF, 0x1005, 0x1005, 0x1004, 0x1002, 0x8100}, 127, 127},
    {"Mode8Plain", 0, 0x01, 8, 3, 3, {0x1FFF, 0x0FFF, 0x1005, 0x1005, 0x1004, 0x1002, 0x0000}, 127, 0},
    {"Mode7AllAt100", 0, 0x00, 7, 100, 100, {0x1931, 0x0C98, 0x0C9E, 0x0C9E, 0x0C9D, 0x0C9B, 0x6593}, 100, 100},
    {"Mode7FeedbackZeroIsMode8", 0, 0x00, 7, 127, 0, {0x1FFF, 0x0FFF, 0x1005, 0x1005, 0x1004, 0x1002, 0x0000}, 127, 0},
    {"Mode8FeedbackOnly", 0, 0x11, 8, 0, 64, {0x1FFF, 0x0FFF, 0x1005, 0x1005, 0x1004, 0x1002, 0x4102}, 127, 64},
    {"Mode7DelayZeroWraps", 0, 0x09, 7, 0, 5, {0xFFFF, 0xFFFF, 0x0005, 0x0005, 0x0004, 0x0002, 0x8100}, 0, 127},
    {"LaterDelayOn7", 7, 0x08, 0, 64, 0, {0x101F, 0x080F, 0x0815, 0x0815, 0x0814, 0x0812, 0x8100}, 64, 127},
    {"LaterFeedbackOn8", 8, 0x10, 0, 0, 64, {0x1FFF, 0x0FFF, 0x1005, 0x1005, 0x1004, 0x1002, 0x4102}, 127, 64},
};

void PrintTo(const ReworkCase& c, std::ostream* os) { *os << c.name; }

class LibSpuRework : public LibSpu, public ::testing::WithParamInterface<ReworkCase> {};

TEST_P(LibSpuRework, WritesTheReworkedRegisters) {
    const ReworkCase& c = GetParam();
    if (c.firstMode) {
        ASSERT_EQ(SpuSetReverbModeType(c.firstMode), 0);
    }
    // A later delay or feedback call writes only the registers it reworks.
    Lumo_SpuWrite(0x1C0, 0x4444);
    SpuReverbAttr attr{};
    attr.mask = c.mask;
    attr.mode = c.mode;
    attr.delay = c.delay;
    attr.feedback = c.feedback;
    ASSERT_EQ(SpuSetReverbModeParam(&attr), 0);
    const int idx[7] = {kMLSAME, kMRSAME, kMLCOMB1, kDLSAME, kMLAPF1, kMRAPF1, kVWALL};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ReverbReg(idx[i]), c.regs[i]) << "register " << idx[i];
    // Register 0 is not among the reworked ones. A call that sets the mode replaces the 0x4444
    // with the preset's 0x0001, while a later delay or feedback call must leave it.
    EXPECT_EQ(ReverbReg(0), c.firstMode ? 0x4444 : 0x0001);
    EXPECT_EQ(_spu_rev_attr.delay, c.recordedDelay);
    EXPECT_EQ(_spu_rev_attr.feedback, c.recordedFeedback);
}

INSTANTIATE_TEST_SUITE_P(Modes78, LibSpuRework, ::testing::ValuesIn(kReworks),
                         [](const ::testing::TestParamInfo<ReworkCase>& info) { return std::string(info.param.name); });

// The call still returns 0, so its result does not tell a caller that delay and feedback were
// ignored in this mode.
TEST_F(LibSpu, DelayAndFeedbackOutsideModes7And8ChangeNothing) {
    ASSERT_EQ(SpuSetReverbModeType(5), 0);
    std::array<uint16_t, 32> before{};
    for (int i = 0; i < 32; ++i) before[static_cast<size_t>(i)] = ReverbReg(i);
    SpuReverbAttr attr{};
    attr.mask = SPU_REV_DELAYTIME | SPU_REV_FEEDBACK;
    attr.delay = 50;
    attr.feedback = 50;
    EXPECT_EQ(SpuSetReverbModeParam(&attr), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ReverbReg(i), before[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(_spu_rev_attr.delay, 0);
    EXPECT_EQ(_spu_rev_attr.feedback, 0);
}

// ---- Allocation overlap ----------------------------------------------------

TEST_F(LibSpu, InitMallocMakesOneTerminatorRecord) {
    std::array<SPU_MALLOC, 3> records{};
    // A count of 0 is turned down and no list is registered, although the pointer is valid.
    EXPECT_EQ(SpuInitMalloc(0, reinterpret_cast<char*>(records.data())), 0);
    EXPECT_EQ(_spu_memList, nullptr);
    EXPECT_EQ(SpuInitMalloc(2, reinterpret_cast<char*>(records.data())), 2);
    // The terminator flag shares the address word with the address, here 0x1010, the first byte
    // after the reserved start of sound RAM. The record's size spans everything from there to the
    // end.
    EXPECT_EQ(records[0].addr, 0x40001010u);
    EXPECT_EQ(records[0].size, 0x80000u - 0x1010u);
    EXPECT_EQ(_spu_AllocBlockNum, 2);
    EXPECT_EQ(_spu_AllocLastNum, 0);
    // An empty list overlaps nothing.
    EXPECT_EQ(SpuSetReverbModeType(7), 0);
}

struct OverlapCase {
    const char* name;
    std::vector<SPU_MALLOC> blocks;
    bool overlaps;  // with mode 5's work area, 0x75220 to the end
};

// A block's end is exclusive. 0x70000 + 0x5220 stops exactly at 0x75220 and does not overlap,
// while 0x70000 + 0x6000 reaches 0x76000 and does. A block marked free never counts, wherever it
// lies.
const OverlapCase kOverlaps[] = {
    {"LowBlock", {{0x1010, 0x1000}}, false},
    {"BlockInsideArea", {{0x76000, 0x100}}, true},
    {"BlockStartingAtArea", {{0x75220, 0x10}}, true},
    {"BlockRunningIntoArea", {{0x70000, 0x6000}}, true},
    {"BlockEndingAtArea", {{0x70000, 0x5220}}, false},
    {"FreeBlockInsideArea", {{SPU_MALLOC_FREE | 0x76000, 0x100}}, false},
    {"SecondBlockInside", {{0x1010, 0x10}, {0x7F000, 0x10}}, true},
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class LibSpuOverlap : public LibSpu, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(LibSpuOverlap, GuardsTheWorkArea) {
    const OverlapCase& c = GetParam();
    // Mode 2 is set before the list is registered. Its own area starts at 0xFC18 * 8 = 0x7E0C0, so
    // the block at 0x7F000 would make this call fail too. Its values are what a refused change
    // must leave behind.
    ASSERT_EQ(SpuSetReverbModeType(2), 0);
    UseList(c.blocks);
    // The two forms of the check differ only in their unit: the first takes 8-byte units, the
    // second bytes.
    EXPECT_EQ(_SpuIsInAllocateArea_(0xEA44), c.overlaps ? 1 : 0);
    EXPECT_EQ(_SpuIsInAllocateArea(0xEA44 * 8), c.overlaps ? 1 : 0);

    // These last 256 bytes lie inside mode 5's area, so one of them is enough to tell whether the
    // clearing ran or was refused before writing.
    std::vector<uint8_t> fill(0x100, 0xAA);
    Lumo_SpuMemWrite(0x7FF00, fill.data(), 0x100);
    EXPECT_EQ(SpuClearReverbWorkArea(5), c.overlaps ? -1 : 0);
    EXPECT_EQ(Ram()[0x7FF00], c.overlaps ? 0xAA : 0x00);

    EXPECT_EQ(SpuSetReverbModeType(5), c.overlaps ? -1 : 0);
    EXPECT_EQ(_spu_rev_attr.mode, c.overlaps ? 2 : 5);
    EXPECT_EQ(Reg(0x1A2), c.overlaps ? 0xFC18 : 0xEA44);
    EXPECT_EQ(ReverbReg(0), c.overlaps ? 0x0033 : 0x01A5);

    // Switching reverb on checks the current area the same way.
    _spu_rev_offsetaddr = 0xEA44;
    // After a refused change the library still holds mode 2's start, which the block at 0x76000
    // does not reach. Mode 5's start is therefore put in by hand first, so that this check covers
    // the same area.
    EXPECT_EQ(SpuSetReverb(1), c.overlaps ? 0 : 1);
    EXPECT_EQ(Cnt() & 0x80, c.overlaps ? 0 : 0x80);
    EXPECT_EQ(_spu_rev_flag, c.overlaps ? 0 : 1);
    // A reserved work area is switched on regardless.
    _spu_rev_reserve_wa = 1;
    EXPECT_EQ(SpuSetReverb(1), 1);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LibSpuOverlap, ::testing::ValuesIn(kOverlaps),
                         [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

TEST_F(LibSpu, BlocksAfterTheTerminatorAreNotWalked) {
    UseList({});
    // Written behind UseList's back into the slot after the terminator. It lies inside mode 5's
    // area, so a walk that went past the terminator would report it.
    list_[1] = {0x76000, 0x100};
    EXPECT_EQ(_SpuIsInAllocateArea_(0xEA44), 0);
}

TEST_F(LibSpu, ReverbSwitch) {
    EXPECT_EQ(SpuSetReverb(1), 1);
    EXPECT_EQ(Cnt(), 0xC080);
    // The result follows the state of the switch and not the argument: 7 returns 1 while reverb is
    // on, and -1 below returns 0 while it is off.
    EXPECT_EQ(SpuSetReverb(7), 1);
    EXPECT_EQ(Cnt(), 0xC080);
    EXPECT_EQ(SpuSetReverb(0), 0);
    EXPECT_EQ(Cnt(), 0xC000);
    EXPECT_EQ(_spu_rev_flag, 0);
    EXPECT_EQ(SpuSetReverb(-1), 0);
}

// ---- Work-area clearing ----------------------------------------------------

TEST_F(LibSpu, ClearingZeroesTheAreaAndWaitsForEachChunk) {
    // Fills the whole of sound RAM, so that both a gap in the cleared area and a write just in
    // front of it show.
    std::vector<uint8_t> fill(0x80000, 0xAA);
    Lumo_SpuMemWrite(0, fill.data(), 0x80000);
    SpuSetTransferCallback(CountCallback);
    SpuSetTransferMode(1);
    SpuSetTransferStartAddr(0x2000);

    EXPECT_EQ(SpuClearReverbWorkArea(5), 0);
    EXPECT_EQ(Ram()[0x75220 - 1], 0xAA);
    for (uint32_t a = 0x75220; a < 0x80000; ++a) ASSERT_EQ(Ram()[a], 0) << std::hex << a;
    // 44512 bytes in 1024-byte chunks: the last starts at 0x7FE20.
    EXPECT_EQ(Reg(0x1A6), 0x7FE20 / 8);
    // Every raised completion was waited for, and the game's callback and
    // mode are back untouched.
    EXPECT_EQ(TestEvent(_spu_EVdma), 0);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(_spu_transferCallback, CountCallback);
    EXPECT_EQ(_spu_transMode, 1);
    EXPECT_EQ(_spu_tsa, 0x2000 / 8);
}

TEST_F(LibSpu, ClearingModeZeroTakesTheLast128Bytes) {
    std::vector<uint8_t> fill(0x200, 0xAA);
    Lumo_SpuMemWrite(0x7FE00, fill.data(), 0x200);
    EXPECT_EQ(SpuClearReverbWorkArea(0), 0);
    // Mode 0's work area is only the last 16 bytes, from 0x7FFF0, yet clearing it takes 128 bytes
    // from 0x7FF80. A block placed close to the end must allow for that.
    EXPECT_EQ(Ram()[0x7FF7F], 0xAA);
    for (uint32_t a = 0x7FF80; a < 0x80000; ++a) ASSERT_EQ(Ram()[a], 0) << std::hex << a;
    EXPECT_EQ(SpuClearReverbWorkArea(10), -1);
    EXPECT_EQ(SpuClearReverbWorkArea(-1), -1);
}

TEST_F(LibSpu, ModeWithClearBitClearsItsArea) {
    // Mode 3 starts at 0xF6F8 * 8 = 0x7B7C0. One more byte in front of it is filled below to catch
    // clearing that begins too early.
    std::vector<uint8_t> fill(0x80000 - 0x7B7C0, 0xAA);
    Lumo_SpuMemWrite(0x7B7C0, fill.data(), static_cast<uint32_t>(fill.size()));
    Lumo_SpuMemWrite(0x7B7C0 - 1, fill.data(), 1);
    ASSERT_EQ(SpuSetReverbModeType(3 | SPU_REV_MODE_CLEAR_WA), 0);
    EXPECT_EQ(_spu_rev_attr.mode, 3);
    EXPECT_EQ(Reg(0x1A2), 0xF6F8);
    EXPECT_EQ(Ram()[0x7B7C0 - 1], 0xAA);
    for (uint32_t a = 0x7B7C0; a < 0x80000; ++a) ASSERT_EQ(Ram()[a], 0) << std::hex << a;

    // Without the bit the area is left as it is.
    Lumo_SpuMemWrite(0x7B7C0, fill.data(), static_cast<uint32_t>(fill.size()));
    ASSERT_EQ(SpuSetReverbModeType(3), 0);
    EXPECT_EQ(Ram()[0x7B7C0], 0xAA);
}

// ---- Interrupt, envelopes ----------------------------------------------------

TEST_F(LibSpu, IrqSwitchTable) {
    struct Case {
        int64_t onOff;
        uint16_t before;
        uint16_t after;
    };
    // 0 clears bit 0x40, 1 and 3 both end with it set, and 2 leaves it as it was. The argument is
    // returned in each case, even when nothing changed.
    const Case cases[] = {
        {0, 0xC040, 0xC000}, {1, 0xC000, 0xC040}, {3, 0xC000, 0xC040}, {3, 0xC040, 0xC040}, {2, 0xC040, 0xC040},
    };
    for (const auto& c : cases) {
        Lumo_SpuWrite(0x1AA, c.before);
        EXPECT_EQ(SpuSetIRQ(c.onOff), c.onOff);
        EXPECT_EQ(Cnt(), c.after) << c.onOff;
    }
}

TEST_F(LibSpu, IrqCallbackGoesOnLineNine) {
    EXPECT_EQ(SpuSetIRQCallback(CountCallback), nullptr);
    EXPECT_EQ(SpuSetIRQCallback(CountCallback), CountCallback);
    EXPECT_EQ(SpuSetIRQCallback(OtherCallback), CountCallback);
    EXPECT_EQ(InterruptCallback(9, nullptr), OtherCallback);
}

TEST_F(LibSpu, VoiceEnvelopeReadsTheEnvelopeRegister) {
    Lumo_SpuWrite(5 * 16 + 0xC, 0x1234);
    Lumo_SpuWrite(23 * 16 + 0xC, 0x7FFF);
    struct Case {
        int voice;
        int16_t expected;
    };
    const Case cases[] = {{5, 0x1234}, {23, 0x7FFF}, {24, 0}, {-1, 0}, {0, 0}};
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so a 0 for voices 24 and -1 proves that the
        // function wrote it. Voice 0 reads 0 for another reason: its register holds 0.
        int16_t envx = -9;
        SpuGetVoiceEnvelope(c.voice, &envx);
        EXPECT_EQ(envx, c.expected) << c.voice;
    }
    // There is no result to compare here: the test passes if the call with a null pointer returns.
    SpuGetVoiceEnvelope(5, nullptr);
}

}  // namespace
