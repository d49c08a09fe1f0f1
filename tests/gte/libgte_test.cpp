// The geometry library: trigonometry and roots against their closed forms,
// rotation matrices against double-precision products, the matrix stack,
// matrix and vector helpers and the one-call projections.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gte_state.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/log.h"

namespace {

// The lines the real log writes while a test runs, as "<level letter> <message>".
std::vector<std::string> g_log;
// The level indexes the letters "DIWE", so 2 gives W and 3 gives E, the two letters the tests look
// for. The mask with 3 keeps an unexpected level inside the four letters.
void KeepLogLine(int level, const char* message) { g_log.push_back(std::string(1, "DIWE"[level & 3]) + " " + message); }

// Each test starts from a reset GTE state and an empty g_log. The observer that was installed
// before is kept and put back afterwards, so later tests do not write into g_log through this one.
class Libgte : public ::testing::Test {
protected:
    void SetUp() override {
        gte_test::ResetAll();
        g_log.clear();
        previous_observer_ = Lumo_LogSetObserverForTest(KeepLogLine);
    }
    void TearDown() override { Lumo_LogSetObserverForTest(previous_observer_); }

    LumoLogObserver previous_observer_ = nullptr;
};

constexpr double kPi = 3.14159265358979323846;

// A full turn is 4096 units and 1.0 is 4096. For example 512 is 45 degrees: 4096 * 0.7071 =
// 2896.3, expected as 2896. Angles beyond one turn wrap, so 4096 + 512 gives the same value.
// INT32_MIN is a multiple of 4096 and therefore angle 0, but it has no positive counterpart, so an
// implementation that negates its argument needs care here.
TEST_F(Libgte, SineAndCosine) {
    struct Case {
        bool cosine;
        int angle;
        int value;
    };
    const Case cases[] = {
        {false, 0, 0},         {false, 1024, 4096},  {false, -1024, -4096}, {true, 2048, -4096},
        {false, 4096 + 512, 2896}, {false, 512, 2896}, {false, -512, -2896}, {true, -1024, 0},
        {true, 0, 4096},       {true, INT32_MIN, 4096}, {false, 3072, -4096}, {true, -2048, -4096},
    };
    for (const Case& c : cases) EXPECT_EQ(c.cosine ? rcos(c.angle) : rsin(c.angle), c.value) << c.angle;
    // Each entry pairs the sine (index 0) with the cosine (index 1), rounded to the nearest unit.
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(rcossin_tbl[i][0], std::lround(4096 * std::sin(2 * kPi * i / 4096))) << i;
        ASSERT_EQ(rcossin_tbl[i][1], std::lround(4096 * std::cos(2 * kPi * i / 4096))) << i;
    }
}

// Index i stands for the ratio i / 1024 and the entry is its angle with 2048 units to the half
// turn, so the last index, 1024, gives 45 degrees = 512.
TEST_F(Libgte, ArctangentTable) {
    const int16_t first[] = {0, 1, 2, 2, 3, 3, 4, 5, 5, 6};
    const int16_t last[] = {511, 511, 511, 512, 512};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ratan_tbl[i], first[i]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ratan_tbl[1020 + i], last[i]);
    for (int i = 0; i <= 1024; ++i) {
        // Entries may lie one above the rounded value but not below it. At i = 2 the exact angle
        // is 1.27, which rounds to 1, while the table holds 2.
        const long r = std::lround(std::atan(i / 1024.0) * 2048 / kPi);
        ASSERT_GE(ratan_tbl[i], r) << i;
        ASSERT_LE(ratan_tbl[i], r + 1) << i;
        if (i) {
            ASSERT_GE(ratan_tbl[i], ratan_tbl[i - 1]) << i;
        }
    }
}

