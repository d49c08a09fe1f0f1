// The host's sections of a crash report and the room-start snapshots.
//
// The describers run on a crashing thread: they read globals and format into
// the caller's buffer only (no heap, no streams, no locks). The snapshots are
// written on the game thread at each room start.
#include "boot/host/crash_describe.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_keyboard.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "boot/host/crash_report.h"
#include "boot/host/host_options.h"
#include "field/harness.h"
#include "host/vn_save.h"
#include "menu/save_state.h"
#include "platform/render/video_settings.h"
#include "platform/video.h"
#include "save/save.h"
#include "script/script.h"
#include "text/scene_code.h"

// Host_TakeRoomSnapshot copies the save record, its tail and the mods' recovery data into one of
// two slots and publishes that slot's index; Host_DescribeSaveData later prints the published slot
// as hex. Host_DescribeCrash instead reads the live game state and the settings. All report text
// goes through Host_CrashAppend, which tracks the length and cuts off at the end of the buffer.
// The assertion here fixes the layout both sides rely on: the runtime record followed directly by
// the save tail.
static_assert(sizeof(SaveRuntimeState) + kSaveTailSize == kHostSnapshotBytes);

// One slot can be filled while the other stays published, so a crash in the middle of a snapshot
// still finds the earlier one whole.
HostRoomSnapshot host_room_snapshots[2];
// Index of the published slot, or -1 when there is none.
std::atomic<int> host_room_snapshot{-1};
// Rooms since the published snapshot whose recovery data could not be taken; the next success sets
// it back to 0.
unsigned host_room_snapshots_skipped = 0;

