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
#include "host/ui/vn_ui_gpu.h"
#include "host/ui/vn_ui_gpu_testing.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"

namespace {

struct Rgba {
    int r, g, b, a;
};

// The game's picture: every pixel different, no channel near its limits
// only by chance.
Rgba GamePixel(int x, int y) { return {(x * 7 + 30) % 256, (y * 5 + 60) % 256, (x + 2 * y) % 256, 255}; }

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
    Rgba At(int x, int y) const {
        const uint8_t* p = &bytes[(size_t(y) * surface.w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Where a picture should be: its top-left pixel and size, the game behind
// darkened by `dim`.
struct Placed {
    const Picture* picture;
    int x, y;
    float dim;
};

// A framebuffer standing in for the window's: it holds the game picture that
// presentation drew before the overlays.
class Frame {
public:
    Frame(int w, int h) : w_(w), h_(h), game_(size_t(w) * h * 4) {
        // Rows bottom-up in GL: row r is the window's row h - 1 - r.
        for (int r = 0; r < h; r++)
            for (int x = 0; x < w; x++) {
                const Rgba c = GamePixel(x, h - 1 - r);
                uint8_t* p = &game_[(size_t(r) * w + x) * 4];
                p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
            }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~Frame() {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    bool complete() const { return complete_; }

    // One present's overlay step: the renderer's state at the call, then the
    // installed render callback, then the frame read back top row first.
    std::vector<uint8_t> Present() {
        // Each frame starts from the game's picture, as each present does.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, game_.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, w_, h_);
        if (LumoOverlayRenderCB render = OverlayGpuRenderCallback()) render(w_, h_);
        // What the renderer sets again after the overlays, as far as the
        // presenter changes it.
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(0);
        glBindVertexArray(0);
        for (GLuint unit : {3u, 0u}) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindSampler(unit, 0);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        std::vector<uint8_t> bottom_up(size_t(w_) * h_ * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::vector<uint8_t> top_down(bottom_up.size());
        const size_t row = size_t(w_) * 4;
        for (int r = 0; r < h_; r++)
            std::copy_n(&bottom_up[size_t(h_ - 1 - r) * row], row, &top_down[size_t(r) * row]);
        return top_down;
    }

    // Every pixel against the game picture darkened by the placement's dim,
    // with the picture composited "over" at its place (each channel +-1).
    ::testing::AssertionResult Shows(const std::vector<uint8_t>& got, const Placed* placed) const {
        int bad = 0;
        std::string first;
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                const Rgba game = GamePixel(x, y);
                // The darkening is black with alpha dim "over" the game,
                // stored in 8 bits (+-1) before the picture goes over it,
                // which rounds again (+-1).
                const float dim = placed != nullptr ? placed->dim : 0.0f;
                const float keep = 1.0f - dim;
                const float dark[4] = {game.r * keep, game.g * keep, game.b * keep, 255.0f * dim + game.a * keep};
                float lo[4], hi[4];
                for (int c = 0; c < 4; c++) lo[c] = dark[c] - 1.01f, hi[c] = dark[c] + 1.01f;
                if (placed != nullptr) {
                    const VnSurface& s = placed->picture->surface;
                    const int px = x - placed->x, py = y - placed->y;
                    if (px >= 0 && py >= 0 && px < s.w && py < s.h) {
                        const Rgba src = placed->picture->At(px, py);
                        const float under = 1.0f - src.a / 255.0f;
                        const int sc[4] = {src.r, src.g, src.b, src.a};
                        for (int c = 0; c < 4; c++) {
                            lo[c] = sc[c] + lo[c] * under - 1.01f;
                            hi[c] = sc[c] + hi[c] * under + 1.01f;
                        }
                    }
                }
                const uint8_t* p = &got[(size_t(y) * w_ + x) * 4];
                for (int c = 0; c < 4; c++) {
                    if (p[c] < lo[c] || p[c] > hi[c]) {
                        if (bad++ == 0)
                            first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                    std::to_string(c) + ": " + std::to_string(p[c]) + ", want " +
                                    std::to_string(lo[c]) + " to " + std::to_string(hi[c]);
                        break;
                    }
                }
            }
        if (bad == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " pixels differ, first " << first;
    }

private:
    int w_, h_;
    std::vector<uint8_t> game_;
    GLuint texture_ = 0, framebuffer_ = 0;
    bool complete_ = false;
};

// The callbacks installed before the presenter's, as the host shell's: they
// record their order and leave GL state behind that would spoil the
// presenter's drawing if it relied on it.
std::vector<std::string> g_calls;
void HostInit(SDL_Window*, SDL_GLContext) { g_calls.push_back("host init"); }
void HostDestroy() { g_calls.push_back("host destroy"); }
void HostRender(int, int) {
    g_calls.push_back("host render");
    glViewport(0, 0, 3, 3);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 2);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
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
    const Placed placed{&picture, c.x, c.y, c.dim};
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
    const Placed placed{&picture, 20, 5, 0.3f};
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
    const Placed shown_large{&large, 0, 0, 0.62f};
    EXPECT_TRUE(frame.Shows(frame.Present(), &shown_large));
    ASSERT_EQ(vn_ui_gpu_show(&small.surface, 33, 44, 0.62f), 1);
    const Placed shown_small{&small, 33, 44, 0.62f};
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
    const Placed old_place{&picture, 100, 80, 0.62f};
    EXPECT_TRUE(resized.Shows(resized.Present(), &old_place));

    ASSERT_EQ(vn_ui_gpu_show(&picture.surface, 10, 20, 0.62f), 1);
    const Placed new_place{&picture, 10, 20, 0.62f};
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
    const Placed placed{&picture, 5, 6, 0.62f};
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
    const Placed placed{&picture, 1, 2, 0.2f};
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
