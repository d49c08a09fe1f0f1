#include "scene/field_resources.h"

#include <algorithm>
#include <cstdint>

#include "anim/anim.h"
#include "asset/data_block.h"
#include "asset/resident.h"
#include "asset/tim.h"
#include "asset/work_areas.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/image_upload.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "cdrom/cd_stream.h"
#include "entity/entity.h"
#include "orka/orka.h"
#include "render/render.h"
#include "render/render_object.h"
#include "render/textbox_font.h"
#include "scene/room_load.h"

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

// A field-resource read, polled to its end. The read path tries the image
// itself several times and reports a read that keeps failing as a disc error
// (which ends a headless run); the one retry here is for a read refused
// because an earlier one was left unpolled. The read's bytes, or 0 on failure.
uint32_t ReadResource(int first, void* into) {
    uint32_t sector = 0, sectors = 0;
    if (!into || !CdRom_ImageRange(first, first + 1, &sector, &sectors) ||
        uint64_t(sectors) * 2048 > WorkArea_BytesFrom(into)) {
        LUMO_LOGW("field resource range %d..%d does not fit its buffer", first, first + 1);
        return 0;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (CdRom_ReadSectorsFromLba(sector, into, sectors) != 1) {
            CdRom_PollReady();  // a read left unpolled would refuse the retry
            continue;
        }
        int status;
        while ((status = CdRom_PollReady()) > 0) {
        }
        if (status == 0) return sectors * 2048;
    }
    if (!g_CdImage) LUMO_LOGW("field resource range %d..%d: no image to read", first, first + 1);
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

// The model its `bankRoots` list's first record names, or null; *model_bytes
// = the bytes from it to the end of the block (the records keep no size).
void* FirstBankRoot(uint8_t* block, uint64_t bytes, uint32_t* model_bytes) {
    if (!block || bytes < 8 || DataBlock_Le32(block + 4) + uint64_t(DATA_BLOCK_BANK_ROOTS) + 4 > bytes) return nullptr;
    const DataBlockList roots = DataBlock_List(block, DATA_BLOCK_BANK_ROOTS);
    if (!roots.count || roots.offset + uint64_t(roots.count) * 12 > bytes) return nullptr;
    const uint32_t source = DataBlock_Le24(DataBlock_Record(block, roots, 12, 0) + 4);
    if (source >= bytes) return nullptr;
    *model_bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes - source, UINT32_MAX));
    return block + source;
}

// The first root and the rows of a bank model block of `bytes` bytes; false
// when the block is too short for its directory.
bool TakeBankRows(uint8_t* model, uint64_t bytes, bool take_root) {
    Vn1GameState& gs = g_GameState;
    if (!model || bytes < 8 || DataBlock_Le32(model + 4) + uint64_t(DATA_BLOCK_BANK_ROWS) + 4 > bytes) return false;
    // Records past the block are not taken: the disc's lists are not trusted.
    auto inside = [&](const DataBlockList& list) { return list.offset + uint64_t(list.count) * 12 <= bytes; };
    if (take_root) {
        uint32_t root_bytes = 0;
        if (void* root = FirstBankRoot(model, bytes, &root_bytes)) Entity_BindBankSlot(0, root, root_bytes);
    }
    const DataBlockList rows = DataBlock_List(model, DATA_BLOCK_BANK_ROWS);
    uint32_t outside = 0;
    for (uint32_t i = 0; inside(rows) && i < rows.count; ++i) {
        const uint8_t* record = DataBlock_Record(model, rows, 12, i);
        const uint8_t slot = record[7];
        const uint32_t source = DataBlock_Le24(record + 4);
        // A row is posed where it points, long after this: one whose
        // animation does not lie inside the block is not taken (the slot
        // keeps what it had).
        if (source >= bytes || !Anim_CheckData(model + source, bytes - source)) {
            ++outside;
            continue;
        }
        if (slot < 48) gs.bank_rows[0][slot] = model + source;
    }
    if (outside) LUMO_LOGW("bank block of %llu bytes: %u rows run past it and were not taken",
                           static_cast<unsigned long long>(bytes), outside);
    return true;
}

