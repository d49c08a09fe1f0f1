// Taking a screenshot: without a presented frame the picture is 16 x 16
// black; the panel runs in a window of its own (no GPU overlay here) with the
// game paused and text input on; saving writes the pair and keeps the
// auto-upload choice in the options, cancelling writes nothing; nothing
// happens while an overlay is already open.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "boot/host/crash_describe.h"
#include "env_fixture.h"
#include "file_text.h"
#include "screenshot_fixture.h"
#include "settings_fixture.h"

namespace shot_take {

using settingstest::W;

class TakeScreenshotTest : public shottest::ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        W() = settingstest::World{};
        Host_SetSettingsCallsForTest(&settingstest::kRecording);
        host_options.enabled = 1;
    }
    void TearDown() override {
        Host_SetSettingsCallsForTest(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // The platform's frame grab may take its own hold on the video
        // subsystem; later tests expect it down as they found it.
        for (int i = 0; i < 8 && SDL_WasInit(SDL_INIT_VIDEO) != 0; ++i) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ShotFixture::TearDown();
    }
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    static void Key(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        Push(e);
    }
    static void Text(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        Push(e);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(Folder())) return names;
        for (const auto& e : std::filesystem::directory_iterator(Folder())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testenv::SavedEnv env_{"SDL_VIDEODRIVER"};
};

TEST_F(TakeScreenshotTest, SavesTheNoteAfterThePanelClosesWithTheGamePaused) {
    // Typed on the Note row, then down to Save, which also flips nothing.
    Text("seam");
    Key(SDL_SCANCODE_DOWN);
    Key(SDL_SCANCODE_DOWN);
    Key(SDL_SCANCODE_RETURN);
    testing::internal::CaptureStderr();
    Host_TakeScreenshot(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();

    const std::vector<std::string> files = Files();
    ASSERT_EQ(files.size(), 2u) << err;
    EXPECT_NE(err.find("Screenshot saved: "), std::string::npos);
    const std::string json = testenv::ReadText(files[0]);
    EXPECT_NE(json.find("\"note\":\t\"seam\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"room\":\t" + std::to_string(Host_CrashRoom())), std::string::npos) << json;
    // 16 x 16 black: no frame was ever presented.
    const std::vector<uint8_t> png = testenv::ReadBytes(files[1]);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[19], 16);
    EXPECT_EQ(png[23], 16);

    // Paused while the panel ran, the options saved before the game resumed.
    EXPECT_EQ(W().log, (std::vector<std::string>{"clock pause", "audio pause", "save", "ignore held keys",
                                                 "clock resume", "audio resume"}));
    EXPECT_EQ(W().clock_depth, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_EQ(s_overlayState.screenshot, 0);
    EXPECT_STREQ(s_overlayState.note, "");
}

TEST_F(TakeScreenshotTest, CancelWritesNothingAndOpenOverlayTakesNothing) {
    Text("never");
    Key(SDL_SCANCODE_ESCAPE);
    testing::internal::CaptureStderr();
    Host_TakeScreenshot(nullptr);
    // (The platform may say that it has no frame to give.)
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Screenshot"), std::string::npos);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(W().log, (std::vector<std::string>{"clock pause", "audio pause", "ignore held keys", "clock resume",
                                                 "audio resume"}));

    W() = settingstest::World{};
    s_overlayState.lumo_open = 1;
    Host_TakeScreenshot(nullptr);
    EXPECT_TRUE(W().log.empty());
    EXPECT_EQ(s_overlayState.lumo_open, 1);
    EXPECT_EQ(s_overlayState.screenshot, 0);
}

}  // namespace shot_take
