// HD backgrounds: linking 4096 HD tiles, every one with its seam copy, into
// the ordering table (goal: at most 1 % of the console's 33.4 ms field frame,
// 334 us), with 60 Hz presentation off (argument 0) and on (1, every
// packet's interpolation pair checked), and hashing a 256 MiB pack file with the pack manager's SHA-256
// next to the system's sha256sum over the same file in the same run (goal:
// at least half its speed; the counter "vs_sha256sum" is the ratio of
// speeds). The test run's short pass (VN_BENCH_SHORT set) hashes 16 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "boot/host/host_hd.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/interp.h"
#include "render/camera.h"
#include "render/hd_background.h"

namespace {

constexpr uint32_t kTiles = 4096;

void BM_LinkHdTiles(benchmark::State& state) {
    alignas(8) static uint8_t block[4096] = {};
    GeomState h{};
    const uint32_t bytes = sizeof block;
    std::memcpy(h.pad00, &bytes, 4);
    h.entry_offset = 64;
    std::memcpy(block, &h, sizeof h);
    void* saved = g_GameState.geometry_state;
    g_GameState.geometry_state = block;
    std::vector<int16_t> xy(2 * kTiles);
    std::vector<uint8_t> seam(kTiles);
    for (uint32_t i = 0; i < kTiles; ++i) {
        // A 64 x 64 grid of tiles over the widescreen picture, each with a copy.
        xy[2 * i] = int16_t(-112 + int(i % 64) * 8);
        xy[2 * i + 1] = int16_t(int(i / 64) * 3);
        seam[i] = i % 2 ? 1 : 2;
    }
    std::vector<RenderTilePacket> packets[2];
    HdBackdropGroup layer{};
    layer.count = kTiles;
    layer.group = 0;
    layer.key = 0x1234;
    layer.xy = xy.data();
    layer.seam = seam.data();
    for (int b = 0; b < 2; ++b) {
        packets[b].assign(2 * kTiles, RenderTilePacket{});
        layer.packets[b] = packets[b].data();
    }
    for (uint32_t i = 0; i < 2 * kTiles; ++i)
        Lumo_GpuRegisterInterpolationBackgroundPair(&packets[0][i], &packets[1][i]);
    std::unique_ptr<OT_TYPE[]> ot(new OT_TYPE[4096]);
    // Argument 1: 60 Hz presentation on, so every packet's pair is checked.
    const bool saved_interpolation = interpolation_enabled;
    interpolation_enabled = state.range(0) != 0;
    for (auto _ : state) {
        ot[4095] = OT_TYPE{0, 0};
        Render_LinkHdTiles(0, ot.get(), &layer, kHdWideCell, nullptr);
        benchmark::DoNotOptimize(ot[4095]);
    }
    state.counters["packets"] = double(2 * kTiles);
    interpolation_enabled = saved_interpolation;
    g_GameState.geometry_state = saved;
}
BENCHMARK(BM_LinkHdTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

const size_t kHashBytes = std::getenv("VN_BENCH_SHORT") ? (16u << 20) : (256u << 20);

const std::string& HashFile() {
    static std::string path;
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / "vn-hd-hash-bench.bin").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> piece(1 << 20);
    uint32_t s = 92;
    for (size_t at = 0; at < kHashBytes; at += piece.size()) {
        for (char& c : piece) {
            s = s * 1664525u + 1013904223u;
            c = char(s >> 24);
        }
        out.write(piece.data(), std::streamsize(piece.size()));
    }
    return path;
}

// Seconds sha256sum takes over the file (the best of three runs).
double SystemSeconds(const std::string& path) {
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "sha256sum '" + path + "' > /dev/null";
        if (std::system(command.c_str()) != 0) return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_HdHashFile(benchmark::State& state) {
    const std::string& path = HashFile();
    const double system = SystemSeconds(path);
    if (system <= 0) {
        state.SkipWithError("sha256sum did not run");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        char hex[65];
        const auto start = std::chrono::steady_clock::now();
        if (!HdHashFile(path.c_str(), hex)) {
            state.SkipWithError("the file could not be hashed");
            return;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHashBytes));
    state.counters["sha256sum_MBps"] = double(kHashBytes) / system / 1e6;
    state.counters["vs_sha256sum"] = system / best;
}
BENCHMARK(BM_HdHashFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