// The bank's root and rows out of its model block.
int FinishPlayerBank() {
    Vn1GameState& gs = g_GameState;
    TakeBankRows(gs.voice_bank_base_1400, uint64_t(s_bankModelSectors) * 2048, true);
    gs.flags &= ~GS_PLAYER_BANK_RELOAD;
    gs.entity_texture_phase = BANK_START;
    gs.loaded_entity_bank = gs.requested_entity_bank;
    vn_hook_dispatch(VN_HOOK_PLAYER_ROWS, nullptr);
    return 0;
}

// Texture-page and palette words of the dialogue font's four pages from
// their places in video memory.
void RecomputeFontWords() {
    for (int i = 0; i < 4; ++i) {
        TextboxFontPage& page = g_FieldFontTextureState.pages[i];
        page.tpage = GetTPage(0, 1, page.textureX, page.textureY);
        page.clut = GetClut(page.paletteX, page.paletteY);
    }
}

enum : uint8_t {
    DAY_START = 0,
    DAY_READ_TEXTURES = 1,
    DAY_WAIT_TEXTURES = 2,
    DAY_UPLOAD_TEXTURES = 3,
    DAY_READ_MODEL = 4,
    DAY_WAIT_MODEL = 5,
    DAY_TAKE_MODEL = 6,
    DAY_LOAD_SAMPLES = 7,
    DAY_REBUILD = 11,
    DAY_REBUILD_WAIT = 12,
    DAY_REBUILD_FINISH = 13,
};

constexpr int kSceneObjectTextureX = 704, kSceneObjectTextureY = 128;
// The scene object's packets, entries and matrices go into `scene_object_work`,
// which ends where the first ordering table starts.
constexpr uint32_t kSceneObjectWorkBytes = kOffOrdering0;
constexpr int kSceneObjectPaletteRow = 450;
constexpr int16_t kSceneObjectDrawNear = 24, kSceneObjectDrawFar = 3200;
constexpr uint32_t kPlayerActorHidden = 0x20000040u;
constexpr int kPlayerRebuildAction = 21;
constexpr int kBattleBank = 14;

uint32_t s_dayTextureSectors;
uint32_t s_dayModelSectors;
uint8_t s_savedEntityBank;

bool InBattle() { return (g_GameStateBlock.flags & GSB_BATTLE) != 0; }

int DrawAndReturn(int result) {
    Scene_UpdateBgDraw();
    return result;
}

// Rows, scene object tables and sample bank of the story-day model block.
void TakeStoryDayModel() {
    Vn1GameState& gs = g_GameState;
    auto* model = static_cast<uint8_t*>(gs.entity_texture_blob);
    const uint64_t bytes = uint64_t(s_dayModelSectors) * 2048;
    for (void*& table : gs.scene_object_tables) table = nullptr;
    gs.cd_range_read_mode = 0;
    if (!TakeBankRows(model, bytes, false) || DataBlock_Le32(model + 4) + uint64_t(DATA_BLOCK_SAMPLES) + 4 > bytes) return;
    const DataBlockList samples = DataBlock_List(model, DATA_BLOCK_SAMPLES);
    if (!samples.count || samples.offset + uint64_t(samples.count) * 12 > bytes) return;
    // The table has room for three; further records are not the scene object's.
    // One that starts past the block is left out.
    for (uint32_t i = 0; i < samples.count && i < 3; ++i) {
        const uint32_t source = DataBlock_Le24(DataBlock_Record(model, samples, 12, i) + 4);
        if (source < bytes) gs.scene_object_tables[i] = model + source;
        else LUMO_LOGW("story-day block of %llu bytes: table %u starts past it and was not taken",
                       static_cast<unsigned long long>(bytes), i);
    }
    gs.cd_range_read_mode = DataBlock_Record(model, samples, 12, 0)[8];
}

