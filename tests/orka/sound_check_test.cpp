// What the driver sounds like on the real sound processor: a bank and a song
// written by the disc tools' block writer (tests/orka/sound_check.py) play
// through the real start-up, upload, queue, tick and voice work, and the
// mixed frames are checked against numpy models of the voice driver's volume
// and pitch arithmetic and of the sound processor's sample path: the note's
// frequency, the envelope frame by frame (the key-on delay, the attack and
// release rates), the sustained level, the pan law, the alternating-phase
// mode and the global pitch scale.
//
// The tick is run by hand, 240 times a second of mixed frames, so that the
// frames are the same in every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "driver_reset.h"
#include "command_fixture.h"
#include "env_fixture.h"
#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"
#include "scratch_dir.h"

namespace {

using testcmd::kPython;
constexpr double kFramesPerTick = 44100.0 / 240.0;  // 183.75
// 384 steps of the note at one step a tick, the song's start and the
// release of 2048 frames after the key-off.
constexpr int kTicks = 420;
constexpr uint32_t kKeyOnLow = 0x188 / 2;
constexpr uint32_t kKeyOffLow = 0x18C / 2;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SoundCase {
    const char* name;
    int note;
    int pan;    // the pan byte the voice driver sees
    int mode;   // playback mode: 1 stereo, 4 alternating phase inversion
    int scale;  // global pitch scale byte (message 0xD4)
};
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

// What one run gave: the frames and the frames mixed first after the ticks
// that wrote the key-on and the key-off register (-1: none).
struct Playback {
    std::vector<int16_t> pcm;
    long key_on = -1;
    long key_off = -1;
};

class SoundCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMO_AUDIO_CLOCK");
        // No audio thread: the test pulls every frame itself.
        orkatest::FreshSoundLayer();
        QuietVoices();
        Spu_InitHardware();
    }
    void TearDown() override {
        Spu_Shutdown();
        Lumo_SpuReset(0);
        Lumo_KernelResetForTest(0);
    }

    // The library's cold start keys every voice on and then off before any
    // frame is mixed, and a key-on taken in a frame clears a key-off flagged
    // before it: every voice would hold its envelope at full level and the
    // driver would find none free. A frame after the key-on, the voices are
    // keyed off and released (release rate 0 takes a few frames).
    static void QuietVoices() {
        int16_t frames[2 * 16];
        Lumo_SpuPullSamples(frames, 1);
        Lumo_SpuWrite(0x18C, 0xFFFF);
        Lumo_SpuWrite(0x18E, 0x00FF);
        Lumo_SpuPullSamples(frames, 16);
    }

    // The bank and song blocks of `c`, made by the block writer.
    ::testing::AssertionResult MakeBlocks(const SoundCase& c) {
        std::string tool;
        ::testing::AssertionResult found = testcmd::SourceTool("tests/orka/sound_check.py", &tool);
        if (!found) return found;
        tool_ = tool;
        const testcmd::Outcome o = testcmd::Run(std::string(kPython) + " " + testcmd::Quote(tool) + " blocks " +
                                                testcmd::Quote(dir_.path()) + " " + std::to_string(c.note) + " " +
                                                std::to_string(c.pan));
        if (!o.ok()) return testcmd::Succeeded(o);
        bank_ = ReadFile(dir_ / "bank.bin");
        song_ = ReadFile(dir_ / "song.bin");
        if (bank_.size() < 64 || song_.size() < 20) return ::testing::AssertionFailure() << "no blocks written";
        return ::testing::AssertionSuccess();
    }

    // Ticks by hand, pulling the frames of each tick after it.
    Playback Play() {
        Playback run;
        run.pcm.reserve(size_t(kTicks * kFramesPerTick + 2) * 2);
        long frames = 0;
        for (int tick = 0; tick < kTicks; ++tick) {
            {
                LumoAudioGuard lock;
                _spu_RXX->raw[kKeyOnLow] = 0;
                _spu_RXX->raw[kKeyOffLow] = 0;
            }
            Orka_TimerCallback();
            if (run.key_on < 0 && Lumo_SpuRead(0x188) & 1) run.key_on = frames;
            if (run.key_on >= 0 && run.key_off < 0 && Lumo_SpuRead(0x18C) & 1) run.key_off = frames;
            const long until = long((tick + 1) * kFramesPerTick);
            const int n = int(until - frames);
            run.pcm.resize(size_t(until) * 2);
            Lumo_SpuPullSamples(run.pcm.data() + frames * 2, n);
            frames = until;
        }
        return run;
    }

    testenv::ScratchDir dir_{"vn-sound-check"};
    std::string tool_;
    std::vector<uint8_t> bank_, song_;

private:
    testenv::SavedEnv env_{"LUMO_AUDIO_CLOCK"};
};

