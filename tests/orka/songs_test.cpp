// The music messages: song starts in the two banks, ending, keeping and saving
// songs, the music pause and resume, playback mode, mute mask and condition
// value, the banks' music volumes, and the slides that advance every fourth
// tick (disc-audio input volume, tempo and pitch scales, music volumes and
// the effects' volume, pan and pitch value).
#include <cstdint>
#include <vector>

#include "songs_fixture.h"

namespace songstest {
namespace {

// The tests deliver a message in two ways. An Orka_Cmd_ call only queues it, and the following
// Orka_Tick hands it to its handler and advances the slide count by one. RunMessage calls the
// handler directly, so no tick passes and the slide count stays where it was. The expected counts
// below depend on which way was used.
constexpr uint32_t kVolumeDirty = ORKA_VOICE_PARAM_VOLUME;
constexpr uint32_t kPitchDirty = ORKA_VOICE_PARAM_PITCH;

// Runs the slide counter through `ticks` driver ticks' worth of slide counts.
void SlideTicks(int ticks) {
    // This call adds one to g_OrkaGlobalSlideTick and steps the slides when the new count is a
    // multiple of four. Calling it directly advances the slides without going through Orka_Tick.
    for (int i = 0; i < ticks; ++i) Spu_StepReverbLoad();
}

// A bank's track is in its end-music state: keyed off after one step, ended
// after three.
void ExpectEnding(const OrkaTrack& track) {
    // These values hold right after RunMessage as well as after the Orka_Tick that delivers the
    // message, so the delivering tick must not also step the track. If it did, note_length would
    // already be 2 here.
    EXPECT_EQ(track.pc, g_OrkaDefaultVoiceProgram);
    EXPECT_EQ(track.note_length, 3);
    EXPECT_EQ(track.pan_duration, 1);
    EXPECT_EQ(track.adsr_release_rate, 5);
    // Orka_WriteVoiceParam writes only what is marked in update_flags, so the new release rate
    // would never reach the voice without its dirty bit.
    EXPECT_NE(track.update_flags & ORKA_VOICE_PARAM_ADSR_RELEASE_RATE, 0u);
}

// ---- Song start ----

TEST_F(SongsTest, SongStartSetsUpThePrimaryBankAndItsTracks) {
    // The song being replaced: track 0 plays, the bank has a volume, a
    // condition, a meter and a voice left without a free voice.
    StartLongTrack(Primary(), 0, 0);
    // Each bank field set here gets a non-zero value, so the checks after the start can tell a
    // field that was cleared from one that was carried over.
    Primary().pitch_current = 0x40 << 16;
    Primary().condition_value = 7;
    Primary().beats_per_measure = 4;
    Primary().beat = 2;
    Primary().measure = 9;
    Primary().status_flags = 0x1;
    Primary().volume = 0x3FFF0000;
    Primary().key_on_request_mask = 0x5;
    Primary().adsr_dirty_mask = Primary().volume_dirty_mask = Primary().key_off_dirty_mask = 0x3;
    g_OrkaVoiceKeyOnState = 0x100;
    g_OrkaVoiceUpdateFlags = 0x90;

    // Tracks 1 and 3 (bit 25 lies past the 24 tracks), priority and
    // fixed-voice masks with bits past 24.
    SongBlock song(0x321, 0x200000Au, 0xFF000002u, 0x7F000008u);
    // The call takes the whole block, header included, and returns the song id from the header.
    // The bank changes only when the next tick delivers the message.
    ASSERT_EQ(Orka_Cmd_10(song.ptr()), 0x321);
    Orka_Tick();

    const OrkaSequencerBank& bank = Primary();
    EXPECT_EQ(bank.bank_id, 0x321);
    EXPECT_EQ(bank.sequence_base, song.body());
    // Track 0 of the replaced song (0x1) joined with tracks 1 and 3 of the new one (0xA). Bit 25
    // of the song's mask is dropped.
    EXPECT_EQ(bank.active_voice_mask, 0xBu);  // the old track stays until it ends
    EXPECT_EQ(bank.pending_restore_mask, 0u);
    // The bits past the 24 tracks are cut from both masks: 0xFF000002 becomes 0x2 and 0x7F000008
    // becomes 0x8.
    EXPECT_EQ(bank.pending_voice_mask, 0x2u);
    EXPECT_EQ(bank.yield_voice_mask, 0x8u);
    EXPECT_EQ(bank.status_flags, 0x100u);
    EXPECT_EQ(bank.tempo, 0xFFFF0000u);
    EXPECT_EQ(bank.tick_accumulator, 1u);
    EXPECT_EQ(bank.allocated_voice_mask, 0xFFFFFFu);
    EXPECT_EQ(bank.volume, 0u);
    EXPECT_EQ(bank.key_on_request_mask, 0u);
    EXPECT_EQ(bank.beat, 0);
    EXPECT_EQ(bank.measure, 0);
    EXPECT_EQ(bank.adsr_dirty_mask | bank.volume_dirty_mask | bank.key_off_dirty_mask, 0u);
    // Carried over.
    EXPECT_EQ(bank.pitch_current, 0x40 << 16);
    EXPECT_EQ(bank.condition_value, 7);
    EXPECT_EQ(bank.beats_per_measure, 4);

    // The new tracks still hold their starting delays of 4 and 2, because the tick that delivers
    // the start does not step them. The assigned voice 24 is one past the last voice, 23, so no
    // real voice is assigned yet.
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        const OrkaTrack& track = Track(n);
        EXPECT_EQ(track.pc, song.code(n));
        EXPECT_EQ(track.branch_target, song.body());
        EXPECT_EQ(track.note_length, 4);
        EXPECT_EQ(track.pan_duration, 2);
        EXPECT_EQ(track.volume_base, 127 << 8);
        EXPECT_EQ(track.assigned_voice_index, 24);
    }
    // Track 0 was playing, while 2 and 23 were idle. A start puts every checked track the song
    // lacks into the ending state, but the idle ones stay out of active_voice_mask.
    for (int n : {0, 2, 23}) {
        SCOPED_TRACE(n);
        ExpectEnding(Track(n));
    }
}

// The handler is called directly so that g_SpuPendingKeyOffMask can be read before a tick has a
// chance to act on it.
TEST_F(SongsTest, SongStartReleasesOnlyTheVoicesNoEffectOrSecondSongHolds) {
    g_SpuActiveVoiceMask = 1u << 12 | 1u << 13;
    g_SpuStoppedVoiceMask = 1u << 14;
    StartLongTrack(Secondary(), 24, 2);
    Track(26).assigned_voice_index = 5;
    Track(27).assigned_voice_index = 6;  // not playing: its voice is released
    Primary().key_off_request_mask = 0xF0;
    SongBlock song(7, 0x1);
    Orka_StepSequencerVoice(song.body());
    // Voices 12 and 13 belong to playing effects, 14 to a stopped one and 5 to the second song's
    // playing track 26. All others are released, so the mask is 0xFFFFFF less 0x7020, which is
    // 0xFF8FDF.
    EXPECT_EQ(g_SpuPendingKeyOffMask, 0xFFFFFFu & ~(1u << 12 | 1u << 13 | 1u << 14 | 1u << 5));
    EXPECT_EQ(Primary().key_off_request_mask, 0u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x100u);
}

// Bit 0 of g_OrkaSeqPendingFlags is the music pause. While it is set, playing tracks live in
// pending_restore_mask instead of active_voice_mask, and a new song has to follow the same rule or
// it would sound during the pause.
TEST_F(SongsTest, SongStartedWhileThePrimaryIsPausedIsParkedUntilTheResume) {
    SongBlock first(1, 0x1);
    SongBlock second(2, 0x6);
    ASSERT_EQ(Orka_Cmd_10(first.ptr()), 1);
    Orka_Tick();
    ASSERT_EQ(Primary().active_voice_mask, 0x1u);
    ASSERT_EQ(Orka_Cmd_99_9B_9D(1), 0);  // pause the music
    Orka_Tick();
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(Primary().pending_restore_mask, 0x1u);
    EXPECT_EQ(g_OrkaSeqPendingFlags & 1u, 1u);

    ASSERT_EQ(Orka_Cmd_10(second.ptr()), 2);
    Orka_Tick();
    EXPECT_EQ(Primary().bank_id, 2);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    // The first song's parked track 0 (0x1) is kept and the second song's tracks 1 and 2 (0x6) are
    // added, so the ending track is parked along with the new ones.
    EXPECT_EQ(Primary().pending_restore_mask, 0x7u);
    // Parked tracks do not step.
    for (int i = 0; i < 8; ++i) Orka_Tick();
    EXPECT_EQ(Track(1).note_length, 4);

    ASSERT_EQ(Orka_Cmd_98_9A_9C(1), 0);  // resume the music
    Orka_Tick();
    EXPECT_EQ(Primary().active_voice_mask, 0x7u);
    EXPECT_EQ(Primary().pending_restore_mask, 0u);
    EXPECT_EQ(g_OrkaSeqPendingFlags & 1u, 0u);
    Orka_Tick();
    // The tick that delivered the resume left note_length at 4. The first step comes with the tick
    // after it.
    EXPECT_EQ(Track(1).note_length, 3);  // the resumed song steps again
}

// The handler is run directly so that the exact update_flags can be compared before a voice pass
// could clear them.
TEST_F(SongsTest, ResumeMarksParkedTracksAndAlwaysClearsThePauseBit) {
    // Nothing parked: only the pause bit changes.
    g_OrkaSeqPendingFlags = 0x3;
    // Only bit 0 of the 0x3 is the music pause. Bit 1 has to survive, which leaves 0x2.
    RunMessage(Entry(0x9A));
    EXPECT_EQ(g_OrkaSeqPendingFlags, 0x2u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0u);
    EXPECT_EQ(Primary().active_voice_mask, 0u);

    g_OrkaSeqPendingFlags = 0x1;
    Primary().pending_restore_mask = 0x9;
    RunMessage(Entry(0x9A));
    EXPECT_EQ(Primary().active_voice_mask, 0x9u);
    EXPECT_EQ(Primary().pending_restore_mask, 0u);
    // The parked mask 0x9 stands for tracks 0 and 3. Only they are marked for a refresh, and track
    // 1, which was not parked, stays untouched.
    EXPECT_EQ(Track(0).update_flags, uint32_t(ORKA_VOICE_PARAM_RESUME));
    EXPECT_EQ(Track(3).update_flags, uint32_t(ORKA_VOICE_PARAM_RESUME));
    EXPECT_EQ(Track(1).update_flags, 0u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0x100u);
    EXPECT_EQ(g_OrkaSeqPendingFlags, 0u);
}

TEST_F(SongsTest, PauseSilencesEveryVoiceNoPlayingEffectHoldsAndParksTheSong) {
    for (int v = 0; v < 24; ++v) {
        // Voice registers are 16 bytes apart: volume left and right at 0 and 2, pitch at 4, the
        // two envelope words at 8 and 10. All start non-zero so that a silenced voice differs from
        // an untouched one.
        Lumo_SpuWrite(uint32_t(v * 16), 0x1234);
        Lumo_SpuWrite(uint32_t(v * 16 + 2), 0x2222);
        Lumo_SpuWrite(uint32_t(v * 16 + 4), 0x1000);
        Lumo_SpuWrite(uint32_t(v * 16 + 8), 0x00AB);
        Lumo_SpuWrite(uint32_t(v * 16 + 10), 0x0025);
    }
    g_SpuActiveVoiceMask = 1u << 12;
    StartLongTrack(Primary(), 0, 0);
    StartLongTrack(Primary(), 0, 4);
    RunMessage(Entry(0x9B));
    // The pause goes by voice and not by the song's own tracks: voices are silenced even though
    // neither playing track was given one. Only voice 12, held by a playing effect, is spared.
    for (int v : {0, 5, 13, 23}) {
        SCOPED_TRACE(v);
        const SpuVoiceRegs& regs = _spu_RXX->rxx.voice[v];
        EXPECT_EQ(regs.volume.left, 0);
        EXPECT_EQ(regs.volume.right, 0);
        EXPECT_EQ(regs.pitch, 0);
        // Only the attack and sustain parts are replaced. 0x00AB keeps its low byte and gains
        // 0x7F00. 0x0025 keeps its low six bits, the release part, and gains 0x1FC0 for the rate
        // and 0x4000 for the mode, giving 0x5FE5.
        EXPECT_EQ(regs.adsr[0], 0x7FABu);  // attack rate 127, linear
        EXPECT_EQ(regs.adsr[1], 0x5FE5u);  // sustain rate 127, mode 3
    }
    EXPECT_EQ(_spu_RXX->rxx.voice[12].volume.left, 0x1234);
    EXPECT_EQ(_spu_RXX->rxx.voice[12].pitch, 0x1000);
    EXPECT_EQ(Primary().pending_restore_mask, 0x11u);
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(g_OrkaSeqPendingFlags, 1u);

    // With no song playing only the pause bit is set.
    ResetDriverState();
    Lumo_SpuWrite(0, 0x1234);
    RunMessage(Entry(0x9B));
    EXPECT_EQ(_spu_RXX->rxx.voice[0].volume.left, 0x1234);
    EXPECT_EQ(g_OrkaSeqPendingFlags, 1u);
}

// ---- Ending songs ----

struct EndCase {
    const char* name;
    int32_t song;
    bool primary_plays;
    bool secondary_plays;
    bool ends_primary;
    bool ends_secondary;
};

// Song id 0 means the primary bank, and only while it plays. Any other id must match a bank's own
// id, and an id that matches neither bank ends nothing.
TEST_F(SongsTest, EndMusicSelectsTheBankBySongId) {
    const EndCase cases[] = {
        {"0 ends a playing primary", 0, true, true, true, false},
        {"0 with an idle primary does nothing", 0, false, true, false, false},
        {"the primary's id", 0x11, true, true, true, false},
        {"the second bank's id ends only it", 0x22, true, true, false, true},
        {"an unknown id", 0x33, true, true, false, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDriverState();
        // An idle bank has id 0, the same value a message uses for the primary. The second case
        // checks that such a message neither ends an idle primary nor falls through to the playing
        // second bank.
        Primary().bank_id = c.primary_plays ? 0x11 : 0;
        Secondary().bank_id = c.secondary_plays ? 0x22 : 0;
        if (c.primary_plays) StartLongTrack(Primary(), 0, 2);
        if (c.secondary_plays) StartLongTrack(Secondary(), 24, 2);
        RunMessage(Entry(0x11, c.song));
        EXPECT_EQ(Primary().key_off_request_mask, c.ends_primary ? 0xFFFFFFu : 0u);
        EXPECT_EQ(Secondary().key_off_request_mask, c.ends_secondary ? 0xFFFFFFu : 0u);
        if (c.ends_primary) ExpectEnding(Track(2));
        if (c.ends_secondary) ExpectEnding(Track(26));
        // The program is compared only for a bank that was playing, since an idle track was never
        // given the rest loop.
        if (!c.ends_primary && c.primary_plays) {
            EXPECT_EQ(Track(2).pc, g_restLoop);
        }
        if (!c.ends_secondary && c.secondary_plays) {
            EXPECT_EQ(Track(26).pc, g_restLoop);
        }
    }
}

TEST_F(SongsTest, EndAllEndsEveryPlayingBankAndTheSongIdsClearWhenTheTracksEnd) {
    SongBlock kept(0x10, 0x3);
    SongBlock current(0x20, 0x5);
    ASSERT_EQ(Orka_Cmd_10(kept.ptr()), 0x10);
    Orka_Tick();
    // This moves the playing song to the second bank before starting the new one, so that both
    // banks are playing when the end-all message arrives.
    ASSERT_EQ(Orka_Cmd_19_Then_C0(current.ptr(), 100), 0x20);
    Orka_Tick();
    ASSERT_EQ(Secondary().bank_id, 0x10);
    ASSERT_EQ(Primary().bank_id, 0x20);

    ASSERT_EQ(Orka_Cmd_F0(), 0);
    Orka_Tick();
    ExpectEnding(Track(0));
    ExpectEnding(Track(24));
    // An ending track needs three steps, so ten ticks leave room to spare. The song ids stay set
    // while tracks are still ending and are zero once both active masks are empty.
    for (int i = 0; i < 10; ++i) Orka_Tick();
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(Secondary().active_voice_mask, 0u);
    EXPECT_EQ(Primary().bank_id, 0);
    EXPECT_EQ(Secondary().bank_id, 0);

    // An idle bank is left alone.
    ResetDriverState();
    StartLongTrack(Secondary(), 24, 1);
    RunMessage(Entry(0xF0));
    EXPECT_EQ(Primary().key_off_request_mask, 0u);
    EXPECT_EQ(Track(0).pc, nullptr);
    ExpectEnding(Track(25));
}

// ---- Keeping a song in the second bank ----

TEST_F(SongsTest, KeepMovesThePlayingSongToTheSecondBankUnlessOneIsKept) {
    SongBlock first(0x10, 0x3);
    SongBlock second(0x20, 0x4);
    SongBlock third(0x30, 0x1);
    ASSERT_EQ(Orka_Cmd_10(first.ptr()), 0x10);
    Orka_Tick();
    Orka_Tick();  // the first song steps once
    Track(1).volume_base = 0x5500;  // a mark that only the copy carries on
    // The second argument is a volume cut to 7 bits: 0x1C5 & 0x7F is 0x45, which the bank later
    // holds as 0x45 << 16.
    ASSERT_EQ(Orka_Cmd_19_Then_C0(second.ptr(), 0x1C5), 0x20);
    Orka_Tick();
    EXPECT_EQ(Secondary().bank_id, 0x10);
    EXPECT_EQ(Secondary().active_voice_mask, 0x3u);
    EXPECT_EQ(Secondary().sequence_base, first.body());
    EXPECT_EQ(Track(25).pc, first.code(1));
    EXPECT_EQ(Track(25).branch_target, first.body());
    EXPECT_EQ(Track(25).volume_base, 0x5500);
    EXPECT_EQ(Track(1).pc, g_OrkaDefaultVoiceProgram);  // not in the new song: it ends
    EXPECT_EQ(Track(2).pc, second.code(2));
    EXPECT_EQ(Primary().bank_id, 0x20);
    EXPECT_EQ(Primary().sequence_base, second.body());
    EXPECT_EQ(Primary().pitch_current, 0x45 << 16);  // the volume message that follows

    // The second bank already keeps a song: the playing one is replaced.
    ASSERT_EQ(Orka_Cmd_19_Then_C0(third.ptr(), 127), 0x30);
    Orka_Tick();
    EXPECT_EQ(Secondary().bank_id, 0x10);
    EXPECT_EQ(Secondary().sequence_base, first.body());
    EXPECT_EQ(Primary().bank_id, 0x30);

    // Nothing playing: nothing is kept.
    ResetDriverState();
    // A start message carries the body, 16 bytes past the block's header, in its first argument
    // and the song id in its third. Orka_Cmd_10 derives both from the block, so a hand-made entry
    // must supply them itself.
    RunMessage(Entry(0x19, reinterpret_cast<intptr_t>(first.body()), 0, 0x10));
    EXPECT_EQ(Secondary().bank_id, 0);
    EXPECT_EQ(Secondary().active_voice_mask, 0u);
    EXPECT_EQ(Primary().bank_id, 0x10);
}

TEST_F(SongsTest, FastForwardCountsMeasuresLessOne) {
    const struct {
        int32_t measures;
        int32_t counter;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {9, 8}, {-3, 0}};
    // The counter is the number of measures less one and stops at zero: 9 gives 8, while 1, 0 and
    // -3 all give 0. The song starts normally in each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measures);
        ResetDriverState();
        SongBlock song(5, 0x1);
        RunMessage(Entry(0x12, reinterpret_cast<intptr_t>(song.body()), 0, 5, c.measures));
        EXPECT_EQ(g_OrkaSeqLoopCounter, c.counter);
        EXPECT_EQ(Primary().bank_id, 5);
        EXPECT_EQ(Primary().active_voice_mask, 0x1u);
    }
}

// ---- Saving and resuming a song ----

TEST_F(SongsTest, SaveCopiesThePlayingSongAndLowersUpperAreaInstruments) {
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper area" : "lower area");
        ResetDriverState();
        StartLongTrack(Primary(), 0, 0);
        StartLongTrack(Primary(), 0, 1);
        StartLongTrack(Primary(), 0, 2);
        Primary().bank_id = 9;
        // Bit 0x100 of status_flags marks a song that uses the upper area. The save lowers
        // note_pitch values only when it is set.
        Primary().status_flags = upper ? 0x100 : 0;
        Track(0).note_pitch = 85;
        Track(1).note_pitch = 80;
        Track(2).note_pitch = 79;
        Track(5).note_pitch = 100;  // idle tracks are copied too
        ASSERT_EQ(Orka_Cmd_40(), 0);
        Orka_Tick();
        EXPECT_EQ(g_OrkaTrackStateBackup.bank_id, 9);
        EXPECT_EQ(g_OrkaTrackStateBackup.active_voice_mask, 0x7u);
        // Values from 80 up are lowered by 48: 85 becomes 37, 80 becomes 32 and 100 becomes 52. 79
        // lies just under the limit and is copied unchanged.
        EXPECT_EQ(g_OrkaVoiceStateBackup.tracks[0].note_pitch, upper ? 37 : 85);
        EXPECT_EQ(g_OrkaVoiceStateBackup.tracks[1].note_pitch, upper ? 32 : 80);
        EXPECT_EQ(g_OrkaVoiceStateBackup.tracks[2].note_pitch, 79);
        EXPECT_EQ(g_OrkaVoiceStateBackup.tracks[5].note_pitch, upper ? 52 : 100);
        EXPECT_EQ(g_OrkaVoiceStateBackup.tracks[0].pc, Track(0).pc);
        EXPECT_EQ(Track(0).note_pitch, 85);  // the playing song is not changed
    }

