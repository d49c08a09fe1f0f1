// A whole headless run of the demo room with the automation harness active:
// the program boots, mounts the synthetic disc and runs 6000 vertical blanks
// to its frame limit. The goal: at least 100 times the console's 59.94
// vertical blanks a second (5994), start-up included. The test run's short
// pass (VN_BENCH_SHORT set) runs 1000 blanks: past the title into the room.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const int kVBlanks = std::getenv("VN_BENCH_SHORT") ? 1000 : 6000;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The demo disc, built once into a temporary folder.
const std::string& DemoDisc() {
    static const std::string disc = [] {
        const fs::path out = fs::temp_directory_path() / "vn-bench-demo-disc";
        const std::string cmd = "python3 " + Quote(VN_MKDISC) + " --disc 1 --forms iso --out " + Quote(out.string()) +
                                " >/dev/null";
        if (std::system(cmd.c_str()) != 0) return std::string();
        return (out / "vn-disc1.iso").string();
    }();
    return disc;
}

void BM_HeadlessDemoRun(benchmark::State& state) {
    const std::string& disc = DemoDisc();
    if (disc.empty()) {
        state.SkipWithError("the disc builder failed");
        return;
    }
    const std::string cmd = "env LUMO_HEADLESS=1 LUMO_AUDIO_CLOCK=video " + Quote(VN_PROGRAM) +
                            " --headless --frame-limit " + std::to_string(kVBlanks) + " --disc " + Quote(disc) +
                            " >/dev/null 2>&1 </dev/null";
    for (auto _ : state) {
        const int status = std::system(cmd.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
    // The goal in this counter: at least 5994 (100 x 59.94).
    state.counters["vblanks_per_second"] =
        benchmark::Counter(double(kVBlanks) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessDemoRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
