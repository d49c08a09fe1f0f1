// Model lighting: the normal table, the light colours, both lighting paths
// against references computed on their own (the coprocessor model in Python
// and a numpy float64 model), the colour copy into packets and the rest-pose
// relights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "lumo/gte.h"
#include "platform/render/video_settings.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"
#include "scratch_dir.h"

namespace modellightingtest {
namespace {

// FillTables adds the entry's index to these, so a word the lighting skipped can be recognised
// afterwards: entry 5 reads 0x11000005 in the textured table and 0x22000005 in the untextured one.
constexpr uint32_t kClutSentinel = 0x11000000;
constexpr uint32_t kWorkSentinel = 0x22000000;

// ---- a small model built in memory ---------------------------------------

RenderMatrix Identity() {
    RenderMatrix m{};
    // 4096 stands for 1.0 in the rotation's fixed-point format. The braces above have already
    // zeroed the translation and the off-diagonal terms.
    for (int i = 0; i < 3; ++i) m.rotation[i][i] = 4096;
    return m;
}

// The model data and the packet block of one instance, bound to any
// RenderObjectEntity (a free one or one inside a FieldActor).
struct TestModel {
    RenderObjectHeader header{};
    std::vector<RenderObjectPart> parts;
    std::vector<RenderVec3s> vertices;
    std::vector<uint32_t> colours;
    std::vector<RenderPrimitiveDescriptor> descriptors;
    std::vector<RenderVec3s> bounds;
    std::vector<int8_t> commands;
    std::vector<RenderMatrix> matrices;
    std::vector<uint64_t> packets;  // 8-byte aligned like the links inside

    // Parts of `counts` vertices each, back to back, all visible; every
    // vertex faces normal 0 and has no colour of its own.
    static TestModel Parts(const std::vector<int>& counts, int extra_vertices = 0) {
        TestModel m;
        int start = 0;
        for (int c : counts) {
            RenderObjectPart p{};
            // The parts share one vertex array, so each start is the sum of the counts before it:
            // counts {3, 6} give starts 0 and 3.
            p.vertex_start = uint16_t(start);
            p.vertex_count = uint16_t(c);
            p.visible = 1;
            m.parts.push_back(p);
            start += c;
        }
        const int vertex_count = start + extra_vertices;
        m.vertices.assign(size_t(vertex_count), RenderVec3s{0, 0, 0, 0});
        m.colours.assign(size_t(vertex_count), 0);
        // Two bounds entries go with each part, hence twice the part count here and in ModelOf.
        m.bounds.assign(2 * counts.size(), RenderVec3s{0, 0, 0, -1});
        // One command byte per part, holding the part's own index; matrix_command_bytes below is
        // the number of these bytes.
        for (size_t i = 0; i < counts.size(); ++i) m.commands.push_back(int8_t(i));
        m.matrices.assign(counts.size(), Identity());
        m.header.part_count = uint8_t(counts.size());
        m.header.vertex_count = uint16_t(vertex_count);
        m.header.matrix_command_bytes = uint16_t(m.commands.size());
        m.header.scale = 4096;
        return m;
    }

    // One primitive of each class: textured quad, textured triangle, flat
    // quad, flat triangle, with the packet block for both buffers.
    void AddOnePrimitiveOfEachClass(const uint16_t corners[4][4]) {
        // The order of the rows in `corners` is the order of the classes: textured quad, textured
        // triangle, flat quad, flat triangle. Each entry is a vertex index, which is also the
        // index into the two colour tables. A triangle's row still has four entries, and the
        // callers pass 0 in the last.
        header.packet34_count = header.packet28_count = header.packet24_count = header.packet1c_count = 1;
        for (int p = 0; p < 4; ++p) {
            RenderPrimitiveDescriptor d{};
            for (int k = 0; k < 4; ++k) d.lookup_indices[k] = corners[p][k];
            descriptors.push_back(d);
        }
        // One packet of each class takes 64 + 56 + 48 + 40 = 208 bytes, so two buffers need 416
        // bytes or 52 words. The zero fill also leaves the tags at 0, which Render_UpdateClutTable
        // takes as "not linked".
        packets.assign((2 * (64 + 56 + 48 + 40)) / 8, 0);
    }

    uint8_t* PacketBlock() { return reinterpret_cast<uint8_t*>(packets.data()); }
    // The block is laid out class by class, with the buffer 0 and buffer 1 packets of a class side
    // by side: quads at bytes 0 and 64, triangles at 128 and 184, flat quads at 240 and 288, flat
    // triangles at 336 and 376, ending at 416. These offsets must agree with the size in
    // AddOnePrimitiveOfEachClass.
    RenderPacket34* Quad(int b) { return reinterpret_cast<RenderPacket34*>(PacketBlock() + 64 * b); }
    RenderPacket28* Tri(int b) { return reinterpret_cast<RenderPacket28*>(PacketBlock() + 128 + 56 * b); }
    RenderPacket24* FlatQuad(int b) { return reinterpret_cast<RenderPacket24*>(PacketBlock() + 240 + 48 * b); }
    RenderPacket1C* FlatTri(int b) { return reinterpret_cast<RenderPacket1C*>(PacketBlock() + 336 + 40 * b); }

