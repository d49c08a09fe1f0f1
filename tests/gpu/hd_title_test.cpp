// The HD title backdrop: loading by extension, the argument checks, the
// composition of changed game pixels over the scaled HD image (placement,
// clipping, the centred 4:3 part) and what the present and capture show.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "gl_fixture.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"
#include "platform/render/video_settings.h"
#include "platform/render/widescreen.h"
#include "platform/video.h"
#include "scratch_dir.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
using Fill = std::function<Rgb(int x, int y)>;

// The three colours differ from one another in each channel, so an exact comparison of a composed
// pixel tells which layer it came from.
constexpr Rgb kHd{40, 120, 200};     // the HD image's colour
constexpr Rgb kGrey{90, 90, 90};     // the game's title picture
constexpr Rgb kMenu{250, 10, 60};    // a game pixel drawn over the title

Fill Uniform(Rgb c) {
    return [c](int, int) { return c; };
}

// A w x h image saved as BMP by SDL.
void WriteBmp(const std::string& path, int w, int h, const Fill& fill) {
    // RGBA32 names a byte order, not a word layout: red is at the lowest address on any host,
    // which lets the loop store the channels by index.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr) << SDL_GetError();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = fill(x, y);
            uint8_t* p = static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * 4;
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    // The result is kept until the surface is freed, because a failing ASSERT returns at once and
    // would leak it.
    const int rc = SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    ASSERT_EQ(rc, 0) << SDL_GetError();
}

// A uniform w x h RGBA image written as PNG by the test's PNG writer.
void WritePng(const std::string& path, int w, int h, Rgb c) {
    // A failing ASSERT leaves this helper but not the test that called it; that test goes on to
    // its own check of the set call's result.
    const char* root = std::getenv("VN_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "VN_SOURCE_DIR is not set";
    const std::string raw = path + ".rgba";
    {
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = c[0], bytes[i + 1] = c[1], bytes[i + 2] = c[2], bytes[i + 3] = 255;
        }
        // The stream lives in its own block so that it is flushed and closed before the script
        // opens the raw file.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    // The raw file has no header, so the script is given the width and height as arguments. The
    // quotes keep a path with spaces in one piece.
    const std::string cmd = "/usr/bin/python3 '" + std::string(root) + "/tests/gpu/hd_png.py' raw '" + raw + "' " +
                            std::to_string(w) + " " + std::to_string(h) + " '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::filesystem::remove(raw);
}

// Expects a surface of 4 bytes a pixel with red first, and steps by pitch because rows may be
// padded. Coordinates are not checked against the surface.
Rgb At(const SDL_Surface* s, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

// A w x h RGB888 picture.
std::vector<uint8_t> Picture(int w, int h, const Fill& fill) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = fill(x, y);
            std::copy(c.begin(), c.end(), rgb.begin() + (size_t(y) * w + x) * 3);
        }
    return rgb;
}

// w must be the width the picture was made with, since the vector carries no row length: pixel (3,
// 4) of a 320 wide picture starts at byte (4 * 320 + 3) * 3 = 3849.
void Put(std::vector<uint8_t>& rgb, int w, int x, int y, Rgb c) {
    std::copy(c.begin(), c.end(), rgb.begin() + (size_t(y) * w + x) * 3);
}

// Every test starts with no backdrop, atlases on, widescreen off, and puts
// back the display it found.
class TitleTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        // These are globals shared with the rest of the test program, so their values are taken
        // before a test changes them and written back in TearDown.
        size_ = display_size;
        area_ = display_area;
        rgb24_ = display_rgb24;
        disp_on_ = disp_on;
        atlases_ = sprite_atlases_enabled;
        widescreen_ = Lumo_VideoGetWidescreen();
        // With atlases off BuildTitleDisplay returns null even when a backdrop is set, so a test
        // that expects a composition needs this on.
        sprite_atlases_enabled = true;
        Lumo_VideoSetWidescreen(0);
        // A null name drops whatever backdrop an earlier test may have left.
        Lumo_VideoSetRgb24Backdrop(nullptr, nullptr, 0, 0, 0, 0);
    }
    void TearDown() override {
        Lumo_VideoSetRgb24Backdrop(nullptr, nullptr, 0, 0, 0, 0);
        Lumo_VideoSetWidescreen(widescreen_);
        sprite_atlases_enabled = atlases_;
        display_size = size_;
        display_area = area_;
        display_rgb24 = rgb24_;
        disp_on = disp_on_;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }

    testenv::ScratchDir dir_{"vn-title"};

