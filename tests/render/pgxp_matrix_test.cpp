// Precise model and bone matrices: the rotations against numpy, and the
// cache that hands a copy out only while its integer matrix is unchanged.
#include "render/pgxp_matrix.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_fixture.h"
#include "../scratch_dir.h"

namespace {

// numpy's own rotation matrices and products for the lines it is given:
//   yxz RX RY RZ            -> Ry Rx Rz x 4096 (9 values)
//   model RX RY RZ SCALE    -> Rx Ry Rz x SCALE (9 values)
//   compose P(12) S(9) T(3) -> P.rot S / 4096, P.rot T / 4096 + P.trans (12 values)
constexpr const char* kReference = R"PY(
import sys
import numpy as np
k = 2.0 * np.pi / 4096.0
def rx(a):
    c, s = np.cos(a * k), np.sin(a * k)
    return np.array([[1.0, 0, 0], [0, c, -s], [0, s, c]])
def ry(a):
    c, s = np.cos(a * k), np.sin(a * k)
    return np.array([[c, 0, s], [0, 1.0, 0], [-s, 0, c]])
def rz(a):
    c, s = np.cos(a * k), np.sin(a * k)
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1.0]])
for line in open(sys.argv[1]):
    w = line.split()
    if not w:
        continue
    if w[0] == "yxz":
        a = [int(v) for v in w[1:4]]
        out = (ry(a[1]) @ rx(a[0]) @ rz(a[2]) * 4096.0).ravel()
    elif w[0] == "model":
        a = [int(v) for v in w[1:5]]
        out = (rx(a[0]) @ ry(a[1]) @ rz(a[2]) * float(a[3])).ravel()
    else:
        v = [float(x) for x in w[1:]]
        prot = np.array(v[0:9]).reshape(3, 3)
        ptrans = np.array(v[9:12])
        srot = np.array(v[12:21]).reshape(3, 3)
        t = np.array(v[21:24])
        out = np.concatenate([(prot @ srot / 4096.0).ravel(), prot @ t / 4096.0 + ptrans])
    print(" ".join(repr(float(x)) for x in out))
)PY";

// Runs the reference over `lines`; one vector of numbers per line.
::testing::AssertionResult Reference(const std::vector<std::string>& lines, std::vector<std::vector<double>>* out) {
    testenv::ScratchDir dir("vn-pgxp");
    if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch folder";
    std::ofstream(dir / "ref.py") << kReference;
    {
        std::ofstream in(dir / "cases.txt");
        for (const std::string& l : lines) in << l << "\n";
    }
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(dir / "ref.py") + " " +
                                            testcmd::Quote(dir / "cases.txt"));
    if (!o.ok()) return testcmd::Succeeded(o);
    std::istringstream text(o.output);
    std::string line;
    out->clear();
    while (std::getline(text, line)) {
        std::istringstream words(line);
        std::vector<double> v;
        std::string w;
        while (words >> w) v.push_back(std::strtod(w.c_str(), nullptr));
        out->push_back(v);
    }
    if (out->size() != lines.size())
        return ::testing::AssertionFailure() << "the reference answered " << out->size() << " of " << lines.size()
                                             << " lines:\n"
                                             << o.output;
    return ::testing::AssertionSuccess();
}

constexpr double kTolerance = 1e-9;

void ExpectRot(const PgxpBoneMatrix& m, const std::vector<double>& want, const std::string& what) {
    ASSERT_GE(want.size(), 9u) << what;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.rot[i][j], want[i * 3 + j], kTolerance) << what << " [" << i << "][" << j << "]";
}

RenderMatrix IntegerMatrix(int16_t base, int32_t tx, int32_t ty, int32_t tz) {
    RenderMatrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.rotation[i][j] = static_cast<int16_t>(base + i * 3 + j);
    m.translation[0] = tx;
    m.translation[1] = ty;
    m.translation[2] = tz;
    return m;
}

// A precise matrix no integer matrix converts to (every element has a
// fraction), told apart by `tag`.
PgxpBoneMatrix PreciseMatrix(double tag) {
    PgxpBoneMatrix m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.rot[i][j] = tag + i * 3 + j + 0.25;
        m.trans[i] = tag * 10 + i + 0.5;
    }
    return m;
}

bool SameMatrix(const PgxpBoneMatrix& a, const PgxpBoneMatrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool IsConversionOf(const PgxpBoneMatrix& m, const RenderMatrix& r) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (m.rot[i][j] != r.rotation[i][j]) return false;
        if (m.trans[i] != r.translation[i]) return false;
    }
    return true;
}