    // An idle primary saves nothing.
    ResetDriverState();
    // The bank has an id but no active track. The save goes by the active mask, so the backup
    // keeps its id of 0.
    Primary().bank_id = 3;
    RunMessage(Entry(0x40));
    EXPECT_EQ(g_OrkaTrackStateBackup.bank_id, 0);
}

TEST_F(SongsTest, ResumeOfTheSavedSongIsTakenOnlyForTheSelectedId) {
    SongBlock song(0x44, 0x5);
    ASSERT_EQ(Orka_Cmd_10(song.ptr()), 0x44);
    Orka_Tick();
    Orka_Tick();
    Primary().status_flags |= 0x100;
    Track(0).note_pitch = 90;
    // A return address inside the song's code, so that the resume has a stacked pointer to move as
    // well as pc and branch_target.
    Track(0).call_stack[1] = song.code(0) + 1;
    RunMessage(Entry(0x40));
    const OrkaTrack saved = g_OrkaVoiceStateBackup.tracks[0];
    ASSERT_EQ(saved.note_pitch, 42);

    // Nothing selects the saved song: a start of the same id starts afresh.
    SongBlock moved = song;  // the same song loaded elsewhere
    RunMessage(Entry(0x10, reinterpret_cast<intptr_t>(moved.body()), 0, 0x44));
    EXPECT_EQ(Track(0).pc, moved.code(0));
    EXPECT_EQ(Track(0).note_length, 4);

    // Selected: the saved copy resumes, its pointers moved to the new body.
    g_OrkaSelectedBankId = 0x44;
    // The copied block has its own buffer with the same layout, so every address in it differs
    // from the original by this one distance. A resumed pointer that was not moved would still
    // point into the old song.
    const intptr_t shift = reinterpret_cast<intptr_t>(moved.body()) - reinterpret_cast<intptr_t>(song.body());
    RunMessage(Entry(0x10, reinterpret_cast<intptr_t>(moved.body()), 0, 0x44));
    const OrkaTrack& track = Track(0);
    EXPECT_EQ(Primary().sequence_base, moved.body());
    EXPECT_EQ(Primary().active_voice_mask, 0x5u);
    EXPECT_EQ(Primary().bank_id, 0x44);
    EXPECT_EQ(reinterpret_cast<intptr_t>(track.pc), reinterpret_cast<intptr_t>(saved.pc) + shift);
    EXPECT_EQ(track.branch_target, moved.body());
    EXPECT_EQ(track.call_stack[1], moved.code(0) + 1);
    // The resume adds 2 to both remaining durations, so they are compared with the saved values
    // and not with the fresh start's 4 and 2.
    EXPECT_EQ(track.note_length, saved.note_length + 2);
    EXPECT_EQ(track.pan_duration, saved.pan_duration + 2);
    EXPECT_EQ(track.update_flags & 0x1FF93u, 0x1FF93u);
    // The save lowered 90 to 42 and the resume adds the 48 back.
    EXPECT_EQ(track.note_pitch, 90);
    // An idle track gets the default program.
    EXPECT_EQ(Track(1).pc, g_OrkaDefaultVoiceProgram);
    EXPECT_EQ(Track(1).note_length, 4);
    EXPECT_EQ(Track(1).pan_duration, 2);
    // A selection serves one start only. It has to be set again before the paused case below, or
    // that start would begin the song afresh.
    EXPECT_EQ(g_OrkaSelectedBankId, 0);

    // Paused: the resumed song is parked.
    g_OrkaSeqPendingFlags = 1;
    g_OrkaSelectedBankId = 0x44;
    RunMessage(Entry(0x12, reinterpret_cast<intptr_t>(moved.body()), 0, 0x44, 1));
    EXPECT_EQ(Primary().active_voice_mask, 0u);
    EXPECT_EQ(Primary().pending_restore_mask, 0x5u);
}

