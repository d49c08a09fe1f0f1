// Drawing a model instance: culling and depth-sorting its primitives into
// the current ordering table, the cut plane, and the per-frame control that
// decides when a model is relit and into which buffers its colours go.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "model_fixture.h"
#include "platform/render/video_settings.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"

namespace {

// One primitive of every class on vertices of its own: a textured quad on
// 0-3, a textured triangle on 4-6, a Gouraud quad on 7-10 and a Gouraud
// triangle on 11-13.
const char* const kFourKinds = R"({
  "parts": [{"vertex_start": 0, "vertex_count": 14, "bound": [0, 0, 0, 10]}],
  "vertices": [[0,0,0,0],[1,0,0,0],[2,0,0,0],[3,0,0,0],[4,0,0,0],[5,0,0,0],[6,0,0,0],[7,0,0,0],[8,0,0,0],
               [9,0,0,0],[10,0,0,0],[11,0,0,0],[12,0,0,0],[13,0,0,0]],
  "prims": [
    {"kind_class": 52, "corners": [0,1,2,3]},
    {"kind_class": 40, "corners": [4,5,6]},
    {"kind_class": 36, "corners": [7,8,9,10]},
    {"kind_class": 28, "corners": [11,12,13]}
  ]
})";
constexpr size_t kPacketAt[4] = {0, 128, 240, 336};
constexpr size_t kPacketSize[4] = {64, 56, 48, 40};
constexpr size_t kCornerStride[4] = {12, 12, 8, 8};
constexpr int kCorners[4] = {4, 3, 4, 3};
constexpr int kFirstVertex[4] = {0, 4, 7, 11};

// Two parts for the cut plane: part 0 reaches below y = 0, part 1 (its
// bound sphere wholly above) has a vertex below it all the same.
const char* const kCutModel = R"({
  "parts": [
    {"vertex_start": 0, "vertex_count": 4, "bound": [0, 0, 0, 10]},
    {"vertex_start": 4, "vertex_count": 4, "bound": [0, -100, 0, 20]}
  ],
  "vertices": [[0,-20,0,0],[0,0,0,0],[0,5,0,0],[0,30,0,0],[0,-120,0,0],[0,-90,0,0],[0,60,0,0],[0,-100,0,0]],
  "prims": [{"kind_class": 52, "corners": [0,1,2,3]}]
})";

// A small drawable model for the per-frame control.
const char* const kTriangle = R"({
  "parts": [{"vertex_start": 0, "vertex_count": 3, "bound": [0, 0, 0, 10]}],
  "vertices": [[0,0,0,0],[40,0,0,1],[0,40,0,2]],
  "prims": [{"kind_class": 28, "corners": [0,1,2]}]
})";
// A model without primitives.
const char* const kEmpty = R"({
  "parts": [{"vertex_start": 0, "vertex_count": 3}],
  "vertices": [[0,0,0,0],[1,0,0,0],[0,1,0,0]]
})";

constexpr uint32_t Pack(int x, int y) { return static_cast<uint16_t>(x) | static_cast<uint32_t>(y) << 16; }
constexpr uint64_t kTagMarker = 0x7777;
constexpr uint64_t OtEnd(int e) { return 0xE0000000ull + e; }

struct Instance {
    std::vector<uint8_t> model;
    std::vector<uint64_t> block = std::vector<uint64_t>(512, 0);
    RenderObjectEntity obj{};

    ::testing::AssertionResult Build(const char* desc, RenderObjectEntity* into = nullptr) {
        if (auto built = modeltest::BuildModel(desc, &model); !built) return built;
        RenderObjectEntity* target = into ? into : &obj;
        void* textures = nullptr;
        Render_SetupEntityPrims(target, model.data(), block.data(), 704, 128, 0, 450, 0, &textures, 1);
        return ::testing::AssertionSuccess();
    }
    uint8_t* Packet(int prim, int buffer) {
        return reinterpret_cast<uint8_t*>(block.data()) + kPacketAt[prim] + size_t(buffer) * kPacketSize[prim];
    }
};

