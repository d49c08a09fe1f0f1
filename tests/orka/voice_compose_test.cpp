// The voice composition on the real sound processor: the pan law, the disc
// input mix, the playback modes, the LFO steps, the records a track borrows
// from (the preceding one, the send voice), the pitch scales, and the
// register encodings of the dirty-register writes and the voice setters.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "lumo/spu.h"
#include "voice_compose_fixture.h"

namespace {

using orkatest::VoiceComposeTest;

using testcmd::kPython;

// The full level of a fixture track is expression 0x3FFF at volume 127,
// (16383 x 127) >> 7 = 16255, and its amplitude at music volume 127 is 16128;
// centred, each side gets 16128 x 17418 >> 15.
constexpr int16_t kCentreGain = 8572;

// The reference points at the live register block, so a call made after a write sees the new
// value. Tests that need the old contents copy them into a SpuVoiceRegs by value; keeping the
// reference would save nothing.
const SpuVoiceRegs& Voice(int v) { return _spu_RXX->rxx.voice[v]; }

// ---- Pan law ----

TEST(OrkaPanTable, RowsTypedByHand) {
    // The rows sit at the edges of the curve: the quiet start, the peak at 64, the equal pair at
    // 127 and 128 that gives a centred pan two equal sides, and the silence from 191 upward. The
    // gains are in 1/32768 units, so 24576 is 0.75 and 17418 about 0.53.
    const struct {
        int index;
        int16_t value;
    } rows[] = {{0, 0},        {5, 150},      {6, 219},      {7, 294},   {64, 24576}, {65, 24462},
                {127, 17418},  {128, 17418},  {129, 17141},  {191, 0},   {192, 0},    {255, 0}};
    for (const auto& row : rows) EXPECT_EQ(g_OrkaPanVolumeTable[row.index], row.value) << "entry " << row.index;
}

// The script prints the model's entries as plain integers in index order, so the stream position
// is the table index. Failing to find or run it stops the test, since an empty output has nothing
// to compare.
TEST(OrkaPanTable, WholeTableMatchesTheFormula) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/orka/voice_model.py", &model));
    const testcmd::Outcome o = testcmd::Run(std::string(kPython) + " " + testcmd::Quote(model) + " --pan");
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream in(o.output);
    int value = 0;
    int i = 0;
    for (; in >> value; ++i) {
        // This has to stop the test before the table is indexed, because a model printing more
        // than 256 numbers would otherwise read past the end.
        ASSERT_LT(i, 256);
        EXPECT_EQ(g_OrkaPanVolumeTable[i], value) << "entry " << i;
    }
    // Reading also ends at the first word that is not a number, so the count catches a short or
    // broken output that matched as far as it went.
    EXPECT_EQ(i, 256);
}

// ---- Disc input mix ----

TEST_F(VoiceComposeTest, DiscInputMixFollowsThePlaybackMode) {
    // Modes 1 and 4 keep the channels apart, and the volume is cut to its low byte: 300 - 256 =
    // 44. Modes 2 and 3 feed both inputs to both sides at a reduced level, so 255 becomes 90 in
    // all four fields. A large volume is not clamped there either: 0x7FFF ends at 91, not at 255.
    const struct {
        int32_t mode;
        int32_t volume;
        CdlATV mix;  // left to left, left to right, right to right, right to left
    } cases[] = {
        {1, 255, {255, 0, 255, 0}}, {4, 100, {100, 0, 100, 0}}, {1, 300, {44, 0, 44, 0}},
        {2, 255, {90, 90, 90, 90}}, {2, 100, {35, 35, 35, 35}}, {3, 0x7FFF, {91, 91, 91, 91}},
        {2, 0, {0, 0, 0, 0}},
    };
    // Spu_SetVoiceVolume also changes the disc emulation's context, which the fixture does not
    // save. The checks below are non-fatal, so the restore after the loop is reached even when one
    // of them fails.
    const CdContext saved = ctx;
    for (const auto& c : cases) {
        g_OrkaPlaybackMode = c.mode;
        Spu_SetVoiceVolume(c.volume);
        const std::string label = "mode " + std::to_string(c.mode) + " volume " + std::to_string(c.volume);
        EXPECT_EQ(g_OrkaCdVolume.val0, c.mix.val0) << label;
        EXPECT_EQ(g_OrkaCdVolume.val1, c.mix.val1) << label;
        EXPECT_EQ(g_OrkaCdVolume.val2, c.mix.val2) << label;
        EXPECT_EQ(g_OrkaCdVolume.val3, c.mix.val3) << label;
        // The mix reaches the disc emulation.
        EXPECT_EQ(ctx.cd_src_l_dst_l, c.mix.val0) << label;
        EXPECT_EQ(ctx.cd_src_l_dst_r, c.mix.val1) << label;
        EXPECT_EQ(ctx.cd_src_r_dst_r, c.mix.val2) << label;
        EXPECT_EQ(ctx.cd_src_r_dst_l, c.mix.val3) << label;
    }
    ctx = saved;
}

