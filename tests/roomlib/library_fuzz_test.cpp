// Random script traffic for the floor walker, the thrown loop and the mirror:
// whatever a script sends (every op the class knows, unknown ones, extreme
// values), however the actors around it change and whatever the script does
// to the process state, each class runs 400 frames (starting again when its
// process ends) without reading through null, dividing by zero or
// overflowing (the sanitizers watch), and a stop always frees the slot.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "field/collision.h"
#include "fx_world.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "long_runs.h"
#include "lumo/gte.h"
#include "render/camera.h"
#include "render/model_fixture.h"
#include "render/model_pipeline.h"
#include "room_lib/mirror.h"
#include "room_lib/room_walker.h"
#include "room_lib/room_window.h"

namespace roomlibtest {
namespace libraryfuzztest {
namespace {

constexpr uint32_t kSecondaryId = 72;
constexpr uint32_t kPrimaryId = 8;
constexpr uint8_t kLeaderType = 5, kLeaderSub = 3;
constexpr uint8_t kTargetType = 3, kTargetSub = 5;

// A closed box of 200 units: something for the reflection to transform,
// cull and link.
const char kBox[] = R"({"parts": [{"vertex_start": 0, "vertex_count": 8, "bound": [0, 0, 0, 400]}],
  "vertices": [[-100,-100,-100,0],[100,-100,-100,0],[-100,100,-100,0],[100,100,-100,0],
               [-100,-100,100,0],[100,-100,100,0],[-100,100,100,0],[100,100,100,0]],
  "prims": [{"kind_class": 36, "corners": [0,2,4,6]}, {"kind_class": 36, "corners": [1,5,3,7]},
            {"kind_class": 36, "corners": [0,4,1,5]}, {"kind_class": 36, "corners": [2,3,6,7]},
            {"kind_class": 36, "corners": [0,1,2,3]}, {"kind_class": 36, "corners": [4,6,5,7]}]})";

class LibraryFuzzTest : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        saved_head_ = g_FieldActorListHead;
        saved_vertices_ = g_FloorPolygonVertices;
        saved_count_ = g_FloorPolygonVertexCount;

        // The walker's leader and the thrower, and an actor to aim at and
        // reflect, listed after the player and the owner.
        for (FieldActor* a : {&leader_, &parent_, &target_}) std::memset(static_cast<void*>(a), 0, sizeof *a);
        for (FieldActorState* s : {&leader_state_, &parent_state_}) std::memset(static_cast<void*>(s), 0, sizeof *s);
        leader_.type_id = kLeaderType;
        leader_.sub_id = kLeaderSub;
        leader_.mode = 2;
        leader_.state = &leader_state_;
        leader_model_ = SyntheticModel{};
        leader_model_.Attach(leader_);
        Entity_WriteFieldByCmd(&leader_, 44, 40);
        parent_.mode = 2;
        parent_.state = &parent_state_;
        parent_.action = 60;
        parent_state_.action_state = &parent_action_;
        parent_action_ = 1;
        owner_.parent = &parent_;
        target_.type_id = kTargetType;
        target_.sub_id = kTargetSub;
        target_.pos_x = 300 << 16;
        target_.pos_z = -900 << 16;
        for (int i = 0; i < 3; ++i) target_.render_object.model_matrix.translation[i] = int32_t(100 * i - 200);
        owner_.next = &leader_;
        leader_.next = &target_;
        target_.next = nullptr;
        Square(1000);

