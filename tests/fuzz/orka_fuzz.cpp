// The driver tick over arbitrary sequence byte code: the input is placed in
// the middle of 64 KiB of end-of-track bytes on either side and played as
// every music track of both banks and every effect track for 1000 ticks.
// Every tick must return and nothing may be read outside the buffer (jumps
// are 16-bit relative, so the padding holds every target).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "orka/orka_internal.h"

namespace {

constexpr size_t kPad = 64 * 1024;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    // The first byte picks the tempo scale and a fast-forward; the rest is code.
    const uint8_t control = data[0];
    ++data;
    --size;
    static std::vector<uint8_t> buffer;
    buffer.assign(kPad + size + kPad, 0xA0);
    std::memcpy(buffer.data() + kPad, data, size);
    uint8_t* code = buffer.data() + kPad;

    ResetDriver();
    for (int bank = 0; bank < 2; ++bank) {
        OrkaSequencerBank& b = bank == 0 ? g_OrkaSequencerState.primary : g_OrkaSequencerState.secondary;
        for (int n = 0; n < 24; ++n) {
            OrkaTrack& track = g_OrkaSequencerTracks[bank * 24 + n];
            // Tracks start at different points of the code.
            Orka_InitVoiceState(&track, code + (size_t(n) * 7) % size);
            track.branch_target = code;
        }
        b.active_voice_mask = 0xFFFFFF;
        b.tempo = 0xFFFFu << 16;
    }
    for (int k = 0; k < 12; ++k) {
        OrkaTrack& track = g_OrkaSequencerTracks[48 + k];
        Orka_InitVoiceState(&track, code + (size_t(k) * 13) % size);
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
