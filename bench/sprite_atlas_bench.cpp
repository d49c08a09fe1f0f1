// Loading the largest HD sprite atlas (1088 x 16320 PNG, 1920 cells) next to
// a bare libpng decode of the same file: the per-cell preparation and the
// upload should cost at most as much again as the decode. Needs a GPU
// platform: run with LUMO_HEADLESS=gpu and DISPLAY set. The test run's short
// pass (VN_BENCH_SHORT set) loads an eighth of it, 240 cells.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/gpu_internal.h"
#include "platform/render/hd_select.h"

namespace {

constexpr int kW = 1088;
const int kH = std::getenv("VN_BENCH_SHORT") ? 16320 / 8 : 16320;

// The atlas file, written once: noisy opaque art with one texel in ten
// transparent (so colour bleed has work) over a noisy reference.
const std::string& AtlasFile() {
    static std::string path;
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / "vn-sprite-atlas-bench.png").string();
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    uint32_t s = 12345;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        s = s * 1664525u + 1013904223u;
        rgba[i] = uint8_t(s >> 24);
        rgba[i + 1] = uint8_t(s >> 16);
        rgba[i + 2] = uint8_t((i / 4 / kW) & 0xFF);
        const bool art = i / 4 / kW < size_t(kH / 2);
        rgba[i + 3] = art && (s >> 8) % 10 == 0 ? 0 : 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kW;
    image.height = kH;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), image.message);
        std::exit(1);
    }
    return path;
}

bool StartGpu(benchmark::State& state) {
    if (std::getenv("LUMO_HEADLESS") == nullptr) setenv("LUMO_HEADLESS", "gpu", 1);
    if (!InitPlatform() || !GpuReady()) {
        state.SkipWithError("no GPU platform (set DISPLAY and LUMO_HEADLESS=gpu)");
        return false;
    }
    return true;
}

void BM_LoadLargestAtlas(benchmark::State& state) {
    const std::string& path = AtlasFile();
    if (!StartGpu(state)) return;
    // The texture is made once per run, not per load.
    if (!EnsureSpriteAtlasTexture()) {
        state.SkipWithError("no atlas texture");
        return;
    }
    for (auto _ : state) {
        Lumo_GpuResetSpriteAtlases();
        if (Lumo_GpuLoadSpriteAtlas(1, path.c_str()) != 1) {
            state.SkipWithError("atlas refused");
            return;
        }
    }
    Lumo_GpuResetSpriteAtlases();
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_LoadLargestAtlas)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeLargestAtlasPng(benchmark::State& state) {
    const std::string& path = AtlasFile();
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            state.SkipWithError(image.message);
            return;
        }
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            state.SkipWithError(image.message);
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_DecodeLargestAtlasPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
