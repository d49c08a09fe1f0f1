// HD replacements of the room backgrounds: the room key, the pack's images
// and layout files, the tile command that carries an atlas cell, and the
// extra layers (underlay, widescreen side art, front layers) linked every
// frame. The renderer's atlases themselves are the GPU layer's.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "render/background.h"

// One HD layer of a view: its tiles, where they lie and their packets.
struct HdBackdropGroup {
    uint32_t count;  // tiles
    uint32_t group;  // view index
    uint64_t key;    // atlas key
    int32_t left, right;  // horizontal span in background coordinates
    int16_t* xy;       // count (x, y) pairs
    uint16_t* depth;   // front layers only: depth over the background base
    uint8_t* seam;     // backdrops only: 0 none, 1 copy +4 px, 2 copy -4 px
    RenderTilePacket* packets[2];  // per draw buffer 2 x count: tiles, then seam copies
};

// Background description for screenshot metadata.
struct VnBackgroundInfo {
    uint64_t geometry_key;
    uint64_t widescreen_key;
    uint64_t active_entry_keys[16];
    unsigned active_entry_count;
    unsigned total_entry_count;
    unsigned active_group;
    int disp_x, disp_y;
    int hd_enabled;
    const char* hd_pack_path;
};

inline constexpr int kHdViews = 256;
inline constexpr int kHdFrontLayers = 64;
inline constexpr uint32_t kHdTileCommand = 0xF8000000u;
inline constexpr uint32_t kHdUnderlayCell = 0x400000u;
inline constexpr uint32_t kHdWideCell = 0x800000u;

extern char hd_background_directory[4096];
extern uint64_t hd_geometry_key;
extern const void* hd_prepared_state;
extern HdBackdropGroup hd_under[kHdViews];
extern HdBackdropGroup hd_wide[kHdViews];
extern HdBackdropGroup hd_front[kHdFrontLayers];
extern int hd_front_count;

// Room start: the room key, the pack folder, the HD command and the layout
// files.
void Render_PrepareHdBackgrounds();
// For the host after the pack was switched on, off or replaced: reloads the
// current room's HD files and rewrites its tiles' HD words.
void Render_RefreshHdBackgrounds();
// Reads the room's "<key>-<suffix>.bin" into `tiles` (and the front layers
// for "wide"); an invalid file leaves no HD layer and no atlas.
void Render_LoadHdBackdrop(HdBackdropGroup* tiles, const char* suffix);
// Frees every HD layer.
void Render_ResetHdWidescreen();
// Per frame, from the field-layer set-up: the HD underlay and the HD
// widescreen backdrop.
void Render_LinkHdUnderlayBackdrop(int32_t slot, OT_TYPE* ordering);
void Render_LinkHdWidescreenBackdrop(int32_t slot, OT_TYPE* ordering);
// Links the current view's layer of `tiles` (and, for the widescreen layer,
// the view's front layers).
void Render_LinkHdBackdrop(int32_t slot, OT_TYPE* ordering, HdBackdropGroup* tiles, uint32_t extension);
// Links one layer's packets of buffer `slot`, coloured like `color` (null:
// neutral grey).
void Render_LinkHdTiles(int32_t slot, OT_TYPE* ordering, HdBackdropGroup* layer, uint32_t extension,
                        const RenderTilePacket* color);
// 1 and the current view's HD widescreen span on screen, else 0.
int32_t Render_GetHdWidescreenPicture(int32_t* left, int32_t* right);
// GPU command 0xF8: selects the atlas cell of the next sprite; 3 slots, or
// -1 when fewer than 3 are available.
int Render_HdCommand(const uint64_t* words, int available, void* unused);
// Fills `out` (nothing for null).
void Render_GetBackgroundInfo(VnBackgroundInfo* out);
// Kept for the renderer's trace hook: there is nothing to trace.
void Render_TraceWidescreenMetadata();

// Room start, per layer entry: the entry key when HD is on and its image
// loaded as an atlas, else 0.
uint64_t Render_LoadHdEntryAtlas(const GeomEntry* entry);
// The FNV-1a 64 room key of a geometry block's entries, and entry j's key.
uint64_t Render_HdRoomKey(const GeomEntry* entries, int count);
uint64_t Render_HdEntryKey(uint64_t room_key, uint32_t j);

// Test seam: the atlas calls the HD layers make (null restores the GPU
// layer's own).
struct HdAtlasOps {
    int (*load)(uint64_t key, const char* path);
    void (*reset)();
    int (*enabled)();
};
void Render_SetHdAtlasOpsForTest(const HdAtlasOps* ops);
