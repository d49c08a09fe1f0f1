#include "scene/field_resources.h"

#include "asset/data_block.h"
#include "asset/resident.h"
#include "asset/tim.h"
#include "asset/work_areas.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "orka/orka.h"

#define LUMO_LOG_FILE "src/main/scene/field_resources"
#include "lumo/log.h"

namespace {

constexpr uint32_t kFontChainKey = 0xABADC06Cu;
constexpr uint32_t kSceneModelKey = 0xC4B5BA04u;
constexpr uint32_t kSceneAnimationKey = 0xCAAD0704u;
constexpr uint32_t kBankTrackKey = 0x5EAF6804u;
constexpr uint32_t kChainHeader = 12;  // length, rectangle
constexpr uint32_t kMusicSlot0InUse = 0x40, kMusicSlot1InUse = 0x80;

enum : uint8_t {
    BANK_START = 0,
    BANK_READ_TEXTURES,
    BANK_WAIT_TEXTURES,
    BANK_UPLOAD_TEXTURES,
    BANK_READ_MODEL,
    BANK_WAIT_MODEL,
    BANK_FINISH,
};

uint32_t s_bankTextureSectors;
uint32_t s_bankModelSectors;

// Starts the read of image range first..first+1 into `into`, which must take
// it whole; false when the range is bad, does not fit or the read is refused.
bool StartRangeRead(int first, void* into, uint32_t* sectors) {
    uint32_t sector = 0;
    if (!CdRom_ImageRange(first, first + 1, &sector, sectors) || uint64_t(*sectors) * 2048 > WorkArea_BytesFrom(into)) {
        return false;
    }
    return CdRom_ReadSectorsFromLba(sector, into, *sectors) == 1;
}

// A field-resource read: tried a bounded number of times, each polled to its
// end. The read's bytes, or 0 on failure.
uint32_t ReadResource(int first, void* into) {
    uint32_t sector = 0, sectors = 0;
    if (!into || !CdRom_ImageRange(first, first + 1, &sector, &sectors) ||
        uint64_t(sectors) * 2048 > WorkArea_BytesFrom(into)) {
        LUMO_LOGW("field resource range %d..%d does not fit its buffer", first, first + 1);
        return 0;
    }
    for (int attempt = 0; attempt < kFieldResourceReadAttempts; ++attempt) {
        if (CdRom_ReadSectorsFromLba(sector, into, sectors) != 1) {
            CdRom_PollReady();  // a read left unpolled would refuse every retry
            continue;
        }
        int status;
        while ((status = CdRom_PollReady()) > 0) {
        }
        if (status == 0) return sectors * 2048;
    }
    LUMO_LOGW("field resource range %d..%d failed %d times", first, first + 1, kFieldResourceReadAttempts);
    return 0;
}

// The images under the chain key: {length, rectangle, pixels} records, each
// next at the current one plus its length rounded down to 4; a length of 0
// ends the chain. A length too short for the record's header would never
// advance, so it stops the chain too.
void UploadImageChain(uint8_t* block, uint32_t block_bytes) {
    auto* chain = static_cast<uint8_t*>(Asset_FindTable08ByU32Key(block, kFontChainKey, block_bytes));
    if (!chain) return;
    uint64_t at = uint64_t(chain - block);
    while (at + 4 <= block_bytes) {
        const uint32_t length = DataBlock_Le32(block + at);
        if (length == 0) return;
        if (length < kChainHeader) {
            LUMO_LOGW("image chain record at %llu has length %u: chain stopped", static_cast<unsigned long long>(at),
                      length);
            return;
        }
        const uint8_t* record = block + at;
        RECT rect{int16_t(DataBlock_Le16(record + 4)), int16_t(DataBlock_Le16(record + 6)),
                  int16_t(DataBlock_Le16(record + 8)), int16_t(DataBlock_Le16(record + 10))};
        const uint64_t pixels = uint64_t(uint16_t(rect.w)) * uint16_t(rect.h) * 2;
        if (length > block_bytes - at || pixels > length - kChainHeader) {
            LUMO_LOGW("image chain record at %llu leaves its %u-byte block: chain stopped",
                      static_cast<unsigned long long>(at), block_bytes);
            return;
        }
        if (pixels) Asset_UploadPixels(rect, record + kChainHeader);
        at += length & ~3u;
    }
}

// The bank's root and rows out of its model block.
int FinishPlayerBank() {
    Vn1GameState& gs = g_GameState;
    uint8_t* model = gs.voice_bank_base_1400;
    const uint64_t bytes = uint64_t(s_bankModelSectors) * 2048;
    if (model && bytes >= 8 && DataBlock_Le32(model + 4) + uint64_t(DATA_BLOCK_BANK_ROWS) + 4 <= bytes) {
        // Records past the block are not taken: the disc's lists are not trusted.
        auto inside = [&](const DataBlockList& list) { return list.offset + uint64_t(list.count) * 12 <= bytes; };
        const DataBlockList roots = DataBlock_List(model, DATA_BLOCK_BANK_ROOTS);
        if (roots.count && inside(roots))
            gs.bank_slots[0] = model + DataBlock_Le24(DataBlock_Record(model, roots, 12, 0) + 4);
        const DataBlockList rows = DataBlock_List(model, DATA_BLOCK_BANK_ROWS);
        for (uint32_t i = 0; inside(rows) && i < rows.count; ++i) {
            const uint8_t* record = DataBlock_Record(model, rows, 12, i);
            const uint8_t slot = record[7];
            if (slot < 48) gs.bank_rows[0][slot] = model + DataBlock_Le24(record + 4);
        }
    }
    gs.flags &= ~GS_PLAYER_BANK_RELOAD;
    gs.entity_texture_phase = BANK_START;
    gs.loaded_entity_bank = gs.requested_entity_bank;
    vn_hook_dispatch(VN_HOOK_PLAYER_ROWS, nullptr);
    return 0;
}

}  // namespace

