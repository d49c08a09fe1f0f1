// The effect model draw: random models under random placements against an
// independent Python model of the packets, and the rules one at a time:
// group order, back faces, the ordering entries 1-4095 with the bias, the
// codes per semi-transparency, colours per flat and shaded face, and bytes
// taken only by linked faces, to the buffer's last byte. Precise corners are
// the double transform's, marked as effect vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

using ModelDraw = ModelFixture;

// Builds small models as bytes, draws them with FieldFx_ModelDraw and reads the packets back
// through the ordering table. OneOfEach and OneTriangle shape the fixed cases, while RandomModel
// feeds both the comparison with the Python reference and the precise-corner check. Texture,
// semi-transparency and depth bias are global state set before a draw, and NewFrame empties the
// table and places the packet cursor but leaves those three alone. Faces take buffer space in
// group order, whereas packets at one depth are read back in the opposite order, which the
// expected offsets rely on.
uint16_t Uv(int u, int v) { return uint16_t((u & 0xFF) | (v & 0xFF) << 8); }

// One face of each group side by side in the plane z = 0, all facing the
// camera, with the vertex colours 0-3 in corner order.
ModelSpec OneOfEach() {
    ModelSpec s;
    s.colors = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    for (int g = 0; g < 4; ++g) {
        // Faces are 60 wide and start 80 apart, at -160, -80, 0 and 80, so they never overlap.
        const int x = -160 + 80 * g;
        const int first = int(s.vertices.size());
        s.vertices.push_back({int16_t(x), -30, 0, 0});
        s.vertices.push_back({int16_t(x + 60), -30, 0, 1});
        s.vertices.push_back({int16_t(x), 30, 0, 2});
        // Triangle groups get this fourth vertex too, though no face names it; every group then
        // starts at a multiple of four.
        s.vertices.push_back({int16_t(x + 60), 30, 0, 3});
        Face f;
        f.vertex = {first, first + 1, first + 2};
        // Each coordinate tells its group and corner apart: u is the group plus 10 per corner and
        // v is the corner plus 1, so the third corner of group 3 is (23, 3).
        f.uv = {Uv(g, 1), Uv(g + 10, 2), Uv(g + 20, 3)};
        if (g >= 2) {
            f.vertex.push_back(first + 3);
            f.uv.push_back(Uv(g + 30, 4));
        }
        s.groups[g].push_back(f);
    }
    return s;
}

// The order of the corners sets the winding and so whether the face is drawn. At least three are
// needed, because the face names vertices 0, 1 and 2.
ModelSpec OneTriangle(std::vector<std::array<int16_t, 2>> corners) {
    ModelSpec s;
    s.colors = {{200, 100, 50}};
    for (const auto& c : corners) s.vertices.push_back({c[0], c[1], 0, 0});
    s.groups[0].push_back({{0, 1, 2}, {Uv(0, 0), Uv(1, 1), Uv(2, 2)}});
    return s;
}

TEST_F(ModelDraw, GroupsAreDrawnInOrderWithTheirCodesColoursAndTexture) {
    ModelBlock block(Build(OneOfEach()));
    const GteMatrix at = Placement(0, 0, 0, 0, 0, 600);
    struct Case {
        int16_t semi;
        uint32_t semi_bit;
    };
    // Any nonzero value turns semi-transparency on, negative ones included, and adds 2 to the
    // code: 0x24 becomes 0x26.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{-5, 2}}) {
        NewFrame();
        // The page argument is wider than 16 bits on purpose: only 0x234A of 0x1234A may reach the
        // packet.
        FieldFx_ModelSetTexture(0x1234A, 0x7F13);
        FieldFx_ModelSetSemiTrans(c.semi);
        FieldFx_ModelDraw(block.model(), &at);
        const auto packets = Read();
        ASSERT_EQ(packets.size(), 4u) << c.semi;
        // All four at one depth: the last linked is read first.
        const uint32_t codes[4] = {0x3C, 0x2C, 0x34, 0x24};
        // Each offset is the sum of the sizes of the groups drawn before: 48 for a flat triangle,
        // 56 for a shaded one, 56 for a flat quad. The shaded quad therefore sits at 160 although
        // it is read first.
        const int offsets[4] = {48 + 56 + 56, 48 + 56, 48, 0};
        for (int k = 0; k < 4; ++k) {
            const auto& p = packets[size_t(k)];
            // Turns the reading order back into the group number: packet 0 is group 3, the shaded
            // quad.
            const int g = 3 - k;
            EXPECT_EQ(p.code(), codes[k] | c.semi_bit) << k;
            EXPECT_EQ(p.at - buffer(), offsets[k]) << k;
            EXPECT_EQ(p.clut(), 0x7F13u);
            EXPECT_EQ(p.page(), 0x234Au);
            const int corners = g >= 2 ? 4 : 3;
            for (int v = 0; v < corners; ++v) {
                EXPECT_EQ(p.u(v), g + 10 * v) << k << " corner " << v;
                EXPECT_EQ(p.v(v), 1 + v) << k << " corner " << v;
                // Flat faces take the first vertex's colour, shaded ones each vertex's.
                const bool shaded = g == 1 || g == 3;
                // Corner v uses colour v, whose components rise by 30 per index: corner 2 has 70,
                // 80, 90. Red is the low byte and blue the third.
                const uint32_t want = shaded ? uint32_t(10 + 30 * v) | uint32_t(20 + 30 * v) << 8 |
                                                   uint32_t(30 + 30 * v) << 16
                                             : 10u | 20u << 8 | 30u << 16;
                EXPECT_EQ(p.colour(v), want) << k << " corner " << v;
            }
        }
        EXPECT_EQ(g_DrawPacketOffset, 48 + 56 + 56 + 64);
    }
}

