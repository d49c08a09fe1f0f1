/*
 * Loads a field room from the disc image: reads its scratch, texture and room blocks, uploads
 * their TIMs, checks the room's records and then installs them in the shared game state. The
 * checks build local results, and the commit starts only when they have passed; by then the load
 * buffers and uploaded images are already replaced. Committed pointers lead straight into the room
 * buffer, except for the geometry, which is converted into a block that the static loader state
 * owns. That state also remembers the loaded texture page, so rooms of one type share it.
 */
#include "scene/room_load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "anim/anim.h"
#include "asset/data_block.h"
#include "asset/tim.h"
#include "asset/work_areas.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "cdrom/game_image.h"
#include "draw/image_upload.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "pm/process_manager.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"
#include "scene/room_bindings.h"
#include "scene/room_modules.h"
#include "script/script.h"
#include "text/scene_code.h"

// Bytes readable from the matching field_resource_slots pointer; the two are set together at
// commit.
uint32_t g_FieldResourceSlotBytes[kFieldResourceSlots];

namespace {

constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kDirectoryBytes = 52;

// Directory bytes of the room lists (the shared frame names the rest).
enum : uint32_t {
    // Bytes 1 and 3 are plain values. From DIR_SCRIPTS on, each number is the place of a 32-bit
    // list word that ReadList unpacks.
    DIR_ENTITY_BANK = 1,
    DIR_ROOM_TYPE = 3,
    DIR_SCRIPTS = 4,
    DIR_TASK_BLOCK = 20,
    DIR_TASK_DATA = 24,
    DIR_TASK_AUX = 28,
    DIR_TASK_SLOTS = 32,
    DIR_STREAMS = 36,
};

constexpr uint8_t kSampleKeyFlag = 0x20;
constexpr uint8_t kTrackFlag = 0x10;
constexpr uint8_t kStreamSkipFlag = 0x10;
constexpr uint8_t kStreamChannelFlag = 0x20;
// Counted in 16-bit words because SampleWords indexes the table that way. A change to the entry's
// size or the table's length has to be carried into those indexes.
constexpr int kVoiceBankWords = sizeof g_OrkaVoiceBankEntries / 2;
static_assert(kVoiceBankWords == 80);
constexpr int kBankSlots = 10;
constexpr int kBankRowGroups = 10;
constexpr int kBankRowSlots = 48;
constexpr uint32_t kStreamChunkSectors = 33;

// Background geometry on disc.
constexpr uint32_t kGeomHeaderBytes = 60;
constexpr uint32_t kGeomCtrlBytes = 16;
constexpr uint32_t kGeomDiskEntryBytes = 56;
constexpr uint32_t kGeomEntryBytes = 64;
// The first 48 of an entry's 56 disc bytes are copied; the remaining 16 of the 64 native bytes
// stay zero.
constexpr uint32_t kGeomEntryCopied = 48;
constexpr uint32_t kGeomRecordBytes = 52;

// A block read into one of the loader's buffers.
struct Block {
    uint8_t* base = nullptr;
    // Whole sectors read, not the size of the buffer; the record checks below measure against
    // this.
    uint32_t bytes = 0;
};

// One 12- or 8-byte record: flags, the 24-bit source offset, the slot byte
// and, for 12-byte records, the union word at bytes 8-11.
struct Record {
    const uint8_t* at;
    uint32_t length() const { return DataBlock_Le24(at); }
    uint8_t flags() const { return at[3]; }
    uint32_t source() const { return DataBlock_Le24(at + 4); }
    uint8_t slot() const { return at[7]; }
    uint32_t word2() const { return DataBlock_Le32(at + 8); }
};

// An unpacked list word. `first` is null when the list is empty, so index only below `count`.
struct List {
    const uint8_t* first = nullptr;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t record_bytes = 0;
    Record operator[](uint32_t i) const { return {first + size_t(i) * record_bytes}; }
};

// Reads the offset word without a test, so HasDirectory must have passed for this block.
uint32_t DirectoryOffset(const Block& b) { return DataBlock_Le32(b.base + 4); }

bool HasDirectory(const Block& b) {
    // The size test comes first because the offset itself lies in bytes 4 to 7. The 64-bit sum
    // keeps an offset such as 0xFFFFFFF0 from wrapping to a small number and passing.
    return b.bytes >= 8 && uint64_t(DirectoryOffset(b)) + kDirectoryBytes <= b.bytes;
}

// The list at `directory_byte`; false when its records leave the block.
bool ReadList(const Block& b, uint32_t directory_byte, uint32_t record_bytes, List* out) {
    // The word packs a 10-bit count above a 22-bit byte offset: 0x00C00100 means 3 records at
    // offset 0x100.
    const uint32_t word = DataBlock_Le32(b.base + DirectoryOffset(b) + directory_byte);
    out->count = word >> 22;
    out->offset = word & 0x3FFFFFu;
    out->record_bytes = record_bytes;
    out->first = nullptr;
    // An empty list passes whatever its offset says.
    if (out->count == 0) return true;
    if (uint64_t(out->offset) + uint64_t(out->count) * record_bytes > b.bytes) return false;
    out->first = b.base + out->offset;
    return true;
}

// Every list of the room block whose records the loader reads.
struct RoomLists {
    List scripts, bankRoots, bankRows, taskBlock, taskData, taskAux, taskSlots, streams, samples, tracks;
};

bool ReadRoomLists(const Block& b, RoomLists* l) {
    // HasDirectory has to stay first, as ReadList uses the directory offset untested. The task
    // slots and streams have 8-byte records, so word2 must not be read from those two.
    return HasDirectory(b) && ReadList(b, DIR_SCRIPTS, 12, &l->scripts) &&
           ReadList(b, DATA_BLOCK_BANK_ROOTS, 12, &l->bankRoots) && ReadList(b, DATA_BLOCK_BANK_ROWS, 12, &l->bankRows) &&
           ReadList(b, DIR_TASK_BLOCK, 12, &l->taskBlock) && ReadList(b, DIR_TASK_DATA, 12, &l->taskData) &&
           ReadList(b, DIR_TASK_AUX, 12, &l->taskAux) && ReadList(b, DIR_TASK_SLOTS, 8, &l->taskSlots) &&
           ReadList(b, DIR_STREAMS, 8, &l->streams) && ReadList(b, DATA_BLOCK_SAMPLES, 12, &l->samples) &&
           ReadList(b, DATA_BLOCK_TRACKS, 12, &l->tracks);
}

// The voice-bank words a sample key goes to.
void SampleWords(Record r, int* first, int* second) {
    // An entry is four words, with its two ids at words 2 and 3. An even key goes to entries 0 and
    // 2, an odd one to entries 1 and 3, and the slot byte picks the id. Key 1001 with slot 1 gives
    // words 7 and 15, the second id of entries 1 and 3.
    const uint16_t key = uint16_t(r.word2() >> 16);
    *first = (key & 1 ? 6 : 2) + r.slot();
    *second = (key & 1 ? 14 : 10) + r.slot();
}

// The records the commit writes into fixed tables, checked before anything
// is committed: slots and groups inside their tables, sources inside the block.
bool RecordsFit(const Block& b, const RoomLists& l) {
    for (uint32_t i = 0; i < l.bankRoots.count; ++i) {
        const Record r = l.bankRoots[i];
        if (r.slot() >= kBankSlots || r.source() >= b.bytes) return false;
    }
    for (uint32_t i = 0; i < l.bankRows.count; ++i) {
        const Record r = l.bankRows[i];
        // The top byte of word2 is the row group: 0x03000000 with slot 5 lands in bank_rows[3][5].
        if (r.slot() >= kBankRowSlots || (r.word2() >> 24) >= kBankRowGroups || r.source() >= b.bytes) return false;
        // Each row is an action's animation, posed in place: all of it lies
        // inside the room.
        if (!Anim_CheckData(b.base + r.source(), b.bytes - r.source())) return false;
    }
    if (l.taskData.count && l.taskData[0].source() >= b.bytes) return false;
    for (uint32_t i = 0; i < l.taskSlots.count; ++i) {
        const Record r = l.taskSlots[i];
        if (r.slot() >= kFieldResourceSlots || r.source() >= b.bytes) return false;
    }
    for (uint32_t i = 0; i < l.samples.count; ++i) {
        const Record r = l.samples[i];
        int first, second;
        SampleWords(r, &first, &second);
        // `second` is the larger index, so one test covers both words. For an odd key the highest
        // slot that fits is 65, since 14 + 65 = 79.
        if ((r.flags() & kSampleKeyFlag) && second >= kVoiceBankWords) return false;
    }
    for (uint32_t i = 0; i < l.tracks.count; ++i) {
        const Record r = l.tracks[i];
        if ((r.flags() & kTrackFlag) && r.source() >= b.bytes) return false;
    }
    for (uint32_t i = 0; i < l.streams.count; ++i) {
        const Record r = l.streams[i];
        const uint16_t channel = DataBlock_Le16(r.at + 6);
        // The channel indexes a two-element array in LoadStreams. Records that are skipped or name
        // a sample bank never use it as an index, so theirs is not tested.
        if (!(r.flags() & kStreamSkipFlag) && (r.flags() & kStreamChannelFlag) && channel > 1) return false;
    }
    return true;
}

int32_t S32(const uint8_t* p) { return int32_t(DataBlock_Le32(p)); }
// Keeps the low 32 bits, so a negative offset is stored in two's complement: -16 becomes
// 0xFFFFFFF0.
void PutS32(uint8_t* p, int64_t v) {
    const uint32_t w = uint32_t(v);
    std::memcpy(p, &w, 4);  // little-endian host
}

// The uint64_t storage keeps the block 8-aligned. The two disk_ fields hold the payload size and
// entry offset from the disc header, which the conversion overwrites in the copy.
struct Geometry {
    std::unique_ptr<uint64_t[]> block;
    uint32_t bytes = 0;
    uint32_t disk_bytes = 0;
    int32_t disk_entry_offset = 0;
};

// Checks the background geometry payload and converts it to the native
// form: 56-byte layer entries become 64-byte ones after the payload.
bool ConvertGeometry(const Block& room, const List& aux, Geometry* out) {
    if (aux.count == 0) return false;
    const Record rec = aux[0];
    const uint64_t at = rec.source(), length = rec.length();
    // The start is tested first so that room.bytes - at cannot wrap in the length test.
    if (at >= room.bytes || length > room.bytes - at || length < kGeomHeaderBytes) return false;
    const uint8_t* g = room.base + at;
    const int64_t D = DataBlock_Le32(g);
    const int64_t ctrlCount = DataBlock_Le16(g + 4);
    const int64_t entryCount = DataBlock_Le16(g + 6);
    const int64_t recordCount = DataBlock_Le16(g + 10);
    const int64_t ctrlOffset = S32(g + 16);
    const int64_t entryOffset = S32(g + 20);
    const int64_t recordOffset = S32(g + 28);
    if (D > int64_t(length) || D < kGeomHeaderBytes) return false;
    // Dividing the space that is left counts whole entries: 120 bytes hold two entries of 56.
    if (entryOffset < 0 || entryOffset > D || (D - entryOffset) / kGeomDiskEntryBytes < entryCount) return false;
    if (recordCount == 0 || recordOffset < kGeomHeaderBytes || recordOffset > D ||
        (D - recordOffset) / kGeomRecordBytes < recordCount) {
        return false;
    }
    if (ctrlOffset < 0 || ctrlOffset > D || (D - ctrlOffset) / kGeomCtrlBytes < ctrlCount) return false;
    for (int64_t c = 0; c < ctrlCount; ++c) {
        const int64_t ctrlAt = ctrlOffset + c * kGeomCtrlBytes;
        const uint32_t head = DataBlock_Le32(g + ctrlAt);
        // The slot count sits above the head's low byte, and 0 counts as 1: a head of 0x300 has 3
        // slots. The slot words are found by an offset relative to the control record itself, not
        // to the payload.
        const int64_t slots = (head >> 8) ? (head >> 8) : 1;
        const int64_t slotsAt = ctrlAt + S32(g + ctrlAt + 12);
        if (slotsAt < 0 || slotsAt > D || (D - slotsAt) / 2 < slots) return false;
        for (int64_t s = 0; s < slots; ++s) {
            // Only the low byte of a slot word is the entry index, and it must name an existing
            // entry.
            if ((DataBlock_Le16(g + slotsAt + 2 * s) & 0xFF) >= entryCount) return false;
        }
    }
    // The native entries start at the payload size rounded up to 8. A payload of 1004 bytes puts
    // them at 1008, and three entries make a block of 1200 bytes.
    const int64_t nativeEntries = (D + 7) & ~int64_t(7);
    const int64_t bytes = nativeEntries + kGeomEntryBytes * entryCount;
    // The trailing parentheses zero the block, which covers the rounding gap and the tail of each
    // native entry. The size is a multiple of 8, so the division is exact.
    std::unique_ptr<uint64_t[]> block(new (std::nothrow) uint64_t[bytes / 8]());
    if (!block) return false;
    auto* n = reinterpret_cast<uint8_t*>(block.get());
    std::memcpy(n, g, size_t(D));
    // Size and entry offset now describe the native form. The other header offsets stay right
    // because the payload keeps its place at the start of the block.
    PutS32(n, bytes);
    PutS32(n + 20, nativeEntries);
    for (int64_t e = 0; e < entryCount; ++e) {
        const int64_t diskAt = entryOffset + e * kGeomDiskEntryBytes;
        const int64_t nativeAt = nativeEntries + e * kGeomEntryBytes;
        std::memcpy(n + nativeAt, g + diskAt, kGeomEntryCopied);
        const int64_t prims = DataBlock_Le16(g + diskAt + 38);
        if (prims == 0) continue;
        // Both offsets are relative to the entry that holds them, so moving the entry means
        // rebasing them. An entry at 100 with offset 400 points at 500; from its new place at 1008
        // the stored offset becomes -508.
        const int64_t pos = diskAt + S32(g + diskAt + 40);
        const int64_t uv = diskAt + S32(g + diskAt + 44);
        // Each primitive takes 4 bytes here and 8 in the second array, and all of it must lie
        // inside the disc payload.
        if (pos < 0 || pos % 4 || pos > D || (D - pos) / 4 < prims) return false;
        if (uv < 0 || uv % 4 || uv > D || (D - uv) / 8 < prims) return false;
        PutS32(n + nativeAt + 40, pos - nativeAt);
        PutS32(n + nativeAt + 44, uv - nativeAt);
    }
    // *out is filled only here, so a refused payload leaves it untouched.
    out->block = std::move(block);
    out->bytes = uint32_t(bytes);
    out->disk_bytes = uint32_t(D);
    out->disk_entry_offset = int32_t(entryOffset);
    return true;
}

// What has to outlive one load. The game state holds a raw pointer into `geometry`, so replacing
// or freeing it means updating that pointer too.
struct LoaderState {
    Geometry geometry;           // installed in g_GameState.geometry_state
    std::vector<uint8_t> classSlots;
    bool roomLoaded = false;
    int loadedPage = -1;         // room type whose texture page is loaded
};

LoaderState& State() {
    static LoaderState s;
    return s;
}

// Bytes a buffer may take: the shared load buffer's room view starts 8 bytes
// before it.
uint64_t Capacity(const void* buffer) {
    if (!buffer) return 0;
    if (g_StrFileDirBuffer && static_cast<const uint8_t*>(buffer) + 8 == g_StrFileDirBuffer) {
        return uint64_t(kStrFileDirBytes) + 8;
    }
    return WorkArea_BytesFrom(buffer);
}

// Reads `count` sectors and waits for the read: false when refused or failed.
bool ReadBlock(uint32_t sector, uint32_t count, void* destination) {
    // Starts the read, then spins until the poll is no longer positive; 0 is success and a
    // negative status is failure. The caller is blocked for the whole read.
    if (CdRom_ReadSectorsFromLba(sector, destination, count) != 1) return false;
    int status;
    while ((status = CdRom_PollReady()) > 0) {
    }
    return status == 0;
}

void LoadSoundAsset(int32_t kind, int32_t asset, int32_t channel) {
    // Repeats while the result is 1 and ends on any other. The reads are given scene_load_scratch
    // as their buffer, so they must come after the scratch block's TIMs are uploaded.
    while (CdRom_ReadAssetSectors(kind, asset, channel, g_GameState.scene_load_scratch, kStreamChunkSectors, 1) == 1) {
    }
}

// Works in two passes. The first compares the room's banks with the pending ones and marks each
// channel and the sample bank as loaded already, changed or not mentioned. The second loads the
// changed ones and clears those not mentioned. The pending numbers persist between rooms, which is
// how a bank shared by two rooms avoids a reload.
void LoadStreams(const List& streams) {
    Vn1GameState& gs = g_GameState;
    enum Mark { NONE, LOAD, KEEP };
    Mark channel[2] = {NONE, NONE};
    Mark sample = NONE;
    for (uint32_t i = 0; i < streams.count; ++i) {
        const Record r = streams[i];
        if (r.flags() & kStreamSkipFlag) continue;
        const uint16_t bank = DataBlock_Le16(r.at + 4);
        if (r.flags() & kStreamChannelFlag) {
            const uint16_t c = DataBlock_Le16(r.at + 6);
            if (bank != gs.pending_stream_banks[c]) {
                gs.pending_stream_banks[c] = uint8_t(bank);
                channel[c] = LOAD;
            } else {
                channel[c] = KEEP;
            }
        } else if (int16_t(bank) != gs.pending_sample_bank) {
            gs.pending_sample_bank = int16_t(bank);
            sample = LOAD;
        } else {
            sample = KEEP;
        }
    }
    for (int c = 0; c < 2; ++c) {
        // Channel bank 0 means no bank: it is recorded but not read. If the last room had bank 5
        // on channel 0 and this one does not name the channel, the pending number returns to 0.
        // For samples, -1 plays that part.
        if (channel[c] == LOAD && gs.pending_stream_banks[c] != 0) {
            LoadSoundAsset(2, gs.pending_stream_banks[c], c);
        } else if (channel[c] == NONE) {
            gs.pending_stream_banks[c] = 0;
        }
    }
    if (sample == LOAD && gs.pending_sample_bank != -1) {
        LoadSoundAsset(1, gs.pending_sample_bank, 0);
        return;
    }
    if (sample == NONE) gs.pending_sample_bank = -1;
}

int Refuse(const char* what, int map) {
    std::fprintf(stderr, "Scene_LoadRoom: %s for M%03d\n", what, map);
    return -3;
}

}  // namespace

