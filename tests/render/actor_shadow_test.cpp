// The actor's ground shadow: the quad's fixed texture and blending, its
// darkness, its place and heading under the followed bone (checked against the
// corners projected straight from world space), its depth, the conditions
// that leave it out, and the fallback for a shadow bone the model lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../fakes/fake_support.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "render/camera.h"
#include "render/model_pipeline.h"

namespace {

constexpr int16_t kOne = 4096;
constexpr int32_t kH = 512;

struct Point {
    int32_t x, y, z;
};

MATRIX Identity() {
    MATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = kOne;
    return m;
}

// A screen word and depth of a point given in camera space.
struct Projected {
    int32_t sxy;
    int32_t depth;
};
Projected ProjectCamera(Point c) {
    const MATRIX id = Identity();
    SetRotMatrix(&id);
    SetTransMatrix(&id);
    const SVECTOR v{int16_t(c.x), int16_t(c.y), int16_t(c.z), 0};
    Projected out{};
    int32_t p, flag;
    out.depth = RotTransPers(&v, &out.sxy, &p, &flag);
    return out;
}

class ActorShadow : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scroll_ = g_GeomScroll;
        saved_slot_ = g_ActiveDrawSlot;
        saved_floor_ = g_RoomFloorY;
        saved_ot_[0] = g_GameState.render_buffers.ordering[0];
        saved_ot_[1] = g_GameState.render_buffers.ordering[1];
        for (int b = 0; b < 2; ++b) {
            ot_[b].assign(kOrderingTableEntries, OT_TYPE{});
            g_GameState.render_buffers.ordering[b] = ot_[b].data();
        }
        g_ActiveDrawSlot = 0;
        g_RoomFloorY = 0;
        view_ = Identity();
        view_.t[2] = 1024;
        distance_ = kH;
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view_);
        g_GeomScroll.position.projectionDistance = &distance_;
        SetGeomOffset(160, 112);

        header_ = RenderObjectHeader{};
        header_.part_count = 2;
        header_.shadow_radius = 64;
        for (RenderMatrix& m : bones_) {
            m = RenderMatrix{};
            m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = kOne;
        }
        bones_[1].translation[0] = 40;
        bones_[1].translation[1] = -300;  // the bone's own height is not the shadow's
        bones_[1].translation[2] = 20;
        std::memset(quads_, 0xCD, sizeof quads_);

        actor_ = std::make_unique<FieldActor>();
        actor_->render_object.header = &header_;
        actor_->render_object.matrices = bones_;
        actor_->render_object.variant_visible = 1;
        actor_->shadow_quads = quads_;
        actor_->shadow_matrix_index = 1;
        actor_->shadow_intensity = 128;
        actor_->pos_y = 16 << 16;
        fakes::ClearLog();
    }
    void TearDown() override {
        g_GeomScroll = saved_scroll_;
        g_ActiveDrawSlot = saved_slot_;
        g_RoomFloorY = saved_floor_;
        g_GameState.render_buffers.ordering[0] = saved_ot_[0];
        g_GameState.render_buffers.ordering[1] = saved_ot_[1];
    }

    // The ordering-table entry of buffer b the quad is linked at, or -1.
    int LinkedAt(int b, const RenderShadowQuad* q) const {
        for (int i = 0; i < kOrderingTableEntries; ++i)
            if (ot_[b][size_t(i)].tag == reinterpret_cast<uintptr_t>(q)) return i;
        return -1;
    }
    bool OtUntouched() const {
        for (int b = 0; b < 2; ++b)
            for (const OT_TYPE& e : ot_[b])
                if (e.tag != 0 || e.len != 0) return false;
        return true;
    }
    bool QuadsUntouched() const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(quads_);
        return std::all_of(bytes, bytes + sizeof quads_, [](uint8_t b) { return b == 0xCD; });
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> w;
        for (const std::string& line : fakes::CallLog())
            if (line.rfind("W ", 0) == 0) w.push_back(line);
        return w;
    }

    // The corners the quad must show: the ground corners (-R, 0, R),
    // (R, 0, R), (-R, 0, -R), (R, 0, -R) laid out with heading (dx, dz) at
    // `ground`, seen through the (identity-rotation) view.
    std::vector<Projected> Expected(Point ground, int32_t dx, int32_t dz, int32_t r) const {
        const int32_t corner[4][2] = {{-r, r}, {r, r}, {-r, -r}, {r, -r}};
        std::vector<Projected> out;
        for (const auto& c : corner) {
            // x axis (-dz, dx) and z axis (dx, dz) of the ground plane.
            const int32_t wx = ground.x + (c[0] * -dz + c[1] * dx) / kOne;
            const int32_t wz = ground.z + (c[0] * dx + c[1] * dz) / kOne;
            out.push_back(ProjectCamera({wx + view_.t[0], ground.y + view_.t[1], wz + view_.t[2]}));
        }
        return out;
    }
    void ExpectCorners(const RenderShadowQuad& q, const std::vector<Projected>& want) {
        const int32_t got[4] = {q.xy0, q.xy1, q.xy2, q.xy3};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[size_t(i)].sxy) << "corner " << i;
    }

    GeomScrollRecord saved_scroll_{};
    int32_t saved_slot_ = 0, saved_floor_ = 0;
    OT_TYPE* saved_ot_[2]{};
    std::vector<OT_TYPE> ot_[2];
    MATRIX view_{};
    int32_t distance_ = 0;
    RenderObjectHeader header_{};
    RenderMatrix bones_[2]{};
    RenderShadowQuad quads_[2]{};
    std::unique_ptr<FieldActor> actor_;
};

