// The sound driver's records and state, shared by its command queue
// (voice_driver.cpp, voice_bank.cpp), its tick and interpreter (sequencer*.cpp)
// and its voice work. Everything is static: 60 track records, two bank
// records, the queue and fixed tables; nothing is allocated while playing.
//
// Fixed-point values keep the integer in the high part: 8.8 values in the
// high byte of a u16, 16.16 values in the high half of a 32-bit word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "orka/orka.h"

// ---- Data blocks ----

// The tag every driver data block starts with, as a little-endian word.
constexpr uint32_t kOrkaTag = 0x414B524Fu;  // "ORKA"
// The block's first word minus the tag's: 0 exactly when the block is tagged.
int32_t Spu_ValidateSampleHeader(const void* block);

// One instrument: the same 64 bytes in an instrument bank block and in the
// driver's instrument table.
struct OrkaInstrument {
    uint32_t start_address;
    uint32_t loop_address;
    uint8_t adsr_attack_rate;
    uint8_t adsr_decay_rate;
    uint8_t adsr_sustain_level;
    uint8_t adsr_sustain_rate;
    uint8_t adsr_release_rate;
    uint8_t adsr_attack_mode;
    uint8_t adsr_sustain_mode;
    uint8_t adsr_release_mode;
    uint32_t pitch[12];  // pitch register for notes 72 to 83
};
static_assert(sizeof(OrkaInstrument) == 64);
extern OrkaInstrument g_OrkaInstrumentTable[256];

// Key-split zone (8 bytes); the last zone of a run has bit 7 of byte 0 set.
struct OrkaVoiceLoopRange {
    uint8_t note;
    uint8_t min_value;
    uint8_t max_value;
    uint8_t adsr_attack_rate;
    uint8_t adsr_sustain_rate;
    uint8_t adsr_sustain_mode;
    uint8_t adsr_release_rate;
    uint8_t field_07;
};
static_assert(sizeof(OrkaVoiceLoopRange) == 8);

// The bytes a track's code may read: from `start` up to (not including)
// `end`. A song's tracks share the span of their sequence block, an effect's
// parts that of their effect block. A null `end` sets no bound: tracks set up
// by hand, and blocks whose size nobody told the driver.
struct OrkaBlockExtent {
    const uint8_t* start;
    const uint8_t* end;
};

// Whether the `count` bytes at `p` lie inside `block` (always, without a
// bound). Compared as addresses: `p` may be anywhere a damaged offset led.
inline bool Orka_BlockHolds(const OrkaBlockExtent& block, const uint8_t* p, size_t count) {
    if (block.end == nullptr) return true;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.start);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block.end);
    return at >= start && at <= end && end - at >= count;
}

// ---- Command queue ----

struct OrkaStagedCommand {
    int32_t opcode;
    intptr_t arg0;  // a 32-bit integer, or a block pointer
    int32_t arg1;
    int32_t arg2;
    int32_t arg3;
};

struct OrkaQueueEntry {
    int32_t opcode;  // the low byte selects the handler
    intptr_t arg0;   // a 32-bit integer, or a sequence body or effect block
    int32_t arg1;
    int32_t arg2;
    int32_t arg3;
    int32_t sequence;  // the effect handle of a 0x24 message
    OrkaBlockExtent block;  // song and effect starts: the whole block (tag on)
};

struct OrkaSequenceCounter {
    int32_t value;
};

using OrkaMessageHandler = void (*)(OrkaQueueEntry* entry);

extern OrkaStagedCommand g_OrkaCmd;
extern OrkaQueueEntry g_OrkaMessageQueue[16];
// 1 while entries are being written; the tick then leaves the queue alone.
extern std::atomic<uint32_t> g_OrkaMessageQueueLock;
extern OrkaSequenceCounter g_OrkaCmd24Sequence;
extern OrkaMessageHandler Orka_MessageHandlers[256];

int32_t Orka_EnqueueStagedCommand();
// The size of a block handed to a command, from the game's source
// (Orka_SetBlockBytesSource): 0 when not known.
uint32_t Orka_BlockBytes(const void* block);
void Orka_ProcessMessageQueue();
void Orka_MessageNoop(OrkaQueueEntry* entry);

// ---- Tracks and banks ----

