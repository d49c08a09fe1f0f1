// Least state of the field camera until it is written.
#include "boot/field/game_state.h"
#include "lumo/standin.h"
#include "render/camera.h"
#include "render/render.h"

LUMO_STANDIN int32_t Render_UpdateScrollPosition(const int32_t*, int32_t, int32_t) { return 0; }
LUMO_STANDIN int32_t Render_StepCameraTransition() { return 0; }
LUMO_STANDIN int32_t Render_SetViewport(const int32_t*) { return 0; }
LUMO_STANDIN int32_t Render_SetScrollMode(int32_t, int32_t, int32_t, int32_t) { return 0; }
// Until the room start is written in full it starts only the view: models
// get a view matrix, a projection distance and a light tint.
LUMO_STANDIN int Render_PrepareFrame() {
    if (g_GameState.geometry_state) {
        Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
        Render_LoadGeomState(0);
    }
    return 0;
}
LUMO_STANDIN int Render_Update() { return 0; }
LUMO_STANDIN void Render_SetGteScreenOffset() {}
LUMO_STANDIN void Render_ResetGteScreenOffset() {}
LUMO_STANDIN int32_t Render_ClampCameraPosition(int32_t, int32_t) { return 0; }
LUMO_STANDIN int32_t Render_SaveAndOpenBounds() { return 0; }
LUMO_STANDIN int32_t Render_RestoreBounds() { return 0; }
LUMO_STANDIN int32_t Render_GetCameraSubpixel(float* dx, float* dy, int32_t* camera_x) {
    *dx = *dy = 0;
    *camera_x = g_GeomScroll.position.x;
    return 0;
}
LUMO_STANDIN void Render_DrawSprite() {}
