// The background, camera, screen-tint, dialogue and widescreen services the
// field engine calls at room start and every frame.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

extern uint8_t g_TextboxDrawnThisFrame;

int Render_PrepareFrame();
void Render_SetupFogLayer(void* source);
int Render_Update();
int Render_BeginSceneLoad();
void Render_Noop();
void Menu_SetEquipSlotIndex(int32_t value);
void Render_SetGteScreenOffset();
void Render_ResetGteScreenOffset();
void CdRom_InitScreenState();
void Render_SetCDDCSlot();
void Render_SetFadeColour(int32_t frames);
void Menu_DrawTextboxEntries();
void Render_LinkFieldSubpixel(int32_t slot, OT_TYPE* ot);
void Render_CommitWidescreenPicture(int32_t slot, int32_t buffer_y);
void Render_CentreWidescreenOverlay(int32_t slot, OT_TYPE* ot, int32_t top_entry);