// ---- Volumes and playback modes ----

TEST_F(VoiceComposeTest, MusicVolumeFollowsPanAndMode) {
    // Pan 64 reads the peak gain for the left, 16128 x 24576 >> 15 = 12096, and leaves the right
    // silent; 191 is its mirror image. These results agree with a right gain taken from entry 255
    // - pan. The inversion in mode 4 is a bitwise NOT, not a negation: 12096 becomes -12097, and a
    // silent side becomes -1 instead of 0.
    const struct {
        int32_t mode;
        int track;
        uint16_t panpot;
        int16_t left;
        int16_t right;
    } cases[] = {
        {1, 0, 128 << 8, kCentreGain, kCentreGain},
        {1, 3, 64 << 8, 12096, 0},
        {1, 3, 191 << 8, 0, 12096},
        {2, 3, 64 << 8, kCentreGain, kCentreGain},  // mono ignores the pan
        // Mode 4: the left gain of even bits and the right of odd ones inverted.
        {4, 0, 128 << 8, int16_t(~kCentreGain), kCentreGain},
        {4, 1, 128 << 8, kCentreGain, int16_t(~kCentreGain)},
        {4, 22, 64 << 8, int16_t(~12096), 0},
        {4, 23, 64 << 8, 12096, int16_t(~0)},
    };
    for (const auto& c : cases) {
        // The reset has to come first, as it puts the playback mode back to 1 and clears the track
        // that Music fills in.
        ResetComposition();
        g_OrkaPlaybackMode = c.mode;
        OrkaTrack* t = Music(c.track);
        t->panpot = c.panpot;
        t->update_flags = ORKA_VOICE_PARAM_VOLUME;
        Orka_SetVoiceKeyOff(t, 1u << c.track);
        EXPECT_EQ(t->volume_left, c.left) << "mode " << c.mode << " track " << c.track;
        EXPECT_EQ(t->volume_right, c.right) << "mode " << c.mode << " track " << c.track;
    }
}

// The volumes 11 and 22 are values this track's full level could not produce, so finding them
// afterwards shows that the volume step was skipped. The pitch check shows that the call still did
// its work for the bit that was set.
TEST_F(VoiceComposeTest, VolumeIsComposedOnlyWhenDirty) {
    OrkaTrack* t = Music(2);
    t->volume_left = 11;
    t->volume_right = 22;
    t->update_flags = ORKA_VOICE_PARAM_PITCH;
    t->pitch_base = 0x1000;
    Orka_SetVoiceKeyOff(t, 1u << 2);
    EXPECT_EQ(t->volume_left, 11);
    EXPECT_EQ(t->volume_right, 22);
    EXPECT_EQ(t->pitch, 0x1000);
}

TEST_F(VoiceComposeTest, MusicVolumeComesFromTheTracksOwnBank) {
    g_OrkaSequencerState.primary.pitch_current = 127 << 16;
    OrkaTrack* t = Music(24);
    // This must follow Music, which sets both banks to 127. With the banks now different, reading
    // the primary bank for track 24 would give kCentreGain instead of 4319.
    g_OrkaSequencerState.secondary.pitch_current = 64 << 16;
    t->update_flags = ORKA_VOICE_PARAM_VOLUME;
    // Track 24 is the first record of the second bank, so its voice bit is bit 0 again: the bit
    // counts within the bank, not over the whole track array.
    Orka_SetVoiceKeyOff(t, 1);
    EXPECT_EQ(t->volume_left, 4319);  // (16255 x 64 >> 7) x 17418 >> 15
    // Only the low seven bits of the integer part count.
    g_OrkaSequencerState.secondary.pitch_current = int32_t(0xFF0000);
    t->update_flags = ORKA_VOICE_PARAM_VOLUME;
    Orka_SetVoiceKeyOff(t, 1);
    EXPECT_EQ(t->volume_left, kCentreGain);
}

