// The byte-code opcode handlers. Music and effect tracks share them; where they
// differ, an effect track works on the effect-wide noise, reverb and FM masks
// and noise clock instead of the current bank's.
#include <cstdint>

#include "orka/sequencer_ops.h"
#include "orka/sequencer_ops_internal.h"

namespace {

// These bits are only ever ORed into g_OrkaVoiceUpdateFlags here; no handler writes the hardware
// itself. A handler that changes a noise, reverb or FM mask, the noise clock or the bank's volume
// has to raise the matching bit, or its change goes unannounced.
constexpr uint32_t kNoiseClockDirty = 0x10;
constexpr uint32_t kModeMasksDirty = 0x100;
constexpr uint32_t kReverbDepthDirty = 0x80;

// Read anew on each call and dereferenced without a check, so a current bank must be set before
// any handler that reaches it runs.
OrkaSequencerBank* Bank() { return g_OrkaCurrentBankPointer; }

// There is no bounds check here. A handler must read exactly the number of bytes OrkaOps_ArgBytes
// or OrkaOps_ExtArgBytes reports for its opcode, so changing a handler's arguments means changing
// that count too.
uint8_t NextByte(OrkaTrack* track) { return *track->pc++; }

// Low byte first, put together bytewise so that `pc` may be odd: 34 12 reads as 0x1234.
uint16_t NextU16(OrkaTrack* track) {
    const uint16_t value = uint16_t(track->pc[0] | track->pc[1] << 8);
    track->pc += 2;
    return value;
}

// The target of a relative field at `pc`, counted from the field's end; `pc`
// moves past the field.
uint8_t* NextRelative(OrkaTrack* track) {
    // With the field at offset 10 and a value of -4, the target is 10 + 2 - 4 = 8, while `pc` goes
    // on to 12.
    uint8_t* field = track->pc;
    track->pc += 2;
    return field + 2 + OrkaOps_ReadS16(field);
}

// For music tracks the bank's key_off_dirty_mask serves as the noise mask, and in the next two
// helpers volume_dirty_mask as reverb and adsr_dirty_mask as FM. Each helper returns a reference,
// so callers set and clear bits in place.
uint32_t& NoiseMask(OrkaTrack* track) {
    return OrkaOps_IsEffect(track) ? g_OrkaTrack34Mask : Bank()->key_off_dirty_mask;
}
uint32_t& ReverbMask(OrkaTrack* track) {
    return OrkaOps_IsEffect(track) ? g_OrkaTrack38Mask : Bank()->volume_dirty_mask;
}
uint32_t& FmMask(OrkaTrack* track) { return OrkaOps_IsEffect(track) ? g_OrkaTrack3CMask : Bank()->adsr_dirty_mask; }

// (target - current) / duration, signed and truncated toward zero.
int32_t SlideStep(int64_t target, int64_t current, uint32_t duration) {
    // The 64-bit operands keep the difference of two 32-bit values from overflowing. `duration`
    // must not be zero; the callers pass a result of OrkaOps_Count. Truncation can leave the steps
    // short of the target: 4096 over 3 gives 1365 a step, 4095 in all.
    return int32_t((target - current) / int64_t(duration));
}

// A delay byte of the noise and FM toggles: x + 1 steps, 0 giving 257.
uint16_t ToggleDelay(uint8_t x) { return uint16_t(x != 0 ? x + 1 : 257); }

// The track's end, shared by A0 and the end-of-track opcodes that read on.
void EndTrack(OrkaTrack* track, uint32_t bit) {
    // Effect tracks have their bit taken out of the effect-wide masks, music tracks out of the
    // current bank's, so ending one kind leaves the other's state alone.
    if (OrkaOps_IsEffect(track)) {
        track->key_off_mask = 0;
        track->key_on_mask = 0;
        g_SpuActiveVoiceMask &= ~bit;
        g_OrkaTrack34Mask &= ~bit;
        g_OrkaTrack38Mask &= ~bit;
        g_OrkaTrack3CMask &= ~bit;
        g_OrkaVoiceMaskScratch &= ~bit;
    } else {
        OrkaSequencerBank* bank = Bank();
        bank->active_voice_mask &= ~bit;
        // Tested after this track's bit is gone, so the last music track to end is the one that
        // clears the bank's id and the loop counter.
        if (bank->active_voice_mask == 0) {
            bank->bank_id = 0;
            g_OrkaSeqLoopCounter = 0;
        }
        bank->pending_voice_mask &= ~bit;
        bank->yield_voice_mask &= ~bit;
        bank->key_off_dirty_mask &= ~bit;
        bank->volume_dirty_mask &= ~bit;
        bank->adsr_dirty_mask &= ~bit;
        // Returns the send voice TakeSendVoice reserved. This needs the SEND_VOICE flag, so it has
        // to come before the flags are zeroed below; otherwise the voice would stay reserved with
        // no track to give it back.
        if (track->flags & ORKA_TRACK_FLAG_SEND_VOICE) bank->reserved_voice_mask &= ~(1u << (track->voice_index & 31));
    }
    track->flags = 0;
    g_OrkaVoiceUpdateFlags |= kNoiseClockDirty | kModeMasksDirty;
}

void ReverbOff(OrkaTrack* track, uint32_t bit) {
    ReverbMask(track) &= ~bit;
    if (!OrkaOps_IsEffect(track) && (track->flags & ORKA_TRACK_FLAG_SEND_VOICE)) {
        Bank()->reserved_voice_mask &= ~(1u << (track->voice_index & 31));
    }
    g_OrkaVoiceUpdateFlags |= kModeMasksDirty;
}

void NoiseOff(OrkaTrack* track, uint32_t bit) {
    // The mask bit and the delay go together: ToggleDelay never yields 0, so a zero key_on_delay
    // cannot be mistaken for a delay that SeqOp_SetDuration or SeqOp_SetDurationBAAndMask has set.
    NoiseMask(track) &= ~bit;
    track->key_on_delay = 0;
    g_OrkaVoiceUpdateFlags |= kNoiseClockDirty | kModeMasksDirty;
}

void FmOff(OrkaTrack* track, uint32_t bit) {
    // As in NoiseOff, zero drops the delay set by SeqOp_SetRepeatCount or SeqOp_SetDurationAlt. FM
    // does not involve the noise clock, so only the mode masks are marked.
    FmMask(track) &= ~bit;
    track->key_off_delay = 0;
    g_OrkaVoiceUpdateFlags |= kModeMasksDirty;
}

// FM is for music tracks and for the second part of a two-part effect only.
void FmOn(OrkaTrack* track, uint32_t bit) {
    // For any other effect track the mask bit stays as it was, though the update flag is raised
    // all the same.
    if (!OrkaOps_IsEffect(track) || (track->flags & ORKA_TRACK_FLAG_SECOND_PART)) FmMask(track) |= bit;
    g_OrkaVoiceUpdateFlags |= kModeMasksDirty;
}

// A1 and FC 0A: instrument x, the pitch of a sounding note kept in step.
void ChangeInstrument(OrkaTrack* track, uint32_t bit, uint8_t x) {
    uint32_t slot = x;
    const bool effect = OrkaOps_IsEffect(track);
    // With status bit 0x100 set, a music track's instruments from 32 up are taken 48 slots higher:
    // 32 becomes 80, while 31 stays 31. Effect tracks use x as it is.
    if (!effect && x >= 32 && (Bank()->status_flags & 0x100)) slot += 48;
    // note_pitch holds the current instrument's index, and 255 stands for none, as
    // SeqOp_SetReturnPoint leaves it. The base is scaled by the ratio of the two instruments'
    // pitches: a base of 6000 going from pitch 4000 to 2000 becomes 3000. This must precede
    // Orka_SetNotePitch, while the old index is still there to read.
    if (track->note_pitch != 255) {
        const uint32_t oldPitch = g_OrkaInstrumentTable[track->note_pitch & 0xFF].pitch[0];
        const uint32_t newPitch = g_OrkaInstrumentTable[slot & 0xFF].pitch[0];
        // An instrument without a pitch leaves the pitch as it is rather than
        // dividing by zero.
        if (oldPitch != 0) track->pitch_base = uint32_t(uint64_t(track->pitch_base) * newPitch / oldPitch);
        // A music voice whose bit is in both masks is held by an effect. Its pitch_base is still
        // rescaled, but no pitch update is requested, so the effect's sound is not disturbed.
        const bool held = !effect && (Bank()->allocated_voice_mask & bit) && (g_SpuActiveVoiceMask & bit);
        if (!held) track->update_flags |= ORKA_VOICE_PARAM_PITCH;
    }
    Orka_SetNotePitch(track, slot);
    // A plain instrument ends the key split that SeqOp_SetReturnPoint began.
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_KEY_SPLIT);
}

