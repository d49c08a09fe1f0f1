// The host overlay over the game on GL: its hooks chained after the ones
// installed before, driven as the renderer drives them, each frame read back
// from a framebuffer of the window's size holding a known game picture.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/host/host_overlay.h"
#include "gl_fixture.h"
#include "overlay_frame.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"

namespace {

using overlaytest::Frame;
using overlaytest::Placed;

std::vector<std::string> g_calls;
void BeforeInit(SDL_Window*, SDL_GLContext) { g_calls.push_back("init"); }
void BeforeDestroy() { g_calls.push_back("destroy"); }
// Leaves behind state that would spoil the overlay's drawing if it relied on
// what it found.
void BeforeRender(int, int) {
    g_calls.push_back("render");
    overlaytest::LeaveStateBehind();
}

class HostOverlayGpuTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        saved_destroy_ = Lumo_OverlayDestroyCB(nullptr);
        Lumo_OverlayDestroyCB(saved_destroy_);
        SDL_GetWindowSize(sdl3_window, &window_w_, &window_h_);
        state_ = s_overlayState;
        layout_ = s_overlayLayout;
        g_calls.clear();
        // The callbacks before the host's, then the host's chained after them.
        Lumo_OverlayInit_SDL3GPU(BeforeInit);
        Lumo_OverlayRender_SDL3GPU(BeforeRender);
        Lumo_OverlayDestroyCB(BeforeDestroy);
        g_calls.clear();
        s_prevOverlayInit = Lumo_OverlayInit_SDL3GPU(Host_OverlayInitGPU);
        s_prevOverlayRender = Lumo_OverlayRender_SDL3GPU(Host_OverlayRenderGPU);
        s_prevOverlayDestroy = Lumo_OverlayDestroyCB(Host_OverlayDestroyGPU);
    }
    void TearDown() override {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        s_overlayState = HostOverlayState{};
        if (Host_OverlayContext() != nullptr) Host_OverlayDestroyGPU();
        Lumo_OverlayRender_SDL3GPU(nullptr);
        Lumo_OverlayInit_SDL3GPU(nullptr);
        Lumo_OverlayDestroyCB(saved_destroy_);
        s_prevOverlayInit = nullptr;
        s_prevOverlayRender = nullptr;
        s_prevOverlayDestroy = nullptr;
        s_overlayState = state_;
        s_overlayLayout = layout_;
        SDL_SetWindowSize(sdl3_window, window_w_, window_h_);
        GlTest::TearDown();
    }
    static std::pair<int, int> WindowPixels() {
        int w = 0, h = 0;
        Lumo_GetWindowSizeInPixels(sdl3_window, &w, &h);
        return {w, h};
    }
    static void OpenPrompt(int row) {
        s_overlayState = HostOverlayState{};
        s_overlayState.lumo_open = 1;
        s_overlayState.prompt = 1;
        s_overlayState.dirty = 1;
        s_overlayState.row = row;
    }
    // The surface as it was uploaded, at the current layout.
    static Placed Uploaded() {
        return Placed{s_overlaySurface.pixels, s_overlaySurface.w, s_overlaySurface.h - 1, s_overlayLayout.x,
                      s_overlayLayout.y, 0.62f};
    }
    // The prompt's layout for a window, as the painter fits it.
    static OverlayLayout PromptLayout(int w, int h) {
        HostOverlayState prompt{};
        prompt.prompt = 1;
        OverlayLayout layout{};
        OverlayComputeStateLayout(&prompt, w, h, &layout);
        return layout;
    }
    static void ExpectLayout(const OverlayLayout& want) {
        EXPECT_EQ(s_overlayLayout.x, want.x);
        EXPECT_EQ(s_overlayLayout.y, want.y);
        EXPECT_EQ(s_overlayLayout.w, want.w);
        EXPECT_EQ(s_overlayLayout.h, want.h);
        EXPECT_EQ(s_overlayLayout.scale, want.scale);
        EXPECT_EQ(s_overlaySurface.w, want.w);
        EXPECT_EQ(s_overlaySurface.h, want.h + 1);
    }

    int window_w_ = 0, window_h_ = 0;
    LumoOverlayDestroyCB saved_destroy_ = nullptr;
    HostOverlayState state_{};
    OverlayLayout layout_{};
};

