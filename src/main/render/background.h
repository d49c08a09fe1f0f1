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

// Layer commands; `index` is a native layer entry of the room (one outside
// the room's layers is ignored).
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

// Animation controller commands; `index` is a controller of the room and
// `slot` one of its slots (an index or slot outside them is ignored, and
// reads -1).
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

// An animation controller of the geometry block (16 bytes). `head`: 0x01 set
// at reset, 0x02 enabled, 0x04 running, 0x10 keeps animating, 0x20 wraps
// around; bits 8-31 the number of slots. `position`: bits 0-7 the view the
// controller belongs to, bits 8-31 the slot position in 1/256 slot.
struct GeomCtrlEntry {
    uint32_t head;
    uint32_t position;
    int16_t step;      // slot advance per step, 1/256 slot
    uint16_t elapsed;  // frames on the current slot
    int32_t slot_offset;  // from the controller to its slots
};
static_assert(sizeof(GeomCtrlEntry) == 16);

// One slot of a controller: the layer it shows and for how many frames
// (negative: stop here).
struct GeomAnimationSlot {
    uint8_t entry;
    int8_t duration;
};
static_assert(sizeof(GeomAnimationSlot) == 2);

// A background tile packet: the link, the HD tile command (or three zero
// words), the marker word the GPU passes over, then a 16x16 sprite.
struct RenderTilePacket {
    uint64_t address;
    uint64_t length;  // 7
    uint32_t hd_command, hd_key_low, hd_key_high;
    uint32_t packed_marker;  // 0x005A4D50
    uint8_t r, g, b, code;   // 0x7C, or 0x7E semi-transparent
    int16_t x, y;
    uint8_t u, v;
    uint16_t clut;
};
static_assert(sizeof(RenderTilePacket) == 48);

// The texture-page packet linked in front of each tile.
struct RenderTexturePagePacket {
    uint64_t address;
    uint64_t length;  // 1
    uint32_t command;
};
static_assert(sizeof(RenderTexturePagePacket) == 24);

inline constexpr uint32_t kRenderTileMarker = 0x005A4D50;
// Bytes of the background buffer one tile needs: a tile packet and a page
// packet in each of the two draw buffers.
inline constexpr uint32_t kRenderBytesPerTile = 144;
inline constexpr uint32_t kRenderBackgroundBufferBytes = 8388608;

// Room start: builds every layer's packets from `buffer` on (*end = the first
// free byte); 0, or -18 without a geometry block, a buffer or the view the
// camera starts in, or when a layer would end past the buffer's 8 MiB.
int32_t Render_DrawMeshList(uint8_t* buffer, uint8_t** end);
// Builds one layer's packets; 0 (-18 without a geometry block or a buffer).
int32_t Render_LoadMeshEntry(GeomEntry* entry, uint8_t* buffer, uint8_t** end);
// Per frame: the background origin and every visible layer of the current
// view linked into the current buffer's ordering table.
void Render_BuildMeshList();
// Links one layer's tiles.
void Render_DrawSpriteEntry(GeomEntry* input);
// Per frame: wrap-around scrolling and parallax of the layers.
void Render_ScrollEntries();
// Per frame: the animation controllers of the current view.
void Render_StepGroupAnimations();
// Room start: every controller back to slot 0.
void Render_ResetAllEntries();
// Background darkening over `frames` frames (after a battle; 2 to 255, fewer
// count as 2, more as 255); one step. The step does nothing unless a
// darkening runs (flag 0x400), so it may be called every frame.
void Render_StartFadeIn(int32_t frames);
void Render_StepFade();
// Background dimming under menus: applied to both buffers over two frames
// once `Render_BeginSceneLoad` toggled it. Does nothing unless a toggle is
// pending (flag 0x1000), so it may be called every frame.
void Render_ApplyScreenTint();

// A primitive-colour object: `count` pairs of colour records.
struct PrimEntry {
    uint8_t r, g, b;
};
struct PrimObj {
    int32_t count;
    PrimEntry* entries;  // 2 x count records
};
// Sets r, g, b of all 2 x count records.
void Render_SetPrimColour(PrimObj* obj, int32_t r, int32_t g, int32_t b);

// A cursor over `obj->count` entries packed as x (bits 22-31) and y (bits
// 12-21), stepping 16 along a row or to the next row; returns its index (-1
// without entries).
extern int32_t g_GridCursorIndex, g_GridCursorPrevious, g_GridCursorX, g_GridCursorY;
int32_t Render_MoveGridCursor(PrimObj* obj, const uint32_t* entries, int32_t ascending, int32_t restart);
