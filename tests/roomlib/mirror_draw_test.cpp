// The mirror's reflection drawn through the model pipeline: placed, turned
// and mirrored in x, it must keep exactly the faces (at the same screen
// points and depth entries) that a normal draw keeps of the cube built
// mirrored by hand, whose x is negated and whose faces wind the other way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fx_world.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "render/camera.h"
#include "render/model_fixture.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"
#include "room_lib/mirror.h"

namespace {

constexpr int kFaces = 6;
// Each face owns two consecutive packets in its block, so a packet's byte offset divided by this
// size gives the face number, whichever of the two was linked.
constexpr size_t kPairBytes = 2 * sizeof(RenderPacket24);
// A different end mark for each table entry. The walk in Draw compares a link with it before
// following the link, so the mark itself is never dereferenced.
constexpr uint64_t OtEnd(int e) { return 0xE0000000ull + e; }

// Cube vertex v has x, y, z = +-200 by its bits 0, 1, 2. Each face lists its
// corners in the packet order 0, 1, 2, 3 (the outline runs 0, 1, 3, 2).
const int kFaceCorners[kFaces][4] = {{0, 2, 4, 6}, {1, 5, 3, 7}, {0, 4, 1, 5},
                                     {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 6, 5, 7}};

// Negating x alone would reverse every outline and turn the faces inward, so corners 1 and 2 are
// swapped as well. Face 0 goes from 0, 2, 4, 6 to 0, 4, 2, 6: its outline 0, 2, 6, 4 becomes 0, 4,
// 6, 2, the same loop run backwards.
std::string CubeModel(bool mirrored) {
    std::ostringstream j;
    j << R"({"parts": [{"vertex_start": 0, "vertex_count": 8, "bound": [0, 0, 0, 400]}], "vertices": [)";
    for (int v = 0; v < 8; ++v) {
        const int x = (v & 1) ? 200 : -200;
        j << (v ? "," : "") << '[' << (mirrored ? -x : x) << ',' << ((v & 2) ? 200 : -200) << ','
          << ((v & 4) ? 200 : -200) << ",0]";
    }
    j << R"(], "prims": [)";
    for (int f = 0; f < kFaces; ++f) {
        const int* c = kFaceCorners[f];
        j << (f ? "," : "") << R"({"kind_class": 36, "corners": [)" << c[0] << ','
          << (mirrored ? c[2] : c[1]) << ',' << (mirrored ? c[1] : c[2]) << ',' << c[3] << "]}";
    }
    j << "]}";
    return j.str();
}

struct Kept {
    int entry;
    uint32_t sxy[4];
    // Lets EXPECT_EQ on two maps compare the depth entry and all four screen points of each face.
    bool operator==(const Kept&) const = default;
};

class MirrorDraw : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { stage_.emplace(); }
    void TearDown() override {
        stage_.reset();
        // The test's last pass leaves this global switch on, so it is cleared here for whatever
        // test runs next.
        Lumo_PgxpSetActive(0);
    }

    // Draws `obj` with `draw` into an empty table; the faces it linked.
    std::map<int, Kept> Draw(RenderObjectEntity* obj, const std::vector<uint64_t>& block,
                             void (*draw)(RenderObjectEntity*)) {
        // Several draws share one stage. Without this reset, faces linked by an earlier draw would
        // be counted again.
        for (int e = 0; e < kOrderingTableEntries; ++e) stage_->ot[e] = OT_TYPE{OtEnd(e), 0};
        draw(obj);
        std::map<int, Kept> kept;
        const auto base = reinterpret_cast<uintptr_t>(block.data());
        for (int e = 0; e < kOrderingTableEntries; ++e) {
            // The first eight bytes of a linked packet hold the next link, so the chain is
            // followed until it reaches this entry's own end mark.
            for (uint64_t at = stage_->ot[e].tag; at != OtEnd(e); at = *reinterpret_cast<const uint64_t*>(at)) {
                const int face = static_cast<int>((at - base) / kPairBytes);
                const auto* p = reinterpret_cast<const RenderPacket24*>(at);
                kept[face] = Kept{e, {p->sxy0, p->sxy1, p->sxy2, p->sxy3}};
            }
        }
        return kept;
    }

    std::optional<roomlibtest::DrawStage> stage_;
};

struct Pose {
    int32_t at[3];
    int16_t angles[3];
    RoomMirrorLine line;
};

