// Leaving the title: the scene each result asks for, the engine's buffers
// back in the game state (and in the menu's draw buffers built from them),
// and the field's frames rendered under the screen tint until its fade to
// black has reached black.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/boot.h"
#include "boot/field/title_display.h"
#include "field/map_select.h"
#include "gpu_fake.h"
#include "menu/input_queue.h"
#include "render/camera.h"
#include "render/render.h"
#include "text/scene_code.h"

using ::testing::_;
using ::testing::NiceMock;

namespace {

using Log = std::vector<std::string>;

constexpr int32_t kRequested = 0x1234;
constexpr uint8_t kTintHold = 1;

// The title's own ordering tables and primitive areas, where it leaves the
// game state's pointers.
OT_TYPE s_titleOrdering[2][kOrderingTableEntries];
uint8_t s_titlePackets[2][64];

class TitleDisplayTest : public ::testing::Test {
protected:
    NiceMock<fakes::GpuMock> gpu;
    std::vector<OT_TYPE*> cleared;    // tables cleared, in order
    std::vector<const void*> drawn;   // chains submitted, in order
    std::vector<uint8_t> tintLevels;  // the tint's grey when each chain was submitted

    void SetUp() override {
        Reset();
        Boot_InitMemoryLayout();
        Render_ResetScene(320, 224);
        CdRom_InitScreenState();
        g_SceneDispatchToken = g_SceneDispatchCur = kRequested;
        auto& rb = g_GameState.render_buffers;
        rb.ordering[0] = s_titleOrdering[0];
        rb.ordering[1] = s_titleOrdering[1];
        rb.front[0] = s_titlePackets[0];
        rb.back[0] = s_titlePackets[1];
        // The title ran with a clear screen: the tint faded out and off.
        Render_SetFadeColour(1);
        Render_SetCDDCSlot();

        ON_CALL(gpu, ClearOTagR(_, _)).WillByDefault([this](OT_TYPE* ot, int n) {
            EXPECT_EQ(n, kOrderingTableEntries);
            cleared.push_back(ot);
            return ot;
        });
        ON_CALL(gpu, DrawOTagEnv(_, _)).WillByDefault([this](const void* chain, DRAWENV*) {
            drawn.push_back(chain);
            const RenderTintState& t = g_GeomScroll.position.tint;
            tintLevels.push_back(t.tiles[g_ActiveDrawSlot].r);
        });
        fakes::ClearLog();
    }
    void TearDown() override { Reset(); }

    static void Reset() {
        g_GameState = Vn1GameState{};
        g_SceneDispatchToken = g_SceneDispatchCur = 0;
        g_ActiveDrawSlot = 0;
        g_GeomScroll = GeomScrollRecord{};
        g_FontSelectionState = FontGlyphSelectionState{};
        for (DrawFrameBuffer& b : g_DrawFrameBuffers) b = DrawFrameBuffer{};
    }
    static OT_TYPE* Engine(int slot) {
        return reinterpret_cast<OT_TYPE*>(D_80120D08 + (slot == 0 ? kOffOrdering0 : kOffOrdering1));
    }
};

TEST_F(TitleDisplayTest, NewGameAndTutorialAskForTheirScenesOtherResultsKeepTheRequest) {
    struct Case {
        int result;
        int32_t scene;
    };
    const Case cases[] = {
        {1, static_cast<int32_t>(SCENE_CODE_NEW_GAME)},
        {3, static_cast<int32_t>(0xA80651C8u)},
        {2, kRequested},
        {0, kRequested},
        {-1, kRequested},
    };
    for (const Case& c : cases) {
        g_SceneDispatchToken = kRequested;
        Draw_InitDisplay(c.result);
        EXPECT_EQ(g_SceneDispatchToken, c.scene) << "result " << c.result;
        EXPECT_EQ(g_SceneDispatchCur, kRequested) << "result " << c.result;
    }
}

TEST_F(TitleDisplayTest, TheEngineBuffersComeBackAndTheDrawBuffersAreBuiltOnThem) {
    g_GameState.scene_init_subphase = 3;
    g_FontSelectionState.loadFailed = 1;
    Draw_InitDisplay(1);

    const auto& rb = g_GameState.render_buffers;
    EXPECT_EQ(rb.ordering[0], Engine(0));
    EXPECT_EQ(rb.ordering[1], Engine(1));
    EXPECT_EQ(rb.front[0], D_80120D08 + kOffFront);
    EXPECT_EQ(rb.back[0], D_80120D08 + kOffBack);
    EXPECT_EQ(g_DrawFrameBuffers[0].orderingTableBase, Engine(0));
    EXPECT_EQ(g_DrawFrameBuffers[1].orderingTableBase, Engine(1));
    EXPECT_EQ(g_DrawFrameBuffers[0].frontBufferBase, D_80120D08 + kOffFront);
    EXPECT_EQ(g_DrawFrameBuffers[1].frontBufferBase, D_80120D08 + kOffBack);
    // Each frame clears and submits the engine's table of the buffer it
    // builds; the buffers alternate.
    ASSERT_EQ(cleared.size(), 2u);
    ASSERT_EQ(drawn.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cleared[size_t(i)], Engine(i)) << "frame " << i;
        EXPECT_EQ(drawn[size_t(i)], Engine(i) + kOrderingTableEntries - 1) << "frame " << i;
    }
    // The story-day loader starts over, and the pending flag of a move out of
    // the tower is taken.
    EXPECT_EQ(g_GameState.scene_init_subphase, 0);
    EXPECT_EQ(g_FontSelectionState.loadFailed, 0);
}

