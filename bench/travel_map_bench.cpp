// One frame of the travel map without the rasterizer: the scene's logic, the
// camera and its view planes, the labels, the scene graph with its pool of
// 200 nodes drawn through the model drawers, the craft's paths and the
// reset of the next frame's ordering table. The city is as large as the
// frame's 18000-byte packet buffer allows once the rest of the scene is
// drawn, and a third of its faces lie near enough to be split in four. The
// frame must take at most 2 % of the console's 33.4 ms frame (668 us).
//
// The scene starts as the game starts it, from its two blocks read through
// the loader's sector seam; the blocks are built here: 85 model kinds of one
// primitive each, nine route groups of 66 points in all (the 132 route
// nodes the graph holds), and a camera held still on its paths.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_graph.h"
#include "fx_common/fx_logic.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "libgte/libgte.h"
#include "script/script.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kFrameSeconds = 33.4e-3;
constexpr double kGoalPercent = 2.0;
constexpr uint32_t kBase = 1000;
constexpr uint16_t kTextureAt = 10;
// The room that puts the cursor on destination 7, whose approach paths are 23
// (target) and 22 (position).
constexpr uint32_t kRoom = 46;
constexpr int kTargetPath = 23, kPositionPath = 22;
constexpr int kRouteGroupPoints[9] = {7, 7, 7, 7, 7, 7, 8, 8, 8};
constexpr int kWarmUpFrames = 8;

void Put16(Bytes& b, size_t at, int32_t v) {
    const int16_t s = int16_t(v);
    std::memcpy(b.data() + at, &s, 2);
}
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Align4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

// A table of 32-bit offsets from its own start, then the entries.
Bytes OffsetTable(const std::vector<Bytes>& entries) {
    Bytes b(4 * entries.size(), 0);
    for (size_t n = 0; n < entries.size(); ++n) {
        Put32(b, 4 * n, uint32_t(b.size()));
        Append(b, entries[n]);
        Align4(b);
    }
    return b;
}

struct Point {
    int32_t x, y, z;
};

Bytes Path(const std::vector<Point>& points) {
    Bytes p(8 + 8 * points.size(), 0);
    Put16(p, 6, int32_t(points.size()));
    for (size_t k = 0; k < points.size(); ++k) {
        Put16(p, 8 + 8 * k, points[k].x);
        Put16(p, 10 + 8 * k, points[k].y);
        Put16(p, 12 + 8 * k, points[k].z);
    }
    return p;
}

Bytes Still(Point p) { return Path({p, p, p}); }

// Ground points spread over what the camera sees.
Point Ground(int k) { return {-3000 + 600 * (k % 11), 0, -1000 + 900 * (k % 13)}; }

Bytes TextureBlock() {
    std::vector<Bytes> paths(kFxCommonPathCount);
    std::vector<Point> map;
    for (int k = 0; k < 12; ++k) map.push_back(Ground(3 * k));
    paths[0] = Path(map);
    int point = 0;
    for (int g = 1; g <= 9; ++g) {
        std::vector<Point> route;
        for (int i = 0; i < kRouteGroupPoints[g - 1]; ++i) route.push_back(Ground(point++ * 5 + 1));
        paths[size_t(g)] = Path(route);
    }
    for (int n = 10; n < kFxCommonPathCount; ++n) paths[size_t(n)] = Still({0, -600, 2000});
    paths[kPositionPath] = Still({0, -2000, -8000});
    paths[kTargetPath] = Still({0, -1500, 0});
    for (int label = 0; label < kFxCommonLabelCount; ++label) {
        std::vector<Point> at;
        for (int k = 0; k < 12; ++k) at.push_back({map[size_t(k)].x, -600, map[size_t(k)].z});
        paths[size_t(kFxCommonLabelPathBase + label)] = Path(at);
    }
    for (int n = 74; n < 78; ++n) {
        std::vector<Point> ring;
        for (int k = 0; k < 34; ++k) ring.push_back({-2500 + 150 * k, -800 - 20 * (n - 74), 3000 + 50 * (n - 74)});
        paths[size_t(n)] = Path(ring);
    }
    const Bytes messages(16, 0x11), sounds(16, 0);
    return OffsetTable({messages, messages, OffsetTable(paths), sounds});
}

// Packet codes and record sizes of the eight groups of a model.
constexpr uint8_t kCodes[8] = {0x20, 0x28, 0x30, 0x38, 0x24, 0x2C, 0x34, 0x3C};
constexpr int kModelRecordBytes[8] = {28, 36, 36, 48, 40, 48, 48, 60};
constexpr int kCorners[8] = {3, 4, 3, 4, 3, 4, 3, 4};

void Vertex(Bytes& b, size_t at, Point p) {
    Put16(b, at, p.x);
    Put16(b, at + 2, p.y);
    Put16(b, at + 4, p.z);
}

