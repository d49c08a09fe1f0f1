// Sequential read speed of the CHD reader on a ~300 MB CD image made by
// chdman (cdlz and cdzl), set against the wall time of `chdman extractcd`
// on the same image. The source BIN and the images are made once and kept in
// /tmp under a name that carries the sector count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/chd.h"
#include "tests/disc/chd_test_support.h"

namespace {

namespace fs = std::filesystem;

// 300 MB of raw sectors; the test run's short pass (VN_BENCH_SHORT set) only
// checks that the benchmark runs, on 4.8 MB.
uint32_t Sectors() {
    static const uint32_t sectors = std::getenv("VN_BENCH_SHORT") ? 2048 : 127552;
    return sectors;
}

std::string CacheDir() { return "/tmp/vn_chd_bench_" + std::to_string(Sectors()); }

// Makes (once) the BIN, its CUE and the image of `codec`; empty on failure.
std::string Image(const std::string& codec) {
    const std::string dir = CacheDir();
    const std::string chd = dir + "/image_" + codec + ".chd";
    if (fs::exists(chd)) return chd;
    fs::create_directories(dir);
    const std::string cue = dir + "/image.cue";
    if (!fs::exists(dir + "/image.bin")) {
        std::vector<uint8_t> bin = chdtest::MakeRawBin(Sectors(), 42);
        if (!chdtest::WriteFile(dir + "/image.bin", bin)) return {};
        chdtest::WriteText(cue, "FILE \"image.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    const std::string tmp = chd + ".part";
    if (!chdtest::MakeChd(cue, tmp, codec, 0)) return {};
    fs::rename(tmp, chd);
    return chd;
}

// Wall time of chdman's extraction of `chd`, measured once per image.
double ExtractSeconds(const std::string& chd) {
    static std::map<std::string, double> cache;
    auto it = cache.find(chd);
    if (it != cache.end()) return it->second;
    const std::string out = CacheDir() + "/extract";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = chdtest::Run("chdman extractcd -f -i " + chdtest::ShellQuote(chd) + " -o " +
                                chdtest::ShellQuote(out + ".cue") + " -ob " + chdtest::ShellQuote(out + ".bin"));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::error_code ec;
    fs::remove(out + ".cue", ec);
    fs::remove(out + ".bin", ec);
    return cache[chd] = rc == 0 ? s : 0.0;
}

void BM_ChdSequentialRead(benchmark::State& state, const char* codec) {
    if (!chdtest::HaveChdman()) {
        state.SkipWithError("chdman (mame-tools) is not installed");
        return;
    }
    const std::string path = Image(codec);
    if (path.empty()) {
        state.SkipWithError("could not make the image");
        return;
    }
    FILE* f = fopen(path.c_str(), "rb");
    chd_file* chd = nullptr;
    if (!f || chd_open_file(f, CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
        state.SkipWithError("cannot open the image");
        if (f) fclose(f);
        return;
    }
    const chd_header* h = chd_get_header(chd);
    const uint32_t per_hunk = h->hunkbytes / h->unitbytes;
    std::vector<uint8_t> hunk(h->hunkbytes);
    std::vector<uint8_t> sectors(size_t(per_hunk) * kCdRawSectorBytes);
    double seconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t n = 0; n < h->totalhunks; ++n) {
            if (chd_read(chd, n, hunk.data()) != CHDERR_NONE) {
                state.SkipWithError("hunk read failed");
                break;
            }
            // Lay the frames out as raw sectors, as the disc reader does.
            for (uint32_t u = 0; u < per_hunk; ++u) {
                std::memcpy(sectors.data() + size_t(u) * kCdRawSectorBytes, hunk.data() + size_t(u) * h->unitbytes,
                            kCdRawSectorBytes);
            }
            benchmark::DoNotOptimize(sectors.data());
            bytes += sectors.size();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetBytesProcessed(int64_t(bytes));
    const double ours = seconds / double(state.iterations());
    const double theirs = ExtractSeconds(path);
    state.counters["image_MB"] = double(h->logicalbytes) / 1e6;
    state.counters["our_read_s"] = ours;
    state.counters["chdman_extract_s"] = theirs;
    // Above 1: our sequential read beats chdman's extraction of the same image.
    state.counters["speedup_vs_chdman"] = ours > 0 ? theirs / ours : 0;
    chd_close(chd);
    fclose(f);
}

BENCHMARK_CAPTURE(BM_ChdSequentialRead, cdlz, "cdlz")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_ChdSequentialRead, cdzl, "cdzl")->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
