// What every effect drawing routine shares: taking packet bytes from the
// draw slot's packet buffer, the ordering entry of a projected depth, colour
// scaling and blend page bits, and loading the camera's view into the
// geometry unit.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "math/geometry.h"

struct OT_TYPE;

inline constexpr int32_t kFieldFxPacketBufferBytes = 57344;
inline constexpr int32_t kFieldFxOrderingEntries = 4096;
inline constexpr int32_t kFieldFxOpaque = 255;

// `bytes` of the active draw slot's packet buffer at g_DrawPacketOffset,
// which advances past them; null (and the offset left as it was) when the
// slot has no buffer or they do not fit in it.
uint8_t* FieldFx_ReservePackets(int32_t bytes);
// The active draw slot's ordering table, or null.
OT_TYPE* FieldFx_OrderingTable();
// The ordering-table entry `entry` of the active slot, or null when the
// entry lies outside 0-4095 (compared unsigned) or there is no table.
OT_TYPE* FieldFx_OrderingEntry(int32_t entry);
// SZ / 4 minus the sprite parameters' depth.
int32_t FieldFx_DepthEntry(int32_t sz);
// Rule-1 colour scaling: component x scale / 128 truncated into a byte (no
// saturation); null gives black.
RenderColor FieldFx_ScaledColor(const RenderColor* color, int32_t scale);
// The blend bits of a texture page word for rate 0-3 (0 for 255).
uint16_t FieldFx_BlendPageBits(int32_t mode);
// Loads the camera's view matrix (rotation and translation) into the
// geometry unit; false when the camera has none.
bool FieldFx_LoadCameraView();
// The camera's view matrix, or null.
const GteMatrix* FieldFx_CameraView();
// Places a local shape at `position`: the position goes into view space
// through the camera's view; the local rotation is the YXZ turn of
// `rotation` (none when null), composed with the camera's rotation when
// `compose` is true (else the shape keeps the screen's orientation), then
// scaled by `scale` (none when null); the result and the view-space position
// are loaded into the geometry unit. False (nothing loaded) without a camera
// view.
bool FieldFx_PlaceLocalShape(const GteShortVector* position, const GteRotation* rotation, const GteVector* scale,
                             bool compose);
