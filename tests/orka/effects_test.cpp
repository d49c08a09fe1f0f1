// Sound effects at the level of the driver's state: starting one- and
// two-part effects on voices 12 to 23 (tag stop, pair and single choice,
// the steal of the oldest untagged effect), stopping by tag, id and age, the
// effect pause and resume, the per-effect volume, pan and pitch messages and
// their slides, and the indexed effect directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lumo/spu.h"
#include "driver_reset.h"
#include "orka/orka_internal.h"

namespace {

// Bit 25 of an effect's tag. The pause, 0xF1 and the all-effects messages pass over a track that
// has it, but a stop that names this bit or the track's id still selects it.
constexpr uint32_t kPersistent = 0x2000000u;
// A track with this flag is not ended by a stop message; it is marked and plays on to its loop
// end.
constexpr uint32_t kE0 = ORKA_TRACK_FLAG_STOP_AT_LOOP_END;
// The mark that a stop message adds to a track holding kE0.
constexpr uint32_t kStopRequested = ORKA_TRACK_FLAG_STOP_REQUESTED;
// Two separate bits, 0x10 and 0x100. Starting or stopping an effect must raise both; the resume
// test looks at 0x100 alone.
constexpr uint32_t kNoiseAndModeMasks = 0x110;
// Bits 12 to 23, the voices effects may use.
constexpr uint32_t kEffectVoices = 0xFFF000u;

// Byte code of the parts; never run here, only pointed at.
uint8_t g_first[] = {0xA0, 0xA0};
// The arrays have equal contents, so only their addresses matter: comparing a track's pc with them
// shows which part it was given, and g_other marks a track that no start has touched.
uint8_t g_second[] = {0xA0, 0xA0};
uint8_t g_other[] = {0xA0, 0xA0};

// Maps voices 12 to 23 onto track records 48 to 59, for example voice 23 to 48 + 23 - 12 = 59.
// Other voices would reach records that belong to no effect.
OrkaTrack& Effect(int voice) { return g_OrkaSequencerTracks[48 + voice - 12]; }
OrkaTrack& Music(int n) { return g_OrkaSequencerTracks[n]; }
uint32_t Bit(int voice) { return 1u << voice; }

// Also run between table rows. The queue count and the effect directory are reset here because
// ClearDriverState leaves them alone. Passing false makes the tracks all zero, so a music track
// names voice 0 unless a test sets it.
void ResetDriver() {
    orkatest::ClearDriverState(false);
    g_OrkaMessageQueueCount = 0;
    g_OrkaEffectDirectory = nullptr;
}

// A playing effect on `voice` as a start leaves it, `ticks` effect steps on.
void Playing(int voice, uint32_t tag, uint32_t id = 0, int32_t ticks = 0) {
    OrkaTrack& track = Effect(voice);
    track = OrkaTrack{};
    track.pc = g_other;
    track.parent_track_id = 1;
    // For effects key_off_mask holds the id and key_on_mask holds the tag bits; the tests below
    // read both fields that way.
    track.key_off_mask = id;
    track.key_on_mask = tag;
    // A negative age wraps: -2 is stored as 0xFFFFFFFE, the count a fresh start leaves.
    track.tick_count = uint32_t(ticks);
    track.assigned_voice_index = voice;
    // This bit is what makes the track count as playing. Tests that fill in a track without it
    // expect the driver to ignore that track.
    g_SpuActiveVoiceMask |= Bit(voice);
}

// Every effect voice playing, untagged, with `ticks` steps each.
void AllPlaying(uint32_t tag, int32_t ticks) {
    // The tag comes from the caller, and the id is 0 on all twelve tracks.
    for (int v = 12; v <= 23; ++v) Playing(v, tag, 0, ticks);
}

// Value-initialised, so sequence is 0 until a test of message 0x24 sets it.
OrkaQueueEntry Entry(int32_t opcode, intptr_t arg0, int32_t arg1 = 0, int32_t arg2 = 0, int32_t arg3 = 0) {
    OrkaQueueEntry e{};
    e.opcode = opcode;
    e.arg0 = arg0;
    e.arg1 = arg1;
    e.arg2 = arg2;
    e.arg3 = arg3;
    return e;
}

// Calls the handler directly, with no queue in between. The entry is a copy, so whatever a handler
// writes back is lost here; tests that check such writes index the table themselves with an entry
// of their own.
void Handle(OrkaQueueEntry e) { Orka_MessageHandlers[e.opcode & 0xFF](&e); }

// The defaults end up as 0x8000 in panpot and 0x7F00 in pan_target, since both values are stored
// shifted up by eight bits.
OrkaNestedSource Source(uint32_t id, uint32_t tag, uint32_t pan = 128, uint32_t volume = 127) {
    return OrkaNestedSource{id, tag, pan, volume};
}

// Each test works on the driver's global state, so it is cleared on both sides of the test.
class OrkaEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pause test writes and reads voice registers, so the sound processor is set up before
        // the driver state is.
        Lumo_SpuInit();
        Lumo_SpuReset(0);
        ResetDriver();
    }
    // Needed after the test as well: the directory and some code pointers refer to buffers local
    // to a test body, and would otherwise stay in the globals once those are gone.
    void TearDown() override { ResetDriver(); }
};

// ---- Effect start ----

