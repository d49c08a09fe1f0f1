// The sequence interpreter and its opcodes: note bytes, lengths and gates, the
// look-ahead, pitches, drum kits, key splits, every opcode's effect on the
// track record, the bounds that keep a step finite, and a differential run
// against an independent model (interp_model.py) on random tracks.
//
// Byte code fixtures are written in the assembler's text form
// (tools/orka_asm.py) and assembled once per process.
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "orka/sequencer_ops.h"

namespace interptest {
namespace {

using testcmd::kPython;

// Instrument pitches of the fixtures: pitch(slot, semitone) = 0x400 + 53 x
// slot + 97 x semitone (the model's rule too); addresses and rates are made
// from the slot so that a load from the wrong slot shows.
uint32_t FixturePitch(uint32_t slot, uint32_t semitone) { return 0x400 + 53 * slot + 97 * semitone; }

// Gives all 256 slots their own data, derived from the slot number, so a check can recompute what
// a load should have produced. Slot 40 gets start 0x4800, loop 0x4840, attack rate 40, decay rate
// 8, sustain level 2, sustain rate 120 and release rate 8. The three modes are the same in every
// slot. It must run after ResetDriver, which zeroes the table.
void FillInstrumentTable() {
    for (uint32_t slot = 0; slot < 256; ++slot) {
        OrkaInstrument& in = g_OrkaInstrumentTable[slot];
        in.start_address = 0x2000 + slot * 0x100;
        in.loop_address = 0x2040 + slot * 0x100;
        in.adsr_attack_rate = uint8_t(slot & 0x7F);
        in.adsr_decay_rate = uint8_t(slot & 15);
        in.adsr_sustain_level = uint8_t((slot >> 4) & 15);
        in.adsr_sustain_rate = uint8_t((slot * 3) & 0x7F);
        in.adsr_release_rate = uint8_t(slot & 31);
        in.adsr_attack_mode = 1;
        in.adsr_sustain_mode = 5;
        in.adsr_release_mode = 3;
        // No two slot and semitone pairs share a pitch: 53 and 97 have no common factor and the
        // semitone stays below 12. The largest value, slot 255 with semitone 11, is 1024 + 13515 +
        // 1067 = 15606, so even two octaves up it still fits in 16 bits.
        for (uint32_t i = 0; i < 12; ++i) in.pitch[i] = FixturePitch(slot, i);
    }
}

// Puts every driver global that these tests touch back to zero. Tests that loop over cases call it
// once per case, because SetUp runs only once per test and masks or counters would otherwise carry
// over. It also empties the instrument table, so a case that needs pitches must call
// FillInstrumentTable afterwards.
void ResetDriver() {
    std::memset(g_OrkaSequencerTracks, 0, sizeof g_OrkaSequencerTracks);
    g_OrkaSequencerState = {};
    // The one global that does not go back to zero: the current bank is the primary one, which is
    // the bank that Music and Step work on.
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    std::memset(g_OrkaInstrumentTable, 0, sizeof g_OrkaInstrumentTable);
    g_SpuActiveVoiceMask = g_SpuStoppedVoiceMask = g_OrkaSfxAllocatedVoiceMask = 0;
    g_OrkaVoiceMaskScratch = g_SpuPendingKeyOffMask = 0;
    g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = 0;
    g_OrkaTrack5ATransposeValue = 0;
    g_OrkaVoiceUpdateFlags = 0;
    g_OrkaSeqLoopCounter = 0;
    g_OrkaNestedSource = {};
}

// The assembled bytes of `text`, padded with end-of-track bytes so that a
// fault reads a defined end rather than whatever follows.
std::vector<uint8_t> Asm(const std::string& text) {
    // Starting the assembler is a process launch, so each distinct text is assembled once. The
    // lookup hands out a copy, which lets a test patch its bytes without changing what the next
    // caller gets.
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto found = cache.find(text);
    if (found != cache.end()) return found->second;
    std::string tool;
    EXPECT_TRUE(testcmd::SourceTool("tools/orka_asm.py", &tool));
    // Without the tool the caller still gets a track that ends at once, so the test goes on to its
    // checks instead of reading an empty vector. This fallback is not cached, so every later call
    // reports the missing tool again.
    if (tool.empty()) return std::vector<uint8_t>(64, 0xA0);
    const testcmd::Outcome o = testcmd::Run(std::string(kPython) + " " + testcmd::Quote(tool) + " -e " +
                                            testcmd::Quote(text));
    // A failed run is recorded but does not stop the function; whatever was printed is still
    // parsed below.
    EXPECT_TRUE(testcmd::Succeeded(o)) << text;
    std::vector<uint8_t> bytes;
    // The bytes are taken from the first output line, two hex digits each. A last digit without a
    // partner is dropped by the i + 1 bound.
    std::string hex = o.output.substr(0, o.output.find('\n'));
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    // KeySplitFollowsTheNoteDirectionThroughTheInterpreter relies on this exact count: it finds
    // the end of the assembled code at size() - 64 and writes its zone table over the padding.
    bytes.insert(bytes.end(), 64, 0xA0);
    cache.emplace(text, bytes);
    return bytes;
}

// Plays the part of the driver's tick for single tracks of the primary bank. A test assembles
// code, hands it to Music, then advances time with Step or RunCode and reads the track record and
// the bank's masks directly.
class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDriver();
        FillInstrumentTable();
    }
    // The globals hold pointers into vectors owned by the test body (pc and the loop starts), and
    // those vectors are gone by now. Clearing here keeps them from reaching another test in the
    // same process.
    void TearDown() override { ResetDriver(); }

    // A music track with the fixtures' start values and code `code`.
    OrkaTrack* Music(int index, std::vector<uint8_t>& code) {
        // The track reads straight from the caller's vector, so `code` must stay alive and must
        // not be resized while the track runs. Every field not set here is expected to be zero
        // from ResetDriver.
        OrkaTrack* t = &g_OrkaSequencerTracks[index];
        t->pc = code.data();
        // One tick left on the note means that the very first Step counts down to zero and runs
        // the code.
        t->note_length = 1;
        // This field counts down the gate, the time until the key-off, despite its name.
        t->pan_duration = 1;
        // This field holds the track's instrument slot: A1 #3 leaves 3 here. The fixtures
        // therefore start on slot 0, whose C in octave 6 has pitch 0x400.
        t->note_pitch = 0;
        t->volume_base = 0x7F00;
        t->expression_value = 0x3FFF0000;
        t->panpot = 0x8000;
        // A number below 24 stands for a real hardware voice, which a track needs for its key-off
        // requests. Tests that want the opposite case store 24.
        t->assigned_voice_index = 3;
        // Loop levels no C8 has filled point at the code's start (the model's
        // convention), so a look-ahead through one reads defined bytes.
        for (uint8_t*& start : t->call_stack) start = code.data();
        // The bit is added to the mask, not stored over it, so one test can set up several tracks.
        g_OrkaSequencerState.primary.active_voice_mask |= 1u << index;
        return t;
    }

    // One bank step of one music track, as the tick makes it: the requests of
    // the previous step are gone (the voice work and the flush took them).
    void Step(OrkaTrack* t, uint32_t bit) {
        // Callers see the requests of the latest step only. A test that wants to know whether a
        // note was keyed on must look right after the step that ran the code.
        OrkaSequencerBank& bank = g_OrkaSequencerState.primary;
        bank.key_on_request_mask = 0;
        bank.key_off_request_mask = 0;
        // Both counters are 16 bits and wrap. A gate of 0xFFFF, as set by a note of length 1,
        // therefore lies far beyond the end of its note and causes no key-off.
        t->note_length = uint16_t(t->note_length - 1);
        t->pan_duration = uint16_t(t->pan_duration - 1);
        // The end of the note is tested before the end of the gate. With legato both counters are
        // equal and reach zero in the same step, so the code runs and the key-off branch is passed
        // over; that is what joins two notes.
        if (t->note_length == 0) {
            Orka_StepSampleLoader(t, bit);
        } else if (t->pan_duration == 0) {
            // The gate has run out inside the note. With length 6 and gate 4 this happens on the
            // fourth step after the note started, two steps before the next code runs. The voice
            // is given back here, so the next note finds nothing to key off.
            bank.key_off_request_mask |= bit;
            bank.allocated_voice_mask &= ~bit;
        }
    }
    // Steps until the track's code has run `runs` times (or it ended).
    void RunCode(OrkaTrack* t, uint32_t bit, int runs) {
        // The guard ends the test if a track never reaches its next note. It is larger than the
        // longest wait a 16-bit note length can cause, 65535 steps.
        for (int guard = 0; runs > 0 && guard < 100000; ++guard) {
            if (!(g_OrkaSequencerState.primary.active_voice_mask & bit)) return;
            // This has to be read before Step, since the code that Step runs loads a new note
            // length. A length of 1 is the state in which the coming step will run code.
            const bool runsNow = t->note_length == 1;
            Step(t, bit);
            if (runsNow) --runs;
        }
    }
};

// ---- Generated tables ----

TEST_F(InterpTest, GeneratedTablesMatchHandTypedRows) {
    // One row of the opcode tables: `ext` picks the table of FC opcodes, and `op` is then the byte
    // after FC.
    struct Row {
        bool ext;
        int op;
        int length;
        OrkaOpcodeHandler handler;
    };
    // A nonzero length counts the opcode byte itself, or the extended byte after FC, plus the
    // arguments: A1 with one argument has 2, E0 with none has 1, FC 01 with three has 4. Zero does
    // not mean that there are no arguments, as FC 06 and FC 12 show; it marks opcodes which the
    // look-ahead does not skip by length.
    const Row rows[] = {
        {false, 0xA0, 0, SeqOp_StopVoice},         {false, 0xA1, 2, Orka_PlayNote},
        {false, 0xA4, 3, SeqOp_SetVibratoParams},  {false, 0xA9, 3, Orka_SetExpressionSlide},
        {false, 0xB3, 1, SeqOp_LoadInstrumentFromIndex}, {false, 0xB4, 4, SeqOp_SetPitchLFO},
        {false, 0xB8, 4, SeqOp_SetVolumeLFO},      {false, 0xBC, 3, SeqOp_LoadSoundEntry},
        {false, 0xC8, 1, SeqOp_PushLoopPoint},     {false, 0xC9, 0, SeqOp_LoopCounter},
        {false, 0xCA, 0, SeqOp_Return},            {false, 0xCB, 0, SeqOp_StopAndClearTrack},
        {false, 0xCD, 0, SeqOp_Noop_904AC},        {false, 0xD0, 1, SeqOp_Noop_904B4},
        {false, 0xD1, 0, SeqOp_Noop_904BC},        {false, 0xDB, 0, SeqOp_StopTremolo},
        {false, 0xDD, 3, SeqOp_SetPanSlide},       {false, 0xDF, 3, SeqOp_PitchSlide},
        {false, 0xE0, 1, SeqOp_SetSustainFlag},    {false, 0xE1, 0, SeqOp_Noop},
        {false, 0xFB, 0, SeqOp_Noop},              {false, 0xFC, 0, nullptr},
        {false, 0xFF, 0, SeqOp_Noop},              {true, 0x00, 3, SeqOp_SetTempo},
        {true, 0x01, 4, SeqOp_SetPitchSlideTarget}, {true, 0x06, 0, SeqOp_JumpRelative},
        {true, 0x09, 0, SeqOp_JumpIfLoopCountPop}, {true, 0x0A, 2, Orka_TieNote},
        {true, 0x0B, 5, SeqOp_LoadNestedStreams},  {true, 0x0C, 3, SeqOp_Skip2},
        {true, 0x0D, 1, SeqOp_Ignore},             {true, 0x12, 0, SeqOp_SlideVolume},
        {true, 0x13, 0, SeqOp_Noop},               {true, 0x14, 3, SeqOp_SetReturnPoint},
        {true, 0x17, 0, SeqOp_NoteOnWithVoiceAlloc}, {true, 0x18, 0, SeqOp_NoteOnWithPitchSlide},
        {true, 0x19, 0, SeqOp_Noop},               {true, 0x1F, 0, SeqOp_Noop},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << (r.ext ? "FC " : "") << std::hex << r.op);
        if (r.ext) {
            EXPECT_EQ(g_OrkaExtOpcodeArgLengths[r.op], r.length);
            EXPECT_EQ(g_OrkaExtOpcodeHandlers[r.op], r.handler);
        } else {
            // The two tables are indexed differently: the lengths start at opcode 0xA0, while the
            // handlers are indexed by the whole byte.
            EXPECT_EQ(g_OrkaOpcodeArgLengths[r.op - 0xA0], r.length);
            EXPECT_EQ(g_OrkaOpcodeHandlers[r.op], r.handler);
        }
    }
    // Bytes below 0xA0 are notes, ties and rests, which the interpreter plays itself, so they must
    // have no handler. FC has none either, because it only leads to the second table. Every other
    // entry must be filled, or a track byte would make the interpreter call a null pointer.
    for (int b = 0; b < 0xA0; ++b) EXPECT_EQ(g_OrkaOpcodeHandlers[b], nullptr) << b;
    for (int b = 0xA0; b < 0x100; ++b) {
        if (b != 0xFC) { EXPECT_NE(g_OrkaOpcodeHandlers[b], nullptr) << b; }
    }
    // The second table has exactly 32 entries to check; larger bytes after FC are covered by
    // ExtendedOpcodesPastTheTableEndTheTrackAndReadOn.
    for (int x = 0; x < 32; ++x) EXPECT_NE(g_OrkaExtOpcodeHandlers[x], nullptr) << x;
}

