// The window functions: the 24-bit picture reads and their bounds, the fitted
// picture rectangle, the picture's aspect under both options, the title, and
// the window's size and fullscreen state as far as a hidden window shows them.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "libgpu/libgpu.h"
#include "platform/host_frame.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/video_settings.h"

namespace {

// ------------------------------------------------------ 24-bit reads --

struct ReadCase {
    // Becomes the last part of the test's name through the lambda below, so each entry needs a
    // unique name made of letters, digits and underscores.
    const char* name;
    int x, y, w, h;
    bool fits;
};

// GlTest already brings the gtest Test base, so only the parameter interface is mixed in;
// TestWithParam would add a second Test base.
class ReadRgb24Bounds : public GlTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRgb24Bounds, NullExactlyWhenTheRectangleDoesNotFit) {
    const ReadCase& c = GetParam();
    uint8_t* rgb = Sdl3Common_ReadRgb24(c.x, c.y, c.w, c.h);
    EXPECT_EQ(rgb != nullptr, c.fits);
    // The buffer belongs to the caller and is released with free. For a refused rectangle this is
    // free(nullptr), which does nothing, so both outcomes share the line.
    std::free(rgb);
}

// Most cases sit on either side of a limit. A pixel is 3 bytes and a word 2, so 683 pixels need
// 2049 bytes, rounded up to 1025 words, one more than a row of 1024 holds. From x 2 the widest
// read would end at word 2 + 1023 = 1025 and is refused as well, since a read does not wrap to the
// start of the row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRgb24Bounds,
    ::testing::Values(
        ReadCase{"widest_at_0", 0, 0, 682, 1, true},
        ReadCase{"one_too_wide", 0, 0, 683, 1, false},
        // 682 pixels take 1023 words: from x 1 they end at 1024, from x 342 not.
        ReadCase{"widest_at_1", 1, 0, 682, 1, true},
        ReadCase{"widest_at_2", 2, 0, 682, 1, false},
        ReadCase{"widest_at_342", 342, 0, 682, 1, false},
        // One pixel takes two words.
        ReadCase{"one_pixel_last_pair", 1022, 0, 1, 1, true},
        ReadCase{"one_pixel_last_word", 1023, 0, 1, 1, false},
        ReadCase{"all_rows", 0, 0, 1, 512, true},
        ReadCase{"last_row", 0, 511, 1, 1, true},
        ReadCase{"row_past_512", 0, 511, 1, 2, false},
        ReadCase{"y_512", 0, 512, 1, 1, false},
        ReadCase{"x_1024", 1024, 0, 1, 1, false},
        ReadCase{"negative_x", -1, 0, 1, 1, false},
        ReadCase{"negative_y", 0, -1, 1, 1, false},
        ReadCase{"zero_width", 0, 0, 0, 1, false},
        ReadCase{"negative_width", 0, 0, -4, 1, false},
        ReadCase{"zero_height", 0, 0, 1, 0, false},
        ReadCase{"negative_height", 0, 0, 1, -1, false}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

using ReadRgb24 = GlTest;

// The bytes come from the words low byte first, row after row, and only the
// rectangle is read.
TEST_F(ReadRgb24, TakesTheBytesOfTheWordsLowByteFirst) {
    // An odd pixel count gives 9 bytes per row, so the fifth word is used only by its low byte and
    // the next row must still start on a fresh word.
    constexpr int kX = 100, kY = 40, kPixels = 3, kRows = 2;
    constexpr int kWords = (3 * kPixels + 1) / 2;  // 5
    // One word of margin on both sides that must not show up.
    std::vector<uint16_t> words(size_t(kWords + 2) * kRows);
    // The low byte is i + 1 and the high byte 17 i + 1, so word 1 is 0x1202. Past the margin word
    // at index 0 the two bytes of a word differ, which makes swapped bytes or a shift by one word
    // show up.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(0x0101 * (i + 1) + 0x1000 * i);
    const RECT rect{int16_t(kX - 1), int16_t(kY), int16_t(kWords + 2), int16_t(kRows)};
    Draw_LoadImage(&rect, words.data());

    uint8_t* rgb = Sdl3Common_ReadRgb24(kX, kY, kPixels, kRows);
    ASSERT_NE(rgb, nullptr);
    for (int row = 0; row < kRows; ++row) {
        for (int i = 0; i < 3 * kPixels; ++i) {
            // The rows in the array are 7 words apart and the 1 skips the left margin. Row 1, byte
            // 3 is word 7 + 1 + 1 = 9, which holds 0x9A0A; the byte index is odd, so 0x9A is
            // expected.
            const uint16_t word = words[size_t(row) * (kWords + 2) + 1 + size_t(i / 2)];
            const uint8_t expected = uint8_t((i & 1) ? word >> 8 : word & 0xFF);
            EXPECT_EQ(rgb[size_t(row) * 3 * kPixels + i], expected) << "row " << row << " byte " << i;
        }
    }
    std::free(rgb);
}

// ------------------------------------------------------- pixel convert --

TEST(ConvertRgb5551Array, ExpandsEachChannelRoundedAndTheMaskBitToAlpha) {
    // Red lies in the low five bits and blue below the mask bit. 16 x 255 / 31 is 131.6, so
    // truncating instead of rounding would give 131 and fail.
    const uint16_t src[] = {0x0000, 0x8000, 0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x0001, 0x0010, 0x8421};
    // round(c x 255 / 31): 1 -> 8, 16 -> 132.
    const uint8_t expected[][4] = {
        {0, 0, 0, 0},     {0, 0, 0, 255},   {255, 255, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},
        {0, 0, 255, 0},   {8, 0, 0, 0},     {132, 0, 0, 0},     {8, 8, 8, 255},
    };
    constexpr int n = int(sizeof src / sizeof src[0]);
    // Four bytes more than the pixels need; they keep the 0xEE fill unless the conversion writes
    // beyond n pixels.
    uint8_t dst[n * 4 + 4];
    std::memset(dst, 0xEE, sizeof dst);
    ConvertRgb5551ToRgba8888(src, dst, n);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(dst[i * 4 + c], expected[i][c]) << "pixel " << i << " byte " << c;
    }
    for (int i = n * 4; i < n * 4 + 4; ++i) EXPECT_EQ(dst[i], 0xEE) << "written past the pixels";
}

