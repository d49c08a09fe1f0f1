// The music side of the driver's messages: starting, ending, keeping and
// saving songs in the two sequence banks, the music pause and resume, the
// playback mode, the mute mask, the banks' music volumes, and the slides of
// the music volume, the disc-audio input volume, the tempo and pitch scales
// and the effects' volume, pan and pitch value, which advance every fourth
// tick.
//
// Every handler runs at the end of a tick, inside the kernel's root-counter
// service; the register writes they make take the audio lock themselves.
#include <cstdint>
#include <cstring>

#include "libspu/libspu.h"
#include "orka/orka_internal.h"

using namespace orka;

OrkaSequencerBank g_OrkaTrackStateBackup = {};
OrkaVoiceBank g_OrkaVoiceStateBackup = {};
// The song whose saved copy a start of that song resumes. Nothing in the
// driver selects one (the resume clears it), so song starts always start
// afresh unless a caller sets it.
uint16_t g_OrkaSelectedBankId = 0;
uint32_t g_OrkaVoiceKeyOnState = 0;
int32_t g_OrkaCdInputAccumulator = 0x7FFF0000;
int16_t g_OrkaGlobalPitchSlideCounter = 0;
int32_t g_OrkaGlobalPitchSlideStep = 0;
int16_t g_OrkaGlobalD2D0SlideCounter = 0;
int32_t g_OrkaGlobalD2D0SlideStep = 0;
int16_t g_OrkaGlobalD2CCSlideCounter = 0;
int32_t g_OrkaGlobalD2CCSlideStep = 0;
SpuCommonAttr g_OrkaSpuCommonAttr = {};

