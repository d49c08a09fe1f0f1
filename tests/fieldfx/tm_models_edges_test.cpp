// The drawers at the edges of their depth, level-of-detail and room rules,
// one primitive facing the camera at chosen depths; the reading contract
// (nothing outside the resource's bytes is read) on broken resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tm_models_fixture.h"

namespace tmmodels {
namespace {

// One primitive, the conditions it is drawn under and the outcome expected. Members left out of a
// row take the defaults, so a row that draws nothing can stop after its packet count.
struct EdgeCase {
    const char* what;
    Mode mode;
    int group;
    int d[4];       // corner depths; with depth factor 4096 the average depth is their sum
    // 4096 stands for a factor of one: z is the sum of the depths times the factor, divided by
    // 4096. With factor 1, three corners at 4096 give z = 3 and three at 5462 give z = 4.
    int zsf = 4096;
    int32_t bias = 0;
    uint32_t room = 18000;
    bool back = false;  // corners 1 and 2 swapped: facing away
    // Expected:
    int32_t error = 0;
    int packets = 0;
    // Compared for each packet found, so the -1 of a row without packets is never looked at.
    int entry = -1;
    int set = -1;  // texture level of a whole textured packet
};

// Most rows come in pairs on either side of a limit. The entry is (z + bias) / 4 rounded down:
// 3000 + 1095 gives 1023, and one more gives 1024. City quads take their first three corners, so
// four corners at 501 give 1503 + 500 = 2003 and entry 500. The flat model ignores the depth and
// uses the bias itself as the entry. Whether a primitive too far away is skipped or is an error
// depends on both the mode and the group.
const EdgeCase kEdges[] = {
    {"lit flat triangle at z + b = 4095 is drawn at 1023", Mode::Lit, 0, {1000, 1000, 1000}, 4096, 1095, 18000, false, 0, 1, 1023},
    {"lit flat triangle at z + b = 4096 is skipped", Mode::Lit, 0, {1000, 1000, 1000}, 4096, 1096, 18000, false, 0, 0},
    {"lit gouraud triangle at z + b = 4096 is drawn at 1024", Mode::Lit, 2, {1000, 1000, 1000}, 4096, 1096, 18000, false, 0, 1, 1024},
    {"lit gouraud quad at index 4096 is an error", Mode::Lit, 3, {5000, 5000, 6384, 9000}, 4096, 0, 18000, false, -2, 0},
    {"lit quads of groups 3 to 7 average their first three corners", Mode::Lit, 7, {1000, 1000, 1000, 30000}, 4096, 0, 18000, false, 0, 1, 750},
    {"lit flat quad averages all four corners", Mode::Lit, 1, {1000, 1000, 1000, 1000}, 4096, 0, 18000, false, 0, 1, 1000},
    {"lit: no room is an error even for a back-facing primitive", Mode::Lit, 0, {600, 600, 600}, 4096, 0, 31, true, -1, 0},
    {"tinted gouraud quad at z + b = 4096 is skipped", Mode::Tinted, 3, {1000, 1000, 2096, 1000}, 4096, 0, 18000, false, 0, 0},
    {"tinted flat quad at index 4096 is skipped", Mode::Tinted, 1, {4096, 4096, 4096, 4096}, 4096, 0, 18000, false, 0, 0},
    {"tinted textured quad at index 4096 is an error", Mode::Tinted, 5, {5000, 5000, 6384, 5000}, 4096, 0, 18000, false, -2, 0},
    {"flat model: a near primitive lands at entry b", Mode::Flat, 6, {300, 300, 300}, 4096, 77, 18000, false, 0, 1, 77},
    {"flat model: a far primitive lands at entry b", Mode::Flat, 7, {20000, 20000, 20000, 20000}, 4096, 77, 18000, false, 0, 1, 77},
    {"flat model: b = 4095 is the last entry", Mode::Flat, 0, {600, 600, 600}, 4096, 4095, 18000, false, 0, 1, 4095},
    {"flat model: b = 4096 is an error", Mode::Flat, 0, {600, 600, 600}, 4096, 4096, 18000, false, -2, 0},
    {"flat model: a back-facing primitive does not reach the index test", Mode::Flat, 0, {600, 600, 600}, 4096, 4096, 18000, true, 0, 0},
    // A negative index would link before the table's start.
    {"flat model: b = -1 is an error", Mode::Flat, 0, {600, 600, 600}, 4096, -1, 18000, false, -2, 0},
    {"city quad at z + B = 2003 is split", Mode::Poly, 5, {501, 501, 501, 501}, 4096, 500, 18000, false, 0, 4, 500},
    {"city quad at z + B = 2004 is whole with set 0", Mode::Poly, 5, {501, 501, 502, 501}, 4096, 500, 18000, false, 0, 1, 501, 0},
    {"city quad at z + B = 2039 keeps set 0", Mode::Poly, 5, {513, 513, 513, 513}, 4096, 500, 18000, false, 0, 1, 509, 0},
    {"city quad at z + B = 2040 takes set 1", Mode::Poly, 5, {513, 513, 514, 513}, 4096, 500, 18000, false, 0, 1, 510, 1},
    {"city quad at z + B = 2803 keeps set 1", Mode::Poly, 5, {768, 768, 767, 768}, 4096, 500, 18000, false, 0, 1, 700, 1},
    {"city quad at z + B = 2804 takes set 2", Mode::Poly, 5, {768, 768, 768, 768}, 4096, 500, 18000, false, 0, 1, 701, 2},
    {"city triangle at z + B = 1999 is split", Mode::Poly, 4, {500, 500, 499}, 4096, 500, 18000, false, 0, 4, 499},
    {"city triangle at z + B = 2000 is whole", Mode::Poly, 4, {500, 500, 500}, 4096, 500, 18000, false, 0, 1, 500, 0},
    {"split city triangle with 191 bytes of room is an error", Mode::Poly, 4, {500, 500, 499}, 4096, 500, 191, false, -1, 0},
    {"split city triangle with 192 bytes of room is drawn", Mode::Poly, 4, {500, 500, 499}, 4096, 500, 192, false, 0, 4, 499},
    {"whole city triangle with 48 bytes of room is drawn", Mode::Poly, 4, {500, 500, 500}, 4096, 500, 48, false, 0, 1, 500, 0},
    {"split city quad with 223 bytes of room is an error", Mode::Poly, 5, {501, 501, 501, 501}, 4096, 500, 223, false, -1, 0},
    {"city textured at z = 3 is skipped (4 x index - B = 0)", Mode::Poly, 4, {4096, 4096, 4096}, 1, 500, 18000, false, 0, 0},
    {"city textured at z = 4 is split", Mode::Poly, 4, {5462, 5462, 5462}, 1, 500, 18000, false, 0, 4, 126},
    {"city gouraud-textured at index 4096 is skipped", Mode::Poly, 6, {5294, 5295, 5295}, 4096, 500, 18000, false, 0, 0},
    {"city gouraud-textured at index 4095 is drawn", Mode::Poly, 6, {5294, 5295, 5294}, 4096, 500, 18000, false, 0, 1, 4095},
    {"city flat triangle at index 4096 is an error", Mode::Poly, 0, {5294, 5295, 5295}, 4096, 500, 18000, false, -2, 0},
    {"city: the depth tests come before the room test", Mode::Poly, 0, {600, 600, 600}, 4096, 500, 0, true, 0, 0},
    {"city: no room for a facing flat triangle is an error", Mode::Poly, 0, {600, 600, 600}, 4096, 500, 31, false, -1, 0},
    // A negative depth base can give a negative index to a near primitive.
    {"city flat triangle at a negative index is an error", Mode::Poly, 0, {300, 300, 300}, 4096, -1000, 18000, false, -2, 0},
};

class TmModelsEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TmModelsEdges, DepthLevelsAndRoom) {
    const EdgeCase& c = GetParam();
    // For a triangle the row gives three depths and the fourth is 0.
    Prim p = Facing(c.group, c.d[0], c.d[1], c.d[2], c.d[3]);
    // Exchanging two corners turns the winding round, which makes the primitive face away at the
    // same depths.
    if (c.back) std::swap(p.v[1], p.v[2]);
    Groups gs;
    gs.g[c.group].push_back(p);
    const bool poly = c.mode == Mode::Poly;
    // The city is a bare set of groups, while the other modes read a resource with a table of
    // models, here with a single one.
    Block block(poly ? BuildGroups(gs, true) : BuildModelResource({BuildGroups(gs, false)}), poly ? 0 : 1);
    Draw d;
    d.mode = c.mode;
    // Triangles and quads get the same factor, so a row need not say which of the two applies.
    d.zsf3 = d.zsf4 = c.zsf;
    d.bias = c.bias;
    d.room = c.room;
    Frame frame(c.room);
    RunDraw(d, block, &frame);
    EXPECT_EQ(frame.buffer()->error, c.error);
    const auto packets = frame.Packets();
    // An ASSERT, because packets[0] is read further down.
    ASSERT_EQ(int(packets.size()), c.packets);
    EXPECT_TRUE(frame.GuardIntact());
    for (const auto& k : packets) {
        EXPECT_EQ(k.entry, c.entry);
        // The top byte of the first colour is the primitive's code, and it must come through
        // unchanged whether the packet is whole or a part.
        EXPECT_EQ(k.code(), uint32_t(p.colors[0] >> 24));
    }
    if (c.set >= 0) {
        // Each texture level takes three words, so set 2 starts at tex[6]. Its first word, with
        // the first texture point and the palette, shows which level was chosen.
        EXPECT_EQ(packets[0].words[2], p.tex[3 * c.set]);
    }
    if (poly && c.group >= 4 && c.packets == 4) {
        // Split packets carry set 0's palette and page and the parent's colour.
        for (const auto& k : packets) {
            // The palette is the upper half of the first texture word and the page the upper half
            // of the second. A split always works from set 0, the level for the nearest
            // primitives.
            EXPECT_EQ(k.clut(), p.tex[0] >> 16);
            EXPECT_EQ(k.page(), p.tex[1] >> 16);
            EXPECT_EQ(k.words[0], p.colors[0]);
        }
    }
}

// Each row of the table runs as a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Rules, TmModelsEdges, ::testing::ValuesIn(kEdges));

// The split triangle's four packets, in the order they are drawn (the last
// linked first): its corners and edge midpoints, on screen and in the texture.
TEST(TmModelsSplit, TriangleQuartersInLinkOrder) {
    // 500 + 500 + 499 with the bias of 500 is 1999, the last value at which a city triangle is
    // still split.
    Prim p = Facing(4, 500, 500, 499);
    // The low byte is u and the next one v; the upper half holds the palette here and the page in
    // the next word.
    p.tex[0] = 0x7A110000u | 10 | 20 << 8;  // uv0 (10, 20), palette
    p.tex[1] = 0x00330000u | 31 | 41 << 8;  // uv1 (31, 41), page
    p.tex[2] = 0x00000000u | 51 | 0 << 8;   // uv2 (51, 0)
    Groups gs;
    gs.g[4].push_back(p);
    Block block(BuildGroups(gs, true));
    Draw d;
    d.mode = Mode::Poly;
    d.bias = 500;
    Frame frame(18000);
    RunDraw(d, block, &frame);
    const auto packets = frame.Packets();
    // The loops below index four packets, so the test has to stop here if there are fewer.
    ASSERT_EQ(packets.size(), 4u);
    // Texture midpoints: m01 (20, 30), m12 (41, 20), m02 (30, 10).
    const int want_uv[4][3][2] = {{{41, 20}, {51, 0}, {30, 10}},   // (m12, corner 2, m02), linked last
                                  {{20, 30}, {41, 20}, {30, 10}},  // (m01, m12, m02)
                                  {{20, 30}, {31, 41}, {41, 20}},  // (m01, corner 1, m12)
                                  {{10, 20}, {20, 30}, {30, 10}}}; // (corner 0, m01, m02)
    // Halves are rounded down: v of m01 is (20 + 41) / 2 = 30 and u of m02 is (10 + 51) / 2 = 30.
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(packets[size_t(k)].u(c), want_uv[k][c][0]) << k << " " << c;
            EXPECT_EQ(packets[size_t(k)].v(c), want_uv[k][c][1]) << k << " " << c;
        }
    // The midpoint screen points lie halfway between the corners'.
    const auto& last = packets[3];  // (corner 0, m01, m02)
    // packets[2].x(1) is corner 1 and last.x(0) corner 0. One pixel is allowed, since the midpoint
    // and the corners are each rounded to the screen.
    EXPECT_NEAR(last.x(1), (last.x(0) + packets[2].x(1)) / 2.0, 1.0);
    // Four packets of 48 bytes, the same 192 that the table of edges gives as just enough room.
    EXPECT_EQ(frame.buffer()->data - frame.base(), 192);
}

