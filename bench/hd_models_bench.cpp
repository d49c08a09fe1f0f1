// HD character models: resolving one registered page against a pack index of
// 45,000 entries, the work the first draw of a page after a change of its
// texels or palette does. Goal: within one blank (16.68 ms).
//
// The resolve reads only the CPU shadow of video memory, so the benchmark
// fills the shadow directly and resolves through the matcher's test seam:
// no platform or GPU is needed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/render/gpu_internal.h"
#include "platform/render/hd_select.h"

namespace {

constexpr uint32_t kEntries = 45000;
constexpr unsigned kPage = 8;                    // 4-bit page at x 512
constexpr unsigned kClut = (480u << 6) | 32u;    // palette at (512, 480)

void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(value >> (8 * i)));
}

// The palette hash of the benchmark's palette for highest index 15, computed
// by the matcher itself from the shadow.
uint64_t PaletteHash() {
    uint64_t hash = 0;
    MurnHashRect(512, 480, 16, 1, &hash);
    return hash;
}

// A pack of `kEntries` whole-page 4-bit entries (64 words x 256 rows each,
// the largest rectangle): with `palette_matches` every entry's palette hash
// is the page's, so the scan hashes rectangles until its candidate limit;
// otherwise no entry gets past the palette.
std::string WritePack(bool palette_matches) {
    const std::string root =
        (std::filesystem::temp_directory_path() / (palette_matches ? "vn-hd-models-bench-hit" : "vn-hd-models-bench-miss"))
            .string();
    std::filesystem::create_directories(root);
    std::vector<uint8_t> out{'V', 'N', 'M', 'U', 'R', 'N', '0', '1'};
    Put(out, kEntries, 4);
    Put(out, 282, 2);
    Put(out, 0, 2);
    const uint64_t palette = PaletteHash();
    for (uint32_t i = 0; i < kEntries; i++) {
        out.push_back(0);
        out.push_back(15);
        Put(out, 0, 2);
        Put(out, 0, 2);
        Put(out, 256, 2);
        Put(out, 256, 2);
        Put(out, 0x5EED0000u + i, 8);
        Put(out, palette_matches ? palette : palette ^ (i + 1), 8);
        std::string name = "model" + std::to_string(i) + ".png";
        name.resize(256, '\0');
        out.insert(out.end(), name.begin(), name.end());
    }
    std::ofstream(root + "/model-index.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return root;
}

void FillShadow() {
    for (size_t i = 0; i < size_t(VRAM_WIDTH) * VRAM_HEIGHT; i++) {
        murn_words[i] = uint16_t(i * 0x9E37u + 1);
        murn_known[i] = 1;
    }
}

void Resolve(benchmark::State& state, bool palette_matches) {
    Murn_ResetForTest();
    FillShadow();
    const std::string root = WritePack(palette_matches);
    Lumo_GpuSetHdModels(1, root.c_str());
    Lumo_GpuBeginPlayerTextureSet(0);
    Lumo_GpuRegisterPlayerTexturePage(kPage, kClut);
    Murn_ResolvePageForTest(0);  // reads the index once
    for (auto _ : state) benchmark::DoNotOptimize(Murn_ResolvePageForTest(0));
    Murn_ResetForTest();
    std::filesystem::remove_all(root);
}

void BM_ResolvePalettesDiffer(benchmark::State& state) { Resolve(state, false); }
void BM_ResolveCandidateLimit(benchmark::State& state) { Resolve(state, true); }

BENCHMARK(BM_ResolvePalettesDiffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveCandidateLimit)->Unit(benchmark::kMillisecond);

}  // namespace
