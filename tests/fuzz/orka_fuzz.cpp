// The driver tick over arbitrary sequence byte code: the input is one block,
// alone in an allocation of exactly its size, played as every music track of
// both banks and every effect track for 1000 ticks, each track bound to the
// block as a song's tracks are. Every tick must return and nothing may be read
// outside the block: the tracks' code, jumps, drum kits, key-split zones and
// the effects they start all stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "orka/orka_internal.h"

namespace {

constexpr size_t kMaxInput = 4096;

void ResetDriver() {
    for (OrkaTrack& track : g_OrkaSequencerTracks) track = OrkaTrack{};
    g_OrkaSequencerState = OrkaSequencerState{};
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    g_OrkaTempoScaleAccum = 0;
    g_OrkaSfxTickAccumulator = 0;
    g_SpuActiveVoiceMask = 0;
    g_SpuStoppedVoiceMask = 0;
    g_OrkaSfxAllocatedVoiceMask = 0;
    g_OrkaVoiceMaskScratch = 0;
    g_SpuPendingKeyOffMask = 0;
    g_OrkaSeqPendingFlags = 0;
    g_OrkaSeqLoopCounter = 0;
    g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = 0;
    g_OrkaVoiceUpdateFlags = 0;
    g_OrkaLeftBlockEffect = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    // The first byte picks the tempo scale and a fast-forward; the rest is code.
    const uint8_t control = data[0];
    ++data;
    --size;
    // Freed only when the next input replaces it: the tracks of this input
    // point into it until then.
    static std::unique_ptr<uint8_t[]> block;
    block.reset(new uint8_t[size]);
    std::memcpy(block.get(), data, size);
    uint8_t* code = block.get();
    const OrkaBlockExtent extent{code, code + size};

    ResetDriver();
    for (int bank = 0; bank < 2; ++bank) {
        OrkaSequencerBank& b = bank == 0 ? g_OrkaSequencerState.primary : g_OrkaSequencerState.secondary;
        for (int n = 0; n < 24; ++n) {
            OrkaTrack& track = g_OrkaSequencerTracks[bank * 24 + n];
            // Tracks start at different points of the code.
            Orka_InitVoiceState(&track, code + (size_t(n) * 7) % size);
            track.block = extent;
            track.branch_target = code;
        }
        b.active_voice_mask = 0xFFFFFF;
        b.tempo = 0xFFFFu << 16;
    }
    for (int k = 0; k < 12; ++k) {
        OrkaTrack& track = g_OrkaSequencerTracks[48 + k];
        Orka_InitVoiceState(&track, code + (size_t(k) * 13) % size);
        track.block = extent;
        track.parent_track_id = 1;
        track.key_on_mask = (k & 1) ? 0x2000000u : (1u << k);
        track.note_length = 2;
        track.pan_duration = 1;
    }
    g_SpuActiveVoiceMask = 0xFFF000;
    g_OrkaTempoScaleAccum = int32_t(uint32_t(control & 0xF0) << 16);
    g_OrkaSeqLoopCounter = control & 0x3;
    if (control & 0x8) g_OrkaSeqPendingFlags = 0x2;

    for (int i = 0; i < 1000; ++i) Orka_Tick();
    return 0;
}
