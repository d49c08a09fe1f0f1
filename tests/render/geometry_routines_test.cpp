// The game's geometry routines: random cases against the same register
// sequences written again in Python over the coprocessor's reference model
// (every register read back and every output, flag included), and the edges
// of fog set-up, back-face rejection and the precise screen records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "long_runs.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "math/geometry.h"
#include "scratch_dir.h"

namespace {

// ---- the random cross-check ------------------------------------------------

template <typename T>
T Load(const uint32_t* w) {
    T t;
    std::memcpy(&t, w, sizeof t);
    return t;
}

template <typename T>
void Store(const T& t, uint32_t* w) {
    std::memcpy(w, &t, sizeof t);
}

// One routine on the words of a case: arguments in (records as their memory
// images, outputs preceded by their previous contents), outputs out.
using RunCase = void (*)(const uint32_t* in, uint32_t* out);

struct Routine {
    const char* name;
    unsigned args, outs;
    RunCase run;
};

template <void (*F)(const GteVector*, const GteVector*, int32_t, int32_t, GteVector*)>
void RunLongAverage(const uint32_t* a, uint32_t* o) {
    const auto first = Load<GteVector>(a), second = Load<GteVector>(a + 4);
    auto out = Load<GteVector>(a + 10);
    F(&first, &second, static_cast<int32_t>(a[8]), static_cast<int32_t>(a[9]), &out);
    Store(out, o);
}

template <void (*F)(const GteShortVector*, const GteShortVector*, int32_t, int32_t, GteShortVector*)>
void RunShortAverage(const uint32_t* a, uint32_t* o) {
    const auto first = Load<GteShortVector>(a), second = Load<GteShortVector>(a + 2);
    auto out = Load<GteShortVector>(a + 6);
    F(&first, &second, static_cast<int32_t>(a[4]), static_cast<int32_t>(a[5]), &out);
    Store(out, o);
}

template <void (*F)(const uint8_t*, const uint8_t*, int32_t, int32_t, uint8_t*)>
void RunByteAverage(const uint32_t* a, uint32_t* o) {
    uint8_t first[4], second[4], out[4];
    std::memcpy(first, &a[0], 4);
    std::memcpy(second, &a[1], 4);
    std::memcpy(out, &a[4], 4);
    F(first, second, static_cast<int32_t>(a[2]), static_cast<int32_t>(a[3]), out);
    std::memcpy(o, out, 4);
}

int32_t S(uint32_t w) { return static_cast<int32_t>(w); }

const Routine kRoutines[] = {
    {"ApplyMatrixSV", 12, 3,
     [](const uint32_t* a, uint32_t* o) {
         const auto m = Load<GteMatrix>(a);
         const auto v = Load<GteShortVector>(a + 8);
         auto out = Load<GteShortVector>(a + 10);
         o[2] = ApplyMatrixSV(&m, &v, &out) == &out;
         Store(out, o);
     }},
    {"MulMatrix0", 24, 9,
     [](const uint32_t* a, uint32_t* o) {
         const auto left = Load<GteMatrix>(a), right = Load<GteMatrix>(a + 8);
         auto out = Load<GteMatrix>(a + 16);
         o[8] = MulMatrix0(&left, &right, &out) == &out;
         Store(out, o);
     }},
    {"MulRotMatrix", 8, 9,
     [](const uint32_t* a, uint32_t* o) {
         auto right = Load<GteMatrix>(a);
         o[8] = MulRotMatrix(&right) == &right;
         Store(right, o);
     }},
    {"LoadAverage0", 14, 4, RunLongAverage<LoadAverage0>},
    {"LoadAverage12", 14, 4, RunLongAverage<LoadAverage12>},
    {"LoadAverageShort0", 8, 2, RunShortAverage<LoadAverageShort0>},
    {"LoadAverageShort12", 8, 2, RunShortAverage<LoadAverageShort12>},
    {"LoadAverageByte", 5, 1, RunByteAverage<LoadAverageByte>},
    {"LoadAverageCol", 5, 1, RunByteAverage<LoadAverageCol>},
    {"Vn1_RotAverageNclip3", 12, 7,
     [](const uint32_t* a, uint32_t* o) {
         const auto v0 = Load<GteShortVector>(a), v1 = Load<GteShortVector>(a + 2), v2 = Load<GteShortVector>(a + 4);
         int32_t w[6];
         std::memcpy(w, a + 6, sizeof w);
         o[6] = static_cast<uint32_t>(Vn1_RotAverageNclip3(&v0, &v1, &v2, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]));
         std::memcpy(o, w, sizeof w);
     }},
    {"SetFogNearFar", 3, 0, [](const uint32_t* a, uint32_t*) { SetFogNearFar(S(a[0]), S(a[1]), S(a[2])); }},
    {"SetDQA", 1, 0, [](const uint32_t* a, uint32_t*) { SetDQA(S(a[0])); }},
    {"SetDQB", 1, 0, [](const uint32_t* a, uint32_t*) { SetDQB(S(a[0])); }},
    {"SetRii", 3, 0, [](const uint32_t* a, uint32_t*) { SetRii(S(a[0]), S(a[1]), S(a[2])); }},
    {"SetIR0", 1, 0, [](const uint32_t* a, uint32_t*) { SetIR0(S(a[0])); }},
    {"SetIR123", 3, 0, [](const uint32_t* a, uint32_t*) { SetIR123(S(a[0]), S(a[1]), S(a[2])); }},
    {"SetMAC123", 3, 0, [](const uint32_t* a, uint32_t*) { SetMAC123(S(a[0]), S(a[1]), S(a[2])); }},
    {"SetData32", 1, 0, [](const uint32_t* a, uint32_t*) { SetData32(S(a[0])); }},
    {"SetRGBfifo", 3, 0, [](const uint32_t* a, uint32_t*) { SetRGBfifo(a[0], a[1], a[2]); }},
    {"SetSXSYfifo", 3, 0, [](const uint32_t* a, uint32_t*) { SetSXSYfifo(a[0], a[1], a[2]); }},
    {"SetSZfifo3", 3, 0, [](const uint32_t* a, uint32_t*) { SetSZfifo3(a[0], a[1], a[2]); }},
    {"SetSZfifo4", 4, 0, [](const uint32_t* a, uint32_t*) { SetSZfifo4(a[0], a[1], a[2], a[3]); }},
    {"SetVertex0", 2, 0,
     [](const uint32_t* a, uint32_t*) {
         const auto v = Load<GteShortVector>(a);
         SetVertex0(&v);
     }},
    {"SetVertex1", 2, 0,
     [](const uint32_t* a, uint32_t*) {
         const auto v = Load<GteShortVector>(a);
         SetVertex1(&v);
     }},
    {"SetVertex2", 2, 0,
     [](const uint32_t* a, uint32_t*) {
         const auto v = Load<GteShortVector>(a);
         SetVertex2(&v);
     }},
    {"SetVertexTri", 6, 0,
     [](const uint32_t* a, uint32_t*) {
         const auto v0 = Load<GteShortVector>(a), v1 = Load<GteShortVector>(a + 2), v2 = Load<GteShortVector>(a + 4);
         SetVertexTri(&v0, &v1, &v2);
     }},
    {"ApplyMatrixLV", 16, 5,
     [](const uint32_t* a, uint32_t* o) {
         const auto m = Load<GteMatrix>(a);
         const auto v = Load<GteVector>(a + 8);
         auto out = Load<GteVector>(a + 12);
         o[4] = ApplyMatrixLV(&m, &v, &out) == &out;
         Store(out, o);
     }},
};

