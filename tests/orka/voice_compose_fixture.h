// A fixture for the voice composition tests: clean track records and banks,
// stereo playback, no pitch scale, no mute mask, and the driver values the
// composition reads put back as they were after each test.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "libcd/libcd.h"
#include "orka/orka_internal.h"

namespace orkatest {

class VoiceComposeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_mode_ = g_OrkaPlaybackMode;
        saved_pitch_scale_ = g_OrkaGlobalPitchDepth;
        saved_mute_ = g_OrkaVoicePortamentoResetMask;
        saved_cd_ = g_OrkaCdVolume;
        ResetComposition();
    }
    void TearDown() override {
        ResetComposition();
        g_OrkaPlaybackMode = saved_mode_;
        g_OrkaGlobalPitchDepth = saved_pitch_scale_;
        g_OrkaVoicePortamentoResetMask = saved_mute_;
        g_OrkaCdVolume = saved_cd_;
    }

    static void ResetComposition() {
        std::memset(g_OrkaSequencerTracks, 0, sizeof g_OrkaSequencerTracks);
        g_OrkaSequencerState = {};
        g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
        g_OrkaPlaybackMode = 1;
        g_OrkaGlobalPitchDepth = 0;
        g_OrkaVoicePortamentoResetMask = 0;
    }

    // A music track of the current bank at full expression, volume 127,
    // centre pan, and the bank at music volume 127.
    static OrkaTrack* Music(int n) {
        OrkaTrack* t = &g_OrkaSequencerTracks[n];
        t->expression_value = 0x3FFF << 16;
        t->volume_base = 127 << 8;
        t->panpot = 128 << 8;
        t->assigned_voice_index = 24;
        g_OrkaSequencerState.primary.pitch_current = 127 << 16;
        g_OrkaSequencerState.secondary.pitch_current = 127 << 16;
        return t;
    }

    // Effect track k (voice 12 + k) at full expression and effect volume 127.
    static OrkaTrack* Effect(int k) {
        OrkaTrack* t = &g_OrkaSequencerTracks[48 + k];
        t->expression_value = 0x3FFF << 16;
        t->volume_base = 127 << 8;
        t->panpot = 128 << 8;
        t->pan_target = 127 << 8;
        t->parent_track_id = 1;
        t->assigned_voice_index = 12 + k;
        return t;
    }

private:
    int32_t saved_mode_ = 1;
    int32_t saved_pitch_scale_ = 0;
    uint32_t saved_mute_ = 0;
    CdlATV saved_cd_ = {};
};

}  // namespace orkatest
