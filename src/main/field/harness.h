// The automation harness of headless runs: the settings the host fills from
// its command line, the vertical-blank poll and the audio capture.
#pragma once

#include <cstdint>
#include <cstdio>

extern int32_t g_BootHostActive;
extern const char* g_BootHostAudioPath;
extern uint32_t g_BootHostSaveAt;
extern uint32_t g_BootHostVBlankCount;
// The open audio dump: opened at boot, closed by the exit handler.
extern FILE* g_BootHostAudioFile;

void Boot_PollHost();
void Boot_CaptureHostAudio(const int16_t* samples, int frames, void* file);
void Boot_CloseHostAudioCapture();