namespace {

HostRecoveryTaker s_recovery_taker = vn_mod_snapshot_recovery;

// The mods' save tail inside the recovery card block.
constexpr uint32_t kCardTailOffset = VN_SAVE_TAIL_OFFSET;
constexpr uint32_t kCardTailSize = VN_SAVE_TAIL_SIZE;
// The report's tail heading spells out 0x1C90 as text, so a moved tail must fail here rather than
// be printed under a wrong offset.
static_assert(kCardTailOffset == 0x1C90 && kCardTailOffset + kCardTailSize == VN_SAVE_BLOCK_SIZE);
// The save file offset the snapshot's data starts at.
constexpr uint32_t kSnapshotFileOffset = 0x100;
constexpr uint32_t kBytesPerLine = 32;
constexpr uint32_t kVBlanksPerSecond = 60;

// The part of a path after its last folder separator.
const char* FileName(const char* path) {
    // A path without '/' comes back whole; otherwise the folders stay out of the report.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

const char* OnOff(int value) { return value ? "On" : "Off"; }

const char* KeyName(int scancode) {
    // Unbound or out-of-range codes never reach SDL, and a key for which SDL has an empty name
    // also reads as "none".
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "none";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name && name[0] ? name : "none";
}

const char* ButtonName(int button) {
    // SDL reports triggers as axes, not buttons, so the two trigger codes are named here before
    // SDL is asked.
    if (button == 26) return "Left trigger";
    if (button == 27) return "Right trigger";
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    return name && name[0] ? name : "none";
}

// One byte is kept for the terminator: with size 100, length 99 is already full. Testing size 0
// first avoids the wrap of size - 1.
bool Full(size_t size, size_t len) { return size == 0 || len >= size - 1; }

// Lines of 32 bytes, each "OFFS: XX XX ...", ending early when the buffer is full.
void HexDump(char* out, size_t size, size_t* len, const uint8_t* bytes, uint32_t count, uint32_t first_offset) {
    for (uint32_t i = 0; i < count && !Full(size, *len); ++i) {
        if (i % kBytesPerLine == 0)
            Host_CrashAppend(out, size, len, "%04X: %02X", first_offset + i, bytes[i]);
        else
            Host_CrashAppend(out, size, len, " %02X", bytes[i]);
        // The last line ends here too, even when it is shorter than 32 bytes.
        if (i % kBytesPerLine == kBytesPerLine - 1 || i == count - 1) Host_CrashAppend(out, size, len, "\r\n");
    }
}

void DescribeBindings(char* out, size_t size, size_t* len) {
    Host_CrashAppend(out, size, len, "Keyboard:");
    for (int i = 0; i < kHostBindingSlots; ++i)
        Host_CrashAppend(out, size, len, "%s %s = %s", i == 0 ? "" : ",", host_button_names[i],
                         KeyName(host_options.keys[i]));
    Host_CrashAppend(out, size, len, "\r\nController:");
    for (int i = 0; i < kHostBindingSlots; ++i) {
        const int button = host_options.buttons[i];
        Host_CrashAppend(out, size, len, "%s %s = %s", i == 0 ? "" : ",", host_button_names[i],
                         button == -1 ? "none" : ButtonName(button));
    }
    Host_CrashAppend(out, size, len, "\r\n");
}

}  // namespace

// Adds formatted text at *len and keeps the buffer terminated. A call with *len at or past size
// does nothing, so callers can go on appending to a full buffer without checking.
void Host_CrashAppend(char* out, size_t size, size_t* len, const char* fmt, ...) {
    if (out == nullptr || len == nullptr || *len >= size) return;
    va_list args;
    va_start(args, fmt);
    const int written = std::vsnprintf(out + *len, size - *len, fmt, args);
    va_end(args);
    if (written < 0) {
        out[*len] = '\0';
        return;
    }
    // vsnprintf returns the length it wanted, not what it wrote. With size 10 and *len 6, four
    // bytes are left: a 3-character text fits and gives 9, while a 7-character one is cut and *len
    // is also set to 9.
    if (static_cast<size_t>(written) >= size - *len)
        *len = size - 1;
    else
        *len += static_cast<size_t>(written);
}

// Reads the room number from the scene code, five bits per character, or gives -1 if one of the
// three is not a digit. Characters '1', '0', '4' build 1, 10, then 104.
int Host_CrashRoom() {
    // Characters 3 to 5 of the six-character code: bits 21-17, 16-12, 11-7.
    static constexpr int kShift[3] = {17, 12, 7};
    const uint32_t code = static_cast<uint32_t>(g_SceneDispatchToken);
    int room = 0;
    for (int shift : kShift) {
        const char c = g_Base32CharTable[(code >> shift) & 31];
        if (c < '0' || c > '9') return -1;
        room = room * 10 + (c - '0');
    }
    return room;
}

void Host_DescribeCrash(char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    size_t len = 0;
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const uint32_t progress = g_ScriptVariableBank[kScriptVarStoryProgress];
    // The stored level counts from 0, so 1 is added for display. The day on the save card comes
    // from passing the story progress to Save_ClassifyPlaytime.
    Host_CrashAppend(out, size, &len,
                     "Game: room %d, scene token 0x%08X (current 0x%08X), disc %u, VBlank %u, game frame %u\r\n"
                     "Game state: flags 0x%08X / 0x%08X, %s\r\n"
                     "Ilka: HP %u/%u, level %u, EXP %u\r\n"
                     "Story: day %d on the save card (progress %u), story day %d (next %d), day flags 0x%02X\r\n",
                     Host_CrashRoom(), static_cast<uint32_t>(g_SceneDispatchToken),
                     static_cast<uint32_t>(g_SceneDispatchCur), g_GameState.display_list_modes & 3u,
                     g_BootHostVBlankCount, g_GlobalFrameCounter, g_GameState.flags, g_GameStateBlock.flags,
                     (g_GameStateBlock.flags & GSB_BATTLE) ? "in battle" : "not in battle",
                     static_cast<unsigned>(ilka.current_hp), static_cast<unsigned>(ilka.max_hp),
                     static_cast<unsigned>(ilka.level) + 1u, ilka.total_exp,
                     Save_ClassifyPlaytime(static_cast<int32_t>(progress)), progress,
                     static_cast<int>(g_GameState.current_story_day), static_cast<int>(g_GameState.pending_story_day),
                     static_cast<unsigned>(g_GameState.story_day_flags));

    const uint32_t speed = Lumo_VideoGetSpeed();
    // Both 0 and 1 count as normal speed.
    if (speed < 2)
        Host_CrashAppend(out, size, &len, "Speed-up: off at the crash (normal speed)\r\n");
    else
        Host_CrashAppend(out, size, &len, "Speed-up: ON at the crash, the game was running at %ux\r\n", speed);

    const HostOptions& o = host_options;
    const char* settings_file =
        o.enabled && o.user_file[0] ? FileName(o.user_file) : "none (defaults, not saved)";
    // Widescreen wins over the aspect setting, which matters only when widescreen is off.
    const char* aspect = o.widescreen ? "Widescreen" : o.aspect ? "Square pixels" : "Classic 4:3";
    Host_CrashAppend(out, size, &len,
                     "\r\n== Settings ==\r\n"
                     "Settings file: %s\r\n"
                     "Graphics: render resolution %ux (renderer %ux), fullscreen %s, aspect ratio %s, dithering %s, "
                     "geometry correction %s, antialiasing %s, model textures %s, dynamic lighting %s, effect "
                     "geometry %s\r\n"
                     "Audio: master volume %u%%\r\n"
                     "Controls: speed-up %ux while %s, field run threshold %u\r\n"
                     "Discs: disc 1 %s, disc 2 %s\r\n",
                     settings_file, o.scale, Lumo_VideoGetInternalResolution(), OnOff(o.fullscreen), aspect,
                     o.dither ? "Original" : "Off", OnOff(o.geometry_correction),
                     o.antialiasing ? "4x SSAA" : "Off", o.model_filtering ? "Bilinear" : "Original",
                     OnOff(o.dynamic_lighting), OnOff(o.effect_geometry_correction), o.volume, o.speed_factor,
                     o.speed_toggle ? "toggled on" : "held", o.analog_run_threshold,
                     o.discs[0][0] ? FileName(o.discs[0]) : "(not set)",
                     o.discs[1][0] ? FileName(o.discs[1]) : "(not set)");

    DescribeBindings(out, size, &len);
}

// Fills the unpublished slot and publishes it as the last step, so every early return leaves the
// previous snapshot in force. Live records changed on the way are put back before any of those
// returns.
void Host_TakeRoomSnapshot() {
    if (g_GameStateBlock.flags & GSB_BATTLE) return;
    const int published = host_room_snapshot.load(std::memory_order_acquire);
    // With slot 0 published the new data goes to slot 1; with slot 1 or none published it goes to
    // slot 0.
    HostRoomSnapshot& slot = host_room_snapshots[published == 0 ? 1 : 0];

    // The record with its header fields as a save would write them, without
    // leaving those fields changed in the live record.
    static SaveRuntimeState kept;
    std::memcpy(&kept, &g_SaveRuntimeState, sizeof kept);
    Save_BuildHeader();
    std::memcpy(slot.data, &g_SaveRuntimeState, sizeof g_SaveRuntimeState);
    std::memcpy(&g_SaveRuntimeState, &kept, sizeof kept);

    // The tail writer refuses a battle record that points elsewhere than the
    // saved records; the snapshot still wants the room, so it is written as
    // if they were linked and the report says so.
    IlkaBattleState& battle = g_IlkaBattleState;
    BattleAction* const action = battle.action;
    BattleAttributes* const attributes = battle.attributes;
    // Null links are not stray; only a pointer to some other record is.
    const bool stray = (action != nullptr && action != &g_SavedBattleStateTail) ||
                       (attributes != nullptr && attributes != &g_BattleEquipStateBlock);
    if (stray) {
        battle.action = &g_SavedBattleStateTail;
        battle.attributes = &g_BattleEquipStateBlock;
    }
    slot.links_fixed = stray ? 1 : 0;

    // Save_SerializeTailData writes at the global cursor, so that is aimed just past the runtime
    // record and then restored, along with the battle links, before the result is checked.
    uint8_t* const cursor = g_SaveIoCursor;
    g_SaveIoCursor = slot.data + sizeof(SaveRuntimeState);
    const int written = Save_SerializeTailData();
    g_SaveIoCursor = cursor;
    battle.action = action;
    battle.attributes = attributes;
    if (written != 0) return;

    if (s_recovery_taker(slot.data, kHostSnapshotBytes, &slot.recovery) < 0) {
        // If the published snapshot has recovery data, it is kept and the new room only counted.
        // For example, room A succeeds and is published, room B fails and makes the count 1, and
        // room C succeeds, takes the other slot and resets the count.
        if (published >= 0 && host_room_snapshots[published].recovery.version != 0) {
            ++host_room_snapshots_skipped;
            return;
        }
        // There is no complete snapshot to keep, so the save data is published alone. Version 0
        // tells Host_DescribeSaveData to stop before the recovery sections.
        slot.recovery.version = 0;
        slot.recovery.companion_size = 0;
    } else {
        host_room_snapshots_skipped = 0;
    }

    slot.room = Host_CrashRoom();
    slot.story_day = g_GameState.current_story_day;
    slot.vblank = g_BootHostVBlankCount;
    // The release store pairs with the acquire load in Host_DescribeSaveData: a reader that sees
    // the new index also sees the finished slot. It must stay after all writes to the slot.
    host_room_snapshot.store(&slot == &host_room_snapshots[0] ? 0 : 1, std::memory_order_release);
}

// Prints the sections in a fixed order and ends early when there is no snapshot or no recovery
// data. In a full buffer the later sections are the ones lost.
void Host_DescribeSaveData(char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    size_t len = 0;
    Host_CrashAppend(out, size, &len, "\r\n== Room snapshot ==\r\n");
    const int index = host_room_snapshot.load(std::memory_order_acquire);
    if (index < 0 || index > 1) {
        Host_CrashAppend(out, size, &len, "None: no room had started yet, so there is no save data.\r\n");
        return;
    }
    const HostRoomSnapshot& s = host_room_snapshots[index];
    // The age is in whole seconds, rounded down: 150 VBlanks give 2.
    Host_CrashAppend(out, size, &len,
                     "Taken when room %d started, story day %d, %u seconds before the crash. The save data below is "
                     "all from that moment.\r\n%s",
                     s.room, s.story_day, (g_BootHostVBlankCount - s.vblank) / kVBlanksPerSecond,
                     s.links_fixed ? "Note: Ilka's battle record links were damaged; written as the saved records.\r\n"
                                   : "");

    Host_CrashAppend(out, size, &len, "\r\n== Save data (save file bytes from 0x0100) ==\r\n");
    // Offsets are printed as save file positions, so the first line reads 0100 and the second
    // 0120.
    HexDump(out, size, &len, s.data, kHostSnapshotBytes, kSnapshotFileOffset);

    Host_CrashAppend(out, size, &len, "\r\n== Save tail (save file bytes from 0x1C90) ==\r\n");
    const VnModRecoverySnapshot& r = s.recovery;
    if (r.version == 0) {
        Host_CrashAppend(out, size, &len,
                         "Not available: the mods' save data could not be taken when the room started.\r\n");
        return;
    }
    HexDump(out, size, &len, r.card + kCardTailOffset, kCardTailSize, kCardTailOffset);

    Host_CrashAppend(out, size, &len,
                     "\r\n== Mod recovery snapshot v1 ==\r\nNative bytes: %u\r\nTail bytes: %u\r\nCompanion bytes: "
                     "%u\r\nSnapshot CRC32: %08X\r\n",
                     kHostSnapshotBytes, kCardTailSize, r.companion_size, r.checksum);
    if (host_room_snapshots_skipped != 0)
        Host_CrashAppend(out, size, &len,
                         "Note: this is the last complete snapshot; the mods' data of %u newer room(s) could not be "
                         "taken.\r\n",
                         host_room_snapshots_skipped);
    if (r.companion_size != 0) {
        Host_CrashAppend(out, size, &len, "\r\n== Mod companion (VNEX v1, snapshot bytes from 0x0000) ==\r\n");
        // A size past the companion's room would read beyond the snapshot.
        const uint32_t count = r.companion_size < sizeof r.companion ? r.companion_size : sizeof r.companion;
        HexDump(out, size, &len, r.companion, count, 0);
    }
}

// Null brings back the normal taker, vn_mod_snapshot_recovery.
void Host_SetRecoveryTakerForTest(HostRecoveryTaker taker) {
    s_recovery_taker = taker ? taker : vn_mod_snapshot_recovery;
}

void Host_ForgetRoomSnapshotsForTest() {
    // The index is withdrawn before the slots are wiped, so no published index points at cleared
    // data.
    host_room_snapshot.store(-1);
    host_room_snapshots_skipped = 0;
    std::memset(host_room_snapshots, 0, sizeof host_room_snapshots);
}
