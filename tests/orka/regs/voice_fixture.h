// A silent driver for the voice work's tests on the recording fakes: every
// track, bank and voice mask cleared, no voice envelope sounding, stereo mode,
// the pan law's centre entries in place, and empty register and library
// traces. The driver is left silent again after each test, and the values the
// fixture borrows (instrument 0, the pan law, the playback mode, the mute mask)
// are put back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libspu_fake.h"
#include "spu_fake.h"
#include "../driver_reset.h"
#include "orka/orka_internal.h"

namespace voicetest {

// The tracks' code is never run here; it only has to be valid.
inline uint8_t g_endCode[] = {0xA0, 0xA0, 0xA0, 0xA0};

inline constexpr uint32_t kRegKeyOn = 0x188;
inline constexpr uint32_t kRegKeyOff = 0x18C;
inline constexpr uint32_t kRegFm = 0x190;
inline constexpr uint32_t kRegNoise = 0x194;
inline constexpr uint32_t kRegReverb = 0x198;

inline void SilenceDriver() {
    orkatest::ClearDriverState(true);
}

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_instrument_ = g_OrkaInstrumentTable[0];
        std::memcpy(saved_pan_, g_OrkaPanVolumeTable, sizeof saved_pan_);
        saved_mode_ = g_OrkaPlaybackMode;
        SilenceDriver();
        g_OrkaInstrumentTable[0] = OrkaInstrument{};
        g_OrkaInstrumentTable[0].start_address = 0x2000;
        g_OrkaInstrumentTable[0].loop_address = 0x2040;
        g_OrkaPanVolumeTable[127] = g_OrkaPanVolumeTable[128] = 17418;
        g_OrkaPlaybackMode = 1;
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
    }
    void TearDown() override {
        SilenceDriver();
        g_OrkaInstrumentTable[0] = saved_instrument_;
        std::memcpy(g_OrkaPanVolumeTable, saved_pan_, sizeof saved_pan_);
        g_OrkaPlaybackMode = saved_mode_;
        fakes::ResetSpuFake();
        fakes::ResetSpuLibrary();
    }

    static OrkaSequencerBank& Primary() { return g_OrkaSequencerState.primary; }
    static OrkaSequencerBank& Secondary() { return g_OrkaSequencerState.secondary; }
    // Track n of the primary (bank 0) or the second bank (bank 1).
    static OrkaTrack& Music(int bank, int n) { return g_OrkaSequencerTracks[bank * 24 + n]; }
    static OrkaSequencerBank& Bank(int bank) { return bank == 0 ? Primary() : Secondary(); }

    // A music track as its note leaves it for the voice pass: active,
    // sounding, asking for a key-on, volume and pitch dirty; full music volume.
    static OrkaTrack& NewNote(int bank, int n, uint32_t pitch = 0x1000) {
        OrkaTrack& track = Music(bank, n);
        Orka_InitVoiceState(&track, g_endCode);
        track.pitch_base = pitch;
        track.update_flags |= 0x13;
        OrkaSequencerBank& b = Bank(bank);
        b.pitch_current = 127 << 16;
        b.active_voice_mask |= 1u << n;
        b.allocated_voice_mask |= 1u << n;
        b.key_on_request_mask |= 1u << n;
        return track;
    }

    // The next note of a track that already sounds.
    static void NextNote(int bank, int n) {
        Music(bank, n).update_flags |= 0x13;
        Bank(bank).allocated_voice_mask |= 1u << n;
        Bank(bank).key_on_request_mask |= 1u << n;
    }

    // Voices 0 to 23 sound (non-zero level) where `mask` has a bit.
    static void Sounding(uint32_t mask) {
        for (int v = 0; v < 24; ++v) fakes::SpuLibrary().envelope[v] = (mask >> v) & 1 ? 0x1234 : 0;
    }

    // The register writes at the two halves of a mask register, in order.
    static std::vector<fakes::SpuRegisterWrite> MaskWrites(uint32_t reg) {
        std::vector<fakes::SpuRegisterWrite> out;
        for (const auto& w : fakes::SpuRegisterWrites()) {
            if (w.reg == reg || w.reg == reg + 2) out.push_back(w);
        }
        return out;
    }
    // The 24-bit value of a mask register as the trace wrote it once: both
    // halves, low first; fails unless there is exactly one such pair.
    static uint32_t MaskWritten(uint32_t reg) {
        const auto w = MaskWrites(reg);
        EXPECT_EQ(w.size(), 2u) << "mask register 0x" << std::hex << reg;
        if (w.size() != 2) return 0xDEADBEEF;
        EXPECT_EQ(w[0].reg, reg);
        EXPECT_EQ(w[1].reg, reg + 2);
        return w[0].value | (uint32_t(w[1].value) << 16);
    }
    // Register writes of one voice (registers 0 to 7), in order.
    static std::vector<fakes::SpuRegisterWrite> VoiceWrites(int voice) {
        std::vector<fakes::SpuRegisterWrite> out;
        for (const auto& w : fakes::SpuRegisterWrites()) {
            if (w.reg < 0x180 && int(w.reg / 16) == voice) out.push_back(w);
        }
        return out;
    }
    // The last value written to register `index` of `voice`, or -1.
    static int32_t LastVoiceReg(int voice, int index) {
        int32_t value = -1;
        for (const auto& w : fakes::SpuRegisterWrites()) {
            if (w.reg == fakes::SpuVoiceReg(voice, index)) value = w.value;
        }
        return value;
    }
    static bool LibraryCalled(const std::string& call) {
        const auto& calls = fakes::SpuLibrary().calls;
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

private:
    OrkaInstrument saved_instrument_{};
    int16_t saved_pan_[256] = {};
    int32_t saved_mode_ = 1;
};

}  // namespace voicetest
