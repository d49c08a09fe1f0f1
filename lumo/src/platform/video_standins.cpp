// Least bodies of host frame pacing until it is written: every presented frame
// is one vertical blank (as in the limitless mode), with no waiting.
#include "lumo/standin.h"
#include "platform/video.h"

namespace {
uint32_t s_vblankCount;
}

LUMO_STANDIN int Lumo_VideoVSync(int mode) {
    if (mode < 0) return static_cast<int>(s_vblankCount);
    if (mode == 0) ++s_vblankCount;
    return 0;
}
LUMO_STANDIN int Lumo_VideoSetVsyncMode(int mode) { return mode > 3 ? -1 : 0; }
LUMO_STANDIN int Lumo_VideoGetVsyncMode() { return LUMO_VSYNC_LIMITLESS; }
LUMO_STANDIN int Lumo_VideoSetSpeed(uint32_t speed) { return (speed < 1 || speed > 4) ? -1 : 0; }
LUMO_STANDIN uint32_t Lumo_VideoGetSpeed() { return 1; }
LUMO_STANDIN void Lumo_PauseHostClock_SDL3(int) {}
LUMO_STANDIN int Lumo_VideoStats(LumoVideoStats*) { return -1; }
LUMO_STANDIN unsigned char* Lumo_VideoAllocRenderedFrame(int* w, int* h) {
    if (w != nullptr) *w = 0;
    if (h != nullptr) *h = 0;
    return nullptr;
}