// ---- Pitch lookup ----

TEST_F(InterpTest, PitchLookupShiftsByOctaveAndDetunes) {
    // Two chosen pitches in place of the fixture's: 0x1000 divides evenly by 128, so the detuned
    // values are easy to follow, and 0x1001 does not, so the direction of rounding shows.
    g_OrkaInstrumentTable[9].pitch[0] = 0x1000;
    g_OrkaInstrumentTable[9].pitch[1] = 0x1001;
    struct Row {
        uint32_t note;
        int32_t detune;
        uint16_t pitch;
    };
    // Octave 6 (notes 72 to 83) plays the table pitch as it is; each octave below halves it and
    // each one above doubles it. Note 0 is six octaves down: 0x1000 >> 6 = 0x40. Detune adds
    // detune x pitch / 128: 16 x 0x1000 >> 7 = 0x200, which gives 0x1200 at note 72 and 0x900 at
    // note 60.
    const Row rows[] = {
        {72, 0, 0x1000},   {60, 0, 0x0800},   {84, 0, 0x2000},   {96, 0, 0x4000},  {0, 0, 0x0040},
        {72, 16, 0x1200},  {60, 16, 0x0900},  {84, 16, 0x2400},  {72, -16, 0x0E00}, {60, -16, 0x0700},
        {84, -16, 0x1C00}, {73, -1, 0x0FE0},  // (-1 x 0x1001) >> 7 rounds down, to -33
        {61, 1, 0x0810},   {72 + 256, 0, 0x1000},  // only the note's low byte counts
        {252, 0, 0x0000},                          // octave 21: the shift leaves nothing in 16 bits
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Orka_LookupPitchPeriod(9, r.note, r.detune), r.pitch) << "note " << r.note << " detune " << r.detune;
    }
}

// ---- Note bytes: lengths, gates, key masks, pitch ----

struct NoteCase {
    // One track to play and the state expected after its code has run `runs` times. The gate is
    // compared with pan_duration and the legato bits with tremolo_phase.
    const char* name;
    const char* code;
    int runs;  // times the code runs before the check
    int noteLength;
    int gate;
    bool keyOn;
    int currentNote;  // -1: not checked
    int phase;        // legato bits, -1: not checked
};

TEST_F(InterpTest, NoteBytesSetLengthGateAndKeyRequests) {
    // The number after the slash picks the length: 0 is 192 ticks, 3 is 24, 4 is 12, 5 is 6, 6 is
    // 3. The gate is normally the length less 2 (192 gives 190), and a length of 1 wraps to
    // 0xFFFF. Legato or a following tie keeps the gate at the full length. Rows about a second
    // note use two runs, since the first run plays the note before it.
    const NoteCase cases[] = {
        {"a long note before a note", "oct #5 c/0 d/4", 1, 192, 190, true, 60, 0},
        {"a long note, legato", "oct #5 legato c/0 d/4", 1, 192, 192, true, 60, 3},
        {"a note before a tie keeps its gate", "oct #5 c/5 ~/5", 1, 6, 6, true, 60, 0},
        {"a tie keys nothing on", "oct #5 c/5 ~/5 end", 2, 6, 4, false, 60, 0},
        {"a legato rest 9A keeps legato", "oct #5 legato c/5 R/0", 1, 6, 6, true, 60, 3},
        {"a rest 8F ends legato", "oct #5 legato c/5 r/0", 1, 6, 4, true, 60, 0},
        {"the rest itself", "oct #5 c/5 r/3 end", 2, 24, 22, false, 60, 0},
        {"A2 sets the next length", "oct #5 len #10 c/0 d/0", 1, 10, 8, true, 60, 0},
        {"A2 with legato keeps the gate", "oct #5 legato len #10 c/0 d/0", 1, 10, 10, true, 60, 3},
        {"A2 with legato before a rest 9A", "oct #5 legato len #10 c/0 R/0", 1, 10, 8, true, 60, 3},
        {"A2 of 1 wraps the gate", "oct #5 len #1 c/0 d/0", 1, 1, 0xFFFF, true, 60, 0},
        {"DC fixes the length from the last one", "oct #5 c/4 fixlen #3 d/0 e/0", 2, 15, 13, true, 62, 0},
        {"DC clamps to 255", "oct #5 c/0 fixlen #100 d/0 e/0", 2, 255, 253, true, 62, 0},
        {"DC clamps to 1", "oct #5 c/6 fixlen #-100 d/0 e/0", 2, 1, 0xFFFF, true, 62, 0},
        {"DC 0 turns it off", "oct #5 c/4 fixlen #3 fixlen #0 d/5 e/0", 2, 6, 4, true, 62, 0},
        {"a slurred note keys nothing on", "oct #5 legato c/5 d/5 e/5", 2, 6, 6, false, 62, 3},
        {"CD after a note ends legato", "oct #5 legato c/5 nolegato d/5", 1, 6, 4, true, 60, 0},
        {"D1 after a note ends legato", "oct #5 legato c/5 D1 d/5", 1, 6, 4, true, 60, 0},
        {"octave and transpose", "oct #4 oct+ transpose #-3 transpose+ #1 f/9", 1, 8, 6, true, 65, 0},
        {"a jump is followed by the look-ahead", "oct #5 legato len #10 c/0 jump @x R/0 x: d/0", 1, 10, 10, true, 60,
         3},
    };
    // In the expected phase, 3 is bit 0, which CC sets, together with bit 1, which is there once a
    // legato note has run. A following note then keys nothing on, as the slurred row shows. A
    // legato rest after an A2 length is the odd one: the bits stay at 3 but the gate drops from 10
    // to 8.
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        FillInstrumentTable();
        // This vector owns the bytes that the track reads, so it has to outlive RunCode.
        std::vector<uint8_t> code = Asm(c.code);
        OrkaTrack* t = Music(2, code);
        RunCode(t, 1u << 2, c.runs);
        EXPECT_EQ(t->note_length, c.noteLength);
        EXPECT_EQ(t->pan_duration, c.gate);
        EXPECT_EQ((g_OrkaSequencerState.primary.key_on_request_mask >> 2) & 1, c.keyOn ? 1u : 0u);
        // current_note is octave x 12 plus the semitone, before any transpose: the last but one
        // row plays F in octave 5 as 65, although its transposes add up to -2.
        if (c.currentNote >= 0) { EXPECT_EQ(t->current_note, c.currentNote); }
        if (c.phase >= 0) { EXPECT_EQ(t->tremolo_phase, c.phase); }
        // Each note leaves its length here, and DC starts from it: after a length of 12, DC #3
        // gives 15 with gate 13, and after 192, DC #100 is held at 255.
        EXPECT_EQ(t->default_note_length, int16_t(t->note_length));
        // Holds in every row, ties and rests included.
        EXPECT_TRUE(t->update_flags & ORKA_VOICE_PARAM_ADSR_RELEASE_RATE);
    }
}

TEST_F(InterpTest, NoteKeysOffTheSoundingNoteAndRestartsRunningLfos) {
    std::vector<uint8_t> code = Asm("oct #6 c/5 d/5 r/5 end");
    OrkaTrack* t = Music(1, code);
    OrkaSequencerBank& bank = g_OrkaSequencerState.primary;
    // With all three LFOs switched on, the first note has to reload each of them from its
    // selector.
    t->flags = ORKA_TRACK_FLAG_PITCH_LFO | ORKA_TRACK_FLAG_VOLUME_LFO | ORKA_TRACK_FLAG_PAN_LFO;
    // The top bit chooses the absolute scale and the low seven bits of the high byte are the
    // depth. On slot 0's pitch of 1024 that is 1024 x 2 >> 7 = 16.
    t->pitch_lfo_target = 0x8200;  // absolute depth 2/128
    t->pitch_lfo_delay = 7;
    t->volume_lfo_delay = 5;
    t->pitch_lfo_selector = 9;
    t->volume_lfo_selector = 3;
    t->aux_lfo_selector = 1;
    // Leftovers of an earlier note: this value and voice_mask_a are made nonzero so that their
    // reset by the note can be seen.
    t->pitch_lfo_value = 11;
    t->voice_mask_a = 0x1234;
    RunCode(t, 2, 1);
    EXPECT_EQ(bank.key_on_request_mask, 2u);
    EXPECT_EQ(bank.key_off_request_mask, 0u);  // nothing sounded yet
    EXPECT_EQ(bank.allocated_voice_mask, 2u);
    EXPECT_EQ(t->pitch_base, FixturePitch(0, 0));
    EXPECT_EQ(t->pitch_lfo_depth, (FixturePitch(0, 0) * 2) >> 7);
    EXPECT_EQ(t->pitch_lfo_table, g_OrkaSoundEntryTable[9]);
    EXPECT_EQ(t->volume_lfo_table, g_OrkaSoundEntryTable[3]);
    EXPECT_EQ(t->aux_lfo_table, g_OrkaSoundEntryTable[1]);
    // The start delays are copied into the running counters, so each new note waits again before
    // its LFO moves.
    EXPECT_EQ(t->pitch_lfo_counter, 7);
    EXPECT_EQ(t->volume_lfo_counter, 5);
    EXPECT_EQ(t->pitch_lfo_phase, 1);
    EXPECT_EQ(t->pitch_lfo_value, 0);
    EXPECT_EQ(t->voice_mask_a, 0u);
    // 0x13 joins the 3 that the volume and pan opcodes set with the 0x10 that goes with a changed
    // pitch.
    EXPECT_EQ(t->update_flags & 0x13u, 0x13u);
    // The gate ran out: the tick took the voice back, so the next note keys
    // nothing off; with a sounding voice it would.
    RunCode(t, 2, 1);
    EXPECT_EQ(bank.key_off_request_mask, 0u);
    // Cuts the current note short, so the next step runs code while the voice is marked as
    // allocated again. This is the state in which a note or rest must ask for a key-off.
    t->note_length = 1;
    bank.allocated_voice_mask |= 2;
    Step(t, 2);  // the rest, while the note still sounds
    EXPECT_EQ(bank.key_off_request_mask, 2u);
    EXPECT_EQ(bank.key_on_request_mask, 0u);
    // A track the driver gave no hardware voice (24) is not keyed off.
    t->assigned_voice_index = 24;
    // The same setup as before, now on a track with voice number 24. The A0 ends the track without
    // asking for a key-off.
    t->note_length = 1;
    bank.allocated_voice_mask |= 2;
    Step(t, 2);  // A0
    EXPECT_EQ(bank.key_off_request_mask, 0u);
    EXPECT_EQ(bank.active_voice_mask, 0u);
}

