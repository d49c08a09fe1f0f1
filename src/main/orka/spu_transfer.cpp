// Sound-memory uploads, the driver's start-up and its shutdown.
//
// Instrument banks reach sound memory in four ways: the blocking upload to
// the block's own address, and three uploads the disc reader feeds chunk by
// chunk (the music bank into the lower or upper music area, stream banks A
// and B into their fixed areas). Each upload marks a transfer in flight; the
// sound library's completion callback clears it, and the disc reader polls
// that status between chunks.
//
// Sound-memory layout:
//   0x1010                 silent looping sample (opcode FC 0A starts voices here)
//   0x8000                 music bank, lower area, slots 32 on
//   0x38000 .. 0x4F000     music bank, upper area, slots 80 on
//   0x4F000 + n x 0xA000   stream bank A number n, slots 144 + 16n on
//   0x68000 + n x 0x2000   stream bank B number n (0 or 1), slots 128 + 16n on
//
// Every bank is refused (-1) when its records would land past slot 255 or its
// samples past the end of sound memory: a damaged or short read must not
// write outside the instrument table or sound memory.
#define LUMO_LOG_FILE "src/main/orka/spu_transfer"

#include <algorithm>
#include <cstring>
#include <thread>

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

std::atomic<int32_t> g_SpuTransferStatus{0};
uint32_t g_OrkaStreamUploadMode = 0;
uint32_t g_OrkaInstrumentUploadAddress = 0;
uint32_t g_OrkaInstrumentUploadRemaining = 0;
uint32_t g_OrkaStreamAAddress = 0;
uint32_t g_OrkaStreamARemaining = 0;
std::atomic<int32_t> g_OrkaSeqBusyFlags{0};
alignas(8) uint8_t g_OrkaSpuMallocTable[40] = {};

