// The floor collision on generated floors, against a second model of its rules
// (tests/field/collision_reference.py, written apart from the engine): the
// mesh generator (tools/mkdisc/collision.py) writes flat and sloped blocks of
// every ready-made shape, the engine relocates them as a room start does, and
// both sides answer the same seeded random questions:
//   - the even-odd rule on random polygons (shared corners, equal z values,
//     points on corner lines, fractions that must not count);
//   - the point-in-triangle test on the floors' triangles;
//   - the boundary query: its result, the blocking edge and what is kept of
//     it, and the set of edges it looked at.
// Python is required: without it the comparison cannot run, and the test
// fails. A second test feeds damaged copies of the blocks to the relocation
// and the floor resolution, which must neither crash nor read outside them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "file_text.h"
#include "../command_fixture.h"
#include "../lumo/log_capture.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/movement.h"

namespace {

using testcmd::Quote;
using testenv::ScratchDir;

namespace fs = std::filesystem;

const std::string kPython = VN_PYTHON3;
const std::string kGenerator = VN_COLLISION_GENERATOR;
const std::string kReference = VN_COLLISION_REFERENCE;


::testing::AssertionResult PythonPresent() {
    if (access(kPython.c_str(), X_OK) != 0) {
        return ::testing::AssertionFailure() << kPython << " is missing (package python3): the floor collision "
                                             << "cannot be compared with its reference model";
    }
    for (const std::string& script : {kGenerator, kReference}) {
        if (!fs::is_regular_file(script)) return ::testing::AssertionFailure() << "missing script " << script;
    }
    return ::testing::AssertionSuccess();
}


void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the reference on a question file; its answers, one a line.
::testing::AssertionResult RunReference(const std::string& args, const std::string& out,
                                        std::vector<std::string>* answers) {
    const testcmd::Outcome o = testcmd::Run(Quote(kPython) + " " + Quote(kReference) + " " + args);
    if (!o.ok()) return testcmd::Succeeded(o);
    *answers = ReadLines(out);
    return ::testing::AssertionSuccess();
}

struct NamedBlock {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every shape of the generator, flat and sloped, written once a process.
::testing::AssertionResult GeneratedBlocks(const std::vector<NamedBlock>** blocks) {
    static std::vector<NamedBlock> cache;
    if (cache.empty()) {
        ScratchDir dir("vn-collision");
        if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch directory";
        const testcmd::Outcome o =
            testcmd::Run(Quote(kPython) + " " + Quote(kGenerator) + " --all " + Quote(dir / "blocks"));
        if (!o.ok()) return testcmd::Succeeded(o);
        std::vector<NamedBlock> made;
        for (const auto& entry : fs::directory_iterator(dir / "blocks")) {
            made.push_back({entry.path().filename().string(), testenv::ReadBytes(entry.path().string())});
        }
        std::sort(made.begin(), made.end(), [](const NamedBlock& a, const NamedBlock& b) { return a.name < b.name; });
        if (made.size() < 12) return ::testing::AssertionFailure() << "the generator wrote " << made.size() << " blocks";
        cache = std::move(made);
    }
    *blocks = &cache;
    return ::testing::AssertionSuccess();
}

// Read access to the relocated floor, for choosing questions.
struct Floor {
    const CollisionDatabase* db;
    bool sloped() const { return db->planes != nullptr; }
    size_t triangleBytes() const { return sloped() ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ); }
    void* triangle(int t) const { return db->triangles + static_cast<size_t>(t) * triangleBytes(); }
    CollisionTriangleLinks links(int t) const {
        CollisionTriangleLinks l;
        std::memcpy(&l, static_cast<uint8_t*>(triangle(t)) + (sloped() ? 8 : 2), sizeof l);
        return l;
    }
    std::pair<int32_t, int32_t> vertex(int v) const {
        int16_t xz[3];
        const size_t bytes = sloped() ? 6 : 4;
        std::memcpy(xz, db->vertices + bytes * static_cast<size_t>(v), bytes);
        return {xz[0], sloped() ? xz[2] : xz[1]};
    }
};

// The blocked-edge globals hold these before each query, so that a query
// that reports a clear floor can be seen not to have stored an edge.
constexpr uint16_t kSentinelEdge = 0xBEEF;
constexpr int16_t kSentinel = 0x7777;

void ArmBoundaryQuery(uint16_t radius) {
    std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
    g_CollisionRadius = radius;
    g_FieldCollisionTriIndex = kSentinelEdge;
    g_FloorBlockedEdges[0] = g_FloorBlockedEdges[1] = {kSentinel, kSentinel};
    g_FloorBlockedEdgeMinX = g_FloorBlockedEdgeMaxX = g_FloorBlockedEdgeMinZ = g_FloorBlockedEdgeMaxZ = kSentinel;
}

// The engine's answer in the reference's line format.
std::string BoundaryLine(int32_t result) {
    std::ostringstream s;
    if (result) {
        s << "1";
        const bool untouched = g_FieldCollisionTriIndex == kSentinelEdge && g_FloorBlockedEdges[0].x == kSentinel &&
                               g_FloorBlockedEdges[1].z == kSentinel && g_FloorBlockedEdgeMinX == kSentinel &&
                               g_FloorBlockedEdgeMaxZ == kSentinel;
        if (!untouched) s << " (stored an edge)";
    } else {
        s << "0 " << g_FieldCollisionTriIndex << ' ' << g_FloorBlockedEdges[0].x << ' ' << g_FloorBlockedEdges[0].z
          << ' ' << g_FloorBlockedEdges[1].x << ' ' << g_FloorBlockedEdges[1].z << ' ' << g_FloorBlockedEdgeMinX << ' '
          << g_FloorBlockedEdgeMaxX << ' ' << g_FloorBlockedEdgeMinZ << ' ' << g_FloorBlockedEdgeMaxZ;
    }
    s << " |";
    for (int w = 0; w < kFloorEdgeVisitedWords; ++w) {
        for (int b = 0; b < 32; ++b) {
            if (g_FloorEdgeVisitedBitmap[w] >> b & 1u) s << ' ' << w * 32 + b;
        }
    }
    return s.str();
}

// Differences between the engine's and the reference's answers, the first
// few spelled out.
class Differences {
public:
    void Compare(const std::string& question, const std::string& engine, const std::string& reference) {
        ++asked_;
        if (engine == reference) return;
        if (++count_ <= 8) {
            text_ << "  " << question << "\n    engine:    " << engine << "\n    reference: " << reference << "\n";
        }
    }
    int asked() const { return asked_; }
    ::testing::AssertionResult None() const {
        if (count_ == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ << " of " << asked_ << " answers differ:\n" << text_.str();
    }

private:
    int asked_ = 0;
    int count_ = 0;
    std::ostringstream text_;
};

class CollisionMesh : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        g_GameState.bank_reset_948 = nullptr;
        g_GameState.task_data_bytes = 0;
        Entity_ResetStateGlobals();
        g_PlayerEntity = nullptr;
        g_FieldMoveLock = 0;
    }

