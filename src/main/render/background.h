// The room's pre-rendered background: its geometry block, the layers of 16x16
// tiles it is drawn from, and the animation controllers that switch layers on
// and off over time. Scripts place, show, scroll and animate them through the
// commands below.
#pragma once

#include <cstdint>

// Header of the room geometry block (`g_GameState.geometry_state`). In the
// loaded copy word 0 holds the copy's length and `entry_offset` points at the
// native layer entries appended after the room file's payload.
struct GeomState {
    uint8_t pad00[4];        // loaded copy: its length in bytes
    uint16_t entry_count;    // animation controllers
    uint16_t entry_count06;  // layer entries
    uint8_t pad08[8];        // bytes 2-3: the number of views
    int32_t ctrl_offset;
    int32_t entry_offset;
    uint8_t pad18[4];
    int32_t entry_offset_1C;  // the view table
    uint8_t pad20[4];
    uint16_t depth_offset;
    uint16_t field26;  // base ordering-table depth of all tiles
    uint16_t clip_offset_x, clip_offset_y;
    uint16_t disp_src_x, disp_src_y;
    int16_t clip_min_x, clip_max_x, clip_min_y, clip_max_y;
    int16_t out_disp_x, out_disp_y;
};
static_assert(sizeof(GeomState) == 60);

struct GeomCoordinateBounds {
    int16_t minX, maxX, minY, maxY;
};
static_assert(sizeof(GeomCoordinateBounds) == 8);

// The fields of a layer that the scroller and the layer commands see: the
// first 48 bytes, the same in the room file's 56-byte layer records and in
// the native entries, so either can be placed.
struct GeomScrollEntry {
    uint32_t head;  // 0x02 visible, 0x04 wrap scroll, 0x08 parallax; bits 8-19 depth, 20-31 depth base
    uint16_t anim_mod_x, anim_mod_y;
    uint16_t base_x, base_y;
    uint16_t scr_x, scr_y;
    GeomCoordinateBounds bounds;
    uint16_t disp_x, disp_y;
    int16_t speedX, speedY;
    int16_t field20, field22;
    uint8_t group;  // view the layer belongs to
    uint8_t pad25;
    uint16_t prim_count;
    int32_t u28;  // from the entry to its tile position words
    int32_t u2C;  // from the entry to its tile texture records
};
static_assert(sizeof(GeomScrollEntry) == 48);
static_assert(alignof(GeomScrollEntry) == 4);

// A native layer entry of the loaded geometry block.
struct GeomEntry : GeomScrollEntry {
    void* u30;  // its tile packets, set at room start
    void* u34;  // its texture-page packets
};
static_assert(sizeof(GeomEntry) == 64);

// Layer commands; `index` is a layer entry of the room (one outside the
// room's layers is ignored).
void Render_SetEntryVisible(int32_t index, int32_t enabled);
// Wrap-around scrolling by (sx, sy) >> 8 pixels a frame, or none.
void Render_SetEntryScrolled(int32_t index, int32_t enabled, int32_t sx, int32_t sy);
// Parallax scrolling with factors (0x10000 - f) >> 8, or none.
void Render_SetEntryMirrored(int32_t index, int32_t enabled, int32_t fx, int32_t fy);
// Base and offset = (x, y); the camera counts as changed.
void Render_SetEntryPosition(int32_t index, int32_t x, int32_t y);
// Offset = base + (x, y) within the layer's bounds; depth = depth + depth base.
void Render_TransformPoint(GeomScrollEntry* entry, int32_t x, int32_t y, int32_t depth);
// Background origin and base depth of every tile.
void Render_ClipPoint(int32_t x, int32_t y, int32_t z);

// Animation controller commands; `index` is a controller of the room (one
// outside the room's controllers is ignored, and reads 0).
void Render_SetEntryLimit(int32_t index, int32_t slot);        // show slot `slot`, enabled
void Render_SetFlagSlot(int32_t index, int32_t on);            // start or stop
int32_t Render_GetEntryField6(int32_t index);                  // the current slot
void Render_SetEntryField8(int32_t index, int32_t value);      // step = value >> 8
void Render_FillEntrySlotValues(int32_t index, int32_t value);  // every slot's duration
void Render_SetEntrySlotValue(int32_t index, int32_t slot, int32_t value);
// Flag bits 0x10 (keeps animating) and 0x20 (wraps around): the set form ORs
// in `bits` AND 0x30, the clear form clears `bits` AND 0x30.
void Render_SetEntryFlags(int32_t index, int32_t bits);
void Render_ClearEntryFlags(int32_t index, int32_t bits);
// Plays a controller from slot `start` until slot `stop`.
void Menu_SetSlotEntry(int32_t index, int32_t start, int32_t stop);
