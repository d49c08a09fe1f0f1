// The audio output: how many frames each vertical blank mixes in the
// video-clocked mode and how that mixing drives the kernel's timers; and the
// device path, played through SDL's disk driver into a file that is compared
// with what the video-clocked mode captures from the same voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "env_fixture.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "lumo/spu.h"
#include "platform/audio.h"
#include "scratch_dir.h"

namespace {

// ---- What the tests observe ------------------------------------------------

struct Capture {
    std::vector<int> blocks;       // frames of each captured block
    std::vector<int16_t> samples;  // everything captured, interleaved
};
void KeepCapture(const int16_t* samples, int frames, void* userdata) {
    auto* c = static_cast<Capture*>(userdata);
    c->blocks.push_back(frames);
    c->samples.insert(c->samples.end(), samples, samples + frames * 2);
}

// The sound processor asks its CD source once per tick while the source gives
// nothing, so counting the asks counts the frames really mixed.
int g_ticks = 0;
int CountTicks(int16_t*, int) {
    ++g_ticks;
    return 0;
}

// Ticks mixed when root counter 2 fired, one entry a fire.
std::vector<int> g_fired_at;
void CounterFired() { g_fired_at.push_back(g_ticks); }

std::vector<std::string> g_errors;
void KeepError(int level, const char* message) {
    if (level == LUMO_LOG_ERROR) g_errors.emplace_back(message);
}

long Sum(const std::vector<int>& v) {
    long s = 0;
    for (int x : v) s += x;
    return s;
}

// ---- Voices ------------------------------------------------------------------

// A looping square wave at 0x1000: one block of +4096, one of -4096, so 56
// frames a period at pitch 0x1000.
void PutSquareWave() {
    uint8_t blocks[32] = {};
    blocks[0] = 0x02;  // filter 0, range 2: nibble 4 gives 4096
    blocks[1] = 4;     // loop start
    std::memset(blocks + 2, 0x44, 14);
    blocks[16] = 0x02;
    blocks[17] = 3;  // end, repeat from the loop start
    std::memset(blocks + 18, 0xCC, 14);
    Lumo_SpuMemWrite(0x1000, blocks, sizeof blocks);
}

// Two voices keyed on, the second an octave lower and quieter, so that the
// mix is more than one voice's wave.
void KeyTwoVoices() {
    PutSquareWave();
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC000);
    struct Voice {
        int v;
        uint16_t pitch, vol_left, vol_right;
    } voices[] = {{0, 0x1000, 0x3FFF, 0x2000}, {5, 0x0800, 0x1000, 0x3000}};
    for (const Voice& v : voices) {
        const uint32_t base = static_cast<uint32_t>(v.v) * 16;
        Lumo_SpuWrite(base + 0, v.vol_left);
        Lumo_SpuWrite(base + 2, v.vol_right);
        Lumo_SpuWrite(base + 4, v.pitch);
        Lumo_SpuWrite(base + 6, 0x1000 / 8);
        Lumo_SpuWrite(base + 8, 0x00FF);  // attack in a few ticks
        Lumo_SpuWrite(base + 10, 0x1FC0);  // a sustain that never moves
        Lumo_SpuWrite(base + 14, 0x1000 / 8);
    }
    Lumo_SpuWrite(0x188, 1u | 1u << 5);
}

// Sign changes with hysteresis: a swing from above +level to below -level or
// back counts once.
int Swings(const int16_t* samples, size_t frames, int level) {
    int count = 0, side = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int s = samples[i * 2];
        const int now = s > level ? 1 : (s < -level ? -1 : side);
        if (side != 0 && now != side) ++count;
        side = now;
    }
    return count;
}

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// First frame with a nonzero sample, or the frame count.
size_t FirstSound(const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) return i / 2;
    return s.size() / 2;
}

// ---- Fixtures ------------------------------------------------------------------