// FC 17 and FC 18: reverb on and, once, a send voice from the bank's free ones.
void TakeSendVoice(OrkaTrack* track, uint32_t bit) {
    // Reverb goes on in any case, even if the track already has a send voice or none is free.
    ReverbMask(track) |= bit;
    g_OrkaVoiceUpdateFlags |= kModeMasksDirty;
    if (track->flags & ORKA_TRACK_FLAG_SEND_VOICE) return;
    OrkaSequencerBank* bank = Bank();
    // The lowest of the 24 voices that is neither reserved nor active wins: reserved 0x3 and
    // active 0x4 give voice 3. If all are taken the flag stays clear, so a later FC 17 or FC 18
    // tries again.
    const uint32_t taken = bank->reserved_voice_mask | bank->active_voice_mask;
    for (uint32_t voice = 0; voice < 24; ++voice) {
        if (!(taken & (1u << voice))) {
            bank->reserved_voice_mask |= 1u << voice;
            // The index and the flag are the track's record of what it holds; EndTrack and
            // ReverbOff use both to clear the reserved bit.
            track->voice_index = uint16_t(voice);
            track->flags |= ORKA_TRACK_FLAG_SEND_VOICE;
            return;
        }
    }
}

}  // namespace

// ---- Main opcodes ----

void SeqOp_StopVoice(OrkaTrack* track, uint32_t bit) { EndTrack(track, bit); }