private:
    Posi size_{}, area_{};
    bool rgb24_ = false, disp_on_ = false, atlases_ = true;
    int widescreen_ = 0;
};

// ------------------------------------------------------------ composition --

struct BlockCase {
    const char* name;
    bool widescreen;
    int top, bottom;  // the reference band: lines top .. 240 - bottom
    int out_w;        // n = 2: 640 wide, or (16 * 480 + 8) / 9 in widescreen
};

// The parameter comes in through WithParamInterface because the fixture already has its base class
// from TitleTest.
class TitleBlockTest : public TitleTest, public ::testing::WithParamInterface<BlockCase> {};

// One pixel differing from the reference shows as a 2 x 2 block of its colour
// at its place; everything else is the HD image. Lines outside the reference
// band count as black in the reference.
TEST_P(TitleBlockTest, AChangedPixelShowsAsABlockOverTheHdImage) {
    const BlockCase& c = GetParam();
    const std::string png = Path("title.png");
    // 480 lines for a 240 line display give the scale n = 2 that the block arithmetic below relies
    // on.
    WritePng(png, 640, 480, kHd);
    // For the Band case this is 240 - 8 - 16 = 216 lines: the reference holds just the band, and
    // top and bottom tell where it lies in the display.
    const int band = 240 - c.top - c.bottom;
    const auto reference = Picture(320, band, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(png.c_str(), reference.data(), 320, band, c.top, c.bottom), 1);
    Lumo_VideoSetWidescreen(c.widescreen);
    display_size = {320, 240};

    // Grey inside the band and black outside it, which is what the reference stands for on all 240
    // lines. The pixel put in next is therefore the one difference.
    auto game = Picture(320, 240, [&](int, int y) { return y >= c.top && y < 240 - c.bottom ? kGrey : Rgb{}; });
    const int col = 301, row = c.top + 5;
    Put(game, 320, col, row, kMenu);
    SDL_Surface* out = BuildTitleDisplay(game.data());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->w, c.out_w);
    ASSERT_EQ(out->h, 480);
    // The 640 wide picture is centred in the output. In the Widescreen case bx = (854 - 640) / 2 +
    // 602 = 709 and by = 10; in the Band case, with row 13, bx = 602 and by = 26.
    const int bx = (c.out_w - 640) / 2 + 2 * col, by = 2 * row;
    for (int y = 0; y < out->h; ++y)
        for (int x = 0; x < out->w; ++x) {
            const bool block = x >= bx && x < bx + 2 && y >= by && y < by + 2;
            ASSERT_EQ(At(out, x, y), block ? kMenu : kHd) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Title, TitleBlockTest,
                         ::testing::Values(BlockCase{"Plain", false, 0, 0, 640},
                                           BlockCase{"Widescreen", true, 0, 0, 854},
                                           BlockCase{"Band", false, 8, 16, 640}),
                         [](const auto& info) { return std::string(info.param.name); });

// title_generation counts recompositions: it stays put while the game's pixels are the same and
// goes up by one when they change. The surface itself is reused, so a pointer comparison alone
// could not show that its content is new.
TEST_F(TitleTest, AnUnchangedPictureKeepsTheComposition) {
    const std::string bmp = Path("backdrop");
    // The image has the display's own height, so n = 1 and the coordinates of a game pixel are
    // those of the output.
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    const auto reference = Picture(320, 240, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 1);
    display_size = {320, 240};

    auto game = reference;
    SDL_Surface* first = BuildTitleDisplay(game.data());
    ASSERT_NE(first, nullptr);
    const unsigned generation = title_generation;
    EXPECT_EQ(BuildTitleDisplay(game.data()), first);
    EXPECT_EQ(title_generation, generation);

    // The buffer keeps its address and one pixel in it changes, so the change can be found only by
    // comparing contents, not pointers.
    Put(game, 320, 3, 4, kMenu);
    ASSERT_EQ(BuildTitleDisplay(game.data()), first);
    EXPECT_EQ(title_generation, generation + 1);
    EXPECT_EQ(At(first, 3, 4), kMenu);
    // Back to the plain title: the menu pixel goes away again.
    ASSERT_EQ(BuildTitleDisplay(reference.data()), first);
    EXPECT_EQ(title_generation, generation + 2);
    EXPECT_EQ(At(first, 3, 4), kHd);
}

