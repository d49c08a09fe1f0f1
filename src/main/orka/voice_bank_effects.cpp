// Sound effects: starting an effect's one or two parts on the effect voices
// 12 to 23 (with a tag stop first and a steal of the oldest untagged effect
// when no voice is free), stopping effects by id, tag or age, the effect
// pause and resume, and the per-effect volume, pan and pitch-value messages.
//
// Everything here runs from the tick's message handlers or from the
// interpreter (opcode FC 0B), under the kernel lock; only the directory's
// installation comes from the game thread, and it takes the same lock.
#include <cstring>

#include "lumo/kernel.h"
#include "orka/orka_internal.h"

using namespace orka;

const uint8_t* g_OrkaEffectDirectory = nullptr;

namespace {

constexpr int kLastEffectVoice = 23;

// Tag bits: 0-23 caller classes, 24 effects of message 0x34, 25 persistent
// (plays through the effect pause, untouched by 0xA8-0xAD and 0xF1, centred).
constexpr uint32_t kClassTags = 0x0FFFFFFFu;
constexpr uint32_t kDefaultStreamTag = 0x1000000u;
constexpr uint32_t kStealOldest = 0x40000000u;

// A just-started effect counts from -2, so the steal (largest count, at
// least 0) never picks an effect that has not stepped yet.
constexpr uint32_t kStartTickCount = 0xFFFFFFFEu;

// The indexed directory: 512 pairs of u16 offsets into the data area behind.
constexpr uint32_t kDirectoryPairs = 512;
constexpr uint32_t kDirectoryBytes = kDirectoryPairs * 4;
constexpr uint16_t kNoPart = 0xFFFF;

// Default id of message 0x34's effects.
constexpr uint32_t kDefaultStreamId = 0x400;

OrkaTrack* EffectTrack(int voice) { return &g_OrkaSequencerTracks[kFirstEffectTrack + voice - kFirstEffectVoice]; }

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A part's code, `offset` bytes past `base`; 0xFFFF stands for no part.
uint8_t* PartAt(const uint8_t* base, uint16_t offset) {
    return offset == kNoPart ? nullptr : const_cast<uint8_t*>(base + offset);
}

bool Playing(int voice) { return (g_SpuActiveVoiceMask & (1u << voice)) != 0; }

// The ending of an effect at once: its voice is released and leaves every
// effect mask, and the track forgets its id and tag.
void StopNow(OrkaTrack* track, uint32_t bit) {
    g_SpuPendingKeyOffMask |= bit;
    g_SpuActiveVoiceMask &= ~bit;
    g_OrkaTrack34Mask &= ~bit;
    g_OrkaTrack38Mask &= ~bit;
    g_OrkaTrack3CMask &= ~bit;
    g_OrkaVoiceMaskScratch &= ~bit;
    track->key_off_mask = 0;
    track->key_on_mask = 0;
    track->flags = 0;
}

// A stop request: an effect that loops until told (E0) finishes its loop and
// ends at its next loop end; any other ends at once.
void StopEffect(OrkaTrack* track, uint32_t bit) {
    if (track->flags & ORKA_TRACK_FLAG_STOP_AT_LOOP_END) {
        track->flags |= ORKA_TRACK_FLAG_STOP_REQUESTED;
        return;
    }
    StopNow(track, bit);
}

// The highest free voice from 23 down to 12, or -1.
int FreeSingleVoice() {
    for (int voice = kLastEffectVoice; voice >= kFirstEffectVoice; --voice) {
        if (!Playing(voice)) return voice;
    }
    return -1;
}

// The lower voice of the highest pair of adjacent free voices, or -1.
int FreePairVoice() {
    for (int voice = kLastEffectVoice - 1; voice >= kFirstEffectVoice; --voice) {
        if (!Playing(voice) && !Playing(voice + 1)) return voice;
    }
    return -1;
}

// The effect takes the voice from the primary's music: a track that sounds
// on it loses it (its next note looks for another).
void TakeVoiceFromMusic(int voice) {
    OrkaSequencerBank& primary = g_OrkaSequencerState.primary;
    for (int n = 0; n < 24; ++n) {
        OrkaTrack& track = g_OrkaSequencerTracks[n];
        if (track.assigned_voice_index != voice) continue;
        track.assigned_voice_index = 24;
        primary.allocated_voice_mask &= ~(1u << n);
    }
}

void StartPart(OrkaNestedSource* source, int voice, uint8_t* code, OrkaBlockExtent block) {
    TakeVoiceFromMusic(voice);
    Seq_StartNestedTrack(EffectTrack(voice), source, 1u << voice, code, block);
}

// The playing effects a message selects: those sharing a tag bit when it
// names tags, else those with its id.
template <typename Action>
void ForSelected(const OrkaQueueEntry* entry, Action action) {
    const uint32_t tags = uint32_t(entry->arg1);
    const uint32_t id = uint32_t(entry->arg0);
    for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
        if (!Playing(voice)) continue;
        OrkaTrack* track = EffectTrack(voice);
        const bool selected = tags != 0 ? (track->key_on_mask & tags) != 0 : track->key_off_mask == id;
        if (selected) action(track);
    }
}

