// The cache of font cells through which letters without a game code (a
// pack's CJK glyphs and its extra letters) are drawn: the cells 250 to 440
// that are empty in the game's dialogue font page, refilled by a clock hand,
// with the cells drawn in the current frame kept.
#pragma once

#include <cstdint>

#include "vn_lang/vn_lang_pack.h"

inline constexpr int VN_CJK_SLOTS = 191;
inline constexpr int VN_CJK_FIRST_CELL = 250;
inline constexpr int VN_CJK_LAST_CELL = 440;

struct VnCjkSlot {
    uint32_t id;     // glyph number, or the glyph count + an extra record's index
    uint16_t cell;
    uint8_t valid;
    uint8_t pinned;  // drawn in the current frame
};
static_assert(sizeof(VnCjkSlot) == 8);

struct VnCjkCache {
    const VnLangPack* pack;
    const uint8_t* original;  // the game's font page as uploaded (128 by 256 bytes)
    VnCjkSlot slots[VN_CJK_SLOTS];
    int count;
    int hand;
    int need_sync;  // wait for the renderer before the next upload
    int overflow;   // a letter found no cell
};

// Waits for the renderer to finish drawing.
using VnCjkSync = void (*)(void* user);
// Loads a packed cell picture (72 bytes) into font cell `cell`: 0, or -1.
using VnCjkUpload = int (*)(void* user, int cell, const uint8_t* bytes);

// Empties the cache; with a pack holding glyphs or extra letters and an
// original page, lists the empty cells 250 to 440 of that page as slots.
void vn_cjk_reset(VnCjkCache* cache, const VnLangPack* pack, const uint8_t* original);
// The cell showing `id`, uploading it when it is not cached: 1, or 0 when
// the cache cannot show it (no pack, no such id, no free cell, failed upload).
int vn_cjk_resolve(VnCjkCache* cache, uint32_t id, int* cell, VnCjkSync sync, VnCjkUpload upload, void* user);
// A frame was drawn: every cell may be reused; wait before the next upload.
void vn_cjk_frame(VnCjkCache* cache);
