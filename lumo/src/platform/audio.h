// Audio output: the sound processor's mix to the host device, or, with
// LUMO_AUDIO_CLOCK=video, mixed once per vertical blank on the game thread.
//
// The audio mutex (Lumo_AudioLock) guards the sound processor, CD streaming
// and the sound driver's state; it is recursive, and does nothing before
// Lumo_AudioInit has made it. Take the kernel lock before it, never after.
#pragma once

#include <cstdint>

// Receives every mixed block: interleaved s16 stereo samples, `frames` frames.
using LumoAudioCaptureCallback = void (*)(const int16_t* samples, int frames, void* userdata);

// 0, or -1 when the device (or the mutex) cannot be made; once running, later
// calls return 0 at once.
int Lumo_AudioInit();
// After Lumo_AudioInit failed: what it tried (the SDL audio driver named in
// SDL_AUDIODRIVER, or SDL's default) and SDL's error, as one line without a
// newline; "" when the last start did not fail.
const char* Lumo_AudioInitFailure();
// Closes the device first, then frees the mutex; clears the capture callback.
void Lumo_AudioDestroy();
void Lumo_AudioLock();
void Lumo_AudioUnlock();
// Holds the audio mutex for one scope.
struct LumoAudioGuard {
    LumoAudioGuard() { Lumo_AudioLock(); }
    ~LumoAudioGuard() { Lumo_AudioUnlock(); }
    LumoAudioGuard(const LumoAudioGuard&) = delete;
    LumoAudioGuard& operator=(const LumoAudioGuard&) = delete;
};
// In the video-clocked mode a pause also stops emulated time.
void Lumo_AudioPause();
void Lumo_AudioUnpause();
// 1 before Lumo_AudioInit.
int Lumo_AudioIsPaused();
// Percent 0-100 (0 mutes); above 100 returns -1 and keeps the old volume.
int Lumo_AudioSetOutputVolume(uint32_t percent);
uint32_t Lumo_AudioGetOutputVolume();
// Game speed 1-4: the device consumes audio that much faster, at a pitch that
// rises with it. Other values change nothing.
void Sdl3Audio_SetSpeed(uint32_t speed);
void Lumo_AudioSetCaptureCallback(LumoAudioCaptureCallback callback, void* userdata);
// One emulated vertical blank (pal: 50 Hz, else 59.94 Hz): in the
// video-clocked mode mixes its 882 or 735.735 frames, advancing the kernel's
// clock and firing its timers on the way.
void Sdl3Audio_VBlank(int pal);
// Video-clocked mode, not paused: mixes up to the next kernel timer deadline
// and returns 1, so that code waiting for a timer-driven event sees time
// move; otherwise 0.
int Lumo_AudioWaitForTimer();
// What the device asks for on its own thread: len bytes of output, mixed in
// batches of at most 2048 frames at the game speed, converted, gained. Public
// so that its cost can be measured without waiting for a device.
void Lumo_AudioFillDeviceBuffer(uint8_t* out, int len);
