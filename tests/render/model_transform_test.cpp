// A model's per-frame geometry (world matrices, bound-point entries,
// reference points, projection) against an independent Python reference
// that runs the same products on the coprocessor model of the coprocessor
// differential test.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_fixture.h"
#include "../scratch_dir.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "model_fixture.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"

namespace modeltransformtest {
namespace {

// Fills the screen and depth tables before a test, so a slot still holding it was never written.
constexpr uint32_t kSentinel = 0xDEADBEEF;

// Four parts: 1 and 3 children of 0, 2 (not drawn) a child of 1. Part 0 has
// four vertices, so its second triple reaches into part 1.
std::string TreeModel(const std::string& commands) {
    // Vertex ranges follow one another without gaps: 0-3, 4-6, 7-11 and 12-14, fifteen vertices in
    // all. Expected vertex numbers, entry counts and the guard range in the tests depend on this
    // layout, so a change here has to be carried into those checks. Only the command list varies
    // between cases.
    return R"({
  "parts": [
    {"vertex_start": 0, "vertex_count": 4, "bound": [5, -10, 3, 20], "entry": 7},
    {"vertex_start": 4, "vertex_count": 3, "translation_z": 120, "bound": [0, 30, -4, 15]},
    {"vertex_start": 7, "vertex_count": 5, "translation_z": -80, "visible": 0, "bound": [2, 2, 2, 5], "entry": 3},
    {"vertex_start": 12, "vertex_count": 3, "translation_z": 64, "bound": [-9, 14, 6, 11], "entry": 1}
  ],
  "vertices": [[-40,-60,10,0],[40,-60,10,1],[-40,20,-10,2],[40,20,-10,3],[0,-100,0,4],[25,-90,30,5],
               [-25,-90,-30,6],[1,2,3,0],[4,5,6,0],[7,8,9,0],[10,11,12,0],[13,14,15,0],[-50,0,0,0],
               [50,5,-20,0],[0,-70,45,0]],
  "section14": [3, -7, 11, 40],
  "origin": [5, -40, 12, 9],
  "anchor_y": 60, "anchor_matrix_index": 3,
  "commands": )" +
           commands + "}";
}

// A number of 0 or more places that part, -1 saves the current matrix and -2 brings it back. Here
// part 0 is saved, 1 hangs from 0 and 2 from 1, then the pop returns to part 0 so that 3 becomes
// its child.
const std::string kTreeCommands = "[0, -1, 1, 2, -2, 3]";
// Pops without a push, and more part numbers than parts.
const std::string kMendCommands = "[-2, 0, -1, 1, -2, -2, 2, 3, 3, 1]";

// Builds a matrix from libgte angles, where 4096 is a full turn, and a translation. The rotation
// elements are fixed point with 4096 as 1.0. The yxz flag selects the order in which the three
// axis rotations are multiplied, so the same angles give a different matrix with it.
RenderMatrix Rotation(int rx, int ry, int rz, int32_t tx, int32_t ty, int32_t tz, bool yxz = false) {
    SVECTOR a{static_cast<int16_t>(rx), static_cast<int16_t>(ry), static_cast<int16_t>(rz), 0};
    MATRIX m{};
    if (yxz) {
        RotMatrixYXZ(&a, &m);
    } else {
        RotMatrix(&a, &m);
    }
    RenderMatrix r{};
    // MATRIX and RenderMatrix are separate types, so the nine elements are copied one by one.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.rotation[i][j] = m.m[i][j];
    r.translation[0] = tx;
    r.translation[1] = ty;
    r.translation[2] = tz;
    return r;
}

// Writes the rotation as three rows under "r" and the translation under "t", the same shape the
// precise overload uses.
std::string Json(const RenderMatrix& m) {
    std::ostringstream o;
    o << "{\"r\": [";
    for (int i = 0; i < 3; ++i)
        o << (i ? ", " : "") << "[" << m.rotation[i][0] << ", " << m.rotation[i][1] << ", " << m.rotation[i][2] << "]";
    o << "], \"t\": [" << m.translation[0] << ", " << m.translation[1] << ", " << m.translation[2] << "]}";
    return o.str();
}

std::string Json(const PgxpBoneMatrix& m) {
    std::ostringstream o;
    // Seventeen significant digits let a double survive the trip through text unchanged; the
    // default of six would lose the fractions that set the precise matrix apart.
    o.precision(17);
    o << "{\"r\": [";
    for (int i = 0; i < 3; ++i)
        o << (i ? ", " : "") << "[" << m.rot[i][0] << ", " << m.rot[i][1] << ", " << m.rot[i][2] << "]";
    o << "], \"t\": [" << m.trans[0] << ", " << m.trans[1] << ", " << m.trans[2] << "]}";
    return o.str();
}

// One row of the table: the same values go into the reference's input and into the object under
// test, so both sides compute from equal settings.
struct Case {
    const char* name;
    std::string commands;
    int state;
    uint16_t flags;
    // When false, the part matrices and the active matrix pointer stay as the setup left them, and
    // the reference's input carries no "locals".
    bool posed;
    // Index into the scene's three source matrices, so 0 to 2.
    int source_id;
};

// The position in this table is the case number in the reference's output and the test parameter.
// The first row must stay the posed state 0 case, because the bound-point test reads its results
// under index 0.
const Case kCases[] = {
    {"own pose", kTreeCommands, 0, 0, true, 0},
    {"no pose yet", kTreeCommands, 0, 0, false, 0},
    {"follows a source matrix", kTreeCommands, 1, 0, true, 2},
    {"detached two-part state", kTreeCommands, 2, 0, true, 0},
    {"both parts follow the source", kTreeCommands, 3, 0, true, 1},
    {"part 1 keeps the model matrix", kTreeCommands, 3, 0x0400, true, 1},
    {"attached to a source matrix", kTreeCommands, 4, 0, true, 1},
    {"stray pops and surplus parts", kMendCommands, 0, 0, true, 0},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// The inputs every case shares.
struct Scene {
    // Declared before the precise matrix that the constructor derives from it; the body runs once
    // all members hold their initial values.
    RenderMatrix model = Rotation(100, -300, 50, 1000, -200, 3000);
    PgxpBoneMatrix model_precise{};
    // Local matrices of the four parts, in part order. An angle of 1024 is a quarter turn and 2048
    // a half turn, so exact right angles are mixed with small and negative ones.
    RenderMatrix locals[4] = {Rotation(30, 200, -60, 7, -3, 11, true), Rotation(-400, 90, 10, 0, 0, 0, true),
                              Rotation(1024, 0, 300, 0, 0, 0, true), Rotation(5, -700, 2048, 0, 0, 0, true)};
    // Source 0 is the identity rotation with no translation; 1 and 2 are real placements, so
    // picking the wrong source gives visibly different numbers.
    RenderMatrix source[3] = {Rotation(0, 0, 0, 0, 0, 0), Rotation(200, 400, -100, -300, 50, 700),
                              Rotation(-90, 1500, 20, 900, -150, 3300)};
    RenderMatrix view = Rotation(80, -40, 15, -1000, 200, 500);
    int16_t hit_body[3] = {4, -30, 9};
    // Used by the bound-point test's own instance, though it is written into the input of each
    // case.
    int16_t bound_point[3] = {-12, 40, 25};
    int16_t bound_radius = 17;
    Scene() {
        // A precise model matrix that differs from the integer one, as the
        // field engine's scaled model matrices do.
        for (int i = 0; i < 3; ++i) {
            // The offset is zero on the diagonal and grows away from it: element [2][0] gets +0.75
            // and [0][2] gets -0.75. A transposed or integer-only product therefore gives a
            // different result.
            for (int j = 0; j < 3; ++j) model_precise.rot[i][j] = model.rotation[i][j] + 0.375 * (i - j);
            model_precise.trans[i] = model.translation[i] + 0.625;
        }
    }
};

const Scene& TheScene() {
    // Built on first use and constant from then on, so the reference and the tests read identical
    // inputs.
    static const Scene scene;
    return scene;
}

using Lines = std::multimap<std::string, std::vector<double>>;

// The reference's lines for every case, made once per run.
const std::vector<Lines>& Reference(std::string* error) {
    // Kept across calls, so Python runs for the first caller and later tests reuse the parsed
    // lines.
    static std::vector<Lines> lines;
    static std::string failure;
    static bool done = false;
    if (!done) {
        done = true;
        const Scene& s = TheScene();
        std::ostringstream in;
        in << "[";
        // One JSON object per case. The screen distance 300 and the offset 160, 112 written below
        // must equal what the fixture's SetUp gives the GTE, or the projections cannot agree.
        for (int n = 0; n < kCaseCount; ++n) {
            const Case& c = kCases[n];
            in << (n ? ",\n" : "") << "{\"model\": " << TreeModel(c.commands) << ", \"model_matrix\": " << Json(s.model)
               << ", \"model_precise\": " << Json(s.model_precise) << ", \"state\": " << c.state
               << ", \"flags\": " << c.flags << ", \"source_id\": " << c.source_id << ", \"source\": ["
               << Json(s.source[0]) << ", " << Json(s.source[1]) << ", " << Json(s.source[2]) << "]";
            if (c.posed) {
                in << ", \"locals\": [";
                for (int i = 0; i < 4; ++i) in << (i ? ", " : "") << Json(s.locals[i]);
                in << "]";
            }
            in << ", \"view\": " << Json(s.view) << ", \"h\": 300, \"ofx\": 160, \"ofy\": 112"
               << ", \"hit_body\": [" << s.hit_body[0] << ", " << s.hit_body[1] << ", " << s.hit_body[2] << "]"
               << ", \"table_index\": 1, \"bound_instance\": {\"table_index\": 3, \"point\": [" << s.bound_point[0]
               << ", " << s.bound_point[1] << ", " << s.bound_point[2] << "], \"radius\": " << s.bound_radius << "}}";
        }
        in << "]";
        std::string tool;
        if (auto found = testcmd::SourceTool("tests/render/model_transform_ref.py", &tool); !found) {
            failure = found.message();
            return lines;
        }
        testenv::ScratchDir dir("vn-transform");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Python opens it.
        std::ofstream(dir / "cases.json") << in.str();
        const auto run = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " +
                                      testcmd::Quote(dir / "cases.json"));
        if (auto ok = testcmd::Succeeded(run); !ok) {
            failure = ok.message();
            return lines;
        }
        // Gives each case its own slot before parsing, so the case number read from a line can
        // index directly.
        lines.resize(kCaseCount);
        std::istringstream out(run.output);
        std::string line;
        while (std::getline(out, line)) {
            std::istringstream words(line);
            int n;
            std::string key;
            // An output line is a case number, a key and then numbers. A line that does not start
            // that way, or whose number is outside the table, is skipped.
            if (!(words >> n >> key) || n < 0 || n >= kCaseCount) continue;
            std::vector<double> values;
            double v;
            while (words >> v) values.push_back(v);
            // A multimap, because keys such as "world" or "screen" come once per part or vertex;
            // entries with equal keys keep the order of the output.
            lines[n].emplace(key, values);
        }
    }
    *error = failure;
    return lines;
}

// One instance over a model and its packet block, with a guard after the
// block that nothing may touch.
struct Instance {
    std::vector<uint8_t> model;
    // 8192 bytes filled with 0x5A. The 64-bit elements give the packet block eight-byte alignment,
    // and what the setup does not claim serves as the guard.
    std::vector<uint64_t> block = std::vector<uint64_t>(1024, 0x5A5A5A5A5A5A5A5Aull);
    RenderObjectEntity obj{};
    size_t block_bytes = 0;

