// The two views of the craft: select goes round the views (down held for
// the view behind the craft), left or right go back to the map; the camera
// glides there and then follows the craft's path nodes.
#include "travel_fixture.h"

namespace travel {
namespace {

class TmLogicViews : public TravelFixture {
protected:
    // The map start with the craft three segments along its paths and its
    // tail 32 short of five.
    void Start(int cursor) {
        TravelFixture::Start(cursor);
        g_FxCommonFlyerPathPosition = 3 * 256;
        g_FxCommonTailPathPosition = 5 * 256 - 32;
    }

    // Where the moves into the craft views end.
    static FxCommonVec3 FromCraftTarget() { return AtSegment(76, 4); }
    static FxCommonVec3 FromCraftPosition() { return AtSegment(77, 4); }
    static FxCommonVec3 BehindCraftPosition() { return Raised(AtSegment(74, 5), 100); }
};

TEST_F(TmLogicViews, SelectWithoutDownGoesFromTheMapToTheViewFromTheCraft) {
    Start(3);
    SettleCamera();
    Frame(kFxCommonPadConfirm);
    Frames(3);
    TakePlayed();
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_FROM_CRAFT);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundForward});
    EXPECT_EQ(g_FxCommonMarkerFade, -1);
    EXPECT_EQ(g_FxCommonPlaying, 0);
    EXPECT_EQ(g_FxCommonPlayAdvance, 0);
    EXPECT_EQ(TargetEnd(), FromCraftTarget());
    EXPECT_EQ(PositionEnd(), FromCraftPosition());
    EXPECT_EQ(g_FxCommonMotionRemaining0, 15);
    EXPECT_EQ(g_FxCommonMotionRemaining1, 31);
    // Gliding, the camera is not yet on the craft.
    Frame();
    EXPECT_FALSE(g_FxCommonCameraPosition == NodeAt(2));
    SettleCamera();
    // There, it looks at the craft from the node behind it.
    Frame();
    EXPECT_EQ(g_FxCommonCameraTarget, NodeAt(0));
    EXPECT_EQ(g_FxCommonCameraPosition, NodeAt(2));
}

TEST_F(TmLogicViews, SelectWithDownHeldGoesBehindTheCraftThenOnRound) {
    Start(3);
    SettleCamera();
    g_FxCommonDrawTintedCopies = 0;
    const FxCommonVec3 target = g_FxCommonCameraTarget;
    TakePlayed();
    Frame(kFxCommonPadSelect, kFxCommonPadDown);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_BEHIND_CRAFT);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundForward});
    EXPECT_EQ(g_FxCommonMarkerFade, -1);
    EXPECT_EQ(g_FxCommonDrawTintedCopies, 1);
    EXPECT_EQ(TargetEnd(), target);
    EXPECT_EQ(PositionEnd(), BehindCraftPosition());
    EXPECT_EQ(g_FxCommonMotionRemaining0, 15);
    EXPECT_EQ(g_FxCommonMotionRemaining1, 31);
    SettleCamera();
    Frame();
    EXPECT_EQ(g_FxCommonCameraTarget, NodeAt(0));
    EXPECT_EQ(g_FxCommonCameraPosition, Raised(NodeAt(5), 300));

    // On to the view from the craft: the labels are hidden already.
    g_FxCommonMarkerFade = -255;
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_FROM_CRAFT);
    EXPECT_EQ(g_FxCommonMarkerFade, 0);
    EXPECT_EQ(TargetEnd(), FromCraftTarget());
    EXPECT_EQ(PositionEnd(), FromCraftPosition());
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundForward});

    // And back to the map: the labels fade in, the camera returns.
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_MAP);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundBack});
    EXPECT_EQ(g_FxCommonMarkerFade, 1);
    EXPECT_EQ(TargetEnd(), ViewTarget(3));
    EXPECT_EQ(PositionEnd(), ViewPosition(3));
    EXPECT_EQ(g_FxCommonMotionRemaining0, 15);
    EXPECT_EQ(g_FxCommonMotionRemaining1, 31);

    // From the map straight to the view from the craft the labels fade out.
    SettleCamera();
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_FROM_CRAFT);
    EXPECT_EQ(g_FxCommonMarkerFade, -1);
}

TEST_F(TmLogicViews, LeftOrRightInACraftViewGoBackToTheMapWithoutMovingTheCursor) {
    struct Case {
        uint32_t held;
        uint32_t pad;
        int16_t view;
    };
    const Case cases[] = {
        {kFxCommonPadDown, kFxCommonPadLeft, FXCOMMON_VIEW_BEHIND_CRAFT},
        {kFxCommonPadDown, kFxCommonPadRight, FXCOMMON_VIEW_BEHIND_CRAFT},
        {0, kFxCommonPadLeft, FXCOMMON_VIEW_FROM_CRAFT},
        {0, kFxCommonPadRight | kFxCommonPadLeft, FXCOMMON_VIEW_FROM_CRAFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view << " " << c.pad);
        Start(6);
        Frame(kFxCommonPadSelect, c.held);
        ASSERT_EQ(g_FxCommonViewMode, c.view);
        SettleCamera();
        Frame();
        TakePlayed();
        Frame(c.pad);
        EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_MAP);
        EXPECT_EQ(g_FxCommonRoomVariant, 6);
        EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundBack});
        EXPECT_EQ(g_FxCommonMarkerFade, 1);
        SettleCamera();
        EXPECT_EQ(g_FxCommonCameraTarget, ViewTarget(6));
        EXPECT_EQ(g_FxCommonCameraPosition, ViewPosition(6));
    }
}

TEST_F(TmLogicViews, WithoutTheFieldsSoundTableTheViewsChangeSilently) {
    g_GameState.sound_table_handles[0] = nullptr;
    Start(1);
    EXPECT_CALL(orka_, Orka_Cmd_24(testing::_, testing::_, testing::_, testing::_)).Times(0);
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_FROM_CRAFT);
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_MAP);
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonPlaying, 1);
}

}  // namespace
}  // namespace travel
