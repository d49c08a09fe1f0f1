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

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lumo/spu.h"
#include "platform/audio.h"

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("LUMO_AUDIO_CLOCK");
    Lumo_SpuInit();
    if (Lumo_AudioInit() != 0) {
        std::fputs("the audio device did not open\n", stderr);
        return 2;
    }
    Lumo_AudioUnpause();
    const Uint32 end = SDL_GetTicks() + 400;
    unsigned writes = 0;
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), end)) {
        const int voice = int(writes % 24);
        Lumo_SpuWrite(uint32_t(voice) * 16 + 4, uint16_t(0x1000 + (writes & 0xFFF)));
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(voice < 16 ? 0x188 : 0x18A, uint16_t(1u << (voice & 15)));
        Lumo_AudioSetOutputVolume(int(writes % 101));
        ++writes;
    }
    Lumo_AudioDestroy();
    std::printf("%u register writes while the device played\n", writes);
    return writes > 0 ? 0 : 1;
}