    ::testing::AssertionResult Build(const std::string& desc) {
        if (auto built = modeltest::BuildModel(desc, &model); !built) return built;
        void* textures = nullptr;
        Render_SetupEntityPrims(&obj, model.data(), block.data(), 704, 128, 0, 450, 0, &textures, 1);
        // The end of the matrix array marks where the guard begins. It needs the part count and
        // matrix pointer, so it can only be worked out after the setup call.
        block_bytes = reinterpret_cast<uint8_t*>(obj.matrices + obj.header->part_count) -
                      reinterpret_cast<uint8_t*>(block.data());
        return ::testing::AssertionSuccess();
    }
    bool TailIntact() const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
        // Compares bytes from the end of the matrices up to the end of the 8192-byte block.
        for (size_t i = block_bytes; i < block.size() * 8; ++i)
            if (bytes[i] != 0x5A) return false;
        return true;
    }
};

// Puts the global GTE registers, the bone cache and the output tables into a known state for each
// test, and gives the registers back afterwards.
class ModelTransform : public ::testing::Test {
protected:
    void SetUp() override {
        saved_h_ = gte_h;
        saved_ofx_ = gte_ofx;
        saved_ofy_ = gte_ofy;
        SetGeomScreen(300);
        SetGeomOffset(160, 112);
        // The cache is keyed by matrix address and contents. Matrices of successive tests can land
        // on the same address, so copies from an earlier test are dropped first.
        Pgxp_ClearBoneCache();
        Lumo_PgxpSetActive(1);
        for (uint32_t& w : g_RenderClutLookupTable) w = kSentinel;
        // The tables are globals that outlive a test; without the refill, words from the previous
        // case could pass for output of this one.
        for (uint32_t& w : g_RenderVertexWorkWords) w = kSentinel;
    }
    void TearDown() override {
        Lumo_PgxpSetActive(0);
        Pgxp_ClearBoneCache();
        // The saved register values are written back directly instead of going through the SetGeom
        // calls.
        gte_h = saved_h_;
        gte_ofx = saved_ofx_;
        gte_ofy = saved_ofy_;
    }

private:
    uint16_t saved_h_ = 0;
    int32_t saved_ofx_ = 0, saved_ofy_ = 0;
};

