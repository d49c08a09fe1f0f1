// The model viewer's costs: a render of a textured model into the 320 x 224
// picture (goal: 5 % of the field frame), a cached model load (goal: under
// 1 us) and a room decode against allocating and copying its 1 MiB picture
// (goal: at most 3 times that).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "field_frame_goal.h"
#include "host/vn_model.h"
#include "host/vn_model_view.h"

namespace {

// A figure like the demo model: a body box, an arm and a head, textured on a
// 4-bit page with flat faces between.
struct Figure {
    // The arrays are allocated in the constructor and released through vn_model_free in the
    // destructor, so a Figure must not be copied: both copies would release the same arrays.
    VnModel m{};
    Figure() {
        // Vertices 0 to 7 are the box, 8 to 11 the arm and 12 to 14 the head.
        static const int16_t verts[][3] = {{-30, -60, -20}, {30, -60, -20}, {-30, 0, -20}, {30, 0, -20},
                                           {-30, -60, 20},  {30, -60, 20},  {-30, 0, 20},  {30, 0, 20},
                                           {0, -10, 0},     {40, -10, 0},   {0, 10, 0},    {40, 10, 0},
                                           {-10, -90, -10}, {10, -90, -10}, {0, -70, 10}};
        // Corners go row by row, not around the edge, and index the whole vertex table rather than
        // one part's share.
        static const uint16_t quads[][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7},
                                            {4, 5, 0, 1}, {2, 3, 6, 7}, {8, 9, 10, 11}};
        // These counts must match the tables below: 15 vertices are 8 + 4 + 3, and 8 faces are the
        // seven quads and the head's triangle.
        m.parts = 3;
        m.verts = 15;
        m.faces = 8;
        m.commands = 7;
        m.part = static_cast<VnModelPart*>(std::calloc(3, sizeof(VnModelPart)));
        m.vert = static_cast<int16_t(*)[3]>(std::calloc(15, sizeof(int16_t[3])));
        m.face = static_cast<VnModelFace*>(std::calloc(8, sizeof(VnModelFace)));
        m.command = static_cast<int8_t*>(std::calloc(7, 1));
        m.vram = static_cast<uint16_t*>(std::calloc(VN_VRAM_W * VN_VRAM_H, 2));
        // The first two numbers are the first vertex and the vertex count, so the parts cover the
        // table without gaps.
        m.part[0] = {0, 8, 1, 0};
        m.part[1] = {8, 4, 1, 25};
        m.part[2] = {12, 3, 1, 0};
        std::memcpy(m.vert, verts, sizeof verts);
        const int8_t cmds[] = {0, -1, 1, -2, -1, 2, -2};
        std::memcpy(m.command, cmds, sizeof cmds);
        for (int i = 0; i < 7; ++i) {
            VnModelFace& f = m.face[i];
            std::memcpy(f.v, quads[i], sizeof f.v);
            f.quad = 1;
            // The box's side at y = 0 and the arm stay flat, as does the triangle, so a render
            // meets both kinds of face.
            f.textured = i < 5 ? 1 : 0;
            const uint8_t u[4] = {0, 15, 0, 15}, t[4] = {0, 0, 15, 15};
            std::memcpy(f.u, u, 4);
            std::memcpy(f.t, t, 4);
            // The palette's place is packed as y * 64 + x / 16, so this is x 320, y 480. Page 5
            // starts at x = 5 * 64 = 320, y 0, with 4-bit texels. The two fills of m.vram below
            // must stay at these places.
            f.clut = 480 * 64 + 20;
            f.tpage = 5;
        }
        // With quad at 0 this is a triangle, and the fourth corner is only filler.
        m.face[7] = {{12, 13, 14, 0}, 0, 0, {}, {}, 0, 0};
        // A 16-bit word holds four 4-bit texels, so 4 words by 16 rows make the 16 x 16 texels
        // that the coordinates 0 to 15 span.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 4; ++x) m.vram[y * VN_VRAM_W + 320 + x] = static_cast<uint16_t>(0x1234 * (x + y + 1));
        // 0x0421 is one step in each 5-bit colour channel, which makes the palette a grey ramp:
        // entry 15 is 0x3DEF, 15 in each.
        for (int i = 0; i < 16; ++i) m.vram[480 * VN_VRAM_W + 320 + i] = static_cast<uint16_t>(i * 0x0421);
    }
    ~Figure() { vn_model_free(&m); }
};