class PgxpMatrixTest : public ::testing::Test {
protected:
    void SetUp() override { Pgxp_ClearBoneCache(); }
    void TearDown() override { Pgxp_ClearBoneCache(); }
};

// Angles of every quadrant, negative ones and ones past a full turn.
struct AngleCase {
    int32_t rx, ry, rz, scale;
};
const AngleCase kAngles[] = {
    {0, 0, 0, 4096},       {1024, 0, 0, 4096},     {0, 1024, 0, 2048},     {0, 0, 1024, 8192},
    {100, 200, 300, 4096}, {-700, 2500, 4000, 3000}, {5000, -5000, 12345, 1}, {2048, 3072, -1, 65535},
    {17, 4095, 2049, 4097},
};

TEST_F(PgxpMatrixTest, BoneAndModelRotationsMatchNumpy) {
    std::vector<std::string> lines;
    for (const AngleCase& c : kAngles) {
        lines.push_back("yxz " + std::to_string(c.rx) + " " + std::to_string(c.ry) + " " + std::to_string(c.rz));
        lines.push_back("model " + std::to_string(c.rx) + " " + std::to_string(c.ry) + " " + std::to_string(c.rz) +
                        " " + std::to_string(c.scale));
    }
    std::vector<std::vector<double>> want;
    ASSERT_TRUE(Reference(lines, &want));

    size_t line = 0;
    for (const AngleCase& c : kAngles) {
        const std::string what = "angles " + std::to_string(c.rx) + " " + std::to_string(c.ry) + " " +
                                 std::to_string(c.rz) + " scale " + std::to_string(c.scale);
        // The integer rotation is whatever the caller set; the copy only
        // takes its translation.
        RenderMatrix bone = IntegerMatrix(7, -12, 345, -67890);
        Pgxp_StoreBoneRotYXZ(&bone, c.rx, c.ry, c.rz);
        PgxpBoneMatrix got;
        Pgxp_LoadBoneMatrix(&bone, &got);
        ExpectRot(got, want[line++], "bone " + what);
        EXPECT_EQ(got.trans[0], -12.0);
        EXPECT_EQ(got.trans[1], 345.0);
        EXPECT_EQ(got.trans[2], -67890.0);

        RenderMatrix model = IntegerMatrix(-3, 1, 2, 3);
        Pgxp_StoreModelMatrix(&model, c.rx, c.ry, c.rz, c.scale);
        Pgxp_LoadBoneMatrix(&model, &got);
        ExpectRot(got, want[line++], "model " + what);
        EXPECT_EQ(got.trans[0], 1.0);
        EXPECT_EQ(got.trans[1], 2.0);
        EXPECT_EQ(got.trans[2], 3.0);
    }
}

TEST_F(PgxpMatrixTest, ModelPositionIsSixteenDotSixteenAndKeepsTheRotation) {
    std::vector<std::vector<double>> want;
    ASSERT_TRUE(Reference({"model 300 -1200 77 5000"}, &want));
    RenderMatrix model = IntegerMatrix(40, 5, 6, 7);
    Pgxp_StoreModelMatrix(&model, 300, -1200, 77, 5000);
    Pgxp_StoreModelPosition16(&model, 0x00018000, -0x00000001, 0x7FFFFFFF);
    PgxpBoneMatrix got;
    Pgxp_LoadBoneMatrix(&model, &got);
    ExpectRot(got, want[0], "rotation after the position");
    EXPECT_EQ(got.trans[0], 1.5);
    EXPECT_EQ(got.trans[1], -1.0 / 65536.0);
    EXPECT_EQ(got.trans[2], 2147483647.0 / 65536.0);
}

TEST_F(PgxpMatrixTest, ModelPositionWithoutACopyStartsFromTheIntegerRotation) {
    RenderMatrix model = IntegerMatrix(-100, 5, 6, 7);
    Pgxp_StoreModelPosition16(&model, -0x20000, 0x10, 0);
    PgxpBoneMatrix got;
    Pgxp_LoadBoneMatrix(&model, &got);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(got.rot[i][j], model.rotation[i][j]);
    EXPECT_EQ(got.trans[0], -2.0);
    EXPECT_EQ(got.trans[1], 16.0 / 65536.0);
    EXPECT_EQ(got.trans[2], 0.0);
}

