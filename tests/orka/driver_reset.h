// The sound driver's playing state cleared for a test: no track, no song, no
// effect, no pause, no pending voice work, every voice's level read as free.
#pragma once

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace orkatest {

// `unassigned`: every track names no voice (24), as the driver's own reset
// leaves music tracks; otherwise the tracks are all zero.
inline void ClearDriverState(bool unassigned) {
    for (OrkaTrack& track : g_OrkaSequencerTracks) {
        track = OrkaTrack{};
        if (unassigned) track.assigned_voice_index = orka::kVoices;
    }
    g_OrkaSequencerState = OrkaSequencerState{};
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    g_OrkaTempoScaleAccum = 0;
    g_OrkaSfxTickAccumulator = 0;
    g_SpuActiveVoiceMask = g_SpuStoppedVoiceMask = g_OrkaSfxAllocatedVoiceMask = 0;
    g_OrkaVoiceMaskScratch = g_SpuPendingKeyOffMask = 0;
    g_OrkaSeqPendingFlags = 0;
    g_OrkaSeqLoopCounter = 0;
    g_OrkaGlobalSlideTick = 0;
    g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = 0;
    g_OrkaTrack5ATransposeValue = 0;
    g_OrkaVoiceUpdateFlags = 0;
    g_OrkaGlobalPitchDepth = 0;
    g_OrkaVoicePortamentoResetMask = 0;
    g_OrkaReverbEnableMask = g_OrkaNoiseEnableMask = g_OrkaFmEnableMask = 0;
    for (OrkaVoiceEnvelopeSlot& slot : g_OrkaVoiceEnvelopeTable) slot = OrkaVoiceEnvelopeSlot{};
    g_OrkaLeftBlockEffect = nullptr;
}

// The console layer under the driver as the game finds it: no audio device or
// thread (tests pull frames themselves), a kernel without events, a cleared
// sound processor and a cold-started sound library, whose transfer event is
// closed again so that tests start from a kernel with none.
inline void FreshSoundLayer() {
    Lumo_AudioDestroy();
    Lumo_KernelResetForTest(0);
    Lumo_SpuInit();
    Lumo_SpuReset(0);
    _spu_isCalled = 0;
    SpuInit();
    Lumo_KernelResetForTest(0);
}

}  // namespace orkatest
