// The travel map's way from the map to the exit: confirm, the approach, the
// shown destination and its replay, the second confirm and the 16-frame
// exit; the confirm-exit and forced destinations, cancel, the start flight.
#include "travel_fixture.h"

namespace travel {
namespace {

using TmLogicFlow = TravelFixture;

// The first confirm only starts the show: its own frame plays the sound, sets the tick count to 1
// and starts the labels' fade-out with -1, and the approach's first point follows one frame later.
// It is the second confirm, taken here during the replay, that sets the exit countdown.
TEST_F(TmLogicFlow, ConfirmShowsTheApproachThenTheReplayAndASecondConfirmLeaves) {
    const int k = 7;
    const Destination& d = kDestinations[k];
    Start(k);
    SettleCamera();
    // Drops whatever has been played up to here, so that the next check sees the confirm's sound
    // alone.
    TakePlayed();

    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundForward});
    EXPECT_EQ(g_FxCommonPlaying, 1);
    EXPECT_EQ(g_FxCommonPlayAdvance, 1);
    EXPECT_EQ(g_FxCommonPlayTicks, 1);
    EXPECT_EQ(g_FxCommonMarkerFade, -1);

    // One approach frame a frame: the camera sits on the approach paths at
    // the frame's point; the reflections end at their frame.
    for (int f = 0; f < d.length; ++f) {
        SCOPED_TRACE(f);
        Frame();
        EXPECT_EQ(g_FxCommonCameraTarget, AtSegment(d.paths[0], uint32_t(f)));
        EXPECT_EQ(g_FxCommonCameraPosition, AtSegment(d.paths[1], uint32_t(f)));
        // The frame numbered reflectionsEnd is itself already without reflections.
        EXPECT_EQ(g_FxCommonDrawTintedCopies, f >= d.reflectionsEnd ? 0 : 1);
        // The flag falls in the same frame that shows the last point, length - 1, not in the one
        // after it.
        EXPECT_EQ(g_FxCommonPlayAdvance, f < d.length - 1 ? 1 : 0);
    }
    const FxCommonVec3 landed = g_FxCommonCameraPosition;
    // One frame more than the approach has points: the camera must stay on the last one, not run
    // on along the path.
    Frame();
    EXPECT_EQ(g_FxCommonCameraPosition, landed) << "the approach ended";

    // The replay camera takes over once the destination has been shown for
    // 200 ticks, and runs along the replay paths 128 a frame.
    while (g_FxCommonPlayTicks < kFxCommonReplayAfterTicks - 1) {
        // The count goes up by one a frame and the loop stops at 199. The replay must therefore
        // begin in the very frame that makes it 200, neither sooner nor later.
        Frame();
        ASSERT_EQ(g_FxCommonReplayCamera, 0) << g_FxCommonPlayTicks;
    }
    Frame();
    EXPECT_EQ(g_FxCommonPlayTicks, kFxCommonReplayAfterTicks);
    ASSERT_EQ(g_FxCommonReplayCamera, 1);
    EXPECT_EQ(g_FxCommonCameraPosition, AtSegment(d.paths[3], 0));
    EXPECT_EQ(g_FxCommonCameraTarget, AtSegment(d.paths[2], 0));
    // A path segment is 256 long, so two frames of 128 move the camera exactly one segment on.
    Frames(2);
    EXPECT_EQ(g_FxCommonCameraPosition, AtSegment(d.paths[3], 1));
    EXPECT_EQ(g_FxCommonCameraTarget, AtSegment(d.paths[2], 1));
    EXPECT_TRUE(TakePlayed().empty());

    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundForward});
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, k);
    EXPECT_EQ(g_FxCommonScreenFade, 1);
    // The confirm's frame sets the countdown to 16 without counting it down. Fifteen more frames
    // bring it to 1, and that is the value at which the exit is requested, not 0.
    EXPECT_EQ(FramesUntilExit(40), 15);
    EXPECT_EQ(g_FxCommonExitCountdown, 1);
    EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_OK);
}

// The second confirm need not wait for the approach to end. Once the countdown runs, no button may
// move the cursor, change the view, drop the shown destination or set the countdown again.
TEST_F(TmLogicFlow, ASecondConfirmDuringTheApproachLeavesAndTheCountdownIgnoresThePad) {
    Start(4);
    Frame(kFxCommonPadConfirm);
    Frames(5);
    // Guards the case itself: if the approach were over by now, the next confirm would test a
    // different state.
    ASSERT_EQ(g_FxCommonPlayAdvance, 1);
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, 4);
    // Fourteen frames with the buttons pressed take the countdown from 16 to 2. Had one of the
    // confirms set it again, it would be back at 16 and the check for 2 below would fail.
    for (int n = 1; n < 15; ++n) {
        Frame(kFxCommonPadLeft | kFxCommonPadSelect | kFxCommonPadCancel | kFxCommonPadConfirm);
        ASSERT_EQ(g_FxCommonExitRequested, 0) << n;
    }
    EXPECT_EQ(g_FxCommonRoomVariant, 4);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_MAP);
    EXPECT_EQ(g_FxCommonPlaying, 1);
    EXPECT_EQ(g_FxCommonExitCountdown, 2);
    Frame();
    EXPECT_EQ(g_FxCommonExitRequested, 1);
}

