// The driver's 240 Hz tick: the two music banks and the effect tracks are
// stepped by their tempos, each step runs the code of the tracks whose note
// ended and then their per-step slides, LFO depth slides and key delays.
//
// The tick runs inside the kernel's root-counter service and takes no lock of
// its own; all of its state is the static driver state of orka_state.cpp.
#define LUMO_LOG_FILE "src/main/orka/sequencer"

#include "lumo/log.h"
#include "orka/orka_internal.h"

// ---- Tables ----

const uint16_t g_OrkaNoteLengthTable[11] = {192, 96, 48, 24, 12, 6, 3, 32, 16, 8, 4};

// Waves 0 to 5: short square and pulse waves whose first periods grow in
// steps of a quarter. A period ending in 0 is followed by one more non-zero
// entry before the marker, so that the marker's zeros are never read as a
// value of the wave.
const int16_t g_OrkaLfoWave0[11] = {8191, -8191, 16383, -16383, 24575, -24575, 32767, -32767, 0, 0, -2};
const int16_t g_OrkaLfoWave1[5] = {32767, -32767, 0, 0, -2};
const int16_t g_OrkaLfoWave2[12] = {8191, 0, 16383, 0, 24575, 0, 32767, 0, 32767, 0, 0, -2};
const int16_t g_OrkaLfoWave3[6] = {32767, 0, 32767, 0, 0, -2};
const int16_t g_OrkaLfoWave4[12] = {-8191, 0, -16383, 0, -24575, 0, -32767, 0, -32767, 0, 0, -2};
const int16_t g_OrkaLfoWave5[6] = {-32767, 0, -32767, 0, 0, -2};

const int16_t* const g_OrkaSoundEntryTable[16] = {
    g_OrkaLfoWave0, g_OrkaLfoWave1, g_OrkaLfoWave2,  g_OrkaLfoWave3,  g_OrkaLfoWave4, g_OrkaLfoWave5,
    g_OrkaLfoWave6, g_OrkaLfoWave7, g_OrkaLfoWave8,  g_OrkaLfoWave9,  g_OrkaLfoWave10, g_OrkaLfoWave11,
    g_OrkaLfoWave12, g_OrkaLfoWave9, g_OrkaLfoWave8, g_OrkaLfoWave9};

