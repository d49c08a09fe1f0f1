// Host frame pacing: the vertical-blank count, presentation and pacing of one
// frame, game speed and vsync modes, and the nested pause of the emulated clock.
#pragma once

#include <cstdint>

enum LumoVsyncMode : int {
    LUMO_VSYNC_AUTO = 0,
    LUMO_VSYNC_ON = 1,
    LUMO_VSYNC_OFF = 2,
    LUMO_VSYNC_LIMITLESS = 3,
};

struct LumoVideoStats {
    double last_frame_time_us;
    double last_draw_time_us;
    double target_frame_time_us;
    uint64_t total_frames;
    int using_driver_vsync;
};

// mode < 0: the vertical-blank count; mode >= 0: microseconds since the last
// frame / 64 in 16 bits, and for mode 0 one whole frame is presented and paced.
int Lumo_VideoVSync(int mode);
// A LumoVsyncMode: 0, or -1 (nothing changed) for another value. The count
// goes on from where it stood.
int Lumo_VideoSetVsyncMode(int mode);
int Lumo_VideoGetVsyncMode();
// Game speed 1..4 (the blank rate's multiplier): 0, or -1 for another value.
int Lumo_VideoSetSpeed(uint32_t speed);
uint32_t Lumo_VideoGetSpeed();
// 1 pauses the emulated clock (the count stands still), 0 resumes it; pauses
// nest, and a resume without a pause does nothing.
void Lumo_PauseHostClock_SDL3(int paused);
// 0 with a copy of the frame statistics; -1 for a null pointer or before the
// platform has started.
int Lumo_VideoStats(LumoVideoStats* stats);

// The presented picture as the player sees it, RGB888 rows top to bottom, with
// its size; the caller frees it. Null with both sizes 0 when there is none.
unsigned char* Lumo_VideoAllocRenderedFrame(int* w, int* h);
// The displayed rectangle at native resolution as RGB888 (the 24-bit picture
// on a 24-bit display); the caller frees it. Null with both sizes 0 on failure.
unsigned char* Lumo_VideoAllocCapturedFrame(int* w, int* h);
// All of video memory, 1024 x 512, as RGB888; the caller frees it. Null with
// both sizes 0 on failure.
unsigned char* Lumo_VideoAllocVramDump(int* w, int* h);