TEST_F(InterpTest, PortamentoGlidesFromTheLastNote) {
    // DA: legato and a 4-step glide. The first note has no last note and so
    // sounds at its own pitch; the second starts at the first's pitch and
    // slides to its own over 4 steps.
    // (A third note keeps the look-ahead of the second from ending the glide.)
    std::vector<uint8_t> code = Asm("oct #6 porta #4 c/5 e/5 g/5 end");
    // Between the two runs the full gate keeps the voice sounding, so the second note is reached
    // with the first one still held.
    OrkaTrack* t = Music(0, code);
    RunCode(t, 1, 1);
    EXPECT_EQ(t->current_note, 72);
    EXPECT_EQ(t->pitch_base, FixturePitch(0, 0));
    // Despite its name this field remembers the last note, which is where the next glide starts
    // from.
    EXPECT_EQ(t->tremolo_counter, 72);
    RunCode(t, 1, 1);
    EXPECT_EQ(t->current_note, 76);
    EXPECT_EQ(t->pitch_base, FixturePitch(0, 0));  // starts where the last note was
    EXPECT_EQ(t->pitch_slide_steps, 4);
    // Pitch slides count in 1/65536 of a pitch unit. C to E on slot 0 is 4 x 97 = 388 units, so
    // each of the 4 steps adds 97 units.
    const int32_t span = int32_t((FixturePitch(0, 4) - FixturePitch(0, 0)) << 16);
    EXPECT_EQ(t->pitch_slide_step, span / 4);
    // DA sets the same legato bit as CC, so the second note changes pitch without starting the
    // sample again.
    EXPECT_EQ(g_OrkaSequencerState.primary.key_on_request_mask, 0u);  // slurred
}

TEST_F(InterpTest, PitchBendSlidesDownWithTruncation) {
    // A4: bend -2 semitones over 3 steps on the next note; the step is
    // truncated toward zero.
    std::vector<uint8_t> code = Asm("oct #6 detune #5 bend #3 #-2 d/5 end");
    OrkaTrack* t = Music(0, code);
    RunCode(t, 1, 1);
    // Note 74 on slot 0 is 1024 + 2 x 97 = 1218, and detune 5 adds 47, giving 1265. Note 72 is
    // 1024 plus 40, giving 1064. The bend covers -201 units, -67 in each of its 3 steps. Both ends
    // are detuned, so the bend lands on the detuned target.
    const int32_t from = Orka_LookupPitchPeriod(0, 74, 5);
    const int32_t to = Orka_LookupPitchPeriod(0, 72, 5);
    EXPECT_EQ(t->pitch_base, uint32_t(from));
    // The track counts the target as its current note, so whatever follows starts from where the
    // bend ended.
    EXPECT_EQ(t->current_note, 72);
    EXPECT_EQ(t->pitch_slide_steps, 3);
    EXPECT_EQ(t->pitch_slide_step, ((to - from) * 65536) / 3);
    // The bend applies to one note: its distance is cleared once it has been used.
    EXPECT_EQ(t->vibrato_delta, 0);
}

// ---- Loops in the interpreter and the look-ahead ----

