// The batch flush of the GL renderer.
//
// Batching cost (no GL work, no display needed): converting a frame's worth
// of semi-transparent quads and planning their overlap-free batches against
// converting the same quads opaque. Goal: BM_SemiBatching at most 3x
// BM_OpaqueConversion (CPU time per frame).
//
// Whole frames (information only): one field-like frame converted, flushed
// and waited for on llvmpipe at internal resolutions 1, 2 and 4, next to the
// software rasterizer drawing the same frame. These run on the renderer's own
// hidden window and GL context (LUMO_HEADLESS "gpu"), so they need an X
// display: run them with DISPLAY set (for example under `Xvfb :99 &` with
// DISPLAY=:99); without one they report an error and skip.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"
#include "platform/render/video_settings.h"

namespace {

uint32_t Cmd(uint32_t c, uint32_t rgb) { return c << 24 | (rgb & 0xFFFFFF); }
uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
uint32_t Size(int w, int h) { return uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16; }

// Packets as they sit in the queue: one word per 64-bit slot.
struct Frame {
    std::vector<uint64_t> slots;
    std::vector<int> starts;
    void Add(std::initializer_list<uint32_t> words) {
        starts.push_back(int(slots.size()));
        slots.insert(slots.end(), words.begin(), words.end());
    }
};

// 600 flat quads of 8 to 40 pixels scattered over a 320 x 240 screen (they
// overlap often), all semi-transparent or all opaque. 600 quads fill most of
// one batch.
Frame Quads(bool semi) {
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Frame f;
    for (int i = 0; i < 600; i++) {
        const int x = pick(0, 300), y = pick(0, 220), w = pick(8, 40), h = pick(8, 40);
        f.Add({Cmd(semi ? 0x2A : 0x28, uint32_t(pick(0, 0xFFFFFF))), XY(x, y), XY(x + w, y), XY(x, y + h),
               XY(x + w, y + h)});
    }
    return f;
}

// A field-like frame: a 320 x 240 background of 16 x 16 tiles, 120 shaded
// triangles, 150 semi-transparent quads (effects) and a few large
// semi-transparent boxes (dialogue windows) on top.
Frame FieldFrame() {
    std::mt19937 rng(9);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Frame f;
    for (int ty = 0; ty < 15; ty++) {
        for (int tx = 0; tx < 20; tx++) f.Add({Cmd(0x78, uint32_t(pick(0, 0xFFFFFF))), XY(tx * 16, ty * 16)});
    }
    for (int i = 0; i < 120; i++) {
        const int x = pick(0, 280), y = pick(0, 200);
        // Braced lists evaluate in order: the frame is the same every run.
        f.Add({Cmd(0x30, uint32_t(pick(0, 0xFFFFFF))), XY(x, y), uint32_t(pick(0, 0xFFFFFF)),
               XY(x + pick(5, 40), y + pick(0, 20)), uint32_t(pick(0, 0xFFFFFF)),
               XY(x + pick(0, 20), y + pick(5, 40))});
    }
    for (int i = 0; i < 150; i++) {
        const int x = pick(0, 300), y = pick(0, 220), w = pick(4, 24), h = pick(4, 24);
        f.Add({Cmd(0x2A, uint32_t(pick(0, 0xFFFFFF))), XY(x, y), XY(x + w, y), XY(x, y + h), XY(x + w, y + h)});
    }
    for (int i = 0; i < 4; i++) f.Add({Cmd(0x62, 0x202020), XY(16 + i * 8, 150 + i * 6), Size(288, 72)});
    return f;
}

template <class Push>
void PushAll(const Frame& f, Push&& push) {
    for (size_t i = 0; i < f.starts.size(); i++) {
        const int at = f.starts[i];
        push(f.slots.data() + at, int(f.slots.size()) - at);
    }
}

// Conversion and planning without any platform.
struct PlanOnly {
    PlanOnly() {
        Draw_SetConversionOnlyForTest(true);
        Draw_SetFlushPlanOnlyForTest(true);
        scissor_rect = {0, 0, 320, 240};
        Draw_ResetBuffer();
    }
    ~PlanOnly() {
        Draw_ResetBuffer();
        Draw_SetFlushPlanOnlyForTest(false);
        Draw_SetConversionOnlyForTest(false);
    }
};

void BM_OpaqueConversion(benchmark::State& state) {
    PlanOnly plan;
    const Frame f = Quads(false);
    for (auto _ : state) {
        PushAll(f, Draw_PushPrim);
        Draw_ResetBuffer();
    }
    state.counters["quads/s"] = benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpaqueConversion);

// The same conversion with the flush's walk: overlap tests, copy rectangles.
void BM_SemiBatching(benchmark::State& state) {
    PlanOnly plan;
    const Frame f = Quads(true);
    Draw_ResetFlushStatsForTest();
    for (auto _ : state) {
        PushAll(f, Draw_PushPrim);
        Draw_FlushBuffer();
    }
    const FlushStats& s = Draw_GetFlushStatsForTest();
    state.counters["batches/frame"] = double(s.semi_batches) / double(state.iterations());
    state.counters["copies/frame"] = double(s.copy_rects) / double(state.iterations());
    state.counters["quads/s"] = benchmark::Counter(600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SemiBatching);

// The opaque walk, for comparison: one run, no planning to speak of.
void BM_OpaqueBatching(benchmark::State& state) {
    PlanOnly plan;
    const Frame f = Quads(false);
    for (auto _ : state) {
        PushAll(f, Draw_PushPrim);
        Draw_FlushBuffer();
    }
}
BENCHMARK(BM_OpaqueBatching);

// ------------------------------------------------------------ with GL --

// Starts the renderer on a hidden window once; false when it cannot.
bool StartGl(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display: set DISPLAY (for example Xvfb :99 and DISPLAY=:99)");
        return false;
    }
    setenv("LUMO_HEADLESS", "gpu", 0);
    if (!InitPlatform() || !GpuReady()) {
        state.SkipWithError((std::string("GL renderer did not start: ") + gpu_first_error).c_str());
        return false;
    }
    return true;
}

void BM_LlvmpipeFrame(benchmark::State& state) {
    if (!StartGl(state)) return;
    const int scale = int(state.range(0));
    if (Lumo_VideoSetInternalResolution(scale) != 0 || (scale > 1 && !scaled_vram_render)) {
        state.SkipWithError("scaled target not available");
        return;
    }
    const Frame f = FieldFrame();
    Draw_SetAreaStart(0, 0);
    Draw_SetAreaEnd(319, 239);
    Draw_SetOffset(0, 0);
    Draw_ResetFlushStatsForTest();
    for (auto _ : state) {
        PushAll(f, Draw_PushPrim);
        Draw_FlushBuffer();
        SubmitCmdAndWait();
    }
    const FlushStats& s = Draw_GetFlushStatsForTest();
    state.counters["draws/frame"] = double(s.draws) / double(state.iterations());
    state.counters["batches/frame"] = double(s.semi_batches) / double(state.iterations());
    Lumo_VideoSetInternalResolution(1);
}
BENCHMARK(BM_LlvmpipeFrame)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SoftwareFrame(benchmark::State& state) {
    const DrawBackend& b = software_rasterizer;
    SoftwareRasterizer_Reset();
    b.area_start(0, 0);
    b.area_end(319, 239);
    const Frame f = FieldFrame();
    for (auto _ : state) {
        PushAll(f, b.push_prim);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SoftwareFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