constexpr unsigned kRegisters = 64;  // data 0..31, control 0..31

void LoadRegisters(const uint32_t* w) {
    for (unsigned i = 0; i < 32; ++i) Lumo_GteCtrlWrite(i, w[32 + i]);
    for (unsigned i = 0; i < 32; ++i) Lumo_GteDataWrite(i, w[i]);
}

void ReadRegisters(uint32_t* w) {
    for (unsigned i = 0; i < 32; ++i) w[i] = Lumo_GteDataRead(i);
    for (unsigned i = 0; i < 32; ++i) w[32 + i] = Lumo_GteCtrlRead(i);
}

std::string RegisterName(unsigned column) {
    return (column < 32 ? "data " : "control ") + std::to_string(column % 32);
}

std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

struct Header {
    char name[32];
    uint32_t count, args, outs, changed;
};
static_assert(sizeof(Header) == 48);

// Reads the case stream of the Python reference and runs every case.
class CaseStream {
public:
    explicit CaseStream(FILE* in) : in_(in) {}

    bool Read(void* dst, size_t bytes) { return std::fread(dst, 1, bytes, in_) == bytes; }

    // Runs one routine's block on the current pool; returns false with a
    // reason when the stream is not as it should be.
    bool RunBlock(const Header& h, const Routine& r, std::string* error) {
        if (h.args != r.args || h.outs != r.outs || h.count != pool_count_ || h.changed > kRegisters) {
            *error = std::string(r.name) + ": block sizes do not match the routine or its pool";
            return false;
        }
        std::vector<uint32_t> changed(h.changed);
        if (!Read(changed.data(), changed.size() * 4)) return Truncated(error);
        // Where each register's expected value is: among the changed ones
        // sent with the case, or (-1) as it was before.
        int source[kRegisters];
        std::fill(source, source + kRegisters, -1);
        for (size_t i = 0; i < changed.size(); ++i) {
            if (changed[i] >= kRegisters) {
                *error = "changed column out of range";
                return false;
            }
            source[changed[i]] = static_cast<int>(i);
        }
        const size_t width = h.args + h.changed + h.outs;
        constexpr uint32_t kChunk = 4096;  // cases read at once
        std::vector<uint32_t> chunk(width * kChunk), got_out(h.outs + 1);
        uint32_t after[kRegisters];
        int reported = 0;
        for (uint32_t k = 0; k < h.count; ++k) {
            if (k % kChunk == 0) {
                const size_t n = std::min(kChunk, h.count - k);
                if (!Read(chunk.data(), n * width * 4)) return Truncated(error);
            }
            const uint32_t* rec = &chunk[(k % kChunk) * width];
            const uint32_t* state = &pool_[size_t{k} * kRegisters];
            const uint32_t* before = &before_[size_t{k} * kRegisters];
            LoadRegisters(state);
            r.run(rec, got_out.data());
            ReadRegisters(after);
            const uint32_t* want_regs = rec + h.args;
            const uint32_t* want_out = want_regs + h.changed;
            uint32_t want[kRegisters];
            for (unsigned c = 0; c < kRegisters; ++c) want[c] = source[c] < 0 ? before[c] : want_regs[source[c]];
            const bool same = std::memcmp(got_out.data(), want_out, h.outs * 4) == 0 &&
                              std::memcmp(after, want, sizeof want) == 0;
            if (same) continue;
            ++mismatches_[r.name];
            if (reported++ >= 3) continue;
            std::ostringstream s;
            s << r.name << " case " << k << ":\n  arguments:";
            for (unsigned i = 0; i < h.args; ++i) s << ' ' << Hex(rec[i]);
            s << "\n  registers before:";
            for (unsigned c = 0; c < kRegisters; ++c) s << ' ' << Hex(state[c]);
            s << "\n";
            for (unsigned i = 0; i < h.outs; ++i) {
                if (got_out[i] != want_out[i])
                    s << "  output " << i << ": routine " << Hex(got_out[i]) << ", reference " << Hex(want_out[i])
                      << "\n";
            }
            for (unsigned c = 0; c < kRegisters; ++c) {
                if (after[c] != want[c])
                    s << "  " << RegisterName(c) << ": routine " << Hex(after[c]) << ", reference " << Hex(want[c])
                      << "\n";
            }
            reports_ += s.str();
        }
        cases_[r.name] += h.count;
        return true;
    }