// Every playing effect that is not persistent.
template <typename Action>
void ForAllNonPersistent(Action action) {
    for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
        if (!Playing(voice)) continue;
        OrkaTrack* track = EffectTrack(voice);
        if ((track->key_on_mask & kPersistentTag) == 0) action(track);
    }
}

// A message slide's step count: 0 means one step.
uint16_t Steps(int32_t duration) { return uint16_t(duration == 0 ? 1 : duration); }

// The step that brings `start` to `target` in `steps` steps, truncated toward
// zero as the console divides.
int32_t StepOf(int32_t start, int32_t target, uint16_t steps) { return (target - start) / int32_t(steps); }

void SetVolume(OrkaTrack* track, int32_t volume) {
    track->pan_target = int16_t((uint32_t(volume) << 8) & 0x7F00);
    track->panpot_duration = 0;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void SlideVolume(OrkaTrack* track, int32_t duration, int32_t volume) {
    const uint16_t steps = Steps(duration);
    const int32_t target = int32_t((uint32_t(volume) << 8) & 0x7F00);
    track->pan_delta = int16_t(StepOf(track->pan_target, target, steps));
    track->panpot_duration = steps;
}

// The pan byte itself (0 to 255): unlike the byte code's pan, not offset by 64.
void SetPan(OrkaTrack* track, int32_t pan) {
    track->panpot = uint16_t((uint32_t(pan) & 0xFF) << 8);
    track->panpot_slide_duration = 0;
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME;
}

void SlidePan(OrkaTrack* track, int32_t duration, int32_t pan) {
    const uint16_t steps = Steps(duration);
    const int32_t target = int32_t((uint32_t(pan) & 0xFF) << 8);
    track->panpot_delta = int16_t(StepOf(track->panpot, target, steps));
    track->panpot_slide_duration = steps;
}

void SetPitchValue(OrkaTrack* track, int32_t pitch) {
    track->pitch_offset = (uint32_t(pitch) << 8) & 0xFFFF;
    track->pitch_offset_duration = 0;
    track->update_flags |= ORKA_VOICE_PARAM_PITCH;
}

void SlidePitchValue(OrkaTrack* track, int32_t duration, int32_t pitch) {
    const uint16_t steps = Steps(duration);
    const int32_t target = int32_t((uint32_t(pitch) & 0xFF) << 8);
    track->pitch_offset_step = StepOf(int32_t(track->pitch_offset), target, steps);
    track->pitch_offset_duration = steps;
}

// Starts the directory's effect `entry->arg0` with the entry's tag, pan and
// volume.
void StartIndexed(OrkaQueueEntry* entry) {
    OrkaNestedSource source{uint32_t(entry->arg0), uint32_t(entry->arg1), uint32_t(entry->arg2),
                            uint32_t(entry->arg3)};
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    Orka_LoadSamplePairFromIndex(&first, &second, int32_t(entry->arg0));
    Seq_StartNestedStreams(&source, first, second);
}

}  // namespace

