// Widescreen: the picture records and their shift, the sub-pixel field step,
// the switches (host setting and the game's custom commands), the
// present-time view and a rendered-frame capture of the 16:9 view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gl_fixture.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "platform/render/widescreen.h"
#include "platform/video.h"

namespace widescreentest {
namespace {

constexpr WidescreenPicture kNoPicture{-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0};

// A 15-bit 320 x 240 display at (0, 0), drawing area on it, widescreen off
// and no records; everything is put back afterwards.
class WidescreenTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        area_ = display_area;
        size_ = display_size;
        rgb24_ = display_rgb24;
        mid_ = interp_present_mid;
        on_ = disp_on;
        Lumo_VideoSetWidescreen(0);
        DisplayMode mode{};
        mode.horizontal_resolution = 1;
        Draw_SetDisplayMode(mode);
        Draw_DisplayVerticalRange(16, 256);
        Draw_DisplayArea(0, 0);
        display_rgb24 = false;
        interp_present_mid = false;
        Draw_SetAreaStart(0, 0);
        Draw_SetAreaEnd(319, 239);
        Draw_SetOffset(0, 0);
        ws_picture[0] = ws_picture[1] = kNoPicture;
        ws_centred = ws_field = false;
        ASSERT_DOUBLE_EQ(GetCurrentGameAspectRatio(320, 240), 4.0 / 3.0);
    }
    void TearDown() override {
        Draw_FlushBuffer();
        for (unsigned c : {0x1Du, 0x1Eu}) Lumo_GpuRegisterCommandHandler(c, nullptr, nullptr);
        Lumo_VideoSetWidescreen(0);
        ws_centred = ws_field = false;
        ws_picture[0] = ws_picture[1] = kNoPicture;
        Lumo_VideoSetInternalResolution(1);
        ApplyPendingInternalRes();
        interp_present_mid = mid_;
        display_area = area_;
        display_size = size_;
        display_rgb24 = rgb24_;
        disp_on = on_;
        state_.Restore();
    }

private:
    gltest::DrawingState state_;
    Posi area_{}, size_{};
    bool rgb24_ = false, mid_ = false, on_ = false;
};

TEST_F(WidescreenTest, GeometryOfAFourByThreeDisplay) {
    const WidescreenGeometry g = WidescreenGeometryOf(320, 4.0 / 3.0);
    EXPECT_EQ(g.half, 213);
    EXPECT_DOUBLE_EQ(g.centre, 160.0);
    EXPECT_DOUBLE_EQ(g.margin, 53.0);
    // A narrower game aspect makes the 16:9 view wider than the squeezed
    // display can hold: the squeeze's limit wins.
    EXPECT_EQ(WidescreenGeometryOf(320, 1.0).half, 213);
    // A wider one gives a narrower view and no margin beyond 16:9 of it.
    EXPECT_EQ(WidescreenGeometryOf(320, 16.0 / 9.0).half, 160);
    EXPECT_DOUBLE_EQ(WidescreenGeometryOf(320, 16.0 / 9.0).margin, 0.0);
}

struct ShiftCase {
    int left, right;
    int shift;
    bool ends_move;
};

TEST_F(WidescreenTest, ShiftKeepsTheViewInsideThePicture) {
    const ShiftCase cases[] = {
        {-100, 420, 0, true},    // the view -53 .. 373 fits
        {0, 520, 53, true},      // ceil(0 - (160 - 213)), exactly the margin
        {-20, 1000, 33, true},   // left edge inside the view
        {-200, 320, -53, true},  // right edge inside: floor(320 - 373)
        {-500, 340, -33, true},
        {-300, 1000, 0, true},   // both sides wide enough
        {0, 300, 0, false},      // narrower than the 426-column view
        {100, 100, 0, false},    // no span
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " .. " << c.right);
        ws_picture[0] = ws_picture[1] = kNoPicture;
        Lumo_VideoSetWidescreenPicture(0, c.left, c.right);
        const WidescreenPicture& p = ws_picture[0];
        EXPECT_EQ(p.y, 0);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.right, c.right);
        EXPECT_EQ(p.shift, c.shift);
        EXPECT_EQ(p.ends_move, c.ends_move);
        EXPECT_FALSE(p.field);
        EXPECT_EQ(p.ex, 0.0f);
        EXPECT_EQ(p.ey, 0.0f);
    }
}

