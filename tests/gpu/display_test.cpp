// The display commands: the shown rectangle's size from the mode and the
// ranges, the blank rate from the video standard, and what a new display row
// does to the widescreen picture records.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/widescreen.h"

namespace {

// The display state and the rate, put back after each test.
class DisplayTest : public GlTest {
protected:
    // The base set-up runs first, so the values saved here are the ones in force once it has
    // finished. The tests write these globals through the Draw_ calls or directly, and later tests
    // would otherwise inherit them.
    void SetUp() override {
        GlTest::SetUp();
        saved_area_ = display_area;
        saved_size_ = display_size;
        saved_rgb24_ = display_rgb24;
        saved_double_ = display_double_height;
        saved_pal_ = is_pal;
        saved_on_ = disp_on;
        saved_h_ = set_disp_horiz;
        saved_v_ = set_disp_vert;
        saved_rate_ = target_frame_rate;
        saved_time_ = target_frame_time_us;
        saved_pictures_[0] = ws_picture[0];
        saved_pictures_[1] = ws_picture[1];
    }
    // Writes the saved values straight back instead of replaying display commands, so no command's
    // side effects, such as forgetting a picture record, take part in the restore.
    void TearDown() override {
        display_area = saved_area_;
        display_size = saved_size_;
        display_rgb24 = saved_rgb24_;
        display_double_height = saved_double_;
        is_pal = saved_pal_;
        disp_on = saved_on_;
        set_disp_horiz = saved_h_;
        set_disp_vert = saved_v_;
        target_frame_rate = saved_rate_;
        target_frame_time_us = saved_time_;
        ws_picture[0] = saved_pictures_[0];
        ws_picture[1] = saved_pictures_[1];
    }