uint64_t& Tag(uint8_t* packet) { return *reinterpret_cast<uint64_t*>(packet); }
uint32_t& Sxy(uint8_t* packet, int prim, int corner) {
    return *reinterpret_cast<uint32_t*>(packet + 16 + size_t(corner) * kCornerStride[prim] + 4);
}
uint32_t& Colour(uint8_t* packet, int prim, int corner) {
    return *reinterpret_cast<uint32_t*>(packet + 16 + size_t(corner) * kCornerStride[prim]);
}

class ModelDraw : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ordering_[0] = g_GameState.render_buffers.ordering[0];
        saved_ordering_[1] = g_GameState.render_buffers.ordering[1];
        saved_slot_ = g_ActiveDrawSlot;
        saved_lighting_ = g_RenderLightingBlock;
        saved_h_ = gte_h;
        saved_ofx_ = gte_ofx;
        saved_ofy_ = gte_ofy;
        for (int b = 0; b < 2; ++b) {
            ot_[b].resize(kOrderingTableEntries);
            ClearOt(b);
            g_GameState.render_buffers.ordering[b] = ot_[b].data();
        }
        SetGeomScreen(300);
        SetGeomOffset(160, 112);
        Lumo_VideoSetDynamicLighting(0);
    }
    void TearDown() override {
        g_GameState.render_buffers.ordering[0] = saved_ordering_[0];
        g_GameState.render_buffers.ordering[1] = saved_ordering_[1];
        g_ActiveDrawSlot = saved_slot_;
        g_RenderLightingBlock = saved_lighting_;
        gte_h = saved_h_;
        gte_ofx = saved_ofx_;
        gte_ofy = saved_ofy_;
        Lumo_VideoSetDynamicLighting(0);
        Lumo_PgxpSetActive(0);
    }
    void ClearOt(int b) {
        for (int e = 0; e < kOrderingTableEntries; ++e) ot_[b][e] = OT_TYPE{OtEnd(e), 0};
    }
    // The packets linked at entry e of buffer b's table, head first.
    std::vector<uint64_t> Chain(int b, int e) const {
        std::vector<uint64_t> chain;
        for (uint64_t at = ot_[b][e].tag; at != OtEnd(e) && chain.size() < 16;
             at = *reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(at)))
            chain.push_back(at);
        return chain;
    }
    int ChangedEntries(int b) const {
        int n = 0;
        for (int e = 0; e < kOrderingTableEntries; ++e) n += ot_[b][e].tag != OtEnd(e);
        return n;
    }

    std::vector<OT_TYPE> ot_[2];

private:
    OT_TYPE* saved_ordering_[2] = {};
    int32_t saved_slot_ = 0;
    RenderLightingState saved_lighting_{};
    uint16_t saved_h_ = 0;
    int32_t saved_ofx_ = 0, saved_ofy_ = 0;
};

// ---- Primitive building ----------------------------------------------------

enum class Shape { kCounterClockwise, kClockwise, kCollinear };
enum class Outcome { kLinked, kCulled, kKept };

struct OrderCase {
    const char* name;
    Shape shape;
    uint32_t quad_depths[4];
    uint32_t tri_depths[3];
    Outcome quad, tri;
    int quad_entry, tri_entry;
};

