/*
 * Checks TIM files held in memory and uploads their pixels, and steps a loader that reads effect
 * textures from the disc. LayoutOf measures a file once for both the upload and the accessors. The
 * loader keeps its step in g_GameState and its sector count in a static, so the caller repeats the
 * call while it returns 1. Its last step uploads the disc data first, then the effect images of
 * the loaded room block.
 */
#include "asset/tim.h"

#include <cstring>
#include <vector>

#include "asset/data_block.h"
#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/image_upload.h"
#include "host/vn_hooks.h"
#include "pm/process_manager.h"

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

// Set by the read step and used again by the upload step, which may run in a later call.
uint32_t s_effectSectors;

}  // namespace

void Asset_UploadPixels(const RECT& rect, const uint8_t* pixels) {
    RECT r = rect;
    // Sizes go through uint16_t so they count as BlockFits counted them: 16 x 256 pixels of two
    // bytes make 8192.
    const size_t bytes = size_t(uint16_t(rect.w)) * uint16_t(rect.h) * 2;
    // An empty rectangle has no pixels to copy or upload (its address may be
    // anything, even the end of its block).
    if (bytes == 0) return;
    // LoadImage takes 16-bit words, so pixels at an odd address go through an aligned copy first.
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
    // The offset is compared first, so the subtraction cannot wrap below zero.
    if (at > bytes || bytes - at < kBlockHeader) return false;
    const uint8_t* block = file + at;
    *length = DataBlock_Le32(block);
    // 64 bits are needed: 65535 x 65535 x 2 is past the 32-bit range.
    const uint64_t pixels = uint64_t(DataBlock_Le16(block + 8)) * DataBlock_Le16(block + 10) * 2;
    // The header test comes before the subtraction it protects. A 256 x 1 palette has 512 pixel
    // bytes, so its length must be at least 524; a longer block is accepted.
    return *length >= kBlockHeader && *length <= bytes - at && pixels <= *length - kBlockHeader;
}

// Where the blocks of a TIM file of `bytes` bytes start. The upload and the
// accessors share it, so an accessor answers exactly for the files the
// upload takes.
struct TimLayout {
    bool has_clut = false;
    uint32_t image_at = 0;  // the palette block, when there is one, is at 8
};

enum class TimFault { kNone, kHeader, kPalette, kImage };

// Finds the blocks in file order, since the image starts where the palette ends. A 16 x 1 palette
// is 12 + 32 = 44 bytes long and puts the image at 52; without a palette it is at 8. The sum
// cannot overflow, because BlockFits has kept the palette inside the file.
TimFault LayoutOf(const uint8_t* file, uint32_t bytes, TimLayout* layout) {
    if (!file || bytes < 8) return TimFault::kHeader;
    layout->has_clut = DataBlock_Le32(file + 4) & TIM_HAS_CLUT;
    uint32_t clut_length = 0, image_length = 0;
    if (layout->has_clut && !BlockFits(file, 8, bytes, &clut_length)) return TimFault::kPalette;
    layout->image_at = 8 + clut_length;
    if (!BlockFits(file, layout->image_at, bytes, &image_length)) return TimFault::kImage;
    return TimFault::kNone;
}

}  // namespace

// The result points into the caller's file, at byte 20.
uint8_t* Asset_GetTimClutPixels(uint8_t* file, uint32_t bytes) {
    TimLayout layout;
    if (LayoutOf(file, bytes, &layout) != TimFault::kNone || !layout.has_clut) return nullptr;
    return file + 8 + kBlockHeader;
}

// On false the caller's rectangle is left untouched.
bool Asset_GetTimClutRect(const uint8_t* file, uint32_t bytes, RECT* rect) {
    TimLayout layout;
    if (LayoutOf(file, bytes, &layout) != TimFault::kNone || !layout.has_clut) return false;
    *rect = BlockRect(file + 8);
    return true;
}

uint8_t* Asset_GetTimImagePixels(uint8_t* file, uint32_t bytes) {
    TimLayout layout;
    if (LayoutOf(file, bytes, &layout) != TimFault::kNone) return nullptr;
    return file + layout.image_at + kBlockHeader;
}

bool Asset_GetTimImageRect(const uint8_t* file, uint32_t bytes, RECT* rect) {
    TimLayout layout;
    if (LayoutOf(file, bytes, &layout) != TimFault::kNone) return false;
    *rect = BlockRect(file + layout.image_at);
    return true;
}

uint8_t* Asset_LoadTimImage(uint8_t* file, uint32_t bytes) {
    if (!file || bytes < 8) {
        LUMO_LOGW("TIM of %u bytes skipped: no header", bytes);
        return nullptr;
    }
    // The hook runs before the layout is measured, so a header it changes in place is checked in
    // its final form.
    VnHookTimUpload upload{file, bytes};
    vn_hook_dispatch(VN_HOOK_TIM_UPLOAD, &upload);
    TimLayout layout;
    switch (LayoutOf(file, bytes, &layout)) {
    case TimFault::kNone:
        break;
    case TimFault::kHeader:  // refused above, before the hook
        return nullptr;
    case TimFault::kPalette:
        LUMO_LOGW("TIM skipped: its palette block leaves the %u bytes it came in", bytes);
        return nullptr;
    case TimFault::kImage:
        LUMO_LOGW("TIM skipped: its image block leaves the %u bytes it came in", bytes);
        return nullptr;
    }
    uint8_t* image = file + layout.image_at;
    // Both blocks have passed by now, so a file with a bad palette does not get its image uploaded
    // either.
    Asset_UploadPixels(BlockRect(image), image + kBlockHeader);
    if (layout.has_clut) Asset_UploadPixels(BlockRect(file + 8), file + 8 + kBlockHeader);
    return image + kBlockHeader;
}

int Asset_LoadTimTextures(int32_t force) {
    Vn1GameState& gs = g_GameState;
    switch (gs.tim_load_state) {
    case TIM_LOAD_IDLE:
        Pm_InitScene();
        // The flag must be set, and outside battle the caller must also force the load.
        if (!(force || (g_GameStateBlock.flags & GSB_BATTLE)) || !(gs.flags & kEffectTexturesFlag)) return 0;
        gs.tim_load_state = TIM_LOAD_READ;
        [[fallthrough]];
    case TIM_LOAD_READ: {
        uint32_t sector = 0;
        // The sectors must fit the scratch area whole. An error here leaves the state at the read
        // step, so the next call tries again.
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
        // Image keys rise in steps of 4, and the first missing key ends the run.
        for (uint32_t key = kRoomEffectImageKey;; key += 4) {
            auto* image = static_cast<uint8_t*>(Asset_FindTable08ByU32Key(room, key, kLoadedSceneArchiveBytes));
            if (!image) break;
            // All 20 bytes of the record must lie in the block before they are copied.
            if (uint64_t(image - room) + sizeof(TimUploadRecord) > kLoadedSceneArchiveBytes) break;
            TimUploadRecord record;
            std::memcpy(&record, image, sizeof record);
            // Zero means no secondary image. Only the copy is changed, so the room block keeps its
            // record.
            record.secondary_source = 0;
            Draw_LoadTimAsset(&record, room, kLoadedSceneArchiveBytes);
        }
        // With the flag cleared, later idle calls return 0 until it is set again.
        gs.flags &= ~kEffectTexturesFlag;
        gs.tim_load_state = TIM_LOAD_IDLE;
        return 0;
    }
    default:
        return 0;
    }
}
