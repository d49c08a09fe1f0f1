// Cost of a screenshot's PNG, which the game waits for.
//
// A 3840 x 1792 frame (the rendered picture at picture detail 8 in
// widescreen: gradients, flat areas and noise, as a room's background has
// them) encoded as the host encodes it, against zlib's compress2 at level 6
// of the same filtered rows (read back out of the PNG) in the same run.
// Goal: "ratio" (encoding over compress2) at most 3; "encode_ms" is the
// absolute time. The test run's short pass (VN_BENCH_SHORT set) encodes a
// quarter-size frame once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/host/host_screenshot.h"

namespace {

const bool kShort = std::getenv("VN_BENCH_SHORT") != nullptr;
const int kW = kShort ? 960 : 3840, kH = kShort ? 448 : 1792;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    uint32_t r = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kW + size_t(x)) * 3];
            r = r * 1664525u + 1013904223u;
            const int tile = (x / 64 + y / 64) % 4;
            p[0] = uint8_t(tile == 0 ? x / 16 : tile == 1 ? 90 : (x + y) / 8);
            p[1] = uint8_t(tile == 2 ? (r >> 29) + 100 : y / 8);
            p[2] = uint8_t(tile == 3 ? (r >> 27) : 60 + (x & 15));
        }
    return rgb;
}

// The PNG's filtered rows: its IDAT chunks inflated.
std::vector<uint8_t> FilteredRows(const unsigned char* png, int size) {
    std::vector<uint8_t> idat;
    for (int pos = 8; pos + 12 <= size;) {
        const uint32_t length = uint32_t(png[pos]) << 24 | uint32_t(png[pos + 1]) << 16 |
                                uint32_t(png[pos + 2]) << 8 | png[pos + 3];
        if (std::memcmp(png + pos + 4, "IDAT", 4) == 0) idat.insert(idat.end(), png + pos + 8, png + pos + 8 + length);
        pos += int(length) + 12;
    }
    std::vector<uint8_t> rows(size_t(kW * 3 + 1) * kH);
    uLongf n = rows.size();
    if (uncompress(rows.data(), &n, idat.data(), uLong(idat.size())) != Z_OK) rows.clear();
    return rows;
}

void BM_ScreenshotPngToCompress2(benchmark::State& state) {
    const std::vector<uint8_t> frame = Frame();
    int size = 0;
    unsigned char* first = Host_EncodeScreenshotPng(frame.data(), kW, kH, &size);
    const std::vector<uint8_t> rows = first != nullptr ? FilteredRows(first, size) : std::vector<uint8_t>{};
    std::free(first);
    if (rows.empty()) {
        state.SkipWithError("no PNG");
        return;
    }
    std::vector<uint8_t> out(compressBound(uLong(rows.size())));
    using Clock = std::chrono::steady_clock;
    double encode = 0, deflate = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        unsigned char* png = Host_EncodeScreenshotPng(frame.data(), kW, kH, &size);
        benchmark::DoNotOptimize(png);
        const auto t1 = Clock::now();
        uLongf n = out.size();
        compress2(out.data(), &n, rows.data(), uLong(rows.size()), 6);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = Clock::now();
        std::free(png);
        encode += std::chrono::duration<double, std::milli>(t1 - t0).count();
        deflate += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["encode_ms"] = encode / n;
    state.counters["compress2_ms"] = deflate / n;
    state.counters["ratio"] = deflate > 0 ? encode / deflate : 0;
    state.counters["png_bytes"] = size;
}
BENCHMARK(BM_ScreenshotPngToCompress2)->Unit(benchmark::kMillisecond)->Iterations(kShort ? 1 : 5);

}  // namespace
