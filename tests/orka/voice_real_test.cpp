// The voice pass on the real sound processor and sound library: a note the
// interpreter starts gets a voice whose registers land in the register image,
// the voice keys on and its envelope rises when the processor runs, and the
// next note, reading that envelope back, takes another voice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "driver_reset.h"
#include "orka/orka_internal.h"

namespace {

// A C of length 192 in octave 6 (note 72), then the end.
uint8_t g_noteCode[] = {0x00, 0xA0, 0xA0, 0xA0};

constexpr uint32_t kStart = 0x1010;
constexpr uint32_t kPitch = 0x1000;

class VoiceRealTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_instrument_ = g_OrkaInstrumentTable[0];
        std::memcpy(saved_pan_, g_OrkaPanVolumeTable, sizeof saved_pan_);
        saved_mode_ = g_OrkaPlaybackMode;
        Lumo_KernelResetForTest(0);
        Lumo_SpuInit();
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        Silence();
        OrkaInstrument& in = g_OrkaInstrumentTable[0];
        in = OrkaInstrument{};
        in.start_address = kStart;
        in.loop_address = kStart;
        in.adsr_attack_mode = 1;  // linear, rate 0: the fastest rise
        in.adsr_sustain_level = 15;
        in.adsr_sustain_mode = 1;
        in.adsr_sustain_rate = 0x7F;  // holds
        for (uint32_t& p : in.pitch) p = kPitch;
        g_OrkaPanVolumeTable[127] = g_OrkaPanVolumeTable[128] = 17418;
        g_OrkaPlaybackMode = 1;
        // Main volume up so the processor runs the voices as it does in play.
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
        Lumo_SpuWrite(0x1AA, SPU_CNT_UNMUTE);
    }
    void TearDown() override {
        Silence();
        g_OrkaInstrumentTable[0] = saved_instrument_;
        std::memcpy(g_OrkaPanVolumeTable, saved_pan_, sizeof saved_pan_);
        g_OrkaPlaybackMode = saved_mode_;
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
        Lumo_KernelResetForTest(0);
    }

    static void Silence() {
        orkatest::ClearDriverState(true);
    }

    // Track n of the primary plays the note: the interpreter runs its code.
    static OrkaTrack& PlayNote(int n) {
        OrkaTrack& track = g_OrkaSequencerTracks[n];
        Orka_InitVoiceState(&track, g_noteCode);
        track.panpot_step = 6;
        OrkaSequencerBank& bank = g_OrkaSequencerState.primary;
        bank.pitch_current = 127 << 16;
        bank.active_voice_mask |= 1u << n;
        Orka_StepSampleLoader(&track, 1u << n);
        return track;
    }

    static void RunProcessor(int frames) {
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        Lumo_SpuPullSamples(out.data(), frames);
    }

private:
    OrkaInstrument saved_instrument_{};
    int16_t saved_pan_[256] = {};
    int32_t saved_mode_ = 1;
};

TEST_F(VoiceRealTest, StartedNoteGetsItsRegistersAndKeysOn) {
    OrkaTrack& track = PlayNote(0);
    ASSERT_NE(g_OrkaSequencerState.primary.key_on_request_mask & 1u, 0u);
    Orka_ProcessVoiceQueue();

    ASSERT_EQ(track.assigned_voice_index, 0);
    const SpuVoiceRegs& regs = _spu_RXX->rxx.voice[0];
    EXPECT_EQ(regs.pitch, kPitch);
    EXPECT_EQ(regs.addr, kStart >> 3);
    EXPECT_EQ(regs.loop_addr, kStart >> 3);
    EXPECT_NE(regs.volume.left, 0);
    EXPECT_EQ(regs.volume.left, regs.volume.right);
    EXPECT_EQ(_spu_RXX->rxx.key_on[0], 1u);
    EXPECT_EQ(_spu_RXX->rxx.key_on[1], 0u);
    EXPECT_EQ(spu.voice[0].key_on_pending, 1);

    // The processor keys it on and its envelope rises; no other voice sounds.
    RunProcessor(256);
    EXPECT_GT(_spu_RXX->rxx.voice[0].volumex, 0);
    for (int v = 1; v < 24; ++v) EXPECT_EQ(_spu_RXX->rxx.voice[v].volumex, 0) << v;

    // The next note reads that envelope back and takes the next voice.
    OrkaTrack& second = PlayNote(1);
    Orka_ProcessVoiceQueue();
    EXPECT_EQ(second.assigned_voice_index, 1);
    EXPECT_EQ(_spu_RXX->rxx.voice[1].pitch, kPitch);
    EXPECT_EQ(_spu_RXX->rxx.key_on[0], 2u);
}

}  // namespace
