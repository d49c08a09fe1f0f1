// The voice work around the composition: which hardware voice each starting
// note gets, the order in which the banks' tracks are written, the enable
// masks of reverb, noise and FM, and the key-on and key-off register writes.
//
// Voices 12 to 23 belong to the effect tracks while an effect plays on them
// or is paused there (EffectVoices); music never takes them, keys them off or puts
// them into its enable masks during that time.
#include <cstdint>

#include "libspu/libspu.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"

using namespace orka;

OrkaVoiceEnvelopeSlot g_OrkaVoiceEnvelopeTable[24] = {};
uint32_t g_OrkaReverbEnableMask = 0;
uint32_t g_OrkaNoiseEnableMask = 0;
uint32_t g_OrkaFmEnableMask = 0;

namespace {

constexpr int kNoVoice = 24;

// A voice that must not be handed out before its level is read again.
constexpr int16_t kVoiceTaken = 0x7FFF;

// Mask registers: voices 0-15 at the offset, 16-23 at the offset + 2.
constexpr uint32_t kRegKeyOn = 0x188;
constexpr uint32_t kRegKeyOff = 0x18C;
constexpr uint32_t kRegFm = 0x190;
constexpr uint32_t kRegNoise = 0x194;
constexpr uint32_t kRegReverb = 0x198;

void WriteMask(uint32_t reg, uint32_t mask) {
    Lumo_SpuWrite(reg, static_cast<uint16_t>(mask & 0xFFFF));
    Lumo_SpuWrite(reg + 2, static_cast<uint16_t>((mask >> 16) & 0xFF));
}

// The hardware voices (below 24) of the bank's tracks in `tracks_mask`.
uint32_t VoicesOf(OrkaTrack* tracks, uint32_t tracks_mask) {
    uint32_t voices = 0;
    for (int n = 0; n < kVoices; ++n) {
        if ((tracks_mask & (1u << n)) == 0) continue;
        const int32_t voice = tracks[n].assigned_voice_index;
        if (voice >= 0 && voice < kVoices) voices |= 1u << voice;
    }
    return voices;
}

// The voices of both banks' active tracks whose bit is in each bank's mode
// mask, less the effects' voices, plus the effects' own mask.
uint32_t ComposeModeMask(uint32_t OrkaSequencerBank::*bank_mask, uint32_t effect_mask) {
    const OrkaSequencerBank& s = Secondary();
    const OrkaSequencerBank& p = Primary();
    uint32_t voices = VoicesOf(SecondaryTracks(), s.active_voice_mask & (s.*bank_mask));
    voices |= VoicesOf(PrimaryTracks(), p.active_voice_mask & (p.*bank_mask));
    return (voices & ~EffectVoices()) | effect_mask;
}

// The lowest voice whose last read level is 0, marked taken; kNoVoice when
// every voice sounds or was taken in this tick.
int32_t TakeFreeVoice() {
    for (int v = 0; v < kVoices; ++v) {
        if (g_OrkaVoiceEnvelopeTable[v].level != 0) continue;
        g_OrkaVoiceEnvelopeTable[v].level = kVoiceTaken;
        // A track on a new voice carries its reverb, noise and FM bits there.
        g_OrkaVoiceUpdateFlags |= kWriteModeMasks;
        return v;
    }
    return kNoVoice;
}

}  // namespace

void Spu_WriteKeyOn(uint32_t mask) { WriteMask(kRegKeyOn, mask); }
void Spu_WriteKeyOff(uint32_t mask) { WriteMask(kRegKeyOff, mask); }
void Spu_WriteFmEnable(uint32_t mask) { WriteMask(kRegFm, mask); }
void Spu_WriteNoiseEnable(uint32_t mask) { WriteMask(kRegNoise, mask); }
void Spu_WriteReverbEnable(uint32_t mask) { WriteMask(kRegReverb, mask); }

void Orka_UpdateVoiceEnvelopes(uint32_t protected_mask) {
    const OrkaSequencerBank& p = Primary();
    const OrkaSequencerBank& s = Secondary();
    // A fixed-voice track's voice number is its track number.
    const uint32_t fixed = (p.yield_voice_mask & p.active_voice_mask) | (s.yield_voice_mask & s.active_voice_mask);
    const uint32_t held = fixed | protected_mask;
    for (int v = 0; v < kVoices; ++v) {
        if (held & (1u << v)) {
            g_OrkaVoiceEnvelopeTable[v].level = kVoiceTaken;
            continue;
        }
        int16_t level = 0;
        SpuGetVoiceEnvelope(v, &level);
        g_OrkaVoiceEnvelopeTable[v].level = level;
        if (level != 0) continue;
        // The release has died away: no music track still holds this voice.
        for (int t = 0; t < kFirstEffectTrack; ++t) {
            if (g_OrkaSequencerTracks[t].assigned_voice_index == v) g_OrkaSequencerTracks[t].assigned_voice_index = kNoVoice;
        }
    }
}

void Orka_StepVoiceNote(OrkaTrack* track, uint32_t mask, uint32_t direct, uint32_t* output) {
    OrkaSequencerBank& bank = track == SecondaryTracks() ? Secondary() : Primary();
    for (int n = 0; n < kVoices; ++n) {
        const uint32_t bit = 1u << n;
        if ((mask & bit) == 0) continue;
        OrkaTrack& t = track[n];
        Orka_SetVoiceKeyOff(&t, bit);
        if (t.update_flags == 0) continue;
        if (bank.key_on_request_mask & bit) {
            const int32_t voice = (direct & bit) ? n : TakeFreeVoice();
            t.assigned_voice_index = voice;
            if (voice == kNoVoice) {
                bank.status_flags |= kStatusNoVoice;
            } else {
                t.update_flags |= ORKA_VOICE_PARAM_NEW_VOICE;
                *output |= 1u << voice;
            }
        }
        if (g_OrkaVoicePortamentoResetMask & bit) {
            t.volume_left = 0;
            t.volume_right = 0;
        }
        if (t.assigned_voice_index < kNoVoice) Orka_WriteVoiceParam(t.assigned_voice_index, Orka_TrackVoiceParams(&t));
    }
}

