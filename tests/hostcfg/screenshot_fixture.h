// What the screenshot tests share: a scratch configuration home whose options
// file the screenshots folder lies beside, a fixed UTC clock, known game and
// HD pack state, no upload address, and all of it put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <string>

#include "boot/field/game_state.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_screenshot.h"
#include "field/harness.h"
#include "render/hd_background.h"
#include "scratch_dir.h"

namespace shottest {

// 2026-12-18 08:30:05 UTC unless a test says otherwise.
inline std::tm& Clock() {
    // A static inside an inline function is one object for the whole program, so a test that
    // changes a field through Clock() changes what FixedClock hands out.
    static std::tm now{};
    return now;
}
inline bool s_clockWorks = true;
// Fills in the time even when it reports failure; the caller has to go by the return value, which
// a test turns to false through s_clockWorks.
inline bool FixedClock(std::tm* utc) {
    *utc = Clock();
    return s_clockWorks;
}

class ShotFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        saved_options_ = host_options;
        // What is not set below stays zero, which is why the JSON expected in
        // screenshot_save_test.cpp has false for the other graphics switches.
        std::memset(&host_options, 0, sizeof host_options);
        host_options.scale = 4;
        host_options.widescreen = 1;
        host_options.antialiasing = 1;
        host_options.frame_interpolation = 1;
        host_options.screenshot_auto_upload = 1;
        // The screenshots folder is derived from the folder part of this path, so it must name a
        // file directly in home_ for Folder() to be right.
        std::snprintf(host_options.user_file, sizeof host_options.user_file, "%s/vorlane-nyra.toml",
                      home_.path().c_str());
        unsetenv("VN_SCREENSHOT_UPLOAD_URL");
        Clock() = std::tm{};
        // tm counts years from 1900 and months from 0, so month 11 is December.
        Clock().tm_year = 2026 - 1900;
        Clock().tm_mon = 11;
        Clock().tm_mday = 18;
        Clock().tm_hour = 8;
        Clock().tm_min = 30;
        Clock().tm_sec = 5;
        s_clockWorks = true;
        Host_SetScreenshotClockForTest(FixedClock);
        std::memset(host_hd.version, 0, sizeof host_hd.version);
        host_hd.development = 0;
        g_SceneDispatchToken = 0x43303430;
        g_GameState.current_story_day = 3;
        g_GameState.display_list_modes = 1;
        g_GameStateBlock.flags = 0;
        g_BootHostVBlankCount = 1234;
        s_overlayState = HostOverlayState{};
        s_overlayLayout = OverlayLayout{1.0f, 0, 0, 600, 450};
    }
    void TearDown() override {
        // The join comes first, while the test's options, clock and environment still stand; they
        // are put back only afterwards.
        Host_JoinScreenshotUpload();
        Host_SetScreenshotClockForTest(nullptr);
        unsetenv("VN_SCREENSHOT_UPLOAD_URL");
        host_options = saved_options_;
        s_overlayState = HostOverlayState{};
        s_overlayLayout = OverlayLayout{};
        std::memset(host_hd.version, 0, sizeof host_hd.version);
        host_hd.development = 0;
    }
    std::string Folder() const { return home_.path() + "/screenshots"; }

    testenv::ScratchDir home_{"vn-shot"};
    HostOptions saved_options_{};
};

}  // namespace shottest