    // Puts the block where the room loader keeps it (with `size` bytes to
    // the room block's end) and relocates it as a room start does.
    void Load(const std::vector<uint8_t>& bytes, size_t size) {
        storage_.assign((bytes.size() + 3) / 4, 0);
        std::memcpy(storage_.data(), bytes.data(), bytes.size());
        g_GameState.bank_reset_948 = storage_.data();
        g_GameState.task_data_bytes = static_cast<uint32_t>(size);
        Entity_RelocateSceneData();
    }

    std::vector<uint32_t> storage_;
};

int32_t Pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// ---- The even-odd rule ----

struct Polygon {
    std::vector<PolygonVertex> corners;
    int32_t x, z;  // 16.16
};

PolygonVertex Corner(int32_t x, int32_t z, std::mt19937& rng) {
    return {static_cast<uint16_t>(Pick(rng, 0, 0xFFFF)), static_cast<int16_t>(x),
            static_cast<uint16_t>(Pick(rng, 0, 0xFFFF)), static_cast<int16_t>(z)};
}

// Random polygons: small lattices (many corners on one z or x, repeated
// corners, polygons touching themselves), wide ones over the whole 16-bit
// range, and now and then none at all; the point often on a corner's z or x.
Polygon RandomPolygon(std::mt19937& rng) {
    Polygon p;
    const int kind = Pick(rng, 0, 99);
    const int count = kind < 2 ? 0 : Pick(rng, 1, 9);
    if (kind < 60) {
        const int32_t step = Pick(rng, 1, 9), ox = Pick(rng, -200, 200), oz = Pick(rng, -200, 200);
        for (int i = 0; i < count; ++i) p.corners.push_back(Corner(ox + step * Pick(rng, -3, 3), oz + step * Pick(rng, -3, 3), rng));
    } else if (kind < 80) {
        for (int i = 0; i < count; ++i) p.corners.push_back(Corner(Pick(rng, -32768, 32767), Pick(rng, -32768, 32767), rng));
    } else {
        // Shared corners: a figure of eight through one corner used twice.
        const int32_t cx = Pick(rng, -50, 50), cz = Pick(rng, -50, 50), s = Pick(rng, 2, 20);
        const PolygonVertex c = Corner(cx, cz, rng);
        p.corners = {c, Corner(cx + s, cz - s, rng), Corner(cx + s, cz + Pick(rng, -s, s), rng), c,
                     Corner(cx - s, cz + s, rng), Corner(cx - s, cz + Pick(rng, -s, s), rng)};
        p.corners.resize(std::min<size_t>(p.corners.size(), static_cast<size_t>(std::max(count, 4))));
    }
    int32_t px, pz;
    if (!p.corners.empty() && Pick(rng, 0, 2) != 0) {
        const PolygonVertex& a = p.corners[static_cast<size_t>(Pick(rng, 0, static_cast<int>(p.corners.size()) - 1))];
        const PolygonVertex& b = p.corners[static_cast<size_t>(Pick(rng, 0, static_cast<int>(p.corners.size()) - 1))];
        px = Pick(rng, 0, 1) ? a.x + Pick(rng, -1, 1) : (a.x + b.x) / 2;
        pz = Pick(rng, 0, 1) ? a.z + Pick(rng, -1, 1) : b.z;
    } else {
        px = Pick(rng, -300, 300);
        pz = Pick(rng, -300, 300);
    }
    px = std::clamp(px, -32768, 32767);
    pz = std::clamp(pz, -32768, 32767);
    p.x = static_cast<int32_t>(static_cast<uint32_t>(px) << 16 | static_cast<uint32_t>(Pick(rng, 0, 0xFFFF)));
    p.z = static_cast<int32_t>(static_cast<uint32_t>(pz) << 16 | static_cast<uint32_t>(Pick(rng, 0, 0xFFFF)));
    return p;
}