enum OrkaTrackFlags : uint32_t {
    ORKA_TRACK_FLAG_PITCH_LFO = 0x1,
    ORKA_TRACK_FLAG_VOLUME_LFO = 0x2,
    ORKA_TRACK_FLAG_PAN_LFO = 0x4,
    ORKA_TRACK_FLAG_DRUM = 0x8,
    ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS = 0x10,
    ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS = 0x20,
    ORKA_TRACK_FLAG_EFFECT_VOLUME = 0x100,
    ORKA_TRACK_FLAG_FIXED_RELEASE = 0x200,
    ORKA_TRACK_FLAG_SEND_VOICE = 0x800,
    ORKA_TRACK_FLAG_KEY_SPLIT = 0x1000,
    ORKA_TRACK_FLAG_SECOND_PART = 0x10000,
    ORKA_TRACK_FLAG_STOP_AT_LOOP_END = 0x100000,
    ORKA_TRACK_FLAG_STOP_REQUESTED = 0x200000,
};
constexpr uint32_t ORKA_TRACK_FLAG_STOP_CLEAR_MASK = 0x37;

// Dirty bits of the voice-register shadow.
enum OrkaVoiceParamFlags : uint32_t {
    ORKA_VOICE_PARAM_VOLUME_L = 0x1,
    ORKA_VOICE_PARAM_VOLUME_R = 0x2,
    ORKA_VOICE_PARAM_VOLUME = 0x3,
    ORKA_VOICE_PARAM_PITCH = 0x10,
    ORKA_VOICE_PARAM_START_ADDR = 0x80,
    ORKA_VOICE_PARAM_ADSR_ATTACK_MODE = 0x100,
    ORKA_VOICE_PARAM_ADSR_SUSTAIN_MODE = 0x200,
    ORKA_VOICE_PARAM_ADSR_RELEASE_MODE = 0x400,
    ORKA_VOICE_PARAM_ADSR_ATTACK_RATE = 0x800,
    ORKA_VOICE_PARAM_ADSR_DECAY_RATE = 0x1000,
    ORKA_VOICE_PARAM_ADSR_SUSTAIN_RATE = 0x2000,
    ORKA_VOICE_PARAM_ADSR_RELEASE_RATE = 0x4000,
    ORKA_VOICE_PARAM_ADSR_SUSTAIN_LEVEL = 0x8000,
    ORKA_VOICE_PARAM_LOOP_ADDR = 0x10000,
    ORKA_VOICE_PARAM_ADSR_ATTACK = 0x900,
    ORKA_VOICE_PARAM_ADSR_SUSTAIN = 0x2200,
    ORKA_VOICE_PARAM_ADSR_RELEASE = 0x4400,
    ORKA_VOICE_PARAM_ADSR_ALL = 0xFF00,
    ORKA_VOICE_PARAM_ADSR_DECAY_SUSTAIN = 0x9000,
    ORKA_VOICE_PARAM_INSTRUMENT_NO_RELEASE = 0x1BB80,
    ORKA_VOICE_PARAM_INSTRUMENT_FULL = 0x1FF80,
    ORKA_VOICE_PARAM_RESUME = 0x2B13,
    ORKA_VOICE_PARAM_NEW_VOICE = 0x1FF93,
};

// The voice-register shadow at the tail of every track.
struct OrkaVoiceParams {
    int32_t assigned_voice_index;  // 0 to 23; 24 = none
    uint32_t flags;                // OrkaVoiceParamFlags
    uint32_t start_address;
    uint32_t loop_address;
    int32_t adsr_attack_mode;
    int32_t adsr_sustain_mode;
    int32_t adsr_release_mode;
    uint16_t pitch;
    uint16_t adsr_attack_rate;
    uint16_t adsr_decay_rate;
    uint16_t adsr_sustain_level;
    uint16_t adsr_sustain_rate;
    uint16_t adsr_release_rate;
    int16_t volume_left;
    int16_t volume_right;
};

