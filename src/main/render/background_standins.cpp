// Least bodies of the background layer and animation controller commands
// until the background renderer is written: nothing changes and every
// controller reads slot 0.
#include "lumo/standin.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/camera_view.h"
#include "render/render.h"

LUMO_STANDIN void Render_SetEntryVisible(int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntryScrolled(int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntryMirrored(int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntryPosition(int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_TransformPoint(GeomScrollEntry*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_ClipPoint(int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntryLimit(int32_t, int32_t) {}
LUMO_STANDIN void Render_SetFlagSlot(int32_t, int32_t) {}
LUMO_STANDIN int32_t Render_GetEntryField6(int32_t) { return 0; }
LUMO_STANDIN void Render_SetEntryField8(int32_t, int32_t) {}
LUMO_STANDIN void Render_FillEntrySlotValues(int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntrySlotValue(int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Render_SetEntryFlags(int32_t, int32_t) {}
LUMO_STANDIN void Render_ClearEntryFlags(int32_t, int32_t) {}
LUMO_STANDIN void Menu_SetSlotEntry(int32_t, int32_t, int32_t) {}
LUMO_STANDIN int Render_BeginSceneLoad() { return 0; }
// Room start selects the current view and puts the camera at the centre of
// the view's bounds, as the mesh list does before it builds the layers, so
// models and the camera's follow see the room through that view.
LUMO_STANDIN int32_t Render_DrawMeshList(uint8_t*, uint8_t** end) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    Render_LoadGeomState(c.groupSelect);
    CameraViewport view;
    if (camera_view::Read(c.groupSelect, &view)) {
        c.boundsMinX = view.minX;
        c.boundsMaxX = view.maxX;
        c.boundsMinY = view.minY;
        c.boundsMaxY = view.maxY;
        c.x = static_cast<int16_t>((view.minX + view.maxX) / 2);
        c.y = static_cast<int16_t>((view.minY + view.maxY) / 2);
    }
    if (end) *end = nullptr;
    return 0;
}
LUMO_STANDIN int32_t Render_LoadMeshEntry(GeomEntry*, uint8_t* buffer, uint8_t** end) {
    if (end) *end = buffer;
    return 0;
}
LUMO_STANDIN void Render_BuildMeshList() {}
LUMO_STANDIN void Render_DrawSpriteEntry(GeomEntry*) {}
LUMO_STANDIN void Render_ScrollEntries() {}
LUMO_STANDIN void Render_StepGroupAnimations() {}
LUMO_STANDIN void Render_ResetAllEntries() {}
LUMO_STANDIN void Render_StartFadeIn(int32_t) {}
LUMO_STANDIN void Render_StepFade() {}
LUMO_STANDIN void Render_ApplyScreenTint() {}
LUMO_STANDIN void Render_SetPrimColour(PrimObj*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN int32_t g_GridCursorIndex;
LUMO_STANDIN int32_t g_GridCursorPrevious;
LUMO_STANDIN int32_t g_GridCursorX;
LUMO_STANDIN int32_t g_GridCursorY;
LUMO_STANDIN int32_t Render_MoveGridCursor(PrimObj*, const uint32_t*, int32_t, int32_t) { return 0; }