TEST_F(OrkaEffectsTest, StartGivesTheTrackTheEffectsValuesOverAnyOldOnes) {
    // Leftovers of an older effect on the voice: none may survive the start.
    OrkaTrack& old = Effect(23);
    // Each field gets a nonzero value, so a start that skipped one would show below.
    old.flags = kE0 | ORKA_TRACK_FLAG_PITCH_LFO;
    old.expression = 7;  // transpose
    old.detune = 3;
    old.pitch_slide_steps = 9;
    old.panpot_slide_duration = 5;
    old.panpot_duration = 6;
    old.fixed_note_length = 12;
    old.key_on_delay = 4;
    old.repeat_counters[1] = 3;
    old.tremolo_phase = 3;
    // Bit 5 here and bit 22 in the three track masks are controls: the start may clear only the
    // bit of the voice it takes, which is 23.
    g_OrkaVoiceMaskScratch = Bit(23) | Bit(5);
    g_OrkaSfxAllocatedVoiceMask = Bit(23);
    g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = Bit(23) | Bit(22);

    OrkaNestedSource s = Source(0x412, 0, 0x1C0, 0xFF);  // pan's low byte, volume's low 7 bits
    Seq_StartNestedStreams(&s, g_first, nullptr);

    const OrkaTrack& t = Effect(23);
    EXPECT_EQ(t.pc, g_first);
    EXPECT_EQ(t.key_off_mask, 0x412u);
    EXPECT_EQ(t.key_on_mask, 0u);
    // 0x1C0 keeps 0xC0, stored as 0xC000. Volume 0xFF keeps 0x7F and is expected in pan_target as
    // 0x7F00, so for effects that field holds the volume.
    EXPECT_EQ(t.panpot, 0xC000);
    EXPECT_EQ(t.panpot_slide_duration, 0);
    EXPECT_EQ(t.pan_target, 0x7F00);
    EXPECT_EQ(t.panpot_duration, 0);
    // This is -2 when read as signed. The steal considers only ages of zero or more, so a new
    // effect is exempt from it at first.
    EXPECT_EQ(t.tick_count, 0xFFFFFFFEu);
    EXPECT_EQ(t.parent_track_id, 1);
    EXPECT_EQ(t.note_length, 2);
    EXPECT_EQ(t.pan_duration, 1);
    EXPECT_EQ(t.volume_base, 0x6E00);
    EXPECT_EQ(t.expression_value, 0x32000000);
    EXPECT_EQ(t.expression, 0);
    EXPECT_EQ(t.detune, 0);
    EXPECT_EQ(t.pitch_slide_steps, 0);
    EXPECT_EQ(t.fixed_note_length, 0);
    EXPECT_EQ(t.key_on_delay, 0);
    EXPECT_EQ(t.repeat_counters[1], 0);
    EXPECT_EQ(t.tremolo_phase, 0);
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(t.note_pitch, 0);  // instrument 0 loaded
    EXPECT_EQ(t.update_flags & ORKA_VOICE_PARAM_INSTRUMENT_FULL, uint32_t(ORKA_VOICE_PARAM_INSTRUMENT_FULL));

    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    // The start asks for a key-off of its voice even though no effect was marked as playing there.
    EXPECT_EQ(g_SpuPendingKeyOffMask, Bit(23));
    EXPECT_EQ(g_OrkaVoiceMaskScratch, Bit(5));
    EXPECT_EQ(g_OrkaSfxAllocatedVoiceMask, 0u);
    EXPECT_EQ(g_OrkaTrack34Mask, Bit(22));
    EXPECT_EQ(g_OrkaTrack38Mask, Bit(22));
    EXPECT_EQ(g_OrkaTrack3CMask, Bit(22));
    EXPECT_EQ(g_OrkaVoiceUpdateFlags & kNoiseAndModeMasks, kNoiseAndModeMasks);
}

// The first part goes to the lower voice of the pair and the second to the one above it. Both
// carry the same id, so a stop by id ends them together.
TEST_F(OrkaEffectsTest, TwoPartsTakeTheHighestFreePairAndMarkTheSecond) {
    OrkaNestedSource s = Source(7, 0);
    Seq_StartNestedStreams(&s, g_first, g_second);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));
    EXPECT_EQ(Effect(22).pc, g_first);
    EXPECT_EQ(Effect(23).pc, g_second);
    EXPECT_EQ(Effect(22).flags & ORKA_TRACK_FLAG_SECOND_PART, 0u);
    EXPECT_EQ(Effect(23).flags & ORKA_TRACK_FLAG_SECOND_PART, uint32_t(ORKA_TRACK_FLAG_SECOND_PART));
    EXPECT_EQ(Effect(22).key_off_mask, 7u);
    EXPECT_EQ(Effect(23).key_off_mask, 7u);
}

TEST_F(OrkaEffectsTest, NoPartsStartNothingAndStopNothing) {
    Playing(20, 0x4);
    // The new effect shares tag 0x4 with the one playing on voice 20. A start without any part
    // must give up before its tag stop, or voice 20 would fall silent for nothing.
    OrkaNestedSource s = Source(1, 0x4);
    Seq_StartNestedStreams(&s, nullptr, nullptr);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(20));
    EXPECT_EQ(g_SpuPendingKeyOffMask, 0u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0u);
}

// One row of the voice choice: which voices are taken, which parts are given, and which voices
// must then hold the new effect.
struct ChoiceCase {
    const char* name;
    uint32_t busy;  // effect voices already playing (untagged, just started)
    bool first, second;
    uint32_t started;  // voices that now play the new effect
};

TEST_F(OrkaEffectsTest, VoiceChoiceTable) {
    // A pair is any two neighbouring free voices, not just an even and odd couple. With 22 busy
    // neither (22, 23) nor (21, 22) fits, which leaves (20, 21); with 23 busy the choice is (21,
    // 22). A single part takes the highest free voice, even if it is the second part that was
    // given.
    const ChoiceCase cases[] = {
        {"one part, all free", 0, true, false, Bit(23)},
        {"second part only", 0, false, true, Bit(23)},
        {"one part below busy 23", Bit(23), true, false, Bit(22)},
        {"one part, only 12 and 14 free", kEffectVoices & ~(Bit(12) | Bit(14)), true, false, Bit(14)},
        {"pair below busy 22", Bit(22), true, true, Bit(20) | Bit(21)},
        {"pair (21, 22) under busy 23", Bit(23), true, true, Bit(21) | Bit(22)},
        {"lowest pair", kEffectVoices & ~(Bit(12) | Bit(13)), true, true, Bit(12) | Bit(13)},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        for (int v = 12; v <= 23; ++v) {
            // An age of -2 keeps these effects out of reach of the steal, so the rows test only
            // the choice among free voices.
            if (c.busy & Bit(v)) Playing(v, 0, 0, -2);
        }
        OrkaNestedSource s = Source(0x99, 0);
        Seq_StartNestedStreams(&s, c.first ? g_first : nullptr, c.second ? g_second : nullptr);
        EXPECT_EQ(g_SpuActiveVoiceMask, c.busy | c.started);
        for (int v = 12; v <= 23; ++v) {
            // Only the new effect has id 0x99, so this finds exactly the voices it was put on.
            EXPECT_EQ(Effect(v).key_off_mask == 0x99u, (c.started & Bit(v)) != 0) << "voice " << v;
        }
    }
}