// ---- Mode, mute mask, condition value ----

TEST_F(SongsTest, PlaybackModeMessagesSetTheModeAndRefreshEveryPlayingTrack) {
    const struct {
        int32_t opcode;
        int32_t mode;
    } cases[] = {{0x80, 1}, {0x81, 2}, {0x82, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        ResetDriverState();
        // Mode 0 is none of the three modes the messages set, so every case has to change it.
        g_OrkaPlaybackMode = 0;
        StartLongTrack(Primary(), 0, 3);
        StartLongTrack(Secondary(), 24, 5);
        Primary().pending_restore_mask = 0x40;  // parked: not refreshed
        // Effect track 48 + n plays on voice 12 + n. Voice 15 is therefore track 51, which is
        // refreshed, and the stopped voice 16 is track 52, which is not.
        g_SpuActiveVoiceMask = 1u << 15;
        g_SpuStoppedVoiceMask = 1u << 16;
        RunMessage(Entry(c.opcode));
        EXPECT_EQ(g_OrkaPlaybackMode, c.mode);
        EXPECT_EQ(Track(3).update_flags, kVolumeDirty);
        EXPECT_EQ(Track(29).update_flags, kVolumeDirty);
        EXPECT_EQ(Track(48 + 3).update_flags, kVolumeDirty);
        EXPECT_EQ(Track(48 + 4).update_flags, 0u);
        EXPECT_EQ(Track(6).update_flags, 0u);
    }
}

TEST_F(SongsTest, MuteMaskRefreshesAllMusicTracksAndConditionGoesToTheCurrentBank) {
    ASSERT_EQ(Orka_Cmd_90(0xF0F0F0), 0);
    ASSERT_EQ(Orka_Cmd_92(0x12345), 0);
    // One tick delivers both queued messages. The mute mask marks all 48 music tracks, idle ones
    // included, and the condition value is cut to 16 bits, so 0x12345 arrives as 0x2345.
    Orka_Tick();
    EXPECT_EQ(g_OrkaVoicePortamentoResetMask, 0xF0F0F0u);
    for (int n = 0; n < 48; ++n) EXPECT_EQ(Track(n).update_flags & kVolumeDirty, kVolumeDirty) << n;
    EXPECT_EQ(Track(48).update_flags, 0u);
    EXPECT_EQ(Primary().condition_value, 0x2345);
    EXPECT_EQ(Secondary().condition_value, 0);
}

// ---- Music volume ----

struct VolumeBankCase {
    const char* name;
    int32_t song;
    int which;  // 0 primary, 1 second bank, -1 none
};

TEST_F(SongsTest, MusicVolumeMessagesSelectTheBankBySongId) {
    const VolumeBankCase cases[] = {
        {"0", 0, 0}, {"primary id", 0x11, 0}, {"second id", 0x22, 1}, {"other", 0x33, -1}};
    for (const VolumeBankCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int opcode : {0xC0, 0xC1, 0xC2}) {
            SCOPED_TRACE(opcode);
            ResetDriverState();
            Primary().bank_id = 0x11;
            Secondary().bank_id = 0x22;
            StartLongTrack(Primary(), 0, 1);
            StartLongTrack(Secondary(), 24, 1);
            // Both banks start with the same volume and a running slide, so a message that reached
            // the wrong bank would show in either field.
            Primary().pitch_current = Secondary().pitch_current = 100 << 16;
            Primary().pitch_slide_duration = Secondary().pitch_slide_duration = 9;
            if (opcode == 0xC0) RunMessage(Entry(0xC0, 0xC8, 0, 0, c.song));        // 0x48 in 7 bits
            if (opcode == 0xC1) RunMessage(Entry(0xC1, 4, 0xA0, 0, c.song));        // to 0x20 over 4
            if (opcode == 0xC2) RunMessage(Entry(0xC2, 4, 0xD0, 0x20, c.song));     // 0x50, then to 0x20
            for (int b = 0; b < 2; ++b) {
                OrkaSequencerBank& bank = b == 0 ? Primary() : Secondary();
                const OrkaTrack& track = Track(b * 24 + 1);
                if (b != c.which) {
                    EXPECT_EQ(bank.pitch_current, 100 << 16) << b;
                    EXPECT_EQ(bank.pitch_slide_duration, 9) << b;
                    EXPECT_EQ(track.update_flags, 0u) << b;
                    continue;
                }
                EXPECT_EQ(track.update_flags, kVolumeDirty);
                // Setting a volume also stops a running slide. A slide message leaves the volume
                // alone until its first step: from 100 to 0x20 over 4 gives a step of -68 * 65536
                // / 4, or -1114112.
                if (opcode == 0xC0) {
                    EXPECT_EQ(bank.pitch_current, 0x48 << 16);
                    EXPECT_EQ(bank.pitch_slide_duration, 0);
                } else if (opcode == 0xC1) {
                    EXPECT_EQ(bank.pitch_current, 100 << 16);
                    EXPECT_EQ(bank.pitch_delta, ((0x20 - 100) << 16) / 4);
                    EXPECT_EQ(bank.pitch_slide_duration, 4);
                } else {
                    EXPECT_EQ(bank.pitch_current, 0x50 << 16);
                    EXPECT_EQ(bank.pitch_delta, ((0x20 - 0x50) << 16) / 4);
                    EXPECT_EQ(bank.pitch_slide_duration, 4);
                }
            }
        }
    }
}

