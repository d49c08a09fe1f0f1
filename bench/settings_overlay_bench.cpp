// Cost of the settings overlay.
//
// Painting: OverlayPaint of the Controls page (the most rows, the scroll bar,
// the Speed row's arrows) in a 3840 x 2160 window, whose panel surface is
// 1500 x 1985 at the greatest scale, against one bare blend pass
// (BlendPixel once over every pixel of the same surface), alternately in one
// run. Goal: "ratio" (repaint over pass) at most 2.
//
// The filter while the overlay is closed: 1000 events that mean nothing to
// it (mouse motion and keys bound to nothing) through Host_SettingsEvent.
// Goal: under 167 us for the 1000, 1 % of the console's 16.68 ms vertical
// blank; reported as the counter "us_per_1000".
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstring>

#include "boot/host/host_options.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "boot/host/host_settings.h"

namespace {

void BlendPass() {
    OverlaySurface* s = &s_overlaySurface;
    const Color c = {0.3f, 0.4f, 0.5f, 0.97f};
    for (int y = 0; y < s->h - 1; ++y) {
        for (int x = 0; x < s->w; ++x) BlendPixel(s, x, y, c, 1.0f);
    }
}

void BM_SettingsControlsToBlend(benchmark::State& state) {
    host_options.speed_factor = 3;
    host_options.analog_run_threshold = 50;
    for (int i = 0; i < kHostBindingSlots; ++i) {
        host_options.keys[i] = 4 + i;
        host_options.buttons[i] = i < 16 ? i : -1;
    }
    s_overlayState = HostOverlayState{};
    s_overlayState.lumo_open = 1;
    s_overlayState.page = HOST_PAGE_CONTROLS;
    s_overlayState.row = 17;
    s_overlayState.scroll = 14;
    OverlayLayout layout{};
    OverlayComputeStateLayout(&s_overlayState, 3840, 2160, &layout);
    if (!OverlayFontReady() || !OverlaySurfaceResize(layout.w, layout.h)) {
        state.SkipWithError("no font or no surface");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double painting = 0, blend = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        OverlayPaint(&layout);
        const auto t1 = Clock::now();
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
        const auto t2 = Clock::now();
        painting += std::chrono::duration<double, std::milli>(t1 - t0).count();
        blend += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["surface_w"] = s_overlaySurface.w;
    state.counters["surface_h"] = s_overlaySurface.h - 1;
    state.counters["repaint_ms"] = painting / n;
    state.counters["blend_ms"] = blend / n;
    state.counters["ratio"] = blend > 0 ? painting / blend : 0;
    s_overlayState = HostOverlayState{};
}
BENCHMARK(BM_SettingsControlsToBlend)->Unit(benchmark::kMillisecond);

void BM_ClosedFilter1000Events(benchmark::State& state) {
    // No host key is bound, the overlay is closed and no setup is pending.
    std::memset(host_options.keys, 0, sizeof host_options.keys);
    for (int& b : host_options.buttons) b = -1;
    s_overlayState = HostOverlayState{};
    SDL_Event events[1000];
    for (int i = 0; i < 1000; ++i) {
        SDL_Event e{};
        if (i % 2 == 0) {
            e.type = SDL_MOUSEMOTION;
            e.motion.x = i;
            e.motion.y = i / 2;
        } else {
            e.type = (i % 4 == 1) ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.keysym.scancode = SDL_Scancode(SDL_SCANCODE_A + (i / 2) % 26);
        }
        events[i] = e;
    }
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        int consumed = 0;
        for (const SDL_Event& e : events) consumed += Host_SettingsEvent(&e) ? 1 : 0;
        benchmark::DoNotOptimize(consumed);
        total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    state.counters["us_per_1000"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClosedFilter1000Events)->Unit(benchmark::kMicrosecond);

}  // namespace