TEST_F(OrkaEffectsTest, PairWithOnlyTwelveAndFourteenFreeStealsTheOldestFirst) {
    for (int v = 13; v <= 23; ++v) {
        // Voices 12 and 14 are both free but do not touch, so no pair fits and the steal has to
        // act. The ids are nonzero so that a stopped track can be told by its id of 0.
        if (v != 14) Playing(v, 0, 0x50 + v, 10);
    }
    Effect(13).tick_count = 40;  // the oldest
    Effect(19).tick_count = 40;  // as old: stopped beside it
    OrkaNestedSource s = Source(0x99, 0);
    Seq_StartNestedStreams(&s, g_first, g_second);
    // Voices 13 and 19 tie at 40 steps, and the steal stops every untagged effect of the greatest
    // age, not just as many as the new one needs.
    EXPECT_EQ(g_SpuPendingKeyOffMask & (Bit(13) | Bit(19)), Bit(13) | Bit(19));
    EXPECT_EQ(Effect(19).key_off_mask, 0u);  // stopped, and not taken again
    // The highest free pair after the steal: (13, 14); 12 stays free.
    EXPECT_EQ(Effect(13).pc, g_first);
    EXPECT_EQ(Effect(14).pc, g_second);
    EXPECT_EQ(Effect(13).key_off_mask, 0x99u);
    EXPECT_EQ(Effect(14).key_off_mask, 0x99u);
    // 13 was stopped and taken again, 14 was free and is now used, and 19 was stopped and stays
    // free like 12.
    EXPECT_EQ(g_SpuActiveVoiceMask, kEffectVoices & ~(Bit(12) | Bit(19)));
}

TEST_F(OrkaEffectsTest, TagStopComesBeforeTheChoiceSoTheNewEffectMayReuseTheVoice) {
    AllPlaying(0x8, 100);
    // One shared bit, 0x4, is enough for the tag stop; the extra 0x10 must neither prevent it nor
    // survive into the new track.
    Effect(17).key_on_mask = 0x4 | 0x10;
    Effect(12).key_on_mask = 0;  // untagged and oldest: must not be stolen
    OrkaNestedSource s = Source(0x77, 0x4);
    Seq_StartNestedStreams(&s, g_first, nullptr);
    EXPECT_EQ(Effect(17).key_off_mask, 0x77u);
    EXPECT_EQ(Effect(17).key_on_mask, 0x4u);
    // All twelve voices were busy. The tag stop frees 17, so a voice is available and no steal
    // takes place, which is why voice 12 keeps its old code.
    EXPECT_EQ(g_SpuActiveVoiceMask, kEffectVoices);
    EXPECT_EQ(g_SpuPendingKeyOffMask, Bit(17));
    EXPECT_EQ(Effect(12).pc, g_other);
}

