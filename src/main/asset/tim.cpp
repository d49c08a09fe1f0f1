#include "asset/tim.h"

#include <cstring>
#include <vector>

#include "asset/data_block.h"
#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "host/vn_hooks.h"
#include "pm/process_manager.h"
#include "render/render.h"

#define LUMO_LOG_FILE "src/main/asset/tim"
#include "lumo/log.h"

namespace {

constexpr uint32_t kBlockHeader = 12;  // length, x, y, width, height
constexpr uint32_t kEffectTexturesFlag = 0x8;

enum : uint8_t {
    TIM_LOAD_IDLE = 0,
    TIM_LOAD_READ = '4',
    TIM_LOAD_WAIT = '5',
    TIM_LOAD_UPLOAD = '6',
};

uint32_t s_effectSectors;

}  // namespace

void Asset_UploadPixels(const RECT& rect, const uint8_t* pixels) {
    RECT r = rect;
    const size_t bytes = size_t(uint16_t(rect.w)) * uint16_t(rect.h) * 2;
    if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint16_t) == 0) {
        LoadImage(&r, reinterpret_cast<const uint16_t*>(pixels));
        return;
    }
    std::vector<uint16_t> aligned(bytes / 2);
    std::memcpy(aligned.data(), pixels, bytes);
    LoadImage(&r, aligned.data());
}

namespace {

RECT BlockRect(const uint8_t* block) {
    return RECT{int16_t(DataBlock_Le16(block + 4)), int16_t(DataBlock_Le16(block + 6)),
                int16_t(DataBlock_Le16(block + 8)), int16_t(DataBlock_Le16(block + 10))};
}

// A TIM block (length, rectangle, pixels) at `at` of a file of `bytes` bytes:
// its length must hold the header and the rectangle's pixels and stay inside.
bool BlockFits(const uint8_t* file, uint32_t at, uint32_t bytes, uint32_t* length) {
    if (at > bytes || bytes - at < kBlockHeader) return false;
    const uint8_t* block = file + at;
    *length = DataBlock_Le32(block);
    const uint64_t pixels = uint64_t(DataBlock_Le16(block + 8)) * DataBlock_Le16(block + 10) * 2;
    return *length >= kBlockHeader && *length <= bytes - at && pixels <= *length - kBlockHeader;
}

RECT UnpackRect(uint32_t word, uint32_t height) {
    return RECT{int16_t((word >> 10) & 0x7FF), int16_t(word >> 21), int16_t(word & 0x3FF), int16_t(height)};
}

bool InsideBlock(uint64_t offset, const RECT& rect, uint32_t block_bytes) {
    const uint64_t pixels = uint64_t(uint16_t(rect.w)) * uint16_t(rect.h) * 2;
    return offset <= block_bytes && pixels <= block_bytes - offset;
}

}  // namespace

uint8_t* Asset_GetTimClutPixels(uint8_t* file) {
    return (DataBlock_Le32(file + 4) & TIM_HAS_CLUT) ? file + 20 : nullptr;
}

RECT* Asset_GetTimClutRect(uint8_t* file) {
    return (DataBlock_Le32(file + 4) & TIM_HAS_CLUT) ? reinterpret_cast<RECT*>(file + 12) : nullptr;
}

uint8_t* Asset_GetTimImagePixels(uint8_t* file) { return reinterpret_cast<uint8_t*>(Asset_GetTimImageRect(file)) + 8; }

RECT* Asset_GetTimImageRect(uint8_t* file) {
    uint8_t* block = file + 8;
    if (DataBlock_Le32(file + 4) & TIM_HAS_CLUT) block += DataBlock_Le32(file + 8);
    return reinterpret_cast<RECT*>(block + 4);
}

uint8_t* Asset_LoadTimImage(uint8_t* file, uint32_t bytes) {
    if (!file || bytes < 8) {
        LUMO_LOGW("TIM of %u bytes skipped: no header", bytes);
        return nullptr;
    }
    vn_hook_dispatch(VN_HOOK_TIM_UPLOAD, file);
    const bool has_clut = DataBlock_Le32(file + 4) & TIM_HAS_CLUT;
    uint32_t clut_length = 0, image_length = 0;
    if (has_clut && !BlockFits(file, 8, bytes, &clut_length)) {
        LUMO_LOGW("TIM skipped: its palette block leaves the %u bytes it came in", bytes);
        return nullptr;
    }
    const uint32_t image_at = 8 + clut_length;
    if (!BlockFits(file, image_at, bytes, &image_length)) {
        LUMO_LOGW("TIM skipped: its image block leaves the %u bytes it came in", bytes);
        return nullptr;
    }
    uint8_t* image = file + image_at;
    Asset_UploadPixels(BlockRect(image), image + kBlockHeader);
    if (has_clut) Asset_UploadPixels(BlockRect(file + 8), file + 8 + kBlockHeader);
    return image + kBlockHeader;
}

int Draw_LoadTimAsset(const TimUploadRecord* record, uint8_t* base, uint32_t base_bytes) {
    const uint32_t height = (record->image_source >> 24) ? (record->image_source >> 24) : 256;
    const RECT rect = UnpackRect(record->image_rectangle, height);
    const uint32_t offset = record->image_source & 0xFFFFFF;
    if (!InsideBlock(offset, rect, base_bytes)) {
        LUMO_LOGW("image record at offset %u (%d x %d) leaves its %u-byte block: skipped", offset, rect.w, rect.h,
                  base_bytes);
        return 0;
    }
    Asset_UploadPixels(rect, base + offset);
    const uint32_t secondary = record->secondary_source & 0xFFFFFF;
    if (secondary != 0) {
        const RECT rect2 = UnpackRect(record->secondary_rectangle, record->secondary_source >> 24);
        const uint64_t offset2 = uint64_t(offset) + secondary;
        if (!InsideBlock(offset2, rect2, base_bytes)) {
            LUMO_LOGW("second image at offset %llu leaves its %u-byte block: skipped",
                      static_cast<unsigned long long>(offset2), base_bytes);
            return 0;
        }
        Asset_UploadPixels(rect2, base + offset2);
    }
    return 0;
}

