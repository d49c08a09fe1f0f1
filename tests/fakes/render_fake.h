// Fakes of the rendering and drawing services (background, camera, tint,
// dialogue boxes, widescreen).
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/render_object.h"

namespace fakes {

// The model and placing of the last Render_SetupEntityPrims call; the call
// log records "Render_SetupEntityPrims x,y,row".
extern void* g_LastEntityPrimsModel;
// The point of the last Render_SetViewport call (16.16).
extern int32_t g_LastViewportFocus[3];

struct RenderMock : Installed<RenderMock> {
    MOCK_METHOD(int, Render_PrepareFrame, ());
    MOCK_METHOD(void, Render_SetupFogLayer, (void*));
    MOCK_METHOD(void, Render_SetFadeColour, (int32_t));
    MOCK_METHOD(void, Menu_SetEquipSlotIndex, (int32_t));
    MOCK_METHOD(void, Render_CommitWidescreenPicture, (int32_t, int32_t));
    MOCK_METHOD(void, Render_CentreWidescreenOverlay, (int32_t, OT_TYPE*, int32_t));
    MOCK_METHOD(void, Menu_DrawTextboxEntries, ());
    MOCK_METHOD(void, Pgxp_StoreModelMatrix, (RenderMatrix*, int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Pgxp_StoreModelPosition16, (RenderMatrix*, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Render_DrawActorShadow, (FieldActor*));
};

}  // namespace fakes
