// The mirror's placement and reversed draw of a 1000-primitive model next to
// a normal draw (Render_DrawEntity) of the same model, both from vertices
// projected once. Goal: the mirror at most 1.5 times the normal draw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/pgxp.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"
#include "synthetic_model.h"
#include "room_lib/mirror.h"

namespace {

using namespace benchmodel;
// Per part: 30 textured quads, 30 textured triangles, 20 Gouraud quads and
// 20 Gouraud triangles; 1000 in all.
constexpr PrimMix kMix{30, 30, 20, 20};
static_assert(kMix.PerModel() == 1000);
constexpr int kScreen = 512;

struct Model {
    std::vector<uint8_t> data;
    std::vector<uint64_t> block;
};

// The reflected actor, drawn normally, and its reflection across the line
// z = 600 in front of it.
struct Scene {
    std::vector<uint8_t> animation = BuildAnimation();
    Model target_model, reflection_model;
    FieldActor target{};
    FieldActor reflection{};
    RenderMatrix view{{{4096, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}}, 0, {0, -200, 4000}};

    static void Set(RenderObjectEntity* obj, Model& m, const std::vector<uint8_t>& data) {
        m.data = data;
        uint32_t block_bytes = 0;
        if (!Render_CheckModel(m.data.data(), uint32_t(m.data.size()), &block_bytes)) std::abort();
        m.block.assign(block_bytes / 8 + 1, 0);
        Render_SetupEntityPrims(obj, m.data.data(), m.block.data(), 640, 0, 0, 480, 1, nullptr, 1);
        obj->variant_visible = 1;
    }

    Scene() {
        g_GameState.render_buffers.ordering[0] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering0);
        g_GameState.render_buffers.ordering[1] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering1);
        ClearOTagR(g_GameState.render_buffers.ordering[0], kOrderingTableEntries);
        ClearOTagR(g_GameState.render_buffers.ordering[1], kOrderingTableEntries);
        SetGeomScreen(kScreen);
        SetGeomOffset(160, 120);
        g_ActiveDrawSlot = 0;
        const std::vector<uint8_t> model = BuildModel(kMix);
        Set(&target.render_object, target_model, model);
        Set(&reflection.render_object, reflection_model, model);
        target.action_data = animation.data();
        target.anim.parts.frame = 3;
        RenderObjectEntity& t = target.render_object;
        for (int i = 0; i < 3; ++i) t.model_matrix.rotation[i][i] = 4096;
        t.model_matrix.translation[2] = 200;
        Anim_BuildRotationMatrices(&t, animation.data(), 3);
        Render_TransformVertices(&t);
        Render_TransformMorphVertices(&t, &view);
        reflection.render_object.reflection_owner = &target;
        reflection.render_object.animation_state = 5;
        RoomEffect_StoreMirrorLine(&reflection, RoomMirrorLine{uint16_t(-2000), 600, 2000, 600});
    }
};

void BM_DrawEntity1000(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        Render_DrawEntity(&scene.target.render_object, &scene.view);
        benchmark::ClobberMemory();
    }
}

void BM_MirrorPlaceAndDraw1000(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        RoomEffect_ModelUpdate(&scene.reflection);
        RoomEffect_ModelDraw(&scene.reflection.render_object);
        benchmark::ClobberMemory();
    }
}

// Both draws timed turn about in one run, so that a busy machine slows both
// alike: reports the mirror's time over the normal draw's and that ratio
// over the 1.5 goal.
void BM_MirrorOverNormalDraw(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr double kGoal = 1.5;
    Scene scene;
    Clock::duration normal{}, mirror{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Render_DrawEntity(&scene.target.render_object, &scene.view);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        RoomEffect_ModelUpdate(&scene.reflection);
        RoomEffect_ModelDraw(&scene.reflection.render_object);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        normal += t1 - t0;
        mirror += t2 - t1;
    }
    const double ratio = normal.count() > 0 ? double(mirror.count()) / double(normal.count()) : 0.0;
    state.counters["mirror_over_normal"] = ratio;
    state.counters["ratio_to_goal"] = ratio / kGoal;
}

BENCHMARK(BM_DrawEntity1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirrorPlaceAndDraw1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MirrorOverNormalDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
