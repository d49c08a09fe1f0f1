// Least bodies of the dialogue services until they are written: no box is
// ever open.
#include "lumo/standin.h"
#include "render/render.h"

// The flags and text boxes start zeroed, and the functions do nothing or return a fixed value,
// except that Script_SetCollisionFlag writes its flag.
LUMO_STANDIN uint8_t g_TextboxDrawnThisFrame;

LUMO_STANDIN void Render_SetupFogLayer(void*) {}
LUMO_STANDIN void Menu_DrawTextboxEntries() {}
LUMO_STANDIN uint8_t g_PlayerMovementEnabled;
LUMO_STANDIN uint8_t g_ScriptCollisionFlag;
LUMO_STANDIN void Render_SetupColorTable(int32_t, int32_t, const int32_t*) {}
LUMO_STANDIN void Draw_CloseTextboxPage(int32_t) {}
LUMO_STANDIN int Draw_GetTextboxPageState(int32_t) { return 0; }
LUMO_STANDIN void Menu_SetTextCursorRect(int16_t, int16_t, int16_t, int16_t) {}
LUMO_STANDIN int32_t Menu_GetEquipSlotIndex() { return -1; }
// Tests for non-zero instead of casting: 256 cut to a uint8_t would be 0, but here it stores 1.
LUMO_STANDIN void Script_SetCollisionFlag(int32_t on) { g_ScriptCollisionFlag = on ? 1 : 0; }
LUMO_STANDIN TextboxEntry g_TextboxEntries[kTextboxEntries];