// Builds the scene object's primitives from the story-day model and draws it
// once; 1 while the player actor it goes with is not there yet.
int BuildSceneObject() {
    Vn1GameState& gs = g_GameState;
    TakeStoryDayModel();
    if (!g_PlayerEntity && !(gs.flags & 0x2)) return 1;
    uint32_t model_bytes = 0;
    void* model = nullptr;
    if (InBattle()) {
        model = FirstBankRoot(static_cast<uint8_t*>(gs.entity_texture_blob), uint64_t(s_dayModelSectors) * 2048,
                              &model_bytes);
    } else {
        model = gs.scene_object_model;
        model_bytes = model && g_SceneObjectModelBinding.model == model ? g_SceneObjectModelBinding.bytes : 0;
    }
    RenderObjectEntity& obj = gs.scene_object;
    uint32_t block_bytes = 0;
    // A battle block without roots (or none loaded yet) has no model to bind:
    // the renderer is not handed a null model.
    if (!model) {
        LUMO_LOGW("story-day block has no model to build the scene object from");
    } else if (!Render_CheckModel(model, model_bytes, &block_bytes) || block_bytes > kSceneObjectWorkBytes) {
        LUMO_LOGW("scene object model (%u bytes of data, %u bytes of work) does not hold together or does not fit "
                  "its %u-byte work block: not built", model_bytes, block_bytes, kSceneObjectWorkBytes);
        obj.header = nullptr;
        obj.draw_count = 0;
    } else {
        Render_SetupEntityPrims(&obj, model, gs.scene_object_work, kSceneObjectTextureX, kSceneObjectTextureY, 0,
                                kSceneObjectPaletteRow, 0, nullptr, 1);
        obj.hit_cylinder.radius = kSceneObjectDrawNear;
        obj.hit_cylinder.bounds_value1 = kSceneObjectDrawFar;
        Render_InitRoomPrimState(&obj);
        Render_DrawWithAnim(&obj, nullptr, 0, &g_RenderLightingBlock);
    }
    gs.story_day_flags &= uint8_t(~(STORY_DAY_TEXTURES | STORY_DAY_MODEL));
    gs.scene_init_subphase = DAY_START;
    return 1;
}

// The player's model from the bank's root, into its existing work block,
// after the shadow quads at its start as at spawn. A model that does not hold
// together or does not fit the block leaves the player without a model.
void RebuildPlayerModel(FieldActor* player) {
    Vn1GameState& gs = g_GameState;
    RenderObjectEntity& obj = player->render_object;
    void* model = gs.bank_slots[0];
    const uint32_t model_bytes = Entity_BankSlotBytes(0);
    const uint32_t work_bytes = Entity_AllocationBlockBytes(player->allocation_block);
    uint32_t block_bytes = 0;
    if (!model || work_bytes < kEntityWorkBlockHeaderBytes || !Render_CheckModel(model, model_bytes, &block_bytes) ||
        block_bytes > work_bytes - kEntityWorkBlockHeaderBytes) {
        LUMO_LOGW("player bank model (%u bytes of data, %u bytes of work) does not hold together or does not fit "
                  "the player's %u-byte work block: the player is left without its model",
                  model_bytes, block_bytes, work_bytes);
        obj.header = nullptr;
        obj.draw_count = 0;
        player->model_state.model_header = nullptr;
        Entity_SetAction(player, kPlayerRebuildAction);
        return;
    }
    Render_SetupEntityPrims(&obj, model, static_cast<uint8_t*>(player->allocation_block) + kEntityWorkBlockHeaderBytes,
                            kPlayerTextureX, kPlayerTextureY, 0,
                            kPlayerPaletteRow, 0, nullptr, 1);
    player->model_state.model_header = static_cast<RenderObjectHeader*>(model);
    Entity_SetAction(player, kPlayerRebuildAction);
    Render_InitRoomPrimState(&obj);
    Render_DrawWithAnim(&obj, nullptr, 0, &g_RenderLightingBlock);
    obj.animation_state = int16_t(obj.animation_state * 2);
}

}  // namespace

FieldModelBinding g_SceneObjectModelBinding;

// The dialogue font's places in video memory, where the field resources put
// it: page 0 is the font picture their TIM brings (the game's letters, its
// palette below it); pages 1 and 2, 4-bit pages of their image chain, lie
// side by side in the top row and page 3, holding the choice cursor, lower
// down left of them; the chain's palettes share one column. The words are computed when
// the field resources are loaded.
FieldFontTextureState g_FieldFontTextureState = {{
    {320, 0, 320, 252, 0, 0},
    {832, 0, 768, 501, 0, 0},
    {896, 0, 768, 502, 0, 0},
    {768, 480, 768, 503, 0, 0},
}};