TEST_F(VoiceComposeTest, TheMuteMaskIsLeftToTheNoteStep) {
    // The composition gives a muted track its full volume; the note step
    // writes the zeros, so the track's own shadow keeps its volume.
    EXPECT_EQ(g_OrkaVoicePortamentoResetMask, 0u);
    // The mask bit is the one passed to the composition below, so a composition that looked at the
    // mask would find this track muted and fail the two volume checks.
    g_OrkaVoicePortamentoResetMask = 1u << 4;
    OrkaTrack* t = Music(4);
    t->update_flags = ORKA_VOICE_PARAM_VOLUME;
    Orka_SetVoiceKeyOff(t, 1u << 4);
    EXPECT_EQ(t->volume_left, kCentreGain);
    EXPECT_EQ(t->volume_right, kCentreGain);
}

TEST_F(VoiceComposeTest, EffectVolumeUsesItsOwnVolumeUnlessPersistent) {
    // An effect's level is multiplied by the high byte of pan_target where music uses the bank's
    // volume. At 64 that is (16255 x 64 >> 7) x 17418 >> 15 = 4319. At -128 the shift rounds down,
    // so the result is -8641, one further from zero than the persistent row's 8640. The persistent
    // row has volume 0 and a hard left pan, and neither affects the result.
    const struct {
        uint32_t tag;
        int16_t pan_target;
        uint16_t panpot;
        int16_t left;
        int16_t right;
    } cases[] = {
        {0x1, 127 << 8, 128 << 8, kCentreGain, kCentreGain},
        {0x1, 127 << 8, 64 << 8, 12096, 0},
        {0x1, 64 << 8, 128 << 8, 4319, 4319},
        // The effect volume's high byte is signed: -128 turns the wave over.
        {0x1, int16_t(0x8000), 128 << 8, -8641, -8641},
        // Persistent: centred, the level alone (16255 x 17418 >> 15).
        {0x2000000, 0, 64 << 8, 8640, 8640},
    };
    for (const auto& c : cases) {
        ResetComposition();
        g_OrkaSequencerState.primary.pitch_current = 0;  // music volume is not used
        OrkaTrack* t = Effect(3);
        t->key_on_mask = c.tag;
        t->pan_target = c.pan_target;
        t->panpot = c.panpot;
        t->update_flags = ORKA_VOICE_PARAM_VOLUME;
        Orka_SetVoiceKeyOn(t, 1u << 15);
        EXPECT_EQ(t->volume_left, c.left) << "tag " << c.tag << " volume " << c.pan_target;
        EXPECT_EQ(t->volume_right, c.right) << "tag " << c.tag << " volume " << c.pan_target;
    }
}

// ---- LFOs ----

