// The room-start sound reset and the animation-sound table it resets. Kept
// alone in its file: test binaries that fake the room start replace this file
// whole.
#include <cstring>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "scene/field_sound.h"

namespace {
constexpr uint32_t kRoomBankAssetKey = 0x5EAF6804u;
constexpr uint32_t kRoomStartClears = 0x400000u;
constexpr int8_t kDefaultPendingKey = 39;
constexpr int8_t kDefaultPendingBank = 13;
constexpr uint32_t kSequenceAreaBytes = 5120;
}  // namespace

// The player's footsteps are matched on the player's mode and frame only;
// their ids come from each room's sound records.
OrkaVoiceBankEntry g_OrkaVoiceBankEntries[kOrkaVoiceBankEntryCount] = {
    {0, 0, 22, 0, {1000, 1000}},
    {0, 0, 22, 19, {1001, 1001}},
    {0, 0, 23, 0, {1000, 1000}},
    {0, 0, 23, 9, {1001, 1001}},
};

void Orka_LoadVoiceBankAlt() {
    Vn1GameState& gs = g_GameState;
    std::memset(gs.bank_slots, 0, sizeof gs.bank_slots);
    std::memset(gs.bank_rows, 0, sizeof gs.bank_rows);
    gs.bank_reset_940 = 0;
    gs.bank_reset_944 = nullptr;
    gs.bank_reset_948 = nullptr;
    gs.bank_reset_94c = nullptr;
    gs.bank_reset_950[0] = gs.bank_reset_950[1] = nullptr;
    gs.bank_reset_958 = nullptr;
    gs.room_geometry_table = nullptr;
    gs.bank_work_base = gs.voice_bank_base;
    gs.bank_work_end = gs.voice_bank_base ? gs.voice_bank_base + kSequenceAreaBytes : nullptr;
    gs.bank_asset_table = gs.bank_asset_source ? Asset_FindTable08ByU32Key(gs.bank_asset_source, kRoomBankAssetKey,
                                                                           Asset_DataBlockBytes(gs.bank_asset_source))
                                               : nullptr;
    gs.flags &= ~kRoomStartClears;
    gs.scene_audio.pending_key = kDefaultPendingKey;
    gs.scene_audio.pending_bank = kDefaultPendingBank;
    gs.bank_state_11 = 0;
    gs.bank_state_12 = 0;
    for (int i = 0; i < kOrkaFootstepEntries; ++i) g_OrkaVoiceBankEntries[i].ids[0] = g_OrkaVoiceBankEntries[i].ids[1] = 0;
    gs.bank_value_f7 = 127;
    gs.bank_value_f6 = 48;
    gs.bank_value_f8 = 256;
    gs.bank_value_fa = 2048;
}