struct FieldCase {
    int left, right;
    float dx, dy;
    int shift;
    float ex, ey;
};

TEST_F(WidescreenTest, FieldShiftIsClampedAndKeepsWhatTheIntegerShiftLeaves) {
    const FieldCase cases[] = {
        {-100, 420, 3.5f, -3.0f, 0, 2.0f, -2.0f},  // 3.5 is treated as 2
        {-100, 420, 0.5f, 0.25f, 0, 0.5f, 0.25f},
        {-20, 1000, 0.5f, 0.0f, 33, 0.0f, 0.0f},   // the edge moves with dx: nothing left
        {0, 520, 0.5f, 0.0f, 53, 0.5f, 0.0f},      // exact shift 53.5 held at the margin
        {0, 300, 1.5f, 1.0f, 0, 1.5f, 1.0f},       // narrow: no shift at all
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " .. " << c.right << " dx " << c.dx);
        ws_picture[0] = ws_picture[1] = kNoPicture;
        Lumo_VideoSetWidescreenPictureShifted(0, c.left, c.right, c.dx, c.dy, 7);
        const WidescreenPicture& p = ws_picture[0];
        EXPECT_TRUE(p.field);
        EXPECT_EQ(p.shift, c.shift);
        EXPECT_FLOAT_EQ(p.ex, c.ex);
        EXPECT_FLOAT_EQ(p.ey, c.ey);
        EXPECT_EQ(p.camera_x, 7);
    }
}