int32_t Fixed(int16_t whole, uint16_t fraction) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(whole)) << 16 | fraction);
}

TEST_F(CollisionMesh, PointInPolygonAgreesWithReference) {
    ASSERT_TRUE(PythonPresent());
    ScratchDir dir("vn-collision");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(20240601);
    std::vector<Polygon> polygons;
    std::ostringstream questions;
    for (int i = 0; i < 10000; ++i) {
        Polygon p = RandomPolygon(rng);
        questions << p.x << ' ' << p.z << ' ' << p.corners.size();
        for (const PolygonVertex& c : p.corners) questions << ' ' << Fixed(c.x, c.xFraction) << ' ' << Fixed(c.z, c.zFraction);
        questions << '\n';
        polygons.push_back(std::move(p));
    }
    WriteFile(dir / "poly.txt", questions.str());
    std::vector<std::string> answers;
    ASSERT_TRUE(RunReference("poly " + Quote(dir / "poly.txt") + " " + Quote(dir / "poly.out"), dir / "poly.out", &answers));
    ASSERT_EQ(answers.size(), polygons.size());

    Differences differences;
    int inside = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& p = polygons[i];
        const int32_t got = Geo_PointInPoly(p.x, p.z, p.corners.empty() ? nullptr : p.corners.data(),
                                            static_cast<int32_t>(p.corners.size()));
        inside += got;
        std::ostringstream q;
        q << "point (" << (p.x >> 16) << ", " << (p.z >> 16) << ") in";
        for (const PolygonVertex& c : p.corners) q << " (" << c.x << ", " << c.z << ")";
        differences.Compare(q.str(), std::to_string(got), answers[i]);
    }
    EXPECT_TRUE(differences.None());
    // Both outcomes are well represented.
    EXPECT_GT(inside, 1000);
    EXPECT_LT(inside, 9000);
}