// A model of kind k with all counts 0 draws nothing and takes no room; the
// margin after a model's header is its culling margin.
TEST(TmModelsEmpty, EmptyKindDrawsNothingAndMarginsAreRead) {
    Groups empty, one;
    one.g[0].push_back(Facing(0, 600, 600, 600));
    // The empty model comes second, behind one that would draw, so a drawer that took the wrong
    // kind would leave packets.
    Block block(BuildModelResource({BuildGroups(one, false, 111), BuildGroups(empty, false, -222)}), 2);
    for (Mode m : {Mode::Lit, Mode::Flat, Mode::Tinted}) {
        Draw d;
        d.mode = m;
        d.kind = 1;
        d.bias = 10;
        Frame frame(18000);
        RunDraw(d, block, &frame);
        EXPECT_EQ(frame.buffer()->error, 0) << ModeName(m);
        // The write position has not moved, so not even an unlinked packet was left behind.
        EXPECT_EQ(frame.buffer()->data, frame.base()) << ModeName(m);
        EXPECT_TRUE(frame.Packets().empty()) << ModeName(m);
    }
    EXPECT_EQ(FxCommon_GetOffsetTableValue(block.view(), 0), 111);
    // A negative margin shows that the value is read as signed.
    EXPECT_EQ(FxCommon_GetOffsetTableValue(block.view(), 1), -222);
}