void Spu_SetSampleTableBase(const void* directory) {
    // The tick reads the directory while it runs the queued starts.
    EnterCriticalSection();
    g_OrkaEffectDirectory = static_cast<const uint8_t*>(directory);
    ExitCriticalSection();
}

void Orka_LoadSamplePairFromIndex(uint8_t** first, uint8_t** second, int32_t id) {
    *first = nullptr;
    *second = nullptr;
    const uint32_t pair = uint32_t(id) & 0x3FF;
    // Without a directory, and past its 512 pairs, there is no effect to
    // start (the low 10 bits could reach 1023).
    if (g_OrkaEffectDirectory == nullptr || pair >= kDirectoryPairs) return;
    const uint8_t* words = g_OrkaEffectDirectory + pair * 4;
    const uint8_t* data = g_OrkaEffectDirectory + kDirectoryBytes;
    *first = PartAt(data, ReadU16(words));
    *second = PartAt(data, ReadU16(words + 2));
}

void Seq_StartNestedStreams(OrkaNestedSource* source, uint8_t* first, uint8_t* second, OrkaBlockExtent block) {
    if (first == nullptr && second == nullptr) return;
    // Effects of the same class give way first, so the new one may reuse
    // their voices.
    if (source->key_on_mask != 0) Spu_ManageVoices(0, source->key_on_mask);

    const bool pair = first != nullptr && second != nullptr;
    int voice = pair ? FreePairVoice() : FreeSingleVoice();
    if (voice < 0) {
        // One steal of the oldest untagged effects; when that frees nothing
        // suitable the effect is dropped.
        Spu_ManageVoices(0, kStealOldest);
        voice = pair ? FreePairVoice() : FreeSingleVoice();
        if (voice < 0) return;
    }

    if (pair) {
        StartPart(source, voice, first, block);
        StartPart(source, voice + 1, second, block);
        EffectTrack(voice + 1)->flags |= ORKA_TRACK_FLAG_SECOND_PART;
    } else {
        StartPart(source, voice, first != nullptr ? first : second, block);
    }
    g_OrkaVoiceUpdateFlags |= kWriteNoiseClock | kWriteModeMasks;
}

void Seq_StartNestedTrack(OrkaTrack* track, OrkaNestedSource* source, uint32_t bit, uint8_t* code,
                          OrkaBlockExtent block) {
    // A music track's clean start (no transpose, detune, slides, LFOs, loops,
    // legato or key delays; instrument 0), then the effect's own values.
    Orka_InitVoiceState(track, code);
    track->block = block;
    track->key_off_mask = source->key_off_mask;
    track->key_on_mask = source->key_on_mask;
    track->panpot = uint16_t((source->pan & 0xFF) << 8);
    track->panpot_slide_duration = 0;
    track->tick_count = kStartTickCount;
    track->parent_track_id = 1;
    track->note_length = 2;  // the code first runs on the second effect step
    track->pan_duration = 1;
    track->volume_base = 0x6E00;  // volume 110
    track->pan_target = int16_t((source->pan_target << 8) & 0x7F00);
    track->expression_value = 0x32000000;
    track->assigned_voice_index = bit != 0 ? __builtin_ctz(bit) : 24;

    g_SpuPendingKeyOffMask |= bit;
    g_OrkaVoiceMaskScratch &= ~bit;
    g_OrkaSfxAllocatedVoiceMask &= ~bit;
    g_OrkaTrack34Mask &= ~bit;
    g_OrkaTrack38Mask &= ~bit;
    g_OrkaTrack3CMask &= ~bit;
    // A paused effect the new one replaced on this voice is gone: the resume
    // must not bring its ended record back.
    g_SpuStoppedVoiceMask &= ~bit;
    g_SpuActiveVoiceMask |= bit;

    if (g_OrkaSeqPendingFlags & kEffectsPaused) {
        for (int other = kFirstEffectVoice; other <= kLastEffectVoice; ++other) {
            if (!Playing(other) || (EffectTrack(other)->key_on_mask & kPersistentTag) != 0) continue;
            g_SpuActiveVoiceMask &= ~(1u << other);
            g_SpuStoppedVoiceMask |= 1u << other;
        }
    }
}

