// A small field for the room library's classes: the real process manager
// with its own slot banks and handler table, the real actor pool and list
// holding the player and an owner actor with a state record and a model
// target, a square floor at a known height,
// a seeded random generator, and the script opcodes that start, command,
// query and stop processes, run through the interpreter's opcode table with
// the owner as the running actor.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/object_script.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "pm/process_manager.h"
#include "task_world.h"
#include "render/camera.h"
#include "render/render_object.h"
#include "room_lib/room_lib.h"
#include "script/opcodes.h"
#include "script/script.h"

namespace roomlibtest {

inline constexpr int32_t kFloorY = -64;
inline constexpr uint32_t kRandSeed = 0x5EED;
// The owner's model target and field position.
inline constexpr int16_t kOwnerTarget[3] = {1200, -300, -2400};
inline constexpr int32_t kOwnerPos[3] = {1200 << 16, kFloorY << 16, -2400 << 16};
inline constexpr int16_t kPlayerTarget[3] = {-700, -280, 900};

// The room's floor: a flat square from (-half, -half) to (half, half) at
// kFloorY, cut along its diagonal into triangle 0 (z below x) and triangle
// 1, as a collision block the field relocates like a room's. Its outer edges
// have no neighbour.
class FloorSquare {
public:
    static constexpr int16_t kHalf = 4096;

    FloorSquare() {
        const int16_t h = kHalf;
        const int16_t corners[4][2] = {{int16_t(-h), int16_t(-h)}, {h, int16_t(-h)}, {h, h}, {int16_t(-h), h}};
        // Triangle edge j runs from corner (j + 2) % 3 to corner j.
        const uint16_t tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        const uint16_t ids[2][3] = {{0, 1, 2}, {3, 0, 4}};
        const uint16_t neighbours[2][3] = {{1, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0xFFFF}};
        // Edge records by id, from the lower-numbered corner to the higher.
        const uint16_t ends[5][2] = {{0, 2}, {0, 1}, {1, 2}, {0, 3}, {2, 3}};

        bytes_.assign(44, 0);
        const uint32_t vertices = uint32_t(bytes_.size());
        for (const auto& c : corners) Append(CollisionVertexXZ{c[0], c[1]});
        const uint32_t triangles = uint32_t(bytes_.size());
        for (int t = 0; t < 2; ++t) {
            CollisionTriangleLinks links{};
            for (int j = 0; j < 3; ++j) {
                links.vertices[j] = tris[t][j];
                links.edgeIds[j] = ids[t][j];
                links.neighbours[j] = neighbours[t][j];
            }
            Append(CollisionTriangleXZ{0, 0, links});
        }
        Align();
        const uint32_t edges = uint32_t(bytes_.size());
        for (const auto& e : ends) {
            const double dx = corners[e[1]][0] - corners[e[0]][0], dz = corners[e[1]][1] - corners[e[0]][1];
            const double length = std::sqrt(dx * dx + dz * dz);
            RampEdge r{};
            r.length.value = int32_t(std::lround(length * 65536.0));
            r.directionX = int32_t(std::lround(dx / length * 65536.0));
            r.directionZ = int32_t(std::lround(dz / length * 65536.0));
            Append(r);
        }
        const uint32_t region = uint32_t(bytes_.size());
        Append(CollisionFlatRegion{int16_t(kFloorY), 2});
        Append(uint16_t(0));
        Append(uint16_t(1));
        Align();
        Put16(2, 1);  // regions
        Put16(4, 2);  // triangles
        Put16(6, 0);  // planes: a flat room
        Put16(8, 5);  // edges
        Put32(24, vertices);
        Put32(28, triangles);
        Put32(32, 0);
        Put32(36, edges);
        Put32(40, region);
    }

    // Makes the square the room's floor.
    void Install() {
        g_GameState.bank_reset_948 = bytes_.data();
        g_GameState.task_data_bytes = uint32_t(bytes_.size());
        Entity_RelocateSceneData();
    }

    static bool Inside(int32_t x, int32_t z) { return x >= -kHalf && x <= kHalf && z >= -kHalf && z <= kHalf; }

private:
    template <class T>
    void Append(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes_.insert(bytes_.end(), p, p + sizeof v);
    }
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    void Put16(size_t at, uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
    void Put32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }

    std::vector<uint8_t> bytes_;
};

// The owner's model: kJoints joint matrices (joint k translated to
// JointPoint(k)) and lookup points, of which point 6 (the hand of the
// classes that catch the player) lies at kHandPoint.
inline constexpr int kJoints = 8;
inline constexpr int16_t kHandPoint[3] = {1300, -200, -2300};
inline constexpr int16_t kHandId = 6;
struct SyntheticModel {
    RenderObjectHeader header{};
    RenderMatrix joints[kJoints]{};
    RenderAnimationLookupEntry lookups[2]{};

    static std::array<int32_t, 3> JointPoint(int k) { return {100 * k + 1200, -40 * k - 300, 30 * k - 2400}; }

    void Attach(FieldActor& actor) {
        header.part_count = kJoints;
        header.animation_entry_count = 2;
        for (int k = 0; k < kJoints; ++k) {
            for (int i = 0; i < 3; ++i) joints[k].rotation[i][i] = 4096;
            const auto p = JointPoint(k);
            for (int i = 0; i < 3; ++i) joints[k].translation[i] = p[i];
        }
        lookups[0] = RenderAnimationLookupEntry{1, 2, 3, 2, 0, 0};
        lookups[1] = RenderAnimationLookupEntry{kHandPoint[0], kHandPoint[1], kHandPoint[2], kHandId, 0, 0};
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
        actor.render_object.animation_entries = lookups;
    }
};

// An ordering table, a screen and a camera for the classes that draw: a
// 300-unit projection centred at (160, 112) and the camera 3000 units back
// on z. What it replaces is put back when it goes.
class DrawStage {
public:
    DrawStage()
        : saved_ordering_{g_GameState.render_buffers.ordering[0], g_GameState.render_buffers.ordering[1]},
          saved_slot_(g_ActiveDrawSlot),
          saved_view_(g_GeomScroll.position.matrixWords),
          saved_h_(gte_h),
          saved_ofx_(gte_ofx),
          saved_ofy_(gte_ofy) {
        ot.assign(kOrderingTableEntries, OT_TYPE{});
        g_GameState.render_buffers.ordering[0] = g_GameState.render_buffers.ordering[1] = ot.data();
        g_ActiveDrawSlot = 0;
        SetGeomScreen(300);
        SetGeomOffset(160, 112);
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view);
    }
    ~DrawStage() {
        g_GameState.render_buffers.ordering[0] = saved_ordering_[0];
        g_GameState.render_buffers.ordering[1] = saved_ordering_[1];
        g_ActiveDrawSlot = saved_slot_;
        g_GeomScroll.position.matrixWords = saved_view_;
        gte_h = saved_h_;
        gte_ofx = saved_ofx_;
        gte_ofy = saved_ofy_;
    }
    DrawStage(const DrawStage&) = delete;
    DrawStage& operator=(const DrawStage&) = delete;

    std::vector<OT_TYPE> ot;
    RenderMatrix view{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 3000}};

private:
    OT_TYPE* saved_ordering_[2];
    int32_t saved_slot_;
    uint32_t* saved_view_;
    uint16_t saved_h_;
    int32_t saved_ofx_, saved_ofy_;
};

// Script opcodes of the process manager.
enum : int {
    kOpStart = 106,
    kOpSend = 107,
    kOpQuery = 108,
    kOpSetState = 109,
    kOpGetState = 110,
    kOpStop = 151,
};

class FxWorld : public ::testing::Test {
protected:
    void SetUp() override {
        saved_bindings_ = taskworld::Bindings();
        saved_floor_ = g_RoomFloorY;
        ResetGlobals();
        g_PmTables.handlers = g_PmCmdHandlerArray;
        std::memset(static_cast<void*>(&banks_), 0xAB, sizeof banks_);
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();

        // Both actors come off the field's own pool and stand in its actor
        // list, player first, as a room's spawn list leaves them.
        Entity_ResetAllPools();
        Entity_InitFreePool();
        TakeFromPool(player_, nullptr);
        TakeFromPool(owner_, &player_);
        owner_.type_id = kOwnerType;
        owner_.sub_id = kOwnerSub;
        std::memset(static_cast<void*>(&owner_state_), 0, sizeof owner_state_);
        std::memset(static_cast<void*>(&player_state_), 0, sizeof player_state_);
        owner_.state = &owner_state_;
        owner_state_.control10 = 1;  // an active battle actor: owner status 3
        owner_.mode = 2;
        owner_.pos_x = kOwnerPos[0];
        owner_.pos_y = kOwnerPos[1];
        owner_.pos_z = kOwnerPos[2];
        owner_.render_object.target_x = kOwnerTarget[0];
        owner_.render_object.target_y = kOwnerTarget[1];
        owner_.render_object.target_z = kOwnerTarget[2];
        model_ = SyntheticModel{};
        model_.Attach(owner_);
        player_.state = &player_state_;
        player_.render_object.target_x = kPlayerTarget[0];
        player_.render_object.target_y = kPlayerTarget[1];
        player_.render_object.target_z = kPlayerTarget[2];
        g_PlayerEntity = &player_;
        g_CurrentEntity = &owner_;
        g_RoomFloorY = kFloorY;
        floor_.Install();
        Lumo_Srand(kRandSeed);
    }