    // The entity only borrows the model: it receives raw pointers to the header and into the
    // vectors. The model must therefore stay where it is and outlive its use through the entity,
    // and no vector may grow after this call. Changing elements in place is fine, and several
    // tests do so between two draws.
    void Bind(RenderObjectEntity* obj) {
        obj->header = &header;
        obj->parts = parts.data();
        obj->vertices = vertices.data();
        obj->vertex_colours = colours.data();
        obj->primitive_descriptors = descriptors.data();
        obj->bounds_vertices = bounds.data();
        obj->matrix_commands = commands.data();
        obj->matrices = matrices.data();
        obj->active_matrix = nullptr;
        obj->animation_entries = nullptr;
        obj->animation_state = 0;
        obj->animation_source = nullptr;
        // Models without primitives have no packet block, so the entity gets a null pointer
        // instead of one into an empty vector.
        obj->primitive_buffer = packets.empty() ? nullptr : PacketBlock();
        // The lighting and the colour copy do nothing for a draw count of 0, so a bound model
        // starts at 1.
        obj->draw_count = 1;
        // This overwrites any pose set earlier, so a test with its own model matrix has to assign
        // it after Bind.
        obj->model_matrix = Identity();
    }
};

void FillTables(size_t n) {
    // Both tables get the same range. `n` may run past the model's vertices, as in the tests that
    // fill 9 entries for 6 vertices, but it must stay within the tables.
    for (size_t i = 0; i < n; ++i) {
        g_RenderClutLookupTable[i] = kClutSentinel + uint32_t(i);
        g_RenderVertexWorkWords[i] = kWorkSentinel + uint32_t(i);
    }
}

// ---- the fixture: every global the lighting reads or writes is restored --

class ModelLightingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library states how large its register snapshot is, so the buffer is sized first and
        // then filled. The snapshot has to come before anything here or in a test loads a matrix
        // or a colour into the unit.
        gte_state_.resize(Lumo_GteNumericStateBytes());
        ASSERT_EQ(Lumo_GteCaptureNumericState(gte_state_.data(), gte_state_.size()), 0);
        saved_scroll_ = g_GeomScroll;
        saved_block_ = g_RenderLightingBlock;
        saved_fade_ = g_RenderFadeColour;
        saved_dynamic_ = Lumo_VideoGetDynamicLighting();
        saved_slot_ = g_ActiveDrawSlot;
        // The scene object is saved as raw bytes, without running a copy constructor or
        // assignment, so TearDown can put back exactly the same bytes. The void cast tells the
        // compiler that this byte copy is intended.
        std::memcpy(static_cast<void*>(&saved_scene_), &g_GameState.scene_object, sizeof saved_scene_);
        ASSERT_EQ(Lumo_VideoSetDynamicLighting(0), 0);
        // Precise matrices are stored and loaded by the address of their integer matrix. A model
        // in a later test may land on an address used before, and a leftover entry could then
        // light it with the wrong bone.
        Pgxp_ClearBoneCache();
        // A tint of 255 scales a level by 255 / 256 and not by 1, which is why expected levels in
        // the tests are often one lower than the plain sum: 48 x 16 = 768 becomes 765.
        g_GeomScroll.position.lightTint[0] = g_GeomScroll.position.lightTint[1] =
            g_GeomScroll.position.lightTint[2] = 255;
        // No view matrix by default. Tests that want one point this at a RenderMatrix that must
        // live until the draw is done.
        g_GeomScroll.position.matrixWords = nullptr;
        // The fade colour is the base colour of textured vertices. The hand-made expectations
        // below pass the same 0x808080 to Render_EvalDynamicVertexColor, so the two have to change
        // together.
        g_RenderFadeColour = 0x808080;
    }
    // GoogleTest also calls this after a fatal assertion in the test body, so a failing test does
    // not pass its tint, fade colour, lighting option or scene object on to the next one.
    void TearDown() override {
        Lumo_GteRestoreNumericState(gte_state_.data(), gte_state_.size());
        g_GeomScroll = saved_scroll_;
        g_RenderLightingBlock = saved_block_;
        g_RenderFadeColour = saved_fade_;
        Lumo_VideoSetDynamicLighting(saved_dynamic_);
        g_ActiveDrawSlot = saved_slot_;
        std::memcpy(static_cast<void*>(&g_GameState.scene_object), &saved_scene_, sizeof saved_scene_);
        Pgxp_ClearBoneCache();
    }

    // The light colours of `obj` loaded, then its vertices lit with the
    // field's light block.
    static void LoadAndLight(RenderObjectEntity* obj) {
        // The order matters on the console path: this call works out the colour matrix from the
        // entity's shade and lights and loads it into the unit, and the draw then uses it. The
        // address passed to the draw matters too. With the dynamic option on, the field's own
        // block lets the dynamic path run, while a separate block would take the geometry unit's
        // path.
        Render_InitRoomPrimState(obj);
        Render_DrawObject(obj, &g_RenderLightingBlock);
    }

private:
    std::vector<uint8_t> gte_state_;
    GeomScrollRecord saved_scroll_{};
    RenderLightingState saved_block_{};
    uint32_t saved_fade_ = 0;
    int saved_dynamic_ = 0;
    int32_t saved_slot_ = 0;
    // Raw aligned storage instead of an entity object, because only the bytes are saved and
    // restored.
    alignas(RenderObjectEntity) uint8_t saved_scene_[sizeof(RenderObjectEntity)]{};
};

// ---- the normal table ----------------------------------------------------

TEST(RenderNormalTableTest, HandTypedRowsAndUnitLengths) {
    struct Row {
        int index;
        int16_t x, y, z;
    };
    // Rows 0 and 239, 1 and 238, and 57 and 183 are exact opposites. Other tests rely on the first
    // pair, using normals 0 and 239 as two directions that must be lit differently.
    const Row rows[] = {
        {0, 4013, -70, 818},    {1, 4013, -701, 429},   {57, 2018, 70, 3564},
        {119, 0, 2976, 2814},   {120, 0, 3848, 1403},   {183, -2018, -70, -3564},
        {238, -4013, 701, -429}, {239, -4013, 70, -818},
    };
    for (const Row& r : rows) {
        const SVECTOR& n = g_RenderNormalTable[r.index];
        EXPECT_EQ(n.vx, r.x) << "normal " << r.index;
        EXPECT_EQ(n.vy, r.y) << "normal " << r.index;
        EXPECT_EQ(n.vz, r.z) << "normal " << r.index;
    }
    for (int i = 0; i < kRenderNormalCount; ++i) {
        const SVECTOR& n = g_RenderNormalTable[i];
        // The sum is taken in double to avoid integer overflow concerns and rounding. Row 0 gives
        // sqrt(4013² + 70² + 818²), about 4096.1, so the tolerance of 8 leaves room for the
        // rounding of the components to integers.
        const double length = std::sqrt(double(n.vx) * n.vx + double(n.vy) * n.vy + double(n.vz) * n.vz);
        EXPECT_NEAR(length, 4096.0, 8.0) << "normal " << i;
        EXPECT_EQ(n.pad, 0) << "normal " << i;
    }
}

// ---- light colours ---------------------------------------------------------

