// Least bodies of the rendering services until they are written: nothing is
// drawn and every room start succeeds.
#include "boot/field/game_state.h"
#include "lumo/standin.h"
#include "render/camera.h"
#include "render/render.h"

LUMO_STANDIN uint8_t g_TextboxDrawnThisFrame;

// Until the room start is written in full it starts only the view: models
// get a view matrix, a projection distance and a light tint.
LUMO_STANDIN int Render_PrepareFrame() {
    if (g_GameState.geometry_state) {
        Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
        Render_LoadGeomState(0);
    }
    return 0;
}
LUMO_STANDIN void Render_SetupFogLayer(void*) {}
LUMO_STANDIN int Render_Update() { return 0; }
LUMO_STANDIN int Render_BeginSceneLoad() { return 0; }
LUMO_STANDIN void Render_SetGteScreenOffset() {}
LUMO_STANDIN void Render_ResetGteScreenOffset() {}
LUMO_STANDIN void CdRom_InitScreenState() {}
LUMO_STANDIN void Render_SetCDDCSlot() {}
LUMO_STANDIN void CdRom_SetScreenPos(int32_t, int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void CdRom_SetSeekPos(int32_t) {}
LUMO_STANDIN void Render_SetFadeColour(int32_t) {}
LUMO_STANDIN void Menu_DrawTextboxEntries() {}
LUMO_STANDIN void Render_LinkFieldSubpixel(int32_t, OT_TYPE*) {}
LUMO_STANDIN void Render_CommitWidescreenPicture(int32_t, int32_t) {}
LUMO_STANDIN void Render_CentreWidescreenOverlay(int32_t, OT_TYPE*, int32_t) {}
LUMO_STANDIN uint8_t g_PlayerMovementEnabled;
LUMO_STANDIN uint8_t g_ScriptCollisionFlag;
LUMO_STANDIN void Render_SetupColorTable(int32_t, int32_t, const int32_t*) {}
LUMO_STANDIN void Draw_CloseTextboxPage(int32_t) {}
LUMO_STANDIN int Draw_GetTextboxPageState(int32_t) { return 0; }
LUMO_STANDIN void Menu_SetTextCursorRect(int16_t, int16_t, int16_t, int16_t) {}
LUMO_STANDIN int32_t Menu_GetEquipSlotIndex() { return -1; }
LUMO_STANDIN void Script_SetCollisionFlag(int32_t on) { g_ScriptCollisionFlag = on ? 1 : 0; }
LUMO_STANDIN TextboxEntry g_TextboxEntries[kTextboxEntries];