// The output is 16:9 of the scaled height in widescreen: (16 h + 8) / 9.
TEST_F(TitleTest, WidescreenOutputWidthIsTheRoundedSixteenNinthsOfTheHeight) {
    struct Case {
        int title_h, image_h, out_h, out_w;
    };
    // Worked through: 240 lines give 3848 / 9 = 427; 448 give 7176 / 9 = 797; 600 give 9608 / 9 =
    // 1067. In the last case the image is five times the title's height but the scale stops at 4,
    // so the output is 480 lines and 7688 / 9 = 854 wide.
    const Case cases[] = {{240, 240, 240, 427}, {224, 448, 448, 797}, {200, 600, 600, 1067}, {120, 600, 480, 854}};
    Lumo_VideoSetWidescreen(1);
    for (const Case& c : cases) {
        const std::string bmp = Path("ws" + std::to_string(c.title_h));
        // The image is just 64 wide in each case: the output's width follows from its height, not
        // from the image's width.
        WriteBmp(bmp, 64, c.image_h, Uniform(kHd));
        const auto picture = Picture(320, c.title_h, Uniform(kGrey));
        ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), picture.data(), 320, c.title_h, 0, 0), 1);
        display_size = {320, c.title_h};
        SDL_Surface* out = BuildTitleDisplay(picture.data());
        ASSERT_NE(out, nullptr) << c.title_h;
        EXPECT_EQ(out->w, c.out_w) << c.title_h;
        EXPECT_EQ(out->h, c.out_h) << c.title_h;
    }
}

// A picture wider than 16:9 of its height starts left of the output: only
// the blocks inside it are drawn, each where its column puts it.
TEST_F(TitleTest, AWidePictureInWidescreenIsClippedToTheOutput) {
    for (int n : {1, 2}) {
        const std::string bmp = Path("wide" + std::to_string(n));
        WriteBmp(bmp, 640 * n, 240 * n, Uniform(kHd));
        const auto reference = Picture(640, 240, Uniform(Rgb{}));
        ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 640, 240, 0, 0), 1);
        Lumo_VideoSetWidescreen(1);
        display_size = {640, 240};
        // Every pixel differs from the black reference; the colour names the column.
        const auto colour = [](int col, int row) { return Rgb{uint8_t(col), uint8_t(col >> 8 | 0x10), uint8_t(row)}; };
        const auto game = Picture(640, 240, colour);
        SDL_Surface* out = BuildTitleDisplay(game.data());
        ASSERT_NE(out, nullptr);
        const int w = (16 * 240 * n + 8) / 9;
        ASSERT_EQ(out->w, w);
        // Negative here, and C++ division rounds towards zero: n = 1 gives (427 - 640) / 2 = -106,
        // n = 2 gives (854 - 1280) / 2 = -213.
        const int x0 = (w - n * 640) / 2;
        ASSERT_LT(x0, 0);
        // The first and last output lines are enough, as the clipping is horizontal; they map to
        // game rows 0 and 239.
        for (int y : {0, 240 * n - 1})
            for (int x = 0; x < w; ++x) {
                // Since x0 is negative the dividend is never below zero and the division rounds
                // down. For n = 2, x = 0 gives 213 / 2 = 106: the left half of that column's block
                // is cut off and its right half is the first pixel shown.
                const int col = (x - x0) / n;
                ASSERT_EQ(At(out, x, y), colour(col, y / n)) << n << ": " << x;
            }
        Lumo_VideoSetWidescreen(0);
    }
}

