// Fakes of the rendering and drawing services (background, camera, tint,
// dialogue boxes, widescreen).
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/render_object.h"

namespace fakes {

// The model and placing of the last Render_SetupEntityPrims call; the call
// log records "Render_SetupEntityPrims x,y,row".
extern void* g_LastEntityPrimsModel;
extern void* g_LastEntityPrimsBlock;  // its packet block
// What Render_CheckModel answers (1 accept, 0 refuse); tests that change it
// put it back to 1.
extern int32_t g_CheckModelResult;
// The work-block bytes it reports when non-negative; -1 (the default): what a
// full set-up of the header's counts writes. Tests that change it put it back.
extern int64_t g_CheckModelBlockBytes;
// The model and byte count of the last Render_CheckModel call.
struct CheckModelCall {
    const void* model;
    uint32_t bytes;
};
extern CheckModelCall g_LastCheckModel;
// The point of the last Render_SetViewport call (16.16).
extern int32_t g_LastViewportFocus[3];
// The arguments of the last Anim_BuildRotationMatrices call.
struct PoseCall {
    RenderObjectEntity* obj;
    void* animation;
    int32_t frame;
};
extern PoseCall g_LastPose;

struct RenderMock : Installed<RenderMock> {
    MOCK_METHOD(int, Render_PrepareFrame, ());
    MOCK_METHOD(void, Render_SetupFogLayer, (const uint8_t*, uint32_t));
    MOCK_METHOD(void, Render_SetFadeColour, (int32_t));
    MOCK_METHOD(void, Menu_SetEquipSlotIndex, (int32_t));
    MOCK_METHOD(void, Render_CommitWidescreenPicture, (int32_t, int32_t));
    MOCK_METHOD(void, Render_CentreWidescreenOverlay, (int32_t, OT_TYPE*, int32_t));
    MOCK_METHOD(void, Menu_DrawTextboxEntries, ());
    MOCK_METHOD(void, Pgxp_StoreModelMatrix, (RenderMatrix*, int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Pgxp_StoreModelPosition16, (RenderMatrix*, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_DrawActorShadow, (FieldActor*));
    MOCK_METHOD(int32_t, Render_SetObjectAnim, (RenderObjectEntity*, RenderObjectEntity*, int32_t));
    MOCK_METHOD(void, Render_InitObjectFromTable, (RenderObjectEntity*, RenderObjectEntity*, int32_t));
    MOCK_METHOD(void, Render_ClearObjectAnim, (RenderObjectEntity*));
    MOCK_METHOD(int32_t, Render_FindAnimEntry, (const RenderObjectEntity*, int32_t, int32_t*));
    // Model fades and lighting.
    MOCK_METHOD(int32_t, Anim_SetInterpRate, (RenderObjectEntity*, int32_t));
    MOCK_METHOD(void, Render_FadeEntityColor, (RenderObjectEntity*, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_DrawObject, (RenderObjectEntity*, const RenderLightingState*));
    MOCK_METHOD(void, Render_UpdateClutTable, (RenderObjectEntity*, int32_t, int32_t));
    // Camera scrolls and views, screen tint fades.
    MOCK_METHOD(int32_t, Render_SetScrollMode, (int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(int32_t, Render_UpdateScrollPosition, (const int32_t*, int32_t, int32_t));
    MOCK_METHOD(void, CdRom_SetScreenPos, (int32_t, int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, CdRom_SetSeekPos, (int32_t));
    // Background layers and animation controllers.
    MOCK_METHOD(void, Render_SetEntryVisible, (int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntryScrolled, (int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntryMirrored, (int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntryPosition, (int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_TransformPoint, (GeomScrollEntry*, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_ClipPoint, (int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntryLimit, (int32_t, int32_t));
    MOCK_METHOD(void, Render_SetFlagSlot, (int32_t, int32_t));
    MOCK_METHOD(int32_t, Render_GetEntryField6, (int32_t));
    MOCK_METHOD(void, Render_SetEntryField8, (int32_t, int32_t));
    MOCK_METHOD(void, Render_FillEntrySlotValues, (int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntrySlotValue, (int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_SetEntryFlags, (int32_t, int32_t));
    MOCK_METHOD(void, Render_ClearEntryFlags, (int32_t, int32_t));
    MOCK_METHOD(void, Menu_SetSlotEntry, (int32_t, int32_t, int32_t));
};

}  // namespace fakes