// Starts no note in spite of its name: it only changes the instrument.
void Orka_PlayNote(OrkaTrack* track, uint32_t bit) { ChangeInstrument(track, bit, NextByte(track)); }

// Sets the note length, not a volume. The three length fields get the same value, and a fixed
// length left by SeqOp_AdjustVolumeTarget is dropped so that it cannot override the new one.
void SeqOp_SetVolume(OrkaTrack* track, uint32_t) {
    const uint8_t x = NextByte(track);
    track->note_length = x;
    track->pan_duration = x;
    track->default_note_length = x;
    track->fixed_note_length = 0;
}

void SeqOp_ReadVolume(OrkaTrack* track, uint32_t) {
    // The volume sits in the high byte, leaving the low byte as the fraction SeqOp_SlideVolume
    // works with: 0x64 is stored as 0x6400.
    track->volume_base = uint16_t(NextByte(track) << 8);
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void SeqOp_SetVibratoParams(OrkaTrack* track, uint32_t) {
    track->vibrato_duration = uint16_t(OrkaOps_Count(NextByte(track)));
    track->vibrato_delta = int8_t(NextByte(track));
}

// The byte is stored whole, while the two opcodes below wrap into 0 to 15: 15 steps up to 0, 0
// steps down to 15, and a stored 20 steps up to 5.
void SeqOp_ReadPanpot(OrkaTrack* track, uint32_t) { track->panpot_step = NextByte(track); }
void SeqOp_IncPanpot(OrkaTrack* track, uint32_t) { track->panpot_step = uint16_t((track->panpot_step + 1) & 15); }
void SeqOp_DecPanpot(OrkaTrack* track, uint32_t) { track->panpot_step = uint16_t((track->panpot_step - 1) & 15); }

void SeqOp_SetVolumeOrExpression(OrkaTrack* track, uint32_t) {
    const uint8_t x = NextByte(track);
    // While the drum flag is set the byte is unsigned and goes to `volume`; the expression, its
    // slide and the update flags are left untouched.
    if (track->flags & ORKA_TRACK_FLAG_DRUM) {
        track->volume = int16_t(x << 7);
        return;
    }
    // A signed byte scaled by 2^23, so 127 becomes 0x3F800000. The shift is done on an unsigned
    // value because shifting a negative one left is not defined in older C++. Zeroing the duration
    // stops a slide that would otherwise move the new value.
    track->expression_value = int32_t(uint32_t(int32_t(int8_t(x))) << 23);
    track->expression_duration = 0;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void Orka_SetExpressionSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = int32_t(uint32_t(int32_t(int8_t(NextByte(track)))) << 23);
    // Drops the low 16 bits an earlier slide may have left, so the step is worked out from a clean
    // start. From 0 to 64 over 16 steps gives 0x20000000 / 16 = 0x02000000. The level itself does
    // not move here; only the slide is armed.
    track->expression_value = int32_t(uint32_t(track->expression_value) & 0xFFFF0000u);
    track->expression_delta = SlideStep(target, track->expression_value, duration);
    track->expression_duration = uint16_t(duration);
}

void Orka_SetPanpot(OrkaTrack* track, uint32_t) {
    // The byte is signed around a centre of 64, with the wrap done by the cut to 16 bits: 0 gives
    // 0x4000, 0x3F gives 0x7F00, and 0xC0 (-64) gives 0x10000, cut to 0.
    track->panpot = uint16_t((NextByte(track) + 64) << 8);
    track->panpot_slide_duration = 0;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void Orka_SetPanSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const uint16_t target = uint16_t((NextByte(track) + 64) << 8);
    // The fraction of an earlier slide goes before the step is computed. From centre 0x4000 to
    // 0x7F00 over 63 steps the delta is 256, one whole pan unit a step.
    track->panpot &= 0xFF00;
    track->panpot_delta = int16_t(SlideStep(target, track->panpot, duration));
    track->panpot_slide_duration = uint16_t(duration);
}

void SeqOp_SetTrack5AValue(OrkaTrack* track, uint32_t) {
    const uint8_t x = NextByte(track);
    uint16_t& clock = OrkaOps_IsEffect(track) ? g_OrkaTrack5ATransposeValue : Bank()->noise_clock;
    // Below 64 the byte is the new clock; from 64 up it is added modulo 64, which makes 127 a step
    // down: 10 + 127 = 137, and 137 & 63 = 9. Either way the result stays within 0 to 63.
    clock = x < 64 ? x : uint16_t((clock + x) & 0x3F);
    g_OrkaVoiceUpdateFlags |= kNoiseClockDirty;
}

void SeqOp_ReadAdsrAttackRate(OrkaTrack* track, uint32_t) {
    track->adsr_attack_rate = NextByte(track);
    track->update_flags |= ORKA_VOICE_PARAM_ADSR_ATTACK;
}
void SeqOp_ReadAdsrDecayRate(OrkaTrack* track, uint32_t) { track->adsr_decay_rate = NextByte(track); }
void SeqOp_ReadAdsrSustainLevel(OrkaTrack* track, uint32_t) { track->adsr_sustain_level = NextByte(track); }
void SeqOp_ReadAdsrDecayAndSustain(OrkaTrack* track, uint32_t) {
    track->adsr_decay_rate = NextByte(track);
    track->adsr_sustain_level = NextByte(track);
}
void SeqOp_ReadAdsrSustainRate(OrkaTrack* track, uint32_t) {
    track->adsr_sustain_rate = NextByte(track);
    track->update_flags |= ORKA_VOICE_PARAM_ADSR_SUSTAIN;
}
void SeqOp_ReadAdsrReleaseRate(OrkaTrack* track, uint32_t) {
    track->adsr_release_rate = NextByte(track);
    track->update_flags |= ORKA_VOICE_PARAM_ADSR_RELEASE;
}

// Goes back to the current instrument's envelope, replacing what the envelope opcodes have stored
// on the track, and so marks all envelope parameters for update.
void SeqOp_LoadInstrumentFromIndex(OrkaTrack* track, uint32_t) {
    OrkaOps_CopyEnvelope(track, g_OrkaInstrumentTable[track->note_pitch & 0xFF], true);
    track->update_flags |= ORKA_VOICE_PARAM_ADSR_ALL;
}

void SeqOp_SetPitchLFO(OrkaTrack* track, uint32_t) {
    const uint8_t x = NextByte(track);
    const uint32_t period = OrkaOps_Count(NextByte(track));
    const uint8_t wave = NextByte(track) & 15;  // the wave table has 16 entries
    track->flags |= ORKA_TRACK_FLAG_PITCH_LFO;
    track->pitch_lfo_duration = uint16_t(period);
    track->pitch_lfo_selector = wave;
    track->pitch_lfo_table = g_OrkaSoundEntryTable[wave];
    // The first byte means different things. For a music track it is the delay before the LFO sets
    // in; an effect track has no delay and takes it as the depth, with 0 keeping the depth it had.
    if (OrkaOps_IsEffect(track)) {
        track->pitch_lfo_delay = 0;
        if (x != 0) track->pitch_lfo_target = uint16_t(x << 8);
    } else {
        track->pitch_lfo_delay = x;
    }
    // Called after pitch_lfo_target may have changed, as in SeqOp_UpdatePitchLFOTarget; any new
    // code that sets the target directly needs the same call.
    Orka_UpdatePitchLfoDepth(track);
    track->pitch_lfo_counter = track->pitch_lfo_delay;
    track->pitch_lfo_phase = 1;
}

void SeqOp_UpdatePitchLFOTarget(OrkaTrack* track, uint32_t) {
    track->pitch_lfo_target = uint16_t(NextByte(track) << 8);
    Orka_UpdatePitchLfoDepth(track);
}

void SeqOp_StopPitchLFO(OrkaTrack* track, uint32_t) {
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_PITCH_LFO);
    // The last offset is zeroed and a pitch update requested, or the sounding note would stay bent
    // where the LFO left it.
    track->pitch_lfo_value = 0;
    track->update_flags |= ORKA_VOICE_PARAM_PITCH;
}