void Spu_ManageVoices(int32_t id, uint32_t tags) {
    if (int16_t(id) == -1) return;
    if (tags & kClassTags) {
        for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
            if (Playing(voice) && (EffectTrack(voice)->key_on_mask & tags) != 0) {
                StopEffect(EffectTrack(voice), 1u << voice);
            }
        }
    } else if (tags & kStealOldest) {
        // The oldest untagged effects: the largest step count, at least 0.
        int32_t oldest = 0;
        for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
            const OrkaTrack* track = EffectTrack(voice);
            if (Playing(voice) && track->key_on_mask == 0 && int32_t(track->tick_count) > oldest) {
                oldest = int32_t(track->tick_count);
            }
        }
        for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
            OrkaTrack* track = EffectTrack(voice);
            if (Playing(voice) && track->key_on_mask == 0 && int32_t(track->tick_count) == oldest) {
                StopEffect(track, 1u << voice);
            }
        }
    } else {
        for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
            OrkaTrack* track = EffectTrack(voice);
            if (Playing(voice) && uint16_t(track->key_off_mask) == uint16_t(id)) StopEffect(track, 1u << voice);
        }
    }
    g_OrkaVoiceUpdateFlags |= kWriteNoiseClock | kWriteModeMasks;
}

// ---- Message handlers ----

void Seq_StartIndexedNestedStream(OrkaQueueEntry* entry) { StartIndexed(entry); }

void Spu_ManageVoicesCmd(OrkaQueueEntry* entry) { Spu_ManageVoices(int32_t(entry->arg0), uint32_t(entry->arg1)); }

void Seq_StartRelativeNestedStream(OrkaQueueEntry* entry) {
    // arg0 is the effect block past its tag: two part offsets, counted from
    // the code that follows them.
    const uint8_t* block = reinterpret_cast<const uint8_t*>(entry->arg0);
    const uint8_t* code = block + 4;
    uint8_t* first = PartAt(code, ReadU16(block));
    uint8_t* second = PartAt(code, ReadU16(block + 2));
    entry->arg0 = entry->sequence;
    OrkaNestedSource source{uint32_t(entry->sequence), uint32_t(entry->arg1), uint32_t(entry->arg2),
                            uint32_t(entry->arg3)};
    // A part whose offset leads outside the block ends at its first step.
    Seq_StartNestedStreams(&source, first, second, entry->block);
}

void Seq_StartIndexedNestedStreamWithDefaults(OrkaQueueEntry* entry) {
    entry->arg1 = int32_t(kPersistentTag);
    entry->arg2 = 128;
    entry->arg3 = 127;
    StartIndexed(entry);
}

void Seq_StartDefaultNestedStream(OrkaQueueEntry* entry) {
    // No command queues this message. Its second part is a full pointer, kept
    // in arg1 (low half) and arg2 (high half).
    uint8_t* first = reinterpret_cast<uint8_t*>(entry->arg0);
    const uint64_t high = uint64_t(uint32_t(entry->arg2)) << 32;
    uint8_t* second = reinterpret_cast<uint8_t*>(uintptr_t(high | uint32_t(entry->arg1)));
    OrkaNestedSource source{kDefaultStreamId, kDefaultStreamTag, 128, 127};
    Seq_StartNestedStreams(&source, first, second);
}

