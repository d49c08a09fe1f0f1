// libFuzzer target: the resident data and the keyed lookups in data blocks.
//
// Input byte 0 chooses what the rest is, and the rest goes where the game
// reads that block into (zero-padded, or cut, to the buffer's size):
//   0  the resident data pack: checked as the loader checks it, then every
//      accessor the menus, battle and text renderer use, over all indices;
//   1  the start-up resource blob: the loader's two keyed-table lookups and
//      the effect model lookup of every key listed (a model it accepts must
//      hold together inside its record, apart from what its edits write);
//   2  the resident sound table: the effect lookups of the positional and
//      menu sounds (kept copies), for the battle sounds and every key listed;
//   3  the loaded room block: the room effect image page, the room's sound
//      effects and tracks by key;
//   4  the bank asset block in the boot work area: the room start's lookup.
// The lookups are given the bound their callers pass (Asset_DataBlockBytes);
// what they return is read to its stated end.
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>

#include <SDL2/SDL_log.h>

#include "asset/data_block.h"
#include "asset/resident.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "fieldfx/effect_models.h"

namespace {

[[noreturn]] void Broken() { __builtin_trap(); }

// Refusals log a line each; an input may hold many bad records, so only the
// first line of each input is written.
bool s_logged;
void FirstLineOnly(void*, int, SDL_LogPriority, const char* message) {
    if (s_logged) return;
    s_logged = true;
    std::fprintf(stderr, "%s\n", message);
}

volatile uint32_t g_sink;

void Touch(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    g_sink = g_sink + sum;
}

const uint8_t* PackBegin() { return reinterpret_cast<const uint8_t*>(&g_ResidentDataPack); }
const uint8_t* PackEnd() { return PackBegin() + sizeof g_ResidentDataPack; }

// A text runs to its 0xFF inside the pack; a name to its NUL.
void WalkTo(const uint8_t* text, uint8_t end) {
    if (!text) return;
    if (text < PackBegin() || text >= PackEnd()) Broken();
    while (*text != end) {
        if (++text >= PackEnd()) Broken();
    }
}

void UsePack(const uint8_t* data, size_t size) {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    std::memcpy(&g_ResidentDataPack, data, std::min(size, sizeof g_ResidentDataPack));
    ResidentPack_Reset();
    ResidentPack_Validate();
    const uint8_t* (*const texts[])(int32_t) = {Text_LookupTable0, Text_LookupTable4, Text_LookupTable8,
                                                Text_LookupTableC, Text_LookupTable10};
    for (auto lookup : texts) {
        for (int32_t i = -1; i < 1100; ++i) WalkTo(lookup(i), 0xFF);
    }
    for (int32_t kind : {0, 4, 8, 12}) WalkTo(Text_LookupEditableName(kind, 3), 0xFF);
    for (int32_t map = -2; map <= 452; ++map) {
        WalkTo(Text_GetMapLocationName(map), 0);
        WalkTo(Text_LookupMapLocationText(map), 0xFF);
    }
    for (int32_t i = -1; i < 1100; ++i) {
        if (const DrawGlyphDescriptor* d = Draw_LookupGlyphDescriptor(i)) Touch(d, sizeof *d);
        g_sink = g_sink + Draw_LookupGlyphMetrics(i);
    }
    for (int32_t i = -1; i < 1100; ++i) {
        if (ItemDataRecord* item = Item_LookupBaseData(i)) Touch(item, kItemDataRecordBytes);
    }
    for (int32_t c = -1; c <= kStatGrowthCategories; ++c) {
        if (const int32_t* growth = Ilka_GetStatGrowthTable(c)) Touch(growth, kStatGrowthThresholds * 4);
    }
    for (int32_t level = -1; level <= kIlkaLevelRows; ++level) {
        if (const IlkaLevelStats* row = Ilka_LookupLevelStats(level)) Touch(row, sizeof *row);
    }
    if (const int32_t* exp = Ilka_GetLevelExpTable()) Touch(exp, size_t(Ilka_GetLevelExpCount()) * 4);
    if (const VorlaneSpellEntry* spells = Ilka_GetVorlaneSpellUnlockTable())
        Touch(spells, kVorlaneSpellCount * sizeof *spells);
    if (const uint8_t* icon = Text_GetSaveIconData()) Touch(icon, 192);
}

// A keyed record's data must start inside its block.
void CheckInside(const void* found, const void* block, uint32_t bytes) {
    if (!found) return;
    const uint8_t* p = static_cast<const uint8_t*>(found);
    const uint8_t* b = static_cast<const uint8_t*>(block);
    if (p < b || p >= b + bytes) Broken();
}

// Every key a block's list holds, and a few the game asks for.
template <typename Lookup>
void EveryKey(const uint8_t* block, uint32_t bytes, uint32_t directory_byte, uint32_t key_at, uint32_t key_bytes,
              Lookup lookup) {
    const uint32_t directory = DataBlock_Le32(block + 4);
    if (uint64_t(directory) + directory_byte + 4 > bytes) return;
    const DataBlockList list = DataBlock_List(block, directory_byte);
    for (uint32_t i = 0; i < list.count && i < 64; ++i) {
        const uint64_t at = uint64_t(list.offset) + i * 12 + key_at;
        if (at + key_bytes > bytes) break;
        lookup(key_bytes == 4 ? DataBlock_Le32(block + at) : DataBlock_Le16(block + at));
    }
}

// The effect copies' heads are read, and the first byte of each part the
// driver would start (the copy is exactly the effect's size, so a part past
// it is caught).
void UseEffect(void* effect) {
    if (!effect) return;
    Touch(effect, 8);
    const uint8_t* bytes = static_cast<const uint8_t*>(effect);
    for (uint32_t at : {4u, 6u}) {
        const uint16_t part = DataBlock_Le16(bytes + at);
        if (part != 0xFFFF) Touch(bytes + 8 + part, 1);
    }
}

void UseSoundTable(const uint8_t* data, size_t size) {
    // Exactly the table's size, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> table(new uint8_t[kResidentSoundTableBytes]());
    std::memcpy(table.get(), data, std::min<size_t>(size, kResidentSoundTableBytes));
    void* const saved = g_GameState.sound_table_handles[0];
    g_GameState.sound_table_handles[0] = table.get();
    const uint32_t bytes = Asset_DataBlockBytes(table.get());
    if (bytes != kResidentSoundTableBytes) Broken();
    for (uint16_t id : {1105, 1106, 0, 0xFFFF}) UseEffect(Asset_FindTable2CByU16Key(table.get(), id, bytes));
    EveryKey(table.get(), bytes, DATA_BLOCK_SAMPLES, 10, 2,
             [&](uint32_t key) { UseEffect(Asset_FindTable2CByU16Key(table.get(), uint16_t(key), bytes)); });
    g_GameState.sound_table_handles[0] = saved;
}

void UseRoomBlock(const uint8_t* data, size_t size) {
    static uint8_t room[kLoadedSceneArchiveBytes];
    const size_t n = std::min(size, sizeof room);
    std::memcpy(room, data, n);
    std::memset(room + n, 0, sizeof room - n);
    void* const saved = g_GameState.loaded_scene_archive;
    g_GameState.loaded_scene_archive = room;
    const uint32_t bytes = Asset_DataBlockBytes(room);
    if (bytes != kLoadedSceneArchiveBytes) Broken();
    for (int32_t type = 0; type < 4; ++type) g_sink = g_sink + uint32_t(Asset_SearchByKeyType(type));
    EveryKey(room, bytes, DATA_BLOCK_SAMPLES, 10, 2,
             [&](uint32_t key) { UseEffect(Asset_FindTable2CByU16Key(room, uint16_t(key), bytes)); });
    EveryKey(room, bytes, DATA_BLOCK_TRACKS, 10, 2,
             [&](uint32_t key) { CheckInside(Asset_FindTable30ByU16Key(room, uint16_t(key), bytes), room, bytes); });
    EveryKey(room, bytes, DATA_BLOCK_KEYED, 8, 4,
             [&](uint32_t key) { CheckInside(Asset_FindTable08ByU32Key(room, key, bytes), room, bytes); });
    g_GameState.loaded_scene_archive = saved;
}

// An accepted effect model, checked again from the format: every face's
// vertex an aligned record in the vertex area clear of the colour table,
// every colour inside the record, the colour table after the faces.
void CheckEffectModel(const FieldTexturedModel* model, const uint8_t* block, uint32_t block_bytes, uint32_t key) {
    if (!model) return;
    const uint8_t* m = reinterpret_cast<const uint8_t*>(model);
    CheckInside(m, block, block_bytes);
    uint32_t record = 0;
    if (Asset_FindTable08ByU32Key(const_cast<uint8_t*>(block), key, block_bytes, &record) != m) Broken();
    const auto le16 = [m](uint32_t at) { return uint32_t(m[at] | m[at + 1] << 8); };
    if (record < 16 || (reinterpret_cast<uintptr_t>(m) & 1)) Broken();
    const uint32_t tris = le16(0) + le16(2), quads = le16(4) + le16(6);
    const uint32_t vertices_at = 16 + 12 * tris + 16 * quads;
    const uint32_t colors_at = le16(8), colors_end = colors_at + 4 * le16(10);
    if (vertices_at > record || colors_end > record || (colors_end > colors_at && colors_at < vertices_at)) Broken();
    for (uint32_t face = 0; face < tris + quads; ++face) {
        const uint32_t corners = face < tris ? 3 : 4;
        const uint32_t at = face < tris ? 16 + 12 * face : 16 + 12 * tris + 16 * (face - tris);
        for (uint32_t k = 0; k < corners; ++k) {
            const uint32_t vertex = le16(at + 2 * k);
            if ((vertex & 1) || vertex < vertices_at || vertex + 8 > record) Broken();
            if (vertex < colors_end && vertex + 8 > colors_at) Broken();
            if (le16(vertex + 6) + 4 > record) Broken();
        }
    }
}

void UseStartupBlob(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, kStartupResourceBlobBytes);
    std::memcpy(g_StartupResourceBlob, data, n);
    std::memset(g_StartupResourceBlob + n, 0, kStartupResourceBlobBytes - n);
    for (uint32_t key : {0x57D40D84u, 0x57D41D84u}) {
        CheckInside(Asset_FindTable08ByU32Key(g_StartupResourceBlob, key, kStartupResourceBlobBytes),
                    g_StartupResourceBlob, kStartupResourceBlobBytes);
    }
    EveryKey(g_StartupResourceBlob, kStartupResourceBlobBytes, DATA_BLOCK_KEYED, 8, 4, [&](uint32_t key) {
        CheckEffectModel(FieldFx_FindEffectModel(g_StartupResourceBlob, key, kStartupResourceBlobBytes),
                         g_StartupResourceBlob, kStartupResourceBlobBytes, key);
    });
}

void UseBankAssets(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size, kBootWorkAreaBytes);
    std::memcpy(g_BootWorkArea, data, n);
    std::memset(g_BootWorkArea + n, 0, kBootWorkAreaBytes - n);
    const uint32_t bytes = Asset_DataBlockBytes(g_BootWorkArea);
    if (bytes != kBootWorkAreaBytes) Broken();
    EveryKey(g_BootWorkArea, bytes, DATA_BLOCK_KEYED, 8, 4, [&](uint32_t key) {
        CheckInside(Asset_FindTable08ByU32Key(g_BootWorkArea, key, bytes), g_BootWorkArea, bytes);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SDL_LogSetOutputFunction(FirstLineOnly, nullptr);
    s_logged = false;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 5) {
    case 0: UsePack(rest, n); break;
    case 1: UseStartupBlob(rest, n); break;
    case 2: UseSoundTable(rest, n); break;
    case 3: UseRoomBlock(rest, n); break;
    default: UseBankAssets(rest, n); break;
    }
    // The kept effect copies live for a run; each input is a run of its own.
    Asset_ReleaseSoundCopiesForTest();
    return 0;
}