// Four times the height with widescreen off: n = 4 and only the centred 4:3
// part of the image is scaled, so the side columns never show.
TEST_F(TitleTest, WithoutWidescreenTheCentred43PartIsScaled) {
    const std::string bmp = Path("tall");
    const Rgb side{255, 0, 0};
    // The 4:3 part of 960 lines is 1280 wide, which leaves (1600 - 1280) / 2 = 160 red columns on
    // each side and keeps columns 160 to 1439. That part already has the output's size, so an
    // exact comparison is possible up to the edges.
    WriteBmp(bmp, 1600, 960, [&](int x, int) { return x < 160 || x >= 1440 ? side : kHd; });
    const auto reference = Picture(320, 240, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 1);
    display_size = {320, 240};
    SDL_Surface* out = BuildTitleDisplay(reference.data());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->w, 1280);
    ASSERT_EQ(out->h, 960);
    // Lines are sampled but columns are not, because a wrong crop would show red at the left or
    // right edge of a line.
    for (int y = 0; y < out->h; y += 7)
        for (int x = 0; x < out->w; ++x) ASSERT_EQ(At(out, x, y), kHd) << x << "," << y;
}

// Each condition is broken by itself and then put right. The last call composes without a new set,
// which shows that the refusals before it left the backdrop in place.
TEST_F(TitleTest, NothingIsComposedWhenNoBackdropApplies) {
    const std::string bmp = Path("backdrop");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    const auto picture = Picture(320, 240, Uniform(kGrey));
    display_size = {320, 240};
    EXPECT_EQ(BuildTitleDisplay(picture.data()), nullptr) << "no image";
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), picture.data(), 320, 240, 0, 0), 1);
    sprite_atlases_enabled = false;
    EXPECT_EQ(BuildTitleDisplay(picture.data()), nullptr) << "atlases off";
    sprite_atlases_enabled = true;
    // The size must equal that of the reference, here 320 x 240 with no lines added above or
    // below.
    display_size = {320, 224};
    EXPECT_EQ(BuildTitleDisplay(picture.data()), nullptr) << "another display height";
    display_size = {256, 240};
    EXPECT_EQ(BuildTitleDisplay(picture.data()), nullptr) << "another display width";
    display_size = {320, 240};
    EXPECT_NE(BuildTitleDisplay(picture.data()), nullptr);
}

// ------------------------------------------------------------- setting it --

TEST_F(TitleTest, ASecondIdenticalSetKeepsTheImageWithoutReading) {
    const std::string bmp = Path("backdrop");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    auto reference = Picture(320, 200, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 200, 20, 20), 1);
    SDL_Surface* image = title_image;
    // With the file gone, a set that still returns 1 can't have read it; the unchanged image
    // pointer says the same.
    ASSERT_TRUE(std::filesystem::remove(bmp));
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 200, 20, 20), 1);
    EXPECT_EQ(title_image, image);
    // The same total height split otherwise is another reference: the file
    // is read again, and it is gone.
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 200, 10, 30), 0);
    EXPECT_EQ(title_image, nullptr);
}

TEST_F(TitleTest, ChangedReferenceBytesReadTheImageAgain) {
    const std::string bmp = Path("backdrop");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    auto reference = Picture(320, 240, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 1);
    ASSERT_TRUE(std::filesystem::remove(bmp));
    // The very last pixel is changed, so a comparison that stopped short of the reference's end
    // would miss it and wrongly keep the old image.
    Put(reference, 320, 319, 239, kMenu);
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 0);
    EXPECT_EQ(title_image, nullptr);
}

