// Hit tests in the ground plane: the documented edge cases, far points, and
// a long random run against exact integers in Python (points on edges and
// corners, and points 60000 units from the shapes, among them).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "long_runs.h"

namespace {

using geometrytest::GeometryTest;
using geometrytest::ModelActor;

// Takes x and z first, with the height last and optional. Values outside 16 bits wrap, so later
// code reads coordinates back from the vector and not from the numbers passed in.
GteShortVector P(int32_t x, int32_t z, int32_t y = 0) { return {int16_t(x), int16_t(y), int16_t(z), 0}; }

TEST_F(GeometryTest, TrianglePointsOnEdgesAndCorners) {
    // Wound so that inner points give three positive edge values.
    const GteShortVector positive[3] = {P(0, 0), P(0, 10), P(10, 0)};
    // The same triangle with its last two corners swapped, which flips the sign of every edge
    // value. A point strictly inside passes either way, while one on an edge or corner passes only
    // in the positive winding.
    const GteShortVector negative[3] = {P(0, 0), P(10, 0), P(0, 10)};
    const GteShortVector point[3] = {P(4, 4), P(4, 4), P(4, 4)};
    struct Case {
        GteShortVector p;
        int32_t positive, negative;
    };
    const Case cases[] = {
        {P(3, 3), 1, 1},    // inside
        {P(0, 5), 1, 0},    // on an edge: zero with two positives is inside, with two negatives not
        {P(5, 5), 1, 0},    // on the slanted edge
        {P(0, 0), 1, 0},    // a corner
        {P(20, 20), 0, 0},  // outside
        {P(-1, 5), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&c.p, positive), c.positive) << c.p.vx << "," << c.p.vz;
        EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&c.p, negative), c.negative) << c.p.vx << "," << c.p.vz;
    }
    // Three equal values are outside: a triangle that is one point.
    EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&point[0], point), 0);
    // Heights play no part.
    const GteShortVector high = P(3, 3, 30000);
    EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&high, positive), 1);
}

TEST_F(GeometryTest, PlayerExactlyAtTheReachIsNotWithinIt) {
    ModelActor player;
    player.actor.render_object.hit_cylinder.radius = 20;
    player.At(300, 0, 400);  // 500 from the origin
    g_PlayerEntity = &player.actor;
    const GteShortVector origin = P(0, 0);
    // The reach is the radius plus the player's own 20, and the comparison is strict: 480 + 20 =
    // 500 fails at distance 500. The actor version below leaves the hit cylinder out, so it needs
    // 501 by itself.
    EXPECT_EQ(FieldFx_IsPlayerWithinRadius(&origin, 480), 0);
    EXPECT_EQ(FieldFx_IsPlayerWithinRadius(&origin, 481), 1);
    EXPECT_EQ(FieldFx_IsActorWithinRadius(&player.actor, &origin, 500), 0);
    EXPECT_EQ(FieldFx_IsActorWithinRadius(&player.actor, &origin, 501), 1);
    const GteShortVector there = P(300, 400);
    EXPECT_EQ(FieldFx_CirclesOverlapXZ(&origin, 250, &there, 250), 0);
    EXPECT_EQ(FieldFx_CirclesOverlapXZ(&origin, 250, &there, 251), 1);
}

// Points 60000 units apart: a squared distance of 7.2e9 wraps in 32 bits to
// a small or negative number, which would make them test "near".
TEST_F(GeometryTest, FarPointsAreNotNear) {
    const GteShortVector west = P(-30000, -30000), east = P(30000, 30000);
    // The distance is 84852.8, so a summed reach of 84853 just touches. In signed 32 bits,
    // 7200000000 would become -1389934592 and pass as nearer than any reach.
    EXPECT_EQ(FieldFx_CirclesOverlapXZ(&west, 100, &east, 100), 0);
    EXPECT_EQ(FieldFx_CirclesOverlapXZ(&west, 42426, &east, 42427), 1);
    ModelActor player;
    player.actor.render_object.hit_cylinder.radius = 30;
    player.At(30000, 0, 30000);
    g_PlayerEntity = &player.actor;
    EXPECT_EQ(FieldFx_IsPlayerWithinRadius(&west, 100), 0);
    // Even the largest 16-bit radius, 65535, falls short of this distance.
    EXPECT_EQ(FieldFx_IsActorWithinRadius(&player.actor, &west, 65535), 0);
    const GteShortVector near = P(29990, 30000);
    EXPECT_EQ(FieldFx_IsActorWithinRadius(&player.actor, &near, 65535), 1);
    // A triangle whose edges span more than the coprocessor's 16 bits.
    const GteShortVector wide[3] = {P(-30000, -30000), P(-30000, 30000), P(30000, -30000)};
    const GteShortVector in = P(-29000, -29000), out = P(29000, 29000);
    EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&in, wide), 1);
    EXPECT_EQ(FieldFx_IsPointInTriangleXZ(&out, wide), 0);
}