int Scene_LoadEntityTextures() {
    Vn1GameState& gs = g_GameState;
    if (gs.requested_entity_bank < 10 || gs.requested_entity_bank > 14) return 0;
    const int day = gs.current_story_day;
    switch (gs.scene_init_subphase) {
    case DAY_START:
        if (gs.story_day_flags & STORY_DAY_TEXTURES) {
            gs.scene_init_subphase = DAY_READ_TEXTURES;
        } else if (gs.story_day_flags & STORY_DAY_MODEL) {
            gs.scene_init_subphase = DAY_REBUILD;
            return Scene_LoadEntityTextures();
        } else {
            return DrawAndReturn(0);
        }
        [[fallthrough]];
    case DAY_READ_TEXTURES:
        if (day < 2 || day > 6) {
            gs.scene_init_subphase = DAY_READ_MODEL;
            return Scene_LoadEntityTextures();
        }
        if (!gs.scene_load_scratch || !StartRangeRead(day + 38, gs.scene_load_scratch, &s_dayTextureSectors))
            return -1;
        gs.scene_init_subphase = DAY_WAIT_TEXTURES;
        return DrawAndReturn(1);
    case DAY_WAIT_TEXTURES:
        if (const int r = CdRom_PollStep(&gs.scene_init_subphase, DAY_READ_TEXTURES)) return r > 0 ? DrawAndReturn(r) : r;
        gs.scene_init_subphase = DAY_UPLOAD_TEXTURES;
        [[fallthrough]];
    case DAY_UPLOAD_TEXTURES:
        Draw_LoadBlockTims(gs.scene_load_scratch, s_dayTextureSectors * 2048);
        gs.scene_init_subphase = DAY_READ_MODEL;
        [[fallthrough]];
    case DAY_READ_MODEL: {
        const int first = 22 + 8 * ((gs.requested_entity_bank - 10) / 2) + day;
        if (!gs.entity_texture_blob || !StartRangeRead(first, gs.entity_texture_blob, &s_dayModelSectors)) return -1;
        gs.scene_init_subphase = DAY_WAIT_MODEL;
        return DrawAndReturn(1);
    }
    case DAY_WAIT_MODEL:
        if (const int r = CdRom_PollStep(&gs.scene_init_subphase, DAY_READ_MODEL)) return r > 0 ? DrawAndReturn(r) : r;
        gs.scene_init_subphase = DAY_TAKE_MODEL;
        [[fallthrough]];
    case DAY_TAKE_MODEL:
        TakeStoryDayModel();
        if (InBattle()) {
            gs.scene_init_subphase = DAY_LOAD_SAMPLES;
            return Scene_LoadEntityTextures();
        }
        if (gs.story_day_flags & STORY_DAY_MODEL) {
            gs.scene_init_subphase = DAY_REBUILD;
            return Scene_LoadEntityTextures();
        }
        Scene_UpdateBgDraw();
        gs.story_day_flags &= uint8_t(~(STORY_DAY_TEXTURES | STORY_DAY_MODEL));
        gs.scene_init_subphase = DAY_START;
        return 0;
    case DAY_LOAD_SAMPLES: {
        // An instrument bank goes to the sound driver whole: one chunk as
        // large as the scratch buffer takes.
        const int32_t chunk = int32_t(std::min<uint64_t>(WorkArea_BytesFrom(gs.scene_load_scratch) / 2048, INT32_MAX));
        const int r = CdRom_ReadAssetSectors(1, gs.cd_range_read_mode, 0, gs.scene_load_scratch, chunk, 0);
        if (r != 0) return r;
        gs.scene_init_subphase = DAY_REBUILD;
        return Scene_LoadEntityTextures();
    }
    case DAY_REBUILD:
        gs.story_day_flags |= STORY_DAY_TEXTURES;
        gs.scene_init_subphase = DAY_REBUILD_WAIT;
        return 1;
    case DAY_REBUILD_WAIT:
        gs.scene_init_subphase = DAY_REBUILD_FINISH;
        return 1;
    case DAY_REBUILD_FINISH:
    default:
        return BuildSceneObject();
    }
}