void Spu_RestoreStoppedVoices(OrkaQueueEntry*) {
    for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
        if (g_SpuStoppedVoiceMask & (1u << voice)) EffectTrack(voice)->update_flags |= ORKA_VOICE_PARAM_RESUME;
    }
    g_SpuActiveVoiceMask |= g_SpuStoppedVoiceMask;
    g_SpuStoppedVoiceMask = 0;
    g_OrkaVoiceUpdateFlags |= kWriteModeMasks;
    g_OrkaSeqPendingFlags &= ~kEffectsPaused;
}

void Spu_VoiceStopAll(OrkaQueueEntry*) {
    for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
        const uint32_t bit = 1u << voice;
        if (!Playing(voice) || (EffectTrack(voice)->key_on_mask & kPersistentTag) != 0) continue;
        g_SpuActiveVoiceMask &= ~bit;
        g_SpuStoppedVoiceMask |= bit;
        // Silenced directly, as the music pause does: the resume rewrites
        // what it changes here (dirty bits 0x2B13).
        OrkaSpuVoice_SetVolume(voice, 0, 0);
        OrkaSpuVoice_SetPitch(voice, 0);
        OrkaSpuVoice_SetAdsrAttack(voice, 127, 1);
        OrkaSpuVoice_SetAdsrSustainRate(voice, 127, 3);
    }
    g_OrkaSeqPendingFlags |= kEffectsPaused;
}

void Spu_SetVoiceVolumeImmediateMasked(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SetVolume(track, entry->arg2); });
}

void Spu_ParameterSlide(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SlideVolume(track, entry->arg2, entry->arg3); });
}

void Spu_SetVoicePanImmediateMasked(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SetPan(track, entry->arg2); });
}

void Spu_SlideVoicePanMasked(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SlidePan(track, entry->arg2, entry->arg3); });
}

void Spu_SetVoicePitchImmediateMasked(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SetPitchValue(track, entry->arg2); });
}

void Spu_SlideVoicePitchMasked(OrkaQueueEntry* entry) {
    ForSelected(entry, [entry](OrkaTrack* track) { SlidePitchValue(track, entry->arg2, entry->arg3); });
}

void Spu_SetAllVoiceVolumeImmediate(OrkaQueueEntry* entry) {
    const int32_t volume = int32_t(entry->arg0);
    ForAllNonPersistent([volume](OrkaTrack* track) { SetVolume(track, volume); });
}

void Spu_SlideAllVoiceVolume(OrkaQueueEntry* entry) {
    const int32_t duration = int32_t(entry->arg0);
    ForAllNonPersistent([duration, entry](OrkaTrack* track) { SlideVolume(track, duration, entry->arg1); });
}

void Spu_SetAllVoicePanImmediate(OrkaQueueEntry* entry) {
    const int32_t pan = int32_t(entry->arg0);
    ForAllNonPersistent([pan](OrkaTrack* track) { SetPan(track, pan); });
}

void Spu_SlideAllVoicePan(OrkaQueueEntry* entry) {
    const int32_t duration = int32_t(entry->arg0);
    ForAllNonPersistent([duration, entry](OrkaTrack* track) { SlidePan(track, duration, entry->arg1); });
}

void Spu_SetAllVoicePitchImmediate(OrkaQueueEntry* entry) {
    const int32_t pitch = int32_t(entry->arg0);
    ForAllNonPersistent([pitch](OrkaTrack* track) { SetPitchValue(track, pitch); });
}

void Spu_SlideAllVoicePitch(OrkaQueueEntry* entry) {
    const int32_t duration = int32_t(entry->arg0);
    ForAllNonPersistent([duration, entry](OrkaTrack* track) { SlidePitchValue(track, duration, entry->arg1); });
}

void Spu_StopActiveVoices(OrkaQueueEntry*) {
    // At once, even for effects waiting for their loop end.
    for (int voice = kFirstEffectVoice; voice <= kLastEffectVoice; ++voice) {
        OrkaTrack* track = EffectTrack(voice);
        if (Playing(voice) && (track->key_on_mask & kPersistentTag) == 0) StopNow(track, 1u << voice);
    }
    g_OrkaVoiceUpdateFlags |= kWriteNoiseClock | kWriteModeMasks;
}
