// Floor collision: the even-odd rule on shared corners and long polygons, the
// checks that refuse a malformed collision block, the per-frame floor
// resolution (put back, slides, heights, the flat-room unit quirks), the
// wall-polygon slide and the bounded walks over malformed meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/movement.h"
#include "lumo/log.h"

namespace collisiontest {
namespace {

// Drives the floor and wall collision code with small rooms made in memory and compares positions,
// flags and globals with numbers worked out by hand. A Mesh lists corners, triangles and regions;
// Build turns it into the bytes of a collision block; Install keeps those bytes alive and has them
// relocated into the global tables. Tri and Walker then give triangle pointers and moved actors
// for the calls under test, so both need an installed block. The collision code works through
// globals, which the fixture resets around each test. Actor positions are 16.16, with kOne as one
// unit, while many geometry calls take whole units.
constexpr int32_t kOne = 0x10000;
// Bit of g_FieldMoveLock that is expected to be set while the player slides along a floor edge,
// and to carry over into the next frame.
constexpr uint32_t kAgainstEdge = 0x08;

// ---- Collision blocks built from triangles ----

struct MeshTriangle {
    // Not explicit, so a nested brace list such as {{0, 1, 2}, ...} can fill a vector of triangles
    // directly; the other fields keep their defaults.
    MeshTriangle(std::array<uint16_t, 3> corners) : v(corners) {}
    // Vertex indices. Edge j runs from corner (j + 2) % 3 to corner j, so edge 0 joins the last
    // corner to the first.
    std::array<uint16_t, 3> v;
    uint8_t region = 0;
    uint8_t kind = 0;
    uint16_t plane = 0;
    int32_t distance = 0;
    // Links as given, for meshes whose links do not follow from the corners.
    std::optional<std::array<uint16_t, 3>> ids, neighbours;
};

// Plain description of a room before it is laid out in bytes. The sloped flag picks the record
// layout: sloped rooms write vertex heights and planes, flat ones write a height per region
// instead.
struct Mesh {
    bool sloped = false;
    std::vector<std::array<int16_t, 3>> vertices;  // x, y, z
    std::vector<MeshTriangle> triangles;
    std::vector<CollisionPlane> planes;
    struct Region {
        // Whole units, and written for flat rooms alone; Build drops it when the mesh is sloped.
        int16_t height;
        // Indices of the region's triangles. Build copies them as they stand and does not check
        // them against each triangle's own region field.
        std::vector<uint16_t> triangles;
    };
    std::vector<Region> regions;
};

// A collision block and where its tables are, for tests that spoil it.
struct Block {
    std::vector<uint8_t> bytes;
    // Byte offsets from the start of the block, not pointers, so they stay right when the Block is
    // copied or moved. planes stays 0 in a flat room.
    uint32_t vertices = 0, triangles = 0, planes = 0, edges = 0;
    std::vector<uint32_t> regions;
    bool sloped = false;

