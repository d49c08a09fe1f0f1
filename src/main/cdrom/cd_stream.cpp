// CD streaming of sound data: the sound-asset reader over the sound data
// directory, the music track seek with its two music slots, the reload of the
// room's sound streams and the music hand-over when a battle starts or ends.
// Every machine keeps its state in g_GameState and is called again (once a
// frame, or in a loop when blocking) until it reports done.
#include "cdrom/cd_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "asset/data_block.h"
#include "asset/work_areas.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream_internal.h"
#include "cdrom/game_image.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "orka/orka.h"
#include "platform/audio.h"
#include "scene/field_sound.h"

#define LUMO_LOG_FILE "src/main/cdrom/cd_stream"
#include "lumo/log.h"

// The sound-asset reader's statics.
uint32_t g_CdReadStartLba;
uint32_t g_CdReadTotalSectors;
uint32_t g_CdReadRemainingSectors;
uint32_t g_CdReadChunkSectors;

// The track seek's statics: the record found (null: the bank comes from a
// slot) and the bank to load.
const uint8_t* g_CdTrackRecord;
int16_t g_CdTrackBank;
int32_t g_CdTrackBankFailures;

// The room stream reload's record index.
uint32_t g_CdRangeIndex;

// The battle music hand-over's statics.
int32_t g_CdStreamBankIndex;
uint32_t g_CdFadeStartTime;
int32_t g_CdFadeFramesLeft;