void SeqOp_ReadAdsrAttack(OrkaTrack* track, uint32_t) { track->adsr_attack = NextByte(track); }

void SeqOp_SetVolumeLFO(OrkaTrack* track, uint32_t) {
    const uint8_t x = NextByte(track);
    const uint32_t period = OrkaOps_Count(NextByte(track));
    const uint8_t wave = NextByte(track) & 15;
    track->flags |= ORKA_TRACK_FLAG_VOLUME_LFO;
    track->volume_lfo_duration = uint16_t(period);
    track->volume_lfo_selector = wave;
    track->volume_lfo_table = g_OrkaSoundEntryTable[wave];
    // The same double meaning of x as in SeqOp_SetPitchLFO, but a volume LFO has no derived depth
    // to refresh.
    if (OrkaOps_IsEffect(track)) {
        track->volume_lfo_delay = 0;
        if (x != 0) track->volume_lfo_target = uint16_t(x << 8);
    } else {
        track->volume_lfo_delay = x;
    }
    track->volume_lfo_counter = track->volume_lfo_delay;
    track->volume_lfo_phase = 1;
}

void SeqOp_UpdateVolumeLFOTarget(OrkaTrack* track, uint32_t) {
    track->volume_lfo_target = uint16_t(NextByte(track) << 8);
}