TEST_F(InterpTest, LoopsRunTheirCounts) {
    // A program with a loop and the number of notes it must play before it ends by itself.
    struct Row {
        const char* code;
        int notes;  // notes played before the end
    };
    // The counts include the first pass, and 0 means 256. The nested row plays (2 + 1) x 3 = 9. In
    // the jumppop row the first pass plays C and D, the second plays C and leaves, then E follows:
    // 4. In the jumpcount row only the second pass skips D, so it is 2 + 1 + 2 = 5.
    const Row rows[] = {
        {"loop c/10 next #1 end", 1},
        {"loop c/10 next #3 end", 3},
        {"loop c/10 next #0 end", 256},
        {"loop loop c/10 next #2 d/10 next #3 end", 9},
        {"loop c/10 jumppop #2 @out d/10 next #4 out: e/10 end", 4},
        {"loop c/10 jumpcount #2 @skip d/10 skip: next #3 end", 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ResetDriver();
        FillInstrumentTable();
        std::vector<uint8_t> code = Asm(r.code);
        OrkaTrack* t = Music(0, code);
        int notes = 0;
        // Bounded by steps and not by notes, so a loop that fails to end shows up as a wrong count
        // and does not hang the run.
        for (int guard = 0; guard < 20000 && (g_OrkaSequencerState.primary.active_voice_mask & 1); ++guard) {
            Step(t, 1);
            // No row uses legato or ties, so each note played is exactly one key-on request.
            if (g_OrkaSequencerState.primary.key_on_request_mask & 1) ++notes;
        }
        EXPECT_EQ(notes, r.notes);
    }
}

TEST_F(InterpTest, LookAheadFollowsLoopEndsAndConditions) {
    // `expected` is the byte the look-ahead stops at, where a note byte is semitone x 11 plus the
    // length index: E with length 2 is 4 x 11 + 2 = 46, D with length 1 is 23. 0xA0 stands for the
    // end of the track.
    struct Row {
        const char* name;
        const char* code;  // scanned from its start
        int index;
        int counter;  // of loop level `index`
        int condition;
        int top;  // the loop level's start, as an offset into the code
        int32_t expected;
    };
    // A loop end is done when its counter plus 1 equals the count: counter 2 is done for #3 and
    // 255 is done for #0. FC 08 compares in the same way. Ties begin at 0x84 and rests at 0x8F, so
    // with length 3 they read as 0x87 and 0x92. An extended opcode with length 0 is not stepped
    // over; its own byte is taken as the next one.
    const Row rows[] = {
        {"C9 not done goes back", "next #3 c/1 e/2", 1, 0, 0, 3, 4 * 11 + 2},
        {"C9 done goes on", "next #3 c/1 e/2", 1, 2, 0, 3, 1},
        {"C9 count 0 means 256", "next #0 c/1 e/2", 1, 255, 0, 3, 1},
        {"CA goes back", "again c/1 e/2", 1, 0, 0, 2, 4 * 11 + 2},
        {"FC 07 taken", "jumpif #2 @x c/1 x: d/1", 0, 0, 2, 0, 2 * 11 + 1},
        {"FC 07 not taken", "jumpif #3 @x c/1 x: d/1", 0, 0, 2, 0, 1},
        {"FC 08 taken", "jumpcount #2 @x c/1 x: d/1", 0, 1, 0, 0, 2 * 11 + 1},
        {"FC 08 not taken", "jumpcount #2 @x c/1 x: d/1", 0, 0, 0, 0, 1},
        {"opcodes are skipped by length", "vol #1 plfo #1 #2 #3 tempo w#9 depth w#1 c/1", 0, 0, 0, 0, 1},
        {"FC 12 reads on at its byte", "volslide #4 #40", 0, 0, 0, 0, 0x12},
        {"FC 13 reads on at its byte", "FC 13 c/1", 0, 0, 0, 0, 0x13},
        {"FC 17 reads on at its byte", "send #4", 0, 0, 0, 0, 0x17},
        {"FC 1F reads on at its byte", "FC 1F", 0, 0, 0, 0, 0x1F},
        {"FC 25 reads on at its byte", "FC 25", 0, 0, 0, 0, 0x25},
        {"FC FF reads on to an end", "FC FF c/1", 0, 0, 0, 0, 0xA0},
        {"A0 ends", "end c/1", 0, 0, 0, 0, 0xA0},
        {"E5 ends", "E5 c/1", 0, 0, 0, 0, 0xA0},
        {"a legato rest ends", "R/3", 0, 0, 0, 0, 0xA0},
        {"a rest is itself", "r/3", 0, 0, 0, 0, 0x92},
        {"a tie is itself", "~/3", 0, 0, 0, 0, 0x87},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetDriver();
        std::vector<uint8_t> code = Asm(r.code);
        OrkaTrack* t = Music(0, code);
        // The look-ahead takes its loop state from the track, so the rows set up a loop that is
        // already under way without running any code before it.
        t->call_stack_index = uint16_t(r.index);
        t->call_stack[r.index] = code.data() + r.top;
        t->repeat_counters[r.index] = uint16_t(r.counter);
        g_OrkaSequencerState.primary.condition_value = uint16_t(r.condition);
        EXPECT_EQ(Orka_LookupSampleBankByte(t), r.expected);
        // The look-ahead runs inside a note, before the following opcodes are really executed. If
        // it moved pc, the track would skip them.
        EXPECT_EQ(t->pc, code.data()) << "the look-ahead moved the track";
    }
}

TEST_F(InterpTest, LookAheadClearsLegatoOnlyWhereItShould) {
    struct Row {
        const char* code;
        bool cleared;
    };
    // Legato survives what can continue a note: another note, a tie or a legato rest. It ends
    // before a plain rest, the end of the track, or an opcode that switches legato or portamento
    // off. D0 is skipped by its length and changes nothing.
    const Row rows[] = {
        {"c/1", false}, {"~/1", false}, {"R/1", false}, {"r/1", true},  {"end", true},
        {"nolegato c/1", true}, {"D1 c/1", true}, {"noporta c/1", true}, {"CB c/1", true}, {"D0 c/1", false},
        {"legato c/1", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        ResetDriver();
        std::vector<uint8_t> code = Asm(r.code);
        OrkaTrack* t = Music(0, code);
        // All three low bits set: clearing takes bits 0 and 2 away and leaves bit 1, so 7 becomes
        // 2. The portamento length goes at the same time.
        t->tremolo_phase = 7;
        t->tremolo_duration = 9;
        Orka_LookupSampleBankByte(t);
        EXPECT_EQ(t->tremolo_phase, r.cleared ? 2 : 7);
        EXPECT_EQ(t->tremolo_duration, r.cleared ? 0 : 9);
    }
}

// ---- Drum kits and key splits ----

TEST_F(InterpTest, DrumNotesTakeInstrumentPitchVolumePanAndReverbFromTheKit) {
    // Entry 3: slot 40, note 72, volume 100, pan 10, reverb on; entry 5:
    // slot 6, note 60, volume 7, pan 127, reverb off.
    std::vector<uint8_t> code = Asm(
        "drum @kit n3/4 n5/4 expr #16 n5/4 end "
        "kit: 00 00 w#0 00 00  00 00 w#0 00 00  00 00 w#0 00 00 "
        "#40 #72 w#100 #10 01  00 00 w#0 00 00  #6 #60 w#7 #127 00");
    // A kit entry takes six bytes: slot, note, a 16-bit volume, pan and the reverb switch. The
    // byte n3 therefore reads from kit + 18 and n5 from kit + 30.
    OrkaTrack* t = Music(4, code);
    OrkaSequencerBank& bank = g_OrkaSequencerState.primary;
    bank.status_flags = 0x100;  // upper instrument area: slots of 32 and up move by 48
    RunCode(t, 1u << 4, 1);
    // Slot 40 is at or above 32 and moves up by 48; slot 6, taken by the next note, stays where it
    // is.
    EXPECT_EQ(t->note_pitch, 88);
    EXPECT_EQ(t->sample_header, g_OrkaInstrumentTable[88].start_address);
    // The kit's note 72 sets the pitch, so the instrument sounds at its table pitch whatever
    // octave the track is in.
    EXPECT_EQ(t->pitch_base, FixturePitch(88, 0));
    // Kit volume x the track's drum volume x 4. FC 04 has set the drum volume to 0x3FFF, so this
    // is 100 x 16383 x 4 = 6553200.
    EXPECT_EQ(t->expression_value, 100 * 0x3FFF * 4);
    // Kit pans run from 0 to 127 and are stored with 64 added in the high byte: 10 becomes 0x4A00.
    EXPECT_EQ(t->panpot, (10 + 64) << 8);
    EXPECT_EQ(bank.volume_dirty_mask, 1u << 4);
    EXPECT_EQ(bank.key_on_request_mask, 1u << 4);
    EXPECT_EQ(bank.allocated_voice_mask, 1u << 4);
    // The first note's gate has not run out yet, so its voice is still allocated and the second
    // note must ask for a key-off.
    t->note_length = 1;  // the next note while this one still sounds
    Step(t, 1u << 4);
    EXPECT_EQ(t->note_pitch, 6);
    EXPECT_EQ(t->pitch_base, FixturePitch(6, 0) >> 1);
    EXPECT_EQ(t->expression_value, 7 * 0x3FFF * 4);
    EXPECT_EQ(t->panpot, (127 + 64) << 8);
    // The second entry has reverb off, so the bit set by the first note has to be taken away again
    // and not merely left alone.
    EXPECT_EQ(bank.volume_dirty_mask, 0u);
    EXPECT_EQ(bank.key_off_request_mask, 1u << 4);
    // In drum mode A8 sets the drum volume, not the expression.
    RunCode(t, 1u << 4, 1);
    EXPECT_EQ(t->volume, 16 << 7);
    // The kit volume is now scaled by the new drum volume of 2048: 7 x 2048 x 4 = 57344.
    EXPECT_EQ(t->expression_value, 7 * (16 << 7) * 4);
}

// Three zones of eight bytes each: slot, lowest note, highest note, then attack rate, sustain
// rate, sustain mode and release rate, and one unused byte. The envelope numbers differ from those
// the fixture table gives these slots, so a check can tell which source was used.
struct SplitFixture {
    // Zones: slot 1 for notes 0-59, slot 2 for 60-71, slot 0x83 (the last
    // zone's marker bit is part of its byte) for 72-127.
    uint8_t zones[24] = {1, 0, 59, 10, 11, 12, 13, 0, 2, 60, 71, 20, 21, 22, 23, 0, 0x83, 72, 127, 30, 31, 32, 33, 0};
};

TEST_F(InterpTest, KeySplitLoadsTheZoneOfTheNote) {
    struct Row {
        const char* name;
        // Rising notes use Orka_SetVoiceLoopAddr, which picks a zone by its highest note. Falling
        // notes use the Alt function, which picks by the lowest note.
        bool rising;
        uint32_t note;
        uint16_t before;  // the track's instrument
        uint16_t after;
    };
    // An instrument that is already loaded may be kept past its own zone: with slot 0x83 loaded,
    // rising to 65 finds the middle zone but leaves 0x83 in place, because the zone after it
    // already holds that slot. Going down, slot 1 is kept for note 65 in the same way. The slot is
    // stored with its marker bit, so the last zone reads as 0x83.
    const Row rows[] = {
        {"up into the middle zone", true, 65, 1, 2},
        {"up past every zone takes the last", true, 200, 1, 0x83},
        {"up into the top zone", true, 80, 2, 0x83},
        {"up: the next zone already holds it", true, 65, 0x83, 0x83},
        {"up: the zone already holds it", true, 65, 2, 2},
        {"down into the bottom zone", false, 50, 2, 1},
        {"down into the middle zone", false, 70, 0x83, 2},
        {"down: the previous zone already holds it", false, 65, 1, 1},
        {"down below every zone takes the first", false, 0, 0x83, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetDriver();
        FillInstrumentTable();
        SplitFixture split;
        OrkaTrack* t = &g_OrkaSequencerTracks[0];
        t->repeat_target = split.zones;
        t->note_pitch = r.before;
        t->update_flags = 0;
        (r.rising ? Orka_SetVoiceLoopAddr : Orka_SetVoiceLoopAddrAlt)(t, r.note);
        EXPECT_EQ(t->note_pitch, r.after);
        // When the instrument stays the same nothing may be reloaded, so no update flag is set and
        // the envelope checks below do not apply.
        if (r.after == r.before) {
            EXPECT_EQ(t->update_flags, 0u);
            continue;
        }
        // The sample address and decay rate come from the instrument table, while the attack,
        // sustain and release settings come from the zone itself.
        const uint8_t* zone = split.zones + 8 * (r.after == 1 ? 0 : r.after == 2 ? 1 : 2);
        EXPECT_EQ(t->sample_header, g_OrkaInstrumentTable[r.after].start_address);
        EXPECT_EQ(t->adsr_decay_rate, g_OrkaInstrumentTable[r.after].adsr_decay_rate);
        EXPECT_EQ(t->adsr_attack_rate, zone[3]);
        EXPECT_EQ(t->adsr_sustain_rate, zone[4]);
        EXPECT_EQ(t->adsr_sustain, zone[5]);
        EXPECT_EQ(t->adsr_release_rate, zone[6]);
        // The full set of instrument flags, the same as A1 sets on a plain load.
        EXPECT_EQ(t->update_flags, 0x1FF80u);
    }
}

TEST_F(InterpTest, KeySplitFollowsTheNoteDirectionThroughTheInterpreter) {
    SplitFixture split;
    std::vector<uint8_t> code = Asm("split @zones oct #5 f/5 c/5 oct #6 e/5 end zones:");
    // The label `zones:` is the last thing in the text, so it points at the first padding byte.
    // The 24 bytes of the table go there; the remaining 40 bytes of padding still end the track.
    std::memcpy(code.data() + (code.size() - 64), split.zones, sizeof split.zones);
    OrkaTrack* t = Music(0, code);
    g_OrkaSequencerState.primary.status_flags = 0x100;  // 0x83 and 60 move up by 48; 1 and 2 do not
    // The fixed release rate is set up as FC 10 would leave it, to show which loads respect it.
    t->flags = ORKA_TRACK_FLAG_FIXED_RELEASE;
    t->adsr_release_rate = 9;
    // FC 14 has set the current note to 0 and the slot to 255. The first note therefore counts as
    // rising and cannot match a slot that is already loaded.
    RunCode(t, 1, 1);  // 65 rising from 0
    EXPECT_EQ(t->note_pitch, 2);
    // Note 65 is octave 5, semitone 5, so slot 2's pitch for F is halved once.
    EXPECT_EQ(t->pitch_base, FixturePitch(2, 5) >> 1);
    EXPECT_EQ(t->adsr_release_rate, 23);  // the zone's release rate, even when fixed
    // The full set 0x1FF80 without 0x400. An A1 load with a fixed release rate leaves out 0x4000
    // as well.
    EXPECT_EQ(t->update_flags & 0x1FF80u, 0x1FB80u);
    RunCode(t, 1, 1);  // 60: falling, the zone whose lowest note is at most 60 is the middle one
    EXPECT_EQ(t->note_pitch, 2);
    RunCode(t, 1, 1);  // 76 rising: the top zone, moved into the upper area
    EXPECT_EQ(t->note_pitch, 0x83 + 48);
}

TEST_F(InterpTest, KeySplitWithoutALastZoneStopsAfter256Zones) {
    // Every zone runs from note 200 up to note 0, so note 10 fits none of them in either
    // direction, and no zone carries the last-zone marker. Only the bound of 256 can stop the
    // search.
    std::vector<OrkaVoiceLoopRange> zones(300);
    for (size_t i = 0; i < zones.size(); ++i) zones[i] = {4, 200, 0, 0, 0, 0, 0, 0};
    // Marks where the search must stop, at index 255. The 9 at index 299 would show up if it read
    // on past the bound.
    zones[255].note = 7;
    zones[299].note = 9;
    OrkaTrack* t = &g_OrkaSequencerTracks[0];
    t->repeat_target = reinterpret_cast<uint8_t*>(zones.data());
    t->note_pitch = 0;
    Orka_SetVoiceLoopAddr(t, 10);  // no zone reaches 10: the last counted one
    EXPECT_EQ(t->note_pitch, 7);
    // Starts with slot 7 loaded by the call above, so reaching slot 4 shows that the downward
    // search really went back to the first zone.
    Orka_SetVoiceLoopAddrAlt(t, 10);  // no zone starts that low: the first
    EXPECT_EQ(t->note_pitch, 4);
}

// ---- Every opcode on the track record ----

struct OpCase {
    // One opcode run through its handler alone, without the interpreter loop.
    // EveryOpcodeChangesTheTrackAsItShould sets common start values, then calls `setup`, the
    // handler and `check`.
    const char* name;
    std::vector<uint8_t> code;  // the opcode (FC and its extended byte) and arguments
    // True runs the case on track 48 as a sound effect with bit 12; false runs it on track 2 of
    // the music with bit 2, which is why the masks below read 4 or 0x1000.
    bool effect;
    std::function<void(OrkaTrack&)> setup;
    // `code` is the start of the byte code, so that jump targets and saved addresses can be
    // checked as offsets from it.
    std::function<void(const OrkaTrack&, const uint8_t* code)> check;
    int pcAdvance;  // bytes after the opcode the handler reads; -1: it jumps
};

OrkaSequencerBank& Bank() { return g_OrkaSequencerState.primary; }

// Expected values that no setup explains come from the start values in
// EveryOpcodeChangesTheTrackAsItShould, such as pitch_base 0x1000, volume_base 0x7F00 and
// expression_value 0x3FFF0000. Setups may write to the bank and the global masks too, since
// ResetDriver runs before each case.
std::vector<OpCase> OpCases() {
    auto none = [](OrkaTrack&) {};
    return {
        {"A1 rescales the pitch to the new instrument", {0xA1, 3}, false,
         [](OrkaTrack& t) {
             t.note_pitch = 1;
             // The note sounds at twice its table pitch, and the new instrument must keep that
             // ratio: 2 x 1077 on slot 1 becomes 2 x 1183 on slot 3.
             t.pitch_base = FixturePitch(1, 0) * 2;
             t.flags = ORKA_TRACK_FLAG_KEY_SPLIT;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.note_pitch, 3);
             EXPECT_EQ(t.pitch_base, FixturePitch(3, 0) * 2);
             // 0x1FF80 covers the instrument data, and 0x10 is added because the pitch was
             // rescaled.
             EXPECT_EQ(t.update_flags, 0x1FF80u | 0x10u);
             EXPECT_EQ(t.flags, 0u);
             EXPECT_EQ(t.sample_header, g_OrkaInstrumentTable[3].start_address);
             EXPECT_EQ(t.sample_data, g_OrkaInstrumentTable[3].loop_address);
             EXPECT_EQ(t.adsr_release_rate, 3);
         },
         1},
        {"A1 in the upper area", {0xA1, 0x21}, false,
         [](OrkaTrack& t) {
             // 255 means that no instrument is loaded yet. There is then no old pitch to form a
             // ratio with, so the pitch and its flag stay as they are.
             t.note_pitch = 255;
             Bank().status_flags = 0x100;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.note_pitch, 0x21 + 48);
             EXPECT_EQ(t.pitch_base, 0x1000u);  // nothing to rescale from
             EXPECT_EQ(t.update_flags & 0x10u, 0u);
         },
         1},
        {"A1 keeps a fixed release rate", {0xA1, 5}, false,
         [](OrkaTrack& t) {
             t.flags = ORKA_TRACK_FLAG_FIXED_RELEASE;
             t.adsr_release_rate = 30;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_release_rate, 30);
             // 0x1BB80 is the full load without 0x4400, the two bits that B2 sets when it changes
             // the release rate.
             EXPECT_EQ(t.update_flags, 0x1BB80u | 0x10u);
         },
         1},
        {"A1 of a sounding voice an effect took", {0xA1, 2}, false,
         [](OrkaTrack&) {
             // The music voice is allocated, but the same bit is set in the effects' mask. The
             // instrument is still loaded, while the pitch flag 0x10 stays off.
             Bank().allocated_voice_mask = 4;
             g_SpuActiveVoiceMask = 4;
         },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.update_flags, 0x1FF80u); }, 1},
        {"A2", {0xA2, 0x30}, false, [](OrkaTrack& t) { t.fixed_note_length = 5; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.note_length, 48);
             EXPECT_EQ(t.pan_duration, 48);
             EXPECT_EQ(t.default_note_length, 48);
             // A length given by A2 for the next note also switches off one fixed by DC.
             EXPECT_EQ(t.fixed_note_length, 0);
         },
         1},
        {"A3", {0xA3, 0x40}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.volume_base, 0x4000);
             EXPECT_EQ(t.update_flags, 3u);
         },
         1},
        {"A4", {0xA4, 0x00, 0xFD}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             // A step count of 0 stands for 256 here and in the slide opcodes below. The distance
             // is a signed byte: 0xFD is -3.
             EXPECT_EQ(t.vibrato_duration, 256);
             EXPECT_EQ(t.vibrato_delta, -3);
         },
         2},
        {"A5", {0xA5, 5}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.panpot_step, 5); }, 1},
        {"A6 wraps", {0xA6}, false, [](OrkaTrack& t) { t.panpot_step = 15; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.panpot_step, 0); }, 0},
        {"A7 wraps", {0xA7}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.panpot_step, 15); }, 0},
        {"A8 expression", {0xA8, 0x40}, false, [](OrkaTrack& t) { t.expression_duration = 9; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The argument is shifted up by 23 bits: 0x40 becomes 0x20000000. Setting the value
             // directly also stops a slide that is still running.
             EXPECT_EQ(t.expression_value, 0x20000000);
             EXPECT_EQ(t.expression_duration, 0);
             EXPECT_EQ(t.update_flags, 3u);
         },
         1},
        {"A8 reads a signed byte", {0xA8, 0x80}, false, none,
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.expression_value, -0x40000000); }, 1},
        {"A8 in drum mode", {0xA8, 0x40}, false, [](OrkaTrack& t) { t.flags = ORKA_TRACK_FLAG_DRUM; },
         [](const OrkaTrack& t, const uint8_t*) {
             // In drum mode the same byte is shifted by 7 into the drum volume, and nothing is
             // flagged, because the next drum note is what uses it.
             EXPECT_EQ(t.volume, 0x2000);
             EXPECT_EQ(t.expression_value, 0x3FFF0000);
             EXPECT_EQ(t.update_flags, 0u);
         },
         1},
        {"A9", {0xA9, 4, 0x20}, false, [](OrkaTrack& t) { t.expression_value = 0x3FFF1234; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The low 16 bits are dropped before the slide begins, so 0x1234 does not stay in the
             // sum. The target is 0x20 << 23 = 0x10000000.
             EXPECT_EQ(t.expression_value, 0x3FFF0000);
             EXPECT_EQ(t.expression_delta, (0x10000000 - 0x3FFF0000) / 4);
             EXPECT_EQ(t.expression_duration, 4);
         },
         2},
        {"A9 over 0 steps is 256", {0xA9, 0, 0}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.expression_duration, 256);
             EXPECT_EQ(t.expression_delta, -0x3FFF0000 / 256);
         },
         2},
        {"AA", {0xAA, 0x7F}, false, [](OrkaTrack& t) { t.panpot_slide_duration = 7; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The pan byte is stored with 64 added, in the high byte: (0x7F + 0x40) << 8 =
             // 0xBF00.
             EXPECT_EQ(t.panpot, 0xBF00);
             EXPECT_EQ(t.panpot_slide_duration, 0);
             EXPECT_EQ(t.update_flags, 3u);
         },
         1},
        {"AB", {0xAB, 2, 0x7F}, false, [](OrkaTrack& t) { t.panpot = 0x8012; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.panpot, 0x8000);
             // From 0x8000 to 0xBF00 is 0x3F00, split over 2 steps.
             EXPECT_EQ(t.panpot_delta, 0x1F80);
             EXPECT_EQ(t.panpot_slide_duration, 2);
         },
         2},
        {"AB over 0 steps is 256", {0xAB, 0, 0}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.panpot_slide_duration, 256);
             EXPECT_EQ(t.panpot_delta, (0x4000 - 0x8000) / 256);
         },
         2},
        {"AC sets the clock", {0xAC, 0x10}, false, none,
         [](const OrkaTrack&, const uint8_t*) {
             // A plain argument replaces the clock. With bit 0x40 set, as in the next row, the
             // rest is added: 0x3A + 5 = 0x3F.
             EXPECT_EQ(Bank().noise_clock, 0x10);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x10u);
         },
         1},
        {"AC adds to the clock", {0xAC, 0x45}, false, [](OrkaTrack&) { Bank().noise_clock = 0x3A; },
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(Bank().noise_clock, 0x3F); }, 1},
        {"AC on an effect", {0xAC, 0x21}, true, none,
         [](const OrkaTrack&, const uint8_t*) {
             // Effects have a clock of their own, so the music's clock must stay at 0.
             EXPECT_EQ(g_OrkaTrack5ATransposeValue, 0x21);
             EXPECT_EQ(Bank().noise_clock, 0);
         },
         1},
        {"AD", {0xAD, 0x33}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_attack_rate, 0x33);
             EXPECT_EQ(t.update_flags, 0x900u);
         },
         1},
        {"AE", {0xAE, 10}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_decay_rate, 10);
             // The new decay rate is stored without raising any flag, unlike the attack, sustain
             // and release rates.
             EXPECT_EQ(t.update_flags, 0u);
         },
         1},
        {"AF", {0xAF, 7}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.adsr_sustain_level, 7); },
         1},
        {"B0", {0xB0, 5, 9}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_decay_rate, 5);
             EXPECT_EQ(t.adsr_sustain_level, 9);
         },
         2},
        {"B1", {0xB1, 0x44}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_sustain_rate, 0x44);
             EXPECT_EQ(t.update_flags, 0x2200u);
         },
         1},
        {"B2", {0xB2, 0x1F}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.adsr_release_rate, 0x1F);
             EXPECT_EQ(t.update_flags, 0x4400u);
         },
         1},
        {"B3", {0xB3}, false, [](OrkaTrack& t) { t.note_pitch = 21; },
         [](const OrkaTrack& t, const uint8_t*) {
             // B3 reloads the envelope from the instrument that is already loaded, undoing single
             // changes made by the opcodes above.
             const OrkaInstrument& in = g_OrkaInstrumentTable[21];
             EXPECT_EQ(t.adsr_attack_rate, in.adsr_attack_rate);
             EXPECT_EQ(t.adsr_decay_rate, in.adsr_decay_rate);
             EXPECT_EQ(t.adsr_sustain_level, in.adsr_sustain_level);
             EXPECT_EQ(t.adsr_sustain_rate, in.adsr_sustain_rate);
             EXPECT_EQ(t.adsr_release_rate, in.adsr_release_rate);
             EXPECT_EQ(t.adsr_attack, 1);
             EXPECT_EQ(t.adsr_sustain, 5);
             EXPECT_EQ(t.adsr_release, 3);
             // Only the envelope bits; A1's full load sets 0x10080 on top of these.
             EXPECT_EQ(t.update_flags, 0xFF00u);
         },
         0},
        {"B4 music, wave byte's low 4 bits", {0xB4, 16, 0, 0x1D}, false,
         [](OrkaTrack& t) { t.pitch_lfo_target = 0x8500; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The wave byte 0x1D is cut to its low four bits, 13, so it stays inside the table.
             // The duration 0 counts as 256. The depth is worked out at once from the stored
             // target: 0x1000 x 5 >> 7 = 160.
             EXPECT_EQ(t.flags, 1u);
             EXPECT_EQ(t.pitch_lfo_delay, 16);
             EXPECT_EQ(t.pitch_lfo_counter, 16);
             EXPECT_EQ(t.pitch_lfo_duration, 256);
             EXPECT_EQ(t.pitch_lfo_selector, 13);
             EXPECT_EQ(t.pitch_lfo_table, g_OrkaSoundEntryTable[13]);
             EXPECT_EQ(t.pitch_lfo_phase, 1);
             EXPECT_EQ(t.pitch_lfo_depth, (0x1000 * 5) >> 7);
         },
         3},
        {"B4 effect", {0xB4, 0x20, 4, 2}, true, [](OrkaTrack& t) { t.pitch_lfo_counter = 9; },
         [](const OrkaTrack& t, const uint8_t*) {
             // On an effect the first argument is the depth, not a delay. 0x20 lacks the top bit,
             // so it is scaled to 15/256 of the pitch: 0x1000 x 15 >> 8 = 240, then 32 x 240 >> 7
             // = 60.
             EXPECT_EQ(t.pitch_lfo_delay, 0);
             EXPECT_EQ(t.pitch_lfo_counter, 0);
             EXPECT_EQ(t.pitch_lfo_target, 0x2000);
             EXPECT_EQ(t.pitch_lfo_depth, (32 * ((0x1000 * 15) >> 8)) >> 7);
             EXPECT_EQ(t.pitch_lfo_duration, 4);
         },
         3},
        {"B5", {0xB5, 0x85}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.pitch_lfo_target, 0x8500);
             EXPECT_EQ(t.pitch_lfo_depth, 160);
         },
         1},
        {"B6", {0xB6}, false,
         [](OrkaTrack& t) {
             // All three LFO bits are set, to show that each stop opcode removes its own and
             // leaves the other two.
             t.flags = 7;
             t.pitch_lfo_value = 40;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 6u);
             EXPECT_EQ(t.pitch_lfo_value, 0);
             EXPECT_EQ(t.update_flags, 0x10u);
         },
         0},
        {"B7", {0xB7, 5}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.adsr_attack, 5); }, 1},
        {"B8, wave byte's low 4 bits", {0xB8, 8, 16, 0xFC}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             // Same argument rules as B4 on music: the delay also goes into the running counter,
             // and the wave byte 0xFC is cut to 12.
             EXPECT_EQ(t.flags, 2u);
             EXPECT_EQ(t.volume_lfo_delay, 8);
             EXPECT_EQ(t.volume_lfo_counter, 8);
             EXPECT_EQ(t.volume_lfo_duration, 16);
             EXPECT_EQ(t.volume_lfo_selector, 12);
             EXPECT_EQ(t.volume_lfo_table, g_OrkaSoundEntryTable[12]);
             EXPECT_EQ(t.volume_lfo_phase, 1);
         },
         3},
        {"B9", {0xB9, 0x40}, false, none,
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.volume_lfo_target, 0x4000); }, 1},
        {"BA", {0xBA}, false,
         [](OrkaTrack& t) {
             t.flags = 7;
             t.volume_lfo_value = 3;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 5u);
             EXPECT_EQ(t.volume_lfo_value, 0);
             // The volume must be written once more without the LFO's last offset, hence the flag
             // although nothing else changed.
             EXPECT_EQ(t.update_flags, 3u);
         },
         0},
        {"BB", {0xBB, 3}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.adsr_sustain, 3); }, 1},
        {"BC, wave byte's low 4 bits", {0xBC, 6, 0x13}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 4u);
             EXPECT_EQ(t.aux_lfo_duration, 6);
             EXPECT_EQ(t.aux_lfo_selector, 3);
             EXPECT_EQ(t.aux_lfo_table, g_OrkaSoundEntryTable[3]);
             EXPECT_EQ(t.aux_lfo_phase, 1);
         },
         2},
        {"BD", {0xBD, 0x40}, false, none,
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.aux_lfo_target, 0x2000); }, 1},
        {"BE", {0xBE}, false,
         [](OrkaTrack& t) {
             t.flags = 7;
             t.aux_lfo_value = 3;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 3u);
             EXPECT_EQ(t.aux_lfo_value, 0);
             EXPECT_EQ(t.update_flags, 3u);
         },
         0},
        {"BF", {0xBF, 7}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.adsr_release, 7); }, 1},
        {"C0", {0xC0, 0xF4}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.expression, -12); }, 1},
        {"C1", {0xC1, 3}, false, [](OrkaTrack& t) { t.expression = -12; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.expression, -9); }, 1},
        {"C2", {0xC2}, false, none,
         [](const OrkaTrack&, const uint8_t*) {
             // 4 is the bit of track 2. Music tracks mark themselves in the bank.
             EXPECT_EQ(Bank().volume_dirty_mask, 4u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x100u);
         },
         0},
        {"C2 on an effect", {0xC2}, true, none,
         [](const OrkaTrack&, const uint8_t*) {
             // Effects mark themselves in a mask of their own; the bank belongs to the music.
             EXPECT_EQ(g_OrkaTrack38Mask, 1u << 12);
             EXPECT_EQ(Bank().volume_dirty_mask, 0u);
         },
         0},
        {"C3 gives back the send voice", {0xC3}, false,
         [](OrkaTrack& t) {
             // Voice 5 is held as the track's send voice, and voice 0 belongs to someone else.
             // Turning reverb off must free 5 and leave 0: 0x21 becomes 1.
             t.flags = ORKA_TRACK_FLAG_SEND_VOICE;
             t.voice_index = 5;
             Bank().reserved_voice_mask = 0x21;
             Bank().volume_dirty_mask = 5;
         },
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().volume_dirty_mask, 1u);
             EXPECT_EQ(Bank().reserved_voice_mask, 1u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x100u);
         },
         0},
        {"C4", {0xC4}, false, none,
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().key_off_dirty_mask, 4u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x110u);
         },
         0},
        {"C5", {0xC5}, false,
         [](OrkaTrack& t) {
             // A delayed switch is pending. Turning the feature off at once has to cancel it, or
             // it would fire later.
             t.key_on_delay = 9;
             Bank().key_off_dirty_mask = 6;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(Bank().key_off_dirty_mask, 2u);
             EXPECT_EQ(t.key_on_delay, 0);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x110u);
         },
         0},
        {"C6 music", {0xC6}, false, none,
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().adsr_dirty_mask, 4u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x100u);
         },
         0},
        {"C6 first part of an effect", {0xC6}, true, none,
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(g_OrkaTrack3CMask, 0u); }, 0},
        {"C6 second part of an effect", {0xC6}, true, [](OrkaTrack& t) { t.flags = ORKA_TRACK_FLAG_SECOND_PART; },
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(g_OrkaTrack3CMask, 1u << 12); }, 0},
        {"C7", {0xC7}, false,
         [](OrkaTrack& t) {
             t.key_off_delay = 3;
             Bank().adsr_dirty_mask = 4;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(Bank().adsr_dirty_mask, 0u);
             EXPECT_EQ(t.key_off_delay, 0);
         },
         0},
        {"C8 wraps the index", {0xC8, 0x11}, false,
         [](OrkaTrack& t) {
             // The loop index runs from 0 to 3, so going in from 3 comes round to 0 and takes over
             // that level, with its old count of 7 cleared.
             t.call_stack_index = 3;
             t.repeat_counters[0] = 7;
         },
         [](const OrkaTrack& t, const uint8_t* code) {
             EXPECT_EQ(t.call_stack_index, 0);
             // The saved start is the byte after C8, so going back does not push the level again.
             EXPECT_EQ(t.call_stack[0], code + 1);
             EXPECT_EQ(t.repeat_counters[0], 0);
         },
         0},
        {"C9 loops back", {0xC9, 2}, false,
         [](OrkaTrack& t) {
             // The loop start points into a driver array, an address that the test's own code
             // cannot reach by reading on. Finding pc there shows that it came from the loop
             // level.
             t.call_stack_index = 2;
             t.call_stack[2] = &g_OrkaDefaultVoiceProgram[1];
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.repeat_counters[2], 1);
             EXPECT_EQ(t.pc, &g_OrkaDefaultVoiceProgram[1]);
             EXPECT_EQ(t.call_stack_index, 2);
         },
         -1},
        {"C9 leaving the outermost loop wraps to 3", {0xC9, 1}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             // The count of 1 is reached on the first pass. The index then steps down from 0 and
             // wraps to 3 instead of leaving the stack.
             EXPECT_EQ(t.repeat_counters[0], 1);
             EXPECT_EQ(t.call_stack_index, 3);
         },
         1},
        {"CA", {0xCA}, false,
         [](OrkaTrack& t) {
             t.call_stack_index = 1;
             t.repeat_counters[1] = 4;
             t.call_stack[1] = &g_OrkaDefaultVoiceProgram[2];
         },
         [](const OrkaTrack& t, const uint8_t*) {
             // CA goes back without any limit but still counts its passes, which is what FC 08 and
             // FC 09 compare against.
             EXPECT_EQ(t.repeat_counters[1], 5);
             EXPECT_EQ(t.pc, &g_OrkaDefaultVoiceProgram[2]);
         },
         -1},
        {"CB", {0xCB}, false,
         [](OrkaTrack& t) {
             t.flags = 0x3F | ORKA_TRACK_FLAG_KEY_SPLIT;
             t.tremolo_phase = 7;
             t.key_on_delay = 4;
             t.key_off_delay = 4;
             Bank().key_off_dirty_mask = Bank().volume_dirty_mask = Bank().adsr_dirty_mask = 0xF;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             // The three LFO bits and the bits of D4 and D6 are gone, while drum mode (8) and the
             // key split stay.
             EXPECT_EQ(t.flags, 0x08u | ORKA_TRACK_FLAG_KEY_SPLIT);
             // The same clearing that the look-ahead does: bits 0 and 2 go, bit 1 stays.
             EXPECT_EQ(t.tremolo_phase, 2);
             EXPECT_EQ(t.key_on_delay, 0);
             EXPECT_EQ(t.key_off_delay, 0);
             EXPECT_EQ(Bank().key_off_dirty_mask, 0xBu);
             EXPECT_EQ(Bank().volume_dirty_mask, 0xBu);
             EXPECT_EQ(Bank().adsr_dirty_mask, 0xBu);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x110u);
         },
         0},
        {"CC", {0xCC}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.tremolo_phase, 1); }, 0},
        {"CE 0 is 257 steps", {0xCE, 0}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             // The argument is stored plus 1, after 0 has been taken as 256; CF #0xFF therefore
             // gives 256 and CE #0 gives 257.
             EXPECT_EQ(t.key_on_delay, 257);
             EXPECT_EQ(Bank().key_off_dirty_mask, 4u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x110u);
         },
         1},
        {"CF", {0xCF, 0xFF}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.key_on_delay, 256); },
         1},
        {"D2", {0xD2, 2}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.key_off_delay, 3);
             EXPECT_EQ(Bank().adsr_dirty_mask, 4u);
         },
         1},
        {"D3", {0xD3, 0}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.key_off_delay, 257); }, 1},
        {"D4", {0xD4}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 0x10u); }, 0},
        {"D5", {0xD5}, false, [](OrkaTrack& t) { t.flags = 0x30; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 0x20u); }, 0},
        {"D6", {0xD6}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 0x20u); }, 0},
        {"D7", {0xD7}, false, [](OrkaTrack& t) { t.flags = 0x30; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 0x10u); }, 0},
        {"D8", {0xD8, 0xF0}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.detune, -16); }, 1},
        {"D9", {0xD9, 5}, false, [](OrkaTrack& t) { t.detune = -16; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.detune, -11); }, 1},
        {"DA", {0xDA, 0}, false,
         [](OrkaTrack& t) {
             // Values left from an earlier glide. DA forgets the last note, so the first note
             // after it has nothing to glide from.
             t.tremolo_counter = 60;
             t.tremolo_delta = 2;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.tremolo_phase, 1);
             EXPECT_EQ(t.tremolo_duration, 256);
             EXPECT_EQ(t.tremolo_counter, 0);
             EXPECT_EQ(t.tremolo_delta, 0);
         },
         1},
        {"DB", {0xDB}, false,
         [](OrkaTrack& t) {
             t.tremolo_duration = 5;
             t.tremolo_phase = 1;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.tremolo_duration, 0);
             // DB stops the glide but leaves the legato bit, so the notes stay slurred until
             // something else ends legato.
             EXPECT_EQ(t.tremolo_phase, 1);
         },
         0},
        {"DC", {0xDC, 5}, false, [](OrkaTrack& t) { t.default_note_length = 24; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.fixed_note_length, 29); }, 1},
        {"DD", {0xDD, 4, 0x40}, false, [](OrkaTrack& t) { t.pitch_lfo_target = 0x2000; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The target is 0x40 << 8 = 0x4000. From 0x2000 in 4 steps that is 0x800 each.
             EXPECT_EQ(t.pitch_lfo_delta, 0x800);
             EXPECT_EQ(t.pitch_lfo_slide_duration, 4);
         },
         2},
        {"DE over 0 steps is 256", {0xDE, 0, 0}, false, [](OrkaTrack& t) { t.volume_lfo_target = 0x1000; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.volume_lfo_delta, -16);
             EXPECT_EQ(t.volume_lfo_slide_duration, 256);
         },
         2},
        {"DF", {0xDF, 3, 0x10}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             // Here the depth byte is shifted by 7 and not by 8, as for BD: 0x10 becomes 0x800,
             // and a third of it is cut to 682.
             EXPECT_EQ(t.aux_lfo_delta, 0x800 / 3);
             EXPECT_EQ(t.aux_lfo_slide_duration, 3);
         },
         2},
        {"E0", {0xE0}, false, none, [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 0x100000u); }, 0},
        {"A0 with other tracks left", {0xA0}, false,
         [](OrkaTrack& t) {
             t.flags = 0x1234;
             // Tracks 2 and 4 are both playing, so the bank has to keep its id and loop counter
             // when track 2 ends.
             Bank().active_voice_mask = 0x14;
             Bank().bank_id = 9;
             Bank().pending_voice_mask = Bank().yield_voice_mask = 0x14;
             Bank().key_off_dirty_mask = Bank().volume_dirty_mask = Bank().adsr_dirty_mask = 0x14;
             g_OrkaSeqLoopCounter = 3;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(Bank().active_voice_mask, 0x10u);
             EXPECT_EQ(Bank().bank_id, 9);
             EXPECT_EQ(g_OrkaSeqLoopCounter, 3);
             EXPECT_EQ(Bank().pending_voice_mask, 0x10u);
             EXPECT_EQ(Bank().yield_voice_mask, 0x10u);
             EXPECT_EQ(Bank().key_off_dirty_mask, 0x10u);
             EXPECT_EQ(Bank().volume_dirty_mask, 0x10u);
             EXPECT_EQ(Bank().adsr_dirty_mask, 0x10u);
             // The flags go to zero as a whole, so no mode carries over to the next use of the
             // track.
             EXPECT_EQ(t.flags, 0u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x110u);
         },
         0},
        {"A0 of the last track", {0xA0}, false,
         [](OrkaTrack& t) {
             // The last track of the bank, holding send voice 7. Besides freeing that voice (0x81
             // becomes 1), its end must also mark the bank as idle by clearing the id and the loop
             // counter.
             t.flags = ORKA_TRACK_FLAG_SEND_VOICE;
             t.voice_index = 7;
             Bank().reserved_voice_mask = 0x81;
             Bank().bank_id = 9;
             g_OrkaSeqLoopCounter = 3;
         },
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().active_voice_mask, 0u);
             EXPECT_EQ(Bank().bank_id, 0);
             EXPECT_EQ(g_OrkaSeqLoopCounter, 0);
             EXPECT_EQ(Bank().reserved_voice_mask, 1u);
         },
         0},
        {"A0 of an effect", {0xA0}, true,
         [](OrkaTrack& t) {
             t.key_off_mask = 0x401;
             t.key_on_mask = 0x3;
             // Bits 12 and 13 are set in each mask, and only the ending effect's bit 12 may
             // disappear.
             g_SpuActiveVoiceMask = g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = 0x3000;
             g_OrkaVoiceMaskScratch = 0x3000;
             Bank().active_voice_mask = 4;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.key_off_mask, 0u);
             EXPECT_EQ(t.key_on_mask, 0u);
             EXPECT_EQ(g_SpuActiveVoiceMask, 0x2000u);
             EXPECT_EQ(g_OrkaTrack34Mask, 0x2000u);
             EXPECT_EQ(g_OrkaTrack38Mask, 0x2000u);
             EXPECT_EQ(g_OrkaTrack3CMask, 0x2000u);
             EXPECT_EQ(g_OrkaVoiceMaskScratch, 0x2000u);
             EXPECT_EQ(Bank().active_voice_mask, 4u);  // the music is untouched
         },
         0},
        {"E7 ends as A0", {0xE7}, false, [](OrkaTrack& t) { t.flags = 5; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(Bank().active_voice_mask, 0u);
             EXPECT_EQ(t.flags, 0u);
         },
         0},
        {"FC 00", {0xFC, 0x00, 0x34, 0x12}, false, [](OrkaTrack&) { Bank().tempo_slide_duration = 5; },
         [](const OrkaTrack&, const uint8_t*) {
             // The 16-bit argument becomes the high half of the tempo, and a tempo slide under way
             // is cancelled.
             EXPECT_EQ(Bank().tempo, 0x12340000u);
             EXPECT_EQ(Bank().tempo_slide_duration, 0);
         },
         2},
        {"FC 01 up", {0xFC, 0x01, 4, 0x00, 0x10}, false, [](OrkaTrack&) { Bank().tempo = 0x0800ABCD; },
         [](const OrkaTrack&, const uint8_t*) {
             // The low half 0xABCD is dropped first; then (0x10000000 - 0x08000000) / 4 =
             // 0x02000000.
             EXPECT_EQ(Bank().tempo, 0x08000000u);
             EXPECT_EQ(Bank().tempo_delta, 0x02000000u);
             EXPECT_EQ(Bank().tempo_slide_duration, 4);
         },
         3},
        {"FC 01 down from the top", {0xFC, 0x01, 4, 0x00, 0x00}, false,
         [](OrkaTrack&) { Bank().tempo = 0xFFFF0000u; },
         [](const OrkaTrack&, const uint8_t*) {
             // The whole distance is -0xFFFF0000, which does not fit in 32 signed bits: wrapped,
             // it would turn into +0x10000 and the tempo would rise. The division therefore has to
             // happen on a wider value.
             EXPECT_EQ(uint32_t(Bank().tempo + 4 * Bank().tempo_delta), 0u);
             EXPECT_EQ(int32_t(Bank().tempo_delta), -0x3FFFC000);
         },
         3},
        {"FC 02", {0xFC, 0x02, 0x00, 0x40}, false, [](OrkaTrack&) { Bank().volume_slide_duration = 3; },
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().volume, 0x40000000u);
             EXPECT_EQ(Bank().volume_slide_duration, 0);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x80u);
         },
         2},
        {"FC 03 over 0 steps is 256", {0xFC, 0x03, 0, 0x00, 0x20}, false,
         [](OrkaTrack&) { Bank().volume = 0x10000000; },
         [](const OrkaTrack&, const uint8_t*) {
             // Both ends are taken in the high half: (0x20000000 - 0x10000000) / 256 = 0x100000
             // per step.
             EXPECT_EQ(Bank().volume_delta, 0x10000000u / 256);
             EXPECT_EQ(Bank().volume_slide_duration, 256);
         },
         3},
        {"FC 04", {0xFC, 0x04, 0x05, 0x00}, false, none,
         [](const OrkaTrack& t, const uint8_t* code) {
             EXPECT_EQ(t.flags, 8u);
             // Offsets count from the byte after the offset itself, here code + 4. FC 14 and the
             // jumps follow the same rule, so FC 06 with -4 lands on its own first byte.
             EXPECT_EQ(t.branch_target, code + 4 + 5);
             EXPECT_EQ(t.volume, 0x3FFF);
         },
         2},
        {"FC 05", {0xFC, 0x05}, false, [](OrkaTrack& t) { t.flags = 0xF; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.flags, 7u); }, 0},
        {"FC 06 backwards", {0xFC, 0x06, 0xFC, 0xFF}, false, none,
         [](const OrkaTrack& t, const uint8_t* code) { EXPECT_EQ(t.pc, code); }, -1},
        {"FC 07 taken", {0xFC, 0x07, 2, 0x03, 0x00}, false, [](OrkaTrack&) { Bank().condition_value = 2; },
         [](const OrkaTrack& t, const uint8_t* code) { EXPECT_EQ(t.pc, code + 5 + 3); }, -1},
        {"FC 07 not taken", {0xFC, 0x07, 3, 0x03, 0x00}, false, [](OrkaTrack&) { Bank().condition_value = 2; },
         [](const OrkaTrack& t, const uint8_t* code) { EXPECT_EQ(t.pc, code + 5); }, -1},
        {"FC 08 taken", {0xFC, 0x08, 2, 0x03, 0x00}, false,
         [](OrkaTrack& t) {
             // The counter of 1 plus 1 equals the argument 2, so the jump is taken. FC 08 only
             // compares: the level and its counter stay as they were, unlike FC 09, which also
             // leaves the loop.
             t.call_stack_index = 1;
             t.repeat_counters[1] = 1;
         },
         [](const OrkaTrack& t, const uint8_t* code) {
             EXPECT_EQ(t.pc, code + 8);
             EXPECT_EQ(t.call_stack_index, 1);
             EXPECT_EQ(t.repeat_counters[1], 1);
         },
         -1},
        {"FC 08 count 0 is 256", {0xFC, 0x08, 0, 0x03, 0x00}, false, [](OrkaTrack& t) { t.repeat_counters[0] = 255; },
         [](const OrkaTrack& t, const uint8_t* code) { EXPECT_EQ(t.pc, code + 8); }, -1},
        {"FC 09 at the outermost loop wraps to 3", {0xFC, 0x09, 1, 0x03, 0x00}, false, none,
         [](const OrkaTrack& t, const uint8_t* code) {
             EXPECT_EQ(t.pc, code + 8);
             EXPECT_EQ(t.call_stack_index, 3);
         },
         -1},
        {"FC 0A", {0xFC, 0x0A, 2}, false, [](OrkaTrack& t) { t.note_pitch = 255; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.note_pitch, 2);
             // A fixed start address, not the 0x2200 of slot 2; only the loop address comes from
             // the instrument.
             EXPECT_EQ(t.sample_header, 0x1010u);
             EXPECT_EQ(t.sample_data, g_OrkaInstrumentTable[2].loop_address);
         },
         1},
        {"FC 0B", {0xFC, 0x0B, 0x02, 0x00, 0x00, 0x00}, false,
         [](OrkaTrack& t) {
             t.panpot = 0x5000;
             t.expression_value = 0x3FFF0000;
         },
         [](const OrkaTrack&, const uint8_t*) {
             // The started streams inherit from the track: pan 0x5000 >> 8 = 0x50, and the
             // expression 0x3FFF0000 >> 23 = 0x7F.
             EXPECT_EQ(g_OrkaNestedSource.pan, 0x50u);
             EXPECT_EQ(g_OrkaNestedSource.pan_target, 0x7Fu);
             EXPECT_EQ(g_OrkaNestedSource.key_off_mask, 0u);
             EXPECT_EQ(g_OrkaNestedSource.key_on_mask, 0u);
         },
         4},
        {"FC 0C", {0xFC, 0x0C, 1, 2}, false, none, [](const OrkaTrack&, const uint8_t*) {}, 2},
        {"FC 0E without effect volume", {0xFC, 0x0E, 0x40}, true, [](OrkaTrack& t) { t.panpot_duration = 3; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.pan_target, 0x4000);
             EXPECT_EQ(t.panpot_duration, 0);
             // The value is stored either way, but a voice update is asked for only when the track
             // uses the effect volume, as the next row shows.
             EXPECT_EQ(t.update_flags, 0u);
         },
         1},
        {"FC 0E with effect volume", {0xFC, 0x0E, 0x40}, true,
         [](OrkaTrack& t) { t.flags = ORKA_TRACK_FLAG_EFFECT_VOLUME; },
         [](const OrkaTrack& t, const uint8_t*) { EXPECT_EQ(t.update_flags, 3u); }, 1},
        {"FC 0F", {0xFC, 0x0F, 2, 0x60}, true, [](OrkaTrack& t) { t.pan_target = 0x4000; },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.pan_delta, 0x1000);
             EXPECT_EQ(t.panpot_duration, 2);
         },
         2},
        {"FC 10", {0xFC, 0x10, 0x11}, false, none,
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 0x200u);
             // Stores the rate and sets the flag that makes later A1 loads leave it alone.
             EXPECT_EQ(t.adsr_release_rate, 0x11);
         },
         1},
        {"FC 11", {0xFC, 0x11}, false,
         [](OrkaTrack& t) {
             t.flags = 0x201;
             t.note_pitch = 13;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 1u);
             // Dropping the fixed rate brings back the instrument's own one; slot 13 has 13.
             EXPECT_EQ(t.adsr_release_rate, 13);
         },
         0},
        {"FC 12", {0xFC, 0x12, 4, 0x40}, false, [](OrkaTrack& t) { t.volume_base = 0xFF34; },
         [](const OrkaTrack& t, const uint8_t*) {
             // 0xFF34 is cut to 0x7F00: the low byte goes, and so does the top bit. The slide then
             // covers -0x3F00 in 4 steps.
             EXPECT_EQ(t.volume_base, 0x7F00);
             EXPECT_EQ(t.volume_delta, (0x4000 - 0x7F00) / 4);
             EXPECT_EQ(t.volume_duration, 4);
         },
         2},
        {"FC 13 ends as A0", {0xFC, 0x13}, false, none,
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(Bank().active_voice_mask, 0u); }, 0},
        {"FC 14", {0xFC, 0x14, 0x10, 0x00}, false,
         [](OrkaTrack& t) {
             t.current_note = 60;
             t.note_pitch = 3;
         },
         [](const OrkaTrack& t, const uint8_t* code) {
             EXPECT_EQ(t.flags, 0x1000u);
             EXPECT_EQ(t.repeat_target, code + 4 + 16);
             // Both are reset so that the first note after FC 14 counts as rising and finds no
             // instrument loaded, which makes it load its zone.
             EXPECT_EQ(t.current_note, 0);
             EXPECT_EQ(t.note_pitch, 255);
         },
         2},
        {"FC 15", {0xFC, 0x15, 48, 4}, false,
         [](OrkaTrack&) {
             Bank().tick = 5;
             Bank().beat = 2;
         },
         [](const OrkaTrack&, const uint8_t*) {
             EXPECT_EQ(Bank().ticks_per_beat, 48);
             EXPECT_EQ(Bank().beats_per_measure, 4);
             // A new time signature starts a new measure, so the running tick and beat go back to
             // 0.
             EXPECT_EQ(Bank().tick, 0);
             EXPECT_EQ(Bank().beat, 0);
         },
         2},
        {"FC 16", {0xFC, 0x16, 0x34, 0x12}, false, none,
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(Bank().measure, 0x1234); }, 2},
        {"FC 17 takes the lowest free voice", {0xFC, 0x17, 0x40}, false,
         [](OrkaTrack& t) {
             t.pitch_slide_duration = 6;
             // Tracks use voices 0 to 2 and voice 3 is reserved, so 4 is the lowest that neither
             // mask holds.
             Bank().active_voice_mask = 0x7;
             Bank().reserved_voice_mask = 0x8;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.voice_index, 4);
             EXPECT_EQ(Bank().reserved_voice_mask, 0x18u);
             EXPECT_EQ(t.flags, 0x800u);
             EXPECT_EQ(t.pitch_slide_current, 0x4000);
             EXPECT_EQ(t.pitch_slide_duration, 0);
             EXPECT_EQ(Bank().volume_dirty_mask, 4u);
         },
         1},
        {"FC 17 keeps a held send voice", {0xFC, 0x17, 0x40}, false,
         [](OrkaTrack& t) {
             t.flags = ORKA_TRACK_FLAG_SEND_VOICE;
             // The track already owns a send voice. A second FC 17 must change its level without
             // reserving another one, or voice 9 would never be given back.
             t.voice_index = 9;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.voice_index, 9);
             EXPECT_EQ(Bank().reserved_voice_mask, 0u);
         },
         1},
        {"FC 17 with every voice taken", {0xFC, 0x17, 0x40}, false,
         [](OrkaTrack&) {
             // Together the two masks cover all 24 voices, 0xFFFFFF. No send voice can be taken
             // then, and the flag must stay off so that C3 or A0 does not free a voice the track
             // does not hold.
             Bank().active_voice_mask = 0x00F0F0;
             Bank().reserved_voice_mask = 0xFF0F0F;
         },
         [](const OrkaTrack& t, const uint8_t*) {
             EXPECT_EQ(t.flags, 0u);
             EXPECT_EQ(Bank().reserved_voice_mask, 0xFF0F0Fu);
             EXPECT_EQ(Bank().volume_dirty_mask, 4u);
             EXPECT_EQ(g_OrkaVoiceUpdateFlags & 0x100u, 0x100u);
         },
         1},
        {"FC 18", {0xFC, 0x18, 4, 0x20}, false, [](OrkaTrack& t) { t.pitch_slide_current = 0x10FF; },
         [](const OrkaTrack& t, const uint8_t*) {
             // The low byte is dropped before the slide starts, and (0x2000 - 0x1000) / 4 = 0x400.
             // Like FC 17, this opcode also takes a send voice.
             EXPECT_EQ(t.pitch_slide_current, 0x1000);
             EXPECT_EQ(t.pitch_slide_delta, 0x400);
             EXPECT_EQ(t.pitch_slide_duration, 4);
             EXPECT_EQ(t.flags, 0x800u);
         },
         2},
        {"FC 1D ends as A0", {0xFC, 0x1D}, false, none,
         [](const OrkaTrack&, const uint8_t*) { EXPECT_EQ(Bank().active_voice_mask, 0u); }, 0},
    };
}

