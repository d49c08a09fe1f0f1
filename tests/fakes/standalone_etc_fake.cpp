// The console system library for programs that do not link it (the sound
// driver's and the audio path's stand-alone fuzz and thread-sanitizer
// programs): it would bring the pads and the display with it. The video mode
// is the one the game starts in, the sound library's transfer-completion
// channel takes no callback, and the vertical blank only polls the kernel.
#include "libetc/libetc.h"
#include "lumo/kernel.h"

LumoDmaCallback DMACallback(int, LumoDmaCallback) { return nullptr; }

int32_t GetVideoMode() { return 0; }

// A command waiting for room in a full queue polls the kernel this way (mode
// 1 never waits): the due counters, the driver's tick among them, run now.
int VSync(int) {
    Lumo_KernelPoll();
    return 0;
}
