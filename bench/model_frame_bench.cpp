// The model pipeline of one field frame: 20 actors of 500 primitives each,
// every actor per frame getting its model matrix, its pose, its world
// matrices and reference points, its projection, and its drawing (build,
// cull, link) with a relight and colour copy forced every frame. Counter
// `prims_per_s`: primitives through the pipeline per second. Goals: at least
// 3.6 M/s with precise geometry on, 7.2 M/s with it off.
#include <benchmark/benchmark.h>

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

namespace {

constexpr int kActors = 20;
using namespace benchmodel;
// Per part: 15 textured quads, 15 textured triangles, 10 Gouraud quads and
// 10 Gouraud triangles; 500 in all.
constexpr PrimMix kMix{15, 15, 10, 10};
constexpr int kPrims = kMix.PerModel();
constexpr int kScreen = 512;

struct Actor {
    std::vector<uint8_t> model;
    std::vector<uint64_t> block;  // packets, bound-point entries, bone matrices
    RenderObjectEntity obj{};
    int16_t rot_y = 0;
    int32_t pos[3] = {};
};

// The field's scene: the ordering tables in the main work area, the view
// storage under the camera record, and the actors spread over the floor.
struct Scene {
    std::vector<Actor> actors = std::vector<Actor>(kActors);
    std::vector<uint8_t> animation = BuildAnimation();
    int frame = 0;
    double linked_share = 0;

    Scene() {
        g_GameState.render_buffers.ordering[0] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering0);
        g_GameState.render_buffers.ordering[1] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering1);
        ClearOTagR(g_GameState.render_buffers.ordering[0], kOrderingTableEntries);
        ClearOTagR(g_GameState.render_buffers.ordering[1], kOrderingTableEntries);
        Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
        // A field camera a little above the floor, looking down at it.
        MATRIX& view = g_EntityRenderScratch.view;
        const int16_t rotation[3][3] = {{4096, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}};
        std::memcpy(view.m, rotation, sizeof rotation);
        view.t[0] = 0;
        view.t[1] = -200;
        view.t[2] = 4000;
        g_EntityRenderScratch.projection_distance = kScreen;
        SetGeomScreen(kScreen);
        SetGeomOffset(160, 120);
        g_ActiveDrawSlot = 0;

        const std::vector<uint8_t> model = BuildModel(kMix);
        for (int a = 0; a < kActors; ++a) {
            Actor& actor = actors[a];
            actor.model = model;
            uint32_t block_bytes = 0;
            if (!Render_CheckModel(actor.model.data(), uint32_t(actor.model.size()), &block_bytes)) std::abort();
            actor.block.assign(block_bytes / 8 + 1, 0);
            Render_SetupEntityPrims(&actor.obj, actor.model.data(), actor.block.data(), 640, 0, 0, 480, 1, nullptr,
                                    1);
            actor.obj.variant_visible = 1;
            actor.obj.shade = 60;
            actor.obj.lightPositiveY = 80;
            actor.obj.lightNegativeY = 30;
            actor.obj.primitive_red = actor.obj.primitive_green = actor.obj.primitive_blue = 128;
            actor.obj.animation_data = animation.data();
            actor.rot_y = int16_t(a * 97 % 256 - 128);
            actor.pos[0] = ((a % 5) * 600 - 1200) << 16;
            actor.pos[1] = 0;
            actor.pos[2] = ((a / 5) * 500 - 750) << 16;
        }
    }

    RenderMatrix* View() { return reinterpret_cast<RenderMatrix*>(g_GeomScroll.position.matrixWords); }

    // One field frame of every actor's model.
    void Frame() {
        const int buffer = g_ActiveDrawSlot & 1;
        ClearOTagR(g_GameState.render_buffers.ordering[buffer], kOrderingTableEntries);
        RenderMatrix* view = View();
        for (int a = 0; a < kActors; ++a) {
            Actor& actor = actors[a];
            RenderObjectEntity& obj = actor.obj;
            // The model matrix, as the field builds it from the actor.
            const SVECTOR angles{0, int16_t(actor.rot_y + frame * 4), 0, 0};
            constexpr int32_t kScale = 4096;
            const VECTOR scales{kScale, kScale, kScale, 0};
            MATRIX m{};
            RotMatrix(&angles, &m);
            ScaleMatrix(&m, &scales);
            for (int i = 0; i < 3; ++i) m.t[i] = actor.pos[i] >> 16;
            std::memcpy(&obj.model_matrix, &m, sizeof m);
            Pgxp_StoreModelMatrix(&obj.model_matrix, angles.vx, angles.vy, angles.vz, kScale);
            Pgxp_StoreModelPosition16(&obj.model_matrix, actor.pos[0], actor.pos[1], actor.pos[2]);

            Render_InitRoomPrimState(&obj);
            Anim_BuildRotationMatrices(&obj, animation.data(), (frame + a) % kAnimFrames);
            Render_TransformVertices(&obj);
            Render_TransformSkinnedVertices(&obj, view);
            Render_TransformMorphVertices(&obj, view);
            obj.flags_9C |= 0x0001;
            Render_DrawEntity(&obj, view);
        }
        ++frame;
        g_ActiveDrawSlot ^= 1;
    }

    // Share of the current buffer's primitives linked by the last frame.
    double LinkedShare() {
        const int buffer = (g_ActiveDrawSlot ^ 1) & 1;
        int linked = 0;
        for (Actor& actor : actors) {
            const RenderObjectHeader* h = actor.obj.header;
            const uint32_t counts[4] = {h->packet34_count, h->packet28_count, h->packet24_count, h->packet1c_count};
            const size_t bytes[4] = {sizeof(RenderPacket34), sizeof(RenderPacket28), sizeof(RenderPacket24),
                                     sizeof(RenderPacket1C)};
            const uint8_t* pair = actor.obj.primitive_buffer;
            for (int c = 0; c < 4; ++c)
                for (uint32_t i = 0; i < counts[c]; ++i, pair += 2 * bytes[c])
                    if (*reinterpret_cast<const uint64_t*>(pair + buffer * bytes[c]) != 0) ++linked;
        }
        return double(linked) / (double(kActors) * kPrims);
    }
};

void RunFrames(benchmark::State& state, int precise) {
    Pgxp_ClearBoneCache();
    Lumo_PgxpSetActive(precise);
    Scene scene;
    // The first frame links into clean packets: its share of linked
    // primitives shows the scene really is drawn (mostly facing the camera).
    if (precise) Lumo_PgxpNextFrame();
    scene.Frame();
    const double linked = scene.LinkedShare();
    for (auto _ : state) {
        if (precise) Lumo_PgxpNextFrame();
        scene.Frame();
        benchmark::ClobberMemory();
    }
    const double prims = double(state.iterations()) * kActors * kPrims;
    state.counters["prims_per_s"] = benchmark::Counter(prims, benchmark::Counter::kIsRate);
    state.counters["linked_pct"] = linked * 100.0;
    Lumo_PgxpSetActive(0);
    Pgxp_ClearBoneCache();
}

void BM_FieldFrame20ActorsPrecise(benchmark::State& state) { RunFrames(state, 1); }
void BM_FieldFrame20Actors(benchmark::State& state) { RunFrames(state, 0); }

BENCHMARK(BM_FieldFrame20ActorsPrecise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldFrame20Actors)->Unit(benchmark::kMicrosecond);

}  // namespace