TEST_F(PgxpMatrixTest, ComposeMatchesNumpyAndMayWriteOverAnInput) {
    const PgxpBoneMatrix parent = {{{4000.5, -300.25, 12.0}, {310.0, 3990.75, -800.5}, {-2.0, 805.0, 4010.125}},
                                   {-1500.5, 220.25, 98765.0}};
    const PgxpBoneMatrix source = {{{1.5, 4096.0, -7.25}, {-4096.0, 0.5, 33.0}, {9.0, -11.0, 4095.0}},
                                   {111.0, 222.0, 333.0}};
    const double t[3] = {-640.5, 1234.0, 77.125};
    std::ostringstream line;
    line.precision(17);
    line << "compose";
    for (const auto& row : parent.rot)
        for (double v : row) line << " " << v;
    for (double v : parent.trans) line << " " << v;
    for (const auto& row : source.rot)
        for (double v : row) line << " " << v;
    for (double v : t) line << " " << v;
    std::vector<std::vector<double>> want;
    ASSERT_TRUE(Reference({line.str()}, &want));

    PgxpBoneMatrix out;
    Pgxp_ComposeBoneMatrix(&parent, &source, t[0], t[1], t[2], &out);
    ExpectRot(out, want[0], "compose");
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.trans[i], want[0][9 + i], kTolerance) << i;

    // Into the parent and into the source: the same result.
    PgxpBoneMatrix p = parent, s = source;
    Pgxp_ComposeBoneMatrix(&p, &source, t[0], t[1], t[2], &p);
    Pgxp_ComposeBoneMatrix(&parent, &s, t[0], t[1], t[2], &s);
    EXPECT_TRUE(SameMatrix(p, out));
    EXPECT_TRUE(SameMatrix(s, out));
}

