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

namespace {

constexpr int kActors = 20;
constexpr int kParts = 10;
constexpr int kGrid = 5;  // a part is a kGrid x kGrid sheet of vertices plus one
constexpr int kVerticesPerPart = kGrid * kGrid + 1;
constexpr int kVertices = kParts * kVerticesPerPart;  // 260
// Per part: 15 textured quads, 15 textured triangles, 10 Gouraud quads and
// 10 Gouraud triangles; 500 in all.
constexpr int kQuads34 = 15, kTris28 = 15, kQuads24 = 10, kTris1C = 10;
constexpr int kPrimsPerPart = kQuads34 + kTris28 + kQuads24 + kTris1C;
constexpr int kPrims = kParts * kPrimsPerPart;
constexpr int kAnimFrames = 8;
constexpr int kScreen = 512;

// Appends raw bytes of a value.
template <class T>
void Put(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// The corners of cell (cx, cy) of a part's sheet, wound so that the sheet
// faces the camera: top-left, top-right, bottom-left, bottom-right.
struct Cell {
    uint16_t tl, tr, bl, br;
};
Cell CellOf(int part, int n) {
    const int cells = kGrid - 1;
    const int cx = n % cells, cy = (n / cells) % cells;
    const auto at = [part](int x, int y) { return uint16_t(part * kVerticesPerPart + y * kGrid + x); };
    return Cell{at(cx, cy), at(cx + 1, cy), at(cx, cy + 1), at(cx + 1, cy + 1)};
}

// A 10-part model: a root, a three-part spine and two two-part limbs plus
// two single parts; every part a small sheet of vertices facing -z.
std::vector<uint8_t> BuildModel() {
    std::vector<uint8_t> out;
    RenderObjectHeader h{};
    h.part_count = kParts;
    h.vertex_count = kVertices;
    h.packet34_count = kParts * kQuads34;
    h.packet28_count = kParts * kTris28;
    h.packet24_count = kParts * kQuads24;
    h.packet1c_count = kParts * kTris1C;
    h.anchor_y = 120;
    h.anchor_matrix_index = 0;
    h.scale = 4096;
    const std::vector<int8_t> commands = {0, -1, 1, 2, 3, -2, -1, 4, 5, -2, -1, 6, 7, -2, 8, 9};
    h.matrix_command_bytes = uint16_t(commands.size());
    // Bound-point entries for parts 0, 3 and 6.
    const auto owns_entry = [](int p) { return p == 0 || p == 3 || p == 6; };
    h.animation_entry_count = 3;
    Put(out, h);

    for (int p = 0; p < kParts; ++p) {
        RenderObjectPart part{};
        part.vertex_start = uint16_t(p * kVerticesPerPart);
        part.vertex_count = kVerticesPerPart;
        part.visible = 1;
        part.translation_z = p == 0 ? 0 : 12;
        Put(out, part);
    }
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int p = 0; p < kParts; ++p) {
        // Each part's sheet sits at its own place in the model so the actor
        // spreads over the screen.
        const int ox = (p % 5) * 70 - 140, oy = (p / 5) * 90 - 90;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                Put(out, RenderVec3s{int16_t(ox + x * 14), int16_t(oy + y * 18), int16_t(int(next() % 9) - 4),
                                     int16_t(next() % kRenderNormalCount)});
        Put(out, RenderVec3s{int16_t(ox), int16_t(oy - 10), 0, int16_t(next() % kRenderNormalCount)});
    }
    for (int v = 0; v < kVertices; ++v) Put(out, uint32_t{0x30808080u});

    // Descriptors, class by class; every few primitives of each class is
    // semi-transparent.
    const auto descriptor = [&out](uint8_t kind, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        RenderPrimitiveDescriptor desc{};
        desc.kind = kind;
        desc.lookup_indices[0] = a;
        desc.lookup_indices[1] = b;
        desc.lookup_indices[2] = c;
        desc.lookup_indices[3] = d;
        Put(out, desc);
    };
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kQuads34; ++i) {
            const Cell c = CellOf(p, i);
            descriptor(i % 5 == 0 ? 11 : 0, c.tl, c.tr, c.bl, c.br);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kTris28; ++i) {
            const Cell c = CellOf(p, i);
            descriptor(i % 5 == 0 ? 16 : 0, c.tl, c.tr, c.bl, 0);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kQuads24; ++i) {
            const Cell c = CellOf(p, i + 3);
            descriptor(i % 5 == 0 ? 21 : 0, c.tl, c.tr, c.bl, c.br);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kTris1C; ++i) {
            const Cell c = CellOf(p, i + 5);
            descriptor(i % 5 == 0 ? 26 : 0, c.tr, c.br, c.bl, 0);
        }