// With the confirm-exit flag set and its variant equal to the cursor, one confirm sets the
// countdown at once and no destination is ever shown.
TEST_F(TmLogicFlow, TheConfirmExitDestinationLeavesAtTheFirstConfirmWithTheCameraFlyingOn) {
    Start(8);
    g_FxCommonConfirmExit = 1;
    g_FxCommonConfirmExitVariant = 8;
    SettleCamera();
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonPlaying, 0);
    EXPECT_EQ(g_FxCommonPlayAdvance, 0);
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, 8);
    EXPECT_EQ(g_FxCommonScreenFade, 1);
    // Nothing shown: the camera goes on along the approach, a frame a frame.
    for (uint32_t f = 1; f <= 3; ++f) {
        // The first frame after this confirm is already at point 1, while a normal approach is at
        // point 0 one frame after its confirm.
        Frame();
        EXPECT_EQ(g_FxCommonCameraTarget, AtSegment(kDestinations[8].paths[0], f));
        EXPECT_EQ(g_FxCommonCameraPosition, AtSegment(kDestinations[8].paths[1], f));
    }
    // Three of the fifteen frames were used up by the loop above, which leaves 12.
    EXPECT_EQ(FramesUntilExit(40), 12);
}

// The flag alone is not enough: its variant is 7 and the cursor is on 4, so confirm shows the
// destination as usual and the countdown stays at 0.
TEST_F(TmLogicFlow, OnlyTheConfirmExitDestinationLeavesAtOnce) {
    Start(4);
    g_FxCommonConfirmExit = 1;
    g_FxCommonConfirmExitVariant = 7;
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonPlaying, 1);
    EXPECT_EQ(g_FxCommonExitCountdown, 0);
}

TEST_F(TmLogicFlow, AForcedDestinationTakesOnlyConfirm) {
    Start(9);
    g_FxCommonAutoPlay = 1;
    g_FxCommonAutoVariant = 9;
    // Shown without an approach, as after the start flight.
    g_FxCommonPlaying = 1;
    // At a tick a frame the count stays far below 200 through the 25 or so frames of this test, so
    // the replay cannot take the camera and spoil the comparison at the end.
    g_FxCommonPlayTicks = 1;
    // 0 is a value that no accepted button would leave: cancel would set 1 and select -1.
    g_FxCommonMarkerFade = 0;
    Frames(3);
    TakePlayed();
    for (uint32_t pad : {kFxCommonPadSelect, kFxCommonPadSelect | kFxCommonPadDown, kFxCommonPadCancel,
                         kFxCommonPadLeft, kFxCommonPadRight, kFxCommonPadLeft | kFxCommonPadRight}) {
        SCOPED_TRACE(pad);
        Frame(pad);
        EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_MAP);
        EXPECT_EQ(g_FxCommonRoomVariant, 9);
        EXPECT_EQ(g_FxCommonPlaying, 1);
        EXPECT_EQ(g_FxCommonMarkerFade, 0);
        EXPECT_EQ(g_FxCommonExitCountdown, 0);
        EXPECT_TRUE(TakePlayed().empty());
    }
    // The destination is already shown, so this confirm counts as the second one and leaves.
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, 9);
    // The camera stays where the story put it.
    const FxCommonVec3 position = g_FxCommonCameraPosition, target = g_FxCommonCameraTarget;
    EXPECT_EQ(FramesUntilExit(40), 15);
    EXPECT_EQ(g_FxCommonCameraPosition, position);
    EXPECT_EQ(g_FxCommonCameraTarget, target);
}