        stage_.emplace();
    }

    void TearDown() override {
        g_FieldActorListHead = saved_head_;
        g_FloorPolygonVertices = saved_vertices_;
        g_FloorPolygonVertexCount = saved_count_;
        stage_.reset();
        FxWorld::TearDown();
    }

    int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    bool OneIn(int n) { return Pick(0, n - 1) == 0; }
    // Small counts, frames and angles, whole 16.16 positions, and the odd
    // extreme.
    int32_t Value() {
        switch (Pick(0, 5)) {
            case 0: return Pick(-2, 40);
            case 1: return Pick(-4096, 4096);
            case 2: return Pick(-2000, 2000) * 65536;
            case 3: return Pick(-16, 16) * 65536 + Pick(0, 65535);
            case 4: return OneIn(2) ? INT32_MIN : INT32_MAX;
            default: return -1;
        }
    }

    // A square floor of half-size `h` around the owner's start.
    void Square(int32_t h) {
        const int16_t cx = kOwnerTarget[0], cz = kOwnerTarget[2];
        Polygon({{int16_t(cx - h), int16_t(cz - h)},
                 {int16_t(cx - h), int16_t(cz + h)},
                 {int16_t(cx + h), int16_t(cz + h)},
                 {int16_t(cx + h), int16_t(cz - h)}});
    }
    void Polygon(const std::vector<std::pair<int16_t, int16_t>>& corners) {
        polygon_.clear();
        for (const auto& [x, z] : corners) polygon_.push_back(PolygonVertex{0x8000, x, 0x8000, z});
        g_FloorPolygonVertices = polygon_.empty() ? nullptr : polygon_.data();
        g_FloorPolygonVertexCount = int32_t(polygon_.size());
    }

public:
    // Changes what the script and the field do to the driven actor and the
    // player, as rooms and battles do.
    void StirCommon() {
        switch (Pick(0, 40)) {
            case 0: owner_.mode = uint8_t(Pick(0, 8)); break;
            case 1: owner_.flags ^= 0x40000; break;
            case 2: owner_.flags ^= 0x80000; break;
            case 3: player_.mode = uint8_t(Pick(0, 5)); break;
            case 4: owner_state_.core_flags ^= 0x2; break;
            case 5: owner_.anim.fixed = Pick(0, 80) << 16; break;
            case 6: owner_.state = owner_.state ? nullptr : &owner_state_; break;
            case 7:
                player_.pos_x = Pick(-3000, 3000) << 16;
                player_.pos_z = Pick(-3000, 3000) << 16;
                break;
            case 8: owner_.move_speed = int16_t(Pick(-8192, 8192)); break;
            default: break;
        }
    }

    void StirWalker() {
        switch (Pick(0, 30)) {
            case 0: leader_.mode = uint8_t(OneIn(2) ? 7 : Pick(0, 8)); break;
            case 1:
                leader_.anim_prev = Pick(0, 3) << 16;
                leader_.anim.parts.frame = int16_t(Pick(0, 5));
                break;
            case 2: Entity_WriteFieldByCmd(&leader_, 44, OneIn(3) ? 0 : Pick(1, 200)); break;
            case 3: leader_.state = leader_.state ? nullptr : &leader_state_; break;
            case 4:
                if (leader_.render_object.header) {
                    leader_.render_object.header = nullptr;
                    leader_.render_object.matrices = nullptr;
                } else {
                    leader_model_.Attach(leader_);
                }
                break;
            case 5:
                switch (Pick(0, 4)) {
                    case 0: Polygon({}); break;
                    case 1: Square(Pick(0, 3000)); break;
                    // Every corner on one point: no edge has a length.
                    case 2: Polygon({{100, 100}, {100, 100}, {100, 100}}); break;
                    case 3: Polygon({{-32768, -32768}, {-32768, 32767}, {32767, 32767}, {32767, -32768}}); break;
                    default: Polygon({{0, 0}, {int16_t(Pick(-3000, 3000)), int16_t(Pick(-3000, 3000))}}); break;
                }
                break;
            case 6: g_RoomFloorY = Pick(-400, 100); break;
            default: break;
        }
    }

    void StirThrow() {
        switch (Pick(0, 30)) {
            case 0: parent_.mode = uint8_t(Pick(0, 5)); break;
            case 1: parent_.anim.fixed = Pick(0, 70) << 16; break;
            case 2: parent_.action = uint8_t(Pick(0, 255)); break;
            case 3: parent_.state = parent_.state ? nullptr : &parent_state_; break;
            case 4: parent_state_.action_state = parent_state_.action_state ? nullptr : &parent_action_; break;
            case 5: owner_.parent = owner_.parent ? nullptr : &parent_; break;
            case 6: parent_.rot_y = int16_t(Pick(0, 4095)); break;
            case 7:
                target_.pos_x = Pick(-3000, 3000) << 16;
                target_.pos_y = Pick(-300, 100) << 16;
                target_.pos_z = Pick(-3000, 3000) << 16;
                break;
            case 8: player_.pos_x = parent_.pos_x + Pick(-300, 300) * 65536; break;
            default: break;
        }
        parent_.anim_prev = parent_.anim.fixed;
        parent_.anim.fixed += Pick(0, 2) << 16;
    }

    void StirMirror() {
        switch (Pick(0, 20)) {
            case 0:
                for (int i = 0; i < 3; ++i)
                    target_.render_object.model_matrix.translation[i] = OneIn(4) ? Value() : Pick(-4000, 4000);
                break;
            case 1:
                target_.render_object.table_value2c = uint16_t(Pick(0, 65535));
                target_.render_object.table_value2e = uint16_t(Pick(0, 65535));
                target_.render_object.table_value30 = uint16_t(Pick(0, 65535));
                break;
            case 2: target_.flags ^= ACTOR_DEAD; break;
            default: break;
        }
    }

    // How a room usually sets a fresh process up, so that the runs reach
    // each class's later steps; the random traffic then goes anywhere.
    void Send(int32_t slot, int32_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
        Pm_SendCmd(slot, 0, op, a, b, c);
    }
    void SetUpWalker(int32_t slot) {
        Send(slot, 0, kLeaderType, kLeaderSub);
        Send(slot, 4, Pick(0, 1000) << 12);
        Send(slot, 12, Pick(0, 8) << 16, Pick(1, 2) << 15, Pick(0, 20));
    }
    void SetUpThrow(int32_t slot) {
        if (OneIn(2)) Send(slot, 0, 0, 0);
        else Send(slot, 0, kTargetType, kTargetSub);
        Send(slot, 4, Pick(0, 300) << 16);
        Send(slot, 2, Pick(-4, 4) << 12);
        if (OneIn(3)) Send(slot, 10, Pick(-1, 3), Pick(-1, 2));
        if (OneIn(3)) Send(slot, 11, Pick(-1, 40));
    }
    void SetUpMirror(int32_t slot) {
        Send(slot, 0, kTargetType, kTargetSub);
        Send(slot, 1, Pick(-2000, 2000), Pick(-2000, 2000));
        Send(slot, 2, Pick(-2000, 2000), Pick(-2000, 2000));
        Send(slot, 3, Pick(0, 3) != 0);
    }