// The first argument takes the place of the sine side, so angles are measured from the positive dy
// axis: (1, 0) is a quarter turn, 1024, and (0, 1) is 0. The origin gives 0. The large inputs
// would leave 32 bits if they were multiplied by 1024 to form a table index, and INT32_MIN cannot
// be negated.
TEST_F(Libgte, Ratan2) {
    struct Case {
        int32_t dx, dy, a;
    };
    const Case cases[] = {
        {0, 0, 0},       {1, 0, 1024},     {0, 1, 0},        {0, -1, 2048},  {-1, 0, -1024},
        {1, 1, 512},     {1, -1, 1536},    {-1, -1, -1536},  {-1, 1, -512},  {0x40000000, 0x40000000, 512},
        {0x7FFFFFFF, 1, 1024}, {1, 0x7FFFFFFF, 0}, {INT32_MIN, INT32_MIN, -1536},
    };
    for (const Case& c : cases) EXPECT_EQ(ratan2(c.dx, c.dy), c.a) << c.dx << ", " << c.dy;
    std::mt19937 rng(3);
    for (int k = 0; k < 20000; ++k) {
        // Arithmetic shifts by 0 to 30 spread the magnitudes from the full 32-bit range down to
        // -2..1, so small and large ratios are both met. The fixed seed repeats the same inputs in
        // each run.
        const int shift = static_cast<int>(rng() % 31);
        const int32_t dx = static_cast<int32_t>(rng()) >> shift, dy = static_cast<int32_t>(rng()) >> shift;
        if (!dx && !dy) continue;
        const double exact = std::atan2(static_cast<double>(dx), static_cast<double>(dy)) * 2048 / kPi;
        ASSERT_NEAR(ratan2(dx, dy), exact, 2.0) << dx << ", " << dy;
    }
}

// SquareRoot0 works on plain integers. SquareRoot12 has 12 fraction bits on both sides: 16384 is
// 4.0 and gives 8192, which is 2.0, and 1024 is 0.25 and gives 2048, which is 0.5.
TEST_F(Libgte, SquareRoots) {
    struct Case {
        bool twelve;
        int32_t a, root;
    };
    const Case cases[] = {
        {false, 0, 0},  {false, 1, 1},        {false, 4, 2},        {false, 100, 10},
        {false, 65536, 256}, {false, 2, 1},   {true, 4096, 4096},   {true, 16384, 8192},
        {true, 1024, 2048},
    };
    for (const Case& c : cases) EXPECT_EQ(c.twelve ? SquareRoot12(c.a) : SquareRoot0(c.a), c.root) << c.a;
    // Walks 1, 4, 13, 40 and so on. The bound INT32_MAX / 3 keeps a * 3 + 1 from overflowing. The
    // allowed error is one unit plus one percent, so 11 for a root of 1000.
    for (int32_t a = 1; a > 0 && a < INT32_MAX / 3; a = a * 3 + 1) {
        const double exact = std::sqrt(static_cast<double>(a));
        EXPECT_NEAR(SquareRoot0(a), exact, 1.0 + exact / 100) << a;
    }
    // The streamed message is evaluated on failure alone, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(g_log.empty()) << g_log.front();
}

// A negative input is reported but still yields a result. -4 logs twice, once for the sign and
// once for leaving the bounds, while -1 logs the sign warning alone and returns 0. For INT32_MIN
// just the first line is fixed; how many follow is left open.
TEST_F(Libgte, NegativeSquareRootLogsAndStaysBounded) {
    const int32_t r = SquareRoot0(-4);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 8);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "W SquareRoot0(-4) negative value");
    EXPECT_EQ(g_log[1], "W SquareRoot0(-4) out of bounds");
    g_log.clear();
    SquareRoot12(INT32_MIN);
    ASSERT_GE(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "W SquareRoot12(-2147483648) negative value");
    g_log.clear();
    EXPECT_EQ(SquareRoot0(-1), 0);
    EXPECT_EQ(g_log.size(), 1u);
}