TEST_F(SongsTest, MusicVolumeSlideStepsEveryFourthTickAndTruncatesItsStep) {
    StartLongTrack(Primary(), 0, 0);
    StartLongTrack(Primary(), 0, 2);
    Primary().pitch_current = 127 << 16;
    RunMessage(Entry(0xC1, 3, 0));  // 127 to 0 over 3 steps: step -2774357
    EXPECT_EQ(Primary().pitch_delta, -2774357);
    // The message itself marked the tracks, so the flags are cleared to show what the slide step
    // marks.
    Track(0).update_flags = Track(2).update_flags = 0;
    SlideTicks(3);
    EXPECT_EQ(Primary().pitch_current, 127 << 16);
    SlideTicks(1);
    EXPECT_EQ(Primary().pitch_current, (127 << 16) - 2774357);
    EXPECT_EQ(Track(0).update_flags, kVolumeDirty);
    EXPECT_EQ(Track(2).update_flags, kVolumeDirty);
    EXPECT_EQ(Track(1).update_flags, 0u);
    // Steps two and three. 127 << 16 is 8323072 and three steps of 2774357 take off 8323071. The
    // end value is not snapped to the target, so the 1 remains.
    SlideTicks(8);
    EXPECT_EQ(Primary().pitch_current, 1);  // three truncated steps fall one short
    EXPECT_EQ(Primary().pitch_slide_duration, 0);
    SlideTicks(8);
    EXPECT_EQ(Primary().pitch_current, 1);

    // A step that leaves the integer part alone marks nothing.
    Primary().pitch_current = 50 << 16;
    RunMessage(Entry(0xC1, 2, 51));  // 0x8000 a step
    Track(0).update_flags = 0;
    SlideTicks(4);
    // The volume goes from 50 to 50.5 and then to 51. Tracks are marked only when the whole part
    // changes, which spares register writes for steps that would not be heard as a new volume.
    EXPECT_EQ(Primary().pitch_current, (50 << 16) + 0x8000);
    EXPECT_EQ(Track(0).update_flags, 0u);
    SlideTicks(4);
    EXPECT_EQ(Primary().pitch_current, 51 << 16);
    EXPECT_EQ(Track(0).update_flags, kVolumeDirty);
}

