// The cursor between destinations: left and right follow the destinations'
// links past disabled ones; broken links and a bad cursor end the scene with
// a logic error; the new destination's caption, view and labels.
#include <cstdlib>

#include "travel_fixture.h"

namespace travel {
namespace {

using TmLogicLinks = TravelFixture;

constexpr uint32_t L = kFxCommonPadLeft, R = kFxCommonPadRight;

// Bit k of the mask stands for destination k.
uint32_t AllBut(std::initializer_list<int> off) {
    uint32_t m = kAllEnabled;
    for (int k : off) m &= ~(1u << k);
    return m;
}

struct LinkCase {
    const char* what;
    uint32_t enabled;
    int cursor;
    uint32_t pad;
    int link;            // destination whose link is replaced, -1 none
    bool left;           // which of its links
    uint8_t value;       // the replacement
    int cursorAfter;     // -1: a logic error
};

// The rule behind the table: a first link above 9 means no way in that direction, so the other
// button gets its turn or nothing happens. Once a disabled destination has been passed, such a
// link is a logic error instead. With 5 and 4 disabled, left from 7 goes 7, 5, 4, 0 and stops at
// 0. The search gives up with an error when no destination is enabled, but may come round to its
// own start.
TEST_F(TmLogicLinks, TheCursorFollowsTheLinksToTheFirstEnabledDestination) {
    const LinkCase cases[] = {
        {"left", kAllEnabled, 7, L, -1, true, 0, 5},
        {"right", kAllEnabled, 7, R, -1, true, 0, 8},
        {"left and right: left first", kAllEnabled, 7, L | R, -1, true, 0, 5},
        {"past a disabled one", AllBut({5}), 7, L, -1, true, 0, 4},
        {"past two disabled ones", AllBut({5, 4}), 7, L, -1, true, 0, 0},
        {"right past disabled ones", AllBut({8, 9, 6}), 7, R, -1, true, 0, 3},
        {"round to itself in ten links", 1u << 7, 7, L, -1, true, 0, 7},
        {"all disabled, left", 0, 7, L, -1, true, 0, -1},
        {"all disabled, right", 0, 2, R, -1, true, 0, -1},
        {"first link 255: nothing", kAllEnabled, 7, L, 7, true, 255, 7},
        {"first link 255, right pressed too: right", kAllEnabled, 7, L | R, 7, true, 255, 8},
        {"first right link 255, left pressed too: left", kAllEnabled, 7, L | R, 7, false, 255, 5},
        {"first right link 255: nothing", kAllEnabled, 7, R, 7, false, 255, 7},
        {"first link 10 acts like 255", kAllEnabled, 7, L, 7, true, 10, 7},
        {"first link 254 acts like 255", kAllEnabled, 7, L, 7, true, 254, 7},
        {"first link 10, right pressed too: right", kAllEnabled, 7, L | R, 7, true, 10, 8},
        {"255 inside the chain", AllBut({5}), 7, L, 5, true, 255, -1},
        {"10 inside the chain", AllBut({5}), 7, L, 5, true, 10, -1},
        {"a link above 9 past an enabled one is not followed", kAllEnabled, 7, L, 5, true, 200, 5},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the table anew for each case, so that a link replaced by an earlier case does not
        // carry over. The replacement has to come after it and before the frame.
        FillDestinations(c.enabled);
        if (c.link >= 0) (c.left ? g_FxCommonEffectSetup[c.link].value22 : g_FxCommonEffectSetup[c.link].value23) = c.value;
        // The error stays in the buffer once set, and a frame would not run past the one left by
        // the case before.
        buffer_.error = FXCOMMON_BUFFER_OK;
        Start(c.cursor);
        Frame(c.pad);
        if (c.cursorAfter < 0) {
            EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_LOGIC);
            // A failed search leaves the cursor where it was and not on the last link it tried.
            EXPECT_EQ(g_FxCommonRoomVariant, c.cursor);
        } else {
            EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_OK);
            EXPECT_EQ(g_FxCommonRoomVariant, c.cursorAfter);
        }
    }
}

// The table holds destinations 0 to 9, so 10 is the first value past its end and -1 the last one
// before its start.
TEST_F(TmLogicLinks, ACursorOutsideTheTableIsALogicError) {
    for (int cursor : {10, 255, -1}) {
        SCOPED_TRACE(cursor);
        buffer_.error = FXCOMMON_BUFFER_OK;
        Reset(7);
        // Written after the reset with a good destination, so that the cursor is the only thing
        // wrong.
        g_FxCommonRoomVariant = int16_t(cursor);
        Frame(L);
        EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_LOGIC);
        EXPECT_EQ(g_FxCommonPageOpen, 0) << "nothing else ran";
        EXPECT_TRUE(TakePlayed().empty());
    }
}