// Double-precision rotation products from the same table values.
using M3 = std::array<std::array<double, 3>, 3>;
M3 Mul(const M3& a, const M3& b) {
    // The sums accumulate into r, so it must start at zero.
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
// Builds the matrix for column vectors: axis 2 at angle 1024 has -1 at [0][1]. Sine and cosine
// come from the library, so the rounding of its table does not count as an error of the matrix
// code. The cast turns 0x8000..0xFFFF into negative angles; that subtracts 65536, sixteen full
// turns, and leaves the direction unchanged.
M3 Rot(int axis, int angle) {
    const double s = rsin(static_cast<int16_t>(angle)) / 4096.0, c = rcos(static_cast<int16_t>(angle)) / 4096.0;
    if (axis == 0) return M3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    if (axis == 1) return M3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    return M3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}
// The tolerance counts matrix units of 1/4096. ASSERT_NEAR leaves this helper at the first bad
// element, but the calling test goes on.
void ExpectNear(const MATRIX& m, const M3& e, double tol, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ASSERT_NEAR(m.m[i][j], e[i][j] * 4096, tol) << what << " [" << i << "][" << j << "]";
}

TEST_F(Libgte, RotationMatricesFromAngles) {
    MATRIX m{};
    // A non-zero translation shows that building a rotation leaves t alone; the memcmp below
    // covers it together with the pad field.
    m.t[0] = 7;
    SVECTOR zero{0, 0, 0, 0};
    RotMatrix(&zero, &m);
    const MATRIX identity{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {7, 0, 0}};
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);

    std::mt19937 rng(4);
    for (int k = 0; k < 3000; ++k) {
        // Angles anywhere in 16 bits: bit 15 marks a negative angle.
        const SVECTOR r{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), 0};
        const M3 rx = Rot(0, r.vx), ry = Rot(1, r.vy), rz = Rot(2, r.vz);
        const std::string what = std::to_string(r.vx) + " " + std::to_string(r.vy) + " " + std::to_string(r.vz);
        // The name gives the product from left to right: XYZ is Rx * Ry * Rz, so a column vector
        // is turned about z first. The three units of tolerance allow for fixed-point rounding.
        // Each function returns the matrix it filled, which is why the result can be dereferenced.
        ExpectNear(*RotMatrix(&r, &m), Mul(Mul(rx, ry), rz), 3.0, "XYZ " + what);
        ExpectNear(*RotMatrixYXZ(&r, &m), Mul(Mul(ry, rx), rz), 3.0, "YXZ " + what);
        ExpectNear(*RotMatrixZYX(&r, &m), Mul(Mul(rz, ry), rx), 3.0, "ZYX " + what);
    }
    EXPECT_EQ(m.t[0], 7);
}

TEST_F(Libgte, SingleAxisRotationsMultiplyFromTheLeft) {
    std::mt19937 rng(6);
    // The order of the pointers must match the axis numbers that Rot takes.
    MATRIX* (*const fns[3])(int32_t, MATRIX*) = {RotMatrixX, RotMatrixY, RotMatrixZ};
    for (int k = 0; k < 2000; ++k) {
        const SVECTOR base{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), 0};
        MATRIX m{};
        RotMatrix(&base, &m);
        // The reference starts from the fixed-point matrix that was really built, not from ideal
        // angles, so the check measures the error of the one added rotation.
        M3 before;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) before[i][j] = m.m[i][j] / 4096.0;
        const int axis = k % 3;
        const int32_t angle = static_cast<int32_t>(rng() % 0x10000);  // bit 15 marks a negative angle
        fns[axis](angle, &m);
        ExpectNear(m, Mul(Rot(axis, angle), before), 2.0, "axis " + std::to_string(axis) + " angle " + std::to_string(angle));
    }
}

// gte_m is the current matrix. A push saves its rotation and translation, and a pop brings both
// back.
TEST_F(Libgte, MatrixStack) {
    gte_m.m[0][0] = 1;
    gte_m.t[2] = 99;
    PushMatrix();
    gte_m.m[0][0] = 2;
    gte_m.t[2] = 0;
    PopMatrix();
    EXPECT_EQ(gte_m.m[0][0], 1);
    EXPECT_EQ(gte_m.t[2], 99);
    EXPECT_TRUE(g_log.empty());

    PopMatrix();
    EXPECT_EQ(gte_m.m[0][0], 1) << "an empty stack changes nothing";
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "E Can't pop matrix,stack is empty!");

    // Fills all 20 levels with t[0] = 0..19. The push with t[0] = 20 must be refused without
    // touching the top entry, so the pop that follows brings back 19. The log then holds two lines
    // because the one from the empty pop is still there.
    for (int i = 0; i < 20; ++i) {
        gte_m.t[0] = i;
        PushMatrix();
    }
    gte_m.t[0] = 20;
    PushMatrix();
    EXPECT_EQ(s_matrixStackDepth, 20);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[1], "E Can't push matrix,stack(max 20) is full!");
    PopMatrix();
    EXPECT_EQ(gte_m.t[0], 19);
}

