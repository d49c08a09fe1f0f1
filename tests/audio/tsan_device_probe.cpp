// The audio device path under the thread sanitizer: SDL's audio thread mixes
// through the callback while this (game) thread writes sound-processor
// registers and the output volume, as the game's sound driver does. The
// sanitizer ends the process with a report on any data race; a clean run
// exits 0.
//
// The binary holds the audio output, the sound processor and the kernel's
// timers only, built with the thread sanitizer instead of the address
// sanitizer of the other tests.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lumo/spu.h"
#include "platform/audio.h"

namespace {

constexpr int kMixesWanted = 16;
constexpr unsigned kWritesWanted = 1000;

// Batches the audio thread mixed (it calls this under the audio mutex).
std::atomic<int> g_mixes{0};
void CountMix(const int16_t*, int, void*) { g_mixes.fetch_add(1); }

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("LUMO_AUDIO_CLOCK");
    Lumo_SpuInit();
    if (Lumo_AudioInit() != 0) {
        std::fputs("the audio device did not open\n", stderr);
        return 2;
    }
    Lumo_AudioSetCaptureCallback(CountMix, nullptr);
    Lumo_AudioUnpause();
    // Writes go on until the audio thread has mixed a good number of batches
    // meanwhile, however slowly the machine runs both threads.
    unsigned writes = 0;
    while (g_mixes.load() < kMixesWanted || writes < kWritesWanted) {
        const int voice = int(writes % 24);
        Lumo_SpuWrite(uint32_t(voice) * 16 + 4, uint16_t(0x1000 + (writes & 0xFFF)));
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(voice < 16 ? 0x188 : 0x18A, uint16_t(1u << (voice & 15)));
        Lumo_AudioSetOutputVolume(int(writes % 101));
        ++writes;
    }
    Lumo_AudioDestroy();
    std::printf("%u register writes while the device mixed %d batches\n", writes, g_mixes.load());
    return 0;
}