class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_AudioDestroy();
        Lumo_KernelResetForTest(0);
        Lumo_SpuInit();
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        Lumo_AudioUnpause();
        Lumo_AudioSetOutputVolume(100);
        Sdl3Audio_SetSpeed(1);
        g_ticks = 0;
        g_fired_at.clear();
        g_errors.clear();
        previous_observer_ = Lumo_LogSetObserverForTest(KeepError);
    }
    void TearDown() override {
        Lumo_AudioDestroy();
        Lumo_LogSetObserverForTest(previous_observer_);
        Lumo_SpuSetCdSourceForTest(nullptr);
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        Lumo_AudioUnpause();
        Lumo_AudioSetOutputVolume(100);
        Sdl3Audio_SetSpeed(1);
        // The kernel decides its clock again from the environment put back.
        restore_env_.reset();
        Lumo_KernelResetForTest(0);
    }

    void StartVideoClock() {
        setenv("LUMO_AUDIO_CLOCK", "video", 1);
        Lumo_KernelResetForTest(0);
        ASSERT_EQ(Lumo_AudioInit(), 0);
        Lumo_AudioSetCaptureCallback(KeepCapture, &capture_);
    }

    // The sound driver's tick: root counter 2 at 17640 counts of the system
    // clock / 8 with an interrupt, 240 a second.
    static void StartDriverTick() {
        Lumo_SpuSetCdSourceForTest(CountTicks);
        InterruptCallback(6, CounterFired);
        ASSERT_EQ(SetRCnt(0xF2000002, 17640, 0x1000), 1);
    }

    std::unique_ptr<testenv::SavedEnv> restore_env_ = std::make_unique<testenv::SavedEnv>(
        std::initializer_list<const char*>{"LUMO_AUDIO_CLOCK", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"});
    Capture capture_;
    LumoLogObserver previous_observer_ = nullptr;
};

// ---- Video-clocked mode -----------------------------------------------------------

// A run of vertical blanks at one rate, or a pause or resume between runs.
struct Step {
    enum Kind { kBlanks, kPause, kResume } kind;
    int pal;
    int count;
};

struct BlankCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> first_blocks;  // the first captured blocks, in order
    long total;                     // all frames captured
};

TEST_F(AudioTest, EachBlankMixesItsShareOfTheSecond) {
    const BlankCase cases[] = {
        // The fraction carries: 735.735 frames a blank on average.
        {"ntsc", {{Step::kBlanks, 0, 1000}}, {735, 736, 736, 735}, 735735},
        {"pal", {{Step::kBlanks, 1, 100}}, {882, 882}, 88200},
        // A rate switch starts the fraction afresh: after the PAL blank the
        // NTSC blanks run 735, 736, 736 again, not on from 12300/60000.
        {"switch drops the remainder",
         {{Step::kBlanks, 0, 3}, {Step::kBlanks, 1, 1}, {Step::kBlanks, 0, 3}},
         {735, 736, 736, 882, 735, 736, 736},
         735 + 736 + 736 + 882 + 735 + 736 + 736},
        // Paused blanks mix nothing and carry nothing.
        {"pause",
         {{Step::kBlanks, 0, 1}, {Step::kPause, 0, 0}, {Step::kBlanks, 0, 50}, {Step::kResume, 0, 0},
          {Step::kBlanks, 0, 2}},
         {735, 736, 736},
         735 + 736 + 736},
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartVideoClock();
        Lumo_SpuSetCdSourceForTest(CountTicks);
        g_ticks = 0;
        for (const Step& s : c.steps) {
            if (s.kind == Step::kPause) Lumo_AudioPause();
            if (s.kind == Step::kResume) Lumo_AudioUnpause();
            for (int i = 0; i < s.count; ++i) Sdl3Audio_VBlank(s.pal);
        }
        ASSERT_GE(capture_.blocks.size(), c.first_blocks.size());
        EXPECT_EQ(std::vector<int>(capture_.blocks.begin(), capture_.blocks.begin() + c.first_blocks.size()),
                  c.first_blocks);
        EXPECT_EQ(Sum(capture_.blocks), c.total);
        for (int frames : capture_.blocks) EXPECT_TRUE(frames >= 735 && frames <= 882) << frames;
        // Every captured frame was mixed, and none besides.
        EXPECT_EQ(g_ticks, c.total);
        Lumo_AudioDestroy();
        capture_ = Capture{};
    }
}