TEST_F(ModelLightingTest, InitRoomPrimStateLoadsOnlyTheColourMatrix) {
    struct Case {
        uint8_t shade, positive, negative;
        uint8_t tint[3];
        int16_t column1[3], column2[3];
    };
    // In the third case 200 + 100 = 300 and 200 + 55 = 255 both end at 255. That gives 255 x 16 =
    // 4080, which the tint turns into 4064 for 255, 0 for 0 and 255 for 16, with fractions
    // dropped.
    const Case cases[] = {
        // P = 48 x 16 = 768, N = 40 x 16 = 640, times tint / 256.
        {32, 16, 8, {255, 255, 255}, {765, 765, 765}, {637, 637, 637}},
        {32, 16, 8, {128, 64, 0}, {384, 192, 0}, {320, 160, 0}},
        // Levels cap at 255 before the x 16.
        {200, 100, 55, {255, 0, 16}, {4064, 0, 255}, {4064, 0, 255}},
        {0, 0, 0, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}},
    };
    // The nine matrix values all differ and none is zero, so a light matrix loaded by mistake
    // would show up in the comparison of gte_l1 below.
    const MATRIX marker = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 0, {11, 12, 13}};
    for (const Case& c : cases) {
        TestModel model = TestModel::Parts({3});
        RenderObjectEntity obj{};
        model.Bind(&obj);
        obj.shade = c.shade;
        obj.lightPositiveY = c.positive;
        obj.lightNegativeY = c.negative;
        std::memcpy(g_GeomScroll.position.lightTint, c.tint, 3);
        // The marker and the background colour go into the unit before the call under test, so the
        // checks can tell what it replaced from what it left alone.
        SetLightMatrix(&marker);
        SetBackColor(1, 2, 3);
        Render_InitRoomPrimState(&obj);

        const MATRIX& light = g_RenderLightingBlock.light;
        // The first light points along +y, the second along -y and the third is off. Column 0 of
        // the colour matrix therefore carries the positive level and column 1 the negative one,
        // with one row per colour channel, and column 2 stays zero.
        const int16_t directions[3][3] = {{0, 4096, 0}, {0, -4096, 0}, {0, 0, 0}};
        EXPECT_EQ(std::memcmp(light.m, directions, sizeof directions), 0);
        const MATRIX& colour = g_RenderLightingBlock.color;
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(colour.m[ch][0], c.column1[ch]) << "shade " << int(c.shade) << " channel " << ch;
            EXPECT_EQ(colour.m[ch][1], c.column2[ch]) << "shade " << int(c.shade) << " channel " << ch;
            EXPECT_EQ(colour.m[ch][2], 0);
        }
        EXPECT_EQ(std::memcmp(gte_l2.m, colour.m, sizeof colour.m), 0) << "colour matrix in the unit";
        EXPECT_EQ(std::memcmp(gte_l1.m, marker.m, sizeof marker.m), 0) << "the light matrix is not loaded";
        // SetBackColor scales by 16, so the red value 1 set above is held as 16. Finding it
        // unchanged shows that the call did not touch the background.
        EXPECT_EQ(gte_l1.t[0], 16) << "the background colour is not loaded";
    }
}

// ---- the reference runs ----------------------------------------------------

struct RefPart {
    RenderObjectPart part{};
    int16_t rot[3][3]{};
    PgxpBoneMatrix precise{};
};

// The inputs and expected results of one lit model. `pads` holds the normal number of each vertex
// and `colours` its own colour word, and one "vertex" record adds to both, so they have equal
// lengths. `clut` and `work` are the expected textured and untextured tables.
struct RefCase {
    int shade = 0, positive = 0, negative = 0;
    uint8_t tint[3]{};
    uint32_t fade = 0;
    int16_t light[3][3]{};
    std::vector<RefPart> parts;
    std::vector<int16_t> pads;
    std::vector<uint32_t> colours;
    bool has_view = false;
    RenderMatrix view{};
    std::vector<uint32_t> clut, work;
};

// One direct call of Render_EvalDynamicVertexColor with its expected result. `levels` follows the
// order of the call: the shade, then the positive level for red, green and blue, then the negative
// level for the same three.
struct RefEval {
    PgxpBoneMatrix bone{};
    bool has_view = false;
    RenderMatrix view{};
    SVECTOR normal{};
    int32_t levels[7]{};
    uint32_t rgbc = 0, want = 0;
};

struct Reference {
    std::vector<RefCase> cases;
    std::vector<RefEval> evals;
    std::string error;
};

// Reads row by row. A short or malformed line leaves the stream in the failed state, which
// ParseReference checks after the record.
void ReadMatrix(std::istringstream& in, int16_t m[3][3]) {
    for (int i = 0; i < 9; ++i) in >> m[i / 3][i % 3];
}

// Reads one record per line, the first word naming its kind. A "case" line opens a model, and the
// part, vertex, view, clut and work lines that follow are added to the latest one, so a case has
// to come before them. An "eval" line stands on its own. Parsing stops at the first bad line and
// leaves the reason in `error`.
Reference ParseReference(const std::string& path) {
    Reference ref;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "case") {
            RefCase c;
            // Read as int because >> into a uint8_t would take a single character, not a number.
            // The narrowing happens after the line has been read, and the part and vertex records
            // below do the same.
            int tint[3];
            // These two counts are read but not kept: the actual numbers follow from how many part
            // and vertex records are added.
            int parts, vertices;
            in >> c.shade >> c.positive >> c.negative >> tint[0] >> tint[1] >> tint[2] >> c.fade;
            ReadMatrix(in, c.light);
            in >> parts >> vertices;
            for (int i = 0; i < 3; ++i) c.tint[i] = uint8_t(tint[i]);
            ref.cases.push_back(c);
        } else if (kind == "part") {
            RefPart p;
            int start, count, visible;
            in >> start >> count >> visible;
            p.part.vertex_start = uint16_t(start);
            p.part.vertex_count = uint16_t(count);
            p.part.visible = uint8_t(visible);
            ReadMatrix(in, p.rot);
            // Only the dynamic reference gives the precise matrix.
            std::string precise;
            // The nine rotation numbers have been consumed, so whatever is left on the line is the
            // precise matrix: nine rotation terms and then the translation. A line with nothing
            // but blanks left has none.
            std::getline(in, precise);
            if (precise.find_first_not_of(' ') != std::string::npos) {
                std::istringstream words(precise);
                for (int i = 0; i < 9; ++i) words >> p.precise.rot[i / 3][i % 3];
                for (double& t : p.precise.trans) words >> t;
                // The precise numbers come from a second stream, so its failure is passed on to
                // `in`, the one the check at the end of the loop looks at.
                if (words.fail()) in.setstate(std::ios::failbit);
            } else {
                in.clear();  // the end of the line is no failure here
            }
            ref.cases.back().parts.push_back(p);
        } else if (kind == "vertex") {
            int pad;
            uint32_t colour;
            in >> pad >> colour;
            ref.cases.back().pads.push_back(int16_t(pad));
            ref.cases.back().colours.push_back(colour);
        } else if (kind == "view") {
            int has;
            in >> has;
            ref.cases.back().has_view = has != 0;
            ReadMatrix(in, ref.cases.back().view.rotation);
        } else if (kind == "clut" || kind == "work") {
            // Both kinds read numbers until the line runs out and append them, so a table may be
            // spread over several lines.
            std::vector<uint32_t>& table = kind == "clut" ? ref.cases.back().clut : ref.cases.back().work;
            uint32_t v;
            while (in >> v) table.push_back(v);
        } else if (kind == "eval") {
            // The record holds only the bone's rotation, so its translation stays zero.
            RefEval e;
            for (int i = 0; i < 9; ++i) in >> e.bone.rot[i / 3][i % 3];
            int has;
            in >> has;
            e.has_view = has != 0;
            ReadMatrix(in, e.view.rotation);
            in >> e.normal.vx >> e.normal.vy >> e.normal.vz;
            for (int32_t& l : e.levels) in >> l;
            in >> e.rgbc >> e.want;
            ref.evals.push_back(e);
        } else if (!kind.empty()) {
            ref.error = "unknown record: " + line;
            return ref;
        }
        // A missing or unreadable number leaves the stream failed. The clut and work loops end by
        // failing even on a good line, so they are exempt.
        if (in.fail() && !(kind == "clut" || kind == "work")) {
            ref.error = "malformed record: " + line;
            return ref;
        }
    }
    // A file that could not be opened gives no lines and ends up here too, so the tests report an
    // error and do not pass with nothing compared.
    if (ref.cases.empty()) ref.error = "no cases in " + path;
    return ref;
}