TEST_F(Libgte, ScaleMatrixColumnsAndTheLastWord) {
    MATRIX m{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0x1111, {1, 2, 3}};
    const VECTOR v{8192, 4096, 4096, 0};
    // 8192 is a factor of 2.0 for the first column. The pad goes from 0x1111 to 0 because the last
    // product is stored as a whole 32-bit word over m[2][2] and pad, and 4096 has an empty upper
    // half.
    ScaleMatrix(&m, &v);
    const MATRIX e{{{8192, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {1, 2, 3}};
    EXPECT_EQ(std::memcmp(&m, &e, sizeof m), 0);

    m.m[2][2] = 0x100;
    const VECTOR big{4096, 4096, 0x100000, 0};
    // 0x100 * 0x100000 >> 12 is 0x10000: the low half, 0, lands in m[2][2] and the high half, 1,
    // in pad.
    ScaleMatrix(&m, &big);
    EXPECT_EQ(m.m[2][2], 0);
    EXPECT_EQ(m.pad, 1) << "the upper half of the last product";
}

TEST_F(Libgte, MatrixProducts) {
    MATRIX a{}, b{};
    const SVECTOR ra{300, -1200, 2500, 0}, rb{-700, 90, 4000, 0};
    RotMatrix(&ra, &a);
    RotMatrix(&rb, &b);
    M3 da, db;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) da[i][j] = a.m[i][j] / 4096.0, db[i][j] = b.m[i][j] / 4096.0;
    MATRIX p = a;
    // The product replaces the first argument, which is the left factor.
    MulMatrix(&p, &b);
    ExpectNear(p, Mul(da, db), 1.0, "MulMatrix");
    // V0 is a side effect callers can see: after the call it holds a column of the right-hand
    // matrix.
    EXPECT_EQ(gte_v0.vx, b.m[0][2]);
    EXPECT_EQ(gte_v0.vz, b.m[2][2]) << "V0 keeps the third column";

    MATRIX sq = a;
    // Results must not be written back before the source elements they would overwrite have been
    // read.
    MulMatrix(&sq, &sq);  // source and destination the same record
    ExpectNear(sq, Mul(da, da), 1.0, "MulMatrix aliased");

    // Overflowing products saturate and leave the last column's flags.
    MATRIX big{{{0x7FFF, 0x7FFF, 0x7FFF}, {0x7FFF, 0x7FFF, 0x7FFF}, {0, 0, 0}}, 0, {}};
    // Each element of the first two rows is 2 * 0x7FFF * 0x7FFF >> 12 = 0x7FFE0, far above the
    // 16-bit limit. The third row is zero, so IR1 and IR2 are flagged but not IR3.
    MulMatrix(&big, &big);
    EXPECT_EQ(big.m[0][0], 0x7FFF);
    EXPECT_EQ(gte_flag, GTE_FLAG_ERROR | GTE_FLAG_IR1 | (GTE_FLAG_IR1 >> 1));

    // CompMatrix: rotation of 90 degrees about z with translation (10, 20, 30),
    // after a translation of (100, 0, 0).
    MATRIX rz{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {10, 20, 30}};
    RotMatrixZ(1024, &rz);
    const MATRIX tr{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {100, 0, 0}};
    // The new translation is R0 * t1 + t0: the quarter turn takes (100, 0, 0) to (0, 100, 0), and
    // adding (10, 20, 30) gives (10, 120, 30). The output is also the first input, so its old
    // translation must be used before it is replaced.
    CompMatrix(&rz, &tr, &rz);
    EXPECT_EQ(rz.t[0], 10);
    EXPECT_EQ(rz.t[1], 120);
    EXPECT_EQ(rz.t[2], 30);
    EXPECT_EQ(rz.m[0][1], -4096);

    MATRIX t = a;
    // In place, each pair of mirrored elements has to be swapped without losing one of them.
    TransposeMatrix(&t, &t);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.m[i][j], a.m[j][i]);
}