    // Record sizes of the two layouts: 22 bytes flat, 28 sloped. They must agree with the structs
    // Build appends, or the spoiling tests would hit the wrong field.
    uint32_t TriangleAt(int t) const { return triangles + uint32_t(t) * (sloped ? 28 : 22); }
    // The links follow kind and region (2 bytes) in a flat room, and also plane and distance (8
    // bytes in all) in a sloped one. Inside them the corners start at 0, the edge ids at 6 and the
    // neighbours at 12.
    uint32_t LinksAt(int t) const { return TriangleAt(t) + (sloped ? 8 : 2); }
    // memcpy because the offset need not suit the type's alignment. Nothing checks the range, so
    // `at` plus the size must stay inside the bytes.
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

// Pads with zero bytes to the next multiple of 4, so the table that follows starts aligned; an
// aligned size is left as it is.
void Align(std::vector<uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}

// Copies the object's bytes as they lie in memory, so the struct's own layout and the host's byte
// order become the block's. T must be trivially copyable.
template <class T>
void Append(std::vector<uint8_t>& b, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}

// Lays out a block in one pass: edge ids and neighbours first, then one record per edge, then the
// tables in order, and the header last, when the offsets are known. For the plain square the ids
// come out as 0 diagonal, 1 bottom, 2 right, 3 left and 4 top; several tests rely on these
// numbers.
Block Build(const Mesh& m) {
    // Edge ids by corner pair in order of first use; neighbours across them.
    const size_t n = m.triangles.size();
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> idOf;
    // Indexed by edge id: each triangle that uses the edge, with its local edge number.
    std::vector<std::vector<std::pair<size_t, int>>> users;
    std::vector<std::array<uint16_t, 3>> ids(n), neighbours(n);
    for (size_t t = 0; t < n; ++t) {
        for (int j = 0; j < 3; ++j) {
            const uint16_t a = m.triangles[t].v[(j + 2) % 3], b = m.triangles[t].v[j];
            // Ordered pair, because two triangles that share an edge usually run along it in
            // opposite directions and must still find the same id.
            const auto key = std::minmax(a, b);
            // The new id is the size of `users` before it grows, which keeps ids dense and equal
            // to the index of their entry in `users`.
            auto [it, fresh] = idOf.try_emplace({key.first, key.second}, uint16_t(users.size()));
            if (fresh) users.emplace_back();
            ids[t][j] = it->second;
            users[it->second].push_back({t, j});
        }
    }
    for (size_t t = 0; t < n; ++t) {
        for (int j = 0; j < 3; ++j) {
            // 0xFFFF marks an edge with nothing across it. If more than two triangles shared an
            // edge, the last other one would win.
            neighbours[t][j] = 0xFFFF;
            for (const auto& [other, k] : users[ids[t][j]]) {
                if (other != t) neighbours[t][j] = uint16_t(other);
            }
        }
        // Replaced only after this triangle's neighbours are worked out, since `users` is indexed
        // by the derived ids and given ones may lie beyond it.
        if (m.triangles[t].ids) ids[t] = *m.triangles[t].ids;
        if (m.triangles[t].neighbours) neighbours[t] = *m.triangles[t].neighbours;
    }
    // One edge record per id, from the first triangle edge that names it.
    uint16_t edgeCount = 0;
    // Highest id plus one, not the number of distinct ids, because given ids may leave gaps.
    // Records for unused ids stay zero.
    for (const auto& row : ids)
        for (uint16_t id : row) edgeCount = std::max<uint16_t>(edgeCount, uint16_t(id + 1));
    std::vector<RampEdge> edges(edgeCount);
    std::vector<bool> done(edgeCount, false);
    for (size_t t = 0; t < n; ++t) {
        for (int j = 0; j < 3; ++j) {
            const uint16_t id = ids[t][j];
            if (done[id]) continue;
            done[id] = true;
            uint16_t lo = m.triangles[t].v[(j + 2) % 3], hi = m.triangles[t].v[j];
            // The direction runs from the lower vertex index to the higher one, so it does not
            // depend on which triangle names the edge first.
            if (hi < lo) std::swap(lo, hi);
            // Height is left out: length and direction are those of the edge seen from above, in
            // sloped rooms too.
            const double dx = m.vertices[hi][0] - m.vertices[lo][0], dz = m.vertices[hi][2] - m.vertices[lo][2];
            const double length = std::sqrt(dx * dx + dz * dz);
            // 16.16, so a side of 100 units is stored as 0x640000. Lengths must stay below 32768
            // units to fit; the longest here, the diagonal of the 32000 by 400 strip, is about
            // 32002.5.
            edges[id].length.value = int32_t(std::lround(length * kOne));
            // An edge whose ends coincide in x and z gets a zero direction instead of a division
            // by zero.
            edges[id].directionX = length > 0 ? int32_t(std::lround(dx / length * kOne)) : 0;
            edges[id].directionZ = length > 0 ? int32_t(std::lround(dz / length * kOne)) : 0;
        }
    }

    Block out;
    out.sloped = m.sloped;
    std::vector<uint8_t>& b = out.bytes;
    // A fixed header of 40 bytes, then one 4-byte offset per region. All of it is filled in at the
    // end.
    b.assign(40 + 4 * m.regions.size(), 0);
    Align(b);
    out.vertices = uint32_t(b.size());
    for (const auto& v : m.vertices) {
        if (m.sloped) {
            Append(b, CollisionVertexXYZ{v[0], v[1], v[2]});
        } else {
            Append(b, CollisionVertexXZ{v[0], v[2]});
        }
    }
    Align(b);
    out.triangles = uint32_t(b.size());
    for (size_t t = 0; t < n; ++t) {
        const MeshTriangle& tri = m.triangles[t];
        CollisionTriangleLinks links{};
        for (int j = 0; j < 3; ++j) {
            links.vertices[j] = tri.v[j];
            links.edgeIds[j] = ids[t][j];
            links.neighbours[j] = neighbours[t][j];
        }
        if (m.sloped) {
            Append(b, CollisionTriangleXYZ{tri.kind, tri.region, tri.plane, tri.distance, links});
        } else {
            Append(b, CollisionTriangleXZ{tri.kind, tri.region, links});
        }
    }
    Align(b);
    if (m.sloped) {
        // Set for sloped rooms alone. A flat room writes 0 into the header, which is expected to
        // give a null plane table.
        out.planes = uint32_t(b.size());
        for (const auto& p : m.planes) Append(b, p);
        Align(b);
    }
    out.edges = uint32_t(b.size());
    for (const auto& e : edges) Append(b, e);
    for (const auto& r : m.regions) {
        Align(b);
        out.regions.push_back(uint32_t(b.size()));
        // A sloped region has no height of its own, since the triangle's plane gives it; the count
        // and the triangle list follow in both layouts.
        if (m.sloped) Append(b, CollisionPlaneRegion{{0, 0}, uint16_t(r.triangles.size())});
        else Append(b, CollisionFlatRegion{r.height, uint16_t(r.triangles.size())});
        for (uint16_t t : r.triangles) Append(b, t);
    }
    Align(b);
    // Counts go to bytes 2 to 9 and table offsets to bytes 24 to 39. The spoiling tests overwrite
    // these same places, so a change of layout has to be made in both.
    out.Put16(2, uint16_t(m.regions.size()));
    out.Put16(4, uint16_t(n));
    out.Put16(6, uint16_t(m.planes.size()));
    out.Put16(8, edgeCount);
    out.Put32(24, out.vertices);
    out.Put32(28, out.triangles);
    out.Put32(32, out.planes);
    out.Put32(36, out.edges);
    for (size_t k = 0; k < out.regions.size(); ++k) out.Put32(uint32_t(40 + 4 * k), out.regions[k]);
    return out;
}

// A square floor from (0, 0) to (s, s) cut along its diagonal: triangle 0
// below it (z < x), triangle 1 above. Its outer edges have no neighbour.
Mesh Square(int16_t s = 100, int16_t height0 = 0, int16_t height1 = 0, bool twoRegions = false) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {s, 0, 0}, {s, 0, s}, {0, 0, s}};
    m.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    if (twoRegions) {
        // Each triangle gets a region of its own, so crossing the diagonal changes the region and
        // with it the floor height. Without twoRegions, height1 is not used.
        m.triangles[1].region = 1;
        m.regions = {{height0, {0}}, {height1, {1}}};
    } else {
        m.regions = {{height0, {0, 1}}};
    }
    return m;
}

// The same square in a sloped room: the floor height is x / 2.
Mesh SlopedSquare() {
    Mesh m = Square();
    m.sloped = true;
    for (auto& v : m.vertices) v[1] = int16_t(v[0] / 2);
    // The plane reads -x / 2 + y = 0, which gives y = x / 2: at x = 60 the floor is at 30. Both
    // triangles keep plane 0 and distance 0, so they share it.
    m.planes = {CollisionPlane{-kOne / 2, kOne, 0}};
    m.regions = {{0, {0, 1}}};
    return m;
}

// Lives outside the fixture because the log observer is a plain function without a context
// pointer. SetUp empties it for each test.
std::vector<std::string>& Warnings() {
    static std::vector<std::string> w;
    return w;
}

void KeepWarning(int level, const char* message) {
    // Lower levels are dropped, so a test can demand an exact number of warnings however much else
    // is logged.
    if (level >= LUMO_LOG_WARN) Warnings().push_back(message);
}

PolygonVertex Corner(int16_t x, int16_t z) { return PolygonVertex{0, x, 0, z}; }

// Holds the installed block and isolates the tests from one another. The collision globals outlive
// a test, while the actors, blocks and polygons they point at may not, so the state is cleared
// both before and after.
class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        Warnings().clear();
        // The earlier observer is kept and put back in TearDown, so it works again for whatever
        // runs next.
        previous_ = Lumo_LogSetObserverForTest(KeepWarning);
    }
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_);
        Reset();
    }
    static void Reset() {
        Entity_ResetStateGlobals();
        // These are set by hand next to the collision reset. g_PlayerEntity matters most, because
        // tests point it at actors on their own stack.
        g_FieldMoveLock = 0;
        g_PlayerEntity = nullptr;
        g_GameState.bank_reset_948 = nullptr;
        g_GameState.task_data_bytes = 0;
    }

    // Relocates `b` as the room's collision block.
    void Install(Block b, uint32_t size = 0) {
        // The globals will point into these bytes, so the fixture has to own them. A second
        // Install replaces them, and pointers obtained from Tri before it must not be used again.
        block_ = std::move(b);
        g_GameState.bank_reset_948 = block_.bytes.data();
        // 0 means the whole block, so a given size of zero cannot be passed through here.
        g_GameState.task_data_bytes = size ? size : uint32_t(block_.bytes.size());
        Entity_RelocateSceneData();
    }

    static void* Tri(int i) { return Tri(g_CollisionDb, i); }
    static void* Tri(const CollisionDatabase* db, int i) {
        // The record size follows the room: a plane table means sloped records. Neither the index
        // nor a null db is checked, so tests assert g_CollisionDb or rely on a good block.
        return db->triangles + size_t(i) * (db->planes ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ));
    }

    // An actor that moved from (bx, bz) to (x, z) (whole units) this frame,
    // standing on triangle `face`, with collision radius `radius`.
    static FieldActor Walker(int32_t bx, int32_t bz, int32_t x, int32_t z, int face, int16_t radius = 10) {
        FieldActor a{};
        a.move_speed = 4096;
        // Acts as the step height when a walker changes flat regions; the unit-quirk test varies
        // it.
        a.pad_010 = 200;
        a.render_object.hit_cylinder.radius = radius;
        // base is where the frame started and pos where the movement ended. The resolution
        // compares the two and returns to base when it puts an actor back.
        a.base_x = bx * kOne;
        a.base_z = bz * kOne;
        a.pos_x = x * kOne;
        a.pos_z = z * kOne;
        // Needs the block installed first, since the face is a pointer into its triangle table.
        a.collision_face = a.collision_face_mirror = Tri(face);
        return a;
    }

    Block block_;
    LumoLogObserver previous_ = nullptr;
};