TEST_F(SongsTest, MusicVolumeSlidesOnlyRunForAPlayingBank) {
    for (OrkaSequencerBank* bank : {&Primary(), &Secondary()}) {
        ResetDriverState();
        bank->pitch_current = 10 << 16;
        bank->pitch_delta = 1 << 16;
        bank->pitch_slide_duration = 2;
        // In an idle bank the slide is frozen, not used up: its duration stays at 2 and it goes on
        // once a track is active.
        SlideTicks(4);
        EXPECT_EQ(bank->pitch_current, 10 << 16);
        EXPECT_EQ(bank->pitch_slide_duration, 2);
        bank->active_voice_mask = 0x1;
        SlideTicks(4);
        EXPECT_EQ(bank->pitch_current, 11 << 16);
    }
}

// ---- Disc-audio input volume ----

uint16_t CdVolumeLeft() { return Lumo_SpuRead(0x1B0); }
uint16_t CdVolumeRight() { return Lumo_SpuRead(0x1B2); }
// Bit 2 of the sound processor's control register switches reverb for the disc input.
bool CdReverbOn() { return (Lumo_SpuRead(0x1AA) & 0x4) != 0; }

TEST_F(SongsTest, DiscInputVolumeIsWrittenWithTheCommonAttributesAtOnce) {
    // The disc input's reverb is on before: the driver switches it off.
    SpuCommonAttr on{};
    on.mask = SPU_COMMON_CD_REV;
    on.cd.reverb = 1;
    SpuSetCommonAttr(&on);
    // Without this check the final one could pass merely because the reverb had never been
    // switched on.
    ASSERT_TRUE(CdReverbOn());
    g_OrkaGlobalPitchSlideCounter = 5;

    ASSERT_EQ(Orka_Cmd_C8(0x12345), 0);
    Orka_Tick();
    // The value is cut to 16 bits and kept in the upper half of the accumulator: 0x12345 becomes
    // 0x2345 << 16. The slide count of 5 set above is cleared, so the old slide cannot overwrite
    // the new volume.
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x23450000);
    EXPECT_EQ(g_OrkaGlobalPitchSlideCounter, 0);
    // The three bits select the disc input's left volume, right volume and reverb switch. Other
    // common attributes are not selected and keep their values.
    EXPECT_EQ(g_OrkaSpuCommonAttr.mask, 0x1C0u);
    EXPECT_EQ(g_OrkaSpuCommonAttr.cd.volume.left, 0x2345);
    EXPECT_EQ(g_OrkaSpuCommonAttr.cd.volume.right, 0x2345);
    EXPECT_EQ(g_OrkaSpuCommonAttr.cd.reverb, 0);
    EXPECT_EQ(CdVolumeLeft(), 0x2345);
    EXPECT_EQ(CdVolumeRight(), 0x2345);
    EXPECT_FALSE(CdReverbOn());
}