TEST_F(Libgte, VectorHelpers) {
    const MATRIX half{{{2048, 0, 0}, {0, 2048, 0}, {0, 0, -2048}}, 0, {5, 6, 7}};
    const SVECTOR v{-3, 100, 9, 0};
    VECTOR out{};
    // The translation is not added here: y is 100 * 0.5 = 50. Rounding goes towards minus
    // infinity, so -1.5 becomes -2 and -4.5 becomes -5.
    ApplyMatrix(&half, &v, &out);
    EXPECT_EQ(out.vx, -2) << "truncated downwards";
    EXPECT_EQ(out.vy, 50);
    EXPECT_EQ(out.vz, -5);

    SetRotMatrix(&half);
    SetTransMatrix(&half);
    int32_t flag = -1;
    // Uses the matrix and translation loaded by the two calls above: -1.5 + 5 = 3.5 gives 3, and
    // -4.5 + 7 = 2.5 gives 2.
    RotTrans(&v, &out, &flag);
    EXPECT_EQ(out.vx, 3);
    EXPECT_EQ(out.vy, 56);
    EXPECT_EQ(out.vz, 2);
    EXPECT_EQ(flag, 0);

    // The GTE's outer product takes its first vector from the diagonal of the rotation matrix, so
    // the helpers must leave gte_m as they found it; the memcmp at the end checks this.
    const MATRIX saved = gte_m;
    const VECTOR x{0x7FFF, 0, 0, 0}, y{0x10000, 0x7FFF, 0, 0};  // only the low 16 bits count
    OuterProduct0(&x, &y, &out);
    EXPECT_EQ(out.vz, 0x3FFF0001) << "MAC, not the saturated IR";
    EXPECT_EQ(gte_ir3, 0x7FFF);
    // Saturating IR3 sets its own bit without the error summary bit, unlike IR1 and IR2.
    EXPECT_EQ(gte_flag, GTE_FLAG_IR1 >> 2);
    OuterProduct12(&x, &y, &out);
    EXPECT_EQ(out.vz, 0x3FFF0001 >> 12);
    EXPECT_EQ(out.vx, 0);
    EXPECT_EQ(std::memcmp(&gte_m, &saved, sizeof saved), 0);
}

TEST_F(Libgte, VectorNormalisation) {
    const SVECTOR v{3000, 4000, 0, 0};
    SVECTOR n{1, 1, 1, 0};
    // The return value is the squared length. The exact unit vector would be 2457.6 and 3276.8, so
    // 2461 and 3282 show the small error of the approximation. n starts at ones to prove that zero
    // components are written too.
    EXPECT_EQ(VectorNormalSS(&v, &n), 5000 * 5000);
    EXPECT_EQ(n.vx, 2461);
    EXPECT_EQ(n.vy, 3282);
    EXPECT_EQ(n.vz, 0);
    const SVECTOR zero{};
    VectorNormalSS(&zero, &n);
    EXPECT_EQ(n.vx | n.vy | n.vz, 0);
    const VECTOR wide{0x10000 + 3000, 4000, 0, 0};
    EXPECT_EQ(VectorNormalS(&wide, &n), 5000 * 5000) << "low 16 bits of each component";
    EXPECT_EQ(n.vx, 2461);

    std::mt19937 rng(8);
    for (int k = 0; k < 5000; ++k) {
        // The shift leaves 12 bits, so components are 0..4095 and the sum of squares is at most
        // 50307075, well within 32 bits.
        const VECTOR r{static_cast<int16_t>(rng() >> 20), static_cast<int16_t>(rng() >> 20), static_cast<int16_t>(rng() >> 20), 0};
        if (!r.vx && !r.vy && !r.vz) continue;
        VECTOR o{};
        VectorNormal(&r, &o);
        const double len = std::sqrt(double(o.vx) * o.vx + double(o.vy) * o.vy + double(o.vz) * o.vz);
        ASSERT_NEAR(len, 4096, 4096 / 64.0) << r.vx << " " << r.vy << " " << r.vz;
    }
}

TEST_F(Libgte, SetupFunctions) {
    const MATRIX before{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0, {10, 11, 12}};
    gte_m = before;
    InitGeom();
    // InitGeom sets the projection constants but must not disturb a matrix that is already loaded.
    EXPECT_EQ(std::memcmp(&gte_m, &before, sizeof before), 0);
    EXPECT_EQ(Lumo_GteCtrlRead(29), 341u);
    EXPECT_EQ(Lumo_GteCtrlRead(30), 256u);
    EXPECT_EQ(Lumo_GteCtrlRead(26), 1000u);
    EXPECT_EQ(static_cast<int32_t>(Lumo_GteCtrlRead(27)), -4194);
    EXPECT_EQ(Lumo_GteCtrlRead(28), 320u);

    // Offsets are stored with 16 fraction bits, and just the low half of the argument survives:
    // 0x1FFFF becomes 0xFFFF, which reads as -1.
    SetGeomOffset(160, 0x1FFFF);
    EXPECT_EQ(Lumo_GteCtrlRead(24), 160u << 16);
    EXPECT_EQ(gte_ofy, -1);
    SetGeomScreen(0x10100);
    EXPECT_EQ(gte_h, 0x100);
    // Colours are stored times 16: green 2 becomes 32, and far blue 16 becomes 256.
    SetBackColor(1, 2, 3);
    SetFarColor(255, 0, 16);
    EXPECT_EQ(Lumo_GteCtrlRead(14), 32u);
    EXPECT_EQ(Lumo_GteCtrlRead(21), 255u * 16);
    EXPECT_EQ(Lumo_GteCtrlRead(23), 256u);
    MATRIX read{};
    // A non-zero pad shows that the whole record is copied, not just the matrix elements.
    gte_m.pad = 0x3C;
    EXPECT_EQ(ReadRotMatrix(&read), &read);
    EXPECT_EQ(std::memcmp(&read, &gte_m, sizeof read), 0);
}