TEST_F(VoiceComposeTest, PitchLfoWaitsForItsDelayAndFollowsTheWaveMarker) {
    // With the delay at 1 the call must leave the LFO untouched: no value, no phase step and no
    // dirty bit. The composition is called directly here, so the test itself has to clear the
    // counter to let the LFO start.
    OrkaTrack* t = Music(5);
    t->flags = ORKA_TRACK_FLAG_PITCH_LFO;
    t->pitch_base = 0x1000;
    t->pitch_lfo_depth = 1000;
    t->pitch_lfo_table = g_OrkaSoundEntryTable[1];  // 32767, -32767, then back
    t->pitch_lfo_duration = 2;
    t->pitch_lfo_phase = 1;
    t->pitch_lfo_counter = 1;  // the tick counts the delay down, not the composition
    Orka_SetVoiceKeyOff(t, 1u << 5);
    EXPECT_EQ(t->pitch_lfo_value, 0);
    EXPECT_EQ(t->pitch_lfo_phase, 1);
    EXPECT_EQ(t->update_flags, 0u);

    t->pitch_lfo_counter = 0;
    // Phase 1 runs out at once: +499 upward is doubled; then every second
    // call; -500 downward is not; the 0, 0, k marker leads back to the start.
    const struct {
        // The swing is the table sample times half the depth: 32767 x 500 >> 15 = 499, stored as
        // 998. For -32767 the shift rounds down to -500, which is stored as it is. An upward swing
        // is therefore about twice as wide as a downward one.
        int16_t value;
        // The phase counts down once per call. On reaching 0 it takes the next table sample and is
        // reloaded from the duration of 2; the calls between keep the old value. That is why each
        // value appears in two rows, first with phase 2 and then with phase 1.
        uint16_t phase;
        uint16_t pitch;
    } steps[] = {{998, 2, 0x1000 + 998}, {998, 1, 0x1000 + 998}, {-500, 2, 0x1000 - 500},
                 {-500, 1, 0x1000 - 500}, {998, 2, 0x1000 + 998}};
    for (const auto& s : steps) {
        // Clearing the dirty bits by hand stands in for the register write, so a pitch composed in
        // this call can only come from the LFO. On the calls without a new sample the earlier
        // pitch simply stays in the record.
        t->update_flags = 0;
        Orka_SetVoiceKeyOff(t, 1u << 5);
        EXPECT_EQ(t->pitch_lfo_value, s.value);
        EXPECT_EQ(t->pitch_lfo_phase, s.phase);
        EXPECT_EQ(t->pitch, s.pitch);
    }
    // After the marker the pointer went back to the start and the first sample was taken in the
    // same call, so it now stands one entry in. The marker itself costs no step.
    EXPECT_EQ(t->pitch_lfo_table, g_OrkaSoundEntryTable[1] + 1);
}

TEST_F(VoiceComposeTest, PitchLfoComparesTheSwingBeforeDoublingIt) {
    // The stored value holds the doubled swing, the comparison the plain one:
    // a stored 499 against a new swing of 499 (which would store 998) counts
    // as no change, and the pitch stays clean.
    OrkaTrack* t = Music(5);
    t->flags = ORKA_TRACK_FLAG_PITCH_LFO;
    t->pitch_lfo_table = g_OrkaSoundEntryTable[3];  // 32767, 0, ...
    t->pitch_lfo_phase = 1;
    t->pitch_lfo_duration = 1;
    t->pitch_lfo_depth = 1000;  // swing 499
    t->pitch_lfo_value = 499;
    // The pitch base is 0 after the reset, so any recomposition would replace this value with one
    // built from the swing alone.
    t->pitch = 0x555;
    Orka_SetVoiceKeyOff(t, 1u << 5);
    EXPECT_EQ(t->pitch_lfo_value, 499);
    EXPECT_EQ(t->update_flags, 0u);
    EXPECT_EQ(t->pitch, 0x555);
}

// The LFO's depth follows the track's level before the bank volume is applied, so a quieter track
// swings less. The wave value is then added to that level, and the sum goes through the bank
// volume and the pan gain.
TEST_F(VoiceComposeTest, VolumeLfoScalesWithTheLevelAndWaitsForItsDelay) {
    OrkaTrack* t = Music(6);
    t->flags = ORKA_TRACK_FLAG_VOLUME_LFO;
    t->volume_lfo_table = g_OrkaSoundEntryTable[3];  // 32767, 0, 32767, 0, ...
    t->volume_lfo_target = 64 << 8;
    t->volume_lfo_phase = 1;
    t->volume_lfo_duration = 1;
    t->volume_lfo_counter = 3;
    Orka_SetVoiceKeyOff(t, 1u << 6);
    EXPECT_EQ(t->volume_lfo_value, 0);
    EXPECT_EQ(t->update_flags, 0u);

    t->volume_lfo_counter = 0;
    Orka_SetVoiceKeyOff(t, 1u << 6);
    // depth ((16255 x 64) x 512) >> 16 = 8127; 32767 x 8127 >> 15 = 8126.
    EXPECT_EQ(t->volume_lfo_value, 8126);
    // The composition raises the dirty bit but does not clear it; that happens in
    // Orka_WriteVoiceParam, once the registers are written.
    EXPECT_EQ(t->update_flags, uint32_t(ORKA_VOICE_PARAM_VOLUME));
    EXPECT_EQ(t->volume_left, 12858);  // ((16255 + 8126) x 127 >> 7) x 17418 >> 15
    // With a duration of 1 the phase runs out on each call, so this one takes the next sample, 0,
    // and the volume falls back to the unmodulated level.
    Orka_SetVoiceKeyOff(t, 1u << 6);
    EXPECT_EQ(t->volume_lfo_value, 0);
    EXPECT_EQ(t->volume_left, kCentreGain);
}

