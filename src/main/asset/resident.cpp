#include "asset/resident.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "asset/data_block.h"
#include "asset/tim.h"
#include "asset/work_areas.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/resident_pack.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "menu/menu.h"
#include "orka/orka.h"
#include "scene/field_sound.h"

#define LUMO_LOG_FILE "src/main/asset/resident"
#include "lumo/log.h"

ResidentDataPack g_ResidentDataPack;
uint8_t g_StartupResourceBlob[kStartupResourceBlobBytes];
uint32_t g_StartupResourceTableBytes[2];

namespace {

constexpr uint32_t kStartupTableKeys[2] = {0x57D40D84u, 0x57D41D84u};
constexpr uint32_t kMaxSectors128K = 64;
// Each of the two music sequence areas at `bank_work_base` and `bank_work_end`.
constexpr uint32_t kSequenceAreaBytes = 5120;

// The kept sound effect copies: never freed, so a playing effect keeps its
// data when the room changes.
struct SoundCopy {
    SoundCopy* next;
    uint32_t size;
    uint8_t* bytes;
};
SoundCopy* s_soundCopies;

// Checks one resident range: non-empty, not wrapping, within its byte bounds.
bool ResidentRange(int first, uint32_t min_bytes, uint32_t max_sectors, uint32_t* sector, uint32_t* count) {
    return CdRom_ImageRange(first, first + 1, sector, count) && *count <= max_sectors &&
           uint64_t(*count) * 2048 >= min_bytes;
}

// Starts a read and polls it to the end: 0, `refused` or `refused - 1`.
int ReadStep(uint32_t sector, uint32_t count, void* destination, int refused, void (*while_pending)() = nullptr) {
    if (CdRom_ReadSectorsFromLba(sector, destination, count) != 1) return refused;
    if (while_pending) while_pending();
    int status;
    while ((status = CdRom_PollReady()) > 0) {
    }
    return status < 0 ? refused - 1 : 0;
}

// The record of a 12-byte keyed list whose key matches, or null.
template <typename Key>
uint8_t* FindKeyed(void* block, uint32_t directory_byte, uint32_t key_at, Key key, uint64_t block_bytes) {
    if (!block) return nullptr;
    if (block_bytes != UINT64_MAX &&
        (block_bytes < 8 || uint64_t(DataBlock_Le32(static_cast<uint8_t*>(block) + 4)) + directory_byte + 4 > block_bytes)) {
        return nullptr;
    }
    const DataBlockList list = DataBlock_List(block, directory_byte);
    if (block_bytes != UINT64_MAX && list.offset + uint64_t(list.count) * 12 > block_bytes) return nullptr;
    for (uint32_t i = 0; i < list.count; ++i) {
        uint8_t* record = DataBlock_Record(block, list, 12, i);
        const Key k = sizeof(Key) == 4 ? Key(DataBlock_Le32(record + key_at)) : Key(DataBlock_Le16(record + key_at));
        if (k == key) return record;
    }
    return nullptr;
}

// An effect part offset is "no part" (0xFFFF) or lies inside the code.
bool PartInside(uint16_t offset, uint32_t code_bytes) { return offset == 0xFFFF || offset < code_bytes; }

// The kept copy of an effect's `size` bytes at `source`: an earlier copy with
// the same bytes, else a new one; null when out of memory.
void* KeepSoundCopy(const uint8_t* source, uint32_t size) {
    for (SoundCopy* c = s_soundCopies; c; c = c->next)
        if (c->size == size && std::memcmp(c->bytes, source, size) == 0) return c->bytes;
    uint8_t* bytes = new (std::nothrow) uint8_t[size];
    if (!bytes) return nullptr;
    SoundCopy* copy = new (std::nothrow) SoundCopy{s_soundCopies, size, bytes};
    if (!copy) {
        delete[] bytes;
        return nullptr;
    }
    std::memcpy(bytes, source, size);
    s_soundCopies = copy;
    return copy->bytes;
}

int32_t PlayEffect(void* block, int32_t id, int32_t value, int32_t x, int32_t y, int32_t z) {
    SVECTOR position{int16_t(x), int16_t(y), int16_t(z), 0};
    int32_t pan = 128, volume = 127;
    Orka_Calc3DPan(&position, &pan, &volume);
    void* effect = Asset_FindTable2CByU16Key(block, uint16_t(id), Asset_DataBlockBytes(block));
    if (!effect) return -1;
    return Orka_Cmd_24(effect, uint32_t(value), pan, volume);
}

}  // namespace