TEST_F(GeometryTest, PlayerTestsWithoutAPlayerAreOff) {
    // Four corners let one array serve as triangle and quad. All shapes here contain or touch the
    // origin, so a missing player treated as standing at 0, 0 would show up as a hit. The fixture
    // has already cleared the player.
    const GteShortVector tri[4] = {P(-100, -100), P(-100, 100), P(100, -100), P(100, 100)};
    const GteShortVector a = P(0, 0), b = P(0, 100);
    EXPECT_EQ(FieldFx_IsPlayerInTriangleXZ(tri), 0);
    EXPECT_EQ(FieldFx_IsPlayerInQuadXZ(tri), 0);
    EXPECT_EQ(FieldFx_IsPlayerInSegmentBand(&a, &b, 50), 0);
    EXPECT_EQ(FieldFx_IsPlayerWithinRadius(&a, 50), 0);
    EXPECT_EQ(FieldFx_IsActorWithinRadius(nullptr, &a, 50), 0);
}

TEST_F(GeometryTest, SegmentBandIsARectangleAroundTheSegmentOnly) {
    ModelActor player;
    g_PlayerEntity = &player.actor;
    const GteShortVector a = P(0, 0), b = P(0, 1000);
    struct Case {
        int32_t x, z, in;
    };
    // The band reaches 50 to each side but has square ends: (0, -10) is only 10 from the first end
    // and still outside, where a rounded end would take it in.
    const Case cases[] = {
        {0, 500, 1}, {49, 500, 1}, {-49, 10, 1}, {51, 500, 0}, {-51, 500, 0}, {0, -10, 0}, {0, 1010, 0},
    };
    for (const Case& c : cases) {
        player.At(c.x, 0, c.z);
        EXPECT_EQ(FieldFx_IsPlayerInSegmentBand(&a, &b, 50), c.in) << c.x << "," << c.z;
    }
}

// ---- The long run against exact integers ----

struct HitRun {
    // The fixed seed repeats the same draws from run to run, though the distribution's mapping may
    // differ between standard libraries. A case is therefore identified by its query text and not
    // by its index.
    std::mt19937 rng{0x417};
    std::vector<std::string> queries, labels;
    std::vector<int32_t> got;

    int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
    // A coordinate: mostly near the origin, sometimes anywhere, sometimes at
    // one far side (so that points and shapes lie 60000 apart).
    int32_t Coord(int kind) {
        // Kinds 2 and 3 sit at opposite ends of the 16-bit range, at least 56000 apart, so mixing
        // them gives differences that overflow 16 bits and squares that overflow 32.
        switch (kind) {
            case 0: return Int(-300, 300);
            case 1: return Int(-32768, 32767);
            case 2: return Int(-32768, -28000);
            default: return Int(28000, 32767);
        }
    }
    // The height is random but never sent to the model, so a hit test that let it count would
    // disagree with the model's answer.
    GteShortVector Vertex(int kind) { return P(Coord(kind), Coord(kind), Int(-100, 100)); }
    // A point of the shape: a corner, a lattice point on an edge, or free.
    GteShortVector PointFor(const GteShortVector* v, int n, int kind) {
        const int pick = Int(0, 9);
        if (pick == 0) return v[Int(0, n - 1)];
        if (pick <= 3) {
            // Walks k equal whole steps from a corner, up to 240 on each axis. The point lies on
            // an edge when the step happens to follow one, and otherwise close to the corner.
            const GteShortVector& a = v[Int(0, n - 1)];
            const int32_t dx = Int(-6, 6), dz = Int(-6, 6), k = Int(0, 40);
            return P(a.vx + k * dx, a.vz + k * dz);
        }
        // A near shape keeps a near point. For the other kinds the point draws its own kind, so
        // the two can land on opposite far sides.
        return Vertex(kind == 0 ? 0 : Int(0, 3));
    }
    void Add(const char* label, const std::string& query, int32_t result) {
        labels.push_back(label);
        queries.push_back(query);
        got.push_back(result);
    }
    static std::string XZ(const GteShortVector& v) { return std::to_string(v.vx) + " " + std::to_string(v.vz); }
};

