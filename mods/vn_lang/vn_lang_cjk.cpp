// The letter cache: a clock over the font cells the game leaves empty. A cell
// drawn in the current frame is pinned, so a letter shown on screen is never
// replaced under it before the frame is out.
#include "vn_lang/vn_lang_cjk.h"

#include <cstring>

#include "vn_lang/vn_lang_letters.h"

void vn_cjk_reset(VnCjkCache* cache, const VnLangPack* pack, const uint8_t* original) {
    std::memset(cache, 0, sizeof(*cache));
    cache->pack = pack;
    cache->original = original;
    cache->need_sync = 1;
    if (!pack || !original || (pack->cjk_count == 0 && pack->extra_count == 0)) return;
    for (int cell = VN_CJK_FIRST_CELL; cell <= VN_CJK_LAST_CELL && cache->count < VN_CJK_SLOTS; ++cell) {
        uint8_t pixels[VN_FONT_CELL_PIXELS];
        vn_lang_cell_read(original, VN_FONT_STRIDE, cell, pixels);
        bool empty = true;
        for (uint8_t p : pixels) empty = empty && p == 0;
        if (empty) cache->slots[cache->count++].cell = static_cast<uint16_t>(cell);
    }
}

int vn_cjk_resolve(VnCjkCache* cache, uint32_t id, int* cell, VnCjkSync sync, VnCjkUpload upload, void* user) {
    const VnLangPack* pack = cache->pack;
    if (!pack || id >= static_cast<uint64_t>(pack->cjk_count) + pack->extra_count) return 0;
    if (cache->count == 0) {
        cache->overflow = 1;
        return 0;
    }
    for (int i = 0; i < cache->count; ++i) {
        VnCjkSlot& slot = cache->slots[i];
        if (slot.valid && slot.id == id) {
            slot.pinned = 1;
            *cell = slot.cell;
            return 1;
        }
    }
    int at = -1;
    for (int step = 0; step < cache->count; ++step) {
        const int i = (cache->hand + step) % cache->count;
        if (!cache->slots[i].pinned) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        cache->overflow = 1;
        return 0;
    }
    uint8_t bytes[VN_FONT_CELL_BYTES];
    if (id < pack->cjk_count) {
        std::memcpy(bytes, pack->data + pack->cjk_offset + static_cast<size_t>(id) * VN_LANG_CELL_SIZE + 4, sizeof(bytes));
    } else {
        const uint8_t* record = pack->data + pack->extra_offset + static_cast<size_t>(id - pack->cjk_count) * VN_LANG_LETTER_SIZE;
        vn_lang_letter_cell(record, cache->original, VN_FONT_STRIDE, bytes);
    }
    // The renderer may still read the cells from the last frame: wait once a
    // frame, before the first cell is replaced.
    if (cache->need_sync) {
        if (sync) sync(user);
        cache->need_sync = 0;
    }
    VnCjkSlot& slot = cache->slots[at];
    // The cell's old picture may be half replaced: it no longer holds its id.
    slot.valid = 0;
    if (upload(user, slot.cell, bytes) != 0) return 0;
    slot.id = id;
    slot.valid = 1;
    slot.pinned = 1;
    cache->hand = (at + 1) % cache->count;
    *cell = slot.cell;
    return 1;
}

void vn_cjk_frame(VnCjkCache* cache) {
    for (int i = 0; i < cache->count; ++i) cache->slots[i].pinned = 0;
    cache->need_sync = 1;
}