// In each row all effect voices are busy and the steal can free none, so the new effect is dropped
// and the playing ones stay as they were.
TEST_F(OrkaEffectsTest, StealSparesTaggedAndJustStartedEffects) {
    struct Case {
        const char* name;
        void (*setup)();
    };
    const Case cases[] = {
        {"all tagged", [] { AllPlaying(0x1, 50); }},
        {"the untagged one just started",
         [] {
             AllPlaying(0x1, 50);
             Effect(15).key_on_mask = 0;
             // Untagged, so only its negative age protects it.
             Effect(15).tick_count = 0xFFFFFFFEu;
         }},
        {"the oldest untagged one waits for its loop end",
         [] {
             AllPlaying(0, 50);
             // Every track qualifies by age and tag, but kE0 puts the stop off until the loop end,
             // so no voice comes free in time for the new effect.
             for (int v = 12; v <= 23; ++v) Effect(v).flags = kE0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before setup, which marks its tracks as playing.
        ResetDriver();
        c.setup();
        OrkaNestedSource s = Source(0x99, 0);
        Seq_StartNestedStreams(&s, g_first, nullptr);
        EXPECT_EQ(g_SpuActiveVoiceMask, kEffectVoices);
        EXPECT_EQ(g_SpuPendingKeyOffMask, 0u);
        for (int v = 12; v <= 23; ++v) EXPECT_EQ(Effect(v).pc, g_other) << "voice " << v;
    }
}

TEST_F(OrkaEffectsTest, StartTakesTheVoiceFromPrimaryMusicOnly) {
    OrkaSequencerBank& primary = g_OrkaSequencerState.primary;
    // The tracks' numbers differ from their voices on purpose. The bits cleared in
    // allocated_voice_mask below are 3 and 4, the track numbers, not 23 and 22.
    Music(3).assigned_voice_index = 23;
    Music(4).assigned_voice_index = 22;
    Music(5).assigned_voice_index = 5;
    // Record 27 lies in the second bank. It names the same voice but must keep it, as only primary
    // tracks are made to give theirs up.
    g_OrkaSequencerTracks[24 + 3].assigned_voice_index = 23;  // second bank
    primary.allocated_voice_mask = Bit(3) | Bit(4) | Bit(5);
    OrkaNestedSource s = Source(1, 0);
    Seq_StartNestedStreams(&s, g_first, g_second);
    // 24 means no voice, one past the last real one.
    EXPECT_EQ(Music(3).assigned_voice_index, 24);
    EXPECT_EQ(Music(4).assigned_voice_index, 24);
    EXPECT_EQ(Music(5).assigned_voice_index, 5);
    EXPECT_EQ(g_OrkaSequencerTracks[27].assigned_voice_index, 23);
    EXPECT_EQ(primary.allocated_voice_mask, Bit(5));
}

// ---- Stopping ----

TEST_F(OrkaEffectsTest, ManageVoicesSelectsByTagIdOrAge) {
    // A selection request and the voices it must stop; the rows together fix which criterion wins
    // when several are given.
    struct Case {
        const char* name;
        int32_t id;
        uint32_t tags;
        uint32_t stopped;
    };
    // 12: tag 0x3, id 0x400, 10 steps; 13: tag 0x4, id 0x401, 30 steps;
    // 14: untagged, id 0x401, 20; 15: untagged, id 0x10401, 20; 16: untagged,
    // id 0x402, -2 (just started); 17: persistent, id 0x400.
    const Case cases[] = {
        {"one tag bit", 0, 0x2, Bit(12)},
        {"two tag bits", 0, 0x6, Bit(12) | Bit(13)},
        {"tag beats id", 0x401, 0x1, Bit(12)},
        {"persistent bit is a tag", 0, kPersistent, Bit(17)},
        {"by id, 16 bits", 0x401, 0, Bit(13) | Bit(14) | Bit(15)},
        {"by id 0x400", 0x400, 0, Bit(12) | Bit(17)},
        {"bits 28-29 alone select by id", 0x402, 0x10000000, Bit(16)},
        {"id 0xFFFF stops nothing", 0xFFFF, 0, 0},
        {"id 0xFFFF stops nothing even with tags", 0xFFFF, 0x3, 0},
        {"oldest untagged: ties go together", 0, 0x40000000, Bit(14) | Bit(15)},
        {"tag bits win over the age bit", 0, 0x40000004, Bit(13)},
    };
    // The rows show this order: a 16-bit id of 0xFFFF stops nothing at all, then tag bits decide
    // if there are any, then bit 30 picks the oldest untagged effects, and otherwise the id is
    // compared. Bits 28 and 29 do not count as tags.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        Playing(12, 0x3, 0x400, 10);
        Playing(13, 0x4, 0x401, 30);
        // 14 and 15 are the oldest untagged effects at 20 steps each. 13 and 17 are older, but
        // their tags exclude them from the age choice.
        Playing(14, 0, 0x401, 20);
        // Differs from 0x401 only above bit 15, so it shows that stopping by id compares the low
        // 16 bits.
        Playing(15, 0, 0x10401, 20);
        Playing(16, 0, 0x402, -2);
        Playing(17, kPersistent, 0x400, 50);
        // Its tag and id match several rows, but its active bit is clear, so it must keep its id
        // in all of them.
        Effect(18).key_on_mask = 0x7;  // not playing: never selected
        Effect(18).key_off_mask = 0x401;
        // All bits start set, so each mask must lose exactly the stopped voices and nothing else.
        g_OrkaTrack34Mask = g_OrkaTrack38Mask = g_OrkaTrack3CMask = g_OrkaVoiceMaskScratch = kEffectVoices;
        const uint32_t before = g_SpuActiveVoiceMask;
        Spu_ManageVoices(c.id, c.tags);
        EXPECT_EQ(g_SpuActiveVoiceMask, before & ~c.stopped);
        EXPECT_EQ(g_SpuPendingKeyOffMask, c.stopped);
        EXPECT_EQ(g_OrkaTrack34Mask, kEffectVoices & ~c.stopped);
        EXPECT_EQ(g_OrkaTrack38Mask, kEffectVoices & ~c.stopped);
        EXPECT_EQ(g_OrkaTrack3CMask, kEffectVoices & ~c.stopped);
        EXPECT_EQ(g_OrkaVoiceMaskScratch, kEffectVoices & ~c.stopped);
        for (int v = 12; v <= 17; ++v) {
            if (c.stopped & Bit(v)) {
                EXPECT_EQ(Effect(v).key_on_mask, 0u) << v;
                EXPECT_EQ(Effect(v).key_off_mask, 0u) << v;
            } else {
                // Every id used here is nonzero, so a nonzero id proves that the track was not
                // cleared.
                EXPECT_NE(Effect(v).key_off_mask, 0u) << v;
            }
        }
        EXPECT_EQ(Effect(18).key_off_mask, 0x401u);
        // As a 16-bit value 0xFFFF is -1. Those requests stop nothing, so the update flags are not
        // required for them.
        if (int16_t(c.id) != -1) {
            EXPECT_EQ(g_OrkaVoiceUpdateFlags & kNoiseAndModeMasks, kNoiseAndModeMasks);
        }
    }
}

TEST_F(OrkaEffectsTest, OldestUntaggedNeedsAtLeastZeroSteps) {
    // Stored unsigned, -1 would be the greatest age of all. The age has to be read as signed for
    // voice 13, at 0 steps, to be the one that stops.
    Playing(12, 0, 1, -1);
    Playing(13, 0, 2, 0);
    Spu_ManageVoices(0, 0x40000000);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(12));
}

TEST_F(OrkaEffectsTest, StopMessageLetsLoopingEffectsFinishWhileF1EndsThemAtOnce) {
    Playing(20, 0x1, 0x401);
    Effect(20).flags = kE0 | ORKA_TRACK_FLAG_PITCH_LFO;
    Playing(21, 0x1, 0x402);
    Playing(22, kPersistent | 0x1, 0x403);
    Effect(22).flags = kE0;

    // Tag 0x1 selects all three effects. Voice 21 has no kE0 and ends at once, while 20 and 22 are
    // only marked. The persistent bit gives 22 no protection from a stop that names another of its
    // tags.
    Handle(Entry(0x21, 0, 0x1));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(20) | Bit(22));
    // The mark is added to the flags; the LFO flag must remain because the effect is still
    // sounding.
    EXPECT_EQ(Effect(20).flags, kE0 | kStopRequested | ORKA_TRACK_FLAG_PITCH_LFO);
    EXPECT_EQ(Effect(22).flags, kE0 | kStopRequested);
    EXPECT_EQ(g_SpuPendingKeyOffMask, Bit(21));

    // Cleared so that the check at the end sees what 0xF1 raises, not what the stop message left
    // behind.
    g_OrkaVoiceUpdateFlags = 0;
    Handle(Entry(0xF1, 0));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22));  // persistent effects stay
    // Key-off requests add up: 21 is still pending from the first message.
    EXPECT_EQ(g_SpuPendingKeyOffMask, Bit(20) | Bit(21));
    EXPECT_EQ(Effect(20).flags, 0u);
    EXPECT_EQ(Effect(20).key_on_mask, 0u);
    EXPECT_EQ(Effect(20).key_off_mask, 0u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags & kNoiseAndModeMasks, kNoiseAndModeMasks);
}