TEST_F(ModelDraw, FacesWhoseClipValueIsZeroOrLessAreNotDrawnAndTakeNoBytes) {
    const GteMatrix at = Placement(0, 0, 0, 0, 0, 500);
    struct Case {
        const char* what;
        std::vector<std::array<int16_t, 2>> corners;
        size_t drawn;
    };
    // Swapping the last two corners reverses the winding and with it the sign of the clip value.
    // Three corners on one line enclose no area, which gives exactly 0.
    const Case cases[] = {
        {"facing", {{{0, 0}}, {{100, 0}}, {{0, 100}}}, 1},
        {"turned away", {{{0, 0}}, {{0, 100}}, {{100, 0}}}, 0},
        {"edge on (clip value 0)", {{{0, 0}}, {{50, 50}}, {{100, 100}}}, 0},
    };
    for (const Case& c : cases) {
        ModelBlock block(Build(OneTriangle(c.corners)));
        // Starting at 104 rather than 0 shows that a rejected face leaves the cursor where it was,
        // while a drawn one moves it by 48 to 152.
        NewFrame(104);
        FieldFx_ModelDraw(block.model(), &at);
        EXPECT_EQ(Read().size(), c.drawn) << c.what;
        EXPECT_EQ(g_DrawPacketOffset, 104 + int32_t(48 * c.drawn)) << c.what;
    }
}

TEST_F(ModelDraw, EntriesOneTo4095WithTheBiasAreDrawnOthersNot) {
    ModelBlock block(Build(OneTriangle({{{0, 0}}, {{100, 0}}, {{0, 100}}})));
    const GteMatrix at = Placement(0, 0, 0, 0, 0, 800);
    NewFrame();
    FieldFx_ModelDraw(block.model(), &at);
    ASSERT_EQ(Read().size(), 1u);
    // The fixture's set-up leaves the bias at 0, so this entry comes from the depth alone and the
    // cases below can aim at an exact entry from it.
    const int depth = Read()[0].entry;  // the average depth alone
    ASSERT_GT(depth, 1);
    struct Case {
        int entry;
        bool drawn;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2000, true}, Case{4095, true}, Case{4096, false},
                         Case{-1, false}}) {
        NewFrame();
        // The entry is the depth plus the bias, so this bias puts the face at c.entry: were the
        // depth 200, entry 4095 would need 3895 and entry -1 would need -201.
        FieldFx_ModelSetDepthBias(int16_t(c.entry - depth));
        FieldFx_ModelDraw(block.model(), &at);
        const auto packets = Read();
        ASSERT_EQ(packets.size(), c.drawn ? 1u : 0u) << c.entry;
        if (c.drawn) {
            EXPECT_EQ(packets[0].entry, c.entry);
        }
        // A face rejected for its entry must not take buffer space either, just like one turned
        // away.
        EXPECT_EQ(g_DrawPacketOffset, c.drawn ? 48 : 0) << c.entry;
    }
}

