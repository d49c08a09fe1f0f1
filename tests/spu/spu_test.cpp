// The sound processor: register rules, sound RAM, the voice tick, envelopes,
// the CD input, capture and the reverb; a second model in Python and a
// general-purpose ADPCM decoder check the same sequences from outside.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/log.h"
#include "lumo/spu.h"
#include "scratch_dir.h"

namespace {

std::vector<std::string> g_warnings;
void KeepWarning(int level, const char* message) {
    if (level == LUMO_LOG_WARN) g_warnings.emplace_back(message);
}

// The CD test pattern the Python model produces too: frame n of the source,
// at most 700 frames a pull.
uint32_t g_cd_frame = 0;
int16_t CdLeft(uint32_t n) { return static_cast<int16_t>((n * 1237) % 30001 - 15000); }
int16_t CdRight(uint32_t n) { return static_cast<int16_t>((n * 2311) % 28001 - 14000); }
int PatternCd(int16_t* out, int want) {
    int n = want < 700 ? want : 700;
    for (int i = 0; i < n; i++, g_cd_frame++) {
        out[2 * i] = CdLeft(g_cd_frame);
        out[2 * i + 1] = CdRight(g_cd_frame);
    }
    return n;
}
// A CD source that always has one constant frame.
int16_t g_const_cd[2] = {0, 0};
int ConstCd(int16_t* out, int want) {
    for (int i = 0; i < want; i++) {
        out[2 * i] = g_const_cd[0];
        out[2 * i + 1] = g_const_cd[1];
    }
    return want;
}

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// One 16-byte block: header (filter << 4 | range), flags and 28 nibbles.
std::array<uint8_t, 16> Block(int filter, int range, int flags, const std::array<int, 28>& nibbles) {
    std::array<uint8_t, 16> b{};
    b[0] = static_cast<uint8_t>(filter << 4 | range);
    b[1] = static_cast<uint8_t>(flags);
    for (int i = 0; i < 28; i++) b[2 + i / 2] |= static_cast<uint8_t>((nibbles[i] & 15) << ((i & 1) * 4));
    return b;
}
std::array<uint8_t, 16> ConstBlock(int nibble, int range, int flags) {
    std::array<int, 28> n;
    n.fill(nibble);
    return Block(0, range, flags, n);
}

struct Lcg {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
};

// Random blocks of a sample; flags of the last block and of the loop start
// block as given.
std::vector<uint8_t> RandomSample(uint32_t seed, int blocks, int loop_start, int last_flags) {
    Lcg rng{seed};
    std::vector<uint8_t> out;
    for (int b = 0; b < blocks; b++) {
        std::array<int, 28> n;
        for (int& x : n) x = static_cast<int>(rng.Next() & 15);
        int flags = b == blocks - 1 ? last_flags : 0;
        if (b == loop_start) flags |= 4;
        auto blk = Block(static_cast<int>(rng.Next() % 5), static_cast<int>(4 + rng.Next() % 9), flags, n);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    return out;
}

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_SpuInit();
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        previous_observer_ = Lumo_LogSetObserverForTest(KeepWarning);
        g_warnings.clear();
        g_cd_frame = 0;
    }
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_observer_);
        Lumo_SpuSetCdSourceForTest(nullptr);
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
    }

    static std::vector<int16_t> Pull(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        Lumo_SpuPullSamples(out.data(), frames);
        return out;
    }
    static void SetVoice(int v, uint32_t addr, uint16_t pitch, uint16_t adsr0, uint16_t adsr1,
                         uint16_t vol = 0x3FFF) {
        uint32_t base = static_cast<uint32_t>(v) * 16;
        Lumo_SpuWrite(base + 0, vol);
        Lumo_SpuWrite(base + 2, vol);
        Lumo_SpuWrite(base + 4, pitch);
        Lumo_SpuWrite(base + 6, static_cast<uint16_t>(addr / 8));
        Lumo_SpuWrite(base + 8, adsr0);
        Lumo_SpuWrite(base + 10, adsr1);
        Lumo_SpuWrite(base + 14, static_cast<uint16_t>(addr / 8));
    }
    static void KeyOn(int v) { Lumo_SpuWrite(v < 16 ? 0x188 : 0x18A, static_cast<uint16_t>(1u << (v & 15))); }
    static void KeyOff(int v) { Lumo_SpuWrite(v < 16 ? 0x18C : 0x18E, static_cast<uint16_t>(1u << (v & 15))); }
    static void Put(uint32_t addr, const std::array<uint8_t, 16>& b) { Lumo_SpuMemWrite(addr, b.data(), 16); }

    LumoLogObserver previous_observer_ = nullptr;
};

// ---- Tables ---------------------------------------------------------------

TEST(SpuGauss, GeneratedRowsMatchTheWrittenOnes) {
    struct Row {
        int i;
        std::array<int, 4> taps;
    } rows[] = {{0, {4807, 22963, 4871, -1}}, {128, {412, 15855, 15948, 424}}, {255, {-1, 4871, 22963, 4807}}};
    for (const Row& r : rows) {
        for (int k = 0; k < 4; k++) EXPECT_EQ(spu_gauss_tbl[r.i * 4 + k], r.taps[k]) << "row " << r.i << " tap " << k;
    }
    // The rows are built from the same 512 values.
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(spu_gauss_tbl[i * 4 + 0], spu_gauss_512[255 - i]);
        ASSERT_EQ(spu_gauss_tbl[i * 4 + 1], spu_gauss_512[511 - i]);
        ASSERT_EQ(spu_gauss_tbl[i * 4 + 2], spu_gauss_512[256 + i]);
        ASSERT_EQ(spu_gauss_tbl[i * 4 + 3], spu_gauss_512[i]);
    }
}