// Returns 0 on success, -1 when the room cannot be located, fitted or read, -2 when a script
// record has no native table and -3 when the data fails a check. Nothing after the commit point
// refuses the room.
int Scene_LoadRoom(uint32_t sceneCode) {
    Vn1GameState& gs = g_GameState;
    char text[8];
    Text_EncodeBase32(text, sceneCode);
    const int map = Text_ParseMapNumber(text);
    // map - 1 indexes the sector table, so the range is tested before the lookup.
    if (map < 1 || map > kRoomSectorRanges) return -1;
    const SceneRoomSectorRange range = g_RoomSectorTable[map - 1];
    const uint32_t scratchSectors = range.scratchSectors();
    const uint32_t textureSectors = range.textureSectors();
    const uint32_t roomSectors = range.roomSectors();
    if (roomSectors == 0) return -1;
    const uint64_t first = uint64_t(gs.vn_image_base_lba) + range.start;
    // The three blocks lie back to back on disc: scratch, texture, room. Adding in 64 bits lets
    // the later casts to uint32_t keep the full sector number.
    if (first + scratchSectors + textureSectors + roomSectors > 0x100000000ull) return -1;
    Block scratch{gs.scene_load_scratch, scratchSectors * kSectorBytes};
    Block texture{WorkArea_TextureLoadScratch(), textureSectors * kSectorBytes};
    Block room{static_cast<uint8_t*>(gs.loaded_scene_archive), roomSectors * kSectorBytes};
    // Each block must fit the buffer it is read into.
    if (!scratch.base || !texture.base || !room.base || scratch.bytes > Capacity(scratch.base) ||
        texture.bytes > Capacity(texture.base) || room.bytes > Capacity(room.base)) {
        return -1;
    }

    if (!ReadBlock(uint32_t(first), scratchSectors, scratch.base)) return -1;
    if (!ReadBlock(uint32_t(first + scratchSectors), textureSectors, texture.base)) return -1;
    Draw_LoadBlockTims(scratch.base, scratch.bytes);
    if (!ReadBlock(uint32_t(first + scratchSectors + textureSectors), roomSectors, room.base)) return -1;
    Draw_LoadBlockTims(texture.base, texture.bytes);

    RoomLists lists;
    if (!ReadRoomLists(room, &lists)) return Refuse("invalid room records", map);

    // All bindings are resolved before one is made, so a missing descriptor refuses the whole room
    // instead of leaving it half bound.
    std::vector<const void*> tables(lists.scripts.count);
    for (uint32_t i = 0; i < lists.scripts.count; ++i) {
        const Record r = lists.scripts[i];
        tables[i] = SceneRoom_ResolveScriptDescriptor(map, r.slot(), r.word2());
        if (!tables[i]) {
            std::fprintf(stderr, "Scene_LoadRoom: native descriptor missing for M%03d slot %u (console %08x)\n", map,
                         unsigned(r.slot()), r.word2());
            return -2;
        }
    }

    Geometry geometry;
    if (!ConvertGeometry(room, lists.taskAux, &geometry)) return Refuse("invalid native geometry", map);
    if (!RecordsFit(room, lists)) return Refuse("invalid room records", map);

    // The task block: the list itself 4-aligned and 12 bytes inside the
    // block, the block it names inside too.
    if (lists.taskBlock.count == 0 || lists.taskBlock.offset % 4 || uint64_t(lists.taskBlock.offset) + 12 > room.bytes) {
        return Refuse("invalid task block", map);
    }
    const Record task = lists.taskBlock[0];
    if (task.source() >= room.bytes || task.length() > room.bytes - task.source()) {
        return Refuse("invalid task block", map);
    }
    // The last step that can refuse the room; its result is installed in the commit.
    RelocBlock* relocated = Script_RelocBlock(room.base + task.source(), task.length());
    if (!relocated) return Refuse("invalid task block", map);

    // Commit.
    LoaderState& s = State();
    const uint8_t* dir = room.base + DirectoryOffset(room);
    // Both bytes are only recorded here. CdRom_DetectDiscChange acts on the bank and
    // Scene_StreamTexturePage on the room type, so those calls belong after the load.
    gs.requested_entity_bank = dir[DIR_ENTITY_BANK];
    gs.room_type = dir[DIR_ROOM_TYPE];
    // A bank root's model may run to the end of the room data (the record's
    // first bytes are reserved, not a size); its check reads no further.
    for (uint32_t i = 0; i < lists.bankRoots.count; ++i) {
        const Record r = lists.bankRoots[i];
        Entity_BindBankSlot(r.slot(), room.base + r.source(), room.bytes - r.source());
    }
    for (uint32_t i = 0; i < lists.bankRows.count; ++i) {
        const Record r = lists.bankRows[i];
        gs.bank_rows[r.word2() >> 24][r.slot()] = room.base + r.source();
    }
    gs.bank_reset_944 = relocated;
    gs.bank_reset_948 = lists.taskData.count ? room.base + lists.taskData[0].source() : nullptr;
    // The size runs to the end of the room block, not to the record's own length.
    gs.task_data_bytes = lists.taskData.count ? room.bytes - lists.taskData[0].source() : 0;
    // The move frees the previous room's geometry, so geometry_state is pointed at the new block
    // straight after.
    s.geometry = std::move(geometry);
    gs.geometry_state = s.geometry.block.get();
    gs.geometry_disk_bytes = s.geometry.disk_bytes;
    gs.geometry_disk_entry_offset = s.geometry.disk_entry_offset;
    for (uint32_t i = 0; i < lists.taskSlots.count; ++i) {
        const Record r = lists.taskSlots[i];
        gs.field_resource_slots[r.slot()] = room.base + r.source();
        // A length beyond the room's end is cut: 500 with 300 bytes left is stored as 300.
        // RecordsFit has already made sure the subtraction cannot wrap.
        g_FieldResourceSlotBytes[r.slot()] = std::min<uint32_t>(r.length(), room.bytes - r.source());
    }

    // The reset must come before the first bind. The slot list is rebuilt alongside, in record
    // order and with repeats kept.
    SceneRoom_ResetBeforeBinding(map);
    s.classSlots.clear();
    for (uint32_t i = 0; i < lists.scripts.count; ++i) {
        const uint8_t slot = lists.scripts[i].slot();
        s.classSlots.push_back(slot);
        SceneRoom_BindTable(map, slot, tables[i]);
    }
    s.roomLoaded = true;

    for (uint32_t i = 0; i < lists.samples.count; ++i) {
        const Record r = lists.samples[i];
        if (!(r.flags() & kSampleKeyFlag)) continue;
        const uint16_t key = uint16_t(r.word2() >> 16);
        int a, b;
        SampleWords(r, &a, &b);
        auto* words = reinterpret_cast<uint8_t*>(g_OrkaVoiceBankEntries);
        // The indexes count 16-bit words, hence the doubling to bytes.
        std::memcpy(words + 2 * a, &key, 2);
        std::memcpy(words + 2 * b, &key, 2);
    }
    for (uint32_t i = 0; i < lists.tracks.count; ++i) {
        const Record r = lists.tracks[i];
        if (!(r.flags() & kTrackFlag)) continue;
        // The upper half of word2 is the key and its low byte the bank, the same bytes SelectBank
        // reads: 0x0027000D gives key 39 and bank 13. With several flagged tracks the last one
        // stands.
        gs.scene_audio.pending_key = int8_t(r.word2() >> 16);
        gs.scene_audio.pending_bank = int8_t(r.word2());
        gs.bank_asset_table = room.base + r.source();
    }
    LoadStreams(lists.streams);
    return 0;
}

