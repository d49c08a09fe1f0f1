// The floor boundary query on a large floor: a 40 x 25 grid of 64-unit
// squares (2000 triangles, one flat region), radius 32, random points with
// their own triangle as the start, the visited bitmap cleared before each
// query as the floor resolution does. The game asks about 420 times a second
// (a query or three per moving actor and frame); the goal is at least a
// million a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "boot/field/game_state.h"
#include "field/collision.h"

namespace {

// The grid has 41 x 26 = 1066 vertices, 2000 triangles and 3065 edges, and its far corner lies at
// (2560, 1600), so the coordinates, counts and indices all fit the 16-bit fields of the block.
constexpr int kCols = 40, kRows = 25, kCell = 64;
constexpr uint16_t kRadius = 32;

// Appends the low byte first, whatever the byte order of the machine.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

// Overwrites four bytes already in `out`, low byte first, so `at + 4` must not pass the end.
// BuildGridFloor uses it to fill in a section's offset once the section's start is known.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Pads with zeros to a multiple of four, so that the next section starts on a word and the
// finished block divides evenly into 32-bit words.
void Align4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Vertices are numbered row by row, with one more per row than there are squares: (1, 1) is 1 * 41
// + 1 = 42. The `coordinate` lambda below reverses this, so the two must change together.
int VertexIndex(int i, int j) { return j * (kCols + 1) + i; }

// The grid's collision block: every square cut along the same diagonal, the
// edge ids in order of first use, neighbours across shared sides.
std::vector<uint32_t> BuildGridFloor(uint32_t* bytes) {
    // Side j of a triangle runs from v[(j + 2) % 3] to v[j]; id[j] and n[j] are the edge and the
    // neighbour of that same side. A neighbour of 0xFFFF means that no triangle shares the side.
    struct Tri {
        uint16_t v[3];
        uint16_t id[3];
        uint16_t n[3];
    };
    std::vector<Tri> tris;
    for (int j = 0; j < kRows; ++j) {
        for (int i = 0; i < kCols; ++i) {
            const auto v00 = static_cast<uint16_t>(VertexIndex(i, j)), v10 = static_cast<uint16_t>(VertexIndex(i + 1, j));
            const auto v01 = static_cast<uint16_t>(VertexIndex(i, j + 1));
            const auto v11 = static_cast<uint16_t>(VertexIndex(i + 1, j + 1));
            // The half with z <= x inside the square goes first and the other half second, so
            // square (i, j) owns triangles (j * kCols + i) * 2 and the one after it. The benchmark
            // finds its start triangles by this order.
            tris.push_back({{v00, v10, v11}, {}, {0xFFFF, 0xFFFF, 0xFFFF}});
            tris.push_back({{v00, v11, v01}, {}, {0xFFFF, 0xFFFF, 0xFFFF}});
        }
    }
    std::map<std::pair<int, int>, std::pair<uint16_t, int>> edges;  // id, first (triangle * 3 + j)
    for (size_t t = 0; t < tris.size(); ++t) {
        for (int j = 0; j < 3; ++j) {
            const int a = tris[t].v[(j + 2) % 3], b = tris[t].v[j];
            // The smaller vertex goes first, so the two triangles on a side find the same entry
            // though they walk it in opposite directions.
            const std::pair<int, int> key{a < b ? a : b, a < b ? b : a};
            auto it = edges.find(key);
            if (it == edges.end()) {
                // The size before the insertion is the next free id, which leaves the ids without
                // gaps from 0.
                const auto id = static_cast<uint16_t>(edges.size());
                edges.emplace(key, std::make_pair(id, static_cast<int>(t * 3 + j)));
                tris[t].id[j] = id;
            } else {
                // Triangle 0 is (0, 1, 42) and stores its side 42-0 as 0 * 3 + 0 = 0. Triangle 1
                // is (0, 42, 41) and meets that edge as its side 1, so tris[1].n[1] becomes 0 and
                // tris[0].n[0] becomes 1.
                const int other = it->second.second;
                tris[t].id[j] = it->second.first;
                tris[t].n[j] = static_cast<uint16_t>(other / 3);
                tris[other / 3].n[other % 3] = static_cast<uint16_t>(t);
            }
        }
    }
    // The map is sorted by vertex pair, but triangles refer to edges by id, so the records must be
    // written in id order.
    std::vector<std::pair<int, int>> byId(edges.size());
    for (const auto& [key, value] : edges) byId[value.first] = key;

    std::vector<uint8_t> out(44, 0);  // header and one region offset
    out[2] = 1;
    const auto triangleCount = static_cast<uint16_t>(tris.size());
    out[4] = static_cast<uint8_t>(triangleCount);
    out[5] = static_cast<uint8_t>(triangleCount >> 8);
    out[8] = static_cast<uint8_t>(edges.size());
    out[9] = static_cast<uint8_t>(edges.size() >> 8);
    Set32(out, 24, static_cast<uint32_t>(out.size()));
    for (int j = 0; j <= kRows; ++j) {
        for (int i = 0; i <= kCols; ++i) {
            Put16(out, static_cast<uint16_t>(i * kCell));
            Put16(out, static_cast<uint16_t>(j * kCell));
        }
    }
    Align4(out);
    Set32(out, 28, static_cast<uint32_t>(out.size()));
    // Each record takes 22 bytes: two single bytes, nine 16-bit numbers and a closing 16-bit zero.
    for (const Tri& t : tris) {
        out.push_back(0);  // kind
        out.push_back(0);  // region
        for (uint16_t v : t.v) Put16(out, v);
        for (uint16_t id : t.id) Put16(out, id);
        for (uint16_t n : t.n) Put16(out, n);
        Put16(out, 0);
    }
    Align4(out);
    Set32(out, 36, static_cast<uint32_t>(out.size()));
    // Vertex 42 gives 42 % 41 * 64 = 64 and 42 / 41 * 64 = 64, the point (64, 64).
    auto coordinate = [](int v) { return std::make_pair(v % (kCols + 1) * kCell, v / (kCols + 1) * kCell); };
    for (const auto& [lo, hi] : byId) {
        const auto [x0, z0] = coordinate(lo);
        const auto [x1, z1] = coordinate(hi);
        // Length and unit direction are stored times 65536. A straight side has length 4194304; a
        // diagonal has 5931642 and a direction of 46341 on both axes. An edge joins two different
        // vertices, so the length is not zero.
        const double dx = x1 - x0, dz = z1 - z0, length = std::sqrt(dx * dx + dz * dz);
        Put32(out, static_cast<uint32_t>(std::lround(length * 65536)));
        Put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(dx / length * 65536))));
        Put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(dz / length * 65536))));
    }
    Set32(out, 40, static_cast<uint32_t>(out.size()));
    Put16(out, 0);  // height
    Put16(out, triangleCount);
    for (uint16_t t = 0; t < triangleCount; ++t) Put16(out, t);
    Align4(out);

    *bytes = static_cast<uint32_t>(out.size());
    std::vector<uint32_t> words(out.size() / 4);
    std::memcpy(words.data(), out.data(), out.size());
    return words;
}

