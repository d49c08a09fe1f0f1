// Widescreen: how far the room's pre-rendered picture reaches beyond the
// 320 columns, and the markers that tell the renderer which primitives are
// the field layer and which are the 2D overlay kept centred at 4:3.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

struct RenderTilePacket;
struct RenderTexturePagePacket;

// What the linked background tiles of one draw buffer cover: for each screen
// column x from -112 to 431 (index x + 112) a mask of the 14 bands of 16 rows
// (bit b = rows 16b..16b+15): bands a tile lies in (`tiled`), bands with a
// drawn texel in or between the tile's outermost drawn columns (`bands`),
// bands with a texel brighter than near black (`lit`).
inline constexpr int kWidescreenCoverLeft = -112;
inline constexpr int kWidescreenCoverColumns = 544;
struct WidescreenCover {
    uint16_t bands[kWidescreenCoverColumns];
    uint16_t tiled[kWidescreenCoverColumns];
    uint16_t lit[kWidescreenCoverColumns];
    int32_t tiles;  // tiles recorded this frame
};

// Measures one linked background tile at screen (x, y) for draw buffer
// `slot` in the renderer's copy of video memory.
void Render_AddWidescreenTile(int32_t slot, int32_t x, int32_t y, const RenderTilePacket* sprite,
                              const RenderTexturePagePacket* page);
// The cover of draw buffer `slot` recorded so far this frame.
const WidescreenCover* Render_GetWidescreenCover(int32_t slot);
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

// Test seam: where the field layer takes the camera's sub-pixel shift (the
// camera's own `Render_GetCameraSubpixel` unless replaced; null restores it).
using RenderCameraSubpixelSource = int32_t (*)(float* dx, float* dy, int32_t* camera_x);
void Render_SetCameraSubpixelSourceForTest(RenderCameraSubpixelSource source);
