// Player banks, the story-day scene object and the field resources, read by
// the game's own stepped loaders from a served data image. The input is a
// control block, then up to ten files separated by "FZTM"; each range the
// loaders read this run (field resources 4, 9 to 12 and 39, the bank's
// texture and model blocks, the day's texture and model blocks) gets the file
// of its role (role r takes file r modulo the file count), laid out one after
// the other in the image, with the image's sector table pointing at them.
// After the loaders ran, every pointer they took out of a block (bank rows,
// scene object tables, the bank root and the keyed field models) must point
// into the block it came from: the buffers are parts of large work areas, so
// the address sanitizer alone would not see a pointer past a block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL2/SDL_log.h>

#include "battle/battle.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "gpu_upload_sink.h"
#include "posed_rows.h"
#include "platform/host_frame.h"
#include "scene/field_resources.h"
#include "served_image.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;
constexpr size_t kControl = 4;
constexpr size_t kMaxFiles = 10;
constexpr int kMaxSteps = 40;

// A broken rule names its line, then aborts.
void RequireAt(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "bank_fuzz: rule at line %d broken\n", line);
    std::abort();
}
#define Require(ok) RequireAt((ok), __LINE__)

void Quiet(void*, int, SDL_LogPriority, const char*) {}

struct Span {
    const uint8_t* at;
    size_t size;
};

std::vector<Span> SplitFiles(const uint8_t* data, size_t size) {
    std::vector<Span> files;
    size_t start = 0;
    for (size_t i = 0; i + 4 <= size && files.size() + 1 < kMaxFiles; ++i) {
        if (std::memcmp(data + i, "FZTM", 4) == 0) {
            files.push_back({data + start, i - start});
            start = i + 4;
            i += 3;
        }
    }
    files.push_back({data + start, size - start});
    return files;
}

// A pointer taken from a block of `bytes` bytes at `block`: null or inside.
void RequireInside(const void* p, const void* block, uint64_t bytes) {
    if (!p) return;
    const auto* q = static_cast<const uint8_t*>(p);
    const auto* b = static_cast<const uint8_t*>(block);
    Require(q >= b && uint64_t(q - b) < bytes);
}

// The pacing clock: virtual time that a sleep moves on and every reading
// advances a microsecond, so the loaders' vertical blanks pass at once.
uint64_t s_virtualNs;
uint64_t VirtualNow() { return s_virtualNs += 1000; }
uint64_t VirtualFrequency() { return 1000000000ull; }
void VirtualSleep(uint64_t us) { s_virtualNs += us * 1000; }
const PacingClock kVirtualClock = {VirtualNow, VirtualFrequency, VirtualNow, VirtualSleep};

void ResetState() {
    CdRom_BindImage(nullptr, nullptr);
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    g_CdImageRequest = nullptr;
    g_GameState = Vn1GameState{};
    g_GameStateBlock = GameStateBlock{};
    g_PlayerEntity = nullptr;
    g_FieldMoveLock = 0;
    g_IlkaActionStep = 0;
    for (void*& slot : g_GameState.bank_slots) slot = nullptr;
    Entity_BindBankSlot(0, nullptr, 0);
    g_SceneObjectModelBinding = {};
    std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
    Boot_InitGameState();
}