// The reference of one mode, made once per run of the binary.
const Reference& ReferenceFor(const std::string& mode) {
    // References to the elements of a std::map stay valid when others are inserted, so the
    // returned reference holds for the rest of the run even after another mode is added.
    static std::map<std::string, Reference> made;
    auto found = made.find(mode);
    if (found != made.end()) return found->second;
    // The entry is created before the script runs, so a failed attempt is remembered with its
    // message, and a later call for the same mode returns that error without trying again.
    Reference& ref = made[mode];
    std::string script;
    const ::testing::AssertionResult tool = testcmd::SourceTool("tests/render/model_lighting_ref.py", &script);
    if (!tool) {
        ref.error = tool.message();
        return ref;
    }
    testenv::ScratchDir dir("vn-lighting");
    const std::string out = dir / (mode + ".txt");
    // The script gets the mode, the output file and a fixed number. The paths are quoted because
    // the command is passed as one string.
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(script) + " " + mode + " " +
                                            testcmd::Quote(out) + " 20240611");
    const ::testing::AssertionResult ran = testcmd::Succeeded(o);
    if (!ran) {
        ref.error = ran.message();
        return ref;
    }
    // Parsed here, while the scratch directory is still in scope.
    ref = ParseReference(out);
    return ref;
}

// Builds only what the lighting needs: parts, bone rotations, normal numbers and colours.
// Positions stay zero, and there are no primitives or packets, so these models serve
// Render_DrawObject but not the colour copy.
TestModel ModelOf(const RefCase& c) {
    TestModel m;
    for (const RefPart& p : c.parts) {
        m.parts.push_back(p.part);
        RenderMatrix r{};
        std::memcpy(r.rotation, p.rot, sizeof r.rotation);
        m.matrices.push_back(r);
    }
    for (int16_t pad : c.pads) m.vertices.push_back(RenderVec3s{0, 0, 0, pad});
    m.colours = c.colours;
    m.bounds.assign(2 * c.parts.size(), RenderVec3s{0, 0, 0, -1});
    m.header.part_count = uint8_t(c.parts.size());
    m.header.vertex_count = uint16_t(c.pads.size());
    return m;
}

// Has to run before Render_InitRoomPrimState or Render_DrawObject, which take the levels, tint and
// fade colour from these places.
void SetUpLevels(RenderObjectEntity* obj, const RefCase& c) {
    obj->shade = uint8_t(c.shade);
    obj->lightPositiveY = uint8_t(c.positive);
    obj->lightNegativeY = uint8_t(c.negative);
    std::memcpy(g_GeomScroll.position.lightTint, c.tint, 3);
    g_RenderFadeColour = c.fade;
}

// Compares the tables with the reference's; returns the number of wrong
// words (the first few are reported).
int CompareTables(const RefCase& c, size_t index, int* reported) {
    // The length of the expected table decides how much is compared. `reported` belongs to the
    // caller and is shared by its models, so a broken path gives at most eight messages per test
    // while `wrong` still counts each differing word.
    int wrong = 0;
    for (int t = 0; t < 2; ++t) {
        const std::vector<uint32_t>& want = t == 0 ? c.clut : c.work;
        const uint32_t* got = t == 0 ? g_RenderClutLookupTable : g_RenderVertexWorkWords;
        for (size_t i = 0; i < want.size(); ++i) {
            if (got[i] == want[i]) continue;
            ++wrong;
            if ((*reported)++ < 8) {
                ADD_FAILURE() << "model " << index << (t == 0 ? " textured" : " untextured") << " colour " << i
                              << ": " << std::hex << got[i] << ", expected " << want[i];
            }
        }
    }
    return wrong;
}

TEST_F(ModelLightingTest, ConsolePathMatchesTheGeometryUnitReference) {
    const Reference& ref = ReferenceFor("console");
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    size_t vertices = 0;
    int wrong = 0, reported = 0;
    for (size_t i = 0; i < ref.cases.size(); ++i) {
        const RefCase& c = ref.cases[i];
        TestModel model = ModelOf(c);
        RenderObjectEntity obj{};
        model.Bind(&obj);
        SetUpLevels(&obj, c);
        // A light block of its own takes the geometry unit's path even with
        // the dynamic option on.
        ASSERT_EQ(Lumo_VideoSetDynamicLighting(int(i & 1)), 0);
        // Runs before the block is copied, because it puts the colour matrix for this case into
        // the field's block and into the unit. The copy then keeps those colours, and only its
        // light directions are replaced by the reference's.
        Render_InitRoomPrimState(&obj);
        RenderLightingState view = g_RenderLightingBlock;
        std::memcpy(view.light.m, c.light, sizeof view.light.m);
        FillTables(c.clut.size());
        // Passing the copy and not g_RenderLightingBlock is what selects the geometry unit's path,
        // also in the odd-numbered cases where the dynamic option is on.
        Render_DrawObject(&obj, &view);
        wrong += CompareTables(c, i, &reported);
        vertices += c.pads.size();
    }
    EXPECT_EQ(wrong, 0);
    // Guards against a reference with few or empty models, for which zero wrong words would prove
    // little.
    EXPECT_GE(vertices, 10000u) << "the reference should light some 10^4 vertices";
}