TEST_F(InterpTest, EveryOpcodeChangesTheTrackAsItShould) {
    for (OpCase& c : OpCases()) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        FillInstrumentTable();
        std::vector<uint8_t> code = c.code;
        // A handler that reads further than it should meets end bytes and not memory past the
        // vector.
        code.insert(code.end(), 32, 0xA0);
        const int index = c.effect ? 48 : 2;
        // An effect's bit is its track number less 36: track 48 has bit 12, and track 50 below has
        // bit 14.
        const uint32_t bit = c.effect ? 1u << 12 : 1u << 2;
        OrkaTrack& t = g_OrkaSequencerTracks[index];
        // A nonzero parent is what makes the handlers treat the track as an effect.
        t.parent_track_id = c.effect ? 1 : 0;
        t.note_pitch = 0;
        t.pitch_base = 0x1000;
        t.volume_base = 0x7F00;
        t.expression_value = 0x3FFF0000;
        t.panpot = 0x8000;
        t.assigned_voice_index = 24;
        t.default_note_length = 24;
        if (!c.effect) Bank().active_voice_mask = bit;
        // The setup comes after the common values, so a case can override them.
        c.setup(t);
        uint8_t* afterOpcode;
        if (code[0] == 0xFC) {
            // Handlers expect pc where the interpreter leaves it: behind the opcode, or behind
            // both bytes of an extended one, on the first argument.
            afterOpcode = code.data() + 2;
            t.pc = afterOpcode;
            g_OrkaExtOpcodeHandlers[code[1]](&t, bit);
        } else {
            afterOpcode = code.data() + 1;
            t.pc = afterOpcode;
            g_OrkaOpcodeHandlers[code[0]](&t, bit);
        }
        // Reading one byte too many or too few would make the interpreter take an argument for an
        // opcode. Opcodes that jump are checked by their own target instead.
        if (c.pcAdvance >= 0) { EXPECT_EQ(t.pc - afterOpcode, c.pcAdvance); }
        c.check(t, code.data());
    }
}