// Two kinds of failure are told apart: a refused argument returns -1 and leaves the current
// backdrop, while a null name returns 0 and clears it.
TEST_F(TitleTest, BadArgumentsAreRefusedAndLeaveTheBackdrop) {
    struct Case {
        const char* what;
        int width, height, top, bottom;
        bool long_name;
    };
    // The totals count the lines above and below: 500 + 7 + 6 = 513 is one too many. With INT_MAX
    // twice the sum doesn't fit an int, so the check must not depend on a wrapped value.
    const Case cases[] = {
        {"width 0", 0, 240, 0, 0, false},         {"width 1025", 1025, 240, 0, 0, false},
        {"height 0", 320, 0, 0, 0, false},        {"height 513", 320, 513, 0, 0, false},
        {"top -1", 320, 240, -1, 0, false},       {"bottom -1", 320, 240, 0, -1, false},
        {"total 513", 320, 500, 7, 6, false},     {"total past INT_MAX", 320, 240, INT_MAX, INT_MAX, false},
        {"name of 4096 bytes", 320, 240, 0, 0, true},
    };
    const std::string bmp = Path("backdrop");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    // Large enough for the widest and the tallest refused size, so that a reference read before
    // its size is rejected would still lie inside the vector.
    const std::vector<uint8_t> reference(size_t(1025) * 513 * 3, 1);
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 1);
    SDL_Surface* image = title_image;
    // The file's path, a slash and the filler add up to exactly 4096 characters, without the
    // terminating zero.
    const std::string long_name = bmp + "/" + std::string(4096 - bmp.size() - 1, 'x');
    ASSERT_EQ(long_name.size(), 4096u);
    for (const Case& c : cases) {
        const char* name = c.long_name ? long_name.c_str() : bmp.c_str();
        EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(name, reference.data(), c.width, c.height, c.top, c.bottom), -1)
            << c.what;
        EXPECT_EQ(title_image, image) << c.what;
    }
    // The limits themselves are accepted.
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 1024, 500, 6, 6), 1);
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(nullptr, reference.data(), 320, 240, 0, 0), 0);
    EXPECT_EQ(title_image, nullptr);
}

TEST_F(TitleTest, AnImageLargerThan4096OnASideIsRefused) {
    const std::string bmp = Path("huge");
    // One side is a single pixel over the limit and the other is tiny, so the height alone causes
    // the refusal and the file stays small.
    WriteBmp(bmp, 2, 4097, Uniform(kHd));
    const auto reference = Picture(320, 240, Uniform(kGrey));
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), -1);
    EXPECT_EQ(title_image, nullptr);
    // A file that can't be read gives 0, unlike the -1 for an image that is too large.
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(Path("missing.png").c_str(), reference.data(), 320, 240, 0, 0), 0);
}

// The extension picks the decoder whatever its case; no extension is BMP.
TEST_F(TitleTest, TheFileNamePicksTheDecoder) {
    const std::string png = Path("source.png");
    WritePng(png, 320, 240, kHd);
    const std::string webp = Path("title.WEBP");
    // Lossless, because the decoded pixel is compared exactly with kHd. The cwebp tool must be on
    // the PATH or the test fails here.
    const std::string cmd = "cwebp -quiet -lossless '" + png + "' -o '" + webp + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string bmp = Path("title");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    const std::string bmp_named_png = Path("bmp.PNG");
    // The same bytes load under the name without an extension, so the refusal at the end can come
    // from the name alone.
    std::filesystem::copy_file(bmp, bmp_named_png);

    const auto reference = Picture(320, 240, Uniform(kGrey));
    display_size = {320, 240};
    for (const std::string& name : {webp, bmp}) {
        ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(name.c_str(), reference.data(), 320, 240, 0, 0), 1) << name;
        SDL_Surface* out = BuildTitleDisplay(reference.data());
        ASSERT_NE(out, nullptr) << name;
        EXPECT_EQ(At(out, 160, 120), kHd) << name;
    }
    // A BMP under a PNG name goes to the PNG decoder, which refuses it.
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp_named_png.c_str(), reference.data(), 320, 240, 0, 0), 0);
}

TEST_F(TitleTest, HeadlessRunsHaveNoBackdropAndShutdownClearsIt) {
    const std::string bmp = Path("backdrop");
    WriteBmp(bmp, 320, 240, Uniform(kHd));
    const auto reference = Picture(320, 240, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 1);
    testenv::SavedEnv env{"LUMO_HEADLESS", "DISPLAY"};
    gltest::StopPlatform();
    EXPECT_EQ(title_image, nullptr) << "the renderer's shutdown clears the backdrop";

    setenv("LUMO_HEADLESS", "1", 1);
    // The same file and reference were accepted at the start of the test, so the 0 is due to the
    // headless run.
    EXPECT_EQ(Lumo_VideoSetRgb24Backdrop(bmp.c_str(), reference.data(), 320, 240, 0, 0), 0);
    EXPECT_EQ(title_image, nullptr);
    EXPECT_TRUE(is_platform_initialized) << "setting a backdrop starts the renderer";
    // The headless platform is restarted before the test ends, as the GL tests that follow need a
    // working one. An empty text means success.
    const std::string error = gltest::RestartPlatform();
    ASSERT_TRUE(error.empty()) << error;
}