void SeqOp_ResetTrack(OrkaTrack* track, uint32_t) {
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_VOLUME_LFO);
    track->volume_lfo_value = 0;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void SeqOp_ReadAdsrSustain(OrkaTrack* track, uint32_t) { track->adsr_sustain = NextByte(track); }

// Starts the pan LFO. It takes no delay byte and leaves the depth alone, which comes from
// SeqOp_SetPitchBase.
void SeqOp_LoadSoundEntry(OrkaTrack* track, uint32_t) {
    const uint32_t period = OrkaOps_Count(NextByte(track));
    const uint8_t wave = NextByte(track) & 15;
    track->flags |= ORKA_TRACK_FLAG_PAN_LFO;
    track->aux_lfo_duration = uint16_t(period);
    track->aux_lfo_selector = wave;
    track->aux_lfo_table = g_OrkaSoundEntryTable[wave];
    track->aux_lfo_phase = 1;
}

// The pan LFO's depth, scaled by 128 where the pitch and volume LFOs use 256: 0x40 becomes 0x2000.
// SeqOp_PitchSlide must keep to the same scale.
void SeqOp_SetPitchBase(OrkaTrack* track, uint32_t) { track->aux_lfo_target = uint16_t(NextByte(track) << 7); }

void SeqOp_ResetFlag4State(OrkaTrack* track, uint32_t) {
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_PAN_LFO);
    track->aux_lfo_value = 0;
    // Pan has no update flag of its own here; as in Orka_SetPanpot, the volume flag carries the
    // change.
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void SeqOp_ReadAdsrRelease(OrkaTrack* track, uint32_t) { track->adsr_release = NextByte(track); }

void SeqOp_ReadExpression(OrkaTrack* track, uint32_t) { track->expression = int8_t(NextByte(track)); }
void SeqOp_AdjustExpression(OrkaTrack* track, uint32_t) {
    // The signed byte is added to the present value without clamping, so repeated use accumulates.
    track->expression = int16_t(track->expression + int8_t(NextByte(track)));
}

void SeqOp_SetTrack38Mask(OrkaTrack* track, uint32_t bit) {
    ReverbMask(track) |= bit;
    g_OrkaVoiceUpdateFlags |= kModeMasksDirty;
}
void SeqOp_ClearMask(OrkaTrack* track, uint32_t bit) { ReverbOff(track, bit); }

void SeqOp_SetTrack34Mask(OrkaTrack* track, uint32_t bit) {
    NoiseMask(track) |= bit;
    g_OrkaVoiceUpdateFlags |= kNoiseClockDirty | kModeMasksDirty;
}
void SeqOp_ClearTrack34Mask(OrkaTrack* track, uint32_t bit) { NoiseOff(track, bit); }

void SeqOp_SetMask(OrkaTrack* track, uint32_t bit) { FmOn(track, bit); }
void SeqOp_ClearTrack3CMask(OrkaTrack* track, uint32_t bit) { FmOff(track, bit); }

void SeqOp_PushLoopPoint(OrkaTrack* track, uint32_t) {
    // The index moves first and wraps at four levels, so a fifth nested loop overwrites the
    // outermost. `pc` is already past the opcode and thus marks the first byte of the loop body.
    track->call_stack_index = uint16_t((track->call_stack_index + 1) & 3);
    track->call_stack[track->call_stack_index] = track->pc;
    track->repeat_counters[track->call_stack_index] = 0;
}

void SeqOp_LoopCounter(OrkaTrack* track, uint32_t) {
    const uint32_t count = OrkaOps_Count(NextByte(track));
    const uint32_t index = track->call_stack_index & 3u;
    // Counts finished passes. With a count of 3 the counter reaches 1 and 2 and jumps back, then
    // reaches 3 and falls through, so the body runs three times.
    track->repeat_counters[index] = uint16_t(track->repeat_counters[index] + 1);
    if (track->repeat_counters[index] == count) {
        // Leaving the outermost loop wraps the index as a push does, so the
        // next loop end still reads inside the call stack.
        track->call_stack_index = uint16_t((index - 1) & 3u);
    } else {
        track->pc = track->call_stack[index];
    }
}

// Loops back with no limit and never pops the level. The counter still goes up, which is what lets
// the two JumpIfLoopCount opcodes leave such a loop on a chosen pass.
void SeqOp_Return(OrkaTrack* track, uint32_t) {
    const uint32_t index = track->call_stack_index & 3u;
    track->repeat_counters[index] = uint16_t(track->repeat_counters[index] + 1);
    track->pc = track->call_stack[index];
}

