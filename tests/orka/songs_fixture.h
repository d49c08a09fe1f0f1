// A driver at rest for the song, pause, volume and slide tests: every track,
// bank, mask, slide and saved song cleared, the real sound processor and its
// library at power-on, the kernel with no interrupt thread (the tests run the
// ticks themselves). Everything is cleared again after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "driver_reset.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace songstest {

inline OrkaSequencerBank& Primary() { return g_OrkaSequencerState.primary; }
inline OrkaSequencerBank& Secondary() { return g_OrkaSequencerState.secondary; }
inline OrkaTrack& Track(int index) { return g_OrkaSequencerTracks[index]; }

// Track code that never ends on its own: an endless loop of rests.
inline uint8_t g_restLoop[] = {0xC8, 0x8F, 0xCA, 0xA0};

inline void ResetDriverState() {
    orkatest::ClearDriverState(false);
    g_OrkaMessageQueueCount = 0;
    g_OrkaMessageQueueLock.store(0);
    for (OrkaQueueEntry& entry : g_OrkaMessageQueue) entry = OrkaQueueEntry{};
    g_OrkaCmd24Sequence.value = 0x400;
    g_OrkaPlaybackMode = 1;
    g_OrkaTrackStateBackup = OrkaSequencerBank{};
    for (OrkaTrack& track : g_OrkaVoiceStateBackup.tracks) track = OrkaTrack{};
    g_OrkaSelectedBankId = 0;
    g_OrkaVoiceKeyOnState = 0;
    g_OrkaCdInputAccumulator = 0x7FFF0000;
    g_OrkaGlobalPitchSlideCounter = 0;
    g_OrkaGlobalPitchSlideStep = 0;
    g_OrkaGlobalD2D0SlideCounter = 0;
    g_OrkaGlobalD2D0SlideStep = 0;
    g_OrkaGlobalD2CCSlideCounter = 0;
    g_OrkaGlobalD2CCSlideStep = 0;
    g_OrkaSpuCommonAttr = SpuCommonAttr{};
}

// A music sequence block: the 16-byte header, the body's three masks, one
// offset word per present track (bits 0 to 23) and each track's code.
class SongBlock {
public:
    SongBlock(uint16_t song, uint32_t track_mask, uint32_t priority = 0, uint32_t fixed = 0) {
        const std::vector<uint8_t> code(std::begin(g_restLoop), std::end(g_restLoop));
        int tracks = 0;
        for (int n = 0; n < 24; ++n) tracks += (track_mask >> n) & 1;
        bytes_.assign(16 + 16 + 2 * size_t(tracks), 0);
        std::memcpy(bytes_.data(), "ORKA", 4);
        Put16(4, song);
        Put32(16, track_mask);
        Put32(20, priority);
        Put32(24, fixed);
        // Each track's code follows the words; its offset is counted from the
        // end of its word.
        int k = 0;
        for (int n = 0; n < 24; ++n) {
            if (((track_mask >> n) & 1) == 0) continue;
            const size_t word = 32 + 2 * size_t(k++);
            const size_t start = bytes_.size();
            bytes_.insert(bytes_.end(), code.begin(), code.end());
            Put16(word, uint16_t(start - (word + 2)));
            code_start_[n] = start;
        }
    }
    void* ptr() { return bytes_.data(); }
    uint8_t* body() { return bytes_.data() + 16; }
    uint8_t* code(int track) { return bytes_.data() + code_start_[track]; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Put16(size_t at, uint16_t v) {
        bytes_[at] = uint8_t(v);
        bytes_[at + 1] = uint8_t(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
    size_t code_start_[24] = {};
};

// A queue entry as the queue hands it to a handler.
inline OrkaQueueEntry Entry(int32_t opcode, intptr_t arg0 = 0, int32_t arg1 = 0, int32_t arg2 = 0,
                            int32_t arg3 = 0) {
    return OrkaQueueEntry{opcode, arg0, arg1, arg2, arg3, 0, {}};
}

// Runs one message through the handler table, as the tick does.
inline void RunMessage(OrkaQueueEntry entry) { Orka_MessageHandlers[entry.opcode & 0xFF](&entry); }

// A primary or second-bank track that plays: its code the endless rest loop,
// its note far from over.
inline void StartLongTrack(OrkaSequencerBank& bank, int first, int n) {
    OrkaTrack& track = Track(first + n);
    Orka_InitVoiceState(&track, g_restLoop);
    track.note_length = 0xFFFF;
    track.pan_duration = 0xFFFF;
    track.update_flags = 0;
    bank.active_voice_mask |= 1u << n;
}

class SongsTest : public ::testing::Test {
protected:
    void SetUp() override {
        orkatest::FreshSoundLayer();
        ResetDriverState();
    }
    void TearDown() override {
        ResetDriverState();
        Lumo_AudioDestroy();
        Lumo_KernelResetForTest(0);
    }
};

}  // namespace songstest