struct OrkaTrack {
    uint8_t* pc;
    uint8_t* call_stack[4];
    uint8_t* branch_target;  // drum-kit table in drum mode
    uint8_t* repeat_target;  // key-split zones while key split is on
    const int16_t* pitch_lfo_table;
    const int16_t* volume_lfo_table;
    const int16_t* aux_lfo_table;
    uint32_t key_off_mask;  // effect: id or handle
    uint32_t key_on_mask;   // effect: tag
    uint32_t pitch_base;
    uint32_t voice_mask_a;  // pitch-slide accumulator, 16.16
    uint32_t flags;         // OrkaTrackFlags
    uint32_t pitch_offset;
    int32_t pitch_offset_step;
    int32_t expression_value;  // 16.16
    int32_t expression_delta;
    int32_t pitch_slide_step;
    union {
        struct {
            uint16_t field_50_duration;
            uint16_t field_52_duration;
        };
        uint32_t tick_count;
    };
    uint16_t parent_track_id;  // 0 music, 1 effect
    uint16_t note_length;
    uint16_t pan_duration;  // the gate
    uint16_t note_pitch;    // instrument slot; 255 = none
    uint16_t voice_index;
    uint16_t pitch_slide_current;  // 8.8 send level
    uint16_t pitch_slide_duration;
    uint16_t repeat_counters[4];
    int16_t volume;        // drum volume
    uint16_t volume_base;  // 8.8
    uint16_t volume_duration;
    uint16_t pitch_offset_duration;
    uint16_t expression_duration;
    uint16_t panpot_duration;
    uint16_t panpot;  // 8.8
    uint16_t panpot_slide_duration;
    uint16_t pitch_slide_steps;
    uint16_t panpot_step;  // octave
    uint16_t vibrato_duration;
    uint16_t tremolo_counter;
    uint16_t tremolo_duration;
    uint16_t tremolo_phase;  // legato bits
    uint16_t pitch_lfo_delay;
    uint16_t pitch_lfo_counter;
    uint16_t pitch_lfo_duration;
    uint16_t pitch_lfo_phase;
    uint16_t pitch_lfo_selector;
    uint16_t pitch_lfo_depth;
    uint16_t pitch_lfo_target;
    uint16_t pitch_lfo_slide_duration;
    int16_t pitch_lfo_delta;
    uint16_t volume_lfo_delay;
    uint16_t volume_lfo_counter;
    uint16_t volume_lfo_duration;
    uint16_t volume_lfo_phase;
    uint16_t volume_lfo_selector;
    uint16_t volume_lfo_target;
    uint16_t volume_lfo_slide_duration;
    int16_t volume_lfo_delta;
    uint16_t aux_lfo_duration;
    uint16_t aux_lfo_phase;
    uint16_t aux_lfo_selector;
    uint16_t aux_lfo_target;
    uint16_t aux_lfo_slide_duration;
    int16_t aux_lfo_delta;
    uint16_t key_on_delay;   // steps until the noise bit toggles
    uint16_t key_off_delay;  // steps until the FM bit toggles
    uint16_t call_stack_index;
    int16_t default_note_length;
    int16_t fixed_note_length;
    int16_t volume_delta;
    int16_t pitch_slide_delta;
    int16_t pan_target;  // 8.8 effect volume
    int16_t pan_delta;
    int16_t panpot_delta;
    int16_t expression;  // transpose
    int16_t detune;
    int16_t current_note;
    int16_t vibrato_delta;
    int16_t tremolo_delta;
    int16_t pitch_lfo_value;
    int16_t volume_lfo_value;
    int16_t aux_lfo_value;
    // The voice-register shadow, laid out as OrkaVoiceParams.
    int32_t assigned_voice_index;
    uint32_t update_flags;
    uint32_t sample_header;  // start address
    uint32_t sample_data;    // loop address
    int32_t adsr_attack;
    int32_t adsr_sustain;
    int32_t adsr_release;
    uint16_t pitch;
    uint16_t adsr_attack_rate;
    uint16_t adsr_decay_rate;
    uint16_t adsr_sustain_level;
    uint16_t adsr_sustain_rate;
    uint16_t adsr_release_rate;
    int16_t volume_left;
    int16_t volume_right;
    // The block the code, drum kit and key-split zones lie in: a read that
    // would leave it ends the track instead.
    OrkaBlockExtent block;
};
static_assert(offsetof(OrkaTrack, volume_right) - offsetof(OrkaTrack, assigned_voice_index) ==
              offsetof(OrkaVoiceParams, volume_right));
static_assert(offsetof(OrkaTrack, pitch) - offsetof(OrkaTrack, assigned_voice_index) ==
              offsetof(OrkaVoiceParams, pitch));

// The track's voice-register shadow as the voice work sees it.
inline OrkaVoiceParams* Orka_TrackVoiceParams(OrkaTrack* track) {
    return reinterpret_cast<OrkaVoiceParams*>(&track->assigned_voice_index);
}

