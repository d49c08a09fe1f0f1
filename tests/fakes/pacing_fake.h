// Fakes of host frame pacing, host input and audio output, driven by an
// injectable clock so that vertical-blank timing is deterministic. The group
// replaces the pacing and pad sources whole (tests/fakes/replaces.cmake): it
// defines everything the rest of a binary takes from them, the shared pacing
// state included.
#pragma once

#include <cstdint>

#include <gmock/gmock.h>

#include "fake_support.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/video.h"

namespace fakes {

// Simulated wall clock in microseconds. The vertical-blank count is
// floor(now_us x 59.94 / 1e6), as the host pacing derives it from wall time;
// presenting a frame (Lumo_VideoVSync(0)) moves the clock to the next blank,
// and `stall_blanks` blanks further on the next present only (a host stall
// while the frame waits).
struct FakeClock {
    static inline uint64_t now_us = 0;
    static inline uint64_t last_vsync_us = 0;
    static inline double rate_hz = 59.94;
    static inline uint32_t stall_blanks = 0;
    static void Reset() {
        now_us = last_vsync_us = 0;
        rate_hz = 59.94;
        stall_blanks = 0;
    }
    static uint32_t Count();
    static void AdvanceUs(uint64_t us) { now_us += us; }
    // Moves the clock forward by a number of (fractional) vertical blanks.
    static void AdvanceBlanks(double blanks);
};

struct PacingMock : Installed<PacingMock> {
    MOCK_METHOD(void, Lumo_PadsPoll, ());
    MOCK_METHOD(void, MyPadInit, (int));
    MOCK_METHOD(int, Lumo_AudioInit, ());
    MOCK_METHOD(const char*, Lumo_AudioInitFailure, ());
    MOCK_METHOD(void, Lumo_AudioSetCaptureCallback, (LumoAudioCaptureCallback, void*));
};

}  // namespace fakes
