// Relighting 64 field models at once, as toggling the dynamic-lighting option
// does: the floating-point path against the geometry unit's path in the same
// run. Goal: the floating-point path at most 4 x the unit's time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "boot/field/game_state.h"
#include "libgte/libgte.h"
#include "platform/render/video_settings.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"

namespace {

constexpr int kModels = 64;
constexpr int kParts = 12;
constexpr int kVerticesPerPart = 30;  // some 360 vertices: a field actor

struct Model {
    RenderObjectHeader header{};
    std::vector<RenderObjectPart> parts;
    std::vector<RenderVec3s> vertices;
    std::vector<uint32_t> colours;
    std::vector<RenderMatrix> matrices;
    RenderObjectEntity obj{};
};

std::vector<Model>& Models() {
    static std::vector<Model> models = [] {
        // All 64 models exist before the loop takes a pointer to any of them. Adding a model later
        // could move the headers and leave obj.header dangling.
        std::vector<Model> out(kModels);
        uint32_t s = 7;
        // The fixed seed and the left-to-right order of braced lists give the same models on every
        // run.
        auto next = [&s] { return s = s * 1664525u + 1013904223u; };
        for (Model& m : out) {
            for (int p = 0; p < kParts; ++p) {
                RenderObjectPart part{};
                // Parts take consecutive runs of 30 vertices: part 11 starts at 330 and ends at
                // 359, the last of the 360.
                part.vertex_start = uint16_t(p * kVerticesPerPart);
                part.vertex_count = kVerticesPerPart;
                part.visible = 1;
                m.parts.push_back(part);
                MATRIX r{};
                const SVECTOR angles{int16_t(next() & 4095), int16_t(next() & 4095), int16_t(next() & 4095), 0};
                RotMatrixYXZ(&angles, &r);
                RenderMatrix rm{};
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) rm.rotation[i][j] = r.m[i][j];
                m.matrices.push_back(rm);
            }
            for (int v = 0; v < kParts * kVerticesPerPart; ++v) {
                // The remainder keeps the normal index inside the table. The positions can all be
                // zero because lighting is what is measured.
                m.vertices.push_back(RenderVec3s{0, 0, 0, int16_t(next() % kRenderNormalCount)});
                m.colours.push_back((next() & 1) ? 0x30000000u | (next() & 0xFFFFFF) : 0);
            }
            m.header.part_count = kParts;
            m.header.vertex_count = uint16_t(m.vertices.size());
            // The pointers are taken only now, as a push_back could reallocate a vector and leave
            // them stale.
            m.obj.header = &m.header;
            m.obj.parts = m.parts.data();
            m.obj.vertices = m.vertices.data();
            m.obj.vertex_colours = m.colours.data();
            m.obj.matrices = m.matrices.data();
            m.obj.draw_count = 1;
            m.obj.shade = 60;
            m.obj.lightPositiveY = 80;
            m.obj.lightNegativeY = 30;
        }
        return out;
    }();
    return models;
}

// Both paths draw the same shared models, so their times differ only by the lighting option. The
// models are built by the first call, before its timed loop.
void Relight(benchmark::State& state, int dynamic) {
    std::vector<Model>& models = Models();
    Lumo_VideoSetDynamicLighting(dynamic);
    // In units of 4096 to one, 3547 and 2048 are the cosine and sine of 30 degrees. The matrix is
    // static because g_GeomScroll still points at it after the return.
    static RenderMatrix view = {{{4096, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}}, 0, {0, 0, 4000}};
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view);
    for (int i = 0; i < 3; ++i) g_GeomScroll.position.lightTint[i] = 255;
    // Posed models carry precise copies of their bone matrices.
    for (Model& m : models) {
        // The reference matters: the precise copy is stored with the address of the matrix that
        // obj.matrices draws from, not that of a temporary.
        for (const RenderMatrix& r : m.matrices) {
            PgxpBoneMatrix p{};
            // The quarter gives an entry a fraction the integer matrix cannot hold: 4096 becomes
            // 4096.25.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) p.rot[i][j] = r.rotation[i][j] + 0.25;
            Pgxp_StoreBoneMatrix(&r, &p);
        }
    }
    for (auto _ : state) {
        for (Model& m : models) {
            Render_InitRoomPrimState(&m.obj);
            Render_DrawObject(&m.obj, &g_RenderLightingBlock);
        }
        benchmark::DoNotOptimize(g_RenderClutLookupTable[0]);
    }
    // Items are vertices: 64 x 12 x 30 = 23040 for each pass.
    state.SetItemsProcessed(state.iterations() * kModels * kParts * kVerticesPerPart);
    // The option and the bone cache are global, so both are put back for the benchmarks that
    // follow.
    Lumo_VideoSetDynamicLighting(0);
    Pgxp_ClearBoneCache();
}

// No counter holds the ratio of the two paths; it is read from the two reported times.
void BM_RelightConsole(benchmark::State& state) { Relight(state, 0); }
void BM_RelightDynamic(benchmark::State& state) { Relight(state, 1); }

BENCHMARK(BM_RelightConsole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelightDynamic)->Unit(benchmark::kMicrosecond);

}  // namespace