void SeqOp_StopAndClearTrack(OrkaTrack* track, uint32_t bit) {
    track->flags &= ~ORKA_TRACK_FLAG_STOP_CLEAR_MASK;
    NoiseOff(track, bit);
    FmOff(track, bit);
    ReverbOff(track, bit);
    // Clears bits 0 and 2; bit 0 is the one SeqOp_EnableField84 and SeqOp_SetTremoloParams set.
    track->tremolo_phase &= uint16_t(~5u);
}

void SeqOp_EnableField84(OrkaTrack* track, uint32_t) { track->tremolo_phase |= 1; }

void SeqOp_Noop_904AC(OrkaTrack*, uint32_t) {}

void SeqOp_SetDurationBAAndMask(OrkaTrack* track, uint32_t bit) {
    // Noise comes on at once and the delay is armed with it; SeqOp_SetDuration arms the delay
    // alone and leaves the mask as it is.
    track->key_on_delay = ToggleDelay(NextByte(track));
    NoiseMask(track) |= bit;
    g_OrkaVoiceUpdateFlags |= kNoiseClockDirty | kModeMasksDirty;
}

void SeqOp_SetDuration(OrkaTrack* track, uint32_t) { track->key_on_delay = ToggleDelay(NextByte(track)); }

void SeqOp_Noop_904B4(OrkaTrack*, uint32_t) {}
void SeqOp_Noop_904BC(OrkaTrack*, uint32_t) {}

void SeqOp_SetRepeatCount(OrkaTrack* track, uint32_t bit) {
    // The FM counterpart of SeqOp_SetDurationBAAndMask. The delay is stored even for an effect
    // track that FmOn does not let into the mask.
    track->key_off_delay = ToggleDelay(NextByte(track));
    FmOn(track, bit);
}

void SeqOp_SetDurationAlt(OrkaTrack* track, uint32_t) { track->key_off_delay = ToggleDelay(NextByte(track)); }

void SeqOp_SetFlag4(OrkaTrack* track, uint32_t) { track->flags |= ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS; }
void SeqOp_ClearFlag10(OrkaTrack* track, uint32_t) { track->flags &= ~uint32_t(ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS); }
void SeqOp_SetFlag20(OrkaTrack* track, uint32_t) { track->flags |= ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS; }
void SeqOp_ClearFlag20(OrkaTrack* track, uint32_t) {
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS);
}

void SeqOp_ReadDetune(OrkaTrack* track, uint32_t) { track->detune = int8_t(NextByte(track)); }
void SeqOp_AdjustDetune(OrkaTrack* track, uint32_t) { track->detune = int16_t(track->detune + int8_t(NextByte(track))); }

void SeqOp_SetTremoloParams(OrkaTrack* track, uint32_t) {
    track->tremolo_phase |= 1;
    track->tremolo_duration = uint16_t(OrkaOps_Count(NextByte(track)));
    // Counter and delta restart so that nothing of an earlier run carries into the new duration.
    track->tremolo_counter = 0;
    track->tremolo_delta = 0;
}

void SeqOp_StopTremolo(OrkaTrack* track, uint32_t) { track->tremolo_duration = 0; }

void SeqOp_AdjustVolumeTarget(OrkaTrack* track, uint32_t) {
    const int32_t x = int8_t(NextByte(track));
    // Zero cancels the fixed length instead of fixing it at the default.
    if (x == 0) {
        track->fixed_note_length = 0;
        return;
    }
    // Always counted from the length SeqOp_SetVolume stored, so repeated adjustments do not add
    // up. With a default of 48, -8 gives 40 and -60 is held at 1; the lower limit matters because
    // 0 means no fixed length.
    int32_t length = track->default_note_length + x;
    if (length > 255) length = 255;
    if (length < 1) length = 1;
    track->fixed_note_length = int16_t(length);
}

// Slides the pitch LFO's depth, not the pan: from 0 to 0x40 over 64 steps, 16384 / 64 = 256 a
// step. Depth and target share the scale of 256 used by SeqOp_UpdatePitchLFOTarget.
void SeqOp_SetPanSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = NextByte(track) << 8;
    track->pitch_lfo_delta = int16_t(SlideStep(target, track->pitch_lfo_target, duration));
    track->pitch_lfo_slide_duration = uint16_t(duration);
}

// The same slide for the volume LFO's depth.
void SeqOp_SetExpressionSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = NextByte(track) << 8;
    track->volume_lfo_delta = int16_t(SlideStep(target, track->volume_lfo_target, duration));
    track->volume_lfo_slide_duration = uint16_t(duration);
}

// Slides the pan LFO's depth, and therefore shifts by 7, as SeqOp_SetPitchBase does.
void SeqOp_PitchSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = NextByte(track) << 7;
    track->aux_lfo_delta = int16_t(SlideStep(target, track->aux_lfo_target, duration));
    track->aux_lfo_slide_duration = uint16_t(duration);
}