// A frame whose buffer already failed draws nothing more.
TEST(TmModelsEmpty, AFailedFrameDrawsNothingMore) {
    Groups one;
    // This triangle would be drawn in each of the four modes, so an empty frame can only come from
    // the error set beforehand.
    one.g[0].push_back(Facing(0, 600, 600, 600));
    Block models(BuildModelResource({BuildGroups(one, false)}), 1);
    Block city(BuildGroups(one, true));
    for (Mode m : {Mode::Lit, Mode::Flat, Mode::Tinted, Mode::Poly}) {
        Draw d;
        d.mode = m;
        // The city adds the depth to its bias, (1800 + 500) / 4 = entry 575, while the flat model
        // takes 10 as the entry itself.
        d.bias = m == Mode::Poly ? 500 : 10;
        Frame frame(18000);
        frame.buffer()->error = FXCOMMON_BUFFER_FULL;
        RunDraw(d, m == Mode::Poly ? city : models, &frame);
        // The first error has to survive: a later draw must not replace it with its own or clear
        // it.
        EXPECT_EQ(frame.buffer()->error, FXCOMMON_BUFFER_FULL) << ModeName(m);
        EXPECT_TRUE(frame.Packets().empty()) << ModeName(m);
    }
}

// Broken resources: every draw leaves the logic error, links nothing and
// (in blocks of exactly their size) reads nothing outside; the same bytes
// cut to their exact end still draw.
struct BrokenCase {
    const char* what;
    bool poly;
    int32_t kind;
    // The number of models the block claims to have. It is handed over apart from the bytes, so
    // the two can disagree.
    uint32_t kinds;
    int cut;          // bytes taken off the end
    int32_t patch_at; // a little-endian s32 written here (-1: none)
    int32_t patch;
    bool readable;
};

