// The camera following a world point: the smoothing and its restart at a cut,
// the bounds, the exact track beside the integer one, the renderer's
// sub-pixel shift and the geometry unit's screen offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera_fixture.h"
#include "render/render.h"

namespace {

using camtest::CameraRoom;
using camtest::kPlainView;

// The plain view's background is 640 x 480: the scroll position is the
// smoothed point + (160, 128), and the screen offset (320, 224) - the point
// while the position lies inside these bounds.
constexpr int16_t kMinX = 160, kMaxX = 480, kMinY = 128, kMaxY = 368;

class CameraFollow : public CameraRoom {
protected:
    void SetUp() override {
        CameraRoom::SetUp();
        Start({kPlainView}, kMinX, kMaxX, kMinY, kMaxY);
    }
};

TEST_F(CameraFollow, AfterAViewChangeThePointIsNotAveragedWithTheLastOne) {
    struct Case {
        const char* name;
        bool cut;
        int16_t camera_x, camera_y;
    } const cases[] = {
        {"smoothed", false, (160 + 260) / 2, (112 + 152) / 2},
        {"after a view change", true, 260, 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render_LoadGeomState(0);
        ASSERT_EQ(Follow(0, 0), 0);  // at (160, 112) on screen
        if (c.cut) Render_LoadGeomState(0);
        ASSERT_EQ(Follow(100, 40), 0);  // at (260, 152)
        const GeomScrollCoordinates& p = g_GeomScroll.position;
        EXPECT_EQ(p.cameraOffsetX, c.camera_x);
        EXPECT_EQ(p.cameraOffsetY, c.camera_y);
        EXPECT_EQ(p.x, c.camera_x + 160);
        EXPECT_EQ(p.y, c.camera_y + 128);
        const CameraExactTrack e = Render_GetExactCameraForTest();
        EXPECT_EQ(e.offset_x, double(c.camera_x));
        EXPECT_EQ(e.game_x, c.camera_x);
    }
}

TEST_F(CameraFollow, TheExactTrackTakesTheIntegerPointWhenTheExactOneStraysOrIsBehind) {
    struct Case {
        const char* name;
        int32_t x, z;  // 16.16
        double exact_x;  // after a cut: the new point itself
    } const cases[] = {
        {"within two pixels: exact", 10 * 65536 + 32768, 0, 170.5},
        {"the unit saturates at 1023", 2000 * 65536, 0, 1023.0},
        {"behind the camera", 10 * 65536, -1500 * 65536, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render_LoadGeomState(0);
        const int32_t p[3] = {c.x, 0, c.z};
        ASSERT_EQ(Render_SetViewport(p), 0);
        const CameraExactTrack e = Render_GetExactCameraForTest();
        const double integer = g_GeomScroll.position.cameraOffsetX;
        EXPECT_EQ(e.offset_x, c.exact_x < 0 ? integer : c.exact_x);
        EXPECT_EQ(e.target_x, std::min(std::max(e.offset_x + 160, double(kMinX)), double(kMaxX)));
        EXPECT_EQ(e.tracking, 1);
        EXPECT_EQ(e.fresh, 1);
    }
}

TEST_F(CameraFollow, TheExactTrackGoesOnOnlyFromThePointItBelongsTo) {
    Render_LoadGeomState(0);
    const int32_t p[3] = {10 * 65536 + 32768, 0, 0};  // 170 on screen, 170.5 exactly
    Render_SetViewport(p);
    g_GeomScroll.flags &= ~0x80;
    Render_SetViewport(p);
    EXPECT_EQ(Render_GetExactCameraForTest().offset_x, 170.5);
    // Room start puts the smoothing's start at the player's point: the exact
    // track's last point no longer belongs to it.
    g_GeomScroll.position.cameraOffsetX = 100;
    Render_SetViewport(p);
    EXPECT_EQ(g_GeomScroll.position.cameraOffsetX, (100 + 170) / 2);
    EXPECT_EQ(Render_GetExactCameraForTest().offset_x, (100 + 170.5) / 2);
}

TEST_F(CameraFollow, AtABoundTheScrollStopsAndTheScreenOffsetMoves) {
    struct Case {
        const char* name;
        int32_t x, y;  // world point, followed after a cut
        int16_t scroll_x, scroll_y;
        uint16_t screen_x, screen_y;
    } const cases[] = {
        {"inside", 100, 40, 260 + 160, 152 + 128, 320 - 260, 224 - 152},
        {"beyond the right bound", 400, 0, kMaxX, 112 + 128, 320 - (kMaxX - 160), 224 - 112},
        {"beyond the left and top bounds", -300, -300, kMinX, kMinY, 320 - (kMinX - 160), 240 - (kMinY - 112)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render_LoadGeomState(0);
        ASSERT_EQ(Follow(c.x, c.y), 0);
        const GeomScrollCoordinates& p = g_GeomScroll.position;
        EXPECT_EQ(p.x, c.scroll_x);
        EXPECT_EQ(p.y, c.scroll_y);
        EXPECT_EQ(p.screenOffsetX, c.screen_x);
        EXPECT_EQ(p.screenOffsetY, c.screen_y);
        const CameraExactTrack e = Render_GetExactCameraForTest();
        EXPECT_EQ(e.position_x, c.scroll_x);
        EXPECT_EQ(e.screen_x, c.screen_x);
        EXPECT_EQ(e.screen_y, c.screen_y);
    }
}

TEST_F(CameraFollow, NothingFollowsWhileAScrollStateIsSetOrTheCameraIsOff) {
    struct Case {
        int32_t flags;
        int32_t result;
    } const cases[] = {
        {0x41, -23}, {0x42, -23}, {0x43, -23}, {0x44, -23}, {0x4F, -23}, {0x07, -23}, {0x00, -24}, {0x80, -24},
    };
    Follow(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        g_GeomScroll.flags = c.flags;
        const GeomScrollRecord before = g_GeomScroll;
        const CameraExactTrack track = Render_GetExactCameraForTest();
        int32_t p[3];
        camtest::Point(p, 200, 100, 0);
        EXPECT_EQ(Render_SetViewport(p), c.result);
        EXPECT_EQ(std::memcmp(&g_GeomScroll, &before, sizeof before), 0);
        const CameraExactTrack after = Render_GetExactCameraForTest();
        EXPECT_EQ(std::memcmp(&after, &track, sizeof after), 0);
    }
}

TEST_F(CameraFollow, TheSubpixelShiftIsReadOnceAndOnlyWhileTheCameraShowsIt) {
    float dx = 9, dy = 9;
    int32_t camera_x = 0;
    Render_LoadGeomState(0);
    const int32_t p[3] = {10 * 65536 + 32768, 5 * 65536 + 16384, 0};  // (170.5, 117.25) exactly
    Render_SetViewport(p);
    EXPECT_EQ(Render_GetCameraSubpixel(&dx, &dy, &camera_x), 1);
    EXPECT_EQ(dx, -0.5f);
    EXPECT_EQ(dy, -0.25f);
    EXPECT_EQ(camera_x, 170 + 160);
    // Read: nothing fresh waits.
    EXPECT_EQ(Render_GetCameraSubpixel(&dx, &dy, &camera_x), 0);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);
    EXPECT_EQ(camera_x, 170 + 160);
    // A fresh value the camera no longer shows.
    Render_SetViewport(p);
    Render_ClampCameraPosition(200, 200);
    EXPECT_EQ(Render_GetCameraSubpixel(&dx, &dy, &camera_x), 0);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(camera_x, 200);
}

TEST_F(CameraFollow, TheSubpixelShiftIsAtMostTwoPixels) {
    // Closer in, one world unit is 1.4 pixels: the exact point runs ahead of
    // the integer one by up to two pixels, and the smoothing's truncation
    // adds to that.
    Start({{1426, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 1000}, 640, 480}}, -1000, 1000, -1000, 1000);
    const int32_t xs[] = {417583, 2660288, 502359, 2152478};
    double difference = 0;
    for (int32_t x : xs) {
        const int32_t p[3] = {x, 0, 0};
        ASSERT_EQ(Render_SetViewport(p), 0);
        g_GeomScroll.flags &= ~0x80;
        const CameraExactTrack e = Render_GetExactCameraForTest();
        difference = e.position_x - e.target_x;
    }
    ASSERT_LT(difference, -2.0);
    float dx = 0, dy = 0;
    int32_t camera_x = 0;
    EXPECT_EQ(Render_GetCameraSubpixel(&dx, &dy, &camera_x), 1);
    EXPECT_EQ(dx, -2.0f);
}

TEST_F(CameraFollow, TheScreenOffsetGoesToTheGeometryUnitAndBack) {
    const uint16_t offsets[][2] = {{60, 72}, {0, 224}, {0xFFF0, 0x8000}};
    for (const auto& o : offsets) {
        SCOPED_TRACE(o[0]);
        g_GeomScroll.position.screenOffsetX = o[0];
        g_GeomScroll.position.screenOffsetY = o[1];
        Render_SetGteScreenOffset();
        EXPECT_EQ(Lumo_GteCtrlRead(24), uint32_t(o[0]) << 16);
        EXPECT_EQ(Lumo_GteCtrlRead(25), uint32_t(o[1]) << 16);
        EXPECT_EQ(gte_ofx, int16_t(o[0]));  // an offset above 32767 is a negative one
        Render_ResetGteScreenOffset();
        EXPECT_EQ(Lumo_GteCtrlRead(24), 160u << 16);
        EXPECT_EQ(Lumo_GteCtrlRead(25), 112u << 16);
    }
}

}  // namespace