    const int16_t section14[8] = {0, -60, 0, 90, 0, 0, 0, 0};
    Put(out, section14);
    for (int p = 0; p < kParts; ++p) {
        Put(out, RenderVec3s{int16_t((p % 5) * 70 - 110), int16_t((p / 5) * 90 - 55), 0, 50});
        Put(out, RenderVec3s{0, 0, 0, int16_t(owns_entry(p) ? p : -1)});
    }
    Put(out, RenderVec3s{0, -40, 0, 0});
    for (int8_t c : commands) Put(out, c);
    while (out.size() % 4 != 0) out.push_back(0);

    // Texture records: a 16x16 texel square per primitive.
    for (int i = 0; i < kParts * kQuads34; ++i) {
        const uint8_t u = uint8_t(i * 16), v = uint8_t((i / 16) * 16);
        const uint8_t rec[16] = {u, v, 0x40, 0x7C, uint8_t(u + 15), v, 0x18, 0x00,
                                 u, uint8_t(v + 15), 0, 0, uint8_t(u + 15), uint8_t(v + 15), 0, 0};
        out.insert(out.end(), rec, rec + 16);
    }
    for (int i = 0; i < kParts * kTris28; ++i) {
        const uint8_t u = uint8_t(i * 16), v = uint8_t((i / 16) * 16);
        const uint8_t rec[12] = {u, v, 0x40, 0x7C, uint8_t(u + 15), v, 0x18, 0x00, u, uint8_t(v + 15), 0, 0};
        out.insert(out.end(), rec, rec + 12);
    }
    return out;
}

// A byte-encoded animation of kAnimFrames frames: the root sways, every
// bone bends a little (angles within a few 256ths of a turn).
std::vector<uint8_t> BuildAnimation() {
    std::vector<uint8_t> out;
    RenderAnimationDataHeader h{};
    h.encoding_flags = 0;
    h.last_bone_index = kParts - 1;
    h.frame_count = kAnimFrames;
    h.object_value74 = 0;
    h.object_value76 = uint16_t(-40);
    h.object_value78 = 0;
    h.object_value7c = 80;
    Put(out, h);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<uint8_t> ch((kAnimFrames / 2) * 4 + 4, 0);
        for (int f = 0; f < kAnimFrames; ++f) {
            const int16_t v = int16_t(axis == 1 ? -(f % 4) * 2 : (f % 3) - 1);
            std::memcpy(&ch[2 + 2 * f], &v, 2);
        }
        out.insert(out.end(), ch.begin(), ch.end());
    }
    static constexpr uint8_t kSway[kAnimFrames] = {0, 1, 2, 1, 0, 255, 254, 255};
    for (int c = 0; c < kParts * 3; ++c) {
        std::vector<uint8_t> ch((kAnimFrames / 4 + 1) * 4, 0);
        for (int f = 0; f < kAnimFrames; ++f) ch[1 + f] = kSway[(f + c) % kAnimFrames];
        out.insert(out.end(), ch.begin(), ch.end());
    }
    return out;
}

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

        const std::vector<uint8_t> model = BuildModel();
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