struct OrkaSequencerBank {
    uint32_t status_flags;  // bit 0 a note found no voice; bit 8 upper instrument area;
                            // bit 16 a track of the song left its block (told once)
    uint32_t active_voice_mask;
    uint32_t pending_voice_mask;  // priority tracks
    uint32_t yield_voice_mask;    // fixed-voice tracks
    uint32_t key_on_request_mask;
    uint32_t allocated_voice_mask;
    uint32_t key_off_request_mask;
    uint32_t pending_restore_mask;  // parked by the music pause
    uint32_t tempo;                 // 16.16 steps per tick x 65536
    uint32_t tempo_delta;
    uint32_t tick_accumulator;
    uint8_t* sequence_base;
    uint32_t reserved_voice_mask;  // send voices
    uint32_t key_off_dirty_mask;   // noise
    uint32_t volume_dirty_mask;    // reverb
    uint32_t adsr_dirty_mask;      // FM
    uint32_t volume;               // reverb depth, 16.16
    uint32_t volume_delta;
    int32_t pitch_current;  // music volume, 16.16
    int32_t pitch_delta;
    int16_t pitch_slide_duration;
    uint16_t tempo_slide_duration;
    uint16_t bank_id;
    uint16_t condition_value;
    uint16_t volume_slide_duration;
    uint16_t noise_clock;
    uint16_t beats_per_measure;
    uint16_t beat;
    uint16_t ticks_per_beat;
    uint16_t tick;
    uint16_t measure;
};

struct OrkaSequencerState {
    OrkaSequencerBank primary;
    OrkaSequencerBank secondary;
};

// 0-23 current bank, 24-47 second bank, 48-59 effects on voices 12-23.
extern OrkaTrack g_OrkaSequencerTracks[60];
extern OrkaSequencerState g_OrkaSequencerState;
// The bank being worked on; rests on the primary between ticks.
extern OrkaSequencerBank* g_OrkaCurrentBankPointer;

// ---- Driver-wide values of the tick ----
extern int32_t g_OrkaTempoScaleAccum;  // 16.16, a signed byte in bits 16-23
extern uint32_t g_OrkaSfxTempo;        // 16.16, integer part 0x66A8
extern uint32_t g_OrkaSfxTickAccumulator;
extern uint32_t g_SpuActiveVoiceMask;
extern uint32_t g_SpuStoppedVoiceMask;
extern uint32_t g_OrkaSfxAllocatedVoiceMask;
extern uint32_t g_OrkaVoiceMaskScratch;
extern uint32_t g_SpuPendingKeyOffMask;
extern uint32_t g_OrkaSeqPendingFlags;  // bit 0 music paused, bit 1 effects paused
extern int32_t g_OrkaSeqLoopCounter;
extern uint16_t g_OrkaGlobalSlideTick;
extern const uint16_t g_OrkaNoteLengthTable[11];
extern const int16_t* const g_OrkaSoundEntryTable[16];
extern uint8_t g_OrkaDefaultVoiceProgram[4];
extern int32_t g_OrkaTimerDeltaHist0;
extern int32_t g_OrkaTimerDeltaHist1;
extern int32_t g_OrkaTimerDeltaHist2;
extern int32_t g_OrkaTimerDeltaHist3;
extern int32_t g_OrkaTimerDeltaSum;

// Effect-wide noise, reverb and FM masks and noise clock (the voice work's),
// and its work for the next tick (0x10 noise clock, 0x80 reverb depth, 0x100
// mode masks).
extern uint32_t g_OrkaTrack34Mask;
extern uint32_t g_OrkaTrack38Mask;
extern uint32_t g_OrkaTrack3CMask;
extern uint16_t g_OrkaTrack5ATransposeValue;
extern uint32_t g_OrkaVoiceUpdateFlags;
extern int32_t g_OrkaGlobalPitchDepth;  // 16.16, a signed byte in bits 16-23

// ---- Tick and interpreter ----
int32_t Orka_TimerCallback();
void Orka_Tick();
void Orka_StepSampleLoader(OrkaTrack* track, uint32_t bit);
int32_t Orka_LookupSampleBankByte(OrkaTrack* track);
uint16_t Orka_LookupPitchPeriod(uint32_t instrument, uint32_t note, int32_t detune);
void Orka_SetNotePitch(OrkaTrack* track, uint32_t slot);
void Orka_SetVoiceLoopAddr(OrkaTrack* track, uint32_t note);
void Orka_SetVoiceLoopAddrAlt(OrkaTrack* track, uint32_t note);
void Orka_SetNotePitchBounded(OrkaTrack* track, uint32_t note);
void Spu_UpdateVoiceRegisters(OrkaTrack* track, uint32_t bit);
void Spu_TickVoiceEnvelopes(OrkaTrack* track, uint32_t bit);
// A music track's start values, its code at `code` (song start and tests).
void Orka_InitVoiceState(OrkaTrack* track, uint8_t* code);