void Orka_ProcessVoiceQueue() {
    OrkaSequencerBank& p = Primary();
    OrkaSequencerBank& s = Secondary();
    const uint32_t x = EffectVoices();
    uint32_t key_on = 0;

    // 1. Free voices are looked up only when a note will need one.
    if ((p.active_voice_mask & p.key_on_request_mask) | (s.active_voice_mask & s.key_on_request_mask)) {
        Orka_UpdateVoiceEnvelopes(x);
    }

    // 2-3. The second bank's sounding tracks; its priority tracks first.
    uint32_t sec = s.active_voice_mask & s.allocated_voice_mask & ~(s.yield_voice_mask & x);
    const uint32_t e = s.yield_voice_mask & sec;
    const uint32_t sec_priority = s.pending_voice_mask & sec;
    Orka_StepVoiceNote(SecondaryTracks(), sec_priority, e & ~x, &key_on);
    s.key_on_request_mask &= ~sec_priority;
    sec &= ~sec_priority;

    // 4. The primary's sounding tracks: a fixed voice held by an effect or by
    // the second bank's fixed track leaves its primary track silent.
    uint32_t prim = p.active_voice_mask & p.allocated_voice_mask & ~(p.yield_voice_mask & (x | e));
    const uint32_t direct = p.yield_voice_mask & prim;
    const uint32_t prim_priority = p.pending_voice_mask & prim;
    Orka_StepVoiceNote(PrimaryTracks(), prim_priority, direct, &key_on);
    p.key_on_request_mask &= ~prim_priority;
    prim &= ~prim_priority;
    Orka_StepVoiceNote(SecondaryTracks(), sec, e & ~x & ~direct, &key_on);
    Orka_StepVoiceNote(PrimaryTracks(), prim, direct, &key_on);
    p.key_on_request_mask = 0;
    s.key_on_request_mask = 0;

    // 5. Effects, on their own voices.
    const uint32_t effects = g_SpuActiveVoiceMask & g_OrkaSfxAllocatedVoiceMask;
    for (int v = kFirstEffectVoice; v < kVoices; ++v) {
        const uint32_t bit = 1u << v;
        if ((effects & bit) == 0) continue;
        OrkaTrack& t = g_OrkaSequencerTracks[kFirstEffectTrack + (v - kFirstEffectVoice)];
        Orka_SetVoiceKeyOn(&t, bit);
        if (t.update_flags != 0) Orka_WriteVoiceParam(v, Orka_TrackVoiceParams(&t));
    }
    key_on |= g_OrkaVoiceMaskScratch;
    g_OrkaVoiceMaskScratch = 0;

    // 6. Work asked for by the previous step.
    if (g_OrkaVoiceUpdateFlags & kWriteReverbDepth) {
        const auto depth = static_cast<int16_t>(p.volume >> 16);
        SpuSetReverbModeDepth(depth, depth);
        g_OrkaVoiceUpdateFlags &= ~kWriteReverbDepth;
    }
    if (g_OrkaVoiceUpdateFlags & kWriteNoiseClock) {
        SpuSetNoiseClock(g_SpuActiveVoiceMask != 0 ? g_OrkaTrack5ATransposeValue : p.noise_clock);
        g_OrkaVoiceUpdateFlags &= ~kWriteNoiseClock;
    }
    if (g_OrkaVoiceUpdateFlags & kWriteModeMasks) {
        Orka_SetVoiceAdsr();
        Orka_SetVoiceVolume();
        Orka_SetVoiceStartAddr();
        Spu_WriteReverbEnable(g_OrkaReverbEnableMask);
        Spu_WriteNoiseEnable(g_OrkaNoiseEnableMask);
        Spu_WriteFmEnable(g_OrkaFmEnableMask);
        g_OrkaVoiceUpdateFlags &= ~kWriteModeMasks;
    }

    // 7. Every new note of the tick starts together.
    if (key_on != 0) Spu_WriteKeyOn(key_on & kVoiceBits);
}

void Orka_SetVoicePitch() {
    OrkaSequencerBank& s = Secondary();
    OrkaSequencerBank& p = Primary();
    uint32_t key_off = VoicesOf(SecondaryTracks(), s.key_off_request_mask & s.active_voice_mask);
    key_off |= VoicesOf(PrimaryTracks(), p.key_off_request_mask & p.active_voice_mask);
    key_off &= ~EffectVoices();
    s.key_off_request_mask = 0;
    p.key_off_request_mask = 0;
    // Effect key-offs and releases asked for directly are not filtered.
    key_off |= g_SpuPendingKeyOffMask;
    g_SpuPendingKeyOffMask = 0;
    if (key_off != 0) Spu_WriteKeyOff(key_off);
}

void Orka_SetVoiceAdsr() { g_OrkaReverbEnableMask = ComposeModeMask(&OrkaSequencerBank::volume_dirty_mask, g_OrkaTrack38Mask); }

void Orka_SetVoiceVolume() { g_OrkaNoiseEnableMask = ComposeModeMask(&OrkaSequencerBank::key_off_dirty_mask, g_OrkaTrack34Mask); }

void Orka_SetVoiceStartAddr() { g_OrkaFmEnableMask = ComposeModeMask(&OrkaSequencerBank::adsr_dirty_mask, g_OrkaTrack3CMask); }