    // Builds a mode from zero, so each bit not asked for is clear. The width field keeps its low
    // two bits, 0 to 3. Mode(1, false, true) is 320 wide and tall.
    static DisplayMode Mode(unsigned width_field, bool w368 = false, bool tall = false, bool pal = false,
                            bool rgb24 = false) {
        DisplayMode m{};
        m.horizontal_resolution = width_field & 3;
        m.horizontal_resolution_368 = w368 ? 1 : 0;
        m.vertical_resolution = tall ? 1 : 0;
        m.pal = pal ? 1 : 0;
        m.rgb24 = rgb24 ? 1 : 0;
        return m;
    }

private:
    Posi saved_area_{}, saved_size_{};
    bool saved_rgb24_ = false, saved_double_ = false, saved_pal_ = false, saved_on_ = false;
    int saved_h_ = 0, saved_v_ = 0;
    double saved_rate_ = 0, saved_time_ = 0;
    WidescreenPicture saved_pictures_[2]{};
};

// One mode and the size expected from it; `field` is the two-bit width selector, which has no
// effect on the width when `w368` is set.
struct ModeCase {
    unsigned field;
    bool w368;
    bool tall;
    int width;
    int height;  // with 240 visible lines
};

TEST_F(DisplayTest, ModeGivesWidthAndHeightWithThe368BitWinning) {
    const ModeCase cases[] = {
        {0, false, false, 256, 240}, {1, false, false, 320, 240}, {2, false, false, 512, 240},
        {3, false, false, 640, 240}, {0, true, false, 368, 240},  {3, true, false, 368, 240},
        {1, false, true, 320, 480},  {2, true, true, 368, 480},
    };
    // The height comes from this range, not from the mode alone: 256 - 16 = 240 lines, or 480 when
    // tall.
    Draw_DisplayVerticalRange(16, 256);
    for (const ModeCase& c : cases) {
        Draw_SetDisplayMode(Mode(c.field, c.w368, c.tall));
        EXPECT_EQ(display_size.x, c.width) << "field " << c.field << " 368 " << c.w368;
        EXPECT_EQ(display_size.y, c.height) << "field " << c.field << " tall " << c.tall;
        EXPECT_EQ(display_double_height, c.tall);
    }
}

TEST_F(DisplayTest, RangesGiveVisibleWidthAndLinesDoubledInTallMode) {
    Draw_SetDisplayMode(Mode(1));
    // The span is 3168 - 608 = 2560, and the expected 256 is a tenth of it, although this mode is
    // 320 wide.
    Draw_DisplayHorizontalRange(608, 3168);
    EXPECT_EQ(set_disp_horiz, 256);
    // The span is now -2560; unsigned arithmetic would wrap it to a huge value instead of giving
    // -256.
    Draw_DisplayHorizontalRange(3168, 608);  // signed division: towards zero
    EXPECT_EQ(set_disp_horiz, -256);
    Draw_DisplayVerticalRange(16, 256);
    EXPECT_EQ(set_disp_vert, 240);
    EXPECT_EQ(display_size.y, 240);
    // No new range is sent, so the mode change itself must recompute the height from the stored
    // 240 lines.
    Draw_SetDisplayMode(Mode(1, false, true));
    EXPECT_EQ(display_size.y, 480);
    // The stored line count stays undoubled at 240 - 16 = 224; only the display height becomes
    // 448.
    Draw_DisplayVerticalRange(16, 240);
    EXPECT_EQ(set_disp_vert, 224);
    EXPECT_EQ(display_size.y, 448);
}

TEST_F(DisplayTest, VideoStandardSetsTheBlankRateAndFrameTime) {
    Draw_SetDisplayMode(Mode(1, false, false, true));
    EXPECT_TRUE(is_pal);
    EXPECT_DOUBLE_EQ(target_frame_rate, 50.0);
    EXPECT_DOUBLE_EQ(target_frame_time_us, 20000.0);
    Draw_SetDisplayMode(Mode(1));
    EXPECT_FALSE(is_pal);
    EXPECT_DOUBLE_EQ(target_frame_rate, 59.94);
    // 1000000 / 59.94 is about 16683.35, a rounded figure, hence the tolerance; 1000000 / 50 is
    // exactly 20000.
    EXPECT_NEAR(target_frame_time_us, 16683.35, 0.01);
}

TEST_F(DisplayTest, Rgb24BitAndEnableAreKept) {
    Draw_SetDisplayMode(Mode(1, false, false, false, true));
    EXPECT_TRUE(display_rgb24);
    Draw_SetDisplayMode(Mode(1));
    EXPECT_FALSE(display_rgb24);
    Draw_DisplayEnable(0);
    EXPECT_FALSE(disp_on);
    Draw_DisplayEnable(1);
    EXPECT_TRUE(disp_on);
}

TEST_F(DisplayTest, TheHiddenRendererNeverShowsItsWindow) {
    Draw_SetDisplayMode(Mode(3, false, true));
    Draw_DisplayArea(0, 0);
    Draw_DisplayEnable(1);
    ASSERT_NE(sdl3_window, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(DisplayTest, ANewDisplayRowForgetsOnlyThePictureRecordOfTheOldRow) {
    // Makes row 0 the current one before the records are filled in, whatever row was set earlier.
    Draw_DisplayArea(0, 0);
    ws_picture[0] = WidescreenPicture{0, -10, 330, 4, false, false, 0.0f, 0.0f, 0};
    ws_picture[1] = WidescreenPicture{256, -10, 330, 4, false, false, 0.0f, 0.0f, 0};
    // Leaving row 0 marks the record with y 0 as empty (-1), while the one already made for row
    // 256 survives.
    Draw_DisplayArea(0, 256);
    EXPECT_EQ(ws_picture[0].y, -1);
    EXPECT_EQ(ws_picture[1].y, 256);
    EXPECT_EQ(display_area.y, 256);
    // A new column alone keeps the records.
    Draw_DisplayArea(64, 256);
    // Old and new row are both 256 here, so forgetting the old row without first checking that it
    // changed would lose this record.
    EXPECT_EQ(ws_picture[1].y, 256);
    EXPECT_EQ(display_area.x, 64);
}

}  // namespace