TEST_F(HostOverlayGpuTest, InstalledAfterStartUpItKnowsTheRenderersContext) {
    EXPECT_EQ(Host_OverlayContext(), gl_context);
    // The callback installed before had its start-up call when it was
    // installed, not again now.
    EXPECT_TRUE(g_calls.empty());
}

// The game darkened to 38 % and the prompt composited over it at its place;
// the previous render callback ran first, whatever it left behind.
TEST_F(HostOverlayGpuTest, ThePromptShowsOverTheDarkenedGameUntilItCloses) {
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    OpenPrompt(1);
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    EXPECT_EQ(s_overlayState.dirty, 0);
    ExpectLayout(PromptLayout(w, h));
    g_calls.clear();
    const Placed shown = Uploaded();
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"render"}));
    // Frame after frame without a refresh.
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown));

    // A change of row repaints and uploads the new picture.
    s_overlayState.row = 0;
    s_overlayState.dirty = 1;
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    EXPECT_EQ(s_overlayState.dirty, 0);
    const Placed again = Uploaded();
    EXPECT_TRUE(frame.Shows(frame.Present(), &again));

    // Closed, the next present leaves the game as it is.
    s_overlayState.lumo_open = 0;
    EXPECT_TRUE(frame.Shows(frame.Present(), nullptr));
}

TEST_F(HostOverlayGpuTest, AResizeWhileOpenCentresThePanelAgain) {
    const auto [w, h] = WindowPixels();
    OpenPrompt(1);
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    ExpectLayout(PromptLayout(w, h));

    SDL_SetWindowSize(sdl3_window, w / 2 + 37, h / 2 + 11);
    const auto [w2, h2] = WindowPixels();
    ASSERT_NE(w2, w);
    // The refresh sees the new size without being told.
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    EXPECT_EQ(s_overlayState.dirty, 0);
    const OverlayLayout want = PromptLayout(w2, h2);
    ExpectLayout(want);
    EXPECT_EQ(want.x, (w2 - want.w) / 2);
    EXPECT_EQ(want.y, (h2 - want.h) / 2);
    Frame resized(w2, h2);
    ASSERT_TRUE(resized.complete());
    const Placed shown = Uploaded();
    EXPECT_TRUE(resized.Shows(resized.Present(), &shown));
}

// Nothing is drawn before the first refresh has made and uploaded the panel.
TEST_F(HostOverlayGpuTest, OpenButNeverRefreshedDrawsNothing) {
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    OpenPrompt(1);
    EXPECT_TRUE(frame.Shows(frame.Present(), nullptr));
}

// The platform going away releases everything after the callback before;
// the next renderer's context gets new objects at the next refresh.
TEST_F(HostOverlayGpuTest, ARestartedRendererGetsNewObjects) {
    OpenPrompt(1);
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    ASSERT_EQ(s_overlayState.dirty, 0);
    g_calls.clear();
    const std::string error = gltest::RestartPlatform();
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(SDL_GL_MakeCurrent(sdl3_window, gl_context), 0) << SDL_GetError();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy", "init"}));
    EXPECT_EQ(Host_OverlayContext(), gl_context);
    EXPECT_EQ(s_overlaySurface.pixels, nullptr);

    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    // Still open: nothing to draw until the refresh made the objects.
    EXPECT_TRUE(frame.Shows(frame.Present(), nullptr));
    s_overlayState.dirty = 1;
    Host_OverlayRefreshGPU(sdl3_window, gl_context);
    EXPECT_EQ(s_overlayState.dirty, 0);
    const Placed shown = Uploaded();
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown));
}

}  // namespace