class SoundCheckNotes : public SoundCheckTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundCheckNotes, MatchesTheModels) {
    const SoundCase& c = GetParam();
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(MakeBlocks(c));
    ASSERT_GE(Spu_UploadSampleBlockBlocking(bank_.data(), 1), 0);
    ASSERT_EQ(Spu_GetTransferStatus(), 0);
    if (c.mode == 4) Orka_Cmd_80_81_82(2);
    if (c.scale != 0) Orka_Cmd_D4(c.scale);
    ASSERT_EQ(Orka_Cmd_10(song_.data()), 1);
    const Playback run = Play();
    ASSERT_GE(run.key_on, 0) << "voice 0 was never keyed on";
    ASSERT_GT(run.key_off, run.key_on) << "voice 0 was never keyed off";
    const std::string pcm = dir_ / "out.pcm";
    {
        std::ofstream out(pcm, std::ios::binary);
        out.write(reinterpret_cast<const char*>(run.pcm.data()), std::streamsize(run.pcm.size() * 2));
        ASSERT_TRUE(out.good());
    }
    const testcmd::Outcome o =
        testcmd::Run(std::string(kPython) + " " + testcmd::Quote(tool_) + " analyse " + testcmd::Quote(pcm) +
                     " --note " + std::to_string(c.note) + " --pan " + std::to_string(c.pan) + " --mode " +
                     std::to_string(c.mode) + " --scale " + std::to_string(c.scale) + " --on " +
                     std::to_string(run.key_on) + " --off " + std::to_string(run.key_off));
    EXPECT_TRUE(testcmd::Succeeded(o));
    RecordProperty("measured", o.output);
}

// Notes 60, 72 and 84 play the 441 Hz sample at half, unit and double speed;
// pan byte 64 is the left side alone; mode 4 inverts the left side of an
// even track; pitch scale +12 raises every pitch by 12/128.
INSTANTIATE_TEST_SUITE_P(Notes, SoundCheckNotes,
                         ::testing::Values(SoundCase{"Note60Left", 60, 64, 1, 0}, SoundCase{"Note72Left", 72, 64, 1, 0},
                                           SoundCase{"Note84Left", 84, 64, 1, 0},
                                           SoundCase{"Mode4Centre", 72, 128, 4, 0},
                                           SoundCase{"PitchScale12", 72, 64, 1, 12}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// The blocking upload refuses a bank without the tag and says so in the
// transfer status the disc reader polls.
TEST_F(SoundCheckTest, UntaggedBankIsRefused) {
    ASSERT_TRUE(dir_.ok());
    ASSERT_TRUE(MakeBlocks(SoundCase{"Refused", 72, 64, 1, 0}));
    bank_[0] = 'X';
    EXPECT_LT(Spu_UploadSampleBlockBlocking(bank_.data(), 1), 0);
    EXPECT_EQ(Spu_GetTransferStatus(), -1);
}

// The instrument banks of the disc pass the driver's own checks and land
// where each upload puts them: the resident bank whole at its own address,
// the sound room's music bank in chunks of 33 sectors in the lower music
// area, the sound assets' one-sector banks whole and as stream banks.
TEST_F(SoundCheckTest, DiscBanksUpload) {
    ASSERT_TRUE(dir_.ok());
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/orka/sound_check.py", &tool));
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run(std::string(kPython) + " " + testcmd::Quote(tool) + " discbanks " +
                                                testcmd::Quote(dir_.path()))));
    const uint8_t* ram = Lumo_SpuGetRam();
    auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    // The sample data of `bank` is in sound memory at `address`.
    auto holds = [&](const std::vector<uint8_t>& bank, uint32_t address) {
        const uint32_t count = (u32(bank, 28) ? u32(bank, 28) : 256) - u32(bank, 24);
        const uint32_t size = u32(bank, 20);
        return size > 0 && std::equal(bank.begin() + 64 + 64 * count, bank.begin() + 64 + 64 * count + size,
                                      ram + address);
    };

    const std::vector<uint8_t> resident = ReadFile(dir_ / "resident.bin");
    ASSERT_EQ(Spu_CheckSampleBlock(resident.data(), uint32_t(resident.size())), 0);
    ASSERT_EQ(Spu_UploadSampleBlockBlocking(resident.data(), 1), 0);
    EXPECT_TRUE(holds(resident, u32(resident, 16)));
    for (int slot = 0; slot < 32; ++slot) {
        EXPECT_EQ(g_OrkaInstrumentTable[slot].start_address, u32(resident, 64 + 64 * slot)) << slot;
        EXPECT_EQ(g_OrkaInstrumentTable[slot].pitch[0], 0x1000u) << slot;
    }

    const std::vector<uint8_t> track = ReadFile(dir_ / "track.bin");
    ASSERT_EQ(track.size(), 100u * 2048);
    ASSERT_EQ(Spu_SetStreamModeA(), 0);
    int32_t left = -1;
    for (size_t at = 0; at < track.size(); at += 33 * 2048) {
        const int32_t bytes = int32_t(std::min<size_t>(33 * 2048, track.size() - at));
        left = Orka_StepNoteSequencer(track.data() + at, bytes);
        ASSERT_GE(left, 0) << "chunk at " << at;
        ASSERT_EQ(Spu_GetTransferStatus(), 0);
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(g_OrkaInstrumentTable[32].start_address, 0x8000u);
    EXPECT_TRUE(holds(track, 0x8000));

    for (const char* asset : {"asset_0.bin", "asset_1.bin", "asset_2.bin", "asset_3.bin", "asset_204.bin"}) {
        const std::vector<uint8_t> bank = ReadFile(dir_ / asset);
        ASSERT_EQ(bank.size(), 2048u) << asset;
        EXPECT_EQ(Spu_CheckSampleBlock(bank.data(), 2048), 0) << asset;
        EXPECT_EQ(Spu_UploadSampleBlockBlocking(bank.data(), 1), 0) << asset;
        EXPECT_TRUE(holds(bank, u32(bank, 16))) << asset;
        EXPECT_EQ(Spu_UploadStreamBlockB(1, bank.data()), 0) << asset;
        EXPECT_TRUE(holds(bank, 0x6A000)) << asset;
    }
}

}  // namespace