// Two ADPCM blocks: sixteen zero bytes, then a zero block whose flag byte is
// 3 (loop end with repeat), so a voice started here loops on silence.
const uint8_t g_OrkaSilentLoopSample[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// Four zero ADPCM blocks whose flag byte is 1 (loop end without repeat).
const uint8_t g_OrkaSilentEndSample[64] = {
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {

// ---- Instrument bank block ----
constexpr size_t kBankAddressOffset = 16;
constexpr size_t kBankSizeOffset = 20;
constexpr size_t kBankFirstSlotOffset = 24;
constexpr size_t kBankEndSlotOffset = 28;
constexpr uint32_t kBankHeaderBytes = 64;
constexpr uint32_t kRecordBytes = sizeof(OrkaInstrument);
constexpr uint32_t kSlots = 256;

// ---- Sound memory ----
constexpr uint32_t kSoundMemoryEnd = 0x80000;
constexpr uint32_t kSilentSampleAddress = 0x1010;  // also the lowest address a transfer may start at
constexpr uint32_t kLowerMusicArea = 0x8000;
constexpr uint32_t kUpperMusicArea = 0x38000;
constexpr uint32_t kLowerMusicSlot = 32;
constexpr uint32_t kUpperMusicSlot = 80;
constexpr int32_t kMusicAreaRecords = 48;  // a bank with more always takes the lower area
constexpr uint32_t kUpperAreaBit = 0x100;  // of g_OrkaVoiceKeyOnState and a bank's status_flags
constexpr uint32_t kStreamABase = 0x4F000;
constexpr uint32_t kStreamAStride = 0xA000;
constexpr uint32_t kStreamASlot = 144;
constexpr uint32_t kStreamBBase = 0x68000;
constexpr uint32_t kStreamBStride = 0x2000;
constexpr uint32_t kStreamBSlot = 128;
constexpr uint32_t kStreamSlotStride = 16;

constexpr uint32_t kMusicArmed = 1;    // g_OrkaStreamUploadMode bit 0
constexpr uint32_t kStreamAArmed = 2;  // bit 1

// ---- Timer ----
constexpr uint32_t kTimerCounter = 2;
constexpr uint16_t kTimerTarget = 17640;  // 4233600 Hz / 17640 = 240 periods a second
constexpr int32_t kTimerMode = 0x1000;    // an interrupt every period
constexpr uint32_t kTimerEventClass = 0xF2000002u;
constexpr int32_t kTimerEventSpec = 2;       // interrupt
constexpr int32_t kTimerEventMode = 0x1000;  // the handler runs from the kernel's timer service
// The console's kernel calls either work or fail for good (a full event
// table, a bad slot), so a few tries are enough; endless retries would hang
// the game.
constexpr int kTimerCallTries = 16;

constexpr int32_t kStartupReverbMode = 4;
constexpr uint32_t kAllVoices = 0xFFFFFF;

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The slot range of a bank: its first slot and record count, or false when
// the range is empty or reversed (end slot 0 means 256).
bool SlotRange(const uint8_t* block, uint32_t* first, int32_t* count) {
    const uint32_t f = ReadU32(block + kBankFirstSlotOffset);
    uint32_t e = ReadU32(block + kBankEndSlotOffset);
    if (e == 0) e = kSlots;
    if (e > kSlots || f >= e) return false;
    *first = f;
    *count = static_cast<int32_t>(e - f);
    return true;
}

uint32_t SampleOffset(int32_t count) { return kBankHeaderBytes + static_cast<uint32_t>(count) * kRecordBytes; }

// `size` bytes at `address` stay inside sound memory.
bool FitsSoundMemory(uint32_t address, uint32_t size) {
    return address <= kSoundMemoryEnd && size <= kSoundMemoryEnd - address;
}

// The records go into the table under the kernel lock: the tick, which runs
// under it, loads instruments from the table.
void CopyRecords(const uint8_t* block, uint32_t slot, int32_t count, bool rebase, uint32_t destination) {
    EnterCriticalSection();
    std::memcpy(&g_OrkaInstrumentTable[slot], block + kBankHeaderBytes, static_cast<size_t>(count) * kRecordBytes);
    if (rebase) Spu_RebaseStreamAddrs(&g_OrkaInstrumentTable[slot], destination, count);
    ExitCriticalSection();
}

void UploadTo(uint32_t address, const uint8_t* data, uint32_t size) {
    SpuSetTransferStartAddr(address);
    Spu_UploadWithPrepare(data, size);
}

// Where a streamed music bank of `count` records goes. A playing song uses
// the area its bank was streamed into (its status_flags bit 8); the new bank
// takes the other one, so the song plays on while the next one loads.
bool MusicBankGoesLow(int32_t count) {
    const OrkaSequencerBank& primary = g_OrkaSequencerState.primary;
    const OrkaSequencerBank& secondary = g_OrkaSequencerState.secondary;
    const bool primary_idle = primary.active_voice_mask == 0;
    const bool secondary_idle = secondary.active_voice_mask == 0;
    if (count > kMusicAreaRecords) return true;
    if (secondary_idle) return primary_idle || (primary.status_flags & kUpperAreaBit) != 0;
    return (secondary.status_flags & kUpperAreaBit) != 0;
}

// The first chunk of a streamed bank: header and records, then the start of
// the sample data. The sample data goes to `destination` and the records to
// slots from `slot`; the rest of the data follows in later chunks.
int32_t FirstChunk(const uint8_t* chunk, int32_t available, uint32_t destination, uint32_t slot, int32_t count,
                   uint32_t* next_address, uint32_t* remaining) {
    const uint32_t size = ReadU32(chunk + kBankSizeOffset);
    const uint32_t data = std::min<uint32_t>(size, static_cast<uint32_t>(available) - SampleOffset(count));
    UploadTo(destination, chunk + SampleOffset(count), data);
    *next_address = destination + data;
    *remaining = size - data;
    CopyRecords(chunk, slot, count, true, destination);
    return static_cast<int32_t>(*remaining);
}

// A later chunk: sample data from its first byte on.
int32_t LaterChunk(const uint8_t* chunk, int32_t available, uint32_t* next_address, uint32_t* remaining) {
    const uint32_t data = std::min<uint32_t>(*remaining, static_cast<uint32_t>(available));
    if (data != 0) {
        UploadTo(*next_address, chunk, data);
        *next_address += data;
        *remaining -= data;
    }
    return static_cast<int32_t>(*remaining);
}

// The checks every streamed first chunk passes: tagged, a slot range, its
// records within the chunk, within the table from `slot` (returned through
// `count`), its samples within sound memory from `destination`.
bool StreamedBankFits(const uint8_t* chunk, int32_t available, uint32_t destination, uint32_t slot, int32_t* count) {
    if (chunk == nullptr || available < static_cast<int32_t>(kBankHeaderBytes)) return false;
    if (Spu_ValidateSampleHeader(chunk) != 0) return false;
    uint32_t first = 0;
    if (!SlotRange(chunk, &first, count)) return false;
    if (static_cast<int64_t>(available) < static_cast<int64_t>(SampleOffset(*count))) return false;
    if (slot + static_cast<uint32_t>(*count) > kSlots) return false;
    return FitsSoundMemory(destination, ReadU32(chunk + kBankSizeOffset));
}

template <typename Call>
bool Retried(Call call) {
    for (int i = 0; i < kTimerCallTries; ++i) {
        if (call()) return true;
    }
    return false;
}

bool StopTimerCounter() {
    return Retried([] { return StopRCnt(kTimerCounter) != 0; });
}

void TimerHandler() { Orka_TimerCallback(); }

}  // namespace

// ---- Transfers ----

int32_t Spu_GetTransferStatus() { return g_SpuTransferStatus.load(); }

namespace {
std::atomic<OrkaTransferWaitStep> s_transfer_wait_step{nullptr};
}  // namespace

OrkaTransferWaitStep Spu_SetTransferWaitStepForTest(OrkaTransferWaitStep step) {
    return s_transfer_wait_step.exchange(step);
}

void Spu_WaitTransferDone() {
    // The completion callback may run on another thread.
    while (g_SpuTransferStatus.load() == 1) {
        if (const OrkaTransferWaitStep step = s_transfer_wait_step.load(std::memory_order_relaxed)) {
            step();
        } else {
            std::this_thread::yield();
        }
    }
}

void Spu_PrepareTransfer() {
    g_SpuTransferStatus.store(1);
    SpuSetTransferCallback(Spu_ClearTransferCallback);
}

void Spu_UploadWithPrepare(const void* source, uint32_t size) {
    Spu_PrepareTransfer();
    // The library reads the source only.
    SpuWrite(const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), size);
}

void Spu_ReadWithPrepare(void* destination, uint32_t size) {
    Spu_PrepareTransfer();
    SpuRead(static_cast<uint8_t*>(destination), size);
}

void Spu_ClearTransferCallback() {
    SpuSetTransferCallback(nullptr);
    g_SpuTransferStatus.store(0);
}

void Spu_RebaseStreamAddrs(OrkaInstrument* records, uint32_t destination, int32_t count) {
    if (count < 1) return;
    const uint32_t shift = destination - records[0].start_address;
    for (int32_t i = 0; i < count; ++i) {
        records[i].start_address += shift;
        records[i].loop_address += shift;
    }
}

int32_t Spu_CheckSampleBlock(const void* block, uint32_t bytes) {
    if (block == nullptr || bytes < kBankHeaderBytes || Spu_ValidateSampleHeader(block) != 0) return -1;
    const auto* b = static_cast<const uint8_t*>(block);
    uint32_t first = 0;
    int32_t count = 0;
    if (!SlotRange(b, &first, &count)) return -1;
    const uint64_t needed = uint64_t{SampleOffset(count)} + ReadU32(b + kBankSizeOffset);
    return needed <= bytes ? 0 : -1;
}

// ---- Uploads ----

int32_t Spu_UploadSampleBlock(const void* block, int32_t wait) {
    Spu_WaitTransferDone();
    const auto* b = static_cast<const uint8_t*>(block);
    uint32_t first = 0;
    int32_t count = 0;
    bool accepted = block != nullptr && Spu_ValidateSampleHeader(block) == 0 && SlotRange(b, &first, &count);
    uint32_t address = 0;
    uint32_t size = 0;
    if (accepted) {
        address = ReadU32(b + kBankAddressOffset);
        size = ReadU32(b + kBankSizeOffset);
        accepted = address >= kSilentSampleAddress && FitsSoundMemory(address, size);
    }
    if (!accepted) {
        g_SpuTransferStatus.store(-1);
        return -1;
    }
    UploadTo(address, b + SampleOffset(count), size);
    // The blocking upload's records carry absolute addresses.
    CopyRecords(b, first, count, false, 0);
    if (wait != 0) Spu_WaitTransferDone();
    return 0;
}

int32_t Spu_UploadSampleBlockBlocking(const void* block, int32_t wait) {
    int32_t result;
    do {
        result = Spu_UploadSampleBlock(block, wait);
    } while (result == 1);
    return result;
}

int32_t Spu_SetStreamModeA() {
    g_OrkaStreamUploadMode = kMusicArmed;
    return 0;
}

int32_t Spu_SetStreamModeB() {
    g_OrkaStreamUploadMode = kStreamAArmed;
    return 0;
}

int32_t Orka_StepNoteSequencer(const uint8_t* chunk, int32_t available) {
    if (available < 0) return -1;
    if ((g_OrkaStreamUploadMode & kMusicArmed) == 0) {
        return LaterChunk(chunk, available, &g_OrkaInstrumentUploadAddress, &g_OrkaInstrumentUploadRemaining);
    }
    // The area is chosen and recorded under the kernel lock: the tick reads
    // the banks' state, and a song started by it copies the recorded area.
    EnterCriticalSection();
    uint32_t first = 0;
    int32_t count = 0;
    const bool ranged = chunk != nullptr && available >= static_cast<int32_t>(kBankHeaderBytes) &&
                        Spu_ValidateSampleHeader(chunk) == 0 && SlotRange(chunk, &first, &count);
    const bool low = ranged && MusicBankGoesLow(count);
    const uint32_t destination = low ? kLowerMusicArea : kUpperMusicArea;
    const uint32_t slot = low ? kLowerMusicSlot : kUpperMusicSlot;
    const bool fits = ranged && StreamedBankFits(chunk, available, destination, slot, &count);
    if (fits) {
        if (low) {
            g_OrkaVoiceKeyOnState &= ~kUpperAreaBit;
        } else {
            g_OrkaVoiceKeyOnState |= kUpperAreaBit;
        }
    }
    ExitCriticalSection();
    if (!fits) return -1;
    const int32_t left = FirstChunk(chunk, available, destination, slot, count, &g_OrkaInstrumentUploadAddress,
                                    &g_OrkaInstrumentUploadRemaining);
    g_OrkaStreamUploadMode &= ~kMusicArmed;
    return left;
}

int32_t Spu_UploadStreamBlockA(int32_t bank, const uint8_t* chunk, int32_t available) {
    if (available < 0) return -1;
    if ((g_OrkaStreamUploadMode & kStreamAArmed) == 0) {
        return LaterChunk(chunk, available, &g_OrkaStreamAAddress, &g_OrkaStreamARemaining);
    }
    // Bank numbers past 7 would put every record past slot 255 (and wrap the
    // address); the area of bank 2 overlaps stream bank B 0, which the
    // disc's layout avoids.
    if (bank < 0 || bank > 7) return -1;
    const uint32_t n = static_cast<uint32_t>(bank);
    const uint32_t destination = kStreamABase + n * kStreamAStride;
    const uint32_t slot = kStreamASlot + n * kStreamSlotStride;
    int32_t count = 0;
    if (!StreamedBankFits(chunk, available, destination, slot, &count)) return -1;
    const int32_t left =
        FirstChunk(chunk, available, destination, slot, count, &g_OrkaStreamAAddress, &g_OrkaStreamARemaining);
    g_OrkaStreamUploadMode &= ~kStreamAArmed;
    return left;
}

int32_t Spu_UploadStreamBlockB(int32_t bank, const void* block) {
    if (bank < 0 || bank > 1) return 1;
    const auto* b = static_cast<const uint8_t*>(block);
    const uint32_t n = static_cast<uint32_t>(bank);
    const uint32_t destination = kStreamBBase + n * kStreamBStride;
    const uint32_t slot = kStreamBSlot + n * kStreamSlotStride;
    int32_t count = 0;
    // The whole block is at hand: its records are within it by construction
    // (the disc reader checks the block against what it read).
    if (!StreamedBankFits(b, INT32_MAX, destination, slot, &count)) return -1;
    UploadTo(destination, b + SampleOffset(count), ReadU32(b + kBankSizeOffset));
    CopyRecords(b, slot, count, true, destination);
    return 0;
}

// ---- Reverb helpers ----

void Seq_SetParamWithReset(int32_t mode) {
    // Clearing the work area completes as transfers whose event is delivered
    // under the kernel lock, and the kernel lock comes before the audio mutex:
    // taken the other way round, a tick (which holds the kernel lock and waits
    // for the mutex on every register write) would deadlock against us.
    EnterCriticalSection();
    {
        // The library writes the preset register by register; the mutex keeps
        // the mixer from hearing it half set.
        LumoAudioGuard guard;
        SpuReverbAttr current{};
        SpuGetReverbModeParam(&current);
        if (current.mode != mode) {
            SpuSetReverb(0);
            SpuSetReverbModeType(static_cast<int64_t>(mode) | SPU_REV_MODE_CLEAR_WA);
            SpuSetReverb(1);
        }
    }
    ExitCriticalSection();
}

int32_t Seq_GetGlobalPitch(int32_t* out) {
    SpuReverbAttr current{};
    SpuGetReverbModeParam(&current);
    *out = current.mode;
    return current.mode;
}

int32_t Spu_PollOrWaitSeqBusy() { return g_OrkaSeqBusyFlags.load() & 1; }

// ---- Start-up and shutdown ----

void Spu_InitVoiceState() {
    // The tick is not running yet at start-up; the kernel lock keeps it out
    // all the same should a test or a restart call this while it does.
    EnterCriticalSection();
    g_OrkaPlaybackMode = 1;
    g_OrkaCdInputAccumulator = 0x7FFF0000;
    g_OrkaGlobalPitchSlideCounter = 0;  // a disc-input slide would move it off at once
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    g_SpuActiveVoiceMask = 0;
    g_SpuStoppedVoiceMask = 0;
    for (OrkaSequencerBank* bank : {&g_OrkaSequencerState.primary, &g_OrkaSequencerState.secondary}) {
        bank->bank_id = 0;
        bank->active_voice_mask = 0;
        bank->pending_voice_mask = 0;
        bank->pending_restore_mask = 0;
        bank->key_on_request_mask = 0;
        bank->allocated_voice_mask = 0;
        bank->key_off_request_mask = 0;
        bank->pitch_current = 127 << 16;  // music volume
        bank->pitch_delta = 0;
        bank->pitch_slide_duration = 0;
        bank->volume = 0x3FFF0000;  // reverb depth
        bank->volume_delta = 0;
        bank->volume_slide_duration = 0;
        bank->key_off_dirty_mask = 0;  // noise
        bank->volume_dirty_mask = 0;   // reverb
        bank->adsr_dirty_mask = 0;     // FM
    }
    OrkaSequencerBank& primary = g_OrkaSequencerState.primary;
    primary.beats_per_measure = 0;
    primary.beat = 0;
    primary.ticks_per_beat = 0;
    primary.measure = 0;
    g_OrkaTempoScaleAccum = 0;
    g_OrkaGlobalD2D0SlideCounter = 0;
    g_OrkaGlobalD2D0SlideStep = 0;
    g_OrkaGlobalPitchDepth = 0;
    g_OrkaGlobalD2CCSlideCounter = 0;
    g_OrkaGlobalD2CCSlideStep = 0;
    g_OrkaTrack34Mask = 0;
    g_OrkaTrack38Mask = 0;
    g_OrkaTrack3CMask = 0;
    g_OrkaMessageQueueCount = 0;
    g_OrkaMessageQueueLock.store(0);
    g_OrkaMessageQueue[0].opcode = 0;
    g_OrkaSeqPendingFlags = 0;
    g_OrkaSeqBusyFlags.store(0);
    g_OrkaSeqLoopCounter = 0;
    g_OrkaVoicePortamentoResetMask = 0;
    g_OrkaReverbEnableMask = 0;
    g_OrkaNoiseEnableMask = 0;
    g_OrkaFmEnableMask = 0;

    SpuCommonAttr& attr = g_OrkaSpuCommonAttr;
    attr = SpuCommonAttr{};
    attr.mask = SPU_COMMON_MVOLL | SPU_COMMON_MVOLR | SPU_COMMON_MVOLMODEL | SPU_COMMON_MVOLMODER |
                SPU_COMMON_CD_VOLL | SPU_COMMON_CD_VOLR | SPU_COMMON_CD_REV | SPU_COMMON_CD_MIX |
                SPU_COMMON_EXT_VOLL | SPU_COMMON_EXT_VOLR | SPU_COMMON_EXT_REV | SPU_COMMON_EXT_MIX;
    attr.mvol = {0x3FFF, 0x3FFF};
    attr.cd.volume = {0x7FFF, 0x7FFF};
    attr.cd.reverb = 0;
    attr.cd.mix = 1;
    attr.ext.volume = {0, 0};
    attr.ext.reverb = 0;
    attr.ext.mix = 0;
    {
        LumoAudioGuard guard;
        SpuSetCommonAttr(&attr);
    }

    // Music tracks of both banks: voice volume 0 for each, once per bank.
    for (int32_t i = 0; i < 48; ++i) {
        OrkaTrack& track = g_OrkaSequencerTracks[i];
        track.flags = 0;
        track.parent_track_id = 0;
        track.assigned_voice_index = 24;
        track.tick_count = 0;
        OrkaSpuVoice_SetVolume(i % 24, 0, 0);
    }
    // Effect tracks, bound for good to voices 12 to 23.
    for (int32_t k = 0; k < 12; ++k) {
        OrkaTrack& track = g_OrkaSequencerTracks[48 + k];
        track.assigned_voice_index = 12 + k;
        track.parent_track_id = 1;
        track.tick_count = 0;
        track.pan_target = 0x7F00;  // effect volume
        track.panpot_duration = 0;
        track.pitch_offset_duration = 0;
        track.flags = 0;
        track.pitch_offset = 0;
    }
    g_OrkaSfxTempo = 0x66A80000u;
    g_OrkaSfxTickAccumulator = 1;
    g_SpuPendingKeyOffMask = 0;
    g_OrkaSfxAllocatedVoiceMask = 0;
    g_OrkaVoiceMaskScratch = 0;
    g_OrkaVoiceUpdateFlags = 0x80;  // write the reverb depth at the next tick
    ExitCriticalSection();

    Seq_SetParamWithReset(kStartupReverbMode);
    LumoAudioGuard guard;
    SpuSetReverb(1);
}

void Spu_InitHardware() {
    // A second start never opens a second timer event (two ticks a period).
    if (g_OrkaTimerEventDesc != -1) Spu_Shutdown();

    SpuStart();
    SpuInitMalloc(4, reinterpret_cast<char*>(g_OrkaSpuMallocTable));
    SpuSetTransferMode(0);
    UploadTo(kSilentSampleAddress, g_OrkaSilentLoopSample, sizeof g_OrkaSilentLoopSample);
    Spu_WaitTransferDone();
    Spu_InitVoiceState();
    SpuSetIRQ(0);
    SpuSetIRQCallback(nullptr);

    // A failed timer call leaves the driver stopped (no event descriptor), so
    // commands queue without waiting for a tick that never comes.
    if (!Retried([] { return SetRCnt(kTimerCounter, kTimerTarget, kTimerMode) != 0; })) {
        LUMO_LOGE("sound driver not started: root counter 2 cannot be set");
        return;
    }
    if (!Retried([] { return StartRCnt(kTimerCounter) != 0; })) {
        LUMO_LOGE("sound driver not started: root counter 2 cannot be started");
        return;
    }
    int32_t event = -1;
    if (!Retried([&event] {
            event = OpenEvent(kTimerEventClass, kTimerEventSpec, kTimerEventMode, TimerHandler);
            return event != -1;
        })) {
        StopTimerCounter();
        LUMO_LOGE("sound driver not started: no kernel event for its timer");
        return;
    }
    if (!Retried([event] { return EnableEvent(event) != 0; })) {
        Retried([event] { return CloseEvent(event) != 0; });
        StopTimerCounter();
        LUMO_LOGE("sound driver not started: its timer event cannot be enabled");
        return;
    }
    g_OrkaTimerEventDesc = event;
}

void Spu_Shutdown() {
    // A transfer still flagged in flight ends on silence at the address last
    // set.
    if (g_SpuTransferStatus.load() == 1) {
        Spu_UploadWithPrepare(g_OrkaSilentEndSample, sizeof g_OrkaSilentEndSample);
        Spu_WaitTransferDone();
    }
    bool stopped = StopTimerCounter();
    UnDeliverEvent(kTimerEventClass, kTimerEventSpec);
    const int32_t event = g_OrkaTimerEventDesc;
    if (event != -1) {
        stopped = Retried([event] { return DisableEvent(event) != 0; }) && stopped;
        stopped = Retried([event] { return CloseEvent(event) != 0; }) && stopped;
        g_OrkaTimerEventDesc = -1;
    }
    if (!stopped) LUMO_LOGE("sound driver timer not fully stopped: the kernel refused a call");
    Spu_WriteKeyOff(kAllVoices);
    SpuQuit();
}