TEST_F(SongsTest, DiscInputVolumeSlidesWriteEachStep) {
    RunMessage(Entry(0xC8, 0x1000));
    RunMessage(Entry(0xC9, 4, 0x12000));  // to 0x2000 (the value's low 16 bits) over 4 steps
    // (0x2000 - 0x1000) << 16 divided by 4. The first step takes the volume from 0x1000 to 0x1400,
    // and the next 12 counts bring the other three.
    EXPECT_EQ(g_OrkaGlobalPitchSlideStep, 0x4000000);
    SlideTicks(4);
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x14000000);
    EXPECT_EQ(CdVolumeLeft(), 0x1400);
    SlideTicks(12);
    EXPECT_EQ(CdVolumeLeft(), 0x2000);
    EXPECT_EQ(CdVolumeRight(), 0x2000);
    EXPECT_EQ(g_OrkaGlobalPitchSlideCounter, 0);

    // Set and slide.
    RunMessage(Entry(0xCA, 2, 0x7FFF, 0x10003FFF));
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x7FFF0000);
    // The target is cut to 0x3FFF, so each of the two steps is -0x20000000: 0x7FFF0000, then
    // 0x5FFF0000, then 0x3FFF0000.
    SlideTicks(8);
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x3FFF0000);
    EXPECT_EQ(CdVolumeLeft(), 0x3FFF);

    // A running slide is stopped by the immediate setting.
    RunMessage(Entry(0xC9, 10, 0));
    RunMessage(Entry(0xC8, 0x100));
    SlideTicks(8);
    EXPECT_EQ(g_OrkaCdInputAccumulator, 0x1000000);
}

