// Look angles, distances and the transforms through the geometry
// coprocessor: the transforms against the coprocessor model of
// tests/gte_diff/gte_ref.py on random cases, look angles and distances on
// cases whose answers are known, far points included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "long_runs.h"

namespace {

using geometrytest::Components;
using geometrytest::Elements;
using geometrytest::GeometryTest;
using geometrytest::ModelActor;
using geometrytest::SameMatrix;

// Both bounds are inclusive and must lie within 16 bits, or the cast would change the drawn value.
// The draw itself is 32-bit, so the full range -32768 to 32767 can be given.
int16_t RandomShort(std::mt19937& rng, int32_t lo = -32768, int32_t hi = 32767) {
    return static_cast<int16_t>(std::uniform_int_distribution<int32_t>(lo, hi)(rng));
}

// A full turn is 4096 units, so 0 to 4095 covers each direction once. The braces fix the order of
// the draws: pitch, yaw, roll.
GteShortVector RandomAngles(std::mt19937& rng) {
    return {RandomShort(rng, 0, 4095), RandomShort(rng, 0, 4095), RandomShort(rng, 0, 4095), 0};
}

// A rotation-like matrix: mostly within 4096, now and then any 16-bit value
// so that the coprocessor's saturation shows.
GteMatrix RandomMatrix(std::mt19937& rng) {
    GteMatrix m{};
    // The choice is made once for the whole matrix: about one in four has all nine elements drawn
    // from the full 16-bit range.
    const bool wild = rng() % 4 == 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = wild ? RandomShort(rng) : RandomShort(rng, -4096, 4096);
    // Translations are 32-bit and may lie outside 16 bits, so narrowing one on the way would show
    // in the results.
    for (int k = 0; k < 3; ++k) m.t[k] = std::uniform_int_distribution<int32_t>(-100000, 100000)(rng);
    return m;
}

GteShortVector RandomVector(std::mt19937& rng) {
    return {RandomShort(rng), RandomShort(rng), RandomShort(rng), RandomShort(rng)};
}

// 4096 stands for 1.0 in the matrix's fixed-point elements; the translation stays zero.
GteMatrix Identity() {
    GteMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    return m;
}

// ---- Look angles ----

TEST_F(GeometryTest, LookAnglesPointAlongTheAxes) {
    struct Case {
        // An offset from the starting point, not a position; the loop adds the start to it.
        GteShortVector to;
        int16_t pitch, yaw;
        int16_t fieldYaw;  // straight up has no direction: the field form says 0
    };
    // Quarter turns are 1024, and yaw runs from +z towards +x. Positive y gives a negative pitch,
    // masked into 0 to 4095: straight along +y is -1024, so 3072; (100, 100, 0) is -512, so 3584;
    // (0, -100, 100) is +512.
    const Case cases[] = {
        {{100, 0, 0, 0}, 0, 1024, 1024},  {{0, 0, 100, 0}, 0, 0, 0},          {{-100, 0, 0, 0}, 0, 3072, 3072},
        {{0, 0, -100, 0}, 0, 2048, 2048}, {{0, 100, 0, 0}, 3072, 1024, 0},   {{100, 100, 0, 0}, 3584, 1024, 1024},
        {{0, -100, 100, 0}, 512, 0, 0},
    };
    for (const Case& c : cases) {
        // A start away from the origin makes the answers depend on the difference of the two
        // points, not on the target alone.
        const GteShortVector from{10, 20, 30, 0};
        const GteShortVector to{int16_t(c.to.vx + 10), int16_t(c.to.vy + 20), int16_t(c.to.vz + 30), 0};
        GteShortVector out{1, 1, 1, 77};
        FieldFx_CalculateLookAngles(&from, &to, &out);
        // The short form's horizontal distance is the library's table root.
        const int32_t horizontal = SquareRoot0(c.to.vx * c.to.vx + c.to.vz * c.to.vz);
        EXPECT_EQ(out.vx, (-ratan2(c.to.vy, horizontal)) & 4095) << "to " << Components(c.to);
        // Only a zero horizontal distance pins the short form's pitch to the listed number;
        // elsewhere the table root may move it slightly, so the check above uses the same root.
        if (horizontal == 0) {
            EXPECT_EQ(out.vx, c.pitch);
        }
        EXPECT_EQ(out.vy, c.yaw) << "to " << Components(c.to);
        EXPECT_EQ(out.vz, 0);

        // The same points as field positions.
        const Vec3Fixed f{from.vx * 65536, from.vy * 65536, from.vz * 65536};
        // Field positions hold whole units in the upper 16 bits, hence the factor 65536.
        const Vec3Fixed t{to.vx * 65536, to.vy * 65536, to.vz * 65536};
        GteShortVector fixedOut{};
        FieldFx_FixedVecToLookAngles(&f, &t, &fixedOut);
        EXPECT_EQ(fixedOut.vx, c.pitch) << "field positions to " << Components(c.to);
        EXPECT_EQ(fixedOut.vy, c.fieldYaw) << "field positions to " << Components(c.to);
        // This form gives a signed angle: 3072 becomes -1024, while exactly half a turn stays
        // +2048.
        EXPECT_EQ(FieldFx_VecToAngle(&f, &t), int16_t(c.fieldYaw > 2048 ? c.fieldYaw - 4096 : c.fieldYaw));
    }
}

TEST_F(GeometryTest, LookAnglesBetweenFarPointsKeepTheirDirection) {
    // 60000 units apart in x and z: the squared horizontal distance leaves
    // 32 bits.
    const GteShortVector from{-30000, 0, -30000, 0};
    // The difference of 60000 does not fit 16 bits either, so it has to be formed in 32 bits
    // before it is squared.
    const GteShortVector level{30000, 0, 30000, 0};
    const GteShortVector high{30000, 30000, 30000, 0};
    GteShortVector out{};
    FieldFx_CalculateLookAngles(&from, &level, &out);
    EXPECT_EQ(out.vx, 0);
    // Equal steps in x and z give an eighth of a turn.
    EXPECT_EQ(out.vy, 512);
    FieldFx_CalculateLookAngles(&from, &high, &out);
    EXPECT_EQ(out.vx, (-ratan2(30000, 84852)) & 4095);  // 84852: the root of 2 x 60000^2
    EXPECT_EQ(out.vy, 512);

    const Vec3Fixed f{-30000 * 65536, 0, -30000 * 65536};
    // Each coordinate fits 32 bits, but the difference, 60000 x 65536 = 3932160000, does not fit a
    // signed word. Wrapped, it would turn negative in x and z and point the yaw half a turn away,
    // at 2560 instead of 512. The target has negative y here, so the pitch is positive and the
    // expected value has no minus sign.
    const Vec3Fixed t{30000 * 65536, -30000 * 65536, 30000 * 65536};
    FieldFx_FixedVecToLookAngles(&f, &t, &out);
    EXPECT_EQ(out.vy, 512);
    EXPECT_EQ(out.vx, ratan2(30000, 84852) & 4095);
    EXPECT_EQ(FieldFx_VecToAngle(&f, &t), 512);
    const Vec3Fixed west{-30000 * 65536, 0, 0}, east{30000 * 65536, 0, 0};
    EXPECT_EQ(FieldFx_VecToAngle(&east, &west), -1024);  // signed, not masked
    EXPECT_EQ(FieldFx_VecToAngle(&west, &east), 1024);
}

// ---- Distances ----

TEST_F(GeometryTest, DistancesUseWholeUnitsAndDoNotWrapFarApart) {
    const auto fixed = [](int32_t x, int32_t y, int32_t z) { return Vec3Fixed{x, y, z}; };
    const int32_t u = 65536;
    struct Case {
        Vec3Fixed a, b;
        // Both distances are in whole units: xz ignores the height, d3 includes it.
        int32_t xz, d3;
    };
    // The whole part is taken of the difference a - b, rounded down, so swapping the points can
    // change the answer. Rounding each position first would give 0 - 1 and a distance of 1 in the
    // fourth case, not 2.
    const Case cases[] = {
        {fixed(3 * u, 0, 4 * u), fixed(0, 0, 0), 5, 5},
        {fixed(3 * u, 12 * u, 4 * u), fixed(0, 0, 0), 5, 13},
        {fixed(u + u / 2, 0, 0), fixed(0, 0, 0), 1, 1},       // 1.5 apart: 1 whole unit
        {fixed(0, 0, 0), fixed(u + u / 2, 0, 0), 2, 2},       // -1.5: the whole part is -2
        {fixed(-30000 * u, 0, -30000 * u), fixed(30000 * u, 0, 30000 * u), 84852, 84852},
        // Two roots: the horizontal one rounds down first.
        {fixed(-30000 * u, -30000 * u, -30000 * u), fixed(30000 * u, 30000 * u, 30000 * u), 84852, 103922},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldFx_GetDistanceXZ(&c.a, &c.b), c.xz) << c.a.x << " " << c.b.x;
        EXPECT_EQ(FieldFx_GetFixedDistance3D(&c.a, &c.b), c.d3) << c.a.x << " " << c.b.x;
    }
    const GteShortVector near{0, 0, 0, 0}, three{2, 3, 6, 0};
    const GteShortVector lo{-30000, -30000, -30000, 0}, hi{30000, 30000, 30000, 0};
    EXPECT_EQ(FieldFx_GetShortDistance3D(&near, &three), 7);
    // One root over all three squares: 3 x 60000^2 = 10800000000 gives 103923. The field form
    // above gets 103922 for the same corners, because it squares the already rounded 84852 again:
    // 7199861904 + 3600000000 lies just below 103923^2.
    EXPECT_EQ(FieldFx_GetShortDistance3D(&lo, &hi), 103923);
    // Coincident points give 1 instead of 0.
    EXPECT_EQ(FieldFx_GetDistanceNonZero(&near, &near), 1);
    EXPECT_EQ(FieldFx_GetDistanceNonZero(&near, &three), SquareRoot0(49));
    // Beyond what the table root takes: still the distance, not a wrapped one.
    const int32_t far = FieldFx_GetDistanceNonZero(&lo, &hi);
    EXPECT_EQ(far, 103923);
}