TEST(SpuRegs, ImageLayoutIsTheConsoleOrder) {
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&spu_RXX.voice[3].loop_addr) - reinterpret_cast<uint8_t*>(&spu_RXX), 0x3E);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&spu_RXX.cd_vol.right) - reinterpret_cast<uint8_t*>(&spu_RXX), 0x1B2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&spu_RXX.reverb.vRIN) - reinterpret_cast<uint8_t*>(&spu_RXX), 0x1FE);
    EXPECT_EQ(static_cast<void*>(_spu_RXX), static_cast<void*>(&spu_RXX));
}

// ---- Registers and sound RAM ------------------------------------------------

TEST_F(SpuTest, BadOffsetsWarnAndChangeNothing) {
    struct Case {
        uint32_t reg;
        const char* write_warning;
        const char* read_warning;
    } cases[] = {
        {0x101, "Lumo_SpuWrite: bad offset 0x101", "Lumo_SpuRead: bad offset 0x101"},
        {0x200, "Lumo_SpuWrite: bad offset 0x200", "Lumo_SpuRead: bad offset 0x200"},
        {0x1FF, "Lumo_SpuWrite: bad offset 0x1FF", "Lumo_SpuRead: bad offset 0x1FF"},
    };
    for (const Case& c : cases) {
        SpuUnion before = *_spu_RXX;
        g_warnings.clear();
        Lumo_SpuWrite(c.reg, 0x1234);
        EXPECT_EQ(std::memcmp(&before, _spu_RXX, sizeof before), 0) << c.reg;
        EXPECT_EQ(Lumo_SpuRead(c.reg), 0);
        ASSERT_EQ(g_warnings.size(), 2u);
        EXPECT_EQ(g_warnings[0], c.write_warning);
        EXPECT_EQ(g_warnings[1], c.read_warning);
    }
}

TEST_F(SpuTest, StatusIsReadOnlyAndMirrorsControl) {
    Lumo_SpuWrite(0x1AA, 0xC0FF);
    Lumo_SpuWrite(0x1AE, 0xFFFF);
    EXPECT_EQ(spu_RXX.spustat, 0);
    EXPECT_EQ(Lumo_SpuRead(0x1AE), 0x3F);
    spu_RXX.spustat = 0x0FFF;
    EXPECT_EQ(Lumo_SpuRead(0x1AE), 0x83F);
    EXPECT_EQ(Lumo_SpuRead(0x1AA), 0xC0FF);
}

TEST_F(SpuTest, TransferFifoStoresHalfwordsInOrder) {
    Lumo_SpuWrite(0x1A6, 0x200);
    Lumo_SpuWrite(0x1A8, 0x1111);
    Lumo_SpuWrite(0x1A8, 0x2222);
    Lumo_SpuWrite(0x1A8, 0x3344);
    const uint8_t* ram = Lumo_SpuGetRam();
    EXPECT_EQ(ram[0x1000], 0x11);
    EXPECT_EQ(ram[0x1003], 0x22);
    EXPECT_EQ(ram[0x1004], 0x44);
    EXPECT_EQ(ram[0x1005], 0x33);
    EXPECT_EQ(Lumo_SpuRead(0x1A6), 0x200);
    EXPECT_EQ(Lumo_SpuGetTransferAddr(), 0x1006u);
}

TEST_F(SpuTest, SoundRamWrapsAtHalfAMegabyte) {
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    Lumo_SpuMemWrite(0x7FFFD, data, 6);
    const uint8_t* ram = Lumo_SpuGetRam();
    EXPECT_EQ(ram[0x7FFFD], 1);
    EXPECT_EQ(ram[0x7FFFF], 3);
    EXPECT_EQ(ram[0], 4);
    EXPECT_EQ(ram[2], 6);
    uint8_t back[6] = {};
    Lumo_SpuMemRead(0x7FFFD + 0x80000, back, 6);  // the offset is taken mod 0x80000 too
    EXPECT_EQ(std::memcmp(back, data, 6), 0);

    // Bulk FIFO writes wrap and move the address on; a halfword at the last
    // byte puts its high byte at address 0.
    Lumo_SpuSetTransferAddr(0xFFFFE);
    EXPECT_EQ(Lumo_SpuGetTransferAddr(), 0x7FFFEu);
    Lumo_SpuFifoWriteBulk(data, 3);
    EXPECT_EQ(Lumo_SpuGetTransferAddr(), 1u);
    EXPECT_EQ(ram[0], 3);
    Lumo_SpuSetTransferAddr(0x7FFFF);
    Lumo_SpuFifoWrite(0xABCD);
    EXPECT_EQ(ram[0x7FFFF], 0xCD);
    EXPECT_EQ(ram[0], 0xAB);
    EXPECT_EQ(Lumo_SpuGetTransferAddr(), 1u);
}

TEST_F(SpuTest, ResetKeepsSoundRamOnlyWhenHot) {
    const uint8_t byte = 0x5A;
    for (int hot : {1, 0}) {
        Lumo_SpuMemWrite(0x4000, &byte, 1);
        spu_RXX.voice[5].volumex = 0x1234;
        spu_RXX.spustat = 0x800;
        spu_RXX.main_vol.left = 0x3FFF;
        spu.noise_level = 7;
        Lumo_SpuReset(hot);
        EXPECT_EQ(Lumo_SpuGetRam()[0x4000], hot ? 0x5A : 0) << hot;
        EXPECT_EQ(spu_RXX.voice[5].volumex, 0);
        EXPECT_EQ(spu_RXX.spustat, 0);
        EXPECT_EQ(spu_RXX.main_vol.left, 0x3FFF);  // other registers stay
        EXPECT_EQ(spu.noise_level, 0);
        EXPECT_EQ(spu.initialized, 1);
    }
}

TEST_F(SpuTest, UninitialisedGivesSilence) {
    spu.initialized = 0;
    std::vector<int16_t> out(64, 0x5555);
    Lumo_SpuPullSamples(out.data(), 32);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    Lumo_SpuInit();
    EXPECT_EQ(spu.initialized, 1);
}