TEST_F(ModelDraw, AFaceTakesItsBytesOnlyWhenTheyFitTheBuffer) {
    ModelBlock block(Build(OneOfEach()));
    const GteMatrix at = Placement(0, 0, 0, 0, 0, 600);
    struct Case {
        const char* what;
        int32_t offset;
        size_t drawn;
        int32_t after;
    };
    // The faces need 48, 56, 56 and 64 bytes in that order; a face that does
    // not fit is skipped and takes nothing. (Packet sizes are multiples of 8,
    // so a cursor that writes stays 8-aligned.)
    const Case cases[] = {
        {"all four to the last byte", kBufferBytes - 224, 4, kBufferBytes},
        {"8 bytes short for the last quad", kBufferBytes - 216, 3, kBufferBytes - 56},
        {"the flat triangle exactly", kBufferBytes - 48, 1, kBufferBytes},
        {"one byte short of everything", kBufferBytes - 47, 0, kBufferBytes - 47},
        {"a full buffer", kBufferBytes, 0, kBufferBytes},
    };
    for (const Case& c : cases) {
        NewFrame(c.offset);
        FieldFx_ModelDraw(block.model(), &at);
        EXPECT_EQ(Read().size(), c.drawn) << c.what;
        EXPECT_EQ(g_DrawPacketOffset, c.after) << c.what;
    }
    // The packets that end on the buffer's last byte must not have touched the guard bytes behind
    // it.
    EXPECT_TRUE(GuardsIntact());
}

// A random model: each group 0-4 faces over 3-12 vertices within +-160, a
// few colours, random texture words.
std::vector<uint8_t> RandomModel(std::mt19937& gen) {
    // Every random value is drawn from the caller's generator, so successive calls give different
    // models.
    auto in = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    ModelSpec s;
    const int colors = in(1, 6);
    // Values inside braces are evaluated left to right, so red, green and blue take the
    // generator's numbers in that order.
    for (int k = 0; k < colors; ++k) s.colors.push_back({uint8_t(in(0, 255)), uint8_t(in(0, 255)), uint8_t(in(0, 255))});
    const int vertices = in(4, 12);
    for (int k = 0; k < vertices; ++k)
        s.vertices.push_back({int16_t(in(-160, 160)), int16_t(in(-160, 160)), int16_t(in(-160, 160)), in(0, colors - 1)});
    for (int g = 0; g < 4; ++g) {
        const int faces = in(0, 4);
        for (int f = 0; f < faces; ++f) {
            Face face;
            for (int c = 0; c < (g < 2 ? 3 : 4); ++c) {
                // Indices are picked independently, so a face may name one vertex twice or more; a
                // triangle that does has no area.
                face.vertex.push_back(in(0, vertices - 1));
                face.uv.push_back(uint16_t(in(0, 0xFFFF)));
            }
            s.groups[g].push_back(face);
        }
    }
    return Build(s);
}

TEST_F(ModelDraw, RandomModelsAndPlacementsAgreeWithTheModel) {
    const int n = vntest::LongRunCases(300, 3000);
    // The fixed seed repeats the same run each time, so a reported case number can be found again.
    std::mt19937 gen(0x5EED56);
    auto in = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::vector<std::string> queries, got;
    for (int i = 0; i < n; ++i) {
        ModelBlock block(RandomModel(gen));
        view_ = Placement(in(-300, 300), in(0, 4095), in(-300, 300), in(-200, 200), in(-200, 200), in(0, 400));
        distance_ = in(150, 400);
        // The screen distance and offset go to the geometry library here and into the query below;
        // both sides must get the same numbers or every case would differ.
        SetGeomScreen(distance_);
        const int ofx = in(100, 220), ofy = in(80, 160);
        SetGeomOffset(ofx, ofy);
        const GteMatrix at = Placement(in(0, 4095), in(0, 4095), in(0, 4095), in(-300, 300), in(-300, 300),
                                       in(100, 1800));
        const int tpage = in(0, 0xFFFF), clut = in(0, 0xFFFF), semi = in(0, 2) == 0 ? 0 : in(-3, 3);
        // A quarter of the cases have no bias; the rest range widely enough to push faces past
        // both ends of the table.
        const int bias = in(0, 3) == 0 ? 0 : in(-500, 4100);
        // One case in five starts within 320 bytes of the buffer's end, so some faces do not fit;
        // the others start in the first 960 bytes. The factor 8 keeps the cursor aligned.
        const int offset = 8 * (in(0, 4) == 0 ? kBufferBytes / 8 - in(0, 40) : in(0, 120));
        FieldFx_ModelSetTexture(tpage, clut);
        FieldFx_ModelSetSemiTrans(int16_t(semi));
        FieldFx_ModelSetDepthBias(int16_t(bias));
        NewFrame(offset);
        FieldFx_ModelDraw(block.model(), &at);
        got.push_back(Flat());
        queries.push_back(DrawQuery{view_, at, distance_, ofx, ofy, tpage, clut, semi, bias, offset, block.copy()}.Text());
    }
    EXPECT_TRUE(GuardsIntact());
    // All queries go to the Python reference in one call after the loop, and its answers come back
    // in query order.
    const std::vector<std::string> want = testcmd::AskModelLines("tests/fieldfx/model_ref.py", queries);
    ASSERT_EQ(want.size(), got.size());
    int drawn = 0, mismatches = 0;
    for (int i = 0; i < n; ++i) {
        drawn += got[size_t(i)].rfind("0 0", 0) != 0;
        // The count is raised only when the lines differ, and only the first three differences are
        // printed in full.
        if (got[size_t(i)] != want[size_t(i)] && ++mismatches <= 3)
            ADD_FAILURE() << "case " << i << "\n  " << queries[size_t(i)] << "\n  C++:    " << got[size_t(i)]
                          << "\n  model:  " << want[size_t(i)];
    }
    EXPECT_EQ(mismatches, 0);
    // The cases must draw something to prove anything.
    EXPECT_GT(drawn, n / 2);
}