// Cancel has two cases. With nothing shown it makes no sound and starts no camera move; with a
// destination shown it ends the show and the replay, brings labels and reflections back and sends
// the camera to the map view.
TEST_F(TmLogicFlow, CancelTakesTheShownDestinationBackToTheMap) {
    Start(2);
    SettleCamera();
    Frame(kFxCommonPadCancel);  // nothing shown: only the reflections
    EXPECT_TRUE(TakePlayed().empty());
    EXPECT_EQ(g_FxCommonMotionRemaining0, 0);

    Frame(kFxCommonPadConfirm);
    while (g_FxCommonPlayTicks < kFxCommonReplayAfterTicks) Frame();
    // Both must hold before the cancel, or the checks after it that the replay is off and the
    // reflections are on would prove nothing.
    ASSERT_EQ(g_FxCommonReplayCamera, 1);
    ASSERT_EQ(g_FxCommonDrawTintedCopies, 0);
    TakePlayed();
    Frame(kFxCommonPadCancel);
    EXPECT_EQ(TakePlayed(), std::vector<int>{kFxCommonSoundBack});
    EXPECT_EQ(g_FxCommonPlaying, 0);
    EXPECT_EQ(g_FxCommonReplayCamera, 0);
    EXPECT_EQ(g_FxCommonMarkerFade, 1);
    EXPECT_EQ(g_FxCommonDrawTintedCopies, 1);
    EXPECT_EQ(TargetEnd(), ViewTarget(2));
    EXPECT_EQ(PositionEnd(), ViewPosition(2));
    // The moves take 16 and 32 frames, and the cancel's own frame has already made the first step
    // of each.
    EXPECT_EQ(g_FxCommonMotionRemaining0, 15);
    EXPECT_EQ(g_FxCommonMotionRemaining1, 31);
    SettleCamera();
    EXPECT_EQ(g_FxCommonCameraTarget, ViewTarget(2));
    EXPECT_EQ(g_FxCommonCameraPosition, ViewPosition(2));
    // With nothing shown the tick count must stand still; if it ran on, the replay could start
    // over the map.
    const int32_t ticks = g_FxCommonPlayTicks;
    Frames(3);
    EXPECT_EQ(g_FxCommonPlayTicks, ticks);
    EXPECT_EQ(g_FxCommonExitCountdown, 0);
}

// The start flight: a forced destination shown while the camera flies; the
// pad waits for the flight, the replay too, and the first confirm after it
// leaves.
TEST_F(TmLogicFlow, AfterTheStartFlightTheReplayStartsAndConfirmLeaves) {
    Start(9);
    g_FxCommonAutoPlay = 1;
    g_FxCommonAutoVariant = 9;
    g_FxCommonPlaying = 1;
    // Six ticks short of the replay, so that it falls due around the flight and has to be held
    // back until the camera is free.
    g_FxCommonPlayTicks = kFxCommonReplayAfterTicks - 6;
    ASSERT_EQ(FxCommon_InitCameraPath(62, 0, 0, 0), 0);
    ASSERT_EQ(g_FxCommonCameraPathRemaining, kLoop);
    // One segment a frame, position on path 62 and target on 63. Confirm is pressed in each of
    // these frames and must not start the countdown.
    for (int n = 1; n < kLoop; ++n) {
        Frame(kFxCommonPadConfirm);
        ASSERT_EQ(g_FxCommonReplayCamera, 0) << n;
        ASSERT_EQ(g_FxCommonExitCountdown, 0) << n;
        EXPECT_EQ(g_FxCommonCameraPosition, AtSegment(62, uint32_t(n)));
        EXPECT_EQ(g_FxCommonCameraTarget, AtSegment(63, uint32_t(n)));
    }
    // A remaining count of 1, not 0, marks the end of the flight here.
    ASSERT_EQ(g_FxCommonCameraPathRemaining, 1);
    Frame();
    EXPECT_EQ(g_FxCommonReplayCamera, 1);
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, 9);
    EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_OK);
}

// Without a flight the first confirm would only show the destination. After one it leaves at once,
// although the confirms pressed during the flight have shown nothing.
TEST_F(TmLogicFlow, AfterAFlightTheFirstConfirmLeavesEvenWithNothingShown) {
    Start(5);
    ASSERT_EQ(FxCommon_InitCameraPath(62, 0, 0, 0), 0);
    while (g_FxCommonCameraPathRemaining > 1) Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonPlaying, 0);
    Frame(kFxCommonPadConfirm);
    EXPECT_EQ(g_FxCommonExitCountdown, kFxCommonExitFrames);
    EXPECT_EQ(g_FxCommonExitVariant, 5);
    EXPECT_EQ(FramesUntilExit(40), 15);
}

TEST_F(TmLogicFlow, AFlightThatCannotStepIsALogicError) {
    Start(9);
    ASSERT_EQ(FxCommon_InitCameraPath(62, 0, 0, 0), 0);
    // A frame on the good table first: the flight can step, so the error below comes from the
    // exchanged table alone.
    Frame();
    ASSERT_EQ(buffer_.error, FXCOMMON_BUFFER_OK);
    // The global holds a bare pointer into this vector, so the vector has to outlive the frame
    // that reads it.
    const std::vector<uint8_t> broken = BuildPaths(63);
    g_FxCommonPathTable = broken.data();
    Frame();
    EXPECT_EQ(buffer_.error, FXCOMMON_BUFFER_LOGIC);
    // Put back before the local vector is destroyed, or the global would dangle. The check above
    // is an EXPECT and not an ASSERT, so this line is reached even when it fails.
    g_FxCommonPathTable = paths_.data();
}

}  // namespace
}  // namespace travel