const OrderCase kOrderCases[] = {
    {"near", Shape::kCounterClockwise, {100, 200, 300, 400}, {100, 200, 301}, Outcome::kLinked, Outcome::kLinked, 62,
     50},
    {"clockwise", Shape::kClockwise, {100, 200, 300, 400}, {100, 200, 301}, Outcome::kCulled, Outcome::kCulled, 0, 0},
    {"collinear", Shape::kCollinear, {100, 200, 300, 400}, {100, 200, 301}, Outcome::kCulled, Outcome::kCulled, 0, 0},
    {"just inside the table", Shape::kCounterClockwise, {0x4000, 0x4000, 0x4000, 0x3FFF}, {0x4000, 0x4000, 0x3FFE},
     Outcome::kLinked, Outcome::kLinked, 0xFFF, 0xFFF},
    {"at the limit", Shape::kCounterClockwise, {0x4000, 0x4000, 0x4000, 0x4000}, {0x4000, 0x4000, 0x4000},
     Outcome::kKept, Outcome::kKept, 0, 0},
    {"beyond the limit and clockwise", Shape::kClockwise, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF},
     Outcome::kCulled, Outcome::kCulled, 0, 0},
};

class PrimitiveOrdering : public ModelDraw, public ::testing::WithParamInterface<OrderCase> {};

void SetCorners(int prim, Shape shape, const uint32_t* depths) {
    // Console corner order: 0, 1, 2 and 1, 3, 2 for a quad.
    static const int kCcw[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    static const int kCw[4][2] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}};
    static const int kLine[4][2] = {{0, 0}, {5, 5}, {10, 10}, {20, 20}};
    const auto& xy = shape == Shape::kCounterClockwise ? kCcw : shape == Shape::kClockwise ? kCw : kLine;
    for (int k = 0; k < kCorners[prim]; ++k) {
        const int v = kFirstVertex[prim] + k;
        g_RenderClutLookupTable[v + 3] = Pack(xy[k][0] + 100 * prim, xy[k][1] + 7 * prim);
        g_RenderVertexWorkWords[v + 3] = depths[k];
    }
}

// The reversed draw (a mirror image) must treat each primitive as the normal
// draw treats the same primitive wound the other way.
Shape WoundTheOtherWay(Shape s) {
    if (s == Shape::kCounterClockwise) return Shape::kClockwise;
    if (s == Shape::kClockwise) return Shape::kCounterClockwise;
    return s;
}

TEST_P(PrimitiveOrdering, CullsSortsAndLinksTheCurrentBuffer) {
    const OrderCase& c = GetParam();
    for (int run = 0; run < 4; ++run) {
        const int slot = run & 1;
        const bool reversed = run >= 2;
        SCOPED_TRACE("draw buffer " + std::to_string(slot) + (reversed ? ", reversed draw" : ""));
        ClearOt(0);
        ClearOt(1);
        Instance inst;
        ASSERT_TRUE(inst.Build(kFourKinds));
        for (int p = 0; p < 4; ++p) {
            const Shape shape = reversed ? WoundTheOtherWay(c.shape) : c.shape;
            SetCorners(p, shape, p == 0 || p == 2 ? c.quad_depths : c.tri_depths);
            for (int b = 0; b < 2; ++b) Tag(inst.Packet(p, b)) = kTagMarker;
        }
        g_ActiveDrawSlot = slot;

        if (reversed) {
            Render_DrawReversedPrimitives(&inst.obj);
        } else {
            Render_DrawTexturedQuads(&inst.obj);
        }

        std::map<int, std::vector<uint64_t>> expected;  // entry -> chain, head first
        for (int p = 0; p < 4; ++p) {
            const bool quad = p == 0 || p == 2;
            const Outcome want = quad ? c.quad : c.tri;
            uint8_t* packet = inst.Packet(p, slot);
            uint8_t* other = inst.Packet(p, slot ^ 1);
            EXPECT_EQ(Tag(other), kTagMarker) << "primitive " << p << ": the other buffer is not touched";
            for (int k = 0; k < kCorners[p]; ++k) EXPECT_EQ(Sxy(other, p, k), 0u) << "primitive " << p;
            if (want == Outcome::kCulled) {
                EXPECT_EQ(Tag(packet), 0u) << "primitive " << p << " keeps a stale link";
            } else if (want == Outcome::kKept) {
                EXPECT_EQ(Tag(packet), kTagMarker) << "primitive " << p << " beyond the table had its link cleared";
            } else {
                const int entry = quad ? c.quad_entry : c.tri_entry;
                expected[entry].insert(expected[entry].begin(), reinterpret_cast<uintptr_t>(packet));
                for (int k = 0; k < kCorners[p]; ++k) {
                    EXPECT_EQ(Sxy(packet, p, k), g_RenderClutLookupTable[kFirstVertex[p] + k + 3])
                        << "primitive " << p << " corner " << k;
                }
            }
        }
        for (const auto& [entry, chain] : expected) EXPECT_EQ(Chain(slot, entry), chain) << "entry " << entry;
        EXPECT_EQ(ChangedEntries(slot), static_cast<int>(expected.size()));
        EXPECT_EQ(ChangedEntries(slot ^ 1), 0) << "the other buffer's table";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrimitiveOrdering, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             std::string name;
                             for (const char* s = info.param.name; *s; ++s) name += std::isalnum(*s) ? *s : '_';
                             return name;
                         });