// ---- Tempo and pitch scales ----

struct ScaleCase {
    const char* name;
    // The opcode here is only 0, 1 or 2 for set, slide, and set then slide. The test adds the base
    // of the scale it is checking.
    OrkaQueueEntry entry;
    int32_t value_after_message;
    int32_t value_after_two_steps;
    int16_t counter_after_message;
};

TEST_F(SongsTest, TempoAndPitchScaleMessagesSetAndSlideASignedByte) {
    // Each case starts from a scale of 0x10 << 16 with a slide running.
    const ScaleCase cases[] = {
        {"set -128", Entry(0, 0x80), -128 * 65536, -128 * 65536, 0},
        {"set 127", Entry(0, 0x17F), 127 * 65536, 127 * 65536, 0},
        {"slide to -16 over 4", Entry(1, 4, 0xF0), 16 * 65536, 0, 4},
        {"slide over 0 = one step", Entry(1, 0, 0x20), 16 * 65536, 32 * 65536, 1},
        {"slide truncates", Entry(1, 3, 0x11), 16 * 65536, 16 * 65536 + 2 * 21845, 3},
        {"set -1 then slide to 1 over 2", Entry(2, 2, 0xFF, 0x01), -65536, 65536, 2},
    };
    // Both scales follow the same rules, so one table serves both. Values are signed bytes: 0xF0
    // is -16, so the slide from 16 over 4 moves -8 a step and reaches 0 after two. A duration of 0
    // counts as 1, which avoids a division by zero.
    for (const int base : {0xD0, 0xD4}) {
        for (const ScaleCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << base << " " << c.name);
            ResetDriverState();
            int32_t& value = base == 0xD0 ? g_OrkaTempoScaleAccum : g_OrkaGlobalPitchDepth;
            int16_t& counter = base == 0xD0 ? g_OrkaGlobalD2D0SlideCounter : g_OrkaGlobalD2CCSlideCounter;
            value = 0x10 << 16;
            counter = 7;
            OrkaQueueEntry entry = c.entry;
            entry.opcode = base + entry.opcode;
            RunMessage(entry);
            EXPECT_EQ(value, c.value_after_message);
            EXPECT_EQ(counter, c.counter_after_message);
            SlideTicks(8);
            EXPECT_EQ(value, c.value_after_two_steps);
        }
    }
}