TEST_F(VoiceComposeTest, PanLfoSwingsThePan) {
    OrkaTrack* t = Music(7);
    t->flags = ORKA_TRACK_FLAG_PAN_LFO;
    t->aux_lfo_table = g_OrkaSoundEntryTable[1];
    t->aux_lfo_target = 64 << 8;
    t->aux_lfo_phase = 1;
    t->aux_lfo_duration = 1;
    Orka_SetVoiceKeyOff(t, 1u << 7);
    // The swing is 32767 x 64 >> 15 = 63 upward, and the negative sample rounds down to -64. Added
    // to the centre of 128 they give exactly 191 and 64, the two ends where one side is silent.
    // The delay counter is 0 from the reset, so the first call already steps.
    EXPECT_EQ(t->aux_lfo_value, 63);  // pan 191: all right
    EXPECT_EQ(t->volume_left, 0);
    EXPECT_EQ(t->volume_right, 12096);
    t->update_flags = 0;
    Orka_SetVoiceKeyOff(t, 1u << 7);
    EXPECT_EQ(t->aux_lfo_value, -64);  // pan 64: all left
    EXPECT_EQ(t->volume_left, 12096);
    EXPECT_EQ(t->volume_right, 0);
}

TEST_F(VoiceComposeTest, EffectLfosHaveNoDelay) {
    OrkaTrack* t = Effect(0);
    t->flags = ORKA_TRACK_FLAG_PITCH_LFO;
    t->pitch_base = 0x1000;
    t->pitch_lfo_depth = 1000;
    t->pitch_lfo_table = g_OrkaSoundEntryTable[1];
    t->pitch_lfo_phase = 1;
    t->pitch_lfo_duration = 1;
    // A music track with this counter would stay still. Here the first call steps and gives the
    // same 998 that music gets after its delay.
    t->pitch_lfo_counter = 5;
    Orka_SetVoiceKeyOn(t, 1u << 12);
    EXPECT_EQ(t->pitch_lfo_value, 998);
    EXPECT_EQ(t->pitch, 0x1000 + 998);
}

// ---- Borrowed records ----

TEST_F(VoiceComposeTest, FlagsReadThePrecedingRecord) {
    // The preceding record's pitch field serves as a modulation source: one flag copies it as this
    // track's pitch, the other uses it as this track's amplitude. The value is read as it stands
    // at the call, so the preceding record has to be up to date first. Borrowing also raises the
    // matching dirty bit, without the caller setting it.
    OrkaTrack* prev = Music(8);
    prev->pitch = 0x1234;
    OrkaTrack* t = Music(9);
    t->flags = ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS;
    t->pitch_base = 0x0800;  // not used
    Orka_SetVoiceKeyOff(t, 1u << 9);
    EXPECT_EQ(t->pitch, 0x1234);
    EXPECT_EQ(t->update_flags, uint32_t(ORKA_VOICE_PARAM_PITCH));

    prev->pitch = 0x2000;
    t->flags = ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS;
    t->update_flags = 0;
    Orka_SetVoiceKeyOff(t, 1u << 9);
    // ((s16)(0x2000 << 1) x 127) >> 7 = 16256, at music volume 127: 16129.
    EXPECT_EQ(t->volume_left, 8573);
    EXPECT_EQ(t->update_flags, uint32_t(ORKA_VOICE_PARAM_VOLUME));
}