TEST_F(TmLogicLinks, TheNewDestinationGetsItsCaptionViewAndLabels) {
    Start(7);
    Frame();
    const TextboxEntry* first = OpenBox(kDestinations[7].page);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->style, 3);
    EXPECT_EQ(g_TextboxHighlightColorR, 128);
    EXPECT_EQ(g_FxCommonPageChanged, 0);
    SettleCamera();
    // A colour that no caption uses, so the 128 checked below must have been set again for the new
    // caption.
    Menu_SetHighlightColor(0, 7, 7, 7);

    Frame(R);
    EXPECT_EQ(g_FxCommonRoomVariant, 8);
    EXPECT_EQ(OpenBox(kDestinations[7].page), nullptr);
    const TextboxEntry* box = OpenBox(kDestinations[8].page);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->style, 3);
    // The old box has to be closed when the new one opens; two captions must not be open together.
    EXPECT_EQ(OpenBoxes(), 1);
    EXPECT_EQ(g_TextboxHighlightColorR, 128);
    EXPECT_EQ(g_TextboxHighlightColorB, 128);
    EXPECT_EQ(g_FxCommonPageId, kDestinations[8].page);
    EXPECT_EQ(g_FxCommonPlayFrame, kDestinations[8].length);
    EXPECT_TRUE(TakePlayed().empty());

    // The view: target in 16 frames, position in 32.
    EXPECT_EQ(TargetEnd(), ViewTarget(8));
    EXPECT_EQ(PositionEnd(), ViewPosition(8));
    // The button's own frame makes the first step, so the loop begins at 15 and 31 left. The
    // target arrives halfway and waits while the position goes on to the last frame.
    for (int n = 1; n < 32; ++n) {
        ASSERT_EQ(g_FxCommonMotionRemaining0, n < 16 ? 16 - n : 0) << n;
        ASSERT_EQ(g_FxCommonMotionRemaining1, 32 - n) << n;
        Frame();
    }
    EXPECT_EQ(g_FxCommonCameraTarget, ViewTarget(8));
    EXPECT_EQ(g_FxCommonCameraPosition, ViewPosition(8));

    // The labels blend over 32 frames to the new destination's label path.
    EXPECT_EQ(g_FxCommonMotionBlendFrames, 32);
    // The count was still 32 after all those frames, so a frame does not advance the blend and the
    // test has to step it.
    for (int n = 0; n < 32; ++n) FxCommon_StepMotionBlend();
    for (int i = 0; i < kFxCommonLabelCount; ++i) {
        const FxCommonVec3 want = AtSegment(kFxCommonLabelPathBase + 8, uint32_t(i));
        const FxCommonVec3& got = g_FxCommonMotionPositions[i].point;
        // The blended points carry 16 fraction bits, hence the factor 65536; the tolerance of 32
        // is 1/2048 of a unit. The 64-bit values keep the product from overflowing.
        EXPECT_LT(std::abs(int64_t(got.x) - int64_t(want.x) * 65536), 32) << i;
        EXPECT_LT(std::abs(int64_t(got.y) - int64_t(want.y) * 65536), 32) << i;
        EXPECT_LT(std::abs(int64_t(got.z) - int64_t(want.z) * 65536), 32) << i;
    }
}

TEST_F(TmLogicLinks, MovingTheCursorDropsTheShownDestination) {
    Start(7);
    Frame(kFxCommonPadConfirm);
    while (g_FxCommonPlayTicks < kFxCommonReplayAfterTicks) Frame();
    // Replay on and reflections off first, so that the checks after the move see both of them
    // change.
    ASSERT_EQ(g_FxCommonReplayCamera, 1);
    ASSERT_EQ(g_FxCommonDrawTintedCopies, 0);
    Frame(L);
    EXPECT_EQ(g_FxCommonRoomVariant, 5);
    EXPECT_EQ(g_FxCommonPlaying, 0);
    EXPECT_EQ(g_FxCommonReplayCamera, 0);
    EXPECT_EQ(g_FxCommonMarkerFade, 1);
    EXPECT_EQ(g_FxCommonDrawTintedCopies, 1);
    SettleCamera();
    EXPECT_EQ(g_FxCommonCameraTarget, ViewTarget(5));
    EXPECT_EQ(g_FxCommonCameraPosition, ViewPosition(5));

    // Nothing shown: the labels' fade is left alone.
    g_FxCommonMarkerFade = 77;
    Frame(R);
    EXPECT_EQ(g_FxCommonRoomVariant, 7);
    EXPECT_EQ(g_FxCommonMarkerFade, 77);
}

}  // namespace
}  // namespace travel