namespace {

enum : uint8_t {
    READ_IDLE = 0,
    READ_NEXT_CHUNK = 7,
    READ_WAIT = 8,
    READ_HAND_ON = 9,
    READ_WAIT_TRANSFER = 10,
};

enum : uint8_t {
    TRACK_LOOKUP = 0,
    TRACK_LOAD_BANK = 7,
    TRACK_COPY = 9,
};

enum : uint8_t {
    RANGE_IDLE = 0,
    RANGE_COMMON_BANK = 0x28,
    RANGE_ROOM_BANK = 0x29,
    RANGE_NEXT_RECORD = 0x2A,
    RANGE_STREAM_BANK = 0x2B,
};

enum : uint8_t {
    HAND_IDLE = 0,
    HAND_CHECK_CHANGE = 0x2C,
    HAND_NEXT_CHANNEL = 0x2D,
    HAND_RELOAD_STREAMS = 0x2E,
    HAND_PENDING_BANK = 0x2F,
    HAND_START_ROOM_MUSIC = 0x30,
    HAND_CHANNEL_BANK = 0x31,
    HAND_SAMPLE_BANK = 0x32,
    HAND_SEEK_SLOT0 = 0x33,
    HAND_SLOT0_BANK = 0x3E,
    HAND_SAVE_MUSIC = 0x3F,
    HAND_END_BATTLE_MUSIC = 0x40,
};

constexpr uint32_t kSectorBytes = 2048;
constexpr int32_t kAssetCount = 250;
constexpr int32_t kStreamChunkSectors = 33;
constexpr uint32_t kDirStreams = 36;
constexpr uint32_t kTrackRecordBytes = 12;
constexpr uint32_t kStreamRecordBytes = 8;
constexpr uint8_t kStreamBankFlag = 0x10;
constexpr uint16_t kNoBank = 0xFFFF;
constexpr uint32_t kFadeTicks = 60;
constexpr uint32_t kShortFadeTicks = 16;
constexpr int64_t kLongestFadeWait = 8;
constexpr int32_t kHandOverVolume = 127;
constexpr int32_t kHandOverPan = 128;
constexpr int32_t kBattleStartEffects[2] = {1105, 1106};

constexpr uint32_t kSlot0InUse = 0x40;
constexpr uint32_t kSlot1InUse = 0x80;
constexpr uint32_t kMusicChange = 0x4;
constexpr uint32_t kNoBattleStartEffects = 0x400000;

uint32_t SlotInUse(int slot) { return slot == 0 ? kSlot0InUse : kSlot1InUse; }

// A slot key of -1 is an empty slot: it holds no track, whatever key is asked.
int HeldBy(int32_t key) {
    const SceneAudioState& audio = g_GameState.scene_audio;
    const auto k = int8_t(key);
    for (int slot = 0; slot < 2; ++slot)
        if (audio.keys[slot][0] != -1 && audio.keys[slot][0] == k) return slot;
    return -1;
}

// ---- The room block's lists -------------------------------------------------

// The bytes of the loaded room block: its task data runs to the block's end;
// without task data the block is bounded by the buffer it was read into.
uint64_t RoomBlockBytes() {
    const Vn1GameState& gs = g_GameState;
    const auto* base = static_cast<const uint8_t*>(gs.loaded_scene_archive);
    const auto* task = static_cast<const uint8_t*>(gs.bank_reset_948);
    if (base && task && task >= base && task < base + kLoadedSceneArchiveBytes) {
        const uint64_t end = uint64_t(task - base) + gs.task_data_bytes;
        if (end <= kLoadedSceneArchiveBytes) return end;
    }
    return base ? kLoadedSceneArchiveBytes : 0;
}

// The room block's list at `directory_byte`; an empty list when the block
// has none or its records would leave the block.
DataBlockList RoomList(uint32_t directory_byte, uint32_t record_bytes) {
    const auto* base = static_cast<const uint8_t*>(g_GameState.loaded_scene_archive);
    const uint64_t bytes = RoomBlockBytes();
    if (!base || bytes < 8) return {};
    const uint64_t dir = DataBlock_Le32(base + 4);
    if (dir + directory_byte + 4 > bytes) return {};
    const DataBlockList list = DataBlock_List(base, directory_byte);
    if (uint64_t(list.offset) + uint64_t(list.count) * record_bytes > bytes) return {};
    return list;
}

const uint8_t* RoomRecord(const DataBlockList& list, uint32_t record_bytes, uint32_t i) {
    return static_cast<const uint8_t*>(g_GameState.loaded_scene_archive) + list.offset + size_t(i) * record_bytes;
}

// A track record: size, sequence offset, instrument bank, key.
uint32_t TrackSize(const uint8_t* r) { return DataBlock_Le24(r); }
uint32_t TrackOffset(const uint8_t* r) { return DataBlock_Le24(r + 4); }
uint16_t TrackBank(const uint8_t* r) { return DataBlock_Le16(r + 8); }
uint16_t TrackKey(const uint8_t* r) { return DataBlock_Le16(r + 10); }

const uint8_t* FindTrack(int32_t key) {
    const DataBlockList tracks = RoomList(DATA_BLOCK_TRACKS, kTrackRecordBytes);
    for (uint32_t i = 0; i < tracks.count; ++i) {
        const uint8_t* r = RoomRecord(tracks, kTrackRecordBytes, i);
        if (TrackKey(r) == uint16_t(key) && TrackBank(r) != kNoBank) return r;
    }
    return nullptr;
}

// ---- Waits -----------------------------------------------------------------

// The longest wait for the driver to take its queued messages.
constexpr auto kDriverQueueWait = std::chrono::seconds(1);

// One wait between two looks at the sound driver: the next audio timer
// deadline, or one vertical blank when no audio clock moves time.
void WaitForDriver() {
    if (!Lumo_AudioWaitForTimer()) VSync(0);
}

// The driver's tick runs on the interrupt side, so its queue count is read
// with interrupts held off. Only a running driver timer drains the queue:
// without one nothing queued can play either, so the sequence area is free to
// be written and there is nothing to wait for. A timer that stops moving (the
// video-clocked audio paused) is given a second.
void WaitForEmptyDriverQueue() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        EnterCriticalSection();
        const int32_t pending = g_OrkaMessageQueueCount;
        ExitCriticalSection();
        if (pending <= 0) return;
        if (!Orka_DriverTimerRuns() || std::chrono::steady_clock::now() - start >= kDriverQueueWait) {
            LUMO_LOGW("music track copied with %d sound driver messages still queued", pending);
            return;
        }
        WaitForDriver();
    }
}

int ReadFailed() {
    g_GameState.cd_read_phase = READ_IDLE;
    return -1;
}

// One non-blocking load of the hand-over and the stream reload: 1 busy, 0 done
// (also after a failure, which is logged: the machine goes on without it).
int StepLoad(int32_t kind, int32_t asset, int32_t channel) {
    const int r = CdRom_ReadAssetSectors(kind, asset, channel, g_GameState.scene_load_scratch, kStreamChunkSectors, 0);
    if (r == 1) return 1;
    if (r < 0) LUMO_LOGW("sound asset %d (kind %d) could not be loaded", asset, kind);
    return 0;
}