void BM_RenderFrame(benchmark::State& state) {
    Figure fig;
    VnViewFit fit{};
    vn_model_fit(&fig.m, &fit);
    // Four bytes a pixel for the 320 x 224 view set in the loop; a larger view needs a larger
    // buffer.
    std::vector<uint8_t> px(4 * 320 * 224);
    VnImage image{0, 0, px.data()};
    int yaw = 0;
    double total = 0;
    for (auto _ : state) {
        const VnView view{320, 224, yaw, 0, 0, VN_SILHOUETTE_RGB};
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vn_model_render(&fig.m, &fit, &view, &image));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // A turn is 4096 units, so the angle wraps, 4090 going to 4, and successive renders see
        // different views.
        yaw = (yaw + 10) & 4095;
    }
    ReportFieldFrameShare(state, total / static_cast<double>(state.iterations()), 5.0);
}
BENCHMARK(BM_RenderFrame);

// LoadFigure ignores its argument and finds the model here. It points at a local of BM_CachedLoad
// and is valid only while that function runs.
Figure* g_figure;
VnModel* LoadFigure(void*) { return &g_figure->m; }

void BM_CachedLoad(benchmark::State& state) {
    Figure fig;
    g_figure = &fig;
    // Emptying the cache first makes the untimed load below go through LoadFigure, so the timed
    // loads find the model already cached.
    vn_model_release_all();
    const VnModelSource src{VN_MODEL_CALLBACK, 0, 0, "a folder", LoadFigure, nullptr};
    vn_model_load(&src);
    for (auto _ : state) benchmark::DoNotOptimize(vn_model_load(&src));
    // This has to come before fig is destroyed, since the cached model belongs to it.
    vn_model_release_all();
    state.counters["goal_us"] = 1.0;
}
BENCHMARK(BM_CachedLoad);

// Copying bytes allows any offset, aligned or not. There is no bounds check: the value must fit
// inside b.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// A room data blob with one model (one part, a triangle) in slot 1.
std::vector<uint8_t> RoomBlob() {
    // The blob starts as zeros, so only fields with another value are written below.
    std::vector<uint8_t> b(4096, 0);
    Put32(b, 4, 8);                       // directory at 8
    Put32(b, 8 + 12, (1u << 22) | 100);   // one model entry at 100
    Put32(b, 104, 200 | (1u << 24));      // at 200, slot 1
    const size_t m = 200;
    b[m + 2] = 1;                         // one part
    Put16(b, m + 6, 3);                   // three vertices
    Put16(b, m + 14, 1);                  // one flat triangle
    Put16(b, m + 28 + 2, 3);              // the part's vertex count
    b[m + 28 + 4] = 1;
    // Vertex records are 8 bytes apart, at 240, 248 and 256, and their first fields are 0, 10 and
    // 20.
    for (int v = 0; v < 3; ++v) Put16(b, m + 40 + 8 * v, static_cast<uint16_t>(10 * v));
    // Corner 0 is already right from the zero fill, so only corners 1 and 2 are written.
    Put16(b, m + 40 + 24 + 12 + 6, 1);    // face corners 0, 1, 2
    Put16(b, m + 40 + 24 + 12 + 8, 2);
    return b;
}

void BM_DecodeAgainstCopy(benchmark::State& state) {
    std::vector<uint8_t> data = RoomBlob();
    VnRoomBlobs blobs{nullptr, nullptr, data.data(), 0, 0, static_cast<uint32_t>(data.size())};
    std::vector<uint16_t> image(VN_VRAM_W * VN_VRAM_H, 7);
    double decode = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        VnModel m{};
        // Slot 1 is the one RoomBlob fills. SkipWithError does not leave the loop at once: the
        // rest of this pass still runs.
        if (!vn_model_decode(&blobs, 1, &m)) state.SkipWithError("the room does not decode");
        // Freeing is timed here as it is for the copy, so both sides pay for allocation and
        // release.
        vn_model_free(&m);
        auto t1 = std::chrono::steady_clock::now();
        auto* c = static_cast<uint16_t*>(std::calloc(image.size(), 2));
        std::memcpy(c, image.data(), image.size() * 2);
        // Without this the compiler could drop the unused copy along with its allocation.
        benchmark::DoNotOptimize(c);
        std::free(c);
        auto t2 = std::chrono::steady_clock::now();
        decode += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    // Both sums cover the same passes, so the pass count cancels: 0.6 s against 0.3 s gives 2,
    // within the goal of 3.
    state.counters["ratio"] = copy > 0 ? decode / copy : 0;
    state.counters["goal_ratio"] = 3.0;
}
BENCHMARK(BM_DecodeAgainstCopy);

}  // namespace
