// The sequence interpreter: a track's byte code from its `pc` up to the next
// note, tie or rest, the note bytes themselves, the look-ahead that decides a
// note's gate, the pitch lookup and the instrument and key-split loads. The
// opcode handlers are in sequencer_ops_handlers.cpp.
//
// Every read of a track's code, drum kit and key-split zones stays inside the
// block the track was started from (when the driver was told its size): an
// opcode whose bytes, a jump whose target, a note whose kit entry or zones
// would lie outside end the track there, as its end-of-track opcode would,
// and the look-ahead takes the block's end for a track's end. What keeps each
// tick finite is a bound on the opcodes one step (or one look-ahead scan)
// runs, and on the zones of a key-split run.
#define LUMO_LOG_FILE "src/main/orka/sequencer_ops"
#include "orka/sequencer_ops.h"

#include <atomic>
#include <cinttypes>

#include "lumo/log.h"
#include "orka/sequencer_ops_internal.h"

namespace {

// One line for the first runaway track: a song that hits the bound would
// otherwise log at every tick from under the kernel lock.
std::atomic<bool> s_loggedRunaway{false};

void LogRunawayOnce(const char* what, const OrkaTrack* track) {
    if (!s_loggedRunaway.exchange(true)) {
        LUMO_LOGW("%s ran %d opcodes without a note; the track ends (%p)", what, kOrkaMaxOpcodesPerStep,
                  static_cast<const void*>(track));
    }
}

constexpr bool IsTie(int32_t b) { return b >= 0x84 && b <= 0x8E; }

constexpr size_t kDrumEntryBytes = 6;
// A key-split zone's bytes 0 to 6 are read; byte 7 never is.
constexpr size_t kZoneReadBytes = 7;

bool Holds(const OrkaTrack* track, const uint8_t* p, size_t count) { return Orka_BlockHolds(track->block, p, count); }

// One line per song (the bank's flag, cleared when a song starts) or per
// effect block, not one per step: the stop is silent from then on.
void WarnLeftBlock(const OrkaTrack* track, const uint8_t* at) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(track->block.start);
    const auto bytes = uint64_t(reinterpret_cast<uintptr_t>(track->block.end) - start);
    const auto offset = int64_t(reinterpret_cast<uintptr_t>(at) - start);
    if (OrkaOps_IsEffect(track)) {
        if (g_OrkaLeftBlockEffect == track->block.start) return;
        g_OrkaLeftBlockEffect = track->block.start;
        LUMO_LOGW("sound effect 0x%X: a part would read outside its %" PRIu64 "-byte block (at byte %" PRId64
                  ") and ends there",
                  unsigned(track->key_off_mask), bytes, offset);
        return;
    }
    OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
    if (bank->status_flags & orka::kStatusLeftBlock) return;
    bank->status_flags |= orka::kStatusLeftBlock;
    LUMO_LOGW("song %u: a track would read outside its %" PRIu64 "-byte block (at byte %" PRId64 ") and ends there",
              unsigned(bank->bank_id), bytes, offset);
}

// The key-on and key-off requests of a music note: the key-off goes with it
// when the note's predecessor still holds a voice.
void RequestMusicKeyOn(OrkaTrack* track, uint32_t bit) {
    OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
    bank->key_on_request_mask |= bit;
    if ((bank->allocated_voice_mask & bit) && track->assigned_voice_index <= 23) bank->key_off_request_mask |= bit;
}

// Step 2 of a note byte: its length and its gate.
void SetNoteLength(OrkaTrack* track, uint8_t b, int32_t next) {
    const bool legato = (track->tremolo_phase & 5) != 0;
    const bool keepsGate = next <= 0x8E && (IsTie(next) || legato);
    if (track->fixed_note_length != 0) {
        track->note_length = uint16_t(track->fixed_note_length);
        track->pan_duration = uint16_t(track->fixed_note_length);
        if (!keepsGate) track->pan_duration = uint16_t(track->pan_duration - 2);
    } else if (track->note_length != 0) {
        if (!keepsGate) track->pan_duration = uint16_t(track->pan_duration - 2);
    } else {
        const uint16_t length = g_OrkaNoteLengthTable[b % 11];
        track->note_length = length;
        if (IsTie(next) || legato) {
            track->pan_duration = length;
        } else {
            track->pan_duration = uint16_t(length - 2);
        }
    }
    track->default_note_length = int16_t(track->note_length);
    track->update_flags |= ORKA_VOICE_PARAM_ADSR_RELEASE_RATE;
}