TEST_F(Libgte, DepthAveragesAndClip) {
    gte_zsf3 = 341;
    // 341 * 3 * 0xFFFF >> 12 = 16367.
    EXPECT_EQ(AverageZ3(0xFFFF, 0xFFFF, 0xFFFF), 16367);
    gte_zsf3 = 0x7FFF;
    // The return value comes from the 32-bit product, which wraps here, while OTZ holds the
    // saturated result. The two therefore differ on overflow.
    EXPECT_EQ(AverageZ3(0xFFFF, 0xFFFF, 0xFFFF), static_cast<int32_t>(0x7FFFu * 3u * 0xFFFFu) >> 12);
    EXPECT_EQ(gte_otz, 0xFFFF);
    gte_zsf4 = 256;
    EXPECT_EQ(AverageZ4(0x1000, 0x1000, 0x1000, 0x1000), 0x400);
    // Each word packs y above x, so the points are (0, 0), (100, 0) and (0, 100). Swapping the
    // last two reverses the winding and with it the sign.
    EXPECT_EQ(NormalClip(0, 100, 100 << 16), 10000);
    EXPECT_EQ(NormalClip(0, 100 << 16, 100), -10000);
}

TEST_F(Libgte, ColourHelpersLightAtFullScale) {
    MATRIX light{{{4096, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0, {}};
    MATRIX colour{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {}};
    SetLightMatrix(&light);
    SetColorMatrix(&colour);
    const SVECTOR normal{4096, 0, 0, 0};
    const CVECTOR grey{128, 128, 128, 0x30};
    CVECTOR out{};
    // The normal lies along the first light, giving intensity 1.0, and the colour matrix passes
    // that to red alone. Red stays at 128, green drops to 0, and the code byte is copied from the
    // input.
    NormalColorCol(&normal, &grey, &out);
    EXPECT_EQ(out.r, 128);
    EXPECT_EQ(out.g, 0);
    EXPECT_EQ(out.cd, 0x30);
    EXPECT_EQ(gte_v0.vx, 4096);

    SetFarColor(200, 0, 50);
    NormalColorDpq(&normal, &grey, 2048, &out);
    EXPECT_EQ(out.r, 164);  // halfway from 128 to 200
    EXPECT_EQ(out.b, 25);

    const CVECTOR c{100, 100, 100, 0x2C};
    DpqColor(&c, 0, &out);
    EXPECT_EQ(out.r, 100);
    EXPECT_EQ(out.g, 100);
    // The factor runs from 0, the colour itself, to 4096, the far colour.
    DpqColor(&c, 4096, &out);
    EXPECT_EQ(out.r, 200);
    EXPECT_EQ(out.g, 0);
    EXPECT_EQ(out.b, 50);
}

class LibgteProjection : public Libgte {
protected:
    // The order matters: the base reset comes first, and InitGeom must precede the register writes
    // because it sets registers 27 and 28 itself. A vertex at z = 0 then lies at depth 1000 and
    // lands at (160 + x / 2, 112 + y / 2).
    void SetUp() override {
        Libgte::SetUp();
        InitGeom();
        SetGeomOffset(160, 112);
        SetGeomScreen(500);
        // Depth cue to a constant IR0 of 2048, so FLAG shows only the projection.
        Lumo_GteCtrlWrite(27, 0);
        // 0x800000 >> 12 = 2048, whatever the depth, because the factor in register 27 is zero.
        Lumo_GteCtrlWrite(28, 0x800000);
        const MATRIX id{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 1000}};
        SetRotMatrix(&id);
        SetTransMatrix(&id);
    }
    // Packs a screen position as the GTE does. Masking x keeps the sign bits of a negative value
    // out of y.
    static int32_t Word(int x, int y) { return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF)); }
};