// ---- Pause and resume ----

TEST_F(OrkaEffectsTest, PauseParksAndSilencesAllButPersistentEffects) {
    Playing(21, 0x1);
    Playing(22, 0);
    Playing(23, kPersistent);
    for (int v = 21; v <= 23; ++v) {
        SpuVoiceRegs& r = _spu_RXX->rxx.voice[v];
        // Nonzero values, so that a silenced voice and an untouched one read differently.
        r.volume.left = r.volume.right = 0x1234;
        r.pitch = 0x1000;
        r.adsr[0] = 0x00FF;  // decay and sustain level, kept
        r.adsr[1] = 0x003F;  // release, kept
    }
    Handle(Entry(0x9D, 0));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    EXPECT_EQ(g_SpuStoppedVoiceMask, Bit(21) | Bit(22));
    // Bit 1 of the pending flags records that effects are paused.
    EXPECT_EQ(g_OrkaSeqPendingFlags & 2u, 2u);
    for (int v = 21; v <= 22; ++v) {
        const SpuVoiceRegs& r = _spu_RXX->rxx.voice[v];
        EXPECT_EQ(r.volume.left, 0) << v;
        EXPECT_EQ(r.volume.right, 0) << v;
        EXPECT_EQ(r.pitch, 0) << v;
        // 0x7F00 for the attack joined with the old low byte 0xFF.
        EXPECT_EQ(r.adsr[0], 0x7FFF) << v;  // attack rate 127, linear
        // The release bits 0x3F stay, the rate adds 127 << 6 = 0x1FC0 and the mode adds 0x4000,
        // which makes 0x5FFF.
        EXPECT_EQ(r.adsr[1], 0x5FFF) << v;  // sustain rate 127, mode 3; release kept
    }
    EXPECT_EQ(_spu_RXX->rxx.voice[23].volume.left, 0x1234);
    EXPECT_EQ(_spu_RXX->rxx.voice[23].pitch, 0x1000);

    // Started while paused: parked unless persistent. The choice looks at
    // the playing voices only, so the new effect replaces the parked one on
    // the highest voice.
    OrkaNestedSource plain = Source(0x500, 0);
    Seq_StartNestedStreams(&plain, g_first, nullptr);
    EXPECT_EQ(Effect(22).key_off_mask, 0x500u);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    EXPECT_EQ(g_SpuStoppedVoiceMask, Bit(21) | Bit(22));
    // Tags match on any shared bit, the persistent bit included, so this start ends the effect on
    // 23 and then finds 23 to be the highest free voice.
    OrkaNestedSource lasting = Source(0x501, 0x4000000 | kPersistent);
    Seq_StartNestedStreams(&lasting, g_first, nullptr);  // stops 23 (shared bit), takes it
    EXPECT_EQ(Effect(23).key_off_mask, 0x501u);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    EXPECT_EQ(g_SpuStoppedVoiceMask, Bit(21) | Bit(22));

    // Wiped so that the exact comparison after the resume sees only what the resume sets.
    for (int v = 21; v <= 23; ++v) Effect(v).update_flags = 0;
    g_OrkaVoiceUpdateFlags = 0;
    Handle(Entry(0x9C, 0));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(21) | Bit(22) | Bit(23));
    EXPECT_EQ(g_SpuStoppedVoiceMask, 0u);
    EXPECT_EQ(g_OrkaSeqPendingFlags & 2u, 0u);
    for (int v = 21; v <= 22; ++v) EXPECT_EQ(Effect(v).update_flags, uint32_t(ORKA_VOICE_PARAM_RESUME)) << v;
    // Voice 23 was never parked, so the resume must not ask for its registers to be written again.
    EXPECT_EQ(Effect(23).update_flags, 0u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags & 0x100u, 0x100u);
}

TEST_F(OrkaEffectsTest, ResumeWithoutPauseOnlyClearsTheFlag) {
    Playing(12, 0);
    // Bit 0 is set beside the effect bit and has to survive: the message clears bit 1 only.
    g_OrkaSeqPendingFlags = 0x3;
    Handle(Entry(0x9C, 0));
    EXPECT_EQ(g_OrkaSeqPendingFlags, 0x1u);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(12));
    EXPECT_EQ(Effect(12).update_flags, 0u);
}

TEST_F(OrkaEffectsTest, AnEffectThatReplacesAParkedOneIsNotParkedTwice) {
    // A persistent effect started over a parked voice, ended during the
    // pause: the resume must not bring the ended record back.
    Playing(23, 0);
    Handle(Entry(0x9D, 0));
    // A persistent effect plays even during the pause, so voice 23 must move from the stopped mask
    // to the active one. If it stayed in both, the resume would mark it as playing again.
    OrkaNestedSource lasting = Source(0x600, kPersistent);
    Seq_StartNestedStreams(&lasting, g_first, nullptr);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    EXPECT_EQ(g_SpuStoppedVoiceMask, 0u);
    Spu_ManageVoices(0x600, 0);
    Handle(Entry(0x9C, 0));
    // Had the parked bit been kept, the resume would have set bit 23 here for a track already
    // cleared.
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
}

// ---- Volume, pan and pitch of effects ----

