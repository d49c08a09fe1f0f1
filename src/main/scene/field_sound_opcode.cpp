// Script opcode 234: the field script's sound commands. Which sub-command
// calls which driver command with which operands comes from the generated
// table (scene/field_sound_commands.h); the sub-commands that do more than
// one driver call are written out here.
#include <cstdint>

#include "asset/data_block.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "entity/entity.h"
#include "orka/orka.h"
#include "scene/field_sound.h"
#include "scene/field_sound_commands.h"
#include "script/script.h"

namespace {

// The sound opcode's instruction has six operands: a0 the sub-command, a1 to
// a4 inputs, a5 the output.
constexpr int kOperands = 6;
// Passed to CdRom_SeekToTrack as its second argument: Seek asks for a start, StopTrack for a
// release.
constexpr int32_t kSeekStart = 1, kSeekRelease = 0;
constexpr int32_t kFullVolume = 127;
constexpr uint32_t kMovieMusicFlag = 0x8000u;
constexpr uint8_t kBankRecordFlag = 0x10;

// The sequence area a track of slot `slot` was read into.
uint8_t* SequenceArea(int32_t slot) { return slot == 0 ? g_GameState.bank_work_base : g_GameState.bank_work_end; }

// Records the started sequence under its slot, key, driver handle and volume, so that later stop
// and volume commands can find the handle by key. While the movie flag is set, the slot's bit also
// joins g_MovieMusicSlots: slot 1 adds 0x02 and bits already there stay.
void RegisterStarted(int32_t slot, int32_t key, int32_t handle, int32_t volume) {
    CdRom_RegisterAudioSlot(slot, key, handle, volume);
    if (g_GameState.flags & kMovieMusicFlag) g_MovieMusicSlots |= static_cast<uint8_t>(1u << slot);
}

// Seeks a track for starting: 0 yields the instruction, 1 goes on with
// *slot the out slot (negative: nothing to start).
int Seek(int32_t key, int32_t group, int32_t no_wait, int32_t* slot) {
    *slot = -1;
    // The wait argument is the inverse of no_wait. Only a result of 1 yields; other results go on,
    // so the caller has to test *slot.
    if (CdRom_SeekToTrack(key, kSeekStart, group, slot, no_wait == 0) == 1) return 0;
    return 1;
}

// Positions carry 16 fraction bits and the driver gets whole units: a pos_x of 0x00058000 is sent
// as 5.
int32_t PlayAtActor(int32_t id, const FieldActor& actor) {
    return Orka_SendPositionalCmd(g_GameState.loaded_scene_archive, id, 0, actor.pos_x >> 16, actor.pos_y >> 16,
                                  actor.pos_z >> 16);
}

// Takes the first track record that has the bank flag and whose key at byte 10 equals the low 16
// bits of `key`. With no archive or no match, the pending key, pending bank and bank table keep
// their values.
void SelectBank(int32_t key) {
    void* archive = g_GameState.loaded_scene_archive;
    if (!archive) return;
    const DataBlockList list = DataBlock_List(archive, DATA_BLOCK_TRACKS);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint8_t* record = DataBlock_Record(archive, list, 12, i);
        if (!(record[3] & kBankRecordFlag) || DataBlock_Le16(record + 10) != static_cast<uint16_t>(key)) continue;
        g_GameState.scene_audio.pending_key = static_cast<int8_t>(DataBlock_Le16(record + 10));
        g_GameState.scene_audio.pending_bank = static_cast<int8_t>(record[8]);
        // The 24-bit offset counts from the archive's start, so this pointer holds only as long as
        // the room's data stays loaded.
        g_GameState.bank_asset_table = static_cast<uint8_t*>(archive) + DataBlock_Le24(record + 4);
        return;
    }
}

// Adds an entry for the current actor behind the footstep entries. bank_state_11 is both the count
// and the next index: with 2 entries present, the new one goes to kOrkaFootstepEntries + 2. A full
// table or no current actor leaves everything as it was, and the room-start reset frees the
// entries by zeroing the count.
void AppendAnimEntry(int32_t mode, int32_t frame, int32_t id, int32_t second_id) {
    const FieldActor* actor = g_CurrentEntity;
    if (!actor || g_GameState.bank_state_11 >= kOrkaRoomAnimEntries) return;
    OrkaVoiceBankEntry& e = g_OrkaVoiceBankEntries[kOrkaFootstepEntries + g_GameState.bank_state_11];
    e = {actor->type_id, actor->sub_id, static_cast<uint8_t>(mode), static_cast<uint8_t>(frame),
         {static_cast<uint16_t>(id), static_cast<uint16_t>(second_id)}};
    ++g_GameState.bank_state_11;
}

}  // namespace

// Binary search for the first row whose sub is not below `sub`, so the generated table must be
// sorted by sub in ascending order.
const FieldSoundCommand* FieldSound_FindCommand(int32_t sub) {
    int lo = 0, hi = g_FieldSoundCommandCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (g_FieldSoundCommands[mid].sub < sub) lo = mid + 1;
        else hi = mid;
    }
    // lo equals the count when each row's sub is smaller, so the bound is tested before the row is
    // read.
    return lo < g_FieldSoundCommandCount && g_FieldSoundCommands[lo].sub == sub ? &g_FieldSoundCommands[lo] : nullptr;
}