// ---- Floor triangles and the boundary query ----

// A question about the floor: a start triangle, a point and a radius.
struct FloorQuestion {
    int triangle;
    int32_t x, z;
    uint16_t radius;
};

uint16_t RandomRadius(std::mt19937& rng) {
    const int band = Pick(rng, 0, 99);
    if (band < 20) return static_cast<uint16_t>(Pick(rng, 0, 8));
    if (band < 75) return static_cast<uint16_t>(Pick(rng, 9, 64));
    if (band < 95) return static_cast<uint16_t>(Pick(rng, 65, 200));
    return static_cast<uint16_t>(Pick(rng, 201, 700));
}

// Points near a random triangle: anywhere around it, or at an exact distance
// from one of its corners (along an axis or a 3-4-5 diagonal) with that
// distance as the radius, where the rules' comparisons decide.
FloorQuestion RandomFloorQuestion(const Floor& floor, std::mt19937& rng) {
    FloorQuestion q;
    q.triangle = Pick(rng, 0, floor.db->triangleCount - 1);
    const CollisionTriangleLinks l = floor.links(q.triangle);
    if (Pick(rng, 0, 4) == 0) {
        const auto [vx, vz] = floor.vertex(l.vertices[Pick(rng, 0, 2)]);
        static constexpr int kSteps[][2] = {{1, 0}, {0, 1}, {3, 4}, {4, 3}, {0, 0}};
        const auto& step = kSteps[Pick(rng, 0, 4)];
        const int32_t k = Pick(rng, 1, 20), sx = Pick(rng, 0, 1) ? 1 : -1, sz = Pick(rng, 0, 1) ? 1 : -1;
        q.x = vx + sx * step[0] * k;
        q.z = vz + sz * step[1] * k;
        q.radius = static_cast<uint16_t>(step[0] + step[1] == 7 ? 5 * k : (step[0] + step[1]) * k);
        return q;
    }
    q.radius = RandomRadius(rng);
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minZ = INT32_MAX, maxZ = INT32_MIN;
    for (uint16_t v : l.vertices) {
        const auto [x, z] = floor.vertex(v);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
    }
    const int32_t margin = std::min<int32_t>(q.radius, 100) + 8;
    q.x = Pick(rng, minX - margin, maxX + margin);
    q.z = Pick(rng, minZ - margin, maxZ + margin);
    return q;
}

// Sets the kind of about one triangle in eight to blocked.
std::vector<uint8_t> WithBlockedTriangles(std::vector<uint8_t> block, std::mt19937& rng) {
    uint16_t triangles;
    uint32_t planes, table;
    std::memcpy(&triangles, &block[4], 2);
    std::memcpy(&table, &block[28], 4);
    std::memcpy(&planes, &block[32], 4);
    const size_t size = planes ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ);
    for (uint16_t t = 0; t < triangles; ++t) {
        if (Pick(rng, 0, 7) == 0) block[table + t * size] |= kCollisionTriangleBlocked;
    }
    return block;
}