int Scene_LoadSceneData() {
    Vn1GameState& gs = g_GameState;
    // The sound driver keeps every song and effect inside the block it is
    // handed: the sizes come from here.
    Orka_SetBlockBytesSource(Asset_SoundBlockBytes);
    void* sound_table = gs.sound_table_handles[0];
    if (!gs.scene_load_scratch || !sound_table) return -10;
    uint32_t pack_at, pack_n, blob_at, blob_n, bank_at, bank_n, table_at, table_n;
    if (!ResidentRange(2, 1, kResidentDataPackBytes / 2048, &pack_at, &pack_n) ||
        !ResidentRange(3, kStartupResourceBlobBytes, kMaxSectors128K, &blob_at, &blob_n) ||
        !ResidentRange(6, 1, kMaxSectors128K, &bank_at, &bank_n) ||
        !ResidentRange(7, kResidentSoundTableBytes, kMaxSectors128K, &table_at, &table_n)) {
        return -10;
    }

    RECT all{0, 0, 1023, 511};
    ClearImage(&all, 0, 0, 1);
    gs.startup_resource_tables[0] = gs.startup_resource_tables[1] = nullptr;
    g_StartupResourceTableBytes[0] = g_StartupResourceTableBytes[1] = 0;

    // The pack's tables read as empty until it has been read whole and checked.
    ResidentPack_Reset();
    int r = ReadStep(pack_at, pack_n, &g_ResidentDataPack, -1);
    if (r) return r;
    ResidentPack_Validate();
    r = ReadStep(blob_at, blob_n, gs.scene_load_scratch, -3, Menu_FullInit);
    if (r) return r;
    std::memcpy(g_StartupResourceBlob, gs.scene_load_scratch, kStartupResourceBlobBytes);
    gs.startup_resource_blob = g_StartupResourceBlob;
    for (int i = 0; i < 2; ++i)
        gs.startup_resource_tables[i] =
            Asset_FindTable08ByU32Key(g_StartupResourceBlob, kStartupTableKeys[i], kStartupResourceBlobBytes,
                                      &g_StartupResourceTableBytes[i]);

    r = ReadStep(bank_at, bank_n, gs.scene_load_scratch, -5);
    if (r) return r;
    // A bank whose records or samples run past what was read is a failed load.
    if (Spu_CheckSampleBlock(gs.scene_load_scratch, bank_n * 2048) < 0 ||
        Spu_UploadSampleBlockBlocking(gs.scene_load_scratch, 1) < 0) {
        return -9;
    }
    r = ReadStep(table_at, table_n, gs.scene_load_scratch, -7);
    if (r) return r;
    std::memcpy(sound_table, gs.scene_load_scratch, kResidentSoundTableBytes);
    return 0;
}

void* Asset_FindTable08ByU32Key(void* block, uint32_t key, uint32_t block_bytes, uint32_t* table_bytes) {
    if (table_bytes) *table_bytes = 0;
    uint8_t* record = FindKeyed<uint32_t>(block, DATA_BLOCK_KEYED, 8, key, block_bytes);
    if (!record) return nullptr;
    const uint32_t source = DataBlock_Le24(record + 4);
    if (source >= block_bytes) return nullptr;
    if (table_bytes) {
        const uint32_t size = DataBlock_Le24(record);
        *table_bytes = size < block_bytes - source ? size : block_bytes - source;
    }
    return static_cast<uint8_t*>(block) + source;
}

void* Asset_FindTable30ByU16Key(void* block, uint16_t key, uint32_t block_bytes) {
    uint8_t* record = FindKeyed<uint16_t>(block, DATA_BLOCK_TRACKS, 10, key, block_bytes);
    if (!record) return nullptr;
    const uint32_t source = DataBlock_Le24(record + 4);
    return source < block_bytes ? static_cast<uint8_t*>(block) + source : nullptr;
}