// Returns 1 to go on with the script, also for a sub-command without a row, or the result of
// Script_WaitHere while a seek is pending.
int Orka_ProcessCommand(const ScriptOperand* ops) {
    const FieldSoundCommand* row = FieldSound_FindCommand(*ops[0]);
    if (!row) return 1;
    // Inputs the row does not list stay 0, and a row may list at most four. An input on operand 2
    // with scale 4096 turns a script value of 3 into 12288.
    int32_t a[4] = {0, 0, 0, 0};
    for (int i = 0; i < row->argc; ++i) a[i] = *ops[row->args[i].operand] * row->args[i].scale;
    const ScriptOperand& out = ops[5];
    Vn1GameState& gs = g_GameState;

    switch (row->action) {
    case FieldSoundAction::Driver: {
        const int32_t result = row->driver(a);
        if (row->output) *out = result;
        return 1;
    }
    case FieldSoundAction::StartTrack:
    case FieldSoundAction::StartTrackKeep: {
        const bool keep = row->action == FieldSoundAction::StartTrackKeep;
        int32_t slot;
        // The seek comes before any driver call, so a yield here leaves no half-started track and
        // no output. The keep form has its no-wait input in a[2] because a[1] is its volume.
        if (!Seek(a[0], keep ? 1 : 0, keep ? a[2] : a[1], &slot)) return Script_WaitHere(kOperands);
        if (slot < 0) return 1;
        const int32_t volume = keep ? a[1] : kFullVolume;
        if (keep) {
            *out = Orka_Cmd_19_Then_C0(SequenceArea(slot), volume);
        } else {
            *out = Orka_Cmd_10(SequenceArea(slot));
            Orka_Cmd_C0_WithSlot(0, kFullVolume);
        }
        RegisterStarted(slot, a[0], *out, volume);
        return 1;
    }
    case FieldSoundAction::StopTrack: {
        // A key without a slot is ignored. The handle is fetched by key and stopped first; the
        // slot's release comes last.
        if (CdRom_FindAudioSlotIndex(a[0]) < 0) return 1;
        Orka_Cmd_11(CdRom_GetAudioSlotByKey(a[0]));
        int32_t slot;
        CdRom_SeekToTrack(a[0], kSeekRelease, 0, &slot, 1);
        return 1;
    }
    case FieldSoundAction::TrackVolume:
    case FieldSoundAction::TrackSlide:
    case FieldSoundAction::TrackSetSlide: {
        const int32_t slot = CdRom_FindAudioSlotIndex(a[0]);
        if (slot < 0) return 1;
        const int32_t handle = CdRom_GetAudioSlotByKey(a[0]);
        int32_t volume;
        if (row->action == FieldSoundAction::TrackVolume) {
            volume = a[1];
            Orka_Cmd_C0_WithSlot(handle, volume);
        } else if (row->action == FieldSoundAction::TrackSlide) {
            volume = a[2];
            Orka_Cmd_C1_WithSlot(handle, a[1], volume);
        } else {
            volume = a[3];
            Orka_Cmd_C2_WithSlot(handle, a[1], a[2], volume);
        }
        // Registers the same slot, key and handle again so that the recorded volume matches the
        // one just given to the driver.
        CdRom_RegisterAudioSlot(slot, a[0], handle, volume);
        return 1;
    }
    case FieldSoundAction::ResetPositional:
        Orka_ResetPositionalState();
        return 1;
    case FieldSoundAction::TableEffect:
        *out = Orka_SendTableCommand(gs.loaded_scene_archive, a[0], a[1], a[2], a[3]);
        return 1;
    case FieldSoundAction::Settings:
        // The room-start reset sets these four, in this order, to 256, 48, 2048 and 127, so a
        // script's values last until then.
        gs.bank_value_f8 = static_cast<uint16_t>(a[0]);
        gs.bank_value_f6 = static_cast<uint8_t>(a[1]);
        gs.bank_value_fa = static_cast<uint16_t>(a[2]);
        gs.bank_value_f7 = static_cast<uint8_t>(a[3]);
        return 1;
    case FieldSoundAction::EffectAtActor:
        // Without an actor the output operand keeps its old value, as it does below when no actor
        // matches the type.
        if (g_CurrentEntity) *out = PlayAtActor(a[0], *g_CurrentEntity);
        return 1;
    case FieldSoundAction::EffectAtType:
        if (const FieldActor* actor = Script_FindActor(a[1], a[2])) *out = PlayAtActor(a[0], *actor);
        return 1;
    case FieldSoundAction::EffectAtPoint:
        *out = Orka_SendPositionalCmd(gs.loaded_scene_archive, a[0], 0, a[1] >> 16, a[2] >> 16, a[3] >> 16);
        return 1;
    case FieldSoundAction::SelectBank:
        SelectBank(a[0]);
        return 1;
    case FieldSoundAction::LoadTrack0:
    case FieldSoundAction::LoadTrack1: {
        int32_t slot;
        if (!Seek(a[0], row->action == FieldSoundAction::LoadTrack1 ? 1 : 0, a[1], &slot))
            return Script_WaitHere(kOperands);
        *out = slot;
        return 1;
    }
    case FieldSoundAction::SecondIds:
        gs.bank_state_12 = 1;
        return 1;
    case FieldSoundAction::AnimEntry:
        // The one-id form stores its id in both places of the entry.
        AppendAnimEntry(a[0], a[1], a[2], a[2]);
        return 1;
    case FieldSoundAction::AnimEntryPair:
        AppendAnimEntry(a[0], a[1], a[2], a[3]);
        return 1;
    case FieldSoundAction::CdMix: {
        // Left feeds left and right feeds right at the same level, with both cross paths at 0, so
        // the stereo image is kept.
        CdlATV mix{static_cast<uint8_t>(a[0]), 0, static_cast<uint8_t>(a[0]), 0};
        DsMix(&mix);
        gs.scene_audio.movie_volume = static_cast<uint8_t>(a[0]);
        return 1;
    }
    }
    return 1;
}