TEST_F(ModelLightingTest, DynamicPathMatchesTheFloatReference) {
    const Reference& ref = ReferenceFor("dynamic");
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    ASSERT_EQ(Lumo_VideoSetDynamicLighting(1), 0);
    int wrong = 0, reported = 0;
    for (size_t i = 0; i < ref.cases.size(); ++i) {
        const RefCase& c = ref.cases[i];
        TestModel model = ModelOf(c);
        RenderObjectEntity obj{};
        model.Bind(&obj);
        SetUpLevels(&obj, c);
        // The integer matrices differ from the precise ones: only the
        // precise ones may be used.
        for (size_t p = 0; p < c.parts.size(); ++p) Pgxp_StoreBoneMatrix(&model.matrices[p], &c.parts[p].precise);
        // matrixWords is a non-const pointer, so it gets a local copy and not the shared
        // reference. The copy lives only for this pass of the loop, which covers the draw below.
        RenderMatrix view = c.view;
        g_GeomScroll.position.matrixWords = c.has_view ? reinterpret_cast<uint32_t*>(&view) : nullptr;
        FillTables(c.clut.size());
        // Render_InitRoomPrimState is not called here: the dynamic path takes its levels from the
        // entity and the tint, not from the prepared colour matrix.
        Render_DrawObject(&obj, &g_RenderLightingBlock);
        wrong += CompareTables(c, i, &reported);
    }
    EXPECT_EQ(wrong, 0);

    // The second half calls the evaluation directly, without models or tables, and so separates a
    // fault in the colour formula from one in how the draw feeds it.
    ASSERT_GE(ref.evals.size(), 100u);
    int eval_wrong = 0;
    for (size_t i = 0; i < ref.evals.size(); ++i) {
        const RefEval& e = ref.evals[i];
        const int32_t* l = e.levels;
        const uint32_t got = Render_EvalDynamicVertexColor(&e.bone, e.has_view ? &e.view : nullptr, &e.normal, l[0],
                                                           l[1], l[2], l[3], l[4], l[5], l[6], e.rgbc);
        // The counter goes up for each mismatch, because the right-hand side is evaluated whenever
        // the colours differ. Only the message stops after eight.
        if (got != e.want && eval_wrong++ < 8) {
            ADD_FAILURE() << "evaluation " << i << ": " << std::hex << got << ", expected " << e.want;
        }
    }
    EXPECT_EQ(eval_wrong, 0);
}

// ---- edges, by hand --------------------------------------------------------

// With equal lights above and below the dynamic levels become 1.08 x and 0.9 x
// (halves to even, capped at 255) before the tint.
TEST_F(ModelLightingTest, DynamicLevelsOfEqualLightsAreLiftedAndDimmed) {
    struct Case {
        uint8_t shade, positive, negative;
        int32_t p, n;  // levels with tint 255: level x 255 / 256
    };
    // The cap applies to the sum first and again after the factor. In the last case 200 + 60 = 260
    // becomes 255 before 0.9 x, giving 229.5, then 230, then 229 after the tint; without the first
    // cap it would be 234. The halves show the rounding: 4.5 goes down to 4, while 13.5 goes up to
    // 14.
    const Case cases[] = {
        {100, 0, 0, 107, 89},     // 108, 90
        {100, 1, 0, 100, 99},     // unequal: 101, 100 as they are
        {250, 0, 0, 254, 224},    // 270 capped at 255; 225
        {5, 0, 0, 4, 3},          // 5.4 -> 5; 4.5 -> 4
        {15, 0, 0, 15, 13},       // 16.2 -> 16; 13.5 -> 14
        {200, 60, 60, 254, 229},  // 255 x 1.08 capped; 229.5 -> 230
    };
    ASSERT_EQ(Lumo_VideoSetDynamicLighting(1), 0);
    RenderMatrix view = Identity();
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view);
    for (const Case& c : cases) {
        TestModel model = TestModel::Parts({3});
        model.vertices[0].pad = 0;
        model.vertices[1].pad = 60;
        model.vertices[2].pad = 239;
        // Only the first vertex has a colour with a non-zero code byte, yet the untextured check
        // below expects this colour for all three: a triple shares the colour of its coded vertex.
        model.colours[0] = 0x30A0B0C0;
        RenderObjectEntity obj{};
        model.Bind(&obj);
        obj.shade = c.shade;
        obj.lightPositiveY = c.positive;
        obj.lightNegativeY = c.negative;
        FillTables(6);
        Render_DrawObject(&obj, &g_RenderLightingBlock);
        PgxpBoneMatrix bone;
        // Loads the bone under the address the draw used, so the expected colours start from the
        // same matrix as the lit ones.
        Pgxp_LoadBoneMatrix(&model.matrices[0], &bone);
        for (int v = 0; v < 3; ++v) {
            const SVECTOR* n = &g_RenderNormalTable[model.vertices[size_t(v)].pad];
            // The shade goes in unchanged. Only the positive and negative levels are lifted or
            // dimmed and then tinted.
            EXPECT_EQ(g_RenderClutLookupTable[v], Render_EvalDynamicVertexColor(&bone, &view, n, c.shade, c.p, c.p,
                                                                                 c.p, c.n, c.n, c.n, 0x808080))
                << "shade " << int(c.shade) << " vertex " << v;
            EXPECT_EQ(g_RenderVertexWorkWords[v], Render_EvalDynamicVertexColor(&bone, &view, n, c.shade, c.p, c.p,
                                                                                 c.p, c.n, c.n, c.n, 0x30A0B0C0))
                << "shade " << int(c.shade) << " vertex " << v;
        }
    }
}

// A triple whose vertices all have code 0 keeps its untextured colours, in
// both paths; the textured ones are lit all the same.
TEST_F(ModelLightingTest, TripleWithoutVertexColourKeepsUntexturedColours) {
    for (int dynamic = 0; dynamic < 2; ++dynamic) {
        ASSERT_EQ(Lumo_VideoSetDynamicLighting(dynamic), 0);
        TestModel model = TestModel::Parts({6});
        // The code is the top byte. The other three bytes are set to white here to show that they
        // do not count as a colour of their own.
        for (int v = 0; v < 3; ++v) model.colours[size_t(v)] = 0x00FFFFFF;  // colour, but code 0
        // Vertices 3 and 5 keep colour 0, so the checks on the second triple show that the coded
        // vertex need not be the first and that its colour and code reach its neighbours.
        model.colours[4] = 0x3C204060;  // second triple: its middle vertex
        RenderObjectEntity obj{};
        model.Bind(&obj);
        obj.shade = 90;
        FillTables(9);
        LoadAndLight(&obj);
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_EQ(g_RenderVertexWorkWords[v], kWorkSentinel + v) << "dynamic " << dynamic;
            EXPECT_NE(g_RenderClutLookupTable[v], kClutSentinel + v) << "dynamic " << dynamic;
        }
        for (uint32_t v = 3; v < 6; ++v) {
            EXPECT_NE(g_RenderVertexWorkWords[v], kWorkSentinel + v) << "dynamic " << dynamic;
            EXPECT_EQ(g_RenderVertexWorkWords[v] >> 24, 0x3Cu) << "the colour's code byte goes along";
        }
    }
}