TEST_F(CollisionMesh, FloorQueriesAgreeWithReference) {
    ASSERT_TRUE(PythonPresent());
    const std::vector<NamedBlock>* generated = nullptr;
    ASSERT_TRUE(GeneratedBlocks(&generated));
    ScratchDir dir("vn-collision");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(7081);

    std::vector<NamedBlock> blocks = *generated;
    for (const NamedBlock& b : *generated) {
        if (b.name.rfind("grid.", 0) == 0) blocks.push_back({"blocked-" + b.name, WithBlockedTriangles(b.bytes, rng)});
    }

    Differences boundary, inTriangle;
    int blocked = 0;
    for (const NamedBlock& b : blocks) {
        SCOPED_TRACE(b.name);
        Load(b.bytes, b.bytes.size());
        ASSERT_NE(g_CollisionDb, nullptr) << b.name << " was refused";
        const Floor floor{g_CollisionDb};
        ASSERT_GT(floor.db->triangleCount, 0);

        std::vector<FloorQuestion> questions;
        std::ostringstream boundaryText, triText;
        for (int i = 0; i < 700; ++i) {
            const FloorQuestion q = RandomFloorQuestion(floor, rng);
            questions.push_back(q);
            boundaryText << q.triangle << ' ' << q.x << ' ' << q.z << ' ' << q.radius << '\n';
            triText << q.triangle << ' ' << q.x << ' ' << q.z << '\n';
        }
        const std::string blockPath = dir / b.name;
        WriteFile(blockPath, b.bytes);
        WriteFile(dir / "boundary.txt", boundaryText.str());
        WriteFile(dir / "tri.txt", triText.str());
        std::vector<std::string> boundaryAnswers, triAnswers;
        ASSERT_TRUE(RunReference("boundary " + Quote(blockPath) + " " + Quote(dir / "boundary.txt") + " " +
                                     Quote(dir / "boundary.out"),
                                 dir / "boundary.out", &boundaryAnswers));
        ASSERT_TRUE(RunReference("tri " + Quote(blockPath) + " " + Quote(dir / "tri.txt") + " " + Quote(dir / "tri.out"),
                                 dir / "tri.out", &triAnswers));
        ASSERT_EQ(boundaryAnswers.size(), questions.size());
        ASSERT_EQ(triAnswers.size(), questions.size());

        for (size_t i = 0; i < questions.size(); ++i) {
            const FloorQuestion& q = questions[i];
            std::ostringstream what;
            what << b.name << ": triangle " << q.triangle << ", point (" << q.x << ", " << q.z << "), radius "
                 << q.radius;
            ArmBoundaryQuery(q.radius);
            const int32_t result = Geo_ClipToFloorBoundary(q.x, q.z, floor.triangle(q.triangle));
            blocked += result == 0;
            boundary.Compare(what.str(), BoundaryLine(result), boundaryAnswers[i]);
            inTriangle.Compare(what.str(), std::to_string(Geo_PointInTri(floor.triangle(q.triangle), q.x, q.z)),
                               triAnswers[i]);
        }
    }
    EXPECT_TRUE(boundary.None()) << "boundary query";
    EXPECT_TRUE(inTriangle.None()) << "point in triangle";
    EXPECT_GE(boundary.asked(), 10000);
    // Both outcomes are well represented.
    EXPECT_GT(blocked, boundary.asked() / 10);
    EXPECT_LT(blocked, boundary.asked() * 9 / 10);
}

// ---- Damaged blocks ----

// One frame of an actor: base = position, then a step (any direction, with
// fractions) and the floor resolution.
void Step(FieldActor* a, std::mt19937& rng) {
    a->base_x = a->pos_x;
    a->base_y = a->pos_y;
    a->base_z = a->pos_z;
    a->pos_x += Pick(rng, -48 * 65536, 48 * 65536);
    a->pos_z += Pick(rng, -48 * 65536, 48 * 65536);
    if (Pick(rng, 0, 9) == 0) {
        a->flags |= ACTOR_AIRBORNE;
        a->pos_y += Pick(rng, -8 * 65536, 8 * 65536);
    }
    Entity_UpdateAndRender(a);
}