// Step 5, drum mode: the note's semitone picks one of the kit's 6-byte entries.
void PlayDrumNote(OrkaTrack* track, uint32_t bit, uint32_t semitone) {
    OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
    const uint8_t* entry = track->branch_target + 6 * semitone;
    RequestMusicKeyOn(track, bit);
    uint32_t instrument = entry[0];
    if (instrument >= 32 && (bank->status_flags & 0x100)) instrument += 48;
    if (instrument != track->note_pitch) Orka_SetNotePitch(track, instrument);
    const uint16_t pitch = Orka_LookupPitchPeriod(instrument, entry[1], track->detune);
    const uint32_t volume = uint32_t(entry[2]) | uint32_t(entry[3]) << 8;
    track->expression_value = int32_t(volume * uint32_t(int32_t(track->volume)) * 4u);
    track->panpot = uint16_t((entry[4] + 64) << 8);
    if (entry[5] != 0) {
        bank->volume_dirty_mask |= bit;
    } else {
        bank->volume_dirty_mask &= ~bit;
    }
    track->pitch_base = pitch;
}

// Step 5, a melodic note.
void PlayMelodicNote(OrkaTrack* track, uint32_t bit, uint32_t semitone) {
    const int32_t note = int32_t(semitone) + 12 * track->panpot_step;
    const int32_t transpose = track->expression;
    if (!(track->tremolo_phase & 2)) {
        if (OrkaOps_IsEffect(track)) {
            g_OrkaVoiceMaskScratch |= bit;
        } else {
            if (track->flags & ORKA_TRACK_FLAG_KEY_SPLIT) {
                if (track->current_note < note) {
                    Orka_SetVoiceLoopAddr(track, uint32_t(note));
                } else if (note < track->current_note) {
                    Orka_SetVoiceLoopAddrAlt(track, uint32_t(note));
                }
            }
            RequestMusicKeyOn(track, bit);
        }
        track->pitch_slide_steps = 0;
    }
    uint16_t pitch;
    if (track->tremolo_duration != 0 && track->tremolo_counter != 0) {
        const int32_t last = int32_t(track->tremolo_counter) + track->tremolo_delta;
        track->vibrato_duration = track->tremolo_duration;
        track->vibrato_delta = int16_t((note + transpose) - last);
        track->current_note = int16_t(last - transpose);
        pitch = Orka_LookupPitchPeriod(track->note_pitch, uint32_t(last), track->detune);
    } else {
        track->current_note = int16_t(note);
        pitch = Orka_LookupPitchPeriod(track->note_pitch, uint32_t(note + transpose), track->detune);
    }
    track->pitch_base = pitch;
}

// Step 6: the note sounds; running LFOs start over from their waves' starts.
void KeyOnNote(OrkaTrack* track, uint32_t bit) {
    if (OrkaOps_IsEffect(track)) {
        g_OrkaSfxAllocatedVoiceMask |= bit;
    } else {
        g_OrkaCurrentBankPointer->allocated_voice_mask |= bit;
    }
    track->update_flags |= ORKA_VOICE_PARAM_VOLUME | ORKA_VOICE_PARAM_PITCH;
    if (track->flags & ORKA_TRACK_FLAG_PITCH_LFO) {
        Orka_UpdatePitchLfoDepth(track);
        track->pitch_lfo_table = g_OrkaSoundEntryTable[track->pitch_lfo_selector & 15];
        track->pitch_lfo_phase = 1;
        track->pitch_lfo_counter = track->pitch_lfo_delay;
    }
    if (track->flags & ORKA_TRACK_FLAG_VOLUME_LFO) {
        track->volume_lfo_table = g_OrkaSoundEntryTable[track->volume_lfo_selector & 15];
        track->volume_lfo_phase = 1;
        track->volume_lfo_counter = track->volume_lfo_delay;
    }
    if (track->flags & ORKA_TRACK_FLAG_PAN_LFO) {
        track->aux_lfo_table = g_OrkaSoundEntryTable[track->aux_lfo_selector & 15];
        track->aux_lfo_phase = 1;
    }
    track->pitch_lfo_value = 0;
    track->volume_lfo_value = 0;
    track->voice_mask_a = 0;
}