TEST_F(ModelLightingTest, ZeroLevelsLightBlackWithNoBackground) {
    TestModel model = TestModel::Parts({3});
    model.colours[0] = 0x34FFFFFF;
    RenderObjectEntity obj{};
    model.Bind(&obj);
    // A white fade colour and a non-zero background give any stray light a chance to show: the
    // result is black only if the levels are zero and the 50s set below are replaced.
    g_RenderFadeColour = 0x00FFFFFF;
    SetBackColor(50, 50, 50);
    FillTables(3);
    LoadAndLight(&obj);
    // Control registers 13 to 15 hold the unit's background colour. Render_InitRoomPrimState
    // leaves it alone, as an earlier test checks, so these zeros come from Render_DrawObject.
    EXPECT_EQ(Lumo_GteCtrlRead(13), 0u);
    EXPECT_EQ(Lumo_GteCtrlRead(14), 0u);
    EXPECT_EQ(Lumo_GteCtrlRead(15), 0u);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(g_RenderLightingBlock.color.m[ch][0], 0);
        EXPECT_EQ(g_RenderLightingBlock.color.m[ch][1], 0);
    }
    for (int v = 0; v < 3; ++v) {
        // Black here means the three colour channels. The untextured words still carry the 0x34
        // code byte of vertex 0, while the textured ones have the fade colour's top byte, which is
        // 0.
        EXPECT_EQ(g_RenderClutLookupTable[v], 0u) << v;
        EXPECT_EQ(g_RenderVertexWorkWords[v], 0x34000000u) << v;
    }

    // The background alone: shade x 16.
    obj.shade = 7;
    LoadAndLight(&obj);
    EXPECT_EQ(Lumo_GteCtrlRead(13), 112u);
    EXPECT_EQ(Lumo_GteCtrlRead(15), 112u);
}

TEST_F(ModelLightingTest, NormalNumbersPastTheTableUseNormalZero) {
    // 239 is the last row of the table, so 240 is the first number past it. The list also has a
    // negative number and the largest int16_t, with normal 0 at both ends for comparison.
    const int16_t pads[] = {0, 240, 1000, -1, 0x7FFF, 0};
    TestModel model = TestModel::Parts({6});
    for (int v = 0; v < 6; ++v) model.vertices[size_t(v)].pad = pads[v];
    // A rotation that sends normal 0 up: its colour differs from the
    // neighbouring normals'.
    model.matrices[0].rotation[0][0] = 0;
    // With these terms the new y is the old x, so normal 0, (4013, -70, 818), becomes (70, 4013,
    // 818). The lights lie along y, so it takes almost the full positive light of 120.
    model.matrices[0].rotation[0][1] = -4096;
    model.matrices[0].rotation[1][0] = 4096;
    model.matrices[0].rotation[1][1] = 0;
    RenderObjectEntity obj{};
    model.Bind(&obj);
    obj.shade = 40;
    obj.lightPositiveY = 120;
    obj.lightNegativeY = 10;
    FillTables(9);
    LoadAndLight(&obj);
    for (int v = 1; v < 6; ++v) EXPECT_EQ(g_RenderClutLookupTable[v], g_RenderClutLookupTable[0]) << "pad " << pads[v];

    // Normal 239 is the opposite of normal 0 and turns towards the weak light of 10. Without this
    // check, equal colours above could also mean that the normals made no difference.
    model.vertices[1].pad = 239;
    LoadAndLight(&obj);
    EXPECT_NE(g_RenderClutLookupTable[1], g_RenderClutLookupTable[0]) << "the test must tell normals apart";
}

TEST_F(ModelLightingTest, NothingIsLitOrCopiedWithoutHeaderOrDrawCount) {
    for (int spoil = 0; spoil < 2; ++spoil) {
        const uint16_t corners[4][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}};
        TestModel model = TestModel::Parts({3});
        model.AddOnePrimitiveOfEachClass(corners);
        RenderObjectEntity obj{};
        model.Bind(&obj);
        obj.shade = 100;
        // Spoiled after Bind, which would otherwise set both fields again. Everything else in the
        // entity stays valid, so the missing header or the zero draw count is the only reason to
        // skip it.
        if (spoil == 0) obj.header = nullptr;
        if (spoil == 1) obj.draw_count = 0;
        FillTables(3);
        Render_DrawObject(&obj, &g_RenderLightingBlock);
        // Asks for all packets, so the zero tags cannot be what holds the copy back.
        Render_UpdateClutTable(&obj, 1, 0);
        for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(g_RenderClutLookupTable[v], kClutSentinel + v);
        EXPECT_EQ(model.Quad(0)->colour0.r, 0);
    }
}

// ---- colour copy ---------------------------------------------------------