    bool ReadPool(const Header& h, std::string* error) {
        if (h.args != kRegisters) {
            *error = "pool block of the wrong width";
            return false;
        }
        pool_count_ = h.count;
        pool_.resize(size_t{h.count} * kRegisters);
        before_.resize(pool_.size());
        if (!Read(pool_.data(), pool_.size() * 4)) return Truncated(error);
        // The registers as they read back once loaded (some are derived or
        // keep fewer bits than written), for the ones a routine leaves alone.
        for (size_t k = 0; k < pool_count_; ++k) {
            LoadRegisters(&pool_[k * kRegisters]);
            ReadRegisters(&before_[k * kRegisters]);
        }
        return true;
    }

    std::map<std::string, uint64_t> cases_, mismatches_;
    std::string reports_;

private:
    bool Truncated(std::string* error) {
        *error = "the case stream ends early";
        return false;
    }

    FILE* in_;
    std::vector<uint32_t> pool_, before_;
    uint32_t pool_count_ = 0;
};

// A quick count, 100000 a routine under VN_LONG_RUNS=full.
const uint32_t kCasesPerRoutine = uint32_t(vntest::LongRunCases(20000, 100000));

TEST(GeometryRoutinesCrossCheck, EveryRoutineMatchesTheReferenceOnRandomCases) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/gte_diff/geometry_ref.py", &tool));
    testenv::ScratchDir dir("vn-geometry");
    ASSERT_TRUE(dir.ok());
    const std::string errors = dir / "stderr.txt";
    const std::string command = "/usr/bin/python3 " + testcmd::Quote(tool) + " --cases " +
                                std::to_string(kCasesPerRoutine) + " 2>" + testcmd::Quote(errors);
    // Precise geometry would only add records beside the registers; keep it
    // out of the way of what is compared.
    Lumo_PgxpSetActive(0);
    FILE* in = popen(command.c_str(), "r");
    ASSERT_NE(in, nullptr) << command;
    CaseStream stream(in);
    std::string error;
    for (;;) {
        Header h;
        if (!stream.Read(&h, sizeof h)) {
            error = "the case stream ends without its closing block";
            break;
        }
        h.name[sizeof h.name - 1] = '\0';
        const std::string name = h.name;
        if (name == "end") break;
        if (name == "pool") {
            if (!stream.ReadPool(h, &error)) break;
            continue;
        }
        const Routine* routine = nullptr;
        for (const Routine& r : kRoutines)
            if (name == r.name) routine = &r;
        if (routine == nullptr) {
            error = "the reference sends an unknown routine " + name;
            break;
        }
        if (!stream.RunBlock(h, *routine, &error)) break;
    }
    // Drain whatever is left so that the reference is not stopped by a
    // closed pipe before it can report.
    char sink[4096];
    while (std::fread(sink, 1, sizeof sink, in) > 0) {
    }
    const int status = pclose(in);
    std::ifstream err_in(errors);
    const std::string err_text((std::istreambuf_iterator<char>(err_in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(error.empty()) << error << "\n" << err_text;
    ASSERT_EQ(status, 0) << command << "\n" << err_text;
    for (const Routine& r : kRoutines) {
        EXPECT_EQ(stream.cases_[r.name], kCasesPerRoutine) << r.name;
        EXPECT_EQ(stream.mismatches_[r.name], 0u) << r.name;
    }
    EXPECT_TRUE(stream.reports_.empty()) << stream.reports_;
}

// ---- edges -----------------------------------------------------------------

class GeometryRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        for (unsigned i = 0; i < 32; ++i) {
            Lumo_GteDataWrite(i, 0);
            Lumo_GteCtrlWrite(i, 0);
        }
        Lumo_PgxpSetActive(0);
    }
    void TearDown() override { Lumo_PgxpSetActive(0); }

    // Identity rotation, the eye `depth` away, projection distance `h`.
    static void Camera(int32_t depth, uint32_t h) {
        Lumo_GteCtrlWrite(0, 0x1000);
        Lumo_GteCtrlWrite(2, 0x1000);
        Lumo_GteCtrlWrite(4, 0x1000);
        Lumo_GteCtrlWrite(7, static_cast<uint32_t>(depth));
        Lumo_GteCtrlWrite(26, h);
    }
};