TEST_F(ActorShadow, FillsTheCurrentBuffersQuadAndLinksItAtItsFarthestCorner) {
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        std::memset(quads_, 0xCD, sizeof quads_);
        ot_[0].assign(kOrderingTableEntries, OT_TYPE{});
        ot_[1].assign(kOrderingTableEntries, OT_TYPE{});
        g_ActiveDrawSlot = slot;
        Render_DrawActorShadow(actor_.get());
        const RenderShadowQuad& q = quads_[slot];
        EXPECT_EQ(q.length, 9u);
        EXPECT_EQ(q.code, 0x2E);
        EXPECT_EQ(q.clut, 0x7210);
        EXPECT_EQ(q.tpage, 0x00CB);
        EXPECT_EQ((std::vector<int>{q.u0, q.v0, q.u1, q.v1, q.u2, q.v2, q.u3, q.v3}),
                  (std::vector<int>{0, 64, 63, 64, 0, 127, 63, 127}));
        EXPECT_EQ((std::vector<int>{q.r0, q.g0, q.b0}), (std::vector<int>{64, 64, 64}));
        const auto want = Expected({40, 16, 20}, 0, kOne, 64);
        ExpectCorners(q, want);
        int32_t deepest = 0;
        for (const Projected& p : want) deepest = std::max(deepest, p.depth);
        EXPECT_EQ(LinkedAt(slot, &q), deepest);
        EXPECT_EQ(LinkedAt(1 - slot, &q), -1);
        // The other buffer's quad is left to the frame that draws it.
        const auto* other = reinterpret_cast<const uint8_t*>(&quads_[1 - slot]);
        EXPECT_TRUE(std::all_of(other, other + sizeof(RenderShadowQuad), [](uint8_t b) { return b == 0xCD; }));
    }
}

TEST_F(ActorShadow, DarknessFollowsTheIntensityOrTheRunningFadesColour) {
    struct Case {
        uint8_t intensity;
        uint16_t model_flags;
        uint8_t fade[3];
        int expected;
    } const cases[] = {
        {128, 0, {0, 0, 0}, 64},          // 128 x 128 >> 8
        {255, 0, {0, 0, 0}, 127},         // truncated
        {0, 0, {0, 0, 0}, 0},
        {200, 0x0008, {30, 60, 90}, 100}, // other drawing flags: no fade
        {200, 0x0002, {30, 60, 90}, 46},  // average 60: 60 x 200 >> 8
        {200, 0x0004, {30, 60, 91}, 46},  // average truncated to 60
        {255, 0x0006, {255, 255, 255}, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.intensity) << " flags " << c.model_flags);
        actor_->shadow_intensity = c.intensity;
        actor_->render_object.flags_9C = c.model_flags;
        actor_->render_object.fade_red = c.fade[0];
        actor_->render_object.fade_green = c.fade[1];
        actor_->render_object.fade_blue = c.fade[2];
        Render_DrawActorShadow(actor_.get());
        EXPECT_EQ(quads_[0].r0, c.expected);
        EXPECT_EQ(quads_[0].g0, c.expected);
        EXPECT_EQ(quads_[0].b0, c.expected);
    }
}

