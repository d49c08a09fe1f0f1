// Field frame loop: call order of each path through a field scene, against
// fakes of every service the loop calls.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/boot.h"
#include "field_boot_fixture.h"
#include "field_fake.h"
#include "gpu_fake.h"
#include "libetc_fake.h"
#include "menu_fake.h"
#include "mods_fake.h"
#include "render/render.h"
#include "render_fake.h"

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

using Log = std::vector<std::string>;

// Two different scene codes. Writing kNextRoom to the token while kRoom is running is how these
// tests end a scene.
constexpr int32_t kRoom = 0x1234;
constexpr int32_t kNextRoom = 0x5678;
// Start is bit 3 of the active-low frame word; field-pad bit 2 is Start.
constexpr uint16_t kPadNothing = 0xFFFF;
// 0xFFFF with bit 3 (0x0008) cleared gives 0xFFF7, which in an active-low word means Start alone
// is down.
constexpr uint16_t kPadStart = 0xFFF7;

// Drives a scene frame by frame: the pad mapping of frame n runs `pad(n)`, the
// frame update of frame n runs `update(n)`.
class FrameLoopTest : public ::testing::Test {
protected:
    NiceMock<fakes::FieldMock> field;
    // The default does nothing, so a scene would go on for ever. A test that runs frames must end
    // its scene, through EndAtFrame, a soft reset or the restart flag.
    std::function<void(int)> pad = [](int) {};
    std::function<void(int)> update = [](int) {};
    // The two counters drift apart when frames are paused, because a paused frame maps the pad but
    // skips the update. In the pause test below, pad frame 4 is only the second update, so
    // `update` gets 1 there.
    int padFrames = 0;
    int updateFrames = 0;

    // The order matters. The state is reset first, then built up through the real set-up calls,
    // and the log is cleared last because those calls reach the fakes too (Render_ResetScene
    // clears the image, for example).
    void SetUp() override {
        fieldboot::ResetProcessState();
        Boot_InitMemoryLayout();
        Asset_ResetGameState();
        g_GameStateBlock = GameStateBlock{};
        Render_ResetScene(320, 224);
        // The token and the current scene start out equal, so no scene change is pending when the
        // loop begins.
        g_SceneDispatchToken = g_SceneDispatchCur = kRoom;
        g_PadPackets[0].header = 0x4100;
        g_PadPackets[0].buttons = kPadNothing;
        g_FieldPadBits = g_FieldPadPressed = g_FieldPadLastFrame = 0;
        // The pad mapping is mocked, so nothing derives the field-pad words from the packet. A
        // test's `pad` function has to write every pad word the loop should see.
        ON_CALL(field, Field_HandleStateTransition()).WillByDefault([this] { pad(padFrames++); });
        ON_CALL(field, Entity_FrameUpdate()).WillByDefault([this] { update(updateFrames++); });
        fakes::ClearLog();
    }
    void TearDown() override { fieldboot::ResetProcessState(); }

    // Ends the scene in the pad mapping of frame `n`.
    void EndAtFrame(int n, std::function<void(int)> extra = [](int) {}) {
        // `extra` is captured by value because the lambda is kept in `pad` after this function
        // returns. It runs before the token is changed, so pad input meant for the last frame is
        // still set. Frame n itself is carried on to its end, as the first test shows.
        pad = [n, extra](int f) {
            extra(f);
            if (f == n) g_SceneDispatchToken = kNextRoom;
        };
    }

    static void PressStart(bool pressed) {
        // Sets both the raw packet word and the newly-pressed mask. Calling it with true in
        // successive frames counts as a fresh press each time; a test that wants a held button
        // clears g_FieldPadPressed afterwards.
        g_PadPackets[0].buttons = pressed ? kPadStart : kPadNothing;
        g_FieldPadPressed = pressed ? 0x4 : 0;
    }

    static Log Frames() {
        // Drops the coprocessor register writes, so that the expected lists hold only the steps of
        // the scene.
        return fakes::LogWithout({"Lumo_GteCtrlWrite"});
    }
    static int Count(const std::string& name) {
        int n = 0;
        // Compares the whole entry, arguments included: "VSync(2)" is not counted under the name
        // "VSync".
        for (const auto& c : fakes::CallLog()) n += c == name;
        return n;
    }
};

