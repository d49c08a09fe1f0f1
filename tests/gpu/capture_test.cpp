// Frame capture: the rendered frame at the picture's scale (antialiasing
// included), the native displayed rectangle and the whole of video memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "gl_fixture.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/video_settings.h"
#include "platform/video.h"

namespace {

struct Freer {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<unsigned char, Freer>;

// A 320 x 240 display at (0, 0) showing a picture whose every pixel differs
// from its neighbours; the scale and the display are put back afterwards.
class CaptureTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        area_ = display_area;
        size_ = display_size;
        rgb24_ = display_rgb24;
        DisplayMode mode{};
        mode.horizontal_resolution = 1;
        Draw_SetDisplayMode(mode);
        Draw_DisplayVerticalRange(16, 256);
        Draw_DisplayArea(0, 0);
        std::vector<uint16_t> words(320 * 240);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) words[size_t(y) * 320 + x] = uint16_t((x & 31) | (y & 31) << 5 | 0x8000);
        const RECT r{0, 0, 320, 240};
        Draw_LoadImage(&r, words.data());
    }
    void TearDown() override {
        Lumo_VideoSetAntialiasing(0);
        Lumo_VideoSetInternalResolution(1);
        ApplyPendingInternalRes();
        display_area = area_;
        display_size = size_;
        display_rgb24 = rgb24_;
    }
    static void Scale(int n, bool aa) {
        Lumo_VideoSetInternalResolution(n);
        Lumo_VideoSetAntialiasing(aa ? 1 : 0);
        ApplyPendingInternalRes();
    }

private:
    Posi area_{}, size_{};
    bool rgb24_ = false;
};

struct ScaleCase {
    int scale;
    bool aa;
    int w, h;
};

TEST_F(CaptureTest, RenderedFrameHasThePictureScaleWithOrWithoutAntialiasing) {
    const ScaleCase cases[] = {{2, false, 640, 480}, {2, true, 640, 480}, {3, false, 960, 720}, {1, true, 320, 240}};
    for (const ScaleCase& c : cases) {
        Scale(c.scale, c.aa);
        int w = -1, h = -1;
        Pixels rgb(Lumo_VideoAllocRenderedFrame(&w, &h));
        ASSERT_NE(rgb, nullptr) << "scale " << c.scale << " aa " << c.aa;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Without antialiasing each console pixel is a c x c block; the first
        // row is the top row (red follows the column, green the row).
        if (!c.aa) {
            const unsigned char* p = rgb.get() + (size_t(c.scale) * 3 * w + size_t(c.scale) * 5) * 3;
            EXPECT_EQ(p[0], (5 * 255 * 2 + 31) / 62);
            EXPECT_EQ(p[1], (3 * 255 * 2 + 31) / 62);
        }
    }
}

TEST_F(CaptureTest, AnAreaLeavingVideoMemoryGivesNothing) {
    Scale(2, false);
    Draw_DisplayArea(0, 300);
    int w = -1, h = -1;
    EXPECT_EQ(Lumo_VideoAllocRenderedFrame(&w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    Draw_DisplayArea(800, 0);
    EXPECT_EQ(Lumo_VideoAllocRenderedFrame(&w, &h), nullptr);
    EXPECT_EQ(w, 0);
}

TEST_F(CaptureTest, MissingSizePointersGiveNothing) {
    int w = -1;
    EXPECT_EQ(Lumo_VideoAllocRenderedFrame(&w, nullptr), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(Lumo_VideoAllocCapturedFrame(nullptr, nullptr), nullptr);
}

TEST_F(CaptureTest, NativeCaptureAndDumpReadVideoMemory) {
    Scale(2, false);
    int w = 0, h = 0;
    Pixels native(Lumo_VideoAllocCapturedFrame(&w, &h));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    const unsigned char* p = native.get() + (size_t(7) * 320 + 9) * 3;
    EXPECT_EQ(p[0], (9 * 255 * 2 + 31) / 62);
    EXPECT_EQ(p[1], (7 * 255 * 2 + 31) / 62);

    Pixels dump(Lumo_VideoAllocVramDump(&w, &h));
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(dump.get()[(size_t(7) * 1024 + 9) * 3], p[0]);
}

// A display rectangle that runs past the target shows black beyond it rather
// than whatever the copy would read there.
TEST_F(CaptureTest, DisplayTextureIsClippedToTheSourceAndBlackBeyond) {
    GpuTexture source;
    ASSERT_TRUE(CreateGpuTexture(source, 64, 32));
    gltest::FillWords(source, 0x801F);  // red everywhere
    ASSERT_NE(AcquireCmd(), nullptr);
    const GpuTexture* shown = nullptr;
    const SDL_Rect region = PrepareDisplayTexture(source, SDL_Rect{40, 20, 40, 20}, &shown);
    ASSERT_EQ(shown, &presentation_display);
    EXPECT_EQ(region.w, 40);
    EXPECT_EQ(region.h, 20);
    const auto words = gltest::ReadWords(*shown, 0, 0, 40, 20);
    ReleaseGpuTexture(source);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 40; x++) {
            const bool inside = x < 24 && y < 12;
            ASSERT_EQ(words[size_t(y) * 40 + x] & 0x7FFF, inside ? 0x1F : 0) << x << "," << y;
        }
}

}  // namespace