TEST_F(InterpTest, OpcodesThatDoNothingLeaveTheTrackAlone) {
    const std::vector<std::vector<uint8_t>> codes = {{0xCD}, {0xD0}, {0xD1}, {0xFC, 0x0D}};
    for (const auto& op : codes) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(op.back()));
        ResetDriver();
        std::vector<uint8_t> code = op;
        code.push_back(0xA0);
        OrkaTrack& t = g_OrkaSequencerTracks[5];
        // Nonzero legato bits and flags, because on a zeroed track an opcode that clears them
        // would go unnoticed.
        t.tremolo_phase = 7;
        t.flags = 0x1234;
        t.pc = code.data() + op.size();
        // Comparing the whole record catches a write to any field, and a moved pc as well.
        OrkaTrack before = t;
        (op[0] == 0xFC ? g_OrkaExtOpcodeHandlers[op[1]] : g_OrkaOpcodeHandlers[op[0]])(&t, 1u << 5);
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
}

// ---- The interpreter's own rules and its bounds ----

TEST_F(InterpTest, AStopRequestEndsTheTrackAtItsLoopEnd) {
    std::vector<uint8_t> code = Asm("loop c/5 again");
    // The interpreter is called directly here, since Step works on the bank and an effect track
    // keeps its state in global masks.
    OrkaTrack* t = &g_OrkaSequencerTracks[50];
    t->parent_track_id = 1;
    t->pc = code.data();
    t->note_length = 1;
    t->flags = ORKA_TRACK_FLAG_STOP_AT_LOOP_END;
    g_SpuActiveVoiceMask = 1u << 14;
    Orka_StepSampleLoader(t, 1u << 14);  // the first note
    // An effect's key-on request goes into this global mask and not into the bank.
    EXPECT_EQ(g_OrkaVoiceMaskScratch, 1u << 14);
    // The request alone does not cut the track off: it is honoured when the code next reaches its
    // loop end, and only because the track also has the stop-at-loop-end flag.
    t->flags |= ORKA_TRACK_FLAG_STOP_REQUESTED;
    Orka_StepSampleLoader(t, 1u << 14);  // CA: the track ends
    EXPECT_EQ(g_SpuPendingKeyOffMask, 1u << 14);
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    EXPECT_EQ(t->flags, 0u);
}