// ---- Voices -------------------------------------------------------------------

// A looping constant sample at 0x2000: 4096 (nibble 1, range 0).
class SpuVoiceTest : public SpuTest {
protected:
    void SetUp() override {
        SpuTest::SetUp();
        Put(0x2000, ConstBlock(1, 0, 4 | 3));
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
        Lumo_SpuWrite(0x1AA, 0xC000);
    }
    // Attack in three ticks, straight to a sustain that never moves.
    static constexpr uint16_t kHoldLo = 0x00FF, kHoldHi = 0x1FC0;
    // A voice playing the constant 4096 at envelope env with volume vol (as
    // s16), before the main volume.
    static int Dry(int env, int vol) {
        int s = (4096 * (4807 + 22963 + 4871 - 1)) >> 15;
        int e = static_cast<int16_t>((s * env) >> 15);
        return (vol * e) >> 15;
    }
    // The same at full main volume.
    static int Expected(int env, int vol) { return (Dry(env, vol) * 0x7FFE) >> 15; }
};

TEST_F(SpuVoiceTest, KeyOnWaitsFourTicksThenStartsFromZeroEnvelope) {
    SetVoice(0, 0x2000, 0x1000, kHoldLo, kHoldHi);
    KeyOn(0);
    // The key on takes effect in the first tick, then four delay ticks.
    auto out = Pull(5);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_EQ(spu.voice[0].sample_idx, 28);
    // The next tick decodes the block, fills the window with four samples and
    // still gives 0: the envelope is applied before its first step.
    out = Pull(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(spu.voice[0].sample_idx, 4);
    EXPECT_EQ(spu_RXX.voice[0].volumex, 14336);  // attack rate 0: 7 << 11 a tick
    out = Pull(1);
    EXPECT_EQ(out[0], Expected(14336, 0x7FFE));
    out = Pull(3);
    EXPECT_EQ(out[4], Expected(0x7FFF, 0x7FFE));
    EXPECT_EQ(spu.voice[0].env_state, ADSR_SUSTAIN);
}

TEST_F(SpuVoiceTest, VolumeRegistersTakeEffectOneTickLate) {
    struct Case {
        uint16_t reg;
        int vol;
    } cases[] = {{0x3FFF, 0x7FFE}, {0x4000, -32768}, {0x2000, 0x4000}, {0x7FFF, -2}, {0x8000 | 0x3FFF, 0}, {0xC000, 0}};
    for (const Case& c : cases) {
        Lumo_SpuReset(1);
        SetVoice(0, 0x2000, 0x1000, kHoldLo, kHoldHi, 0x3FFF);
        KeyOn(0);
        Pull(10);
        Lumo_SpuWrite(0x0, c.reg);
        auto first = Pull(1);
        EXPECT_EQ(first[0], Expected(0x7FFF, 0x7FFE)) << std::hex << c.reg;
        auto second = Pull(1);
        EXPECT_EQ(second[0], Expected(0x7FFF, c.vol)) << std::hex << c.reg;
        EXPECT_EQ(second[1], Expected(0x7FFF, 0x7FFE));
    }
}

TEST_F(SpuVoiceTest, PitchAboveTheTopPlaysAtTheTop) {
    struct Case {
        uint16_t pitch;
        uint32_t sinc;
    } cases[] = {{0x1000, 0x10000}, {0x3FFF, 0x3FFF0}, {0x4000, 0x3FFF0}, {0x5000, 0x3FFF0}, {0xFFFF, 0x3FFF0}};
    for (const Case& c : cases) {
        Lumo_SpuReset(1);
        SetVoice(2, 0x2000, c.pitch, 0, 0);
        KeyOn(2);
        Pull(7);
        EXPECT_EQ(spu.voice[2].sinc, c.sinc) << std::hex << c.pitch;
    }
}

TEST_F(SpuVoiceTest, OneShotEndsAfterTwentyTwoSamplesOfItsLastBlock) {
    Put(0x3000, ConstBlock(1, 0, 0));
    Put(0x3010, ConstBlock(1, 0, 1));
    SetVoice(1, 0x3000, 0x1000, kHoldLo, kHoldHi);
    KeyOn(1);
    // Tick 6 takes four samples, ticks 7-30 the rest of the first block,
    // ticks 31-51 samples 1-21 of the last one; the 22nd ends the voice.
    auto out = Pull(51);
    EXPECT_EQ(out[100], Expected(0x7FFF, 0x7FFE));
    EXPECT_TRUE(spu.voice[1].active);
    EXPECT_EQ(spu.voice[1].sample_idx, 21);
    out = Pull(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(spu.voice[1].active);
    EXPECT_EQ(spu.voice[1].env_state, ADSR_OFF);
    EXPECT_EQ(spu_RXX.voice[1].volumex, 0);
}

TEST_F(SpuVoiceTest, LoopingSampleRepeatsWithoutAGap) {
    Put(0x3000, ConstBlock(1, 0, 4));  // loop start
    Put(0x3010, ConstBlock(1, 0, 0));
    Put(0x3020, ConstBlock(1, 0, 3));  // loop end, repeat
    SetVoice(1, 0x3000, 0x1000, kHoldLo, kHoldHi);
    KeyOn(1);
    Pull(10);
    auto out = Pull(400);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], Expected(0x7FFF, 0x7FFE)) << i / 2;
    EXPECT_TRUE(spu.voice[1].active);
    EXPECT_EQ(spu.voice[1].repeat_addr, 0x3000u);
}