TEST_F(GeometryTest, HitTestsMatchExactIntegers) {
    const int cases = vntest::LongRunCases(20000, 100000);
    HitRun run;
    ModelActor player;
    g_PlayerEntity = &player.actor;
    for (int i = 0; i < cases; ++i) {
        const int kind = run.Int(0, 3);
        // Shares the cases out by index: three of eight to triangles, two to quads, and one each
        // to the band, the sprite quad and the reach tests.
        const int which = i % 8;
        if (which <= 2) {
            // Triangles built on an edge: v1 is v0 plus a whole number of
            // steps, so the edge has lattice points.
            GteShortVector v[3] = {run.Vertex(kind), run.Vertex(kind), run.Vertex(kind)};
            if (run.Int(0, 1)) {
                const int32_t dx = run.Int(-9, 9), dz = run.Int(-9, 9), k = run.Int(1, 60);
                v[1] = P(v[0].vx + k * dx, v[0].vz + k * dz);
            }
            const GteShortVector p = run.PointFor(v, 3, kind);
            std::string q = "tri " + HitRun::XZ(p) + " " + HitRun::XZ(v[0]) + " " + HitRun::XZ(v[1]) + " " +
                            HitRun::XZ(v[2]);
            if (which == 2) {
                // The position is stored times 65536, and a 16-bit coordinate is just what fits:
                // -32768 x 65536 is the lowest 32-bit value. The player must be moved before the
                // call, which reads him through the global.
                player.At(p.vx, 0, p.vz);
                run.Add("IsPlayerInTriangleXZ", q, FieldFx_IsPlayerInTriangleXZ(v));
            } else {
                run.Add("IsPointInTriangleXZ", q, FieldFx_IsPointInTriangleXZ(&p, v));
            }
        } else if (which <= 4) {
            // The four corners are drawn independently, so the quad may be folded or crossed. The
            // query lists them in array order, since that order decides the shape.
            const GteShortVector v[4] = {run.Vertex(kind), run.Vertex(kind), run.Vertex(kind), run.Vertex(kind)};
            const GteShortVector p = run.PointFor(v, 4, kind);
            std::string q = "quad " + HitRun::XZ(p);
            for (const GteShortVector& c : v) q += " " + HitRun::XZ(c);
            if (which == 4) {
                player.At(p.vx, 0, p.vz);
                run.Add("IsPlayerInQuadXZ", q, FieldFx_IsPlayerInQuadXZ(v));
            } else {
                run.Add("IsPointInQuadXZ", q, FieldFx_IsPointInQuadXZ(&p, v));
            }
        } else if (which == 5) {
            const GteShortVector a = run.Vertex(kind), b = run.Vertex(kind);
            const int32_t radius = run.Int(0, 3) == 0 ? run.Int(0, 40000) : run.Int(0, 400);
            const GteShortVector ends[2] = {a, b};
            const GteShortVector p = run.PointFor(ends, 2, kind);
            player.At(p.vx, 0, p.vz);
            // The model is given the sine and cosine from the engine's own routines for the
            // turned-back angle, so rounding the direction to 4096 steps does not count as a
            // difference.
            const int32_t angle = ratan2(b.vz - a.vz, b.vx - a.vx);
            run.Add("IsPlayerInSegmentBand",
                    "band " + HitRun::XZ(p) + " " + HitRun::XZ(a) + " " + HitRun::XZ(b) + " " + std::to_string(radius) +
                        " " + std::to_string(rsin(-angle)) + " " + std::to_string(rcos(-angle)),
                    FieldFx_IsPlayerInSegmentBand(&a, &b, radius));
        } else if (which == 6) {
            // The cell quad laid in the ground by the placement.
            const int32_t w = run.Int(1, 64), h = run.Int(1, 64);
            g_FieldFxCellQuad[0] = {int16_t(-16 * w), int16_t(-16 * h), 0, 0};
            g_FieldFxCellQuad[1] = {int16_t(16 * w), int16_t(-16 * h), 0, 0};
            g_FieldFxCellQuad[2] = {int16_t(-16 * w), int16_t(16 * h), 0, 0};
            g_FieldFxCellQuad[3] = {int16_t(16 * w), int16_t(16 * h), 0, 0};
            GteMatrix m{};
            const GteShortVector angles{int16_t(run.Int(0, 4095)), int16_t(run.Int(0, 4095)), int16_t(run.Int(0, 4095)), 0};
            RotMatrixYXZ(&angles, &m);
            m.t[0] = run.Coord(kind);
            m.t[1] = run.Int(-1000, 1000);
            m.t[2] = run.Coord(kind);
            // The cell's half sides reach at most 16 x 64 = 1024, so offsets up to 1100 put points
            // both inside and outside the quad.
            const GteShortVector p = P(m.t[0] + run.Int(-1100, 1100), m.t[2] + run.Int(-1100, 1100));
            std::string q = "sprite " + HitRun::XZ(p) + " " + geometrytest::Elements(m) + " " +
                            std::to_string(m.t[0]) + " " + std::to_string(m.t[2]);
            for (const GteShortVector& c : g_FieldFxCellQuad) q += " " + geometrytest::Components(c);
            run.Add("IsPointInSpriteQuad", q, FieldFx_IsPointInSpriteQuad(&p, &m));
        } else {
            const GteShortVector a = run.Vertex(kind);
            // Half of the pairs lie within 50 of each other on each axis, which keeps small radii
            // close to the deciding distance.
            const GteShortVector b = run.Int(0, 1) ? run.Vertex(run.Int(0, 3)) : P(a.vx + run.Int(-50, 50), a.vz + run.Int(-50, 50));
            const int32_t r1 = run.Int(0, 3) == 0 ? run.Int(0, 70000) : run.Int(0, 60);
            const int32_t r2 = run.Int(0, 60);
            const std::string q = "reach " + HitRun::XZ(a) + " " + HitRun::XZ(b) + " " + std::to_string(r1) + " ";
            // As 8 and 3 share no factor, the indices that arrive here (7, 15, 23) give remainders
            // 1, 0, 2 and take the three tests in turn.
            switch (i % 3) {
                case 0:
                    run.Add("CirclesOverlapXZ", q + std::to_string(r2), FieldFx_CirclesOverlapXZ(&a, r1, &b, r2));
                    break;
                case 1:
                    player.At(a.vx, 0, a.vz);
                    player.actor.render_object.hit_cylinder.radius = int16_t(r2);
                    run.Add("IsPlayerWithinRadius", q + std::to_string(r2), FieldFx_IsPlayerWithinRadius(&b, r1));
                    break;
                default:
                    player.At(a.vx, 0, a.vz);
                    // The query repeats the 16-bit cut of the argument, so 70000 is compared as
                    // 4464. The second radius is 0 because the actor's hit cylinder, still set
                    // from an earlier case, must not count.
                    run.Add("IsActorWithinRadius", "reach " + HitRun::XZ(a) + " " + HitRun::XZ(b) + " " +
                                                        std::to_string(r1 & 0xFFFF) + " 0",
                            FieldFx_IsActorWithinRadius(&player.actor, &b, uint16_t(r1)));
                    break;
            }
        }
    }
    const std::vector<std::string> model = geometrytest::Ask("geometry_hits.py", run.queries);
    int shown = 0, inside = 0;
    for (size_t k = 0; k < run.queries.size(); ++k) {
        // Results are 0 or 1, so the sum counts the hits. It is taken before the skip, so matching
        // cases and those past the eighth reported failure are counted too.
        inside += run.got[k];
        if (std::to_string(run.got[k]) == model[k] || shown >= 8) continue;
        ADD_FAILURE() << run.labels[k] << " gave " << run.got[k] << ", exact integers " << model[k] << ": "
                      << run.queries[k];
        ++shown;
    }
    // Both answers are common enough for the run to mean something.
    EXPECT_GT(inside, cases / 10);
    EXPECT_LT(inside, cases - cases / 10);
}

}  // namespace
