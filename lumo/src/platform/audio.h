// Audio output: the sound processor's mix to the host device, or, with
// LUMO_AUDIO_CLOCK=video, mixed once per vertical blank on the game thread.
#pragma once

#include <cstdint>

using LumoAudioCaptureCallback = void (*)(const int16_t* samples, int frames, void* userdata);

int Lumo_AudioInit();
void Lumo_AudioDestroy();
void Lumo_AudioLock();
void Lumo_AudioUnlock();
void Lumo_AudioPause();
void Lumo_AudioUnpause();
int Lumo_AudioIsPaused();
int Lumo_AudioSetOutputVolume(uint32_t percent);
uint32_t Lumo_AudioGetOutputVolume();
void Sdl3Audio_SetSpeed(uint32_t speed);
void Lumo_AudioSetCaptureCallback(LumoAudioCaptureCallback callback, void* userdata);
void Sdl3Audio_VBlank(int pal);
int Lumo_AudioWaitForTimer();
