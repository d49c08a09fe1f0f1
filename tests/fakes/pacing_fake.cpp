/*
 * Replaces wall time with FakeClock, so the code under test sees blanks pass only when a test or
 * Lumo_VideoVSync(0) moves the clock. Count derives the blank number from now_us, and Pacing_Now
 * returns the same microseconds, so the two cannot drift apart. Pad and audio calls either go
 * through PacingMock or give fixed answers; the gamepad bindings are the one table that can be
 * changed.
 */
#include "pacing_fake.h"

#include <cmath>

#include "platform/host_frame.h"
#include "platform/overlay.h"
#include "platform/timing.h"

namespace fakes {

// Rounds down, so a blank counts only once it is complete: at 59.94 Hz, 16683 us still gives 0 and
// 16684 us gives 1.
uint32_t FakeClock::Count() {
    return static_cast<uint32_t>(static_cast<uint64_t>(std::floor(static_cast<double>(now_us) * rate_hz / 1e6)));
}

void FakeClock::AdvanceBlanks(double blanks) {
    now_us += static_cast<uint64_t>(std::llround(blanks * 1e6 / rate_hz));
}

}  // namespace fakes

using fakes::FakeClock;

int Lumo_VideoVSync(int mode) {
    if (mode < 0) return static_cast<int>(FakeClock::Count());
    // Time since the last present in units of 64 us, kept to 16 bits: 16684 us gives 260. It is
    // taken before mode 0 moves the clock, so the caller gets the time up to this call without the
    // wait.
    const int since = static_cast<int>(((FakeClock::now_us - FakeClock::last_vsync_us) / 64) & 0xFFFF);
    if (mode == 0) {
        fakes::Record("Lumo_VideoVSync(0)");
        // The target is a whole blank number. From time 0 with stall_blanks at 2 it is 3, and the
        // clock moves to 50051 us, the first microsecond at which Count gives 3. The loop after
        // the division makes up for any rounding that would leave Count short of the target.
        const double next = static_cast<double>(FakeClock::Count()) + 1.0 + FakeClock::stall_blanks;
        FakeClock::stall_blanks = 0;
        FakeClock::now_us = static_cast<uint64_t>(std::ceil(next * 1e6 / FakeClock::rate_hz));
        while (FakeClock::Count() < static_cast<uint32_t>(next)) ++FakeClock::now_us;
        FakeClock::last_vsync_us = FakeClock::now_us;
    }
    return since;
}
int Lumo_VideoSetVsyncMode(int mode) { return mode > 3 ? -1 : 0; }
int Lumo_VideoGetVsyncMode() { return LUMO_VSYNC_AUTO; }
int Lumo_VideoSetSpeed(uint32_t speed) { return (speed < 1 || speed > 4) ? -1 : 0; }
uint32_t Lumo_VideoGetSpeed() { return 1; }
void Lumo_PauseHostClock_SDL3(int) {}
int Lumo_VideoStats(LumoVideoStats*) { return -1; }

// The pacing state the renderer and the event code share: the console's rate,
// no driver vsync, nothing ever skipped or paused.
double target_frame_rate = 59.94;
double target_frame_time_us = 1000000.0 / 59.94;
double drift_compensation = 0.0;
uint64_t last_frame_time = 0;
uint64_t finish_time = 0;
bool present_skip = false;
bool frame_presented = false;
void Pacing_SetClockForTest(const PacingClock*) {}
void Pacing_SetRefreshRateForTest(double (*)()) {}
void Pacing_SetDriverVsyncForTest(bool (*)(bool)) {}
void Pacing_ResetForTest() {}
// The fake clock counts microseconds.
uint64_t Pacing_Now() { return FakeClock::now_us; }
bool HostClockPaused() { return false; }
void PaceDriverPresent() {}
void ConfigureVSync(double) {}
void Sdl3Common_TimingInit() {}

FAKE_VOID(PacingMock, Lumo_PadsPoll, (), ())
FAKE_VOID(PacingMock, MyPadInit, (int mode), (mode))

namespace {
// The platform's gamepad defaults: L2, R2, L1, R1, Triangle, Circle, Cross,
// Square, Select, L3, R3, Start, Up, Right, Down, Left.
int s_gamepad_bindings[16] = {26, 27, 9, 10, 3, 1, 0, 2, 4, 7, 8, 6, 11, 14, 12, 13};
}  // namespace

int Lumo_GetGamepadBinding_SDL3(int button) {
    if (button < 0 || button >= 16) return -1;
    return s_gamepad_bindings[button];
}
// Refuses a button outside the 16 entries or an input outside 0 to 27 and leaves the table
// unchanged. An accepted binding stays until it is set again; two buttons may share one input.
int Lumo_SetGamepadBinding_SDL3(int button, int input) {
    if (button < 0 || button >= 16 || input < 0 || input > 27) return -1;
    s_gamepad_bindings[button] = input;
    return 0;
}
// No gamepads come and go in these binaries.
void Pads_AddGamepad(int) {}
void Pads_RemoveGamepad(int32_t) {}
// Nor does a key reach them that an overlay could set aside.
void Lumo_IgnoreHeldKeys_SDL3() {}
bool Pads_KeyIgnored(int) { return false; }
void Pads_SetKeyTaken(int, bool) {}
int Lumo_KeyIgnored_SDL3(int) { return 0; }
void Pads_KeyReleased(int) {}
void Pads_ForgetIgnoredKeys() {}

FAKE_RET(PacingMock, int, Lumo_AudioInit, (), (), 0)
FAKE_RET(PacingMock, const char*, Lumo_AudioInitFailure, (), (), "")
FAKE_VOID(PacingMock, Lumo_AudioSetCaptureCallback, (LumoAudioCaptureCallback cb, void* user), (cb, user))
void Lumo_AudioDestroy() { fakes::Record("Lumo_AudioDestroy"); }
void Lumo_AudioLock() {}
void Lumo_AudioUnlock() {}
void Lumo_AudioPause() {}
void Lumo_AudioUnpause() {}
// Reports paused at all times: the pause and unpause calls above keep no state.
int Lumo_AudioIsPaused() { return 1; }
int Lumo_AudioSetOutputVolume(uint32_t percent) { return percent > 100 ? -1 : 0; }
uint32_t Lumo_AudioGetOutputVolume() { return 100; }
void Sdl3Audio_SetSpeed(uint32_t) {}
void Sdl3Audio_VBlank(int) {}
int Lumo_AudioWaitForTimer() { return 0; }