TEST_F(SpuVoiceTest, HoldingRatesHoldTheLevel) {
    // Attack 0x7F never leaves 0; release shift 31 keeps the level until the
    // next key on.
    SetVoice(0, 0x2000, 0x1000, 0x7F00, 0x0000);
    SetVoice(1, 0x2000, 0x1000, 0x000F, 0x001F);
    KeyOn(0);
    KeyOn(1);
    Pull(200);
    EXPECT_EQ(spu_RXX.voice[0].volumex, 0);
    EXPECT_EQ(spu.voice[0].env_state, ADSR_ATTACK);
    EXPECT_EQ(spu_RXX.voice[1].volumex, 0x7FFF);
    KeyOff(1);
    Pull(500);
    EXPECT_EQ(spu.voice[1].env_state, ADSR_RELEASE);
    EXPECT_EQ(spu_RXX.voice[1].volumex, 0x7FFF);
    KeyOn(1);
    Pull(1);
    EXPECT_EQ(spu_RXX.voice[1].volumex, 0);
    EXPECT_EQ(spu.voice[1].delay_ticks, 4);
}

TEST_F(SpuVoiceTest, EnvelopeRatesStepAsWritten) {
    // Level after a number of ticks of each rate class; linear steps scaled
    // by 2^(11 - shift) up to rate 47, counted every 2^(shift - 11) ticks above.
    struct Case {
        uint16_t attack_rate;
        int ticks;
        int level;
    } cases[] = {
        {0x2C, 10, 10 * 7},       // shift 11, step 7 every tick
        {0x2F, 10, 10 * 4},       // shift 11, index 3
        {0x28, 3, 3 * 7 * 2},     // shift 10
        {0x30, 10, 5 * 7},        // shift 12: every second tick
        {0x38, 64, 4 * 7},        // shift 14: every eighth tick... 64 / 8 = 8? see below
    };
    // Rate 0x38: shift 14, counter += 0x8000 >> 3 = 0x1000: a step every 8 ticks.
    cases[4].level = 8 * 7;
    for (const Case& c : cases) {
        Lumo_SpuReset(1);
        SetVoice(4, 0x2000, 0x1000, static_cast<uint16_t>(c.attack_rate << 8), 0);
        KeyOn(4);
        Pull(5);  // key on at tick 1, four delay ticks
        Pull(c.ticks);
        EXPECT_EQ(spu_RXX.voice[4].volumex, c.level) << std::hex << c.attack_rate;
    }
}

TEST_F(SpuVoiceTest, CdPassesWhileMutedAndIsCaptured) {
    g_const_cd[0] = 20000;
    g_const_cd[1] = -12000;
    Lumo_SpuSetCdSourceForTest(ConstCd);
    Lumo_SpuWrite(0x1B0, 0x3FFF);
    Lumo_SpuWrite(0x1B2, 0x3FFF);
    SetVoice(0, 0x2000, 0x1000, kHoldLo, kHoldHi);
    KeyOn(0);
    struct Case {
        uint16_t spucnt;
        bool voice;
        bool cd;
    } cases[] = {{0xC001, true, true}, {0x0001, false, true}, {0xC000, true, false}, {0x0000, false, false}};
    Pull(10);
    for (const Case& c : cases) {
        Lumo_SpuWrite(0x1AA, c.spucnt);
        auto f = Pull(1);
        int cd_l = (20000 * 0x3FFF) >> 15, cd_r = (-12000 * 0x3FFF) >> 15;
        int voice = Dry(0x7FFF, 0x7FFE);
        int l = (c.voice ? voice : 0) + (c.cd ? cd_l : 0);
        int r = (c.voice ? voice : 0) + (c.cd ? cd_r : 0);
        EXPECT_EQ(f[0], (l * 0x7FFE) >> 15) << std::hex << c.spucnt;
        EXPECT_EQ(f[1], (r * 0x7FFE) >> 15) << std::hex << c.spucnt;
        // Capture holds the CD frame whether it is heard or not.
        uint32_t at = (spu.capture_pos - 2) & 0x3FE;
        int16_t cap_l, cap_r;
        Lumo_SpuMemRead(at, &cap_l, 2);
        Lumo_SpuMemRead(at + 0x400, &cap_r, 2);
        EXPECT_EQ(cap_l, 20000);
        EXPECT_EQ(cap_r, -12000);
    }
}

TEST_F(SpuTest, CdRingPullsOnlyWhenLowAndFlushEmptiesIt) {
    Lumo_SpuSetCdSourceForTest(PatternCd);
    Pull(1);
    EXPECT_EQ(g_cd_frame, 700u);  // one pull of at most 700
    EXPECT_EQ(spu.cd_ring_count, 699u);
    Pull(1);
    EXPECT_EQ(g_cd_frame, 1400u);
    Pull(2);
    EXPECT_EQ(g_cd_frame, 1400u);  // 1396 frames held: no pull
    Lumo_SpuFlushCdSamples();
    EXPECT_EQ(spu.cd_ring_count, 0u);
    EXPECT_EQ(spu.cd_ring_read, 0u);
}

TEST_F(SpuTest, CaptureTogglesStatusEveryHalfBuffer) {
    // 256 ticks fill half of the 0x400-byte capture areas.
    for (int half = 1; half <= 4; half++) {
        Pull(255);
        EXPECT_EQ(Lumo_SpuRead(0x1AE) & 0x800, half % 2 ? 0 : 0x800) << half;
        Pull(1);
        EXPECT_EQ(Lumo_SpuRead(0x1AE) & 0x800, half % 2 ? 0x800 : 0) << half;
        EXPECT_EQ(spu.capture_pos, (half * 0x200) & 0x3FF);
    }
}

// ---- Reverb ---------------------------------------------------------------------

class SpuReverbTest : public SpuTest {
protected:
    static void Tick(int16_t l, int16_t r, int16_t* ol = nullptr, int16_t* orr = nullptr) {
        int16_t a, b;
        reverb_tick(l, r, &a, &b);
        if (ol) *ol = a;
        if (orr) *orr = b;
    }
};