// The corner the double transform puts vertex v at.
std::array<double, 2> PreciseCorner(const GteMatrix& view, const GteMatrix& at, const FieldModelVertex& v, int h) {
    // Rotation entries are fixed point with 4096 as 1, so a product of two of them is divided by
    // 4096 x 4096 = 16777216. The model's translation passes through the view rotation only, hence
    // the single 4096 for t. The divide by depth needs world[2] to be nonzero, which the caller's
    // placements 900 or more units away provide.
    const double p[3] = {double(v.x), double(v.y), double(v.z)};
    double world[3];
    for (int i = 0; i < 3; ++i) {
        double r = 0;
        for (int k = 0; k < 3; ++k) {
            double rot = 0;
            for (int j = 0; j < 3; ++j) rot += double(view.m[i][j]) * at.m[j][k];
            r += rot / 16777216.0 * p[k];
        }
        double t = 0;
        for (int k = 0; k < 3; ++k) t += double(view.m[i][k]) * at.t[k];
        world[i] = r + t / 4096.0 + view.t[i];
    }
    return {kOffsetX + world[0] * h / world[2], kOffsetY + world[1] * h / world[2]};
}

TEST_F(ModelDraw, PreciseCornersAreTheDoubleTransformsAndMarkedAsEffectVertices) {
    std::mt19937 gen(0xC0C0);
    auto in = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    // The pass with precise geometry off runs last, so the loop ends with both switches at 0.
    for (const bool on : {true, false}) {
        Lumo_PgxpSetActive(on ? 1 : 0);
        Lumo_PgxpSetEffectEnabled(on ? 1 : 0);
        int checked = 0;
        for (int i = 0; i < 40; ++i) {
            ModelBlock block(RandomModel(gen));
            view_ = Placement(in(-200, 200), in(-300, 300), in(-200, 200), in(-100, 100), in(-100, 100), in(0, 300));
            const GteMatrix at =
                Placement(in(0, 4095), in(0, 4095), in(0, 4095), in(-200, 200), in(-200, 200), in(900, 1500));
            NewFrame();
            FieldFx_ModelDraw(block.model(), &at);
            const uint8_t* base = block.bytes();
            // Each packet's corners back to the model's vertices: decode the
            // faces in draw order from the model and match by screen word.
            for (const auto& p : Read()) {
                for (int k = 0; k < p.vertices(); ++k) {
                    float x = 0, y = 0, w = 0;
                    // The lookup takes both the address of the packet's corner word and its value,
                    // not a vertex number.
                    const int hit = Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w);
                    if (!on) {
                        EXPECT_EQ(hit, 0);
                        continue;
                    }
                    EXPECT_EQ(hit, 2) << "corner " << k;
                    // The nearest vertex of the model whose integer projection is this word.
                    double best = 1e9;
                    const FieldTexturedModel* m = block.model();
                    // Vertices follow the 16-byte header and the faces, 12 bytes per triangle and
                    // 16 per quad: with one face in each group they start at 16 + 24 + 32 = 72.
                    const size_t vertex_at = 16 + 12 * size_t(m->flatTris + m->shadedTris) +
                                             16 * size_t(m->flatQuads + m->shadedQuads);
                    for (size_t at_v = vertex_at; at_v + 8 <= m->colorOffset; at_v += 8) {
                        FieldModelVertex v;
                        // Copied out instead of read through a cast pointer, since the block is
                        // plain bytes.
                        std::memcpy(&v, base + at_v, sizeof v);
                        const auto c = PreciseCorner(view_, at, v, kDistance);
                        // A packet does not say which vertex a corner came from, so every vertex
                        // is tried and the smallest distance in pixels is kept.
                        best = std::min(best, std::hypot(c[0] - x, c[1] - y));
                    }
                    EXPECT_LT(best, 1e-3) << "corner " << k << " at " << x << ", " << y;
                    ++checked;
                }
            }
        }
        if (on) {
            // Without this floor the pass would succeed even if no face had been drawn.
            EXPECT_GT(checked, 100);
        }
    }
}

}  // namespace
}  // namespace modeltest
