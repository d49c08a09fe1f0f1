// The parts of the console layer that the sound driver's stand-alone programs
// (the fuzz and ThreadSanitizer programs) do not link: the disc input mix is
// accepted and the disc audio stream is silent, so the sound processor mixes
// only the driver's voices; the sound library's transfer-completion channel,
// the video mode and the vertical blank come from the system library, which
// would bring the pads and the display with it.
#include "libcd/libcd.h"
#include "libetc/libetc.h"
#include "lumo/cd_audio.h"
#include "lumo/kernel.h"

int CdMix(CdlATV*) { return 1; }

int Lumo_CdPullSamples(int16_t*, int) { return 0; }

LumoDmaCallback DMACallback(int, LumoDmaCallback) { return nullptr; }

int32_t GetVideoMode() { return 0; }

// A command waiting for room in a full queue polls the kernel this way (mode
// 1 never waits): the due counters, the driver's tick among them, run now.
int VSync(int) {
    Lumo_KernelPoll();
    return 0;
}