// Step 7, common to notes and ties: legato carries over and a pending bend
// becomes a portamento slide.
void FinishNote(OrkaTrack* track) {
    const int32_t transpose = track->expression;
    track->tremolo_phase = uint16_t((track->tremolo_phase & ~2u) | ((track->tremolo_phase & 1u) << 1));
    if (track->vibrato_delta != 0) {
        track->current_note = int16_t(track->current_note + track->vibrato_delta);
        const uint16_t target =
            Orka_LookupPitchPeriod(track->note_pitch, uint32_t(track->current_note + transpose), track->detune);
        const uint32_t duration = track->vibrato_duration != 0 ? track->vibrato_duration : 256u;
        track->pitch_slide_steps = uint16_t(duration);
        const int32_t span = int32_t((uint32_t(target) << 16) - ((track->pitch_base << 16) + track->voice_mask_a));
        track->pitch_slide_step = span / int32_t(duration);
        track->vibrato_delta = 0;
    }
    track->tremolo_counter = uint16_t(track->current_note);
    track->tremolo_delta = int16_t(transpose);
}

void HandleNoteByte(OrkaTrack* track, uint32_t bit, uint8_t b) {
    const uint32_t key = b / 11;
    const int32_t next = Orka_LookupSampleBankByte(track);
    SetNoteLength(track, b, next);
    if (key >= 13) {
        OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
        if (!OrkaOps_IsEffect(track) && (bank->allocated_voice_mask & bit) && track->assigned_voice_index <= 23) {
            bank->key_off_request_mask |= bit;
        }
        track->tremolo_phase &= uint16_t(~2u);
        track->tremolo_duration = 0;
        track->pitch_lfo_value = 0;
        track->volume_lfo_value = 0;
        return;
    }
    if (key < 12) {
        if (track->flags & ORKA_TRACK_FLAG_DRUM) {
            PlayDrumNote(track, bit, key);
        } else {
            PlayMelodicNote(track, bit, key);
        }
        KeyOnNote(track, bit);
    }
    FinishNote(track);
}

// The end of a track by A0: a music note still sounding is keyed off.
void FinishTrack(OrkaTrack* track, uint32_t bit) {
    OrkaSequencerBank* bank = g_OrkaCurrentBankPointer;
    if (!OrkaOps_IsEffect(track) && (bank->allocated_voice_mask & bit) && track->assigned_voice_index <= 23) {
        bank->key_off_request_mask |= bit;
    }
}

// The look-ahead's end of the scan at an opcode that ends legato.
int32_t ScanEndsLegato(OrkaTrack* track) {
    OrkaOps_ClearLegato(track);
    return 0xA0;
}

inline uint8_t* RelativeTarget(uint8_t* field) { return field + 2 + OrkaOps_ReadS16(field); }

// A track that would read at `at`, outside its block, ends as A0 ends it: a
// music note still sounding is keyed off.
void LeaveBlock(OrkaTrack* track, uint32_t bit, const uint8_t* at) {
    WarnLeftBlock(track, at);
    SeqOp_StopVoice(track, bit);
    FinishTrack(track, bit);
}

// The zones of the track's key-split run, counted up to the last-zone bit;
// 0 when the run leaves the track's block first.
int KeySplitZoneCount(const OrkaTrack* track) {
    const uint8_t* zone = track->repeat_target;
    for (int count = 1;; ++count, zone += sizeof(OrkaVoiceLoopRange)) {
        if (!Holds(track, zone, kZoneReadBytes)) return 0;
        if ((zone[0] & 0x80) || count >= kOrkaMaxKeySplitZones) return count;
    }
}