struct FogCase {
    const char* what;
    int32_t near_z, far_z, h;
    bool changes;
    int32_t dqa, dqb;
};

TEST_F(GeometryRoutines, SetFogNearFarCoefficientsAndRefusals) {
    const FogCase cases[] = {
        {"ordinary fog", 1000, 5000, 1000, true, -320, 20971520},
        {"far - near = 100", 0, 100, 1000, true, 0, 16777216},
        {"far - near = 99", 0, 99, 1000, false, 0, 0},
        {"h = 0", 500, 5000, 0, false, 0, 0},
        {"divisions truncate toward zero", 1, 300, 7, true, -36, 16830464},
        {"DQA limited below", 100, 200, 1, true, -32768, 33554432},
        {"DQA limited above", -1000, 1000, 1, true, 32767, 8388608},
        // near x far and the shifts wrap at 32 bits as on the console.
        {"32-bit product and shifts", 70000, 70100, 100000, true, -15668, -1124073472},
        {"far - near wraps to 100", INT32_MAX - 49, INT32_MIN + 50, 1, true, 6400, 8388608},
        {"far - near wraps below 100", INT32_MIN, INT32_MAX, 1, false, 0, 0},
        // The one quotient that does not fit, INT32_MIN / -1, stays INT32_MIN.
        {"INT32_MIN / -1", 962659, 962766, -1, true, -32768, -569794560},
    };
    for (const FogCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetDQA(0x1234);
        SetDQB(0x56789A);
        SetFogNearFar(c.near_z, c.far_z, c.h);
        EXPECT_EQ(static_cast<int32_t>(Lumo_GteCtrlRead(27)), c.changes ? c.dqa : 0x1234);
        EXPECT_EQ(static_cast<int32_t>(Lumo_GteCtrlRead(28)), c.changes ? c.dqb : 0x56789A);
    }
}

