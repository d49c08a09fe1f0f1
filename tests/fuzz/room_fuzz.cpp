// libFuzzer target: a room read from the data image by Scene_LoadRoom, then
// what the field does with the loaded room: its class slots, the bank change,
// the room type's texture page, and the lookups of its keyed images, music
// tracks and sound records; then every bank row is posed.
//
// Input: an 8-byte header, then the data image (served from its sector 0).
//   bytes 0-1  map selector (map = 1 + value % 450)
//   byte 2     scratch block sectors
//   byte 3     texture block sectors
//   byte 4     room block sectors (0 is refused by the loader, as on disc)
//   byte 5     texture page sectors: the page lies right after the room
//   bytes 6-7  reserved
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "asset/data_block.h"
#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "scene/field_sound.h"
#include "pm/process_manager.h"
#include "room_lib/standin_calls.h"
#include "scene/room_bindings.h"
#include "scene/room_load.h"
#include "posed_rows.h"
#include "served_image.h"
#include "text/scene_code.h"

namespace {

constexpr size_t kHeader = 8;

uint32_t SceneCodeOf(int map) {
    char text[8];
    std::snprintf(text, sizeof text, "m%04di", map);
    return Text_ParseBase32Id(text);
}

// The process state a fresh run starts a room with.
void ResetState() {
    static const PmCommand* const* handlers = [] {
        static const PmCommand* saved[kPmHandlerCount];
        std::memcpy(saved, g_PmCmdHandlerArray, sizeof saved);
        return saved;
    }();
    static const FieldFxTaskProgram* const* programs = [] {
        static const FieldFxTaskProgram* saved[kFieldFxTaskProgramCount];
        std::memcpy(saved, g_FieldFxTaskPrograms, sizeof saved);
        return saved;
    }();
    Scene_ResetRoomLoader();
    Asset_ReleaseSoundCopiesForTest();
    RoomLib_StandInCalls().clear();
    g_GameState = Vn1GameState{};
    Boot_InitMemoryLayout();
    std::memcpy(g_PmCmdHandlerArray, handlers, sizeof(const PmCommand*) * kPmHandlerCount);
    std::memcpy(g_FieldFxTaskPrograms, programs, sizeof(const FieldFxTaskProgram*) * kFieldFxTaskProgramCount);
    std::memset(g_OrkaVoiceBankEntries, 0, sizeof g_OrkaVoiceBankEntries);
    std::memset(g_RoomSectorTable, 0, sizeof g_RoomSectorTable);
    std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
}

// Every key of a 12-byte record list of the loaded room, as the lookups
// take it (u16 at bytes 10-11 or u32 at bytes 8-11).
template <typename Each>
void RoomKeys(uint32_t directory_byte, Each each) {
    const auto* room = static_cast<const uint8_t*>(g_GameState.loaded_scene_archive);
    const uint64_t dir = DataBlock_Le32(room + 4);
    if (dir + directory_byte + 4 > kLoadedSceneArchiveBytes) return;
    const DataBlockList list = DataBlock_List(room, directory_byte);
    if (uint64_t(list.offset) + uint64_t(list.count) * 12 > kLoadedSceneArchiveBytes) return;
    for (uint32_t i = 0; i < list.count && i < 64; ++i) each(DataBlock_Le32(room + list.offset + 12 * i + 8));
}

volatile uint8_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    static fuzz::ServedImage served;
    ResetState();
    served.Serve(data + kHeader, size - kHeader);
    g_GameState.vn_image_base_lba = fuzz::kServedFirstSector;

    const int map = 1 + (data[0] | data[1] << 8) % kRoomSectorRanges;
    const uint32_t scratch = data[2], texture = data[3], room = data[4], page = data[5];
    g_RoomSectorTable[map - 1] = {0, scratch | texture << 8 | room << 20};
    if (Scene_LoadRoom(SceneCodeOf(map)) != 0) return 0;

    const uint8_t* slots = nullptr;
    uint32_t count = 0;
    if (Scene_RoomClassSlots(&slots, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t slot = slots[i];
            const void* table = slot < kPmTaskClass ? static_cast<const void*>(g_PmCmdHandlerArray[slot])
                                                    : static_cast<const void*>(g_FieldFxTaskPrograms[slot - kPmTaskClass]);
            if (!table) __builtin_trap();  // a bound slot always has its table
        }
    }
    CdRom_DetectDiscChange();

    // The texture page of the room type: right after the room's blocks.
    const uint32_t pageAt = scratch + texture + room;
    for (int k = 0; k < kVnImageSectorMarks; ++k) {
        g_VnImageSectorTable[k] = uint16_t(k <= g_GameState.room_type + 43 ? pageAt : pageAt + page);
    }
    Scene_StreamTexturePage();

    // The room's keyed images, music tracks and sound records, found by key
    // as the field's effects and sound commands find them (inside the bytes
    // the room block may span).
    void* archive = g_GameState.loaded_scene_archive;
    const uint32_t archiveBytes = Asset_DataBlockBytes(archive);
    for (int type = 0; type < 3; ++type) Asset_SearchByKeyType(type);
    RoomKeys(DATA_BLOCK_KEYED, [&](uint32_t key) {
        if (auto* p = static_cast<const uint8_t*>(Asset_FindTable08ByU32Key(archive, key, archiveBytes))) g_sink = *p;
    });
    RoomKeys(DATA_BLOCK_TRACKS, [&](uint32_t key) {
        if (auto* p = static_cast<const uint8_t*>(Asset_FindTable30ByU16Key(archive, uint16_t(key >> 16), archiveBytes)))
            g_sink = *p;
    });
    RoomKeys(DATA_BLOCK_SAMPLES, [&](uint32_t key) {
        if (auto* p = static_cast<const uint8_t*>(Asset_FindTable2CByU16Key(archive, uint16_t(key >> 16), archiveBytes)))
            g_sink = *p;
    });
    // The bank rows are animations, posed in place: each lies whole inside
    // the room block.
    const auto* roomBlock = static_cast<const uint8_t*>(archive);
    for (const auto& group : g_GameState.bank_rows)
        for (void* row : group)
            if (!fuzz::RowHoldsItsAnimation(row, roomBlock, uint64_t(room) * 2048)) __builtin_trap();
    for (int slot = 0; slot < 10; ++slot) {
        const uint32_t bytes = Entity_BankSlotBytes(slot);
        if (bytes) g_sink = static_cast<const uint8_t*>(g_GameState.bank_slots[slot])[bytes - 1];
    }
    return 0;
}
