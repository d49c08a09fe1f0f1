// Cost of loading vn_mods.ini at start with the table full: 1024 settings
// lines of the usual length read from disk into the saved table. The goal is
// under 1 ms; ratio_to_goal reports the mean load over 1 ms.
//
// With no preferences folder given the host keeps its files in the working
// folder, so the benchmark loads from a scratch folder it moves into.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/vn_mod_menu.h"

namespace {

class ScratchWorkingFolder {
public:
    ScratchWorkingFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vn-menu-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        path_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchWorkingFolder() {
        if (path_.empty()) return;
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    bool ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_, previous_;
};

void BM_LoadFullSettingsFile(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr double kGoalSeconds = 1e-3;
    ScratchWorkingFolder folder;
    if (!folder.ok()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    {
        std::ofstream out("vn_mods.ini", std::ios::binary);
        out << "# Mods panel settings (page/label=value)\n";
        for (int i = 0; i < VN_MAX_SAVED; ++i)
            out << "DU Devidizadido/Page " << i % 40 << "/Setting number " << i << "=" << (i * 7) % 100 << "\n";
    }
    Clock::duration total{};
    for (auto _ : state) {
        vn_menu_saved_reset();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(vn_menu_load_settings());
        total += Clock::now() - t0;
        benchmark::ClobberMemory();
    }
    if (vn_menu_saved_count() != VN_MAX_SAVED) state.SkipWithError("the file did not load whole");
    const double mean = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
    state.counters["ratio_to_goal"] = mean / kGoalSeconds;
    vn_menu_saved_reset();
}

BENCHMARK(BM_LoadFullSettingsFile)->Unit(benchmark::kMicrosecond);

}  // namespace