struct WindingCase {
    const char* what;
    GteShortVector v[3];
    int32_t area;     // the NCLIP value
    uint32_t flag;    // FLAG after the projection
};

TEST_F(GeometryRoutines, RotAverageNclip3StoresOnlyForFrontFacingTriangles) {
    // Eye 1000 away with H 1000: a vertex (x, y, 0) lands on (x, y).
    const WindingCase cases[] = {
        {"front facing", {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}}, 10000, 0},
        {"back facing, one vertex beyond the screen",
         {{0, 0, 0, 0}, {0, 100, 0, 0}, {2000, 0, 0, 0}},
         -1023 * 100,
         GTE_FLAG_ERROR | GTE_FLAG_SX2},
        {"collinear", {{0, 0, 0, 0}, {50, 50, 0, 0}, {100, 100, 0, 0}}, 0, 0},
    };
    for (const WindingCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Camera(1000, 1000);
        Lumo_GteCtrlWrite(28, 0x400000);  // DQB: IR0 = 1024
        Lumo_GteCtrlWrite(29, 341);       // ZSF3
        Lumo_GteCtrlWrite(31, 0xDEAD);    // the projection must replace it
        constexpr int32_t kUntouched = 0x5A5A5A5A;
        int32_t sxy[3] = {kUntouched, kUntouched, kUntouched}, p = kUntouched, otz = kUntouched, flag = kUntouched;
        const int32_t area = Vn1_RotAverageNclip3(&c.v[0], &c.v[1], &c.v[2], &sxy[0], &sxy[1], &sxy[2], &p, &otz,
                                                  &flag);
        EXPECT_EQ(area, c.area);
        EXPECT_EQ(static_cast<uint32_t>(flag), c.flag);
        if (c.area > 0) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sxy[k], c.v[k].vx | c.v[k].vy << 16) << "vertex " << k;
            EXPECT_EQ(p, 1024);
            EXPECT_EQ(otz, (3 * 1000 * 341) >> 12);
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(sxy[k], kUntouched) << "vertex " << k;
            EXPECT_EQ(p, kUntouched);
            EXPECT_EQ(otz, kUntouched);
        }
    }
}

