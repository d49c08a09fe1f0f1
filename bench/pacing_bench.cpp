// Frame pacing on the real clock: the frame limiter (vsync mode off) paces
// frames of the headless platform with the OS sleep, the spin on the
// performance counter and the drift correction. Each iteration is one
// Lumo_VideoVSync(0); the game's work between frames is nothing.
//
// The counter "period_error_pct" is how far the average frame is from the
// console's period (1000000 / 59.94 us), in percent of the period.
// Goal: within 1 % on an otherwise idle machine. A loaded machine presents
// frames late, and the limiter does not rush the next ones to make up for it.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

#include "platform/render/gpu_internal.h"
#include "platform/video.h"

namespace {

constexpr double kFrameUs = 1000000.0 / 59.94;

void BM_FrameLimiterPeriod(benchmark::State& state) {
    setenv("LUMO_HEADLESS", "1", 1);
    if (!InitPlatform()) {
        state.SkipWithError("the headless platform did not start");
        return;
    }
    Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF);
    // Settle the drift correction before the frames that count.
    for (int i = 0; i < 5; ++i) Lumo_VideoVSync(0);
    const uint64_t start = SDL_GetPerformanceCounter();
    for (auto _ : state) Lumo_VideoVSync(0);
    const double us = static_cast<double>(SDL_GetPerformanceCounter() - start) * 1e6 /
                      static_cast<double>(SDL_GetPerformanceFrequency());
    const double average = us / static_cast<double>(state.iterations());
    state.counters["frame_us"] = average;
    state.counters["period_error_pct"] = std::abs(average - kFrameUs) / kFrameUs * 100.0;
    Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS);
}
// The test run's short pass (VN_BENCH_SHORT set) paces 60 frames once.
const bool kShortPass = std::getenv("VN_BENCH_SHORT") != nullptr;
BENCHMARK(BM_FrameLimiterPeriod)
    ->Iterations(kShortPass ? 60 : 300)
    ->Repetitions(kShortPass ? 1 : 3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