// ------------------------------------------------------- fitted picture --

struct FitCase {
    const char* name;
    double aspect;
    int w, h;
    // The picture's offset and size inside a window of w x h.
    SDL_Rect expected;
};

class FitGame : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitGame, LargestCentredRectangleOfTheAspect) {
    const FitCase& c = GetParam();
    const SDL_Rect r = FitGameToWindow(c.aspect, c.w, c.h);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
}

// The picture fills one window dimension and the other follows from the aspect: 1080 x 4/3 = 1440,
// which leaves (1920 - 1440) / 2 = 240 on each side. An aspect that is zero, negative or NaN, or a
// window without area, gives the window's own rectangle back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitGame,
    ::testing::Values(
        FitCase{"exact", 4.0 / 3.0, 1280, 960, {0, 0, 1280, 960}},
        FitCase{"pillarbox", 4.0 / 3.0, 1920, 1080, {240, 0, 1440, 1080}},
        FitCase{"letterbox", 4.0 / 3.0, 1280, 1024, {0, 32, 1280, 960}},
        // 101 x 4/3 = 134.67 -> 135; (200 - 135) / 2 = 32.5 -> 32.
        FitCase{"pillar_rounds_and_halves_down", 4.0 / 3.0, 200, 101, {32, 0, 135, 101}},
        // 100 / (16/9) = 56.25 -> 56; (101 - 56) / 2 = 22.5 -> 22.
        FitCase{"letter_rounds_and_halves_down", 16.0 / 9.0, 100, 101, {0, 22, 100, 56}},
        // 3 x 1.5 = 4.5 rounds up to 5.
        FitCase{"half_rounds_up", 1.5, 8, 3, {1, 0, 5, 3}},
        FitCase{"zero_aspect", 0.0, 640, 480, {0, 0, 640, 480}},
        FitCase{"negative_aspect", -1.0, 640, 480, {0, 0, 640, 480}},
        FitCase{"nan_aspect", std::nan(""), 640, 480, {0, 0, 640, 480}},
        FitCase{"zero_width", 4.0 / 3.0, 0, 480, {0, 0, 0, 480}},
        FitCase{"zero_height", 4.0 / 3.0, 640, 0, {0, 0, 640, 0}},
        FitCase{"negative_height", 4.0 / 3.0, 640, -5, {0, 0, 640, -5}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------ picture aspect --

struct AspectCase {
    const char* name;
    // Mode, pal, horiz and vert are written to the globals before the call; disp_w and disp_h are
    // passed as its arguments.
    LumoAspectMode mode;
    bool pal;
    int horiz, vert;
    int disp_w, disp_h;
    double expected;
};

class GameAspect : public ::testing::TestWithParam<AspectCase> {
protected:
    // Puts back the globals that the test body overwrites, so later tests do not inherit this
    // case's option or ranges.
    void TearDown() override {
        aspect_mode = mode_;
        is_pal = pal_;
        set_disp_horiz = horiz_;
        set_disp_vert = vert_;
    }

private:
    // These initialisers take the old values when the fixture object is built. gtest builds a new
    // one for each case, before the body runs, so they hold the state from before the change.
    LumoAspectMode mode_ = aspect_mode;
    bool pal_ = is_pal;
    int horiz_ = set_disp_horiz, vert_ = set_disp_vert;
};

TEST_P(GameAspect, FollowsTheOptionAndTheDisplayRanges) {
    const AspectCase& c = GetParam();
    aspect_mode = c.mode;
    is_pal = c.pal;
    set_disp_horiz = c.horiz;
    set_disp_vert = c.vert;
    // A tolerance is used because the expected value may multiply and divide in another order than
    // the function does.
    EXPECT_NEAR(GetCurrentGameAspectRatio(c.disp_w, c.disp_h), c.expected, 1e-9);
}

// In display mode the expected value is 4/3 times horiz / 256 times the full line count / vert,
// with 240 full lines for NTSC and 288 for PAL. PAL with 240 lines gives 4/3 x 1.2 = 1.6. Square
// mode divides the display width by its height instead and ignores the ranges. A vertical range of
// 0 or a height of 0 or less falls back to 4/3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameAspect,
    ::testing::Values(
        AspectCase{"display_full_ntsc", LUMO_ASPECT_DISPLAY, false, 256, 240, 320, 240, 4.0 / 3.0},
        // The display size does not matter, only the ranges.
        AspectCase{"display_ignores_size", LUMO_ASPECT_DISPLAY, false, 256, 240, 640, 200, 4.0 / 3.0},
        AspectCase{"display_narrow_range", LUMO_ASPECT_DISPLAY, false, 224, 240, 320, 240, 4.0 / 3.0 * 224 / 256},
        AspectCase{"display_short_range", LUMO_ASPECT_DISPLAY, false, 256, 224, 320, 224, 4.0 / 3.0 * 240 / 224},
        AspectCase{"display_pal_full", LUMO_ASPECT_DISPLAY, true, 256, 288, 320, 256, 4.0 / 3.0},
        AspectCase{"display_pal_240_lines", LUMO_ASPECT_DISPLAY, true, 256, 240, 320, 240, 4.0 / 3.0 * 288 / 240},
        AspectCase{"display_empty_range", LUMO_ASPECT_DISPLAY, false, 256, 0, 320, 240, 4.0 / 3.0},
        AspectCase{"square", LUMO_ASPECT_SQUARE, false, 224, 200, 320, 240, 320.0 / 240.0},
        AspectCase{"square_wide", LUMO_ASPECT_SQUARE, true, 256, 288, 640, 240, 640.0 / 240.0},
        AspectCase{"square_zero_height", LUMO_ASPECT_SQUARE, false, 256, 240, 320, 0, 4.0 / 3.0},
        AspectCase{"square_negative_height", LUMO_ASPECT_SQUARE, false, 256, 240, 320, -2, 4.0 / 3.0}),
    [](const ::testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- window state --

class WindowState : public GlTest {
protected:
    // The base set-up runs first, so the values saved here are those it leaves behind.
    void SetUp() override {
        GlTest::SetUp();
        std::memcpy(title_, window_title, sizeof title_);
        SDL_GetWindowSize(sdl3_window, &w_, &h_);
        std::memcpy(pixels_, wnd_size_in_pixels, sizeof pixels_);
    }
    void TearDown() override {
        // The buffer is restored before the window, because the window's title is then set from
        // it.
        std::memcpy(window_title, title_, sizeof title_);
        if (sdl3_window != nullptr) {
            SDL_SetWindowTitle(sdl3_window, window_title);
            SDL_SetWindowSize(sdl3_window, w_, h_);
        }
        // Copied back after the resize, so the saved pair wins over anything stored while the
        // window changed size.
        std::memcpy(wnd_size_in_pixels, pixels_, sizeof pixels_);
    }

private:
    // Sized from the global itself, which keeps the whole-buffer copies in SetUp and TearDown
    // within both arrays.
    char title_[sizeof window_title];
    int w_ = 0, h_ = 0;
    int pixels_[2];
};

TEST_F(WindowState, TitleKeepsAtMost255CharactersAndReachesTheWindow) {
    const std::string long_title(300, 'x');
    Lumo_SetTitle(long_title.c_str());
    EXPECT_EQ(std::string(window_title), std::string(255, 'x'));
    EXPECT_STREQ(SDL_GetWindowTitle(sdl3_window), window_title);

    // A shorter title after a long one shows that the new text is terminated and no old x
    // characters remain visible behind it.
    Lumo_SetTitle("Short");
    EXPECT_STREQ(window_title, "Short");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl3_window), "Short");
}

// A headless run has no window of the player's: the hidden one is the
// renderer's own.
TEST_F(WindowState, HeadlessRunHasNoPlayerWindow) {
    // The expectations below hold only for a hidden renderer, so the test stops here if there is a
    // visible window.
    ASSERT_TRUE(hidden_gpu_renderer);
    EXPECT_EQ(Lumo_GetWindow_SDL3(), nullptr);
    // Without a player window, asking for windowed mode returns 1 and asking for fullscreen
    // returns 0.
    EXPECT_EQ(Lumo_SetFullscreen_SDL3(0), 1);
    EXPECT_EQ(Lumo_SetFullscreen_SDL3(1), 0);
    // Starting from -1 proves that the zeros were written by the call.
    int w = -1, h = -1;
    Lumo_VideoGetDisplaySize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // Either pointer may be null; the check is simply that the call returns.
    Lumo_VideoGetDisplaySize(nullptr, nullptr);
}

// Without a high-density display one window unit is one pixel.
TEST_F(WindowState, SizeInPixelsIsStoredAndResizesTheWindow) {
    SetWindowSizeInPixels(640, 400);
    EXPECT_EQ(wnd_size_in_pixels[0], 640);
    EXPECT_EQ(wnd_size_in_pixels[1], 400);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl3_window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);

    // The impossible sizes make sure the update really stores new values. They are compared with
    // the drawable size, which is what the function has to report, not with the 640 x 400
    // requested above.
    wnd_size_in_pixels[0] = wnd_size_in_pixels[1] = -1;
    UpdateWindowSizeInPixels();
    SDL_GL_GetDrawableSize(sdl3_window, &w, &h);
    EXPECT_EQ(wnd_size_in_pixels[0], w);
    EXPECT_EQ(wnd_size_in_pixels[1], h);
}

}  // namespace
