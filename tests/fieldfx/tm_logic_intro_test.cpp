// The introductory flight: the camera on its two paths, the four captions
// with their brightness, the music's fade and the exit to destination 7.
#include <algorithm>

#include "travel_fixture.h"

namespace travel {
namespace {

// A page is open from its kOpen frame up to, but not including, its kClose frame: 210 frames each,
// with 30 frames without a box between two pages (285 to 315).
constexpr int kOpen[4] = {75, 315, 555, 795};
constexpr int kClose[4] = {285, 525, 765, 1005};

class TmLogicIntro : public TravelFixture {
protected:
    int8_t savedSong_ = 0;

    void SetUp() override {
        TravelFixture::SetUp();
        savedSong_ = g_GameState.scene_audio.keys[0][1];
        // A known song number, which has to come back as the first argument of the fade command at
        // frame 1050.
        g_GameState.scene_audio.keys[0][1] = 23;
        // As the story's first visit starts the map.
        Start(kFxCommonIntroDestination);
        // Set after Start, so that the first frame runs with the flight's view and with the
        // labels' fade at rest.
        g_FxCommonViewMode = FXCOMMON_VIEW_INTRO;
        g_FxCommonMarkerFade = 0;
        FxCommon_StartCameraMove(kFxCommonIntroDestination, 0, 0, 0);
    }
    void TearDown() override {
        // The game state is global, so the song is put back for the tests that follow.
        g_GameState.scene_audio.keys[0][1] = savedSong_;
        TravelFixture::TearDown();
    }

    // The caption's grey level `t` frames after its page opened.
    static int Shade(int t) {
        // From 5 at t = 0 up to 120 at t = 23; then, from 115 at t = 186, down to 10 at t = 207,
        // where it stays for the page's last two frames.
        if (t < 24) return std::min(5 + 5 * t, 120);
        if (t < 186) return 120;
        return std::max(120 - 5 * (t - 185), 10);
    }
};

TEST_F(TmLogicIntro, TheFlightShowsItsCaptionsFadesTheMusicAndLeavesAtTick1200) {
    // The exit starts at frame 1200 with a countdown of 16 and reaches 1 at frame 1215, hence 1216
    // - frame below.
    for (int frame = 1; frame <= 1215; ++frame) {
        SCOPED_TRACE(frame);
        Frame();
        ASSERT_EQ(buffer_.error, FXCOMMON_BUFFER_OK);
        // The page of the time, and no other box.
        int page = -1, opened = 0;
        for (int k = 0; k < 4; ++k)
            if (frame >= kOpen[k] && frame < kClose[k]) page = 11 + k, opened = kOpen[k];
        if (page < 0) {
            ASSERT_EQ(OpenBoxes(), 0);
        } else {
            ASSERT_EQ(OpenBoxes(), 1);
            const TextboxEntry* box = OpenBox(page);
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->style, 3);
            ASSERT_EQ(g_TextboxHighlightColorR, Shade(frame - opened));
            ASSERT_EQ(g_TextboxHighlightColorG, g_TextboxHighlightColorR);
            ASSERT_EQ(g_TextboxHighlightColorB, g_TextboxHighlightColorR);
        }
        // The camera: position on path 78, target on 79, 16 a frame (the
        // first frame ends the start's move to the destination's view).
        if (frame > 1 && (frame - 1) % 16 == 0) {
            // At 16 a frame a segment of 256 takes 16 frames: frame 17 is at segment 1, frame 1201
            // at segment 75, so the camera flies on during the exit.
            const uint32_t segment = uint32_t(frame - 1) / 16;
            ASSERT_EQ(g_FxCommonCameraPosition, AtSegment(78, segment));
            ASSERT_EQ(g_FxCommonCameraTarget, AtSegment(79, segment));
        }
        // The count stays at 1 to the end, so the command goes out once and is not repeated each
        // frame.
        ASSERT_EQ(Commands("Orka_Cmd_C1_WithSlot").size(), frame >= 1050 ? 1u : 0u);
        ASSERT_EQ(Commands("Orka_Cmd_A9").size(), frame >= 1200 ? 1u : 0u);
        ASSERT_EQ(g_FxCommonDemoExiting, frame >= 1200 ? 1 : 0);
        ASSERT_EQ(g_FxCommonExitCountdown, frame >= 1200 ? 1216 - frame : 0);
        ASSERT_EQ(g_FxCommonExitRequested, frame == 1215 ? 1 : 0);
    }
    EXPECT_EQ(Commands("Orka_Cmd_C1_WithSlot"), std::vector<std::string>{"Orka_Cmd_C1_WithSlot(23,220,0)"});
    EXPECT_EQ(Commands("Orka_Cmd_A9"), std::vector<std::string>{"Orka_Cmd_A9(44,0)"});
    EXPECT_EQ(g_FxCommonExitVariant, kFxCommonIntroDestination);
    EXPECT_EQ(g_FxCommonScreenFade, 1);
    EXPECT_EQ(g_FxCommonPageOpen, 0) << "the destination's caption waits for the map";
    EXPECT_TRUE(TakePlayed().empty());
}

TEST_F(TmLogicIntro, OpeningThePageShownOnlyRestartsItsFade) {
    // The next frame is 75, at which page 11 is due, while that page has been opened by hand
    // below.
    g_FxCommonDemoFrame = uint16_t(kOpen[0] - 1);
    Menu_SetHighlightColor(0, 128, 128, 128);
    Render_SetupColorTable(11, 3, nullptr);
    g_FxCommonResourceState = {1, 11};
    // In the middle of its full brightness. Without a restart the next frame would show 120 again
    // and not 5.
    g_FxCommonDemoShade = 120;
    g_FxCommonDemoResourceTicks = 100;
    Frame();
    EXPECT_EQ(OpenBoxes(), 1);
    EXPECT_EQ(g_TextboxHighlightColorR, 5);
    Frame();
    EXPECT_EQ(g_TextboxHighlightColorR, 10);
}

TEST_F(TmLogicIntro, SelectLeavesTheFlightForTheViewFromTheCraft) {
    Frames(80);
    ASSERT_NE(OpenBox(11), nullptr);
    Frame(kFxCommonPadSelect);
    EXPECT_EQ(g_FxCommonViewMode, FXCOMMON_VIEW_FROM_CRAFT);
    // The flight's clock must stand still once the view has changed, or its captions and its exit
    // would still come due.
    const uint16_t frame = g_FxCommonDemoFrame;
    Frames(3);
    EXPECT_EQ(g_FxCommonDemoFrame, frame);
}

}  // namespace
}  // namespace travel