TEST_F(CollisionMesh, DamagedBlocksNeverCrashTheFloorResolution) {
    ASSERT_TRUE(PythonPresent());
    const std::vector<NamedBlock>* generated = nullptr;
    ASSERT_TRUE(GeneratedBlocks(&generated));
    std::mt19937 rng(99173);
    LogCapture log;  // each refusal is reported; kept out of the test's output
    FieldActor player{}, walker{};
    g_PlayerEntity = &player;
    int accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = (*generated)[static_cast<size_t>(round) % generated->size()].bytes;
        const int flips = Pick(rng, 1, 8);
        for (int f = 0; f < flips; ++f) {
            // Header and tables alike; half of the flips in the first 64 bytes,
            // where the counts and offsets lie.
            const int32_t last = static_cast<int32_t>(bytes.size()) - 1;
            const size_t at = static_cast<size_t>(Pick(rng, 0, 1) ? Pick(rng, 0, std::min(63, last)) : Pick(rng, 0, last));
            if (Pick(rng, 0, 1)) {
                bytes[at] ^= static_cast<uint8_t>(1u << Pick(rng, 0, 7));
            } else {
                bytes[at] = static_cast<uint8_t>(Pick(rng, 0, 255));
            }
        }
        // Now and then the room block ends early.
        const size_t size = Pick(rng, 0, 9) == 0 ? static_cast<size_t>(Pick(rng, 0, static_cast<int32_t>(bytes.size())))
                                                 : bytes.size();
        // The block alone, in an allocation of its own length, so that any
        // read past it is caught.
        std::vector<uint32_t> exact((size + 3) / 4);
        std::memcpy(exact.data(), bytes.data(), size);
        g_GameState.bank_reset_948 = exact.data();
        g_GameState.task_data_bytes = static_cast<uint32_t>(size);
        Entity_RelocateSceneData();
        accepted += g_CollisionDb != nullptr;

        for (FieldActor* a : {&player, &walker}) {
            *a = FieldActor{};
            a->move_speed = 4096;
            a->render_object.hit_cylinder.radius = static_cast<int16_t>(Pick(rng, 0, 96));
            a->pos_x = Pick(rng, -400 * 65536, 2400 * 65536);
            a->pos_z = Pick(rng, -400 * 65536, 2400 * 65536);
            a->pad_010 = static_cast<uint16_t>(Pick(rng, 0, 2));
            Entity_FindFloor(a);
            for (int frame = 0; frame < 3; ++frame) Step(a, rng);
            const int32_t count = g_CollisionDb ? g_CollisionDb->triangleCount : 4;
            Entity_ResolvePosition(a, Pick(rng, -2, count + 2));
            for (int frame = 0; frame < 3; ++frame) Step(a, rng);
        }
        if (const CollisionDatabase* db = g_CollisionDb; db && db->triangleCount) {
            const Floor floor{db};
            for (int i = 0; i < 4; ++i) {
                const FloorQuestion q = RandomFloorQuestion(floor, rng);
                ArmBoundaryQuery(q.radius);
                Geo_ClipToFloorBoundary(q.x, q.z, floor.triangle(q.triangle));
                Geo_ClipToFloorBoundarySub(floor.triangle(q.triangle), nullptr, q.x, q.z, Pick(rng, -500, 2500),
                                           Pick(rng, -500, 2500));
            }
        }
        g_GameState.bank_reset_948 = nullptr;
        g_GameState.task_data_bytes = 0;
        Entity_RelocateSceneData();
    }
    // Damage that leaves a sound block (a moved corner, another kind) is
    // taken; the rest is refused, with a warning. Both happen.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 9500);
    EXPECT_EQ(log.Count("floor collision data refused"), 10000 - accepted);
}

}  // namespace
