// The travel map's frame loop: the soft-reset chord, a failed frame, the
// screen fade and the craft's positional sound under the scene's camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/field/boot.h"
#include "field/pad_map.h"
#include "fx_common/travel_map.h"
#include "gpu_fake.h"
#include "libetc_fake.h"
#include "libgpu/libgpu.h"
#include "render/camera.h"
#include "tm_scene_fixture.h"

namespace tmscene {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// A frame's buffers in test memory.
struct TestFrame {
    std::vector<OT_TYPE> ordering = std::vector<OT_TYPE>(kFxCommonOrderingEntries);
    std::vector<uint8_t> packets = std::vector<uint8_t>(kFxCommonPacketBufferBytes);
    FxCommonBuffer Buffer(size_t room) {
        for (OT_TYPE& e : ordering) e.tag = LUMO_OT_END;
        return FxCommonBuffer{packets.data(), ordering.data(), packets.data() + room, FXCOMMON_BUFFER_OK};
    }
};

class LoopTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Boot_InitMemoryLayout();
        Boot_BuildRenderFlagTable();
        for (int f = 0; f < 2; ++f) g_FxCommonFrames[f].buffer = frames_[f].Buffer(kFxCommonPacketBufferBytes);
        g_FxCommonActiveBuffer = &g_FxCommonFrames[0].buffer;
        for (int n = 0; n < kFxCommonPathNodeCount; ++n) g_FxCommonPathNodes[n] = &nodes_[n];
        Hold(0);
    }
    void TearDown() override {
        Hold(0);
        for (FxCommonNode*& n : g_FxCommonPathNodes) n = nullptr;
        g_FxCommonActiveBuffer = nullptr;
        SceneTest::TearDown();
    }
    // Buttons held on the first pad (console frame order, active high).
    static void Hold(uint16_t buttons) {
        g_PadPackets[0].header = 0x4100;
        g_PadPackets[0].buttons = uint16_t(~buttons);
    }

    TestFrame frames_[2];
    FxCommonNode nodes_[kFxCommonPathNodeCount]{};
};

// Select, start, L2, R2, L1, R1.
constexpr uint16_t kChord = 0x0001 | 0x0008 | 0x0100 | 0x0200 | 0x0400 | 0x0800;

TEST_F(LoopTest, TheChordLeavesAtOnceWithoutTheEndSequence) {
    g_ScriptVariableBank[1] = 46;
    Hold(kChord);
    EXPECT_EQ(FxCommon_RunFrameLoop(), 0);
    EXPECT_EQ(g_FxCommonResetRequested, 1);
    EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE);
    // The soft reset keeps the map's code to restart through the title.
    EXPECT_EQ(g_ScriptVariableBank[1], 0xA8000048u);
    const std::vector<std::string> log = fakes::CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Orka_Cmd_A9(30,0)"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "DrawOTag"), 0);
    // The display set-up blanks the display first; the chord then waits a
    // blank, blanks the display and stops the sound.
    EXPECT_EQ(fakes::LogOnly({"VSync(0)", "SetDispMask(0)", "Orka_Cmd_D8(0)"}),
              (std::vector<std::string>{"SetDispMask(0)", "VSync(0)", "SetDispMask(0)", "Orka_Cmd_D8(0)"}));
}

TEST_F(LoopTest, AChordMissingOneButtonKeepsTheSceneRunning) {
    // Without start the loop goes on: the first frame is shown, and the
    // full chord on the second frame ends it.
    Hold(kChord & ~0x0008);
    NiceMock<fakes::LibetcMock> etc;
    int frames = 0;
    ON_CALL(etc, VSync(_)).WillByDefault(Invoke([&](int mode) {
        if (mode == 2 && ++frames == 1) Hold(kChord);
        return 0;
    }));
    EXPECT_EQ(FxCommon_RunFrameLoop(), 0);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(fakes::LogOnly({"DrawOTag"}), (std::vector<std::string>{"DrawOTag"}));
}

