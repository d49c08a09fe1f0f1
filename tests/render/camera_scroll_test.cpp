// Scripted camera scrolls and scrolls to a world point: their states, linear
// and eased steps, their ends, scrolls of no frames, and the camera switched
// off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera_fixture.h"

namespace {

using camtest::CameraRoom;
using camtest::kPlainView;

// Starts scrolls with Render_SetScrollMode or Render_UpdateScrollPosition, advances them with
// Render_StepCameraTransition, and follows the state kept in these low three bits of
// g_GeomScroll.flags. A scripted scroll goes from 1 to 2 while it runs and ends in 4, which holds
// the camera; a scroll to a point stays in 3 and ends in 0, which frees the follow. Both set 0x80
// at the end. Bit 0x08 selects easing, and with 0x40 clear the calls refuse and change nothing.
// The record is shared, so loops reset flags and position before starting the next scroll.
constexpr int32_t kState = 0x07;

// SetUp relies on its order: the follow places the camera inside the real bounds, and only then
// are they saved and opened. Open bounds let a scroll to a point aim at x 620, past the view's
// limit of 480.
class CameraScroll : public CameraRoom {
protected:
    // The camera at (320, 240), the scroll position of the screen centre,
    // with the bounds open.
    void SetUp() override {
        CameraRoom::SetUp();
        Start({kPlainView}, 160, 480, 128, 368);
        Follow(0, 0);
        Render_SaveAndOpenBounds();
    }
    static int32_t State() { return g_GeomScroll.flags & kState; }
};

// Elapsed starts at 1, so the first step already moves a third of the way: 320 + 30 / 3 = 330 and
// 240 - 15 / 3 = 235. The third step lands on the target, and the fourth must change nothing.
TEST_F(CameraScroll, AScriptedScrollRunsItsFramesThenHoldsTheCamera) {
    ASSERT_EQ(Render_SetScrollMode(350, 225, 3, 0), 0);
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    EXPECT_EQ(g_GeomScroll.flags & 0x0F, 1);
    EXPECT_EQ((std::vector<int>{c.startX, c.startY, c.targetX, c.targetY, c.elapsed, c.duration}),
              (std::vector<int>{320, 240, 350, 225, 1, 3}));
    struct Step {
        int16_t x, y;
        int32_t state;
        bool cut;
    } const steps[] = {{330, 235, 2, false}, {340, 230, 2, false}, {350, 225, 4, true}, {350, 225, 4, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        // Cleared before every step, as a field frame does, so a set bit afterwards was set by
        // this very step. Only the step that ends the scroll does so.
        g_GeomScroll.flags &= ~0x80;
        EXPECT_EQ(Render_StepCameraTransition(), 0);
        EXPECT_EQ(c.x, s.x);
        EXPECT_EQ(c.y, s.y);
        EXPECT_EQ(State(), s.state);
        EXPECT_EQ((g_GeomScroll.flags & 0x80) != 0, s.cut);
        // The background of the 640 x 480 view shows that position.
        EXPECT_EQ(c.screenOffsetX, 320 - s.x + 160);
        EXPECT_EQ(c.screenOffsetY, 240 - s.y + 112);
    }
    // Held until a script lets the follow go on.
    int32_t p[3];
    camtest::Point(p, 0, 0, 0);
    // State 4 still counts as a scroll state, so the follow is refused.
    EXPECT_EQ(Render_SetViewport(p), -23);
}

// Easing runs the cosine from half a turn, 2048, to a full one, 4096. After 5 of 30 frames the
// angle is 2048 + 5 * 2048 / 30 = 2389, whose cosine is about -0.866, so 300 * (1 - 0.866) / 2
// gives 20 pixels and x 340. The linear scroll has gone 50 by then.
TEST_F(CameraScroll, AScrollToAPointTakesThirtyFramesForMinusOneAndEasesInMode8) {
    struct Case {
        const char* name;
        int32_t flags_before, mode;
        int16_t x_after_5;  // 300 to go: linear 50 in 5 of 30, eased 300 (1 + rcos 2389) / 2
        int32_t eased_bit;
    } const cases[] = {
        {"linear", 0x40, 0, 370, 0},
        {"eased", 0x40, 8, 340, 0x08},
        {"mode -1 keeps the eased bit", 0x48, -1, 340, 0x08},
        {"mode -1 keeps it clear", 0x40, -1, 370, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GeomScroll.flags = c.flags_before;
        g_GeomScroll.position.x = 320;
        g_GeomScroll.position.y = 240;
        int32_t p[3];
        camtest::Point(p, 300, 384, 0);  // the point lifted by the focus height: (460, 112) on screen
        ASSERT_EQ(Render_UpdateScrollPosition(p, -1, c.mode), 0);
        const GeomScrollCoordinates& s = g_GeomScroll.position;
        EXPECT_EQ(s.targetX, 460 + 160);
        EXPECT_EQ(s.targetY, 112 + 128);
        EXPECT_EQ(s.duration, 30);
        // State 3 together with the easing bit. Mode -1 takes that bit from the flags as they
        // stood before the call.
        EXPECT_EQ(g_GeomScroll.flags & 0x0F, c.eased_bit | 3);
        for (int t = 1; t <= 30; ++t) {
            Render_StepCameraTransition();
            if (t == 5) {
                EXPECT_EQ(s.x, c.x_after_5);
            }
            if (t < 30) {
                EXPECT_EQ(State(), 3) << t;
            }
        }
        EXPECT_EQ(s.x, 620);
        EXPECT_EQ(s.y, 240);
        EXPECT_EQ(State(), 0);
        // The cut bit makes the follow start afresh at its next point instead of averaging with
        // the old one. The easing bit outlives the scroll, which is what a later mode -1 picks up.
        EXPECT_EQ(g_GeomScroll.flags & 0x88, 0x80 | c.eased_bit);
    }
}

// Unbounded, the target would be x 300 + 160 + 160 = 620 and y -400 + 112 + 128 = -160. It is
// clamped when the scroll starts, so no step is needed to see it.
TEST_F(CameraScroll, TheTargetOfAScrollToAPointLiesInsideTheBounds) {
    Render_RestoreBounds();
    int32_t p[3];
    camtest::Point(p, 300, 384 - 400, 0);
    Render_UpdateScrollPosition(p, 10, 0);
    EXPECT_EQ(g_GeomScroll.position.targetX, 480);
    EXPECT_EQ(g_GeomScroll.position.targetY, 128);
}

// Lengths such as 7, 30 and 97 do not divide the half turn of 2048 evenly, and a distance of 1
// leaves most steps without movement. Neither may leave the last step short of the target.
TEST_F(CameraScroll, AnEasedScrollEndsExactlyAtItsTarget) {
    const int32_t distances[] = {1, -1, 7, -300, 1001, 30000};
    const int32_t lengths[] = {1, 2, 7, 30, 97};
    for (int32_t d : distances) {
        for (int32_t n : lengths) {
            SCOPED_TRACE(testing::Message() << d << " over " << n);
            // The previous run ended in the holding state at its own target, so both flags and x
            // are set back.
            g_GeomScroll.flags = 0x40;
            g_GeomScroll.position.x = -200;
            ASSERT_EQ(Render_SetScrollMode(-200 + d, 240, n, 8), 0);
            int32_t last = -200;
            for (int t = 1; t <= n; ++t) {
                Render_StepCameraTransition();
                const int32_t x = g_GeomScroll.position.x;
                // Never back, never past the target.
                EXPECT_LE((x - last) * (d > 0 ? 1 : -1), std::abs(d));
                EXPECT_GE((x - last) * (d > 0 ? 1 : -1), 0);
                last = x;
            }
            // Since no step went back, ending exactly here also shows that none overshot.
            EXPECT_EQ(g_GeomScroll.position.x, -200 + d);
            EXPECT_EQ(State(), 4);
        }
    }
}

// With a duration of 0 there is no fraction of the way to work out, so the first step has to land
// on the target. It ends as a longer scroll does: held if scripted, free if to a point.
TEST_F(CameraScroll, AScrollOfNoFramesReachesItsTargetInOneStep) {
    struct Case {
        const char* name;
        bool to_point;
        int32_t mode;
        int32_t end_state;
    } const cases[] = {
        {"scripted, linear", false, 0, 4},
        {"scripted, eased", false, 8, 4},
        {"to a point, linear", true, 0, 0},
        {"to a point, eased", true, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GeomScroll.flags = 0x40;
        g_GeomScroll.position.x = 320;
        g_GeomScroll.position.y = 240;
        if (c.to_point) {
            int32_t p[3];
            camtest::Point(p, 300, 384, 0);
            ASSERT_EQ(Render_UpdateScrollPosition(p, 0, c.mode), 0);
        } else {
            ASSERT_EQ(Render_SetScrollMode(620, 240, 0, c.mode), 0);
        }
        EXPECT_EQ(g_GeomScroll.position.duration, 0);
        EXPECT_EQ(Render_StepCameraTransition(), 0);
        EXPECT_EQ(g_GeomScroll.position.x, 620);
        // 320 - 620 + 160 is -140, which the unsigned field holds as 65396.
        EXPECT_EQ(g_GeomScroll.position.screenOffsetX, uint16_t(320 - 620 + 160));
        EXPECT_EQ(State(), c.end_state);
        EXPECT_NE(g_GeomScroll.flags & 0x80, 0);
    }
}

TEST_F(CameraScroll, OnlyScrollStatesOneToThreeStep) {
    for (int32_t state : {0, 4, 5, 6, 7}) {
        SCOPED_TRACE(state);
        // A real scroll with 80 pixels to go, so a step wrongly taken in the forced state would
        // move x and fail the comparison.
        Render_SetScrollMode(400, 300, 10, 0);
        g_GeomScroll.flags = (g_GeomScroll.flags & ~kState) | state;
        const GeomScrollRecord before = g_GeomScroll;
        EXPECT_EQ(Render_StepCameraTransition(), 0);
        EXPECT_EQ(std::memcmp(&g_GeomScroll, &before, sizeof before), 0);
    }
}

// Each call has its own refusal code. The record is compared once after all three, so a write by
// any of them shows.
TEST_F(CameraScroll, NothingScrollsWhileTheCameraIsOff) {
    g_GeomScroll.flags = 0x81;  // off, in a scroll
    const GeomScrollRecord before = g_GeomScroll;
    int32_t p[3];
    camtest::Point(p, 300, 384, 0);
    EXPECT_EQ(Render_SetScrollMode(400, 300, 10, 8), -19);
    EXPECT_EQ(Render_StepCameraTransition(), -20);
    EXPECT_EQ(Render_UpdateScrollPosition(p, -1, 8), -21);
    EXPECT_EQ(std::memcmp(&g_GeomScroll, &before, sizeof before), 0);
}

// Each axis is clamped by itself: (1000, -5) becomes (480, 128). Opened bounds span the whole
// 16-bit range, so -1000 passes unchanged.
TEST_F(CameraScroll, TheBoundsOpenAndComeBackAndAClampKeepsInsideThem) {
    Render_RestoreBounds();
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    EXPECT_EQ((std::vector<int>{c.boundsMinX, c.boundsMaxX, c.boundsMinY, c.boundsMaxY}),
              (std::vector<int>{160, 480, 128, 368}));
    struct Case {
        int32_t x, y;
        int16_t to_x, to_y;
    } const cases[] = {{300, 200, 300, 200}, {1000, -5, 480, 128}, {0, 400, 160, 368}};
    for (const Case& k : cases) {
        EXPECT_EQ(Render_ClampCameraPosition(k.x, k.y), 0);
        EXPECT_EQ(c.x, k.to_x);
        EXPECT_EQ(c.y, k.to_y);
    }
    EXPECT_EQ(Render_SaveAndOpenBounds(), 0);
    EXPECT_EQ((std::vector<int>{c.boundsMinX, c.boundsMaxX, c.boundsMinY, c.boundsMaxY}),
              (std::vector<int>{-32768, 32767, -32768, 32767}));
    Render_ClampCameraPosition(-1000, 1000);
    EXPECT_EQ(c.x, -1000);
    EXPECT_EQ(Render_RestoreBounds(), 0);
    EXPECT_EQ((std::vector<int>{c.boundsMinX, c.boundsMaxX, c.boundsMinY, c.boundsMaxY}),
              (std::vector<int>{160, 480, 128, 368}));
    // Off, the camera stays where it is.
    g_GeomScroll.flags &= ~0x40;
    // Putting the bounds back did not move the camera, so x is still -1000, outside them. With the
    // camera on, this call would have brought it to 300.
    Render_ClampCameraPosition(300, 300);
    EXPECT_EQ(c.x, -1000);
}

}  // namespace