TEST_F(ModelDraw, PreciseWindingDecidesWhereTheScreenWordsAreCollinear) {
    Instance inst;
    ASSERT_TRUE(inst.Build(kFourKinds));
    Lumo_PgxpSetActive(1);
    Lumo_PgxpSetCulling(1);
    // Integer corners on a line; their precise positions make a small
    // counter-clockwise triangle.
    const uint32_t depths[4] = {500, 500, 500, 500};
    const float precise[3][2] = {{0.0f, 0.0f}, {5.4f, 4.6f}, {10.0f, 10.0f}};
    for (int p = 0; p < 4; ++p) SetCorners(p, Shape::kCollinear, depths);
    for (int k = 0; k < 3; ++k) {
        const int v = kFirstVertex[3] + k;
        Lumo_GteStorePgxpVertex(&g_RenderClutLookupTable[v + 3], g_RenderClutLookupTable[v + 3], precise[k][0],
                                precise[k][1], 500.0f);
    }
    g_ActiveDrawSlot = 0;

    Render_DrawTexturedQuads(&inst.obj);

    uint8_t* packet = inst.Packet(3, 0);
    EXPECT_EQ(Chain(0, 500 / 4), std::vector<uint64_t>{reinterpret_cast<uintptr_t>(packet)});
    EXPECT_EQ(Tag(inst.Packet(1, 0)), 0u) << "the triangle without precise positions stays culled";
    float x = 0, y = 0, w = 0;
    ASSERT_EQ(Lumo_PgxpLookupVertex(&Sxy(packet, 3, 1), Sxy(packet, 3, 1), &x, &y, &w), 1)
        << "the packet's corner lost its precise position";
    EXPECT_FLOAT_EQ(x, 5.4f);
    EXPECT_FLOAT_EQ(y, 4.6f);
}

// ---- The cut plane ---------------------------------------------------------

struct CutInstance : Instance {
    RenderMatrix view{};
    ::testing::AssertionResult Prepare() {
        if (auto built = Build(kCutModel); !built) return built;
        // Part 0 at x 100, part 1 lowered by 50: part 1's bound point is at
        // y -50, radius 20, wholly above y = 0.
        obj.matrices[0].translation[0] = 100;
        obj.matrices[1].translation[1] = 50;
        for (int i = 0; i < 3; ++i) view.rotation[i][i] = 4096;
        view.translation[2] = 1000;
        return ::testing::AssertionSuccess();
    }
};

struct FlattenCase {
    int32_t limit;
    uint16_t flags;
    std::vector<int> flattened;  // all of part 0, whose bound point is at (100, 0, 0)
    uint8_t variant_visible;
};