TEST_F(ModelLightingTest, UpdateClutTableCopiesEveryOrOnlyLinkedPackets) {
    // `all` copies into each packet of the chosen buffer. With it at 0 only packets with a
    // non-zero tag are filled, and the two such cases link complementary classes, so each class is
    // seen both linked and unlinked.
    struct Case {
        int32_t all, buffer;
        bool linked[4];  // per class, in the copied buffer
    };
    const Case cases[] = {
        {1, 0, {false, false, false, false}},
        {0, 1, {true, false, true, false}},
        {0, 0, {false, true, false, true}},
        {1, 1, {true, true, false, false}},
    };
    // The rows use each of the 12 vertices at least once, so a wrong corner or class picks up a
    // visibly different colour.
    const uint16_t corners[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 0}, {7, 8, 9, 10}, {11, 0, 1, 0}};
    for (const Case& c : cases) {
        TestModel model = TestModel::Parts({12});
        model.AddOnePrimitiveOfEachClass(corners);
        // A known byte everywhere makes any stray write visible. It also gives the packets a code
        // byte of 0xEE, which the copy has to keep. The tags are written afterwards, since this
        // would overwrite them.
        std::memset(model.PacketBlock(), 0xEE, model.packets.size() * 8);
        for (int b = 0; b < 2; ++b) {
            const bool on = b == c.buffer;
            model.Quad(b)->tag = on && c.linked[0] ? 0x1234 : 0;
            model.Tri(b)->tag = on && c.linked[1] ? 0x1234 : 0;
            model.FlatQuad(b)->tag = on && c.linked[2] ? 0x1234 : 0;
            model.FlatTri(b)->tag = on && c.linked[3] ? 0x1234 : 0;
        }
        std::vector<uint64_t> before = model.packets;
        RenderObjectEntity obj{};
        model.Bind(&obj);
        for (uint32_t v = 0; v < 12; ++v) {
            // The colours differ per vertex and per table, and even the largest, 0x102030 x 12 =
            // 0xC18240, stays clear of the top byte. The top bytes 0xAB and 0xCD must not reach a
            // packet.
            g_RenderClutLookupTable[v] = 0xAB000000 | (0x010203 * (v + 1));
            g_RenderVertexWorkWords[v] = 0xCD000000 | (0x102030 * (v + 1));
        }
        Render_UpdateClutTable(&obj, c.all, c.buffer);

        // What each corner's colour word must hold: the table entry with the
        // packet's own code byte, or the packet as it was.
        auto expect = [&](const RenderPacketValue& got, int cls, int corner, const char* what) {
            const uint16_t index = corners[cls][corner];
            const uint32_t lit = cls < 2 ? g_RenderClutLookupTable[index] : g_RenderVertexWorkWords[index];
            const bool copied = c.all != 0 || c.linked[cls];
            // For example, corner 1 of the textured quad is vertex 1, whose table word is
            // 0xAB020406, so the packet must hold 0xEE020406. An unlinked packet without `all`
            // keeps 0xEEEEEEEE.
            const uint32_t want = copied ? (lit & 0xFFFFFF) | 0xEE000000u : 0xEEEEEEEEu;
            uint32_t word;
            std::memcpy(&word, &got, 4);
            EXPECT_EQ(word, want) << what << " corner " << corner << " all " << c.all << " buffer " << c.buffer;
        };
        const int b = c.buffer;
        expect(model.Quad(b)->colour0, 0, 0, "textured quad");
        expect(model.Quad(b)->colour1, 0, 1, "textured quad");
        expect(model.Quad(b)->colour2, 0, 2, "textured quad");
        expect(model.Quad(b)->colour3, 0, 3, "textured quad");
        expect(model.Tri(b)->colour0, 1, 0, "textured triangle");
        expect(model.Tri(b)->colour1, 1, 1, "textured triangle");
        expect(model.Tri(b)->colour2, 1, 2, "textured triangle");
        expect(model.FlatQuad(b)->colour0, 2, 0, "flat quad");
        expect(model.FlatQuad(b)->colour3, 2, 3, "flat quad");
        expect(model.FlatTri(b)->colour0, 3, 0, "flat triangle");
        expect(model.FlatTri(b)->colour2, 3, 2, "flat triangle");

        // Nothing but those colour words changes: the other buffer, links,
        // screen words and texture words stay.
        RenderPacket34* q = model.Quad(b);
        EXPECT_EQ(q->sxy0, 0xEEEEEEEEu);
        EXPECT_EQ(q->clut, 0xEEEEu);
        EXPECT_EQ(q->pad3, 0xEEEEu);
        EXPECT_EQ(model.FlatTri(b)->sxy2, 0xEEEEEEEEu);
        // Packet sizes in 8-byte words: 64, 56, 48 and 40 bytes. `at` steps over both buffers of a
        // class. With b = 0 the other triangle starts at word 16 + 7 = 23, which is byte 184, the
        // same place as Tri(1).
        const size_t words_per_buffer[4] = {8, 7, 6, 5};
        size_t at = 0;
        for (int cls = 0; cls < 4; ++cls) {
            const size_t other = at + size_t(1 - b) * words_per_buffer[cls];
            for (size_t w = 0; w < words_per_buffer[cls]; ++w) {
                EXPECT_EQ(model.packets[other + w], before[other + w]) << "class " << cls << " other buffer";
            }
            at += 2 * words_per_buffer[cls];
        }
    }
}

// ---- rest-pose relights --------------------------------------------------

// The dynamic path sees the mirror of the rest matrix (the console path's
// lights only look along y), so the relights are checked with it.
class RestPoseTest : public ModelLightingTest {
protected:
    void SetUp() override {
        // The base class goes first because it turns the dynamic option off and clears the view
        // pointer, and both are set again below. The view is a member so that the pointer stays
        // good for the whole test.
        ModelLightingTest::SetUp();
        ASSERT_EQ(Lumo_VideoSetDynamicLighting(1), 0);
        view_ = Identity();
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view_);
    }

    // A one-part model whose three vertices face normals with x, plus one
    // primitive of each class over them.
    static TestModel Model() {
        TestModel model = TestModel::Parts({3});
        // The rest matrix differs from the identity only in the sign of x, so a normal without x
        // would be lit the same under both and could not show the mirror.
        model.vertices[0].pad = 0;
        model.vertices[1].pad = 239;
        model.vertices[2].pad = 8;
        model.colours[0] = 0x30A0A0A0;
        const uint16_t corners[4][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}};
        model.AddOnePrimitiveOfEachClass(corners);
        return model;
    }

    // The textured colour of vertex v lit under bone rotation `m`.
    static uint32_t LitUnder(const RenderObjectEntity& obj, const RenderMatrix& m, const TestModel& model, int v,
                             const RenderMatrix* view) {
        PgxpBoneMatrix bone{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) bone.rot[r][c] = m.rotation[r][c];
        // Integer division drops the fraction: shade 60 with light 90 gives 150 x 255 / 256 = 149.
        // The 1.08 and 0.9 factors for equal lights are left out, so callers must use different
        // positive and negative lights, and the tint must be the fixture's 255.
        const int32_t p = std::min(obj.shade + obj.lightPositiveY, 255) * 255 / 256;
        const int32_t n = std::min(obj.shade + obj.lightNegativeY, 255) * 255 / 256;
        return Render_EvalDynamicVertexColor(&bone, view, &g_RenderNormalTable[model.vertices[size_t(v)].pad],
                                             obj.shade, p, p, p, n, n, n, 0x808080);
    }

    RenderMatrix view_{};
};