TEST_F(OrkaEffectsTest, ImmediateValuesOfSelectedEffects) {
    struct Case {
        const char* name;
        OrkaQueueEntry entry;
        uint32_t selected;
    };
    // A nonzero tag decides alone, so the first row hits 14 although its id differs. Without a tag
    // the whole 32-bit id must match: 0x10401 finds nothing here, while a stop would have taken it
    // for 0x401.
    const Case cases[] = {
        {"volume by tag", Entry(0xA0, 0x401, 0x2, 0x65), Bit(13) | Bit(14)},
        {"volume by id", Entry(0xA0, 0x401, 0, 0x65), Bit(12) | Bit(13)},
        {"id compared in 32 bits", Entry(0xA0, 0x10401, 0, 0x65), 0},
        {"pan by tag", Entry(0xA2, 0, 0x1, 200), Bit(12) | Bit(13)},
        {"pitch by id", Entry(0xA4, 0x402, 0, 0x1F0), Bit(14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        Playing(12, 0x1, 0x401);
        Playing(13, 0x3, 0x401);
        Playing(14, 0x2, 0x402);
        Playing(15, kPersistent, 0x403);
        Effect(16).key_on_mask = 0x3;  // parked or ended: not playing
        Effect(16).key_off_mask = 0x401;
        for (int v = 12; v <= 16; ++v) {
            OrkaTrack& t = Effect(v);
            // A different start value per field shows up a message that writes the wrong one. The
            // durations of 9 stand for slides under way.
            t.pan_target = 0x1100;
            t.panpot = 0x2200;
            t.pitch_offset = 0x3300;
            t.panpot_duration = t.panpot_slide_duration = t.pitch_offset_duration = 9;
        }
        OrkaQueueEntry e = c.entry;
        Handle(e);
        for (int v = 12; v <= 16; ++v) {
            SCOPED_TRACE(v);
            const OrkaTrack& t = Effect(v);
            const bool hit = (c.selected & Bit(v)) != 0;
            switch (e.opcode) {
                case 0xA0:
                    EXPECT_EQ(t.pan_target, hit ? 0x6500 : 0x1100);
                    // Setting a value at once also cancels a slide of the same kind, which would
                    // otherwise go on moving the new value.
                    EXPECT_EQ(t.panpot_duration, hit ? 0 : 9);
                    EXPECT_EQ(t.update_flags, hit ? uint32_t(ORKA_VOICE_PARAM_VOLUME) : 0u);
                    break;
                case 0xA2:
                    EXPECT_EQ(t.panpot, hit ? 0xC800 : 0x2200);  // the byte itself, no +64
                    EXPECT_EQ(t.panpot_slide_duration, hit ? 0 : 9);
                    EXPECT_EQ(t.update_flags, hit ? uint32_t(ORKA_VOICE_PARAM_VOLUME) : 0u);
                    break;
                case 0xA4:
                    EXPECT_EQ(t.pitch_offset, hit ? 0xF000u : 0x3300u);  // (arg << 8) & 0xFFFF
                    EXPECT_EQ(t.pitch_offset_duration, hit ? 0 : 9);
                    EXPECT_EQ(t.update_flags, hit ? uint32_t(ORKA_VOICE_PARAM_PITCH) : 0u);
                    break;
            }
        }
    }
}

// A slide message, the value the field holds before it, and the step and number of steps that must
// be stored.
struct SlideCase {
    const char* name;
    OrkaQueueEntry entry;
    int32_t start;
    int32_t step;
    uint16_t steps;
};

TEST_F(OrkaEffectsTest, SlidesOfSelectedEffectsTable) {
    // The step is (target * 256 - start) / steps, in signed integer division. For volume 0x10 from
    // 0x2001 in 3 steps that is (4096 - 8193) / 3 = -1365.67, kept as -1365. A duration of 0
    // counts as 1, which avoids a division by zero and reaches the target in a single step.
    const SlideCase cases[] = {
        {"volume up", Entry(0xA1, 5, 0, 4, 0x40), 0x2000, (0x4000 - 0x2000) / 4, 4},
        {"volume down truncates toward zero", Entry(0xA1, 5, 0, 3, 0x10), 0x2001, -1365, 3},
        {"volume keeps 7 bits", Entry(0xA1, 5, 0, 1, 0xFF), 0, 0x7F00, 1},
        {"volume duration 0 is one step", Entry(0xA1, 5, 0, 0, 0x10), 0x3000, -0x2000, 1},
        {"pan down", Entry(0xA3, 5, 0, 7, 0x10), 0xF000, (0x1000 - 0xF000) / 7, 7},
        {"pan keeps the low byte", Entry(0xA3, 5, 0, 2, 0x1FF), 0x0000, 0x7F80, 2},
        {"pitch up", Entry(0xA5, 5, 0, 255, 0xFF), 0, 0xFF00 / 255, 255},
        {"pitch down truncates", Entry(0xA5, 5, 0, 6, 0x00), 0x0FFF, -682, 6},
        {"pitch duration 0", Entry(0xA5, 5, 0, 0, 0x80), 0x8000, 0, 1},
    };
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriver();
        Playing(12, 0, 5);
        // Has another id, so no slide may start on it.
        Playing(13, 0, 6);
        OrkaTrack& t = Effect(12);
        // The start value goes into all three fields, each cast to its own type; a row checks only
        // the field its message slides.
        t.pan_target = int16_t(c.start);
        t.panpot = uint16_t(c.start);
        t.pitch_offset = uint32_t(c.start);
        Handle(c.entry);
        switch (c.entry.opcode) {
            case 0xA1:
                EXPECT_EQ(t.pan_delta, c.step);
                EXPECT_EQ(t.panpot_duration, c.steps);
                EXPECT_EQ(t.pan_target, int16_t(c.start));  // the slide moves it, not the message
                break;
            case 0xA3:
                EXPECT_EQ(t.panpot_delta, c.step);
                EXPECT_EQ(t.panpot_slide_duration, c.steps);
                break;
            case 0xA5:
                EXPECT_EQ(t.pitch_offset_step, c.step);
                EXPECT_EQ(t.pitch_offset_duration, c.steps);
                break;
        }
        const OrkaTrack& other = Effect(13);
        // All three durations are unsigned counts or zero, so a sum of 0 means that no slide was
        // set up on voice 13.
        EXPECT_EQ(other.panpot_duration + other.panpot_slide_duration + other.pitch_offset_duration, 0);
    }
}

TEST_F(OrkaEffectsTest, AllEffectMessagesSkipPersistentOnesAndUseTheirOwnArguments) {
    // With no id and tag in front, the values sit in arg0 and arg1. From the start values below,
    // 0xA9 gives (0x4000 - 0x2000) / 4 = 0x800 and 0xAB gives (0x8000 - 0x4000) / 2 = 0x2000. 0xAD
    // with duration 0 takes one step of 0x200.
    const OrkaQueueEntry entries[] = {
        Entry(0xA8, 0x50), Entry(0xA9, 4, 0x40), Entry(0xAA, 0x30), Entry(0xAB, 2, 0x80),
        Entry(0xAC, 0x12), Entry(0xAD, 0, 0x02),
    };
    for (const OrkaQueueEntry& e : entries) {
        SCOPED_TRACE(::testing::Message() << std::hex << e.opcode);
        ResetDriver();
        Playing(12, 0x1, 1);
        Playing(13, kPersistent, 2);
        Playing(14, 0, 3);
        Effect(15).key_off_mask = 4;  // not playing
        for (int v = 12; v <= 15; ++v) {
            Effect(v).pan_target = 0x2000;
            Effect(v).panpot = 0x4000;
        }
        Handle(e);
        for (int v = 12; v <= 15; ++v) {
            SCOPED_TRACE(v);
            const OrkaTrack& t = Effect(v);
            // 13 is left out for its persistent bit and 15 because it is not playing; having a tag
            // or none makes no difference.
            const bool hit = v == 12 || v == 14;
            switch (e.opcode) {
                case 0xA8: EXPECT_EQ(t.pan_target, hit ? 0x5000 : 0x2000); break;
                case 0xA9:
                    EXPECT_EQ(t.pan_delta, hit ? 0x800 : 0);
                    EXPECT_EQ(t.panpot_duration, hit ? 4 : 0);
                    break;
                case 0xAA: EXPECT_EQ(t.panpot, hit ? 0x3000 : 0x4000); break;
                case 0xAB:
                    EXPECT_EQ(t.panpot_delta, hit ? 0x2000 : 0);
                    EXPECT_EQ(t.panpot_slide_duration, hit ? 2 : 0);
                    break;
                case 0xAC: EXPECT_EQ(t.pitch_offset, hit ? 0x1200u : 0u); break;
                case 0xAD:
                    EXPECT_EQ(t.pitch_offset_step, hit ? 0x200 : 0);
                    EXPECT_EQ(t.pitch_offset_duration, hit ? 1 : 0);
                    break;
            }
        }
    }
}

// ---- Effect start messages and the indexed directory ----

// A directory: pair 3 has both parts, pair 5 only its second, pair 9 only
// its first; every other pair is empty.
std::vector<uint8_t> Directory() {
    // The data area is all zero bytes, as code and offsets of 0 would read:
    // an id past the 512 pairs that read into it would find parts there.
    std::vector<uint8_t> d(4096, 0x00);
    // The index takes 512 pairs of 4 bytes, 2048 in all. An offset of 0xFFFF means that the part
    // is absent, so this empties every pair at first.
    std::memset(d.data(), 0xFF, 2048);
    // Writes both offsets low byte first. They count from the data area at byte 2048, not from the
    // start of the directory.
    auto put = [&d](uint32_t pair, uint16_t a, uint16_t b) {
        d[pair * 4] = uint8_t(a);
        d[pair * 4 + 1] = uint8_t(a >> 8);
        d[pair * 4 + 2] = uint8_t(b);
        d[pair * 4 + 3] = uint8_t(b >> 8);
    };
    put(3, 0x10, 0x20);
    put(5, 0xFFFF, 0x30);
    put(9, 0x00, 0xFFFF);
    // The last valid pair, in bytes 2044 to 2047, right before the data area.
    put(511, 0x08, 0x18);
    return d;
}

TEST_F(OrkaEffectsTest, DirectoryLookupTable) {
    std::vector<uint8_t> dir = Directory();
    uint8_t* data = dir.data() + 2048;
    struct Case {
        int32_t id;
        uint8_t* first;
        uint8_t* second;
    };
    // 0x403 & 0x3FF = 3, so it finds pair 3. Ten bits still reach 1023, beyond the index: 512
    // would read its offsets from the first data bytes, and those zeros would pass for real parts,
    // so a separate bound is needed.
    const Case cases[] = {
        {3, data + 0x10, data + 0x20},     {0x403, data + 0x10, data + 0x20},  // low 10 bits
        {5, nullptr, data + 0x30},         {9, data, nullptr},
        {4, nullptr, nullptr},             {511, data + 0x08, data + 0x18},
        {512, nullptr, nullptr},           {0x3FF, nullptr, nullptr},  // past the 512 pairs
        {512 + 3, nullptr, nullptr},
    };
    Spu_SetSampleTableBase(dir.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Both start non-null, so a null result proves that the lookup wrote it.
        uint8_t* first = g_first;
        uint8_t* second = g_first;
        Orka_LoadSamplePairFromIndex(&first, &second, c.id);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    // Without a directory both parts come back null, even for a pair that had them.
    Spu_SetSampleTableBase(nullptr);
    uint8_t* first = g_first;
    uint8_t* second = g_first;
    Orka_LoadSamplePairFromIndex(&first, &second, 3);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(OrkaEffectsTest, IndexedStartUsesTheEntryAndNeedsADirectory) {
    std::vector<uint8_t> dir = Directory();
    Handle(Entry(0x20, 3, 0x8, 0x40, 0x60));
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);  // nothing installed yet

    Spu_SetSampleTableBase(dir.data());
    Handle(Entry(0x20, 3, 0x8, 0x40, 0x60));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));
    EXPECT_EQ(Effect(22).pc, dir.data() + 2048 + 0x10);
    EXPECT_EQ(Effect(23).pc, dir.data() + 2048 + 0x20);
    EXPECT_EQ(Effect(22).key_off_mask, 3u);
    EXPECT_EQ(Effect(22).key_on_mask, 0x8u);
    EXPECT_EQ(Effect(22).panpot, 0x4000);
    EXPECT_EQ(Effect(22).pan_target, 0x6000);

    Handle(Entry(0x20, 4, 0, 0, 0));  // an empty pair
    // Masked to ten bits this is still 515, so it must be refused rather than wrap round to pair
    // 3.
    Handle(Entry(0x20, 512 + 3, 0, 0, 0));
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));

    OrkaQueueEntry e = Entry(0x30, 5);
    // Called directly because the handler fills tag, pan and volume into the entry, and the test
    // reads them back.
    Orka_MessageHandlers[0x30](&e);
    EXPECT_EQ(e.arg1, int32_t(kPersistent));
    EXPECT_EQ(e.arg2, 128);
    EXPECT_EQ(e.arg3, 127);
    // Pair 5 has only a second part, so it needs one voice, and 21 is the highest one left.
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(21) | Bit(22) | Bit(23));
    EXPECT_EQ(Effect(21).pc, dir.data() + 2048 + 0x30);
    EXPECT_EQ(Effect(21).key_on_mask, kPersistent);
    EXPECT_EQ(Effect(21).panpot, 0x8000);
    EXPECT_EQ(Effect(21).pan_target, 0x7F00);
}

