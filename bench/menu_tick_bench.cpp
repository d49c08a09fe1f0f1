// The mods' per-frame ticks: vn_menu_tick running 64 empty ticks against
// calling the same 64 functions straight through a function-pointer array,
// timed turn about in one run. Goal: at most 3 times the direct calls.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "host/vn_hooks.h"
#include "host/vn_mod_menu.h"

namespace {

constexpr int kTicks = VN_MAX_TICKS;
constexpr double kGoal = 3.0;

int g_sink;

template <int N>
void Tick() {
    benchmark::DoNotOptimize(g_sink += N);
}

template <int... N>
constexpr std::array<VnMenuPerFrame, sizeof...(N)> MakeTicks(std::integer_sequence<int, N...>) {
    return {&Tick<N>...};
}
constexpr auto kFunctions = MakeTicks(std::make_integer_sequence<int, kTicks>{});

void BM_MenuTickOverDirectCalls(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // The runner calls this function more than once; the ticks are
    // registered on the first call only (the table holds 64).
    static const bool registered = [] {
        vn_hooks_reset();
        for (VnMenuPerFrame f : kFunctions)
            if (vn_menu_register_tick(f) != 0) return false;
        return true;
    }();
    if (!registered) std::abort();
    VnMenuPerFrame direct[kTicks];
    for (int i = 0; i < kTicks; ++i) direct[i] = kFunctions[i];
    benchmark::DoNotOptimize(direct);
    Clock::duration menu{}, straight{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vn_menu_tick(nullptr, nullptr));
        const auto t1 = Clock::now();
        for (VnMenuPerFrame f : direct) f();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        menu += t1 - t0;
        straight += t2 - t1;
    }
    const double ratio = straight.count() > 0 ? double(menu.count()) / double(straight.count()) : 0.0;
    state.counters["tick_over_direct"] = ratio;
    state.counters["ratio_to_goal"] = ratio / kGoal;
}

BENCHMARK(BM_MenuTickOverDirectCalls)->Unit(benchmark::kNanosecond);

}  // namespace
