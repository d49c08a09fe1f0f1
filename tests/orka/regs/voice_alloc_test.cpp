// The voice pass on the recording fakes: which hardware voice a starting note
// gets (priority tracks first, fixed voices, the lowest silent voice), what
// happens when none is free, the effects' voices kept out of the music, the
// mute mask, the one key-on write per tick, the work flags of the previous
// step and the end-of-tick key-off flush.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "voice_fixture.h"

namespace voicetest {
namespace {

using VoiceAllocTest = VoiceTest;

// SilenceDriver and ResetSpuFake run at the start of each case, so one case's voices and logged
// writes cannot count towards the next. The expected masks follow from the clear bits of the
// sounding mask: 0x00FFF5 leaves voices 1, 3 and 16 silent, and those bits make 0x01000A.
TEST_F(VoiceAllocTest, NewNotesKeyOnTogetherAsTwoHalvesAfterTheirRegisters) {
    struct Case {
        uint32_t sounding;
        uint32_t key_on;
    };
    // Three notes take the lowest silent voices; with 0-16 sounding they land
    // in the upper half of the mask.
    for (const Case c : {Case{0, 0x000007}, Case{0x01FFFF, 0x0E0000}, Case{0x00FFF5, 0x01000A}}) {
        SCOPED_TRACE(c.sounding);
        SilenceDriver();
        fakes::ResetSpuFake();
        Sounding(c.sounding);
        NewNote(0, 0);
        NewNote(0, 5);
        NewNote(0, 9);
        Orka_ProcessVoiceQueue();
        const auto& writes = fakes::SpuRegisterWrites();
        // Guards the index size() - 2 below, which would wrap around on an empty log.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(MaskWritten(kRegKeyOn), c.key_on);
        // The key-on comes last, after every register of the new voices.
        EXPECT_EQ(writes[writes.size() - 2].reg, kRegKeyOn);
        EXPECT_EQ(writes.back().reg, kRegKeyOn + 2);
        // The pass consumes the requests. A bit left here would key the same note on again in the
        // next pass and restart its sound.
        EXPECT_EQ(Primary().key_on_request_mask, 0u);
    }
}

TEST_F(VoiceAllocTest, NoteTakesTheLowestVoiceWhoseLevelReadsZero) {
    // Voices 0, 1 and 3 sound, so the first two free ones are 2 and 4.
    Sounding(0b01011);
    OrkaTrack& a = NewNote(0, 3);
    OrkaTrack& b = NewNote(0, 7);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(a.assigned_voice_index, 2);
    EXPECT_EQ(b.assigned_voice_index, 4);
    EXPECT_EQ(g_OrkaVoiceEnvelopeTable[0].level, 0x1234);
    // A voice just given away has its table level set to 0x7FFF within the pass. That stops the
    // second note from also choosing voice 2, whose hardware level still reads zero at this point.
    EXPECT_EQ(g_OrkaVoiceEnvelopeTable[2].level, 0x7FFF);
    EXPECT_EQ(g_OrkaVoiceEnvelopeTable[4].level, 0x7FFF);
    EXPECT_EQ(g_OrkaVoiceEnvelopeTable[5].level, 0);
    // A new voice gets every register and is keyed on.
    EXPECT_EQ(LastVoiceReg(2, 2), 0x1000);
    // The address registers hold the byte address divided by 8, so 0x2000 is written as 0x400 and
    // 0x2040 as 0x408.
    EXPECT_EQ(LastVoiceReg(2, 3), 0x2000 >> 3);
    EXPECT_EQ(LastVoiceReg(2, 7), 0x2040 >> 3);
    EXPECT_EQ(MaskWritten(kRegKeyOn), (1u << 2) | (1u << 4));
    // Taking a free voice asks for the enable masks, written in the same pass.
    EXPECT_EQ(MaskWrites(kRegReverb).size(), 2u);
    EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0u);
}

// The notes are created in a different order from the one expected, and the four outcomes tell the
// possible orders apart. Going bank by bank would give s4 voice 1, and going by track number alone
// would give p1 voice 0. Bits in pending_voice_mask mark the priority tracks.
TEST_F(VoiceAllocTest, PriorityTracksOfBothBanksChooseFirst) {
    OrkaTrack& s2 = NewNote(1, 2);
    OrkaTrack& s4 = NewNote(1, 4);
    OrkaTrack& p1 = NewNote(0, 1);
    OrkaTrack& p3 = NewNote(0, 3);
    Secondary().pending_voice_mask = 1u << 2;
    Primary().pending_voice_mask = 1u << 1;
    Orka_ProcessVoiceQueue();
    // Second bank's priority, primary's priority, second bank's rest, primary's rest.
    EXPECT_EQ(s2.assigned_voice_index, 0);
    EXPECT_EQ(p1.assigned_voice_index, 1);
    EXPECT_EQ(s4.assigned_voice_index, 2);
    EXPECT_EQ(p3.assigned_voice_index, 3);
    EXPECT_EQ(MaskWritten(kRegKeyOn), 0xFu);
    EXPECT_EQ(Primary().key_on_request_mask | Secondary().key_on_request_mask, 0u);
}

TEST_F(VoiceAllocTest, FixedVoiceTrackPlaysOnItsOwnVoiceWhichNoOtherNoteTakes) {
    Sounding(0x1F);
    // Voice 5 reads silent and is the lowest such voice, so track 0 would get it if the search did
    // not skip voices reserved in yield_voice_mask. Instead tracks 0 and 7 move on to 6 and 7, and
    // the key-on mask becomes 0xE0.
    fakes::SpuLibrary().envelope[5] = 0;
    Primary().yield_voice_mask = 1u << 5;
    OrkaTrack& fixed = NewNote(0, 5);
    OrkaTrack& a = NewNote(0, 0);
    OrkaTrack& b = NewNote(0, 7);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(fixed.assigned_voice_index, 5);
    EXPECT_EQ(a.assigned_voice_index, 6);
    EXPECT_EQ(b.assigned_voice_index, 7);
    EXPECT_EQ(g_OrkaVoiceEnvelopeTable[5].level, 0x7FFF);
    EXPECT_EQ(MaskWritten(kRegKeyOn), 0xE0u);
}

// A primary track tied to a fixed voice does not fall back to another one. While an effect,
// playing or paused, or an active fixed track of the second bank holds the voice, the primary
// track ends the pass with 24, the value for no voice, and its key-on request is dropped rather
// than kept for later.
TEST_F(VoiceAllocTest, FixedVoiceHeldElsewhereLeavesThePrimaryTrackUnwritten) {
    struct Case {
        const char* name;
        uint32_t active_effects, stopped_effects;
        bool second_bank_fixed;
        int voice;
    };
    for (const Case c : {Case{"effect plays", 1u << 13, 0, false, 13}, Case{"effect paused", 0, 1u << 13, false, 13},
                         Case{"second bank's fixed track", 0, 0, true, 6}}) {
        SCOPED_TRACE(c.name);
        SilenceDriver();
        fakes::ResetSpuFake();
        g_SpuActiveVoiceMask = c.active_effects;
        g_SpuStoppedVoiceMask = c.stopped_effects;
        Primary().yield_voice_mask = 1u << c.voice;
        OrkaTrack& p = NewNote(0, c.voice);
        OrkaTrack* s = nullptr;
        if (c.second_bank_fixed) {
            Secondary().yield_voice_mask = 1u << c.voice;
            s = &NewNote(1, c.voice);
        }
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(p.assigned_voice_index, 24);
        EXPECT_EQ(Primary().key_on_request_mask, 0u);
        if (s != nullptr) {
            EXPECT_EQ(s->assigned_voice_index, c.voice);
            EXPECT_EQ(MaskWritten(kRegKeyOn), 1u << c.voice);
            // Only the second bank's track wrote the voice: one pitch write.
            int pitch_writes = 0;
            // Counting the writes matters here: if both tracks wrote the voice, the last value
            // alone could look right while the primary track had still touched the registers.
            for (const auto& w : VoiceWrites(c.voice)) pitch_writes += w.reg == fakes::SpuVoiceReg(c.voice, 2);
            EXPECT_EQ(pitch_writes, 1);
        } else {
            EXPECT_TRUE(VoiceWrites(c.voice).empty());
            EXPECT_TRUE(MaskWrites(kRegKeyOn).empty());
        }
    }
}

TEST_F(VoiceAllocTest, NoteWithoutAFreeVoiceIsSilentAndTheNextNoteRetries) {
    for (int bank : {0, 1}) {
        SCOPED_TRACE(bank);
        SilenceDriver();
        fakes::ResetSpuFake();
        Sounding(0xFFFFFF);
        OrkaTrack& t = NewNote(bank, 4);
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(t.assigned_voice_index, 24);
        // Bit 0 of status_flags records that a note of this bank found no voice. It is set only in
        // the bank that failed, which the next line checks on the other bank.
        EXPECT_EQ(Bank(bank).status_flags & 1u, 1u);
        EXPECT_EQ(Bank(1 - bank).status_flags & 1u, 0u);
        // Each of the 24 voices has a 16-byte register block, so voice registers end below 0x180.
        // Anything from there up is a shared register such as the enable masks, which the pass may
        // still write.
        for (const auto& w : fakes::SpuRegisterWrites()) EXPECT_GE(w.reg, 0x180u) << w.reg;
        EXPECT_TRUE(MaskWrites(kRegKeyOn).empty());

        // One voice has died away by the next note.
        fakes::ResetSpuFake();
        Sounding(0xFFFFFF & ~(1u << 3));
        // The failed note is not queued. Only a new note on the same track makes it search again,
        // and it then finds voice 3, the one bit cleared from the sounding mask.
        NextNote(bank, 4);
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(t.assigned_voice_index, 3);
        EXPECT_EQ(MaskWritten(kRegKeyOn), 1u << 3);
        EXPECT_EQ(LastVoiceReg(3, 2), 0x1000);
    }
}

TEST_F(VoiceAllocTest, ReleasedVoiceStaysTakenUntilItsLevelReadsZero) {
    OrkaTrack& t = NewNote(0, 0);
    Orka_ProcessVoiceQueue();
    ASSERT_EQ(t.assigned_voice_index, 0);

    // The gate ends: the voice is keyed off and releases.
    Primary().key_off_request_mask |= 1;
    // Clearing the track's bit here is what ends the gate: the pass no longer steps the track,
    // although its voice may still be audible in release.
    Primary().allocated_voice_mask &= ~1u;
    Orka_SetVoicePitch();
    EXPECT_EQ(MaskWritten(kRegKeyOff), 1u);

    // The next note finds voice 0 still releasing and moves to voice 1.
    fakes::ResetSpuFake();
    // Any level other than zero counts as taken, so a release tail of 300 is enough to push the
    // next note to voice 1. The track does not get its old voice back just because it used it
    // last.
    fakes::SpuLibrary().envelope[0] = 300;
    NextNote(0, 0);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(t.assigned_voice_index, 1);
    EXPECT_EQ(MaskWritten(kRegKeyOn), 1u << 1);

    // Once voice 0 is silent it is the lowest free one again.
    fakes::ResetSpuFake();
    fakes::SpuLibrary().envelope[0] = 0;
    fakes::SpuLibrary().envelope[1] = 300;
    NextNote(0, 0);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(t.assigned_voice_index, 0);
    EXPECT_EQ(MaskWritten(kRegKeyOn), 1u);
}

TEST_F(VoiceAllocTest, SilentVoiceIsTakenFromEveryMusicTrackStillNamingIt) {
    Music(0, 3).assigned_voice_index = 4;
    Music(1, 1).assigned_voice_index = 4;
    Music(0, 5).assigned_voice_index = 6;
    // Effect tracks lie outside the two music banks, so the sweep that detaches tracks from a
    // silent voice must leave this one on voice 4.
    g_OrkaSequencerTracks[50].assigned_voice_index = 4;  // an effect track
    fakes::SpuLibrary().envelope[6] = 0x10;
    // Fixed voices of active tracks and protected voices are not read.
    Primary().yield_voice_mask = (1u << 8) | (1u << 9);
    Primary().active_voice_mask = 1u << 8;
    Secondary().yield_voice_mask = 1u << 10;
    Secondary().active_voice_mask = 1u << 10;
    fakes::SpuLibrary().envelope[9] = 0x22;
    // The argument is a mask of protected voices. Their level is set to 0x7FFF without a hardware
    // read, so they can neither be given away nor detached from their tracks.
    Orka_UpdateVoiceEnvelopes(1u << 20);
    EXPECT_EQ(Music(0, 3).assigned_voice_index, 24);
    EXPECT_EQ(Music(1, 1).assigned_voice_index, 24);
    EXPECT_EQ(Music(0, 5).assigned_voice_index, 6);
    EXPECT_EQ(g_OrkaSequencerTracks[50].assigned_voice_index, 4);
    for (int v = 0; v < 24; ++v) {
        // Voices 8 and 10 are fixed voices of active tracks and voice 20 is protected, so they
        // show 0x7FFF. Voice 9 is reserved too, but its track is not active, so its real level
        // 0x22 is read. Voice 6 keeps its track because 0x10 is not zero.
        const int16_t expected = v == 8 || v == 10 || v == 20 ? 0x7FFF : v == 6 ? 0x10 : v == 9 ? 0x22 : 0;
        EXPECT_EQ(g_OrkaVoiceEnvelopeTable[v].level, expected) << v;
    }
}

TEST_F(VoiceAllocTest, EffectVoicesAreNeverGivenToMusic) {
    struct Case {
        uint32_t active, stopped;
        int voice;
    };
    // Voices 0-11 sound in each case, so the search starts at 12. In the third case 0x5000 holds
    // 12 and 14 and the paused 0x2000 holds 13, which leaves 15. In the last case effects hold
    // 12-23 and the note gets 24, no voice.
    for (const Case c : {Case{1u << 12, 0, 13}, Case{0, 1u << 12, 13}, Case{0x5000, 0x2000, 15}, Case{0xFFF000, 0, 24}}) {
        SCOPED_TRACE(c.voice);
        SilenceDriver();
        fakes::ResetSpuFake();
        Sounding(0xFFF);
        g_SpuActiveVoiceMask = c.active;
        g_SpuStoppedVoiceMask = c.stopped;
        OrkaTrack& t = NewNote(0, 2);
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(t.assigned_voice_index, c.voice);
        // The effects' voices are held, not read.
        for (int v = 12; v < 24; ++v) {
            if ((c.active | c.stopped) & (1u << v)) {
                EXPECT_EQ(g_OrkaVoiceEnvelopeTable[v].level, 0x7FFF) << v;
            }
        }
    }
}

TEST_F(VoiceAllocTest, MutedTrackKeepsVoicePitchAndEnvelopeAtZeroVolume) {
    // Despite its name, this mask acts as a mute here: bit 1 silences primary track 1. The track
    // still takes a voice and is keyed on, so only its two volume registers differ from those of
    // the loud track.
    g_OrkaVoicePortamentoResetMask = 1u << 1;
    OrkaTrack& loud = NewNote(0, 0);
    OrkaTrack& muted = NewNote(0, 1);
    Orka_ProcessVoiceQueue();
    ASSERT_EQ(loud.assigned_voice_index, 0);
    ASSERT_EQ(muted.assigned_voice_index, 1);
    EXPECT_NE(LastVoiceReg(0, 0), 0);
    EXPECT_NE(LastVoiceReg(0, 1), 0);
    EXPECT_EQ(LastVoiceReg(1, 0), 0);
    EXPECT_EQ(LastVoiceReg(1, 1), 0);
    // Both notes have the same pitch, sample and envelope settings, so these registers must match.
    // Register 6 is left out because it is the voice's current envelope level, not a setting.
    for (int reg : {2, 3, 4, 5, 7}) EXPECT_EQ(LastVoiceReg(1, reg), LastVoiceReg(0, reg)) << reg;
    EXPECT_EQ(MaskWritten(kRegKeyOn), 0x3u);

    // A later volume change of the muted track is written as zero again, on
    // the same voice and without a new key-on.
    fakes::ResetSpuFake();
    // These two bits mark the volume as changed; without them the pass would write nothing and the
    // zero checks below would prove nothing new.
    muted.update_flags |= 0x3;
    muted.expression_value = 0x1000 << 16;
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(muted.assigned_voice_index, 1);
    EXPECT_EQ(LastVoiceReg(1, 0), 0);
    EXPECT_EQ(LastVoiceReg(1, 1), 0);
    EXPECT_TRUE(MaskWrites(kRegKeyOn).empty());
}

TEST_F(VoiceAllocTest, SoundingTrackWithoutDirtyBitsWritesNothing) {
    OrkaTrack& t = NewNote(0, 0);
    Orka_ProcessVoiceQueue();
    ASSERT_EQ(t.assigned_voice_index, 0);
    fakes::ResetSpuFake();
    Orka_ProcessVoiceQueue();
    EXPECT_TRUE(fakes::SpuRegisterWrites().empty());
    // A track whose gate has ended is not stepped at all.
    t.update_flags |= 0x10;
    Primary().allocated_voice_mask = 0;
    Orka_ProcessVoiceQueue();
    EXPECT_TRUE(fakes::SpuRegisterWrites().empty());
    // The dirty bit survives because the track was skipped, not processed. A pass that cleared it
    // here would lose the change.
    EXPECT_EQ(t.update_flags & 0x10u, 0x10u);
}

TEST_F(VoiceAllocTest, EffectVoicesAreWrittenAndJoinTheMusicKeyOn) {
    auto start_effect = [](int voice) -> OrkaTrack& {
        // Effect tracks 48 and up pair with voices 12 and up, so voice 13 uses track 49. The
        // helper is therefore only valid for voices from 12 to 23.
        OrkaTrack& e = g_OrkaSequencerTracks[48 + voice - 12];
        Orka_InitVoiceState(&e, g_endCode);
        e.parent_track_id = 1;
        e.pan_target = 127 << 8;
        e.pitch_base = 0x0800;
        e.update_flags = 0x13;
        e.assigned_voice_index = voice;
        g_SpuActiveVoiceMask |= 1u << voice;
        return e;
    };
    OrkaTrack& sounding = start_effect(13);
    OrkaTrack& gated = start_effect(14);
    // Only voice 13 has its gate open. Track 50 on voice 14 has the same dirty flags but must be
    // left alone, with its flags intact.
    g_OrkaSfxAllocatedVoiceMask = 1u << 13;
    // This mask carries the effects' key-on requests. The pass merges it with the music's requests
    // into one write, here 0x2001, and then clears it.
    g_OrkaVoiceMaskScratch = 1u << 13;
    NewNote(0, 0);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(LastVoiceReg(13, 2), 0x0800);
    EXPECT_EQ(sounding.update_flags, 0u);
    EXPECT_TRUE(VoiceWrites(14).empty());
    EXPECT_EQ(gated.update_flags, 0x13u);
    EXPECT_EQ(MaskWritten(kRegKeyOn), (1u << 13) | 1u);
    EXPECT_EQ(g_OrkaVoiceMaskScratch, 0u);
}

TEST_F(VoiceAllocTest, WorkFlagsOfThePreviousStepAreDoneOnceAndCleared) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t effects;
        std::vector<std::string> calls;
        bool masks;
    };
    // The song volume sits in the upper 16 bits: 0x00300000 gives 0x30, the depth of 48 on both
    // sides expected below. The loop resets only the fakes, so these three settings hold for each
    // case.
    Primary().volume = 0x00300000;
    Primary().noise_clock = 9;
    g_OrkaTrack5ATransposeValue = 33;
    for (const Case& c : {Case{"depth", 0x80, 0, {"SpuSetReverbModeDepth(48,48)"}, false},
                          Case{"noise clock of the song", 0x10, 0, {"SpuSetNoiseClock(9)"}, false},
                          Case{"noise clock of the effects", 0x10, 1u << 12, {"SpuSetNoiseClock(33)"}, false},
                          Case{"masks", 0x100, 0, {}, true},
                          Case{"all", 0x190, 0, {"SpuSetReverbModeDepth(48,48)", "SpuSetNoiseClock(9)"}, true},
                          Case{"none", 0, 0, {}, false}}) {
        SCOPED_TRACE(c.name);
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
        // Any active effect voice switches the noise clock from the song's value, 9, to the
        // effects' value, 33, since the hardware has a single noise clock.
        g_SpuActiveVoiceMask = c.effects;
        g_OrkaVoiceUpdateFlags = c.flags;
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(fakes::SpuLibrary().calls, c.calls);
        EXPECT_EQ(g_OrkaVoiceUpdateFlags, 0u);
        if (c.masks) {
            const auto& w = fakes::SpuRegisterWrites();
            ASSERT_EQ(w.size(), 6u);
            const uint32_t order[] = {kRegReverb, kRegReverb + 2, kRegNoise, kRegNoise + 2, kRegFm, kRegFm + 2};
            for (size_t i = 0; i < 6; ++i) EXPECT_EQ(w[i].reg, order[i]) << i;
        } else {
            EXPECT_TRUE(fakes::SpuRegisterWrites().empty());
        }
    }
}