TEST_F(LoopTest, FramesAlternateBetweenTheTwoBuffers) {
    // Three frames are shown, each from the frame built before it, and the
    // chord on the fourth ends the scene.
    NiceMock<fakes::LibetcMock> etc;
    NiceMock<fakes::GpuMock> gpu;
    int frames = 0;
    std::vector<int> shown;
    ON_CALL(etc, VSync(_)).WillByDefault(Invoke([&](int mode) {
        if (mode == 2 && ++frames == 3) Hold(kChord);
        return 0;
    }));
    ON_CALL(gpu, PutDispEnv(_)).WillByDefault(Invoke([&](DISPENV* env) {
        shown.push_back(env == &g_FxCommonFrames[0].dispEnv ? 0 : env == &g_FxCommonFrames[1].dispEnv ? 1 : -1);
        return env;
    }));
    EXPECT_EQ(FxCommon_RunFrameLoop(), 0);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(g_ActiveDrawSlot, 1);
    EXPECT_EQ(g_FxCommonActiveBuffer, &g_FxCommonFrames[1].buffer);
}

TEST_F(LoopTest, AFullPacketBufferEndsTheSceneWithoutTheEndSequence) {
    // Once the scene has started (the loop seeds its random numbers from the
    // blank count), the frame being built has no room left: the screen fade
    // of the first frame cannot be drawn.
    NiceMock<fakes::LibetcMock> etc;
    ON_CALL(etc, VSync(_)).WillByDefault(Invoke([](int mode) {
        if (mode < 0) g_FxCommonActiveBuffer->end = g_FxCommonActiveBuffer->data;
        return 0;
    }));
    EXPECT_EQ(FxCommon_RunFrameLoop(), -2);
    EXPECT_EQ(g_FxCommonActiveBuffer->error, FXCOMMON_BUFFER_FULL);
    const std::vector<std::string> log = fakes::CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "DrawOTag"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Orka_Cmd_A9(30,0)"), 0);
    EXPECT_EQ(g_SceneDispatchToken, int32_t(0xA8000048u));
}

// The intensities drawn from a starting value, one per step, and the value left.
std::pair<std::vector<int>, int16_t> Fade(int16_t value, int steps, TestFrame& frame) {
    std::vector<int> drawn;
    for (int i = 0; i < steps; ++i) {
        FxCommonBuffer b = frame.Buffer(kFxCommonPacketBufferBytes);
        g_FxCommonActiveBuffer = &b;
        FxCommon_StepFadeIntensity(&value);
        if (b.data != frame.packets.data()) drawn.push_back(frame.packets[sizeof(DR_TPAGE) + 16]);
        g_FxCommonActiveBuffer = nullptr;
    }
    return {drawn, value};
}

TEST_F(LoopTest, ScreenFadeSteps) {
    std::vector<int> in, out;
    for (int k = 0; k < 16; ++k) in.push_back(254 - 16 * k);
    in.push_back(0);
    for (int k = 0; k < 16; ++k) out.push_back(1 + 16 * k);
    out.push_back(255);
    out.push_back(255);
    EXPECT_EQ(Fade(-1, 18, frames_[0]), std::make_pair(in, int16_t(0)));
    EXPECT_EQ(Fade(1, 18, frames_[0]), std::make_pair(out, int16_t(257)));
    EXPECT_EQ(Fade(0, 3, frames_[0]), std::make_pair(std::vector<int>{}, int16_t(0)));
    EXPECT_EQ(Fade(254, 1, frames_[0]), std::make_pair(std::vector<int>{254}, int16_t(270)));
    EXPECT_EQ(Fade(-254, 2, frames_[0]), std::make_pair(std::vector<int>{1, 0}, int16_t(0)));
}