TEST_F(InterpTest, EndOfTrackOpcodesReadOn) {
    // E1 to FF (not FC) end the track but the interpreter reads on, here to a
    // note.
    std::vector<uint8_t> code = Asm("F0 oct #6 c/4 end");
    OrkaTrack* t = Music(0, code);
    // A single step is enough: it takes the track out of the active mask at F0 and then still sets
    // the octave and plays the note, so the record changes although the track has ended.
    Step(t, 1);
    EXPECT_EQ(g_OrkaSequencerState.primary.active_voice_mask, 0u);
    EXPECT_EQ(t->note_length, 12);
    EXPECT_EQ(t->current_note, 72);
}

TEST_F(InterpTest, ExtendedOpcodesPastTheTableEndTheTrackAndReadOn) {
    std::vector<uint8_t> code = Asm("FC 25 oct #6 c/4 end");
    OrkaTrack* t = Music(0, code);
    Step(t, 1);
    EXPECT_EQ(g_OrkaSequencerState.primary.active_voice_mask, 0u);
    EXPECT_EQ(t->current_note, 72);
    // In a look-ahead the byte after FC is read as the next byte: 0x25 is a
    // note, so the gate of a legato note before it stays.
    ResetDriver();
    // 0x25 is 37, or 3 x 11 + 4, which reads as a note. With an end in its place the gate would be
    // 8 and not 10.
    std::vector<uint8_t> legato = Asm("legato len #10 c/0 FC 25");
    t = Music(0, legato);
    Step(t, 1);
    EXPECT_EQ(t->pan_duration, 10);
}