// The start of a room when every loader finishes at its first call; a busy loader would add
// repeats. The display is switched on as the last step, after DrawSync, once the loading is over.
const Log kRoomStart = {
    "Orka_LoadVoiceBankAlt", "Scene_LoadRoom", "Scene_StreamTexturePage", "Entity_InitFreePool",
    "Script_InitNodeFreeList", "Render_PrepareFrame", "CdRom_DetectDiscChange", "Scene_LoadEntityTexture",
    "Scene_SetStoryDay", "Scene_LoadEntityTextures", "Entity_RelocateSceneData", "Render_SetupFogLayer",
    "Script_DrawSyncAndFlush", "FieldFx_ClearScriptSprites", "DrawSync", "SetDispMask(1)",
};
// The steps that close a scene however it ended. They are skipped only when the room start itself
// fails.
const Log kSceneExit = {"DrawSync", "Lumo_GpuClearInterpolationPackets", "Orka_Cmd_F1", "Asset_UnloadTableEntries"};

Log Concat(std::initializer_list<Log> parts) {
    Log out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Kept at namespace scope because the hook below is a lambda without captures and can reach only
// static storage.
int s_sceneStarted;

TEST_F(FrameLoopTest, FirstRoomFrameRunsEveryStepInOrder) {
    s_sceneStarted = 0;
    g_BootSceneStarted = [] { ++s_sceneStarted; };
    EndAtFrame(0);
    NiceMock<fakes::GpuMock> gpu;
    OT_TYPE* const ot0 = g_GameState.render_buffers.ordering[0];
    EXPECT_CALL(gpu, ClearOTagR(ot0, 4096));
    // Drawing starts at entry 4095, the last of the table, because ClearOTagR links the entries
    // from the highest down to entry 0.
    EXPECT_CALL(gpu, DrawOTagEnv(&ot0[4095], &g_RenderDrawEnvArray[0]));
    EXPECT_CALL(gpu, PutDispEnv(&g_RenderDispEnvArray[0]));
    EXPECT_CALL(field, Scene_LoadRoom(static_cast<uint32_t>(kRoom)));

    EXPECT_EQ(Boot_RunFrame(), 0);
    g_BootSceneStarted = nullptr;

    // One plain frame. The frame hook, hook:2, comes straight after the pad mapping and before the
    // table is cleared; hook:38 belongs to the submission.
    const Log frame = {
        "Lumo_PgxpNextFrame", "Field_HandleStateTransition", "hook:2", "ClearOTagR", "Scene_UpdateEntityList",
        "Entity_FrameUpdate", "Draw_CheckDrawStatus", "Render_Update", "Menu_DrawTextboxEntries",
        "Render_SetGteScreenOffset", "FieldFx_UpdateScriptSprites", "Render_ResetGteScreenOffset",
        "Render_SetCDDCSlot",
        // frame submission
        "DrawSync", "Menu_DrawSaveBg", "hook:38", "Lumo_GpuPrepareInterpolatedPresent(-1)", "Draw_CheckDrawStatus",
        "Lumo_GpuPrepareInterpolatedPresent(224)", "VSync(2)", "ResetGraph(1)", "PutDispEnv",
        "Render_LinkFieldSubpixel", "Render_CommitWidescreenPicture", "Render_CentreWidescreenOverlay",
        "Lumo_GpuBeginInterpolationFrame", "Lumo_GpuSetInterpolationCamera", "DrawOTagEnv",
    };
    // hook:1 and the interpolation reset stand outside the frame list, since they run once per
    // scene, between the room start and the first frame.
    EXPECT_EQ(Frames(), Concat({kRoomStart, {"hook:1", "Lumo_GpuResetInterpolation"}, frame, kSceneExit}));
    EXPECT_EQ(s_sceneStarted, 1);
    EXPECT_EQ(g_GlobalFrameCounter, 1u);
    EXPECT_EQ(g_FrameRngCounter, 1u);
    // The frame was built in slot 0, and the slot flips to 1 once it has been submitted.
    EXPECT_EQ(g_ActiveDrawSlot, 1);
    EXPECT_EQ(g_GameStateBlock.flags, GSB_BETWEEN_SCENES);
    EXPECT_EQ(g_GameState.flags & 0x3u, 0x3u);
}

TEST_F(FrameLoopTest, RoomStartSetsLightingAndClearsTheRoomFlags) {
    // Three bits go in and only GS_SECOND_MESSAGE_BLOCK comes out, so the room start clears chosen
    // bits and must not simply zero the word.
    g_GameState.flags = 0x400 | 0x2 | GS_SECOND_MESSAGE_BLOCK;
    g_GameStateBlock.flags = GSB_BETWEEN_SCENES;
    // The address is just a recognisable pointer and 77 a recognisable size. The mock checks that
    // both are passed from resource slot 1 to the fog layer unchanged.
    g_GameState.field_resource_slots[1] = &g_GameState;
    g_FieldResourceSlotBytes[1] = 77;
    g_GeomScroll.position.tint.fadeMode = 0;
    NiceMock<fakes::RenderMock> render;
    EXPECT_CALL(render, Render_SetupFogLayer(reinterpret_cast<const uint8_t*>(&g_GameState), 77u));
    ASSERT_EQ(Draw_InitPipeline(), 0);
    EXPECT_EQ(g_GameState.flags, GS_SECOND_MESSAGE_BLOCK);
    EXPECT_EQ(g_GameStateBlock.flags, 0u);
    EXPECT_EQ(g_GeomScroll.position.tint.fadeMode & 0x40, 0x40);
    EXPECT_EQ(g_RenderLightingBlock.light.m[0][0], 32767);
    EXPECT_EQ(g_RenderLightingBlock.light.m[0][1], 0);
    EXPECT_EQ(g_RenderLightingBlock.light_colors[2][0], 96);
    // With the matrix indexed by channel, then light, this is the red of light 1, while the check
    // before it reads the red of light 2 from light_colors.
    EXPECT_EQ(g_RenderLightingBlock.color.m[0][1], 128);
    EXPECT_EQ(g_EntitySerialCounter, 1u);
    EXPECT_EQ(g_ScriptNodeSeqCounter, 1u);
}

TEST_F(FrameLoopTest, BusyLoadersAreRepeatedUntilDone) {
    // A loader's 1 means still busy and 0 means done, so the first loader is asked three times and
    // the second twice. The listed returns also fix the number of calls: asking again after the 0
    // fails.
    EXPECT_CALL(field, Scene_LoadEntityTexture()).WillOnce(Return(1)).WillOnce(Return(1)).WillOnce(Return(0));
    EXPECT_CALL(field, Scene_LoadEntityTextures()).WillOnce(Return(1)).WillOnce(Return(0));
    EXPECT_CALL(field, Scene_SetStoryDay(-1));
    EXPECT_EQ(Draw_InitPipeline(), 0);
}

TEST_F(FrameLoopTest, RoomStartFailureIsReturnedWithoutTheExitSteps) {
    // The -2 is used up by the first run. The second run gets 0 here and goes further, to the
    // texture loader that fails with -1; both codes reach the caller unchanged.
    EXPECT_CALL(field, Scene_LoadRoom(_)).WillOnce(Return(-2)).WillOnce(Return(0));
    EXPECT_EQ(Boot_RunFrame(), -2);
    EXPECT_EQ(Frames(), (Log{"Orka_LoadVoiceBankAlt", "Scene_LoadRoom"}));
    // The token still names the room after a failure, so running again attempts the same scene, as
    // the second half of this test does.
    EXPECT_EQ(g_SceneDispatchToken, kRoom);

    fakes::ClearLog();
    EXPECT_CALL(field, Scene_LoadEntityTextures()).WillOnce(Return(-1));
    EXPECT_EQ(Boot_RunFrame(), -1);
    EXPECT_THAT(fakes::LogOnly({"Asset_UnloadTableEntries", "Entity_FrameUpdate"}), ::testing::IsEmpty());
}

TEST_F(FrameLoopTest, ASceneChangedDuringRoomStartRunsNoFrameButExits) {
    // The token changes in the second of the start steps, yet all the remaining ones still run.
    // Only afterwards does the loop find the change, and it goes to the exit steps without hook:1
    // or a frame.
    EXPECT_CALL(field, Scene_LoadRoom(_)).WillOnce([](uint32_t) {
        g_SceneDispatchToken = kNextRoom;
        return 0;
    });
    EXPECT_EQ(Boot_RunFrame(), 0);
    EXPECT_EQ(Frames(), Concat({kRoomStart, kSceneExit}));
}

TEST_F(FrameLoopTest, StartPausesAndDimsOnceThenPausedFramesOnlyWait) {
    // Frame 0: Start pressed in the room's first frame does not pause.
    // Frame 1: Start pauses. Frames 2, 3: paused. Frame 4: Start resumes.
    EndAtFrame(4, [](int f) { PressStart(f == 0 || f == 1 || f == 4); });
    NiceMock<fakes::GpuMock> gpu;
    // One expected call for each primitive means the dimming is drawn once for the whole pause.
    // Repeating it in frames 2 and 3 would darken the picture further.
    EXPECT_CALL(gpu, DrawPrim(&g_GameState.fade_tpage));
    EXPECT_CALL(gpu, DrawPrim(&g_GameState.fade_tile));
    EXPECT_EQ(Boot_RunFrame(), 0);

    EXPECT_EQ(updateFrames, 2);  // frames 0 and 4 ran the game
    // Paused frames count as frames and wait for VSync(2) like the others: five frames, five
    // waits, but only two updates.
    EXPECT_EQ(g_GlobalFrameCounter, 5u);
    EXPECT_EQ(Count("VSync(2)"), 5);
    EXPECT_EQ(fakes::LogOnly({"Orka_Cmd_99_9B_9D(0)", "Orka_Cmd_98_9A_9C(0)", "DrawPrim", "PutDrawEnv"}),
              (Log{"PutDrawEnv", "DrawPrim", "DrawPrim", "Orka_Cmd_99_9B_9D(0)", "Orka_Cmd_98_9A_9C(0)"}));
    EXPECT_EQ(g_GameStateBlock.flags & GSB_PAUSED, 0u);
}

TEST_F(FrameLoopTest, APausedFrameStillMapsThePadAndTheHookRuns) {
    g_GlobalFrameCounter = 0;
    g_GameStateBlock.flags = 0;
    EndAtFrame(2, [](int f) { PressStart(f == 1); });
    Boot_RunFrame();
    // Frame 2 is paused: pad mapping and the frame hook, then only VSync(2).
    const Log log = Frames();
    // Leaves out the four exit steps at the end and takes the four entries before them, which are
    // all that the paused frame 2 logged. The scene also ends here while paused, so a pause does
    // not hold off a scene change.
    const Log tail(log.end() - static_cast<long>(kSceneExit.size()) - 4, log.end() - static_cast<long>(kSceneExit.size()));
    EXPECT_EQ(tail, (Log{"Lumo_PgxpNextFrame", "Field_HandleStateTransition", "hook:2", "VSync(2)"}));
}

TEST_F(FrameLoopTest, StartIgnoredWhileAnActionButtonWasHeldOrThePauseIsBlocked) {
    EndAtFrame(3, [](int f) {
        // A fresh press in every frame from 1 on, so only the blocking condition differs. Frame 1
        // is stopped by the button held last frame, frame 2 by the flag, and frame 3 by neither.
        PressStart(f >= 1);
        g_FieldPadLastFrame = f == 1 ? 0x10000000u : 0;  // Triangle held last frame
        if (f == 2) g_GameState.flags |= GS_PAUSE_BLOCKED;
        if (f == 3) g_GameState.flags &= ~GS_PAUSE_BLOCKED;
    });
    Boot_RunFrame();
    EXPECT_EQ(updateFrames, 3);  // frames 0, 1, 2 ran; frame 3 paused
}

TEST_F(FrameLoopTest, SoftResetComboEndsTheSceneWithoutFinishingTheFrame) {
    // No EndAtFrame is needed: the soft reset in frame 1 writes the title code to the token, and
    // that ends the scene.
    pad = [](int f) { g_FieldPadBits = f == 1 ? 0x0F000006u : 0; };
    NiceMock<fakes::GpuMock> gpu;
    EXPECT_CALL(gpu, DrawPrim(_)).Times(0);
    EXPECT_EQ(Boot_RunFrame(), 0);
    EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE);
    EXPECT_EQ(g_ScriptVariableBank[1], static_cast<uint32_t>(kRoom));
    EXPECT_NE(g_GameState.flags & GS_SOFT_RESET, 0u);
    // The broken-off frame is still counted, which makes two with frame 0.
    EXPECT_EQ(g_GlobalFrameCounter, 2u);
    EXPECT_EQ(fakes::LogOnly({"Orka_Cmd_D8(0)", "Spu_Shutdown"}), (Log{"Orka_Cmd_D8(0)", "Spu_Shutdown"}));
}