TEST_F(VoiceComposeTest, FirstRecordOfEachGroupIgnoresThePrecedingFlags) {
    // Records 0 to 23 belong to the primary bank, 24 to 47 to the secondary one, and the effects
    // start at 48. The record before each of these either does not exist or belongs to another
    // group, so borrowing from it would read outside the array or mix unrelated sounds.
    for (int first : {0, 24, 48}) {
        ResetComposition();
        // A pitch here makes a wrong borrow visible: it would replace 0x777 and the volume of 5,
        // and raise the dirty bits.
        if (first > 0) g_OrkaSequencerTracks[first - 1].pitch = 0x1234;
        OrkaTrack* t = first == 48 ? Effect(0) : Music(first);
        t->flags = ORKA_TRACK_FLAG_PITCH_FROM_PREVIOUS | ORKA_TRACK_FLAG_AMPLITUDE_FROM_PREVIOUS;
        t->pitch = 0x777;
        t->volume_left = 5;
        // Effect track 0 plays on voice 12, so its bit is 12, while the first record of either
        // bank uses bit 0.
        const uint32_t bit = first == 48 ? 1u << 12 : 1u;
        if (first == 48) {
            Orka_SetVoiceKeyOn(t, bit);
        } else {
            Orka_SetVoiceKeyOff(t, bit);
        }
        EXPECT_EQ(t->pitch, 0x777) << "track " << first;
        EXPECT_EQ(t->volume_left, 5) << "track " << first;
        EXPECT_EQ(t->update_flags, 0u) << "track " << first;
    }
}

// The full volume is split in two: the track keeps its share and the send record gets the rest,
// 8572 - 4354 = 4218 a side, so together they still make the full level. The send record only
// receives the numbers; its dirty bits are not raised.
TEST_F(VoiceComposeTest, SendVoiceTakesTheVolumeLessTheTracksShare) {
    OrkaTrack* t = Music(2);
    OrkaTrack* send = Music(5);
    t->flags = ORKA_TRACK_FLAG_SEND_VOICE;
    t->voice_index = 5;
    t->pitch_slide_current = 0x4000;  // share: 0x2000 x 17418 >> 15 = 4354
    t->update_flags = ORKA_VOICE_PARAM_VOLUME;
    Orka_SetVoiceKeyOff(t, 1u << 2);
    EXPECT_EQ(t->volume_left, 4354);
    EXPECT_EQ(t->volume_right, 4354);
    EXPECT_EQ(send->volume_left, kCentreGain - 4354);
    EXPECT_EQ(send->volume_right, kCentreGain - 4354);
    EXPECT_EQ(send->update_flags, 0u) << "nothing keys or writes the send voice";

    // The send record is the record of the same group: the second bank's.
    ResetComposition();
    OrkaTrack* t2 = Music(26);
    t2->flags = ORKA_TRACK_FLAG_SEND_VOICE;
    // The voice index counts within the bank, so 5 means record 24 + 5 = 29 here. Record 5 of the
    // first bank must stay at 0.
    t2->voice_index = 5;
    t2->pitch_slide_current = 0x4000;
    t2->update_flags = ORKA_VOICE_PARAM_VOLUME;
    Orka_SetVoiceKeyOff(t2, 1u << 2);
    EXPECT_EQ(g_OrkaSequencerTracks[29].volume_left, kCentreGain - 4354);
    EXPECT_EQ(g_OrkaSequencerTracks[5].volume_left, 0);
}

TEST_F(VoiceComposeTest, EffectsHaveNoSendStep) {
    OrkaTrack* t = Effect(1);
    t->flags = ORKA_TRACK_FLAG_SEND_VOICE;
    // Index 2 would name record 48 + 2 = 50 if effects had a send step, which is why that record
    // is the one checked for silence.
    t->voice_index = 2;
    t->pitch_slide_current = 0x4000;
    t->update_flags = ORKA_VOICE_PARAM_VOLUME;
    Orka_SetVoiceKeyOn(t, 1u << 13);
    EXPECT_EQ(t->volume_left, kCentreGain);
    EXPECT_EQ(g_OrkaSequencerTracks[50].volume_left, 0);
}

// ---- Pitch scales ----