// The log observer is a plain function without a context argument, so the count has to live in a
// global. Other messages may be logged as well, hence the filter on level and text.
int g_runawayWarnings = 0;
void CountRunawayWarnings(int level, const char* message) {
    if (level == LUMO_LOG_WARN && std::strstr(message, "without a note")) ++g_runawayWarnings;
}

TEST_F(InterpTest, ALoopWithoutNotesEndsTheTrackAfter1024Opcodes) {
    g_runawayWarnings = 0;
    LumoLogObserver previous = Lumo_LogSetObserverForTest(CountRunawayWarnings);
    // The interpreter: a loop of opcodes only.
    std::vector<uint8_t> spin = Asm("top: vol #1 jump @top");
    OrkaTrack* t = Music(0, spin);
    // Marks the voice as sounding, so that the forced end can be seen to ask for a key-off just as
    // a normal one does.
    g_OrkaSequencerState.primary.allocated_voice_mask = 1;
    // One step has to return by itself. Without the bound it would spin here for good, since no
    // byte of the loop gives the track a note length.
    Step(t, 1);
    EXPECT_EQ(g_OrkaSequencerState.primary.active_voice_mask, 0u);
    EXPECT_EQ(g_OrkaSequencerState.primary.key_off_request_mask, 1u);
    EXPECT_EQ(t->flags, 0u);
    // 1024 opcodes ran (two per pass): the track stopped where it was.
    EXPECT_EQ(t->pc, spin.data());
    // The look-ahead: a note before such a loop is gated as before an end,
    // legato cleared.
    std::vector<uint8_t> ahead = Asm("legato c/4 top: vol #1 jump @top");
    // A second track next to the first, so the bound is reached from the look-ahead this time. The
    // note itself must still play: length 12, with the normal gate of 10.
    OrkaTrack* u = Music(1, ahead);
    Step(u, 2);
    EXPECT_EQ(u->note_length, 12);
    EXPECT_EQ(u->pan_duration, 10);
    EXPECT_EQ(u->tremolo_phase, 0);
    // None of the checks above leaves the function early, so the earlier observer is put back even
    // when one of them fails.
    Lumo_LogSetObserverForTest(previous);
    // Zero is accepted too: if the bound was already hit earlier in the process, its one message
    // has been spent.
    EXPECT_LE(g_runawayWarnings, 1) << "the bound is logged once, not at every hit";
}

TEST_F(InterpTest, LeavingTheOutermostLoopKeepsTheIndexInsideTheStack) {
    // Index 0, counter 0: C9 #1 leaves to index 3, whose counter (4) makes
    // the next C9 #5 leave too; the look-ahead follows the same way.
    std::vector<uint8_t> code = Asm("next #1 next #5 oct #6 d/4 end");
    OrkaTrack* t = Music(0, code);
    // The first C9 wraps the index from 0 to 3. There 4 + 1 reaches the count of 5, so the second
    // C9 leaves as well and the index ends at 2.
    t->repeat_counters[3] = 4;
    // Asked before the step, from the same state: the look-ahead has to keep its own copy of the
    // index, or the step after it would begin at the wrong level.
    EXPECT_EQ(Orka_LookupSampleBankByte(t), 2 * 11 + 4);
    Step(t, 1);
    EXPECT_EQ(t->call_stack_index, 2);
    EXPECT_EQ(t->current_note, 74);
}

// ---- Differential run against the model ----

struct ModelStep {
    // In the order of kFields and got in MatchesTheModelOnRandomTracks; a change to one needs the
    // same change in the others and in the model's output.
    long values[11];
};
// One random track: its code, the condition value that FC 07 compares with, and the state the
// model expects after each step.
struct ModelCase {
    int id = 0;
    int cond = 0;
    std::vector<uint8_t> code;
    std::vector<ModelStep> steps;
};

// The model's cases, made once per process.
const std::vector<ModelCase>& ModelCases(std::string* error) {
    static std::vector<ModelCase> cases;
    static std::string failure;
    static bool made = false;
    // A failed run is remembered as well, so a later caller gets the same message without starting
    // the model again.
    if (made) {
        *error = failure;
        return cases;
    }
    made = true;
    std::string model;
    if (!testcmd::SourceTool("tests/orka/interp_model.py", &model)) {
        failure = "tests/orka/interp_model.py is missing (VN_SOURCE_DIR must name the source tree)";
    } else {
        // The arguments are fixed, so each run asks for the same tracks and a failing case can be
        // found again by its id. 2500 is the number of cases the test insists on.
        const testcmd::Outcome o = testcmd::Run(std::string(kPython) + " " + testcmd::Quote(model) + " 20240611 2500 240");
        if (!o.ok()) {
            failure = testcmd::Succeeded(o).message();
        } else {
            std::istringstream in(o.output);
            std::string word;
            while (in >> word) {
                // The output is read word by word, so line breaks do not matter. `case` must come
                // first, because every other keyword writes to the entry added last. Unknown words
                // are passed over.
                if (word == "case") {
                    cases.emplace_back();
                    in >> cases.back().id;
                } else if (word == "cond") {
                    in >> cases.back().cond;
                } else if (word == "code") {
                    std::string hex;
                    in >> hex;
                    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                        cases.back().code.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
                    }
                } else if (word == "S") {
                    ModelStep s;
                    for (long& v : s.values) in >> v;
                    cases.back().steps.push_back(s);
                }
            }
        }
    }
    *error = failure;
    return cases;
}

TEST_F(InterpTest, MatchesTheModelOnRandomTracks) {
    std::string error;
    const std::vector<ModelCase>& cases = ModelCases(&error);
    // An assertion, because without the model's cases the loops below would have nothing to
    // compare.
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GE(cases.size(), 2500u);
    static const char* const kFields[11] = {"note_length", "pan_duration", "key on",        "key off",
                                            "allocated",   "current_note", "pitch_base",    "legato bits",
                                            "slide step",  "slide steps",  "active"};
    int failures = 0;
    size_t steps = 0;
    for (const ModelCase& c : cases) {
        // The model starts each track from the state that Music sets up, so nothing of the
        // previous case may remain.
        ResetDriver();
        FillInstrumentTable();
        std::vector<uint8_t> code = c.code;
        // The model prints the bare code; the end bytes give reads past it a defined result.
        code.insert(code.end(), 64, 0xA0);
        OrkaTrack* t = Music(0, code);
        g_OrkaSequencerState.primary.condition_value = uint16_t(c.cond);
        // After five failing cases the rest run no steps, which keeps the report short when one
        // mistake breaks many tracks.
        for (size_t k = 0; k < c.steps.size() && failures < 5; ++k) {
            Step(t, 1);
            ++steps;
            const OrkaSequencerBank& bank = g_OrkaSequencerState.primary;
            // Masks are cut down to bit 0, the bit of track 0, and everything is widened to long,
            // the type the model's numbers are read into.
            const long got[11] = {t->note_length,
                                  t->pan_duration,
                                  long(bank.key_on_request_mask & 1),
                                  long(bank.key_off_request_mask & 1),
                                  long(bank.allocated_voice_mask & 1),
                                  t->current_note,
                                  long(t->pitch_base),
                                  t->tremolo_phase,
                                  t->pitch_slide_step,
                                  t->pitch_slide_steps,
                                  long(bank.active_voice_mask & 1)};
            bool same = true;
            for (int f = 0; f < 11; ++f) {
                // Reports the first field that differs, with the whole code in hex, so the track
                // can be replayed by hand. The step number counts from 1.
                if (got[f] != c.steps[k].values[f]) {
                    std::string hex;
                    for (uint8_t b : c.code) {
                        static const char digits[] = "0123456789abcdef";
                        hex += digits[b >> 4];
                        hex += digits[b & 15];
                    }
                    ADD_FAILURE() << "case " << c.id << " step " << k + 1 << ": " << kFields[f] << " is " << got[f]
                                  << ", the model has " << c.steps[k].values[f] << "\ncode " << hex;
                    same = false;
                    break;
                }
            }
            if (!same) {
                ++failures;
                // Once the two have parted, later steps of this track would differ as a
                // consequence, so the case ends here.
                break;
            }
        }
    }
    // Guards against a model whose tracks end at once and would agree trivially. Over 2500 cases
    // this asks for more than 40 steps each on average.
    EXPECT_GT(steps, 100000u) << "the model's tracks ran too few steps to say much";
}

}  // namespace
}  // namespace interptest