// Corners of a face in the plane z, `size` across from (x, y), wound to face
// a camera on the -z side (`flip` winds it the other way).
std::vector<Point> Face(int corners, int32_t x, int32_t y, int32_t z, int32_t size, bool flip) {
    std::vector<Point> c;
    if (corners == 3) {
        c = {{x, y, z}, {x + size, y - size, z}, {x + size, y, z}};
    } else {
        c = {{x, y - size, z}, {x + size, y - size, z}, {x, y, z}, {x + size, y, z}};
    }
    if (flip) std::swap(c[1], c[2]);
    return c;
}

// A model: one primitive of group kind % 8 (so that the kinds go through
// every group), the header's counts and offsets, a culling margin of 200.
Bytes Model(int kind) {
    Bytes m(52, 0);
    const int g = kind % 8;
    for (int h = 0; h < 8; ++h) Put32(m, 16 + 4 * size_t(h), 52);
    Put16(m, 2 * size_t(g), 1);
    Bytes r(static_cast<size_t>(kModelRecordBytes[g]), 0);
    r[0] = uint8_t(40 + kind), r[1] = uint8_t(90 + 10 * g), r[2] = 120, r[3] = kCodes[g];
    const size_t vertices = r.size() - 8 * size_t(kCorners[g]);
    const std::vector<Point> c = Face(kCorners[g], -30, -20, 0, 60, false);
    for (int k = 0; k < kCorners[g]; ++k) Vertex(r, vertices + 8 * size_t(k), c[size_t(k)]);
    Append(m, r);
    Put32(m, kFxCommonModelMarginOffset, 200);
    return m;
}

// The city: `faces` textured faces standing across the view, quadrilaterals
// and triangles in turn, every third near enough to be split.
Bytes City(int faces, bool flip) {
    std::vector<Bytes> groups[8];
    for (int i = 0; i < faces; ++i) {
        const int g = i % 2 == 0 ? 5 : 4;
        const bool near = i % 3 == 0;
        const int32_t x = -1400 + 140 * (i % 20), y = -100 - 40 * ((i / 20) % 10);
        const int32_t z = near ? -5000 + 10 * (i % 7) : 4000 + 20 * (i % 11);
        Bytes r(g == 5 ? 72 : 64, 0);
        r[0] = 128, r[1] = 128, r[2] = 128, r[3] = kCodes[g];
        for (int level = 0; level < 3; ++level) {
            const size_t s = 4 + 12 * size_t(level);
            r[s] = uint8_t(8 * level), r[s + 1] = 0;
            Put16(r, s + 2, 32 | 480 << 6);
            r[s + 4] = uint8_t(8 * level + 7), r[s + 5] = 0;
            Put16(r, s + 6, 0x118);
            r[s + 8] = uint8_t(8 * level), r[s + 9] = 7, r[s + 10] = uint8_t(8 * level + 7), r[s + 11] = 7;
        }
        const int corners = g == 5 ? 4 : 3;
        const std::vector<Point> c = Face(corners, x, y, z, near ? 60 : 130, flip);
        for (int k = 0; k < corners; ++k) Vertex(r, 40 + 8 * size_t(k), c[size_t(k)]);
        groups[g].push_back(r);
    }
    Bytes city(sizeof(FxCommonPolyResource), 0);
    for (int g = 0; g < 8; ++g) {
        Put16(city, 2 * size_t(g), int32_t(groups[g].size()));
        Put32(city, 16 + 4 * size_t(g), uint32_t(city.size()));
        for (const Bytes& r : groups[g]) Append(city, r);
    }
    return city;
}

Bytes ModelBlock(int faces, bool flip) {
    std::vector<Bytes> kinds;
    for (int k = 0; k < 85; ++k) kinds.push_back(Model(k));
    return OffsetTable({OffsetTable(kinds), City(faces, flip)});
}

// The data image: the blocks by their first sector.
std::map<uint32_t, Bytes> g_ranges;

int Read(uint32_t sector, void* destination, uint32_t count) {
    std::memset(destination, 0, size_t(count) * 2048);
    const auto it = g_ranges.find(sector);
    if (it == g_ranges.end()) return -1;
    std::memcpy(destination, it->second.data(), std::min<size_t>(it->second.size(), size_t(count) * 2048));
    return 1;
}
int Poll() { return 0; }

uint32_t Sectors(const Bytes& b) { return uint32_t((b.size() + 2047) / 2048); }

void Serve(const Bytes& texture, const Bytes& models) {
    g_ranges.clear();
    const uint32_t t = Sectors(texture), m = Sectors(models);
    g_VnImageSectorTable[76] = kTextureAt;
    g_VnImageSectorTable[77] = uint16_t(kTextureAt + t);
    g_VnImageSectorTable[78] = uint16_t(kTextureAt + t + m);
    g_VnImageSectorTable[79] = uint16_t(kTextureAt + t + 2 * m);
    g_ranges[kBase + kTextureAt] = texture;
    g_ranges[kBase + kTextureAt + t] = models;
    g_ranges[kBase + kTextureAt + t + m] = models;
}