// The screen word of world (x, y, z) under the cut tests' view.
uint32_t Projected(int x, int y, int z) {
    MATRIX view{};
    for (int i = 0; i < 3; ++i) view.m[i][i] = 4096;
    view.t[2] = 1000;
    SetRotMatrix(&view);
    SetTransMatrix(&view);
    SVECTOR v{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    int32_t sxy = 0, p = 0, flag = 0;
    RotTransPers(&v, &sxy, &p, &flag);
    return static_cast<uint32_t>(sxy);
}

class CutPlaneFlatten : public ModelDraw, public ::testing::WithParamInterface<FlattenCase> {};

TEST_P(CutPlaneFlatten, VerticesBelowThePlaneTakeTheirPartsPointOnIt) {
    const FlattenCase& c = GetParam();
    CutInstance inst;
    ASSERT_TRUE(inst.Prepare());
    for (int v = 0; v < 8; ++v) g_RenderClutLookupTable[v + 3] = 0xAAAA0000u + v;
    inst.obj.flags_9C = c.flags;
    inst.obj.variant_visible = 7;

    Render_DrawObjectVariant(&inst.obj, c.limit, &inst.view);

    const uint32_t word = Projected(100, c.limit, 0);
    for (int v = 0; v < 8; ++v) {
        const bool flat = std::find(c.flattened.begin(), c.flattened.end(), v) != c.flattened.end();
        EXPECT_EQ(g_RenderClutLookupTable[v + 3], flat ? word : 0xAAAA0000u + v) << "vertex " << v;
    }
    EXPECT_EQ(inst.obj.variant_visible, c.variant_visible);
}

// A vertex exactly on the plane is not below it; part 1's sphere stays
// above every plane here although one of its vertices does not, and at y 20
// part 0's sphere (bottom at 10) does not reach the plane either.
INSTANTIATE_TEST_SUITE_P(Cases, CutPlaneFlatten,
                         ::testing::Values(FlattenCase{0, 0, {2, 3}, 1}, FlattenCase{0, 0x0200, {2, 3}, 0},
                                           FlattenCase{-10, 0, {1, 2, 3}, 1}, FlattenCase{5, 0, {3}, 1},
                                           FlattenCase{20, 0, {}, 1}));

TEST_F(ModelDraw, CutPlaneFlattensWholeModelHidesIt) {
    // All eight vertices below a plane both spheres reach: the count equals
    // the model's visible_part_count (8) and the primitives are not built.
    CutInstance inst;
    ASSERT_TRUE(inst.Prepare());
    inst.obj.variant_visible = 1;
    Render_DrawObjectVariant(&inst.obj, -2000, &inst.view);
    EXPECT_EQ(inst.obj.variant_visible, 0);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(g_RenderClutLookupTable[v + 3], Projected(100, -2000, 0)) << v;
    for (int v = 4; v < 8; ++v) EXPECT_EQ(g_RenderClutLookupTable[v + 3], Projected(0, -2000, 0)) << v;
}

TEST_F(ModelDraw, CutPlaneWithoutAViewDoesNothing) {
    CutInstance inst;
    ASSERT_TRUE(inst.Prepare());
    for (int v = 0; v < 8; ++v) g_RenderClutLookupTable[v + 3] = 0x1234;
    inst.obj.variant_visible = 5;
    Render_DrawObjectVariant(&inst.obj, 0, nullptr);
    EXPECT_EQ(inst.obj.variant_visible, 5);
    for (int v = 0; v < 8; ++v) EXPECT_EQ(g_RenderClutLookupTable[v + 3], 0x1234u);
}

TEST_F(ModelDraw, CutPlaneColoursVerticesBelowAndCopiesIntoLinkedPackets) {
    CutInstance inst;
    ASSERT_TRUE(inst.Prepare());
    for (int v = 0; v < 8; ++v) g_RenderClutLookupTable[v] = 0x3C000000u | (0x101010u * v);
    g_ActiveDrawSlot = 1;
    Tag(inst.Packet(0, 1)) = kTagMarker;  // linked this frame
    Tag(inst.Packet(0, 0)) = 0;

    Render_DrawObjectAlt(&inst.obj, 0, 200, 100, 50);

    for (int v = 0; v < 8; ++v) {
        const bool below = v == 2 || v == 3;
        EXPECT_EQ(g_RenderClutLookupTable[v], below ? 0x3C3264C8u : 0x3C000000u | (0x101010u * v)) << "vertex " << v;
    }
    EXPECT_EQ(Colour(inst.Packet(0, 1), 0, 3) & 0xFFFFFF, 0x3264C8u) << "the linked packet of the current buffer";
    EXPECT_EQ(Colour(inst.Packet(0, 0), 0, 3) & 0xFFFFFF, 0u) << "the other buffer";
}

// ---- Per-frame control -----------------------------------------------------

constexpr uint32_t kPaint = 0x030201;

// Instances that only fill the relight tracker: drawing one pool of 64
// fresh instances leaves exactly them tracked, so each test starts with
// none of its own instances known. The pools alternate, as the instances of
// a pool drawn last are still known.
void ForgetTrackedInstances() {
    static Instance shared;
    static RenderObjectEntity pools[2][64];
    static int next = 0;
    static bool built = false;
    if (!built) {
        ASSERT_TRUE(shared.Build(kEmpty));
        built = true;
    }
    for (RenderObjectEntity& o : pools[next]) {
        o = shared.obj;
        Render_DrawEntity(&o, nullptr);
    }
    next ^= 1;
}

class FrameControl : public ModelDraw {
protected:
    void SetUp() override {
        ModelDraw::SetUp();
        ForgetTrackedInstances();
    }
    // A candidate for relighting: lit, neutral colour, not faded out.
    std::unique_ptr<Instance> Lit() {
        auto inst = std::make_unique<Instance>();
        EXPECT_TRUE(inst->Build(kTriangle));
        inst->obj.shade = 40;
        inst->obj.lightPositiveY = 20;
        return inst;
    }
    // A frame in draw buffer `slot`: the projection's screen words (a
    // visible triangle) and both buffers' packet colours painted.
    static void Frame(RenderObjectEntity* obj, int slot, const RenderMatrix* view = nullptr) {
        g_ActiveDrawSlot = slot;
        const int xy[3][2] = {{0, 0}, {40, 0}, {0, 40}};
        for (int v = 0; v < 3; ++v) {
            g_RenderClutLookupTable[v + 3] = Pack(xy[v][0], xy[v][1]);
            g_RenderVertexWorkWords[v + 3] = 400;
        }
        auto* packets = obj->primitive_buffer;
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 3; ++k) {
                uint32_t& c = *reinterpret_cast<uint32_t*>(packets + b * 40 + 16 + k * 8);
                c = (c & 0xFF000000u) | kPaint;
            }
        Render_DrawEntity(obj, const_cast<RenderMatrix*>(view));
    }
    // Whether draw buffer b's packet got new colours.
    static bool Coloured(const RenderObjectEntity* obj, int b) {
        const auto* c = reinterpret_cast<const uint32_t*>(obj->primitive_buffer + b * 40 + 16);
        return (c[0] & 0xFFFFFF) != kPaint;
    }
};