namespace {

constexpr uint32_t kUpperInstrumentArea = 0x100;  // bank status and key-on state
// The body's track, priority and fixed-voice masks.
constexpr size_t kBodyMaskBytes = 12;

// A saved song's instruments above the shared slots are kept as if streamed
// into the lower area; a resume moves them back up when its bank says so.
constexpr uint32_t kFirstBankSlot = 32;
constexpr uint32_t kUpperAreaShift = 48;

// Disc-audio input: left and right volume and its reverb switch.
constexpr uint64_t kCdInputAttributes = SPU_COMMON_CD_VOLL | SPU_COMMON_CD_VOLR | SPU_COMMON_CD_REV;

// The envelope a paused music voice is parked with: the fastest attack that
// never rises, a sustain that falls at once.
constexpr uint32_t kSilentAttackRate = 127;
constexpr int32_t kSilentAttackMode = 1;
constexpr uint32_t kSilentSustainRate = 127;
constexpr int32_t kSilentSustainMode = 3;

bool MusicPaused() { return (g_OrkaSeqPendingFlags & kMusicPaused) != 0; }

// Marks the tracks of `mask` with the dirty bits `flags`.
void MarkTracks(OrkaTrack* tracks, uint32_t mask, uint32_t flags) {
    for (int n = 0; n < kBankTracks; ++n) {
        if (mask & (1u << n)) tracks[n].update_flags |= flags;
    }
}

// The hardware voices the second bank's playing tracks sound on.
uint32_t SecondBankVoices() {
    uint32_t voices = 0;
    const uint32_t active = Secondary().active_voice_mask;
    for (int n = 0; n < kBankTracks; ++n) {
        if ((active & (1u << n)) == 0) continue;
        const int32_t voice = SecondaryTracks()[n].assigned_voice_index;
        if (voice >= 0 && voice < kVoices) voices |= 1u << voice;
    }
    return voices;
}

// Before a song takes the primary bank, every voice not kept by an effect or
// by the second bank's song is released, and the primary's own key-off
// requests (of the song being replaced) are dropped.
void ReleaseMusicVoices() {
    g_SpuPendingKeyOffMask |= kVoiceBits & ~(EffectVoices() | SecondBankVoices());
    Primary().key_off_request_mask = 0;
}

// The code of a track that is not in use: it ends (A0) at once when run.
void GiveDefaultProgram(OrkaTrack* track, uint16_t note_length, uint16_t gate) {
    track->pc = g_OrkaDefaultVoiceProgram;
    track->block = {g_OrkaDefaultVoiceProgram, g_OrkaDefaultVoiceProgram + sizeof g_OrkaDefaultVoiceProgram};
    track->note_length = note_length;
    track->pan_duration = gate;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The bank a music-volume message names: 0 or the current song's id is the
// primary, the second bank's song id the second bank; anything else none.
struct SelectedBank {
    OrkaSequencerBank* bank;
    OrkaTrack* tracks;
};
SelectedBank BankForSong(int32_t song) {
    if (song == 0 || song == int32_t(Primary().bank_id)) return {&Primary(), PrimaryTracks()};
    if (song == int32_t(Secondary().bank_id)) return {&Secondary(), SecondaryTracks()};
    return {nullptr, nullptr};
}

// The slides' step count: a duration of 0 is one step. The counters are
// signed 16-bit; a negative duration leaves the value where it was set.
int16_t SlideSteps(int32_t duration) {
    const int16_t steps = int16_t(duration);
    return steps == 0 ? int16_t(1) : steps;
}

// (target - start) / steps, signed and truncated toward zero.
int32_t SlideStep(int32_t start, int32_t target, int16_t steps) {
    if (steps <= 0) return 0;
    return int32_t(uint32_t(target) - uint32_t(start)) / int32_t(steps);
}

// A 16.16 value from an integer part: the shift is done unsigned, as the
// console's registers would, so that negative bytes wrap instead of growing.
int32_t Fixed(int32_t integer) { return int32_t(uint32_t(integer) << 16); }

int32_t SignedByteFixed(int32_t value) { return Fixed(int8_t(value)); }
int32_t VolumeFixed(int32_t value) { return Fixed(value & 0x7F); }
int32_t WordFixed(int32_t value) { return Fixed(value & 0xFFFF); }

// Starts a slide of a driver-wide value from where it stands to `target`.
void SlideValue(int16_t* counter, int32_t* step, int32_t start, int32_t duration, int32_t target) {
    const int16_t steps = SlideSteps(duration);
    *step = SlideStep(start, target, steps);
    *counter = steps;
}

// One running slide: adds the step while steps are left.
bool AdvanceSlide(int16_t* counter, int32_t* value, int32_t step) {
    if (*counter <= 0) return false;
    --*counter;
    *value = int32_t(uint32_t(*value) + uint32_t(step));
    return true;
}

// ---- Music volume of a bank ----

void SetMusicVolume(const SelectedBank& selected, int32_t volume) {
    selected.bank->pitch_current = volume;
    selected.bank->pitch_slide_duration = 0;
    selected.bank->pitch_delta = 0;
    MarkTracks(selected.tracks, selected.bank->active_voice_mask, ORKA_VOICE_PARAM_VOLUME);
}

void SlideMusicVolume(const SelectedBank& selected, int32_t duration, int32_t target) {
    OrkaSequencerBank* bank = selected.bank;
    SlideValue(&bank->pitch_slide_duration, &bank->pitch_delta, bank->pitch_current, duration, target);
    MarkTracks(selected.tracks, selected.bank->active_voice_mask, ORKA_VOICE_PARAM_VOLUME);
}

void StepMusicVolumeSlide(OrkaSequencerBank* bank, OrkaTrack* tracks) {
    if (bank->active_voice_mask == 0) return;
    const int32_t before = (bank->pitch_current >> 16) & 0x7F;
    if (!AdvanceSlide(&bank->pitch_slide_duration, &bank->pitch_current, bank->pitch_delta)) return;
    if (((bank->pitch_current >> 16) & 0x7F) != before) {
        MarkTracks(tracks, bank->active_voice_mask, ORKA_VOICE_PARAM_VOLUME);
    }
}

// ---- Disc-audio input volume ----

void ApplyCdInputVolume() {
    const int16_t volume = int16_t(uint32_t(g_OrkaCdInputAccumulator) >> 16);
    g_OrkaSpuCommonAttr.mask = kCdInputAttributes;
    g_OrkaSpuCommonAttr.cd.volume.left = uint16_t(volume);
    g_OrkaSpuCommonAttr.cd.volume.right = uint16_t(volume);
    g_OrkaSpuCommonAttr.cd.reverb = 0;
    SpuSetCommonAttr(&g_OrkaSpuCommonAttr);
}

// ---- The effect tracks' own slides ----

uint32_t HighByte(uint32_t value) { return (value >> 8) & 0xFF; }

void StepEffectSlides(OrkaTrack* track) {
    if (track->panpot_duration != 0) {
        --track->panpot_duration;
        const uint32_t before = HighByte(uint16_t(track->pan_target));
        track->pan_target = int16_t(track->pan_target + track->pan_delta);
        if (HighByte(uint16_t(track->pan_target)) != before) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    }
    if (track->panpot_slide_duration != 0) {
        --track->panpot_slide_duration;
        const uint32_t before = HighByte(track->panpot);
        track->panpot = uint16_t(track->panpot + track->panpot_delta);
        if (HighByte(track->panpot) != before) track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
    }
    if (track->pitch_offset_duration != 0) {
        --track->pitch_offset_duration;
        const uint32_t before = HighByte(track->pitch_offset);
        track->pitch_offset += uint32_t(track->pitch_offset_step);
        if (HighByte(track->pitch_offset) != before) track->update_flags |= ORKA_VOICE_PARAM_PITCH;
    }
}

// The message slides, every fourth tick, in this order.
void RunMessageSlides() {
    if (AdvanceSlide(&g_OrkaGlobalPitchSlideCounter, &g_OrkaCdInputAccumulator, g_OrkaGlobalPitchSlideStep)) {
        ApplyCdInputVolume();
    }
    AdvanceSlide(&g_OrkaGlobalD2D0SlideCounter, &g_OrkaTempoScaleAccum, g_OrkaGlobalD2D0SlideStep);
    const uint32_t scale_before = (uint32_t(g_OrkaGlobalPitchDepth) >> 16) & 0xFF;
    if (AdvanceSlide(&g_OrkaGlobalD2CCSlideCounter, &g_OrkaGlobalPitchDepth, g_OrkaGlobalD2CCSlideStep) &&
        ((uint32_t(g_OrkaGlobalPitchDepth) >> 16) & 0xFF) != scale_before) {
        MarkTracks(PrimaryTracks(), kVoiceBits, ORKA_VOICE_PARAM_PITCH);
    }
    StepMusicVolumeSlide(&Primary(), PrimaryTracks());
    StepMusicVolumeSlide(&Secondary(), SecondaryTracks());
    for (int k = 0; k < kVoices - kFirstEffectVoice; ++k) {
        if (g_SpuActiveVoiceMask & (1u << (kFirstEffectVoice + k))) {
            StepEffectSlides(&g_OrkaSequencerTracks[kFirstEffectTrack + k]);
        }
    }
}

// ---- Song starts ----

void StartSong(OrkaQueueEntry* entry, bool may_resume) {
    uint8_t* body = reinterpret_cast<uint8_t*>(entry->arg0);
    const uint16_t song = uint16_t(entry->arg2);
    if (may_resume && g_OrkaSelectedBankId != 0 && g_OrkaSelectedBankId == song) {
        Orka_UpdateVoiceMask(body, entry->block);
    } else {
        Orka_StepSequencerVoice(body, entry->block);
    }
    Primary().bank_id = song;
}

void EndBank(OrkaSequencerBank* bank, OrkaTrack* tracks) { Orka_InitVoices(bank, tracks); }

void SetPlaybackMode(int32_t mode) {
    g_OrkaPlaybackMode = mode;
    MarkTracks(PrimaryTracks(), Primary().active_voice_mask, ORKA_VOICE_PARAM_VOLUME);
    MarkTracks(SecondaryTracks(), Secondary().active_voice_mask, ORKA_VOICE_PARAM_VOLUME);
    for (int k = 0; k < kVoices - kFirstEffectVoice; ++k) {
        if (g_SpuActiveVoiceMask & (1u << (kFirstEffectVoice + k))) {
            g_OrkaSequencerTracks[kFirstEffectTrack + k].update_flags |= ORKA_VOICE_PARAM_VOLUME;
        }
    }
}

}  // namespace

// ---- Songs ----

void Orka_StepSequencerVoice(uint8_t* body, OrkaBlockExtent block) {
    OrkaSequencerBank& bank = Primary();
    ReleaseMusicVoices();

    bank.sequence_base = body;
    // The start message refuses a block too short for the masks; a body
    // handed over directly without them plays no track.
    const bool masks = Orka_BlockHolds(block, body, kBodyMaskBytes);
    const uint32_t present = masks ? ReadU32(body) & kVoiceBits : 0;
    if (MusicPaused()) {
        // Parked until the resume; the song's tracks are set up all the same.
        bank.pending_restore_mask |= present;
        bank.active_voice_mask = 0;
    } else {
        bank.active_voice_mask |= present;
        bank.pending_restore_mask = 0;
    }
    bank.pending_voice_mask = masks ? ReadU32(body + 4) & kVoiceBits : 0;
    bank.yield_voice_mask = masks ? ReadU32(body + 8) & kVoiceBits : 0;
    bank.status_flags &= ~(kStatusNoVoice | kUpperInstrumentArea | kStatusLeftBlock);
    bank.status_flags |= g_OrkaVoiceKeyOnState & kUpperInstrumentArea;

    // One offset word per present track, in ascending track order, each
    // counted from the end of its word.
    const uint8_t* word = body + 16;
    for (int n = 0; n < kBankTracks; ++n) {
        OrkaTrack* track = &PrimaryTracks()[n];
        if (present & (1u << n)) {
            // A word past the block's end leaves the track no code inside it:
            // it starts at the end and ends at its first step.
            uint8_t* code = Orka_BlockHolds(block, word, 2) ? const_cast<uint8_t*>(word) + 2 + ReadU16(word)
                                                            : const_cast<uint8_t*>(block.end);
            word += 2;
            Orka_InitVoiceState(track, code);
            track->branch_target = body;
            track->block = block;
        } else {
            // A track left over from the previous song is keyed off after one
            // step and ends after three.
            GiveDefaultProgram(track, 3, 1);
            track->adsr_release_rate = 5;
            track->update_flags |= ORKA_VOICE_PARAM_ADSR_RELEASE_RATE;
        }
    }

    // The music volume, the condition value and the meter carry over.
    bank.tempo_slide_duration = 0;
    bank.tempo = 0xFFFF0000u;
    bank.tick_accumulator = 1;
    bank.beat = 0;
    bank.ticks_per_beat = 0;
    bank.tick = 0;
    bank.measure = 0;
    bank.volume_slide_duration = 0;
    bank.noise_clock = 0;
    bank.volume = 0;
    bank.key_on_request_mask = 0;
    bank.allocated_voice_mask = kVoiceBits;
    bank.reserved_voice_mask = 0;
    bank.key_off_dirty_mask = 0;
    bank.volume_dirty_mask = 0;
    bank.adsr_dirty_mask = 0;
    g_OrkaVoiceUpdateFlags = 0;
    g_OrkaVoiceUpdateFlags |= kWriteModeMasks;
}

void Orka_UpdateVoiceMask(uint8_t* body, OrkaBlockExtent block) {
    OrkaSequencerBank& bank = Primary();
    bank = g_OrkaTrackStateBackup;
    // The saved pointers point into the body as it lay when saved; the same
    // song may now lie elsewhere.
    const intptr_t moved = reinterpret_cast<intptr_t>(body) - reinterpret_cast<intptr_t>(bank.sequence_base);
    auto move = [moved](uint8_t* p) {
        return p == nullptr ? p : reinterpret_cast<uint8_t*>(reinterpret_cast<intptr_t>(p) + moved);
    };
    bank.sequence_base = body;
    bank.status_flags &= ~kStatusLeftBlock;
    const bool upper = (bank.status_flags & kUpperInstrumentArea) != 0;
    for (int n = 0; n < kBankTracks; ++n) {
        OrkaTrack* track = &PrimaryTracks()[n];
        *track = g_OrkaVoiceStateBackup.tracks[n];
        if ((bank.active_voice_mask & (1u << n)) == 0) {
            GiveDefaultProgram(track, 4, 2);
            continue;
        }
        track->pc = move(track->pc);
        track->branch_target = move(track->branch_target);
        for (uint8_t*& point : track->call_stack) point = move(point);
        if (block.end != nullptr) {
            track->block = block;
        } else if (track->block.end != nullptr) {
            track->block = {move(const_cast<uint8_t*>(track->block.start)), move(const_cast<uint8_t*>(track->block.end))};
        }
        track->note_length = uint16_t(track->note_length + 2);
        track->pan_duration = uint16_t(track->pan_duration + 2);
        track->update_flags |= ORKA_VOICE_PARAM_NEW_VOICE;
        if (upper && track->note_pitch >= kFirstBankSlot && track->note_pitch != 255) {
            track->note_pitch = uint16_t(track->note_pitch + kUpperAreaShift);
        }
    }
    g_SpuPendingKeyOffMask |= kVoiceBits & ~(EffectVoices() | SecondBankVoices());
    if (MusicPaused()) {
        bank.pending_restore_mask = bank.active_voice_mask;
        bank.active_voice_mask = 0;
    }
    g_OrkaSelectedBankId = 0;
}

void Orka_InitVoices(OrkaSequencerBank* bank, OrkaTrack* tracks) {
    bank->key_off_request_mask = kVoiceBits;
    for (int n = 0; n < kBankTracks; ++n) {
        OrkaTrack* track = &tracks[n];
        GiveDefaultProgram(track, 3, 1);
        track->adsr_release_rate = 5;
        track->update_flags |= ORKA_VOICE_PARAM_ADSR_RELEASE_RATE;
    }
}

void Seq_SelectPlaybackBank(OrkaQueueEntry* entry) { StartSong(entry, true); }

void Seq_SelectPlaybackBankWithCountdown(OrkaQueueEntry* entry) {
    StartSong(entry, true);
    // Fast-forward until measures - 1 measures have passed; none for 1 or less.
    g_OrkaSeqLoopCounter = entry->arg3 > 0 ? entry->arg3 - 1 : 0;
}

void Seq_RestoreSecondaryStateAndSelect(OrkaQueueEntry* entry) {
    // The playing song moves to the second bank and plays on there, unless
    // the second bank already holds one: then the playing song is replaced.
    if (Primary().active_voice_mask != 0 && Secondary().active_voice_mask == 0) {
        Secondary() = Primary();
        for (int n = 0; n < kBankTracks; ++n) SecondaryTracks()[n] = PrimaryTracks()[n];
    }
    StartSong(entry, false);
}

void Orka_InitPrimarySecondaryVoicesWithMode(OrkaQueueEntry* entry) {
    const int32_t song = int32_t(entry->arg0);
    if (song == 0) {
        if (Primary().active_voice_mask != 0) EndBank(&Primary(), PrimaryTracks());
        return;
    }
    if (song == int32_t(Primary().bank_id)) {
        EndBank(&Primary(), PrimaryTracks());
    } else if (song == int32_t(Secondary().bank_id)) {
        EndBank(&Secondary(), SecondaryTracks());
    }
}

void Orka_InitPrimarySecondaryVoices(OrkaQueueEntry*) {
    if (Primary().active_voice_mask != 0) EndBank(&Primary(), PrimaryTracks());
    if (Secondary().active_voice_mask != 0) EndBank(&Secondary(), SecondaryTracks());
}

void Seq_RestorePrimaryState(OrkaQueueEntry*) {
    const OrkaSequencerBank& bank = Primary();
    if (bank.active_voice_mask == 0) return;
    g_OrkaTrackStateBackup = bank;
    const bool upper = (bank.status_flags & kUpperInstrumentArea) != 0;
    for (int n = 0; n < kBankTracks; ++n) {
        OrkaTrack& copy = g_OrkaVoiceStateBackup.tracks[n];
        copy = PrimaryTracks()[n];
        if (upper && copy.note_pitch >= kFirstBankSlot + kUpperAreaShift) {
            copy.note_pitch = uint16_t(copy.note_pitch - kUpperAreaShift);
        }
    }
}

// ---- Pause and resume ----

void Seq_RestorePendingTracks(OrkaQueueEntry*) {
    OrkaSequencerBank& bank = Primary();
    if (bank.pending_restore_mask != 0) {
        MarkTracks(PrimaryTracks(), bank.pending_restore_mask, ORKA_VOICE_PARAM_RESUME);
        bank.active_voice_mask = bank.pending_restore_mask;
        bank.pending_restore_mask = 0;
        g_OrkaVoiceUpdateFlags |= kWriteModeMasks;
    }
    g_OrkaSeqPendingFlags &= ~kMusicPaused;
}

void Seq_DeactivatePendingTracks(OrkaQueueEntry*) {
    OrkaSequencerBank& bank = Primary();
    if (bank.active_voice_mask != 0) {
        // Silenced at once rather than keyed off, so that the resume can pick
        // the notes up where they were.
        for (int voice = 0; voice < kVoices; ++voice) {
            if (g_SpuActiveVoiceMask & (1u << voice)) continue;
            OrkaSpuVoice_SetVolume(voice, 0, 0);
            OrkaSpuVoice_SetPitch(voice, 0);
            OrkaSpuVoice_SetAdsrAttack(voice, kSilentAttackRate, kSilentAttackMode);
            OrkaSpuVoice_SetAdsrSustainRate(voice, kSilentSustainRate, kSilentSustainMode);
        }
        bank.pending_restore_mask = bank.active_voice_mask;
        bank.active_voice_mask = 0;
    }
    g_OrkaSeqPendingFlags |= kMusicPaused;
}

// ---- Mode, mute mask, condition value ----

void Seq_SetPlaybackMode1AndRefreshVoices(OrkaQueueEntry*) { SetPlaybackMode(1); }
void Seq_SetPlaybackMode2AndRefreshVoices(OrkaQueueEntry*) { SetPlaybackMode(2); }
void Seq_SetPlaybackMode4AndRefreshVoices(OrkaQueueEntry*) { SetPlaybackMode(4); }

void Seq_SetGlobalD2B8AndDirtyAllTracks(OrkaQueueEntry* entry) {
    g_OrkaVoicePortamentoResetMask = uint32_t(entry->arg0);
    MarkTracks(PrimaryTracks(), kVoiceBits, ORKA_VOICE_PARAM_VOLUME);
    MarkTracks(SecondaryTracks(), kVoiceBits, ORKA_VOICE_PARAM_VOLUME);
}

void Seq_SetCurrentTrackField56(OrkaQueueEntry* entry) {
    g_OrkaCurrentBankPointer->condition_value = uint16_t(entry->arg0);
}

// ---- Music volume of a bank ----

void Seq_SetTrackPitchImmediate(OrkaQueueEntry* entry) {
    const SelectedBank selected = BankForSong(entry->arg3);
    if (selected.bank != nullptr) SetMusicVolume(selected, VolumeFixed(int32_t(entry->arg0)));
}

void Seq_SlideTrackPitch(OrkaQueueEntry* entry) {
    const SelectedBank selected = BankForSong(entry->arg3);
    if (selected.bank != nullptr) SlideMusicVolume(selected, int32_t(entry->arg0), VolumeFixed(entry->arg1));
}

void Seq_TrackPitchSetup(OrkaQueueEntry* entry) {
    const SelectedBank selected = BankForSong(entry->arg3);
    if (selected.bank == nullptr) return;
    selected.bank->pitch_current = VolumeFixed(entry->arg1);
    SlideMusicVolume(selected, int32_t(entry->arg0), VolumeFixed(entry->arg2));
}

// ---- Disc-audio input volume ----

void Seq_SetGlobalPitchImmediate(OrkaQueueEntry* entry) {
    g_OrkaCdInputAccumulator = WordFixed(int32_t(entry->arg0));
    g_OrkaGlobalPitchSlideCounter = 0;
    ApplyCdInputVolume();
}

void Seq_SlideGlobalPitchToTarget(OrkaQueueEntry* entry) {
    SlideValue(&g_OrkaGlobalPitchSlideCounter, &g_OrkaGlobalPitchSlideStep, g_OrkaCdInputAccumulator,
               int32_t(entry->arg0), WordFixed(entry->arg1));
}

void Seq_SlideGlobalPitchFromStartToTarget(OrkaQueueEntry* entry) {
    g_OrkaCdInputAccumulator = WordFixed(entry->arg1);
    SlideValue(&g_OrkaGlobalPitchSlideCounter, &g_OrkaGlobalPitchSlideStep, g_OrkaCdInputAccumulator,
               int32_t(entry->arg0), WordFixed(entry->arg2));
}

// ---- Tempo scale ----

void Orka_SetGlobalD2D0Immediate(OrkaQueueEntry* entry) {
    g_OrkaTempoScaleAccum = SignedByteFixed(int32_t(entry->arg0));
    g_OrkaGlobalD2D0SlideCounter = 0;
}

void Orka_SlideGlobalD2D0ToTarget(OrkaQueueEntry* entry) {
    SlideValue(&g_OrkaGlobalD2D0SlideCounter, &g_OrkaGlobalD2D0SlideStep, g_OrkaTempoScaleAccum,
               int32_t(entry->arg0), SignedByteFixed(entry->arg1));
}

void Orka_SlideGlobalD2D0FromStartToTarget(OrkaQueueEntry* entry) {
    g_OrkaTempoScaleAccum = SignedByteFixed(entry->arg1);
    SlideValue(&g_OrkaGlobalD2D0SlideCounter, &g_OrkaGlobalD2D0SlideStep, g_OrkaTempoScaleAccum,
               int32_t(entry->arg0), SignedByteFixed(entry->arg2));
}

// ---- Pitch scale: heard as each track's pitch is next computed ----

void Orka_SetGlobalD2CCImmediate(OrkaQueueEntry* entry) {
    g_OrkaGlobalPitchDepth = SignedByteFixed(int32_t(entry->arg0));
    g_OrkaGlobalD2CCSlideCounter = 0;
}

void Orka_SlideGlobalD2CCToTarget(OrkaQueueEntry* entry) {
    SlideValue(&g_OrkaGlobalD2CCSlideCounter, &g_OrkaGlobalD2CCSlideStep, g_OrkaGlobalPitchDepth,
               int32_t(entry->arg0), SignedByteFixed(entry->arg1));
}

void Orka_SlideGlobalD2CCFromStartToTarget(OrkaQueueEntry* entry) {
    g_OrkaGlobalPitchDepth = SignedByteFixed(entry->arg1);
    SlideValue(&g_OrkaGlobalD2CCSlideCounter, &g_OrkaGlobalD2CCSlideStep, g_OrkaGlobalPitchDepth,
               int32_t(entry->arg0), SignedByteFixed(entry->arg2));
}

// ---- The every-fourth-tick slides ----

void Spu_StepReverbLoad() {
    ++g_OrkaGlobalSlideTick;
    if ((g_OrkaGlobalSlideTick & 3) == 0) RunMessageSlides();
}