TEST_F(RestPoseTest, ActorRelightUsesTheMirroredRestMatrixAndRestoresThePose) {
    EXPECT_EQ(g_IdentityMatrixSource.rotation[0][0], -4096);
    EXPECT_EQ(g_IdentityMatrixSource.rotation[1][1], 4096);
    EXPECT_EQ(g_IdentityMatrixSource.rotation[2][2], 4096);

    auto actor = std::make_unique<FieldActor>();
    TestModel model = Model();
    RenderObjectEntity& obj = actor->render_object;
    model.Bind(&obj);
    obj.shade = 60;
    obj.lightPositiveY = 90;
    obj.lightNegativeY = 20;
    // The actor's own model matrix: a quarter turn about y, with a precise
    // copy that is not the integer one.
    RenderMatrix own{};
    own.rotation[0][2] = 4096;
    own.rotation[1][1] = 4096;
    own.rotation[2][0] = -4096;
    own.translation[0] = 300;
    obj.model_matrix = own;
    PgxpBoneMatrix own_precise{};
    // 4095.5 and 300.25 have no integer form, so a precise matrix rebuilt from the integer one
    // after the relight would fail the checks at the end.
    own_precise.rot[0][2] = 4095.5;
    own_precise.rot[1][1] = 4096.0;
    own_precise.rot[2][0] = -4095.5;
    own_precise.trans[0] = 300.25;
    Pgxp_StoreBoneMatrix(&obj.model_matrix, &own_precise);

    Render_BuildEntityMatrix(&obj, 1);

    for (int v = 0; v < 3; ++v) {
        const uint32_t rest = LitUnder(obj, g_IdentityMatrixSource, model, v, &view_);
        EXPECT_EQ(g_RenderClutLookupTable[v], rest) << "vertex " << v;
        // Makes sure the test can tell the two poses apart; otherwise lighting under the wrong
        // matrix could pass unnoticed.
        EXPECT_NE(rest, LitUnder(obj, Identity(), model, v, &view_)) << "the mirror must show in vertex " << v;
    }
    // The second argument of the call chose buffer 1. The packets' tags are still 0, so the
    // colours arriving here show that the relight copies unlinked packets too.
    const RenderPacket34* lit = model.Quad(1);
    EXPECT_EQ(lit->colour1.r, g_RenderClutLookupTable[1] & 0xFF) << "buffer 1 gets every packet";
    EXPECT_EQ(model.Quad(0)->colour1.r, 0) << "buffer 0 is left alone";
    EXPECT_EQ(model.FlatTri(1)->colour0.g, (g_RenderVertexWorkWords[0] >> 8) & 0xFF);

    // The model matrix and its precise copy are back, and the world matrix
    // is built from them again.
    EXPECT_EQ(std::memcmp(&obj.model_matrix, &own, sizeof own), 0);
    PgxpBoneMatrix precise;
    Pgxp_LoadBoneMatrix(&obj.model_matrix, &precise);
    EXPECT_EQ(precise.rot[0][2], 4095.5);
    EXPECT_EQ(precise.trans[0], 300.25);
    EXPECT_EQ(std::memcmp(model.matrices[0].rotation, own.rotation, sizeof own.rotation), 0);
    EXPECT_EQ(model.matrices[0].translation[0], 300);
}

TEST_F(RestPoseTest, SceneObjectRelightsWithItsRootPartAtRest) {
    TestModel model = Model();
    RenderObjectEntity& obj = g_GameState.scene_object;
    // The global entity may hold data from elsewhere, so it is cleared before Bind fills in the
    // model's pointers. The fixture puts the old bytes back, which also removes these pointers to
    // a local model.
    std::memset(static_cast<void*>(&obj), 0, sizeof obj);
    model.Bind(&obj);
    obj.shade = 30;
    obj.lightPositiveY = 200;
    obj.lightNegativeY = 5;
    model.matrices[0].rotation[0][1] = 1000;  // anything but the rest matrix

    Render_BuildEntityMatrix(&obj, 0);

    // Unlike an actor's, the root matrix stays at rest after the call. The comparison covers the
    // whole matrix, so the translation must match as well.
    EXPECT_EQ(std::memcmp(&model.matrices[0], &g_IdentityMatrixSource, sizeof(RenderMatrix)), 0);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(g_RenderClutLookupTable[v], LitUnder(obj, g_IdentityMatrixSource, model, v, &view_)) << v;
    }
    EXPECT_EQ(model.Tri(0)->colour2.b, (g_RenderClutLookupTable[2] >> 16) & 0xFF);
    EXPECT_EQ(model.Tri(1)->colour2.b, 0) << "buffer 1 is left alone";
}

// In the animation bytes each coordinate sits in the last two of its four bytes, low byte first:
// 0xF8, 0xFF is 0xFFF8, or -8 as a signed number.
TEST_F(RestPoseTest, DrawWithAnimPosesUnderTheRestMatrixAndFillsBothBuffers) {
    // One bone, one frame, byte encoding: root (40, -8, 12), angles 0.
    const uint8_t animation[36] = {
        0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header
        1, 0, 40, 0, 1, 0, 0xF8, 0xFF, 1, 0, 12, 0,  // root x, y, z
        1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // bone 0 angles
    };
    TestModel model = Model();
    RenderObjectEntity obj{};
    model.Bind(&obj);
    obj.shade = 80;
    obj.lightPositiveY = 40;
    obj.lightNegativeY = 10;
    RenderMatrix own = Identity();
    // A translation the pose must not pick up: the checks expect z = 12 from the animation alone,
    // not 777 + 12.
    own.translation[2] = 777;
    obj.model_matrix = own;

    Render_InitRoomPrimState(&obj);
    // The const_cast is there because the parameter is not const. The entity keeps the pointer in
    // animation_data, so the array has to outlive its use through the entity.
    Render_DrawWithAnim(&obj, const_cast<uint8_t*>(animation), 0, &g_RenderLightingBlock);

    EXPECT_EQ(obj.animation_data, animation);
    EXPECT_EQ(std::memcmp(&obj.model_matrix, &own, sizeof own), 0) << "the model matrix is restored";
    // The pose was built in the rest matrix: mirrored rotation, and the root
    // translation mirrored on x.
    EXPECT_EQ(std::memcmp(model.matrices[0].rotation, g_IdentityMatrixSource.rotation, 18), 0);
    EXPECT_EQ(model.matrices[0].translation[0], -40);
    EXPECT_EQ(model.matrices[0].translation[1], -8);
    EXPECT_EQ(model.matrices[0].translation[2], 12);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(g_RenderClutLookupTable[v], LitUnder(obj, g_IdentityMatrixSource, model, v, &view_)) << v;
    }
    // No buffer is passed to Render_DrawWithAnim, and both packets of a class get the colours even
    // though their tags are 0.
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(model.Quad(b)->colour2.g, (g_RenderClutLookupTable[2] >> 8) & 0xFF) << "buffer " << b;
        EXPECT_EQ(model.FlatQuad(b)->colour0.r, g_RenderVertexWorkWords[0] & 0xFF) << "buffer " << b;
    }
}

}  // namespace
}  // namespace modellightingtest
