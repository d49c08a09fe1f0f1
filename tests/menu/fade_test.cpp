// The encounter background fade: the ramps, the pixel tint against the
// reference model, the state machine frame by frame and the strip's round
// trip through video memory.
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "command_fixture.h"
#include "libgpu/libgpu.h"
#include "menu/save_bg_fade.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "scratch_dir.h"

namespace {

// The model script is run through this interpreter. kModel is a relative path that
// testcmd::SourceTool turns into the one put on the command line.
const char kPython[] = "/usr/bin/python3";
const char kModel[] = "tests/menu/fade_model.py";

// The height reader is a plain function without arguments, so a test passes its height through
// this variable. It has to be set before MemCard_InitSlotState, which takes the height over into
// g_MenuSaveBgFadeHeight.
uint8_t s_TestHeight;
uint8_t TestHeight() { return s_TestHeight; }

// Every fade global and the field's draw environments, put back after each
// test whatever it did. Video memory is the software rasterizer's: the
// transfers are checked, not the picture, so no display is needed.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is chosen before any library call, so that every transfer of the test lands
        // in the rasterizer's memory.
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);  // the library's transfer entries (silent full reset)
        saved_.state = g_MenuSaveBgFadeState;
        saved_.step = g_MenuSaveBgFadeStep;
        saved_.index = g_MenuSaveBgFadeIndex;
        std::memcpy(saved_.lut, g_MenuSaveBgFadeLut, sizeof saved_.lut);
        saved_.len = g_MenuSaveBgFadeLutLen;
        saved_.height = g_MenuSaveBgFadeHeight;
        saved_.tint = g_MenuSaveBgFadeTint;
        saved_.reader = g_MenuSaveBgHeightReader;
        std::memcpy(saved_.envs, g_RenderDrawEnvArray, sizeof saved_.envs);
        // This overwrites the ramp, state, step, height and tint, so it must come after the saving
        // above. Each test then starts idle, with the nine-entry ramp and tint 72.
        Menu_SaveBgInitFade();
        s_TestHeight = 32;
        g_MenuSaveBgHeightReader = TestHeight;
    }
    void TearDown() override {
        g_MenuSaveBgFadeState = saved_.state;
        g_MenuSaveBgFadeStep = saved_.step;
        g_MenuSaveBgFadeIndex = saved_.index;
        std::memcpy(g_MenuSaveBgFadeLut, saved_.lut, sizeof saved_.lut);
        g_MenuSaveBgFadeLutLen = saved_.len;
        g_MenuSaveBgFadeHeight = saved_.height;
        g_MenuSaveBgFadeTint = saved_.tint;
        g_MenuSaveBgHeightReader = saved_.reader;
        std::memcpy(g_RenderDrawEnvArray, saved_.envs, sizeof saved_.envs);
        // Waits while the software rasterizer is still the backend, so that queued transfers
        // finish on the one they were meant for.
        DrawSync(0);  // nothing of this test left queued
        GpuQueue_SetBackendForTest(nullptr);  // the renderer's own choice again
    }

    // Copies only the entries in use, so comparing the result with a list checks the ramp's length
    // as well as its values.
    static std::vector<uint8_t> Lut() {
        return std::vector<uint8_t>(g_MenuSaveBgFadeLut, g_MenuSaveBgFadeLut + g_MenuSaveBgFadeLutLen);
    }

private:
    // SetUp fills this and TearDown writes it back. A fade global that a new test changes needs a
    // place here and a line in both.
    struct {
        int32_t state, step, index, len, height, tint;
        uint8_t lut[kMenuSaveBgFadeLutMax];
        MenuSaveBgHeightReader reader;
        DRAWENV envs[2];
    } saved_{};
};

// Reads the top lines of the strip back from video memory. StoreImage only queues the transfer, so
// the wait must come before the vector is returned, or the caller could see pixels not yet
// written.
std::vector<uint16_t> ReadStrip(int16_t height) {
    std::vector<uint16_t> out(static_cast<size_t>(kMenuSaveBgStripWidth) * height);
    RECT r{0, static_cast<int16_t>(kMenuSaveBgStripY), static_cast<int16_t>(kMenuSaveBgStripWidth), height};
    StoreImage(&r, out.data());
    DrawSync(0);
    return out;
}