// Takes nine rotation values row by row and then three translations, so row 1, column 2 is want[5]
// and the translation starts at want[9]. Integers are compared exactly. The size check ends only
// this helper when it fails, not the calling test.
void ExpectMatrix(const RenderMatrix& m, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(want.size(), 12u) << what;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.rotation[i][j], want[i * 3 + j]) << what << " rotation " << i << j;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.translation[i], want[9 + i]) << what << " translation " << i;
}

class ModelTransformCases : public ModelTransform, public ::testing::WithParamInterface<int> {};

// Sets up one object as its table row says, runs the three transform calls in order, then compares
// matrices, entries, points and projected vertices with the reference lines of the same case
// number.
TEST_P(ModelTransformCases, MatchesTheReference) {
    const int n = GetParam();
    const Case& c = kCases[n];
    SCOPED_TRACE(c.name);
    std::string error;
    const auto& reference = Reference(&error);
    ASSERT_TRUE(error.empty()) << error;
    const Lines& want = reference[n];
    const Scene& s = TheScene();

    Instance inst;
    ASSERT_TRUE(inst.Build(TreeModel(c.commands)));
    RenderObjectEntity& obj = inst.obj;
    RenderObjectEntity source{};
    // The scene is const and the object holds a plain pointer, so the sources are copied into a
    // local array that lives as long as the test.
    RenderMatrix source_matrices[3] = {s.source[0], s.source[1], s.source[2]};
    source.matrices = source_matrices;

    obj.model_matrix = s.model;
    // Must follow the assignment above: a precise copy counts only while the integer matrix still
    // has the contents it had when the copy was stored.
    Pgxp_StoreBoneMatrix(&obj.model_matrix, &s.model_precise);
    if (c.posed) {
        // No precise copies are stored for the locals, so their integer values are what the
        // precise products start from.
        for (int i = 0; i < 4; ++i) obj.matrices[i] = s.locals[i];
        obj.active_matrix = obj.matrices;
    }
    obj.animation_state = static_cast<int16_t>(c.state);
    obj.animation_source = &source;
    obj.animation_id = static_cast<int16_t>(c.source_id);
    obj.flags_9C = c.flags;
    obj.hit_body.value0 = s.hit_body[0];
    obj.hit_body.value1 = s.hit_body[1];
    obj.hit_body.value2 = s.hit_body[2];
    RenderMatrix view = s.view;

    // The order matters: this call turns the local matrices into world matrices in place, and the
    // next two work from them with the view.
    Render_TransformVertices(&obj);
    Render_TransformSkinnedVertices(&obj, &view);
    Render_TransformMorphVertices(&obj, &view);
    EXPECT_TRUE(inst.TailIntact()) << "written past the matrices";

    // In these two states the object takes its model matrix from the source, so the matrix set
    // above must have been replaced.
    if (c.state == 1 || c.state == 4) {
        auto it = want.find("model");
        ASSERT_NE(it, want.end());
        ExpectMatrix(obj.model_matrix, it->second, "model matrix");
    }
    int worlds = 0;
    // A "world" line holds the part number followed by twelve matrix values; the number is
    // stripped before comparing.
    for (auto [it, end] = want.equal_range("world"); it != end; ++it, ++worlds) {
        const int i = static_cast<int>(it->second[0]);
        ExpectMatrix(obj.matrices[i], std::vector<double>(it->second.begin() + 1, it->second.end()),
                     "matrix " + std::to_string(i));
    }
    // An empty range would skip the loop and pass, so at least one world matrix is demanded.
    EXPECT_GT(worlds, 0);
    for (auto [it, end] = want.equal_range("precise"); it != end; ++it) {
        const int i = static_cast<int>(it->second[0]);
        PgxpBoneMatrix p;
        // If the precise copy was lost or no longer matches the integer matrix, this returns the
        // plain integer values, and the comparison below shows the missing fractions.
        Pgxp_LoadBoneMatrix(&obj.matrices[i], &p);
        const double* got[2] = {&p.rot[0][0], p.trans};
        for (int k = 0; k < 12; ++k) {
            // Elements 0-8 are the rotation read as one run of nine doubles, and 9-11 are the
            // translation.
            const double g = k < 9 ? got[0][k] : got[1][k - 9];
            const double w = it->second[1 + k];
            // The tolerance grows with the value: 1e-9 near zero, about 3e-6 for a translation of
            // 3000.
            EXPECT_NEAR(g, w, 1e-9 * (1.0 + std::fabs(w))) << "precise matrix " << i << " element " << k;
        }
    }
    int entries = 0;
    // An "entry" line is the slot number in the entry table and then the three coordinates.
    for (auto [it, end] = want.equal_range("entry"); it != end; ++it, ++entries) {
        const RenderAnimationLookupEntry& e = obj.animation_entries[static_cast<int>(it->second[0])];
        EXPECT_EQ(e.value0, it->second[1]);
        EXPECT_EQ(e.value1, it->second[2]);
        EXPECT_EQ(e.value2, it->second[3]);
    }
    // The two-part state fills no entries, and the points and projections below are not compared
    // for it.
    if (c.state == 3) {
        EXPECT_EQ(entries, 0);
        return;
    }
    EXPECT_EQ(entries, 2) << "parts 0 and 3 own entries; part 2 is not drawn";

    // Fetches a key that occurs once. A missing key is recorded as a failure, and three zeros are
    // returned so that the indexing below stays in range.
    auto one = [&](const char* key) {
        auto it = want.find(key);
        EXPECT_NE(it, want.end()) << key;
        return it == want.end() ? std::vector<double>(3, 0.0) : it->second;
    };
    const auto anchor = one("hit_cylinder");
    EXPECT_EQ(obj.hit_cylinder.value0, anchor[0]);
    EXPECT_EQ(obj.hit_cylinder.value1, anchor[1]);
    EXPECT_EQ(obj.hit_cylinder.value2, anchor[2]);
    const auto body = one("hit_body");
    EXPECT_EQ(obj.hit_body.value0, body[0]);
    EXPECT_EQ(obj.hit_body.value1, body[1]);
    EXPECT_EQ(obj.hit_body.value2, body[2]);
    const auto target = one("target");
    EXPECT_EQ(obj.target_x, target[0]);
    EXPECT_EQ(obj.target_y, target[1]);
    EXPECT_EQ(obj.target_z, target[2]);
    const auto projected = one("projected");
    EXPECT_EQ(obj.projected_x, projected[0]);
    EXPECT_EQ(obj.projected_y, projected[1]);
    const auto projected_target = one("projected_target");
    EXPECT_EQ(obj.projected_target_x, projected_target[0]);
    EXPECT_EQ(obj.projected_target_y, projected_target[1]);

    // Collects distinct vertex numbers. Part 0's second triple is 3-5 and overlaps part 1's 4-6,
    // so counting writes instead would not give the number of vertices.
    std::map<int, bool> written;
    for (auto [it, end] = want.equal_range("screen"); it != end; ++it) {
        const int v = static_cast<int>(it->second[0]);
        written[v] = true;
        // Vertex v sits three slots into the table, so vertex 0 is word 3 and vertex 14 is word
        // 17. The depth table uses the same offset.
        const uint32_t word = g_RenderClutLookupTable[v + 3];
        EXPECT_EQ(word, static_cast<uint32_t>(it->second[1])) << "screen word of vertex " << v;
        EXPECT_EQ(g_RenderVertexWorkWords[v + 3], static_cast<uint32_t>(it->second[2])) << "depth of vertex " << v;
        float x = 0, y = 0, w = 0;
        // The precise vertex is looked up by the address of its screen word together with the
        // word's value, so both must be the ones the projection wrote.
        ASSERT_EQ(Lumo_PgxpLookupVertex(&g_RenderClutLookupTable[v + 3], word, &x, &y, &w), 1) << "vertex " << v;
        EXPECT_NEAR(x, it->second[3], 0.01) << "precise x of vertex " << v;
        EXPECT_NEAR(y, it->second[4], 0.01) << "precise y of vertex " << v;
        EXPECT_NEAR(w, it->second[5], 0.05) << "precise depth of vertex " << v;
    }
    EXPECT_EQ(written.size(), 10u) << "parts 0, 1 and 3 project vertices 0-6 and 12-14, part 0 two whole triples";
    // These are part 2's vertices. Both tables must still hold the fill value, which shows that a
    // hidden part is skipped and that its neighbours do not spill into its range.
    for (int v = 7; v < 12; ++v) {
        EXPECT_EQ(g_RenderClutLookupTable[v + 3], kSentinel) << "vertex " << v << " of the part not drawn";
        EXPECT_EQ(g_RenderVertexWorkWords[v + 3], kSentinel) << "vertex " << v << " of the part not drawn";
    }
    EXPECT_EQ(pgxp_matrix_valid, 0) << "the precise matrix outlived the projection";
}

