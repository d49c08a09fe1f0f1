/*
 * Runs the travel map from set-up to exit. After the scene is initialised, each pass steps the
 * effects, updates the camera, fills the active frame's buffer, places the craft's sound and
 * presents the frame, which swaps the two buffers. The loop ends when the exit flag is set or a
 * buffer reports an error.
 */
#include "fx_common/travel_map.h"

#include <cstdint>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "draw/textbox.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_graph.h"
#include "fx_common/fx_logic.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "field/pad_map.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"

namespace {

// L1, L2, R1, R2, select and start held together.
constexpr uint32_t kSoftResetBits = 0x0F000006u;
constexpr int32_t kCraftSound = 2750;

// A null active buffer counts as no failure.
bool BufferFailed() { return g_FxCommonActiveBuffer != nullptr && g_FxCommonActiveBuffer->error != 0; }

// Takes the translation of path node 0, narrowed to the 16-bit fields of SVECTOR.
SVECTOR CraftPosition() {
    const FxCommonNode* craft = g_FxCommonPathNodes[0];
    SVECTOR p{};
    p.vx = int16_t(craft->transform.matrix.t[0]);
    p.vy = int16_t(craft->transform.matrix.t[1]);
    p.vz = int16_t(craft->transform.matrix.t[2]);
    return p;
}

// Shows the frame just built and makes the other one the frame to build.
void PresentFrame() {
    // VSync(1) returns at once with the horizontal blanks since the last VSync, so it must come
    // before the waits below.
    g_FxCommonHsyncCount = VSync(1);
    DrawSync(0);
    VSync(2);
    FxCommon_StepMotionBlend();
    ResetGraph(1);
    // The index comes from the active pointer: with frame 1 active, built is 1 and frame 0 becomes
    // the next to build.
    const int built = g_FxCommonActiveBuffer == &g_FxCommonFrames[1].buffer ? 1 : 0;
    FxCommonFrame& frame = g_FxCommonFrames[built];
    PutDrawEnv(&frame.drawEnv);
    PutDispEnv(&frame.dispEnv);
    // Drawing starts at the last ordering entry and ends at entry 0, so what is linked at entry 0,
    // such as the screen fade, lands on top.
    DrawOTag(&frame.buffer.allocation[kFxCommonOrderingEntries - 1]);
    g_ActiveDrawSlot = 1 - g_ActiveDrawSlot;
    g_FxCommonActiveBuffer = &g_FxCommonFrames[1 - built].buffer;
    FxCommon_ClearActiveOrdering();
    FxCommon_SelectBufferAllocation(g_FxCommonActiveBuffer);
}

}  // namespace

int FxCommon_RunFrameLoop() {
    g_FxCommonResetRequested = 0;
    g_ActiveDrawSlot = 0;
    if (FxCommon_InitScene() < 0) return kFxCommonSetUpFailed;

    const bool intro = g_FxCommonViewMode == FXCOMMON_VIEW_INTRO;
    FxCommon_SetOrka3dVolumeRange(intro ? 0 : 1);
    // VSync(-1) is the running vertical-blank count, so the flyer's starting position depends on
    // when the scene starts.
    Lumo_Srand(uint32_t(VSync(-1)));
    g_FxCommonFlyerPathPosition = Lumo_Rand() % (intro ? 120000 : 3000000);

    bool first = true;
    int32_t sound = -1;
    while (g_FxCommonExitRequested == 0) {
        Field_HandleStateTransition();
        if ((g_FieldPadBits & kSoftResetBits) == kSoftResetBits) {
            VSync(0);
            SetDispMask(0);
            g_FxCommonResetRequested = 1;
            g_FxCommonExitRequested = 1;
            Boot_Shutdown();
        }

        FxCommon_StepEffects();
        if (BufferFailed()) return kFxCommonFrameFailed;
        // After a soft reset the exit flag is set too, so this leaves the loop without presenting
        // another frame.
        if (g_FxCommonResetRequested) continue;

        FxCommon_UpdateCameraMatrices();
        FxCommon_UpdateFrustumPlanes(&g_FxCommonCameraPosition);
        if (g_FxCommonScreenFade != 0) FxCommon_StepFadeIntensity(&g_FxCommonScreenFade);
        FxCommon_DrawNightShadeAndMarkers();
        FxCommon_DrawSceneNodes();
        FxCommon_StepPathNodes();
        // Checked again because the drawing above also fills the buffer; a failed one must not
        // reach PresentFrame.
        if (BufferFailed()) return kFxCommonFrameFailed;

        if (first) {
            // The first pass only starts the sound; later passes pan it through the handle kept
            // here.
            sound = FxCommon_SendTableCommand3d(kCraftSound);
            first = false;
        } else if (g_FxCommonDemoExiting == 0) {
            const SVECTOR craft = CraftPosition();
            FxCommon_Apply3dPan(sound, &craft);
        }

        if (g_FxCommonViewMode == FXCOMMON_VIEW_INTRO || (g_FxCommonPlaying != 0 && g_FxCommonPlayAdvance == 0))
            Menu_DrawTextboxEntries();

        PresentFrame();
    }

    // A reset also returns 0 but skips the end sequence.
    if (g_FxCommonResetRequested) return 0;
    FxCommon_EndSequence();
    return 0;
}