// Fails until a room has loaded, and again after a reset. The pointer borrows the loader's own
// list, so it is good only until the next load or reset.
bool Scene_RoomClassSlots(const uint8_t** slots, uint32_t* count) {
    const LoaderState& s = State();
    if (!s.roomLoaded) return false;
    *slots = s.classSlots.data();
    *count = uint32_t(s.classSlots.size());
    return true;
}

void Scene_ResetRoomLoader() {
    LoaderState& s = State();
    // The shared pointer is dropped before its block is freed, and only if it still points at this
    // loader's block.
    if (g_GameState.geometry_state == s.geometry.block.get()) g_GameState.geometry_state = nullptr;
    s.geometry = Geometry{};
    s.classSlots.clear();
    s.roomLoaded = false;
    // Forces the next Scene_StreamTexturePage call to read the page again.
    s.loadedPage = -1;
}

namespace {

// A TIM block: at least its header, 4-aligned, inside the data, with a
// rectangle inside video memory and pixels for all of it.
bool TimBlockOk(const uint8_t* data, uint64_t size, uint64_t at, uint64_t* length) {
    if (at + 12 > size) return false;
    const uint64_t len = DataBlock_Le32(data + at);
    // The length counts the 12-byte header too.
    if (len < 12 || len % 4 || len > size - at) return false;
    const uint16_t x = DataBlock_Le16(data + at + 4), y = DataBlock_Le16(data + at + 6);
    const uint16_t w = DataBlock_Le16(data + at + 8), h = DataBlock_Le16(data + at + 10);
    // The sums are done in int and cannot wrap. Sizes are in 16-bit pixels: x 960 with width 64
    // just fits.
    if ((x & 0x8000) || (y & 0x8000) || w < 1 || h < 1 || x + w > 1024 || y + h > 512) return false;
    // Spare bytes after the pixels are allowed; 64 by 256 needs at least 32768.
    if (len - 12 < uint64_t(w) * h * 2) return false;
    *length = len;
    return true;
}

bool TimOk(const uint8_t* data, uint64_t size) {
    if (size < 8 || DataBlock_Le32(data) != 0x10) return false;
    const uint32_t flags = DataBlock_Le32(data + 4);
    if (flags & ~uint32_t(0x1 | 0x2 | TIM_HAS_CLUT)) return false;
    uint64_t at = 8, length = 0;
    // A CLUT block comes before the pixels, and its length leads to them: 44 bytes of CLUT put the
    // pixel block at 52.
    if (flags & TIM_HAS_CLUT) {
        if (!TimBlockOk(data, size, at, &length)) return false;
        at += length;
    }
    return TimBlockOk(data, size, at, &length);
}

}  // namespace