void Draw_LoadBlockTims(uint8_t* block, uint32_t block_bytes) {
    if (block_bytes < 8 || DataBlock_Le32(block + 4) > block_bytes - 8 ||
        block_bytes - 8 - DataBlock_Le32(block + 4) < DATA_BLOCK_TIMS - 4) {
        LUMO_LOGW("block of %u bytes has no directory: no images uploaded", block_bytes);
        return;
    }
    const DataBlockList list = DataBlock_List(block, DATA_BLOCK_TIMS);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t at = list.offset + uint64_t(i) * sizeof(TimUploadRecord);
        if (at + sizeof(TimUploadRecord) > block_bytes) {
            LUMO_LOGW("image list leaves its %u-byte block after %u records", block_bytes, i);
            return;
        }
        TimUploadRecord record;
        std::memcpy(&record, block + at, sizeof record);
        Draw_LoadTimAsset(&record, block, block_bytes);
    }
}

void Draw_LoadTimTable(uint8_t* table, int32_t count, uint32_t table_bytes) {
    for (int32_t i = 0; i < count; ++i) {
        if (uint64_t(i + 1) * 4 > table_bytes) {
            LUMO_LOGW("image table of %u bytes ends before entry %d", table_bytes, i);
            return;
        }
        const uint32_t offset = DataBlock_Le32(table + size_t(i) * 4);
        if (offset >= table_bytes) {
            LUMO_LOGW("image table entry %d at offset %u leaves its %u bytes: skipped", i, offset, table_bytes);
            continue;
        }
        Asset_LoadTimImage(table + offset, table_bytes - offset);
    }
}

uint8_t* Draw_GetTimTableEntry(uint8_t* table, int32_t index) {
    const int16_t i = int16_t(index);
    return table + DataBlock_Le32(table + i * 4);
}

int Asset_LoadTimTextures(int32_t force) {
    Vn1GameState& gs = g_GameState;
    switch (gs.tim_load_state) {
    case TIM_LOAD_IDLE:
        Pm_InitScene();
        if (!(force || (g_GameStateBlock.flags & GSB_BATTLE)) || !(gs.flags & kEffectTexturesFlag)) return 0;
        gs.tim_load_state = TIM_LOAD_READ;
        [[fallthrough]];
    case TIM_LOAD_READ: {
        uint32_t sector = 0;
        if (!CdRom_ImageRange(5, 6, &sector, &s_effectSectors) || !gs.scene_load_scratch ||
            s_effectSectors > kSceneLoadScratchBytes / 2048) {
            return -1;
        }
        if (CdRom_ReadSectorsFromLba(sector, gs.scene_load_scratch, s_effectSectors) != 1) return -1;
        gs.tim_load_state = TIM_LOAD_WAIT;
        return 1;
    }
    case TIM_LOAD_WAIT:
        if (const int r = CdRom_PollStep(&gs.tim_load_state, TIM_LOAD_READ)) return r;
        gs.tim_load_state = TIM_LOAD_UPLOAD;
        [[fallthrough]];
    case TIM_LOAD_UPLOAD: {
        Draw_LoadBlockTims(gs.scene_load_scratch, s_effectSectors * 2048);
        auto* room = static_cast<uint8_t*>(gs.loaded_scene_archive);
        for (uint32_t key = kRoomEffectImageKey;; key += 4) {
            auto* image = static_cast<uint8_t*>(Asset_FindTable08ByU32Key(room, key, kLoadedSceneArchiveBytes));
            if (!image) break;
            if (uint64_t(image - room) + sizeof(TimUploadRecord) > kLoadedSceneArchiveBytes) break;
            TimUploadRecord record;
            std::memcpy(&record, image, sizeof record);
            record.secondary_source = 0;
            Draw_LoadTimAsset(&record, room, kLoadedSceneArchiveBytes);
        }
        gs.flags &= ~kEffectTexturesFlag;
        gs.tim_load_state = TIM_LOAD_IDLE;
        return 0;
    }
    default:
        return 0;
    }
}

int Draw_CheckDrawStatus() {
    const SceneAudioState& audio = g_GameState.scene_audio;
    if (!audio.movie_active || audio.movie_frame <= 0) return 0;
    return audio.movie_wide ? 2 : 1;
}

int32_t Draw_GetDrawEnabled() { return int8_t(g_GameState.scene_audio.movie_active); }

int Seq_GetElapsed() {
    const SceneAudioState& audio = g_GameState.scene_audio;
    return audio.movie_active ? int(uint16_t(audio.movie_frame)) : -1;
}

void Draw_ClearOnFlag() {
    Vn1GameState& gs = g_GameState;
    if (!(gs.flags & 0x08000000u)) return;
    RECT screen{0, 0, 320, 448};
    ClearImage(&screen, 0, 0, 1);
    DrawSync(0);
    if (Render_PrepareFrame() >= 0) {
        gs.story_day_flags |= 0x2;
        gs.flags &= ~(0x08000000u | 0x200u);
    }
}