TEST_F(AudioTest, DriverTickFires240TimesPerMixedSecondInStep) {
    StartVideoClock();
    StartDriverTick();
    for (int i = 0; i < 50; ++i) Sdl3Audio_VBlank(1);
    ASSERT_EQ(g_fired_at.size(), 240u);
    // Each fire comes as soon as the frames mixed reach its deadline: fire k
    // is due 4166.67 k microseconds in, after ceil(due x 44100 / 1e6) frames.
    for (int k = 1; k <= 240; ++k) {
        const long due_us = 4166L * k + (2L * k) / 3;
        const long frames = (due_us * 44100 + 999999) / 1000000;
        ASSERT_EQ(g_fired_at[static_cast<size_t>(k - 1)], frames) << "fire " << k;
    }
    // The second of emulated time is exactly the mixed second: the next fire
    // is a whole period away.
    g_fired_at.clear();
    Sdl3Audio_VBlank(1);
    EXPECT_EQ(g_fired_at.size(), 4u);
}

TEST_F(AudioTest, PauseStopsTheTimersThatAudioDrives) {
    StartVideoClock();
    StartDriverTick();
    Sdl3Audio_VBlank(0);
    const size_t fired = g_fired_at.size();
    ASSERT_EQ(fired, 4u);
    Lumo_AudioPause();
    EXPECT_EQ(Lumo_AudioIsPaused(), 1);
    for (int i = 0; i < 60; ++i) Sdl3Audio_VBlank(0);
    EXPECT_EQ(Lumo_AudioWaitForTimer(), 0);
    EXPECT_EQ(g_fired_at.size(), fired);
    EXPECT_EQ(capture_.blocks.size(), 1u);
    Lumo_AudioUnpause();
    EXPECT_EQ(Lumo_AudioIsPaused(), 0);
    for (int i = 0; i < 59; ++i) Sdl3Audio_VBlank(0);
    // 60 blanks at 59.94 Hz are 1.001 s: 240 fires, the 241st at 1.00417 s.
    EXPECT_EQ(g_fired_at.size(), 240u);
}

TEST_F(AudioTest, WaitForTimerMixesUpToTheNextDeadline) {
    StartVideoClock();
    StartDriverTick();
    // The first deadline is 4166 us in: 184 frames.
    EXPECT_EQ(Lumo_AudioWaitForTimer(), 1);
    EXPECT_EQ(g_fired_at, std::vector<int>({184}));
    EXPECT_EQ(capture_.blocks, std::vector<int>({184}));
    EXPECT_EQ(Lumo_AudioWaitForTimer(), 1);
    EXPECT_EQ(g_fired_at, std::vector<int>({184, 368}));
    // A blank after it still mixes its own share, whatever the waits took.
    Sdl3Audio_VBlank(1);
    EXPECT_EQ(capture_.blocks.back(), 882);
}

TEST_F(AudioTest, OnlyTheVideoClockedModeMixesOnBlanksAndWaits) {
    // Before Lumo_AudioInit: nothing mixes, and audio counts as paused.
    Lumo_AudioSetCaptureCallback(KeepCapture, &capture_);
    Lumo_SpuSetCdSourceForTest(CountTicks);
    Sdl3Audio_VBlank(0);
    EXPECT_EQ(Lumo_AudioWaitForTimer(), 0);
    EXPECT_EQ(Lumo_AudioIsPaused(), 1);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_TRUE(capture_.blocks.empty());
}

TEST_F(AudioTest, InitIsOnceAndDestroyForgetsTheCaptureCallback) {
    StartVideoClock();
    // A second start changes nothing, not even the carried fraction.
    Sdl3Audio_VBlank(0);
    EXPECT_EQ(Lumo_AudioInit(), 0);
    Sdl3Audio_VBlank(0);
    EXPECT_EQ(capture_.blocks, std::vector<int>({735, 736}));
    Lumo_AudioDestroy();
    EXPECT_EQ(Lumo_AudioIsPaused(), 1);
    ASSERT_EQ(Lumo_AudioInit(), 0);
    Sdl3Audio_VBlank(0);
    EXPECT_EQ(capture_.blocks.size(), 2u);  // the callback went with Destroy
}

// ---- Volume, speed and the mutex -------------------------------------------------