// Opcode handlers (index 0xA0-0xFF of the main table, 0-0x1F of the extended).
using OrkaOpcodeHandler = void (*)(OrkaTrack* track, uint32_t bit);
extern OrkaOpcodeHandler g_OrkaOpcodeHandlers[256];
extern OrkaOpcodeHandler g_OrkaExtOpcodeHandlers[32];
extern const uint8_t g_OrkaOpcodeArgLengths[96];
extern const uint8_t g_OrkaExtOpcodeArgLengths[32];

// ---- Voice work and message handlers (built with the voice driver) ----
void Orka_ProcessVoiceQueue();
void Orka_SetVoicePitch();  // end-of-tick key-off flush
// Counts the slide tick and runs the message slides every fourth tick.
void Spu_StepReverbLoad();
// FC 0B: start up to two effect tracks from one source.
struct OrkaNestedSource {
    uint32_t key_off_mask;  // id or handle
    uint32_t key_on_mask;   // tag
    uint32_t pan;
    uint32_t pan_target;  // volume
};
extern OrkaNestedSource g_OrkaNestedSource;
// The effect block whose track last read outside it: its warning line is
// written; another block's is written anew.
extern const uint8_t* g_OrkaLeftBlockEffect;
// `block` is the span both parts lie in (none: unbounded).
void Seq_StartNestedStreams(OrkaNestedSource* source, uint8_t* first, uint8_t* second, OrkaBlockExtent block = {});

// ---- Command queue: the rest (voice_bank.cpp) ----

// The next free queue entry through `slot`, counted at once: its index, or -1
// (and null) when the queue is full. The commands do not use it.
int32_t Orka_AllocMessageSlot(OrkaQueueEntry** slot);
// The driver timer's kernel event descriptor, kept by the start-up; -1 while
// none is open. A command waits for room in the queue only while this event
// is open and root counter 2 runs.
extern int32_t g_OrkaTimerEventDesc;

// ---- Message handlers (built with the music banks and effect tracks) ----
// Entries of Orka_MessageHandlers, by message number.
void Seq_SelectPlaybackBank(OrkaQueueEntry* entry);                   // 0x10
void Orka_InitPrimarySecondaryVoicesWithMode(OrkaQueueEntry* entry);  // 0x11
void Seq_SelectPlaybackBankWithCountdown(OrkaQueueEntry* entry);      // 0x12
void Seq_RestoreSecondaryStateAndSelect(OrkaQueueEntry* entry);       // 0x19
void Seq_StartIndexedNestedStream(OrkaQueueEntry* entry);             // 0x20
void Spu_ManageVoicesCmd(OrkaQueueEntry* entry);                      // 0x21
void Seq_StartRelativeNestedStream(OrkaQueueEntry* entry);            // 0x24
void Seq_StartIndexedNestedStreamWithDefaults(OrkaQueueEntry* entry); // 0x30
void Seq_StartDefaultNestedStream(OrkaQueueEntry* entry);             // 0x34
void Seq_RestorePrimaryState(OrkaQueueEntry* entry);                  // 0x40
void Seq_SetPlaybackMode1AndRefreshVoices(OrkaQueueEntry* entry);     // 0x80
void Seq_SetPlaybackMode2AndRefreshVoices(OrkaQueueEntry* entry);     // 0x81
void Seq_SetPlaybackMode4AndRefreshVoices(OrkaQueueEntry* entry);     // 0x82
void Seq_SetGlobalD2B8AndDirtyAllTracks(OrkaQueueEntry* entry);       // 0x90
void Seq_SetCurrentTrackField56(OrkaQueueEntry* entry);               // 0x92
void Seq_RestorePendingTracks(OrkaQueueEntry* entry);                 // 0x9A
void Seq_DeactivatePendingTracks(OrkaQueueEntry* entry);              // 0x9B
void Spu_RestoreStoppedVoices(OrkaQueueEntry* entry);                 // 0x9C
void Spu_VoiceStopAll(OrkaQueueEntry* entry);                         // 0x9D
void Spu_SetVoiceVolumeImmediateMasked(OrkaQueueEntry* entry);        // 0xA0
void Spu_ParameterSlide(OrkaQueueEntry* entry);                       // 0xA1
void Spu_SetVoicePanImmediateMasked(OrkaQueueEntry* entry);           // 0xA2
void Spu_SlideVoicePanMasked(OrkaQueueEntry* entry);                  // 0xA3
void Spu_SetVoicePitchImmediateMasked(OrkaQueueEntry* entry);         // 0xA4
void Spu_SlideVoicePitchMasked(OrkaQueueEntry* entry);                // 0xA5
void Spu_SetAllVoiceVolumeImmediate(OrkaQueueEntry* entry);           // 0xA8
void Spu_SlideAllVoiceVolume(OrkaQueueEntry* entry);                  // 0xA9
void Spu_SetAllVoicePanImmediate(OrkaQueueEntry* entry);              // 0xAA
void Spu_SlideAllVoicePan(OrkaQueueEntry* entry);                     // 0xAB
void Spu_SetAllVoicePitchImmediate(OrkaQueueEntry* entry);            // 0xAC
void Spu_SlideAllVoicePitch(OrkaQueueEntry* entry);                   // 0xAD
void Seq_SetTrackPitchImmediate(OrkaQueueEntry* entry);               // 0xC0
void Seq_SlideTrackPitch(OrkaQueueEntry* entry);                      // 0xC1
void Seq_TrackPitchSetup(OrkaQueueEntry* entry);                      // 0xC2
void Seq_SetGlobalPitchImmediate(OrkaQueueEntry* entry);              // 0xC8
void Seq_SlideGlobalPitchToTarget(OrkaQueueEntry* entry);             // 0xC9
void Seq_SlideGlobalPitchFromStartToTarget(OrkaQueueEntry* entry);    // 0xCA
void Orka_SetGlobalD2D0Immediate(OrkaQueueEntry* entry);              // 0xD0
void Orka_SlideGlobalD2D0ToTarget(OrkaQueueEntry* entry);             // 0xD1
void Orka_SlideGlobalD2D0FromStartToTarget(OrkaQueueEntry* entry);    // 0xD2
void Orka_SetGlobalD2CCImmediate(OrkaQueueEntry* entry);              // 0xD4
void Orka_SlideGlobalD2CCToTarget(OrkaQueueEntry* entry);             // 0xD5
void Orka_SlideGlobalD2CCFromStartToTarget(OrkaQueueEntry* entry);    // 0xD6
void Orka_InitPrimarySecondaryVoices(OrkaQueueEntry* entry);          // 0xF0
void Spu_StopActiveVoices(OrkaQueueEntry* entry);                     // 0xF1