TEST_F(ActorShadow, TurnsWithTheBonesHeadingLaidFlat) {
    struct Case {
        const char* name;
        int16_t rotation[3][3];
        int32_t dx, dz;  // the expected heading
    } const cases[] = {
        {"forward", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}}, 0, kOne},
        {"quarter turn", {{0, 0, kOne}, {0, kOne, 0}, {-kOne, 0, 0}}, kOne, 0},
        {"backward", {{-kOne, 0, 0}, {0, kOne, 0}, {0, 0, -kOne}}, 0, -kOne},
        // Pitched forward by 60 degrees: the heading keeps only its level part.
        {"pitched", {{kOne, 0, 0}, {0, 2048, 3547}, {0, -3547, 2048}}, 0, kOne},
        {"pitched back", {{kOne, 0, 0}, {0, 2048, -3547}, {0, 3547, -2048}}, 0, -kOne},
        // Straight up or down: no level part, the default heading.
        {"straight up", {{kOne, 0, 0}, {0, 0, -kOne}, {0, kOne, 0}}, 0, kOne},
        {"straight down", {{kOne, 0, 0}, {0, 0, kOne}, {0, -kOne, 0}}, 0, kOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(bones_[1].rotation, c.rotation, sizeof c.rotation);
        Render_DrawActorShadow(actor_.get());
        ExpectCorners(quads_[0], Expected({40, 16, 20}, c.dx, c.dz, 64));
    }
}

TEST_F(ActorShadow, AnOddHeadingIsNormalisedToUnitLength) {
    // Heading (3, 4) x 512: unit (0.6, 0.8); the corners are off the exact
    // ones by the unit's rounding at most.
    const int16_t rotation[3][3] = {{kOne, 0, 1536}, {0, kOne, 0}, {0, 0, 2048}};
    std::memcpy(bones_[1].rotation, rotation, sizeof rotation);
    header_.shadow_radius = 100;
    Render_DrawActorShadow(actor_.get());
    const auto want = Expected({40, 16, 20}, 2458, 3277, 100);
    const int32_t got[4] = {quads_[0].xy0, quads_[0].xy1, quads_[0].xy2, quads_[0].xy3};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(int16_t(got[i]), int16_t(want[size_t(i)].sxy), 1);
        EXPECT_NEAR(got[i] >> 16, want[size_t(i)].sxy >> 16, 1);
    }
}

TEST_F(ActorShadow, LiesAtTheActorsHeightOrTheRoomFloor) {
    struct Case {
        uint32_t flags;
        int32_t pos_y;
        int32_t floor;
        int32_t expected_y;
    } const cases[] = {
        {0, 16 << 16, -50, 16},
        {0, (-30 << 16) + 0xFFFF, 0, -30},  // the integer part of the 16.16 height
        {0x04000000, 16 << 16, -50, -50},
        {0x04000000, 16 << 16, 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " floor " << c.floor);
        actor_->flags = c.flags;
        actor_->pos_y = c.pos_y;
        g_RoomFloorY = c.floor;
        Render_DrawActorShadow(actor_.get());
        ExpectCorners(quads_[0], Expected({40, c.expected_y, 20}, 0, kOne, 64));
    }
}

TEST_F(ActorShadow, ComposesTheViewsRotationAndTranslation) {
    // The view turned a quarter about the vertical axis: world (x, y, z) is
    // seen at (z, y, -x) plus the translation.
    view_ = MATRIX{};
    view_.m[0][2] = kOne;
    view_.m[1][1] = kOne;
    view_.m[2][0] = -kOne;
    view_.t[0] = 10;
    view_.t[1] = -20;
    view_.t[2] = 900;
    Render_DrawActorShadow(actor_.get());
    const int32_t r = 64, corner[4][2] = {{-r, r}, {r, r}, {-r, -r}, {r, -r}};
    const int32_t got[4] = {quads_[0].xy0, quads_[0].xy1, quads_[0].xy2, quads_[0].xy3};
    for (int i = 0; i < 4; ++i) {
        // Heading (0, 1): ground x axis is world -x.
        const Point world{40 - corner[i][0], 16, 20 + corner[i][1]};
        EXPECT_EQ(got[i], ProjectCamera({world.z + 10, world.y - 20, -world.x + 900}).sxy) << i;
    }
}