// Where the note byte `b` would read its drum-kit entry or its key-split
// zones outside the track's block; null when it reads nothing outside. The
// zones are read, as PlayMelodicNote reads them, only for a music track's
// unslurred note that differs from the current one.
const uint8_t* NoteReadsOutside(const OrkaTrack* track, uint8_t b) {
    const uint32_t key = b / 11;
    if (key >= 12) return nullptr;
    if (track->flags & ORKA_TRACK_FLAG_DRUM) {
        const uint8_t* entry = track->branch_target + kDrumEntryBytes * key;
        return Holds(track, entry, kDrumEntryBytes) ? nullptr : entry;
    }
    const int32_t note = int32_t(key) + 12 * track->panpot_step;
    const bool zones = !(track->tremolo_phase & 2) && !OrkaOps_IsEffect(track) &&
                       (track->flags & ORKA_TRACK_FLAG_KEY_SPLIT) && note != track->current_note;
    if (!zones || KeySplitZoneCount(track) != 0) return nullptr;
    return track->repeat_target;
}

}  // namespace

size_t OrkaOps_ArgBytes(uint8_t b) {
    if (b == 0xC9) return 1;  // the loop count
    if (b < 0xA0 || b == 0xFC) return 0;
    const uint8_t length = g_OrkaOpcodeArgLengths[b - 0xA0];
    return length != 0 ? length - 1u : 0;
}

size_t OrkaOps_ExtArgBytes(uint8_t x) {
    switch (x) {
        case 0x06: return 2;  // the jump
        case 0x07:            // the value, then the jump
        case 0x08:            // the count, then the jump
        case 0x09: return 3;
        case 0x12: return 2;  // duration and volume
        case 0x17: return 1;  // the send level
        case 0x18: return 2;  // duration and send level
        default: break;
    }
    if (x >= 32) return 0;
    const uint8_t length = g_OrkaExtOpcodeArgLengths[x];
    return length != 0 ? length - 1u : 0;
}

void OrkaOps_ClearLegato(OrkaTrack* track) {
    track->tremolo_phase &= uint16_t(~5u);
    track->tremolo_duration = 0;
}

void Orka_StepSampleLoader(OrkaTrack* track, uint32_t bit) {
    for (int opcodes = 0;; ++opcodes) {
        // The track stops at the byte, opcode or note it did not run.
        uint8_t* const at = track->pc;
        if (!Holds(track, at, 1)) return LeaveBlock(track, bit, at);
        uint8_t b = *at;
        if (b < 0xA0) {
            if (const uint8_t* outside = NoteReadsOutside(track, b)) return LeaveBlock(track, bit, outside);
            ++track->pc;
            HandleNoteByte(track, bit, b);
            return;
        }
        if (opcodes >= kOrkaMaxOpcodesPerStep) {
            LogRunawayOnce("a track step", track);
            SeqOp_StopVoice(track, bit);
            FinishTrack(track, bit);
            return;
        }
        if (b == 0xFC) {
            if (!Holds(track, at, 2)) return LeaveBlock(track, bit, at + 1);
            const uint8_t x = at[1];
            if (!Holds(track, at + 2, OrkaOps_ExtArgBytes(x))) return LeaveBlock(track, bit, at + 2);
            track->pc += 2;
            // An extended opcode past the table ends the track as 0x13 does.
            (x < 32 ? g_OrkaExtOpcodeHandlers[x] : SeqOp_Noop)(track, bit);
            continue;
        }
        if (b == 0xCA && (track->flags & ORKA_TRACK_FLAG_STOP_REQUESTED)) {
            g_SpuPendingKeyOffMask |= bit;
            b = 0xA0;
        }
        if (!Holds(track, at + 1, OrkaOps_ArgBytes(b))) return LeaveBlock(track, bit, at + 1);
        ++track->pc;
        g_OrkaOpcodeHandlers[b](track, bit);
        if (b == 0xA0) {
            FinishTrack(track, bit);
            return;
        }
    }
}

