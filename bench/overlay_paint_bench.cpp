// Cost of painting the host's own overlay panels on the CPU.
//
// The yardstick is one bare blend pass: BlendPixel once over every pixel of
// the cutscene-skip prompt's surface at the greatest scale, 2.5 (1150 x 660).
// A representative panel repaint at that scale (clearing, PaintFrame,
// LookTitle, two LookRowBands and a LookHelpBox with its texts; the painter
// keeps no glyph cache) is measured against it. Goal: a repaint costs at most
// 2x the blend pass. BM_PanelRepaintToBlend times both alternately and
// reports the ratio as its counter "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "boot/host/host_painter.h"

namespace {

constexpr float kScale = 2.5f;
constexpr float kDesignW = 460.0f, kDesignH = 264.0f;

bool Ready(benchmark::State& state) {
    const int w = static_cast<int>(kDesignW * kScale), h = static_cast<int>(kDesignH * kScale);
    if (!OverlayFontReady()) {
        state.SkipWithError("the overlay font did not load");
        return false;
    }
    if (!OverlaySurfaceResize(w, h)) {
        state.SkipWithError("no memory for the surface");
        return false;
    }
    return true;
}

void BlendPass() {
    OverlaySurface* s = &s_overlaySurface;
    const Color c = {0.3f, 0.4f, 0.5f, 0.97f};
    for (int y = 0; y < s->h - 1; ++y) {
        for (int x = 0; x < s->w; ++x) BlendPixel(s, x, y, c, 1.0f);
    }
}

void PanelRepaint() {
    OverlaySurface* s = &s_overlaySurface;
    std::memset(s->pixels, 0, static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
    const Painter p{s, nullptr, kScale};
    PaintFrame(&p, kDesignW, kDesignH);
    LookTitle(&p, kDesignW, 66, "SKIP CUTSCENE", "MOVIE PAUSED");
    LookRowBand(&p, kDesignW, 96, 119, 0, 1);
    LookRowBand(&p, kDesignW, 140, 163, 1, 0);
    LookHelpBox(&p, kDesignW, 186, 70, "Skipping jumps to the end of the movie; the story goes on from there.",
                "Up/Down select   Enter confirm   Esc keep watching");
    OverlayMarkSolidTexel(s);
}

void BM_OverlayBlendPass(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
    }
    state.counters["surface_w"] = s_overlaySurface.w;
    state.counters["surface_h"] = s_overlaySurface.h - 1;
}
BENCHMARK(BM_OverlayBlendPass)->Unit(benchmark::kMillisecond);

void BM_OverlayPanelRepaint(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        PanelRepaint();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
    }
}
BENCHMARK(BM_OverlayPanelRepaint)->Unit(benchmark::kMillisecond);

// Both, alternately: "ratio" is repaint time over blend-pass time (goal <= 2).
void BM_PanelRepaintToBlend(benchmark::State& state) {
    if (!Ready(state)) return;
    using Clock = std::chrono::steady_clock;
    double repaint = 0, blend = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PanelRepaint();
        const auto t1 = Clock::now();
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
        const auto t2 = Clock::now();
        repaint += std::chrono::duration<double, std::milli>(t1 - t0).count();
        blend += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["repaint_ms"] = repaint / n;
    state.counters["blend_ms"] = blend / n;
    state.counters["ratio"] = blend > 0 ? repaint / blend : 0;
}
BENCHMARK(BM_PanelRepaintToBlend)->Unit(benchmark::kMillisecond);

}  // namespace
