// Field-effect services the field engine calls.
#pragma once

#include <cstdint>

// Packet cursor of the field effects; reset at the start of every field frame.
extern int32_t g_DrawPacketOffset;

void FieldFx_ClearScriptSprites();
void FieldFx_UpdateScriptSprites();