TEST_F(PgxpMatrixTest, SetOfAnAddress) {
    const struct {
        uintptr_t addr;
        uint32_t set;
    } cases[] = {
        {0x0, 0},         {0x20, 1},        {0x1F, 0},         {0x8000, 1},      {0x8020, 0},
        {0x7FE0, 0x3FF},  {0xFFFE0, 0x3E0}, {0x12345678, 0x2DB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pgxp_BoneCacheSet(reinterpret_cast<const void*>(c.addr)), c.set) << std::hex << c.addr;

    // A stored copy sits at the front of that set.
    RenderMatrix m = IntegerMatrix(1, 2, 3, 4);
    const PgxpBoneMatrix copy = PreciseMatrix(1);
    Pgxp_StoreBoneMatrix(&m, &copy);
    const PgxpBoneCacheEntry& front = g_PgxpBoneCache[Pgxp_BoneCacheSet(&m)][0];
    EXPECT_EQ(front.addr, reinterpret_cast<uintptr_t>(&m));
    EXPECT_EQ(std::memcmp(front.integer, &m, sizeof m), 0);
    EXPECT_TRUE(SameMatrix(front.mat, copy));
    EXPECT_EQ(g_PgxpBoneCache[Pgxp_BoneCacheSet(&m)][1].addr, 0u);
}

// Five integer matrices whose copies share one set.
class PgxpCacheSetTest : public PgxpMatrixTest {
protected:
    void SetUp() override {
        PgxpMatrixTest::SetUp();
        // Addresses 32 KiB apart and more land in the same set now and then;
        // 256 KiB of matrices hold at least five of one set.
        pool_.resize(8192);
        std::map<uint32_t, std::vector<RenderMatrix*>> sets;
        for (RenderMatrix& m : pool_) sets[Pgxp_BoneCacheSet(&m)].push_back(&m);
        for (auto& [set, members] : sets) {
            if (members.size() < 5) continue;
            set_ = set;
            for (int i = 0; i < 5; ++i) {
                m_[i] = members[i];
                *m_[i] = IntegerMatrix(static_cast<int16_t>(100 * i), i, -i, 1000 + i);
                copy_[i] = PreciseMatrix(i + 1);
            }
            return;
        }
        FAIL() << "no five matrices of one set";
    }

    void Store(int i) { Pgxp_StoreBoneMatrix(m_[i], &copy_[i]); }
    // The matrices in the set's ways, newest first (-1: empty or another).
    std::vector<int> Ways() const {
        std::vector<int> ways;
        for (const PgxpBoneCacheEntry& e : g_PgxpBoneCache[set_]) {
            int found = -1;
            for (int i = 0; i < 5; ++i)
                if (e.addr == reinterpret_cast<uintptr_t>(m_[i])) found = i;
            ways.push_back(found);
        }
        return ways;
    }
    PgxpBoneMatrix Load(int i) const {
        PgxpBoneMatrix out;
        Pgxp_LoadBoneMatrix(m_[i], &out);
        return out;
    }

    std::vector<RenderMatrix> pool_;
    uint32_t set_ = 0;
    RenderMatrix* m_[5] = {};
    PgxpBoneMatrix copy_[5];
};

TEST_F(PgxpCacheSetTest, WaysFillNewestFirst) {
    Store(0);
    EXPECT_EQ(Ways(), (std::vector<int>{0, -1, -1, -1}));
    Store(1);
    Store(2);
    EXPECT_EQ(Ways(), (std::vector<int>{2, 1, 0, -1}));
}

TEST_F(PgxpCacheSetTest, AFifthStoreDropsTheOldest) {
    for (int i = 0; i < 5; ++i) Store(i);
    EXPECT_EQ(Ways(), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_TRUE(IsConversionOf(Load(0), *m_[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(SameMatrix(Load(i), copy_[i])) << i;
}

TEST_F(PgxpCacheSetTest, StoringAPresentMatrixMovesItToTheFront) {
    for (int i = 0; i < 4; ++i) Store(i);
    ASSERT_EQ(Ways(), (std::vector<int>{3, 2, 1, 0}));
    // Matrix 1 is at way 2: it goes to way 0, ways 0 and 1 move back, way 3
    // stays, nothing falls out.
    copy_[1] = PreciseMatrix(42);
    Store(1);
    EXPECT_EQ(Ways(), (std::vector<int>{1, 3, 2, 0}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameMatrix(Load(i), copy_[i])) << i;
    // The oldest is still the one that falls out next.
    Store(4);
    EXPECT_EQ(Ways(), (std::vector<int>{4, 1, 3, 2}));
}

TEST_F(PgxpCacheSetTest, StoringFromTheCacheItselfKeepsTheMatrix) {
    for (int i = 0; i < 4; ++i) Store(i);
    // The copy of matrix 0 read straight out of way 3 while the ways move.
    Pgxp_StoreBoneMatrix(m_[4], &g_PgxpBoneCache[set_][3].mat);
    EXPECT_TRUE(SameMatrix(Load(4), copy_[0]));
}

TEST_F(PgxpMatrixTest, AStaleCopyReadsAsTheIntegerMatrix) {
    RenderMatrix m = IntegerMatrix(-9, 1, 2, 3);
    const PgxpBoneMatrix copy = PreciseMatrix(3);
    Pgxp_StoreBoneMatrix(&m, &copy);
    PgxpBoneMatrix got;
    Pgxp_LoadBoneMatrix(&m, &got);
    ASSERT_TRUE(SameMatrix(got, copy));

    // Any of the 32 bytes counts, the pad halfword too (ScaleMatrix writes it).
    const size_t offsets[] = {0, offsetof(RenderMatrix, reserved12), offsetof(RenderMatrix, translation) + 11};
    for (size_t at : offsets) {
        reinterpret_cast<uint8_t*>(&m)[at] ^= 0x40;
        Pgxp_LoadBoneMatrix(&m, &got);
        EXPECT_TRUE(IsConversionOf(got, m)) << "byte " << at;
        // Back to the stored bytes, the copy counts again.
        reinterpret_cast<uint8_t*>(&m)[at] ^= 0x40;
        Pgxp_LoadBoneMatrix(&m, &got);
        EXPECT_TRUE(SameMatrix(got, copy)) << "byte " << at;
    }
}

TEST_F(PgxpMatrixTest, TheModelCopyFollowsTheIntegerContentsAtStoreTime) {
    // The callers set the integer matrix first; the precise copy stored after
    // is keyed by those contents, and a later rewrite by the caller without a
    // new copy leaves the integer values in force.
    RenderMatrix model = IntegerMatrix(0, 0, 0, 0);
    Pgxp_StoreModelMatrix(&model, 512, 0, 0, 4096);
    PgxpBoneMatrix got;
    Pgxp_LoadBoneMatrix(&model, &got);
    EXPECT_FALSE(IsConversionOf(got, model));
    model.translation[1] = 99;
    Pgxp_LoadBoneMatrix(&model, &got);
    EXPECT_TRUE(IsConversionOf(got, model));
}

}  // namespace