TEST_F(LibgteProjection, OneCallProjections) {
    // Depth 1000 against H = 500: half scale.
    const SVECTOR v[4] = {{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 200, 0, 0}, {-200, -200, 0, 0}};
    int32_t s[4] = {}, p = -1, flag = -1;
    // The result is a quarter of the depth, 1000 / 4 = 250, and x is 160 + 200 * 500 / 1000 = 260.
    EXPECT_EQ(RotTransPers(&v[1], &s[0], &p, &flag), 250);
    EXPECT_EQ(s[0], Word(260, 112));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(p, gte_ir0);

    EXPECT_EQ(RotTransPers4(&v[0], &v[1], &v[2], &v[3], &s[0], &s[1], &s[2], &s[3], &p, &flag), 250);
    EXPECT_EQ(s[0], Word(160, 112));
    EXPECT_EQ(s[1], Word(260, 112));
    EXPECT_EQ(s[2], Word(160, 212));
    EXPECT_EQ(s[3], Word(60, 12));

    int32_t otz = -1;
    EXPECT_EQ(RotAverage3(&v[0], &v[1], &v[2], &s[0], &s[1], &s[2], &p, &flag), (341 * 3000) >> 12);
    // On screen the triangle is (160, 112), (260, 112), (160, 212), so the doubled area is 100 *
    // 100.
    EXPECT_EQ(RotAverageNclip3(&v[0], &v[1], &v[2], &s[0], &s[1], &s[2], &p, &otz, &flag), 100 * 100);
    EXPECT_EQ(otz, (341 * 3000) >> 12);

    // A back-facing triangle: nothing but FLAG is written.
    int32_t t[4] = {1, 2, 3, 4};
    p = otz = 77;
    flag = -1;
    // Swapping the last two vertices reverses the winding. The outputs hold known values
    // beforehand, so an unwanted write would show.
    EXPECT_LE(RotAverageNclip3(&v[0], &v[2], &v[1], &t[0], &t[1], &t[2], &p, &otz, &flag), 0);
    EXPECT_EQ(t[0] + t[1] + t[2], 6);
    EXPECT_EQ(p, 77);
    EXPECT_EQ(otz, 77);
    EXPECT_EQ(flag, 0);
    EXPECT_LE(RotAverageNclip4(&v[0], &v[2], &v[1], &v[3], &t[0], &t[1], &t[2], &t[3], &p, &otz, &flag), 0);
    EXPECT_EQ(t[3], 4);

    // The sign test uses the first three vertices, hence the same 10000 as for the triangle; the
    // fourth is projected once the quad is accepted.
    EXPECT_EQ(RotAverageNclip4(&v[0], &v[1], &v[2], &v[3], &t[0], &t[1], &t[2], &t[3], &p, &otz, &flag), 10000);
    EXPECT_EQ(t[3], Word(60, 12));
    EXPECT_EQ(otz, (256 * 4000) >> 12);
}

TEST_F(LibgteProjection, FourVertexFlagsCombineBothProjections) {
    const SVECTOR near{0, 0, -800, 0};  // depth 200: H >= 2 x SZ3 overflows the division
    const SVECTOR v{0, 0, 0, 0};
    int32_t s[4], p, flag;
    // The last projection overwrites gte_flag, so the library has to combine the flags of both
    // steps. Having the near vertex first here and last below checks each half separately.
    RotTransPers4(&near, &v, &v, &v, &s[0], &s[1], &s[2], &s[3], &p, &flag);
    EXPECT_EQ(static_cast<uint32_t>(flag), GTE_FLAG_ERROR | GTE_FLAG_DIVIDE) << "from the first three";
    EXPECT_EQ(gte_flag, 0u) << "the fourth alone is clean";
    EXPECT_EQ(p, 2048);
    RotAverage4(&v, &v, &v, &near, &s[0], &s[1], &s[2], &s[3], &p, &flag);
    EXPECT_EQ(static_cast<uint32_t>(flag), GTE_FLAG_ERROR | GTE_FLAG_DIVIDE) << "from the fourth";
}

}  // namespace