TEST_F(SpuReverbTest, SilentWithZeroRegistersAndEmptyBuffer) {
    spu_RXX.spucnt = 0x80;
    Lcg rng{7};
    for (int t = 0; t < 500; t++) {
        int16_t l, r;
        Tick(static_cast<int16_t>(rng.Next()), static_cast<int16_t>(rng.Next()), &l, &r);
        ASSERT_EQ(l, 0);
        ASSERT_EQ(r, 0);
    }
}

TEST_F(SpuReverbTest, LeftImpulseReachesTheLeftSideNineteenTicksLater) {
    // With in = x and no wall or feedback, the left same-side write is
    // H(H(x)) at the left processing of phase 19, at the cursor moved 10 times.
    spu_RXX.spucnt = 0x80;
    spu_RXX.rev_work_addr = 0x1000;
    spu.reverb_cur = 0x8000;
    spu_RXX.reverb.vLIN = 0x4000;
    spu_RXX.reverb.vIIR = 0x4000;
    spu_RXX.reverb.mLSAME = 0x10;
    const uint8_t* ram = Lumo_SpuGetRam();
    Tick(1000, 0);
    for (int t = 1; t < 19; t++) {
        Tick(0, 0);
        for (uint32_t a = 0x8000; a < 0x8200; a++) ASSERT_EQ(ram[a], 0) << "tick " << t << " address " << a;
    }
    EXPECT_EQ(spu.reverb_phase, 19u);
    Tick(0, 0);
    int16_t written;
    Lumo_SpuMemRead(0x8000 + 20 + 0x80, &written, 2);
    EXPECT_EQ(written, (500 >> 1) >> 1);
}

TEST_F(SpuReverbTest, MostNegativeAllPassCoefficientNegatesTo32767) {
    spu_RXX.spucnt = 0x80;
    spu_RXX.rev_work_addr = 0x1000;
    spu.reverb_cur = 0x8000;
    spu.reverb_phase = 1;  // left
    spu_RXX.reverb.vAPF1 = -32768;
    spu_RXX.reverb.mLAPF1 = 0x20;
    spu_RXX.reverb.dAPF1 = 0x08;
    int16_t a1 = 1000;
    Lumo_SpuMemWrite(0x8000 + 0x18 * 8, &a1, 2);
    Tick(0, 0);
    int16_t x1;
    Lumo_SpuMemRead(0x8000 + 0x20 * 8, &x1, 2);
    EXPECT_EQ(x1, ((1000 * 32767) >> 14) >> 1);  // 999, where -(-32768) would give 1000
}

TEST_F(SpuReverbTest, CursorStaysInsideTheWorkArea) {
    spu_RXX.rev_work_addr = 0xE000;  // 0x70000
    spu.reverb_cur = 0x7FFFE;
    Tick(0, 0);  // phase 0: the cursor moves
    EXPECT_EQ(spu.reverb_cur, 0x70000u);
    Tick(0, 0);  // phase 1: it stays
    EXPECT_EQ(spu.reverb_cur, 0x70000u);

    // Addresses past the end fold back above the work area start.
    spu.reverb_cur = 0x7FFF0;
    const uint8_t v[2] = {0x34, 0x12};
    Lumo_SpuMemWrite(0x70010, v, 2);
    EXPECT_EQ(reverb_read(4, 0), 0x1234);
    // A write at the last byte wraps its high byte to 0, below the area: the
    // address is folded as a whole first.
    spu_RXX.spucnt = 0x80;
    spu.reverb_cur = 0x7FFFF;
    reverb_write(0, 0x5678);
    EXPECT_EQ(Lumo_SpuGetRam()[0x7FFFF], 0x78);
    EXPECT_EQ(Lumo_SpuGetRam()[0], 0x56);
}

TEST_F(SpuReverbTest, NeverWritesWithoutTheWriteBit) {
    const uint16_t preset4[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680, 0x5680, 0x52C0, 0x0DFB,
                                  0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973, 0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0,
                                  0x06EF, 0x03D2, 0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000};
    std::memcpy(&spu_RXX.reverb, preset4, sizeof preset4);
    Lumo_SpuWrite(0x1A2, 0xF204);
    Lcg rng{11};
    std::vector<uint8_t> noise(0x80000 - 0x79020);
    for (auto& b : noise) b = static_cast<uint8_t>(rng.Next());
    Lumo_SpuMemWrite(0x79020, noise.data(), static_cast<uint32_t>(noise.size()));
    std::vector<uint8_t> before(Lumo_SpuGetRam(), Lumo_SpuGetRam() + 0x80000);
    int nonzero = 0;
    for (int t = 0; t < 3000; t++) {
        int16_t l, r;
        Tick(static_cast<int16_t>(rng.Next()), static_cast<int16_t>(rng.Next()), &l, &r);
        nonzero += (l != 0) + (r != 0);
    }
    EXPECT_EQ(std::memcmp(before.data(), Lumo_SpuGetRam(), 0x80000), 0);
    EXPECT_GT(nonzero, 1000);  // the buffer's contents still sound
}

// ---- The second model --------------------------------------------------------

struct Script {
    std::ostringstream text;
    std::vector<std::function<void()>> steps;
    bool cd = false;