// ---- Layout shared by the voice work and the message handlers ----
namespace orka {
inline constexpr int kBankTracks = 24;  // tracks of one music bank
inline constexpr int kSecondBankFirstTrack = 24;
inline constexpr int kFirstEffectTrack = 48;
inline constexpr int kFirstEffectVoice = 12;  // effects play on voices 12 to 23
inline constexpr int kVoices = 24;            // as a voice index: none
inline constexpr uint32_t kVoiceBits = 0xFFFFFF;
inline constexpr uint32_t kPersistentTag = 0x2000000u;  // effect tag bit 25
// g_OrkaSeqPendingFlags.
inline constexpr uint32_t kMusicPaused = 0x1;
inline constexpr uint32_t kEffectsPaused = 0x2;
// g_OrkaVoiceUpdateFlags: work for the next tick.
inline constexpr uint32_t kWriteNoiseClock = 0x10;
inline constexpr uint32_t kWriteReverbDepth = 0x80;
inline constexpr uint32_t kWriteModeMasks = 0x100;
// status_flags bit 0: a note found no free voice.
inline constexpr uint32_t kStatusNoVoice = 0x1;
// status_flags bit 16: a track of the song would have read outside its block
// and ended; the song's one warning line has been written.
inline constexpr uint32_t kStatusLeftBlock = 0x10000;

inline OrkaSequencerBank& Primary() { return g_OrkaSequencerState.primary; }
inline OrkaSequencerBank& Secondary() { return g_OrkaSequencerState.secondary; }
inline OrkaTrack* PrimaryTracks() { return &g_OrkaSequencerTracks[0]; }
inline OrkaTrack* SecondaryTracks() { return &g_OrkaSequencerTracks[kSecondBankFirstTrack]; }
// The voices effects own: playing, or parked by the effect pause.
inline uint32_t EffectVoices() { return g_SpuActiveVoiceMask | g_SpuStoppedVoiceMask; }
}  // namespace orka

// ---- Voice work (voice_driver_voices.cpp, voice_driver_compose.cpp) ----

