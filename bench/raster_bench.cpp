// Fill rate of the software rasterizer in megapixels per second (counter
// "Mpix/s", pixels written per second of wall time) for the three loads that
// dominate a field frame: 16 x 16 4-bit colour-table sprites, large shaded
// triangles and semi-transparent tiles. The console's own GPU fills about 33
// Mpixel/s; the goal is at least twenty times that on one core.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/render/software_rasterizer.h"

namespace {

const DrawBackend& B = software_rasterizer;

uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }

void SetTexpage(uint32_t word) { B.texpage_mode(std::bit_cast<ParamDrawTexpageMode>(word)); }

// Packets as they sit in the queue: one command word per 64-bit slot.
struct Packets {
    std::vector<uint64_t> slots;
    std::vector<int> starts;
    int64_t pixels = 0;
    void Add(std::initializer_list<uint32_t> words, int64_t drawn) {
        starts.push_back(int(slots.size()));
        slots.insert(slots.end(), words.begin(), words.end());
        pixels += drawn;
    }
};

void Run(benchmark::State& state, const Packets& p) {
    for (auto _ : state) {
        for (size_t i = 0; i < p.starts.size(); i++) {
            const int at = p.starts[i];
            B.push_prim(p.slots.data() + at, int(p.slots.size()) - at);
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(p.pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// A 4-bit texture page at x 640 with a 16-entry colour table; index 0 (the
// transparent texel) on one texel in eight, as in typical sprite art.
void UploadSpriteTexture() {
    std::vector<uint16_t> page(64 * 256);
    for (size_t i = 0; i < page.size(); i++) {
        uint16_t w = 0;
        for (int n = 0; n < 4; n++) w |= uint16_t((((i * 4 + n) * 7) % 8 == 0 ? 0 : 1 + (i * 4 + n) % 15) << (4 * n));
        page[i] = w;
    }
    RECT r{640, 0, 64, 256};
    B.load_image(&r, page.data());
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; i++) clut[i] = uint16_t(i * 0x0842 + 0x0421);
    RECT c{0, 500, 16, 1};
    B.load_image(&c, clut.data());
}

void BM_Sprites16x16Clut4(benchmark::State& state) {
    SoftwareRasterizer_Reset();
    UploadSpriteTexture();
    const bool modulated = state.range(0) != 0;
    SetTexpage(10);  // page x 640, 4-bit, dithering on (sprites ignore it)
    const uint16_t clut = 500 << 6;
    Packets p;
    for (int n = 0; n < 2000; n++) {
        const int x = (n * 37) % 600, y = (n * 53) % 480;
        const uint32_t colour = modulated ? 0x6090B0 : 0x808080;
        const uint32_t uv = uint32_t((n * 16) & 0xF0) | uint32_t((n * 48) & 0xF0) << 8;
        p.Add({0x7C000000u | colour, XY(x, y), uv | uint32_t(clut) << 16}, 16 * 16);
    }
    Run(state, p);
}
BENCHMARK(BM_Sprites16x16Clut4)->ArgName("modulated")->Arg(0)->Arg(1);

void BM_LargeShadedTriangles(benchmark::State& state) {
    SoftwareRasterizer_Reset();
    SetTexpage(0x200);  // dithered, as the game draws them
    Packets p;
    for (int n = 0; n < 16; n++) {
        const int ox = (n % 4) * 150, oy = (n / 4) * 60;
        // 320 x 240 right triangles: 38400 pixels each.
        p.Add({0x30000000u | 0x2040F0, XY(ox, oy), 0xF04020, XY(ox + 320, oy), 0x20F040, XY(ox, oy + 240)},
              320 * 240 / 2);
    }
    Run(state, p);
}
BENCHMARK(BM_LargeShadedTriangles);

void BM_SemiTransparentTiles(benchmark::State& state) {
    SoftwareRasterizer_Reset();
    const int abr = int(state.range(0));
    SetTexpage(uint32_t(abr) << 5);
    Packets p;
    for (int n = 0; n < 64; n++) {
        const int x = (n * 67) % 700, y = (n * 29) % 300;
        p.Add({0x62000000u | 0x406080, XY(x, y), uint32_t(64) | uint32_t(64) << 16}, 64 * 64);
    }
    Run(state, p);
}
BENCHMARK(BM_SemiTransparentTiles)->ArgName("abr")->DenseRange(0, 3);

}  // namespace