    void Cd() {
        text << "cdsrc\n";
        cd = true;
    }
    void Ram(uint32_t addr, const std::vector<uint8_t>& bytes) {
        text << "ram " << std::hex << addr << " ";
        for (uint8_t b : bytes) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", b);
            text << h;
        }
        text << std::dec << "\n";
        steps.push_back([addr, bytes] { Lumo_SpuMemWrite(addr, bytes.data(), static_cast<uint32_t>(bytes.size())); });
    }
    void W(uint32_t reg, uint16_t value) {
        text << "w " << std::hex << reg << " " << value << std::dec << "\n";
        steps.push_back([reg, value] { Lumo_SpuWrite(reg, value); });
    }
    // A direct store into the register image, as the sound driver does.
    void D(uint32_t reg, uint16_t value) {
        text << "d " << std::hex << reg << " " << value << std::dec << "\n";
        steps.push_back([reg, value] { _spu_RXX->raw[reg >> 1] = value; });
    }
    void Run(int frames) {
        text << "run " << std::hex << frames << std::dec << "\n";
        steps.push_back([this, frames] {
            // Uneven batches: the mix must not depend on how it is pulled.
            int done = 0;
            while (done < frames) {
                int n = std::min(frames - done, 333);
                size_t at = out.size();
                out.resize(at + static_cast<size_t>(n) * 2);
                Lumo_SpuPullSamples(out.data() + at, n);
                done += n;
            }
        });
    }
    void Voice(int v, uint32_t addr, uint32_t loop, uint16_t pitch, uint16_t vl, uint16_t vr, uint16_t a0,
               uint16_t a1) {
        uint32_t b = static_cast<uint32_t>(v) * 16;
        W(b + 0, vl);
        W(b + 2, vr);
        D(b + 4, pitch);
        D(b + 6, static_cast<uint16_t>(addr / 8));
        W(b + 8, a0);
        D(b + 10, a1);
        W(b + 14, static_cast<uint16_t>(loop / 8));
    }
    void KeyOn(uint32_t mask) {
        if (mask & 0xFFFF) W(0x188, static_cast<uint16_t>(mask));
        if (mask >> 16) W(0x18A, static_cast<uint16_t>(mask >> 16));
    }
    void KeyOff(uint32_t mask) {
        if (mask & 0xFFFF) W(0x18C, static_cast<uint16_t>(mask));
        if (mask >> 16) W(0x18E, static_cast<uint16_t>(mask >> 16));
    }
    std::vector<int16_t> out;
};

void Samples(Script& s) {
    s.Ram(0x1000, RandomSample(1, 8, 0, 3));   // loops over all of it
    s.Ram(0x1200, RandomSample(2, 5, -1, 1));  // one-shot
    s.Ram(0x1400, RandomSample(3, 9, 3, 3));   // loops from its fourth block
    s.Ram(0x1600, RandomSample(4, 6, 2, 2));   // never ends (no loop end)
}

void PresetFour(Script& s) {
    const uint16_t preset4[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680, 0x5680, 0x52C0, 0x0DFB,
                                  0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973, 0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0,
                                  0x06EF, 0x03D2, 0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000};
    for (int i = 0; i < 32; i++) s.W(0x1C0 + 2 * static_cast<uint32_t>(i), preset4[i]);
    s.W(0x1A2, 0xF204);
}

struct Scenario {
    const char* name;
    void (*build)(Script&);
};
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