void SeqOp_SetSustainFlag(OrkaTrack* track, uint32_t) { track->flags |= ORKA_TRACK_FLAG_STOP_AT_LOOP_END; }

// Not a no-op: it ends the track just as A0 does.
void SeqOp_Noop(OrkaTrack* track, uint32_t bit) { EndTrack(track, bit); }

// ---- Extended opcodes ----

void SeqOp_SetTempo(OrkaTrack* track, uint32_t) {
    // The tempo keeps its whole part in the upper 16 bits and a fraction for slides in the lower.
    // Clearing the duration keeps a running slide from pulling the tempo away again.
    Bank()->tempo = uint32_t(NextU16(track)) << 16;
    Bank()->tempo_slide_duration = 0;
}

void SeqOp_SetPitchSlideTarget(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const uint32_t target = uint32_t(NextU16(track)) << 16;
    OrkaSequencerBank* bank = Bank();
    bank->tempo &= 0xFFFF0000u;
    // A falling tempo gives a negative step, kept as its two's complement so that unsigned
    // addition still counts down: 0x100 to 0x80 over 128 steps is -0x10000, stored as 0xFFFF0000.
    bank->tempo_delta = uint32_t(SlideStep(target, bank->tempo, duration));
    bank->tempo_slide_duration = uint16_t(duration);
}

// Sets the bank's volume, not a tempo slide. The reverb depth is marked because the volume changes
// at once; SeqOp_SetVolumeSlideTarget below only arms a slide and marks nothing.
void SeqOp_SetTempoSlide(OrkaTrack* track, uint32_t) {
    Bank()->volume = uint32_t(NextU16(track)) << 16;
    Bank()->volume_slide_duration = 0;
    g_OrkaVoiceUpdateFlags |= kReverbDepthDirty;
}

void SeqOp_SetVolumeSlideTarget(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const uint32_t target = uint32_t(NextU16(track)) << 16;
    OrkaSequencerBank* bank = Bank();
    // Unlike the tempo slide, this starts from the exact present volume, fraction included.
    bank->volume_delta = uint32_t(SlideStep(target, bank->volume, duration));
    bank->volume_slide_duration = uint16_t(duration);
}

void SeqOp_SetBranchTarget(OrkaTrack* track, uint32_t) {
    track->branch_target = NextRelative(track);
    track->flags |= ORKA_TRACK_FLAG_DRUM;
    // The units agree: an expression of x is x << 23, and shifted down by 16 that is x << 7, the
    // scale SeqOp_SetVolumeOrExpression writes to `volume` in drum mode.
    track->volume = int16_t(track->expression_value >> 16);
}

void SeqOp_ClearFlag3(OrkaTrack* track, uint32_t) { track->flags &= ~uint32_t(ORKA_TRACK_FLAG_DRUM); }

// A distance of 0 goes on with the next opcode, and -4 lands back on this opcode's own FC byte.
void SeqOp_JumpRelative(OrkaTrack* track, uint32_t) { track->pc = NextRelative(track); }

void SeqOp_BranchIfLoopLimitReached(OrkaTrack* track, uint32_t) {
    const uint8_t value = NextByte(track);
    // The field is read before the test so that `pc` stands past the arguments when the branch is
    // not taken; the two loop-count jumps below do the same.
    uint8_t* target = NextRelative(track);
    if (Bank()->condition_value >= value) track->pc = target;
}

void SeqOp_JumpIfLoopCount(OrkaTrack* track, uint32_t) {
    const uint32_t count = OrkaOps_Count(NextByte(track));
    uint8_t* target = NextRelative(track);
    // The counter holds finished passes, so the one under way is one more: a count of 2 jumps
    // during the second pass, when the counter is 1. The loop level stays on the stack.
    if (track->repeat_counters[track->call_stack_index & 3] + 1u == count) track->pc = target;
}

void SeqOp_JumpIfLoopCountPop(OrkaTrack* track, uint32_t) {
    const uint32_t count = OrkaOps_Count(NextByte(track));
    uint8_t* target = NextRelative(track);
    const uint32_t index = track->call_stack_index & 3u;
    if (track->repeat_counters[index] + 1u == count) {
        track->pc = target;
        // Drops the loop level along with the jump, for leaving a loop for good; the index wraps
        // as in SeqOp_LoopCounter.
        track->call_stack_index = uint16_t((index - 1) & 3u);
    }
}

void Orka_TieNote(OrkaTrack* track, uint32_t bit) {
    ChangeInstrument(track, bit, NextByte(track));
    // Set after the instrument change so that the change cannot overwrite it.
    track->sample_header = 0x1010;  // the silent sample; the loop point is the instrument's
}