// --------------------------------------------------------------- present --

// A 24-bit display of the title's size: the capture is the composed picture,
// and the present shows it.
TEST_F(TitleTest, TheRenderedFrameOfA24BitTitleIsTheComposedPicture) {
    const std::string png = Path("title.png");
    WritePng(png, 640, 480, kHd);
    const auto reference = Picture(320, 240, Uniform(kGrey));
    ASSERT_EQ(Lumo_VideoSetRgb24Backdrop(png.c_str(), reference.data(), 320, 240, 0, 0), 1);

    auto game = reference;
    // At n = 2 this pixel covers x 34 to 35 and y 18 to 19 of the composed picture, the block
    // probed below.
    Put(game, 320, 17, 9, kMenu);
    // Three bytes a pixel packed into 480 words a line.
    std::vector<uint16_t> words(size_t(480) * 240);
    // The low byte comes first: word 0 holds red and green of pixel 0, word 1 its blue and the red
    // of pixel 1. A line is 320 * 3 = 960 bytes, so no line ends inside a word.
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint16_t(game[i * 2] | game[i * 2 + 1] << 8);
    // The rectangle counts 16-bit words, hence 480 and not the 320 pixels that are displayed.
    const RECT r{0, 0, 480, 240};
    Draw_LoadImage(&r, words.data());
    DisplayMode mode{};
    mode.horizontal_resolution = 1;
    mode.rgb24 = 1;
    Draw_SetDisplayMode(mode);
    // The range spans 256 - 16 = 240 lines, the height the reference was set for; another height
    // would leave the title uncomposed.
    Draw_DisplayVerticalRange(16, 256);
    Draw_DisplayArea(0, 0);
    Draw_DisplayEnable(1);
    ASSERT_EQ(display_size.x, 320);
    ASSERT_EQ(display_size.y, 240);

    int w = 0, h = 0;
    // The caller owns the returned buffer and releases it with free, so the pointer carries that
    // as its deleter.
    std::unique_ptr<unsigned char, decltype(&std::free)> rgb(Lumo_VideoAllocRenderedFrame(&w, &h), &std::free);
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    auto pixel = [&](int x, int y) {
        const unsigned char* p = rgb.get() + (size_t(y) * w + x) * 3;
        return Rgb{p[0], p[1], p[2]};
    };
    // Two opposite corners of the block, then the first pixel to its right and a far corner of the
    // picture, which must be the HD image.
    EXPECT_EQ(pixel(34, 18), kMenu);
    EXPECT_EQ(pixel(35, 19), kMenu);
    EXPECT_EQ(pixel(36, 18), kHd);
    EXPECT_EQ(pixel(0, 0), kHd);

    // The present draws into the capture target when one is active (the
    // hidden window shows nothing): same size, so the blit is exact.
    ASSERT_TRUE(CreateGpuTexture(ws_capture, 640, 480));
    ws_capture_width = 640;
    ws_capture_height = 480;
    ws_capture_active = true;
    PlatformBackend_Present();
    // Switched off straight after the present, before any check, so that later frames don't go to
    // this target.
    ws_capture_active = false;
    EXPECT_TRUE(title_present_active);
    std::vector<uint8_t> shown(size_t(640) * 480 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ws_capture.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The pixels are already copied out, so the target is released before the loop, whose ASSERT
    // may leave the test early.
    ReleaseGpuTexture(ws_capture);
    ws_capture_width = ws_capture_height = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = &shown[(size_t(y) * 640 + x) * 4];
            ASSERT_EQ(pixel(x, y), (Rgb{p[0], p[1], p[2]})) << x << "," << y;
        }
}

}  // namespace