void StartFadeOut() {
    g_CdFadeStartTime = g_GlobalFrameCounter;
    Orka_Cmd_C1_WithSlot(0, kFadeTicks, 0);
}

// The frames still to wait for the fade begun at g_CdFadeStartTime; a fade
// with more than 8 frames to go is cut short.
void ComputeFadeWait() {
    const int64_t remaining = int64_t(g_CdFadeStartTime) + kFadeTicks - int64_t(g_GlobalFrameCounter);
    if (remaining > kLongestFadeWait) {
        Orka_Cmd_C1_WithSlot(0, kShortFadeTicks, 0);
        g_CdFadeFramesLeft = int32_t(kLongestFadeWait);
    } else {
        g_CdFadeFramesLeft = int32_t(std::max<int64_t>(remaining, 0));
    }
}

// One frame of the fade wait: true while frames are left.
bool FadeStillRunning() {
    if (g_CdFadeFramesLeft <= 0) return false;
    --g_CdFadeFramesLeft;
    return true;
}

}  // namespace

// ---- Sound assets -----------------------------------------------------------

int CdRom_ReadAssetSectors(int32_t kind, int32_t asset, int32_t channel, void* buffer, int32_t chunk_sectors,
                           int32_t blocking) {
    Vn1GameState& gs = g_GameState;
    if (kind < 0 || kind > 3 || asset < 0 || asset >= kAssetCount || !buffer || chunk_sectors <= 0) return ReadFailed();
    for (;;) {
        switch (gs.cd_read_phase) {
        case READ_IDLE:
        default: {
            const uint32_t first = g_SceneSectorDirectory.boundaries[asset];
            const uint32_t end = g_SceneSectorDirectory.boundaries[asset + 1];
            const uint64_t start = uint64_t(gs.vn_image_base_lba) + g_SceneSectorDirectory.base + first;
            if (end < first || start > 0xFFFFFFFFull) return ReadFailed();
            g_CdReadStartLba = uint32_t(start);
            g_CdReadTotalSectors = g_CdReadRemainingSectors = end - first;
            if (kind == 0) Spu_SetStreamModeA();
            if (kind == 3) Spu_SetStreamModeB();
            gs.cd_read_phase = READ_NEXT_CHUNK;
            break;
        }
        case READ_NEXT_CHUNK: {
            if (g_CdReadRemainingSectors == 0) {
                gs.cd_read_phase = READ_IDLE;
                return 0;
            }
            g_CdReadChunkSectors = std::min(uint32_t(chunk_sectors), g_CdReadRemainingSectors);
            // A chunk lands in a fixed work area and must fit what is left of it.
            if (uint64_t(g_CdReadChunkSectors) * kSectorBytes > WorkArea_BytesFrom(buffer)) {
                LUMO_LOGW("sound asset %d: a %u-sector chunk does not fit its buffer", asset, g_CdReadChunkSectors);
                return ReadFailed();
            }
            const uint32_t at = g_CdReadStartLba + (g_CdReadTotalSectors - g_CdReadRemainingSectors);
            if (CdRom_ReadSectorsFromLba(at, buffer, g_CdReadChunkSectors) != 1) return ReadFailed();
            gs.cd_read_phase = READ_WAIT;
            if (!blocking) return 1;
            break;
        }
        case READ_WAIT: {
            const int status = CdRom_PollReady();
            if (status < 0) return ReadFailed();
            if (status > 0) {
                if (!blocking) return 1;
                WaitForDriver();
                break;
            }
            gs.cd_read_phase = READ_HAND_ON;
            break;
        }
        case READ_HAND_ON: {
            const auto bytes = int32_t(g_CdReadChunkSectors * kSectorBytes);
            int32_t r = 0;
            switch (kind) {
            case 0: r = Orka_StepNoteSequencer(static_cast<const uint8_t*>(buffer), bytes); break;
            case 1:
            case 2:
                // A bank handed over in one chunk: records or samples past the
                // chunk mean a damaged asset, refused as a failed load.
                if (Spu_CheckSampleBlock(buffer, uint32_t(bytes)) < 0) {
                    r = -1;
                } else {
                    r = kind == 1 ? Spu_UploadSampleBlockBlocking(buffer, 1) : Spu_UploadStreamBlockB(channel, buffer);
                }
                break;
            default: r = Spu_UploadStreamBlockA(channel, static_cast<const uint8_t*>(buffer), bytes); break;
            }
            if (r < 0) return ReadFailed();
            gs.cd_read_phase = READ_WAIT_TRANSFER;
            break;
        }
        case READ_WAIT_TRANSFER: {
            const int32_t status = Spu_GetTransferStatus();
            if (status < 0) return ReadFailed();
            if (status != 0) {
                if (!blocking) return 1;
                WaitForDriver();
                break;
            }
            g_CdReadRemainingSectors -= g_CdReadChunkSectors;
            gs.cd_read_phase = READ_NEXT_CHUNK;
            break;
        }
        }
    }
}