TEST_F(FrameLoopTest, SoftResetIsHeldOffWhileAMovieOwnsTheDisplayOrItIsBlocked) {
    EndAtFrame(2, [](int f) {
        g_FieldPadBits = 0x0F000006u;
        // Both blocking bits are cleared before one is set, so each is tested by itself:
        // GS_NO_SOFT_RESET in frame 0 and the movie flag in frames 1 and 2. The combination is
        // held all the while.
        g_GameState.flags = (g_GameState.flags & ~(GS_MOVIE_OWNS_DISPLAY | GS_NO_SOFT_RESET)) |
                            (f == 0 ? GS_NO_SOFT_RESET : GS_MOVIE_OWNS_DISPLAY);
    });
    Boot_RunFrame();
    EXPECT_EQ(g_SceneDispatchToken, kNextRoom);
    EXPECT_EQ(g_GameState.flags & GS_SOFT_RESET, 0u);
}

TEST_F(FrameLoopTest, SoftResetInsideTheFrameUpdateDrawsNothingMore) {
    update = [](int f) {
        if (f == 1) Boot_Shutdown();
    };
    Boot_RunFrame();
    // The one call comes from frame 0. After the reset in frame 1 the loop must check again before
    // drawing, or it would go on with a scene that is already shut down.
    EXPECT_EQ(Count("Render_Update"), 1);
    EXPECT_EQ(Count("DrawOTagEnv"), 1);
    EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE);
}