TEST_F(VoiceComposeTest, GlobalPitchScaleAppliesToMusic) {
    // The scale is a signed byte s in bits 16 to 23. The results fit (256 + s) / 256 below zero
    // and (128 + s) / 128 from zero up, so -128 halves the pitch and +127 gives 4096 x 255 / 128 =
    // 8160. The slide is added before scaling: a slide of -1 gives 4095 x 255 / 128 = 8158. The
    // result is cut to 14 bits, so a pitch that is too high wraps round instead of stopping at the
    // top.
    const struct {
        int32_t scale;
        uint32_t base;
        uint32_t slide;
        uint16_t pitch;
    } cases[] = {
        {0, 0x1000, 0, 0x1000},
        {0x800000, 0x1000, 0, 0x0800},           // -128: half
        {0xFF0000, 0x1000, 0, 4080},             // -1: 255/256
        {0x7F0000, 0x1000, 0, 8160},             // +127: almost double
        {int32_t(0xFF00FFFF), 0x1000, 0, 0x1000},  // only bits 16 to 23 count
        {0x7F0000, 0x3000, 0, 8096},             // 24480 & 0x3FFF
        // The slide's integer part is signed: one step down before scaling.
        {0x7F0000, 0x1000, 0xFFFF0000u, 8158},
        {0, 0x1000, 0x00030000u, 0x1003},
    };
    for (const auto& c : cases) {
        ResetComposition();
        g_OrkaGlobalPitchDepth = c.scale;
        OrkaTrack* t = Music(3);
        t->pitch_base = c.base;
        t->voice_mask_a = c.slide;
        t->update_flags = ORKA_VOICE_PARAM_PITCH;
        Orka_SetVoiceKeyOff(t, 1u << 3);
        EXPECT_EQ(t->pitch, c.pitch) << "scale " << c.scale << " base " << c.base;
    }
}

TEST_F(VoiceComposeTest, EffectsUseTheirOwnPitchScale) {
    // The scale works as it does for music, but its signed byte sits in bits 8 to 15 of
    // pitch_offset. For 0x4000 that byte is 64, which gives 4096 x 192 / 128 = 0x1800.
    const struct {
        uint32_t tag;
        uint32_t offset;
        uint16_t pitch;
    } cases[] = {
        {0x1, 0x0000, 0x1000},
        {0x1, 0x8000, 0x0800},
        {0x1, 0x4000, 0x1800},
        {0x1, 0xFFFF7F00, 8160},  // bits 8 to 15 only
        {0x2000000, 0x8000, 0x1000},  // persistent: not scaled
    };
    for (const auto& c : cases) {
        ResetComposition();
        g_OrkaGlobalPitchDepth = 0x800000;  // not used by effects
        OrkaTrack* t = Effect(2);
        t->key_on_mask = c.tag;
        t->pitch_offset = c.offset;
        t->pitch_base = 0x1000;
        t->update_flags = ORKA_VOICE_PARAM_PITCH;
        Orka_SetVoiceKeyOn(t, 1u << 14);
        EXPECT_EQ(t->pitch, c.pitch) << "tag " << c.tag << " offset " << c.offset;
    }
}

// ---- Register writes ----

TEST_F(VoiceComposeTest, WriteVoiceParamEncodesEveryRegister) {
    const int v = 3;
    SpuVoiceRegs saved = Voice(v);
    // The ADSR fields share registers, so each step must replace its own bits and keep its
    // neighbours'. Non-zero starting patterns show a step that clears too much or fails to clear
    // the old bits.
    _spu_RXX->rxx.voice[v].adsr[0] = 0xA5A5;
    _spu_RXX->rxx.voice[v].adsr[1] = 0x5A5A;
    OrkaTrack* t = Music(3);
    t->pitch = 0x1234;
    // Both volumes have bit 15 set, and the write has to drop it: on the SPU that bit of a volume
    // register selects the sweep mode instead of a fixed level.
    t->volume_left = -1;
    t->volume_right = int16_t(0x8123);
    // The address registers count in units of 8 bytes, so 0x1010 becomes 0x0202 and 0x2008 becomes
    // 0x0401.
    t->sample_header = 0x1010;
    t->sample_data = 0x2008;
    t->adsr_sustain_rate = 0x55;
    t->adsr_sustain = 5;
    t->adsr_attack_rate = 0x7F;
    t->adsr_attack = 5;
    t->adsr_release_rate = 0x1F;
    t->adsr_release = 7;
    t->adsr_decay_rate = 0xA;
    t->adsr_sustain_level = 7;
    t->update_flags = ORKA_VOICE_PARAM_NEW_VOICE;
    Orka_WriteVoiceParam(v, Orka_TrackVoiceParams(t));
    EXPECT_EQ(t->update_flags, 0u);
    EXPECT_EQ(Voice(v).pitch, 0x1234);
    EXPECT_EQ(Voice(v).volume.left, 0x7FFF);
    EXPECT_EQ(Voice(v).volume.right, 0x0123);
    EXPECT_EQ(Voice(v).addr, 0x0202);
    EXPECT_EQ(Voice(v).loop_addr, 0x0401);
    // Sustain 0x955A, attack 0xFFA5, release 0x957F, decay 0xFFA5, level 0xFFA7.
    EXPECT_EQ(Voice(v).adsr[1], 0x957F);
    EXPECT_EQ(Voice(v).adsr[0], 0xFFA7);
    _spu_RXX->rxx.voice[v] = saved;
}