// ---- Music track seek -------------------------------------------------------

namespace {

int32_t SeekEnds(int32_t* out_slot, int32_t slot) {
    if (out_slot) *out_slot = slot;
    g_GameState.cd_track_phase = TRACK_LOOKUP;
    g_CdTrackBankFailures = 0;
    return 0;
}

}  // namespace

int32_t CdRom_SeekToTrack(int32_t key, int32_t mode, int32_t group, int32_t* out_slot, int32_t blocking) {
    Vn1GameState& gs = g_GameState;
    SceneAudioState& audio = gs.scene_audio;
    for (;;) {
        switch (gs.cd_track_phase) {
        case TRACK_LOOKUP:
        default: {
            if (group != 0 && group != 1) return SeekEnds(out_slot, -1);
            const uint8_t* record = FindTrack(key);
            const int held = HeldBy(key);
            int16_t bank;
            if (record) {
                bank = int16_t(TrackBank(record));
            } else if (held == 1 && audio.banks[1] != -1) {
                bank = audio.banks[1];
            } else if (held == 0) {
                bank = audio.banks[0];
            } else {
                return SeekEnds(out_slot, -1);
            }
            if (held == 0 && audio.banks[0] == -1) return SeekEnds(out_slot, -1);
            if (held >= 0) {
                if (mode != 0) return SeekEnds(out_slot, (gs.flags & SlotInUse(held)) ? -2 : held);
                audio.keys[held][0] = -1;
                audio.banks[held] = -1;
                gs.flags &= ~SlotInUse(held);
                return SeekEnds(out_slot, held);
            }
            if (mode == 0) return SeekEnds(out_slot, -1);
            if (group == 0) Orka_Cmd_F0();
            g_CdTrackRecord = record;
            g_CdTrackBank = bank;
            g_CdTrackBankFailures = 0;
            gs.cd_track_phase = TRACK_LOAD_BANK;
            break;
        }
        case TRACK_LOAD_BANK: {
            const int r =
                CdRom_ReadAssetSectors(0, g_CdTrackBank, 0, gs.scene_load_scratch, kStreamChunkSectors, blocking);
            if (r == 1) return 1;
            if (r < 0) {
                // A bank that cannot be loaded would keep the seek (and the
                // script waiting on it) busy for ever: give up after a few.
                if (++g_CdTrackBankFailures >= kTrackBankAttempts) {
                    LUMO_LOGW("music track %d: its bank %d could not be loaded after %d attempts", key, g_CdTrackBank,
                              kTrackBankAttempts);
                    return SeekEnds(out_slot, -1);
                }
                if (!blocking) return 1;
                break;
            }
            gs.cd_track_phase = TRACK_COPY;
            break;
        }
        case TRACK_COPY: {
            if (const uint8_t* record = g_CdTrackRecord) {
                const uint64_t size = TrackSize(record), offset = TrackOffset(record);
                if (size > kMusicSequenceBytes || offset + size > RoomBlockBytes()) {
                    LUMO_LOGW("music track %d: its %llu-byte sequence at %llu does not fit (area %u, room block %llu)",
                              key, static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
                              kMusicSequenceBytes, static_cast<unsigned long long>(RoomBlockBytes()));
                    return SeekEnds(out_slot, -1);
                }
                uint8_t* area = group == 0 ? gs.bank_work_base : gs.bank_work_end;
                if (!area) return SeekEnds(out_slot, -1);
                // The driver may still read the area for a queued start.
                if (group == 0) WaitForEmptyDriverQueue();
                std::memmove(area, static_cast<const uint8_t*>(gs.loaded_scene_archive) + offset, size_t(size));
            }
            audio.keys[group][0] = int8_t(key);
            audio.banks[group] = int8_t(g_CdTrackBank);
            return SeekEnds(out_slot, group);
        }
        }
    }
}