int Scene_InitEntityPlayer(int32_t resume) {
    Vn1GameState& gs = g_GameState;
    switch (gs.scene_init_phase) {
    default:  // 0x20
        gs.flags |= GS_BATTLE_REBUILD;
        if (resume) {
            s_savedEntityBank = gs.requested_entity_bank;
            gs.requested_entity_bank = kBattleBank;
        } else {
            gs.requested_entity_bank = s_savedEntityBank;
        }
        gs.scene_init_phase = 0x21;
        return 1;
    case 0x21:
    case 0x22:
        ++gs.scene_init_phase;
        return 1;
    case 0x23:
        CdRom_DetectDiscChange();
        gs.scene_init_phase = 0x24;
        return 1;
    case 0x24: {
        const int r = Scene_LoadEntityTexture();
        if (r != 0) return r;
        gs.scene_init_phase = resume ? 0x27 : 0x25;
        return 1;
    }
    case 0x25:
        gs.story_day_flags |= STORY_DAY_COSTUME_GROUP;
        Scene_SetStoryDay(gs.current_story_day);
        gs.scene_init_phase = 0x26;
        return 1;
    case 0x26: {
        const int r = Scene_LoadEntityTextures();
        if (r != 0 && gs.scene_init_subphase <= 10) return 1;
        gs.scene_init_phase = 0x27;
        return 1;
    }
    case 0x27:
        break;
    }
    vn_hook_dispatch(VN_HOOK_PLAYER_ROWS, nullptr);
    if (FieldActor* player = g_PlayerEntity) RebuildPlayerModel(player);
    gs.scene_init_phase = 0x20;
    gs.flags &= ~(GS_BATTLE_REBUILD | GS_BATTLE_REBUILD_READY | GS_BATTLE_REBUILD_RESUMED);
    if (resume) gs.flags |= GS_BATTLE_REBUILD_RESUMED;
    return 0;
}

int Scene_UpdateBgDraw() {
    Vn1GameState& gs = g_GameState;
    FieldActor* player = g_PlayerEntity;
    if (gs.flags & (GS_BATTLE_REBUILD_READY | GS_BATTLE_REBUILD_RESUMED)) return 0;
    if (!player || (player->flags & kPlayerActorHidden)) return 0;
    if (!InBattle() && (g_FieldMoveLock & 0x2)) return 0;
    RenderObjectEntity& obj = gs.scene_object;
    Render_SetGteScreenOffset();
    Render_TransformVertices(&obj);
    Render_TransformMorphVertices(&obj, obj.active_matrix);
    if (InBattle() || player->render_object.variant_visible) Render_DrawEntity(&obj, obj.active_matrix);
    return 0;
}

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
        if (!vn_hook_handled(vn_hook_dispatch(VN_HOOK_PLAYER_TEXTURES, gs.scene_load_scratch)))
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
    RecomputeFontWords();
    UploadImageChain(bg_blob, bg_blob_bytes);

    const uint32_t hud_tim_bytes = ReadResource(11, hud_tim);
    if (!hud_tim_bytes) return -1;
    Asset_LoadTimImage(bg_tim, bg_tim_bytes);
    RecomputeFontWords();

    const uint32_t bank_source_bytes = ReadResource(12, bank_source);
    if (!bank_source_bytes) return -1;
    Asset_LoadTimImage(hud_tim, hud_tim_bytes);
    Battle_DrawHPBar();

    const uint32_t objects_bytes = ReadResource(4, objects);
    if (!objects_bytes) return -1;
    gs.scene_object_model = Asset_FindTable08ByU32Key(bank_source, kSceneModelKey, bank_source_bytes);
    // The keyed records keep no size: the model may run to the block's end.
    g_SceneObjectModelBinding = {gs.scene_object_model,
                                 gs.scene_object_model
                                     ? bank_source_bytes - uint32_t(static_cast<uint8_t*>(gs.scene_object_model) -
                                                                    bank_source)
                                     : 0u};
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