INSTANTIATE_TEST_SUITE_P(States, ModelTransformCases, ::testing::Range(0, kCaseCount));

// An object with no model of its own follows part 3 of another object. It gets a point from that
// part's world matrix, and its hit body from the owner.
TEST_F(ModelTransform, BoundPointInstanceTakesItsOwnersPart) {
    std::string error;
    const auto& reference = Reference(&error);
    ASSERT_TRUE(error.empty()) << error;
    // Valid only because the owner below repeats the first case: same commands, model matrix,
    // precise copy and locals.
    const Lines& want = reference[0];
    const Scene& s = TheScene();

    Instance owner;
    ASSERT_TRUE(owner.Build(TreeModel(kTreeCommands)));
    owner.obj.model_matrix = s.model;
    Pgxp_StoreBoneMatrix(&owner.obj.model_matrix, &s.model_precise);
    for (int i = 0; i < 4; ++i) owner.obj.matrices[i] = s.locals[i];
    owner.obj.active_matrix = owner.obj.matrices;
    // Distinct values, so that each field checked at the end can be traced to its place in the
    // owner's entry.
    owner.obj.hit_body = RenderAnimationLookupEntry{31, -32, 33, 0, 77, 0};
    // The owner needs only its world matrices here; it is never projected itself.
    Render_TransformVertices(&owner.obj);

    RenderObjectEntity bound{};
    bound.animation_source = &owner.obj;
    bound.table_index = 3;
    // The fields are unsigned, so -12 is stored as 65524; the bits are those of the signed
    // halfword.
    bound.table_value2c = static_cast<uint16_t>(s.bound_point[0]);
    bound.table_value2e = static_cast<uint16_t>(s.bound_point[1]);
    bound.table_value30 = static_cast<uint16_t>(s.bound_point[2]);
    bound.hit_cylinder.radius = s.bound_radius;
    RenderMatrix view = s.view;
    Render_TransformSkinnedVertices(&bound, &view);

    const auto point = want.find("bi_point")->second;
    // The result is read back through a signed cast, since a negative coordinate would otherwise
    // compare as a large positive one.
    EXPECT_EQ(static_cast<int16_t>(bound.rotation_overrides[0].x), point[0]);
    EXPECT_EQ(static_cast<int16_t>(bound.rotation_overrides[0].y), point[1]);
    EXPECT_EQ(static_cast<int16_t>(bound.rotation_overrides[0].z), point[2]);
    // The same world point is expected in three places: the first rotation override, the hit
    // cylinder and the target.
    EXPECT_EQ(bound.hit_cylinder.value0, point[0]);
    EXPECT_EQ(bound.hit_cylinder.value1, point[1]);
    EXPECT_EQ(bound.hit_cylinder.value2, point[2]);
    EXPECT_EQ(bound.target_x, point[0]);
    EXPECT_EQ(bound.target_y, point[1]);
    EXPECT_EQ(bound.target_z, point[2]);
    const auto target = want.find("bi_projected_target")->second;
    EXPECT_EQ(bound.projected_target_x, target[0]);
    EXPECT_EQ(bound.projected_target_y, target[1]);
    // Projection of the point after the radius has displaced it, while the target projection above
    // is of the point itself.
    const auto moved = want.find("bi_projected")->second;
    EXPECT_EQ(bound.projected_x, moved[0]);
    EXPECT_EQ(bound.projected_y, moved[1]);
    // Checks the test data: if both projections fell on the same column, code that ignored the
    // radius would pass the x comparison.
    EXPECT_NE(moved[0], target[0]) << "the radius must move the point on screen";
    EXPECT_EQ(bound.hit_body.radius, 77);
    EXPECT_EQ(bound.hit_body.value0, 31);
    EXPECT_EQ(bound.hit_body.value1, -32);
    EXPECT_EQ(bound.hit_body.value2, 33);
}