// ---- The even-odd rule ----

TEST_F(CollisionTest, PolygonRuleCountsTheLowAndLeftSidesOfASquare) {
    const PolygonVertex square[4] = {Corner(0, 0), Corner(10, 0), Corner(10, 10), Corner(0, 10)};
    const struct {
        // Positions are floored to whole units before the test: 5 + 0xFFFF / 65536 counts as 5,
        // while -1, the smallest step below zero, becomes unit -1 and falls outside.
        int32_t x, z;  // 16.16
        int32_t inside;
    } cases[] = {
        {5 * kOne, 5 * kOne, 1},          {5 * kOne, 0, 1},
        {5 * kOne, 10 * kOne, 0},         {0, 5 * kOne, 1},
        {10 * kOne, 5 * kOne, 0},         {0, 0, 1},
        {10 * kOne, 10 * kOne, 0},        {5 * kOne + 0xFFFF, 9 * kOne + 0xFFFF, 1},  // fractions do not count
        {-1, 5 * kOne, 0},                {5 * kOne, -1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Geo_PointInPoly(c.x, c.z, square, 4), c.inside) << c.x / double(kOne) << ", " << c.z / double(kOne);
    }
}

TEST_F(CollisionTest, PolygonsThatShareCornersAndAnEdgeHoldEachPointOnce) {
    // Every point of the square lies in exactly one of its two triangles, and
    // no point outside it lies in either: the strict comparisons give each
    // shared edge and corner to one side only.
    const PolygonVertex square[4] = {Corner(0, 0), Corner(10, 0), Corner(10, 10), Corner(0, 10)};
    const PolygonVertex lower[3] = {Corner(0, 0), Corner(10, 0), Corner(10, 10)};
    const PolygonVertex upper[3] = {Corner(0, 0), Corner(10, 10), Corner(0, 10)};
    // Triangles 0 and 1 of this block have the same corners as `lower` and `upper`, so the block's
    // triangle test can be held against the polygon test point by point.
    Install(Build(Square(10)));
    ASSERT_NE(g_CollisionDb, nullptr);
    for (int32_t x = -2; x <= 12; ++x) {
        for (int32_t z = -2; z <= 12; ++z) {
            const int32_t whole = Geo_PointInPoly(x * kOne, z * kOne, square, 4);
            const int32_t a = Geo_PointInPoly(x * kOne, z * kOne, lower, 3);
            const int32_t b = Geo_PointInPoly(x * kOne, z * kOne, upper, 3);
            // `whole` is 0 or 1, so the sum also rules out a point on the diagonal being counted
            // twice or not at all.
            EXPECT_EQ(a + b, whole) << x << ", " << z;
            // Takes whole units, unlike Geo_PointInPoly, hence no kOne here.
            EXPECT_EQ(Geo_PointInTri(Tri(0), x, z), a) << x << ", " << z;
            EXPECT_EQ(Geo_PointInTri(Tri(1), x, z), b) << x << ", " << z;
        }
    }
}

TEST_F(CollisionTest, PolygonRuleHoldsForCornersFarApart) {
    // Differences of 16-bit corners reach 65535: their products need 64 bits.
    // The long edge runs from (32767, -32768) to (-32768, 32767): x + z = -1.
    const PolygonVertex big[3] = {Corner(-32768, -32768), Corner(32767, -32768), Corner(-32768, 32767)};
    const struct {
        // Whole units. Inside means x + z below -1: (-1, -1) sums to -2 and is in, (0, 0) is out,
        // and (100, -99) sums to 1 and is out.
        int32_t x, z, inside;
    } cases[] = {{32765, -32768, 1}, {-32768, 32765, 1}, {-1, -1, 1}, {0, 0, 0}, {32767, -32767, 0}, {-200, 100, 1},
                 {100, -99, 0}};
    for (const auto& c : cases) {
        // Shifted as unsigned, because shifting a negative signed value left is not defined in
        // every C++ standard.
        EXPECT_EQ(Geo_PointInPoly(int32_t(uint32_t(c.x) << 16), int32_t(uint32_t(c.z) << 16), big, 3), c.inside)
            << c.x << ", " << c.z;
    }
}

// A count of zero or less and a null polygon are both taken as empty: the point test answers 0 and
// the edge search -1, its value for no edge.
TEST_F(CollisionTest, PolygonsWithoutCornersHoldNothing) {
    const PolygonVertex one = Corner(0, 0);
    EXPECT_EQ(Geo_PointInPoly(0, 0, &one, 0), 0);
    EXPECT_EQ(Geo_PointInPoly(0, 0, &one, -3), 0);
    EXPECT_EQ(Geo_PointInPoly(0, 0, nullptr, 4), 0);
    EXPECT_EQ(Geo_FindNearestEdge(0, 0, &one, 0), -1);
    EXPECT_EQ(Geo_FindNearestEdge(0, 0, nullptr, 3), -1);
}

