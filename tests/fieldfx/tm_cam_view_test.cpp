// The view and camera matrices, the four view planes and the visibility tests
// with and without a margin.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "long_runs.h"
#include "tm_cam_fixture.h"

namespace tmcam {
namespace {

// Points the camera with Look, reads the resulting matrices, angles and planes back from the
// globals, and checks them against a model's answers and a few hand-worked positions. Planes and
// Camera flatten the globals into number lists whose order has to match the model's text. The
// model tests queue one call per case while looping, ask the model once, then compare by index.
// Matrices may differ by one unit; visibility must match exactly, because each visibility call
// carries the very planes that were in force.
class CamView : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        UseTable({});
    }

    // Both globals have to be written first, because the matrix update takes no arguments. The
    // planes are updated last, for the same eye position.
    static void Look(const FxCommonVec3& position, const FxCommonVec3& target) {
        g_FxCommonCameraPosition = position;
        g_FxCommonCameraTarget = target;
        FxCommon_UpdateCameraMatrices();
        FxCommon_UpdateFrustumPlanes(&g_FxCommonCameraPosition);
    }

    // Six numbers per plane: normal x, y, z, then distance, side and length, so plane k starts at
    // index 6k. The same list is sent to the model as input, so a change of order here breaks two
    // tests.
    static std::vector<int64_t> Planes() {
        const FxCommonVec3* n[4] = {&g_FxCommonFrustumNormal0, &g_FxCommonFrustumNormal1, &g_FxCommonFrustumNormal2,
                                    &g_FxCommonFrustumNormal3};
        const int64_t d[4] = {g_FxCommonFrustumDistance0, g_FxCommonFrustumDistance1, g_FxCommonFrustumDistance2,
                              g_FxCommonFrustumDistance3};
        const int64_t s[4] = {g_FxCommonFrustumSide0, g_FxCommonFrustumSide1, g_FxCommonFrustumSide2,
                              g_FxCommonFrustumSide3};
        const int64_t l[4] = {g_FxCommonFrustumLength0, g_FxCommonFrustumLength1, g_FxCommonFrustumLength2,
                              g_FxCommonFrustumLength3};
        std::vector<int64_t> v;
        for (int k = 0; k < 4; ++k) v.insert(v.end(), {n[k]->x, n[k]->y, n[k]->z, d[k], s[k], l[k]});
        return v;
    }

    // Gives 51 values: view rotation row by row (0-8), its translation (9-11), the angles (12-14),
    // the camera matrix likewise (15-26), then the 24 plane numbers. The "value i" of a failure
    // message is an index into this order.
    static std::vector<int64_t> Camera() {
        std::vector<int64_t> v;
        for (const MATRIX* m : {&g_FxCommonViewMatrix, &g_FxCommonCameraMatrix}) {
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) v.push_back(m->m[i][j]);
            v.insert(v.end(), {m->t[0], m->t[1], m->t[2]});
            if (m == &g_FxCommonViewMatrix)
                v.insert(v.end(), {g_FxCommonCameraAngles.x, g_FxCommonCameraAngles.y, g_FxCommonCameraAngles.z});
        }
        const std::vector<int64_t> p = Planes();
        v.insert(v.end(), p.begin(), p.end());
        return v;
    }
};

// The five fixed cameras come back even when count is smaller. The seed makes the rest repeat from
// run to run, though another standard library may draw other numbers from the same seed.
std::vector<std::pair<FxCommonVec3, FxCommonVec3>> RandomCameras(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> map(-16000, 16000), near(-3000, 3000);
    std::vector<std::pair<FxCommonVec3, FxCommonVec3>> c;
    // Straight down, straight up, onto itself, and along each axis.
    c.push_back({{100, -5000, 200}, {100, 0, 200}});
    c.push_back({{100, 5000, 200}, {100, 0, 200}});
    c.push_back({{300, 300, 300}, {300, 300, 300}});
    c.push_back({{0, 0, 0}, {1000, 0, 0}});
    c.push_back({{0, 0, 0}, {0, 0, -1000}});
    while (int(c.size()) < count) {
        const FxCommonVec3 p = {map(rng), map(rng), map(rng)};
        // Mostly a target a few thousand units off, sometimes across the map.
        const FxCommonVec3 t = rng() % 4 ? FxCommonVec3{p.x + near(rng), p.y + near(rng), p.z + near(rng)}
                                         : FxCommonVec3{map(rng), map(rng), map(rng)};
        c.push_back({p, t});
    }
    return c;
}