struct Query {
    int32_t x, z;
    void* triangle;
};

void BM_FloorBoundaryQuery(benchmark::State& state) {
    Entity_ResetStateGlobals();
    uint32_t bytes = 0;
    std::vector<uint32_t> floor = BuildGridFloor(&bytes);
    // The game state borrows the vector's memory, so `floor` must stay alive and unmoved until the
    // pointer is cleared at the end.
    g_GameState.bank_reset_948 = floor.data();
    g_GameState.task_data_bytes = bytes;
    Entity_RelocateSceneData();
    CollisionDatabase* db = g_CollisionDb;
    if (!db || db->triangleCount != 2 * kCols * kRows) {
        state.SkipWithError("the grid floor was not taken");
        return;
    }

    // Points anywhere on the floor, each with the triangle that holds it.
    std::mt19937 rng(1234);
    // Both bounds are inclusive; the - 1 keeps i below kCols and j below kRows.
    std::uniform_int_distribution<int32_t> xs(0, kCols * kCell - 1), zs(0, kRows * kCell - 1);
    // The count must stay a power of two, because the timed loop wraps its index with a mask.
    std::vector<Query> queries(1 << 14);
    for (Query& q : queries) {
        q.x = xs(rng);
        q.z = zs(rng);
        const int i = q.x / kCell, j = q.z / kCell;
        // For the point (100, 130), i = 1 and j = 2, with 36 and 2 left over, so upper is 0 and
        // the triangle is (2 * 40 + 1) * 2 = 162. A point on the diagonal goes to the first half.
        const int upper = (q.z - j * kCell) > (q.x - i * kCell) ? 1 : 0;
        q.triangle = db->triangles + static_cast<size_t>((j * kCols + i) * 2 + upper) * sizeof(CollisionTriangleXZ);
    }

    g_CollisionRadius = kRadius;
    size_t k = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        const Query& q = queries[k++ & (queries.size() - 1)];
        // The clearing is part of the timed work, and covers just the words this floor uses.
        std::memset(g_FloorEdgeVisitedBitmap, 0, db->visitedWordCount * sizeof g_FloorEdgeVisitedBitmap[0]);
        const int32_t clear = Geo_ClipToFloorBoundary(q.x, q.z, q.triangle);
        blocked += clear == 0;
        benchmark::DoNotOptimize(clear);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["queries_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                              benchmark::Counter::kIsRate);
    state.counters["blocked_share"] = static_cast<double>(blocked) / static_cast<double>(state.iterations());

    // Detaches the game state from `floor` before the vector is freed on return, then relocates
    // again with no data.
    g_GameState.bank_reset_948 = nullptr;
    g_GameState.task_data_bytes = 0;
    Entity_RelocateSceneData();
}
BENCHMARK(BM_FloorBoundaryQuery);

}  // namespace
