// HD replacements of the room backgrounds: what the background and the
// widescreen field layer call at room start and every frame.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

// Room start: the room key, the pack folder, the HD command and the layout
// files.
void Render_PrepareHdBackgrounds();
// Per frame, from the field-layer set-up: the HD underlay and the HD
// widescreen backdrop.
void Render_LinkHdUnderlayBackdrop(int32_t slot, OT_TYPE* ordering);
void Render_LinkHdWidescreenBackdrop(int32_t slot, OT_TYPE* ordering);
// 1 and the current view's HD widescreen span on screen, else 0.
int32_t Render_GetHdWidescreenPicture(int32_t* left, int32_t* right);