TEST_F(FrameLoopTest, RestartFlagEndsTheSceneEvenWithTheSameCode) {
    // The token never changes here, so the flags alone must end the scene. Frame 2 is the last,
    // which gives three updates, and both request flags are cleared on the way out so that they
    // cannot end the next scene at once.
    update = [](int f) {
        if (f == 2) {
            g_GameStateBlock.flags |= GSB_SCENE_CHANGE;
            g_GameState.flags |= GS_SCENE_RESTART;
        }
    };
    EXPECT_EQ(Boot_RunFrame(), 0);
    EXPECT_EQ(updateFrames, 3);
    EXPECT_EQ(g_SceneDispatchToken, kRoom);
    EXPECT_EQ(g_GameStateBlock.flags & (GSB_SCENE_CHANGE | GSB_BETWEEN_SCENES), GSB_BETWEEN_SCENES);
    EXPECT_EQ(g_GameState.flags & GS_SCENE_RESTART, 0u);
}

TEST_F(FrameLoopTest, AScenePlayingAMovieStepsItAndSubmitsWithoutTheFieldLayers) {
    // A non-zero draw status sends the frame to the movie player instead of the field drawing, and
    // StepVideo returning true means the movie is still going.
    ON_CALL(field, Draw_CheckDrawStatus()).WillByDefault(Return(1));
    NiceMock<fakes::MenuMock> menu;
    ON_CALL(menu, MenuCardFirst_StepVideo()).WillByDefault(Return(true));
    NiceMock<fakes::RenderMock> render;
    EXPECT_CALL(render, Render_CommitWidescreenPicture(0, -1));
    EndAtFrame(0);
    Boot_RunFrame();
    EXPECT_EQ(Count("MenuCardFirst_StepVideo"), 1);
    EXPECT_EQ(Count("Render_Update"), 0);
    EXPECT_EQ(Count("DrawOTagEnv"), 0);
    EXPECT_EQ(Count("PutDrawEnv"), 1);
    // Both presents of a movie frame carry -1, whereas an ordinary field frame passes 224 in the
    // second.
    EXPECT_EQ(Count("Lumo_GpuPrepareInterpolatedPresent(-1)"), 2);
}

