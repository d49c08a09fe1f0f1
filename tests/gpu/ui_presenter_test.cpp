// The overlay UI presenter: its callbacks driven as the renderer drives them
// at a present, over a known game picture in a framebuffer of the window's
// size, read back with glReadPixels.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "overlay_frame.h"
#include "host/ui/vn_ui_gpu.h"
#include "host/ui/vn_ui_gpu_testing.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"

namespace uipresentertest {
namespace {

using overlaytest::Frame;
using overlaytest::Placed;

// A premultiplied picture w x (h + 1): alpha and colour vary with the
// position (alpha 0 and 255 both occur), and `seed` tells two pictures
// apart. The reserved row is opaque black at its first pixel, as a finished
// surface has it, and loud magenta after, which must never reach the screen.
struct Picture {
    std::vector<uint8_t> bytes;
    VnSurface surface{};

    Picture(int w, int h, int seed) : bytes(size_t(w) * (h + 1) * 4) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int a = x == 0 ? 255 : (x * 9 + y * 13 + seed * 50) % 256;
                uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(a * ((x * 3 + seed * 40) % 256) / 255);
                p[1] = uint8_t(a * ((y * 11 + seed * 90) % 256) / 255);
                p[2] = uint8_t(a * ((x + y + seed * 20) % 256) / 255);
                p[3] = uint8_t(a);
            }
        for (int x = 0; x < w; x++) {
            uint8_t* p = &bytes[(size_t(h) * w + x) * 4];
            p[0] = x == 0 ? 0 : 255;
            p[1] = 0;
            p[2] = x == 0 ? 0 : 255;
            p[3] = 255;
        }
        surface = {bytes.data(), w, h};
    }
};

// The picture at its place, the game behind darkened by `dim`.
Placed Place(const Picture& picture, int x, int y, float dim) {
    return Placed{picture.bytes.data(), picture.surface.w, picture.surface.h, x, y, dim};
}

// The callbacks installed before the presenter's, as the host shell's: they
// record their order and leave GL state behind that would spoil the
// presenter's drawing if it relied on it.
std::vector<std::string> g_calls;
void HostInit(SDL_Window*, SDL_GLContext) { g_calls.push_back("host init"); }
void HostDestroy() { g_calls.push_back("host destroy"); }
void HostRender(int, int) {
    g_calls.push_back("host render");
    overlaytest::LeaveStateBehind();
}

class UiPresenterTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        title_ = window_title;
        saved_destroy_ = Lumo_OverlayDestroyCB(nullptr);
        Lumo_OverlayDestroyCB(saved_destroy_);
        SDL_GetWindowSize(sdl3_window, &window_w_, &window_h_);
        g_calls.clear();
    }
    void TearDown() override {
        // No GL call of the presenter's (or of these tests') failed: an
        // error left behind would be blamed on the renderer's next check.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        vn_ui_gpu_uninstall_for_test();
        Lumo_OverlayRender_SDL3GPU(nullptr);
        Lumo_OverlayInit_SDL3GPU(nullptr);
        Lumo_OverlayDestroyCB(saved_destroy_);
        SDL_SetWindowSize(sdl3_window, window_w_, window_h_);
        Lumo_SetTitle(title_.c_str());
        GlTest::TearDown();
    }
    // The host shell's callbacks first, then the presenter's.
    void Install(bool with_host = true) {
        if (with_host) {
            Lumo_OverlayInit_SDL3GPU(HostInit);
            Lumo_OverlayRender_SDL3GPU(HostRender);
            Lumo_OverlayDestroyCB(HostDestroy);
        }
        g_calls.clear();
        vn_ui_gpu_install();
    }
    static std::pair<int, int> WindowPixels() {
        int w = 0, h = 0;
        EXPECT_EQ(vn_ui_gpu_window_size(&w, &h), 1);
        return {w, h};
    }

    std::string title_;
    int window_w_ = 0, window_h_ = 0;
    LumoOverlayDestroyCB saved_destroy_ = nullptr;
};