TEST_F(SongsTest, PitchScaleSetWaitsForThePitchWhileItsSlideRefreshesAllPrimaryTracks) {
    StartLongTrack(Primary(), 0, 0);
    ASSERT_EQ(Orka_Cmd_D4(0x40), 0);
    Orka_Tick();
    EXPECT_EQ(g_OrkaGlobalPitchDepth, 0x40 << 16);
    for (int n = 0; n < 48; ++n) EXPECT_EQ(Track(n).update_flags & kPitchDirty, 0u) << n;

    RunMessage(Entry(0xD5, 2, 0x41));  // half a unit a step
    // The tick above already moved the slide count to 1. Any four counts in a row still hold
    // exactly one multiple of four, so each SlideTicks(4) gives one step.
    SlideTicks(4);
    EXPECT_EQ(g_OrkaGlobalPitchDepth, (0x40 << 16) + 0x8000);
    for (int n = 0; n < 24; ++n) EXPECT_EQ(Track(n).update_flags & kPitchDirty, 0u) << n;
    SlideTicks(4);
    EXPECT_EQ(g_OrkaGlobalPitchDepth, 0x41 << 16);
    // Every primary track is marked once the whole part reaches 0x41, although only track 0 plays.
    // The second bank and the effects are left alone.
    for (int n = 0; n < 24; ++n) EXPECT_EQ(Track(n).update_flags & kPitchDirty, kPitchDirty) << n;
    for (int n = 24; n < 60; ++n) EXPECT_EQ(Track(n).update_flags & kPitchDirty, 0u) << n;
}

TEST_F(SongsTest, BothScalesCommandSlidesTheTempoScaleTheBankSteps) {
    ASSERT_EQ(Orka_Cmd_DA(1, 0, 0x80), 0);
    Orka_Tick();
    EXPECT_EQ(g_OrkaTempoScaleAccum, 0);
    EXPECT_EQ(g_OrkaGlobalPitchDepth, 0);
    SlideTicks(3);  // the tick counted one already
    // 0x80 is read as the signed byte -128, and both scales reach it in a single step.
    EXPECT_EQ(g_OrkaTempoScaleAccum, -128 * 65536);
    EXPECT_EQ(g_OrkaGlobalPitchDepth, -128 * 65536);
}

// ---- The effects' slides ----

TEST_F(SongsTest, EffectSlidesRunEveryFourthTickForPlayingEffectsOnly) {
    OrkaTrack& playing = Track(48 + 2);  // voice 14
    OrkaTrack& parked = Track(48 + 3);   // voice 15
    g_SpuActiveVoiceMask = 1u << 14;
    g_SpuStoppedVoiceMask = 1u << 15;
    for (OrkaTrack* t : {&playing, &parked}) {
        // The three slides have different durations, 2, 1 and 4 steps, so each can be seen to stop
        // on its own while the others go on.
        t->pan_target = 0x7F00;
        t->pan_delta = -0x80;
        t->panpot_duration = 2;
        t->panpot = 0x4000;
        t->panpot_delta = 0x100;
        t->panpot_slide_duration = 1;
        t->pitch_offset = 0x1000;
        t->pitch_offset_step = 0x40;
        t->pitch_offset_duration = 4;
    }
    SlideTicks(3);
    EXPECT_EQ(playing.pan_target, 0x7F00);
    SlideTicks(1);
    // 0x7F00 less 0x80 changes the high byte from 0x7F to 0x7E, which marks the volume. The pitch
    // value goes from 0x1000 to 0x1040 and keeps its high byte, so the pitch is not marked.
    EXPECT_EQ(playing.pan_target, 0x7E80);
    EXPECT_EQ(playing.panpot, 0x4100);
    EXPECT_EQ(playing.pitch_offset, 0x1040u);
    EXPECT_EQ(playing.update_flags, kVolumeDirty);  // the pitch byte did not change
    playing.update_flags = 0;
    SlideTicks(4);
    EXPECT_EQ(playing.pan_target, 0x7E00);
    EXPECT_EQ(playing.panpot, 0x4100);  // its slide ran out
    EXPECT_EQ(playing.update_flags, 0u);  // 0x7E80 to 0x7E00 keeps the high byte
    SlideTicks(8);
    // The third and fourth steps go from 0x1080 over 0x10C0 to 0x1100. Only the last changes the
    // high byte, and that marks the pitch. The other two slides have ended, so no volume bit
    // appears.
    EXPECT_EQ(playing.pitch_offset, 0x1100u);
    EXPECT_EQ(playing.update_flags, kPitchDirty);
    EXPECT_EQ(playing.pan_target, 0x7E00);

    // A stopped effect's slides are held: none of its values moved in the 16 counts above.
    EXPECT_EQ(parked.pan_target, 0x7F00);
    EXPECT_EQ(parked.panpot, 0x4000);
    EXPECT_EQ(parked.pitch_offset, 0x1000u);
}

TEST_F(SongsTest, SlideTickCountsEveryTickAndWrapsOnAMultipleOfFour) {
    // The counter is 16 bits wide. Since 65536 is a multiple of four, the wrap keeps the slides'
    // rhythm: the step falls on 0 just as it would have on 0x10000.
    g_OrkaGlobalSlideTick = 0xFFFE;
    g_OrkaGlobalD2D0SlideCounter = 3;
    g_OrkaGlobalD2D0SlideStep = 1;
    Spu_StepReverbLoad();
    EXPECT_EQ(g_OrkaGlobalSlideTick, 0xFFFF);
    EXPECT_EQ(g_OrkaTempoScaleAccum, 0);
    Spu_StepReverbLoad();  // 0x10000 wraps to 0, a multiple of four
    EXPECT_EQ(g_OrkaGlobalSlideTick, 0);
    EXPECT_EQ(g_OrkaTempoScaleAccum, 1);
    Orka_Tick();
    EXPECT_EQ(g_OrkaGlobalSlideTick, 1);
}

}  // namespace
}  // namespace songstest
