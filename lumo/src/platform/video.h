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
int Lumo_VideoSetVsyncMode(int mode);
int Lumo_VideoGetVsyncMode();
int Lumo_VideoSetSpeed(uint32_t speed);
uint32_t Lumo_VideoGetSpeed();
void Lumo_PauseHostClock_SDL3(int paused);
int Lumo_VideoStats(LumoVideoStats* stats);

// The presented picture as the player sees it, RGB888 rows top to bottom, with
// its size; the caller frees it. Null with both sizes 0 when there is none.
unsigned char* Lumo_VideoAllocRenderedFrame(int* w, int* h);
