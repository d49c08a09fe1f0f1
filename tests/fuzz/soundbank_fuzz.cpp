// Instrument banks from the disc on their way to sound memory, and effect
// blocks on their way to the effect tracks.
//
// Input: one control byte, then the asset's bytes, padded with zeros to whole
// 2048-byte sectors as the disc reader hands them on. The control byte picks
// the kind of asset (0 streamed music bank, 1 instrument bank, 2 stream bank
// B, 3 stream bank A, as the sound-asset reader numbers them), the channel and
// the chunk size; the bank is handed over exactly as the reader does: the same
// header checks, the same upload calls, chunk by chunk. Every chunk lies in a
// buffer of its exact size, so a read past it is seen.
//
// Then the consumers: twelve effect tracks play a note on every slot of the
// instrument table the bank wrote, the driver ticks and the sound processor
// mixes, so sample addresses the records carry are followed. Last, the same
// bytes (past the control byte) are started as an effect block through the
// driver's command, alone in an allocation of exactly their size, whose size
// the driver is told as the game tells it a kept effect copy's: its parts
// must never read outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

#include "../orka/driver_reset.h"

namespace {

using orka::kFirstEffectTrack;
using orka::kFirstEffectVoice;

constexpr size_t kSector = 2048;
constexpr size_t kMaxInput = 96 * 1024;

// The effect block of the input being run, and its size, for the driver.
const uint8_t* s_effectBlock = nullptr;
uint32_t s_effectBytes = 0;
uint32_t EffectBlockBytes(const void* block) { return block == s_effectBlock ? s_effectBytes : 0; }

void FreshDriver() {
    orkatest::FreshSoundLayer();
    for (OrkaTrack& track : g_OrkaSequencerTracks) track = OrkaTrack{};
    g_OrkaSequencerState = OrkaSequencerState{};
    std::memset(g_OrkaInstrumentTable, 0, sizeof g_OrkaInstrumentTable);
    Spu_InitVoiceState();
    g_SpuTransferStatus.store(0);
    g_OrkaStreamUploadMode = 0;
    g_OrkaInstrumentUploadAddress = g_OrkaInstrumentUploadRemaining = 0;
    g_OrkaStreamAAddress = g_OrkaStreamARemaining = 0;
    g_OrkaEffectDirectory = nullptr;
    g_OrkaLeftBlockEffect = nullptr;
    Orka_SetBlockBytesSource(EffectBlockBytes);
}

void Require(bool ok) {
    if (!ok) std::abort();
}

// The reader's hand-over of one asset: 0 taken, -1 refused. A bank refused at
// its first chunk leaves the instrument table as it was; every accepted
// transfer has completed before the next chunk.
int HandOver(int kind, int channel, const uint8_t* bytes, size_t size, size_t chunk_bytes) {
    static OrkaInstrument before[256];
    std::memcpy(before, g_OrkaInstrumentTable, sizeof before);
    if (kind == 0) Spu_SetStreamModeA();
    if (kind == 3) Spu_SetStreamModeB();
    for (size_t at = 0; at < size; at += chunk_bytes) {
        const size_t n = std::min(chunk_bytes, size - at);
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
        std::memcpy(chunk.get(), bytes + at, n);
        int32_t r = 0;
        switch (kind) {
            case 0: r = Orka_StepNoteSequencer(chunk.get(), int32_t(n)); break;
            case 1:
            case 2:
                if (Spu_CheckSampleBlock(chunk.get(), uint32_t(n)) < 0) {
                    r = -1;
                } else {
                    r = kind == 1 ? Spu_UploadSampleBlockBlocking(chunk.get(), 1)
                                  : Spu_UploadStreamBlockB(channel, chunk.get());
                }
                break;
            default: r = Spu_UploadStreamBlockA(channel, chunk.get(), int32_t(n)); break;
        }
        Spu_WaitTransferDone();
        if (r < 0 || Spu_GetTransferStatus() < 0) {
            if (at == 0) Require(std::memcmp(before, g_OrkaInstrumentTable, sizeof before) == 0);
            return -1;
        }
        Require(Spu_GetTransferStatus() == 0);
    }
    return 0;
}

// "inst #slot oct #6 c/4 d/4 end" for the twelve effect tracks, slots spread
// over the table.
void PlayEverySlot(int round, std::unique_ptr<uint8_t[]>& code) {
    constexpr size_t kBytes = 12 * 8;
    code.reset(new uint8_t[kBytes]);
    std::memset(code.get(), 0xA0, kBytes);
    for (int k = 0; k < 12; ++k) {
        uint8_t* c = code.get() + k * 8;
        const uint8_t slot = uint8_t(round * 12 + k);
        const uint8_t program[] = {0xA1, slot, 0xA5, 0x06, 0x04, 0x1A, 0xA0};
        std::memcpy(c, program, sizeof program);
        OrkaTrack& track = g_OrkaSequencerTracks[kFirstEffectTrack + k];
        Orka_InitVoiceState(&track, c);
        track.block = {code.get(), code.get() + kBytes};
        track.parent_track_id = 1;
        track.assigned_voice_index = kFirstEffectVoice + k;
        track.note_length = 2;
        track.pan_duration = 1;
        track.pan_target = 0x7F00;
    }
    g_SpuActiveVoiceMask = 0xFFF000;
}

// Ticks, with a short mix after each: enough for every voice to fetch the
// first blocks of its sample (the mix, not the driver, dominates the time).
void Run(int ticks) {
    int16_t frames[2 * 32];
    for (int i = 0; i < ticks; ++i) {
        Orka_Tick();
        Lumo_SpuPullSamples(frames, 32);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const int kind = control & 3;
    const int channel = int((control >> 2) & 7) - 1;  // -1 to 6: past both ends of each kind's range
    static constexpr size_t kChunkSectors[4] = {33, 1, 2, 5};
    const size_t chunk_bytes = kChunkSectors[(control >> 5) & 3] * kSector;
    const bool effect_first = (control & 0x80) != 0;

    std::vector<uint8_t> asset((size + kSector - 1) / kSector * kSector, 0);
    std::memcpy(asset.data(), data, size);

    FreshDriver();
    if (!effect_first) {
        HandOver(kind, channel, asset.data(), asset.size(), chunk_bytes);
        // Every slot the table has, in groups of twelve.
        static std::unique_ptr<uint8_t[]> code;
        for (int round = 0; round < 22; ++round) {
            PlayEverySlot(round, code);
            Run(2);
        }
        for (OrkaTrack& track : g_OrkaSequencerTracks) track = OrkaTrack{};
        Spu_InitVoiceState();
    }

    // The effect block: tag, two part offsets, code. Freed when the next
    // input replaces it (its tracks point into it until then).
    static std::unique_ptr<uint8_t[]> effect;
    effect.reset(new uint8_t[size]);
    std::memcpy(effect.get(), data, size);
    s_effectBlock = effect.get();
    s_effectBytes = uint32_t(size);
    const int32_t handle = Orka_Cmd_24(effect.get(), uint32_t(control) << 4, control, 127);
    if (handle >= 0) {
        Orka_ProcessMessageQueue();
        Run(64);
    }
    // Nothing queued is left for the next input.
    g_OrkaMessageQueueCount = 0;
    return 0;
}
