// Effect drawing against the geometry unit's own cost, measured side by side
// in one run: a 24-segment ring band must take at most 3 times its 24 RTPT +
// 24 RTPS, and a 100-point textured ribbon at most 3 times its 200 RTPS. The
// rest of a routine's time is packet building, so the ratio says how much
// the routine adds to the projections it cannot avoid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "lumo/gte.h"
#include "render/camera.h"

namespace {

constexpr unsigned kRtps = 0x180001;
constexpr unsigned kRtpt = 0x280030;
constexpr int kOrderingEntries = 4096;
constexpr size_t kPacketBufferBytes = 57344;
constexpr int kRingSegments = 24;
constexpr int kRibbonPoints = 100;

GteMatrix g_view;
int32_t g_distance = 240;

// One draw buffer with its ordering table and packet buffer, and a camera
// looking down the z axis from 2000 units away.
void SetUpFrame() {
    static std::vector<OT_TYPE> ordering(kOrderingEntries);
    static std::vector<uint8_t> packets(kPacketBufferBytes);
    ClearOTagR(ordering.data(), kOrderingEntries);
    g_GameState.render_buffers.ordering[0] = ordering.data();
    g_GameState.render_buffers.animation[0] = packets.data();
    g_ActiveDrawSlot = 0;
    g_DrawPacketOffset = 0;
    g_view = {};
    g_view.m[0][0] = g_view.m[1][1] = g_view.m[2][2] = 4096;
    g_view.t[2] = 2000;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&g_view);
    g_GeomScroll.position.projectionDistance = &g_distance;
    SetGeomScreen(g_distance);
    SetGeomOffset(160, 120);
    g_FieldFxSpriteParams = {};
}

// A new frame for the next draw: empty buffer, cleared table (outside the
// measured time).
void NextFrame() {
    ClearOTagR(g_GameState.render_buffers.ordering[0], kOrderingEntries);
    g_DrawPacketOffset = 0;
}

using Clock = std::chrono::steady_clock;

// Times `work` (one frame's draw) and `baseline` (its projections alone)
// alternately, and reports their ratio against the goal.
template <typename Work, typename Baseline>
void Compare(benchmark::State& state, double goal, Work work, Baseline baseline) {
    SetUpFrame();
    Clock::duration drawing{}, projecting{};
    for (auto _ : state) {
        NextFrame();
        auto t0 = Clock::now();
        work();
        drawing += Clock::now() - t0;
        t0 = Clock::now();
        baseline();
        projecting += Clock::now() - t0;
    }
    const double n = double(state.iterations());
    const double draw_us = std::chrono::duration<double, std::micro>(drawing).count() / n;
    const double gte_us = std::chrono::duration<double, std::micro>(projecting).count() / n;
    const double ratio = draw_us / gte_us;
    state.counters["draw_us"] = draw_us;
    state.counters["gte_us"] = gte_us;
    state.counters["ratio_to_gte"] = ratio;
    state.counters["ratio_to_goal"] = ratio / goal;
    char label[128];
    std::snprintf(label, sizeof label, "%.2f us drawing, %.2f us its projections: %.2fx (goal at most %gx)", draw_us,
                  gte_us, ratio, goal);
    state.SetLabel(label);
}

void BM_RingBand(benchmark::State& state) {
    const GteShortVector at{0, 0, 0, 0};
    const RenderColor inner{200, 100, 50}, outer{20, 40, 250};
    const SVECTOR v[4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {50, 0, 0, 0}, {0, 50, 0, 0}};
    Compare(
        state, 3.0,
        [&] { FieldFx_DrawRingBand(&at, 300, 600, kRingSegments, nullptr, 4096, 4096, &inner, &outer, 128, 1); },
        [&] {
            for (int i = 0; i < kRingSegments; ++i) {
                Lumo_GteLdv3(&v[0], &v[1], &v[2]);
                Lumo_GteCommand(kRtpt);
                Lumo_GteLdv0(&v[3]);
                Lumo_GteCommand(kRtps);
            }
            benchmark::DoNotOptimize(Lumo_GteDataRead(14));
        });
}
BENCHMARK(BM_RingBand);

void BM_TexturedRibbon(benchmark::State& state) {
    static GteShortVector points[kRibbonPoints + 1];
    for (int i = 0; i <= kRibbonPoints; ++i) {
        points[i] = {int16_t(-500 + 10 * i), int16_t((i % 7) * 8 - 24), int16_t(i * 3), 0};
    }
    const RenderColor near{255, 200, 100}, far{10, 20, 200};
    Compare(
        state, 3.0,
        [&] {
            FieldFx_DrawTexturedRibbon(points, kRibbonPoints, 40, 0, 0, 64, 16, 0, 0, 128, &near, &far, 1);
        },
        [&] {
            for (int i = 0; i < 2 * kRibbonPoints; ++i) {
                Lumo_GteLdv0(&points[i / 2]);
                Lumo_GteCommand(kRtps);
            }
            benchmark::DoNotOptimize(Lumo_GteDataRead(14));
        });
}
BENCHMARK(BM_TexturedRibbon);

}  // namespace