TEST_F(LoopTest, TheFadeIsASubtractiveQuadOverTheScreenDrawnLast) {
    FxCommonBuffer b = frames_[0].Buffer(72);
    g_FxCommonActiveBuffer = &b;
    OT_TYPE* entry0 = &b.allocation[0];
    const uint64_t before = entry0->tag;
    FxCommon_DrawFullScreenFade(0x80);
    EXPECT_EQ(b.error, FXCOMMON_BUFFER_OK);
    EXPECT_EQ(b.data, b.end);
    auto* mode = reinterpret_cast<DR_TPAGE*>(uintptr_t(entry0->tag));
    ASSERT_EQ(reinterpret_cast<uint8_t*>(mode), frames_[0].packets.data());
    EXPECT_EQ(uint32_t(mode->code[0]), 0xE1000440u);  // semi-transparency 2: subtract
    auto* quad = reinterpret_cast<POLY_G4*>(uintptr_t(mode->tag));
    ASSERT_EQ(reinterpret_cast<uint8_t*>(quad), frames_[0].packets.data() + sizeof(DR_TPAGE));
    EXPECT_EQ(quad->tag, before);
    EXPECT_EQ(quad->code, 0x3A);  // gouraud quadrilateral, semi-transparent
    const int xy[8] = {quad->x0, quad->y0, quad->x1, quad->y1, quad->x2, quad->y2, quad->x3, quad->y3};
    EXPECT_EQ(std::vector<int>(xy, xy + 8), (std::vector<int>{0, 0, 320, 0, 0, 240, 320, 240}));
    for (uint8_t c : {quad->r0, quad->g0, quad->b0, quad->r1, quad->g1, quad->b1, quad->r2, quad->g2, quad->b2,
                      quad->r3, quad->g3, quad->b3})
        EXPECT_EQ(c, 0x80);

    // One byte short: nothing drawn, the buffer is full.
    FxCommonBuffer shortOne = frames_[1].Buffer(71);
    g_FxCommonActiveBuffer = &shortOne;
    FxCommon_DrawFullScreenFade(0x80);
    EXPECT_EQ(shortOne.error, FXCOMMON_BUFFER_FULL);
    EXPECT_EQ(shortOne.data, frames_[1].packets.data());
    EXPECT_EQ(shortOne.allocation[0].tag, LUMO_OT_END);
}

TEST_F(LoopTest, PositionalSoundUsesTheScenesCameraAndPutsTheRecordBack) {
    uint32_t roomMatrix[8] = {};
    int32_t roomDistance = 300;
    g_GeomScroll.position.matrixWords = roomMatrix;
    g_GeomScroll.position.projectionDistance = &roomDistance;
    g_FxCommonViewMatrix = MATRIX{};
    g_FxCommonViewMatrix.m[0][0] = g_FxCommonViewMatrix.m[1][1] = g_FxCommonViewMatrix.m[2][2] = 4096;
    g_FxCommonViewMatrix.t[2] = 1000;
    const SVECTOR left{-100, 0, 0, 0}, right{100, 0, 0, 0};
    FxCommon_SetOrka3dVolumeRange(1);
    fakes::ClearLog();
    FxCommon_Apply3dPan(7, &left);
    FxCommon_Apply3dPan(7, &right);
    EXPECT_EQ(g_GeomScroll.position.matrixWords, roomMatrix);
    EXPECT_EQ(g_GeomScroll.position.projectionDistance, &roomDistance);
    const std::vector<std::string> log = fakes::LogWithout({});
    std::vector<std::string> pans;
    for (const std::string& s : log)
        if (s.rfind("Orka_Cmd_A2(7,0,", 0) == 0) pans.push_back(s);
    ASSERT_EQ(pans.size(), 2u);
    EXPECT_EQ(fakes::LogOnly({"Orka_Cmd_A0"}).size(), 0u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("Orka_Cmd_A0(7,0,", 0) == 0; }), 2);
    // 200 units across at depth 1000 spread over about 154 screen columns
    // at the scene's projection distance of 768, about 48 pans; the room's
    // distance of 300 would spread them over 60 columns, about 19 pans.
    const int spread = std::stoi(pans[1].substr(16)) - std::stoi(pans[0].substr(16));
    EXPECT_GE(spread, 45);
    EXPECT_LE(spread, 50);
}

}  // namespace
}  // namespace tmscene