const Scenario kScenarios[] = {
    {"envelopes_and_keys",
     [](Script& s) {
         Samples(s);
         s.W(0x1AA, 0xC000);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3000);
         s.Voice(0, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x2000, 0x1058, 0x0808);  // linear attack, sustain down
         s.Voice(1, 0x1400, 0x1400, 0x0C00, 0x3000, 0x3FFF, 0xB0FF, 0x940D);  // exp attack, exp up sustain
         s.Voice(2, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x7F00, 0x0000);  // attack 0x7F
         s.Voice(3, 0x1400, 0x1400, 0x0800, 0x3FFF, 0x3FFF, 0x0000, 0xD81F);  // exp down sustain, release 31
         s.Voice(4, 0x1200, 0x1200, 0x5000, 0x3FFF, 0x3FFF, 0x0A0F, 0x0000);  // pitch above the top, one-shot
         s.Voice(5, 0x1400, 0x1400, 0x0800, 0x4000, 0x8123, 0x1F8A, 0x4A25);  // inverted, sweep (silent)
         s.Voice(6, 0x1000, 0x1000, 0x2345, 0x7000, 0x3FFF, 0x8C3C, 0x1FE2);  // sustain rate 0x7F
         s.Voice(7, 0x1600, 0x1600, 0x3FFF, 0x3FFF, 0x3FFF, 0x2044, 0x4300);  // release shift 0
         s.Voice(20, 0x1200, 0x1200, 0x1800, 0x3FFF, 0x3FFF, 0x0000, 0x0005);
         s.KeyOn(0x1000FF);
         s.Run(300);
         s.D(0 * 16 + 0, 0x1234);  // voice volumes: one tick late
         s.D(0 * 16 + 2, 0x6000);
         s.Run(3);
         s.D(6 * 16 + 0, 0x3FFF);
         s.KeyOff(0x000008B);
         s.Run(600);
         s.D(3 * 16 + 4, 0x1800);  // pitch change while releasing
         s.KeyOn(0x00000C);
         s.Run(400);
         s.KeyOff(0xFFFFFF);
         s.Run(1500);
     }},
    {"modulation_noise_loops",
     [](Script& s) {
         Samples(s);
         s.W(0x1AA, 0xF700);  // unmuted, noise step 3, noise shift 13
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3FFF);
         s.W(0x190, 0x000D);  // voice 0's bit does nothing
         s.W(0x194, 0x0020);  // voice 5 plays noise
         s.Voice(0, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(1, 0x1400, 0x1400, 0x0400, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(2, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(3, 0x1600, 0x1600, 0x0FFF, 0x2000, 0x2000, 0x000F, 0x0000);
         s.Voice(5, 0x1200, 0x1200, 0x1000, 0x1000, 0x1000, 0x000F, 0x0000);  // noise: one-shot loops
         s.Voice(6, 0x1200, 0x1200, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);  // one-shot ends
         s.Voice(23, 0x1400, 0x1400, 0x2000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.KeyOn(0x80006F);
         s.Run(1200);
         s.W(0x1AA, 0xC100);  // slower noise
         s.KeyOff(0x800000);
         s.Run(1200);
     }},
    {"reverb_preset",
     [](Script& s) {
         Samples(s);
         PresetFour(s);
         s.W(0x184, 0x3000);
         s.W(0x186, 0xD000);  // signed, used as is
         s.W(0x1AA, 0xC080);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3FFF);
         s.W(0x198, 0x0005);
         s.Voice(0, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(1, 0x1400, 0x1400, 0x0A00, 0x3FFF, 0x1000, 0x000F, 0x0000);
         s.Voice(2, 0x1600, 0x1600, 0x1800, 0x2000, 0x3FFF, 0x000F, 0x0000);
         s.KeyOn(0x7);
         s.Run(2500);
         s.KeyOff(0x7);
         s.W(0x1AA, 0xC000);  // no more writes: the buffer keeps sounding
         s.Run(600);
     }},
    {"reverb_extremes",
     [](Script& s) {
         Samples(s);
         Lcg rng{99};
         for (uint32_t r = 0x1C0; r < 0x200; r += 2) s.W(r, static_cast<uint16_t>(rng.Next()));
         s.W(0x1C4, 0x8000);  // vIIR -32768
         s.W(0x1D0, 0x8000);  // vAPF1 -32768
         s.W(0x1D2, 0x8000);  // vAPF2 -32768
         s.W(0x1A2, 0xFF00);  // a small work area at the top: addresses fold
         s.W(0x184, 0x7FFF);
         s.W(0x186, 0x7FFF);
         s.W(0x1AA, 0xC080);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3FFF);
         s.W(0x198, 0x00FF);
         for (int v = 0; v < 8; v++) {
             s.Voice(v, v & 1 ? 0x1400 : 0x1000, v & 1 ? 0x1400 : 0x1000, static_cast<uint16_t>(0x0800 + v * 0x300),
                     0x3FFF, 0x3FFF, 0x000F, 0x0000);
         }
         s.KeyOn(0xFF);
         s.Run(1500);
     }},
    {"cd_capture_mute",
     [](Script& s) {
         Samples(s);
         s.Cd();
         s.W(0x1B0, 0x3FFF);
         s.W(0x1B2, 0x2000);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x2800);
         s.W(0x1AA, 0x0001);  // muted, CD on
         s.Voice(1, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(3, 0x1400, 0x1400, 0x0C00, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.KeyOn(0xA);
         s.Run(1100);
         s.W(0x1AA, 0xC001);
         s.D(0x180, 0x1000);  // main volume: one tick late
         s.Run(1300);
         s.W(0x1AA, 0xC000);  // CD off: still captured
         s.D(1 * 16 + 4, 0x2100);
         s.Run(700);
     }},
    {"a_voice_runs_into_the_reverb_writes",
     [](Script& s) {
         // A sample that starts below the work area and plays on into it while
         // the reverb writes there: each block must be read as it is at its
         // own tick.
         Samples(s);
         s.Ram(0x7BFA0, RandomSample(5, 14, 0, 3));  // six blocks below the area, eight inside
         PresetFour(s);
         for (uint32_t r : {0x1D4u, 0x1D6u, 0x1E4u, 0x1E6u, 0x1F4u, 0x1F6u, 0x1F8u, 0x1FAu}) s.W(r, 0x0008);
         s.W(0x1A2, 0xF800);  // the work area from 0x7C000
         s.W(0x184, 0x3000);
         s.W(0x186, 0x3000);
         s.W(0x1AA, 0xC080);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3FFF);
         s.W(0x198, 0x0003);
         s.Voice(0, 0x7BFA0, 0x7BFA0, 0x3FFF, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(1, 0x7BFA0, 0x7BFA0, 0x1800, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(4, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);  // steady sound besides
         s.Voice(5, 0x1400, 0x1400, 0x0C00, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.KeyOn(0x33);
         s.Run(2000);
     }},
    {"a_voice_wraps_into_the_capture",
     [](Script& s) {
         // A sample at the top of sound RAM that wraps into the CD capture
         // buffer at address 0 while the capture writes it.
         Samples(s);
         s.Cd();
         s.Ram(0x7FF60, RandomSample(7, 20, 0, 3));  // ten blocks below the end, ten at 0
         s.W(0x1B0, 0x2000);
         s.W(0x1B2, 0x2000);
         s.W(0x1AA, 0xC001);
         s.W(0x180, 0x3FFF);
         s.W(0x182, 0x3FFF);
         s.Voice(2, 0x7FF60, 0x7FF60, 0x3FFF, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.Voice(4, 0x1000, 0x1000, 0x1000, 0x3FFF, 0x3FFF, 0x000F, 0x0000);
         s.KeyOn(0x14);
         s.Run(1500);
     }},
};

class SpuModelTest : public SpuTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SpuModelTest, FramesAndSoundRamMatchTheSecondModel) {
    const Scenario& sc = GetParam();
    Script s;
    sc.build(s);
    if (s.cd) Lumo_SpuSetCdSourceForTest(PatternCd);
    for (auto& step : s.steps) step();

    testenv::ScratchDir dir("spu-model");
    ASSERT_TRUE(dir.ok());
    std::string script = dir / "script.txt", result = dir / "model.bin";
    std::ofstream(script) << s.text.str();
    int rc = RunCommand(std::string(VN_PYTHON3) + " " + VN_SPU_MODEL + " run " + VN_SPU_GAUSS_DATA + " " + script +
                        " " + result);
    ASSERT_EQ(rc, 0) << "the model did not run (python3 with numpy is needed)";
    std::vector<uint8_t> model = ReadFile(result);
    size_t frame_bytes = s.out.size() * 2;
    ASSERT_EQ(model.size(), frame_bytes + SPU_RAM_SIZE);

    const uint8_t* ours = reinterpret_cast<const uint8_t*>(s.out.data());
    size_t first_diff = frame_bytes;
    for (size_t i = 0; i < frame_bytes; i++) {
        if (ours[i] != model[i]) {
            first_diff = i;
            break;
        }
    }
    ASSERT_EQ(first_diff, frame_bytes) << sc.name << ": first different frame " << first_diff / 4;
    int silent = 0;
    for (int16_t v : s.out) silent += v == 0;
    EXPECT_LT(silent, static_cast<int>(s.out.size()) / 2) << "the scenario should be mostly audible";
    for (uint32_t a = 0; a < SPU_RAM_SIZE; a++) {
        ASSERT_EQ(Lumo_SpuGetRam()[a], model[frame_bytes + a]) << sc.name << ": sound RAM differs at 0x" << std::hex << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, SpuModelTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

// ---- A general-purpose decoder of the same blocks ----------------------------------

class SpuDecoderTest : public SpuTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpuDecoderTest, BlockDecoderAgreesWithAGeneralPurposeDecoder) {
    const int filter = GetParam();
    const int blocks = 40;
    testenv::ScratchDir dir("spu-genh");
    ASSERT_TRUE(dir.ok());
    std::string genh = dir / "t.genh", raw = dir / "t.raw";
    ASSERT_EQ(RunCommand(std::string(VN_PYTHON3) + " " + VN_SPU_GENH + " " + genh + " " + std::to_string(filter) + " " +
                         std::to_string(blocks) + " 44100"),
              0);
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + genh + " -f s16le " + raw), 0)
        << "ffmpeg (with its GENH demuxer) is needed";
    std::vector<uint8_t> file = ReadFile(genh);
    ASSERT_GT(file.size(), 0x40u);
    uint32_t data_offset;
    std::memcpy(&data_offset, file.data() + 28, 4);
    std::vector<uint8_t> data(file.begin() + data_offset, file.end());
    ASSERT_EQ(data.size(), static_cast<size_t>(blocks) * 16);
    std::vector<uint8_t> ref_bytes = ReadFile(raw);
    ASSERT_EQ(ref_bytes.size(), static_cast<size_t>(blocks) * 28 * 2);
    std::vector<int16_t> ref(ref_bytes.size() / 2);
    std::memcpy(ref.data(), ref_bytes.data(), ref_bytes.size());

    // Play the blocks and keep every block the voice decodes.
    Lumo_SpuMemWrite(0x2000, data.data(), static_cast<uint32_t>(data.size()));
    SetVoice(0, 0x2000, 0x3FFF, 0, 0);
    KeyOn(0);
    std::vector<int> ours;
    uint32_t last = 0x2000;
    while (ours.size() < ref.size()) {
        Pull(1);
        if (spu.voice[0].cur_addr != last) {
            last = spu.voice[0].cur_addr;
            ours.insert(ours.end(), spu.voice[0].decoded + 3, spu.voice[0].decoded + 31);
        }
    }
    ASSERT_EQ(ours.size(), ref.size());
    if (filter == 0) {
        for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(ours[i], ref[i]) << i;
        return;
    }
    // The other decoder sums before it shifts and keeps the unclamped sum, so
    // the two drift apart, but only the way the filter carries a difference on.
    const int pos[5] = {0, 60, 115, 98, 122}, neg[5] = {0, 0, -52, -55, -60};
    int max_e = 0;
    for (size_t n = 0; n < ref.size(); n++) {
        int e = ours[n] - ref[n];
        int e1 = n >= 1 ? ours[n - 1] - ref[n - 1] : 0;
        int e2 = n >= 2 ? ours[n - 2] - ref[n - 2] : 0;
        double carried = (pos[filter] * e1 + neg[filter] * e2) / 64.0;
        ASSERT_LT(std::fabs(e - carried), 3.0) << "sample " << n;
        max_e = std::max(max_e, std::abs(e));
    }
    EXPECT_LT(max_e, 200);
}

INSTANTIATE_TEST_SUITE_P(Filters, SpuDecoderTest, ::testing::Values(0, 1, 2, 3, 4));

// ---- Pitch by spectrum ------------------------------------------------------------

TEST_F(SpuTest, PitchSetsTheHeardFrequency) {
    // 40 periods of 1 kHz at 44100 Hz are exactly 63 blocks.
    const int blocks = 63;
    std::vector<uint8_t> data;
    for (int b = 0; b < blocks; b++) {
        std::array<int, 28> n;
        for (int i = 0; i < 28; i++) {
            double x = std::sin(2 * M_PI * 1000.0 * (b * 28 + i) / 44100.0);
            n[i] = static_cast<int>(std::lround(x * 7));
        }
        int flags = b == 0 ? 4 : (b == blocks - 1 ? 3 : 0);
        auto blk = Block(0, 0, flags, n);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    Lumo_SpuMemWrite(0x4000, data.data(), static_cast<uint32_t>(data.size()));
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC000);
    struct Case {
        uint16_t pitch;
        double hz;
    } cases[] = {{0x1000, 1000}, {0x2000, 2000}, {0x0800, 500}, {0x5000, 1000 * 0x3FFF / 4096.0}};
    for (const Case& c : cases) {
        Lumo_SpuReset(1);
        SetVoice(0, 0x4000, c.pitch, 0x000F, 0);
        KeyOn(0);
        Pull(100);
        auto out = Pull(44100 / 2);
        testenv::ScratchDir dir("spu-fft");
        ASSERT_TRUE(dir.ok());
        std::string raw = dir / "out.raw", peak = dir / "peak.txt";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                   static_cast<std::streamsize>(out.size() * 2));
        ASSERT_EQ(RunCommand(std::string(VN_PYTHON3) + " " + VN_SPU_MODEL + " peak " + raw + " 44100 > " + peak), 0)
            << "python3 with numpy is needed";
        double hz = 0;
        std::ifstream(peak) >> hz;
        EXPECT_NEAR(hz, c.hz, 4.0) << std::hex << c.pitch;
    }
}

}  // namespace