    void TearDown() override {
        saved_bindings_.Restore();
        g_RoomFloorY = saved_floor_;
        ResetGlobals();
    }

    static void ResetGlobals() {
        taskworld::ClearRunState();
        Entity_ResetAllPools();
        g_PlayerEntity = nullptr;
        g_CurrentEntity = nullptr;
        g_FieldFxScriptState = nullptr;
        g_FieldFxScriptObject = nullptr;
        g_FieldFxScriptData = nullptr;
        g_FieldFxCommandTable = nullptr;
        g_FieldFxSlotTable = nullptr;
        Entity_ResetStateGlobals();
    }

    // Binds `table` to class id `id` (8-84) as the room loader does.
    static void Bind(uint32_t id, const PmCommand* table) { g_PmCmdHandlerArray[id] = table; }
    // Binds `program` to task class `id` (86-188).
    static void BindProgram(uint32_t id, const FieldFxTaskProgram* program) {
        g_FieldFxTaskPrograms[id - kPmTaskClass] = program;
    }

    // Runs script opcode `op` with one cell per operand; the cells come back
    // as the opcode left them.
    static std::vector<int32_t> Op(int op, std::initializer_list<int32_t> values) {
        std::vector<int32_t> cells(values);
        cells.resize(kScriptMaxOperands, 0);
        ScriptOperand ops[kScriptMaxOperands];
        for (size_t i = 0; i < cells.size(); ++i) ops[i] = &cells[i];
        EXPECT_GT(g_ScriptQueueOpcodeHandlers[op](ops), 0) << "opcode " << op;
        return cells;
    }

    // Opcode 106: starts class `id` owned by the running actor; the slot.
    static int32_t Start(uint32_t id) { return Op(kOpStart, {int32_t(id), 0})[1]; }

    // One field frame of the process manager: the secondary slots before
    // the actors, the primary slots after them.
    static void Frame() {
        Pm_RunBatch();
        Pm_RunPrimary();
    }

    static PmSlotHeader* Slot(int32_t slot) { return Pm_SlotHeader(slot); }

    // Takes the free list's head, which must be `actor`, and links it into
    // the actor list after `after` (at the head for null), cleared.
    static void TakeFromPool(FieldActor& actor, FieldActor* after) {
        ASSERT_EQ(g_EntityFreeListHead, &actor);
        g_EntityFreeListHead = actor.next;
        std::memset(static_cast<void*>(&actor), 0, sizeof actor);
        if (after) {
            actor.next = after->next;
            after->next = &actor;
        } else {
            actor.next = g_FieldActorListHead;
            g_FieldActorListHead = &actor;
        }
        ++g_EntityFreePoolCount;
    }

public:
    // The world's parts, open to the tables of cases that get the fixture.
    // Type and sub id of the owner, as scripts find it.
    static constexpr uint8_t kOwnerType = 11;
    static constexpr uint8_t kOwnerSub = 3;

    PmSlotBanks banks_;
    // The pool's first two entries: the free list hands them out in order.
    FieldActor& player_ = g_EntityPool[0];
    FieldActor& owner_ = g_EntityPool[1];
    FieldActorState owner_state_;
    FieldActorState player_state_;
    FloorSquare floor_;
    SyntheticModel model_;

private:
    taskworld::Bindings saved_bindings_;
    int32_t saved_floor_ = 0;
};

}  // namespace roomlibtest
