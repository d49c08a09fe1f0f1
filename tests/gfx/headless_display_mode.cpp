// A headless run sets the display mode every field frame. The rate is stored
// at every set, but the pacing choice is made, and logged, only when the
// platform starts and when the rate really changes: a long run logs its
// pacing once, not once a frame. This binary links the real display commands
// and pacing, with the software rasterizer chosen as at process start.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../env_fixture.h"
#include "../gl_pin.h"
#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_renderer.h"

namespace {

std::vector<std::string> g_logs;
void RecordLog(int, const char* message) { g_logs.emplace_back(message); }

class HeadlessDisplayMode : public ::testing::Test {
protected:
    void SetUp() override {
        g_logs.clear();
        setenv("LUMO_HEADLESS", "1", 1);
        Draw_ResetBackendChoiceForTest();
        previous_ = Lumo_LogSetObserverForTest(RecordLog);
    }
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_);
        testenv::PinLoadedLibraries();
        Draw_ResetBackendChoiceForTest();
    }
    testenv::SavedEnv env_{"LUMO_HEADLESS"};
    LumoLogObserver previous_ = nullptr;
};

std::vector<std::string> PacingLines() {
    std::vector<std::string> lines;
    for (const std::string& line : g_logs)
        if (line.find("vsync") != std::string::npos || line.find("monitor") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(HeadlessDisplayMode, TheSameModeSetEveryFrameLogsThePacingOnlyWhenTheRateChanges) {
    DisplayMode ntsc{};
    ntsc.horizontal_resolution = 1;
    DisplayMode pal = ntsc;
    pal.pal = 1;
    const std::string kLimitless = "vsync forced OFF, internal frame limiter disabled";
    const struct {
        DisplayMode mode;
        double rate;
        size_t lines;  // pacing lines since the platform started
    } steps[] = {
        {ntsc, 59.94, 1},  // the platform's start makes the first choice
        {pal, 50.0, 2},
        {pal, 50.0, 2},
        {ntsc, 59.94, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rate);
        for (int frame = 0; frame < 3000; ++frame) {
            Draw_SetDisplayMode(step.mode);
            // Headless, every set stores the rate and its frame time.
            ASSERT_EQ(target_frame_rate, step.rate);
            ASSERT_EQ(target_frame_time_us, 1000000.0 / step.rate);
        }
        const std::vector<std::string> lines = PacingLines();
        EXPECT_EQ(lines.size(), step.lines);
        for (const std::string& line : lines) EXPECT_EQ(line, kLimitless);
    }
}

}  // namespace