TEST_F(OrkaEffectsTest, BlockStartTakesTheHandleAsIdAndKeepsItInTheEntry) {
    // The block past its tag: offsets 2 and 0xFFFF, counted from the code.
    uint8_t block[12] = {'O', 'R', 'K', 'A', 0x02, 0x00, 0xFF, 0xFF, 0xA0, 0xA0, 0xA0, 0xA0};
    OrkaQueueEntry e = Entry(0x24, reinterpret_cast<intptr_t>(block + 4), 0x20, 0x10, 0x30);
    e.sequence = 0x47F;
    Orka_MessageHandlers[0x24](&e);
    // The handler replaces the block's address in arg0 with the handle from sequence, the same
    // number the track gets as its id.
    EXPECT_EQ(e.arg0, 0x47F);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
    // The two offsets fill block + 4 to block + 7, so code begins at block + 8 and offset 2 leads
    // to block + 10.
    EXPECT_EQ(Effect(23).pc, block + 10);
    EXPECT_EQ(Effect(23).key_off_mask, 0x47Fu);
    EXPECT_EQ(Effect(23).key_on_mask, 0x20u);
    EXPECT_EQ(Effect(23).panpot, 0x1000);
    EXPECT_EQ(Effect(23).pan_target, 0x3000);

    // Both offsets 0xFFFF: nothing starts, the handle is still kept.
    uint8_t empty[8] = {'O', 'R', 'K', 'A', 0xFF, 0xFF, 0xFF, 0xFF};
    OrkaQueueEntry n = Entry(0x24, reinterpret_cast<intptr_t>(empty + 4), 0x20);
    n.sequence = 0x480;
    Orka_MessageHandlers[0x24](&n);
    EXPECT_EQ(n.arg0, 0x480);
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(23));
}