int Scene_LoadEntityTexture() {
    vn_hook_dispatch(VN_HOOK_PLAYER_BANK, nullptr);
    Vn1GameState& gs = g_GameState;
    const int bank = gs.requested_entity_bank;
    switch (gs.entity_texture_phase) {
    case BANK_START:
        if (!(gs.flags & GS_PLAYER_BANK_RELOAD)) return FinishPlayerBank();
        gs.entity_texture_phase = BANK_READ_TEXTURES;
        [[fallthrough]];
    case BANK_READ_TEXTURES:
        if (!gs.scene_load_scratch || !StartRangeRead(bank + 3, gs.scene_load_scratch, &s_bankTextureSectors)) return -1;
        gs.entity_texture_phase = BANK_WAIT_TEXTURES;
        return 1;
    case BANK_WAIT_TEXTURES:
        if (const int r = CdRom_PollStep(&gs.entity_texture_phase, BANK_READ_TEXTURES)) return r;
        gs.entity_texture_phase = BANK_UPLOAD_TEXTURES;
        [[fallthrough]];
    case BANK_UPLOAD_TEXTURES:
        // A battle rebuild holds the textures until the battle is ready for
        // them.
        if ((gs.flags & GS_BATTLE_REBUILD) && !(gs.flags & GS_BATTLE_REBUILD_READY)) {
            if (!(gs.flags & GS_BATTLE_REBUILD_RESUMED) && g_IlkaActionStep <= 1) return 1;
            gs.flags |= GS_BATTLE_REBUILD_READY;
        }
        if (!vn_hook_dispatch(VN_HOOK_PLAYER_TEXTURES, gs.scene_load_scratch))
            Draw_LoadBlockTims(gs.scene_load_scratch, s_bankTextureSectors * 2048);
        gs.entity_texture_phase = BANK_READ_MODEL;
        [[fallthrough]];
    case BANK_READ_MODEL:
        if (!gs.voice_bank_base_1400 || !StartRangeRead(bank + 8, gs.voice_bank_base_1400, &s_bankModelSectors)) return -1;
        gs.entity_texture_phase = BANK_WAIT_MODEL;
        return 1;
    case BANK_WAIT_MODEL:
        if (const int r = CdRom_PollStep(&gs.entity_texture_phase, BANK_READ_MODEL)) return r;
        gs.entity_texture_phase = BANK_FINISH;
        [[fallthrough]];
    case BANK_FINISH:
    default:
        return FinishPlayerBank();
    }
}