TEST_F(CamView, MatricesAnglesAndPlanesAreWithinOneUnitOfTheModel) {
    const auto cameras = RandomCameras(vntest::LongRunCases(600, 10000), 7541);
    std::vector<std::string> calls;
    std::vector<std::vector<int64_t>> got;
    for (const auto& [p, t] : cameras) {
        Look(p, t);
        calls.push_back("camera " + Words({p.x, p.y, p.z, t.x, t.y, t.z}));
        // The results live in globals that the next Look overwrites, so they are copied out at
        // once.
        got.push_back(Camera());
    }
    const std::vector<std::string> want = Model(calls);
    for (size_t k = 0; k < calls.size(); ++k) {
        const std::vector<int64_t> w = Numbers(want[k]);
        // Equal sizes are asserted first because the loop below indexes both lists by the model's
        // length.
        ASSERT_EQ(w.size(), got[k].size()) << calls[k] << "\n" << want[k];
        for (size_t i = 0; i < w.size(); ++i)
            ASSERT_LE(std::llabs(w[i] - got[k][i]), 1)
                << calls[k] << ": value " << i << "\nmine:  " << Words(got[k]) << "\nmodel: " << want[k];
    }
}

TEST_F(CamView, TheGeometryUnitKeepsTheViewMatrix) {
    Look({1200, -3000, 800}, {-500, 0, 4000});
    MATRIX loaded;
    ReadRotMatrix(&loaded);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(loaded.m[i][j], g_FxCommonViewMatrix.m[i][j]);
    // Turning a zero vector leaves zero, so the result is the loaded translation alone. That
    // covers the part of the matrix which the rotation comparison above leaves out.
    const SVECTOR zero = {0, 0, 0, 0};
    VECTOR moved;
    int32_t flag;
    RotTrans(&zero, &moved, &flag);
    EXPECT_EQ(moved.vx, g_FxCommonViewMatrix.t[0]);
    EXPECT_EQ(moved.vy, g_FxCommonViewMatrix.t[1]);
    EXPECT_EQ(moved.vz, g_FxCommonViewMatrix.t[2]);
    // The view looks at the target: it lies straight ahead.
    const SVECTOR target = {-500, 0, 4000, 0};
    RotTrans(&target, &moved, &flag);
    // A point straight ahead has no sideways part; the two units leave room for fixed-point
    // rounding.
    EXPECT_LE(std::abs(moved.vx), 2);
    EXPECT_LE(std::abs(moved.vy), 2);
    EXPECT_GT(moved.vz, 0);
}

TEST_F(CamView, VisibilityEqualsTheModelExactly) {
    const auto cameras = RandomCameras(200, 31);
    std::mt19937 rng(32);
    std::uniform_int_distribution<int32_t> around(-20000, 20000), margin(-50, 5000), small(-40, 600);
    std::vector<std::string> calls, got;
    for (const auto& [p, t] : cameras) {
        Look(p, t);
        for (int k = 0; k < 40; ++k) {
            // Plane lengths of 0 refuse every margin test.
            if (k == 39) g_FxCommonFrustumLength1 = 0;
            // The zero stays for k = 39, where length 1 becomes zero too. Coming last, these cases
            // leave points 0 to 37 of each camera with the planes as Look made them.
            if (k == 38) g_FxCommonFrustumLength3 = 0;
            // Every third point lies close to the target, where it has a good chance of being in
            // view; the others spread up to 20000 units around the eye on each axis.
            const FxCommonVec3 q = k % 3 == 0 ? FxCommonVec3{t.x + small(rng), t.y + small(rng), t.z + small(rng)}
                                              : FxCommonVec3{p.x + around(rng), p.y + around(rng), p.z + around(rng)};
            // Odd k draws margins from -50 to 5000, even k from -4 to 60, so negative and zero
            // margins are met as well.
            const int16_t m = int16_t(k % 2 ? margin(rng) : small(rng) / 10);
            // The short form can wrap: an x of 36000 becomes -29536, so this test may judge
            // another point than the three beside it. The model gets the full coordinates and has
            // to narrow them the same way.
            const SVECTOR s = {int16_t(q.x), int16_t(q.y), int16_t(q.z), 0};
            const int32_t point[3] = {q.x, q.y, q.z};
            calls.push_back("visible " + Words(Planes()) + " " + Words({q.x, q.y, q.z, m}));
            got.push_back(Words({FxCommon_IsPointInView(&q), FxCommon_IsShortPointInView(&s),
                                 FxCommon_CheckBoundsWithMargin(point, m),
                                 FxCommon_CheckFourBoundsWithMargin(point, m)}));
        }
    }
    const std::vector<std::string> want = Model(calls);
    int inside = 0, near = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
        ASSERT_EQ(got[k], want[k]) << calls[k];
        // Each answer is one digit followed by a space, so character 0 is the plain test and
        // character 4 the first margin test. In "0 0 1 0" the point is outside the planes but
        // within the margin, and counts as near.
        inside += got[k][0] == '1';
        near += got[k][4] == '1' && got[k][0] == '0';
    }
    // Both outcomes of both kinds of test were met.
    EXPECT_GT(inside, 100);
    EXPECT_GT(near, 20);
}