TEST_F(GeometryRoutines, RotAverageNclip3RecordsPreciseScreenPositions) {
    // H 1001 over depth 1000: x = 100 lands on 100.1, stored as 100.
    Camera(1000, 1001);
    Lumo_PgxpSetActive(1);
    const GteShortVector v[3] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}};
    int32_t sxy[3] = {}, p = 0, otz = 0, flag = 0;
    ASSERT_GT(Vn1_RotAverageNclip3(&v[0], &v[1], &v[2], &sxy[0], &sxy[1], &sxy[2], &p, &otz, &flag), 0);
    const float want[3][2] = {{0, 0}, {100.1f, 0}, {0, 100.1f}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        float x = -1, y = -1, w = -1;
        ASSERT_EQ(Lumo_PgxpLookupVertex(&sxy[k], static_cast<uint32_t>(sxy[k]), &x, &y, &w), 1);
        EXPECT_NEAR(x, want[k][0], 1e-3);
        EXPECT_NEAR(y, want[k][1], 1e-3);
        EXPECT_FLOAT_EQ(w, 1000.0f);
    }
}

TEST_F(GeometryRoutines, MatrixProductsMayWriteOverTheirInputs) {
    // A quarter turn about z twice is a half turn, whichever record receives it.
    const GteMatrix quarter = {{{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}, 0x77, {1, 2, 3}};
    const int16_t half[3][3] = {{-4096, 0, 0}, {0, -4096, 0}, {0, 0, 4096}};
    for (int into = 0; into < 2; ++into) {
        GteMatrix left = quarter, right = quarter;
        GteMatrix* out = into == 0 ? &left : &right;
        EXPECT_EQ(MulMatrix0(&left, &right, out), out);
        EXPECT_EQ(std::memcmp(out->m, half, sizeof half), 0) << (into == 0 ? "into left" : "into right");
        // Only the nine elements are written.
        EXPECT_EQ(out->pad, 0x77);
        EXPECT_EQ(out->t[2], 3);
    }
    // MulRotMatrix: the registers still hold the quarter turn.
    GteMatrix m = quarter;
    EXPECT_EQ(MulRotMatrix(&m), &m);
    EXPECT_EQ(std::memcmp(m.m, half, sizeof half), 0);
}

struct LvCase {
    VECTOR v;
    VECTOR want;
};

TEST_F(GeometryRoutines, ApplyMatrixLvKeepsTheSignOfSmallAndWideComponents) {
    // Rows: x, -x, and 3x / 2, so that the floor of a negative half shows.
    const MATRIX m = {{{4096, 0, 0}, {-4096, 0, 0}, {6144, 0, 0}}, 0, {0, 0, 0}};
    const LvCase cases[] = {
        {{-1, 0, 0, 0}, {-1, 1, -2, 0}},
        {{1, 0, 0, 0}, {1, -1, 1, 0}},
        {{-(1 << 15) - 1, 0, 0, 0}, {-(1 << 15) - 1, (1 << 15) + 1, -49154, 0}},
        {{(1 << 30) + 1, 0, 0, 0}, {(1 << 30) + 1, -(1 << 30) - 1, static_cast<int32_t>(0x60000001), 0}},
        // Kept to 32 bits: 2^31 and -1.5 x 2^31 wrap.
        {{INT32_MIN, 0, 0, 0}, {INT32_MIN, INT32_MIN, 0x40000000, 0}},
    };
    for (const LvCase& c : cases) {
        SCOPED_TRACE(c.v.vx);
        VECTOR out = {7, 7, 7, 99};
        ApplyMatrixLV(&m, &c.v, &out);
        EXPECT_EQ(out.vx, c.want.vx);
        EXPECT_EQ(out.vy, c.want.vy);
        EXPECT_EQ(out.vz, c.want.vz);
        EXPECT_EQ(out.pad, 99);
    }
}

}  // namespace
