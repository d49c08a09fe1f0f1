// Least bodies of audio output until it is written: silent, always ready.
#include "lumo/standin.h"
#include "platform/audio.h"

// Answers each audio call with a constant or an empty body and keeps no state, so calls may come
// in any order.
LUMO_STANDIN int Lumo_AudioInit() { return 0; }
LUMO_STANDIN void Lumo_AudioDestroy() {}
LUMO_STANDIN void Lumo_AudioLock() {}
LUMO_STANDIN void Lumo_AudioUnlock() {}
LUMO_STANDIN void Lumo_AudioPause() {}
LUMO_STANDIN void Lumo_AudioUnpause() {}
// Stays 1 even after an unpause, so EnterBackground stores 0 and a return to the foreground
// resumes nothing.
LUMO_STANDIN int Lumo_AudioIsPaused() { return 1; }
// Only the range check is kept: 100 gives 0, 101 gives -1.
LUMO_STANDIN int Lumo_AudioSetOutputVolume(uint32_t percent) { return percent > 100 ? -1 : 0; }
LUMO_STANDIN uint32_t Lumo_AudioGetOutputVolume() { return 100; }
LUMO_STANDIN void Sdl3Audio_SetSpeed(uint32_t) {}
LUMO_STANDIN void Lumo_AudioSetCaptureCallback(LumoAudioCaptureCallback, void*) {}
LUMO_STANDIN void Sdl3Audio_VBlank(int) {}
LUMO_STANDIN int Lumo_AudioWaitForTimer() { return 0; }