TEST_F(OrkaEffectsTest, DefaultStartTakesItsSecondPartFromTwoHalves) {
    // An entry has just one pointer-sized argument, so the second address travels as its low 32
    // bits in arg1 and its high 32 bits in arg2. It is widened to 64 bits first, so that the shift
    // by 32 is valid for any pointer size.
    const uint64_t second = reinterpret_cast<uintptr_t>(g_second);
    Playing(12, 0x1000000, 9);  // shares the message's own tag bit 24
    Handle(Entry(0x34, reinterpret_cast<intptr_t>(g_first), int32_t(uint32_t(second)),
              int32_t(uint32_t(second >> 32))));
    // Voice 12 is gone: the message starts its effect with tag 0x1000000, and the tag stop applies
    // to that bit as to any other.
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));
    EXPECT_EQ(Effect(22).pc, g_first);
    EXPECT_EQ(Effect(23).pc, g_second);
    EXPECT_EQ(Effect(22).key_off_mask, 0x400u);
    EXPECT_EQ(Effect(22).key_on_mask, 0x1000000u);
    EXPECT_EQ(Effect(22).panpot, 0x8000);
    EXPECT_EQ(Effect(22).pan_target, 0x7F00);
}

}  // namespace

namespace {

// With the real tick: an effect that holds its stop (E0) and loops rests of
// three steps keeps playing after a stop by tag until its loop end, while
// 0xF1 ends such an effect at once.
uint8_t g_heldLoop[] = {0xE0, 0xC8, 0x95, 0xCA, 0xA0};

TEST_F(OrkaEffectsTest, HeldEffectEndsAtItsLoopEndAfterAStopMessage) {
    OrkaNestedSource a = Source(0x401, 0x1);
    Seq_StartNestedStreams(&a, g_heldLoop, nullptr);  // voice 23
    OrkaNestedSource b = Source(0x402, 0x2);
    Seq_StartNestedStreams(&b, g_heldLoop, nullptr);  // voice 22
    // Enough ticks for both effects to have run their E0 and entered the loop, which the two
    // assertions below confirm before the stop is tried.
    for (int i = 0; i < 40; ++i) Orka_Tick();
    ASSERT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));
    ASSERT_NE(Effect(23).flags & kE0, 0u);

    Handle(Entry(0x21, 0, 0x1));
    // The stop message itself changes nothing audible yet; the effect must end inside a later
    // tick.
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22) | Bit(23));
    int ticks = 0;
    // The limit of 40 lets the test fail instead of hanging if the loop end never honours the
    // stop.
    while ((g_SpuActiveVoiceMask & Bit(23)) != 0 && ticks < 40) {
        Orka_Tick();
        ++ticks;
    }
    EXPECT_GT(ticks, 0);
    EXPECT_LT(ticks, 40);  // one pass of the loop is three steps
    // The other effect runs the same code under tag 0x2, so it goes on looping until 0xF1 ends it
    // without waiting for a loop end.
    EXPECT_EQ(g_SpuActiveVoiceMask, Bit(22));

    Handle(Entry(0xF1, 0));
    EXPECT_EQ(g_SpuActiveVoiceMask, 0u);
    EXPECT_NE(g_SpuPendingKeyOffMask & Bit(22), 0u);
}

}  // namespace