// Each distance counts from the end of its own field: with the arguments at offset 100 and both
// values 6, the streams start at 108 and 110. A value of 0 means that stream is absent and is
// passed as null.
void SeqOp_LoadNestedStreams(OrkaTrack* track, uint32_t) {
    uint8_t* firstField = track->pc;
    uint8_t* secondField = track->pc + 2;
    track->pc += 4;
    const int32_t first = OrkaOps_ReadS16(firstField);
    const int32_t second = OrkaOps_ReadS16(secondField);
    g_OrkaNestedSource.key_off_mask = 0;
    g_OrkaNestedSource.key_on_mask = 0;
    // Both values go back to the units of the opcode bytes by undoing the shifts of Orka_SetPanpot
    // and SeqOp_SetVolumeOrExpression; the pan keeps its centre of 64.
    g_OrkaNestedSource.pan = uint32_t(track->panpot >> 8);
    g_OrkaNestedSource.pan_target = uint32_t(track->expression_value >> 23);
    // The parts lie in the starting track's block and are held to it.
    Seq_StartNestedStreams(&g_OrkaNestedSource, first != 0 ? firstField + 2 + first : nullptr,
                           second != 0 ? secondField + 2 + second : nullptr, track->block);
}

void SeqOp_Skip2(OrkaTrack* track, uint32_t) { track->pc += 2; }

void SeqOp_Ignore(OrkaTrack*, uint32_t) {}

void Orka_SetPanTarget(OrkaTrack* track, uint32_t) {
    // Signed, with 8 bits of fraction: 0xFF becomes -256, that is -1. The volume is only refreshed
    // if the track has the effect volume flag.
    track->pan_target = int16_t(NextByte(track) << 8);
    track->panpot_duration = 0;
    if (track->flags & ORKA_TRACK_FLAG_EFFECT_VOLUME) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void Orka_SetPanTargetSlide(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = int16_t(NextByte(track) << 8);
    track->pan_delta = int16_t(SlideStep(target, track->pan_target, duration));
    track->panpot_duration = uint16_t(duration);
}

void Orka_SetReleaseRate(OrkaTrack* track, uint32_t) {
    track->adsr_release_rate = NextByte(track);
    track->flags |= ORKA_TRACK_FLAG_FIXED_RELEASE;
}

// Undoes Orka_SetReleaseRate: the flag goes and the rate comes from the current instrument again,
// not from whatever was set before.
void Orka_ResetReleaseRate(OrkaTrack* track, uint32_t) {
    track->flags &= ~uint32_t(ORKA_TRACK_FLAG_FIXED_RELEASE);
    track->adsr_release_rate = g_OrkaInstrumentTable[track->note_pitch & 0xFF].adsr_release_rate;
}

void SeqOp_SlideVolume(OrkaTrack* track, uint32_t) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = NextByte(track) << 8;
    // Drops the fraction, and the top bit with it, before the step is taken: from 0x4000 to 0x6000
    // over 32 steps gives 256 a step.
    track->volume_base &= 0x7F00;
    track->volume_delta = int16_t(SlideStep(target, track->volume_base, duration));
    track->volume_duration = uint16_t(duration);
}

void SeqOp_SetReturnPoint(OrkaTrack* track, uint32_t) {
    track->repeat_target = NextRelative(track);
    track->flags |= ORKA_TRACK_FLAG_KEY_SPLIT;
    track->current_note = 0;
    // Marks that there is no current instrument, so ChangeInstrument will not rescale the pitch
    // from the one used before the split.
    track->note_pitch = 255;
}

void SeqOp_StreamPair(OrkaTrack* track, uint32_t) {
    OrkaSequencerBank* bank = Bank();
    bank->ticks_per_beat = NextByte(track);
    bank->beats_per_measure = NextByte(track);
    // A new metre starts counting from its first beat; the measure number is left to
    // SeqOp_ReadTrack64U16.
    bank->tick = 0;
    bank->beat = 0;
}

void SeqOp_ReadTrack64U16(OrkaTrack* track, uint32_t) { Bank()->measure = NextU16(track); }

void SeqOp_NoteOnWithVoiceAlloc(OrkaTrack* track, uint32_t bit) {
    track->pitch_slide_current = uint16_t(NextByte(track) << 8);
    // Stops a running slide before it can move the new value.
    track->pitch_slide_duration = 0;
    TakeSendVoice(track, bit);
}

void SeqOp_NoteOnWithPitchSlide(OrkaTrack* track, uint32_t bit) {
    const uint32_t duration = OrkaOps_Count(NextByte(track));
    const int32_t target = int8_t(NextByte(track));
    track->pitch_slide_current &= 0xFF00;
    // The signed cast matters: dividing by the unsigned duration would turn a negative difference
    // into a huge positive one. From 0x10 to 0x30 over 32 steps the result is 32 * 256 / 32 = 256
    // a step.
    track->pitch_slide_delta = int16_t((target - (track->pitch_slide_current >> 8)) * 256 / int32_t(duration));
    track->pitch_slide_duration = uint16_t(duration);
    TakeSendVoice(track, bit);
}