int Scene_StreamTexturePage() {
    Vn1GameState& gs = g_GameState;
    LoaderState& s = State();
    if (gs.room_type == s.loadedPage) return 0;
    // Each room type has one image range, from its mark to the next. The limit of 79 admits types
    // up to 36.
    const int firstMark = gs.room_type + 43;
    uint8_t* buffer = gs.scene_load_scratch;
    uint32_t sector = 0, count = 0;
    if (firstMark > 79 || !buffer || reinterpret_cast<uintptr_t>(buffer) % 4 ||
        !CdRom_ImageRange(firstMark, firstMark + 1, &sector, &count) || count > 64 ||
        uint64_t(count) * kSectorBytes > Capacity(buffer)) {
        return -3;
    }
    // Waits for drawing to finish before the buffer and video memory change.
    DrawSync(0);
    const int read = CdRom_ReadImageRange(sector, count, buffer);
    if (read < 0) return read;
    const uint64_t bytes = uint64_t(count) * kSectorBytes;
    if (!TimOk(buffer, bytes) || !Asset_LoadTimImage(buffer, uint32_t(bytes))) return -4;
    // Set only after success, so a failed page is tried again on the next call.
    s.loadedPage = gs.room_type;
    return 0;
}

int CdRom_DetectDiscChange() {
    Vn1GameState& gs = g_GameState;
    const int requested = gs.requested_entity_bank;
    // Requests outside 10 to 14 leave both flags alone.
    if (requested < 10 || requested > 14) return 0;
    const int loaded = gs.loaded_entity_bank;
    if (requested != loaded) gs.flags |= GS_PLAYER_BANK_RELOAD;
    // Banks are grouped in pairs: 10 and 11, 12 and 13, then 14. Going from 10 to 11 sets only the
    // reload flag, while 11 to 12 sets both.
    if ((requested - 10) / 2 != (loaded - 10) / 2) gs.story_day_flags |= STORY_DAY_COSTUME_GROUP;
    return 0;
}