// One frame of the scene's loop, without the pad, the sound, the wait for
// the blank and the hand-over to the rasterizer.
void Frame() {
    FxCommon_StepEffects();
    FxCommon_UpdateCameraMatrices();
    FxCommon_UpdateFrustumPlanes(&g_FxCommonCameraPosition);
    FxCommon_DrawNightShadeAndMarkers();
    FxCommon_DrawSceneNodes();
    FxCommon_StepPathNodes();
    FxCommon_StepMotionBlend();
}

// The buffer of the frame just built: bytes used and its error.
struct Built {
    int32_t bytes, error;
};
Built Finish() {
    FxCommonBuffer* b = g_FxCommonActiveBuffer;
    const int32_t used = int32_t(kFxCommonPacketBufferBytes - (b->end - b->data));
    const Built out{used, b->error};
    FxCommon_ClearActiveOrdering();
    return out;
}

// Starts the scene on a city of `faces` faces and tops the pool up to its
// 200 nodes: the nodes in the pool, or -1 when the start failed.
int Start(int faces, bool flip) {
    static const Bytes texture = TextureBlock();
    Serve(texture, ModelBlock(faces, flip));
    std::memset(g_ScriptVariableBank, 0, sizeof(uint32_t) * kScriptVariableCount);
    g_ScriptVariableBank[1] = kRoom;
    g_ScriptVariableBank[3] = 0x7FC000;  // every destination enabled, day
    g_GameState.flags = 0;
    if (FxCommon_InitScene() < 0) return -1;
    const auto* models = static_cast<const FxCommonResourceView*>(g_FxCommonSceneNodes[0]->resource);
    int extra = 0;
    while (FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, extra % 85, models) != nullptr) ++extra;
    int nodes = 0;
    FxCommon_BeginRecordIteration();
    while (FxCommon_NextRecord() != nullptr) ++nodes;
    return nodes;
}

// The packet bytes of a still frame of the scene on a city of `faces`.
Built StillFrame(int faces, bool flip) {
    if (Start(faces, flip) < 0) return {-1, -1};
    Built b{};
    for (int f = 0; f < kWarmUpFrames; ++f) {
        Frame();
        b = Finish();
    }
    return b;
}

struct Scene {
    int faces = 0;
    int nodes = 0;
    Built frame{};
    const char* error = nullptr;
};

// The largest city that still fits the packet buffer.
Scene SetUp() {
    Scene s;
    Boot_InitMemoryLayout();
    InitGeom();
    g_GameState.vn_image_base_lba = kBase;
    FxCommon_SetSectorReadsForTest({Read, Poll});
    const Built empty = StillFrame(0, false);
    if (empty.bytes < 0) return s.error = "the scene did not start", s;
    // The faces' winding that faces the camera.
    const bool flip = StillFrame(2, false).bytes == empty.bytes;
    int fits = 0, fails = 2000;
    while (fails - fits > 1) {
        const int mid = (fits + fails) / 2;
        const Built b = StillFrame(mid, flip);
        (b.error == FXCOMMON_BUFFER_OK ? fits : fails) = mid;
    }
    s.faces = fits;
    s.nodes = Start(fits, flip);
    for (int f = 0; f < kWarmUpFrames; ++f) {
        Frame();
        s.frame = Finish();
    }
    if (s.nodes != kFxCommonPoolNodes) s.error = "the scene graph does not hold 200 nodes";
    if (s.frame.error != FXCOMMON_BUFFER_OK) s.error = "the frame failed";
    if (s.frame.bytes < kFxCommonPacketBufferBytes - 512) s.error = "the city does not fill the packet buffer";
    // Every face drawn, the near third split in four: split quadrilaterals
    // and triangles take four 56- and 48-byte packets, whole ones one.
    int64_t city = 0;
    for (int i = 0; i < fits; ++i) city += (i % 2 == 0 ? 56 : 48) * (i % 3 == 0 ? 4 : 1);
    if (s.frame.bytes - empty.bytes != city) s.error = "the city's near third is not split or not all drawn";
    return s;
}

void BM_TravelMapFrame(benchmark::State& state) {
    const Scene scene = SetUp();
    if (scene.error != nullptr) {
        state.SkipWithError(scene.error);
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Frame();
        FxCommon_ClearActiveOrdering();
        elapsed += Clock::now() - t0;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    const double goal = kGoalPercent / 100 * kFrameSeconds;
    state.counters["us_a_frame"] = seconds * 1e6;
    state.counters["ratio_to_goal"] = seconds / goal;
    state.counters["packet_bytes"] = scene.frame.bytes;
    state.counters["city_faces"] = scene.faces;
    state.counters["nodes"] = scene.nodes;
    char label[160];
    std::snprintf(label, sizeof label,
                  "%.1f us a frame, %.3f %% of the 33.4 ms frame (goal %g %%: ratio %.3f); %d of %d packet bytes",
                  seconds * 1e6, 100 * seconds / kFrameSeconds, kGoalPercent, seconds / goal, scene.frame.bytes,
                  kFxCommonPacketBufferBytes);
    state.SetLabel(label);
}
BENCHMARK(BM_TravelMapFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