TEST_F(FrameControl, TogglingDynamicLightingRelightsOnceInBothBuffers) {
    auto inst = Lit();
    RenderObjectEntity* obj = &inst->obj;
    struct Step {
        int dynamic;
        bool buffer0, buffer1;
        const char* what;
    };
    const Step steps[] = {
        {0, false, false, "first sight, option off: not lit"},
        {1, true, true, "option switched on: relit into both buffers"},
        {1, true, false, "option on, same generation: lit into the current buffer only"},
        {1, false, true, "again, the other buffer"},
        {0, true, true, "option switched off: relit into both buffers"},
        {0, false, false, "option off, already relit: nothing"},
    };
    int slot = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Lumo_VideoSetDynamicLighting(s.dynamic);
        Frame(obj, slot);
        EXPECT_EQ(Coloured(obj, 0), s.buffer0);
        EXPECT_EQ(Coloured(obj, 1), s.buffer1);
        slot ^= 1;
    }
}

TEST_F(FrameControl, AFirstSightIsNotRelit) {
    Lumo_VideoSetDynamicLighting(1);
    auto first = Lit();
    Frame(&first->obj, 0);  // the option's change is seen here
    auto inst = Lit();
    Frame(&inst->obj, 1);
    EXPECT_TRUE(Coloured(&inst->obj, 1)) << "lit every frame while the option is on";
    EXPECT_FALSE(Coloured(&inst->obj, 0)) << "a first sight must not be relit into both buffers";
}

