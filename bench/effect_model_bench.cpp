// Drawing a 200-face effect model (50 faces of each group, every face facing
// the camera and linked) against the bare coprocessor work of its faces in
// the same run: each face's three vertices projected together, its normal
// clip value and its average depth. Goal: the draw at most 2 x that work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "effect_model_data.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/camera.h"

namespace {

using benchmodel::kFacesPerGroup;
using benchmodel::EffectModel;

constexpr double kGoalRatio = 2.0;
constexpr unsigned kRtpt = 0x280030, kNclip = 0x1400006, kAvsz3 = 0x158002D;

// Each iteration times two stretches back to back, the full model draw from t0 to t1 and the bare
// projection work from t1 to t2, so both sides of the ratio run under the same conditions.
void BM_EffectModelDraw(benchmark::State& state) {
    std::vector<uint8_t> bytes = EffectModel();
    auto* model = reinterpret_cast<FieldTexturedModel*>(bytes.data());
    std::vector<OT_TYPE> table(4096);
    std::vector<uint8_t> buffer(57344);
    g_GameState.render_buffers.ordering[0] = table.data();
    g_GameState.render_buffers.animation[0] = buffer.data();
    g_ActiveDrawSlot = 0;
    static GteMatrix view{};
    // 4096 is 1.0 in the matrices' fixed point, so the view is the identity and the placement
    // alone sets where the model lands.
    view.m[0][0] = view.m[1][1] = view.m[2][2] = 4096;
    int32_t distance = 256;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view);
    g_GeomScroll.position.projectionDistance = &distance;
    InitGeom();
    SetGeomOffset(160, 120);
    SetGeomScreen(distance);
    GteMatrix placement{};
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = 4096;
    // At depth 2000 with projection distance 256, the grid's left edge x = -600 lands near 160 -
    // 600 * 256 / 2000 = 83, so the whole grid stays on screen.
    placement.t[2] = 2000;

    // The faces' vertices in draw order, for the bare coprocessor work.
    std::vector<SVECTOR> corners;
    const size_t vertex_at = benchmodel::kEffectModelVertexAt;
    // The model stores four vertices of 8 bytes for every face, triangles included, hence the
    // stride 4 * f. Face 100, corner 2 is vertex 402, 3216 bytes into the vertices. Quads also
    // give only their first three corners.
    for (int f = 0; f < 4 * kFacesPerGroup; ++f)
        for (int k = 0; k < 3; ++k) {
            int16_t xyz[3];
            std::memcpy(xyz, bytes.data() + vertex_at + 8 * size_t(4 * f + k), sizeof xyz);
            corners.push_back(SVECTOR{xyz[0], xyz[1], xyz[2], 0});
        }

    using Clock = std::chrono::steady_clock;
    Clock::duration draw{}, bare{};
    int linked = 0;
    for (auto _ : state) {
        // Emptying the table and rewinding the packet offset stay outside the timing. Without the
        // rewind the offset would grow by 11200 bytes a draw, and the 57344-byte buffer has room
        // for only five.
        for (OT_TYPE& e : table) e = OT_TYPE{LUMO_OT_END, 0};
        g_DrawPacketOffset = 0;
        const Clock::time_point t0 = Clock::now();
        FieldFx_ModelDraw(model, &placement);
        const Clock::time_point t1 = Clock::now();
        linked = g_DrawPacketOffset;
        // 50 faces of each packet size make 50 * 224 = 11200 bytes. Any other total means the two
        // sides did not handle the same faces.
        if (linked != 50 * (48 + 56 + 56 + 64)) state.SkipWithError("not every face was drawn");
        GteMatrix m{};
        CompMatrix(&view, &placement, &m);
        SetRotMatrix(&m);
        SetTransMatrix(&m);
        uint32_t sink = 0;
        for (size_t f = 0; f < corners.size(); f += 3) {
            Lumo_GteLdv3(&corners[f], &corners[f + 1], &corners[f + 2]);
            // The projection must come first, as the clip and depth commands work on the screen
            // positions and depths it leaves behind.
            Lumo_GteCommand(kRtpt);
            Lumo_GteCommand(kNclip);
            Lumo_GteCommand(kAvsz3);
            sink += Lumo_GteDataRead(7);
        }
        benchmark::DoNotOptimize(sink);
        const Clock::time_point t2 = Clock::now();
        draw += t1 - t0;
        bare += t2 - t1;
    }
    const double ratio = std::chrono::duration<double>(draw).count() / std::chrono::duration<double>(bare).count();
    state.counters["ratio"] = ratio;
    state.counters["bytes_linked"] = linked;
    char label[160];
    std::snprintf(label, sizeof label, "draw %.2f us, coprocessor work %.2f us: ratio %.2f (goal at most %.1f)",
                  std::chrono::duration<double, std::micro>(draw).count() / double(state.iterations()),
                  std::chrono::duration<double, std::micro>(bare).count() / double(state.iterations()), ratio,
                  kGoalRatio);
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations() * 4 * kFacesPerGroup);
    // The table and buffer are locals, so the global state must let go of them before they are
    // freed.
    g_GameState.render_buffers.ordering[0] = nullptr;
    g_GameState.render_buffers.animation[0] = nullptr;
}

BENCHMARK(BM_EffectModelDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