// Uploads the pixels to the strip, which starts at x 0. The wait keeps the caller's vector alive
// until the queued transfer has read it, and lets a ReadStrip that follows see the result.
void WriteStrip(const std::vector<uint16_t>& pixels, int16_t height) {
    RECT r{0, static_cast<int16_t>(kMenuSaveBgStripY), static_cast<int16_t>(kMenuSaveBgStripWidth), height};
    LoadImage(&r, pixels.data());
    DrawSync(0);
}

// A strip with every kind of pixel: zero, top bit alone, and mixed channels.
std::vector<uint16_t> Pattern(int16_t height, uint32_t seed) {
    std::vector<uint16_t> p(static_cast<size_t>(kMenuSaveBgStripWidth) * height);
    // The seed fixes the whole sequence, so a failing pixel index means the same pixel on the next
    // run.
    std::mt19937 rng(seed);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint16_t>(rng());
    p[0] = 0;
    p[1] = 0x8000;
    p[2] = 0x7FFF;
    return p;
}

TEST_F(FadeTest, InitFadeSetsTheStandardRampAndRest) {
    // Values that differ from the resting ones, so the checks below prove that the call resets
    // them and does not merely find what SetUp left.
    g_MenuSaveBgFadeState = 5;
    g_MenuSaveBgFadeStep = -1;
    g_MenuSaveBgFadeHeight = 3;
    g_MenuSaveBgFadeTint = 9;
    Menu_SaveBgInitFade();
    // Each entry closes 144/256 of the gap to 256, rounded down: 0 + 144 * 256 / 256 = 144, then
    // 144 + 144 * 112 / 256 = 207, then 207 + 144 * 49 / 256 = 234. The ramp ends with the first
    // entry that reaches 255.
    EXPECT_EQ(Lut(), (std::vector<uint8_t>{0, 144, 207, 234, 246, 251, 253, 254, 255}));
    EXPECT_EQ(g_MenuSaveBgFadeState, 0);
    EXPECT_EQ(g_MenuSaveBgFadeStep, 0);
    EXPECT_EQ(g_MenuSaveBgFadeHeight, 32);
    EXPECT_EQ(g_MenuSaveBgFadeTint, 72);
    EXPECT_FALSE(Menu_SaveBgIsFadeActive());
}

TEST_F(FadeTest, GammaLutCases) {
    struct Case {
        int32_t a, limit;
        std::vector<uint8_t> lut;
    };
    // The ramp ends with the first entry at or above the limit, and that entry is kept: step 128
    // gives 128, 192, 224, and 224 is the first to reach 200. A step of 0 never leaves 0, so it
    // fills all 16 entries.
    const Case cases[] = {
        {255, 255, {0, 255}},
        // A limit never reached: the ramp stops at 16 entries.
        {10, 300, {0, 10, 19, 28, 36, 44, 52, 59, 66, 73, 80, 86, 92, 98, 104, 109}},
        // Entry 0 is not tested: even a limit of 0 gives one step.
        {128, 0, {0, 128}},
        {128, 200, {0, 128, 192, 224}},
        {0, 1, std::vector<uint8_t>(16, 0)},
        // Extreme steps stay in 64-bit arithmetic (no overflow) and keep bytes.
        {INT32_MIN, INT32_MAX, std::vector<uint8_t>(16, 0)},
        {INT32_MAX, 1, {0, 0xFF}},
    };
    for (const Case& c : cases) {
        Menu_ComputeGammaLut(c.a, c.limit);
        EXPECT_EQ(Lut(), c.lut) << "a " << c.a << " limit " << c.limit;
    }
}

// Writes the pairs to a file, feeds that to the model as standard input and compares its answer,
// one line of ramp entries per pair in the same order. The ranges include negative steps and
// limits, and limits above 255 that a byte cannot reach.
TEST_F(FadeTest, GammaLutMatchesTheModelOnRandomArguments) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool(kModel, &model));
    testenv::ScratchDir dir("vn-fade");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(0x6a11);
    // The standard does not fix how a distribution maps the generator's numbers, so the pairs may
    // differ between standard libraries. The failure message therefore prints the pair itself.
    std::uniform_int_distribution<int32_t> as(-40, 300), limits(-20, 300);
    std::vector<std::pair<int32_t, int32_t>> args;
    std::ostringstream in;
    for (int i = 0; i < 1000; ++i) {
        args.emplace_back(as(rng), limits(rng));
        in << args.back().first << ' ' << args.back().second << '\n';
    }
    {
        // The inner block closes the stream, which flushes the file before the model reads it.
        std::ofstream f(dir / "pairs.txt");
        f << in.str();
    }
    const testcmd::Outcome o =
        testcmd::Run(std::string(kPython) + ' ' + testcmd::Quote(model) + " gamma < " + testcmd::Quote(dir / "pairs.txt"));
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream lines(o.output);
    for (const auto& [a, limit] : args) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "the model stopped early";
        std::istringstream words(line);
        std::vector<uint8_t> want;
        // Read as int because extracting into a uint8_t would take single characters, not numbers.
        for (int v; words >> v;) want.push_back(static_cast<uint8_t>(v));
        Menu_ComputeGammaLut(a, limit);
        ASSERT_EQ(Lut(), want) << "a " << a << " limit " << limit;
    }
}