TEST_F(FrameControl, TheTrackerHoldsTheLast64Instances) {
    std::vector<std::unique_ptr<Instance>> all;
    for (int i = 0; i < 65; ++i) {
        all.push_back(Lit());
        Frame(&all.back()->obj, 0);
    }
    Lumo_VideoSetDynamicLighting(1);
    // The 65th took the first one's slot: the last 64 are relit into both
    // buffers, the first is new again.
    for (int i = 1; i < 65; ++i) {
        Frame(&all[i]->obj, 1);
        EXPECT_TRUE(Coloured(&all[i]->obj, 0)) << "instance " << i;
        EXPECT_TRUE(Coloured(&all[i]->obj, 1)) << "instance " << i;
    }
    Frame(&all[0]->obj, 1);
    EXPECT_FALSE(Coloured(&all[0]->obj, 0));
    EXPECT_TRUE(Coloured(&all[0]->obj, 1));
}

TEST_F(FrameControl, RestPoseRebuildFillsThisBufferNowAndTheOtherNext) {
    // The room's own model: its rest-pose relight needs no actor.
    const RenderObjectEntity saved = g_GameState.scene_object;
    Instance inst;
    ASSERT_TRUE(inst.Build(kTriangle, &g_GameState.scene_object));
    RenderObjectEntity* obj = &g_GameState.scene_object;
    obj->shade = 50;
    obj->flags_9C = 0x0020;

    Frame(obj, 1);
    EXPECT_TRUE(Coloured(obj, 1));
    EXPECT_FALSE(Coloured(obj, 0));
    EXPECT_EQ(obj->flags_9C, 0x0040);
    EXPECT_EQ(obj->reserved9f, 0);

    Frame(obj, 0);
    EXPECT_TRUE(Coloured(obj, 0));
    EXPECT_FALSE(Coloured(obj, 1));
    EXPECT_EQ(obj->flags_9C, 0);

    Frame(obj, 1);
    EXPECT_FALSE(Coloured(obj, 0));
    EXPECT_FALSE(Coloured(obj, 1));
    g_GameState.scene_object = saved;
}

// What a script waiting on a model fade watches is the fade's flag: a fade
// longer than its length can hold runs 127 frames, and the frame after them
// clears the flag.
TEST_F(FrameControl, ALongFadeEndsAndClearsItsFlag) {
    struct Case {
        uint16_t flag;
        uint16_t after;  // flags once the fade ended
    } cases[] = {{0x0004, 0x0820}, {0x0002, 0x0200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        auto inst = Lit();
        RenderObjectEntity* obj = &inst->obj;
        obj->flags_9C = uint16_t(c.flag | (c.flag == 0x0004 ? 0x0200 : 0));
        Anim_SetInterpRate(obj, 300);
        int frames = 0;
        while ((obj->flags_9C & c.flag) && frames < 400) Frame(obj, frames++ & 1);
        EXPECT_EQ(frames, 128);
        EXPECT_EQ(obj->flags_9C, c.after);
    }
}

TEST_F(FrameControl, NothingWithoutPackets) {
    auto inst = Lit();
    inst->obj.draw_count = 0;
    inst->obj.flags_9C = 0x0020;
    Frame(&inst->obj, 0);
    EXPECT_EQ(inst->obj.flags_9C, 0x0020);
    EXPECT_EQ(Tag(inst->Packet(0, 0)), 0u);
    EXPECT_FALSE(Coloured(&inst->obj, 0));
}

}  // namespace