TEST_F(UiPresenterTest, InstalledAfterStartUpItKnowsTheWindowAndNamesIt) {
    // Before it is installed there is no window: nothing can show.
    int w = -1, h = -1;
    EXPECT_EQ(vn_ui_gpu_window_size(&w, &h), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(vn_ui_gpu_ready(), 0);
    Picture picture(8, 4, 0);
    EXPECT_EQ(vn_ui_gpu_show(&picture.surface, 0, 0, 0.5f), 0);

    Install();
    EXPECT_EQ(vn_ui_gpu_ready(), 1);
    const auto [pw, ph] = WindowPixels();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sdl3_window, &dw, &dh);
    EXPECT_EQ(pw, dw);
    EXPECT_EQ(ph, dh);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl3_window), "Vorlane Nyra (Mods) - F1: Mods");
    // The host's callbacks had their start-up call when they were installed.
    EXPECT_TRUE(g_calls.empty());
}

struct DimCase {
    const char* name;
    float dim;
    int x, y;
};

class UiPresenterDimTest : public UiPresenterTest, public ::testing::WithParamInterface<DimCase> {};

// The game outside the picture is darkened by exactly the dim; the picture
// is composited premultiplied at its pixel position; its reserved row never
// shows; and the host's overlay drew first, whatever state it left.
TEST_P(UiPresenterDimTest, PictureOverTheDarkenedGame) {
    const DimCase& c = GetParam();
    Install();
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    Picture picture(97, 61, 1);
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, c.x, c.y, c.dim), 1);
    const Placed placed = Place(picture, c.x, c.y, c.dim);
    EXPECT_TRUE(frame.Shows(frame.Present(), &placed));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host render"}));
    // The picture stays, unchanged, frame after frame.
    EXPECT_TRUE(frame.Shows(frame.Present(), &placed));
}

INSTANTIATE_TEST_SUITE_P(Dims, UiPresenterDimTest,
                         ::testing::Values(DimCase{"ToastLeavesTheGame", 0.0f, 40, 25},
                                           DimCase{"PanelDarkensTheGame", 0.62f, 300, 200},
                                           DimCase{"WholeDarkening", 1.0f, 0, 0},
                                           DimCase{"PartlyOutsideTheWindow", 0.62f, -30, -20}),
                         [](const ::testing::TestParamInfo<DimCase>& info) { return std::string(info.param.name); });

TEST_F(UiPresenterTest, HideRemovesThePictureAndTheDarkening) {
    Install();
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    Picture picture(50, 30, 2);
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 10, 10, 0.62f), 1);
    vn_ui_gpu_hide();
    EXPECT_TRUE(frame.Shows(frame.Present(), nullptr));
    // Shown again, the kept texture is the picture.
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 20, 5, 0.3f), 1);
    const Placed placed = Place(picture, 20, 5, 0.3f);
    EXPECT_TRUE(frame.Shows(frame.Present(), &placed));
}

// A smaller picture after a larger one is a new texture: drawn from the old
// one it would show the large picture's corner scaled.
TEST_F(UiPresenterTest, SmallerPictureAfterALargerOneShowsWhole) {
    Install();
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    Picture large(std::min(w, 700), std::min(h - 1, 560), 3);
    Picture small(140, 120, 4);
    ASSERT_EQ(vn_ui_gpu_show(&large.surface, 0, 0, 0.62f), 1);
    const Placed shown_large = Place(large, 0, 0, 0.62f);
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown_large));
    ASSERT_EQ(vn_ui_gpu_show(&small.surface, 33, 44, 0.62f), 1);
    const Placed shown_small = Place(small, 33, 44, 0.62f);
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown_small));
}

// The render uses the window size of the last show: after a resize the
// picture stays where it was (from the top-left corner) until the next show.
TEST_F(UiPresenterTest, AResizeKeepsThePictureUntilTheNextShow) {
    Install();
    const auto [w, h] = WindowPixels();
    Picture picture(64, 48, 5);
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 100, 80, 0.62f), 1);

    SDL_SetWindowSize(sdl3_window, w - 200, h - 160);
    const auto [w2, h2] = WindowPixels();
    ASSERT_EQ(w2, w - 200);
    ASSERT_EQ(h2, h - 160);
    Frame resized(w2, h2);
    ASSERT_TRUE(resized.complete());
    // The darkening still covers the old window's extent, which holds the new
    // one, so the frame looks as it did before.
    const Placed old_place = Place(picture, 100, 80, 0.62f);
    EXPECT_TRUE(resized.Shows(resized.Present(), &old_place));

    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 10, 20, 0.62f), 1);
    const Placed new_place = Place(picture, 10, 20, 0.62f);
    EXPECT_TRUE(resized.Shows(resized.Present(), &new_place));
}