TEST_F(AudioTest, VolumeAboveHundredIsRefusedAndKeepsTheOldOne) {
    struct Case {
        uint32_t percent;
        int result;
        uint32_t after;
    } cases[] = {{40, 0, 40}, {101, -1, 40}, {0, 0, 0}, {0xFFFFFFFFu, -1, 0}, {100, 0, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(Lumo_AudioSetOutputVolume(c.percent), c.result) << c.percent;
        EXPECT_EQ(Lumo_AudioGetOutputVolume(), c.after) << c.percent;
    }
}

bool LocksFromAnotherThread() {
    auto other = std::async(std::launch::async, [] {
        Lumo_AudioLock();
        Lumo_AudioUnlock();
    });
    return other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST_F(AudioTest, LockBeforeInitDoesNothingAndDoesNotBlock) {
    Lumo_AudioLock();
    Lumo_AudioLock();
    EXPECT_TRUE(LocksFromAnotherThread());
    Lumo_AudioUnlock();
    Lumo_AudioUnlock();
}

TEST_F(AudioTest, MutexIsRecursiveAndReleasedByAsManyUnlocks) {
    StartVideoClock();
    Lumo_AudioLock();
    Lumo_AudioLock();  // a second take by the holder does not block
    Lumo_AudioUnlock();
    Lumo_AudioUnlock();
    EXPECT_TRUE(LocksFromAnotherThread());
}

// ---- Device mode through the disk driver -----------------------------------------

// Runs the device into a file until it has played at least `frames` frames
// (however long the machine takes for them) and returns what it played; the
// device mixes from sound-processor state set up beforehand.
class DeviceTest : public AudioTest {
protected:
    std::vector<int16_t> Play(size_t frames, Capture* captured = nullptr, void (*once_running)() = nullptr) {
        EXPECT_TRUE(dir_.ok());
        const std::string file = dir_ / "played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        unsetenv("LUMO_AUDIO_CLOCK");
        if (captured != nullptr) Lumo_AudioSetCaptureCallback(KeepCapture, captured);
        EXPECT_EQ(Lumo_AudioInit(), 0) << (g_errors.empty() ? "" : g_errors.front());
        EXPECT_EQ(Lumo_AudioIsPaused(), 0);
        if (once_running != nullptr) once_running();
        // A hang guard only: the device plays in real time.
        for (int i = 0; i < 60'000 && FileBytes(file) < frames * 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(FileBytes(file), frames * 4) << "the device stopped playing";
        Lumo_AudioDestroy();
        return ReadSamples(file);
    }

    // What the video-clocked mode captures from KeyTwoVoices: `blanks` NTSC
    // blanks' worth.
    std::vector<int16_t> Reference(int blanks) {
        StartVideoClock();
        KeyTwoVoices();
        for (int i = 0; i < blanks; ++i) Sdl3Audio_VBlank(0);
        Lumo_AudioDestroy();
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        unsetenv("LUMO_AUDIO_CLOCK");
        Lumo_KernelResetForTest(0);
        return capture_.samples;
    }

    static size_t FileBytes(const std::string& file) {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(file, error);
        return error ? 0 : size_t(bytes);
    }

    testenv::ScratchDir dir_{"vn-audio"};
};

// The device starts paused and plays whole buffers of silence until it is
// resumed; the sound starts at a buffer boundary.
constexpr size_t kDeviceFrames = 1024;

TEST_F(DeviceTest, PlaysTheVideoClockedMixScaledByTheOutputVolume) {
    struct Case {
        uint32_t percent;
    } cases[] = {{100}, {50}, {0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        const std::vector<int16_t> ref = Reference(16);
        KeyTwoVoices();
        Lumo_AudioSetOutputVolume(c.percent);
        const std::vector<int16_t> played = Play(13 * kDeviceFrames);
        ASSERT_GT(played.size(), 2 * 4 * kDeviceFrames);
        if (c.percent == 0) {
            EXPECT_EQ(FirstSound(played), played.size() / 2) << "0 % mutes";
        } else {
            const size_t ref_start = FirstSound(ref), start = FirstSound(played);
            ASSERT_LT(start, played.size() / 2);
            ASSERT_GE(start, ref_start);
            const size_t offset = start - ref_start;
            EXPECT_EQ(offset % kDeviceFrames, 0u) << offset;
            const size_t n = std::min(ref.size(), played.size() - offset * 2);
            ASSERT_GT(n, 2 * 4096u);
            int worst = 0;
            for (size_t i = 0; i < n; ++i) {
                const int want = ref[i] * static_cast<int>(c.percent) / 100;
                worst = std::max(worst, std::abs(played[offset * 2 + i] - want));
            }
            EXPECT_LE(worst, c.percent == 100 ? 0 : 1);
        }
        std::remove((dir_ / "played.raw").c_str());
        capture_ = Capture{};
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
    }
}

void SpeedTwo() {
    Sdl3Audio_SetSpeed(2);
    Sdl3Audio_SetSpeed(0);  // changes nothing
}

TEST_F(DeviceTest, SpeedTwoMixesTwiceTheFramesAtTwiceThePitch) {
    struct Case {
        const char* name;
        bool while_running;
    } cases[] = {{"set before the start", false}, {"set while running", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> ref = Reference(16);
        KeyTwoVoices();
        if (!c.while_running) SpeedTwo();
        Capture mixed;
        const std::vector<int16_t> played = Play(13 * kDeviceFrames, &mixed, c.while_running ? SpeedTwo : nullptr);
        // The last frames played, against as many of the steady reference.
        const size_t frames = 6144;
        const size_t ref_start = FirstSound(ref) + 1024;
        ASSERT_GE(played.size() / 2, frames + 2048);
        ASSERT_GE(ref.size() / 2, ref_start + frames);
        const double ref_swings = Swings(ref.data() + ref_start * 2, frames, 1000);
        const double swings = Swings(played.data() + played.size() - frames * 2, frames, 1000);
        ASSERT_GT(ref_swings, 100.0);
        EXPECT_NEAR(swings / ref_swings, 2.0, 0.1);
        // The capture sees the mix before the rate conversion: about twice
        // the frames the device played (less what ran before the change and
        // what the converter still holds).
        const double played_frames = static_cast<double>(played.size() / 2);
        EXPECT_GT(static_cast<double>(Sum(mixed.blocks)) / played_frames, 1.6);
        for (int b : mixed.blocks) EXPECT_LE(b, 2048);
        capture_ = Capture{};
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        Sdl3Audio_SetSpeed(1);
    }
}

TEST_F(DeviceTest, FailuresAreReportedWithSdlsTextAndLeaveAudioStopped) {
    struct Case {
        const char* driver;
        bool bad_file;
        const char* message;
        const char* tried;  // what the start says it tried, before SDL's text
    } cases[] = {
        {"no-such-driver", false, "failed to init SDL audio: ",
         "Tried the SDL audio driver \"no-such-driver\" (SDL_AUDIODRIVER): "},
        {"disk", true, "failed to open audio device: ", "Tried the SDL audio driver \"disk\" (SDL_AUDIODRIVER): "},
        // A name with a line break stays on its one line.
        {"two\nlines", false, "failed to init SDL audio: ",
         "Tried the SDL audio driver \"two\\nlines\" (SDL_AUDIODRIVER): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        g_errors.clear();
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        setenv("SDL_DISKAUDIOFILE", c.bad_file ? (dir_ / "missing/played.raw").c_str() : (dir_ / "x.raw").c_str(), 1);
        unsetenv("LUMO_AUDIO_CLOCK");
        EXPECT_EQ(Lumo_AudioInit(), -1);
        ASSERT_EQ(g_errors.size(), 1u);
        EXPECT_EQ(g_errors[0].rfind(c.message, 0), 0u) << g_errors[0];
        EXPECT_GT(g_errors[0].size(), std::strlen(c.message)) << "SDL's text follows";
        const std::string tried = Lumo_AudioInitFailure();
        EXPECT_EQ(tried.rfind(c.tried, 0), 0u) << tried;
        EXPECT_GT(tried.size(), std::strlen(c.tried)) << "SDL's text follows";
        EXPECT_EQ(tried.find('\n'), std::string::npos) << tried;
        EXPECT_EQ(Lumo_AudioIsPaused(), 1);
        EXPECT_TRUE(LocksFromAnotherThread()) << "no mutex is left behind";
    }
    // Nothing of the failed starts stays in the way of a good one.
    const std::vector<int16_t> played = Play(kDeviceFrames);
    EXPECT_FALSE(played.empty());
    EXPECT_STREQ(Lumo_AudioInitFailure(), "") << "a good start forgets the failure";
}

}  // namespace