// ---- Room sound streams -----------------------------------------------------

int32_t CdRom_FindNextDataSector() {
    Vn1GameState& gs = g_GameState;
    for (;;) {
        switch (gs.cd_range_state) {
        case RANGE_IDLE:
        default:
            g_CdRangeIndex = 0;
            gs.cd_range_state = RANGE_COMMON_BANK;
            break;
        case RANGE_COMMON_BANK:
            if (StepLoad(1, 1, 0)) return 1;
            gs.cd_range_state = gs.cd_range_read_mode > 1 ? RANGE_ROOM_BANK : RANGE_NEXT_RECORD;
            break;
        case RANGE_ROOM_BANK:
            if (StepLoad(1, gs.cd_range_read_mode, 0)) return 1;
            gs.cd_range_state = RANGE_NEXT_RECORD;
            break;
        case RANGE_NEXT_RECORD: {
            const DataBlockList streams = RoomList(kDirStreams, kStreamRecordBytes);
            if (g_CdRangeIndex >= streams.count) {
                gs.cd_range_state = RANGE_IDLE;
                return 0;
            }
            const uint8_t* r = RoomRecord(streams, kStreamRecordBytes, g_CdRangeIndex);
            if ((r[3] & kStreamBankFlag) && DataBlock_Le16(r + 4) > 1) {
                gs.cd_range_state = RANGE_STREAM_BANK;
            } else {
                ++g_CdRangeIndex;
            }
            break;
        }
        case RANGE_STREAM_BANK: {
            const DataBlockList streams = RoomList(kDirStreams, kStreamRecordBytes);
            if (g_CdRangeIndex < streams.count) {
                const uint8_t* r = RoomRecord(streams, kStreamRecordBytes, g_CdRangeIndex);
                if (StepLoad(3, DataBlock_Le16(r + 4), DataBlock_Le16(r + 6))) return 1;
            }
            ++g_CdRangeIndex;
            gs.cd_range_state = RANGE_NEXT_RECORD;
            break;
        }
        }
    }
}

// ---- Battle music hand-over -------------------------------------------------