TEST_F(FrameLoopTest, AFrameInWhichTheMovieEndsSubmitsNothingAndIsNotCounted) {
    ON_CALL(field, Draw_CheckDrawStatus()).WillByDefault(Return(1));
    NiceMock<fakes::MenuMock> menu;
    // Frame 0 still has a picture, and frame 1 finds the movie over. Only frame 0 is therefore
    // counted and waits for VSync.
    EXPECT_CALL(menu, MenuCardFirst_StepVideo()).WillOnce(Return(true)).WillOnce(Return(false));
    EndAtFrame(1);
    Boot_RunFrame();
    EXPECT_EQ(g_GlobalFrameCounter, 1u);
    EXPECT_EQ(Count("VSync(2)"), 1);
    // A movie that ends by itself needs no MenuCardFirst_StopVideo; that call is part of skipping,
    // as the next test shows.
    EXPECT_EQ(fakes::LogOnly({"MenuCardFirst_ResetDisplayState", "Draw_ClearOnFlag", "MenuCardFirst_StopVideo"}),
              (Log{"MenuCardFirst_ResetDisplayState", "Draw_ClearOnFlag"}));
}

int s_skipPrompts;

TEST_F(FrameLoopTest, StartSkipsAPlayingMovieAfterConfirmationAndDoesNotPause) {
    s_skipPrompts = 0;
    g_BootMovieSkipConfirm = [] {
        ++s_skipPrompts;
        return 1;
    };
    g_GameState.scene_audio.movie_active = 2;
    ON_CALL(field, Draw_CheckDrawStatus()).WillByDefault(Return(1));
    NiceMock<fakes::MenuMock> menu;
    ON_CALL(menu, MenuCardFirst_StepVideo()).WillByDefault(Return(true));
    // Start is pressed in frame 1 and still held in frame 2.
    EndAtFrame(2, [](int f) {
        PressStart(f >= 1);
        if (f == 2) g_FieldPadPressed = 0;
    });
    Boot_RunFrame();
    g_BootMovieSkipConfirm = nullptr;
    EXPECT_EQ(s_skipPrompts, 1);
    EXPECT_EQ(g_GameStateBlock.flags & GSB_PAUSED, 0u);
    // The order to keep on a skip: the video stops first, then its music, and the display state is
    // reset last.
    EXPECT_EQ(fakes::LogOnly({"MenuCardFirst_StopVideo", "Script_StopMovieMusic", "MenuCardFirst_ResetDisplayState"}),
              (Log{"MenuCardFirst_StopVideo", "Script_StopMovieMusic", "MenuCardFirst_ResetDisplayState"}));
}