TEST_F(ModelTransform, WithoutAViewNothingIsProjected) {
    Instance inst;
    ASSERT_TRUE(inst.Build(TreeModel(kTreeCommands)));
    RenderObjectEntity& obj = inst.obj;
    obj.model_matrix = TheScene().model;
    Render_TransformVertices(&obj);
    // Marker values set after the first transform, so that a write by either of the two calls
    // without a view shows up.
    obj.projected_x = obj.projected_y = 1234;
    obj.projected_target_x = obj.projected_target_y = 4321;

    Render_TransformSkinnedVertices(&obj, nullptr);
    Render_TransformMorphVertices(&obj, nullptr);

    EXPECT_EQ(obj.projected_x, 1234);
    EXPECT_EQ(obj.projected_y, 1234);
    EXPECT_EQ(obj.projected_target_x, 4321);
    EXPECT_EQ(obj.projected_target_y, 4321);
    // The points that need no view are still computed: the target is part
    // 1's bound point (0, 30, -4) under part 1's world matrix.
    EXPECT_EQ(obj.target_x, obj.matrices[1].translation[0] + ((int64_t{obj.matrices[1].rotation[0][0]} * 0 +
                                                                int64_t{obj.matrices[1].rotation[0][1]} * 30 +
                                                                int64_t{obj.matrices[1].rotation[0][2]} * -4) >>
                                                               12));
    // Twenty slots cover the three leading words and the fifteen vertices, slots 3 to 17, with two
    // to spare.
    for (int v = 0; v < 20; ++v) EXPECT_EQ(g_RenderClutLookupTable[v], kSentinel) << v;
}

