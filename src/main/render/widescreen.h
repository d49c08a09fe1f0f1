// Widescreen: how far the room's pre-rendered picture reaches beyond the
// 320 columns, and the markers that tell the renderer which primitives are
// the field layer and which are the 2D overlay kept centred at 4:3.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

struct RenderTilePacket;
struct RenderTexturePagePacket;

// Measures one linked background tile at screen (x, y) for draw buffer
// `slot` in the renderer's copy of video memory.
void Render_AddWidescreenTile(int32_t slot, int32_t x, int32_t y, const RenderTilePacket* sprite,
                              const RenderTexturePagePacket* page);
// The columns the picture covers: (0, 320) without tiles, at most -96..416.
void Render_GetWidescreenPicture(int32_t slot, int32_t* left, int32_t* right);
// Hands the span to the renderer for the display buffer at `buffer_y` and
// clears the buffer's cover and field shift.
void Render_CommitWidescreenPicture(int32_t slot, int32_t buffer_y);
// Frame submission: the field-layer markers (0x1D) and the centred-overlay
// markers (0x1E) of the ordering table about to be drawn.
void Render_LinkFieldSubpixel(int32_t slot, OT_TYPE* ordering);
void Render_CentreWidescreenOverlay(int32_t slot, OT_TYPE* ordering, int32_t top_entry);
// GPU command handlers 0x1D and 0x1E: one word each.
int Render_FieldSubpixelCommand(const uint64_t* words, int available, void* userdata);
int Render_WidescreenCentredCommand(const uint64_t* words, int available, void* userdata);
