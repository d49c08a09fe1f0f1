#include "render_fake.h"

#include <string>

uint8_t g_TextboxDrawnThisFrame;

FAKE_RET(RenderMock, int, Render_PrepareFrame, (), (), 0)
FAKE_VOID(RenderMock, Render_SetupFogLayer, (void* source), (source))
int Render_Update() {
    fakes::Record("Render_Update");
    return 0;
}
int Render_BeginSceneLoad() { return 0; }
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
void Render_DrawWithAnim(RenderObjectEntity*, void*, int32_t, int32_t) { fakes::Record("Render_DrawWithAnim"); }
void Render_TransformVertices(RenderObjectEntity*) { fakes::Record("Render_TransformVertices"); }
void Render_TransformMorphVertices(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_TransformMorphVertices"); }
void Render_DrawEntity(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_DrawEntity"); }