TEST_F(ModelTransform, CopyFrameDataCarriesThePreciseCopy) {
    RenderMatrix src_matrices[2] = {Rotation(10, 20, 30, 1, 2, 3), Rotation(300, -200, 100, -50, 60, 7000)};
    PgxpBoneMatrix precise{};
    for (int i = 0; i < 3; ++i) {
        // The added 0.25 here and the 0.5 taken off the translation cannot occur in an integer
        // matrix, so a converted copy is told apart from the precise one.
        for (int j = 0; j < 3; ++j) precise.rot[i][j] = src_matrices[1].rotation[i][j] + 0.25;
        precise.trans[i] = src_matrices[1].translation[i] - 0.5;
    }
    Pgxp_StoreBoneMatrix(&src_matrices[1], &precise);
    RenderObjectEntity src{};
    src.matrices = src_matrices;
    // Zeroed, so a destination that neither call fills fails the comparison with the source.
    RenderMatrix dst_matrices[2] = {};
    RenderObjectEntity dst{};
    dst.matrices = dst_matrices;

    Render_CopyFrameData(&dst, &src, 1);
    // Together the two calls must fill the object's model matrix and both of its part matrices
    // from source matrix 1.
    Render_CopyFrameDataDouble(&dst, &src, 1);

    for (RenderMatrix* m : {&dst.model_matrix, &dst_matrices[0], &dst_matrices[1]}) {
        // Rotation and translation are compared separately, which leaves out the padding halfword
        // between them.
        EXPECT_EQ(std::memcmp(m->rotation, src_matrices[1].rotation, sizeof m->rotation), 0);
        EXPECT_EQ(std::memcmp(m->translation, src_matrices[1].translation, sizeof m->translation), 0);
        PgxpBoneMatrix got;
        Pgxp_LoadBoneMatrix(m, &got);
        // One element of each kind is enough: translation 2 is 6999.5 in the precise copy but
        // would read 7000 if only the integers had been carried over.
        EXPECT_EQ(got.rot[2][1], precise.rot[2][1]);
        EXPECT_EQ(got.trans[2], precise.trans[2]);
    }
}

}  // namespace
}  // namespace modeltransformtest
