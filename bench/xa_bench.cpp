// XA streaming cost: stereo sectors decoded and resampled to 44100 Hz per
// second, against the 18.75 sectors a second a stereo stream plays at (2016
// frames each at 37800 Hz). The goal is 1000 times real time, which leaves
// the audio thread nearly all its time for the rest of the mix.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "libcd/cd_internal.h"
#include "lumo/cd_audio.h"

namespace {

constexpr int kRaw = 2352;
constexpr int kPool = 64;
constexpr double kSectorsPerSecond = 37800.0 / 2016.0;  // 18.75

std::vector<std::array<uint8_t, kRaw>> g_pool;

// Stereo real-time audio sectors with every filter and range in use and
// random nibbles: the decoder's work does not depend on the values.
void MakePool() {
    std::mt19937 rng(7);
    g_pool.assign(kPool, {});
    for (auto& s : g_pool) {
        s[16] = s[20] = 1;
        s[18] = s[22] = 0x64;
        s[19] = s[23] = 1;
        for (int g = 0; g < 18; ++g) {
            uint8_t* group = s.data() + 24 + g * 128;
            for (int u = 0; u < 8; ++u) group[4 + u] = static_cast<uint8_t>((rng() % 4) << 4 | (rng() % 13));
            for (int b = 16; b < 128; ++b) group[b] = static_cast<uint8_t>(rng());
        }
    }
}

// An endless disc of the pooled sectors.
int ServePool(LumoCdRead* request) {
    std::memcpy(request->buffer, g_pool[request->sector % kPool].data(), kRaw);
    return kRaw;
}

void BM_XaStereoDecodeAndResample(benchmark::State& state) {
    MakePool();
    g_cd_read_cb = ServePool;
    CD_mode = CdlModeRT;
    xa_reset_stream();
    xa.cur_abs_sector = -1;
    xa.active = 1;
    is_playing = 1;
    is_muted = 0;
    std::vector<int16_t> out(2 * 2048);
    int64_t frames = 0;
    for (auto _ : state) {
        const int got = Lumo_CdPullSamples(out.data(), 2048);
        benchmark::DoNotOptimize(out.data());
        frames += got;
    }
    // Every output frame takes 37800 / 44100 of an input frame.
    const double sectors = static_cast<double>(frames) * (37800.0 / 44100.0) / 2016.0;
    state.counters["sectors_per_s"] = benchmark::Counter(sectors, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(sectors / kSectorsPerSecond, benchmark::Counter::kIsRate);
    is_playing = 0;
    xa.active = 0;
    g_cd_read_cb = nullptr;
}
BENCHMARK(BM_XaStereoDecodeAndResample);

}  // namespace