void* Asset_FindTable2CByU16Key(void* block, uint16_t key, uint32_t block_bytes) {
    uint8_t* record = FindKeyed<uint16_t>(block, DATA_BLOCK_SAMPLES, 10, key, block_bytes);
    if (!record) return nullptr;
    const uint32_t size = DataBlock_Le24(record);
    if (size < 8) return nullptr;
    const uint32_t source = DataBlock_Le24(record + 4);
    const bool inside = uint64_t(source) + size <= block_bytes;
    // The effect's two part offsets (at 4 and 6, counted from its code at 8)
    // start the driver's tracks: each must be "no part" or inside the code.
    const uint8_t* effect = static_cast<uint8_t*>(block) + source;
    const uint32_t code_bytes = size - 8;
    const bool parts_inside = inside && PartInside(DataBlock_Le16(effect + 4), code_bytes) &&
                              PartInside(DataBlock_Le16(effect + 6), code_bytes);
    if (!parts_inside) {
        // Played effects are looked up again each time: one line per block
        // and key, not one per play.
        static const void* s_lastBlock;
        static uint16_t s_lastKey;
        if (block != s_lastBlock || key != s_lastKey) {
            if (!inside)
                LUMO_LOGW("sound effect %u refused: bytes %u..%u lie outside its %u-byte block", unsigned(key),
                          unsigned(source), unsigned(uint64_t(source) + size), unsigned(block_bytes));
            else
                LUMO_LOGW("sound effect %u refused: a part starts outside its %u bytes of code", unsigned(key),
                          unsigned(code_bytes));
            s_lastBlock = block;
            s_lastKey = key;
        }
        return nullptr;
    }
    return KeepSoundCopy(effect, size);
}

uint32_t Asset_DataBlockBytes(const void* block) {
    const Vn1GameState& gs = g_GameState;
    if (!block) return 0;
    if (block == gs.loaded_scene_archive) return uint32_t(kLoadedSceneArchiveBytes);
    if (block == gs.sound_table_handles[0]) return kResidentSoundTableBytes;
    const uint64_t area = WorkArea_BytesFrom(block);
    return area > UINT32_MAX ? UINT32_MAX : uint32_t(area);
}

uint32_t Asset_SoundBlockBytes(const void* block) {
    if (!block) return 0;
    for (const SoundCopy* c = s_soundCopies; c; c = c->next)
        if (c->bytes == block) return c->size;
    const Vn1GameState& gs = g_GameState;
    if (block == gs.bank_work_base || block == gs.bank_work_end) return kSequenceAreaBytes;
    return Asset_DataBlockBytes(block);
}

void Asset_ReleaseSoundCopiesForTest() {
    while (SoundCopy* c = s_soundCopies) {
        s_soundCopies = c->next;
        delete[] c->bytes;
        delete c;
    }
}

int32_t Asset_Find08w(int32_t id, int32_t value, int32_t x, int32_t y, int32_t z) {
    return PlayEffect(g_GameState.loaded_scene_archive, id, value, x, y, z);
}

int32_t Asset_Find08Alt(int32_t id, int32_t value, int32_t x, int32_t y, int32_t z) {
    return PlayEffect(g_GameState.sound_table_handles[0], id, value, x, y, z);
}

int32_t Asset_SearchByKeyType(int32_t type) {
    void* room = g_GameState.loaded_scene_archive;
    const uint32_t room_bytes = Asset_DataBlockBytes(room);
    constexpr uint32_t kImageHeadBytes = 12;  // type at byte 3, rectangle at 8
    for (uint32_t key = kRoomEffectImageKey;; key += 4) {
        const uint8_t* image = static_cast<const uint8_t*>(Asset_FindTable08ByU32Key(room, key, room_bytes));
        if (!image) return -1;
        if (uint64_t(image - static_cast<uint8_t*>(room)) + kImageHeadBytes > room_bytes) return -1;
        const uint32_t rect = DataBlock_Le32(image + 8);
        if (image[3] == uint32_t(type) && ((rect >> 10) & 0x7FF) == 832) return ((rect >> 21) == 256) ? 0 : 1;
    }
}