TEST_F(FrameLoopTest, AFullScreenMovieKeepsTheTableAndClearsBothBuffersAtExit) {
    g_GameState.flags |= GS_MOVIE_OWNS_DISPLAY;
    NiceMock<fakes::GpuMock> gpu;
    EXPECT_CALL(gpu, ClearOTagR(_, _)).Times(0);
    EXPECT_CALL(gpu, ClearImage(_, 0, 0, 1)).WillOnce([](RECT* r, uint8_t, uint8_t, uint8_t) {
        EXPECT_EQ(r->w, 320);
        // 448 is twice 224, so a single clear covers both buffers, one above the other.
        EXPECT_EQ(r->h, 448);
        return 0;
    });
    NiceMock<fakes::LibetcMock> etc;
    // With an expectation set on VSync, a call with another argument would fail too, so this frame
    // must not also make the usual VSync(2) wait.
    EXPECT_CALL(etc, VSync(4));
    EXPECT_CALL(field, Seq_GetElapsed()).WillOnce(Return(3));
    EndAtFrame(0);
    Boot_RunFrame();
    EXPECT_EQ(Count("Render_Update"), 0);
    EXPECT_EQ(Count("SetDispMask(1)"), 2);  // room start, and the movie's frame 3
    // The exit hands the display back by clearing the movie's flag and records the end of the
    // scene in GS_SCENE_EXITED.
    EXPECT_EQ(g_GameState.flags & (GS_MOVIE_OWNS_DISPLAY | GS_SCENE_EXITED), GS_SCENE_EXITED);
}