namespace {

// A fast-forward whose song has no beat counter never reaches its measure;
// past this many bank steps in one tick it is given up.
constexpr uint32_t kFastForwardStepLimit = 65536;

constexpr int kBankTracks = 24;
constexpr int kEffectTracks = 12;
constexpr int kFirstEffectTrack = 48;
constexpr int kFirstEffectVoice = 12;
constexpr uint32_t kPersistentTag = 0x2000000u;  // plays through the effect pause
constexpr uint32_t kEffectsPaused = 0x2;
constexpr uint32_t kUpdateNoiseClock = 0x10;
constexpr uint32_t kUpdateReverbDepth = 0x80;
constexpr uint32_t kUpdateModeMasks = 0x100;

// The console computes in 32-bit registers: products wrap rather than grow.
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

uint32_t HighByte(uint16_t value) { return (value >> 8) & 0xFF; }

// The wave entry a track's LFO position shows: a 0, 0, k marker shows the
// entry it loops to; a lone 0 is a value of 0.
int16_t WaveEntryAt(const int16_t* position) {
    if (position[0] != 0) return position[0];
    if (position[1] != 0) return 0;
    return position[position[2]];
}

// The track's level before LFOs: expression times track volume.
int32_t TrackLevel(const OrkaTrack* track) {
    return Mul32(int16_t(uint32_t(track->expression_value) >> 16), int32_t(HighByte(track->volume_base))) >> 7;
}

// The pitch LFO value for the wave entry: twice the swing upward, once down.
int16_t PitchLfoValue(const OrkaTrack* track, int16_t entry) {
    const int32_t v = Mul32(track->pitch_lfo_depth, entry) >> 16;
    return int16_t(v >= 0 ? v * 2 : v);
}

int16_t VolumeLfoValue(const OrkaTrack* track, int16_t entry) {
    const int32_t depth = Mul32(Mul32(TrackLevel(track), int32_t(HighByte(track->volume_lfo_target))), 512) >> 16;
    return int16_t(Mul32(entry, depth) >> 15);
}

int16_t PanLfoValue(const OrkaTrack* track, int16_t entry) {
    return int16_t(Mul32(int32_t(HighByte(track->aux_lfo_target)), entry) >> 15);
}

// Steps 1 and 7 to 11 of the per-step update, shared by music and effect
// tracks; `music` adds the LFO delay checks, the masks are the noise and FM
// masks the key delays toggle.
void SlideExpression(OrkaTrack* track) {
    if (track->expression_duration == 0) return;
    --track->expression_duration;
    const uint32_t before = uint32_t(track->expression_value) >> 21;
    track->expression_value = int32_t(uint32_t(track->expression_value) + uint32_t(track->expression_delta));
    if ((uint32_t(track->expression_value) >> 21) != before) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void StepKeyDelays(OrkaTrack* track, uint32_t bit, uint32_t* noise_mask, uint32_t* fm_mask, uint32_t fm_work) {
    if (track->key_on_delay != 0) {
        if (--track->key_on_delay == 0) {
            *noise_mask ^= bit;
            g_OrkaVoiceUpdateFlags |= kUpdateNoiseClock | kUpdateModeMasks;
        }
    }
    if (track->key_off_delay != 0) {
        if (--track->key_off_delay == 0) {
            *fm_mask ^= bit;
            g_OrkaVoiceUpdateFlags |= fm_work;
        }
    }
}

void StepLfoDepthSlides(OrkaTrack* track, bool music) {
    if (track->pitch_lfo_slide_duration != 0) {
        --track->pitch_lfo_slide_duration;
        track->pitch_lfo_target = uint16_t(track->pitch_lfo_target + track->pitch_lfo_delta);
        Orka_UpdatePitchLfoDepth(track);
        const bool waiting = music && track->pitch_lfo_counter != 0;
        if ((track->flags & ORKA_TRACK_FLAG_PITCH_LFO) && !waiting && track->pitch_lfo_phase != 1 &&
            track->pitch_lfo_table != nullptr) {
            const int16_t value = PitchLfoValue(track, WaveEntryAt(track->pitch_lfo_table));
            if (value != track->pitch_lfo_value) {
                track->pitch_lfo_value = value;
                track->update_flags |= ORKA_VOICE_PARAM_PITCH;
            }
        }
    }
    if (track->volume_lfo_slide_duration != 0) {
        --track->volume_lfo_slide_duration;
        track->volume_lfo_target = uint16_t(track->volume_lfo_target + track->volume_lfo_delta);
        const bool waiting = music && track->volume_lfo_counter != 0;
        if ((track->flags & ORKA_TRACK_FLAG_VOLUME_LFO) && !waiting && track->volume_lfo_phase != 1 &&
            track->volume_lfo_table != nullptr) {
            const int16_t value = VolumeLfoValue(track, WaveEntryAt(track->volume_lfo_table));
            if (value != track->volume_lfo_value) {
                track->volume_lfo_value = value;
                track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
            }
        }
    }
    if (track->aux_lfo_slide_duration != 0) {
        --track->aux_lfo_slide_duration;
        track->aux_lfo_target = uint16_t(track->aux_lfo_target + track->aux_lfo_delta);
        if ((track->flags & ORKA_TRACK_FLAG_PAN_LFO) && track->aux_lfo_phase != 1 &&
            track->aux_lfo_table != nullptr) {
            const int16_t value = PanLfoValue(track, WaveEntryAt(track->aux_lfo_table));
            if (value != track->aux_lfo_value) {
                track->aux_lfo_value = value;
                track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
            }
        }
    }
}

void StepPortamento(OrkaTrack* track) {
    if (track->pitch_slide_steps == 0) return;
    --track->pitch_slide_steps;
    const uint32_t before = track->voice_mask_a >> 16;
    track->voice_mask_a += uint32_t(track->pitch_slide_step);
    if ((track->voice_mask_a >> 16) != before) track->update_flags |= ORKA_VOICE_PARAM_PITCH;
}

// The bank's tempo for this tick, scaled by the signed tempo-scale byte:
// negative values slow it down to half at -128, positive ones speed it up to
// almost double at +127.
uint32_t ScaledTempo(const OrkaSequencerBank* bank) {
    const uint32_t t = bank->tempo >> 16;
    const uint32_t s = (uint32_t(g_OrkaTempoScaleAccum) >> 16) & 0xFF;
    if (s == 0) return t;
    if (s >= 128) return (s * t) >> 8;
    return t + ((s * t) >> 7);
}

// One step of a bank: every active track counts down its note and gate, runs
// its code when the note ended, then its per-step update; then the bank's own
// slides and beat counter.
void StepBank(OrkaSequencerBank* bank, OrkaTrack* tracks, bool primary) {
    for (int n = 0; n < kBankTracks; ++n) {
        const uint32_t bit = 1u << n;
        if ((bank->active_voice_mask & bit) == 0) continue;
        OrkaTrack* track = &tracks[n];
        --track->note_length;
        --track->pan_duration;
        if (track->note_length == 0) {
            Orka_StepSampleLoader(track, bit);
        } else if (track->pan_duration == 0) {
            bank->key_off_request_mask |= bit;
            bank->allocated_voice_mask &= ~bit;
        }
        Spu_UpdateVoiceRegisters(track, bit);
    }
    if (bank->tempo_slide_duration != 0) {
        --bank->tempo_slide_duration;
        bank->tempo += bank->tempo_delta;
    }
    if (bank->volume_slide_duration != 0) {
        --bank->volume_slide_duration;
        bank->volume += bank->volume_delta;
        // Only the primary's reverb depth reaches the sound processor.
        if (primary) g_OrkaVoiceUpdateFlags |= kUpdateReverbDepth;
    }
    if (bank->ticks_per_beat != 0) {
        if (++bank->tick >= bank->ticks_per_beat) {
            bank->tick = 0;
            // A song without a meter counts every beat as a measure.
            if (++bank->beat >= bank->beats_per_measure) {
                bank->beat = 0;
                ++bank->measure;
                if (primary && g_OrkaSeqLoopCounter != 0) --g_OrkaSeqLoopCounter;
            }
        }
    }
}

// Adds the bank's scaled tempo to its accumulator: true when a step is due.
bool TempoStepDue(OrkaSequencerBank* bank) {
    const uint32_t sum = bank->tick_accumulator + ScaledTempo(bank);
    if (sum > 0xFFFF) {
        bank->tick_accumulator = sum & 0xFFFF;
        return true;
    }
    bank->tick_accumulator = sum;
    return false;
}

void TickPrimary() {
    OrkaSequencerBank* bank = &g_OrkaSequencerState.primary;
    if (bank->active_voice_mask == 0 || !TempoStepDue(bank)) return;
    uint32_t steps = 0;
    for (;;) {
        StepBank(bank, &g_OrkaSequencerTracks[0], true);
        ++steps;
        if (g_OrkaSeqLoopCounter == 0) return;
        if (steps >= kFastForwardStepLimit) {
            LUMO_LOGW("fast-forward gave up after %u steps with %d measures left (no beat counter?)",
                      unsigned(steps), int(g_OrkaSeqLoopCounter));
            g_OrkaSeqLoopCounter = 0;
            return;
        }
    }
}

void TickSecondary() {
    OrkaSequencerBank* bank = &g_OrkaSequencerState.secondary;
    if (bank->active_voice_mask == 0 || !TempoStepDue(bank)) return;
    g_OrkaCurrentBankPointer = bank;
    StepBank(bank, &g_OrkaSequencerTracks[kBankTracks], false);
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
}

// A song kept in the second bank becomes the current song again once the song
// that replaced it has ended (and is not merely paused).
void PromoteSecondary() {
    OrkaSequencerBank& primary = g_OrkaSequencerState.primary;
    OrkaSequencerBank& secondary = g_OrkaSequencerState.secondary;
    if (primary.active_voice_mask != 0 || primary.pending_restore_mask != 0) return;
    if (secondary.active_voice_mask == 0) return;
    primary = secondary;
    for (int n = 0; n < kBankTracks; ++n) g_OrkaSequencerTracks[n] = g_OrkaSequencerTracks[kBankTracks + n];
    secondary.bank_id = 0;
    secondary.active_voice_mask = 0;
}

void TickEffects() {
    if (g_SpuActiveVoiceMask == 0) return;
    const uint32_t sum = g_OrkaSfxTickAccumulator + (g_OrkaSfxTempo >> 16);
    if (sum <= 0xFFFF) {
        g_OrkaSfxTickAccumulator = sum;
        return;
    }
    g_OrkaSfxTickAccumulator = sum & 0xFFFF;
    const bool paused = (g_OrkaSeqPendingFlags & kEffectsPaused) != 0;
    for (int k = 0; k < kEffectTracks; ++k) {
        const uint32_t bit = 1u << (kFirstEffectVoice + k);
        if ((g_SpuActiveVoiceMask & bit) == 0) continue;
        OrkaTrack* track = &g_OrkaSequencerTracks[kFirstEffectTrack + k];
        if (paused && (track->key_on_mask & kPersistentTag) == 0) continue;
        ++track->tick_count;
        --track->note_length;
        --track->pan_duration;
        if (track->note_length == 0) {
            Orka_StepSampleLoader(track, bit);
        } else if (track->pan_duration == 0) {
            g_SpuPendingKeyOffMask |= bit;
            g_OrkaSfxAllocatedVoiceMask &= ~bit;
        }
        Spu_TickVoiceEnvelopes(track, bit);
    }
}

}  // namespace

void Orka_Tick() {
    Orka_ProcessVoiceQueue();
    TickPrimary();
    TickSecondary();
    PromoteSecondary();
    TickEffects();
    if (g_OrkaMessageQueueLock.load() == 0) Orka_ProcessMessageQueue();
    Spu_StepReverbLoad();
    Orka_SetVoicePitch();
}

void Spu_UpdateVoiceRegisters(OrkaTrack* track, uint32_t bit) {
    OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
    SlideExpression(track);
    if (track->pitch_slide_duration != 0) {
        --track->pitch_slide_duration;
        track->pitch_slide_current = uint16_t(track->pitch_slide_current + track->pitch_slide_delta);
        track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    }
    if (track->volume_duration != 0) {
        --track->volume_duration;
        const uint32_t before = (track->volume_base >> 8) & 0x7F;
        track->volume_base = uint16_t(track->volume_base + track->volume_delta);
        if (((track->volume_base >> 8) & 0x7F) != before) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    }
    if (track->panpot_duration != 0) {
        --track->panpot_duration;
        const uint32_t before = HighByte(uint16_t(track->pan_target));
        track->pan_target = int16_t(track->pan_target + track->pan_delta);
        if ((track->flags & ORKA_TRACK_FLAG_EFFECT_VOLUME) && HighByte(uint16_t(track->pan_target)) != before) {
            track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
        }
    }
    if (track->panpot_slide_duration != 0) {
        --track->panpot_slide_duration;
        const uint32_t before = HighByte(track->panpot);
        track->panpot = uint16_t(track->panpot + track->panpot_delta);
        if (HighByte(track->panpot) != before) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    }
    if (track->pitch_lfo_counter != 0) --track->pitch_lfo_counter;
    if (track->volume_lfo_counter != 0) --track->volume_lfo_counter;
    StepKeyDelays(track, bit, &bank->key_off_dirty_mask, &bank->adsr_dirty_mask, kUpdateModeMasks);
    StepLfoDepthSlides(track, true);
    StepPortamento(track);
}

void Spu_TickVoiceEnvelopes(OrkaTrack* track, uint32_t bit) {
    // The effect's volume, pan and pitch-value slides run with the message
    // slides every fourth tick instead.
    SlideExpression(track);
    StepKeyDelays(track, bit, &g_OrkaTrack34Mask, &g_OrkaTrack3CMask, kUpdateNoiseClock | kUpdateModeMasks);
    StepLfoDepthSlides(track, false);
    StepPortamento(track);
}

void Orka_InitVoiceState(OrkaTrack* track, uint8_t* code) {
    *track = OrkaTrack{};
    track->pc = code;
    // A stray loop end before any loop start goes back to the track's start.
    for (uint8_t*& point : track->call_stack) point = code;
    track->note_length = 4;  // the code first runs on the fourth step
    track->pan_duration = 2;
    track->volume_base = 127 << 8;
    track->expression_value = 0x3FFF << 16;
    track->panpot = 128 << 8;  // centre
    track->note_pitch = 255;
    track->assigned_voice_index = 24;  // no voice
    Orka_SetNotePitch(track, 0);
}