// Far out on the map the planes' values pass 32 bits: what is ahead stays in
// view, what is beside stays out, and a margin measures true distance.
TEST_F(CamView, PlanesHoldFarFromTheOrigin) {
    const FxCommonVec3 eye = {30000, -2000, 30000}, target = {29000, -1500, 29000};
    Look(eye, target);
    // Held in 64 bits because the squares below need it: a length over 100000 squares to more than
    // 10^10.
    const int64_t n0 = g_FxCommonFrustumNormal0.x, n1 = g_FxCommonFrustumNormal0.y, n2 = g_FxCommonFrustumNormal0.z;
    ASSERT_GT(g_FxCommonFrustumLength0, 100000);  // |n|^2 is past 32 bits
    const double length = std::sqrt(double(n0 * n0 + n1 * n1 + n2 * n2));
    EXPECT_LE(std::abs(double(g_FxCommonFrustumLength0) - length), 1.0);

    // Along the view across the map, and off to either side of it.
    const FxCommonVec3 ahead[] = {target, {0, 13000, 0}, {-30000, 28000, -30000}, {-32000, 30000, -28000}};
    // The view runs along (-1000, 500, -1000). Thirty such steps from the eye give (0, 13000, 0)
    // and sixty give (-30000, 28000, -30000); the last point lies slightly off that line.
    for (const FxCommonVec3& q : ahead) EXPECT_EQ(FxCommon_IsPointInView(&q), 1) << q.x << " " << q.z;
    // The first two points lie 60000 units from the eye along one axis, 45 degrees to either side
    // of the level view direction.
    const FxCommonVec3 beside[] = {{-30000, -2000, 30000}, {30000, -2000, -30000}, {-30000, 30000, 0},
                                   {0, -30000, -30000}};
    for (const FxCommonVec3& q : beside) EXPECT_EQ(FxCommon_IsPointInView(&q), 0) << q.x << " " << q.z;

    // From the eye, out through plane 0 by 20 and by 40 units.
    const double out = g_FxCommonFrustumSide0 > 0 ? -1.0 : 1.0;
    // Dividing the normal by its length makes a unit step, so the point ends up the given distance
    // from the eye, rounded to whole units. The sign is opposite to the plane's side, which leads
    // out of the view.
    auto off = [&](double by) {
        return std::vector<int32_t>{int32_t(std::lround(eye.x + out * by * double(n0) / length)),
                                    int32_t(std::lround(eye.y + out * by * double(n1) / length)),
                                    int32_t(std::lround(eye.z + out * by * double(n2) / length))};
    };
    const std::vector<int32_t> by20 = off(20.4), by40 = off(40.4), by3000 = off(3000.4);
    EXPECT_EQ(FxCommon_CheckBoundsWithMargin(by20.data(), 0), 1);
    EXPECT_EQ(FxCommon_CheckBoundsWithMargin(by40.data(), 0), 0);
    EXPECT_EQ(FxCommon_CheckBoundsWithMargin(by40.data(), 2), 1);
    // 3000 units fall between margins 370 and 372, so one unit of margin is worth about eight
    // units of distance (3000 / 371 is 8.09).
    EXPECT_EQ(FxCommon_CheckBoundsWithMargin(by3000.data(), 372), 1);
    EXPECT_EQ(FxCommon_CheckBoundsWithMargin(by3000.data(), 370), 0);
}

}  // namespace
}  // namespace tmcam
