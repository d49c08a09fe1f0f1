// Host input per vertical blank: Lumo_PadsPoll with two virtual game
// controllers attached (both ports analog, so every button, trigger and stick
// is read), the event pump included.
//
// Goal: under 1 % of a 16.68 ms vertical blank, that is under 167 us per
// poll, so that reading the pads never shows in the frame budget.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "libetc/libetc.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "tests/gpu/virtual_pad.h"

namespace {

bool AttachPad() { return testenv::AttachVirtualPad("bench pad") >= 0; }

void BM_PadsPollTwoPads(benchmark::State& state) {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    MyPadInit(0);
    if (!is_pads_init || !AttachPad() || !AttachPad()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Lumo_PadsPoll();  // opens the two pads
    if (gamepads[0].handle == nullptr || gamepads[1].handle == nullptr) {
        state.SkipWithError("the virtual pads were not opened");
        return;
    }
    Lumo_PadsSetKind(0, 0, LUMO_CTRL_ANALOG_PAD);
    Lumo_PadsSetKind(1, 0, LUMO_CTRL_ANALOG_PAD);
    for (auto _ : state) {
        Lumo_PadsPoll();
        benchmark::ClobberMemory();
    }
    uint8_t frame[LUMO_PAD_FRAME_BYTES];
    Lumo_PadsGet(1, frame, LUMO_PAD_FRAME_BYTES);
    benchmark::DoNotOptimize(frame);
}
BENCHMARK(BM_PadsPollTwoPads)->Unit(benchmark::kMicrosecond);

}  // namespace