// ---- Transforms against the coprocessor model ----

TEST_F(GeometryTest, TransformsMatchTheCoprocessorModel) {
    // The fixed seed repeats the same cases in every run. All routines share this one generator,
    // so adding, removing or moving a draw changes every case after it.
    std::mt19937 rng(0x6E0);
    const int cases = vntest::LongRunCases(300, 5000);
    // The camera must be set before the loop: the routines that put a matrix back afterwards are
    // checked against camera_.
    UseCamera();

    struct Outcome {
        std::string what, query, got;
    };
    std::vector<Outcome> outcomes;
    // Only records the result. The comparison comes after the loop, when the model is asked all
    // the queries in one batch.
    auto expect = [&](const std::string& what, const std::string& query, const std::string& got) {
        outcomes.push_back({what, query, got});
    };

    for (int i = 0; i < cases; ++i) {
        // Angles to vector: the roll is cleared in the caller's angles.
        GteShortVector angles = RandomAngles(rng);
        const int16_t distance = RandomShort(rng);
        GteShortVector out{0, 0, 0, 99};
        FieldFx_AnglesToVector(&angles, distance, &out);
        EXPECT_EQ(angles.vz, 0);
        EXPECT_EQ(out.pad, 99);
        EXPECT_TRUE(SameMatrix(Loaded(), camera_)) << "the camera is back in the coprocessor";
        GteMatrix yxz{};
        // Built after the call, when the roll is already zero, so the query describes the rotation
        // the routine used. The vector (0, 0, distance) turned by it is the expected point.
        RotMatrixYXZ(&angles, &yxz);
        expect("AnglesToVector", "rot " + Elements(yxz) + " 0 0 " + std::to_string(distance), Components(out));

        // Rotate vector: the coprocessor keeps R with no translation.
        const GteMatrix r = RandomMatrix(rng);
        const GteShortVector in = RandomVector(rng);
        GteShortVector rotated{};
        FieldFx_RotateVector(&r, &in, &rotated);
        // r carries a random translation, so the check fails if the routine loads that along with
        // the rotation.
        GteMatrix kept = r;
        kept.t[0] = kept.t[1] = kept.t[2] = 0;
        EXPECT_TRUE(SameMatrix(Loaded(), kept));
        expect("RotateVector", "rot " + Elements(r) + " " + Components(in), Components(rotated));

        // Transform translation: the coprocessor's whole transform of `in`.
        const GteMatrix loaded = RandomMatrix(rng);
        // The routine takes its matrix from the coprocessor, not from an argument, so the test has
        // to load both rotation and translation first.
        SetRotMatrix(&loaded);
        SetTransMatrix(&loaded);
        GteMatrix target = RandomMatrix(rng);
        const GteMatrix before = target;
        FieldFx_TransformTranslation(&in, &target);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(target.m[a][b], before.m[a][b]);
        const std::string rt = "rt " + Elements(loaded) + " " + Components(GteVector{loaded.t[0], loaded.t[1], loaded.t[2], 0}) +
                               " " + Components(in);
        // An rt answer is compared as six values: the last three against this 32-bit translation,
        // the first three against a short point, as for TransformMatrixPoint below. The stars skip
        // the half a routine does not return.
        expect("TransformTranslation", rt, "* * * " + Components(GteVector{target.t[0], target.t[1], target.t[2], 0}));

        // A joint of an actor's model: R x in + T.
        ModelActor model(4);
        const int joint = int(rng() % 4);
        const GteMatrix jm = RandomMatrix(rng);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) model.matrices[joint].rotation[a][b] = jm.m[a][b];
        for (int k = 0; k < 3; ++k) model.matrices[joint].translation[k] = jm.t[k];
        GteShortVector point{0, 0, 0, 55};
        FieldFx_TransformMatrixPoint(&model.actor, joint, &in, &point);
        EXPECT_EQ(point.pad, 55);
        expect("TransformMatrixPoint",
               "rt " + Elements(jm) + " " + Components(GteVector{jm.t[0], jm.t[1], jm.t[2], 0}) + " " + Components(in),
               Components(point) + " * * *");

        // Offset by angles: along the angles, plus an arm turned by the roll.
        const GteShortVector origin = RandomVector(rng);
        const int32_t radius = std::uniform_int_distribution<int32_t>(-20000, 20000)(rng);
        const int32_t arm = std::uniform_int_distribution<int32_t>(-20000, 20000)(rng);
        // Two full turns either way, so the roll is also tried negative and beyond 4095.
        const int32_t roll = std::uniform_int_distribution<int32_t>(-8192, 8192)(rng);
        const GteShortVector turn = RandomAngles(rng);
        GteShortVector offset{};
        FieldFx_OffsetPointByAngles(&origin, &offset, radius, &turn, arm, roll);
        // Earlier steps of this round loaded other matrices, so this holds only if the routine
        // itself puts the camera back.
        EXPECT_TRUE(SameMatrix(Loaded(), camera_));
        GteMatrix m{}, spin = Identity();
        RotMatrixYXZ(&turn, &m);
        // RotMatrixZ turns the matrix it is given instead of building a new one, so spin must
        // start as the identity; a zero matrix would stay zero.
        RotMatrixZ(roll, &spin);
        expect("OffsetPointByAngles",
               "offset " + Components(origin) + " " + std::to_string(radius) + " " + Elements(m) + " " +
                   Elements(spin) + " " + std::to_string(arm),
               Components(offset));

        // Load rotation: YXZ, scaled, composed with what the coprocessor
        // holds when the flags halfword is set.
        const GteMatrix previous = RandomMatrix(rng);
        SetRotMatrix(&previous);
        GteShortVector rotation = RandomAngles(rng);
        rotation.pad = int16_t(rng() % 2);
        // Up to just under 2.0 on each axis, with 4096 as 1.0.
        const GteVector scale{int32_t(rng() % 8192), int32_t(rng() % 8192), int32_t(rng() % 8192), 0};
        const bool scaled = rng() % 2 == 0;
        GteMatrix built{};
        built.t[0] = 4242;
        GteMatrix* result = FieldFx_LoadRotationMatrix(&rotation, scaled ? &scale : nullptr, &built);
        EXPECT_EQ(result, &built);
        EXPECT_EQ(built.t[0], 4242) << "the translation is not touched";
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(Loaded().m[a][b], built.m[a][b]);
        // The expected matrix follows the routine's order: rotation, then scale, then the product
        // with the previous rotation. Without the flag there is no product, and the library's
        // result must match exactly, with no query to the model.
        GteMatrix own{};
        RotMatrixYXZ(&rotation, &own);
        if (scaled) ScaleMatrix(&own, &scale);
        if (rotation.pad != 0) {
            expect("LoadRotationMatrix", "mul " + Elements(previous) + " " + Elements(own), Elements(built));
        } else {
            EXPECT_EQ(Elements(built), Elements(own));
        }
    }

    std::vector<std::string> queries;
    for (const Outcome& o : outcomes) queries.push_back(o.query);
    const std::vector<std::string> model = geometrytest::Ask("geometry_transforms.py", queries);
    // Stops after eight mismatches, so that one broken routine does not print thousands of lines.
    int shown = 0;
    for (size_t k = 0; k < outcomes.size() && shown < 8; ++k) {
        // '*' marks a value the routine does not give.
        std::istringstream got(outcomes[k].got), want(model[k]);
        std::string g, w;
        bool same = true;
        while (got >> g) {
            // The model's value is read even where a star follows, which keeps both streams in
            // step; an answer that is too short counts as a mismatch.
            if (!(want >> w)) same = false;
            if (g != "*" && g != w) same = false;
        }
        if (!same) {
            ADD_FAILURE() << outcomes[k].what << ": got " << outcomes[k].got << ", model " << model[k] << " for "
                          << outcomes[k].query;
            ++shown;
        }
    }
}

