// Presentation: what reaches the window (through the probe program and a
// window dump), the overlay callbacks, the frame callback when nothing can be
// shown, and the presents of the hidden renderer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "gl_fixture.h"
#include "probe.h"
#include "platform/host_frame.h"
#include "platform/render/overlay_gpu.h"
#include "scratch_dir.h"

extern char** environ;

namespace {

using gltest::Probe;

// Dumps the probe's window and checks it with xwd_check.py.
::testing::AssertionResult WindowShows(Probe& probe, const testenv::ScratchDir& dir, const std::string& checks) {
    const std::string answer = probe.Ask("frames 3");
    if (answer != "done") return ::testing::AssertionFailure() << "frames: " << answer;
    const std::string dump = dir.path() + "/window.xwd";
    const auto grab = probe.OnDisplay("xwd -id " + probe.Window() + " -silent > " + testcmd::Quote(dump));
    if (!grab.ok()) return testcmd::Succeeded(grab);
    return testcmd::Succeeded(
        testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(VN_XWD_CHECK) + " " + testcmd::Quote(dump) + " " + checks));
}

struct WindowCase {
    const char* name;
    std::vector<std::string> options;
    std::string checks;
};

class PresentWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PresentWindowTest, WindowShowsThePicture) {
    const WindowCase& c = GetParam();
    testenv::ScratchDir dir;
    Probe probe;
    ASSERT_TRUE(probe.Start(c.options));
    EXPECT_TRUE(WindowShows(probe, dir, c.checks));
    // Several frames later the picture is the same (an overlay leaving its GL
    // state behind must not change what the next frames draw).
    EXPECT_TRUE(WindowShows(probe, dir, c.checks));
    EXPECT_EQ(probe.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Probe, PresentWindowTest,
    ::testing::Values(
        // One nearest, upright blit: window pixel (x, y) is picture pixel (x/4, y/4).
        WindowCase{"Scale1", {"--scale", "1"}, "--size 1280x960 --picture 0,0,1280,960,grid320"},
        WindowCase{"Scale4", {"--scale", "4"}, "--size 1280x960 --picture 0,0,1280,960,grid320"},
        WindowCase{"Antialiased", {"--scale", "2", "--aa"}, "--picture 0,0,1280,960,grid320"},
        WindowCase{"WideWindowHasBars",
                   {"--window", "1600x960"},
                   "--size 1600x960 --solid 0,0,160,960,0,0,0 --solid 1440,0,160,960,0,0,0 "
                   "--picture 160,0,1280,960,grid320"},
        WindowCase{"DisplayOffIsBlackUnderTheOverlay",
                   {"--display-off", "--overlay-square"},
                   "--solid 8,8,16,16,255,0,255 --solid 0,0,1280,8,0,0,0 --solid 0,24,1280,936,0,0,0 "
                   "--solid 0,8,8,16,0,0,0 --solid 24,8,1256,16,0,0,0"},
        WindowCase{"VramViewIsTwoToOne",
                   {"--vram-view"},
                   "--solid 0,0,1280,160,0,0,0 --solid 0,800,1280,160,0,0,0 "
                   "--picture 0,160,1280,640,grid320,1024,512"},
        WindowCase{"Rgb24", {"--pattern", "rgb24"}, "--picture 0,0,1280,960,rgb24"},
        // Lines drawn on the GPU make the present read the 24-bit picture
        // back from it; the frame must still be swapped into the window.
        WindowCase{"Rgb24ReadBackFromTheGpu",
                   {"--pattern", "rgb24", "--cleared-band"},
                   "--solid 0,0,1280,64,0,0,0 --except 0,0,1280,64 --picture 0,0,1280,960,rgb24"},
        WindowCase{"DirtyOverlayLeavesThePicture",
                   {"--scale", "2", "--overlay-square"},
                   "--except 8,8,16,16 --solid 8,8,16,16,255,0,255 --picture 0,0,1280,960,grid320"},
        WindowCase{"DirtyOverlayLeavesThe24BitPicture",
                   {"--pattern", "rgb24", "--overlay-square"},
                   "--except 8,8,16,16 --solid 8,8,16,16,255,0,255 --picture 0,0,1280,960,rgb24"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// At resolution 4 the rendered capture is exactly the window's picture.
TEST(PresentProbe, RenderedCaptureEqualsTheWindow) {
    testenv::ScratchDir dir;
    Probe probe;
    ASSERT_TRUE(probe.Start({"--scale", "4"}));
    const std::string ppm = dir.path() + "/capture.ppm";
    ASSERT_EQ(probe.Ask("capture " + ppm), "captured 1280 960");
    EXPECT_TRUE(WindowShows(probe, dir, "--ppm " + ppm + ",0,0"));
    EXPECT_EQ(probe.Quit(), 0);
}

// Later display changes never resize the window the player sized.
TEST(PresentProbe, TheWindowIsSizedOnlyAtTheFirstDisplayChange) {
    testenv::ScratchDir dir;
    Probe probe;
    ASSERT_TRUE(probe.Start({"--window", "1600x960"}));
    EXPECT_EQ(probe.Ask("mode 3"), "mode 1600 960");
    EXPECT_TRUE(WindowShows(probe, dir, "--size 1600x960"));
    EXPECT_EQ(probe.Quit(), 0);
}

// ------------------------------------------------------- in the test process --

int g_frame_calls;
int g_render_calls;
int g_init_calls;
void CountFrame() { g_frame_calls++; }
void CountRender(int, int) { g_render_calls++; }
void OtherRender(int, int) {}
void CountInit(SDL_Window* window, SDL_GLContext context) {
    if (window == sdl3_window && context == gl_context) g_init_calls++;
}

class PresentTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        g_frame_calls = g_render_calls = g_init_calls = 0;
        previous_frame_ = Lumo_OverlayFrameCB(CountFrame);
    }
    void TearDown() override {
        Lumo_OverlayFrameCB(previous_frame_);
        Lumo_OverlayRender_SDL3GPU(nullptr);
        Lumo_OverlayInit_SDL3GPU(nullptr);
        swapchain_ok = saved_swapchain_;
    }
    bool saved_swapchain_ = swapchain_ok;

private:
    LumoOverlayFrameCB previous_frame_ = nullptr;
};

TEST_F(PresentTest, OverlaySettersReturnThePreviousCallback) {
    EXPECT_EQ(Lumo_OverlayRender_SDL3GPU(CountRender), nullptr);
    EXPECT_EQ(Lumo_OverlayRender_SDL3GPU(OtherRender), CountRender);
    EXPECT_EQ(Lumo_OverlayRender_SDL3GPU(nullptr), OtherRender);
    EXPECT_EQ(OverlayGpuRenderCallback(), nullptr);
}

TEST_F(PresentTest, AnInitCallbackInstalledAfterStartUpIsCalledOnceAtOnce) {
    EXPECT_EQ(Lumo_OverlayInit_SDL3GPU(CountInit), nullptr);
    EXPECT_EQ(g_init_calls, 1);
    PlatformBackend_Present();
    PlatformBackend_Present();
    EXPECT_EQ(g_init_calls, 1);
    EXPECT_EQ(Lumo_OverlayInit_SDL3GPU(nullptr), CountInit);
    EXPECT_EQ(g_init_calls, 1);
}

// The hidden renderer's window never takes a picture: each present goes
// through the fence ring, calls the frame callback and draws no overlay.
TEST_F(PresentTest, HiddenRendererPresentsThroughTheFenceRing) {
    Lumo_OverlayRender_SDL3GPU(CountRender);
    for (int i = 0; i < 5; i++) {
        PlatformBackend_Present();
        EXPECT_FALSE(frame_presented);
    }
    EXPECT_FALSE(gpu_failed) << gpu_first_error;
    EXPECT_EQ(g_frame_calls, 5);
    EXPECT_EQ(g_render_calls, 0);
    EXPECT_EQ(pending_cmd, nullptr);
}

// A window that cannot take a picture (here: never shown, as a minimised or
// zero-size one) presents nothing and still calls the frame callback.
TEST_F(PresentTest, AWindowThatCannotShowPresentsNothingButCallsTheFrameCallback) {
    swapchain_ok = true;  // as a windowed renderer's
    Lumo_OverlayRender_SDL3GPU(CountRender);
    ASSERT_EQ(SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_SHOWN, 0u);
    PlatformBackend_Present();
    EXPECT_FALSE(frame_presented);
    EXPECT_EQ(g_frame_calls, 1);
    EXPECT_EQ(g_render_calls, 0);
    EXPECT_FALSE(gpu_failed) << gpu_first_error;
}

TEST_F(PresentTest, SkippedPresentReachesNoWindow) {
    swapchain_ok = true;
    present_skip = true;
    PlatformBackend_Present();
    present_skip = false;
    EXPECT_FALSE(frame_presented);
    EXPECT_EQ(g_frame_calls, 1);
}

TEST_F(PresentTest, DriverVsyncNeedsAWindowThatPresents) {
    swapchain_ok = false;
    EXPECT_FALSE(PlatformBackend_SetDriverVsync(true));
    EXPECT_FALSE(PlatformBackend_SetDriverVsync(false));
}

TEST_F(PresentTest, ResizeWatchMarksOnlyTheRenderersWindow) {
    SDL_AtomicSet(&swapchain_resize_pending, 0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.windowID = SDL_GetWindowID(sdl3_window) + 1;
    EXPECT_EQ(WatchSwapchainResize(nullptr, &e), 1);
    EXPECT_EQ(SDL_AtomicGet(&swapchain_resize_pending), 0);
    e.window.windowID = SDL_GetWindowID(sdl3_window);
    EXPECT_EQ(WatchSwapchainResize(nullptr, &e), 1);
    EXPECT_EQ(SDL_AtomicGet(&swapchain_resize_pending), 1);
    SDL_AtomicSet(&swapchain_resize_pending, 0);
}

}  // namespace
