// The background, camera, screen-tint, dialogue and widescreen services the
// field engine calls at room start and every frame.
#pragma once

#include <cstdint>

#include "draw/textbox.h"
#include "libgpu/libgpu.h"
#include "render/widescreen.h"

int Render_PrepareFrame();
int Render_Update();
int Render_BeginSceneLoad();
void Render_Noop();
void Render_SetGteScreenOffset();
void Render_ResetGteScreenOffset();
void CdRom_InitScreenState();
void Render_SetCDDCSlot();
// Screen tint fades: to (r, g, b) with semi-transparency mode `blend` (0-3;
// above 3 additive), to black, and from the tint's colour to none (then off).
void CdRom_SetScreenPos(int32_t frames, int32_t r, int32_t g, int32_t b, int32_t blend);
void CdRom_SetSeekPos(int32_t frames);
void Render_SetFadeColour(int32_t frames);

// Dialogue boxes: see draw/textbox.h.
