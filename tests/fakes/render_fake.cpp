#include "render_fake.h"

#include <string>

uint8_t g_TextboxDrawnThisFrame;

FAKE_RET(RenderMock, int, Render_PrepareFrame, (), (), 0)
FAKE_VOID(RenderMock, Render_SetupFogLayer, (void* source), (source))
int Render_Update() {
    fakes::Record("Render_Update");
    return 0;
}
int Render_BeginSceneLoad() {
    fakes::Record("Render_BeginSceneLoad");
    return 0;
}
void Render_Noop() {}
FAKE_VOID(RenderMock, Menu_SetEquipSlotIndex, (int32_t v), (v))
void Render_SetGteScreenOffset() { fakes::Record("Render_SetGteScreenOffset"); }
void Render_ResetGteScreenOffset() { fakes::Record("Render_ResetGteScreenOffset"); }
void CdRom_InitScreenState() { fakes::Record("CdRom_InitScreenState"); }
void Render_SetCDDCSlot() { fakes::Record("Render_SetCDDCSlot"); }
FAKE_VOID(RenderMock, Render_SetFadeColour, (int32_t frames), (frames))
FAKE_VOID(RenderMock, Menu_DrawTextboxEntries, (), ())
void Render_LinkFieldSubpixel(int32_t, OT_TYPE*) { fakes::Record("Render_LinkFieldSubpixel"); }
FAKE_VOID(RenderMock, Render_CommitWidescreenPicture, (int32_t slot, int32_t y), (slot, y))
FAKE_VOID(RenderMock, Render_CentreWidescreenOverlay, (int32_t slot, OT_TYPE* ot, int32_t top), (slot, ot, top))

namespace fakes {
void* g_LastEntityPrimsModel;
}

int32_t Render_SetupEntityPrims(RenderObjectEntity*, void* model, void*, int32_t x, int32_t y, int32_t, int32_t row,
                                int32_t, void*, int32_t) {
    fakes::g_LastEntityPrimsModel = model;
    fakes::Record(("Render_SetupEntityPrims " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(row))
                      .c_str());
    return 0;
}
void Render_InitRoomPrimState(RenderObjectEntity*) { fakes::Record("Render_InitRoomPrimState"); }
void Render_DrawWithAnim(RenderObjectEntity*, void*, int32_t, const RenderLightingState*) { fakes::Record("Render_DrawWithAnim"); }
void Render_TransformVertices(RenderObjectEntity*) { fakes::Record("Render_TransformVertices"); }
void Render_TransformMorphVertices(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_TransformMorphVertices"); }
void Render_DrawEntity(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_DrawEntity"); }

// Camera follow and the per-actor model passes of the field frame.
namespace fakes {
int32_t g_LastViewportFocus[3];
}
void Render_StepCameraTransition() { fakes::Record("Render_StepCameraTransition"); }
void Render_SetViewport(const int32_t* focus) {
    fakes::Record("Render_SetViewport");
    for (int i = 0; i < 3; ++i) fakes::g_LastViewportFocus[i] = focus ? focus[i] : 0;
}
void Anim_BuildRotationMatrices(RenderObjectEntity*, void*, int32_t) { fakes::Record("Anim_BuildRotationMatrices"); }
void Render_TransformSkinnedVertices(RenderObjectEntity*, RenderMatrix*) {
    fakes::Record("Render_TransformSkinnedVertices");
}
FAKE_VOID(RenderMock, Render_DrawActorShadow, (FieldActor * actor), (actor))
FAKE_VOID(RenderMock, Pgxp_StoreModelMatrix, (RenderMatrix * m, int32_t rx, int32_t ry, int32_t rz, int32_t scale),
          (m, rx, ry, rz, scale))
FAKE_VOID(RenderMock, Pgxp_StoreModelPosition16, (RenderMatrix * m, int32_t x, int32_t y, int32_t z), (m, x, y, z))