int Scene_SetStoryDay(int32_t day) {
    Vn1GameState& gs = g_GameState;
    if (day == -1) {
        day = gs.pending_story_day;
        gs.current_story_day = gs.pending_story_day;
        gs.story_day_flags |= STORY_DAY_TEXTURES | STORY_DAY_MODEL;
    }
    if ((g_GameStateBlock.flags & GSB_BATTLE) || (gs.flags & 0x2)) {
        gs.story_day_flags |= STORY_DAY_MODEL;
        g_FieldMoveLock &= ~0x2u;
    }
    if (gs.story_day_flags & STORY_DAY_COSTUME_GROUP) {
        gs.story_day_flags = uint8_t((gs.story_day_flags & ~STORY_DAY_COSTUME_GROUP) | STORY_DAY_TEXTURES | STORY_DAY_MODEL);
    }
    if (day >= 1 && day <= 8 && day != gs.pending_story_day) {
        gs.current_story_day = gs.pending_story_day = int8_t(day);
        gs.story_day_flags |= STORY_DAY_TEXTURES;
    }
    return 0;
}

int Scene_LoadFieldBg() {
    Vn1GameState& gs = g_GameState;
    if (!(gs.flags & GS_FIELD_RESOURCES)) return 0;

    uint8_t* const bg_blob = WorkArea_BgTextureBlob();
    uint8_t* const bg_tim = WorkArea_BgTim();
    uint8_t* const hud_tim = WorkArea_HudTim();
    uint8_t* const objects = WorkArea_ObjectTextureBlob();
    auto* const bank_source = static_cast<uint8_t*>(gs.bank_asset_source);
    auto* const temporary = static_cast<uint8_t*>(gs.scene_process_slots);

    const uint32_t bg_blob_bytes = ReadResource(9, bg_blob);
    if (!bg_blob_bytes) return -1;
    const uint32_t bg_tim_bytes = ReadResource(10, bg_tim);
    if (!bg_tim_bytes) return -1;
    Draw_LoadBlockTims(bg_blob, bg_blob_bytes);
    UploadImageChain(bg_blob, bg_blob_bytes);

    const uint32_t hud_tim_bytes = ReadResource(11, hud_tim);
    if (!hud_tim_bytes) return -1;
    Asset_LoadTimImage(bg_tim, bg_tim_bytes);

    const uint32_t bank_source_bytes = ReadResource(12, bank_source);
    if (!bank_source_bytes) return -1;
    Asset_LoadTimImage(hud_tim, hud_tim_bytes);
    Battle_DrawHPBar();

    const uint32_t objects_bytes = ReadResource(4, objects);
    if (!objects_bytes) return -1;
    gs.scene_object_model = Asset_FindTable08ByU32Key(bank_source, kSceneModelKey, bank_source_bytes);
    gs.room_geometry_table = Asset_FindTable08ByU32Key(bank_source, kSceneAnimationKey, bank_source_bytes);
    gs.bank_asset_table = Asset_FindTable08ByU32Key(bank_source, kBankTrackKey, bank_source_bytes);

    const uint32_t temporary_bytes = ReadResource(39, temporary);
    if (!temporary_bytes) return -1;
    Draw_LoadBlockTims(objects, objects_bytes);
    Draw_LoadBlockTims(temporary, temporary_bytes);

    Orka_Cmd_F1();
    DrawSync(0);
    ResetGraph(1);
    VSync(0);
    PutDispEnv(&g_RenderDispEnvArray[g_ActiveDrawSlot & 1]);
    SetDispMask(1);
    gs.field_bg_cache_id = -1;
    gs.field_bg_cache_bank = -1;
    gs.loaded_entity_bank = 0;
    gs.current_story_day = -1;
    gs.pending_sample_bank = -1;
    gs.pending_stream_banks[0] = gs.pending_stream_banks[1] = 0;
    SceneAudioState& audio = gs.scene_audio;
    if (!(gs.flags & kMusicSlot0InUse)) audio.banks[0] = audio.keys[0][0] = -1;
    if (!(gs.flags & kMusicSlot1InUse)) audio.banks[1] = audio.keys[1][0] = -1;
    gs.flags &= ~GS_FIELD_RESOURCES;
    return 0;
}