int32_t Orka_LookupSampleBankByte(OrkaTrack* track) {
    const uint8_t* p = track->pc;
    uint32_t index = track->call_stack_index & 3u;
    for (int scanned = 0;; ++scanned) {
        if (scanned >= kOrkaMaxOpcodesPerStep) {
            LogRunawayOnce("a look-ahead", track);
            return ScanEndsLegato(track);
        }
        // The block's end reads as the track's end (the step that gets there
        // ends the track).
        if (!Holds(track, p, 1)) return ScanEndsLegato(track);
        const uint8_t b = *p;
        if (b <= 0x8E) return b;
        if (b <= 0x99) {
            OrkaOps_ClearLegato(track);
            return b;
        }
        if (b <= 0x9F) return 0xA0;
        if (b == 0xFC) {
            if (!Holds(track, p, 2)) return ScanEndsLegato(track);
            const uint8_t x = p[1];
            const uint8_t length = x < 32 ? g_OrkaExtOpcodeArgLengths[x] : 0;
            if (length != 0) {
                p += 1 + length;
                continue;
            }
            const uint32_t counter = track->repeat_counters[index] + 1u;
            switch (x) {
                case 0x06:
                    if (!Holds(track, p, 4)) return ScanEndsLegato(track);
                    p = RelativeTarget(const_cast<uint8_t*>(p + 2));
                    break;
                case 0x07:
                    if (!Holds(track, p, 3)) return ScanEndsLegato(track);
                    if (g_OrkaCurrentBankPointer->condition_value >= p[2]) {
                        if (!Holds(track, p, 5)) return ScanEndsLegato(track);
                        p = RelativeTarget(const_cast<uint8_t*>(p + 3));
                    } else {
                        p += 5;
                    }
                    break;
                case 0x08:
                case 0x09:
                    if (!Holds(track, p, 3)) return ScanEndsLegato(track);
                    if (counter == OrkaOps_Count(p[2])) {
                        if (!Holds(track, p, 5)) return ScanEndsLegato(track);
                        p = RelativeTarget(const_cast<uint8_t*>(p + 3));
                        if (x == 0x09) index = (index - 1) & 3u;
                    } else {
                        p += 5;
                    }
                    break;
                default:
                    // 0x0A and above with no length (0x12, 0x13, 0x17 on, and
                    // anything past the table): the extended byte is read next.
                    if (x < 0x0A) return ScanEndsLegato(track);
                    p += 1;
                    break;
            }
            continue;
        }
        const uint8_t length = g_OrkaOpcodeArgLengths[b - 0xA0];
        if (length != 0) {
            p += length;
            continue;
        }
        switch (b) {
            case 0xC9:
                if (!Holds(track, p, 2)) return ScanEndsLegato(track);
                if (track->repeat_counters[index] + 1u == OrkaOps_Count(p[1])) {
                    index = (index - 1) & 3u;
                    p += 2;
                } else {
                    p = track->call_stack[index];
                }
                break;
            case 0xCA:
                if (track->flags & ORKA_TRACK_FLAG_STOP_REQUESTED) return ScanEndsLegato(track);
                p = track->call_stack[index];
                break;
            case 0xCB:
            case 0xCD:
            case 0xD1:
            case 0xDB:
                OrkaOps_ClearLegato(track);
                p += 1;
                break;
            default:
                return ScanEndsLegato(track);
        }
        // The scan skips a loop start (C8) without pushing it, so a loop end
        // after a note can name a level no loop has filled yet.
        if (p == nullptr) return ScanEndsLegato(track);
    }
}

uint16_t Orka_LookupPitchPeriod(uint32_t instrument, uint32_t note, int32_t detune) {
    const uint32_t n = note & 0xFF;
    const uint32_t octave = n / 12;
    uint32_t p = g_OrkaInstrumentTable[instrument & 0xFF].pitch[n % 12];
    if (detune != 0) p += uint32_t(int32_t(uint32_t(detune) * p) >> 7);
    if (n >= 84) {
        p <<= octave - 6;
    } else if (n <= 71) {
        p >>= 6 - octave;
    }
    return uint16_t(p & 0xFFFF);
}