TEST_F(WidescreenTest, FieldStepSnapsToTheSqueezedTexelGrid) {
    ws_picture[0] = WidescreenPicture{0, 0, 0, 33, true, true, 0.9f, 0.3f, 10};
    ws_picture[1] = WidescreenPicture{240, 0, 0, 33, false, true, 0.9f, 0.3f, 10};
    float qx = -1, qy = -1;
    // n = 2: g = 1.5, o = 43: round((0.9 - 43) x 1.5) / 1.5 + 43 = 1;
    // round(0.6) / 2 = 0.5.
    WidescreenFieldStep(0, 2.0f, &qx, &qy);
    EXPECT_NEAR(qx, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(qy, 0.5f);
    // n = 1: round(-31.575) / 0.75 + 43 = 1/3; round(0.3) = 0.
    WidescreenFieldStep(0, 1.0f, &qx, &qy);
    EXPECT_NEAR(qx, 1.0f / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(qy, 0.0f);
    // A record without the field shift, and no record at all.
    for (int picture : {1, -1, 2}) {
        qx = qy = -1;
        WidescreenFieldStep(picture, 2.0f, &qx, &qy);
        EXPECT_EQ(qx, 0.0f) << picture;
        EXPECT_EQ(qy, 0.0f) << picture;
    }
    ws_picture[0].y = -1;
    WidescreenFieldStep(0, 2.0f, &qx, &qy);
    EXPECT_EQ(qx, 0.0f);
}

TEST_F(WidescreenTest, BufferRowsTakeRecordsAndAThirdRowReusesRecordZero) {
    Lumo_VideoSetWidescreenPicture(0, -100, 420);
    Lumo_VideoSetWidescreenPicture(240, 0, 520);
    EXPECT_EQ(ws_picture[0].y, 0);
    EXPECT_EQ(ws_picture[1].y, 240);
    EXPECT_EQ(ws_picture[1].shift, 53);
    // The same row again updates its own record.
    Lumo_VideoSetWidescreenPicture(240, -100, 420);
    EXPECT_EQ(ws_picture[1].shift, 0);
    EXPECT_EQ(ws_picture[0].y, 0);
    Lumo_VideoSetWidescreenPicture(480, 0, 520);
    EXPECT_EQ(ws_picture[0].y, 480);
    EXPECT_EQ(ws_picture[0].shift, 53);
    EXPECT_EQ(ws_picture[1].y, -1);
    // Lookup by rows: a record covers its row and the display's height.
    EXPECT_EQ(WidescreenPictureAt(480), 0);
    EXPECT_EQ(WidescreenPictureAt(480 + 239), 0);
    EXPECT_EQ(WidescreenPictureAt(479), -1);
    EXPECT_EQ(WidescreenPictureAt(240), -1);
}

TEST_F(WidescreenTest, InBetweenValuesAverageWithThePreviousRecordOfTheSameKind) {
    Lumo_VideoSetWidescreenPicture(0, -20, 1000);   // shift 33
    Lumo_VideoSetWidescreenPicture(240, 0, 520);    // shift 53
    EXPECT_FLOAT_EQ(ws_mid_shift[1], 43.0f);
    EXPECT_FLOAT_EQ(ws_mid_left[1], -10.0f);
    EXPECT_FLOAT_EQ(ws_mid_right[1], 760.0f);
    // A field record does not pair with a plain one: it is its own previous.
    Lumo_VideoSetWidescreenPictureShifted(0, 0, 520, 0.5f, 0.25f, 0);
    EXPECT_FLOAT_EQ(ws_mid_shift[0], 53.0f);
    EXPECT_FLOAT_EQ(ws_mid_ex[0], 0.5f);
    EXPECT_FLOAT_EQ(ws_mid_ey[0], 0.25f);
}

TEST_F(WidescreenTest, PublishingAPictureClearsTheDrawingModes) {
    ws_centred = ws_field = true;
    Lumo_VideoSetWidescreenPicture(0, 0, 10);
    EXPECT_FALSE(ws_centred);
    EXPECT_FALSE(ws_field);
}

// A 16 x 16 untextured rectangle queued but not drawn.
void QueueRectangle(int x, int y) {
    const uint64_t words[3] = {0x60FF8040u, uint64_t(uint32_t(y) << 16 | uint32_t(x)), 16u << 16 | 16u};
    ASSERT_EQ(Draw_PushPrim(words, 3), 3);
}

TEST_F(WidescreenTest, SwitchingFlushesAndForgetsOnlyOnAChange) {
    EXPECT_EQ(Lumo_VideoGetWidescreen(), 0);
    Lumo_VideoSetWidescreenPicture(0, 0, 520);
    ws_centred = true;
    QueueRectangle(10, 10);
    ASSERT_GT(n_vertices, 0);
    EXPECT_EQ(Lumo_VideoSetWidescreen(1), 0);
    EXPECT_EQ(Lumo_VideoGetWidescreen(), 1);
    EXPECT_EQ(n_vertices, 0);
    EXPECT_EQ(ws_picture[0].y, -1);
    EXPECT_FALSE(ws_centred);
    // The same setting again: nothing flushed, nothing forgotten.
    Lumo_VideoSetWidescreenPicture(0, 0, 520);
    ws_centred = true;
    QueueRectangle(10, 10);
    EXPECT_EQ(Lumo_VideoSetWidescreen(5), 0);
    EXPECT_GT(n_vertices, 0);
    EXPECT_EQ(ws_picture[0].y, 0);
    EXPECT_TRUE(ws_centred);
    Draw_FlushBuffer();
}

TEST_F(WidescreenTest, SwitchingOffReleasesTheUpscaleAndCaptureTextures) {
    Lumo_VideoSetWidescreen(1);
    ASSERT_TRUE(CreateGpuTexture(ws_capture, 64, 36));
    ws_capture_width = 64;
    ws_capture_height = 36;
    if (!prescale_display) {
        ASSERT_TRUE(CreateGpuTexture(prescale_display, 32, 32));
        prescale_width = prescale_height = 32;
    }
    Lumo_VideoSetWidescreen(0);
    EXPECT_FALSE(bool(ws_capture));
    EXPECT_FALSE(bool(prescale_display));
    EXPECT_EQ(ws_capture_width + ws_capture_height + prescale_width + prescale_height, 0);
}

struct DrawCase {
    const char* name;
    int display_x;
    Posi start, end;
    bool rgb24;
    bool on;
    bool draws;
};

TEST_F(WidescreenTest, TreatmentAppliesOnlyToADisplayBuffer) {
    const DrawCase cases[] = {
        {"first buffer", 0, {0, 0}, {319, 239}, false, true, true},
        {"second buffer", 0, {0, 240}, {319, 479}, false, true, true},
        {"display further right", 8, {8, 0}, {327, 239}, false, true, true},
        {"below both buffers", 0, {0, 240}, {319, 480}, false, true, false},
        {"wider than the display", 0, {0, 0}, {320, 239}, false, true, false},
        {"left of the display", 8, {0, 0}, {319, 239}, false, true, false},
        {"24-bit display", 0, {0, 0}, {319, 239}, true, true, false},
        {"widescreen off", 0, {0, 0}, {319, 239}, false, false, false},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lumo_VideoSetWidescreen(c.on ? 1 : 0);
        display_area = Posi{c.display_x, 0};
        display_rgb24 = c.rgb24;
        draw_area_start = c.start;
        draw_area_end = c.end;
        EXPECT_EQ(WidescreenDraw(), c.draws);
    }
}

// The game's two commands, registered the way the game does: bit 0 of the
// command word is the new setting, one slot consumed.
int FieldCommand(const uint64_t* words, int, void*) {
    Lumo_VideoSetWidescreenField(int(words[0] & 1));
    return 1;
}
int CentredCommand(const uint64_t* words, int, void*) {
    Lumo_VideoSetWidescreenCentred(int(words[0] & 1));
    return 1;
}

TEST_F(WidescreenTest, CustomCommandsSwitchTheTreatmentBetweenPrimitives) {
    Lumo_VideoSetWidescreen(1);
    ASSERT_TRUE(WidescreenDraw());
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(0x1D, FieldCommand, nullptr), 0);
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(0x1E, CentredCommand, nullptr), 0);
    // Shift 53 puts the pivot at 160 - 159 = 1; the field step at scale 1 of
    // ex 0.5 is round((0.5 - 53) x 0.75) / 0.75 + 53 = 1.
    Lumo_VideoSetWidescreenPictureShifted(0, 0, 520, 0.5f, 0.0f, 0);
    ASSERT_EQ(ws_picture[0].shift, 53);
    Draw_ResetFlushStatsForTest();
    const uint32_t rect[3] = {0x60FF8040u, 10u << 16 | 10u, 16u << 16 | 16u};
    auto queue_rect = [&] {
        for (uint32_t w : rect) Lumo_GpuWriteGP0(w);
    };
    queue_rect();  // plain
    Lumo_GpuWriteGP0(0x1E000001);
    queue_rect();  // centred
    Lumo_GpuWriteGP0(0x1E000000);
    Lumo_GpuWriteGP0(0x1D000001);
    queue_rect();  // field
    Lumo_GpuWriteGP0(0x1D000000);
    queue_rect();  // plain again
    Lumo_GpuExeque();
    EXPECT_FALSE(ws_centred);
    EXPECT_FALSE(ws_field);

    const FlushStats& stats = Draw_GetFlushStatsForTest();
    std::vector<PrimVertexUniforms> drawn;
    for (int i = 0; i < stats.recorded; i++)
        if (stats.draw[i].target == 0 && stats.draw[i].pass_kind == 0) drawn.push_back(stats.draw[i].vertex);
    ASSERT_EQ(drawn.size(), 4u);
    const float centres[4] = {1.0f, 160.0f, 1.0f, 1.0f};
    const float subs[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(drawn[size_t(i)].squeeze, 0.75f);
        EXPECT_FLOAT_EQ(drawn[size_t(i)].centre, centres[i]);
        EXPECT_FLOAT_EQ(drawn[size_t(i)].sub_x, subs[i]);
    }
}