// Per voice, the last envelope level read back: 0 free, 0x7FFF taken in this
// tick.
struct OrkaVoiceEnvelopeSlot {
    int16_t level;
    uint8_t reserved[6];
};
static_assert(sizeof(OrkaVoiceEnvelopeSlot) == 8);
extern OrkaVoiceEnvelopeSlot g_OrkaVoiceEnvelopeTable[24];
// 1 stereo, 2 mono, 4 stereo with alternating phase inversion.
extern int32_t g_OrkaPlaybackMode;
// The pan law: left gain = entry[pan], right gain = entry[pan ^ 0xFF].
extern int16_t g_OrkaPanVolumeTable[256];
// Music tracks written with zero volume (the mute mask of message 0x90).
extern uint32_t g_OrkaVoicePortamentoResetMask;
// The enable masks last written, by voice.
extern uint32_t g_OrkaReverbEnableMask;
extern uint32_t g_OrkaNoiseEnableMask;
extern uint32_t g_OrkaFmEnableMask;
// The disc-audio input mix last applied (left to left, left to right, right
// to right, right to left).
struct CdlATV;
extern CdlATV g_OrkaCdVolume;

void Orka_StepVoiceNote(OrkaTrack* track, uint32_t mask, uint32_t direct, uint32_t* output);
void Orka_UpdateVoiceEnvelopes(uint32_t protected_mask);
// Volume, pan and pitch shadow of a music track (`Orka_SetVoiceKeyOff`) or an
// effect track (`Orka_SetVoiceKeyOn`); `bit` is the track's bit in its bank.
void Orka_SetVoiceKeyOff(OrkaTrack* track, uint32_t bit);
void Orka_SetVoiceKeyOn(OrkaTrack* track, uint32_t bit);
void Orka_WriteVoiceParam(int32_t voice, OrkaVoiceParams* params);
// Compose and store the reverb, noise and FM enable masks.
void Orka_SetVoiceAdsr();
void Orka_SetVoiceVolume();
void Orka_SetVoiceStartAddr();
// One voice register each, under the audio lock.
void OrkaSpuVoice_SetVolume(int32_t voice, int32_t left, int32_t right);
void OrkaSpuVoice_SetPitch(int32_t voice, uint32_t value);
void OrkaSpuVoice_SetStartAddress(int32_t voice, uint32_t address);
void OrkaSpuVoice_SetRepeatAddress(int32_t voice, uint32_t address);
void OrkaSpuVoice_SetAdsrAttack(int32_t voice, uint32_t rate, int32_t mode);
void OrkaSpuVoice_SetAdsrDecayRate(int32_t voice, uint32_t rate);
void OrkaSpuVoice_SetAdsrSustainLevel(int32_t voice, uint32_t level);
void OrkaSpuVoice_SetAdsrSustainRate(int32_t voice, uint32_t rate, int32_t mode);
void OrkaSpuVoice_SetAdsrReleaseRate(int32_t voice, uint32_t rate, int32_t mode);
// One 24-bit voice mask as two 16-bit register writes.
void Spu_WriteKeyOn(uint32_t mask);
void Spu_WriteKeyOff(uint32_t mask);
void Spu_WriteFmEnable(uint32_t mask);
void Spu_WriteNoiseEnable(uint32_t mask);
void Spu_WriteReverbEnable(uint32_t mask);

// ---- Music banks and effect tracks (voice_bank_songs.cpp, voice_bank_effects.cpp) ----

struct OrkaVoiceBank {
    OrkaTrack tracks[24];
};
// The song saved by message 0x40.
extern OrkaSequencerBank g_OrkaTrackStateBackup;
extern OrkaVoiceBank g_OrkaVoiceStateBackup;
extern uint16_t g_OrkaSelectedBankId;
// Bit 8: the last streamed music instrument bank lies in the upper area.
extern uint32_t g_OrkaVoiceKeyOnState;
// The every-fourth-tick slides: disc-audio input volume, tempo scale, pitch
// scale (counters count steps left).
extern int32_t g_OrkaCdInputAccumulator;  // 16.16, initially 0x7FFF0000
extern int16_t g_OrkaGlobalPitchSlideCounter;
extern int32_t g_OrkaGlobalPitchSlideStep;
extern int16_t g_OrkaGlobalD2D0SlideCounter;
extern int32_t g_OrkaGlobalD2D0SlideStep;
extern int16_t g_OrkaGlobalD2CCSlideCounter;
extern int32_t g_OrkaGlobalD2CCSlideStep;
struct SpuCommonAttr;
extern SpuCommonAttr g_OrkaSpuCommonAttr;
// The indexed effect directory (512 pairs of u16 offsets, then the data
// area); null until installed.
extern const uint8_t* g_OrkaEffectDirectory;
void Spu_SetSampleTableBase(const void* directory);