// The model table is one offset of four bytes for each kind, so a patch at 0 or 4 hits model 0 or
// 1, and with two kinds model 0 starts at byte 8. A header has its group offsets from byte 16 on,
// four bytes each, which puts group 7 of the city at 16 + 4 * 7 = 44. Kind 50000 of 100000 lies
// within its count, so only comparing the table with the bytes can reject it.
const BrokenCase kBroken[] = {
    {"the whole resource", false, 0, 2, 0, -1, 0, true},
    {"a negative kind", false, -1, 2, 0, -1, 0, false},
    {"a kind past the table", false, 2, 2, 0, -1, 0, false},
    {"a table longer than the bytes", false, 50000, 100000, 0, -1, 0, false},
    {"a negative model offset", false, 0, 2, 0, 0, -4, false},
    {"a model header past the end", false, 1, 2, 0, 4, 1 << 20, false},
    {"a group cut short by one byte", false, 1, 2, 1, -1, 0, false},
    {"a group starting before the resource", false, 0, 2, 0, 8 + 16, -100, false},
    {"the whole city", true, 0, 0, 0, -1, 0, true},
    {"a city cut inside its header", true, 0, 0, -1, -1, 0, false},
    {"a city group cut short by one byte", true, 0, 0, 1, -1, 0, false},
    {"a city group offset past the end", true, 0, 0, 0, 16 + 4 * 7, 1 << 30, false},
};