TEST_F(TitleDisplayTest, FramesAreRenderedUntilTheFadeToBlackIsDone) {
    // From a clear screen, and from the middle of a long fade to white.
    for (bool midFade : {false, true}) {
        cleared.clear();
        drawn.clear();
        tintLevels.clear();
        g_ActiveDrawSlot = 0;
        if (midFade) {
            CdRom_SetScreenPos(40, 0, 0, 0, 1);
            for (int i = 0; i < 5; ++i) Render_SetCDDCSlot();
        }
        Draw_InitDisplay(1);
        const RenderTintState& t = g_GeomScroll.position.tint;
        EXPECT_EQ(t.fadeMode & 3, kTintHold) << midFade;
        // Subtractive white: the screen is black and stays so.
        EXPECT_EQ(t.targetR, 255) << midFade;
        EXPECT_EQ(t.blendMode, 2) << midFade;
        ASSERT_EQ(drawn.size(), 2u) << midFade;
        // The fade's last frame shows black itself.
        EXPECT_EQ(tintLevels.back(), 255) << midFade;
        EXPECT_EQ(g_ActiveDrawSlot, 0) << midFade;
    }
}

TEST_F(TitleDisplayTest, TheScreenIsBlankedBeforeTheFadeAndEachFrameIsClearedAndSubmitted) {
    EXPECT_CALL(gpu, ClearImage(_, 0, 0, 1)).WillOnce([](RECT* r, uint8_t, uint8_t, uint8_t) {
        EXPECT_EQ(r->x, 0);
        EXPECT_EQ(r->y, 0);
        EXPECT_EQ(r->w, 320);
        EXPECT_EQ(r->h, 448);
        return 0;
    });
    std::vector<DISPENV*> shown;
    EXPECT_CALL(gpu, PutDispEnv(_)).WillRepeatedly([&shown](DISPENV* env) {
        shown.push_back(env);
        return env;
    });
    Draw_InitDisplay(1);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], &g_RenderDispEnvArray[0]);
    EXPECT_EQ(shown[1], &g_RenderDispEnvArray[0]);
    EXPECT_EQ(shown[2], &g_RenderDispEnvArray[1]);
    const Log frame = {"ClearOTagR", "DrawSync", "PutDispEnv", "DrawOTagEnv"};
    Log want = {"VSync(0)", "SetDispMask(0)", "PutDispEnv", "ClearImage", "DrawSync"};
    want.insert(want.end(), frame.begin(), frame.end());
    want.insert(want.end(), frame.begin(), frame.end());
    EXPECT_EQ(fakes::LogOnly({"VSync(0)", "SetDispMask(0)", "PutDispEnv", "ClearImage", "DrawSync", "ClearOTagR",
                              "DrawOTagEnv"}),
              want);
}

}  // namespace