// ---- Relocation ----

TEST_F(CollisionTest, RelocationBuildsTheRuntimeRecord) {
    Install(Build(Square(100, 5, 9, true)));
    ASSERT_EQ(g_CollisionDb, &g_CollisionRuntime);
    EXPECT_TRUE(Warnings().empty());
    const CollisionDatabase& db = g_CollisionRuntime;
    EXPECT_EQ(db.regionCount, 2);
    EXPECT_EQ(db.triangleCount, 2);
    // One visited bit per edge id: the square has four sides and a diagonal, and five bits fit in
    // one 32-bit word.
    EXPECT_EQ(db.visitedBits, 5);
    EXPECT_EQ(db.visitedWordCount, 1u);
    EXPECT_EQ(db.planes, nullptr);
    EXPECT_EQ(g_CollisionPlaneTable, nullptr);
    // The runtime tables point into the block itself instead of holding copies, which is why the
    // block must outlive them.
    EXPECT_EQ(db.triangles, block_.bytes.data() + block_.triangles);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g_SceneDataTable2), block_.bytes.data() + block_.edges);
    ASSERT_EQ(g_RegionHeightTable, g_CollisionRegions);
    EXPECT_EQ(g_CollisionRegions[1], block_.bytes.data() + block_.regions[1]);

    Install(Build(SlopedSquare()));
    ASSERT_EQ(g_CollisionDb, &g_CollisionRuntime);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(g_CollisionPlaneTable), block_.bytes.data() + block_.planes);

    // A room with no block is an ordinary case: the tables left by the previous room are cleared
    // and nothing is logged.
    g_GameState.bank_reset_948 = nullptr;
    Entity_RelocateSceneData();
    EXPECT_EQ(g_CollisionDb, nullptr);
    EXPECT_EQ(g_SceneDataTable2, nullptr);
    EXPECT_EQ(g_RegionHeightTable, nullptr);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(CollisionTest, MalformedBlocksLeaveTheRoomWithoutCollision) {
    // Each row damages one thing in an otherwise good block, so a refusal can be traced to a
    // single check. Offsets are taken from the Block, because the tables move with the layout.
    const struct Case {
        const char* what;
        bool sloped;
        std::function<void(Block&)> spoil;
        // 39 is one byte short of the fixed header; 60 covers the header but not all the tables
        // behind it.
        int32_t size = 0;  // bytes given to the relocation, 0 = the block's
    } cases[] = {
        {"header past the block", false, [](Block&) {}, 39},
        {"tables past the given size", false, [](Block&) {}, 60},
        {"region list past the block", false, [](Block& b) { b.Put16(2, 0xFFFF); }},
        {"region record offset", false, [](Block& b) { b.Put32(40, uint32_t(b.bytes.size() - 2)); }},
        {"region triangle count", false, [](Block& b) { b.Put16(b.regions[0] + 2, 0x7FFF); }},
        {"region triangle index", false, [](Block& b) { b.Put16(b.regions[0] + 4, 2); }},
        {"triangle count", false, [](Block& b) { b.Put16(4, 0x4000); }},
        {"vertex index", false, [](Block& b) { b.Put16(b.LinksAt(1) + 4, 0x7000); }},
        {"neighbour index", false, [](Block& b) { b.Put16(b.LinksAt(0) + 12, 2); }},
        {"edge id past the edge ids", false, [](Block& b) { b.Put16(b.LinksAt(0) + 6, 5); }},
        {"edge id past the edge table",
         false,
         [](Block& b) {
             // The edge count is raised as well, so id 0x1FFF passes the check against the count.
             // What remains wrong is its record, 0x1FFF * 12 = 98292 bytes into a table that ends
             // long before that.
             b.Put16(8, 0x2000);
             b.Put16(b.LinksAt(0) + 6, 0x1FFF);
         }},
        {"edge of no length", false, [](Block& b) { b.Put32(b.edges + 12 * 2, 0x0000FFFF); }},
        {"edge of negative length", false, [](Block& b) { b.Put32(b.edges + 12 * 2, 0xFFFF0000); }},
        {"triangle region", false, [](Block& b) { b.bytes[b.TriangleAt(1) + 1] = 1; }},
        {"vertex table offset", false, [](Block& b) { b.Put32(24, uint32_t(b.bytes.size() + 1)); }},
        {"edge table offset", false, [](Block& b) { b.Put32(36, uint32_t(b.bytes.size() + 12)); }},
        {"misaligned vertex table", false, [](Block& b) { b.Put32(24, b.vertices + 1); }},
        {"misaligned edge table", false, [](Block& b) { b.Put32(36, b.edges + 2); }},
        {"triangle plane", true, [](Block& b) { b.Put16(b.TriangleAt(1) + 2, 1); }},
        {"plane table past the block", true, [](Block& b) { b.Put16(6, 0x7FFF); }},
        {"misaligned sloped triangles", true, [](Block& b) { b.Put32(28, b.triangles + 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(Build(c.sloped ? SlopedSquare() : Square()));
        ASSERT_NE(g_CollisionDb, nullptr);  // the unspoilt block is taken
        // Built anew, because the first block was moved into the fixture.
        Block b = Build(c.sloped ? SlopedSquare() : Square());
        c.spoil(b);
        // Leaves just the spoilt block's message to be counted below.
        Warnings().clear();
        Install(std::move(b), uint32_t(c.size));
        // A refusal has to clear each table, or the pointers of the good block installed a moment
        // ago would still be in use.
        EXPECT_EQ(g_CollisionDb, nullptr);
        EXPECT_EQ(g_SceneDataTable2, nullptr);
        EXPECT_EQ(g_CollisionPlaneTable, nullptr);
        EXPECT_EQ(g_RegionHeightTable, nullptr);
        EXPECT_EQ(Warnings().size(), 1u);
    }
}

TEST_F(CollisionTest, ARoomWithoutCollisionLeavesActorsAlone) {
    FieldActor a{};
    a.move_speed = 4096;
    // base_x is 0, so the actor counts as moved and the update cannot end early for lack of
    // movement.
    a.pos_x = 5 * kOne;
    a.pos_y = 7;
    Entity_FindFloor(&a);
    Entity_ResolvePosition(&a, 0);
    Entity_UpdateAndRender(&a);
    EXPECT_EQ(a.pos_x, 5 * kOne);
    EXPECT_EQ(a.pos_y, 7);
    EXPECT_EQ(a.collision_face, nullptr);
    EXPECT_EQ(a.flags, 0u);
}

// ---- Placing actors ----

TEST_F(CollisionTest, FindFloorPlacesOnTheFirstTriangleThatHoldsTheActor) {
    // Triangle 0 has height 5 and triangle 1 has -12, so the resulting height also shows which
    // region was used.
    Install(Build(Square(100, 5, -12, true)));
    FieldActor a{};
    a.pos_x = 30 * kOne;
    a.pos_z = 70 * kOne;  // above the diagonal: triangle 1, region 1
    Entity_FindFloor(&a);
    EXPECT_EQ(a.collision_face, Tri(1));
    EXPECT_EQ(a.collision_face_mirror, Tri(1));
    EXPECT_EQ(a.pos_y, -12 * kOne);

    // An airborne actor gets its triangle but keeps its height; being placed must not pull it to
    // the floor.
    FieldActor airborne{};
    airborne.flags = ACTOR_AIRBORNE;
    airborne.pos_x = 70 * kOne;
    airborne.pos_z = 30 * kOne;
    airborne.pos_y = 3;
    Entity_FindFloor(&airborne);
    EXPECT_EQ(airborne.collision_face, Tri(0));
    EXPECT_EQ(airborne.pos_y, 3);

    FieldActor unplaced{};
    unplaced.flags = ACTOR_NO_FLOOR;
    unplaced.pos_x = 70 * kOne;
    unplaced.pos_z = 30 * kOne;
    Entity_FindFloor(&unplaced);
    EXPECT_EQ(unplaced.collision_face, nullptr);

    // x = 170 lies beyond the 100-unit square: no triangle is found, and both the null face and
    // the height stay as they were.
    FieldActor outside{};
    outside.pos_x = 170 * kOne;
    outside.pos_y = 3;
    Entity_FindFloor(&outside);
    EXPECT_EQ(outside.collision_face, nullptr);
    EXPECT_EQ(outside.pos_y, 3);
}

TEST_F(CollisionTest, ResolvePositionPutsTheActorOnTheTriangle) {
    Install(Build(SlopedSquare()));
    FieldActor a{};
    a.pos_x = 60 * kOne;
    a.pos_z = 10 * kOne;
    Entity_ResolvePosition(&a, 0);
    EXPECT_EQ(a.collision_face, Tri(0));
    EXPECT_EQ(a.collision_face_mirror, Tri(0));
    EXPECT_EQ(a.pos_y, 30 * kOne);
    // The start position follows too, so the next frame does not take the placement for movement.
    EXPECT_EQ(a.base_x, a.pos_x);
    EXPECT_EQ(a.base_y, a.pos_y);
    EXPECT_EQ(a.base_z, a.pos_z);
}

// ---- The per-frame floor resolution ----

TEST_F(CollisionTest, AnActorThatDidNotMoveIsNotResolved) {
    Install(Build(SlopedSquare()));
    FieldActor a = Walker(60, 40, 60, 40, 0);
    // Movement is judged in whole units, and 60 plus 0x1234 / 65536 is still 60.
    a.pos_x += 0x1234;  // only the fraction changed
    a.pos_y = a.base_y = 5 * kOne;  // well above the floor at 30
    a.flags = ACTOR_FLOOR_PUT_BACK;
    g_PlayerEntity = &a;
    // Bit 0x04 stands for a lock held by something else: the update may drop the edge bit but must
    // leave the others.
    g_FieldMoveLock = kAgainstEdge | 0x04;
    Entity_UpdateAndRender(&a);
    EXPECT_EQ(a.pos_y, 5 * kOne);
    EXPECT_EQ(a.pos_x, 60 * kOne + 0x1234);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(g_FieldMoveLock, 0x04u);
}

TEST_F(CollisionTest, OtherActorsTouchingABoundaryGoBack) {
    Install(Build(Square()));
    const struct {
        int32_t bx, bz, x, z;
        int start;
        bool back;
        int face;
    } cases[] = {
        {70, 30, 95, 30, 0, true, 0},   // the right edge
        {70, 30, 80, 30, 0, false, 0},  // clear
        {30, 70, 30, 95, 1, true, 1},   // the top edge
        {70, 30, 40, 60, 0, false, 1},  // across the diagonal into the other triangle
        {70, 30, 50, 5, 0, true, 0},    // the bottom edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        FieldActor a = Walker(c.bx, c.bz, c.x, c.z, c.start);
        // Start and end heights differ, so the put-back shows in y as well. A walker that stays in
        // its flat region keeps the 9.
        a.pos_y = 9;
        a.base_y = 4;
        Entity_UpdateAndRender(&a);
        EXPECT_EQ((a.flags & ACTOR_FLOOR_PUT_BACK) != 0, c.back);
        EXPECT_EQ(a.pos_x, (c.back ? c.bx : c.x) * kOne);
        EXPECT_EQ(a.pos_z, (c.back ? c.bz : c.z) * kOne);
        EXPECT_EQ(a.pos_y, c.back ? 4 : 9);
        EXPECT_EQ(a.collision_face, c.back ? Tri(c.start) : Tri(c.face));
        // g_PlayerEntity is null here, so these actors are put back instead of sliding and must
        // not touch the player's lock.
        EXPECT_EQ(g_FieldMoveLock, 0u);
    }
}

TEST_F(CollisionTest, ThePlayerSlidesAlongTheEdgeThatStopsIt) {
    // The movement is projected on the edge: (25, 10) against the right side leaves (0, 10), so
    // (70, 30) ends at (70, 40). If the result is still within the radius, the actor is pushed out
    // to radius plus one unit: 100 - 10 - 1 = 89. In the corner case the bottom edge leaves (10,
    // 0), which runs into the right side, and that one takes the rest.
    Install(Build(Square()));
    const struct {
        const char* what;
        int32_t bx, bz, x, z;
        int32_t endX, endZ;
        uint16_t edge;  // the edge slid along last
    } cases[] = {
        {"along the right edge", 70, 30, 95, 40, 70, 40, 2},
        {"pushed away from the right edge", 95, 50, 97, 55, 89, 55, 2},
        {"along the bottom edge into the right one", 85, 15, 95, 5, 85, 15, 2},
        {"along the top edge", 30, 70, 20, 96, 20, 70, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ends with the edge bit set, which would make this one start as if
        // already sliding.
        g_FieldMoveLock = 0;
        // Above the diagonal (z > x) is triangle 1, as in Square.
        const int face = c.bz > c.bx ? 1 : 0;
        FieldActor p = Walker(c.bx, c.bz, c.x, c.z, face);
        g_PlayerEntity = &p;
        Entity_UpdateAndRender(&p);
        EXPECT_EQ(p.pos_x, c.endX * kOne);
        EXPECT_EQ(p.pos_z, c.endZ * kOne);
        EXPECT_EQ(p.flags & ACTOR_FLOOR_PUT_BACK, 0u);
        EXPECT_EQ(g_FieldMoveLock, kAgainstEdge);
        EXPECT_EQ(g_FieldCollisionTriIndex, c.edge);
        EXPECT_EQ(p.collision_face, Tri(face));
    }
}

TEST_F(CollisionTest, TheBoundaryFoundKeepsItsEndPointsInStoredOrder) {
    Install(Build(Square()));
    FieldActor a = Walker(70, 30, 95, 30, 0);
    Entity_UpdateAndRender(&a);
    // Edge 2 of triangle 0 runs from vertex 1 (100, 0) to vertex 2 (100, 100).
    EXPECT_EQ(g_FieldCollisionTriIndex, 2);
    // The edge's own corner j comes first and the one before it second, while the min and max
    // values below are sorted whatever that order is.
    EXPECT_EQ(g_FloorBlockedEdges[0].x, 100);
    EXPECT_EQ(g_FloorBlockedEdges[0].z, 100);
    EXPECT_EQ(g_FloorBlockedEdges[1].x, 100);
    EXPECT_EQ(g_FloorBlockedEdges[1].z, 0);
    EXPECT_EQ(g_FloorBlockedEdgeMinX, 100);
    EXPECT_EQ(g_FloorBlockedEdgeMaxX, 100);
    EXPECT_EQ(g_FloorBlockedEdgeMinZ, 0);
    EXPECT_EQ(g_FloorBlockedEdgeMaxZ, 100);
}

TEST_F(CollisionTest, ThePlayerKeepsSlidingWhileNotMovingAwayFromTheEdge) {
    Install(Build(Square()));
    FieldActor p = Walker(70, 30, 95, 40, 0);
    // The three updates belong together: the second and third depend on the lock bit and the edge
    // the one before left in the globals.
    g_PlayerEntity = &p;
    Entity_UpdateAndRender(&p);
    ASSERT_EQ(p.pos_x, 70 * kOne);
    ASSERT_EQ(g_FieldMoveLock, kAgainstEdge);

    // Toward the edge, though clear of it: still slid along it.
    p.base_x = p.pos_x, p.base_z = p.pos_z;
    // x = 73 with radius 10 reaches 83, well short of the side at 100, so it is the remembered
    // edge that removes the 3 units toward it.
    p.pos_x = 73 * kOne, p.pos_z = 45 * kOne;
    Entity_UpdateAndRender(&p);
    EXPECT_EQ(p.pos_x, 70 * kOne);
    EXPECT_EQ(p.pos_z, 45 * kOne);
    EXPECT_EQ(g_FieldMoveLock, kAgainstEdge);

    // Away from it: free again.
    p.base_x = p.pos_x, p.base_z = p.pos_z;
    p.pos_x = 67 * kOne, p.pos_z = 50 * kOne;
    Entity_UpdateAndRender(&p);
    EXPECT_EQ(p.pos_x, 67 * kOne);
    EXPECT_EQ(p.pos_z, 50 * kOne);
    EXPECT_EQ(g_FieldMoveLock, 0u);
}

TEST_F(CollisionTest, AnEdgeIntoABlockedTriangleIsABoundary) {
    Install(Build(Square()));
    // Close to the diagonal, which triangle 1 lies across.
    FieldActor a = Walker(70, 30, 60, 55, 0);
    // Sets the flag in the first byte of the installed record, so it takes effect without another
    // relocation.
    static_cast<uint8_t*>(Tri(1))[0] |= kCollisionTriangleBlocked;
    Entity_UpdateAndRender(&a);
    EXPECT_NE(a.flags & ACTOR_FLOOR_PUT_BACK, 0u);
    EXPECT_EQ(a.pos_x, 70 * kOne);
    EXPECT_EQ(g_FieldCollisionTriIndex, 0);  // the diagonal

    // The same walk with the flag cleared shows that the flag, not the geometry, made the diagonal
    // a boundary.
    static_cast<uint8_t*>(Tri(1))[0] &= uint8_t(~kCollisionTriangleBlocked);
    a = Walker(70, 30, 60, 55, 0);
    Entity_UpdateAndRender(&a);
    EXPECT_EQ(a.flags & ACTOR_FLOOR_PUT_BACK, 0u);
    EXPECT_EQ(a.pos_x, 60 * kOne);
}

TEST_F(CollisionTest, SlopedFloorsCarryWalkersAndCatchFallers) {
    Install(Build(SlopedSquare()));
    // The walk ends at x = 62, where the floor is at 31. A walker takes that height from wherever
    // it was; a faller is caught once its y is at least 31 * kOne, so one 16.16 step less leaves
    // it in the air.
    const struct {
        const char* what;
        bool airborne;
        int32_t y;  // 16.16, y points down
        int32_t endY;
        bool stillAirborne;
    } cases[] = {
        {"walker", false, 5 * kOne, 31 * kOne, false},
        {"faller above the floor", true, 10 * kOne, 10 * kOne, true},
        {"faller just above the floor", true, 31 * kOne - 1, 31 * kOne - 1, true},
        {"faller at the floor", true, 31 * kOne, 31 * kOne, false},
        {"faller past the floor", true, 40 * kOne, 31 * kOne, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FieldActor a = Walker(60, 40, 62, 40, 0);
        a.flags = c.airborne ? uint32_t{ACTOR_AIRBORNE} : 0u;
        a.pos_y = c.y;
        a.base_y = 2 * kOne;
        // Any nonzero fall speed would do: it shows that landing clears motion_y and that the
        // other cases leave it alone.
        a.motion_y = 0x8000;
        Entity_UpdateAndRender(&a);
        EXPECT_EQ(a.pos_y, c.endY);
        EXPECT_EQ((a.flags & ACTOR_AIRBORNE) != 0, c.stillAirborne);
        EXPECT_EQ(a.motion_y, c.airborne && !c.stillAirborne ? 0 : 0x8000);
        EXPECT_EQ(a.collision_face, Tri(0));
    }
}

TEST_F(CollisionTest, FlatRegionChangesKeepTheirUnitQuirks) {
    // Region 0 at height 0 (triangle 0), region 1 at 40 (triangle 1). The
    // walk goes from (60, 40) to (40, 60), across the diagonal.
    Install(Build(Square(100, 0, 40, true)));
    // With region 1 at 40, a faller lands when its raw base_y is below 40 and its raw pos_y is 40
    // or more. Thus 30 * kOne lands from base 0, although it is 30 units against a floor at 40,
    // and then holds raw 40. Code that reads y after such a landing sees less than one unit.
    const struct {
        const char* what;
        uint32_t flags;
        uint16_t stepHeight;
        int32_t baseY, y;
        bool back;
        int32_t endY;
    } cases[] = {
        // The whole-unit difference is held against the step height << 16,
        // so any step height above 0 takes the change.
        {"a step of 40 units under a step height of 1", 0, 1, 0, 0, false, 40 * kOne},
        {"the usual step height", 0, 200, 0, 0, false, 40 * kOne},
        {"a step height of 0 refuses it", 0, 0, 0, 0, true, 0},
        // Landing compares the 16.16 height with whole units and stores whole units.
        {"landing", ACTOR_AIRBORNE, 200, 39, 45, false, 40},
        {"landing from far above", ACTOR_AIRBORNE, 200, 0, 30 * kOne, false, 40},
        {"no landing from below the height", ACTOR_AIRBORNE, 200, 40, 30 * kOne, false, 30 * kOne},
        {"no landing short of the height", ACTOR_AIRBORNE, 200, 0, 39, false, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FieldActor a = Walker(60, 40, 40, 60, 0);
        a.flags = c.flags;
        a.pad_010 = c.stepHeight;
        a.base_y = c.baseY;
        a.pos_y = c.y;
        Entity_UpdateAndRender(&a);
        EXPECT_EQ((a.flags & ACTOR_FLOOR_PUT_BACK) != 0, c.back);
        EXPECT_EQ(a.pos_y, c.back ? c.baseY : c.endY);
        EXPECT_EQ(a.collision_face, c.back ? Tri(0) : Tri(1));
        if (c.flags) {
            // In the airborne rows an unchanged height means no landing, so the flag must survive
            // exactly there.
            EXPECT_EQ((a.flags & ACTOR_AIRBORNE) != 0, c.endY == c.y);
        }
    }

    // Within one region the height stays.
    FieldActor a = Walker(60, 40, 70, 30, 0);
    // Region 0 is at height 0, yet 17 stays: flat heights are applied on a change of region, not
    // on each move.
    a.pos_y = 17;
    Entity_UpdateAndRender(&a);
    EXPECT_EQ(a.pos_y, 17);
}

TEST_F(CollisionTest, LongEdgesAreMeasuredWithoutOverflow) {
    // A strip 32000 units long and a wide circle just past its far end: the
    // bottom side is touched near its second corner, 32800 units from its
    // first, where a 32-bit 16.16 projection would have wrapped.
    Mesh m;
    m.vertices = {{0, 0, 0}, {32000, 0, 0}, {32000, 0, 400}, {0, 0, 400}};
    m.triangles = {{{0, 1, 2}}, {{0, 2, 3}}};
    m.regions = {{0, {0, 1}}};
    Install(Build(m));
    ASSERT_NE(g_CollisionDb, nullptr);
    // At (32800, 20) the end side is 800 units away and the bottom side's second corner barely
    // more, so a radius of 1000 touches both.
    g_CollisionRadius = 1000;
    // Geo_ClipToFloorBoundary is called directly here, so the visited bits left by an earlier walk
    // have to be cleared by hand before each call.
    std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
    // 0 reports a boundary within the radius and 1 a clear circle.
    EXPECT_EQ(Geo_ClipToFloorBoundary(32800, 20, Tri(0)), 0);
    EXPECT_EQ(g_FieldCollisionTriIndex, 1);  // the bottom side, before the end side
    g_CollisionRadius = 40;
    std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
    // The strip's middle lies on the diagonal, 200 units from both long sides; the shared edge is
    // crossed and does not count as a boundary.
    EXPECT_EQ(Geo_ClipToFloorBoundary(16000, 200, Tri(0)), 1);
}

// ---- The wall polygon ----

TEST_F(CollisionTest, ThePlayerSlidesAlongTheWallPolygon) {
    // Static: the wall slot keeps pointing at it until TearDown clears it.
    static const PolygonVertex wall[4] = {Corner(0, 0), Corner(100, 0), Corner(100, 100), Corner(0, 100)};
    // The slot takes a non-const pointer, hence the cast; the corner count goes into a separate
    // global and must match the array.
    g_EntityCollisionWallSlot = const_cast<PolygonVertex*>(wall);
    g_EntityCollisionWallParam = 4;
    // The numbers follow the floor slide: (5, 10) against the top edge leaves (5, 0), and a result
    // still within the radius is pushed to 100 - 10 - 1 = 89.
    const struct {
        const char* what;
        int32_t bx, bz, x, z, endX, endZ;
    } cases[] = {
        {"along the top edge", 50, 85, 55, 95, 55, 85},
        {"pushed away from the top edge", 50, 95, 52, 97, 52, 89},
        {"nowhere near an edge", 50, 50, 55, 60, 55, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No block is installed in this test, so Walker, which needs a triangle, cannot be used,
        // and the wall polygon alone decides the outcome.
        FieldActor p{};
        p.move_speed = 4096;
        p.render_object.hit_cylinder.radius = 10;
        p.base_x = c.bx * kOne, p.base_z = c.bz * kOne, p.base_y = 3;
        p.pos_x = c.x * kOne, p.pos_z = c.z * kOne, p.pos_y = 8;
        Entity_ApplyCollisionResponse(&p);
        EXPECT_EQ(g_CollisionRadius, 10);
        // Whole units: the console's unit vectors are a little longer than 1.
        EXPECT_EQ(p.pos_x >> 16, c.endX);
        EXPECT_EQ(p.pos_z >> 16, c.endZ);
        EXPECT_EQ(p.pos_y, 8);
    }
}

TEST_F(CollisionTest, NearestEdgeHandlesLongAndEmptyEdges) {
    g_CollisionRadius = 10;
    // 60000 units long: its squared length does not fit 32 bits.
    const PolygonVertex strip[4] = {Corner(-30000, 0), Corner(30000, 0), Corner(30000, 10), Corner(-30000, 10)};
    EXPECT_EQ(Geo_FindNearestEdge(0, -5, strip, 4), 1);
    EXPECT_EQ(Geo_FindNearestEdge(29000, -5, strip, 4), 1);
    EXPECT_EQ(Geo_FindNearestEdge(0, -50, strip, 4), -1);

    // Edges of no length are never touched, even right on them.
    // Static: the wall slot below keeps pointing at it until TearDown.
    static const PolygonVertex point[3] = {Corner(50, 50), Corner(50, 50), Corner(50, 50)};
    EXPECT_EQ(Geo_FindNearestEdge(50, 50, point, 3), -1);
    const PolygonVertex doubled[4] = {Corner(0, 0), Corner(500, 500), Corner(500, 510), Corner(0, 0)};
    // (-3, -3) is about 4.2 units from the corner at the origin, where edges 1 and 3 meet; the
    // answer is 1.
    EXPECT_EQ(Geo_FindNearestEdge(-3, -3, doubled, 4), 1);  // edge 0 is empty

    // Sliding along an empty edge changes nothing and ends.
    FieldActor p{};
    p.move_speed = 4096;
    p.render_object.hit_cylinder.radius = 10;
    p.pos_x = 52 * kOne, p.pos_z = 51 * kOne;
    p.base_x = 50 * kOne, p.base_z = 50 * kOne;
    // Names the empty edge directly; the call through the wall slot below reaches the same polygon
    // by way of the search.
    Entity_SlideOnWall(&p, point, 3, 1);
    EXPECT_EQ(p.pos_x, 52 * kOne);
    g_EntityCollisionWallSlot = const_cast<PolygonVertex*>(point);
    g_EntityCollisionWallParam = 3;
    Entity_ApplyCollisionResponse(&p);
    EXPECT_EQ(p.pos_x, 52 * kOne);
    EXPECT_EQ(p.pos_z, 51 * kOne);
}

// ---- Malformed meshes ----

// Three triangles on the same corners whose links run in a circle:
// 0 -> 1 -> 2 -> 0 across every edge, each with its own edge ids.
Mesh Circle() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}};
    for (uint16_t t = 0; t < 3; ++t) {
        MeshTriangle tri{{0, 1, 2}};
        const uint16_t next = uint16_t((t + 1) % 3);
        // Nine separate ids, 0 to 8, although the corners coincide: crossing into the next
        // triangle meets edges whose visited bits are still clear, so those bits do not stop the
        // first round.
        tri.ids = std::array<uint16_t, 3>{uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)};
        tri.neighbours = std::array<uint16_t, 3>{next, next, next};
        m.triangles.push_back(tri);
    }
    m.regions = {{0, {0, 1, 2}}};
    return m;
}

TEST_F(CollisionTest, WalksOverCircularLinksEnd) {
    Install(Build(Circle()));
    ASSERT_NE(g_CollisionDb, nullptr);
    // The movement leaves the triangle for a point no triangle holds.
    EXPECT_EQ(Geo_ClipToFloorBoundarySub(Tri(0), nullptr, 200, 200, 10, 10), nullptr);

    // The boundary flood goes around the circle until it is as deep as the
    // room has triangles; the edge it would cross then counts as a boundary.
    g_CollisionRadius = 20;
    std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
    EXPECT_EQ(Geo_ClipToFloorBoundary(10, 10, Tri(0)), 0);
    EXPECT_GE(g_FieldCollisionTriIndex, 6);  // an edge of the third triangle

    // An actor walking off it is put back.
    FieldActor a = Walker(10, 10, 150, 150, 0, 1);
    Entity_UpdateAndRender(&a);
    EXPECT_NE(a.flags & ACTOR_FLOOR_PUT_BACK, 0u);
}

TEST_F(CollisionTest, TheTriangleSearchFollowsTheMovementAcrossTheFloor) {
    // A row of eight cells of two triangles each; the search from the first
    // cell to the last crosses fourteen edges.
    Mesh m;
    // Vertex 2i is the bottom and 2i + 1 the top of column i, so nine columns bound eight cells.
    for (int16_t i = 0; i <= 8; ++i) {
        m.vertices.push_back({int16_t(100 * i), 0, 0});
        m.vertices.push_back({int16_t(100 * i), 0, 100});
    }
    m.regions = {{0, {}}};
    for (uint16_t i = 0; i < 8; ++i) {
        const uint16_t a = uint16_t(2 * i), b = uint16_t(2 * i + 2), c = uint16_t(2 * i + 3), d = uint16_t(2 * i + 1);
        // Triangle 2i lies below the cell's diagonal and 2i + 1 above it, the same cut as in
        // Square.
        m.triangles.push_back({{a, b, c}});
        m.triangles.push_back({{a, c, d}});
        m.regions[0].triangles.push_back(uint16_t(2 * i));
        m.regions[0].triangles.push_back(uint16_t(2 * i + 1));
    }
    Install(Build(m));
    ASSERT_NE(g_CollisionDb, nullptr);
    // In the last cell, x = 750 is 50 units in: z = 60 is above the diagonal, giving 15, and z =
    // 20 is below it, giving 14. x = 950 is past the row's end at 800.
    EXPECT_EQ(Geo_ClipToFloorBoundarySub(Tri(0), nullptr, 750, 60, 50, 20), Tri(15));
    EXPECT_EQ(Geo_ClipToFloorBoundarySub(Tri(0), nullptr, 750, 20, 50, 20), Tri(14));
    EXPECT_EQ(Geo_ClipToFloorBoundarySub(Tri(0), nullptr, 950, 20, 50, 20), nullptr);

    // A long stride lands on the far triangle.
    FieldActor a = Walker(50, 20, 750, 60, 0);
    Entity_UpdateAndRender(&a);
    EXPECT_EQ(a.flags & ACTOR_FLOOR_PUT_BACK, 0u);
    EXPECT_EQ(a.collision_face, Tri(15));
}

TEST_F(CollisionTest, ResetClearsTheState) {
    Install(Build(Square()));
    FieldActor a = Walker(70, 30, 95, 30, 0);
    // Walking into the right edge fills the radius, edge index and blocked-edge globals with
    // nonzero values, so the zeros below prove a reset.
    Entity_UpdateAndRender(&a);
    g_EntityCollisionWallParam = 3;
    ASSERT_NE(g_CollisionDb, nullptr);
    Entity_ResetStateGlobals();
    EXPECT_EQ(g_CollisionDb, nullptr);
    EXPECT_EQ(g_SceneDataTable2, nullptr);
    EXPECT_EQ(g_RegionHeightTable, nullptr);
    EXPECT_EQ(g_CollisionRadius, 0);
    EXPECT_EQ(g_FieldCollisionTriIndex, 0);
    EXPECT_EQ(g_FloorBlockedEdgeMaxX, 0);
    EXPECT_EQ(g_FloorBlockedEdges[0].z, 0);
    EXPECT_EQ(g_EntityCollisionWallParam, 0);
    // ASSERT stops at the first word that is not clear instead of reporting each one.
    for (uint32_t w : g_FloorEdgeVisitedBitmap) ASSERT_EQ(w, 0u);
}

}  // namespace
}  // namespace collisiontest