TEST_F(ActorShadow, IsLinkedOnlyWhileItsDepthFitsTheOrderingTable) {
    // A zero radius puts every corner at the bone's ground point, depth z / 4.
    header_.shadow_radius = 0;
    struct Case {
        int32_t view_z;
        int expected_entry;
    } const cases[] = {
        {16380 - 20, 4095},  // bone z 20
        {16383 - 20, 4095},
        {16384 - 20, -1},
        {30000, -1},
        {400 - 20, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_z);
        ot_[0].assign(kOrderingTableEntries, OT_TYPE{});
        view_.t[2] = c.view_z;
        Render_DrawActorShadow(actor_.get());
        EXPECT_EQ(LinkedAt(0, &quads_[0]), c.expected_entry);
        EXPECT_EQ(quads_[0].code, 0x2E);  // filled either way
    }
}

TEST_F(ActorShadow, NothingIsDrawnWithoutAShadowOrWhatItNeeds) {
    struct Case {
        const char* name;
        void (*spoil)(FieldActor*, GeomScrollRecord*);
    } const cases[] = {
        {"no-shadow flag", [](FieldActor* a, GeomScrollRecord*) { a->flags |= 0x400; }},
        {"model variant hidden", [](FieldActor* a, GeomScrollRecord*) { a->render_object.variant_visible = 0; }},
        {"no model header", [](FieldActor* a, GeomScrollRecord*) { a->render_object.header = nullptr; }},
        {"no bone matrices", [](FieldActor* a, GeomScrollRecord*) { a->render_object.matrices = nullptr; }},
        {"no work block", [](FieldActor* a, GeomScrollRecord*) { a->shadow_quads = nullptr; }},
        {"no view matrix", [](FieldActor*, GeomScrollRecord* s) { s->position.matrixWords = nullptr; }},
        {"no projection distance", [](FieldActor*, GeomScrollRecord* s) { s->position.projectionDistance = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldActor saved = *actor_;
        const GeomScrollRecord scroll = g_GeomScroll;
        c.spoil(actor_.get(), &g_GeomScroll);
        Render_DrawActorShadow(actor_.get());
        EXPECT_TRUE(QuadsUntouched());
        EXPECT_TRUE(OtUntouched());
        *actor_ = saved;
        g_GeomScroll = scroll;
    }
    Render_DrawActorShadow(nullptr);
    EXPECT_TRUE(QuadsUntouched());
}

TEST_F(ActorShadow, ABoneThatIsNotTheModelsFallsBackToBoneZeroWithOneWarning) {
    bones_[0].translation[0] = -70;
    bones_[0].translation[2] = 30;
    // A valid index first: no earlier occurrence of this actor is remembered.
    Render_DrawActorShadow(actor_.get());
    fakes::ClearLog();

    for (uint8_t bad : {uint8_t(2), uint8_t(255)}) {
        SCOPED_TRACE(int(bad));
        actor_->shadow_matrix_index = bad;
        Render_DrawActorShadow(actor_.get());
        ExpectCorners(quads_[0], Expected({-70, 16, 30}, 0, kOne, 64));
        EXPECT_EQ(Warnings().size(), 1u);
        // The same fault on later frames is not repeated.
        Render_DrawActorShadow(actor_.get());
        Render_DrawActorShadow(actor_.get());
        EXPECT_EQ(Warnings().size(), 1u);
        fakes::ClearLog();
    }
    // Made right and wrong again: a new occurrence.
    actor_->shadow_matrix_index = 1;
    Render_DrawActorShadow(actor_.get());
    EXPECT_TRUE(Warnings().empty());
    actor_->shadow_matrix_index = 7;
    Render_DrawActorShadow(actor_.get());
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_NE(Warnings()[0].find("7"), std::string::npos) << Warnings()[0];
    actor_->shadow_matrix_index = 1;
    Render_DrawActorShadow(actor_.get());
}

TEST_F(ActorShadow, AModelWithoutPartsHasNoShadow) {
    header_.part_count = 0;
    actor_->shadow_matrix_index = 0;
    Render_DrawActorShadow(actor_.get());
    EXPECT_TRUE(QuadsUntouched());
    EXPECT_TRUE(OtUntouched());
    header_.part_count = 2;
    Render_DrawActorShadow(actor_.get());  // forget this actor's fault
}

}  // namespace