TEST_F(VoiceComposeTest, WriteVoiceParamWritesOnlyTheDirtyRegisters) {
    const int v = 9;
    SpuVoiceRegs saved = Voice(v);
    _spu_RXX->rxx.voice[v] = SpuVoiceRegs{};
    OrkaTrack* t = Music(9);
    t->pitch = 0x0ABC;
    // This volume and the sample address below have no dirty bit, so their registers must stay at
    // the 0 they were cleared to, even though the record holds other values.
    t->volume_left = 100;
    t->sample_data = 0x4000;
    t->adsr_release_rate = 3;
    t->update_flags = ORKA_VOICE_PARAM_PITCH | ORKA_VOICE_PARAM_ADSR_RELEASE_RATE | 0x4;
    Orka_WriteVoiceParam(v, Orka_TrackVoiceParams(t));
    EXPECT_EQ(Voice(v).pitch, 0x0ABC);
    EXPECT_EQ(Voice(v).adsr[1], 3);
    EXPECT_EQ(Voice(v).volume.left, 0);
    EXPECT_EQ(Voice(v).loop_addr, 0);
    EXPECT_EQ(t->update_flags, 0u) << "bits no step writes are cleared too";
    _spu_RXX->rxx.voice[v] = saved;
}

TEST_F(VoiceComposeTest, VoiceSettersUseTheSameEncodings) {
    const int v = 20;
    SpuVoiceRegs saved = Voice(v);
    // The ADSR checks below build on each other: each setter changes its own field of what the
    // previous one left, so moving or removing a call changes the later expected values.
    _spu_RXX->rxx.voice[v].adsr[0] = 0xA5A5;
    _spu_RXX->rxx.voice[v].adsr[1] = 0x5A5A;
    OrkaSpuVoice_SetVolume(v, -2, 0x12345);
    EXPECT_EQ(Voice(v).volume.left, 0x7FFE);
    EXPECT_EQ(Voice(v).volume.right, 0x2345);
    OrkaSpuVoice_SetPitch(v, 0x3FFF);
    EXPECT_EQ(Voice(v).pitch, 0x3FFF);
    OrkaSpuVoice_SetStartAddress(v, 0x7FFF8);
    EXPECT_EQ(Voice(v).addr, 0xFFFF);
    // The low three bits are lost in the conversion to 8-byte units: 0x1017 >> 3 is 0x0202, the
    // same as for 0x1010.
    OrkaSpuVoice_SetRepeatAddress(v, 0x1017);
    EXPECT_EQ(Voice(v).loop_addr, 0x0202);
    OrkaSpuVoice_SetAdsrAttack(v, 0x40, 4);  // exponential: bit 15
    EXPECT_EQ(Voice(v).adsr[0], 0xC0A5);
    OrkaSpuVoice_SetAdsrDecayRate(v, 0x3);
    EXPECT_EQ(Voice(v).adsr[0], 0xC035);
    OrkaSpuVoice_SetAdsrSustainLevel(v, 0xC);
    EXPECT_EQ(Voice(v).adsr[0], 0xC03C);
    // The rate goes in from bit 6, 0x10 << 6 = 0x0400, and the mode adds 0xC000. The low six bits,
    // 0x1A, belong to the release and stay until the next call replaces them with 0x25.
    OrkaSpuVoice_SetAdsrSustainRate(v, 0x10, 7);  // mode 7 >> 1 = 3: bits 14 and 15
    EXPECT_EQ(Voice(v).adsr[1], 0xC41A);
    OrkaSpuVoice_SetAdsrReleaseRate(v, 0x5, 4);  // mode 4 >> 2 = 1: bit 5
    EXPECT_EQ(Voice(v).adsr[1], 0xC425);
    _spu_RXX->rxx.voice[v] = saved;
}

}  // namespace