TEST_F(FrameLoopTest, TheFirstFrameStartsTheFadeFromAWhiteTint) {
    NiceMock<fakes::RenderMock> render;
    // The tint targets are set to white during the room start, before the first frame looks at
    // them. The fade must then begin once, although three frames run.
    EXPECT_CALL(render, Render_PrepareFrame()).WillOnce([] {
        g_GeomScroll.position.tint.targetR = g_GeomScroll.position.tint.targetG =
            g_GeomScroll.position.tint.targetB = 255;
        return 0;
    });
    EXPECT_CALL(render, Render_SetFadeColour(15)).Times(1);
    EndAtFrame(2);
    Boot_RunFrame();
}

TEST_F(FrameLoopTest, OverlayCentringFollowsDialogueThenMenus) {
    NiceMock<fakes::RenderMock> render;
    // Frame 0 draws dialogue and expects mode 2, frame 1 has a menu node and expects 1, and frame
    // 2 has neither and expects 0. The test never clears the textbox flag itself, so the loop has
    // to do it.
    update = [](int f) {
        if (f == 0) g_TextboxDrawnThisFrame = 1;
        g_MenuWidgetCurrentNode = f == 1 ? reinterpret_cast<MenuWidgetNode*>(&g_GameState) : nullptr;
    };
    {
        ::testing::InSequence order;
        EXPECT_CALL(render, Render_CentreWidescreenOverlay(0, _, 2));
        EXPECT_CALL(render, Render_CentreWidescreenOverlay(1, _, 1));
        EXPECT_CALL(render, Render_CentreWidescreenOverlay(0, _, 0));
    }
    EndAtFrame(2);
    Boot_RunFrame();
    EXPECT_EQ(g_TextboxDrawnThisFrame, 0);
}

TEST_F(FrameLoopTest, TheScheduledTestSaveIsAskedUntilItIsDone) {
    static int asks;
    asks = 0;
    // The hook answers 0 the first time and 1 the second. The scene runs five frames, so a count
    // of 2 shows both that a 0 is tried again and that a 1 ends the asking.
    g_BootTestSave = [] { return ++asks == 2 ? 1 : 0; };
    // The save is due because the vertical blank count has already reached the scheduled 10. Once
    // it is done the schedule goes back to 0.
    g_BootHostSaveAt = 10;
    g_BootHostVBlankCount = 10;
    EndAtFrame(4);
    Boot_RunFrame();
    g_BootTestSave = nullptr;
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(g_BootHostSaveAt, 0u);
}

TEST_F(FrameLoopTest, FlushSceneFastForgetsInterpolationThenRunsTheExitSteps) {
    g_GameStateBlock.flags = GSB_SCENE_CHANGE | GSB_HELD_800 | GSB_PAUSED;
    g_GameState.flags = GS_MOVIE_OWNS_DISPLAY | GS_PAUSE_BLOCKED | 0x1;
    EXPECT_EQ(Boot_FlushSceneFast(), 0x3u);
    // ClearImage appears because a movie owned the display when the scene was flushed. The four
    // exit steps follow in their usual order.
    EXPECT_EQ(Frames(), Concat({{"Lumo_GpuResetInterpolation", "ClearImage"}, kSceneExit}));
    // Clears the scene change and held bits and marks the time between scenes, but leaves
    // GSB_PAUSED as it was.
    EXPECT_EQ(g_GameStateBlock.flags, GSB_BETWEEN_SCENES | GSB_PAUSED);
}

}  // namespace