// Line coordinates are unsigned 16-bit fields, so negative ones are cast: -2000 is stored as 63536
// and reads back as -2000 through int16_t. The poses cover two horizontal lines, one vertical and
// one slanted.
const Pose kPoses[] = {
    {{100, 0, -600}, {300, 700, 100}, {uint16_t(-2000), 0, 2000, 0}},
    {{-300, 150, 200}, {0, 1500, 0}, {700, uint16_t(-2000), 700, 2000}},
    {{250, -100, -200}, {-400, -900, 250}, {uint16_t(-1500), uint16_t(-1200), 1500, 900}},
    {{0, 0, 400}, {1024, 300, -700}, {1123, uint16_t(-953), uint16_t(-1169), uint16_t(-953)}},
};

TEST_P(MirrorDraw, KeepsTheFacesOfTheCubeMirroredByHand) {
    const Pose& pose = kPoses[GetParam()];
    for (int precise = 0; precise < 2; ++precise) {
        SCOPED_TRACE(precise ? "precise geometry" : "integer geometry");
        Lumo_PgxpSetActive(precise);
        std::vector<uint8_t> cube, mirrored_cube;
        ASSERT_TRUE(modeltest::BuildModel(CubeModel(false), &cube));
        ASSERT_TRUE(modeltest::BuildModel(CubeModel(true), &mirrored_cube));
        // Draw takes the start of the block as face 0, so each object needs its own block. The
        // 64-bit elements keep the packets aligned for reading links.
        std::vector<uint64_t> block(512, 0), hand_block(512, 0);
        void* textures = nullptr;

        FieldActor target{};
        FieldActor reflection{};
        for (int i = 0; i < 3; ++i) target.render_object.model_matrix.translation[i] = pose.at[i];
        target.render_object.table_value2c = uint16_t(pose.angles[0]);
        target.render_object.table_value2e = uint16_t(pose.angles[1]);
        target.render_object.table_value30 = uint16_t(pose.angles[2]);
        RenderObjectEntity* obj = &reflection.render_object;
        Render_SetupEntityPrims(obj, cube.data(), block.data(), 704, 128, 0, 450, 0, &textures, 1);
        // Sets by hand the owner and state that the mirror class leaves on a bound reflection.
        obj->reflection_owner = &target;
        obj->animation_state = 5;
        // The order matters: the update needs the stored line, and the transforms need the matrix
        // that the update fills.
        RoomEffect_StoreMirrorLine(&reflection, pose.line);
        RoomEffect_ModelUpdate(&reflection);
        Render_TransformVertices(obj);
        Render_TransformMorphVertices(obj, &stage_->view);
        const std::map<int, Kept> reflected = Draw(obj, block, RoomEffect_ModelDraw);

        RenderObjectEntity hand{};
        Render_SetupEntityPrims(&hand, mirrored_cube.data(), hand_block.data(), 704, 128, 0, 450, 0, &textures, 1);
        const RoomMirrorPlacement p = RoomEffect_MirrorPlace(pose.at[0], pose.at[2], pose.angles[0], pose.angles[1],
                                                             pose.angles[2], pose.line);
        const SVECTOR angles{int16_t(p.angles[0]), int16_t(p.angles[1]), int16_t(p.angles[2]), 0};
        MATRIX r{};
        // A plain rotation without the x mirror, because the hand-built cube already carries that
        // in its vertices.
        RotMatrix(&angles, &r);
        std::memcpy(hand.model_matrix.rotation, r.m, sizeof r.m);
        hand.model_matrix.translation[0] = p.x;
        // The mirror line lies in x and z, so the image keeps the target's height.
        hand.model_matrix.translation[1] = pose.at[1];
        hand.model_matrix.translation[2] = p.z;
        Render_TransformVertices(&hand);
        Render_TransformMorphVertices(&hand, &stage_->view);
        std::map<int, Kept> by_hand = Draw(&hand, hand_block, Render_DrawTexturedQuads);
        // The hand-built faces list corners 1 and 2 the other way round.
        for (auto& [face, k] : by_hand) std::swap(k.sxy[1], k.sxy[2]);

        // Two empty maps would compare equal, so at least one face must have been drawn.
        EXPECT_GE(by_hand.size(), 1u);
        EXPECT_LE(by_hand.size(), 3u) << "a cube never shows more than three faces";
        EXPECT_EQ(reflected, by_hand);
        // And the normal draw of the reflection keeps none of them.
        const std::map<int, Kept> forward = Draw(obj, block, Render_DrawTexturedQuads);
        // The x mirror in the object's matrix reverses the winding on screen, so a face the
        // reflection shows counts as turned away here.
        for (const auto& [face, k] : by_hand) EXPECT_EQ(forward.count(face), 0u) << "face " << face;
    }
}

// The range excludes its end, giving indices 0 to 3, and it grows by itself when a pose is added.
INSTANTIATE_TEST_SUITE_P(Poses, MirrorDraw, ::testing::Range(0, int(std::size(kPoses))));

}  // namespace