template <class F>
int Run(F step) {
    int r = 1;
    for (int i = 0; i < kMaxSteps && r == 1; ++i) r = step();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControl || size > kMaxInput) return 0;
    static fuzz::ServedImage served;
    static FieldActor player;
    static bool once = [] {
        SDL_LogSetOutputFunction(Quiet, nullptr);
        fuzz::InstallUploadSink();
        Pacing_SetClockForTest(&kVirtualClock);
        return true;
    }();
    (void)once;

    // Control: byte 0 the bank (10 to 14), byte 1 the story day (1 to 8),
    // byte 2 bit 0 battle, bit 1 a player actor, bit 2 game flag 0x2, bit 4
    // the bank asked for again once loaded.
    const int bank = 10 + data[0] % 5;
    const int day = 1 + data[1] % 8;
    const uint8_t options = data[2];
    const std::vector<Span> files = SplitFiles(data + kControl, size - kControl);

    ResetState();
    Vn1GameState& gs = g_GameState;
    const int model_range = 22 + 8 * ((bank - 10) / 2) + day;
    const int roles[] = {9, 10, 11, 12, 4, 39, bank + 3, bank + 8, day + 38, model_range};
    // The image: each range in order of its number, with its role's file.
    std::vector<uint8_t> image;
    uint32_t sector = 0;
    for (int k = 0; k < kVnImageSectorMarks - 1; ++k) {
        g_VnImageSectorTable[k] = uint16_t(sector);
        int role = -1;
        for (int r = 0; r < 10; ++r)
            if (roles[r] == k) role = r;
        if (role < 0) continue;
        const Span f = files[size_t(role) % files.size()];
        const size_t sectors = f.size ? (f.size + 2047) / 2048 : 1;
        image.insert(image.end(), f.at, f.at + f.size);
        image.resize(size_t(sector + sectors) * 2048, 0);
        sector += uint32_t(sectors);
    }
    g_VnImageSectorTable[kVnImageSectorMarks - 1] = uint16_t(sector);
    served.Serve(image.data(), image.size());
    gs.vn_image_base_lba = fuzz::kServedFirstSector;

    if (options & 0x1) g_GameStateBlock.flags |= GSB_BATTLE;
    if (options & 0x2) {
        player = FieldActor{};
        g_PlayerEntity = &player;
    }
    if (options & 0x4) gs.flags |= 0x2;

    // The field resources, then the player bank and the story day, as a field
    // start runs them.
    gs.flags |= GS_FIELD_RESOURCES;
    Scene_LoadFieldBg();
    // The bank is always read (the loader keeps the size of the last block it
    // read, so a run must not depend on the previous input's); with bit 4 it
    // is then asked for again while loaded, which takes it from the block.
    gs.requested_entity_bank = uint8_t(bank);
    gs.flags |= GS_PLAYER_BANK_RELOAD;
    Run(Scene_LoadEntityTexture);
    if (options & 0x10) Run(Scene_LoadEntityTexture);
    // The day's blocks are always read: a model-only rebuild takes the block
    // (and size) the previous input left.
    Scene_SetStoryDay(day);
    gs.story_day_flags |= STORY_DAY_TEXTURES | STORY_DAY_MODEL;
    Run(Scene_LoadEntityTextures);
    Scene_UpdateBgDraw();

    // Every pointer taken from a block stays in it.
    uint32_t ranges_sector = 0, model_sectors = 0, day_sectors = 0, assets_sectors = 0;
    CdRom_ImageRange(bank + 8, bank + 9, &ranges_sector, &model_sectors);
    CdRom_ImageRange(model_range, model_range + 1, &ranges_sector, &day_sectors);
    CdRom_ImageRange(12, 13, &ranges_sector, &assets_sectors);
    auto* model_block = static_cast<uint8_t*>(gs.voice_bank_base_1400);
    auto* day_block = static_cast<uint8_t*>(gs.entity_texture_blob);
    const uint64_t model_bytes = uint64_t(model_sectors) * 2048, day_bytes = uint64_t(day_sectors) * 2048;
    // A row is an animation, posed where it points: all of it stays in the
    // block the row came from.
    for (void* row : gs.bank_rows[0]) {
        const auto* p = static_cast<uint8_t*>(row);
        if (!p) continue;
        const bool in_model = p >= model_block && uint64_t(p - model_block) < model_bytes;
        Require(fuzz::RowHoldsItsAnimation(p, in_model ? model_block : day_block, in_model ? model_bytes : day_bytes));
    }
    for (void* table : gs.scene_object_tables) RequireInside(table, day_block, day_bytes);
    if (gs.bank_slots[0]) {
        const auto* root = static_cast<uint8_t*>(gs.bank_slots[0]);
        Require(Entity_BankSlotBytes(0) == 0 ||
                (root >= model_block && uint64_t(root - model_block) + Entity_BankSlotBytes(0) <= model_bytes));
    }
    auto* assets = static_cast<uint8_t*>(gs.bank_asset_source);
    const uint64_t assets_bytes = uint64_t(assets_sectors) * 2048;
    RequireInside(gs.scene_object_model, assets, assets_bytes);
    RequireInside(gs.room_geometry_table, assets, assets_bytes);
    RequireInside(gs.bank_asset_table, assets, assets_bytes);
    return 0;
}