struct ViewCase {
    const char* name;
    bool record, field;
    int left, right;
    float dx, dy;
    int target_w, target_h;
    bool prescaled;
    SDL_Rect region;  // dest from FitGameToWindow(16/9) moved by da .. db
    int da, db;       // -1: the whole destination
};

TEST_F(WidescreenTest, PresentViewFollowsTheRecordOfTheShownBuffer) {
    GpuTexture source;
    ASSERT_TRUE(CreateGpuTexture(source, 512, 512));
    const SDL_Rect prepared{100, 50, 320, 240};
    const ViewCase cases[] = {
        // u(-53) = 0.25, u(373) = 319.75; kx = ceil(1280 / 319.5) = 5,
        // ky = (720 + 237) / 238 = 4.
        {"no record, upscaled", false, false, 0, 0, 0, 0, 1280, 720, true, {1, 0, 1598, 952}, -1, -1},
        {"no record", false, false, 0, 0, 0, 0, 318, 179, false, {100, 51, 320, 238}, -1, -1},
        // Columns 40 .. 280 of the view: u = 70 .. 250, shown at
        // round(93 / 426 x 318) .. round(333 / 426 x 318).
        {"narrow picture", true, false, 40, 280, 0, 0, 318, 179, false, {170, 51, 180, 238}, 69, 249},
        // Shift 53: pivot 1, view 0 .. 426, u(0) = 0.25, u(426) = 319.75.
        {"shifted picture", true, false, 0, 520, 0, 0, 318, 179, false, {100, 51, 320, 238}, -1, -1},
        // ex 0.5, ey 0.25, nothing drawn of them at scale 1: the present
        // shifts the source by e = 0.5 columns and r = 0.25 rows:
        // u(373) = 319.375, Y0 = 0.75, Y1 = 238.75.
        {"field shift, upscaled", true, true, -100, 420, 0.5f, 0.25f, 1280, 720, true, {0, 3, 1597, 952}, -1, -1},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        ws_picture[0] = ws_picture[1] = kNoPicture;
        if (c.record) SetWidescreenPicture(0, c.left, c.right, c.field, c.dx, c.dy, 0);
        WidescreenView view{};
        ASSERT_TRUE(WidescreenPresentView(source, prepared, 1, c.target_w, c.target_h, 4.0 / 3.0, &view));
        if (c.prescaled) {
            EXPECT_EQ(view.source, &prescale_display);
            EXPECT_EQ(prescale_width, 1600);
            EXPECT_EQ(prescale_height, 960);
        } else {
            EXPECT_EQ(view.source, &source);
        }
        EXPECT_EQ(view.region.x, c.region.x);
        EXPECT_EQ(view.region.y, c.region.y);
        EXPECT_EQ(view.region.w, c.region.w);
        EXPECT_EQ(view.region.h, c.region.h);
        SDL_Rect dest = FitGameToWindow(16.0 / 9.0, c.target_w, c.target_h);
        if (c.da >= 0) {
            dest.x += c.da;
            dest.w = c.db - c.da;
        }
        EXPECT_EQ(view.dest.x, dest.x);
        EXPECT_EQ(view.dest.y, dest.y);
        EXPECT_EQ(view.dest.w, dest.w);
        EXPECT_EQ(view.dest.h, dest.h);
    }
    ReleaseGpuTexture(source);
}