// Each mode has a compose function that turns track bits into voice bits and stores the result.
// The function and mask names do not match their modes, so the table below is the guide to which
// belongs with which.
TEST_F(VoiceAllocTest, ModeMasksMapActiveTracksToVoicesLessTheEffectsVoices) {
    struct Case {
        const char* name;
        void (*compose)();
        uint32_t OrkaSequencerBank::*bank_mask;
        uint32_t* effect_mask;
        uint32_t* stored;
        uint32_t reg;
    };
    const Case cases[] = {
        {"reverb", Orka_SetVoiceAdsr, &OrkaSequencerBank::volume_dirty_mask, &g_OrkaTrack38Mask, &g_OrkaReverbEnableMask,
         kRegReverb},
        {"noise", Orka_SetVoiceVolume, &OrkaSequencerBank::key_off_dirty_mask, &g_OrkaTrack34Mask,
         &g_OrkaNoiseEnableMask, kRegNoise},
        {"fm", Orka_SetVoiceStartAddr, &OrkaSequencerBank::adsr_dirty_mask, &g_OrkaTrack3CMask, &g_OrkaFmEnableMask,
         kRegFm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilenceDriver();
        fakes::ResetSpuFake();
        // Primary: track 0 on voice 2, track 1 on voice 12 (an effect's), track
        // 2 without a voice, track 3 inactive on voice 5, track 4 not in the
        // mode mask on voice 7. Second bank: track 6 on voice 17.
        const int primary_voices[] = {2, 12, 24, 5, 7};
        // Active and mode masks together select tracks 0, 1 and 2. Track 2 has voice 24 and so
        // adds no bit, which leaves voice 2 from track 0.
        for (int n = 0; n < 5; ++n) Music(0, n).assigned_voice_index = primary_voices[n];
        Primary().active_voice_mask = 0b10111;
        Primary().*c.bank_mask = 0b01111;
        Music(1, 6).assigned_voice_index = 17;
        Secondary().active_voice_mask = 1u << 6;
        Secondary().*c.bank_mask = 1u << 6;
        g_SpuActiveVoiceMask = 1u << 12;
        *c.effect_mask = (1u << 20) | (1u << 12);
        c.compose();
        // Voice 17 comes from track 6 of the second bank. Bits 12 and 20 come from the effects'
        // mask, which is already in voice numbers and is added without the filter applied to
        // music.
        const uint32_t expected = (1u << 2) | (1u << 17) | (1u << 20) | (1u << 12);
        EXPECT_EQ(*c.stored, expected);
        // Composing writes nothing; the voice pass writes what was composed.
        EXPECT_TRUE(fakes::SpuRegisterWrites().empty());
        g_OrkaVoiceUpdateFlags = 0x100;
        Orka_ProcessVoiceQueue();
        EXPECT_EQ(MaskWritten(c.reg), expected);
    }
}

// A request counts only if its track is active, has a voice, and that voice is not held by an
// effect. Primary tracks 0 and 4 pass, giving voices 3 and 17; in the second bank only track 1
// passes, giving voice 8. Pending voice 22 is added as it is, making 0x420108.
TEST_F(VoiceAllocTest, KeyOffFlushMapsRequestsToVoicesAndAddsPendingVoices) {
    // Primary: 0 on voice 3, 1 without a voice, 2 inactive on voice 5, 4 on
    // voice 17. Second bank: 0 inactive on voice 9, 1 on voice 8, 3 on voice
    // 13 (an effect's, paused).
    const int primary_voices[] = {3, 24, 5, 24, 17};
    for (int n = 0; n < 5; ++n) Music(0, n).assigned_voice_index = primary_voices[n];
    Primary().active_voice_mask = 0b10011;
    Primary().key_off_request_mask = 0b10111;
    Music(1, 1).assigned_voice_index = 8;
    Music(1, 3).assigned_voice_index = 13;
    Music(1, 0).assigned_voice_index = 9;
    Secondary().active_voice_mask = 0b1010;
    Secondary().key_off_request_mask = 0b1011;
    g_SpuStoppedVoiceMask = 1u << 13;
    g_SpuPendingKeyOffMask = 1u << 22;
    Orka_SetVoicePitch();
    EXPECT_EQ(MaskWritten(kRegKeyOff), (1u << 3) | (1u << 17) | (1u << 8) | (1u << 22));
    // Requests that were filtered out are cleared as well, so they cannot key off a voice the
    // track gets later.
    EXPECT_EQ(Primary().key_off_request_mask | Secondary().key_off_request_mask, 0u);
    EXPECT_EQ(g_SpuPendingKeyOffMask, 0u);
    EXPECT_EQ(fakes::SpuRegisterWrites().size(), 2u);

    // Nothing left: nothing written.
    fakes::ResetSpuFake();
    Orka_SetVoicePitch();
    EXPECT_TRUE(fakes::SpuRegisterWrites().empty());

    // An effect's own key-off passes the effects' filter.
    g_SpuPendingKeyOffMask = 1u << 13;
    Orka_SetVoicePitch();
    EXPECT_EQ(MaskWritten(kRegKeyOff), 1u << 13);
}

TEST_F(VoiceAllocTest, MaskWritersSplitTwentyFourBitsIntoTwoRegisters) {
    const struct {
        void (*write)(uint32_t);
        uint32_t reg;
    } writers[] = {{Spu_WriteKeyOn, kRegKeyOn},
                   {Spu_WriteKeyOff, kRegKeyOff},
                   {Spu_WriteFmEnable, kRegFm},
                   {Spu_WriteNoiseEnable, kRegNoise},
                   {Spu_WriteReverbEnable, kRegReverb}};
    for (const auto& w : writers) {
        fakes::ResetSpuFake();
        // The low 16 bits go first to the base register, then voices 16-23 to the register two
        // bytes above: 0xA5C3E1 becomes 0xC3E1 and 0x00A5. Comparing the whole log also rules out
        // extra writes.
        w.write(0xA5C3E1);
        const std::vector<fakes::SpuRegisterWrite> expected = {{w.reg, 0xC3E1}, {w.reg + 2, 0x00A5}};
        EXPECT_EQ(fakes::SpuRegisterWrites(), expected) << w.reg;
    }
}

}  // namespace
}  // namespace voicetest