// For each tint the model writes its pixels to a binary file and prints one clear channel per ramp
// entry. The file holds a block of 65536 two-byte results for each entry, in ramp order, so pixel
// px of entry k lies at byte (k * 65536 + px) * 2.
TEST_F(FadeTest, PixelTintMatchesTheModelForEveryPixelAtEveryRampEntry) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool(kModel, &model));
    testenv::ScratchDir dir("vn-fade");
    ASSERT_TRUE(dir.ok());
    for (int32_t tint : {72, 255, 0}) {
        std::string cmd = std::string(kPython) + ' ' + testcmd::Quote(model) + " pixels " +
                          testcmd::Quote(dir / "px.bin") + ' ' + std::to_string(tint);
        const std::vector<uint8_t> ramp = Lut();
        for (uint8_t r : ramp) cmd += ' ' + std::to_string(r);
        const testcmd::Outcome o = testcmd::Run(cmd);
        ASSERT_TRUE(testcmd::Succeeded(o));
        std::ifstream f(dir / "px.bin", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // With nine entries this is 9 * 65536 * 2 = 1179648 bytes. It must hold before the loop,
        // which indexes the bytes without further checks.
        ASSERT_EQ(bytes.size(), ramp.size() * 65536 * 2);
        std::istringstream clears(o.output);
        for (size_t k = 0; k < ramp.size(); ++k) {
            // Stays -1 if the model's output has run out, so a missing number is not mistaken for
            // a channel of 0.
            int clear = -1;
            clears >> clear;
            EXPECT_EQ(Menu_SaveBgFadeClearChannel(ramp[k], tint), clear) << "r " << int(ramp[k]);
            size_t mismatches = 0;
            for (uint32_t px = 0; px < 65536; ++px) {
                const size_t at = (k * 65536 + px) * 2;
                // The low byte comes first. The casts to uint8_t matter where char is signed: a
                // byte such as 0x80 would otherwise extend its sign over the upper byte.
                const uint16_t want = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                                            static_cast<uint8_t>(bytes[at + 1]) << 8);
                const uint16_t got = Menu_SaveBgFadePixel(static_cast<uint16_t>(px), ramp[k], tint);
                // Every mismatch is counted, but only the first five are printed, so a broken
                // formula does not flood the log with up to 65536 lines per entry.
                if (got != want && mismatches++ < 5) {
                    ADD_FAILURE() << "tint " << tint << " r " << int(ramp[k]) << " pixel " << px << ": " << got
                                  << " != " << want;
                }
            }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST_F(FadeTest, PixelTintEdges) {
    // Ramp 0 leaves every pixel as it is; zero stays zero at any step.
    for (uint32_t px : {0u, 1u, 0x8000u, 0x7FFFu, 0xFFFFu, 0x1234u}) {
        EXPECT_EQ(Menu_SaveBgFadePixel(static_cast<uint16_t>(px), 0, 72), px);
    }
    EXPECT_EQ(Menu_SaveBgFadePixel(0, 255, 72), 0);
    // At the ramp's end every channel goes to the tint's level (8 for 72),
    // the top bit kept.
    EXPECT_EQ(Menu_SaveBgFadePixel(0x7FFF, 255, 72), 0);
    EXPECT_EQ(Menu_SaveBgFadePixel(0x8000, 255, 72), 0x8000 | 8 | 8 << 5 | 8 << 10);
    // 72 * 255 * 32 >> 13 is 71, just under the tint because the ramp ends at 255 and not 256. Cut
    // to five bits, 71 >> 3 is the 8 expected in the strip above.
    EXPECT_EQ(Menu_SaveBgFadeClearChannel(255, 72), 71);
}

TEST_F(FadeTest, StartTakesTheHeightCappedAt32) {
    const std::pair<uint8_t, int32_t> cases[] = {{7, 7}, {32, 32}, {33, 32}, {255, 32}, {0, 0}};
    for (const auto& [byte, want] : cases) {
        s_TestHeight = byte;
        // A leftover index, so that the check for 0 below proves the start rewinds the ramp.
        g_MenuSaveBgFadeIndex = 4;
        MemCard_InitSlotState();
        EXPECT_EQ(g_MenuSaveBgFadeHeight, want) << int(byte);
        EXPECT_EQ(g_MenuSaveBgFadeState, 1);
        EXPECT_EQ(g_MenuSaveBgFadeStep, 1);
        EXPECT_EQ(g_MenuSaveBgFadeIndex, 0);
    }
}

TEST_F(FadeTest, StartWithoutAHeightReaderTakesTheWholeStrip) {
    g_MenuSaveBgHeightReader = nullptr;
    MemCard_InitSlotState();
    EXPECT_EQ(g_MenuSaveBgFadeHeight, 32);
}

TEST_F(FadeTest, StatesFrameByFrameUpToComplete) {
    s_TestHeight = 4;
    MemCard_InitSlotState();
    EXPECT_TRUE(Menu_SaveBgIsFadeActive());
    struct Frame {
        int32_t state, index;
    };
    std::vector<Frame> seen;
    // The bound only stops the test from hanging if state 7 is never reached; the expected run
    // takes 21 frames.
    for (int i = 0; i < 40 && g_MenuSaveBgFadeState != 7; ++i) {
        Menu_SaveBgAdvanceFade();
        seen.push_back({g_MenuSaveBgFadeState, g_MenuSaveBgFadeIndex});
    }
    DrawSync(0);  // the queued read-back
    // Four frames lead from the start to state 5. Each ramp entry then takes two: state 6 moves
    // the index and state 5 follows with the index unchanged.
    std::vector<Frame> want = {{2, 0}, {3, 0}, {4, 0}, {5, 0}};
    for (int32_t i = 1; i <= 8; ++i) {
        want.push_back({6, i});
        want.push_back({5, i});
    }
    want.push_back({7, 8});  // index 9 is past the ramp
    // The sizes must agree before the loop, which indexes both lists by the same counter.
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].state, want[i].state) << "frame " << i;
        EXPECT_EQ(seen[i].index, want[i].index) << "frame " << i;
    }
    EXPECT_TRUE(Menu_SaveBgIsFadeComplete());
    EXPECT_EQ(g_MenuSaveBgFadeStep, 0);
    // Complete stays complete until faded out or cleared.
    Menu_SaveBgAdvanceFade();
    EXPECT_EQ(g_MenuSaveBgFadeState, 7);
    Menu_SaveBgClearFade();
    EXPECT_FALSE(Menu_SaveBgIsFadeActive());
    EXPECT_FALSE(Menu_SaveBgIsFadeComplete());
}