struct Freer {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<unsigned char, Freer>;

TEST_F(WidescreenTest, CaptureShowsTheStretchedViewAtSixteenByNine) {
    // Black with 8-column white stripes.
    const int stripes[] = {8, 100, 156, 300};
    std::vector<uint16_t> words(320 * 240, 0x8000);
    for (int y = 0; y < 240; y++)
        for (int c : stripes)
            for (int x = c; x < c + 8; x++) words[size_t(y) * 320 + x] = 0xFFFF;
    const RECT r{0, 0, 320, 240};
    Draw_LoadImage(&r, words.data());
    Draw_DisplayEnable(1);
    Lumo_VideoSetInternalResolution(2);
    ApplyPendingInternalRes();
    Lumo_VideoSetWidescreen(1);

    int w = 0, h = 0;
    Pixels rgb(Lumo_VideoAllocRenderedFrame(&w, &h));
    ASSERT_NE(rgb, nullptr);
    ASSERT_EQ(w, 853);
    ASSERT_EQ(h, 480);
    const SDL_Rect dest = FitGameToWindow(16.0 / 9.0, w, h);
    // Display column c sits at view column (c - 160) / 0.75 + 160, and the
    // view -53 .. 373 fills the destination.
    auto captured = [&](double c) {
        const double x = (c - 160.0) / 0.75 + 160.0;
        return int(std::lround(dest.x + (x + 53.0) / 426.0 * dest.w));
    };
    auto red = [&](int x) { return rgb.get()[(size_t(240) * w + size_t(x)) * 3]; };
    for (int c : stripes) {
        SCOPED_TRACE(c);
        const int mid = captured(c + 4.0);
        EXPECT_GT(red(mid), 200);
        // A stripe is 8 / 0.75 / 426 x 853 = 21 captured columns wide.
        EXPECT_LT(red(mid - 17), 40);
        EXPECT_LT(red(mid + 17), 40);
    }
}

}  // namespace
}  // namespace widescreentest