class TmModelsBroken : public ::testing::TestWithParam<BrokenCase> {};

// The check and the drawers have to agree: whatever the check rejects, the drawers must refuse
// whole, although most of the groups in it are still good.
TEST_P(TmModelsBroken, NothingOutsideIsRead) {
    const BrokenCase& c = GetParam();
    Groups gs;
    // One primitive in every group, so that no group is empty and its extent matters.
    for (int g = 0; g < 8; ++g) gs.g[g].push_back(Facing(g, 600, 600, 600, 600));
    std::vector<uint8_t> bytes = c.poly ? BuildGroups(gs, true) : BuildModelResource({BuildGroups(gs, false, 5), BuildGroups(gs, false, 6)});
    // The cut falls on the end of the last group, which in a model resource belongs to the second
    // model; that row therefore asks for kind 1.
    if (c.cut > 0) bytes.resize(bytes.size() - size_t(c.cut));
    // The header is 16 bytes and eight offsets, 48 in all, so at 40 the offsets of groups 6 and 7
    // are missing.
    if (c.cut < 0) bytes.resize(40);
    // Shifting the unsigned value gives the same bytes on any machine, for negative patches too:
    // -4 becomes FC FF FF FF.
    if (c.patch_at >= 0)
        for (int k = 0; k < 4; ++k) bytes[size_t(c.patch_at + k)] = uint8_t(uint32_t(c.patch) >> (8 * k));
    Block block(bytes, c.kinds);
    const bool ok = c.poly ? FxCommon_PolyResourceProblem(block.view()) == nullptr
                           : FxCommon_ModelProblem(block.view(), c.kind) == nullptr;
    EXPECT_EQ(ok, c.readable);
    // The three model drawers share one kind of resource, so each broken one is tried on all of
    // them.
    for (Mode m : c.poly ? std::vector<Mode>{Mode::Poly} : std::vector<Mode>{Mode::Lit, Mode::Flat, Mode::Tinted}) {
        Draw d;
        d.mode = m;
        d.kind = c.kind;
        d.bias = m == Mode::Poly ? 500 : 10;
        Frame frame(18000);
        RunDraw(d, block, &frame);
        if (c.readable) {
            EXPECT_EQ(frame.buffer()->error, 0) << ModeName(m);
            EXPECT_FALSE(frame.Packets().empty()) << ModeName(m);
        } else {
            EXPECT_EQ(frame.buffer()->error, FXCOMMON_BUFFER_LOGIC) << ModeName(m);
            EXPECT_TRUE(frame.Packets().empty()) << ModeName(m);
            // Refused before the first packet is written, not partway through the groups.
            EXPECT_EQ(frame.buffer()->data, frame.base()) << ModeName(m);
        }
    }
    if (!c.poly) {
        // The one readable row asks for kind 0, whose margin is 5. A broken model gives 0 even
        // where its margin is still there, as when only the last byte of kind 1 is missing.
        EXPECT_EQ(FxCommon_GetOffsetTableValue(block.view(), c.kind), c.readable ? 5 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Contract, TmModelsBroken, ::testing::ValuesIn(kBroken));

}  // namespace
}  // namespace tmmodels