TEST_F(GeometryTest, LoadRotationMatrixWithoutAMatrixUsesItsOwn) {
    const GteShortVector rotation{100, 200, 300, 0};
    GteMatrix want{};
    RotMatrixYXZ(&rotation, &want);
    // With no output matrix the routine returns one of its own, and still loads it. The zero flag
    // halfword keeps the previously loaded rotation out of the result.
    GteMatrix* got = FieldFx_LoadRotationMatrix(&rotation, nullptr, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Elements(*got), Elements(want));
    EXPECT_EQ(Elements(Loaded()), Elements(want));
}

TEST_F(GeometryTest, AnglesToVectorWithoutACameraLeavesTheRotationLoaded) {
    GteShortVector angles{256, 512, 9, 0};
    GteShortVector out{};
    FieldFx_AnglesToVector(&angles, 1000, &out);
    GteMatrix yxz{};
    // The call clears the roll of 9, so the expected matrix must be built after it.
    RotMatrixYXZ(&angles, &yxz);
    EXPECT_EQ(Elements(Loaded()), Elements(yxz));
}

TEST_F(GeometryTest, TransformLookAnglesFollowTheJointsBackDirection) {
    ModelActor model(3);
    for (int joint = 0; joint < 3; ++joint) {
        GteShortVector back{};
        const GteShortVector behind{0, 0, -16384, 0};
        // The cast relies on the joint's matrix having its rotation laid out as in GteMatrix.
        // ApplyMatrixSV uses the rotation only, so the joint's position does not matter.
        ApplyMatrixSV(reinterpret_cast<const GteMatrix*>(&model.matrices[joint]), &behind, &back);
        const int32_t horizontal = SquareRoot0(back.vx * back.vx + back.vz * back.vz);
        GteShortVector out{};
        FieldFx_GetTransformLookAngles(&model.actor, joint, &out);
        EXPECT_EQ(out.vx, (-ratan2(back.vy, horizontal)) & 4095) << "joint " << joint;
        // Turns an angle measured from +x into a yaw measured from +z. For an unturned joint, back
        // is (0, 0, -16384): ratan2 gives -1024 and the yaw is 2048, half a turn.
        EXPECT_EQ(out.vy, (1024 - ratan2(back.vz, back.vx)) & 4095) << "joint " << joint;
        EXPECT_EQ(out.vz, 0);
    }
}

TEST_F(GeometryTest, PlacementBasisRowsAreSideUpAndForward) {
    const GteShortVector from{0, 0, 0, 0}, to{0, 0, 1000, 0};
    GteMatrix m{};
    // A marker to show that only the rotation part is written.
    m.t[0] = 7;
    FieldFx_BuildPlacementBasis(&from, &to, &m);
    // Forward along +z, side = forward x (0, -4096, 0) / 4096 and up =
    // forward x side / 4096.
    // side = (1000, 0, 0), up = (0, 244, 0): each row a unit vector, as
    // near as the library's normalising table makes it.
    const int16_t want[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], want[r][c], 8) << "row " << r << " column " << c;
    EXPECT_EQ(m.t[0], 7);
}

}  // namespace
