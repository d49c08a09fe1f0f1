// Cost of service lookups with the service table full: 1000 lookups of the
// last of 32 services (the worst case: every entry is compared first), owned
// by a running mod so that the owner checks run too. Mods fetch their
// services at every use, so a frame may do many of these; the goal is that
// 1000 lookups stay well within 1 % of the console's 16.68 ms vertical blank
// (166.8 us). Reports the time of 1000 lookups and its ratio to that budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_services.h"

namespace {

constexpr double kBudgetNs = 166.8e3;  // 1 % of a 16.68 ms vertical blank
constexpr int kLookups = 1000;
constexpr const char* kOwner = "vn_bench";

const int kTable = 0;
char g_names[VN_MAX_SERVICES][32];
int g_published = 0;

// The mod publishes every slot the host's own services leave.
int BenchInit() {
    for (int i = 0; g_published < VN_MAX_SERVICES; ++i) {
        std::snprintf(g_names[i], sizeof g_names[i], "bench.service.%02d", i);
        if (vn_service_publish(g_names[i], 1, &kTable, kOwner) != 0) return 1;
        ++g_published;
    }
    return 0;
}


const VnMod kBenchMod = {kOwner, "Bench", "1.0", nullptr, BenchInit, nullptr};
const VnMod* const kMods[] = {&kBenchMod, nullptr};

// Starts the host once, its files in a folder of its own; returns the name
// of the last service.
const char* Setup() {
    static const char* last = nullptr;
    if (last) return last;
    static std::string prefs;
    char folder[] = "/tmp/vn-services-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    prefs = std::string(folder) + "/options.toml";
    // "All mods" on in the settings file (the bench mod is on by default).
    FILE* ini = std::fopen((std::string(folder) + "/vn_mods.ini").c_str(), "w");
    if (!ini || std::fputs("Manage mods/All mods=1\n", ini) < 0 || std::fclose(ini) != 0) std::abort();
    vn_host_test_reset(VnHostTestSeam{kMods});
    g_published = 8;  // the host's, published before the mod starts
    const VnHookInit init{0, prefs.c_str()};
    vn_host_init(&init);
    if (g_published != VN_MAX_SERVICES || !vn_mod_is_running(kOwner)) std::abort();
    last = g_names[VN_MAX_SERVICES - 8 - 1];
    if (vn_service_get(last, 1) != &kTable) std::abort();
    return last;
}

void BM_ThousandLookupsOfTheLastService(benchmark::State& state) {
    const char* last = Setup();
    double total_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLookups; ++i) {
            const void* api = vn_service_get(last, 1);
            benchmark::DoNotOptimize(api);
        }
        total_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    const double per_1000 = total_ns / static_cast<double>(state.iterations());
    state.counters["ns_per_1000"] = per_1000;
    state.counters["of_budget"] = per_1000 / kBudgetNs;
}
BENCHMARK(BM_ThousandLookupsOfTheLastService);

}  // namespace