int32_t CdRom_StepReadState(int32_t active) {
    Vn1GameState& gs = g_GameState;
    SceneAudioState& audio = gs.scene_audio;
    for (;;) {
        switch (gs.cd_transition_phase) {
        case HAND_IDLE:
        default:
            g_CdStreamBankIndex = 0;
            Orka_Cmd_F1();
            if (active) {
                if (!(gs.flags & kNoBattleStartEffects)) {
                    for (int32_t id : kBattleStartEffects)
                        Orka_SendTableCommand(gs.sound_table_handles[0], id, 0, kHandOverPan, kHandOverVolume);
                }
                gs.cd_transition_phase = HAND_CHECK_CHANGE;
            } else {
                if (gs.flags & kMusicChange) StartFadeOut();
                gs.cd_transition_phase = HAND_NEXT_CHANNEL;
            }
            break;

        // A battle starts.
        case HAND_CHECK_CHANGE:
            if (audio.keys[0][0] != audio.pending_key) {
                gs.flags |= kMusicChange;
                if (gs.flags & kSlot0InUse) StartFadeOut();
            }
            gs.cd_transition_phase = HAND_RELOAD_STREAMS;
            break;
        case HAND_RELOAD_STREAMS:
            if (CdRom_FindNextDataSector()) return 1;
            if ((gs.flags & kMusicChange) && (gs.flags & kSlot0InUse)) ComputeFadeWait();
            gs.cd_transition_phase = HAND_SAVE_MUSIC;
            break;
        case HAND_SAVE_MUSIC:
            if (!(gs.flags & kMusicChange)) {
                gs.cd_transition_phase = HAND_START_ROOM_MUSIC;
                break;
            }
            if (gs.flags & kSlot0InUse) {
                if (FadeStillRunning()) return 1;
                Orka_Cmd_40();
                Orka_Cmd_F0();
            }
            gs.cd_transition_phase = HAND_PENDING_BANK;
            break;
        case HAND_PENDING_BANK:
            if (StepLoad(0, audio.pending_bank, 0)) return 1;
            gs.cd_transition_phase = HAND_START_ROOM_MUSIC;
            break;
        case HAND_START_ROOM_MUSIC:
            Orka_Cmd_10(gs.bank_asset_table);
            Orka_Cmd_C0_WithSlot(0, kHandOverVolume);
            gs.cd_transition_phase = HAND_IDLE;
            return 0;

        // A battle ends.
        case HAND_NEXT_CHANNEL:
            if (g_CdStreamBankIndex > 1) {
                gs.cd_transition_phase = HAND_SAMPLE_BANK;
            } else if (gs.pending_stream_banks[g_CdStreamBankIndex] != 0) {
                gs.cd_transition_phase = HAND_CHANNEL_BANK;
            } else {
                ++g_CdStreamBankIndex;
            }
            break;
        case HAND_CHANNEL_BANK:
            if (StepLoad(2, gs.pending_stream_banks[g_CdStreamBankIndex], g_CdStreamBankIndex)) return 1;
            ++g_CdStreamBankIndex;
            gs.cd_transition_phase = HAND_NEXT_CHANNEL;
            break;
        case HAND_SAMPLE_BANK:
            if (gs.pending_sample_bank != -1 && StepLoad(1, gs.pending_sample_bank, 0)) return 1;
            if (gs.flags & kMusicChange) ComputeFadeWait();
            gs.cd_transition_phase = HAND_END_BATTLE_MUSIC;
            break;
        case HAND_END_BATTLE_MUSIC:
            if (gs.flags & kMusicChange) {
                if (FadeStillRunning()) return 1;
                Orka_Cmd_F0();
                if (gs.flags & kSlot0InUse) {
                    gs.flags &= ~kSlot0InUse;
                    gs.cd_transition_phase = HAND_SLOT0_BANK;
                    break;
                }
            }
            gs.flags &= ~kMusicChange;
            gs.cd_transition_phase = HAND_IDLE;
            return 0;
        case HAND_SLOT0_BANK:
            if (StepLoad(0, audio.banks[0], 0)) return 1;
            gs.cd_transition_phase = HAND_SEEK_SLOT0;
            break;
        case HAND_SEEK_SLOT0: {
            int32_t slot = -1;
            if (CdRom_SeekToTrack(audio.keys[0][0], 1, 0, &slot, 0) == 1) return 1;
            const int32_t handle = Orka_Cmd_10(gs.bank_work_base);
            if (handle == -1) {
                // The driver refused the sequence: load the bank again.
                gs.cd_transition_phase = HAND_SLOT0_BANK;
                return 1;
            }
            Orka_Cmd_C1_WithSlot(handle, kFadeTicks, gs.track_volumes[0]);
            if (handle != 0) audio.keys[0][1] = int8_t(handle);
            gs.flags |= kSlot0InUse;
            gs.flags &= ~kMusicChange;
            gs.cd_transition_phase = HAND_IDLE;
            return 0;
        }
        }
    }
}

// ---- Music slots ------------------------------------------------------------

int32_t CdRom_FindAudioSlotIndex(int32_t key) { return HeldBy(key); }

int32_t CdRom_GetAudioSlotByKey(int32_t key) {
    const int slot = HeldBy(key);
    return slot < 0 ? -1 : g_GameState.scene_audio.keys[slot][1];
}

int32_t CdRom_RegisterAudioSlot(int32_t slot, int32_t key, int32_t handle, int32_t volume) {
    if (slot != 0 && slot != 1) return 0;
    Vn1GameState& gs = g_GameState;
    gs.scene_audio.keys[slot][0] = int8_t(key);
    gs.scene_audio.keys[slot][1] = int8_t(handle);
    gs.track_volumes[slot] = uint8_t(volume);
    gs.flags |= SlotInUse(slot);
    return 0;
}