// Destroy: the previous callback first, everything released, nothing shown
// until a new start-up; after it the presenter draws again with new objects.
TEST_F(UiPresenterTest, DestroyForgetsTheWindowUntilTheNextStartUp) {
    Install();
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    Picture picture(40, 20, 6);
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 5, 6, 0.62f), 1);

    LumoOverlayDestroyCB destroy = Lumo_OverlayDestroyCB(nullptr);
    Lumo_OverlayDestroyCB(destroy);
    ASSERT_NE(destroy, nullptr);
    destroy();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host destroy"}));
    EXPECT_TRUE(frame.Shows(frame.Present(), nullptr));
    EXPECT_EQ(vn_ui_gpu_ready(), 0);
    EXPECT_EQ(vn_ui_gpu_show(&picture.surface, 5, 6, 0.62f), 0);
    int ww = -1, wh = -1;
    EXPECT_EQ(vn_ui_gpu_window_size(&ww, &wh), 0);
    EXPECT_EQ(ww, 0);
    EXPECT_EQ(wh, 0);

    g_calls.clear();
    OverlayGpuInitCallback()(sdl3_window, gl_context);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host init"}));
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 5, 6, 0.62f), 1);
    const Placed placed = Place(picture, 5, 6, 0.62f);
    EXPECT_TRUE(frame.Shows(frame.Present(), &placed));
}

// Pictures the presenter cannot draw are refused, and the last one shown
// stays.
TEST_F(UiPresenterTest, UnusablePicturesAreRefused) {
    Install(false);
    const auto [w, h] = WindowPixels();
    Frame frame(w, h);
    ASSERT_TRUE(frame.complete());
    Picture picture(30, 30, 7);
    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 1, 2, 0.2f), 1);
    uint8_t pixel[8] = {};
    const VnSurface no_pixels{nullptr, 30, 30};
    const VnSurface no_width{pixel, 0, 1};
    const VnSurface negative{pixel, 1, -2};
    EXPECT_EQ(vn_ui_gpu_show(nullptr, 0, 0, 0.5f), 0);
    EXPECT_EQ(vn_ui_gpu_show(&no_pixels, 0, 0, 0.5f), 0);
    EXPECT_EQ(vn_ui_gpu_show(&no_width, 0, 0, 0.5f), 0);
    EXPECT_EQ(vn_ui_gpu_show(&negative, 0, 0, 0.5f), 0);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    const VnSurface too_wide{pixel, max_size + 1, 0};
    const VnSurface too_tall{pixel, 1, max_size};
    const VnSurface tallest{pixel, 1, INT32_MAX};
    EXPECT_EQ(vn_ui_gpu_show(&too_wide, 0, 0, 0.5f), 0);
    EXPECT_EQ(vn_ui_gpu_show(&too_tall, 0, 0, 0.5f), 0);
    EXPECT_EQ(vn_ui_gpu_show(&tallest, 0, 0, 0.5f), 0);
    const Placed placed = Place(picture, 1, 2, 0.2f);
    EXPECT_TRUE(frame.Shows(frame.Present(), &placed));
}

// A show between presents leaves the renderer's texture, buffer and unpack
// bindings as it found them.
TEST_F(UiPresenterTest, ShowLeavesTheRenderersBindings) {
    Install(false);
    GLuint texture = 0, buffer = 0;
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    Picture picture(13, 7, 8);
    EXPECT_EQ(vn_ui_gpu_show(&picture.surface, 0, 0, 0.0f), 1);
    GLint active = 0, bound = 0, array = 0, alignment = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_EQ(GLuint(bound), texture);
    EXPECT_EQ(GLuint(array), buffer);
    EXPECT_EQ(alignment, 8);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
}

}  // namespace
}  // namespace uipresentertest