// The fade-out starts at index 0 with step -1, so the first advance would leave the ramp at its
// lower end. The machine goes idle instead, and the index stays 0, never -1.
TEST_F(FadeTest, StartedAndImmediatelyFadedOutEndsIdle) {
    MemCard_InitSlotState();
    Menu_SaveBgStartFadeOut();
    EXPECT_EQ(g_MenuSaveBgFadeState, 5);
    EXPECT_EQ(g_MenuSaveBgFadeStep, -1);
    Menu_SaveBgAdvanceFade();
    EXPECT_EQ(g_MenuSaveBgFadeState, 0);
    EXPECT_EQ(g_MenuSaveBgFadeIndex, 0);
    EXPECT_EQ(g_MenuSaveBgFadeStep, 0);
    EXPECT_FALSE(Menu_SaveBgIsFadeActive());
}

TEST_F(FadeTest, FadeOutWalksTheRampBackEverySecondFrame) {
    // Puts the machine by hand where a finished fade-in leaves it, at the last of the nine
    // entries, without running the frames before it.
    g_MenuSaveBgFadeHeight = 2;
    g_MenuSaveBgFadeState = 7;
    g_MenuSaveBgFadeIndex = 8;
    Menu_SaveBgStartFadeOut();
    std::vector<int32_t> indices;
    for (int i = 0; i < 40 && g_MenuSaveBgFadeState != 0; ++i) {
        Menu_SaveBgAdvanceFade();
        // State 5 frames repeat the index of the step before, so only state 6 is recorded to list
        // each entry once.
        if (g_MenuSaveBgFadeState == 6) indices.push_back(g_MenuSaveBgFadeIndex);
    }
    EXPECT_EQ(indices, (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(g_MenuSaveBgFadeState, 0);
    // Back at index 0 the clear colour is black again.
    EXPECT_EQ(g_RenderDrawEnvArray[0].r0, 0);
    EXPECT_EQ(g_RenderDrawEnvArray[1].b0, 0);
}

TEST_F(FadeTest, StepTintsTheStripAndBothClearColours) {
    g_MenuSaveBgFadeHeight = 3;
    Menu_SaveBgSetFadeTarget(200);
    const std::vector<uint16_t> src = Pattern(32, 7);
    std::memcpy(g_MenuSaveBgSourcePixels, src.data(), src.size() * 2);
    // A marker value that shows which destination pixels the step wrote.
    std::fill(std::begin(g_MenuSaveBgDestinationPixels), std::end(g_MenuSaveBgDestinationPixels), 0xBEEF);
    // The step moves the index before it tints, so starting from 2 the entry used is number 3,
    // which is 234 in the standard ramp.
    g_MenuSaveBgFadeIndex = 2;
    g_MenuSaveBgFadeStep = 1;
    g_MenuSaveBgFadeState = 6;
    Menu_SaveBgApplyFadeStep();
    EXPECT_EQ(g_MenuSaveBgFadeIndex, 3);
    const int32_t r = g_MenuSaveBgFadeLut[3];
    for (int32_t i = 0; i < 3 * kMenuSaveBgStripWidth; ++i) {
        ASSERT_EQ(g_MenuSaveBgDestinationPixels[i], Menu_SaveBgFadePixel(src[i], r, 200)) << i;
    }
    // Lines past the height are not touched.
    EXPECT_EQ(g_MenuSaveBgDestinationPixels[3 * kMenuSaveBgStripWidth], 0xBEEF);
    // With r at 234 this is 200 * 234 * 32 >> 13 = 182. Both draw environments must carry it, or
    // the clear colour would differ between them.
    const uint8_t c = static_cast<uint8_t>((200 * r * 32) >> 13);
    for (const DRAWENV& env : g_RenderDrawEnvArray) {
        EXPECT_EQ(env.r0, c);
        EXPECT_EQ(env.g0, c);
        EXPECT_EQ(env.b0, c);
    }
}

TEST_F(FadeTest, StripRoundTripsThroughVideoMemory) {
    const int16_t height = 20;
    s_TestHeight = height;
    const std::vector<uint16_t> below = Pattern(32, 99);
    // All 32 lines are filled first and the top 20 then overwritten, so the last 12 hold known
    // pixels that show whether an upload runs past the height.
    WriteStrip(below, 32);
    const std::vector<uint16_t> strip = Pattern(height, 1234);
    WriteStrip(strip, height);

    MemCard_InitSlotState();
    for (int i = 0; i < 3; ++i) Menu_SaveBgAdvanceFade();  // 1 -> 2 -> 3 -> 4 (read back)
    EXPECT_EQ(g_MenuSaveBgFadeState, 4);
    // The read-back is only queued when state 4 is reached; the source pixels may be compared once
    // it has finished.
    DrawSync(0);
    EXPECT_TRUE(std::equal(strip.begin(), strip.end(), g_MenuSaveBgSourcePixels));

    // Nothing is uploaded outside state 6.
    Menu_SaveBgAdvanceFade();  // 5
    Menu_DrawSaveBg();
    EXPECT_EQ(ReadStrip(height), strip);

    Menu_SaveBgAdvanceFade();  // 6, index 1
    ASSERT_EQ(g_MenuSaveBgFadeState, 6);
    Menu_DrawSaveBg();
    const std::vector<uint16_t> uploaded = ReadStrip(32);
    // Index 1 of the standard ramp is 144, and 72 is the tint set by SetUp. The expected pixels
    // come from the strip as first written, which the fade tints from its saved source copy.
    for (int32_t i = 0; i < height * kMenuSaveBgStripWidth; ++i) {
        ASSERT_EQ(uploaded[i], Menu_SaveBgFadePixel(strip[i], 144, 72)) << i;
    }
    // The lines under the strip's height keep what video memory held.
    for (size_t i = static_cast<size_t>(height) * kMenuSaveBgStripWidth; i < uploaded.size(); ++i) {
        ASSERT_EQ(uploaded[i], below[i]) << i;
    }
}

}  // namespace