// Starts a song in the primary bank from its sequence body; `block` is the
// span of the whole sequence block (none: unbounded).
void Orka_StepSequencerVoice(uint8_t* body, OrkaBlockExtent block = {});
// Resumes the song saved by message 0x40 in the primary bank, its tracks
// bound to `block` (none: the saved span, moved with the body).
void Orka_UpdateVoiceMask(uint8_t* body, OrkaBlockExtent block = {});
// End-music step of one bank (its 24 tracks).
void Orka_InitVoices(OrkaSequencerBank* bank, OrkaTrack* tracks);
void Spu_ManageVoices(int32_t id, uint32_t tags);
void Seq_StartNestedTrack(OrkaTrack* track, OrkaNestedSource* source, uint32_t bit, uint8_t* code,
                          OrkaBlockExtent block = {});
void Orka_LoadSamplePairFromIndex(uint8_t** first, uint8_t** second, int32_t id);

// ---- Sound-memory uploads, start-up and shutdown (spu_transfer.cpp) ----

// 1 while a transfer is in flight, 0 when done, -1 after a refused block.
extern std::atomic<int32_t> g_SpuTransferStatus;
extern uint32_t g_OrkaStreamUploadMode;  // bit 0 music bank, bit 1 stream bank A armed
extern uint32_t g_OrkaInstrumentUploadAddress;
extern uint32_t g_OrkaInstrumentUploadRemaining;
extern uint32_t g_OrkaStreamAAddress;
extern uint32_t g_OrkaStreamARemaining;
extern const uint8_t g_OrkaSilentLoopSample[32];
extern const uint8_t g_OrkaSilentEndSample[64];
extern std::atomic<int32_t> g_OrkaSeqBusyFlags;
// The sound library's allocation table: 4 blocks and the terminator, 8 bytes each.
extern uint8_t g_OrkaSpuMallocTable[40];

void Spu_InitVoiceState();
int32_t Spu_UploadSampleBlock(const void* block, int32_t wait);
// (Spu_CheckSampleBlock is public, in orka.h: the disc reader and the resident
// load call it.)
void Spu_WaitTransferDone();
// Runs in place of each pass of the wait above while a transfer is in flight
// (null: the thread yields); returns the previous one. A seam for tests: the
// step can complete the transfer, so a wait is driven on one thread.
using OrkaTransferWaitStep = void (*)();
OrkaTransferWaitStep Spu_SetTransferWaitStepForTest(OrkaTransferWaitStep step);
void Spu_PrepareTransfer();
void Spu_UploadWithPrepare(const void* source, uint32_t size);
void Spu_ReadWithPrepare(void* destination, uint32_t size);
void Spu_ClearTransferCallback();
void Spu_RebaseStreamAddrs(OrkaInstrument* records, uint32_t destination, int32_t count);
void Seq_SetParamWithReset(int32_t mode);
int32_t Seq_GetGlobalPitch(int32_t* out);
int32_t Spu_PollOrWaitSeqBusy();

// ---- LFO waves (the tick's) ----
// Lists of s16; the three entries 0, 0, k send the reader k entries on from
// the first zero (k < 0, so each wave's tail repeats). Waves 0 to 5 are typed
// in sequencer.cpp; 6 to 12 are generated from tools/data/orka_lfo_waves.txt
// (tools/gen_orka_lfo_waves.py), whose sizes must match these.
extern const int16_t g_OrkaLfoWave0[11];
extern const int16_t g_OrkaLfoWave1[5];
extern const int16_t g_OrkaLfoWave2[12];
extern const int16_t g_OrkaLfoWave3[6];
extern const int16_t g_OrkaLfoWave4[12];
extern const int16_t g_OrkaLfoWave5[6];
extern const int16_t g_OrkaLfoWave6[159];
extern const int16_t g_OrkaLfoWave7[42];
extern const int16_t g_OrkaLfoWave8[67];
extern const int16_t g_OrkaLfoWave9[19];
extern const int16_t g_OrkaLfoWave10[83];
extern const int16_t g_OrkaLfoWave11[23];
extern const int16_t g_OrkaLfoWave12[259];

// ---- Interpreter helpers shared with the tick ----
// Recomputes `pitch_lfo_depth` from `pitch_lfo_target` and `pitch_base`:
// d = bits 8-14 of the target; bit 15 set gives (pitch_base x d) >> 7, clear
// gives (d x ((pitch_base x 15) >> 8)) >> 7. The tick's depth slide uses it too.
void Orka_UpdatePitchLfoDepth(OrkaTrack* track);
