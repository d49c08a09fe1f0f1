// Least bodies of the background layer and animation controller commands
// until the background renderer is written: nothing changes and every
// controller reads slot 0.
#include "lumo/standin.h"
#include "render/background.h"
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