void Orka_UpdatePitchLfoDepth(OrkaTrack* track) {
    const uint32_t d = (track->pitch_lfo_target >> 8) & 0x7F;
    if (track->pitch_lfo_target & 0x8000) {
        track->pitch_lfo_depth = uint16_t((track->pitch_base * d) >> 7);
    } else {
        track->pitch_lfo_depth = uint16_t((d * ((track->pitch_base * 15) >> 8)) >> 7);
    }
}

void Orka_SetNotePitch(OrkaTrack* track, uint32_t slot) {
    const OrkaInstrument& instrument = g_OrkaInstrumentTable[slot & 0xFF];
    track->note_pitch = uint16_t(slot);
    track->sample_header = instrument.start_address;
    track->sample_data = instrument.loop_address;
    const bool fixed_release = (track->flags & ORKA_TRACK_FLAG_FIXED_RELEASE) != 0;
    OrkaOps_CopyEnvelope(track, instrument, !fixed_release);
    track->update_flags |= fixed_release ? ORKA_VOICE_PARAM_INSTRUMENT_NO_RELEASE : ORKA_VOICE_PARAM_INSTRUMENT_FULL;
}

namespace {

uint32_t ZoneInstrument(const OrkaVoiceLoopRange& zone) {
    uint32_t slot = zone.note;
    if (slot >= 32 && (g_OrkaCurrentBankPointer->status_flags & 0x100)) slot += 48;
    return slot;
}

// Loads zone `chosen` unless it, or its neighbour on the side the note came
// from, already holds the track's instrument.
void LoadZone(OrkaTrack* track, const OrkaVoiceLoopRange* zones, int count, int chosen, int neighbour) {
    const uint32_t slot = ZoneInstrument(zones[chosen]);
    if (slot == track->note_pitch) return;
    if (neighbour >= 0 && neighbour < count && ZoneInstrument(zones[neighbour]) == track->note_pitch) return;
    Orka_SetNotePitch(track, slot);
    const OrkaVoiceLoopRange& zone = zones[chosen];
    track->adsr_attack_rate = zone.adsr_attack_rate;
    track->adsr_sustain_rate = zone.adsr_sustain_rate;
    track->adsr_sustain = zone.adsr_sustain_mode;
    track->adsr_release_rate = zone.adsr_release_rate;
    track->update_flags |= (track->flags & ORKA_TRACK_FLAG_FIXED_RELEASE) ? 0x1FB80u : 0x1FF80u;
}

}  // namespace

// A run that leaves the track's block changes nothing (the interpreter ends
// the track before a note would read it).
void Orka_SetVoiceLoopAddr(OrkaTrack* track, uint32_t note) {
    const auto* zones = reinterpret_cast<const OrkaVoiceLoopRange*>(track->repeat_target);
    const int count = KeySplitZoneCount(track);
    if (count == 0) return;
    int chosen = count - 1;
    for (int i = 0; i < count; ++i) {
        if (zones[i].max_value >= note) {
            chosen = i;
            break;
        }
    }
    LoadZone(track, zones, count, chosen, chosen + 1);
}

void Orka_SetVoiceLoopAddrAlt(OrkaTrack* track, uint32_t note) {
    const auto* zones = reinterpret_cast<const OrkaVoiceLoopRange*>(track->repeat_target);
    const int count = KeySplitZoneCount(track);
    if (count == 0) return;
    int chosen = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (zones[i].min_value <= note) {
            chosen = i;
            break;
        }
    }
    LoadZone(track, zones, count, chosen, chosen - 1);
}

void Orka_SetNotePitchBounded(OrkaTrack* track, uint32_t note) {
    if (track->current_note < int32_t(note)) {
        Orka_SetVoiceLoopAddr(track, note);
    } else if (int32_t(note) < track->current_note) {
        Orka_SetVoiceLoopAddrAlt(track, note);
    }
}