protected:
    // One class: `ops` are the ops it knows; `stir` changes its world.
    struct Plan {
        const char* name;
        uint32_t id;
        const PmCommand* table;
        std::vector<int32_t> ops;
        void (LibraryFuzzTest::*stir)();
        void (LibraryFuzzTest::*set_up)(int32_t slot);
    };
    int32_t StartProcess(const Plan& plan, int32_t* cells) {
        // The process manager clears only a slot's header: the body holds
        // whatever the slot's last process left, here any byte at all.
        const uint8_t leftover = uint8_t(Pick(0, 255));
        for (int32_t i = 0; i < kPmSlots; ++i) {
            PmSlotHeader* h = Slot(i);
            if (h->state != PM_STATE_FREE) continue;
            const size_t body = (i < kPmPrimarySlots ? sizeof(PmPrimarySlot) : sizeof(PmSecondarySlot)) - sizeof *h;
            std::memset(reinterpret_cast<uint8_t*>(h) + sizeof *h, leftover, body);
        }
        const int32_t slot = Start(plan.id);
        if (slot < 0) return slot;
        if (OneIn(4)) return slot;  // left as initialize made it
        Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&cells[0]), 0, 0);
        (this->*plan.set_up)(slot);
        return slot;
    }

    // The values an op's a and b get: often an actor the room lists.
    void Args(int32_t out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = Value();
        if (OneIn(2)) {
            static constexpr int32_t kActors[][2] = {
                {0, 0}, {kOwnerType, kOwnerSub}, {kLeaderType, kLeaderSub}, {kTargetType, kTargetSub}};
            const auto& pick = kActors[Pick(0, 3)];
            out[0] = pick[0];
            out[1] = pick[1];
        }
    }

    void Run(const Plan& plan) {
        const int count = vntest::LongRunCases(20, 200);
        for (int run = 0; run < count; ++run) {
            SCOPED_TRACE(std::string(plan.name) + " run " + std::to_string(run));
            TearDown();
            SetUp();
            rng_.seed(uint32_t(63 + run));
            uint8_t action = 1;
            owner_state_.action_state = OneIn(2) ? &action : nullptr;
            if (plan.id == kPrimaryId) AttachBox();
            Bind(plan.id, plan.table);
            int32_t cells[3] = {};
            int32_t slot = StartProcess(plan, cells);
            ASSERT_GE(slot, 0);
            for (int frame = 0; frame < 400; ++frame) {
                // A process that ended gives way to the next one.
                if (Slot(slot)->state == PM_STATE_FREE) {
                    slot = StartProcess(plan, cells);
                    ASSERT_GE(slot, 0);
                }
                const int sends = OneIn(8) ? Pick(1, 4) : 0;
                for (int i = 0; i < sends; ++i) {
                    int32_t op;
                    switch (Pick(0, 5)) {
                        case 0: op = Pick(-3, 40); break;
                        case 1: op = OneIn(2) ? INT32_MIN : INT32_MAX; break;
                        default: op = plan.ops[size_t(Pick(0, int32_t(plan.ops.size()) - 1))]; break;
                    }
                    if (OneIn(4)) {
                        cells[0] = cells[1] = cells[2] = 0;
                        Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&cells[0]),
                                   reinterpret_cast<intptr_t>(&cells[1]), reinterpret_cast<intptr_t>(&cells[2]));
                    } else {
                        int32_t v[3];
                        Args(v);
                        Pm_SendCmd(slot, 0, op, v[0], v[1], v[2]);
                    }
                }
                // Opcode 109: the script moves the process to any state, or
                // names one the opcode ignores.
                if (OneIn(60)) Op(kOpSetState, {slot, Pick(-1, 6)});
                StirCommon();
                (this->*plan.stir)();
                Frame();
                owner_.anim_prev = owner_.anim.fixed;
                owner_.anim.fixed += Pick(0, 2) << 16;
            }
            if (Slot(slot)->state == PM_STATE_FREE) slot = Start(plan.id);
            // The word a class links lies in `cells`: stop before it goes.
            Op(kOpStop, {slot});
            EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
            Frame();
            Frame();
            EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
            owner_state_.action_state = nullptr;
        }
    }

    // Gives the owner (the mirror's reflection) a box to draw.
    void AttachBox() {
        static std::vector<uint8_t> model;
        if (model.empty()) {
            ASSERT_TRUE(modeltest::BuildModel(kBox, &model));
        }
        model_copy_ = model;
        prims_.assign(512, 0);
        textures_ = nullptr;
        Render_SetupEntityPrims(&owner_.render_object, model_copy_.data(), prims_.data(), 704, 128, 0, 450, 0,
                                &textures_, 1);
    }

    std::mt19937 rng_{63};
    FieldActor leader_;
    FieldActor parent_;
    FieldActor target_;
    FieldActorState leader_state_;
    FieldActorState parent_state_;
    uint8_t parent_action_ = 1;
    SyntheticModel leader_model_;
    std::vector<PolygonVertex> polygon_;
    std::optional<DrawStage> stage_;
    std::vector<uint8_t> model_copy_;
    std::vector<uint64_t> prims_;
    void* textures_ = nullptr;

private:
    FieldActor* saved_head_ = nullptr;
    PolygonVertex* saved_vertices_ = nullptr;
    int32_t saved_count_ = 0;
};

TEST_F(LibraryFuzzTest, FloorWalkerRunsAndStopsCleanly) {
    Run({"floor walker", kSecondaryId, &g_RoomFloorWalkerHandlers, {0, 4, 12, 25}, &LibraryFuzzTest::StirWalker,
         &LibraryFuzzTest::SetUpWalker});
}

TEST_F(LibraryFuzzTest, ThrownLoopRunsAndStopsCleanly) {
    Run({"thrown loop", kSecondaryId, &g_RoomWindowClassHandlers, {0, 2, 3, 4, 6, 10, 11, 17, 19, 23},
         &LibraryFuzzTest::StirThrow, &LibraryFuzzTest::SetUpThrow});
}

TEST_F(LibraryFuzzTest, MirrorRunsAndStopsCleanly) {
    Run({"mirror", kPrimaryId, &g_RoomFxMirrorHandlers, {0, 1, 2, 3}, &LibraryFuzzTest::StirMirror,
         &LibraryFuzzTest::SetUpMirror});
}

}  // namespace
}  // namespace libraryfuzztest
}  // namespace roomlibtest
